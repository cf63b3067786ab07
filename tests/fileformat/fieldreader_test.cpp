// Tests of the field reader of NZynFile: trees written by the field writer read back equal in every encoding
// (binary in both byte orders, ASCII, encrypted; lists in memory or read record by record), reading by name
// with consuming reads and defaults, value conversions, the ASCII tokens, times by section version, bulk
// reads.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "common/filebytes.h"
#include "common/readcalls.h"
#include "common/zynimages.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynformat.h"

using namespace zyn;

namespace {

// Known field trees are written through NZynFile, to a memory image or a disk file, and read back
// through another NZynFile that compares the values. WriteTree pairs with ExpectTree and
// WriteLargeList with ExpectLargeList, so a change to what one writes needs the matching change in
// the other. Reading works on a cursor: FieldReadBegin chooses a record, value reads move along
// it, FieldReadBlockBegin enters its nested list, and the End calls leave these levels in reverse
// order. Reads by name use records up, so instances of one name come in file order, while
// different names may be read in another order. Other tests spell out the ASCII text by hand to
// control the exact tokens.
constexpr size_t ArrayLength = 2000;
// Times in the tests are fractions of this, such as 3 * SecondTicks / 2 for a second and a half,
// so that the expected ticks are worked out in integers.
constexpr int64_t SecondTicks = NTime::TicksPerSecond;
// Texts that would break a careless ASCII writer or reader: quotes, both kinds of line break, an
// empty string, the separators and braces of the syntax, and names with "::" where the part before
// it is present or empty.
const char* const StringValues[] = {
    "Model::Cube", "say \"hi\"\nnext\r\nline", "", "a,b: c {x} @5 ;no", "}", "Lcl Translation", "::NoClass"};

std::vector<double> ArrayValues() {
    std::vector<double> values(ArrayLength);
    for (size_t i = 0; i < ArrayLength; ++i) {
        // Steps of a quarter are exact in a double, so the arrays can be compared with plain
        // equality. The values run from -3.5 at index 0 through 0.0 at index 14 to 496.25 at index
        // 1999.
        values[i] = static_cast<double>(i) * 0.25 - 3.5;
    }
    return values;
}

Bytes RawBytes() {
    Bytes bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The product wraps at 256, so index 37 gives 259 - 256 = 3. As 7 and 256 share no factor,
        // the first 256 bytes take every byte value once, zero included.
        bytes[i] = static_cast<unsigned char>(i * 7);
    }
    return bytes;
}

// A tree with every value type, repeated names (one in another letter case), empty and nested blocks.
void WriteTree(NZynFile& file) {
    file.FieldWriteBegin("Version");
    file.FieldWriteI(232);
    file.FieldWriteEnd();
    file.FieldWriteBegin("Values");
    // Eight values of five types in one record; ExpectTree checks this count and reads them in
    // this order with the matching calls.
    file.FieldWriteC('x');
    file.FieldWriteI(-7);
    file.FieldWriteLL(1234567890123LL);
    file.FieldWriteF(0.25f);
    file.FieldWriteF(-1.5f);
    // Unlike the two singles before it, 0.1 has no exact binary form, so an ASCII image must carry
    // enough digits for the same double to come back.
    file.FieldWriteD(0.1);
    file.FieldWriteD(-1e300);
    file.FieldWriteD(2.5e-8);
    file.FieldWriteEnd();
    file.FieldWriteBegin("Strings");
    for (const char* text : StringValues) {
        file.FieldWriteS(text);
    }
    file.FieldWriteEnd();
    file.FieldWriteBegin("Empty");
    // A block without fields is not the same as no block: the reader must report that it is there,
    // enter it and find nothing.
    file.FieldWriteBlockBegin();
    file.FieldWriteBlockEnd();
    file.FieldWriteEnd();
    for (const char* name : {"Model::first", "Model::second"}) {
        // The name becomes the first value of the record, and "Mesh" comes back as a field called
        // "Type" inside the object's block.
        file.FieldWriteObjectBegin("Model", name, "Mesh");
        file.FieldWriteBegin("Lcl Translation");
        // Index 7 is the first character after "Model::", so it tells "first" from "second". The
        // two objects differ in the third number, 3.0 or 4.0, which shows whether the reader mixes
        // up their blocks.
        const double translation[] = {1.0, 2.0, name[7] == 'f' ? 3.0 : 4.0};
        file.FieldWriteDoubles(translation, 3);
        file.FieldWriteEnd();
        file.FieldWriteBegin("Child");
        file.FieldWriteBlockBegin();
        file.FieldWriteBegin("Deep");
        file.FieldWriteI(name[7] == 'f' ? 1 : 2);
        file.FieldWriteEnd();
        file.FieldWriteBlockEnd();
        file.FieldWriteEnd();
        file.FieldWriteObjectEnd();
    }
    file.FieldWriteBegin("Times");
    // The stop lies before the start and is negative, so the span must come back as written,
    // neither ordered nor clamped.
    file.FieldWriteTimeSpan(NTime(3 * SecondTicks / 2), NTime(-SecondTicks));
    file.FieldWriteEnd();
    file.FieldWriteBegin("Array");
    std::vector<double> values = ArrayValues();
    file.FieldWriteDoubles(values.data(), values.size());
    file.FieldWriteEnd();
    file.FieldWriteBegin("Ints");
    // Both ends of the 32-bit range are included, where a lost sign or a narrower type would show.
    const int32_t ints[] = {5, -6, 70000, INT32_MIN, INT32_MAX};
    file.FieldWriteInts(ints, 5);
    file.FieldWriteEnd();
    file.FieldWriteBegin("Raw");
    Bytes raw = RawBytes();
    file.FieldWriteR(raw.data(), raw.size());
    file.FieldWriteEnd();
    // A second instance of the first field's name, in lower case and far from it in the file. The
    // reader has to put both under one name and still give 232 before 9.
    file.FieldWriteBegin("version");
    file.FieldWriteI(9);
    file.FieldWriteEnd();
}

// Reads the tree of WriteTree back from the current block and compares every value.
void ExpectTree(NZynFile& file) {
    // The two forms differ here in two things only: the type letter of a value and whether raw
    // bytes can be read.
    const bool binary = file.IsBinary();
    EXPECT_EQ(file.FieldGetInstanceCount("VERSION"), 2);
    // Each read by name uses up one instance: 232 from "Version", 9 from "version", and then the
    // default, as none is left.
    EXPECT_EQ(file.FieldReadI("Version", 0), 232);
    EXPECT_EQ(file.FieldReadI("Version", 0), 9);
    EXPECT_EQ(file.FieldReadI("Version", -1), -1);

    ASSERT_TRUE(file.FieldReadBegin("values"));
    EXPECT_EQ(file.FieldReadGetCount(), 8);
    // The type letter is looked up without moving the cursor, since the next read still gives 'x'.
    // ASCII values carry no type and answer 'S'.
    EXPECT_EQ(file.FieldReadGetType(), binary ? 'C' : 'S');
    EXPECT_EQ(file.FieldReadC(), 'x');
    EXPECT_EQ(file.FieldReadI(), -7);
    EXPECT_EQ(file.FieldReadLL(), 1234567890123LL);
    EXPECT_EQ(file.FieldReadF(), 0.25f);
    EXPECT_EQ(file.FieldReadF(), -1.5f);
    EXPECT_EQ(file.FieldReadD(), 0.1);
    EXPECT_EQ(file.FieldReadD(), -1e300);
    // Seven of the eight values have been read by now.
    EXPECT_EQ(file.FieldReadGetRemain(), 1);
    EXPECT_EQ(file.FieldReadD(), 2.5e-8);
    EXPECT_EQ(file.FieldReadGetRemain(), 0);
    // Reading past the last value gives zero and sets no error, and the type letter there is 'S'
    // in a binary file too.
    EXPECT_EQ(file.FieldReadD(), 0.0);
    EXPECT_EQ(file.FieldReadGetType(), 'S');
    file.FieldReadEnd();

    ASSERT_TRUE(file.FieldReadBegin("Strings"));
    EXPECT_EQ(file.FieldReadGetCount(), static_cast<int>(std::size(StringValues)));
    for (const char* text : StringValues) {
        NString read = file.FieldReadS();
        // The text is built from buffer and length, not from the buffer alone, so a wrong length
        // fails as well as a wrong character.
        EXPECT_EQ(std::string(read.Buffer(), static_cast<size_t>(read.GetLen())), text);
    }
    file.FieldReadEnd();

    ASSERT_TRUE(file.FieldReadBegin("Empty"));
    EXPECT_TRUE(file.FieldReadIsBlock());
    ASSERT_TRUE(file.FieldReadBlockBegin());
    EXPECT_EQ(file.FieldGetCount(), 0);
    // A field that is not found begins nothing, so no FieldReadEnd belongs to it; the block that
    // was entered still has to be left.
    EXPECT_FALSE(file.FieldReadBegin("Anything"));
    file.FieldReadBlockEnd();
    file.FieldReadEnd();

    std::vector<std::string> models;
    // The loop ends by itself once both Model records are used up. It depends on the FieldReadEnd
    // at the bottom of the body to get back to the list that holds them.
    while (file.FieldReadBegin("Model")) {
        NString name = file.FieldReadS();
        models.push_back(name.Buffer());
        // Taken after the push, so the size is 1 during the first pass.
        bool first = models.size() == 1;
        ASSERT_TRUE(file.FieldReadBlockBegin());
        EXPECT_STREQ(file.FieldReadS("Type", "?"), "Mesh");
        double translation[3] = {};
        // The defaults differ from all the stored numbers, so they can be told apart from a value
        // left over from the read before.
        const double defaults[3] = {9, 9, 9};
        EXPECT_TRUE(file.FieldReadDoubles("lcl translation", translation, defaults, 3));
        EXPECT_EQ(translation[2], first ? 3.0 : 4.0);
        // No such field was written: the call answers false and fills the array from the defaults,
        // so translation[0] goes from 1.0 to 9.0.
        EXPECT_FALSE(file.FieldReadDoubles("Lcl Rotation", translation, defaults, 3));
        EXPECT_EQ(translation[0], 9.0);
        ASSERT_TRUE(file.FieldReadBegin("Child"));
        ASSERT_TRUE(file.FieldReadBlockBegin());
        EXPECT_EQ(file.FieldReadI("Deep", 0), first ? 1 : 2);
        // Leaving mirrors entering: the inner block, then the Child record, then the object's
        // block, then the Model record. Were a step left out, the next FieldReadBegin("Model")
        // would search the wrong list.
        file.FieldReadBlockEnd();
        file.FieldReadEnd();
        file.FieldReadBlockEnd();
        file.FieldReadEnd();
    }
    EXPECT_EQ(models, (std::vector<std::string>{"Model::first", "Model::second"}));

    NTimeSpan span = file.FieldReadTimeSpan("Times");
    EXPECT_EQ(span.GetStart().GetTicks(), 3 * SecondTicks / 2);
    EXPECT_EQ(span.GetStop().GetTicks(), -SecondTicks);

    ASSERT_TRUE(file.FieldReadBegin("Array"));
    // There is room for five more than the record holds, so that the second bulk read asks for
    // more than is left.
    std::vector<double> values(ArrayLength + 5, 77.0);
    EXPECT_EQ(file.FieldReadDoubles(values.data(), 10), 10u);
    // The second call goes on where the first stopped: it asks for 1995 values and gets the 1990
    // that remain.
    EXPECT_EQ(file.FieldReadDoubles(values.data() + 10, values.size() - 10), ArrayLength - 10);
    EXPECT_EQ(file.FieldReadGetRemain(), 0);
    // The five spare elements are dropped before the whole vector is compared.
    values.resize(ArrayLength);
    EXPECT_EQ(values, ArrayValues());
    file.FieldReadEnd();

    ASSERT_TRUE(file.FieldReadBegin("Ints"));
    int32_t ints[6] = {};
    // Asks for six, gets the five there are.
    EXPECT_EQ(file.FieldReadInts(ints, 6), 5u);
    EXPECT_EQ(std::vector<int32_t>(ints, ints + 5),
              (std::vector<int32_t>{5, -6, 70000, INT32_MIN, INT32_MAX}));
    file.FieldReadEnd();

    size_t size = 0;
    // The size starts at zero and is set by the call. Raw bytes come back from a binary file only;
    // in ASCII the answer is null with size 0.
    const unsigned char* raw = file.FieldReadR("Raw", size);
    if (binary) {
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(Bytes(raw, raw + size), RawBytes());
    } else {
        EXPECT_EQ(raw, nullptr);
        EXPECT_EQ(size, 0u);
    }
}

// One way to store and read the same tree: the first two flags choose how the image is made, the
// limit how the reader takes it in.
struct Encoding {
    const char* name;
    bool binary;
    bool bigEndian;
    // Given to SetReadBufferLimit. Zero makes the reader go record by record through lists of any
    // length, so even this small tree takes that path.
    int64_t bufferLimit;
};

TEST(NZynFieldReaderTest, TreesReadBackEqualInEveryEncoding) {
    const Encoding encodings[] = {{"binary", true, false, ZynFormat::ReadBufferLimit},
                                  {"binary record by record", true, false, 0},
                                  {"big-endian binary", true, true, ZynFormat::ReadBufferLimit},
                                  {"big-endian binary record by record", true, true, 0},
                                  {"ascii", false, false, ZynFormat::ReadBufferLimit}};
    for (const Encoding& encoding : encodings) {
        SCOPED_TRACE(encoding.name);
        Bytes image = encoding.binary ? BinaryImage(WriteTree, encoding.bigEndian) : AsciiImage(WriteTree);
        NZynFile file;
        // The limit has to be set before OpenMemory, which selects the main section itself here
        // and so may already take in its list.
        file.SetReadBufferLimit(encoding.bufferLimit);
        ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr))
            << file.GetLastErrorString();
        EXPECT_EQ(file.IsBinary(), encoding.binary);
        EXPECT_EQ(file.IsByteSwapped(), encoding.bigEndian);
        ExpectTree(file);
        // Selected again, the section reads from the start.
        file.EndSection();
        ASSERT_TRUE(file.SelectMainSection());
        // The first pass used the records up, "Version" among them, so this one can only succeed
        // if selecting the section again made them unread.
        ExpectTree(file);
        // -1 means no error. The reads above that found nothing, such as "Lcl Rotation", must not
        // have set one.
        EXPECT_EQ(file.GetLastErrorID(), -1);
    }
}

TEST(NZynFieldReaderTest, FilesCreatedOnDiskReadBackWithTheirHeader) {
    TempFolder folder;
    struct Case {
        const char* name;
        bool binary;
        bool encrypted;
    };
    const Case cases[] = {{"binary", true, false}, {"ascii", false, false}, {"encrypted", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a file of its own, named after it, so no case can read what another wrote.
        std::string path = folder.File(std::string(c.name) + ".zyn");
        {
            // The inner scope ends the writer before the file is opened again, and its Close is
            // checked, so a failed write is reported there and not as a wrong value later.
            NZynFile writer;
            NZynHeaderInfo info;
            // The camera fields go with this flag, which must come back set along with them.
            info.hasCameraResolution = true;
            info.cameraName = "Camera01";
            info.cameraResolutionMode = "Custom";
            info.cameraResolutionW = 640;
            info.cameraResolutionH = 480;
            ASSERT_TRUE(writer.Create(NString(path.c_str()), c.binary, c.encrypted, &info));
            WriteTree(writer);
            ASSERT_TRUE(writer.Close()) << writer.GetLastErrorString();
        }
        NZynFile file;
        NZynHeaderInfo info;
        ASSERT_TRUE(file.Open(NString(path.c_str()), true, true, &info)) << file.GetLastErrorString();
        EXPECT_EQ(file.IsEncrypted(), c.encrypted);
        // Create was given no version, so 6000 is what the writer uses by itself.
        EXPECT_EQ(file.GetVersion(), 6000);
        EXPECT_TRUE(info.hasCameraResolution);
        EXPECT_STREQ(info.cameraName, "Camera01");
        EXPECT_EQ(info.cameraResolutionH, 480.0);
        // The test set neither time stamp nor creator, so the writer must have filled them in. The
        // time is that of the test run, hence only a lower bound on the year.
        EXPECT_TRUE(info.hasCreationTimeStamp);
        EXPECT_GE(info.creationTimeStamp.year, 2000);
        EXPECT_STREQ(info.creator, ZynFormat::CreatorText);
        // ASCII files begin their section with the header extension.
        EXPECT_EQ(file.FieldGetInstanceCount(ZynFormat::HeaderExtension), c.binary ? 0 : 1);
        // The extra header record in ASCII files does not disturb this, because the tree is read
        // by name and not by position.
        ExpectTree(file);
    }
}

// Enough records for the list to exceed the 64 KB limit used below, and for a system read per
// record to stand far above the number of reads allowed.
constexpr int LargeListModels = 3000;
constexpr size_t LargeListArray = 100000;

// A main list of many small objects with nested blocks, an array of 800 KB among them and a field after.
void WriteLargeList(NZynFile& file) {
    for (int i = 0; i < LargeListModels; ++i) {
        // The array goes in just before object 1500, so a reader going through the objects has to
        // get past 800,000 bytes between two of them.
        if (i == LargeListModels / 2) {
            std::vector<double> values(LargeListArray);
            for (size_t k = 0; k < values.size(); ++k) {
                // Halves are exact in a double; the last value is 99999 * 0.5 = 49999.5.
                values[k] = static_cast<double>(k) * 0.5;
            }
            file.FieldWriteBegin("Array");
            file.FieldWriteDoubles(values.data(), values.size());
            file.FieldWriteEnd();
        }
        // The number in the name lets the reader check that the objects come in file order, with
        // none missing or repeated.
        std::string name = "Model::Null" + std::to_string(i);
        file.FieldWriteObjectBegin("Model", name.c_str(), "Null");
        file.FieldWriteBegin("Index");
        file.FieldWriteI(i);
        file.FieldWriteEnd();
        file.FieldWriteBegin("Deep");
        // "Deep" has no values before its block, unlike the object around it, and gives each
        // object a second level to enter and leave.
        file.FieldWriteBlockBegin();
        file.FieldWriteBegin("Value");
        file.FieldWriteD(i * 0.25);
        file.FieldWriteEnd();
        file.FieldWriteBlockEnd();
        file.FieldWriteEnd();
        file.FieldWriteObjectEnd();
    }
    // The last record is found only if the positions of the thousands before it were worked out
    // correctly.
    file.FieldWriteBegin("Tail");
    file.FieldWriteI(7);
    file.FieldWriteEnd();
}

// Reads what WriteLargeList wrote; the count of objects read whole.
int ExpectLargeList(NZynFile& file) {
    // Counts the objects whose nested block could be entered, so the caller also notices objects
    // passed over by the conditions below.
    int read = 0;
    EXPECT_EQ(file.FieldGetInstanceCount("Model"), LargeListModels);
    for (int i = 0; i < LargeListModels; ++i) {
        SCOPED_TRACE(i);
        // GoogleTest's ASSERT macros return without a value and cannot be used in a function that
        // returns int, so the failure is added by hand. The break keeps one lost record from being
        // reported up to 3000 times.
        if (!file.FieldReadBegin("Model")) {
            ADD_FAILURE();
            break;
        }
        EXPECT_STREQ(file.FieldReadS().Buffer(), ("Model::Null" + std::to_string(i)).c_str());
        if (file.FieldReadBlockBegin()) {
            EXPECT_EQ(file.FieldReadI("Index", -1), i);
            // The block is left only if it was entered, since a FieldReadBlockEnd too many would
            // leave the level of the object instead.
            if (file.FieldReadBegin("Deep") && file.FieldReadBlockBegin()) {
                EXPECT_EQ(file.FieldReadD("Value", -1.0), i * 0.25);
                file.FieldReadBlockEnd();
                read += 1;
            }
            file.FieldReadEnd();
            file.FieldReadBlockEnd();
        }
        file.FieldReadEnd();
    }
    // The array lies in the middle of the file but is read after the last object, so the reader
    // must be able to go back to it.
    if (file.FieldReadBegin("Array")) {
        // One element more than stored, to show that the count returned is that of the record and
        // not the one asked for.
        std::vector<double> values(LargeListArray + 1);
        EXPECT_EQ(file.FieldReadDoubles(values.data(), values.size()), LargeListArray);
        EXPECT_EQ(values[LargeListArray - 1], static_cast<double>(LargeListArray - 1) * 0.5);
        file.FieldReadEnd();
    } else {
        ADD_FAILURE() << "no Array";
    }
    EXPECT_EQ(file.FieldReadI("Tail", 0), 7);
    return read;
}

// A list larger than the read buffer limit is read record by record, and the blocks of its records one by
// one: from a disk file both come from the bytes read ahead, so that the system is asked for a few hundred
// reads, not several for every record. A plain file and an enciphered one (read through the cipher's stream,
// with seeks), every list record by record too (limit 0), and files cut short at points across the file.
TEST(NZynFieldReaderTest, LargeListsOnDiskReadRecordByRecordWithFewReads) {
    TempFolder folder;
    for (bool encrypted : {false, true}) {
        // The two files have different names because the plain one is needed again after the loop,
        // to be cut short.
        std::string path = folder.File(encrypted ? "large-encrypted.zyn" : "large.zyn");
        {
            NZynFile writer;
            ASSERT_TRUE(writer.Create(Name(path), true, encrypted, nullptr));
            WriteLargeList(writer);
            ASSERT_TRUE(writer.Close()) << writer.GetLastErrorString();
        }
        // The same file read under three limits, which decide whether a list is held in memory or
        // taken record by record.
        struct Case {
            const char* name;
            int64_t limit;
        };
        const Case cases[] = {{"in memory", ZynFormat::ReadBufferLimit},
                              {"main list record by record", 64 * 1024},
                              {"every list record by record", 0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (encrypted ? ", encrypted" : ""));
            NZynFile file;
            file.SetReadBufferLimit(c.limit);
            // Taken before Open, so the reads for the header and for selecting the section count
            // as well. A negative answer switches the check below off.
            int64_t before = zyntest::ReadCallsSoFar();
            ASSERT_TRUE(file.Open(Name(path), true, true, nullptr)) << file.GetLastErrorString();
            EXPECT_EQ(ExpectLargeList(file), LargeListModels);
            // About 20 for a file of 1.1 MB (the cipher's stream reads in pieces of its own).
            if (before >= 0 && !encrypted) {
                // Twice the usual number leaves room for small changes in buffering, yet a read
                // for each of the 3000 objects would exceed it many times over.
                EXPECT_LE(zyntest::ReadCallsSoFar() - before, 40);
            }
        }
    }
    // A cut file read record by record: an error or a shorter list, never a crash.
    std::string path = folder.File("large.zyn");
    Bytes whole = ReadAll(path);
    std::string cutPath = folder.File("cut.zyn");
    // The step is a little more than a 37th of the file, so there are at most 37 lengths, starting
    // with the empty file and never reaching the whole one. For 1.1 MB it is about 30 KB.
    for (size_t length = 0; length < whole.size(); length += whole.size() / 37 + 1) {
        SCOPED_TRACE(length);
        WriteAll(cutPath, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        NZynFile file;
        file.SetReadBufferLimit(64 * 1024);
        // Open may fail or succeed on a cut file, and both are accepted. If it succeeds, the count
        // must not exceed what was written.
        if (file.Open(Name(cutPath), false, true, nullptr)) {
            EXPECT_LE(file.FieldGetInstanceCount("Model"), LargeListModels);
        }
    }
}

TEST(NZynFieldReaderTest, ReadsAreConsumingAndResetStartsOver) {
    Bytes image = BinaryImage([](NZynFile& file) {
        // The names are out of alphabetical order and in mixed case, so the order of the name
        // table can be told from that of the file.
        for (const char* name : {"b", "A", "Version"}) {
            file.FieldWriteBegin(name);
            file.FieldWriteI(232);
            file.FieldWriteEnd();
        }
    });
    NZynFile file;
    ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr));
    EXPECT_EQ(file.FieldGetCount(), 3);
    // Names are sorted without regard to case: "A", "b", "Version" at 0 to 2. An index past the
    // end gives an empty name, not an error.
    EXPECT_STREQ(file.FieldGetName(0), "A");
    EXPECT_STREQ(file.FieldGetName(1), "b");
    EXPECT_STREQ(file.FieldGetName(3), "");
    EXPECT_EQ(file.FieldReadI("version", 7), 232);
    // The only instance was used up by the read before it, although that one spelled the name in
    // lower case, so the default 7 comes back.
    EXPECT_EQ(file.FieldReadI("Version", 7), 7);
    // Resetting makes the records unread again and answers 3, the number of fields in the list.
    EXPECT_EQ(file.FieldReadResetPosition(), 3);
    EXPECT_EQ(file.FieldReadI("Version", 7), 232);
    // A record chosen by number is read again, and so is a name chosen by index.
    EXPECT_TRUE(file.FieldReadBegin("Version", 0));
    EXPECT_EQ(file.FieldReadI(), 232);
    // Instance numbers start at 0, so with a single "Version" number 1 does not exist.
    EXPECT_FALSE(file.FieldReadBegin("Version", 1));
    // The first argument is an index into the sorted names, so 1 means "b", and the second is the
    // instance.
    EXPECT_TRUE(file.FieldReadBegin(1, 0));
    EXPECT_EQ(file.FieldReadI(), 232);
    EXPECT_FALSE(file.FieldReadBegin(3, 0));
    // No block to enter is no error.
    EXPECT_FALSE(file.FieldReadIsBlock());
    EXPECT_FALSE(file.FieldReadBlockBegin());
    EXPECT_EQ(file.GetLastErrorID(), -1);
}

// First on a file object that was never opened, then on the same object with an empty section,
// which also shows that the earlier calls left it usable.
TEST(NZynFieldReaderTest, ReadsWithoutSectionOrFieldGiveDefaults) {
    NZynFile file;
    // Starts at 5, so the zero checked below must have been written by the call.
    size_t size = 5;
    EXPECT_EQ(file.FieldReadI(), 0);
    EXPECT_STREQ(file.FieldReadS(), "");
    EXPECT_EQ(file.FieldReadR(size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(file.FieldReadGetType(), 'S');
    EXPECT_EQ(file.FieldReadD("Any", 1.5), 1.5);
    EXPECT_EQ(file.FieldGetCount(), 0);
    EXPECT_FALSE(file.FieldReadBlockBegin());

    // The writer callback does nothing, which leaves an image whose main section has no fields.
    Bytes empty = BinaryImage([](NZynFile&) {});
    ASSERT_TRUE(file.OpenMemory(empty.data(), static_cast<int64_t>(empty.size()), false, true, nullptr));
    EXPECT_EQ(file.FieldGetCount(), 0);
    EXPECT_FALSE(file.FieldReadBegin("Any"));
    EXPECT_EQ(file.FieldReadLL("Any", -3), -3);
    EXPECT_EQ(file.FieldReadT("Any").GetTicks(), 0);
}

// The field writer's calls on a file opened for reading, from memory or from disk, change nothing.
TEST(NZynFieldReaderTest, AFileOpenedForReadingIsNeverWritten) {
    // One call of each kind: values, a block, the end of a record, a comment and an empty record.
    auto writeSome = [](NZynFile& file) {
        file.FieldWriteBegin("Added");
        file.FieldWriteI(7);
        file.FieldWriteS("text");
        file.FieldWriteBlockBegin();
        file.FieldWriteBlockEnd();
        file.FieldWriteEnd();
        file.WriteComment("note");
        file.WriteEmptyRecord();
    };
    auto writeTree = [](NZynFile& file) {
        file.FieldWriteBegin("Version");
        file.FieldWriteI(232);
        file.FieldWriteEnd();
    };
    TempFolder folder;
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        const Bytes original = binary ? BinaryImage(writeTree) : AsciiImage(writeTree);
        // The reader gets a copy of the image, so a write into its memory shows as a difference
        // from the original.
        Bytes image = original;
        // The writer calls must be without effect with a section selected and with none.
        for (bool selectMain : {false, true}) {
            NZynFile file;
            ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, selectMain,
                                        nullptr));
            writeSome(file);
            // The calls are ignored silently: they set no error, and Close still succeeds.
            EXPECT_EQ(file.GetLastErrorID(), -1);
            EXPECT_TRUE(file.Close());
            EXPECT_EQ(image, original);
        }

        std::string path = folder.File(binary ? "read.zyn" : "read.txt");
        WriteAll(path, original);
        NZynFile file;
        ASSERT_TRUE(file.OpenExact(NString(path.c_str()), false, true, nullptr));
        writeSome(file);
        EXPECT_EQ(file.GetLastErrorID(), -1);
        // Closed before the bytes are compared, so output held back until then would have reached
        // the disk.
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(ReadAll(path), original);
    }
}

// Each record is read with calls that do not match the types written, one value per call, so the
// order of the writes below is the order of the expectations.
TEST(NZynFieldReaderTest, BinaryValuesConvertByTheirTypeLetter) {
    Bytes image = BinaryImage([](NZynFile& file) {
        file.FieldWriteBegin("D");
        file.FieldWriteD(2.5);
        file.FieldWriteD(2.5);
        file.FieldWriteD(2.5);
        file.FieldWriteD(-2.5);
        file.FieldWriteEnd();
        file.FieldWriteBegin("F");
        file.FieldWriteF(1.5f);
        file.FieldWriteF(1.5f);
        file.FieldWriteC('q');
        file.FieldWriteC('q');
        file.FieldWriteS("text");
        file.FieldWriteEnd();
        file.FieldWriteBegin("Large");
        // The largest single is about 3.40282347e38, and rounding to nearest goes up to infinity
        // from about 3.40282357e38. The first number lies below that point and gives FLT_MAX, the
        // second beyond it and gives minus infinity.
        file.FieldWriteD(3.4028235e38);
        file.FieldWriteD(-3.4028236e38);
        file.FieldWriteEnd();
    });
    NZynFile file;
    ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr));
    // Narrowed to single as the hardware rounds: to the largest single, or past it to infinity.
    ASSERT_TRUE(file.FieldReadBegin("Large"));
    EXPECT_EQ(file.FieldReadF(), FLT_MAX);
    EXPECT_EQ(file.FieldReadF(), -HUGE_VALF);
    file.FieldReadEnd();
    ASSERT_TRUE(file.FieldReadBegin("D"));
    EXPECT_EQ(file.FieldReadI(), 0) << "the first four bytes of the double 2.5";
    // A double is converted when read as a single, while the integer reads around this line take
    // its bytes as they are.
    EXPECT_EQ(file.FieldReadF(), 2.5f);
    // 2.5 is 1.25 * 2, so the exponent field is 1023 + 1 = 0x400 and the fraction .25 makes the
    // next digit 4. These are the bits of the double, not the number 2.
    EXPECT_EQ(file.FieldReadLL(), static_cast<int64_t>(0x4004000000000000LL));
    EXPECT_STREQ(file.FieldReadS(), "");
    file.FieldReadEnd();
    ASSERT_TRUE(file.FieldReadBegin("F"));
    EXPECT_EQ(file.FieldReadD(), 1.5);
    // A single read as a character gives zero; the cursor still moves on by one value, as the
    // reads after it show.
    EXPECT_EQ(file.FieldReadC(), 0);
    EXPECT_EQ(file.FieldReadI(), 0) << "a character holds too few bytes for an integer";
    EXPECT_EQ(file.FieldReadC(), 'q');
    size_t size = 0;
    const unsigned char* bytes = file.FieldReadR(size);
    // The raw read of a string gives its four characters with no terminating zero counted, so the
    // text has to be built with the size.
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), "text");
    file.FieldReadEnd();
}

TEST(NZynFieldReaderTest, AsciiValuesConvertAsTheCLibraryReadsThem) {
    // One text and what the five kinds of read make of it.
    struct Case {
        const char* text;
        int32_t asInt;
        int64_t asLong;
        float asFloat;
        double asDouble;
        char asChar;
    };
    // Integer reads stop at the first character that is no decimal digit, so "1e-40" gives 1 and
    // "0x1.8p1" gives 0, and they stop at the ends of their range. Floating reads take exponents
    // and hexadecimal: 0x1.8p1 is 1.5 * 2 = 3. A result too small for a normal single, such as
    // 1e-40, becomes zero, while the double 1e-310 is kept. The character read takes the first
    // character, even a blank.
    const Case cases[] = {
        {"12", 12, 12, 12.0f, 12.0, '1'},
        {"  -12abc", -12, -12, -12.0f, -12.0, ' '},
        {"+7.9", 7, 7, 7.9f, 7.9, '+'},
        {"abc", 0, 0, 0.0f, 0.0, 'a'},
        {"1e-40", 1, 1, 0.0f, 1e-40, '1'},
        {"1e-310", 1, 1, 0.0f, 1e-310, '1'},
        {"99999999999", INT32_MAX, 99999999999LL, 99999999999.0f, 99999999999.0, '9'},
        {"-99999999999999999999", INT32_MIN, INT64_MIN, -1e20f, -1e20, '-'},
        {"1e400", 1, 1, HUGE_VALF, HUGE_VAL, '1'},
        {"3.4028235e38", 3, 3, FLT_MAX, 3.4028235e38, '3'},
        {"-3.5e38", -3, -3, -HUGE_VALF, -3.5e38, '-'},
        {"0x1.8p1", 0, 0, 3.0f, 3.0, '0'},
        {" -0X10", 0, 0, -16.0f, -16.0, ' '},
        {"", 0, 0, 0.0f, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The text stands five times in the record because each read moves past one value. The
        // quotes keep the leading blanks and let the empty text count as a value.
        std::string text = std::string("; ZYN 6.0.0 project file\nV: \"") + c.text + "\", \"" + c.text +
                           "\", \"" + c.text + "\", \"" + c.text + "\", \"" + c.text + "\"\n";
        NZynFile file;
        ASSERT_TRUE(file.OpenMemory(text.data(), static_cast<int64_t>(text.size()), false, true, nullptr));
        ASSERT_TRUE(file.FieldReadBegin("V"));
        EXPECT_EQ(file.FieldReadGetCount(), 5);
        EXPECT_EQ(file.FieldReadI(), c.asInt);
        EXPECT_EQ(file.FieldReadLL(), c.asLong);
        EXPECT_EQ(file.FieldReadF(), c.asFloat);
        EXPECT_EQ(file.FieldReadD(), c.asDouble);
        EXPECT_EQ(file.FieldReadC(), c.asChar);
    }
}

// Declared ahead so the test can stand before the checks. They are a function of their own because
// they run once for each kind of line end.
void ExpectStatements(const std::string& text);

TEST(NZynFieldReaderTest, AsciiStatementsAndTokensWhateverTheLineEnds) {
    // Braces, colons and closing braces also appear in comments and quoted texts, where they must
    // not count as syntax.
    const std::string text = "; ZYN 6.0.0 project file\n"
                             "; a comment with a colon: and { brace\n"
                             "\n"
                             "orphan, \"values\"\n"
                             "Lcl Translation: 1,2,\n"
                             "    3\n"
                             "Texts: \"{\", \"\", \"x}\"   , \"\"\n"
                             "\"Name: with colon\": 5\n"
                             "Block: \"b\" {\n"
                             "    Inner: 1\n"
                             "    ; } a comment brace does not close\n"
                             "    Nested: {\n"
                             "        Deeper: \"}\" {\n"
                             "        }\n"
                             "    }\n"
                             "    After: 2\n"
                             "}\n"
                             "Last: 3\n";
    std::string crlf;
    for (char c : text) {
        // Only the line ends change, so the same expectations must hold for both forms of the
        // text.
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    for (const std::string& lines : {text, crlf}) {
        SCOPED_TRACE(lines == text ? "line feeds" : "carriage returns and line feeds");
        ExpectStatements(lines);
    }
}

// Goes through the statements by name, partly out of file order, and enters the blocks down to the
// third level.
void ExpectStatements(const std::string& text) {
    NZynFile file;
    ASSERT_TRUE(file.OpenMemory(text.data(), static_cast<int64_t>(text.size()), false, true, nullptr));
    // A line of values without a name is kept as a record whose name is empty.
    ASSERT_TRUE(file.FieldReadBegin(""));
    EXPECT_STREQ(file.FieldReadS(), "orphan");
    EXPECT_STREQ(file.FieldReadS(), "values");
    file.FieldReadEnd();
    double translation[3] = {};
    // The comma at the end of the first line carries the values on to the next, so the third
    // number is found there. No defaults are needed, as the field exists.
    EXPECT_TRUE(file.FieldReadDoubles("LCL TRANSLATION", translation, nullptr, 3));
    EXPECT_EQ(translation[2], 3.0);
    ASSERT_TRUE(file.FieldReadBegin("Texts"));
    // The two empty texts count as values, and a quoted "{" does not open a block.
    EXPECT_EQ(file.FieldReadGetCount(), 4);
    EXPECT_STREQ(file.FieldReadS(), "{");
    EXPECT_STREQ(file.FieldReadS(), "");
    EXPECT_STREQ(file.FieldReadS(), "x}");
    // The fourth value is left unread; ending a record does not require reading it to the end.
    file.FieldReadEnd();
    EXPECT_EQ(file.FieldReadI("Name: with colon", 0), 5);
    ASSERT_TRUE(file.FieldReadBegin("Block"));
    EXPECT_STREQ(file.FieldReadS(), "b");
    ASSERT_TRUE(file.FieldReadBlockBegin());
    // Inner, Nested and After: the brace in the comment line did not close the block early.
    EXPECT_EQ(file.FieldGetCount(), 3);
    EXPECT_EQ(file.FieldReadI("Inner", 0), 1);
    // "After" stands behind "Nested" in the file but is read first; "Nested" can still be found
    // afterwards.
    EXPECT_EQ(file.FieldReadI("After", 0), 2);
    ASSERT_TRUE(file.FieldReadBegin("Nested"));
    ASSERT_TRUE(file.FieldReadBlockBegin());
    ASSERT_TRUE(file.FieldReadBegin("Deeper"));
    // The quoted brace is the value, and the bare one after it opens the empty block.
    EXPECT_STREQ(file.FieldReadS(), "}");
    ASSERT_TRUE(file.FieldReadBlockBegin());
    EXPECT_EQ(file.FieldGetCount(), 0);
    file.FieldReadBlockEnd();
    file.FieldReadEnd();
    file.FieldReadBlockEnd();
    file.FieldReadEnd();
    file.FieldReadBlockEnd();
    file.FieldReadEnd();
    EXPECT_EQ(file.FieldReadI("Last", 0), 3);
    // Counting looks only at the current list, here the main one, and not into the blocks below
    // it.
    EXPECT_EQ(file.FieldGetInstanceCount("Inner"), 0);
}

// Records of one name scattered among others keep their file order; names come back in the table's order
// (letter case ignored); values go on after a nested block and across comment lines; a quoted name may hold
// escapes; bulk reads stop at the record's last value.
TEST(NZynFieldReaderTest, AsciiScatteredNamesKeepTheirOrderAndValuesRunAcrossBlocksAndComments) {
    // The second "b" is the hard case: its values 2, 3 and 4 are split by a block and by a comment
    // line holding a number that must not be taken for a value.
    const std::string text = "; ZYN 6.0.0 project file\n"
                             "b: 1\n"
                             "A: 10, 11\n"
                             "b: 2 {\n"
                             "    c: 7\n"
                             "} , 3,\n"
                             "; 99, a comment\n"
                             "    4\n"
                             "\"q\"\"n\": 5\n"
                             "b: 0.5,-2.25e1,\"x\",6\n"
                             "A: 12\n";
    NZynFile file;
    ASSERT_TRUE(file.OpenMemory(text.data(), static_cast<int64_t>(text.size()), false, true, nullptr));
    // Six records but three different names, and it is the names that are counted.
    EXPECT_EQ(file.FieldGetCount(), 3);
    EXPECT_STREQ(file.FieldGetName(0), "A");
    EXPECT_STREQ(file.FieldGetName(1), "b");
    // A doubled quote inside a quoted name stands for one quote.
    EXPECT_STREQ(file.FieldGetName(2), "q\"n");
    EXPECT_EQ(file.FieldGetInstanceCount("B"), 3);
    EXPECT_EQ(file.FieldGetInstanceCount("a"), 2);
    ASSERT_TRUE(file.FieldReadBegin("A", 1));
    EXPECT_EQ(file.FieldReadI(), 12);
    // Name index 1 is "b" in the sorted table and instance 1 its second record, the one with the
    // block.
    ASSERT_TRUE(file.FieldReadBegin(1, 1));
    EXPECT_EQ(file.FieldReadGetCount(), 3);
    EXPECT_TRUE(file.FieldReadIsBlock());
    int32_t ints[4] = {};
    // Asks for four and gets 2, 3 and 4: neither the 7 inside the block nor the 99 in the comment
    // is counted.
    EXPECT_EQ(file.FieldReadInts(ints, 4), 3u);
    EXPECT_EQ(ints[0], 2);
    EXPECT_EQ(ints[1], 3);
    EXPECT_EQ(ints[2], 4);
    // The block can be entered although the values behind it have already been read.
    ASSERT_TRUE(file.FieldReadBlockBegin());
    EXPECT_EQ(file.FieldReadI("c", 0), 7);
    file.FieldReadBlockEnd();
    ASSERT_TRUE(file.FieldReadBegin("b", 2));
    double doubles[8] = {};
    // A text that is no number takes its place as 0.0, so the 6 after it stays in the fourth
    // element.
    EXPECT_EQ(file.FieldReadDoubles(doubles, 8), 4u);
    EXPECT_EQ(doubles[0], 0.5);
    EXPECT_EQ(doubles[1], -22.5);
    EXPECT_EQ(doubles[2], 0.0);
    EXPECT_EQ(doubles[3], 6.0);
    EXPECT_EQ(file.FieldReadI("Q\"N", 0), 5);
    // Reading by name goes through the instances in file order.
    file.FieldReadResetPosition();
    // The third record begins with 0.5, which an integer read cuts to 0.
    for (int expected : {1, 2, 0}) {
        ASSERT_TRUE(file.FieldReadBegin("b"));
        EXPECT_EQ(file.FieldReadI(), expected);
        file.FieldReadEnd();
    }
    EXPECT_FALSE(file.FieldReadBegin("b"));
}

TEST(NZynFieldReaderTest, TimesFollowTheSectionVersion) {
    auto writeTimes = [](NZynFile& file) {
        file.FieldWriteBegin("T");
        // Two and a half seconds, a time that is lost if a version that stores seconds rounds them
        // to whole ones.
        file.FieldWriteT(NTime(5 * SecondTicks / 2));
        file.FieldWriteEnd();
    };
    struct Case {
        const char* name;
        Bytes image;
        int32_t version;
        char letter;
    };
    // Version 6000 stores ticks under the letter 'L', the older ones a double under 'D', and ASCII
    // values show 'S' in all versions. The legacy header lines give 2001 for 2.7 and 1000 for 1.5,
    // which are the versions the images are written with.
    const Case cases[] = {
        {"binary 6000", BinaryImage(writeTimes, false, 6000), 6000, 'L'},
        {"binary 2000", BinaryImage(writeTimes, false, 2000), 2000, 'D'},
        {"binary 1000", BinaryImage(writeTimes, true, 1000), 1000, 'D'},
        {"ascii 6.0.0", AsciiImage(writeTimes, "; ZYN 6.0.0 project file", 6000), 6000, 'S'},
        {"ascii 2.0.0", AsciiImage(writeTimes, "; ZYN 2.0.0 project file", 2000), 2000, 'S'},
        {"ascii legacy 2.7", AsciiImage(writeTimes, "; Pictora 2.7 project file", 2001), 2001, 'S'},
        {"ascii legacy 1.5", AsciiImage(writeTimes, "; Pictora 1.5 project file", 1000), 1000, 'S'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NZynFile file;
        ASSERT_TRUE(
            file.OpenMemory(c.image.data(), static_cast<int64_t>(c.image.size()), false, true, nullptr));
        EXPECT_EQ(file.GetVersion(), c.version);
        EXPECT_EQ(file.GetFormatVersion(file.GetCurrentSection()), c.version);
        ASSERT_TRUE(file.FieldReadBegin("T"));
        EXPECT_EQ(file.FieldReadGetType(), c.letter);
        // The reader undoes whatever form the version uses, so the same ticks are expected in all
        // the cases.
        EXPECT_EQ(file.FieldReadT().GetTicks(), 5 * SecondTicks / 2);
    }
    // The same text is ticks in a section above version 2000 and seconds in one of 2000.
    for (const char* version : {"6.0.0", "2.0.0"}) {
        std::string text = std::string("; ZYN ") + version + " project file\nT: 1000\n";
        NZynFile file;
        ASSERT_TRUE(file.OpenMemory(text.data(), static_cast<int64_t>(text.size()), false, true, nullptr));
        // The first digit of the header's version picks the expectation: 1000 ticks for 6.0.0,
        // 1000 seconds for 2.0.0.
        int64_t expected = version[0] == '6' ? 1000 : 1000 * SecondTicks;
        EXPECT_EQ(file.FieldReadT("T").GetTicks(), expected) << version;
    }
}

TEST(NZynFieldReaderTest, BulkReadsMatchSingleReadsOverMixedTypes) {
    Bytes image = BinaryImage([](NZynFile& file) {
        file.FieldWriteBegin("Mixed");
        file.FieldWriteD(1.5);
        file.FieldWriteF(2.5f);
        file.FieldWriteI(3);
        file.FieldWriteD(4.5);
        file.FieldWriteLL(6);
        file.FieldWriteEnd();
    });
    // One pass for each bulk call: doubles, integers, singles and 64-bit integers. Each opens the
    // image anew, so no cursor is carried over.
    for (int pass = 0; pass < 4; ++pass) {
        NZynFile file;
        ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr));
        ASSERT_TRUE(file.FieldReadBegin("Mixed"));
        std::vector<double> bulk(5);
        std::vector<double> single(5);
        if (pass == 0) {
            EXPECT_EQ(file.FieldReadDoubles(bulk.data(), 5), 5u);
            // The single reads have to start from the first value again, hence the second begin,
            // with no FieldReadEnd in between.
            file.FieldReadBegin("Mixed");
            for (double& value : single) {
                value = file.FieldReadD();
            }
            EXPECT_EQ(bulk, single);
        } else if (pass == 1) {
            int32_t ints[5];
            EXPECT_EQ(file.FieldReadInts(ints, 5), 5u);
            file.FieldReadBegin("Mixed");
            // The results are compared with the single reads, not with fixed numbers, because a
            // double read as an integer gives part of its bytes and not its value.
            for (int32_t value : ints) {
                EXPECT_EQ(value, file.FieldReadI());
            }
        } else if (pass == 2) {
            float floats[5];
            EXPECT_EQ(file.FieldReadFloats(floats, 5), 5u);
            file.FieldReadBegin("Mixed");
            for (float value : floats) {
                EXPECT_EQ(value, file.FieldReadF());
            }
        } else {
            int64_t longs[5];
            EXPECT_EQ(file.FieldReadInt64s(longs, 5), 5u);
            file.FieldReadBegin("Mixed");
            for (int64_t value : longs) {
                EXPECT_EQ(value, file.FieldReadLL());
            }
        }
    }
}

// The typed bulk read decodes each value as the single reads do (its type letter, character, number and
// time), in runs of any length, in both byte orders, and leaves the cursor where the next single read goes
// on.
TEST(NZynFieldReaderTest, TypedBulkReadsDecodeEachValueAsTheSingleReadsDo) {
    auto write = [](NZynFile& file) {
        file.FieldWriteBegin("Mixed");
        file.FieldWriteC('q');
        file.FieldWriteI(-7);
        file.FieldWriteT(NTime(123456789012LL));
        file.FieldWriteLL(-5);
        file.FieldWriteF(-2.75f);
        file.FieldWriteD(1.25);
        file.FieldWriteS("text");
        file.FieldWriteD(-0.5e300);
        // A character above 0x7F, to see that it comes back with the same sign in both ways of
        // reading.
        file.FieldWriteC('\xE9');
        file.FieldWriteF(3.4e38f);
        file.FieldWriteEnd();
    };
    // Must equal the number of values written above.
    constexpr size_t Count = 10;
    for (bool bigEndian : {false, true}) {
        Bytes image = BinaryImage(write, bigEndian);
        // Runs of 1, of 3, which leaves a last run of one value (3 + 3 + 3 + 1), and of 15, more
        // than the record holds.
        for (size_t run : {size_t(1), size_t(3), Count + 5}) {
            // Each kind of single read moves its own cursor, so three files keep them on the same
            // value as the bulk results.
            NZynFile bulk, chars, numbers, times;
            for (NZynFile* file : {&bulk, &chars, &numbers, &times}) {
                ASSERT_TRUE(
                    file->OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr));
                ASSERT_TRUE(file->FieldReadBegin("Mixed"));
            }
            std::vector<NZynValue> values;
            NZynValue part[Count + 5];
            // The loop ends when the call answers 0, which it does once the record has no values
            // left.
            while (size_t got = bulk.FieldReadValues(part, run)) {
                ASSERT_LE(got, run);
                values.insert(values.end(), part, part + got);
                EXPECT_EQ(bulk.FieldReadGetRemain(), static_cast<int>(Count - values.size()));
            }
            ASSERT_EQ(values.size(), Count) << run;
            for (size_t i = 0; i < Count; ++i) {
                const std::string at =
                    std::to_string(i) + (bigEndian ? " big-endian" : "") + ", runs of " + std::to_string(run);
                // The type is asked before FieldReadD two lines down, as that read moves this
                // file's cursor to the next value.
                EXPECT_EQ(values[i].type, numbers.FieldReadGetType()) << at;
                EXPECT_EQ(values[i].AsChar(), chars.FieldReadC()) << at;
                EXPECT_EQ(values[i].AsDouble(), numbers.FieldReadD()) << at;
                EXPECT_EQ(values[i].AsTime(), times.FieldReadT()) << at;
            }
            // The values as written (the single reads decode through the same rule).
            EXPECT_EQ(values[0].AsChar(), 'q');
            EXPECT_EQ(values[2].AsTime(), NTime(123456789012LL));
            EXPECT_EQ(values[4].AsDouble(), -2.75);
            EXPECT_EQ(values[7].AsDouble(), -0.5e300);
            // The expected number is the single widened to double. The double literal 3.4e38 is a
            // slightly different number and would not match.
            EXPECT_EQ(values[9].AsDouble(), static_cast<double>(3.4e38f));
            // The value was written as the double 1.25, which as a time means seconds: 5/4 of the
            // ticks of one second.
            EXPECT_EQ(values[5].AsTime(), NTime(SecondTicks * 5 / 4));
            EXPECT_EQ(values[8].AsChar(), '\xE9');
        }
        // Bulk and single reads share the cursor.
        NZynFile file;
        ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr));
        ASSERT_TRUE(file.FieldReadBegin("Mixed"));
        NZynValue first[6];
        ASSERT_EQ(file.FieldReadValues(first, 6), 6u);
        EXPECT_EQ(first[1].type, ZynFormat::TypeInt);
        // Six values are taken in bulk, so the single read goes on with the seventh, the text, and
        // the next bulk read with the eighth.
        EXPECT_STREQ(file.FieldReadS(), "text");
        NZynValue next;
        ASSERT_EQ(file.FieldReadValues(&next, 1), 1u);
        EXPECT_EQ(next.AsDouble(), -0.5e300);
        EXPECT_EQ(file.FieldReadC(), '\xE9');
    }
    // An ASCII file's values have no type: none is read, and the single reads go on from the first.
    Bytes ascii = AsciiImage(write);
    NZynFile file;
    ASSERT_TRUE(file.OpenMemory(ascii.data(), static_cast<int64_t>(ascii.size()), false, true, nullptr));
    ASSERT_TRUE(file.FieldReadBegin("Mixed"));
    NZynValue none[4];
    EXPECT_EQ(file.FieldReadValues(none, 4), 0u);
    // The first value is still there, so the call that read nothing did not move the cursor.
    EXPECT_EQ(file.FieldReadC(), 'q');
}

// FieldReadText answers the text FieldReadS answers, for every form a string takes, and moves the cursor
// as it does: a view into the record where the bytes are the text, the scratch text otherwise.
TEST(NZynFieldReaderTest, TextViewsAnswerWhatTheStringReadAnswers) {
    // The lengths are given by hand because a string made from the bare literal would end at the
    // zero: 6 + 1 + 5 = 12 characters here.
    const std::string withZero("before\0after", 12);
    const std::string classForm("Cube\0\x01Model", 11);
    // The binary form of a name with a class: the name, a zero, a one, the class. The next text
    // has the same mark with nothing after it.
    const std::string classAtEnd("Cube\0\x01", 6);
    const std::string zeroAtEnd("tail\0", 5);
    struct Case {
        const char* label;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "Lcl Translation"},
        {"empty", ""},
        {"a zero inside", withZero},
        {"a zero last", zeroAtEnd},
        {"class part", classForm},
        {"class mark at the end", classAtEnd},
        {"quotes and line breaks", "say \"hi\"\nnext"},
        {"long", std::string(300, 'x')},
    };
    auto write = [&cases](NZynFile& file) {
        file.FieldWriteBegin("Texts");
        for (const Case& c : cases) {
            file.FieldWriteS(NString(c.text.data(), static_cast<int>(c.text.size())));
            // A number follows each text, so a cursor that stopped too early or too late shows up
            // in the next read.
            file.FieldWriteI(7);
        }
        file.FieldWriteD(2.5);
        file.FieldWriteEnd();
    };
    const Bytes images[] = {BinaryImage(write, false), BinaryImage(write, true), AsciiImage(write)};
    // Images 0 and 1 are binary and 2 is ASCII, which the check on the number below relies on.
    for (size_t form = 0; form < 3; ++form) {
        const Bytes& image = images[form];
        NZynFile texts, strings;
        for (NZynFile* file : {&texts, &strings}) {
            ASSERT_TRUE(
                file->OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr));
            ASSERT_TRUE(file->FieldReadBegin("Texts"));
        }
        for (const Case& c : cases) {
            const std::string at = std::string(c.label) + ", image " + std::to_string(form);
            // The scratch text is declared before the view because the view may point into it and
            // must not outlive it.
            NString scratch;
            const std::string_view view = texts.FieldReadText(scratch);
            const NString expected = strings.FieldReadS();
            EXPECT_EQ(std::string(view),
                      std::string(expected.Buffer(), static_cast<size_t>(expected.GetLen())))
                << at;
            // Reads the 7 after the text through both files, which keeps the two cursors in step
            // for the next case.
            EXPECT_EQ(texts.FieldReadI(), strings.FieldReadI()) << at;
        }
        // A value that is not a text reads as FieldReadS reads it, and the cursor moves past it.
        NString scratch;
        const std::string_view number = texts.FieldReadText(scratch);
        const NString expected = strings.FieldReadS();
        EXPECT_EQ(std::string(number),
                  std::string(expected.Buffer(), static_cast<size_t>(expected.GetLen())));
        // Binary: no text; ASCII: the token.
        EXPECT_EQ(number, form < 2 ? "" : "2.5");
        EXPECT_EQ(texts.FieldReadGetRemain(), strings.FieldReadGetRemain());
        EXPECT_EQ(texts.FieldReadGetRemain(), 0);
    }
    // A plain binary text is shown where it lies, the scratch text untouched; the class form is made in the
    // scratch text ("Cube", zero, 1, "Model" reads as "Model::Cube").
    NZynFile file;
    ASSERT_TRUE(
        file.OpenMemory(images[0].data(), static_cast<int64_t>(images[0].size()), false, true, nullptr));
    ASSERT_TRUE(file.FieldReadBegin("Texts"));
    NString scratch("untouched");
    EXPECT_EQ(file.FieldReadText(scratch), "Lcl Translation");
    EXPECT_STREQ(scratch, "untouched");
    // Goes over the empty text and the two with zeros, first reading the number that follows the
    // text before. None of the three needs the scratch text.
    for (int i = 1; i < 4; ++i) {
        file.FieldReadI();
        file.FieldReadText(scratch);
    }
    EXPECT_STREQ(scratch, "untouched");
    file.FieldReadI();
    const std::string_view made = file.FieldReadText(scratch);
    EXPECT_EQ(made, "Model::Cube");
    // The view points into the scratch text itself, so it holds only as long as that text is
    // neither changed nor destroyed.
    EXPECT_EQ(made.data(), scratch.Buffer());
}

} // namespace
