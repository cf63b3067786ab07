// The tokens of the OBJ and MTL text formats, shared by their reader and writer.
#pragma once

namespace zyn {

namespace ObjFormat {
// OBJ statements.
inline constexpr const char* Vertex = "v";
inline constexpr const char* Normal = "vn";
inline constexpr const char* TextureVertex = "vt";
inline constexpr const char* ParameterVertex = "vp";
inline constexpr const char* Face = "f";
inline constexpr const char* Group = "g";
inline constexpr const char* Smoothing = "s";
inline constexpr const char* MergingGroup = "mg";
inline constexpr const char* Object = "o";
inline constexpr const char* MaterialLibrary = "mtllib";
inline constexpr const char* UseMaterial = "usemtl";
inline constexpr const char* CurveType = "cstype";
inline constexpr const char* Degree = "deg";
inline constexpr const char* BasisMatrix = "bmat";
inline constexpr const char* Step = "step";
inline constexpr const char* Curve = "curv";
inline constexpr const char* Curve2 = "curv2";
inline constexpr const char* Surface = "surf";
inline constexpr const char* Parameter = "parm";
inline constexpr const char* End = "end";
// MTL statements.
inline constexpr const char* NewMaterial = "newmtl";
inline constexpr const char* Ambient = "Ka";
inline constexpr const char* Diffuse = "Kd";
inline constexpr const char* Specular = "Ks";
inline constexpr const char* Illumination = "illum";
inline constexpr const char* SpecularExponent = "Ns";
inline constexpr const char* Transparency = "Tr";
inline constexpr const char* Dissolve = "d";
inline constexpr const char* RefractionIndex = "Ni";
inline constexpr const char* DiffuseMap = "map_Kd";

// The bytes that end a name word in a statement (line ends end it too).
inline constexpr const char* NameSeparators = " \t";

// The header lines of the two files.
inline constexpr const char* ObjHeader = "# \n# Tidalmark OBJ file\n# Created with Velmora ZYN\n# \n";
inline constexpr const char* MtlHeader = "# \n# Tidalmark material file\n# Created with Velmora ZYN\n# \n";
// The material of faces that have none, and the extension of the material file.
inline constexpr const char* DefaultMaterialName = "default";
inline constexpr const char* MtlExtension = ".mtl";
// Shininess is stored in [0, 1]; "Ns" runs from 0 to 100.
inline constexpr double ShininessScale = 100.0;
// The illumination model written, and the one below which a material has no shininess.
inline constexpr int IlluminationHighlight = 2;
} // namespace ObjFormat

} // namespace zyn
