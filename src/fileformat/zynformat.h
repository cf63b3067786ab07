// The on-disk constants of Zyn scene files, shared by the writer and the reader: the binary preamble, record
// layout limits, the header-extension field names, the ASCII quoting of strings and the key places of the
// random block of encrypted files.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zyn {

namespace ZynFormat {

// Binary preamble: the magic, a zero byte, 0x1A, the byte-order byte and the version.
constexpr char BinaryMagic[] = "Velmora ZYN Binary  ";
constexpr int BinaryMagicLength = 20;
constexpr unsigned char PreambleMarker = 0x1A;
constexpr int PreambleByteOrderOffset = 22;
constexpr int PreambleSize = 27;
// The preamble of a file below version 6000 carries this version; "ZYNVersion" has the real one.
constexpr int PreambleVersionBefore6000 = 3000;

constexpr int Version6 = 6000;
constexpr int Version5 = 5800;

// Binary records: end offset, value count, value-list length (32-bit each) and the name length byte.
constexpr int RecordHeaderSize = 13;
constexpr int MaxNameLength = 255;
// Levels of the record stack: the top level and up to 199 nested blocks.
constexpr int MaxRecordLevels = 200;
// Record end offsets, counts and lengths are 32-bit: nothing of a binary record may lie beyond this.
constexpr int64_t MaxRecordOffset = 0xFFFFFFFFLL;
// The reader keeps a binary record list of up to this many bytes in memory in one piece (250 MiB).
constexpr int64_t ReadBufferLimit = 262144000;

// Integers of binary records as they lie in a file: little-endian, or big-endian in a byte-swapped file.
inline uint32_t Load32(const unsigned char* bytes, bool bigEndian) {
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return bigEndian == (std::endian::native == std::endian::big) ? value : __builtin_bswap32(value);
}
inline uint64_t Load64(const unsigned char* bytes, bool bigEndian) {
    uint64_t value;
    std::memcpy(&value, bytes, 8);
    return bigEndian == (std::endian::native == std::endian::big) ? value : __builtin_bswap64(value);
}
// The same integers put into a file's order.
inline void Store32(void* bytes, uint32_t value, bool bigEndian) {
    value = bigEndian == (std::endian::native == std::endian::big) ? value : __builtin_bswap32(value);
    std::memcpy(bytes, &value, 4);
}
inline void Store64(void* bytes, uint64_t value, bool bigEndian) {
    value = bigEndian == (std::endian::native == std::endian::big) ? value : __builtin_bswap64(value);
    std::memcpy(bytes, &value, 8);
}

// Value type letters.
constexpr char TypeChar = 'C';
constexpr char TypeInt = 'I';
constexpr char TypeLong = 'L';
constexpr char TypeFloat = 'F';
constexpr char TypeDouble = 'D';
constexpr char TypeString = 'S';
constexpr char TypeRaw = 'R';

// The class-and-name form of binary strings: "Class::Name" is stored as Name, 0x00, 0x01, Class.
constexpr char ClassSeparator[] = "::";
constexpr char ClassNameMark[2] = {0x00, 0x01};

// ASCII layout.
constexpr int AsciiIndentWidth = 4;
constexpr int AsciiWrapColumn = 120;
// A field name holding one of these characters is written between double quotes.
constexpr char AsciiNameQuoteSet[] = "@:;, \t\n\r";

// Inside a quoted ASCII string a double quote introduces an escape, so that a string can hold any byte and
// still stay on one line with an even number of double quotes:
//   "" stands for a double quote, "n" for a line feed, "r" for a carriage return.
// A double quote followed by anything else closes the string; the writer never puts a double quote, 'n' or
// 'r' right after a closing quote. Strings without those three characters are written unchanged.
constexpr char AsciiEscapedQuote[] = "\"\"";
constexpr char AsciiEscapedLineFeed[] = "\"n\"";
constexpr char AsciiEscapedReturn[] = "\"r\"";

// The escape written for c inside a quoted string; null when c is written as it is.
inline const char* AsciiEscapeFor(char c) {
    switch (c) {
    case '"':
        return AsciiEscapedQuote;
    case '\n':
        return AsciiEscapedLineFeed;
    case '\r':
        return AsciiEscapedReturn;
    default:
        return nullptr;
    }
}

// Decodes a quoted string whose text begins at text (just after the opening quote) and may run to
// text + length. The string is stored at out, which has room for length bytes (text itself will do: the
// string is never longer than its encoding), and its length in outLength. Returns the number of bytes
// consumed, the closing quote included (all of them when the text ends before a closing quote); closed, when
// given, says whether a closing quote was met. With out null the string is only measured.
size_t DecodeAsciiQuotedText(const char* text, size_t length, char* out, size_t& outLength,
                             bool* closed = nullptr);

// The ASCII banner: comment lines of the title (" ZYN 6.0.0 project file"), the two legal-notice lines and
// a rule of dashes, then an empty comment line.
constexpr char BannerTitleStart[] = " ZYN ";
constexpr char BannerTitleEnd[] = " project file";
constexpr char BannerNoticeLine1[] = " Zyn scene interchange file, written by the Zyn SDK.";
constexpr char BannerNoticeLine2[] = " Copyright (c) Velmora. All rights reserved.";
constexpr int BannerRuleLength = 52;
// The first line that the reader recognises: ';', a product word, the version as major.minor.revision
// (major.minor for the earlier product), then these two words in any letter case.
constexpr char FirstLineMark = ';';
constexpr char FirstLineProjectWord[] = "project";
constexpr char FirstLineFileWord[] = "file";
// Versions of the maker's earlier product, whose first line carries this word and only major.minor.
constexpr char LegacyProductWord[] = "Pictora";
struct LegacyVersion {
    int major;
    int minor;
    int32_t version;
};
constexpr LegacyVersion LegacyVersions[] = {{1, 5, 1000}, {2, 7, 2001}, {3, 0, 3000},
                                            {4, 0, 4000}, {4, 1, 4001}, {4, 5, 4050}};

// Header extension.
constexpr char HeaderExtension[] = "ZYNHeaderExtension";
constexpr char HeaderVersionField[] = "ZYNHeaderVersion";
constexpr char VersionField[] = "ZYNVersion";
constexpr char EncryptionTypeField[] = "EncryptionType";
constexpr char CameraResolutionBlock[] = "CurrentCameraResolution";
constexpr char CameraNameField[] = "CameraName";
constexpr char CameraResolutionModeField[] = "CameraResolutionMode";
constexpr char CameraResolutionWField[] = "CameraResolutionW";
constexpr char CameraResolutionHField[] = "CameraResolutionH";
constexpr char TimeStampBlock[] = "CreationTimeStamp";
constexpr char TimeStampVersionField[] = "Version";
constexpr char YearField[] = "Year";
constexpr char MonthField[] = "Month";
constexpr char DayField[] = "Day";
constexpr char HourField[] = "Hour";
constexpr char MinuteField[] = "Minute";
constexpr char SecondField[] = "Second";
constexpr char MillisecondField[] = "Millisecond";
constexpr char CreatorField[] = "Creator";
constexpr int HeaderVersion = 1002;
constexpr int TimeStampVersion = 1000;
constexpr char CreatorText[] = "ZYN SDK/ZYN Plugins build 20041213";

// A folder named like the scene file with this extension holds the scene as a project: one of these files,
// the first found, is read in place of the scene file; its short name is ProjectName.
constexpr char ProjectFolderExtension[] = ".zyd";
constexpr const char* ProjectFiles[] = {"Project.txt", "Project.bin"};
constexpr char ProjectName[] = "Project";
// The folder named like the scene file with this extension receives the media extracted from it.
constexpr char MediaFolderExtension[] = ".zym";

// Embedded media are copied in pieces of this size.
constexpr size_t MediaPieceSize = 512 * 1024;

// Encrypted files: after the plain header comes a block of 80 random 16-bit little-endian words, from which
// the 16-byte Twofish key is taken at fixed places.
constexpr int RandomWordCount = 80;
constexpr int RandomBlockSize = 2 * RandomWordCount;
constexpr int KeySize = 16;
void KeyFromRandomBlock(const unsigned char block[RandomBlockSize], unsigned char key[KeySize]);

// Sections of binary files. Every section ends with its empty record and a footer: the check block, 1 to 16
// zero bytes up to a multiple of 16, a 128-byte block (distance from the section's start, or 0 for section
// 0, and the section's version, 32-bit in the file's order, then zero bytes) and the marker.
constexpr int CheckBlockSize = 16;
constexpr int FooterAlignment = 16;
constexpr int FooterBlockSize = 128;
constexpr int FooterMarkerSize = 16;
constexpr unsigned char FooterMarker[FooterMarkerSize] = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                                                         0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};
// An appended section whose footer says version 0 is read as this version.
constexpr int32_t FooterDefaultVersion = 4000;
// An encrypted file ends with the 4-byte check value of its checksum stream after the enciphered data.
constexpr int ChecksumSize = 4;

// Identity fields, the first of every section ("FileId" in binary files only), and their older form.
constexpr char FileIdField[] = "FileId";
constexpr char SourceField[] = "Source";
constexpr char CreationTimeField[] = "CreationTime";
constexpr char CreationTimeFormat[] = "%04d-%02d-%02d %02d:%02d:%02d:%03d";
constexpr int FileIdSize = 16;
// The identifier is IdentitySeed passed through the byte chain keyed by the time key; the check block is
// the identifier passed again keyed by CheckBlockText, then by the time key. The chain's running value
// starts at ChainStartByte.
constexpr unsigned char IdentitySeed[FileIdSize] = {0x5E, 0x21, 0x9C, 0x47, 0xD3, 0x0A, 0x7B, 0xE6,
                                                    0x38, 0xB1, 0x64, 0xCF, 0x12, 0x8D, 0xF0, 0x59};
constexpr char CheckBlockText[] = "Velmora section check text";
constexpr unsigned char ChainStartByte = 0xA7;
// The time key: year, month, day, hour, minute, second and millisecond, each taken modulo ten to the power
// of its width and written with that many digits, 16 digits in all.
constexpr int TimeKeyWidths[7] = {4, 2, 2, 2, 2, 2, 2};
constexpr int TimeKeySize = 16;

// The 16-digit time key of a creation time (year ... millisecond).
void MakeTimeKey(const int32_t fields[7], unsigned char key[TimeKeySize]);
// The byte chain: out[i] = in[i] ^ key[i] ^ running, running = out[i], from ChainStartByte; and its undoing.
void ChainBytes(const unsigned char* in, const unsigned char* key, unsigned char* out);
void UnchainBytes(const unsigned char* in, const unsigned char* key, unsigned char* out);
void MakeFileId(const int32_t time[7], unsigned char id[FileIdSize]);
void MakeCheckBlock(const int32_t time[7], unsigned char block[CheckBlockSize]);
// True when the check block, its three passes undone, equals the identifier with its one pass undone.
bool CheckBlockMatches(const unsigned char block[CheckBlockSize], const unsigned char id[FileIdSize],
                       const int32_t time[7]);
// Reads "CreationTime" as "%d-%d-%d %d:%d:%d:%d" would, each number saturated to the 32-bit range: fields
// are stored in order until the text stops matching. Answers how many were stored.
int ParseCreationTime(const char* text, size_t length, int32_t fields[7]);

// The password id of a protected file: the field, its older name, and the stored form
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" of a PBKDF2-HMAC-SHA-256 derivation.
constexpr char PasswordIdField[] = "NodeId";
constexpr char OldPasswordIdField[] = "Param2a";
constexpr char PasswordScheme[] = "pbkdf2-sha256";
constexpr char PasswordSeparator = '$';
constexpr uint32_t PasswordIterations = 600000;
// A stored count above this is refused, so that a file cannot make a check run for hours.
constexpr uint32_t MaxPasswordIterations = 10000000;
constexpr int PasswordSaltSize = 16;
constexpr int PasswordHashSize = 32;

// Files written in place of another go first to the name with this extension.
constexpr char TempFileExtension[] = ".tmp";
constexpr char SceneExtension[] = "zyn";

} // namespace ZynFormat

}  // namespace zyn
