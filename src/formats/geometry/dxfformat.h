// The tokens and colour rules of the DXF text format shared by its reader and writer: group codes, the
// section, table and entity names, the polyface flags, and the AutoCAD Color Index conversions.
#pragma once

#include <string_view>

namespace zyn {

namespace DxfFormat {
// Group codes.
enum Code : int {
    CodeEntity = 0,
    CodeText = 1,
    CodeName = 2,
    CodeDescription = 3,
    CodeLineType = 6,
    CodeLayer = 8,
    CodeVariable = 9,
    CodeX = 10,
    CodeX1 = 11,
    CodeX2 = 12,
    CodeX3 = 13,
    CodeY = 20,
    CodeY1 = 21,
    CodeY2 = 22,
    CodeY3 = 23,
    CodeZ = 30,
    CodeZ1 = 31,
    CodeZ2 = 32,
    CodeZ3 = 33,
    CodeLength = 40,
    CodeScaleX = 41,
    CodeScaleY = 42,
    CodeScaleZ = 43,
    CodeRotation = 50,
    CodeColor = 62,
    CodeFollows = 66,
    CodeFlags = 70,
    CodeVertex1 = 71,
    CodeVertex2 = 72,
    CodeVertex3 = 73,
    CodeVertex4 = 74,
    CodeComment = 999,
};

inline constexpr const char* Section = "SECTION";
inline constexpr const char* EndSection = "ENDSEC";
inline constexpr const char* Header = "HEADER";
inline constexpr const char* Tables = "TABLES";
inline constexpr const char* Blocks = "BLOCKS";
inline constexpr const char* Entities = "ENTITIES";
inline constexpr const char* Table = "TABLE";
inline constexpr const char* EndTable = "ENDTAB";
inline constexpr const char* LineTypeTable = "LTYPE";
inline constexpr const char* LayerTable = "LAYER";
inline constexpr const char* Continuous = "CONTINUOUS";
inline constexpr const char* SolidLine = "Solid line";
inline constexpr const char* Block = "BLOCK";
inline constexpr const char* EndBlock = "ENDBLK";
inline constexpr const char* Line = "LINE";
inline constexpr const char* Face3d = "3DFACE";
inline constexpr const char* Polyline = "POLYLINE";
inline constexpr const char* Vertex = "VERTEX";
inline constexpr const char* SequenceEnd = "SEQEND";
inline constexpr const char* Insert = "INSERT";
inline constexpr const char* EndOfFile = "EOF";
inline constexpr const char* WriterComment = "Velmora Dxf writer for ZYN";
inline constexpr const char* Release = "AC1008";
// The bytes a layer name cannot hold: those the format forbids in table names, and the blanks that end the
// value word of a group.
inline constexpr const char* LayerNameForbidden = " \t<>/\\\":;?*=`";
// The first bytes of a binary DXF file.
inline constexpr std::string_view BinarySentinel{"AutoCAD Binary DXF\r\n\x1a\0", 22};

// POLYLINE and VERTEX flags (bits, which writers combine with others).
enum Flags : int {
    PolylineClosedBit = 1,
    Polyline3dBit = 8,
    PolylineClosed3d = PolylineClosedBit | Polyline3dBit,
    PolylinePolyface = 64,
    VertexPolyline3d = 32,
    VertexMeshBit = 64,
    VertexFaceBit = 128,
    VertexPolyfaceFace = VertexFaceBit,
    VertexPolyfacePoint = VertexFaceBit | VertexMeshBit,
};

// The colour numbers with a meaning of their own.
enum ColorNumber : int { ColorByBlock = 0, ColorFirst = 1, ColorLast = 255, ColorByLayer = 256 };

// The AutoCAD Color Index number nearest to a colour (components in [0, 1]).
int ColorToAci(double red, double green, double blue);
// The colour of an index number 1 to 255; false (rgb untouched) for any other number.
bool AciToColor(int number, double rgb[3]);
} // namespace DxfFormat

} // namespace zyn
