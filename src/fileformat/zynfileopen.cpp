// NZynFile: opening files for reading (by name with project folders, exactly, or from memory) or for update,
// the header read (binary preamble or ASCII first line with its version table, the header extension, the
// switch to the encrypted stream), the selection of a section for reading and the side folders. Creation and
// closing live in zynfile.cpp, the section table and identity checks in zynsection.cpp, the reads of the
// selected section in fieldreader.cpp.
#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "fileformat/asciitext.h"
#include "fileformat/checksumstream.h"
#include "fileformat/encryptedstream.h"
#include "fileformat/zynfieldblock.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynfilestream.h"
#include "fileformat/zynformat.h"
#include "foundation/directory.h"
#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"
#include "foundation/readablefile.h"
#include "foundation/textscan.h"

namespace zyn {

namespace {

// The first line of an ASCII file is read into a buffer of this size (at most 63 characters).
constexpr int FirstLineSize = 64;
// An unreadable first line makes a file that is not checked strictly an ASCII file of this version.
constexpr int32_t UncheckedAsciiVersion = 1000;

// Folds only A to Z and leaves other bytes as they are, so the comparison of magic and keywords
// does not depend on the locale.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Reads the items of "%c %s %d%c%d%c%d %s %s" (or, without the revision, "%c %s %d%c%d %s %s") from a line
// the way the C library's scanner does, with every word a view into the line.
struct FirstLine {
    char mark = 0;
    std::string_view word;
    int64_t major = 0;
    char separator1 = 0;
    int64_t minor = 0;
    // The default lets a line without a revision pass the same separator test as a line with one.
    char separator2 = '.';
    int64_t revision = 0;
    std::string_view project;
    std::string_view file;
};

// Walks the range from text to text + length and tests the end before every access, so the text
// needs no terminating zero. Each successful call leaves p just behind the item it read.
class LineScanner {
public:
    LineScanner(const char* text, size_t length) : p(text), end(text + length) {}

    // Takes the next character even when it is a space, as %c does, unlike Word and Int, which
    // skip white space first.
    bool Char(char& c) {
        if (p >= end) {
            return false;
        }
        c = *p++;
        return true;
    }
    bool Word(std::string_view& word) {
        SkipSpace();
        const char* first = p;
        while (p < end && !IsCSpace(*p)) {
            ++p;
        }
        word = std::string_view(first, static_cast<size_t>(p - first));
        return p > first;
    }
    // A decimal integer, clamped to the 32-bit range.
    bool Int(int64_t& value) {
        SkipSpace();
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        // A sign without a digit after it fails here, with value left unchanged.
        if (p >= end || *p < '0' || *p > '9') {
            return false;
        }
        value = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            // Capping after each digit keeps the 64-bit product from overflowing however long the
            // number is. The cap is one above INT32_MAX so that the negative limit can be reached:
            // "-99999999999" gives -2147483648, while "99999999999" is cut to 2147483647 below.
            value = std::min<int64_t>(value * 10 + (*p - '0'), int64_t{INT32_MAX} + 1);
        }
        value = negative ? -value : std::min<int64_t>(value, INT32_MAX);
        return true;
    }

private:
    void SkipSpace() {
        while (p < end && IsCSpace(*p)) {
            ++p;
        }
    }
    const char* p;
    const char* end;
};

// Returns how many items were read before the first failure. A complete line gives 9 with a
// revision and 7 without one, and the caller compares against these numbers.
int scanFirstLine(const char* text, size_t length, bool withRevision, FirstLine& line) {
    LineScanner in(text, length);
    int items = 0;
    // Counts a successful read and hands the result on, so the && chain below stops at the first
    // item that fails.
    auto item = [&items](bool read) {
        items += read ? 1 : 0;
        return read;
    };
    item(in.Char(line.mark)) && item(in.Word(line.word)) && item(in.Int(line.major)) &&
        item(in.Char(line.separator1)) && item(in.Int(line.minor)) &&
        (!withRevision || (item(in.Char(line.separator2)) && item(in.Int(line.revision)))) &&
        item(in.Word(line.project)) && item(in.Word(line.file));
    return items;
}

// Needed because a major number of up to 2147483647 is multiplied by 1000 before it is stored in
// 32 bits.
int32_t clampVersion(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Measures the stream by seeking to its end and then restores the position, so callers can use it
// in the middle of a read.
int64_t streamEndOf(NZynFileStream* stream) {
    int64_t here = stream->Tell();
    stream->Seek(NFile::SeekEnd, 0);
    int64_t end = stream->Tell();
    stream->SeekTo(here);
    return end;
}

} // namespace

// Common start of all the open calls. The previous file is closed before the new stream replaces
// its pointers, and old errors are cleared so that later error tests see only this opening. Both
// stream pointers name the same object until StartDecryption puts a cipher stream in front.
bool NZynFile::PrepareRead() {
    ClearLockRefusal();
    Close();
    error.ClearError();
    media.ClearExtracted();
    baseStream = new (std::nothrow) NZynFileStream();
    currentStream = baseStream;
    if (baseStream == nullptr) {
        // Noted, so that a reader answers a shortage rather than a file that does not open.
        NoteMemoryRefusal();
        error.SetLastError(ErrorNotOpened, "Not enough memory to open the file");
        return false;
    }
    return true;
}

bool NZynFile::Open(const NString& name, bool checkCrc, bool selectMain, NZynHeaderInfo* headerInfo) {
    return OpenNamed(name, "rb", OpenReadOnly, checkCrc, selectMain, headerInfo);
}

bool NZynFile::OpenForUpdate(const NString& name, bool checkCrc, bool selectMain,
                             NZynHeaderInfo* headerInfo) {
    return OpenNamed(name, "r+b", OpenReadWrite, checkCrc, selectMain, headerInfo);
}

// Opens by name with the extension added when it is missing, so "part" becomes "part.zyn". With a
// project folder, the file is looked for inside that folder; otherwise the name itself is the
// path. The header is then read strictly.
bool NZynFile::OpenNamed(const NString& name, const char* modeText, OpenMode mode, bool checkCrc,
                         bool selectMain, NZynHeaderInfo* headerInfo) {
    if (!PrepareRead()) {
        return false;
    }
    fileName = name;
    if (!HasExtension(name, "zyn")) {
        fileName += ".zyn";
    }
    NString project = GetProjectFolder(false);
    bool opened = false;
    if (!project.IsEmpty()) {
        folder = project;
        shortName = ZynFormat::ProjectName;
        // The candidates are tried in table order and the first that opens is used. If none opens,
        // fullPath keeps the last one tried, and that is the path the error names.
        for (const char* candidate : ZynFormat::ProjectFiles) {
            fullPath = project + candidate;
            if (baseStream->Open(fullPath, modeText)) {
                opened = true;
                break;
            }
        }
    } else {
        fullPath = fileName;
        folder = ExtractFilePath(fileName);
        shortName = ExtractFileName(fileName, true);
        opened = baseStream->Open(fullPath, modeText);
    }
    if (!opened) {
        SetOpenFailure();
        return false;
    }
    openMode = mode;
    // Sections may be written only when the file was opened for update.
    writeSections = mode == OpenReadWrite;
    return ReadHeader(true, checkCrc, selectMain, headerInfo);
}

// Picks the most specific reason first: a path that is not a regular file, then a refused lock,
// then the general message. It reads fullPath, so callers set that before they report a failure.
void NZynFile::SetOpenFailure() {
    if (fullPath.IsValid() && CheckReadablePath(fullPath.Buffer()) == NReadablePath::NotRegular) {
        error.SetLastError(ErrorNotOpened, NotRegularFileText(fullPath.Buffer()));
    } else if (WasLockRefused()) {
        error.SetLastError(ErrorNotOpened, LockedFileText(fullPath.Buffer()));
    } else {
        error.SetLastError(ErrorNotOpened, NString("Unable to open file ") + fullPath);
    }
}

// Takes the name as given, with no extension added and no project folder searched. It passes
// strict as false, so a file whose first line is not recognised is still read as ASCII.
bool NZynFile::OpenExact(const NString& name, bool checkCrc, bool selectMain, NZynHeaderInfo* headerInfo) {
    if (!PrepareRead()) {
        return false;
    }
    fileName = name;
    folder = ExtractFilePath(name);
    shortName = ExtractFileName(name, true);
    fullPath = CombinePath(folder, shortName);
    if (!fullPath.IsValid() || !baseStream->Open(fullPath, "rb")) {
        SetOpenFailure();
        return false;
    }
    openMode = OpenReadOnly;
    return ReadHeader(false, checkCrc, selectMain, headerInfo);
}

bool NZynFile::OpenMemory(const void* buffer, int64_t size, bool checkCrc, bool selectMain,
                          NZynHeaderInfo* headerInfo) {
    if (!PrepareRead()) {
        return false;
    }
    // The image is read only: nothing is ever written through a stream opened for reading.
    if (size < 0 || buffer == nullptr) {
        error.SetLastError(ErrorNotOpened, "Unable to open file ");
        return false;
    }
    if (!baseStream->OpenMemory(const_cast<void*>(buffer), size)) {
        // Only memory refuses a stream on an image given whole: noted, as PrepareRead notes it.
        NoteMemoryRefusal();
        error.SetLastError(ErrorNotOpened, "Not enough memory to open the file");
        return false;
    }
    openMode = OpenReadOnly;
    return ReadHeader(true, checkCrc, selectMain, headerInfo);
}

// Expects the magic in either letter case, a zero byte, a byte order flag and a 32-bit version. On
// a match the stream stays behind the preamble; otherwise the position and error state are
// restored so that the ASCII test starts from the same place.
bool NZynFile::TestBinaryPreamble(int32_t& fileVersion) {
    int64_t here = currentStream->Tell();
    unsigned char bytes[ZynFormat::PreambleSize];
    bool matches = currentStream->Read(bytes, ZynFormat::PreambleSize) == ZynFormat::PreambleSize &&
                   bytes[ZynFormat::BinaryMagicLength] == 0;
    // The loop runs only while matches holds, so after a short read the bytes that were never
    // filled are not looked at.
    for (int i = 0; matches && i < ZynFormat::BinaryMagicLength; ++i) {
        matches = lower(static_cast<char>(bytes[i])) == lower(ZynFormat::BinaryMagic[i]);
    }
    if (!matches) {
        currentStream->ClearError();
        currentStream->SeekTo(here);
        return false;
    }
    // Set before the version is loaded, because the version itself is stored in the byte order
    // that this flag describes.
    byteSwapped = bytes[ZynFormat::PreambleByteOrderOffset] != 0;
    fileVersion =
        static_cast<int32_t>(ZynFormat::Load32(bytes + ZynFormat::PreambleByteOrderOffset + 1, byteSwapped));
    return true;
}

bool NZynFile::EndsInsideFirstLine() {
    // Shorter than a binary preamble, without a line end, and empty or begun as a first line or a preamble
    // begins: a file cut before either ends.
    const int64_t here = currentStream->Tell();
    if (streamEndOf(currentStream) - here >= ZynFormat::PreambleSize) {
        return false;
    }
    char bytes[ZynFormat::PreambleSize];
    // A failed read may return a negative count, which would turn into a huge length in the memchr
    // call below.
    const int got = std::max(currentStream->Read(bytes, ZynFormat::PreambleSize), 0);
    currentStream->ClearError();
    currentStream->SeekTo(here);
    bool magic = true;
    // For an empty file the loop does not run and magic stays true, so the file counts as cut and
    // bytes[0], which was never filled, is not examined.
    for (int i = 0; magic && i < std::min(got, ZynFormat::BinaryMagicLength); ++i) {
        magic = lower(bytes[i]) == lower(ZynFormat::BinaryMagic[i]);
    }
    return std::memchr(bytes, '\n', static_cast<size_t>(got)) == nullptr &&
           (magic || bytes[0] == ZynFormat::FirstLineMark);
}

// Recognises the first line of an ASCII file and derives the version from it. Unlike the binary
// test, it returns the stream to the start of the line on success too, because the text is loaded
// from there.
bool NZynFile::TestAsciiFirstLine(int32_t& fileVersion) {
    int64_t here = currentStream->Tell();
    char text[FirstLineSize];
    bool read = currentStream->ReadLine(text, FirstLineSize) != nullptr;
    currentStream->ClearError();
    currentStream->SeekTo(here);
    if (!read) {
        return false;
    }
    size_t length = strnlen(text, FirstLineSize - 1);
    FirstLine line;
    bool withRevision = scanFirstLine(text, length, true, line) == 9;
    if (!withRevision) {
        // The failed attempt leaves items behind. In a line that has "5.3" and then a space and a
        // word, the space was taken as the second separator, and without this reset the check for
        // '.' below would reject the line.
        line = FirstLine();
        if (scanFirstLine(text, length, false, line) != 7) {
            return false;
        }
    }
    if (line.mark != ZynFormat::FirstLineMark || line.separator1 != '.' || line.separator2 != '.' ||
        !equalNoCase(line.project, ZynFormat::FirstLineProjectWord) ||
        !equalNoCase(line.file, ZynFormat::FirstLineFileWord)) {
        return false;
    }
    // Lines of the older product, which carry no revision, take their version from the table. A
    // pair that is not listed falls through to the computed number.
    if (!withRevision && line.word == ZynFormat::LegacyProductWord) {
        for (const ZynFormat::LegacyVersion& legacy : ZynFormat::LegacyVersions) {
            if (legacy.major == line.major && legacy.minor == line.minor) {
                fileVersion = legacy.version;
                return true;
            }
        }
    }
    // Packs the three parts into one number, so 6.3.12 becomes 6312. The remainders keep the minor
    // part to one digit and the revision to two, so neither spills into its neighbour.
    fileVersion = clampVersion(line.major * 1000 + (line.minor % 10) * 100 + line.revision % 100);
    return true;
}

// Captures the stream and format as they are at the time of the call. A source taken for the
// header therefore reads the plain stream, while one taken after StartDecryption reads through the
// cipher.
NZynFieldSource NZynFile::FieldSource() const {
    NZynFieldSource source;
    source.stream = currentStream;
    source.binary = binary;
    source.byteSwapped = byteSwapped;
    source.bufferLimit = reader.readBufferLimit;
    source.text = reader.asciiText;
    return source;
}

// Looks for the extension block and, when it is found, takes the version, the encryption flag and
// the optional camera and creation data from it. A file without the block is accepted as it is.
// resume tells the caller where the sections begin.
bool NZynFile::ReadHeaderExtension(NZynHeaderInfo* headerInfo, int64_t& resume) {
    using namespace ZynFormat;
    int64_t position = currentStream->Tell();
    resume = position;
    NZynFieldSource source = FieldSource();
    int64_t limit = binary ? reader.streamEnd : reader.asciiText->End();
    NZynFieldBlock block(source, position, limit, nullptr);
    int64_t endPosition = position;
    if (!block.FindFirstBlock(HeaderExtension, endPosition)) {
        return true;
    }
    NZynFieldBlock::Result result = block.Parse();
    if (result != NZynFieldBlock::ParseDone) {
        reader.SetParseError(result);
        return false;
    }
    // The field reads work on the current block, so the local block is lent to them here. The
    // pointer has to be cleared again before the function returns, since the block dies with it.
    reader.currentBlock = &block;
    bool complete = true;
    int headerVersion = FieldReadI(HeaderVersionField, 0);
    // Replaces the version found in the preamble or first line. ReadHeader makes its check for
    // unsupported versions with this value.
    version = FieldReadI(VersionField, 0);
    if (binary) {
        // A missing field reads as 0, which means not encrypted. An unknown type makes the result
        // false, but the rest of the header is still read.
        int encryptionType = FieldReadI(EncryptionTypeField, 0);
        if (encryptionType == 0 || encryptionType == 1) {
            encrypted = encryptionType == 1;
        } else {
            error.SetLastError(ErrorVersionTooNew, "Encryption type is not supported");
            complete = false;
        }
    }
    // These records are looked for only when the caller wants them and the header is new enough.
    // The has flags, cleared in ReadHeader, tell the caller whether the values were filled in.
    if (headerInfo != nullptr && headerVersion > 1000 && FieldReadBegin(CameraResolutionBlock)) {
        if (FieldReadBlockBegin()) {
            headerInfo->cameraName = FieldReadS(CameraNameField, "");
            headerInfo->cameraResolutionMode = FieldReadS(CameraResolutionModeField, "");
            headerInfo->cameraResolutionW = FieldReadD(CameraResolutionWField, 0.0);
            headerInfo->cameraResolutionH = FieldReadD(CameraResolutionHField, 0.0);
            headerInfo->hasCameraResolution = true;
            FieldReadBlockEnd();
        }
        FieldReadEnd();
    }
    if (headerInfo != nullptr && headerVersion >= HeaderVersion) {
        if (FieldReadBegin(TimeStampBlock)) {
            if (FieldReadBlockBegin()) {
                if (FieldReadI(TimeStampVersionField, 0) >= TimeStampVersion) {
                    NZynTimeStamp& stamp = headerInfo->creationTimeStamp;
                    stamp.year = FieldReadI(YearField, 0);
                    stamp.month = FieldReadI(MonthField, 0);
                    stamp.day = FieldReadI(DayField, 0);
                    stamp.hour = FieldReadI(HourField, 0);
                    stamp.minute = FieldReadI(MinuteField, 0);
                    stamp.second = FieldReadI(SecondField, 0);
                    stamp.millisecond = FieldReadI(MillisecondField, 0);
                    headerInfo->hasCreationTimeStamp = true;
                }
                FieldReadBlockEnd();
            }
            FieldReadEnd();
        }
        headerInfo->creator = FieldReadS(CreatorField, "");
    }
    reader.currentBlock = nullptr;
    // A block of the header that could not be read leaves the header unreliable.
    int code = error.GetLastErrorID();
    if (code == ErrorCorrupted || code == ErrorRead) {
        complete = false;
    }
    // Binary sections start behind the extension block. In an ASCII file resume stays at the start
    // of the text, so section 0 is parsed from the same position as the header.
    if (binary) {
        resume = endPosition;
    }
    return complete;
}

// Expects the stream at the end of the header, where the random block lies. The key is derived
// from that block, and the encrypted data begins right behind it, at cipherStart.
bool NZynFile::StartDecryption() {
    unsigned char block[ZynFormat::RandomBlockSize];
    if (currentStream->Read(block, ZynFormat::RandomBlockSize) != ZynFormat::RandomBlockSize) {
        error.SetLastError(ErrorCorrupted, "File is corrupted: the file ends inside its header");
        return false;
    }
    unsigned char key[ZynFormat::KeySize];
    ZynFormat::KeyFromRandomBlock(block, key);
    cipherStart = currentStream->Tell();
    NZynEncryptedStream* cipher = new (std::nothrow)
        NZynEncryptedStream(key, currentStream->Tell(), currentStream, NZynFileStream::ModeReading, true);
    if (cipher == nullptr) {
        reader.SetParseError(NZynFieldBlock::ParseNoMemory);
        return false;
    }
    // Stored before the cipher is tested, so the new stream already belongs to the file's state
    // when the function fails. baseStream still gives the raw bytes.
    currentStream = cipher;
    if (!cipher->HasCipher()) {
        error.SetLastError(ErrorNotOpened, "The Twofish cipher is not available");
        return false;
    }
    return true;
}

// Takes a freshly opened stream to a file ready for section selection: detect the format, read the
// extension, check the version, start decryption, build the section table. Each step uses what the
// previous ones left in the members or in the stream position, so the order matters.
bool NZynFile::ReadHeader(bool strict, bool checkCrc, bool selectMain, NZynHeaderInfo* headerInfo) {
    if (headerInfo != nullptr) {
        headerInfo->hasCameraResolution = false;
        headerInfo->hasCreationTimeStamp = false;
    }
    fieldMode = FieldModeReading;
    int32_t found = 0;
    // The binary test comes first and rewinds when it fails, so the ASCII test sees the same
    // bytes.
    if (TestBinaryPreamble(found)) {
        binary = true;
    } else if (TestAsciiFirstLine(found)) {
        binary = false;
    } else if (strict) {
        error.SetLastError(ErrorCorrupted, EndsInsideFirstLine()
                                               ? NString("File is corrupted: the file ends inside its header")
                                               : NString("File is corrupted ") + fullPath);
        return false;
    } else {
        binary = false;
        found = UncheckedAsciiVersion;
    }
    version = found;
    version2000OrLater = version >= 2000;
    // Needed before the extension is read, since it is the limit for the search in a binary file.
    reader.streamEnd = streamEndOf(currentStream);
    if (!binary) {
        int64_t textStart = currentStream->Tell();
        reader.asciiText = new (std::nothrow) NZynAsciiText();
        if (reader.asciiText == nullptr) {
            NoteMemoryRefusal();
        }
        if (reader.asciiText == nullptr || !reader.asciiText->Load(currentStream, textStart)) {
            error.SetLastError(ErrorRead, "Not enough memory to read the file");
            return false;
        }
        // Puts the stream back to the start of the text after loading, because ReadHeaderExtension
        // takes its starting point from the stream position.
        currentStream->SeekTo(textStart);
    }

    int64_t resume = 0;
    if (!ReadHeaderExtension(headerInfo, resume)) {
        return false;
    }
    // Searching and parsing the extension may have moved the stream, and both the decryption and
    // the section table start from its current position.
    currentStream->SeekTo(resume);
    sectionStarts.Clear();
    sectionVersions.Clear();
    int major = 0;
    int minor = 0;
    int revision = 0;
    SplitVersion(version, major, minor, revision);
    // Versions with a major number above 6 are refused before any decryption. The table still
    // receives one entry with the start and version of the file.
    if (major > 6) {
        sectionStarts.Add(resume);
        sectionVersions.Add(version);
        NString text("ZYN file version ");
        text += major;
        text += ".";
        text += minor;
        text += ".";
        text += revision;
        text += " is not supported in this product";
        error.SetLastError(ErrorVersionTooNew, text);
        return false;
    }
    if (encrypted) {
        if (checkCrc) {
            // The checksum is tested on the base stream, so it covers the bytes as stored, before
            // decryption.
            NZynChecksumStream check(0, baseStream, NZynFileStream::ModeReading, false);
            if (!check.Check()) {
                error.SetLastErrorID(ErrorCrc);
                return false;
            }
        }
        if (!StartDecryption()) {
            return false;
        }
    }
    // In an encrypted file the position is now behind the random block, so the first section is
    // looked for there.
    if (!BuildSectionTable(currentStream->Tell())) {
        reader.SetParseError(NZynFieldBlock::ParseNoMemory);
        return false;
    }
    return selectMain ? SelectSection(0) : true;
}

// Parses the records of a section and makes them current for the field reads. A new block is given
// to the reader only after every check has passed; on each failure it is deleted and no section
// becomes selected.
bool NZynFile::SelectSection(int index) {
    if (currentSection >= 0) {
        return false;
    }
    if (index < 0 || index >= sectionStarts.GetCount()) {
        error.SetLastErrorID(ErrorNoSection);
        return false;
    }
    NZynFieldBlock* block = nullptr;
    // Section 0 is parsed once and kept, so selecting it again only rewinds the stored block.
    if (index == 0 && reader.mainBlock != nullptr) {
        reader.mainBlock->Rewind();
        block = reader.mainBlock;
    } else {
        const std::string cut =
            !binary && reader.asciiText != nullptr ? reader.asciiText->DescribeCutEnd() : std::string();
        if (!cut.empty()) {
            writer.ResetFieldState();
            SetCutError(NString(cut.c_str()));
            return false;
        }
        NZynFieldSource source = FieldSource();
        int64_t start = sectionStarts[index];
        // A binary section ends where the next one starts, and the last ends with the stream. With
        // starts 100 and 400 and a stream end of 900, section 0 is parsed from 100 to 400 and
        // section 1 from 400 to 900.
        int64_t limit = reader.streamEnd;
        if (!binary) {
            limit = reader.asciiText != nullptr ? reader.asciiText->End() : start;
        } else if (index + 1 < sectionStarts.GetCount()) {
            limit = sectionStarts[index + 1];
        }
        block = new (std::nothrow) NZynFieldBlock(source, start, limit, nullptr);
        NZynFieldBlock::Result result = block != nullptr ? block->Parse() : NZynFieldBlock::ParseNoMemory;
        if (result != NZynFieldBlock::ParseDone) {
            delete block;
            writer.ResetFieldState();
            // For corrupted data a report that the section was cut short is preferred; the general
            // parse error is set when there is none, or when parsing failed for another reason.
            if (result != NZynFieldBlock::ParseCorrupted || !ReportCutSection(index, 0)) {
                reader.SetParseError(result);
            }
            return false;
        }
        if (binary && !FinishSelection(index, block)) {
            // Fetched before the block is deleted, because the report on a cut section still needs
            // it.
            const int64_t listEnd = block->GetListEnd();
            delete block;
            writer.ResetFieldState();
            if (!ReportCutSection(index, listEnd)) {
                error.SetLastErrorID(ErrorCorrupted);
            }
            return false;
        }
        if (binary && EndsWithoutFooter(index)) {
            delete block;
            writer.ResetFieldState();
            return false;
        }
        if (index == 0) {
            reader.mainBlock = block;
        }
    }
    block->SetCurrentEntry(nullptr);
    reader.sectionBlock = block;
    reader.currentBlock = block;
    currentSection = index;
    fieldMode = FieldModeReading;
    sectionListEnd = block->GetListEnd();
    if (binary) {
        // The password id is read through the field reads, so the block must already be current.
        // That moves its cursor, and the rewind lets the caller start at the first record.
        ReadPasswordId();
        block->Rewind();
        block->SetCurrentEntry(nullptr);
    }
    return true;
}

// Gives an empty string for a binary file or when no text was loaded.
std::string NZynFile::DescribeLastTextRecord() const {
    return !binary && reader.asciiText != nullptr ? reader.asciiText->DescribeLastRecord() : std::string();
}

// Derives the folder from the file name by changing its extension and makes sure that it ends in a
// separator. When the folder does not exist and create is false, the result is empty and no error
// is set.
NString NZynFile::GetSideFolder(const char* extension, bool create) {
    if (fileName.IsEmpty() || extension == nullptr) {
        return NString();
    }
    NString name = ChangeFileExtension(fileName, extension);
    if (!name.IsValid() || name.IsEmpty()) {
        return NString();
    }
    char last = name[name.GetLen() - 1];
    if (last != '/' && last != '\\') {
        name += "/";
    }
    // Tested before the existence check, so that a link is refused with its own message instead of
    // being taken for an existing folder.
    if (IsSymbolicLink(name)) {
        error.SetLastError(ErrorDirectoryNotCreated, name + " is a symbolic link");
        return NString();
    }
    if (DirectoryExists(name)) {
        return name;
    }
    if (!create) {
        return NString();
    }
    NDirectoryIterator listing;
    if (!listing.MakeDirectory(name)) {
        error.SetLastError(ErrorDirectoryNotCreated, NString("Unable to create directory ") + name);
    }
    return name;
}

}  // namespace zyn
