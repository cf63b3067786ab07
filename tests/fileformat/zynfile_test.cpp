// Tests of NZynFile's creation of binary, ASCII and encrypted files: preamble, banner, header extension,
// names, replaced files, the encrypted layout and the reporting of files that could not be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "common/filebytes.h"
#include "fileformat/checksumstream.h"
#include "fileformat/encryptedstream.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynfilestream.h"
#include "fileformat/zynformat.h"

using namespace zyn;

namespace {

// Creates files with NZynFile and compares what reached the disk with the layout expected byte by
// byte or line by line. The usual path is to set a fixed creation time, call CreateExact, write a
// few fields, close, read the whole file and walk its records with ReadRecord and ReadList, whose
// offsets lead from one structure to the next. The time has to be set before CreateExact, which
// keeps it, while Create replaces it with the clock. Further tests cover names, replaced files,
// the state before and after Close, time stamps and failed writes.
NZynTimeStamp FixedTime() {
    NZynTimeStamp time;
    time.year = 2004;
    time.month = 12;
    time.day = 13;
    time.hour = 9;
    time.minute = 5;
    time.second = 7;
    time.millisecond = 42;
    return time;
}

class NZynFileCreateTest : public ::testing::Test {
protected:
    // Creates the file with a fixed creation time and closes it.
    Bytes CreateFixed(const std::string& path, bool binary, bool encrypted, NZynHeaderInfo* info) {
        NZynFile file;
        file.SetCreationTime(FixedTime());
        EXPECT_TRUE(file.CreateExact(Name(path), binary, encrypted, info));
        // Closing comes before reading, since the end of the file is written only then and
        // buffered bytes may not be on disk earlier.
        EXPECT_TRUE(file.Close());
        return ReadAll(path);
    }
    TempFolder folder;
};

TEST_F(NZynFileCreateTest, BinaryFilesBeginWithThe27BytePreamble) {
    struct Case {
        int32_t requested;
        int32_t version;
        uint32_t inPreamble;
    };
    // The preamble and the header extension can differ: for 5800 the preamble says 3000 and only
    // the extension holds 5800. The unsupported 1234 is replaced by 6000, which is also stored
    // back into the caller's info.
    const Case cases[] = {{6000, 6000, 6000}, {5800, 5800, 3000}, {1234, 6000, 6000}};
    for (const Case& c : cases) {
        std::string path = folder.File("preamble.zyn");
        NZynHeaderInfo info;
        info.version = c.requested;
        Bytes bytes = CreateFixed(path, true, false, &info);
        EXPECT_EQ(info.version, c.version);
        ASSERT_GT(bytes.size(), 27u);
        // 20 bytes of magic and these three make 23; the version takes the next four, so the first
        // record starts at 27.
        Bytes expected(ZynFormat::BinaryMagic, ZynFormat::BinaryMagic + 20);
        expected.insert(expected.end(), {0x00, 0x1A, 0x00});
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 23), expected);
        EXPECT_EQ(Get32(bytes, 23), c.inPreamble) << c.requested;
        Record extension = ReadRecord(bytes, 27);
        ASSERT_EQ(extension.name, "ZYNHeaderExtension");
        std::vector<Record> fields = ReadList(bytes, extension.blockAt);
        ASSERT_GE(fields.size(), 2u);
        // Field 1 is ZYNVersion. Its value begins with a one-byte type letter, so the number is
        // read one byte further on.
        EXPECT_EQ(Get32(bytes, fields[1].valuesAt + 1), static_cast<uint32_t>(c.version)) << c.requested;
    }
}

TEST_F(NZynFileCreateTest, TheHeaderExtensionHoldsItsFieldsInOrder) {
    struct Case {
        bool camera;
        const char* mode;
        std::vector<std::string> names;
    };
    const std::vector<std::string> plain = {"ZYNHeaderVersion", "ZYNVersion", "EncryptionType",
                                            "CreationTimeStamp", "Creator"};
    const std::vector<std::string> withCamera = {"ZYNHeaderVersion",  "ZYNVersion",
                                                 "EncryptionType",    "CurrentCameraResolution",
                                                 "CreationTimeStamp", "Creator"};
    // The camera block needs both the flag and a resolution mode that is not empty. The second
    // case sets the flag with an empty mode and must give the same fields as no camera at all.
    const Case cases[] = {{false, "Custom", plain}, {true, "", plain}, {true, "Custom", withCamera}};
    for (const Case& c : cases) {
        std::string path = folder.File("header.zyn");
        NZynHeaderInfo info;
        info.hasCameraResolution = c.camera;
        info.cameraName = "Producer Perspective";
        info.cameraResolutionMode = c.mode;
        info.cameraResolutionW = 640;
        info.cameraResolutionH = 480.5;
        Bytes bytes = CreateFixed(path, true, false, &info);

        Record extension = ReadRecord(bytes, 27);
        // The extension has no values of its own; everything it holds is in its nested block.
        EXPECT_EQ(extension.count, 0u);
        std::vector<Record> fields = ReadList(bytes, extension.blockAt);
        ASSERT_EQ(Names(fields), c.names);
        EXPECT_EQ(Get32(bytes, fields[0].valuesAt + 1), 1002u);
        EXPECT_EQ(Get32(bytes, fields[1].valuesAt + 1), 6000u);
        EXPECT_EQ(Get32(bytes, fields[2].valuesAt + 1), 0u);
        if (c.names.size() == 6) {
            std::vector<Record> camera = ReadList(bytes, fields[3].blockAt);
            ASSERT_EQ(Names(camera), (std::vector<std::string>{"CameraName", "CameraResolutionMode",
                                                               "CameraResolutionW", "CameraResolutionH"}));
            EXPECT_EQ(bytes[camera[0].valuesAt], 'S');
            EXPECT_EQ(bytes[camera[2].valuesAt], 'D');
            // The value is a little-endian double after its type letter: the low half is at +1 and
            // the high half at +5. For 480.5 the low half is zero, so the high half, 0x407E0800,
            // is the one that tells.
            EXPECT_EQ(Get32(bytes, camera[3].valuesAt + 5), 0x407E0800u);
        }
        // Counted from the end, because the optional camera block shifts the positions from the
        // front: the stamp is field 3 without it and field 4 with it.
        const Record& stampField = fields[fields.size() - 2];
        std::vector<Record> stamp = ReadList(bytes, stampField.blockAt);
        ASSERT_EQ(Names(stamp), (std::vector<std::string>{"Version", "Year", "Month", "Day", "Hour", "Minute",
                                                          "Second", "Millisecond"}));
        // The stamp's own version comes first, then the parts of FixedTime in the order of the
        // names above.
        const uint32_t stampValues[] = {1000, 2004, 12, 13, 9, 5, 7, 42};
        for (size_t i = 0; i < stamp.size(); ++i) {
            EXPECT_EQ(bytes[stamp[i].valuesAt], 'I');
            EXPECT_EQ(Get32(bytes, stamp[i].valuesAt + 1), stampValues[i]) << stamp[i].name;
        }
        const Record& creator = fields.back();
        std::string text = "ZYN SDK/ZYN Plugins build 20041213";
        EXPECT_EQ(Get32(bytes, creator.valuesAt + 1), text.size());
        // A string value is a type letter, a four-byte length and the characters without quotes,
        // so the text starts 1 + 4 = 5 bytes in.
        EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(creator.valuesAt) + 5, bytes.end())
                      .substr(0, text.size()),
                  text);
        // Section 0 follows the header extension: here only its identity fields, its empty record and its
        // footer.
        std::vector<Record> section = ReadList(bytes, extension.endOffset);
        EXPECT_EQ(Names(section), (std::vector<std::string>{"FileId", "CreationTime", "Creator"}));
        size_t listEnd = section.back().endOffset + 13u;
        EXPECT_EQ(Bytes(bytes.begin() + section.back().endOffset, bytes.begin() + listEnd), Bytes(13, 0));
        // After the list come 16 bytes of check block, 1 to 16 zero bytes up to a multiple of 16,
        // then 128 + 16 = 144 bytes of block and marker. With listEnd 1000 the check block ends at
        // 1016, the zeros reach 1024 and the file has 1168 bytes. With listEnd 1008 it ends at
        // 1024, already a multiple, and a full 16 zeros follow.
        EXPECT_EQ(bytes.size(), (listEnd + 16) / 16 * 16 + 16 + 144);
    }
}

TEST_F(NZynFileCreateTest, AsciiFilesBeginWithTheBannerAndHeaderExtension) {
    std::string path = folder.File("ascii.zyn");
    NZynHeaderInfo info;
    info.version = 5800;
    info.hasCameraResolution = true;
    info.cameraName = "Cam";
    info.cameraResolutionMode = "Fixed";
    info.cameraResolutionW = 720;
    info.cameraResolutionH = 486;
    NZynFile file;
    file.SetCreationTime(FixedTime());
    // Encryption is asked for but applies only to binary files: the call succeeds and the file is
    // plain text, as the two queries below confirm.
    ASSERT_TRUE(file.CreateExact(Name(path), false, true, &info));
    EXPECT_FALSE(file.IsBinary());
    EXPECT_FALSE(file.IsEncrypted());
    file.FieldWriteBegin("Scene");
    file.FieldWriteS("Model::Cube");
    file.FieldWriteEnd();
    ASSERT_TRUE(file.Close());
    std::string text = ReadText(path);
    std::string expectedStart = "; ZYN 5.8.0 project file\n";
    ASSERT_EQ(text.substr(0, expectedStart.size()), expectedStart);
    size_t rule = text.find("; " + std::string(52, '-') + "\n\n");
    ASSERT_NE(rule, std::string::npos);
    // Two notice lines between the title and the rule.
    std::string notices = text.substr(expectedStart.size(), rule - expectedStart.size());
    EXPECT_EQ(std::count(notices.begin(), notices.end(), '\n'), 2);
    EXPECT_EQ(notices[0], ';');
    // The offset skips "; ", the 52 dashes and both line ends. Compared with a binary file, the
    // text has no EncryptionType and no FileId, and the whole-number camera sizes are printed
    // without a decimal point.
    EXPECT_EQ(text.substr(rule + 2 + 52 + 2), "ZYNHeaderExtension:  {\n"
                                              "    ZYNHeaderVersion: 1002\n"
                                              "    ZYNVersion: 5800\n"
                                              "    CurrentCameraResolution:  {\n"
                                              "        CameraName: \"Cam\"\n"
                                              "        CameraResolutionMode: \"Fixed\"\n"
                                              "        CameraResolutionW: 720\n"
                                              "        CameraResolutionH: 486\n"
                                              "    }\n"
                                              "    CreationTimeStamp:  {\n"
                                              "        Version: 1000\n"
                                              "        Year: 2004\n"
                                              "        Month: 12\n"
                                              "        Day: 13\n"
                                              "        Hour: 9\n"
                                              "        Minute: 5\n"
                                              "        Second: 7\n"
                                              "        Millisecond: 42\n"
                                              "    }\n"
                                              "    Creator: \"ZYN SDK/ZYN Plugins build 20041213\"\n"
                                              "}\n"
                                              "CreationTime: \"2004-12-13 09:05:07:042\"\n"
                                              "Creator: \"ZYN SDK/ZYN Plugins build 20041213\"\n"
                                              "Scene: \"Model::Cube\"\n");
}

TEST_F(NZynFileCreateTest, NamesAreCompletedUnlessCreatedExactly) {
    struct Case {
        const char* given;
        bool exact;
        const char* created;
        const char* shortName;
    };
    // The ending .zyn is recognised in any letter case and .tmp is left alone, while another
    // ending such as .txt stays and gets .zyn after it. In all these cases the short name is the
    // name as given, so it lacks only an ending that the call itself added.
    const Case cases[] = {
        {"scene", false, "scene.zyn", "scene"},
        {"scene.ZYN", false, "scene.ZYN", "scene.ZYN"},
        {"notes.txt", false, "notes.txt.zyn", "notes.txt"},
        {"saving.tmp", false, "saving.tmp", "saving.tmp"},
        {"exact", true, "exact", "exact"},
    };
    for (const Case& c : cases) {
        std::string given = folder.File(c.given);
        NZynFile file;
        ASSERT_TRUE(c.exact ? file.CreateExact(Name(given), true, false, nullptr)
                            : file.Create(Name(given), true, false, nullptr))
            << c.given;
        std::string created = folder.File(c.created);
        EXPECT_EQ(std::string(file.GetFileName().Buffer()), created) << c.given;
        EXPECT_EQ(std::string(file.GetFullFileName().Buffer()), created) << c.given;
        EXPECT_EQ(std::string(file.GetShortFileName().Buffer()), c.shortName) << c.given;
        EXPECT_EQ(std::string(file.GetFolder().Buffer()), folder.path) << c.given;
        EXPECT_TRUE(file.Close());
        EXPECT_TRUE(std::filesystem::exists(created)) << c.given;
        std::filesystem::remove(created);
    }
}

TEST_F(NZynFileCreateTest, CreateReplacesTheFileAndTheProjectFormOfTheScene) {
    std::string scene = folder.File("scene.zyn");
    std::string side = folder.File("scene.zyd");
    auto prepare = [&](bool otherFile) {
        // The old scene is made much larger than the new one, so a file size below 5000 proves
        // that the old content was cut off and not just overwritten at the front.
        WriteAll(scene, Bytes(5000, 'x'));
        // If the folder is still there from an earlier step, this leaves it as it is without an
        // error.
        std::filesystem::create_directory(side);
        WriteAll(side + "/Project.txt", Bytes(3, 't'));
        WriteAll(side + "/Project.bin", Bytes(3, 'b'));
        if (otherFile) {
            WriteAll(side + "/notes.txt", Bytes(3, 'n'));
        }
    };

    prepare(false);
    NZynFile exact;
    ASSERT_TRUE(exact.CreateExact(Name(scene), true, false, nullptr));
    EXPECT_TRUE(exact.Close());
    // CreateExact replaces only the named file and leaves the project folder beside it alone.
    EXPECT_TRUE(std::filesystem::exists(side + "/Project.txt"));
    EXPECT_LT(std::filesystem::file_size(scene), 5000u);

    NZynFile file;
    // Given without its ending, the name is first completed to scene.zyn, and the project folder
    // that goes with that name is then removed. It can go as a whole because it held nothing but
    // the two project files.
    ASSERT_TRUE(file.Create(Name(folder.File("scene")), true, false, nullptr));
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(std::filesystem::exists(side));

    prepare(true);
    ASSERT_TRUE(file.Create(Name(scene), true, false, nullptr));
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(std::filesystem::exists(side + "/Project.txt"));
    EXPECT_FALSE(std::filesystem::exists(side + "/Project.bin"));
    // A file that does not belong to the project form is kept, and with it the folder; only the
    // two project files are deleted.
    EXPECT_TRUE(std::filesystem::exists(side + "/notes.txt"));
}

TEST_F(NZynFileCreateTest, CreateReadsTheClockAndCreateExactKeepsTheTime) {
    NZynFile file;
    file.SetCreationTime(FixedTime());
    ASSERT_TRUE(file.Create(Name(folder.File("clock")), false, false, nullptr));
    // The stamp set above says 2004, so a year from 2024 on can only have come from the clock.
    // This relies on the computer's clock being roughly right.
    EXPECT_GE(file.GetCreationTime().year, 2024);
    EXPECT_GE(file.GetCreationTime().month, 1);
    EXPECT_LE(file.GetCreationTime().month, 12);
    EXPECT_TRUE(file.Close());

    // Has to be set again, because Create has put the clock's time in place of the earlier stamp.
    file.SetCreationTime(FixedTime());
    ASSERT_TRUE(file.CreateExact(Name(folder.File("kept.zyn")), false, false, nullptr));
    EXPECT_EQ(file.GetCreationTime().year, 2004);
    EXPECT_EQ(file.GetCreationTime().millisecond, 42);
    EXPECT_TRUE(file.Close());
}

TEST_F(NZynFileCreateTest, QueriesDuringAndAfterWriting) {
    NZynFile file;
    NZynHeaderInfo info;
    info.version = 5800;
    ASSERT_TRUE(file.Create(Name(folder.File("q")), true, true, &info));
    EXPECT_TRUE(file.IsBinary());
    EXPECT_TRUE(file.IsEncrypted());
    EXPECT_FALSE(file.IsByteSwapped());
    EXPECT_TRUE(file.IsVersion2000OrLater());
    EXPECT_EQ(file.GetVersion(), 5800);
    EXPECT_EQ(file.GetOpenMode(), NZynFile::OpenCreated);
    EXPECT_EQ(file.GetFieldMode(), NZynFile::FieldModeWriting);
    // Section 0 exists as soon as the file is created, without any call to begin it.
    EXPECT_EQ(file.GetSectionCount(), 1);
    EXPECT_EQ(file.GetCurrentSection(), 0);
    EXPECT_EQ(file.GetSectionVersion(0), 5800);
    // An index outside the sections, above or below, gives 0 rather than an error.
    EXPECT_EQ(file.GetSectionVersion(1), 0);
    EXPECT_EQ(file.GetSectionVersion(-1), 0);
    EXPECT_TRUE(file.Close());
    // Closing puts the object back to its defaults: version 6000 instead of the 5800 just written,
    // read-only, neither binary nor encrypted, no section and no names. Whatever a caller wants to
    // know about the file has to be asked before Close.
    EXPECT_EQ(file.GetVersion(), 6000);
    EXPECT_EQ(file.GetOpenMode(), NZynFile::OpenReadOnly);
    EXPECT_FALSE(file.IsBinary());
    EXPECT_FALSE(file.IsEncrypted());
    EXPECT_EQ(file.GetSectionCount(), 0);
    EXPECT_EQ(file.GetCurrentSection(), -1);
    EXPECT_TRUE(file.GetFileName().IsEmpty());
    EXPECT_TRUE(file.GetFullFileName().IsEmpty());
}

TEST(NZynTimeStampTest, StartsClearedAndSetLocalClockRefusesWhatIsNoDateAndTime) {
    NZynTimeStamp cleared;
    EXPECT_EQ(cleared.year + cleared.month + cleared.day + cleared.hour + cleared.minute + cleared.second +
                  cleared.millisecond,
              0);
    // A cleared stamp has month 0 and day 0, which is no date.
    EXPECT_FALSE(cleared.SetLocalClock());
    // Only stamps that no system accepts: the test never changes the computer's clock.
    struct Case {
        const char* what;
        // A pointer to a member lets each row name the one field it spoils.
        int32_t NZynTimeStamp::*field;
        int32_t value;
    };
    const Case cases[] = {{"month 13", &NZynTimeStamp::month, 13},
                          {"February 30", &NZynTimeStamp::day, 30},
                          {"hour 24", &NZynTimeStamp::hour, 24},
                          {"minute 60", &NZynTimeStamp::minute, 60},
                          {"negative second", &NZynTimeStamp::second, -1},
                          {"millisecond 1000", &NZynTimeStamp::millisecond, 1000}};
    for (const Case& c : cases) {
        NZynTimeStamp stamp = FixedTime();
        // The base is 10 February 2004, a valid date, so a refusal is due to the single field set
        // below. February matters for day 30: even in the leap year 2004 it ends on the 29th.
        stamp.month = 2;
        stamp.day = 10;
        stamp.*c.field = c.value;
        EXPECT_FALSE(stamp.SetLocalClock()) << c.what;
    }
}

TEST(NZynFileVersionTest, SplitVersionDividesByThousandsAndHundreds) {
    struct Case {
        int version;
        int major;
        int minor;
        int revision;
    };
    // 6203 gives 6203 / 1000 = 6, then 203 / 100 = 2 and the remainder 3. In 4050 the remainder 50
    // is below 100, so the minor number is 0 and the revision takes two digits.
    const Case cases[] = {
        {6000, 6, 0, 0}, {5800, 5, 8, 0}, {6203, 6, 2, 3}, {2001, 2, 0, 1}, {4050, 4, 0, 50}};
    for (const Case& c : cases) {
        // Starts at -1, which no row expects, so a result that was never set would show.
        int major = -1;
        int minor = -1;
        int revision = -1;
        NZynFile::SplitVersion(c.version, major, minor, revision);
        EXPECT_EQ(major, c.major) << c.version;
        EXPECT_EQ(minor, c.minor) << c.version;
        EXPECT_EQ(revision, c.revision) << c.version;
    }
}

TEST_F(NZynFileCreateTest, SectionZeroFollowsTheHeaderAndEndsWithItsEmptyRecord) {
    std::string path = folder.File("records.zyn");
    NZynFile file;
    ASSERT_TRUE(file.CreateExact(Name(path), true, false, nullptr));
    file.FieldWriteBegin("Objects");
    file.FieldWriteBlockBegin();
    file.FieldWriteBegin("Model");
    file.FieldWriteS("Model::Cube");
    file.FieldWriteEnd();
    file.FieldWriteBlockEnd();
    file.FieldWriteEnd();
    ASSERT_TRUE(file.Close());
    Bytes bytes = ReadAll(path);
    // In a plain file no empty record stands between the header extension and section 0, so one
    // list read from byte 27 holds both. An encrypted file does have one there, and its sections
    // cannot be reached this way.
    std::vector<Record> top = ReadList(bytes, 27);
    ASSERT_EQ(Names(top), (std::vector<std::string>{"ZYNHeaderExtension", "FileId", "CreationTime", "Creator",
                                                    "Objects"}));
    EXPECT_EQ(Names(ReadList(bytes, top[4].blockAt)), std::vector<std::string>{"Model"});
    // The empty record, then the footer: check block, zero bytes to a multiple of 16, block and marker.
    size_t listEnd = top[4].endOffset + 13u;
    EXPECT_EQ(bytes.size(), (listEnd + 16) / 16 * 16 + 16 + 144);
}

TEST_F(NZynFileCreateTest, EncryptedFilesHideTheSectionsBehindTwofishAndEndWithTheCrc) {
    std::string path = folder.File("secret.zyn");
    NZynFile file;
    file.SetCreationTime(FixedTime());
    ASSERT_TRUE(file.CreateExact(Name(path), true, true, nullptr));
    file.FieldWriteBegin("Hidden");
    file.FieldWriteS("Model::Cube");
    file.FieldWriteEnd();
    ASSERT_TRUE(file.Close());
    Bytes bytes = ReadAll(path);

    // Plain part: preamble, header extension with EncryptionType 1, the empty record, the random block.
    Record extension = ReadRecord(bytes, 27);
    ASSERT_EQ(extension.name, "ZYNHeaderExtension");
    std::vector<Record> fields = ReadList(bytes, extension.blockAt);
    ASSERT_EQ(fields[2].name, "EncryptionType");
    EXPECT_EQ(Get32(bytes, fields[2].valuesAt + 1), 1u);
    // Here the plain part is a list of its own, ended by 13 zero bytes; in a plain file section 0
    // follows at once.
    EXPECT_EQ(Bytes(bytes.begin() + extension.endOffset, bytes.begin() + extension.endOffset + 13),
              Bytes(13, 0));
    size_t randomAt = extension.endOffset + 13;
    size_t dataStart = randomAt + ZynFormat::RandomBlockSize;
    ASSERT_GT(bytes.size(), dataStart + 4);
    // Between the random block and the 4 checksum bytes the enciphered data fills whole 16-byte
    // blocks.
    EXPECT_EQ((bytes.size() - 4 - dataStart) % 16, 0u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("Hidden"), std::string::npos);

    // The whole file, its last 4 bytes included, gives the CRC residue.
    EXPECT_EQ(NZynChecksumStream::Update(0xFFFFFFFFu, bytes.data(), bytes.size()),
              NZynChecksumStream::Residue);
    NZynFileStream base;
    ASSERT_TRUE(base.Open(Name(path), NString("rb")));
    NZynChecksumStream checksum(0, &base, NZynFileStream::ModeReading, false);
    EXPECT_TRUE(checksum.Check());

    // Deciphered with the key from the random block, the data is section 0 at positions that continue
    // from the data start.
    unsigned char key[16];
    ZynFormat::KeyFromRandomBlock(bytes.data() + randomAt, key);
    Bytes cipherText(bytes.begin() + static_cast<long>(dataStart), bytes.end() - 4);
    // The plain part is kept in front of the deciphered data, so that an offset in this buffer is
    // the same as in the file. ReadList depends on that, since the record offsets go on counting
    // from the start of the file.
    Bytes plainFile(bytes.begin(), bytes.begin() + static_cast<long>(dataStart));
    {
        // The checksum is left off, as it is added after enciphering and is not part of the cipher
        // blocks.
        Bytes inner(bytes.begin(), bytes.end() - 4);
        NZynEncryptedStream reader(key, static_cast<int64_t>(dataStart), new MemoryStream(inner),
                                   NZynFileStream::ModeReading, true);
        Bytes plain(cipherText.size());
        // The reader takes positions in the whole file, so the first deciphered byte is at
        // dataStart and not at 0.
        ASSERT_EQ(reader.SeekTo(static_cast<int64_t>(dataStart)), 0);
        ASSERT_EQ(reader.Read(plain.data(), static_cast<int>(plain.size())), static_cast<int>(plain.size()));
        plainFile.insert(plainFile.end(), plain.begin(), plain.end());
    }
    std::vector<Record> section = ReadList(plainFile, dataStart);
    ASSERT_EQ(Names(section), (std::vector<std::string>{"FileId", "CreationTime", "Creator", "Hidden"}));
    EXPECT_EQ(plainFile[section[3].valuesAt], 'S');
    // The section's list ends with its own empty record inside the enciphered part, just as in a
    // plain file.
    EXPECT_EQ(Bytes(plainFile.begin() + section[3].endOffset, plainFile.begin() + section[3].endOffset + 13),
              Bytes(13, 0));
}

TEST_F(NZynFileCreateTest, FilesThatCannotBeWrittenWholeAreNeverReportedAsWritten) {
    // On Linux this device can be opened, but writing to it fails for lack of space, which gives a
    // full disk without filling one.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    struct Case {
        bool binary;
        bool encrypted;
    };
    const Case cases[] = {{true, false}, {false, false}, {true, true}};
    for (const Case& c : cases) {
        NZynFile file;
        // Creation may already fail if the header reaches the device at once. That is accepted as
        // long as the reason is reported, and the rest of the round is then skipped.
        if (!file.CreateExact(NString("/dev/full"), c.binary, c.encrypted, nullptr)) {
            EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorNoSpace)
                << file.GetLastErrorString() << c.binary << c.encrypted;
            continue;
        }
        file.FieldWriteBegin("Data");
        file.FieldWriteI(1);
        file.FieldWriteEnd();
        // If creation went through, the bytes were still held in a buffer, and Close is the last
        // point at which the failure can be seen. A caller therefore has to check the result of
        // Close before counting on the file.
        EXPECT_FALSE(file.Close()) << c.binary << c.encrypted;
        EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorNoSpace);

        // The same object then writes a good file.
        TempFolder good;
        ASSERT_TRUE(file.Create(Name(good.File("good")), c.binary, c.encrypted, nullptr));
        // A successful Create clears the earlier error: -1 stands for none.
        EXPECT_EQ(file.GetLastErrorID(), -1);
        EXPECT_TRUE(file.Close());
    }
}

// The text names the file and the system's reason.
TEST_F(NZynFileCreateTest, AFileThatCannotBeCreatedSetsCode4) {
    NZynFile file;
    // The folder "missing" does not exist, and Create does not make it.
    std::string path = folder.File("missing/scene.zyn");
    EXPECT_FALSE(file.Create(Name(path), true, false, nullptr));
    EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorNotCreated);
    EXPECT_EQ(std::string(file.GetLastErrorString()),
              "Unable to create file " + path + ": No such file or directory");
    file.FieldWriteBegin("A");
    // Writing a field with no file open does not replace the code, so the first cause can still be
    // read afterwards.
    EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorNotCreated);
    // With nothing open there is nothing left to fail, so Close gives true even after the failed
    // Create; its result alone does not show that a file exists.
    EXPECT_TRUE(file.Close());
}

} // namespace
