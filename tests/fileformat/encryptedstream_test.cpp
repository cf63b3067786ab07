// Tests of NZynEncryptedStream: block layout, the one-block cache, Twofish itself and failure reporting.
#include <gtest/gtest.h>

#include <numeric>

#include "common/filebytes.h"
#include "fileformat/encryptedstream.h"
#include "fileformat/zynfilestream.h"

using namespace zyn;

namespace {

// Sixteen bytes make a 128-bit Twofish key. Writers and readers must share it, or the blocks would
// decrypt to other bytes.
const unsigned char TestKey[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                   0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

// A data start that is not a multiple of 16, as in real files.
constexpr int64_t DataStart = 10;

// GoogleTest builds a new fixture for each test, so no file content carries over between tests.
// Within a test, data passes from a writer to a later reader only through the file at path.
class NZynEncryptedStreamTest : public ::testing::Test {
protected:
    // A file with DataStart plain bytes, and an encrypted stream over it for writing.
    NZynEncryptedStream* CreateWriter() {
        // The head goes through the plain stream first, which leaves the file position at
        // DataStart when the encrypted stream takes over. The mode "w+b" also permits reading,
        // needed when a write returns to a block already on disk. The caller owns the returned
        // stream.
        NZynFileStream* base = new NZynFileStream();
        EXPECT_TRUE(base->Open(NString(path.c_str()), NString("w+b")));
        base->Write("plainhead!", static_cast<int>(DataStart));
        return new NZynEncryptedStream(TestKey, DataStart, base, NZynFileStream::ModeWriting, true);
    }
    NZynEncryptedStream* OpenReader(const char* modeText = "rb") {
        // Only a mode text starting with "r+" gives a writing stream, and it keeps the file's
        // present content; others give a reading one. EXPECT is used because ASSERT cannot return
        // from a function with a result.
        NZynFileStream* base = new NZynFileStream();
        EXPECT_TRUE(base->Open(NString(path.c_str()), NString(modeText)));
        base->SeekTo(DataStart);
        int mode = modeText[0] == 'r' && modeText[1] == '+' ? NZynFileStream::ModeWriting
                                                            : NZynFileStream::ModeReading;
        return new NZynEncryptedStream(TestKey, DataStart, base, mode, true);
    }
    // Returns at most maximum bytes, fewer when the data ends first. Zero padding of the last
    // block is included, since the stream hands it out like data. A negative read result is
    // clamped to 0 before the conversion to size_t.
    std::string ReadBack(size_t maximum) {
        std::unique_ptr<NZynEncryptedStream> reader(OpenReader());
        std::string text(maximum, '\0');
        int got = reader->Read(text.data(), static_cast<int>(maximum));
        text.resize(static_cast<size_t>(std::max(got, 0)));
        return text;
    }
    // Must stay declared before path, whose initializer calls it.
    TempFolder folder;
    std::string path = folder.File("enc.bin");
};

TEST_F(NZynEncryptedStreamTest, TwentyBytesBecomeTwoWholeBlocks) {
    std::unique_ptr<NZynEncryptedStream> writer(CreateWriter());
    EXPECT_EQ(writer->Tell(), DataStart);
    EXPECT_EQ(writer->Write("abcdefghijklmnopqrst", 20), 20);
    // The position counts the bytes written, 10 + 20 = 30, not the padded blocks.
    EXPECT_EQ(writer->Tell(), DataStart + 20);
    EXPECT_TRUE(writer->Close());
    writer.reset();

    Bytes file = ReadAll(path);
    // 20 bytes round up to two blocks of 16, so the file holds 10 + 32 = 42 bytes.
    ASSERT_EQ(file.size(), static_cast<size_t>(DataStart + 32));
    EXPECT_EQ(std::string(file.begin(), file.begin() + DataStart), "plainhead!");
    EXPECT_EQ(std::string(file.begin() + DataStart, file.begin() + DataStart + 20).find("abcdef"),
              std::string::npos);

    EXPECT_EQ(ReadBack(64), std::string("abcdefghijklmnopqrst") + std::string(12, '\0'));

    std::unique_ptr<NZynEncryptedStream> reader(OpenReader());
    // Seeking exactly to the end succeeds; the end shows only in the read that follows.
    EXPECT_EQ(reader->SeekTo(DataStart + 32), 0);
    char byte = 0;
    EXPECT_EQ(reader->Read(&byte, 1), 0);
    EXPECT_TRUE(reader->IsEof());
}

TEST_F(NZynEncryptedStreamTest, BlocksAreTwofishInElectronicCodebookMode) {
    const unsigned char zeroKey[16] = {};
    NZynFileStream* base = new NZynFileStream();
    ASSERT_TRUE(base->Open(NString(path.c_str()), NString("w+b")));
    NZynEncryptedStream writer(zeroKey, 0, base, NZynFileStream::ModeWriting, true);
    const unsigned char zeros[32] = {};
    EXPECT_EQ(writer.Write(zeros, 32), 32);
    EXPECT_TRUE(writer.Close());
    // The published Twofish test vector: 128-bit zero key, zero plaintext.
    const Bytes expected = {0x9F, 0x58, 0x9F, 0x5C, 0xF6, 0x12, 0x2C, 0x32,
                            0xB6, 0xBF, 0xEC, 0x2F, 0x2A, 0xE8, 0xC3, 0x5A};
    Bytes file = ReadAll(path);
    ASSERT_EQ(file.size(), 32u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), expected);
    // Equal plaintext blocks must give equal ciphertext; chaining the blocks would make the second
    // differ.
    EXPECT_EQ(Bytes(file.begin() + 16, file.end()), expected);
}

TEST_F(NZynEncryptedStreamTest, WritingIntoAnExistingBlockKeepsItsOtherBytes) {
    std::string original(48, '\0');
    // 48 distinct values, so that a lost or shifted byte shows.
    std::iota(original.begin(), original.end(), 'A');
    {
        std::unique_ptr<NZynEncryptedStream> writer(CreateWriter());
        writer->Write(original.data(), 48);
        EXPECT_TRUE(writer->Close());
    }
    {
        std::unique_ptr<NZynEncryptedStream> updater(OpenReader("r+b"));
        // Offset 21 is byte 5 of the second block, so the write covers bytes 5 to 8 and the other
        // twelve must survive from the file.
        EXPECT_EQ(updater->SeekTo(DataStart + 16 + 5), 0);
        EXPECT_EQ(updater->Write("wxyz", 4), 4);
        EXPECT_TRUE(updater->Close());
    }
    std::string expected = original;
    expected.replace(21, 4, "wxyz");
    EXPECT_EQ(ReadAll(path).size(), static_cast<size_t>(DataStart + 48));
    EXPECT_EQ(ReadBack(48), expected);
}

TEST_F(NZynEncryptedStreamTest, SeekingBackToPatchAHeaderKeepsTheRest) {
    std::string expected(100, '.');
    std::unique_ptr<NZynEncryptedStream> writer(CreateWriter());
    for (int i = 0; i < 100; i += 10) {
        writer->Write("0123456789", 10);
        expected.replace(static_cast<size_t>(i), 10, "0123456789");
    }
    // Back into an earlier block (not the cached one), over a block boundary, then on at the end.
    EXPECT_EQ(writer->SeekTo(DataStart + 12), 0);
    // Offsets 12 to 23: four bytes end block 0 and eight begin block 1.
    EXPECT_EQ(writer->Write("HEADERHEADER", 12), 12);
    expected.replace(12, 12, "HEADERHEADER");
    // Offset 100 is byte 4 of block 6, so bytes 96 to 99 must be kept when "END" is added.
    EXPECT_EQ(writer->SeekTo(DataStart + 100), 0);
    EXPECT_EQ(writer->Write("END", 3), 3);
    expected += "END";
    EXPECT_TRUE(writer->Close());
    writer.reset();
    EXPECT_EQ(ReadBack(103), expected);
}

TEST_F(NZynEncryptedStreamTest, AnEmptyStreamHasNoBlock) {
    std::unique_ptr<NZynEncryptedStream> writer(CreateWriter());
    EXPECT_TRUE(writer->Close());
    writer.reset();
    // Closing without a write adds no padding block.
    EXPECT_EQ(ReadAll(path).size(), static_cast<size_t>(DataStart));
    std::unique_ptr<NZynEncryptedStream> reader(OpenReader());
    char byte = 0;
    EXPECT_EQ(reader->Read(&byte, 1), 0);
    char line[8];
    EXPECT_EQ(reader->ReadLine(line, sizeof(line)), nullptr);
}

TEST_F(NZynEncryptedStreamTest, PrintfWritesTheTerminatorAndReadLineReadsLines) {
    std::unique_ptr<NZynEncryptedStream> writer(CreateWriter());
    // Ten characters, the line feed and the terminating zero make 12.
    EXPECT_EQ(writer->Printf("%s\n", "first line"), 12);
    writer->Write("second\nthird", 12);
    EXPECT_TRUE(writer->Close());
    writer.reset();

    std::unique_ptr<NZynEncryptedStream> reader(OpenReader());
    char line[32];
    ASSERT_NE(reader->ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "first line\n");
    char terminator = 1;
    // The zero that Printf stored lies between the lines and must be consumed before the next line
    // is read.
    EXPECT_EQ(reader->Read(&terminator, 1), 1);
    EXPECT_EQ(terminator, 0);
    // A size of 4 leaves room for three characters and the terminator; the rest of the line stays
    // for the next call.
    ASSERT_NE(reader->ReadLine(line, 4), nullptr);
    EXPECT_STREQ(line, "sec");
    ASSERT_NE(reader->ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "ond\n");
    // The rest of the data is "third" and padding, with no line feed before the data ends.
    EXPECT_EQ(reader->ReadLine(line, sizeof(line)), nullptr);
}

TEST_F(NZynEncryptedStreamTest, OpenByNameFindsTheBlocksPresent) {
    {
        std::unique_ptr<NZynEncryptedStream> writer(CreateWriter());
        writer->Write("0123456789abcdefXYZ", 19);
        EXPECT_TRUE(writer->Close());
    }
    // The base stream is not open yet; Open has to open it and move to DataStart itself.
    NZynEncryptedStream reopened(TestKey, DataStart, new NZynFileStream(), NZynFileStream::ModeClosed, true);
    ASSERT_TRUE(reopened.Open(NString(path.c_str()), NFile::ModeRead, false));
    EXPECT_EQ(reopened.Tell(), DataStart);
    char text[40] = {};
    // 19 bytes were stored as two blocks, so a request for 40 gives 32, the last 13 being padding.
    EXPECT_EQ(reopened.Read(text, 40), 32);
    EXPECT_EQ(std::string(text, 19), "0123456789abcdefXYZ");
    EXPECT_TRUE(reopened.Close());
}

TEST(NZynEncryptedStreamFailureTest, AShortBlockWriteIsReported) {
    Bytes sink;
    // Room for the data start and one block only.
    NZynEncryptedStream writer(TestKey, 0, new MemoryStream(sink, 0, 16), NZynFileStream::ModeWriting, true);
    std::string data(40, 'q');
    // The first 16 bytes fit and the second block does not, so the count falls short, and Close
    // must still report the failure.
    int taken = writer.Write(data.data(), 40);
    EXPECT_LT(taken, 40);
    EXPECT_NE(writer.GetError(), 0);
    EXPECT_FALSE(writer.Close());
}

TEST(NZynEncryptedStreamFailureTest, TheLastBlockFailingAtCloseIsReported) {
    Bytes sink;
    NZynEncryptedStream writer(TestKey, 0, new MemoryStream(sink, 0, 16), NZynFileStream::ModeWriting, true);
    // The 17th byte only waits in the cached block, so Write succeeds in full. That block is
    // written at Close, whose result alone tells of the loss.
    EXPECT_EQ(writer.Write("0123456789abcdef!", 17), 17);
    EXPECT_EQ(writer.GetError(), 0);
    EXPECT_FALSE(writer.Close());
}

} // namespace
