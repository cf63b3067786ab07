// The writer and reader format tables.
#include "sceneio/scenebase.h"

namespace zyn {

namespace {

// Holds the fixed lists of file formats that can be written and read, and answers lookups by row
// number. The rows start with no constructor; the two setters fill them at run time, so a row's
// texts can be read before its format can be created. Lookups go by position in the array, not by
// the index field, so the two must stay equal when rows are added or moved. Writer and reader
// numbers are separate: Biovision is writer 5 but reader 3.
NWriterFormat writerFormats[WriterFormatCount] = {
    {0, "ZYN binary (*.zyn)", "zyn", nullptr},          {1, "ZYN ascii (*.zyn)", "zyn", nullptr},
    {2, "ZYN encrypted (*.zyn)", "zyn", nullptr},       {3, "ZYN 5.0 binary (*.zyn)", "zyn", nullptr},
    {4, "ZYN 5.0 ascii (*.zyn)", "zyn", nullptr},       {5, "Biovision (*.bvh)", "bvh", nullptr},
    {6, "Motion Analysis HTR (*.htr)", "htr", nullptr}, {7, "Motion Analysis TRC (*.trc)", "trc", nullptr},
    {8, "Acclaim ASF (*.asf)", "asf", nullptr},         {9, "Acclaim AMC (*.amc)", "amc", nullptr},
    {10, "Vicon C3D (*.c3d)", "c3d", nullptr},          {11, "Adaptive Optics AOA (*.aoa)", "aoa", nullptr},
    {12, "Superfluo MCD (*.mcd)", "mcd", nullptr},      {13, "Puppeteer VPM (*.vpm)", "vpm", nullptr},
    {14, "Tidalmark MOV (*.mov)", "mov", nullptr},      {15, "Ascension BRD (*.brd)", "brd", nullptr},
    {16, "Autocad DXF (*.dxf)", "dxf", nullptr},        {17, "3D Studio 3DS (*.3ds)", "3ds", nullptr},
    {18, "Prael OBJ (*.obj)", "obj", nullptr},
};

// Readers 0 to 2 are one scene reader, which reads whichever kind of scene file it finds.
NReaderFormat readerFormats[ReaderFormatCount] = {
    {0, "ZYN ascii (*.zyn)", "zyn", nullptr},       {1, "ZYN binary (*.zyn)", "zyn", nullptr},
    {2, "ZYN encrypted (*.zyn)", "zyn", nullptr},   {3, "Biovision (*.bvh)", "bvh", nullptr},
    {4, "Motion Analysis (*.htr)", "htr", nullptr}, {5, "Motion Analysis (*.trc)", "trc", nullptr},
    {6, "Acclaim ASF (*.asf)", "asf", nullptr},     {7, "Acclaim AMC (*.amc)", "amc", nullptr},
    {8, "Vicon C3D (*.c3d)", "c3d", nullptr},       {9, "Adaptive Optics AOA (*.aoa)", "aoa", nullptr},
    {10, "Superfluo MCD (*.mcd)", "mcd", nullptr},  {11, "Puppeteer VPM (*.vpm)", "vpm", nullptr},
    {12, "Tidalmark MOV (*.mov)", "mov", nullptr},  {13, "Ascension BRD (*.brd)", "brd", nullptr},
    {14, "Autocad DXF (*.dxf)", "dxf", nullptr},    {15, "3D Studio 3DS (*.3ds)", "3ds", nullptr},
    {16, "Prael OBJ (*.obj)", "obj", nullptr},
};

// Indexed by writer format, since the format numbers differ from the Mode values: format 0 is
// binary, but ModeBinary is 1. Rows 3 and 4 repeat the modes of rows 0 and 1 for the 5.0 formats.
const NSceneWriter::Mode sceneWriterModes[SceneWriterFormatCount] = {
    NSceneWriter::ModeBinary, NSceneWriter::ModeAscii, NSceneWriter::ModeEncrypted,
    NSceneWriter::ModeBinary, NSceneWriter::ModeAscii,
};

} // namespace

// The pointer leads to the table row itself, so a constructor set later shows through a pointer
// obtained earlier.
const NWriterFormat* GetWriterFormat(int index) {
    return index >= 0 && index < WriterFormatCount ? &writerFormats[index] : nullptr;
}

const NReaderFormat* GetReaderFormat(int index) {
    return index >= 0 && index < ReaderFormatCount ? &readerFormats[index] : nullptr;
}

// A null answer has two meanings: the index was outside the table, or the row was empty before.
NWriterConstructor SetWriterConstructor(int index, NWriterConstructor create) {
    if (index < 0 || index >= WriterFormatCount) {
        return nullptr;
    }
    // Taken before the overwrite, so that the caller can put the former constructor back later.
    NWriterConstructor former = writerFormats[index].create;
    writerFormats[index].create = create;
    return former;
}

NReaderConstructor SetReaderConstructor(int index, NReaderConstructor create) {
    if (index < 0 || index >= ReaderFormatCount) {
        return nullptr;
    }
    NReaderConstructor former = readerFormats[index].create;
    readerFormats[index].create = create;
    return former;
}

const char* GetWriterFormatDescription(int index) {
    const NWriterFormat* format = GetWriterFormat(index);
    return format != nullptr ? format->description : "";
}

const char* GetWriterFormatExtension(int index) {
    const NWriterFormat* format = GetWriterFormat(index);
    return format != nullptr ? format->extension : "";
}

// The text is a string literal, which the caller must not free.
const char* GetReaderFormatDescription(int index) {
    const NReaderFormat* format = GetReaderFormat(index);
    return format != nullptr ? format->description : "";
}

const char* GetReaderFormatExtension(int index) {
    const NReaderFormat* format = GetReaderFormat(index);
    return format != nullptr ? format->extension : "";
}

// The range check keeps the index inside the five-entry mode table. Index 5 gives ModeBinary like
// index 0, so the answer doesn't tell whether the format is a scene format.
NSceneWriter::Mode GetSceneWriterMode(int index) {
    return IsSceneWriterFormat(index) ? sceneWriterModes[index] : NSceneWriter::ModeBinary;
}

}  // namespace zyn
