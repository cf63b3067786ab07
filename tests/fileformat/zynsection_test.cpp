// Tests of the sections of binary files: footers byte by byte in both byte orders, the section table of an
// opened file, the identity check of a selection, encrypted files at every alignment of their data, and the
// changes made to a file opened for update (appending, replacing, removing, the upgrade of an old file).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/filebytes.h"
#include "common/filesizelimit.h"
#include "fileformat/checksumstream.h"
#include "fileformat/encryptedstream.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynformat.h"
#include "sectionfiles.h"

using namespace zyn;

namespace {

// Builds small files on disk or in memory, reads them back through NZynFile and compares both its
// answers and the raw bytes. A section is a list of records closed by 13 zero bytes, usually with
// a footer after it: a 16 byte check block, zero fill, and a 144 byte block that starts with the
// distance back to the section's start. CheckFooter walks that layout forwards and returns a
// Footer, from which CheckTwoSectionBytes finds the next section; other tests start at the end of
// the file and use the distance to go backwards. One section is selected at a time, so EndSection
// has to come before the next selection, append or removal. Tests of updates keep the bytes from
// before and compare them with the file after Close.
struct Footer {
    size_t checkAt;
    size_t blockAt;
    uint32_t distance;
    uint32_t version;
};

// Checks the footer that follows a list ending at listEnd and answers where its parts lie.
Footer CheckFooter(const Bytes& bytes, size_t listEnd, const Bytes& checkBlock, bool bigEndian) {
    // The EXPECT checks below don't stop the function, so a Footer comes back even when the layout
    // is wrong, and its numbers then mean little.
    Footer footer{listEnd, 0, 0, 0};
    // listEnd lies after the empty record that closes the list, so the 13 bytes before it must be
    // zero. Callers therefore pass the last record's endOffset plus 13.
    EXPECT_EQ(Bytes(bytes.begin() + listEnd - 13, bytes.begin() + listEnd), Bytes(13, 0));
    EXPECT_EQ(Bytes(bytes.begin() + listEnd, bytes.begin() + listEnd + 16), checkBlock);
    // The fill is never empty: an end that is already aligned gets 16 zeros. With listEnd 100 the
    // check block ends at 116, 116 % 16 is 4, and 12 zeros bring the block to 128. With listEnd 96
    // it ends at 112, the remainder is 0, and 16 zeros again lead to 128.
    size_t zeros = 16 - (listEnd + 16) % 16;
    EXPECT_GE(zeros, 1u);
    EXPECT_LE(zeros, 16u);
    EXPECT_EQ(Bytes(bytes.begin() + listEnd + 16, bytes.begin() + listEnd + 16 + zeros), Bytes(zeros, 0));
    footer.blockAt = listEnd + 16 + zeros;
    EXPECT_EQ(footer.blockAt % 16, 0u);
    footer.distance = Get32(bytes, footer.blockAt, bigEndian);
    footer.version = Get32(bytes, footer.blockAt + 4, bigEndian);
    // Distance and version take 8 bytes, 120 zeros follow, and the marker takes the last 16. That
    // makes 144, the number used throughout to step over a footer block or to find the last one
    // from the end of the file.
    EXPECT_EQ(Bytes(bytes.begin() + footer.blockAt + 8, bytes.begin() + footer.blockAt + 128), Bytes(120, 0));
    EXPECT_EQ(Bytes(bytes.begin() + footer.blockAt + 128, bytes.begin() + footer.blockAt + 144),
              FooterMarkerBytes());
    return footer;
}

// Follows the file from section 0 to its last byte: the end of the first list gives the first
// footer, that footer gives the start of section 1, and the second footer must end the file. An
// ASSERT that fails here leaves only this helper, and the calling test goes on.
void CheckTwoSectionBytes(const Bytes& bytes, size_t sectionZeroAt, bool bigEndian) {
    std::vector<Record> zero = ReadList(bytes, sectionZeroAt, bigEndian);
    ASSERT_EQ(Names(zero), (std::vector<std::string>{"FileId", "CreationTime", "Creator", "Objects"}));
    // "FileId": one raw value of 16 bytes, the seed chained by the time key.
    EXPECT_EQ(zero[0].count, 1u);
    // A value starts with a type byte and a four byte length, so its content begins 5 bytes after
    // valuesAt. The identifier takes bytes 5 to 20, and the time string below is found by the same
    // step of 5.
    EXPECT_EQ(bytes[zero[0].valuesAt], 'R');
    EXPECT_EQ(Get32(bytes, zero[0].valuesAt + 1, bigEndian), 16u);
    Bytes id(bytes.begin() + zero[0].valuesAt + 5, bytes.begin() + zero[0].valuesAt + 21);
    EXPECT_EQ(id, ExpectedFileId());
    std::string time = "2004-12-13 09:05:07:042";
    EXPECT_EQ(
        std::string(bytes.begin() + zero[1].valuesAt + 5, bytes.begin() + zero[1].valuesAt + 5 + time.size()),
        time);
    size_t listEnd = zero.back().endOffset + 13;
    Footer first = CheckFooter(bytes, listEnd, CheckBlockFor(id), bigEndian);
    // Section 0 stores distance 0 instead of the way back to its start. Only the appended
    // section's distance is a real length, checked below against summaryAt.
    EXPECT_EQ(first.distance, 0u);
    EXPECT_EQ(first.version, 6000u);

    size_t summaryAt = first.blockAt + 144;
    std::vector<Record> one = ReadList(bytes, summaryAt, bigEndian);
    ASSERT_EQ(Names(one), (std::vector<std::string>{"FileId", "CreationTime", "Creator", "Summary"}));
    // The check block is computed from section 0's identifier again, so this also requires that
    // both sections have the same identity.
    Footer second = CheckFooter(bytes, one.back().endOffset + 13, CheckBlockFor(id), bigEndian);
    EXPECT_EQ(second.distance, second.blockAt - summaryAt);
    EXPECT_EQ(second.version, 6000u);
    // Nothing may follow the last footer. This also catches left-over bytes when a section was
    // replaced by a shorter one.
    EXPECT_EQ(bytes.size(), second.blockAt + 144);
}

TEST(NZynSectionTest, ATwoSectionFileHoldsTwoFootersByteByByte) {
    TempFolder folder;
    Bytes bytes = CreateTwoSectionFile(folder.File("two.zyn"));
    // The file's first record stands at offset 27, just after the preamble. Here it is the header
    // extension, so section 0 starts where that record ends and not at 27 itself.
    Record extension = ReadRecord(bytes, 27);
    ASSERT_EQ(extension.name, "ZYNHeaderExtension");
    CheckTwoSectionBytes(bytes, extension.endOffset, false);

    NZynFile file;
    ASSERT_TRUE(file.OpenExact(Name(folder.File("two.zyn")), false, false, nullptr));
    EXPECT_EQ(file.GetSectionCount(), 2);
    EXPECT_EQ(file.GetAppendedSectionCount(), 1);
    // Appended sections are counted from 0 without the main one, so index 0 here is the section
    // that SelectSection calls 1.
    ASSERT_TRUE(file.SelectAppendedSection(0)) << file.GetLastErrorString();
    EXPECT_EQ(file.FieldReadI("Summary", 0), 7);
    file.EndSection();
    ASSERT_TRUE(file.SelectMainSection());
    EXPECT_EQ(file.FieldReadS("Creator", ""), NString("ZYN SDK/ZYN Plugins build 20041213"));
    EXPECT_EQ(file.GetCreationTime().millisecond, 42);
    // The check again, after the identifier was read: it passes and the records can be read again.
    size_t size = 0;
    // "Creator", the third record, was read before "FileId", the first, so reading need not follow
    // the stored order. A record that has been read isn't found a second time, which the next line
    // shows, until CheckSectionIdentity makes the list readable from the start.
    EXPECT_NE(file.FieldReadR("FileId", size), nullptr);
    EXPECT_FALSE(file.FieldReadBegin("FileId"));
    EXPECT_TRUE(file.CheckSectionIdentity());
    EXPECT_TRUE(file.FieldReadBegin("FileId"));
}

// The same byte checks run with swapped numbers. This image has no header extension, so section 0
// starts directly at 27. Distance and version must be swapped when the file is opened, or the
// section table would not find section 1.
TEST(NZynSectionTest, ABigEndianTwoSectionFileSwapsDistancesAndVersions) {
    Bytes bytes = BigEndianTwoSectionImage();
    CheckTwoSectionBytes(bytes, 27, true);
    NZynFile file;
    ASSERT_TRUE(file.OpenMemory(bytes.data(), static_cast<int64_t>(bytes.size()), false, false, nullptr));
    EXPECT_TRUE(file.IsByteSwapped());
    ASSERT_EQ(file.GetSectionCount(), 2);
    ASSERT_TRUE(file.SelectSection(1)) << file.GetLastErrorString();
    EXPECT_EQ(file.FieldReadI("Summary", 0), 7);
}

// A writer's file on disk whose footers say other versions.
Bytes WithFooterVersions(Bytes bytes, uint32_t first, uint32_t second) {
    // The last footer's block is 144 bytes before the end; the first one's is 144 bytes before section 1.
    size_t lastBlock = bytes.size() - 144;
    // Works only for files of exactly two sections. In a file of 1600 bytes the last block is at
    // 1456; with a distance of 400 section 1 starts at 1056, and the first footer block is at 1056
    // - 144 = 912. The version is the second number of a block, hence the offset of 4.
    uint32_t distance = Get32(bytes, lastBlock);
    size_t firstBlock = lastBlock - distance - 144;
    Set32(bytes, firstBlock + 4, first);
    Set32(bytes, lastBlock + 4, second);
    return bytes;
}

// A stored file may carry up to 15 zero bytes after its last footer: each section still selects. The first
// bytes of a section after it (its first record's header) are a cut, told as one.
TEST(NZynSectionTest, ZeroBytesAfterTheLastFooterReadAndASectionsFirstBytesAreACut) {
    TempFolder folder;
    const Bytes whole = CreateTwoSectionFile(folder.File("two.zyn"));
    // Section 1 begins just after section 0's footer, 144 bytes after its footer block.
    const size_t lastBlock = whole.size() - 144;
    const size_t summaryAt = lastBlock - Get32(whole, lastBlock);
    // Sixteen bytes are left out on purpose: the range is what can follow a footer without filling
    // a whole block of 16.
    for (size_t extra = 1; extra <= 15; ++extra) {
        for (bool zeros : {true, false}) {
            SCOPED_TRACE(std::to_string(extra) + (zeros ? " zero bytes" : " bytes of a section's start"));
            Bytes bytes = whole;
            if (zeros) {
                bytes.insert(bytes.end(), extra, 0);
            } else {
                // The summary section's first bytes, moved to the end: its first record ends as far past it.
                Bytes section(whole.begin() + static_cast<long>(summaryAt), whole.end());
                // A record begins with the absolute offset of its end, so a moved record needs a
                // new one. If section 1 starts at 1056 and its first record ends at 1100, then in
                // a file of 1600 bytes the moved record ends at 1100 - 1056 + 1600 = 1644. The end
                // of the file then lies inside the record, which makes it a cut.
                Set32(section, 0, static_cast<uint32_t>(Get32(section, 0) - summaryAt + whole.size()));
                bytes.insert(bytes.end(), section.begin(), section.begin() + static_cast<long>(extra));
            }
            NZynFile file;
            ASSERT_TRUE(
                file.OpenMemory(bytes.data(), static_cast<int64_t>(bytes.size()), false, false, nullptr));
            // The extra bytes must not add a section or hide one, so the count is 2 for both kinds
            // of tail.
            ASSERT_EQ(file.GetSectionCount(), 2);
            // Section 0 selects even with the cut at the end, since damage after the last footer
            // is charged to the last section only.
            ASSERT_TRUE(file.SelectMainSection()) << file.GetLastErrorString();
            file.EndSection();
            EXPECT_EQ(file.SelectAppendedSection(0), zeros);
            if (zeros) {
                EXPECT_EQ(file.FieldReadI("Summary", 0), 7);
                EXPECT_EQ(file.GetLastErrorID(), -1);
            } else {
                EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorCorrupted);
                // rfind with position 0 can match only at the start of the text, so a result of 0
                // means that the message begins with these words.
                EXPECT_EQ(std::string(file.GetLastErrorString())
                              .rfind("File is corrupted: the file ends inside ", 0),
                          0u)
                    << file.GetLastErrorString();
                EXPECT_NE(std::string(file.GetLastErrorString()).find("section 2"), std::string::npos);
            }
        }
    }
}

// A version in a footer other than 0 is taken as it stands. For 0 the answer depends on the place:
// section 0 gets the file's version, 6000, and an appended section gets 4000. The row {0, 0} would
// fail if both used the same fallback.
TEST(NZynSectionTest, FooterVersionsGiveSectionVersions) {
    TempFolder folder;
    Bytes bytes = CreateTwoSectionFile(folder.File("v.zyn"));
    struct Case {
        uint32_t first;
        uint32_t second;
        int version0;
        int version1;
    };
    const Case cases[] = {{6000, 6000, 6000, 6000}, {0, 0, 6000, 4000}, {5800, 5000, 5800, 5000}};
    for (const Case& c : cases) {
        Bytes image = WithFooterVersions(bytes, c.first, c.second);
        NZynFile file;
        ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, false, nullptr));
        // The file's own version comes from its header, so changed footers must leave it alone.
        EXPECT_EQ(file.GetVersion(), 6000);
        EXPECT_EQ(file.GetSectionVersion(0), c.version0) << c.first;
        EXPECT_EQ(file.GetSectionVersion(1), c.version1) << c.second;
        // An index beyond the table gives version 0, which none of the sections in this table has.
        EXPECT_EQ(file.GetSectionVersion(2), 0);
    }
}

TEST(NZynSectionTest, SelectionRefusesIndicesBeyondTheTableAndASecondSelection) {
    TempFolder folder;
    Bytes bytes = CreateTwoSectionFile(folder.File("s.zyn"));
    NZynFile file;
    // The fourth argument is false, so opening selects no section. With true, section 0 is
    // selected at once and would have to be ended before another selection.
    ASSERT_TRUE(file.OpenMemory(bytes.data(), static_cast<int64_t>(bytes.size()), false, false, nullptr));
    EXPECT_FALSE(file.SelectSection(2));
    EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorNoSection);
    EXPECT_FALSE(file.SelectAppendedSection(1));
    // Appended index n stands for section n + 1. Without a check of its own, -1 would turn into
    // section 0, and INT32_MAX + 1 would overflow a 32 bit int, so both have to be refused before
    // the addition.
    EXPECT_FALSE(file.SelectAppendedSection(-1));
    EXPECT_FALSE(file.SelectAppendedSection(INT32_MAX));
    // The refusals above leave ErrorNoSection behind. It is cleared so that the -1 expected below
    // proves that the second selection sets no code.
    file.GetError().ClearError();
    ASSERT_TRUE(file.SelectSection(1));
    // A section that is still selected blocks the next selection. The call fails without a code
    // and section 1 stays current.
    EXPECT_FALSE(file.SelectSection(0));
    EXPECT_EQ(file.GetLastErrorID(), -1);
    EXPECT_EQ(file.GetCurrentSection(), 1);
}

// With no footer at the end there is no table to follow, and the whole file counts as section 0
// with the header's version. The fourth argument is true here, so "Objects" can be read without a
// selection.
TEST(NZynSectionTest, FilesWithoutFootersAreOneSection) {
    Bytes image = BinaryImage([](NZynFile& file) {
        file.FieldWriteBegin("Objects");
        file.FieldWriteI(1);
        file.FieldWriteEnd();
    });
    NZynFile file;
    ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr));
    EXPECT_EQ(file.GetSectionCount(), 1);
    EXPECT_EQ(file.GetAppendedSectionCount(), 0);
    EXPECT_EQ(file.GetSectionVersion(0), 6000);
    EXPECT_EQ(file.FieldReadI("Objects", 0), 1);
}

// Growing and shrinking are refused while writing as well as in update mode. The refusals are
// plain false answers: Close still succeeds, no error code is set and the file's bytes stay the
// same.
TEST(NZynSectionTest, AsciiFilesHaveOneSectionThatCannotGrowOrShrink) {
    TempFolder folder;
    std::string path = folder.File("a.zyn");
    NZynFile writer;
    ASSERT_TRUE(writer.CreateExact(Name(path), false, false, nullptr));
    writer.EndSection();
    EXPECT_FALSE(writer.AppendSection(false));
    EXPECT_TRUE(writer.Close());
    Bytes before = ReadAll(path);
    NZynFile file;
    ASSERT_TRUE(file.OpenForUpdate(Name(path), false, false, nullptr));
    EXPECT_EQ(file.GetOpenMode(), NZynFile::OpenReadWrite);
    EXPECT_EQ(file.GetSectionCount(), 1);
    EXPECT_FALSE(file.AppendSection(false));
    EXPECT_FALSE(file.AppendSection(true));
    EXPECT_FALSE(file.RemoveLastSection());
    ASSERT_TRUE(file.SelectMainSection());
    EXPECT_TRUE(file.FieldReadBegin("CreationTime"));
    // An ASCII file has a creation time but no identifier. In a binary section that combination
    // fails the identity check, so this shows that ASCII files are selected without that rule.
    EXPECT_FALSE(file.FieldReadBegin("FileId"));
    EXPECT_EQ(file.GetLastErrorID(), -1);
    file.Close();
    EXPECT_EQ(ReadAll(path), before);
}

// A section written by hand: the fields given, the empty record, then (when asked) a footer with the check
// block given.
struct IdentityCase {
    const char* name;
    bool fileId;
    // With this set, the bytes of the "Source" text take the place of the identifier when the
    // check block is computed.
    bool source;
    bool creationTime;
    bool footer;
    // Index from 0 to 15 of the check block byte to change, or -1 to leave the block whole.
    int damagedByte;
    const char* checkText;
    bool passes;
};

// The check block is computed from the identifier even when "FileId" isn't written, so a row can
// leave out a field and still carry a block that is right in itself. The failure then comes from
// the missing field and not from a wrong block.
Bytes HandSection(const IdentityCase& c) {
    Bytes image = Preamble(6000);
    Bytes records;
    Bytes id = ExpectedFileId();
    std::string sourceText = "Velmora scene 01";
    if (c.source) {
        // The text is 16 characters long, the same size as the identifier it replaces.
        id.assign(sourceText.begin(), sourceText.end());
    }
    ImageWriter file;
    // The records go to a buffer of their own, but they store absolute offsets. The stream is
    // therefore told that it starts at PreambleSize, which makes the offsets right once the buffer
    // is joined to the preamble.
    if (file.AttachWriteStream(new MemoryStream(records, ZynFormat::PreambleSize), true, false)) {
        if (c.fileId) {
            file.FieldWriteBegin("FileId");
            file.FieldWriteR(id.data(), id.size());
            file.FieldWriteEnd();
        }
        if (c.source) {
            file.FieldWriteBegin("Source");
            file.FieldWriteS(sourceText.c_str());
            file.FieldWriteEnd();
        }
        if (c.creationTime) {
            file.FieldWriteBegin("CreationTime");
            file.FieldWriteS("2004-12-13 09:05:07:042");
            file.FieldWriteEnd();
        }
        file.FieldWriteBegin("Objects");
        file.FieldWriteI(3);
        file.FieldWriteEnd();
        file.Close();
    }
    image.insert(image.end(), records.begin(), records.end());
    if (c.footer) {
        Bytes check = CheckBlockFor(id, c.checkText);
        if (c.damagedByte >= 0) {
            // Flipping one bit is sure to change the byte whatever its value, which writing a
            // fixed value would not be.
            check[static_cast<size_t>(c.damagedByte)] ^= 0x20;
        }
        AppendFooter(image, 0, check, 0, 6000);
    }
    return image;
}

// Two forms pass: an identifier or a source together with a creation time and a matching check
// block, or neither field with nothing after the list. One field without the other fails, and so
// does a footer after a list that has no identity. Bytes 0 and 15 are changed in turn to show that
// the comparison covers both ends of the block.
TEST(NZynSectionTest, TheIdentityOfASectionIsChecked) {
    const char* text = ZynFormat::CheckBlockText;
    const IdentityCase cases[] = {
        {"identifier and time", true, false, true, true, -1, text, true},
        {"source for the identifier", false, true, true, true, -1, text, true},
        {"identifier without time", true, false, false, true, -1, text, false},
        {"time without identifier", false, false, true, true, -1, text, false},
        {"changed check block byte 0", true, false, true, true, 0, text, false},
        {"changed check block byte 15", true, false, true, true, 15, text, false},
        {"another producer's check text", true, false, true, true, -1, "Another maker's fixed text!", false},
        {"identifier and time, no check block", true, false, true, false, -1, text, false},
        {"neither, nothing after the list", false, false, false, false, -1, text, true},
        {"neither, followed by a footer", false, false, false, true, -1, text, false},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = HandSection(c);
        // Each image is checked with the usual buffer limit and with 0, since the verdict must not
        // depend on how the section is read. The limit is set before opening.
        for (int64_t limit : {ZynFormat::ReadBufferLimit, int64_t{0}}) {
            NZynFile file;
            file.SetReadBufferLimit(limit);
            ASSERT_TRUE(
                file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, false, nullptr));
            EXPECT_EQ(file.SelectMainSection(), c.passes);
            if (c.passes) {
                EXPECT_EQ(file.FieldReadI("Objects", 0), 3);
                EXPECT_EQ(file.GetLastErrorID(), -1);
            } else {
                EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorCorrupted);
                // A failed check must not leave the section half selected, so the current section
                // is -1 and no fields can be taken from it.
                EXPECT_EQ(file.GetCurrentSection(), -1);
            }
        }
    }
}

// The parser stops at the first part that doesn't fit and returns how many numbers it stored.
// "2004 -12-13" gives 1, because a space stands where the dash should be; spaces before the year
// and the tabs before the hour are skipped, and text after the seventh number is ignored. Numbers
// too large for 32 bits end at INT32_MAX or INT32_MIN instead of wrapping.
TEST(NZynSectionTest, CreationTimesAreParsedWithSaturation) {
    struct Case {
        const char* text;
        int stored;
        int32_t fields[7];
    };
    const Case cases[] = {
        {"2004-12-13 09:05:07:042", 7, {2004, 12, 13, 9, 5, 7, 42}},
        {" 2004-1-2\t\t3:4:5:6 tail", 7, {2004, 1, 2, 3, 4, 5, 6}},
        {"99999999999-12-13 1:2:3:4", 7, {INT32_MAX, 12, 13, 1, 2, 3, 4}},
        {"-99999999999-+1--1 0:0:0:0", 7, {INT32_MIN, 1, -1, 0, 0, 0, 0}},
        {"2004-12", 2, {2004, 12, -9, -9, -9, -9, -9}},
        {"2004 -12-13", 1, {2004, -9, -9, -9, -9, -9, -9}},
        {"", 0, {-9, -9, -9, -9, -9, -9, -9}},
    };
    for (const Case& c : cases) {
        // The fields start at -9, a value no row parses to, so a field the parser should leave
        // untouched can be told from one it set.
        int32_t fields[7] = {-9, -9, -9, -9, -9, -9, -9};
        EXPECT_EQ(ZynFormat::ParseCreationTime(c.text, std::strlen(c.text), fields), c.stored) << c.text;
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(fields[i], c.fields[i]) << c.text << " field " << i;
        }
    }
    // The time key takes every field modulo its width's power of ten.
    const int32_t time[7] = {123456, -1, 100, 7, 99, 60, 1234};
    unsigned char key[16];
    ZynFormat::MakeTimeKey(time, key);
    EXPECT_EQ(std::string(key, key + 16), "3456990007996034");
}

TEST(NZynSectionTest, EncryptedFilesKeepBothSectionsAtEveryAlignment) {
    TempFolder folder;
    std::vector<size_t> residues;
    for (int length = 0; length < 16; ++length) {
        SCOPED_TRACE(length);
        std::string path = folder.File("e" + std::to_string(length) + ".zyn");
        NZynHeaderInfo info;
        info.hasCameraResolution = true;
        info.cameraResolutionMode = "Fixed";
        // Each round makes the camera name one character longer, which moves the start of the
        // enciphered data by one byte. Sixteen rounds therefore reach every remainder modulo 16.
        info.cameraName = NString('c', length + 1);
        Bytes bytes = CreateTwoSectionFile(path, true, &info);
        Record extension = ReadRecord(bytes, 27);
        // The plain part ends with the header extension and the 13 bytes of an empty record. The
        // random block follows, and the enciphered data starts right after it.
        size_t dataStart = extension.endOffset + 13 + ZynFormat::RandomBlockSize;
        residues.push_back(dataStart % 16);

        NZynFile file;
        ASSERT_TRUE(file.OpenExact(Name(path), true, false, nullptr)) << file.GetLastErrorString();
        EXPECT_TRUE(file.IsEncrypted());
        ASSERT_EQ(file.GetSectionCount(), 2);
        ASSERT_TRUE(file.SelectAppendedSection(0)) << file.GetLastErrorString();
        EXPECT_EQ(file.FieldReadI("Summary", 0), 7);
        file.EndSection();
        ASSERT_TRUE(file.SelectMainSection()) << file.GetLastErrorString();
        EXPECT_TRUE(file.FieldReadBegin("Objects"));
        file.Close();

        // A changed byte of the random block, the enciphered data or the check value fails the checksum test.
        for (size_t at :
             {dataStart - 7, dataStart + 3, bytes.size() / 2, bytes.size() - 20, bytes.size() - 1}) {
            // Each round starts again from the whole bytes, so exactly one bit is wrong in the
            // file that is opened.
            Bytes damaged = bytes;
            damaged[at] ^= 0x01;
            WriteAll(path, damaged);
            NZynFile check;
            // Here the file is opened with true as second argument, and a damaged file then fails
            // at opening with ErrorCrc, before any section is selected.
            EXPECT_FALSE(check.OpenExact(Name(path), true, false, nullptr)) << at;
            EXPECT_EQ(check.GetLastErrorID(), NZynFile::ErrorCrc) << at;
        }
    }
    std::sort(residues.begin(), residues.end());
    residues.erase(std::unique(residues.begin(), residues.end()), residues.end());
    // Guards the test itself: if the camera name stopped moving the data, the loop would still
    // pass while testing a single alignment.
    EXPECT_EQ(residues.size(), 16u);
}

// An encrypted file whose only section has no identity fields, its record list followed by the given
// number of zero bytes before the cipher's last block ends. The plain part is that of a file made by
// NZynFile; the section is written as bare records and enciphered here as the file object does it.
Bytes EncryptedSectionWithoutIdentity(const std::string& path, int fill) {
    Bytes made = CreateTwoSectionFile(path, true);
    Record extension = ReadRecord(made, 27);
    const size_t plainEnd = extension.endOffset + 13;
    const int64_t dataStart = static_cast<int64_t>(plainEnd) + ZynFormat::RandomBlockSize;
    // A text of the length that puts the list's end where the fill ends the last block exactly.
    Bytes records;
    // Each added character makes the list one byte longer, so one of 16 lengths in a row must fit.
    // For fill 15 the loop stops when the list's size leaves remainder 1, as 1 + 15 = 16.
    for (int length = 0; length < 16; ++length) {
        // Each attempt writes the list from the start, so the records of the attempt before have
        // to go first.
        records.clear();
        ImageWriter writer;
        // As in HandSection, the offsets in the records are absolute, so the stream is given the
        // place where the data will begin in the finished file.
        EXPECT_TRUE(writer.AttachWriteStream(new MemoryStream(records, dataStart), true, false));
        writer.FieldWriteBegin("Objects");
        writer.FieldWriteI(3);
        writer.FieldWriteEnd();
        writer.FieldWriteBegin("Pad");
        writer.FieldWriteS(std::string(static_cast<size_t>(length), 'p').c_str());
        writer.FieldWriteEnd();
        writer.Close();
        if ((records.size() + static_cast<size_t>(fill)) % 16 == 0) {
            break;
        }
    }
    // These zeros are part of the text to encipher. The size is now a multiple of 16, so the
    // number of zeros a reader finds after the list is exactly the fill asked for.
    records.insert(records.end(), static_cast<size_t>(fill), 0);
    // The check value is taken over the whole file, the plain part included.
    Bytes image(made.begin(), made.begin() + static_cast<long>(plainEnd));
    {
        unsigned char block[ZynFormat::RandomBlockSize];
        for (int i = 0; i < ZynFormat::RandomBlockSize; ++i) {
            // A fixed pattern gives the same key and the same image on each run. The cast keeps
            // the low eight bits: for i = 7 the sum is 270, stored as 14.
            block[i] = static_cast<unsigned char>(i * 37 + 11);
        }
        unsigned char key[ZynFormat::KeySize];
        ZynFormat::KeyFromRandomBlock(block, key);
        auto* memory = new MemoryStream(image);
        // The stream is moved to the end first, so that the block, the data and the check value go
        // after the plain part instead of over it.
        memory->Seek(NFile::SeekEnd, 0);
        auto* checksum = new NZynChecksumStream(0, memory, NZynFileStream::ModeWriting, true);
        // The random block is written through the checksum stream but not the cipher: a reader
        // needs it in plain form to derive the key, and it still counts for the check value. It
        // has to be written before the cipher is made, because Tell then gives the offset where
        // the enciphered data starts.
        checksum->Write(block, sizeof(block));
        NZynEncryptedStream cipher(key, checksum->Tell(), checksum, NZynFileStream::ModeWriting, true);
        EXPECT_TRUE(cipher.HasCipher());
        cipher.Write(records.data(), static_cast<int>(records.size()));
        // Close must come before the image is returned, since it completes what the streams write.
        EXPECT_TRUE(cipher.Close());
    }
    return image;
}

// A section without identity fields may be followed by the zero bytes that fill its last cipher block, at
// most 15 of them; a 16th is a whole block more and fails with the corruption code.
TEST(NZynSectionTest, AnEncryptedSectionWithoutIdentityToleratesOnlyTheCipherFill) {
    TempFolder folder;
    for (int fill : {0, 1, 15, 16, 17}) {
        SCOPED_TRACE(fill);
        Bytes image = EncryptedSectionWithoutIdentity(folder.File("e.zyn"), fill);
        NZynFile file;
        // Opening succeeds for all five fills, because the check value was computed over the bytes
        // as they are. What differs is only the selection, which looks at what follows the list.
        ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), true, false, nullptr))
            << file.GetLastErrorString();
        ASSERT_TRUE(file.IsEncrypted());
        bool selected = file.SelectMainSection();
        // For 15 the zeros are no more than a last block can need. For 16 the list already ended
        // on a block's edge, so the zeros form a block that has no reason to be there, and 17 goes
        // past that.
        EXPECT_EQ(selected, fill <= 15);
        if (selected) {
            EXPECT_EQ(file.FieldReadI("Objects", 0), 3);
        } else {
            EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorCorrupted);
        }
    }
}

class NZynSectionUpdateTest : public ::testing::Test {
protected:
    // This must stay above path, which is built from it: members are initialised in the order of
    // their declaration. Each test gets a new fixture and so a folder of its own.
    TempFolder folder;
    std::string path = folder.File("scene.zyn");
};

// Open, OpenExact and OpenMemory all give a read-only file. One object is opened several times
// without a Close in between, so each opening must also replace the state of the one before.
TEST_F(NZynSectionUpdateTest, OnlyOpenForUpdateOpensForWriting) {
    Bytes before = CreateTwoSectionFile(path);
    NZynFile file;
    ASSERT_TRUE(file.Open(Name(path), false, false, nullptr));
    EXPECT_EQ(file.GetOpenMode(), NZynFile::OpenReadOnly);
    ASSERT_TRUE(file.OpenExact(Name(path), false, false, nullptr));
    EXPECT_EQ(file.GetOpenMode(), NZynFile::OpenReadOnly);
    ASSERT_TRUE(file.OpenMemory(before.data(), static_cast<int64_t>(before.size()), false, false, nullptr));
    EXPECT_EQ(file.GetOpenMode(), NZynFile::OpenReadOnly);
    // Names are completed as by Open.
    ASSERT_TRUE(file.OpenForUpdate(Name(folder.File("scene")), false, true, nullptr));
    EXPECT_EQ(file.GetOpenMode(), NZynFile::OpenReadWrite);
    EXPECT_EQ(file.FieldReadBegin("Objects"), true);
    file.Close();
    // Opening for update and reading a section that has its identity must not write anything.
    EXPECT_EQ(ReadAll(path), before);

    // A folder with a fitting name exists but can't be opened as a file. It must give the same
    // error as a name that is missing.
    std::filesystem::create_directory(folder.File("folder.zyn"));
    EXPECT_FALSE(file.OpenForUpdate(Name(folder.File("folder.zyn")), false, false, nullptr));
    EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorNotOpened);
    EXPECT_FALSE(file.OpenForUpdate(Name(folder.File("missing.zyn")), false, false, nullptr));
    EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorNotOpened);
    EXPECT_EQ(std::string(file.GetLastErrorString()), "Unable to open file " + folder.File("missing.zyn"));
}

TEST_F(NZynSectionUpdateTest, ReplacingTheLastSectionRewritesOnlyIt) {
    Bytes before = CreateTwoSectionFile(path);
    // The distance in the last block leads back to where section 1 starts, which is also where
    // section 0's footer ends. Everything before this offset has to survive the replacement.
    size_t summaryStart = before.size() - 144 - Get32(before, before.size() - 144);
    NZynFile file;
    ASSERT_TRUE(file.OpenForUpdate(Name(path), false, false, nullptr));
    // This selection does two things. It shows that AppendSection refuses while a section is open,
    // and it reads the creation time that the new section takes over; the byte check at the end
    // expects that time and the identity made from it.
    ASSERT_TRUE(file.SelectMainSection());
    EXPECT_FALSE(file.AppendSection(true));
    file.EndSection();
    ASSERT_TRUE(file.AppendSection(true));
    EXPECT_EQ(file.GetSectionCount(), 2);
    EXPECT_EQ(file.GetCurrentSection(), 1);
    file.FieldWriteBegin("Summary");
    file.FieldWriteI(8);
    file.FieldWriteEnd();
    ASSERT_TRUE(file.Close());
    Bytes after = ReadAll(path);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<long>(summaryStart)),
              Bytes(before.begin(), before.begin() + static_cast<long>(summaryStart)));
    CheckTwoSectionBytes(after, ReadRecord(after, 27).endOffset, false);

    NZynFile reader;
    ASSERT_TRUE(reader.Open(Name(path), false, false, nullptr));
    ASSERT_EQ(reader.GetSectionCount(), 2);
    ASSERT_TRUE(reader.SelectAppendedSection(0));
    EXPECT_EQ(reader.FieldReadI("Summary", 0), 8);
}

// A third section is added, then sections are removed down to the first and the original second
// one is written again. The last comparison requires the file to be identical to the one at the
// start, so the cuts must be exact and the writing must give the same bytes for the same input.
TEST_F(NZynSectionUpdateTest, AppendingAndRemovingSections) {
    Bytes before = CreateTwoSectionFile(path);
    {
        NZynFile file;
        ASSERT_TRUE(file.OpenForUpdate(Name(path), false, false, nullptr));
        ASSERT_TRUE(file.AppendSection(false));
        file.FieldWriteBegin("Third");
        file.FieldWriteI(3);
        file.FieldWriteEnd();
        ASSERT_TRUE(file.Close());
    }
    {
        NZynFile file;
        ASSERT_TRUE(file.OpenForUpdate(Name(path), false, false, nullptr));
        ASSERT_EQ(file.GetSectionCount(), 3);
        ASSERT_TRUE(file.SelectAppendedSection(1)) << file.GetLastErrorString();
        EXPECT_EQ(file.FieldReadI("Third", 0), 3);
        // Removing is refused while a section is selected, like appending, and works after
        // EndSection.
        EXPECT_FALSE(file.RemoveLastSection());
        file.EndSection();
        EXPECT_TRUE(file.RemoveLastSection());
        EXPECT_EQ(file.GetSectionCount(), 2);
        EXPECT_TRUE(file.RemoveLastSection());
        EXPECT_EQ(file.GetSectionCount(), 1);
        // Section 0 can't be removed. Like the refusal above, this sets no error code, which the
        // next line checks for both.
        EXPECT_FALSE(file.RemoveLastSection());
        EXPECT_EQ(file.GetLastErrorID(), -1);
        ASSERT_TRUE(file.Close());
    }
    Bytes after = ReadAll(path);
    size_t summaryStart = before.size() - 144 - Get32(before, before.size() - 144);
    // The cut falls exactly behind section 0's footer: the footer itself stays and nothing of the
    // removed sections is left.
    EXPECT_EQ(after, Bytes(before.begin(), before.begin() + static_cast<long>(summaryStart)));
    {
        // With section 0's footer last, replacing appends.
        NZynFile file;
        ASSERT_TRUE(file.OpenForUpdate(Name(path), false, false, nullptr));
        ASSERT_EQ(file.GetSectionCount(), 1);
        // The new section takes the file's creation time, read with section 0.
        ASSERT_TRUE(file.SelectMainSection());
        file.EndSection();
        ASSERT_TRUE(file.AppendSection(true));
        file.FieldWriteBegin("Summary");
        file.FieldWriteI(7);
        file.FieldWriteEnd();
        ASSERT_TRUE(file.Close());
    }
    EXPECT_EQ(ReadAll(path), before);
}

// Appends a section of a few thousand numbers to the file opened for update; Close's answer.
bool AppendThird(NZynFile& file, const std::string& path, bool replaceLast) {
    if (!file.OpenForUpdate(Name(path), false, false, nullptr) || !file.AppendSection(replaceLast)) {
        return false;
    }
    // 3000 numbers of four bytes make 12000 bytes, so the section is larger than that by its other
    // records and its footer.
    std::vector<int32_t> values(3000, 7);
    file.FieldWriteBegin("Third");
    file.FieldWriteInts(values.data(), values.size());
    file.FieldWriteEnd();
    return file.Close();
}

// A disk that fills at any byte of an appended section: Close reports it and the file is as it was, its
// sections all there.
TEST_F(NZynSectionUpdateTest, AnAppendThatDoesNotFitLeavesTheFileAsItWas) {
    CreateTwoSectionFile(path);
    {
        NZynFile file;
        ASSERT_TRUE(AppendThird(file, path, false));
    }
    const Bytes before = ReadAll(path);
    std::string copy = folder.File("copy.zyn");
    WriteAll(copy, before);
    {
        // The same append is done once on a copy without a limit, to learn how many bytes it adds.
        // The limits below are computed from that number.
        NZynFile file;
        ASSERT_TRUE(AppendThird(file, copy, false));
    }
    const size_t added = ReadAll(copy).size() - before.size();
    ASSERT_GT(added, 12000u);
    // Replacing cuts the last section first, and the new one fills the room after the one before.
    const size_t lastStart = before.size() - 144 - Get32(before, before.size() - 144);
    for (bool replaceLast : {false, true}) {
        // The limits stop the writing at its first byte, early, in the middle, and at its very
        // last byte. added - 200 falls before the end of the list: the empty record, check block,
        // fill and footer block take at most 13 + 16 + 16 + 144 = 189 bytes.
        for (size_t room : {size_t{0}, size_t{1}, size_t{100}, added / 2, added - 200, added - 1}) {
            SCOPED_TRACE(std::to_string(room) + (replaceLast ? " replacing" : " appending"));
            // Each round needs the three sections back, since a failed replacement leaves only
            // two.
            WriteAll(path, before);
            NZynFile file;
            bool closed = true;
            {
                // The limit is a size for the whole file, so the room is added to the offset where
                // the new section begins. The inner block ends the limit before the file is read
                // back and opened again.
                FileSizeLimit disk(static_cast<int64_t>((replaceLast ? lastStart : before.size()) + room));
                closed = AppendThird(file, path, replaceLast);
            }
            EXPECT_FALSE(closed);
            EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorNoSpace);
            Bytes after = ReadAll(path);
            // A failed append is undone completely. A failed replacement can't be, because the old
            // section was cut off before the new one was written, so the file ends where that
            // section began and two sections remain.
            if (!replaceLast) {
                EXPECT_EQ(after, before);
            } else {
                // The replaced section is gone, the sections before it are whole.
                EXPECT_EQ(after, Bytes(before.begin(), before.begin() + static_cast<long>(lastStart)));
            }
            NZynFile reader;
            ASSERT_TRUE(reader.Open(Name(path), false, false, nullptr));
            EXPECT_EQ(reader.GetSectionCount(), replaceLast ? 2 : 3);
        }
    }
}

// A last footer damaged to point into section 0: nothing is cut on the strength of it.
TEST_F(NZynSectionUpdateTest, ADamagedSectionTableCutsNothing) {
    Bytes two = CreateTwoSectionFile(path);
    const size_t summaryStart = two.size() - 144 - Get32(two, two.size() - 144);
    {
        NZynFile file;
        ASSERT_TRUE(AppendThird(file, path, false));
    }
    Bytes damaged = ReadAll(path);
    size_t footer = damaged.size() - 144;
    // A start 48 bytes before section 0's footer ends.
    uint32_t intoSectionZero = static_cast<uint32_t>(footer - (summaryStart - 48));
    for (int i = 0; i < 4; ++i) {
        // Writes the number with its lowest byte first, as this file stores it: 0x00003210 becomes
        // 10 32 00 00.
        damaged[footer + i] = static_cast<unsigned char>(intoSectionZero >> (8 * i));
    }
    WriteAll(path, damaged);
    {
        NZynFile file;
        // The file still opens. The damage is noticed when a change would have to cut at the
        // stored start, and that change is refused with ErrorInvalidData.
        ASSERT_TRUE(file.OpenForUpdate(Name(path), false, false, nullptr));
        EXPECT_FALSE(file.AppendSection(true));
        EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorInvalidData);
        EXPECT_FALSE(file.RemoveLastSection());
        file.Close();
    }
    EXPECT_EQ(ReadAll(path), damaged);
}

// Each kind of file is refused for its own reason: ASCII has no sections to add, an encrypted file
// can't be changed in place, and the last one was opened for reading only. The refusals set no
// code and leave the file usable, as the selection afterwards shows.
TEST_F(NZynSectionUpdateTest, AsciiEncryptedAndReadOnlyFilesRefuseUnchanged) {
    struct Case {
        const char* name;
        bool binary;
        bool encrypted;
        bool update;
    };
    const Case cases[] = {
        {"ascii", false, false, true}, {"encrypted", true, true, true}, {"read-only", true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = folder.File(std::string(c.name) + ".zyn");
        NZynFile writer;
        writer.SetCreationTime(SectionTime());
        ASSERT_TRUE(writer.CreateExact(Name(name), c.binary, c.encrypted, nullptr));
        writer.FieldWriteBegin("Objects");
        writer.FieldWriteI(1);
        writer.FieldWriteEnd();
        // The binary files get a second section, so that RemoveLastSection would have something to
        // remove. Its refusal then comes from the kind of file or the mode and not from there
        // being only section 0.
        if (c.binary) {
            writer.EndSection();
            ASSERT_TRUE(writer.AppendSection(false));
        }
        ASSERT_TRUE(writer.Close());
        Bytes before = ReadAll(name);

        NZynFile file;
        ASSERT_TRUE(c.update ? file.OpenForUpdate(Name(name), false, false, nullptr)
                             : file.Open(Name(name), false, false, nullptr));
        EXPECT_FALSE(file.AppendSection(false));
        EXPECT_FALSE(file.AppendSection(true));
        EXPECT_FALSE(file.RemoveLastSection());
        EXPECT_EQ(file.GetLastErrorID(), -1);
        ASSERT_TRUE(file.SelectMainSection());
        file.EndSection();
        file.Close();
        EXPECT_EQ(ReadAll(name), before);
    }
}

TEST_F(NZynSectionUpdateTest, AnOldFileGetsItsIdentityInPlaceOnlyWhenOpenedForUpdate) {
    Bytes old = BinaryImage([](NZynFile& file) {
        file.FieldWriteBegin("Objects");
        file.FieldWriteI(1);
        file.FieldWriteEnd();
    });
    WriteAll(path, old);
    {
        NZynFile file;
        // The fourth argument is true, so section 0 is selected here. Selecting is what starts the
        // upgrade in update mode, and in read-only mode it must leave the file as it is.
        ASSERT_TRUE(file.Open(Name(path), false, true, nullptr));
        file.EndSection();
        file.Close();
        EXPECT_EQ(ReadAll(path), old);
    }
    // Bytes after the empty record: the section is not a whole old one and is left alone.
    Bytes trailing = old;
    trailing.push_back(0);
    WriteAll(path, trailing);
    {
        NZynFile file;
        // Selection is part of this opening, so a section that fails its check makes OpenForUpdate
        // itself return false. The single zero byte is enough for that, and the file isn't
        // touched.
        EXPECT_FALSE(file.OpenForUpdate(Name(path), false, true, nullptr));
        EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorCorrupted);
        file.Close();
        EXPECT_EQ(ReadAll(path), trailing);
    }
    WriteAll(path, old);
    {
        NZynFile file;
        // The identifier depends on the creation time, so the time must be set before the file is
        // opened, which is when the identity is written. Otherwise it would not match
        // ExpectedFileId below.
        file.SetCreationTime(SectionTime());
        ASSERT_TRUE(file.OpenForUpdate(Name(path), false, true, nullptr));
        EXPECT_EQ(file.FieldReadI("Objects", 0), 1);
        EXPECT_TRUE(file.Close());
    }
    Bytes upgraded = ReadAll(path);
    ASSERT_GT(upgraded.size(), old.size());
    // The old file's last 13 bytes, its empty record, are the only ones overwritten. The identity
    // fields start in their place, which is why they follow "Objects" here while a new file has
    // them first.
    EXPECT_EQ(Bytes(upgraded.begin(), upgraded.begin() + static_cast<long>(old.size() - 13)),
              Bytes(old.begin(), old.end() - 13));
    std::vector<Record> list = ReadList(upgraded, 27);
    ASSERT_EQ(Names(list), (std::vector<std::string>{"Objects", "FileId", "CreationTime", "Creator"}));
    Footer footer = CheckFooter(upgraded, list.back().endOffset + 13, CheckBlockFor(ExpectedFileId()), false);
    EXPECT_EQ(footer.distance, 0u);
    EXPECT_EQ(upgraded.size(), footer.blockAt + 144);
    {
        // A second opening for update finds the identity and writes nothing, so the upgrade
        // happens once.
        NZynFile file;
        ASSERT_TRUE(file.OpenForUpdate(Name(path), false, true, nullptr)) << file.GetLastErrorString();
        EXPECT_EQ(file.GetSectionCount(), 1);
        EXPECT_TRUE(file.FieldReadBegin("FileId"));
        file.Close();
        EXPECT_EQ(ReadAll(path), upgraded);
    }
}

// The fourth argument of the opening is false, so section 0 isn't selected and gets no identity.
// AppendSection then has to close it with a footer, or the new section would have nothing in front
// of it to end section 0. Asking for a replacement appends here, because section 0 is never
// replaced.
TEST_F(NZynSectionUpdateTest, AppendingToAFileWithoutFootersFootsItFirst) {
    Bytes old = BinaryImage([](NZynFile& file) {
        file.FieldWriteBegin("Objects");
        file.FieldWriteI(1);
        file.FieldWriteEnd();
    });
    WriteAll(path, old);
    NZynFile file;
    ASSERT_TRUE(file.OpenForUpdate(Name(path), false, false, nullptr));
    ASSERT_TRUE(file.AppendSection(true));
    file.FieldWriteBegin("Summary");
    file.FieldWriteI(7);
    file.FieldWriteEnd();
    ASSERT_TRUE(file.Close());
    Bytes after = ReadAll(path);
    // All the old bytes stay, the empty record included. In the upgrade, by contrast, that record
    // is overwritten.
    EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<long>(old.size())), old);
    NZynFile reader;
    ASSERT_TRUE(reader.Open(Name(path), false, false, nullptr));
    ASSERT_EQ(reader.GetSectionCount(), 2);
    // Section 0's list still has no identity fields although something now follows it, and the
    // selection must accept that.
    ASSERT_TRUE(reader.SelectMainSection()) << reader.GetLastErrorString();
    EXPECT_EQ(reader.FieldReadI("Objects", 0), 1);
    reader.EndSection();
    ASSERT_TRUE(reader.SelectAppendedSection(0)) << reader.GetLastErrorString();
    EXPECT_EQ(reader.FieldReadI("Summary", 0), 7);
}

TEST(NZynSectionScaleTest, AFileOfTenThousandSectionsListsThemAll) {
    constexpr int Sections = 10000;
    TempFolder folder;
    std::string path = folder.File("many.zyn");
    {
        NZynFile file;
        ASSERT_TRUE(file.CreateExact(Name(path), true, false, nullptr));
        // Creating the file already gives section 0, so the loop starts at 1 and adds 9999 more.
        // Each "Index" value equals the number of its section, which lets the reader below check
        // that it landed in the right one.
        for (int i = 1; i < Sections; ++i) {
            file.EndSection();
            ASSERT_TRUE(file.AppendSection(false));
            file.FieldWriteBegin("Index");
            file.FieldWriteI(i);
            file.FieldWriteEnd();
        }
        ASSERT_TRUE(file.Close());
    }
    NZynFile file;
    ASSERT_TRUE(file.Open(Name(path), false, false, nullptr));
    ASSERT_EQ(file.GetSectionCount(), Sections);
    EXPECT_EQ(file.GetAppendedSectionCount(), Sections - 1);
    // Steps of 997 test 11 sections, from 1 to 9971. The last one, 9999, isn't reached by the
    // steps and is read after the loop.
    for (int i = 1; i < Sections; i += 997) {
        ASSERT_TRUE(file.SelectSection(i));
        EXPECT_EQ(file.FieldReadI("Index", -1), i);
        file.EndSection();
    }
    ASSERT_TRUE(file.SelectSection(Sections - 1));
    EXPECT_EQ(file.FieldReadI("Index", -1), Sections - 1);
}

// The edge cases of sections, one row each; files that must not change are compared byte by byte.
TEST(NZynSectionEdgeCaseTest, EdgeCases) {
    // A check is a function without a result, so an ASSERT that fails inside it ends only its own
    // row and the loop goes on to the next.
    struct Row {
        const char* name;
        std::function<void(const TempFolder&)> check;
    };
    // Writes a file of one section without identity or footer and returns its bytes for later
    // comparison. The rows hold it by reference, which works because they are run before this
    // function ends.
    auto oldFile = [](const std::string& path) {
        Bytes old = BinaryImage([](NZynFile& file) {
            file.FieldWriteBegin("Objects");
            file.FieldWriteI(1);
            file.FieldWriteEnd();
        });
        WriteAll(path, old);
        return old;
    };
    const Row rows[] = {
        {"an ASCII file has one section that cannot grow or shrink",
         [](const TempFolder& folder) {
             std::string path = folder.File("a.zyn");
             NZynFile writer;
             ASSERT_TRUE(writer.CreateExact(Name(path), false, false, nullptr));
             writer.EndSection();
             EXPECT_FALSE(writer.AppendSection(false));
             writer.Close();
             Bytes before = ReadAll(path);
             NZynFile file;
             ASSERT_TRUE(file.OpenForUpdate(Name(path), false, false, nullptr));
             EXPECT_EQ(file.GetSectionCount(), 1);
             EXPECT_FALSE(file.AppendSection(false));
             EXPECT_FALSE(file.RemoveLastSection());
             file.Close();
             EXPECT_EQ(ReadAll(path), before);
         }},
        {"a written binary file has two sections; the summary's distance reaches its block",
         [](const TempFolder& folder) {
             Bytes bytes = CreateTwoSectionFile(folder.File("w.zyn"));
             size_t block = bytes.size() - 144;
             size_t summaryStart = block - Get32(bytes, block);
             // Index 3 is the first field of the section's own: the identifier, the creation time
             // and the creator come before it.
             EXPECT_EQ(ReadList(bytes, summaryStart)[3].name, "Summary");
             NZynFile file;
             ASSERT_TRUE(
                 file.OpenMemory(bytes.data(), static_cast<int64_t>(bytes.size()), false, false, nullptr));
             EXPECT_EQ(file.GetSectionCount(), 2);
         }},
        {"a file written before footers is one section of the file's version",
         [&oldFile](const TempFolder& folder) {
             oldFile(folder.File("o.zyn"));
             NZynFile file;
             ASSERT_TRUE(file.Open(Name(folder.File("o.zyn")), false, true, nullptr));
             EXPECT_EQ(file.GetSectionCount(), 1);
             EXPECT_EQ(file.GetSectionVersion(0), file.GetVersion());
         }},
        {"footer version 0: 4000 for an appended section, the file's version for section 0",
         [](const TempFolder& folder) {
             Bytes bytes = WithFooterVersions(CreateTwoSectionFile(folder.File("v.zyn")), 0, 0);
             NZynFile file;
             ASSERT_TRUE(
                 file.OpenMemory(bytes.data(), static_cast<int64_t>(bytes.size()), false, false, nullptr));
             EXPECT_EQ(file.GetSectionVersion(0), 6000);
             EXPECT_EQ(file.GetSectionVersion(1), 4000);
         }},
        {"section 2 of two sets code 7; a second selection fails without a code",
         [](const TempFolder& folder) {
             Bytes bytes = CreateTwoSectionFile(folder.File("s.zyn"));
             NZynFile file;
             ASSERT_TRUE(
                 file.OpenMemory(bytes.data(), static_cast<int64_t>(bytes.size()), false, true, nullptr));
             // Opening has selected section 0. Without this call the selection of section 2 would
             // be refused because a section is open, and no code would be set.
             file.EndSection();
             EXPECT_FALSE(file.SelectSection(2));
             EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorNoSection);
             file.GetError().ClearError();
             ASSERT_TRUE(file.SelectSection(0));
             EXPECT_FALSE(file.SelectSection(1));
             EXPECT_EQ(file.GetLastErrorID(), -1);
         }},
        {"\"FileId\" without \"CreationTime\" fails the selection with code 0",
         [](const TempFolder&) {
             Bytes image = HandSection({"", true, false, false, true, -1, ZynFormat::CheckBlockText, false});
             NZynFile file;
             ASSERT_TRUE(
                 file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, false, nullptr));
             EXPECT_FALSE(file.SelectMainSection());
             EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorCorrupted);
         }},
        {"replacing when the last footer is section 0's appends",
         [](const TempFolder& folder) {
             std::string path = folder.File("r.zyn");
             NZynFile writer;
             ASSERT_TRUE(writer.CreateExact(Name(path), true, false, nullptr));
             writer.Close();
             Bytes before = ReadAll(path);
             NZynFile file;
             ASSERT_TRUE(file.OpenForUpdate(Name(path), false, false, nullptr));
             ASSERT_TRUE(file.AppendSection(true));
             file.Close();
             Bytes after = ReadAll(path);
             // The old bytes are unchanged up to the old end, so section 0 and its footer were
             // kept and the new section was put behind them.
             EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<long>(before.size())), before);
             ASSERT_TRUE(file.Open(Name(path), false, false, nullptr));
             EXPECT_EQ(file.GetSectionCount(), 2);
         }},
        {"an old file read in update mode gets identity and footer; read-only it stays byte-identical",
         [&oldFile](const TempFolder& folder) {
             std::string path = folder.File("u.zyn");
             Bytes old = oldFile(path);
             NZynFile file;
             ASSERT_TRUE(file.Open(Name(path), false, true, nullptr));
             file.Close();
             EXPECT_EQ(ReadAll(path), old);
             // No creation time is set in this row, so the identifier isn't known beforehand. Only
             // the names of the fields and the marker at the end are compared.
             ASSERT_TRUE(file.OpenForUpdate(Name(path), false, true, nullptr));
             file.Close();
             Bytes upgraded = ReadAll(path);
             EXPECT_EQ(Names(ReadList(upgraded, 27)),
                       (std::vector<std::string>{"Objects", "FileId", "CreationTime", "Creator"}));
             EXPECT_EQ(Bytes(upgraded.end() - 16, upgraded.end()), FooterMarkerBytes());
         }},
        {"a second password id fails; no id passes any text",
         [](const TempFolder& folder) {
             NZynFile file;
             ASSERT_TRUE(file.CreateExact(Name(folder.File("p.zyn")), true, false, nullptr));
             file.SetPasswordIterations(1000);
             EXPECT_TRUE(file.WritePasswordId("a"));
             EXPECT_FALSE(file.WritePasswordId("b"));
             file.Close();
             Bytes bytes = CreateTwoSectionFile(folder.File("n.zyn"));
             ASSERT_TRUE(
                 file.OpenMemory(bytes.data(), static_cast<int64_t>(bytes.size()), false, true, nullptr));
             EXPECT_TRUE(file.CheckPassword("any text"));
         }},
        {"the side folder is the name with \".zyd\" for its extension, and a \"/\"",
         [](const TempFolder& folder) {
             std::filesystem::create_directory(folder.File("scene.zyd"));
             std::filesystem::create_directory(folder.File("plain.zyd"));
             NZynFile file;
             ASSERT_TRUE(file.CreateExact(Name(folder.File("scene.zyn")), true, false, nullptr));
             // The folder was already made before the file. create_directory does not fail for a
             // folder that exists, so this only makes sure that it is there when GetProjectFolder
             // is asked.
             std::filesystem::create_directory(folder.File("scene.zyd"));
             EXPECT_EQ(std::string(file.GetProjectFolder(false).Buffer()), folder.File("scene.zyd/"));
             file.Close();
             // This name has no extension to replace, so ".zyd" is added to it.
             ASSERT_TRUE(file.CreateExact(Name(folder.File("plain")), true, false, nullptr));
             EXPECT_EQ(std::string(file.GetProjectFolder(false).Buffer()), folder.File("plain.zyd/"));
         }},
        {"the full path of a path with a drive letter is the path",
         [](const TempFolder& folder) {
             NZynFile file;
             ASSERT_TRUE(file.CreateExact(Name(folder.File("d.zyn")), true, false, nullptr));
             // The path is returned unchanged, with its backslashes, and isn't joined to the
             // folder of the open file.
             EXPECT_EQ(std::string(file.GetFullPath("C:\\maps\\a.tif").Buffer()), "C:\\maps\\a.tif");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new folder, so files of the same name in different rows can't affect
        // each other.
        TempFolder folder;
        row.check(folder);
    }
}

} // namespace
