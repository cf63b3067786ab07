// Tests of NZynFile's opening of files for reading: the ASCII first line and its versions, strict and exact
// opens, name completion and project folders, the header extension and header info, encrypted files, section
// selection, and the refusal of record lists that do not fit where they lie.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/filebytes.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynformat.h"
#include "common/zynimages.h"

using namespace zyn;

namespace {

NString Name(const std::string& path) {
    return NString(path.c_str());
}

// Opens a memory image with the encryption check off, the setting these tests use unless they test
// that check. With selectMain true, the open also selects section 0, so damage in its top-level
// records already shows as a failed open.
bool OpenImage(NZynFile& file, const Bytes& image, bool selectMain = true, NZynHeaderInfo* info = nullptr) {
    return file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, selectMain, info);
}

// The smallest useful content: one record "A" holding the integer 5. Tests read it back to prove
// that an open reached the right data.
void WriteOneField(NZynFile& file) {
    file.FieldWriteBegin("A");
    file.FieldWriteI(5);
    file.FieldWriteEnd();
}

TEST(NZynFileOpenTest, TheFirstLineGivesTheVersion) {
    struct Case {
        const char* line;
        bool opens;
        int32_t version;
        int code;
        const char* text;
    };
    // A version becomes major * 1000 + minor * 100 + revision. In 6.12.3 only the last digit of
    // the 12 counts, giving 6000 + 200 + 3 = 6203. Two-part "Pictora 2.7" and "Pictora 4.5" map to
    // the special values 2001 and 4050, but only in that exact spelling: a lower-case "pictora" or
    // a third part gives the ordinary 2700. An oversized major number saturates at INT32_MAX,
    // which the message splits back into 2147483.6.47.
    const Case cases[] = {
        {"; ZYN 6.0.0 project file", true, 6000, -1, ""},
        {"; ZYN 6.12.3 project file", true, 6203, -1, ""},
        {"; ZYN 5.8.0 Project FILE", true, 5800, -1, ""},
        {"; ZYN 6.0 project file", true, 6000, -1, ""},
        {"; Pictora 2.7 project file", true, 2001, -1, ""},
        {"; Pictora 4.5 project file", true, 4050, -1, ""},
        {"; Pictora 2.5 project file", true, 2500, -1, ""},
        {"; pictora 2.7 project file", true, 2700, -1, ""},
        {"; Pictora 2.7.0 project file", true, 2700, -1, ""},
        {";Whatever 6.0.0 project file", true, 6000, -1, ""},
        {"; ZYN 7.0.0 project file", false, 7000, 1,
         "ZYN file version 7.0.0 is not supported in this product"},
        {"; ZYN 99999999999.0.0 project file", false, INT32_MAX, 1,
         "ZYN file version 2147483.6.47 is not supported in this product"},
        {"; ZYN 6,0,0 project file", false, 0, 0, "File is corrupted "},
        {"# ZYN 6.0.0 project file", false, 0, 0, "File is corrupted "},
        {"; ZYN 6.0.0 project", false, 0, 0, "File is corrupted "},
        {"; ZYN 6.0.0 project scene", false, 0, 0, "File is corrupted "},
        // Only the first 63 characters of the line are read.
        {"; ZYN 6.0.0                                                    project file", false, 0, 0,
         "File is corrupted "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The record after the line gives the accepted cases something to read, so an open that
        // merely returns true without finding the records would still fail the test.
        Bytes image = TextBytes(std::string(c.line) + "\nA: 5\n");
        NZynFile file;
        EXPECT_EQ(OpenImage(file, image), c.opens);
        EXPECT_EQ(file.GetLastErrorID(), c.code);
        // The corruption text ends in a space because the file name follows it, and a memory image
        // has none.
        EXPECT_STREQ(file.GetLastErrorString(), c.text);
        // Code 0 means the line was not recognised at all, so no version is expected of it. Code
        // -1 is no error, and code 1 is a recognised line whose version is refused, where the
        // version must still be available.
        if (c.code != 0) {
            EXPECT_EQ(file.GetVersion(), c.version);
            EXPECT_FALSE(file.IsBinary());
        }
        if (c.opens) {
            EXPECT_EQ(file.FieldReadI("A", 0), 5);
            // The lowest version accepted in this table is 2001, so the flag is true in each of
            // these cases. The next test covers the false side with version 1000.
            EXPECT_EQ(file.IsVersion2000OrLater(), c.version >= 2000);
        }
    }
}

// A text without the "; ZYN" line is corrupted to Open, but OpenExact takes it as ASCII of version
// 1000. The same object is used for both, so a failed open must leave it ready for another.
TEST(NZynFileOpenTest, StrictOpensRefuseWhatExactOpensReadAsOldAscii) {
    TempFolder folder;
    std::string path = folder.File("notes.zyn");
    WriteAll(path, TextBytes("Name: \"plain\"\nValue: 3\n"));
    NZynFile file;
    EXPECT_FALSE(file.Open(Name(path), false, true, nullptr));
    EXPECT_EQ(file.GetLastErrorID(), 0);
    EXPECT_EQ(std::string(file.GetLastErrorString()), "File is corrupted " + path);

    ASSERT_TRUE(file.OpenExact(Name(path), false, true, nullptr));
    EXPECT_FALSE(file.IsBinary());
    EXPECT_EQ(file.GetVersion(), 1000);
    EXPECT_FALSE(file.IsVersion2000OrLater());
    EXPECT_EQ(file.FieldReadI("Value", 0), 3);
    EXPECT_STREQ(file.FieldReadS("Name", ""), "plain");
}

// Open adds ".zyn" when the name does not already end in it, and the upper-case ".ZYN" counts as
// present. Any other extension is kept and added to, so "notes.txt" becomes "notes.txt.zyn" and
// not "notes.zyn".
TEST(NZynFileOpenTest, NamesAreCompletedAndMissingFilesReported) {
    TempFolder folder;
    WriteAll(folder.File("scene.zyn"), AsciiImage(WriteOneField));
    WriteAll(folder.File("upper.ZYN"), AsciiImage(WriteOneField));
    WriteAll(folder.File("notes.txt.zyn"), AsciiImage(WriteOneField));
    struct Case {
        std::string given;
        std::string opened;
    };
    const Case cases[] = {{"scene", "scene.zyn"},
                          {"scene.zyn", "scene.zyn"},
                          {"upper.ZYN", "upper.ZYN"},
                          {"notes.txt", "notes.txt.zyn"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        NZynFile file;
        ASSERT_TRUE(file.Open(Name(folder.File(c.given)), false, true, nullptr)) << file.GetLastErrorString();
        EXPECT_EQ(std::string(file.GetFullFileName()), folder.File(c.opened));
        EXPECT_EQ(std::string(file.GetShortFileName()), c.opened);
        EXPECT_EQ(std::string(file.GetFolder()), folder.path);
        EXPECT_EQ(file.GetOpenMode(), NZynFile::OpenReadOnly);
        EXPECT_EQ(file.FieldReadI("A", 0), 5);
    }
    NZynFile file;
    EXPECT_FALSE(file.Open(Name(folder.File("missing")), false, true, nullptr));
    EXPECT_EQ(file.GetLastErrorID(), 3);
    // The message carries the completed name, which tells the user which file was looked for
    // rather than what was typed.
    EXPECT_EQ(std::string(file.GetLastErrorString()), "Unable to open file " + folder.File("missing.zyn"));
    // The exact open takes the name as it is.
    EXPECT_FALSE(file.OpenExact(Name(folder.File("scene")), false, true, nullptr));
    EXPECT_EQ(file.GetLastErrorID(), 3);
    // A null image is reported like a file that cannot be opened, with nothing after the text
    // because there is no name.
    EXPECT_FALSE(file.OpenMemory(nullptr, 0, false, true, nullptr));
    EXPECT_EQ(file.GetLastErrorID(), 3);
    EXPECT_STREQ(file.GetLastErrorString(), "Unable to open file ");
}

// Each candidate file holds a different number, so the value read back tells which one was opened:
// 1 for scene.zyn, 2 for Project.txt and 3 for Project.bin.
TEST(NZynFileOpenTest, AProjectFolderStandsForTheScene) {
    TempFolder folder;
    // The inner lambda captures the value by copy, because it is called after the outer call has
    // returned.
    auto writeValue = [](int value) {
        return [value](NZynFile& file) {
            file.FieldWriteBegin("A");
            file.FieldWriteI(value);
            file.FieldWriteEnd();
        };
    };
    WriteAll(folder.File("scene.zyn"), AsciiImage(writeValue(1)));
    std::filesystem::create_directory(folder.File("scene.zyd"));
    WriteAll(folder.File("scene.zyd/Project.bin"), BinaryImage(writeValue(3)));
    NZynFile file;
    ASSERT_TRUE(file.Open(Name(folder.File("scene")), false, true, nullptr));
    EXPECT_EQ(file.FieldReadI("A", 0), 3);
    // For a project the short name comes without its extension, unlike "scene.zyn" in the test
    // above, while the full name keeps it.
    EXPECT_EQ(std::string(file.GetShortFileName()), "Project");
    EXPECT_EQ(std::string(file.GetFullFileName()), folder.File("scene.zyd/Project.bin"));

    // With both project files present the text one wins. Project.bin stays in the folder, so
    // reading 2 shows the preference and not just a fallback.
    WriteAll(folder.File("scene.zyd/Project.txt"), AsciiImage(writeValue(2)));
    // Giving the extension does not bypass the project: "scene.zyn" is still redirected to the
    // folder "scene.zyd" beside it.
    ASSERT_TRUE(file.Open(Name(folder.File("scene.zyn")), false, true, nullptr));
    EXPECT_EQ(file.FieldReadI("A", 0), 2);
    // The exact open knows no projects.
    ASSERT_TRUE(file.OpenExact(Name(folder.File("scene.zyn")), false, true, nullptr));
    EXPECT_EQ(file.FieldReadI("A", 0), 1);
}

TEST(NZynFileOpenTest, AFileBeingReadIsOpenedReadOnlyAndLeftUntouched) {
    TempFolder folder;
    std::string path = folder.File("scene.zyn");
    WriteAll(path, BinaryImage(WriteOneField));
    // Without write permission, an open that asked for write access would fail here for an
    // ordinary user.
    chmod(path.c_str(), 0444);
    // The bytes are taken before the open, so the comparison after Close catches any change made
    // by opening, reading or closing.
    Bytes before = ReadAll(path);
    NZynFile file;
    ASSERT_TRUE(file.Open(Name(path), false, true, nullptr));
    EXPECT_EQ(file.GetOpenMode(), NZynFile::OpenReadOnly);
    EXPECT_EQ(file.FieldReadI("A", 0), 5);
    file.EndSection();
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadAll(path), before);
    // A memory image is read only as well.
    ASSERT_TRUE(OpenImage(file, before));
    EXPECT_EQ(file.GetOpenMode(), NZynFile::OpenReadOnly);
}

// A header extension with the given header version, written as the first record.
std::function<void(NZynFile&)> HeaderWriter(int headerVersion, int fileVersion, int encryptionType) {
    // The parameters are captured by copy, since the writer runs after HeaderWriter has returned.
    return [=](NZynFile& file) {
        using namespace ZynFormat;
        file.FieldWriteBegin(HeaderExtension);
        file.FieldWriteBlockBegin();
        file.FieldWriteBegin(HeaderVersionField);
        file.FieldWriteI(headerVersion);
        file.FieldWriteEnd();
        file.FieldWriteBegin(VersionField);
        file.FieldWriteI(fileVersion);
        file.FieldWriteEnd();
        file.FieldWriteBegin(EncryptionTypeField);
        file.FieldWriteI(encryptionType);
        file.FieldWriteEnd();
        // The camera and time stamp blocks are written whatever the header version says. A reader
        // that went by their presence instead of by the version would therefore fill in too much
        // and be caught.
        file.FieldWriteBegin(CameraResolutionBlock);
        file.FieldWriteBlockBegin();
        file.FieldWriteBegin(CameraNameField);
        file.FieldWriteS("Camera");
        file.FieldWriteEnd();
        // Only the width is written. The missing height must read back as 0.
        file.FieldWriteBegin(CameraResolutionWField);
        file.FieldWriteD(1920);
        file.FieldWriteEnd();
        file.FieldWriteBlockEnd();
        file.FieldWriteEnd();
        file.FieldWriteBegin(TimeStampBlock);
        file.FieldWriteBlockBegin();
        file.FieldWriteBegin(TimeStampVersionField);
        file.FieldWriteI(1000);
        file.FieldWriteEnd();
        // The month and the other date fields between year and millisecond are left out, so the
        // reader has to supply its default of 0 for the month.
        file.FieldWriteBegin(YearField);
        file.FieldWriteI(2004);
        file.FieldWriteEnd();
        file.FieldWriteBegin(MillisecondField);
        file.FieldWriteI(42);
        file.FieldWriteEnd();
        file.FieldWriteBlockEnd();
        file.FieldWriteEnd();
        file.FieldWriteBegin(CreatorField);
        file.FieldWriteS("Maker");
        file.FieldWriteEnd();
        file.FieldWriteBlockEnd();
        file.FieldWriteEnd();
        // This record follows the closed header block and so belongs to section 0, where the tests
        // expect to find it alone.
        WriteOneField(file);
    };
}

// Header version 1000 yields neither block, 1001 adds the camera, and 1002 adds the time stamp and
// the creator as well. The file version in the extension replaces the 3000 of the preamble, so the
// second last case reports 5800.
TEST(NZynFileOpenTest, TheHeaderExtensionFillsTheHeaderInfoByItsVersion) {
    struct Case {
        const char* name;
        bool bigEndian;
        int headerVersion;
        int fileVersion;
        bool camera;
        bool stamp;
    };
    const Case cases[] = {{"1000", false, 1000, 6000, false, false},
                          {"1001", false, 1001, 6000, true, false},
                          {"1002", false, 1002, 5800, true, true},
                          {"1002 big-endian", true, 1002, 6000, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = BinaryImage(HeaderWriter(c.headerVersion, c.fileVersion, 0), c.bigEndian, 3000);
        NZynFile file;
        NZynHeaderInfo info;
        // Set beforehand so that the 1000 case proves the open clears the flag, rather than
        // leaving whatever the caller had there.
        info.hasCameraResolution = true;
        ASSERT_TRUE(OpenImage(file, image, true, &info)) << file.GetLastErrorString();
        EXPECT_EQ(file.GetVersion(), c.fileVersion);
        // The preamble's version decides the flag.
        EXPECT_TRUE(file.IsVersion2000OrLater());
        EXPECT_EQ(info.hasCameraResolution, c.camera);
        EXPECT_EQ(info.hasCreationTimeStamp, c.stamp);
        if (c.camera) {
            EXPECT_STREQ(info.cameraName, "Camera");
            EXPECT_EQ(info.cameraResolutionW, 1920.0);
            EXPECT_EQ(info.cameraResolutionH, 0.0);
        }
        if (c.stamp) {
            EXPECT_EQ(info.creationTimeStamp.year, 2004);
            EXPECT_EQ(info.creationTimeStamp.month, 0);
            EXPECT_EQ(info.creationTimeStamp.millisecond, 42);
            EXPECT_STREQ(info.creator, "Maker");
        }
        // Section 0 begins after the header extension.
        EXPECT_EQ(file.FieldGetCount(), 1);
        EXPECT_EQ(file.FieldReadI("A", 0), 5);
    }
}

// With no extension to override it, the 5800 in the preamble is the file's version. The flags set
// below must still be cleared, since no header info was found.
TEST(NZynFileOpenTest, WithoutHeaderExtensionThePreambleVersionStays) {
    Bytes image = BinaryImage(WriteOneField, true, 5800);
    NZynFile file;
    NZynHeaderInfo info;
    info.hasCameraResolution = true;
    info.hasCreationTimeStamp = true;
    ASSERT_TRUE(OpenImage(file, image, true, &info));
    EXPECT_EQ(file.GetVersion(), 5800);
    EXPECT_TRUE(file.IsByteSwapped());
    EXPECT_FALSE(info.hasCameraResolution);
    EXPECT_FALSE(info.hasCreationTimeStamp);
    EXPECT_EQ(file.FieldReadI("A", 0), 5);
}

TEST(NZynFileOpenTest, AVersion5800FileSays3000InItsPreamble) {
    TempFolder folder;
    std::string path = folder.File("old.zyn");
    NZynFile writer;
    NZynHeaderInfo info;
    info.version = 5800;
    ASSERT_TRUE(writer.Create(Name(path), true, false, &info));
    WriteOneField(writer);
    ASSERT_TRUE(writer.Close());
    // The version field lies at byte 23 of the preamble. It says 3000 although the writer was
    // asked for 5800, and the reads below must still arrive at 5800, both for the file and for its
    // section.
    EXPECT_EQ(Get32(ReadAll(path), 23), 3000u);
    NZynFile file;
    ASSERT_TRUE(file.Open(Name(path), false, true, nullptr));
    EXPECT_EQ(file.GetVersion(), 5800);
    EXPECT_EQ(file.GetSectionVersion(0), 5800);
    EXPECT_EQ(file.FieldReadI("A", 0), 5);
}

// Encryption type 2 is refused with code 1, the same code as an unsupported file version, so only
// the text tells the two apart.
TEST(NZynFileOpenTest, AnUnknownEncryptionTypeFailsTheOpen) {
    Bytes image = BinaryImage(HeaderWriter(1002, 6000, 2));
    NZynFile file;
    EXPECT_FALSE(OpenImage(file, image));
    EXPECT_EQ(file.GetLastErrorID(), 1);
    EXPECT_STREQ(file.GetLastErrorString(), "Encryption type is not supported");
}

TEST(NZynFileOpenTest, EncryptedFilesAreCheckedWhenAsked) {
    TempFolder folder;
    std::string path = folder.File("secret.zyn");
    NZynFile writer;
    ASSERT_TRUE(writer.Create(Name(path), true, true, nullptr));
    WriteOneField(writer);
    ASSERT_TRUE(writer.Close());
    Bytes image = ReadAll(path);
    NZynFile file;
    ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), true, true, nullptr));
    EXPECT_TRUE(file.IsEncrypted());
    EXPECT_EQ(file.FieldReadI("A", 0), 5);

    // One flipped bit near the end of the file, inside what the check covers, is enough for a
    // checked open to fail with code 6.
    image[image.size() - 10] ^= 0x40;
    EXPECT_FALSE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), true, true, nullptr));
    EXPECT_EQ(file.GetLastErrorID(), 6);
    // Unchecked, the damaged block reads as whatever it deciphers to, or not at all; never past the data.
    file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr);
}

TEST(NZynFileOpenTest, SectionsAreSelectedOneAtATime) {
    Bytes image = BinaryImage(WriteOneField);
    NZynFile file;
    ASSERT_TRUE(OpenImage(file, image, false));
    EXPECT_EQ(file.GetCurrentSection(), -1);
    EXPECT_EQ(file.FieldGetCount(), 0);
    // The image has only section 0, so index 1 is out of range and gives code 7.
    EXPECT_FALSE(file.SelectSection(1));
    EXPECT_EQ(file.GetLastErrorID(), 7);
    ASSERT_TRUE(file.SelectMainSection());
    EXPECT_EQ(file.GetCurrentSection(), 0);
    EXPECT_EQ(file.FieldReadI("A", 0), 5);
    // The failed selection above left code 7 behind. Clearing it first lets the -1 below prove
    // that selecting while a section is already open is refused without reporting an error.
    file.GetError().ClearError();
    EXPECT_FALSE(file.SelectMainSection());
    EXPECT_EQ(file.GetLastErrorID(), -1);
    // Ending the section makes selection possible again, and the records are then read afresh from
    // the start of the section.
    file.EndSection();
    EXPECT_EQ(file.FieldGetCount(), 0);
    ASSERT_TRUE(file.SelectMainSection());
    EXPECT_EQ(file.FieldReadI("A", 0), 5);
}

// Damage done to the records of an image with one record "A" (holding the integer 5 and a block with the
// record "B") after the preamble, and the reads that show it.
TEST(NZynFileOpenTest, RecordsThatDoNotFitWhereTheyLieAreCorrupted) {
    const Bytes valid = HandImage({{"A", IntValue(5), 1, true, {{"B", IntValue(6), 1, false, {}}}}});
    const size_t a = ZynFormat::PreambleSize;
    // A record starts with a 13-byte header: the end offset at +0, the value count at +4, the
    // value length at +8 and one more byte. The one-letter name sits at +13 and the type letter at
    // +14, followed by a four-byte integer. Record "B" inside the block of "A" thus begins at a +
    // 13 + 1 + 5 = a + 19.
    const size_t b = a + 13 + 1 + 5;
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        bool selects;
    };
    // End offsets count from the start of the file, so the value a makes the record end where it
    // begins, and valid.size() - 5 leaves five bytes, fewer than a record header needs. Damage to
    // "A" is found when the section is selected. Damage to "B" is found only when its block is
    // opened, so those cases still select.
    const Case cases[] = {
        {"end offset past the file", a, 100000, false},
        {"end offset pointing back", a, static_cast<uint32_t>(a), false},
        {"end offset inside the header", a, static_cast<uint32_t>(a + 5), false},
        {"end offset leaving no room for the next record", a, static_cast<uint32_t>(valid.size() - 5), false},
        {"value count beyond the values", a + 4, 3, false},
        {"value count of 4 billion", a + 4, 0xFFFFFFFFu, false},
        {"value length past the record", a + 8, 4000, false},
        {"value length past the file", a + 8, 0xFFFFFFF0u, false},
        {"unknown type letter", a + 14, 'Q', false},
        {"inner end offset past the outer record", b, 100000, true},
        {"inner end offset pointing back", b, static_cast<uint32_t>(a), true},
        {"inner value length past its record", b + 8, 60, true},
    };
    // A limit of 0 makes the reader fetch records one by one instead of buffering them. Both paths
    // have their own bounds to keep, so each case runs through both.
    for (int64_t limit : {ZynFormat::ReadBufferLimit, int64_t{0}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (limit == 0 ? " (record by record)" : ""));
            Bytes image = valid;
            // The type letter is a single byte. Writing 32 bits there would also overwrite the
            // integer behind it and test a different kind of damage.
            if (c.at == a + 14) {
                image.at(c.at) = static_cast<unsigned char>(c.value);
            } else {
                Set32(image, c.at, c.value);
            }
            NZynFile file;
            // The limit has to be set before the open, because the open already selects the
            // section and reads its records.
            file.SetReadBufferLimit(limit);
            EXPECT_EQ(OpenImage(file, image), c.selects);
            if (!c.selects) {
                EXPECT_EQ(file.GetLastErrorID(), 0);
                EXPECT_EQ(file.GetCurrentSection(), -1);
                continue;
            }
            // The outer record is intact, so its integer can be read. Only stepping into the block
            // meets the damage, and that must fail with code 0.
            ASSERT_TRUE(file.FieldReadBegin("A"));
            EXPECT_EQ(file.FieldReadI(), 5);
            EXPECT_FALSE(file.FieldReadBlockBegin());
            EXPECT_EQ(file.GetLastErrorID(), 0);
            // The reader stays in the block where it was.
            file.FieldReadEnd();
            EXPECT_EQ(file.FieldGetInstanceCount("A"), 1);
        }
    }
    // The undamaged image is the control: it opens and "B" can be read, so the refusals above come
    // from the damage and not from the way the image was built.
    NZynFile file;
    ASSERT_TRUE(OpenImage(file, valid));
    ASSERT_TRUE(file.FieldReadBegin("A"));
    ASSERT_TRUE(file.FieldReadBlockBegin());
    EXPECT_EQ(file.FieldReadI("B", 0), 6);
}

TEST(NZynFileOpenTest, StringsRunningPastTheirRecordAreCorrupted) {
    Bytes text{'S'};
    // The string claims 10 characters but only 5 follow, so it would run past the end of its
    // record. The open itself must notice this, before anyone asks for the value.
    Put32(text, 10);
    text.insert(text.end(), {'s', 'h', 'o', 'r', 't'});
    Bytes image = HandImage({{"S", text, 1, false, {}}});
    NZynFile file;
    EXPECT_FALSE(OpenImage(file, image));
    EXPECT_EQ(file.GetLastErrorID(), 0);
}

// Both formats nest 250 blocks deep and must stop at the same limit, which bounds the depth a file
// can force on the reader. The text form closes all its blocks on one last line.
TEST(NZynFileOpenTest, NestingStopsAt199Blocks) {
    Bytes binary = HandImage({NestedChain(250)});
    std::string text = "; ZYN 6.0.0 project file\n";
    for (int i = 0; i < 250; ++i) {
        text += "N: {\n";
    }
    text += std::string(250, '}');
    for (const Bytes& image : {binary, TextBytes(text)}) {
        NZynFile file;
        ASSERT_TRUE(OpenImage(file, image));
        int depth = 0;
        // At the 200th level FieldReadBegin still finds the record, but FieldReadBlockBegin
        // refuses and ends the loop, so depth counts only the blocks really opened and comes to
        // 199.
        while (file.FieldReadBegin("N") && file.FieldReadBlockBegin()) {
            ++depth;
        }
        EXPECT_EQ(depth, 199);
        EXPECT_EQ(file.GetLastErrorID(), 0);
        // One FieldReadBlockEnd for each opened block leads back out, and the reader must still be
        // usable there despite the refusal deep inside.
        for (int i = 0; i < depth; ++i) {
            file.FieldReadBlockEnd();
        }
        EXPECT_EQ(file.FieldGetInstanceCount("N"), 1);
    }
}

TEST(NZynFileOpenTest, AsciiBlocksOpenOnlyAtTheirOwnBraces) {
    // Positions spelled out in the text ("N@") could point many records at one block, or a block into
    // itself; only the braces of a block's own lines open blocks.
    const std::string head = "; ZYN 6.0.0 project file\n";
    const std::string ownLine = std::to_string(head.size());
    // The head is 25 characters long, so "A" names position 25, the start of its own line. "B"
    // names a position far beyond the text. The lines of "A" and "B" take 9 and 13 characters, so
    // "C" starts at head + 22, its brace is at head + 27, and head + 28, named by "E", is just
    // inside the block of "C".
    const std::string text = head + "A: 1 " + ownLine + "@\n" + "B: 2 999999@\n" + "C: 3 {\n" + "    D: 4\n" +
                             "}\n" + "E: 5 " + std::to_string(head.size() + 28) + "@\n";
    NZynFile file;
    ASSERT_TRUE(OpenImage(file, TextBytes(text)));
    for (const char* name : {"A", "B", "E"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(file.FieldReadBegin(name));
        // The spelled-out position is not counted as a value, so only the number before it
        // remains.
        EXPECT_EQ(file.FieldReadGetCount(), 1);
        EXPECT_FALSE(file.FieldReadIsBlock());
        EXPECT_FALSE(file.FieldReadBlockBegin());
        file.FieldReadEnd();
    }
    ASSERT_TRUE(file.FieldReadBegin("C"));
    EXPECT_EQ(file.FieldReadI(), 3);
    ASSERT_TRUE(file.FieldReadBlockBegin());
    EXPECT_EQ(file.FieldReadI("D", 0), 4);
    // Ignored positions are not errors, in contrast to a damaged binary block, which sets code 0.
    EXPECT_EQ(file.GetLastErrorID(), -1);
}

} // namespace
