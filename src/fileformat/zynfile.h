// NZynFile: the scene file object through which the scene writers and readers reach a Zyn file: creation
// and opening of binary, ASCII and encrypted files with their preamble or banner and header extension, the
// stream chain, the section table, and the field writer and reader, whose state and code live in
// NZynFieldWriter (fieldwriter.h) and NZynFieldReader (fieldreader.h), and embedded media, whose state and
// code live in NZynMedia (zynmedia.h). Its code: zynfile.cpp (creation, closing), zynfileopen.cpp (opening,
// selection), zynsection.cpp (section table, footers, identity, update mode; the identity rules in
// zynidentity.cpp), zynpassword.cpp (password ids), zynfilepaths.cpp (paths, safe replacement), zynmedia.cpp
// (the media members).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fileformat/fieldreader.h"
#include "fileformat/fieldwriter.h"
#include "fileformat/zynformat.h"
#include "fileformat/zynheaderinfo.h"
#include "fileformat/zynmedia.h"
#include "foundation/blockarray.h"
#include "foundation/error.h"
#include "foundation/filereplacement.h"
#include "foundation/nstring.h"
#include "foundation/sortedmap.h"
#include "foundation/time.h"

namespace zyn {

class NZynAsciiText;
class NZynFieldBlock;
struct NZynFieldEntry;
struct NZynFieldRecord;
struct NZynFieldSource;
class NZynFileStream;

class NZynFile {
public:
    // Codes of the object's error table; ErrorCodeCount sizes the table of their texts.
    enum ErrorCode {
        ErrorCorrupted = 0,
        ErrorVersionTooNew = 1,
        ErrorVersionTooOld = 2,
        ErrorNotOpened = 3,
        ErrorNotCreated = 4,
        ErrorDirectoryNotCreated = 5,
        ErrorCrc = 6,
        ErrorNoSection = 7,
        ErrorCanceled = 8,
        // "Count error": a count that does not match what it counts.
        ErrorBadCount = 9,
        ErrorInvalidData = 10,
        ErrorNoSpace = 11,
        ErrorRead = 12,
        ErrorCodeCount
    };
    enum OpenMode { OpenReadOnly = 0, OpenCreated = 1, OpenReadWrite = 2 };
    enum FieldMode { FieldModeReading = 0, FieldModeWriting = 1 };

    NZynFile();
    NZynFile(const NZynFile&) = delete;
    NZynFile& operator=(const NZynFile&) = delete;
    // Closes the file.
    virtual ~NZynFile();

    // Creates a file, replacing an existing one: ".zyn" is appended unless the extension is "zyn" or "tmp",
    // the creation time is read from the clock. The file is written under a new name in the same folder and
    // takes its name at Close, once written whole; only then are the project files of its ".zyd" folder
    // deleted. A name or side folder that is a symbolic link is refused (code 4). Writes the preamble
    // (binary) or banner (ASCII) and the header extension; encrypted only when binary too. Leaves section 0
    // current for writing. A header info's version is normalised first.
    bool Create(const NString& name, bool binary, bool encrypted, NZynHeaderInfo* headerInfo);
    // As Create with the name exactly as given, keeping the creation time and deleting nothing beside it.
    bool CreateExact(const NString& name, bool binary, bool encrypted, NZynHeaderInfo* headerInfo);
    // Opens an existing file for reading (always read-only): ".zyn" is appended unless the extension is
    // "zyn"; when the folder named like the file with the extension ".zyd" exists, its "Project.txt" (else
    // "Project.bin") is read instead. Reads the header strictly: a file that is neither binary nor ASCII is
    // corrupted (code 0). checkCrc runs the checksum test of encrypted files; selectMain selects section 0
    // at the end. The header info, when given, receives the camera resolution, time stamp and creator.
    bool Open(const NString& name, bool checkCrc, bool selectMain, NZynHeaderInfo* headerInfo);
    // As Open with the name exactly as given and no project folder; a file without preamble or first line is
    // read as an ASCII file of version 1000.
    bool OpenExact(const NString& name, bool checkCrc, bool selectMain, NZynHeaderInfo* headerInfo);
    // As Open, for callers that are to change the file (appending or replacing a section, removing the last
    // one, the in-place upgrade of an old file): the file is opened for reading and writing, and code 3 is
    // set when it cannot be. The only way to the read-write mode.
    bool OpenForUpdate(const NString& name, bool checkCrc, bool selectMain, NZynHeaderInfo* headerInfo);
    // Reads a file image held in memory (not copied: it must outlive the reading); strict; no names.
    bool OpenMemory(const void* buffer, int64_t size, bool checkCrc, bool selectMain,
                    NZynHeaderInfo* headerInfo);
    // Ends the current section, writes out and closes the stream chain, then resets. False when anything
    // written through this object since it was created failed (the error code tells what), so that a file
    // that could not be written whole is never reported as written; false too after field writes on an
    // object that was never created. A field or block still open is ended first, so that what was written
    // stays readable, and Close answers false with code 10 and a text naming the innermost open field.
    bool Close();
    // Deletes the stream chain and clears flags, names, sections, media names and the field state; version
    // 6000, mode read-only. The error and the creation time stay. A created file not yet closed is dropped.
    void Reset();
    // Drops a created file without closing it: the file it was to replace keeps what it held.
    void Discard();
    // The replacement of the file being written: why it was refused, and the notice it gave.
    const NFileReplacement& GetReplacement() const { return replacement; }

    int GetVersion() const { return version; }
    bool IsBinary() const { return binary; }
    bool IsByteSwapped() const { return byteSwapped; }
    bool IsEncrypted() const { return encrypted; }
    // The descriptor of the disk file being read, so that a caller can tell which file it is (fstat); -1
    // for a memory image or when no file is open.
    int GetReadDescriptor() const;
    // A text file's last top-level record, as NZynAsciiText::DescribeLastRecord tells it; empty for a binary
    // file or one not read.
    std::string DescribeLastTextRecord() const;
    bool IsVersion2000OrLater() const { return version2000OrLater; }
    OpenMode GetOpenMode() const { return openMode; }
    FieldMode GetFieldMode() const { return fieldMode; }
    // The name given to the open or create operation (completed where the operation completes it).
    const NString& GetFileName() const { return fileName; }
    // The folder that holds the file.
    const NString& GetFolder() const { return folder; }
    // The file-name part with its extension.
    const NString& GetShortFileName() const { return shortName; }
    // The path actually opened or created.
    const NString& GetFullFileName() const { return fullPath; }
    const NZynTimeStamp& GetCreationTime() const { return creationTime; }
    void SetCreationTime(const NZynTimeStamp& time) { creationTime = time; }

    NError& GetError() { return error; }
    // Blocks that the field writer may still open inside the present one: a tree written from here may be
    // this many blocks deep and no deeper, or the reader could not take it back.
    int FieldWriteGetBlockRoom() const { return ZynFormat::MaxRecordLevels - 1 - writer.GetBlockLevel(); }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }
    // Whether memory ran short while fields were read since the last clear: a field, block or value then
    // read as absent or empty may be one the file holds. Kept apart from the error, which callers clear.
    bool IsMemoryShort() const { return memoryShort; }
    void ClearMemoryShort() { memoryShort = false; }

    // major = version / 1000, minor = (version mod 1000) / 100, revision = version mod 100.
    static void SplitVersion(int version, int& major, int& minor, int& revision);

    // Sections: the number in the table, the current one (-1 for none) and the version of one (0 for an
    // index outside the table).
    int GetSectionCount() const { return sectionStarts.GetCount(); }
    int GetCurrentSection() const { return currentSection; }
    int GetSectionVersion(int index) const;
    // Ends the current section: while writing a binary file, its record list gets its empty record and the
    // section its footer (code 11 when that cannot be written). After section 0 of an old binary file opened
    // for update was read, the file gets its identity fields and a footer in place, when it ends with the
    // empty record of that section. Then no section is current, the field state is reset (a held reader of
    // section 0 is kept, rewound) and the password id is forgotten.
    void EndSection();
    // Makes a section current for reading and parses its top-level record list; binary files then check its
    // identity and read its password id. False without a code when a section is already current; code 7 for
    // an index outside the table; code 0 when the list is corrupted or the identity does not hold.
    bool SelectSection(int index);
    bool SelectMainSection() { return SelectSection(0); }
    // The sections after section 0: their number and the selection of one (0 = the first appended).
    bool SelectAppendedSection(int index) {
        return SelectSection(index >= 0 && index < INT32_MAX ? index + 1 : -1);
    }
    int GetAppendedSectionCount() const {
        return sectionStarts.GetCount() > 1 ? sectionStarts.GetCount() - 1 : 0;
    }
    // Starts a new section for writing at the end of a binary file created or opened for update (not
    // encrypted then). With replaceLast, a file opened for update has its last appended section cut off and
    // written anew in its place. False without a code when no section may be added.
    bool AppendSection(bool replaceLast);
    // Cuts the last appended section off a binary, not encrypted file opened for update.
    bool RemoveLastSection();
    // Writes "FileId" (binary files only), "CreationTime" and "Creator" from the creation time; true when no
    // error is set.
    bool WriteIdentityFields();
    // The identity check of the selected section (binary files; run by the selection): its identifier and
    // creation time against the check block after its record list. Reads "CreationTime" into the creation
    // time; the section's records are then read again from the first, at its top level.
    bool CheckSectionIdentity();

    // Password protection. WritePasswordId writes "NodeId" as a salted PBKDF2-HMAC-SHA-256 of the text, only
    // in binary files, at the top level of the section being written, for a non-empty text and once a
    // section. ReadPasswordId (run by the selection of a section) finds "NodeId", else "Param2a".
    // CheckPassword: true without a password id; else true when the text derives to the stored hash, which
    // clears the password id. An id not in the stored form, or whose count is above the cap, fails every
    // text. The password itself is never stored or reported.
    bool WritePasswordId(const char* text);
    void ReadPasswordId();
    bool CheckPassword(const char* text);
    bool HasPasswordId() const { return passwordIdSet; }
    // The iteration count of password ids written: 600,000 unless changed, from 1 to 10,000,000.
    void SetPasswordIterations(uint32_t count);
    // Stored counts above this (at most 10,000,000) make CheckPassword fail.
    void SetMaxPasswordIterations(uint32_t count);
    // The format version of the section with that index (as GetCurrentSection gives it); 0 outside the table.
    int GetFormatVersion(int level) const { return GetSectionVersion(level); }

    // The folder named like the file with the given extension (".zyd", ".zym"), with a trailing "/": when it
    // exists, or when create is asked (then made; code 5 when that fails, the name returned all the same).
    // Empty when it does not exist and is not to be made, and (code 5) when that name is a symbolic link.
    NString GetSideFolder(const char* extension, bool create);
    // True when the path (a trailing separator aside) is a symbolic link, dangling or not. Scene files,
    // their temporary files and side folders that are links are refused, so that nothing is written,
    // renamed or deleted behind one.
    static bool IsSymbolicLink(const NString& path);
    NString GetProjectFolder(bool create) { return GetSideFolder(ZynFormat::ProjectFolderExtension, create); }
    NString GetMediaFolder(bool create) { return GetSideFolder(ZynFormat::MediaFolderExtension, create); }
    // The path's folder made relative to the scene file's folder, followed by the path's file name; the path
    // unchanged when the object has no file; the invalid string when memory is refused (noted).
    NString GetRelativeFilePath(const char* path) const;
    // A path that begins with a drive (a letter and ':', alone or before a separator), two backslashes or "/"
    // unchanged; any other behind the file's folder, normalised. A ':' elsewhere ("a:b.tif") is an ordinary
    // character of a name.
    NString GetFullPath(const char* path) const;
    // The path relative to the file's folder; the path unchanged when the object has no file.
    NString GetRelativePath(const char* path) const;
    // The name with ".zyn" appended unless its extension is "zyn" (letter case ignored), then with its
    // extension changed to ".tmp".
    static NString GetTempFileName(const NString& name);
    // The temporary file of the name (GetTempFileName) takes the place of the file (".zyn" appended unless
    // its extension is "zyn") in one rename, and the project form of the old scene ("Project.txt",
    // "Project.bin" and then their empty folder) goes. 0 on success; 1 with message set (when given) on
    // failure, the original file then unchanged.
    static int ReplaceWithTempFile(const NString& name, NString* message);

    // The field reader. Every operation addresses the current block: the top level of the selected section
    // or the block last entered. Fields are found by name without regard to letter case; FieldReadEnd
    // consumes the record, so that the next FieldReadBegin of the name finds the next record of that name.
    // Missing fields and values are not errors: reads give their defaults.

    // Every record of the current block can be read again from the first; answers the number of names.
    int FieldReadResetPosition() { return reader.FieldReadResetPosition(); }
    // Distinct names of the current block; records of a name; the name at an index of the block's order
    // (names sorted without regard to case; "" outside).
    int FieldGetCount() { return reader.FieldGetCount(); }
    int FieldGetInstanceCount(const char* name) { return reader.FieldGetInstanceCount(name); }
    const char* FieldGetName(int index) { return reader.FieldGetName(index); }
    // Makes the next unread record of the name current, its values to be read from the first. False (and
    // nothing changed) when the name is absent or all its records have been read.
    bool FieldReadBegin(const char* name) { return reader.FieldReadBegin(name); }
    // The same, choosing the record by its number among the records of the name (0 = first in the file).
    bool FieldReadBegin(const char* name, int instance) { return reader.FieldReadBegin(name, instance); }
    bool FieldReadBegin(int index, int instance) { return reader.FieldReadBegin(index, instance); }
    // Moves the current field on to its next record.
    void FieldReadEnd() { reader.FieldReadEnd(); }
    bool FieldReadIsBlock() { return reader.FieldReadIsBlock(); }
    // Parses the current record's block and makes it the current block. False without a code when the
    // record has none; code 0 when its list is corrupted or nested more than 199 blocks deep (the block is
    // then not entered).
    bool FieldReadBlockBegin() { return reader.FieldReadBlockBegin(); }
    // Makes the enclosing block current again and frees the one left.
    void FieldReadBlockEnd() { reader.FieldReadBlockEnd(); }
    // Values of the current record, and those not yet read.
    int FieldReadGetCount() { return reader.FieldReadGetCount(); }
    int FieldReadGetRemainingCount() { return reader.FieldReadGetRemainingCount(); }
    int FieldReadGetRemain() { return FieldReadGetRemainingCount(); }
    // The type letter of the next value; always 'S' in ASCII files and when no value is left.
    char FieldReadGetType() { return reader.FieldReadGetType(); }
    // The next value of the current record, converted; the reading position moves on. Without a current
    // record or past its last value: 0, "", a null pointer with size 0.
    char FieldReadC() { return reader.FieldReadC(); }
    NString FieldReadS() { return reader.FieldReadS(); }
    // The text FieldReadS would answer, without a copy where the file holds it as it stands (a binary
    // string without a class part): a view into the record, valid until the record's block is left.
    // Otherwise the text goes into scratch and the view shows it.
    std::string_view FieldReadText(NString& scratch) { return reader.FieldReadText(scratch); }
    int32_t FieldReadI() { return reader.FieldReadI(); }
    int64_t FieldReadLL() { return reader.FieldReadLL(); }
    float FieldReadF() { return reader.FieldReadF(); }
    double FieldReadD() { return reader.FieldReadD(); }
    // A 64-bit tick count when the value is one (binary 'L'; ASCII in a section of version above 2000),
    // else seconds.
    NTime FieldReadT() { return reader.FieldReadT(); }
    NTimeSpan FieldReadTimeSpan() { return reader.FieldReadTimeSpan(); }
    // The bytes of a raw value, valid until the block is left; null in ASCII files.
    const unsigned char* FieldReadR(size_t& size) { return reader.FieldReadR(size); }
    // Up to count next values at once, as many single reads would give them; answers how many were read
    // (the values left in the record, at most count).
    size_t FieldReadInts(int32_t* out, size_t count) { return reader.FieldReadInts(out, count); }
    size_t FieldReadInt64s(int64_t* out, size_t count) { return reader.FieldReadInt64s(out, count); }
    size_t FieldReadFloats(float* out, size_t count) { return reader.FieldReadFloats(out, count); }
    size_t FieldReadDoubles(double* out, size_t count) { return reader.FieldReadDoubles(out, count); }
    // Up to count values of any type from the record's cursor, decoded into out (binary files; an ASCII file
    // reads none: its values have no type). Answers how many were read; the cursor moves past them.
    size_t FieldReadValues(NZynValue* out, size_t count) { return reader.FieldReadValues(out, count); }
    // FieldReadBegin (name), the first value, FieldReadEnd; the default when the name cannot be begun.
    char FieldReadC(const char* name, char defaultValue) { return reader.FieldReadC(name, defaultValue); }
    NString FieldReadS(const char* name, const char* defaultValue) {
        return reader.FieldReadS(name, defaultValue);
    }
    int32_t FieldReadI(const char* name, int32_t defaultValue) {
        return reader.FieldReadI(name, defaultValue);
    }
    int64_t FieldReadLL(const char* name, int64_t defaultValue) {
        return reader.FieldReadLL(name, defaultValue);
    }
    float FieldReadF(const char* name, float defaultValue) { return reader.FieldReadF(name, defaultValue); }
    double FieldReadD(const char* name, double defaultValue) { return reader.FieldReadD(name, defaultValue); }
    NTime FieldReadT(const char* name) { return reader.FieldReadT(name); }
    NTimeSpan FieldReadTimeSpan(const char* name) { return reader.FieldReadTimeSpan(name); }
    const unsigned char* FieldReadR(const char* name, size_t& size) { return reader.FieldReadR(name, size); }
    // count values of the named record; when it cannot be begun, the defaults (when given) are copied.
    // True when the name was found.
    bool FieldReadFloats(const char* name, float* out, const float* defaults, int count) {
        return reader.FieldReadFloats(name, out, defaults, count);
    }
    bool FieldReadDoubles(const char* name, double* out, const double* defaults, int count) {
        return reader.FieldReadDoubles(name, out, defaults, count);
    }

    // Writes the raw value of the current field (begun by the caller) to a new file in folder (when not
    // empty, created when missing), else in the file's media folder (".zym", created), else in a private
    // folder made for this object under the temporary folder. The file takes the file-name part of
    // mediaFileName, in a numbered subfolder when that name is taken, and is always newly created. A media
    // name extracted before gives its earlier file again (written false). On success mediaFileName becomes
    // the file written and relativeFileName that path relative to the scene file. False, names unchanged,
    // when nothing could be written, and when memory for the names is refused (noted; no new file is left).
    virtual bool ExtractEmbeddedMedia(NString& mediaFileName, NString& relativeFileName, const char* folder,
                                      bool* written);
    // True once a media file was written by ExtractEmbeddedMedia since the file was opened.
    bool HasExtractedMedia() const { return media.HasExtracted(); }

    // Binary record lists up to this many bytes are read into memory in one piece (their values are then
    // read from there); larger ones are read record by record.
    void SetReadBufferLimit(int64_t bytes) { reader.readBufferLimit = bytes; }

    // The field writer. A field is FieldWriteBegin, value writes, optionally FieldWriteBlockBegin + the
    // block's fields + FieldWriteBlockEnd, then FieldWriteEnd. Once the error code is set every write does
    // nothing; callers learn of failures from the code (and from Close).
    void FieldWriteBegin(const char* name) { writer.FieldWriteBegin(name); }
    void FieldWriteC(char value) { writer.FieldWriteC(value); }
    void FieldWriteI(int32_t value) { writer.FieldWriteInts(&value, 1); }
    void FieldWriteLL(int64_t value) { writer.FieldWriteInt64s(&value, 1); }
    void FieldWriteF(float value) { writer.FieldWriteFloats(&value, 1); }
    void FieldWriteD(double value) { writer.FieldWriteDoubles(&value, 1); }
    // A null text sets code 10 and writes nothing.
    void FieldWriteS(const char* text) { writer.FieldWriteS(text); }
    void FieldWriteS(const NString& text) { writer.FieldWriteS(text); }
    // Ticks as a 64-bit integer in a section of version 2001 or more, else seconds as a double.
    void FieldWriteT(NTime time) { writer.FieldWriteT(time); }
    // A run of mixed values, as the calls of each value's kind would write them one by one.
    void FieldWriteValues(const NZynFieldValueRun& run) { writer.FieldWriteValues(run); }
    void FieldWriteTimeSpan(NTime start, NTime stop);
    // Many values of one kind at once; the bytes are those of the single writes in a row.
    void FieldWriteInts(const int32_t* values, size_t count) { writer.FieldWriteInts(values, count); }
    void FieldWriteInt64s(const int64_t* values, size_t count) { writer.FieldWriteInt64s(values, count); }
    void FieldWriteFloats(const float* values, size_t count) { writer.FieldWriteFloats(values, count); }
    void FieldWriteDoubles(const double* values, size_t count) { writer.FieldWriteDoubles(values, count); }
    // One raw value (binary files only; ASCII writes nothing): FieldWriteRawBegin then FieldWriteRawBytes.
    void FieldWriteR(const void* data, size_t size) { writer.FieldWriteR(data, size); }
    // Writes the letter and length of a raw value and counts it; the caller then writes exactly size bytes
    // with FieldWriteRawBytes, in as many pieces as it likes. False when nothing was written.
    bool FieldWriteRawBegin(uint64_t size) { return writer.FieldWriteRawBegin(size); }
    void FieldWriteRawBytes(const void* data, size_t size) { writer.FieldWriteRawBytes(data, size); }
    void FieldWriteEnd() { writer.FieldWriteEnd(); }
    void FieldWriteBlockBegin() { writer.FieldWriteBlockBegin(); }
    void FieldWriteBlockEnd() { writer.FieldWriteBlockEnd(); }
    // FieldWriteBegin (fieldName), FieldWriteS (objectName), FieldWriteBlockBegin, and a first field "Type"
    // holding type when one is given.
    void FieldWriteObjectBegin(const char* fieldName, const char* objectName, const char* type);
    void FieldWriteObjectEnd();
    // A comment line (ASCII only); a text with line ends gives one comment line per line.
    void WriteComment(const char* text) { writer.WriteComment(text); }
    // Ends the current binary record list with the 13-byte empty record.
    void WriteEmptyRecord() { writer.WriteEmptyRecord(); }
    // Embeds the file named by path (else alternativePath) as one raw value of the open field; each path is
    // embedded at most once per file object. False for ASCII files and when neither file can be read.
    bool FieldWriteEmbeddedMedia(const char* path, const char* alternativePath);
    // out = folder + fileName; when that name is already a known media name, folder + N + "/" + fileName for
    // the first N from 1 that is not, that folder created when asked.
    void MakeUniqueMediaPath(const char* folder, const char* fileName, NString& out, bool createFolder);

    // The private folder (in the temporary folder) that media extracted from a memory image went to; empty
    // until one was made.
    const NString& GetMemoryMediaFolder() const { return media.GetMemoryFolder(); }

    // Writes out the bytes that the field writer holds in memory. Everything that works on the current
    // stream directly, rather than through the field writer, calls this first. False when a write failed.
    bool FlushWrites() { return writer.FlushWrites(); }

protected:
    // Marks the file memory-short when what was to be added could not be (memory refused it).
    void NoteAdded(bool added) { memoryShort = memoryShort || !added; }
    // Adopts an open stream (owned from now on) and starts writing records on it at its current position:
    // mode created, field mode writing, section 0 current with fileVersion as the file's version. Without
    // sections the stream carries bare record lists: nothing is written here, and sections get neither
    // identity fields nor footers. With sections, section 0's identity fields are written at once and every
    // binary section ends with its footer, as in a created file. Create and CreateExact use it after opening
    // their file; false (stream deleted, code 4) when it is not open.
    bool AttachWriteStream(NZynFileStream* stream, bool binary, bool byteSwapped,
                           int32_t fileVersion = ZynFormat::Version6, bool withSections = false);

private:
    friend class NZynFieldReader;
    friend class NZynFieldWriter;
    friend class NZynMedia;

    bool CreateFile(const NString& name, bool binary, bool encrypted, NZynHeaderInfo* headerInfo, bool exact);
    // Puts a created file in place of the one it replaces (and, for Create, drops the project form).
    bool CommitReplacement();
    // Reading: the start of every open, the header, the preamble or first line, the header extension and the
    // switch to the encrypted stream.
    bool PrepareRead();
    bool ReadHeader(bool strict, bool checkCrc, bool selectMain, NZynHeaderInfo* headerInfo);
    bool TestBinaryPreamble(int32_t& fileVersion);
    // True when the stream, from its position, is too short for a binary preamble and holds no line end.
    bool EndsInsideFirstLine();
    bool TestAsciiFirstLine(int32_t& fileVersion);
    bool ReadHeaderExtension(NZynHeaderInfo* headerInfo, int64_t& resume);
    bool StartDecryption();
    // Frees the reader of the current section (and, unless keepMain, the held reader of section 0).
    void ResetReadState(bool keepMain);
    // What the field blocks of the open file read from.
    NZynFieldSource FieldSource() const;
    bool WriteHeader(NZynHeaderInfo* headerInfo);
    void WritePreamble();
    void WriteBanner();
    void WriteHeaderExtension(const NZynHeaderInfo* headerInfo);
    bool StartEncryption();
    void DeleteStreams();
    // Sections: the table of an opened binary file, footers, the check of a selection.
    bool BuildSectionTable(int64_t sectionZeroStart);
    bool ReadFooterEndingAt(int64_t end, int64_t& start, int32_t& footerVersion);
    bool WriteFooter();
    bool WriteBareFooter();
    int64_t WritePosition();
    bool StartAppendedSection(int64_t start);
    // True when every footer before an appended section leads to the section before it, so that the
    // table may be trusted to cut the file.
    bool SectionTableConsistent();
    // Cuts a file opened for update back to its length before a failed append.
    void UndoAppend();
    bool FinishSelection(int index, NZynFieldBlock* block);
    // For a section whose selection failed or whose end is missing: true, with code 0 and a text saying
    // where the file ends ("the file ends inside ..."), when the data ends inside the section's records
    // (listEnd 0: its list could not be read), its footer, or a section after it.
    bool ReportCutSection(int index, int64_t listEnd);
    // Code 0, "File is corrupted: the file ends inside " and where; when memory refuses the text, the refusal
    // is noted and a fixed text of the same start (kept without the heap) names the data as a whole.
    void SetCutError(const NString& where);
    // After the identity check of a selection: true, reported as ReportCutSection does, when an encrypted
    // file does not end with whole blocks and the check value, or when the data was cut after the list of
    // the last section the table holds (it has identity fields, yet no footer ends the data, or bytes of a
    // next section follow its footer).
    bool EndsWithoutFooter(int index);
    // True, with code 0 and a text saying so, when an encrypted file's data does not end on a whole cipher
    // block (it was cut inside its enciphered data or the check value after it).
    bool EndsInsideCipherBlock();
    void UpgradeInPlace();
    // The end of the data of the stream being read (before the check value of an encrypted file).
    int64_t DataEnd() const;
    // Code 3 for a file that did not open, saying so when the path is not a regular file.
    void SetOpenFailure();
    bool OpenNamed(const NString& name, const char* modeText, OpenMode mode, bool checkCrc, bool selectMain,
                   NZynHeaderInfo* headerInfo);

    NError error;
    bool memoryShort = false;
    int32_t version;
    OpenMode openMode;
    NZynFileStream* baseStream;
    NZynFileStream* currentStream;
    bool version2000OrLater;
    bool binary;
    bool byteSwapped;
    bool encrypted;
    NString folder;
    NString fileName;
    NString shortName;
    NString fullPath;
    NBlockArray<int64_t> sectionStarts;
    NBlockArray<int32_t> sectionVersions;
    int currentSection;
    FieldMode fieldMode;
    NZynTimeStamp creationTime;

    // The field writer's state and code.
    NZynFieldWriter writer;

    // The field reader's state and code.
    NZynFieldReader reader;
    // The password id of the selected section (the stored form) and the counts of writing and checking.
    bool passwordIdSet;
    NString passwordId;
    uint32_t passwordIterations;
    uint32_t maxPasswordIterations;
    // The file's last password derivation, so that sections protected by one password cost one derivation:
    // sections written share its salt and a check of the same text, salt and count reuses its hash.
    // Forgotten (the text wiped) when the file closes.
    std::string derivedText;
    uint32_t derivedIterations = 0;
    unsigned char derivedSalt[ZynFormat::PasswordSaltSize] = {};
    unsigned char derivedHash[ZynFormat::PasswordHashSize] = {};
    // The PBKDF2 hash of the text, from the last derivation when it matches; false when it fails.
    bool DerivePassword(const char* text, const unsigned char* salt, uint32_t iterations,
                        unsigned char* hash);
    void ForgetPasswordDerivation();
    // Where the top-level list of the selected section ends (after its empty record).
    int64_t sectionListEnd;
    // The selected binary section has identity fields (then a footer follows it).
    bool sectionIdentified = false;
    // Where the enciphered data of an encrypted file being read begins (its whole blocks, then the check
    // value).
    int64_t cipherStart = 0;
    // Sections written get identity fields and footers (not so on a stream of bare record lists).
    bool writeSections;
    // While a section is appended to a file opened for update: the file's length before the append, to
    // which a failed append cuts it back; -1 otherwise.
    int64_t appendRestoreLength = -1;
    // A created file: the new file beside the target, put in place at Close; with replaceProject (Create,
    // not CreateExact) the project form of the scene goes once it is.
    NFileReplacement replacement;
    bool replaceProject = false;

    // Embedded media: the names, the files extracted and their folder.
    NZynMedia media;
};

} // namespace zyn
