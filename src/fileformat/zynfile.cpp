// NZynFile: construction, creation of binary, ASCII and encrypted files with their preamble, banner and
// header extension, closing and resetting, and the part of the section table that writing needs. Opening
// lives in zynfileopen.cpp, sections and footers in zynsection.cpp, embedded media in zynmedia.cpp, the field
// writer and reader in fieldwriter.cpp and fieldreader.cpp.
#include "fileformat/zynfile.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <random>
#include <unistd.h>
#include <utility>

#include "fileformat/asciitext.h"
#include "fileformat/checksumstream.h"
#include "fileformat/encryptedstream.h"
#include "fileformat/zynfieldblock.h"
#include "fileformat/zynfilestream.h"
#include "foundation/directory.h"
#include "foundation/file.h"
#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"

namespace zyn {

namespace {

// The texts go to the error object in the constructor and stand for the error codes by position,
// so a new code needs its text at the same place in this list.
const char* const ErrorTable[] = {"File is corrupted",
                                  "File version is not supported yet",
                                  "File version is not supported anymore",
                                  "File not opened",
                                  "File not created",
                                  "Directory not created",
                                  "CRC check failed",
                                  "Section does not exist",
                                  "Operation canceled",
                                  "Count error",
                                  "Invalid data",
                                  "No space left on device",
                                  "Read error"};
constexpr int ErrorTableSize = static_cast<int>(sizeof(ErrorTable) / sizeof(ErrorTable[0]));
// This compares only the number of texts with the number of codes; two texts in the wrong order
// would still compile.
static_assert(ErrorTableSize == NZynFile::ErrorCodeCount, "one text for every error code");

} // namespace

// A new object starts with no stream and no section (currentSection is -1), in the reading mode;
// Reset returns to this state after each file. The writer, the reader and the media part keep
// working on this object, which they receive here while it is still being built.
NZynFile::NZynFile()
    : error(ErrorTable, ErrorTableSize), version(ZynFormat::Version6), openMode(OpenReadOnly),
      baseStream(nullptr), currentStream(nullptr), version2000OrLater(false), binary(false),
      byteSwapped(false), encrypted(false), currentSection(-1), fieldMode(FieldModeReading), writer(*this),
      reader(*this), passwordIdSet(false), passwordIterations(ZynFormat::PasswordIterations),
      maxPasswordIterations(ZynFormat::MaxPasswordIterations), sectionListEnd(0), writeSections(false),
      media(*this) {}

// The answer comes from the base stream, beneath any checksum or cipher wrapper, and is -1 while
// no stream is attached.
int NZynFile::GetReadDescriptor() const {
    return baseStream != nullptr ? baseStream->GetFileDescriptor() : -1;
}

// Destroying the object goes through Close, so a new file that is complete still takes its final
// name here, but the result is lost. A caller that must know whether the file was written calls
// Close itself, and one that wants to drop it calls Discard.
NZynFile::~NZynFile() {
    Close();
}

// The decimal digits carry the parts: 6105 gives major 6, minor 1 (105 / 100) and revision 5.
void NZynFile::SplitVersion(int fileVersion, int& major, int& minor, int& revision) {
    major = fileVersion / 1000;
    minor = (fileVersion % 1000) / 100;
    revision = fileVersion % 100;
}

// An index outside the section table gives 0 instead of reading past the array.
int NZynFile::GetSectionVersion(int index) const {
    if (index < 0 || index >= sectionVersions.GetCount()) {
        return 0;
    }
    return sectionVersions[index];
}

void NZynFile::DeleteStreams() {
    // Every wrapper owns the stream it wraps, so deleting the outermost one deletes the chain.
    delete currentStream;
    // The base stream lies inside the chain just deleted, so its pointer is only cleared; deleting
    // it too would free it twice.
    baseStream = nullptr;
    currentStream = nullptr;
}

// With keepMain the parsed main block survives and is rewound, so that the next section can read
// it from its first record without parsing it again; EndSection uses this. Reset passes false,
// because the streams the blocks read from go away as well.
void NZynFile::ResetReadState(bool keepMain) {
    // Blocks own the blocks entered below them.
    if (reader.sectionBlock != reader.mainBlock) {
        // The section block can be the main block itself. Deleting it in that case would free the
        // main block behind keepMain's back, or twice when the main block is deleted below.
        delete reader.sectionBlock;
    }
    reader.sectionBlock = nullptr;
    // This only points to a block that one of the two others owns, so it is cleared and not
    // deleted.
    reader.currentBlock = nullptr;
    if (!keepMain) {
        delete reader.mainBlock;
        reader.mainBlock = nullptr;
    } else if (reader.mainBlock != nullptr) {
        reader.mainBlock->Rewind();
    }
}

// Blocks refer to the ASCII text and to the stream, so they are freed before either of those.
// Nothing is written to finish the file here: open fields, the section end and the commit are the
// work of Close, which calls this last.
void NZynFile::Reset() {
    writer.Reset();
    ResetReadState(false);
    delete reader.asciiText;
    reader.asciiText = nullptr;
    reader.streamEnd = 0;
    media.Reset();
    DeleteStreams();
    // A new file not committed by Close is dropped.
    replacement.Discard();
    replaceProject = false;
    version2000OrLater = false;
    binary = false;
    byteSwapped = false;
    encrypted = false;
    folder.Empty();
    fileName.Empty();
    shortName.Empty();
    fullPath.Empty();
    sectionStarts.Clear();
    sectionVersions.Clear();
    currentSection = -1;
    passwordIdSet = false;
    passwordId.Empty();
    sectionListEnd = 0;
    writeSections = false;
    appendRestoreLength = -1;
    ForgetPasswordDerivation();
    fieldMode = FieldModeReading;
    version = ZynFormat::Version6;
    openMode = OpenReadOnly;
}

// Ends the current section in whichever mode it was used and leaves the object between sections,
// with the main block ready to be read again. Without a current section only the state is reset.
void NZynFile::EndSection() {
    if (currentSection >= 0 && fieldMode == FieldModeWriting && binary && currentStream != nullptr) {
        // A file with sections ends each one with a footer; a plain record list still needs the
        // empty record that marks its end.
        if (writeSections) {
            WriteFooter();
        } else {
            WriteEmptyRecord();
        }
        // An appended section must reach the file whole. Cutting the file at its own end writes out what
        // the stream still buffers, so a full disk shows here, while the append can still be undone.
        if (appendRestoreLength >= 0 &&
            (!FlushWrites() || currentStream->Truncate(currentStream->Tell()) != 0 ||
             error.GetLastErrorID() != -1)) {
            // The failure is recorded before the append is undone, so the caller still learns that
            // the section was not written.
            writer.SetWriteFailure();
            UndoAppend();
        }
    } else if (currentSection == 0 && fieldMode == FieldModeReading && binary && openMode == OpenReadWrite &&
               !encrypted && sectionStarts.GetCount() == 1 && currentStream != nullptr) {
        // Reached only after reading section 0 of an unencrypted binary file that was opened for
        // reading and writing and holds just that one section.
        UpgradeInPlace();
    }
    currentSection = -1;
    // A value of -1 means that no append is pending, so a later section end does not try to undo
    // this one.
    appendRestoreLength = -1;
    fieldMode = FieldModeReading;
    writer.ResetFieldState();
    ResetReadState(true);
    passwordIdSet = false;
    passwordId.Empty();
}

// The order matters: open fields are closed, the section is ended, the writes are flushed and the
// stream is closed before a replacement may take the target's name. True means that every one of
// these steps succeeded; after any failure the replacement is not committed and Reset discards it.
bool NZynFile::Close() {
    // Asked before anything else, since Reset clears the writer. It counts even when no stream is
    // open, where the block below is skipped.
    bool complete = !writer.WroteWithoutFile();
    if (currentStream != nullptr) {
        NString unbalanced;
        bool balanced = writer.EndOpenFields(unbalanced);
        EndSection();
        // The flush stands first in the expression so that it runs even when complete is already
        // false.
        complete = FlushWrites() && complete;
        if (!currentStream->Close()) {
            writer.SetWriteFailure();
            complete = false;
        }
        // An error left from reading alone does not make Close fail; it counts only once something
        // has been written.
        if (writer.HasWritten() && error.GetLastErrorID() != -1) {
            complete = false;
        }
        if (!balanced) {
            // An earlier error is likely the cause and is kept; the unbalanced fields are reported
            // only when there is none.
            if (error.GetLastErrorID() == -1) {
                error.SetLastError(ErrorInvalidData, unbalanced);
            }
            complete = false;
        }
    }
    if (replacement.IsActive() && complete) {
        complete = CommitReplacement();
    }
    Reset();
    return complete;
}

// Unlike Close, this ends no fields or section and commits nothing, so a target that existed
// before Create keeps its old content.
void NZynFile::Discard() {
    Reset();
}

// The folder descriptor is duplicated before Commit so that the clean-up does not depend on the
// one held by replacement. The local folder is that descriptor and hides the member of the same
// name. Once Commit has succeeded the result is true, whatever becomes of the side folder.
bool NZynFile::CommitReplacement() {
    // The scene's folder as the write's start resolved it: the side folder is looked up there, whatever
    // happened to the names on the path since.
    const int folder = replaceProject ? fcntl(replacement.GetFolderDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (!replacement.Commit()) {
        if (folder >= 0) {
            close(folder);
        }
        error.SetLastError(ErrorNotCreated, replacement.GetMessage());
        return false;
    }
    // The value is -1 for files made by CreateExact, which leave the side folder alone, and also
    // when duplicating failed; the scene is in place either way.
    if (folder < 0) {
        return true;
    }
    // The project form of the same scene in its side folder is replaced too; other files of that folder
    // are left alone, and the folder goes only when nothing else is left in it. A link of that name is not
    // followed.
    const NString sideFolder =
        ExtractFileName(ChangeFileExtension(fileName, ZynFormat::ProjectFolderExtension), true);
    const int side = sideFolder.IsEmpty() ? -1
                                          : openat(folder, sideFolder.Buffer(),
                                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (side >= 0) {
        for (const char* project : ZynFormat::ProjectFiles) {
            // The result is ignored, as a project file that does not exist needs no removal.
            unlinkat(side, project, 0);
        }
        close(side);
        // AT_REMOVEDIR fails on a folder that is not empty, which is what keeps a folder with
        // other files in it.
        unlinkat(folder, sideFolder.Buffer(), AT_REMOVEDIR);
    }
    close(folder);
    return true;
}

// Takes over the stream: it is deleted here when it is null or not open, and otherwise belongs to
// this object from then on. A file still open is closed first, and that also resets the names and
// the version.
bool NZynFile::AttachWriteStream(NZynFileStream* stream, bool binaryFile, bool swapped, int32_t fileVersion,
                                 bool withSections) {
    if (currentStream != nullptr) {
        Close();
    }
    error.ClearError();
    if (stream == nullptr || !stream->IsOpen()) {
        // Saved before the delete, which may change errno, so that the message gives the reason
        // the open failed.
        const int failure = errno;
        delete stream;
        NString text("Unable to create file ");
        text += fullPath;
        if (failure != 0) {
            text += ": ";
            text += std::strerror(failure);
        }
        error.SetLastError(ErrorNotCreated, text);
        return false;
    }
    baseStream = stream;
    currentStream = stream;
    version = fileVersion;
    binary = binaryFile;
    byteSwapped = swapped;
    openMode = OpenCreated;
    fieldMode = FieldModeWriting;
    writer.StartWriting();
    sectionStarts.Clear();
    sectionVersions.Clear();
    // The two arrays run in parallel, one entry each for a section. The start noted here is the
    // stream's position before any header.
    if (sectionStarts.Add(stream->Tell()) < 0 || sectionVersions.Add(version) < 0) {
        error.SetLastError(ErrorNoSpace, "Not enough memory for the section table");
        return false;
    }
    currentSection = 0;
    writeSections = withSections;
    return !withSections || WriteIdentityFields();
}

// Writes two values into the field the caller has open, the start first.
void NZynFile::FieldWriteTimeSpan(NTime start, NTime stop) {
    FieldWriteT(start);
    FieldWriteT(stop);
}

// Leaves both the field and its block open for the object's content; each call needs a matching
// FieldWriteObjectEnd. A null type writes no Type field.
void NZynFile::FieldWriteObjectBegin(const char* fieldName, const char* objectName, const char* type) {
    FieldWriteBegin(fieldName);
    FieldWriteS(objectName);
    FieldWriteBlockBegin();
    if (type != nullptr) {
        FieldWriteBegin("Type");
        FieldWriteS(type);
        FieldWriteEnd();
    }
}

// Closes in the reverse order of opening: the block first, then the field that holds it.
void NZynFile::FieldWriteObjectEnd() {
    FieldWriteBlockEnd();
    FieldWriteEnd();
}

// Adds the extension when needed, stamps the file with the current local time and, on commit,
// replaces the project form in the side folder.
bool NZynFile::Create(const NString& name, bool binaryFile, bool encryptedFile, NZynHeaderInfo* headerInfo) {
    return CreateFile(name, binaryFile, encryptedFile, headerInfo, false);
}

// Takes the name as given, leaves creationTime as it was set before, and does not touch a project
// side folder.
bool NZynFile::CreateExact(const NString& name, bool binaryFile, bool encryptedFile,
                           NZynHeaderInfo* headerInfo) {
    return CreateFile(name, binaryFile, encryptedFile, headerInfo, true);
}

bool NZynFile::CreateFile(const NString& name, bool binaryFile, bool encryptedFile,
                          NZynHeaderInfo* headerInfo, bool exact) {
    // Close resets the version to Version6 and empties the names, so everything below must be set
    // after it. Without header info the new file therefore has Version6.
    Close();
    if (!exact) {
        creationTime.FromLocalClock();
    }
    if (headerInfo != nullptr) {
        // The caller's structure is changed in place, and the version it ends up with is the one
        // written.
        NormalizeHeaderInfoVersion(*headerInfo);
        version = headerInfo->version;
    }
    // A scene file or side folder that is a symbolic link is refused: nothing behind it is written or
    // deleted.
    auto refuseLink = [this](const NString& path) {
        if (!IsSymbolicLink(path)) {
            return false;
        }
        error.SetLastError(ErrorNotCreated, NString("Unable to create file ") + fullPath + ": " + path +
                                                " is a symbolic link");
        return true;
    };
    if (exact) {
        fileName = name;
        folder = ExtractFilePath(name);
        shortName = ExtractFileName(name, true);
        fullPath = CombinePath(folder, shortName);
    } else {
        fileName = name;
        // A name such as "scene" becomes "scene.zyn", while "scene.tmp" stays as it is.
        if (!HasExtension(name, "zyn") && !HasExtension(name, "tmp")) {
            fileName += ".zyn";
        }
        fullPath = fileName;
        folder = ExtractFilePath(fileName);
        shortName = ExtractFileName(name, true);
        if (refuseLink(fullPath) ||
            refuseLink(ChangeFileExtension(fileName, ZynFormat::ProjectFolderExtension))) {
            return false;
        }
    }
    if (!fileName.IsValid() || !folder.IsValid() || !shortName.IsValid() || !fullPath.IsValid()) {
        // A name memory refused to build reads "": noted as a refusal, so that the writer answers a
        // shortage and never a file that could not be made.
        NoteMemoryRefusal();
        error.SetLastError(ErrorNotCreated, "Unable to create file: not enough memory for its name");
        return false;
    }
    // For CreateExact this is the first test of the target; the other branch has already tested it
    // along with the side folder.
    if (refuseLink(fullPath)) {
        return false;
    }
    // The file is written under a new name beside the target and takes the target's name at Close, once
    // complete: a failed write leaves the old file as it was.
    if (!fullPath.IsValid() || !replacement.Begin(fullPath.Buffer())) {
        // A target refused as such says why; a file that cannot be made has the plain text.
        error.SetLastError(ErrorNotCreated, replacement.GetMessage().IsEmpty()
                                                ? NString("Unable to create file ") + fullPath
                                                : replacement.GetMessage());
        return false;
    }
    // Remembered for CommitReplacement, which runs only at Close.
    replaceProject = !exact;
    NZynFileStream* stream = new (std::nothrow) NZynFileStream();
    // A null stream is not handled here: AttachWriteStream treats it like one that did not open
    // and sets the error.
    if (stream != nullptr) {
        stream->OpenReplacement(replacement, binaryFile ? "w+b" : "w+t");
    }
    if (!AttachWriteStream(stream, binaryFile, false, version)) {
        replacement.Discard();
        return false;
    }
    // From here EndSection ends section 0 with a footer.
    writeSections = true;
    // Encryption exists only for binary files; a request for an encrypted ASCII file gives a plain
    // one.
    encrypted = binaryFile && encryptedFile;
    version2000OrLater = version >= 2000;
    return WriteHeader(headerInfo);
}

// The magic is followed by a zero byte, the marker, the byte-order flag and the version in four
// bytes. Versions below Version6 share one fixed number here; their real version is in the header
// extension.
void NZynFile::WritePreamble() {
    unsigned char preamble[ZynFormat::PreambleSize] = {};
    std::memcpy(preamble, ZynFormat::BinaryMagic, ZynFormat::BinaryMagicLength);
    preamble[ZynFormat::BinaryMagicLength] = 0;
    preamble[ZynFormat::BinaryMagicLength + 1] = ZynFormat::PreambleMarker;
    preamble[ZynFormat::PreambleByteOrderOffset] = byteSwapped ? 1 : 0;
    int written = version < ZynFormat::Version6 ? ZynFormat::PreambleVersionBefore6000 : version;
    // The version is stored in the byte order that the flag just before it announces, so a reader
    // must look at the flag first.
    ZynFormat::Store32(preamble + ZynFormat::PreambleByteOrderOffset + 1, static_cast<uint32_t>(written),
                       byteSwapped);
    if (writer.WriteReady()) {
        writer.Output().Put(preamble, sizeof(preamble));
        writer.CheckOutput();
    }
}

// The title spells the version with dots, so version 7400 reads 7.4.0. These lines are comments
// and not fields.
void NZynFile::WriteBanner() {
    int major = 0;
    int minor = 0;
    int revision = 0;
    SplitVersion(version, major, minor, revision);
    NString title(ZynFormat::BannerTitleStart);
    title += major;
    title += '.';
    title += minor;
    title += '.';
    title += revision;
    title += ZynFormat::BannerTitleEnd;
    WriteComment(title);
    WriteComment(ZynFormat::BannerNoticeLine1);
    WriteComment(ZynFormat::BannerNoticeLine2);
    NString rule(" ");
    rule += NString('-', ZynFormat::BannerRuleLength);
    WriteComment(rule);
    WriteComment("");
}

// Every FieldWriteBegin here is paired with a FieldWriteEnd, and each block is closed before its
// field. The whole extension is written before StartEncryption, so it stays readable without the
// cipher, including the field that tells whether the rest is encrypted.
void NZynFile::WriteHeaderExtension(const NZynHeaderInfo* headerInfo) {
    using namespace ZynFormat;
    FieldWriteBegin(HeaderExtension);
    FieldWriteBlockBegin();
    FieldWriteBegin(HeaderVersionField);
    FieldWriteI(HeaderVersion);
    FieldWriteEnd();
    FieldWriteBegin(VersionField);
    FieldWriteI(version);
    FieldWriteEnd();
    if (binary) {
        FieldWriteBegin(EncryptionTypeField);
        FieldWriteI(encrypted ? 1 : 0);
        FieldWriteEnd();
    }
    // The camera block is left out completely when no resolution is given or its mode is empty.
    if (headerInfo != nullptr && headerInfo->hasCameraResolution &&
        !headerInfo->cameraResolutionMode.IsEmpty()) {
        FieldWriteBegin(CameraResolutionBlock);
        FieldWriteBlockBegin();
        FieldWriteBegin(CameraNameField);
        FieldWriteS(headerInfo->cameraName);
        FieldWriteEnd();
        FieldWriteBegin(CameraResolutionModeField);
        FieldWriteS(headerInfo->cameraResolutionMode);
        FieldWriteEnd();
        FieldWriteBegin(CameraResolutionWField);
        FieldWriteD(headerInfo->cameraResolutionW);
        FieldWriteEnd();
        FieldWriteBegin(CameraResolutionHField);
        FieldWriteD(headerInfo->cameraResolutionH);
        FieldWriteEnd();
        FieldWriteBlockEnd();
        FieldWriteEnd();
    }
    FieldWriteBegin(TimeStampBlock);
    FieldWriteBlockBegin();
    // Taken from creationTime, which Create sets from the local clock and CreateExact leaves to
    // its caller.
    const std::pair<const char*, int32_t> stamp[] = {{TimeStampVersionField, TimeStampVersion},
                                                     {YearField, creationTime.year},
                                                     {MonthField, creationTime.month},
                                                     {DayField, creationTime.day},
                                                     {HourField, creationTime.hour},
                                                     {MinuteField, creationTime.minute},
                                                     {SecondField, creationTime.second},
                                                     {MillisecondField, creationTime.millisecond}};
    for (const auto& [field, value] : stamp) {
        FieldWriteBegin(field);
        FieldWriteI(value);
        FieldWriteEnd();
    }
    FieldWriteBlockEnd();
    FieldWriteEnd();
    FieldWriteBegin(CreatorField);
    FieldWriteS(CreatorText);
    FieldWriteEnd();
    FieldWriteBlockEnd();
    FieldWriteEnd();
}

// Builds the write chain from the inside out: a checksum stream over the plain one, then the
// random block, then the cipher on top. Later data is thus encrypted first and summed afterwards,
// while the random block passes through the checksum stream without being encrypted.
bool NZynFile::StartEncryption() {
    // The plain record list ends after the header extension; the encrypted data starts a new one.
    WriteEmptyRecord();
    writer.ResetFieldState();
    // Pending bytes must reach the plain stream before currentStream changes; later they would go
    // through the new wrappers.
    if (!FlushWrites()) {
        return false;
    }
    NZynChecksumStream* checksum =
        new (std::nothrow) NZynChecksumStream(0, currentStream, NZynFileStream::ModeWriting, true);
    if (checksum == nullptr) {
        error.SetLastError(ErrorNoSpace, "Not enough memory for the encrypted stream");
        return false;
    }
    // Made current at once, so that a failure below still leaves the whole chain to DeleteStreams.
    currentStream = checksum;

    unsigned char block[ZynFormat::RandomBlockSize];
    std::mt19937 generator(
        static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<int> word(0, 0x7FFF);
    for (int i = 0; i < ZynFormat::RandomWordCount; ++i) {
        int value = word(generator);
        // Each word is stored low byte first, independent of the machine: 0x1234 becomes 0x34,
        // 0x12.
        block[2 * i] = static_cast<unsigned char>(value);
        block[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
    if (currentStream->Write(block, sizeof(block)) != static_cast<int>(sizeof(block))) {
        writer.SetWriteFailure();
        return false;
    }
    unsigned char key[ZynFormat::KeySize];
    // The key is computed from the block just written, and the cipher starts at the position right
    // after it.
    ZynFormat::KeyFromRandomBlock(block, key);
    NZynEncryptedStream* cipher = new (std::nothrow)
        NZynEncryptedStream(key, currentStream->Tell(), currentStream, NZynFileStream::ModeWriting, true);
    if (cipher == nullptr) {
        error.SetLastError(ErrorNoSpace, "Not enough memory for the encrypted stream");
        return false;
    }
    // Installed before the checks, because it now owns the streams below it and is freed with them
    // when a check fails.
    currentStream = cipher;
    if (!cipher->HasCipher()) {
        error.SetLastError(ErrorNotCreated, "The Twofish cipher is not available");
        return false;
    }
    if (cipher->GetError() != 0) {
        writer.SetWriteFailure();
        return false;
    }
    return true;
}

// Writes the preamble or banner, then the header extension, then starts the encryption if asked
// for, and last opens section 0. The preamble must come first and, like the extension, lies
// outside the encrypted data.
bool NZynFile::WriteHeader(NZynHeaderInfo* headerInfo) {
    if (binary) {
        WritePreamble();
    } else {
        WriteBanner();
    }
    fieldMode = FieldModeWriting;
    WriteHeaderExtension(headerInfo);
    // After an error in the header no encryption is started; the test below then returns false.
    if (encrypted && error.GetLastErrorID() == -1 && !StartEncryption()) {
        return false;
    }
    // Flushed before the position is asked for, so that it counts the whole header.
    FlushWrites();
    if (error.GetLastErrorID() != -1) {
        return false;
    }
    // Section 0 begins after the header, with its identity fields.
    sectionStarts.SetAt(0, currentStream->Tell());
    return WriteIdentityFields();
}

} // namespace zyn
