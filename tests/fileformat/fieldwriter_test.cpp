// Tests of the field writer of NZynFile: binary records byte for byte in both byte orders, ASCII fields
// with quoting, escaping, wrapping and comments, raw values and media, and the reporting of failures.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/filebytes.h"
#include "common/zynimages.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynformat.h"

using namespace zyn;

namespace {

// Gives the tests the protected start of writing on a stream of their own.
class WritableZynFile : public NZynFile {
public:
    using NZynFile::AttachWriteStream;
};

// The stream writes into sink, so a test reads there what the file wrote. Start does not empty
// sink: a test that writes a second image clears it first, and it calls Close before the next
// Start. file is declared after sink and is therefore destroyed first, while the bytes its stream
// writes to still exist.
class NZynFieldWriterTest : public ::testing::Test {
protected:
    // Starts writing on an in-memory stream whose first byte is at position base.
    void Start(bool binary, bool bigEndian = false, int64_t base = 100, size_t capacity = SIZE_MAX) {
        streamBase = base;
        // A fatal assertion in a helper leaves only the helper, so a test whose attach failed goes
        // on and then fails at its own checks. The stream is made with new and not deleted here.
        // With base 0, offsets stored in the records are also indexes into sink; with another base
        // they are not.
        ASSERT_TRUE(file.AttachWriteStream(new MemoryStream(sink, base, capacity), binary, bigEndian));
    }
    std::string Text() const { return std::string(sink.begin(), sink.end()); }
    // The bytes written so far (without closing).
    size_t Flushed() {
        // The file buffers its writes, so without this flush the size of sink would leave out
        // whatever is still waiting in the buffer.
        file.FlushWrites();
        return sink.size();
    }

    Bytes sink;
    int64_t streamBase = 0;
    WritableZynFile file;
};

// Joins the parts in argument order, so that an expected image can be spelled as one record
// followed by the record that ends its list.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The header of a record is 13 bytes: end offset, value count and value length of four bytes each,
// then one byte for the length of the name. All zeros end a list. The parentheses matter: braces
// would make a list of the two bytes 13 and 0.
const Bytes EmptyRecord(13, 0);

// End offsets are positions in the stream, not in the record. With the stream starting at 100, the
// 13 header bytes, the one-byte name and the five bytes of the value (its letter and four for the
// number) end at 100 + 19 = 119.
TEST_F(NZynFieldWriterTest, OneIntegerFieldInBothByteOrders) {
    struct Case {
        bool bigEndian;
        Bytes expected;
    };
    // Only the numbers change with the byte order; the one-byte name length, the name and the type
    // letter stay where they are.
    const Case cases[] = {
        {false, Concat({{119, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 1, 'A', 'I', 5, 0, 0, 0}, EmptyRecord})},
        {true, Concat({{0, 0, 0, 119, 0, 0, 0, 1, 0, 0, 0, 5, 1, 'A', 'I', 0, 0, 0, 5}, EmptyRecord})},
    };
    for (const Case& c : cases) {
        sink.clear();
        Start(true, c.bigEndian, 100);
        file.FieldWriteBegin("A");
        file.FieldWriteI(5);
        file.FieldWriteEnd();
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(sink, c.expected) << (c.bigEndian ? "big-endian" : "little-endian");
    }
}

// Close writes the ending record of the top list even when no field was ever begun.
TEST_F(NZynFieldWriterTest, AnEmptyListIsJustTheEmptyRecord) {
    Start(true);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(sink, EmptyRecord);
}

// Each value is a type letter followed by its data. A string adds a four-byte length before its
// characters, so "str" takes 1 + 4 + 3 = 8 bytes.
TEST_F(NZynFieldWriterTest, TypedValuesInBothByteOrders) {
    for (bool bigEndian : {false, true}) {
        sink.clear();
        Start(true, bigEndian, 0);
        file.FieldWriteBegin("V");
        file.FieldWriteC('c');
        file.FieldWriteLL(0x0102030405060708LL);
        file.FieldWriteF(1.5f);
        file.FieldWriteD(-2.0);
        file.FieldWriteS("str");
        file.FieldWriteEnd();
        EXPECT_TRUE(file.Close());
        Bytes values = {'C', 'c', 'L', 8, 7, 6, 5, 4,    3,   2, 1, 'F', 0x00, 0x00, 0xC0, 0x3F, 'D',
                        0,   0,   0,   0, 0, 0, 0, 0xC0, 'S', 3, 0, 0,   0,    's',  't',  'r'};
        if (bigEndian) {
            // Numbers and the length of the string are reversed, while letters and characters are
            // not: 1.5f is 3F C0 00 00 here and 00 00 C0 3F in the other order.
            Bytes swapped = {'C',  'c', 'L', 1, 2, 3, 4, 5, 6,   7, 8, 'F', 0x3F, 0xC0, 0x00, 0x00, 'D',
                             0xC0, 0,   0,   0, 0, 0, 0, 0, 'S', 0, 0, 0,   3,    's',  't',  'r'};
            values = swapped;
        }
        Record record = ReadRecord(sink, 0, bigEndian);
        EXPECT_EQ(record.count, 5u);
        // The length covers the values alone, 33 bytes here. The end offset adds the 13 header
        // bytes and the one-byte name before them: 14 + 33 = 47.
        EXPECT_EQ(record.length, 2u + 9 + 5 + 9 + 8);
        EXPECT_EQ(record.endOffset, 14u + values.size());
        EXPECT_EQ(Bytes(sink.begin() + 14, sink.begin() + 14 + static_cast<long>(values.size())), values);
    }
}

// Traced by position: B takes bytes 0 to 13 and its block starts at 14. C takes 14 + 5 bytes and
// ends at 33, the empty record carries the block to 46, and D starts there. D ends at 60 and the
// last empty record brings the file to 73 bytes.
TEST_F(NZynFieldWriterTest, BlocksNestRecordListsAndEndOffsetsSkipThem) {
    Start(true, false, 0);
    file.FieldWriteBegin("B");
    file.FieldWriteBlockBegin();
    file.FieldWriteBegin("C");
    file.FieldWriteI(1);
    file.FieldWriteEnd();
    file.FieldWriteBlockEnd();
    file.FieldWriteEnd();
    file.FieldWriteBegin("D");
    file.FieldWriteEnd();
    EXPECT_TRUE(file.Close());

    std::vector<Record> top = ReadList(sink, 0);
    ASSERT_EQ(Names(top), (std::vector<std::string>{"B", "D"}));
    const Record& b = top[0];
    // Records nested in a block count neither as values nor in the value length of their parent.
    // Only the end offset covers them, which lets a reader skip the whole block.
    EXPECT_EQ(b.count, 0u);
    EXPECT_EQ(b.length, 0u);
    EXPECT_EQ(b.blockAt, 14u);
    std::vector<Record> inner = ReadList(sink, b.blockAt);
    ASSERT_EQ(Names(inner), std::vector<std::string>{"C"});
    // B ends just after the empty record that ends its block, where D begins.
    EXPECT_EQ(inner[0].endOffset + 13u, b.endOffset);
    EXPECT_EQ(top[1].at, b.endOffset);
    // D ends right after its header and name, which is how a field without a block is told from
    // one with a block.
    EXPECT_EQ(top[1].blockAt, 0u);
    EXPECT_EQ(sink.size(), top[1].endOffset + 13u);
}

// The binary form splits the text at its first "::" and stores the part after it, the bytes 0 and
// 1, then the part before it. "A::B::C" thus becomes "B::C", 0, 1, "A". Text without "::" is
// stored unchanged, and an empty part on either side still gets the two separator bytes.
TEST_F(NZynFieldWriterTest, ClassAndNameStringsAreStoredNameFirst) {
    struct Case {
        const char* text;
        std::string binary;
    };
    // The lengths are given explicitly because the expected strings hold a zero byte, at which
    // construction from a plain literal would stop.
    const Case cases[] = {
        {"Model::Cube", std::string("Cube\0\1Model", 11)},
        {"plain", "plain"},
        {"::Cube", std::string("Cube\0\1", 6)},
        {"A::B::C", std::string("B::C\0\1A", 7)},
        {"Trailing::", std::string("\0\1Trailing", 10)},
    };
    for (const Case& c : cases) {
        sink.clear();
        Start(true, false, 0);
        file.FieldWriteBegin("N");
        file.FieldWriteS(c.text);
        file.FieldWriteEnd();
        EXPECT_TRUE(file.Close());
        Record record = ReadRecord(sink, 0);
        // The first byte at valuesAt is the letter of the string, the next four its length, and
        // the characters start at valuesAt + 5.
        EXPECT_EQ(Get32(sink, record.valuesAt + 1), c.binary.size()) << c.text;
        EXPECT_EQ(std::string(sink.begin() + static_cast<long>(record.valuesAt) + 5,
                              sink.begin() + static_cast<long>(record.valuesAt) + 5 +
                                  static_cast<long>(c.binary.size())),
                  c.binary)
            << c.text;

        // In ASCII the same text stays in the order the caller gave it, with no separator bytes.
        sink.clear();
        Start(false);
        file.FieldWriteBegin("N");
        file.FieldWriteS(c.text);
        file.FieldWriteEnd();
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(Text(), std::string("N: \"") + c.text + "\"\n");
    }
}

TEST_F(NZynFieldWriterTest, FieldNamesAreQuotedWhereTheReaderNeedsIt) {
    struct Case {
        const char* name;
        const char* ascii;
        std::string binary;
    };
    // A space, a tab, or one of the characters : @ ; , makes the ASCII name quoted. A quote that
    // opens the name is dropped in both encodings, together with a closing one if there is one. A
    // name with only a closing quote loses it in ASCII but keeps it in binary.
    const Case cases[] = {
        {"Version", "Version: ", "Version"},
        {"Lcl Translation", "\"Lcl Translation\": ", "Lcl Translation"},
        {"a:b", "\"a:b\": ", "a:b"},
        {"at@", "\"at@\": ", "at@"},
        {"semi;colon,comma", "\"semi;colon,comma\": ", "semi;colon,comma"},
        {"tab\there", "\"tab\there\": ", "tab\there"},
        {"\"both\"", "\"both\": ", "both"},
        {"\"open", "\"open\": ", "open"},
        {"close\"", "\"close\": ", "close\""},
        {"", ": ", ""},
    };
    for (const Case& c : cases) {
        sink.clear();
        Start(false);
        file.FieldWriteBegin(c.name);
        file.FieldWriteEnd();
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(Text(), std::string(c.ascii) + "\n") << c.name;

        sink.clear();
        Start(true, false, 0);
        file.FieldWriteBegin(c.name);
        file.FieldWriteEnd();
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(ReadRecord(sink, 0).name, c.binary) << c.name;
    }
}

TEST_F(NZynFieldWriterTest, AsciiValueTexts) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*write)(NZynFile&);
        const char* line;
    };
    // The separator depends on the value that follows: a number or a letter comes after a bare
    // comma, a string after a comma and a space. Hence 1 then "s" gives 1, "s" while "s" then 1
    // gives "s",1. A raw value leaves nothing in ASCII, not even a comma, so the 7 after it stands
    // first.
    const Case cases[] = {
        {"ints", [](NZynFile& f) { f.FieldWriteI(1), f.FieldWriteI(2), f.FieldWriteI(-3); }, "V: 1,2,-3"},
        {"strings", [](NZynFile& f) { f.FieldWriteS("a"), f.FieldWriteS("b"); }, "V: \"a\", \"b\""},
        {"empty string", [](NZynFile& f) { f.FieldWriteS(""); }, "V: \"\""},
        {"singles",
         [](NZynFile& f) {
             // Singles have a printing of their own: whole values come without a decimal point,
             // and the row after this one shows 1e-7f printed as 0, so ASCII singles need not read
             // back exactly.
             f.FieldWriteF(2.0f), f.FieldWriteF(0.25f), f.FieldWriteF(100.0f), f.FieldWriteF(-1.5f);
         },
         "V: 2,0.25,100,-1.5"},
        {"small single", [](NZynFile& f) { f.FieldWriteF(1e-7f); }, "V: 0"},
        {"doubles",
         [](NZynFile& f) {
             f.FieldWriteD(0.1), f.FieldWriteD(1e20), f.FieldWriteD(1.0 / 3.0), f.FieldWriteD(-0.0);
         },
         "V: 0.1,1e+20,0.3333333333333333,-0"},
        {"edge doubles",
         [](NZynFile& f) {
             // Doubles get the digits needed to read them back: the smallest subnormal, given as
             // 4.9e-324, prints as 5e-324, which parses to the same bits. Infinities and NaN are
             // written as words.
             const double values[] = {
                 1e308,    DBL_MAX,  4.9e-324,   DBL_MIN,
                 100.0,    1e-5,     123456.789, std::numeric_limits<double>::quiet_NaN(),
                 HUGE_VAL, -HUGE_VAL};
             f.FieldWriteDoubles(values, sizeof(values) / sizeof(values[0]));
         },
         "V: "
         "1e+308,1.7976931348623157e+308,5e-324,2.2250738585072014e-308,100,1e-05,123456.789,nan,inf,-inf"},
        {"64-bit", [](NZynFile& f) { f.FieldWriteLL(-5), f.FieldWriteLL(46186158000LL * 3); },
         "V: -5,138558474000"},
        {"chars", [](NZynFile& f) { f.FieldWriteC('x'), f.FieldWriteC('y'); }, "V: x,y"},
        {"int then string", [](NZynFile& f) { f.FieldWriteI(1), f.FieldWriteS("s"); }, "V: 1, \"s\""},
        {"string then int", [](NZynFile& f) { f.FieldWriteS("s"), f.FieldWriteI(1); }, "V: \"s\",1"},
        {"raw writes nothing", [](NZynFile& f) { f.FieldWriteR("xyz", 3), f.FieldWriteI(7); }, "V: 7"},
        {"time in ticks", [](NZynFile& f) { f.FieldWriteT(NTime(1000)); }, "V: 1000"},
        {"time span", [](NZynFile& f) { f.FieldWriteTimeSpan(NTime(0), NTime(46186158000LL)); },
         "V: 0,46186158000"},
    };
    for (const Case& c : cases) {
        sink.clear();
        Start(false);
        file.FieldWriteBegin("V");
        c.write(file);
        file.FieldWriteEnd();
        EXPECT_TRUE(file.Close()) << c.what;
        EXPECT_EQ(Text(), std::string(c.line) + "\n") << c.what;
    }
}

// Every double printed in an ASCII file reads back as the same double, bit for bit (NaN as NaN), whether it
// is read alone or in an array: subnormal and extreme values too.
TEST_F(NZynFieldWriterTest, AsciiDoublesReadBackBitForBit) {
    // The array is written once in bulk and once value by value, so both writing paths are
    // compared with the same source values, and so are both reading paths below.
    const double values[] = {0.1,
                             1.0 / 3.0,
                             -0.0,
                             4.9e-324,
                             -2.2e-308,
                             DBL_MIN,
                             DBL_MAX,
                             -1e308,
                             1e-300,
                             2.0 / 3e7,
                             1e21,
                             1e-7,
                             HUGE_VAL,
                             -HUGE_VAL,
                             0.0,
                             -1e-310,
                             std::numeric_limits<double>::quiet_NaN(),
                             123456789.123456789};
    const size_t count = sizeof(values) / sizeof(values[0]);
    Start(false);
    file.FieldWriteBegin("Bulk");
    file.FieldWriteDoubles(values, count);
    file.FieldWriteEnd();
    file.FieldWriteBegin("Single");
    for (double value : values) {
        file.FieldWriteD(value);
    }
    file.FieldWriteEnd();
    ASSERT_TRUE(file.Close());
    // The attached stream receives the fields alone, so the line that starts an ASCII file is put
    // in front before the text is opened as a file.
    const std::string text = "; ZYN 6.0.0 project file\n" + Text();
    NZynFile read;
    ASSERT_TRUE(read.OpenMemory(text.data(), static_cast<int64_t>(text.size()), false, true, nullptr));
    // Comparing bits tells -0.0 from 0.0, which == would take as equal. NaN gets a branch of its
    // own because the text "nan" does not carry its bits.
    auto same = [](double a, double b) {
        return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b));
    };
    ASSERT_TRUE(read.FieldReadBegin("Bulk"));
    std::vector<double> bulk(count);
    ASSERT_EQ(read.FieldReadDoubles(bulk.data(), count), count);
    read.FieldReadEnd();
    ASSERT_TRUE(read.FieldReadBegin("Single"));
    for (size_t i = 0; i < count; ++i) {
        const double single = read.FieldReadD();
        EXPECT_TRUE(same(bulk[i], values[i])) << i << ": " << bulk[i];
        EXPECT_TRUE(same(single, values[i])) << i << ": " << single;
    }
    read.FieldReadEnd();
}

// FieldWriteObjectBegin opens the field, writes the name as its value, opens the block, and writes
// the type as a first field named Type. With a null type that line is left out, as the second
// object shows.
TEST_F(NZynFieldWriterTest, AsciiBlocksIndentAndObjectsCarryTheirType) {
    Start(false);
    file.FieldWriteObjectBegin("Model", "Model::Cube", "Mesh");
    file.FieldWriteBegin("Version");
    file.FieldWriteI(232);
    file.FieldWriteEnd();
    // A field with a block and no values shows two spaces before the brace: one belongs to the
    // colon after the name, the other to the brace.
    file.FieldWriteBegin("Inner");
    file.FieldWriteBlockBegin();
    file.WriteComment(" note");
    file.FieldWriteBlockEnd();
    file.FieldWriteEnd();
    file.FieldWriteObjectEnd();
    file.FieldWriteObjectBegin("Plain", "P", nullptr);
    file.FieldWriteObjectEnd();
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(Text(), "Model: \"Model::Cube\" {\n"
                      "    Type: \"Mesh\"\n"
                      "    Version: 232\n"
                      "    Inner:  {\n"
                      "        ; note\n"
                      "    }\n"
                      "}\n"
                      "Plain: \"P\" {\n"
                      "}\n");
}

// Writes 40 ten-digit values into a field at the given depth and returns the lines of that field.
std::vector<std::string> WrappedLines(NZynFile& file, Bytes& sink, int depth) {
    // These blocks stay open on return, so that the field is written at the wanted depth. The
    // caller has to end them before it closes the file.
    for (int i = 0; i < depth; ++i) {
        file.FieldWriteBegin("B");
        file.FieldWriteBlockBegin();
    }
    size_t before = sink.size();
    // Flushing before the size is taken keeps the opening lines of the blocks out of the text that
    // is cut from sink below.
    file.FlushWrites();
    before = sink.size();
    file.FieldWriteBegin("V");
    for (int i = 0; i < 40; ++i) {
        // Ten digits and a comma make eleven columns a value, which gives the line breaks
        // predictable positions.
        file.FieldWriteI(1000000000);
    }
    file.FieldWriteEnd();
    file.FlushWrites();
    std::string text(sink.begin() + static_cast<long>(before), sink.end());
    std::vector<std::string> lines;
    // Relies on the text ending with a line end, which ending the field writes. Without one, find
    // would answer npos, start would wrap round to 0 and the loop would not finish.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST_F(NZynFieldWriterTest, LongValueListsWrapAfterColumn120) {
    struct Case {
        int depth;
        int margin;
        size_t valuesOnFirstLine;
    };
    // The column starts at the margin (depth squared plus 4) and a line breaks after the value that
    // carries it past 120.
    const Case cases[] = {{0, 4, 11}, {1, 5, 11}, {2, 8, 11}, {3, 13, 10}};
    for (const Case& c : cases) {
        sink.clear();
        Start(false);
        std::vector<std::string> lines = WrappedLines(file, sink, c.depth);
        ASSERT_GE(lines.size(), 2u) << c.depth;
        // The first line is indented by four spaces a level, unlike the continuation lines, which
        // start at the margin of the row. At depth 3 that is 12 spaces against 13.
        std::string indent(static_cast<size_t>(4 * c.depth), ' ');
        std::string first = indent + "V: 1000000000";
        for (size_t i = 1; i < c.valuesOnFirstLine; ++i) {
            first += ",1000000000";
        }
        EXPECT_EQ(lines[0], first) << c.depth;
        // The comma is carried over to the new line, so a continuation line is its margin, a comma
        // and then the next value.
        EXPECT_EQ(lines[1].substr(0, static_cast<size_t>(c.margin) + 1),
                  std::string(static_cast<size_t>(c.margin), ' ') + ",")
            << c.depth;
        size_t values = 0;
        for (const std::string& line : lines) {
            values += static_cast<size_t>(std::count(line.begin(), line.end(), ','));
        }
        // Forty values need 39 commas whatever the wrapping, so a value lost or doubled at a line
        // break shows here.
        EXPECT_EQ(values, 39u) << c.depth;
        // Blocks left open would make Close answer false.
        for (int i = 0; i < c.depth; ++i) {
            file.FieldWriteBlockEnd();
            file.FieldWriteEnd();
        }
        EXPECT_TRUE(file.Close());
    }
}

// Deep blocks: the wrap margin stops growing, so a long list keeps several values a line, the file grows
// linearly with its depth, and what is written reads back.
TEST_F(NZynFieldWriterTest, DeepBlocksKeepSeveralValuesALineAndReadBack) {
    const int values = 1000;
    // Depth squared plus 4 would already be 148 at depth 12, past the column where lines break,
    // and would leave one value on each line. The greatest depth stays below the limit of nested
    // records that the file accepts.
    for (int depth : {12, 40, 160}) {
        TempFolder folder;
        std::string path = folder.File("deep.zyn");
        NZynFile out;
        ASSERT_TRUE(out.CreateExact(NString(path.c_str()), false, false, nullptr));
        for (int i = 0; i < depth; ++i) {
            out.FieldWriteBegin("B");
            out.FieldWriteBlockBegin();
        }
        out.FieldWriteBegin("V");
        for (int i = 0; i < values; ++i) {
            out.FieldWriteI(1000000000 + i);
        }
        out.FieldWriteEnd();
        for (int i = 0; i < depth; ++i) {
            out.FieldWriteBlockEnd();
            out.FieldWriteEnd();
        }
        ASSERT_TRUE(out.Close()) << depth;
        std::string text = ReadText(path);
        size_t start = text.find("V: ");
        ASSERT_NE(start, std::string::npos);
        // The list covers many lines, so its end is the line end after its last value, 1000000000
        // + 999, rather than the first line end after the name.
        size_t end = text.find('\n', text.find("1000000999", start));
        std::string list = text.substr(start, end - start);
        // Eleven bytes a value and a margin of at most a third of a line on each continuation line.
        EXPECT_LT(list.size(), static_cast<size_t>(values) * 11 * 2) << depth;

        NZynFile in;
        ASSERT_TRUE(in.OpenExact(NString(path.c_str()), false, true, nullptr)) << depth;
        int level = 0;
        // Each level is entered by its field and then its block, and the loop stops at the first
        // that fails, so level tells how deep the reading got when the next check fails.
        while (level < depth && in.FieldReadBegin("B") && in.FieldReadBlockBegin()) {
            ++level;
        }
        ASSERT_EQ(level, depth);
        ASSERT_TRUE(in.FieldReadBegin("V"));
        // The count has to include the values on all continuation lines, not just those on the
        // line of the name.
        ASSERT_EQ(in.FieldReadGetCount(), values) << depth;
        EXPECT_EQ(in.FieldReadI(), 1000000000);
        in.FieldReadEnd();
        in.Close();
    }
}

// A quote is written twice, a line feed as "n" and a carriage return as "r", each with its quotes.
// Backslashes are left alone, so Windows paths keep their form. The text "n" with quotes of its
// own becomes ""n"", which keeps it apart from a line feed.
TEST_F(NZynFieldWriterTest, AsciiStringsEscapeQuotesAndLineEnds) {
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"plain text, with {braces} and @:;", "plain text, with {braces} and @:;"},
        {"C:\\textures\\new.tif", "C:\\textures\\new.tif"},
        {"say \"hi\"", "say \"\"hi\"\""},
        {"two\nlines", "two\"n\"lines"},
        {"crlf\r\n", "crlf\"r\"\"n\""},
        {"\"", "\"\""},
        {"\"n\"", "\"\"n\"\""},
        {"\n\"", "\"n\"\"\""},
    };
    for (const Case& c : cases) {
        sink.clear();
        Start(false);
        file.FieldWriteBegin("S");
        file.FieldWriteS(c.text.c_str());
        file.FieldWriteEnd();
        EXPECT_TRUE(file.Close());
        std::string expected = "S: \"" + c.written + "\"\n";
        EXPECT_EQ(Text(), expected) << c.text;

        // Decoding the quoted text gives the string back and stops after its closing quote.
        std::string encoded = c.written + "\", \"next\"";
        // A buffer as long as the encoded text is enough, since each escape takes two or three
        // characters and decodes to one.
        std::vector<char> decoded(encoded.size());
        size_t decodedLength = 0;
        size_t consumed =
            ZynFormat::DecodeAsciiQuotedText(encoded.data(), encoded.size(), decoded.data(), decodedLength);
        EXPECT_EQ(std::string(decoded.data(), decodedLength), c.text);
        // The extra one is the closing quote, which the decoder consumes too; a reader can
        // continue at the comma.
        EXPECT_EQ(consumed, c.written.size() + 1) << c.text;
        // The string stays on one line, with an even number of double quotes.
        EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 1);
        EXPECT_EQ(std::count(expected.begin(), expected.end(), '"') % 2, 0);
    }
}

// Every line of the text gets its own semicolon, so that no part of a comment can be read back as
// a field. A carriage return followed by a line feed counts as one break, either alone as a break
// too. An empty or null text gives a blank line, and a space after the semicolon has to come from
// the caller.
TEST_F(NZynFieldWriterTest, CommentsStayCommentsWhateverTheirText) {
    Start(false);
    file.WriteComment(" ZYN 6.0.0 project file");
    file.WriteComment("");
    file.WriteComment(nullptr);
    file.WriteComment("first\nsecond\r\nthird\rfourth");
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(Text(), "; ZYN 6.0.0 project file\n\n\n;first\n;second\n;third\n;fourth\n");

    sink.clear();
    Start(true, false, 0);
    file.WriteComment("binary files carry no comments");
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(sink, EmptyRecord);
}

TEST_F(NZynFieldWriterTest, TimesAreTicksInVersion6SectionsAndSecondsOutsideSections) {
    Start(true, false, 0);
    file.FieldWriteBegin("T");
    file.FieldWriteT(NTime(46186158000LL * 2));
    file.FieldWriteEnd();
    // Ending the section writes the empty record that closes its list. From here on the test ends
    // the list itself, with WriteEmptyRecord before Close.
    file.EndSection();
    // Outside a section the version is 0: seconds as a double.
    file.FieldWriteBegin("T");
    // Half of 46186158000 ticks is half a second: the double 0.5, whose upper four bytes are
    // 3FE00000.
    file.FieldWriteT(NTime(46186158000LL / 2));
    file.FieldWriteEnd();
    file.WriteEmptyRecord();
    EXPECT_TRUE(file.Close());
    // Ending the section ended its list; the second field begins a list of its own.
    std::vector<Record> list = ReadList(sink, 0);
    ASSERT_EQ(list.size(), 1u);
    // The second list starts after the 13 bytes of the empty record that ended the first.
    std::vector<Record> after = ReadList(sink, list[0].endOffset + 13);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(sink[list[0].valuesAt], 'L');
    // The time of 92372316000 ticks needs more than 32 bits, so both halves are compared and a cut
    // to the lower half would show in the second one.
    EXPECT_EQ(Get32(sink, list[0].valuesAt + 1), static_cast<uint32_t>(46186158000LL * 2));
    EXPECT_EQ(Get32(sink, list[0].valuesAt + 5), static_cast<uint32_t>((46186158000LL * 2) >> 32));
    EXPECT_EQ(sink[after[0].valuesAt], 'D');
    EXPECT_EQ(Get32(sink, after[0].valuesAt + 5), 0x3FE00000u);
}

// A raw value is the letter R, a four-byte length and the bytes, and counts as one value however
// many pieces its bytes come in: 5 + 3 = 8 for the first and 5 + 4 = 9 for the second.
TEST_F(NZynFieldWriterTest, RawValuesAreCountedWithTheirLength) {
    Start(true, false, 0);
    file.FieldWriteBegin("R");
    file.FieldWriteR("abc", 3);
    // The length is written before the bytes, so the total has to be known here and the pieces
    // that follow must add up to it: 2 + 2 = 4.
    ASSERT_TRUE(file.FieldWriteRawBegin(4));
    file.FieldWriteRawBytes("de", 2);
    file.FieldWriteRawBytes("fg", 2);
    file.FieldWriteEnd();
    EXPECT_TRUE(file.Close());
    Record record = ReadRecord(sink, 0);
    EXPECT_EQ(record.count, 2u);
    EXPECT_EQ(record.length, 8u + 9u);
    std::string values(sink.begin() + static_cast<long>(record.valuesAt),
                       sink.begin() + static_cast<long>(record.valuesAt + record.length));
    EXPECT_EQ(values, std::string("R\3\0\0\0abcR\4\0\0\0defg", 17));
}

// The arrays are a faster way to the same bytes, so the image written value by value serves as the
// expected one. Four arrays of 70000 values take 70000 * 28 = 1960000 bytes in binary.
TEST_F(NZynFieldWriterTest, ArrayWritesMatchSingleWritesAcrossBufferAndRecordBoundaries) {
    // Enough values that the record header has left memory before it is patched.
    std::vector<double> doubles(70000);
    std::vector<float> floats(70000);
    std::vector<int32_t> ints(70000);
    std::vector<int64_t> longs(70000);
    for (size_t i = 0; i < doubles.size(); ++i) {
        doubles[i] = static_cast<double>(i) / 7.0;
        floats[i] = static_cast<float>(i) / 3.0f;
        ints[i] = static_cast<int32_t>(i * 31) - 5000;
        longs[i] = static_cast<int64_t>(i) * 46186158000LL;
    }
    for (bool binary : {true, false}) {
        for (bool bigEndian : {false, true}) {
            // ASCII has no byte order, so its second round would only repeat the first.
            if (!binary && bigEndian) {
                continue;
            }
            Bytes single;
            Bytes bulk;
            for (bool useArrays : {false, true}) {
                sink.clear();
                Start(binary, bigEndian, 0);
                file.FieldWriteBegin("Doubles");
                if (useArrays) {
                    file.FieldWriteDoubles(doubles.data(), doubles.size());
                    file.FieldWriteFloats(floats.data(), floats.size());
                    file.FieldWriteInts(ints.data(), ints.size());
                    file.FieldWriteInt64s(longs.data(), longs.size());
                } else {
                    for (size_t i = 0; i < doubles.size(); ++i) {
                        file.FieldWriteD(doubles[i]);
                    }
                    for (size_t i = 0; i < floats.size(); ++i) {
                        file.FieldWriteF(floats[i]);
                    }
                    for (size_t i = 0; i < ints.size(); ++i) {
                        file.FieldWriteI(ints[i]);
                    }
                    for (size_t i = 0; i < longs.size(); ++i) {
                        file.FieldWriteLL(longs[i]);
                    }
                }
                file.FieldWriteEnd();
                // A field after the large one shows that the end offset filled in afterwards
                // points at the next record.
                file.FieldWriteBegin("After");
                file.FieldWriteEnd();
                EXPECT_TRUE(file.Close());
                (useArrays ? bulk : single) = sink;
            }
            EXPECT_EQ(bulk, single) << binary << bigEndian;
            if (binary) {
                Record record = ReadRecord(single, 0, bigEndian);
                EXPECT_EQ(record.count, 280000u);
                EXPECT_EQ(record.length, 70000u * (9 + 5 + 5 + 9));
                EXPECT_EQ(ReadRecord(single, record.endOffset, bigEndian).name, "After");
            }
        }
    }
}

// The values of a curve's key: a time, a value and letters, with slopes on every third key.
NTime KeyTime(int key) {
    // 1539538600 ticks are a thirtieth of a second. The 7 taken off makes the time of the first
    // key negative and keeps the others off whole multiples of that step.
    return NTime(static_cast<int64_t>(key) * 1539538600LL - 7);
}

// Adds four values, or six on every third key. The order and the numbers must stay the same as in
// WriteKeyValuesOneByOne, or the two images compared below differ for a reason that lies in the
// test.
void AddKeyValues(NZynFieldValueRun& run, int key) {
    run.AddTime(KeyTime(key));
    run.AddDouble(static_cast<double>(key) / 3.0);
    run.AddChar('U');
    run.AddChar(key % 3 == 0 ? 's' : 'a');
    if (key % 3 == 0) {
        run.AddDouble(-1.0 / static_cast<double>(key + 1));
        run.AddDouble(1e300);
    }
}

// The same key through single writes, which the images made from value runs are measured against.
void WriteKeyValuesOneByOne(NZynFile& file, int key) {
    file.FieldWriteT(KeyTime(key));
    file.FieldWriteD(static_cast<double>(key) / 3.0);
    file.FieldWriteC('U');
    file.FieldWriteC(key % 3 == 0 ? 's' : 'a');
    if (key % 3 == 0) {
        file.FieldWriteD(-1.0 / static_cast<double>(key + 1));
        file.FieldWriteD(1e300);
    }
}

TEST_F(NZynFieldWriterTest, ValueRunsMatchSingleWritesInEveryEncoding) {
    // Enough keys that the record header has left memory before it is patched; times as ticks inside the
    // first section, as seconds after it.
    constexpr int Keys = 40000;
    // Adding 2 before the division rounds up, because key 0 has slopes as well: 40000 keys give
    // 13334 with slopes, so 160000 + 26668 = 186668 values.
    constexpr uint32_t Values = Keys * 4 + (Keys + 2) / 3 * 2;
    struct Case {
        bool binary;
        bool bigEndian;
    };
    for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}}) {
        Bytes single;
        Bytes runs;
        for (bool useRuns : {false, true}) {
            sink.clear();
            Start(c.binary, c.bigEndian, 0);
            // The first round ends with EndSection, so the second writes the same field outside
            // any section, where AddTime and FieldWriteT both have to yield seconds instead of
            // ticks.
            for (bool inSection : {true, false}) {
                file.FieldWriteBegin("Key");
                NZynFieldValueRun run;
                for (int key = 0; key < Keys; ++key) {
                    if (!useRuns) {
                        WriteKeyValuesOneByOne(file, key);
                        continue;
                    }
                    // A key adds at most six values, so the run is written out before a key that
                    // might not fit. Writing a run does not empty it; without Clear its values
                    // would be written again.
                    if (run.Room() < 6) {
                        file.FieldWriteValues(run);
                        run.Clear();
                    }
                    AddKeyValues(run, key);
                }
                // Writes what the last keys left in the run. In the round of single writes the run
                // is empty here and the call must add nothing, or the two images would differ.
                file.FieldWriteValues(run);
                file.FieldWriteEnd();
                if (inSection) {
                    file.EndSection();
                }
            }
            file.WriteEmptyRecord();
            EXPECT_TRUE(file.Close());
            (useRuns ? runs : single) = sink;
        }
        EXPECT_EQ(runs, single) << c.binary << c.bigEndian;
        if (!c.binary || c.bigEndian) {
            continue;
        }
        // The first key spelled out: ticks, value, letters, slopes.
        Record record = ReadRecord(runs, 0);
        EXPECT_EQ(record.count, Values);
        // The first key takes 40 bytes: 9 for the ticks, 9 for the value, 2 for each of the two
        // letters and 9 for each of the two slopes.
        const Bytes first(runs.begin() + static_cast<long>(record.valuesAt),
                          runs.begin() + static_cast<long>(record.valuesAt) + 40);
        // The time of key 0 is -7, hence F9 and seven FF bytes. Its value is 0, and its first
        // slope is -1.0, which ends in F0 BF.
        const Bytes expected = {'L', 0xF9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'D',  0,    0,   0, 0,
                                0,   0,    0,    0,    'C',  'U',  'C',  's',  'D',  0,    0,    0,   0, 0,
                                0,   0xF0, 0xBF, 'D',  0x9C, 0x75, 0x00, 0x88, 0x3C, 0xE4, 0x37, 0x7E};
        EXPECT_EQ(first, expected);
        // After the section the time is a double of seconds.
        std::vector<Record> after = ReadList(runs, record.endOffset + 13);
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after[0].count, Values);
        EXPECT_EQ(runs[after[0].valuesAt], 'D');
    }
}

class NZynFieldWriterMediaTest : public NZynFieldWriterTest {
protected:
    void SetUp() override {
        // The three bytes over a whole number of kilobytes leave a partial last piece when the
        // file is copied in blocks of such a size.
        content.resize(600 * 1024 + 3);
        for (size_t i = 0; i < content.size(); ++i) {
            // The product alone repeats every 256 bytes. Adding i / 1000 shifts the pattern
            // slowly, so a block copied twice or out of order does not look like the right one.
            content[i] = static_cast<unsigned char>(i * 13 + i / 1000);
        }
        WriteAll(folder.File("image.tif"), content);
    }
    TempFolder folder;
    Bytes content;
};

TEST_F(NZynFieldWriterMediaTest, EachMediaFileIsEmbeddedOncePerFileObject) {
    std::string path = folder.File("image.tif");
    std::string upper = folder.path + "/IMAGE.TIF";
    Start(true, false, 0);
    file.FieldWriteBegin("Content");
    EXPECT_TRUE(file.FieldWriteEmbeddedMedia(path.c_str(), nullptr));
    file.FieldWriteEnd();
    file.FieldWriteBegin("Content");
    // The second request names the file in another letter case, with the first path as
    // alternative. It still answers true, but its field stays without a value, as the count of 0
    // below shows.
    EXPECT_TRUE(file.FieldWriteEmbeddedMedia(upper.c_str(), path.c_str()));
    file.FieldWriteEnd();
    EXPECT_TRUE(file.Close());

    std::vector<Record> list = ReadList(sink, 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].count, 1u);
    // The content is one raw value: its letter, four bytes of length, then the bytes of the file
    // unchanged.
    EXPECT_EQ(list[0].length, 5u + content.size());
    EXPECT_EQ(Get32(sink, list[0].valuesAt + 1), content.size());
    EXPECT_EQ(Bytes(sink.begin() + static_cast<long>(list[0].valuesAt) + 5,
                    sink.begin() + static_cast<long>(list[0].valuesAt + list[0].length)),
              content);
    EXPECT_EQ(list[1].count, 0u);

    // Another file object embeds it again.
    sink.clear();
    // The file object of the fixture is used again here. After Close and a new start the same path
    // is embedded once more, so the memory of embedded files lasts only until the file is closed.
    Start(true, false, 0);
    file.FieldWriteBegin("Content");
    EXPECT_TRUE(file.FieldWriteEmbeddedMedia(path.c_str(), nullptr));
    file.FieldWriteEnd();
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadRecord(sink, 0).count, 1u);
}

TEST_F(NZynFieldWriterMediaTest, TheAlternativePathAndMissingFiles) {
    std::string path = folder.File("image.tif");
    std::string missing = folder.File("missing.tif");
    Start(true, false, 0);
    file.FieldWriteBegin("Content");
    // With neither path readable the answer is false, but no error is set and nothing is written:
    // the next call can still fill the same field, and Close answers true.
    EXPECT_FALSE(file.FieldWriteEmbeddedMedia(missing.c_str(), folder.File("also-missing.tif").c_str()));
    EXPECT_TRUE(file.FieldWriteEmbeddedMedia(missing.c_str(), path.c_str()));
    file.FieldWriteEnd();
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadRecord(sink, 0).length, 5u + content.size());

    sink.clear();
    Start(false);
    file.FieldWriteBegin("Content");
    // ASCII files embed no media. The call answers false without an error, and the field is left
    // empty.
    EXPECT_FALSE(file.FieldWriteEmbeddedMedia(path.c_str(), nullptr));
    file.FieldWriteEnd();
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(Text(), "Content: \n");
}

TEST_F(NZynFieldWriterMediaTest, UniqueMediaPathsNumberTheirFolders) {
    std::string base = folder.path + "/";
    Start(true, false, 0);
    NString unique;
    // image.tif already lies on disk in this folder, yet its plain path is returned: what makes a
    // path taken is its embedding by this file object, not its presence on disk.
    file.MakeUniqueMediaPath(base.c_str(), "image.tif", unique, true);
    EXPECT_EQ(std::string(unique.Buffer()), base + "image.tif");

    file.FieldWriteBegin("Content");
    EXPECT_TRUE(file.FieldWriteEmbeddedMedia((base + "image.tif").c_str(), nullptr));
    file.FieldWriteEnd();
    // Once the path is embedded, the next one goes into a numbered folder. The last argument
    // decides whether that folder is also created: with false only the path is made up, with true
    // the folder 1 exists afterwards.
    file.MakeUniqueMediaPath(base.c_str(), "image.tif", unique, false);
    EXPECT_EQ(std::string(unique.Buffer()), base + "1/image.tif");
    EXPECT_FALSE(std::filesystem::exists(base + "1"));
    // Names are distinct by their bytes: another letter case is another name.
    file.MakeUniqueMediaPath(base.c_str(), "IMAGE.tif", unique, true);
    EXPECT_EQ(std::string(unique.Buffer()), base + "IMAGE.tif");
    EXPECT_FALSE(std::filesystem::exists(base + "1"));
    file.MakeUniqueMediaPath(base.c_str(), "image.tif", unique, true);
    EXPECT_EQ(std::string(unique.Buffer()), base + "1/image.tif");
    EXPECT_TRUE(std::filesystem::is_directory(base + "1"));
    EXPECT_TRUE(file.Close());
}

class NZynFieldWriterErrorTest : public NZynFieldWriterTest {};

// The first error stays: later calls neither write nor replace it, and its code can still be read
// after Close has answered false. Starting on a new stream clears it, so the cases do not disturb
// each other.
TEST_F(NZynFieldWriterErrorTest, MisuseSetsCode10AndStopsAllLaterWrites) {
    struct Case {
        const char* what;
        void (*misuse)(NZynFile&);
        const char* message;
        // Bytes of the misusing operation that are still written.
        size_t extraBytes;
    };
    // The byte counts show how far a misusing call gets. Beginning B while Open is open leaves
    // both headers with their names, 13 + 4 and 13 + 1 bytes. A number without a field still
    // writes its five bytes, while a null string or null raw data adds nothing to the 14 bytes of
    // its field.
    const Case cases[] = {
        {"begin while a field is open",
         [](NZynFile& f) { f.FieldWriteBegin("Open"), f.FieldWriteBegin("B"); },
         "Begin Field error last field not closed", 17 + 14},
        {"value without a field", [](NZynFile& f) { f.FieldWriteI(1); },
         "Write field error : Field not opened", 5},
        {"block without a field", [](NZynFile& f) { f.FieldWriteBlockBegin(); },
         "Write field error : Field not opened", 0},
        {"null string",
         [](NZynFile& f) { f.FieldWriteBegin("S"), f.FieldWriteS(static_cast<const char*>(nullptr)); },
         "Write field error : N_NULL value", 14},
        {"null raw data", [](NZynFile& f) { f.FieldWriteBegin("R"), f.FieldWriteR(nullptr, 4); },
         "Write field error : N_NULL value", 14},
        {"block end without a block", [](NZynFile& f) { f.FieldWriteBlockEnd(); }, nullptr, 0},
    };
    for (const Case& c : cases) {
        sink.clear();
        Start(true, false, 0);
        file.FieldWriteBegin("Good");
        file.FieldWriteI(1);
        file.FieldWriteEnd();
        // The good field is flushed first, so that the difference taken below holds the bytes of
        // the misuse alone.
        size_t before = Flushed();
        c.misuse(file);
        EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorInvalidData) << c.what;
        if (c.message != nullptr) {
            EXPECT_STREQ(file.GetLastErrorString(), c.message) << c.what;
        }
        size_t after = Flushed();
        EXPECT_EQ(after - before, c.extraBytes) << c.what;
        // Nothing written after the first error.
        file.FieldWriteEnd();
        file.FieldWriteBegin("Later");
        file.FieldWriteD(1.0);
        file.FieldWriteS("text");
        file.FieldWriteBlockBegin();
        file.FieldWriteBlockEnd();
        file.FieldWriteEnd();
        file.WriteEmptyRecord();
        EXPECT_EQ(Flushed(), after) << c.what;
        EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorInvalidData) << c.what;
        EXPECT_FALSE(file.Close()) << c.what;
        EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorInvalidData) << c.what;
    }
}

TEST_F(NZynFieldWriterErrorTest, LimitsOfNamesAndNesting) {
    Start(true, false, 0);
    // The length of a name has a single byte in the record header, so 255 characters is the
    // longest name; one more is refused as invalid data. A code of -1 means that no error is set.
    file.FieldWriteBegin(std::string(255, 'n').c_str());
    file.FieldWriteEnd();
    EXPECT_EQ(file.GetLastErrorID(), -1);
    file.FieldWriteBegin(std::string(256, 'n').c_str());
    EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorInvalidData);
    EXPECT_FALSE(file.Close());

    // 199 nested blocks fit the record stack, in both encodings.
    for (bool binary : {true, false}) {
        sink.clear();
        Start(binary, false, 0);
        for (int level = 0; level < ZynFormat::MaxRecordLevels - 1; ++level) {
            file.FieldWriteBegin("B");
            file.FieldWriteBlockBegin();
        }
        EXPECT_EQ(file.GetLastErrorID(), -1) << binary;
        // One level more than the loop wrote goes past the record stack. ASCII has no binary
        // records but keeps to the same limit.
        file.FieldWriteBegin("B");
        file.FieldWriteBlockBegin();
        EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorInvalidData) << binary;
        EXPECT_FALSE(file.Close()) << binary;
    }
}

TEST_F(NZynFieldWriterErrorTest, WritingWithoutAnOpenStreamIsReported) {
    NZynFile unopened;
    unopened.FieldWriteBegin("A");
    EXPECT_EQ(unopened.GetLastErrorID(), NZynFile::ErrorNotOpened);
    EXPECT_STREQ(unopened.GetLastErrorString(), "File not opened");

    NZynFile commentOnly;
    commentOnly.WriteComment("text");
    EXPECT_EQ(commentOnly.GetLastErrorID(), NZynFile::ErrorNotOpened);
}

TEST_F(NZynFieldWriterErrorTest, FieldWritesOnAnObjectNeverCreatedMakeCloseFail) {
    NZynFile unopened;
    // Nothing can be written without a stream, but the calls are remembered as failed, so a caller
    // that checks only Close still learns that its fields were lost.
    unopened.FieldWriteBegin("A");
    unopened.FieldWriteI(1);
    unopened.FieldWriteEnd();
    EXPECT_FALSE(unopened.Close());
    // Close resets: a second one has nothing to report.
    EXPECT_TRUE(unopened.Close());
}

// Close with a field or a block still open ends what is open, so that the file reads back, and answers
// false with a text naming the field left open.
TEST_F(NZynFieldWriterErrorTest, CloseEndsOpenFieldsAndBlocksAndAnswersFalse) {
    struct Case {
        const char* what;
        std::function<void(NZynFile&)> write;
        const char* text;
    };
    // The message names the innermost open field. It adds the enclosing field only where the open
    // one sits in a block, and speaks of the block when every field inside it was ended.
    const Case cases[] = {
        {"open field",
         [](NZynFile& f) {
             f.FieldWriteBegin("A");
             f.FieldWriteI(7);
         },
         "Close error : field \"A\" not ended"},
        {"open block",
         [](NZynFile& f) {
             f.FieldWriteBegin("A");
             f.FieldWriteI(7);
             f.FieldWriteBlockBegin();
             f.FieldWriteBegin("B");
             f.FieldWriteI(8);
             f.FieldWriteEnd();
         },
         "Close error : field \"A\" has a block not ended"},
        {"open field in a block",
         [](NZynFile& f) {
             f.FieldWriteBegin("A");
             f.FieldWriteI(7);
             f.FieldWriteBlockBegin();
             f.FieldWriteBegin("B");
             f.FieldWriteI(8);
         },
         "Close error : field \"B\" not ended (in \"A\")"},
    };
    for (bool binary : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (binary ? " binary" : " ASCII"));
            // The start of the file is built apart from the records, and the writer's stream
            // begins at its size. The end offsets then fit once the records are appended behind
            // it.
            Bytes image = binary ? Preamble(6000) : TextBytes("; ZYN 6.0.0 project file\n");
            Bytes records;
            WritableZynFile writer;
            ASSERT_TRUE(writer.AttachWriteStream(
                new MemoryStream(records, static_cast<int64_t>(image.size())), binary, false));
            c.write(writer);
            EXPECT_FALSE(writer.Close());
            EXPECT_EQ(writer.GetLastErrorID(), NZynFile::ErrorInvalidData);
            EXPECT_STREQ(writer.GetLastErrorString(), c.text);
            image.insert(image.end(), records.begin(), records.end());
            NZynFile reader;
            ASSERT_TRUE(
                reader.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr));
            ASSERT_TRUE(reader.FieldReadBegin("A"));
            EXPECT_EQ(reader.FieldReadI(), 7);
            // The case that only leaves a field open has no block, so the inner field is checked
            // just where a block was written.
            if (reader.FieldReadBlockBegin()) {
                EXPECT_EQ(reader.FieldReadI("B", 0), 8);
                reader.FieldReadBlockEnd();
            }
            EXPECT_EQ(reader.GetLastErrorID(), -1);
        }
    }
}

TEST_F(NZynFieldWriterErrorTest, AFullStreamIsReportedByTheCodeAndByClose) {
    Start(true, false, 0, 1000);
    // The values take 900000 bytes against a capacity of 1000.
    std::vector<double> values(100000, 1.0);
    file.FieldWriteBegin("Big");
    file.FieldWriteDoubles(values.data(), values.size());
    // More than the write buffer holds: the failure shows before the close.
    EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorNoSpace);
    EXPECT_STREQ(file.GetLastErrorString(), "No space left on device");
    EXPECT_FALSE(file.Close());

    sink.clear();
    // The record takes 13 + 5 + 5 = 23 bytes against a capacity of 20, but it fits the write
    // buffer. The stream sees it first when Close flushes, so the code is still -1 before that.
    Start(true, false, 0, 20);
    file.FieldWriteBegin("Small");
    file.FieldWriteI(1);
    file.FieldWriteEnd();
    EXPECT_EQ(file.GetLastErrorID(), -1);
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorNoSpace);
}

TEST_F(NZynFieldWriterErrorTest, RecordsCannotReachBeyond4GiB) {
    const int64_t limit = ZynFormat::MaxRecordOffset;
    // A record that starts below the limit and one that would start beyond it.
    Start(true, false, limit - 40);
    file.FieldWriteBegin("A");
    file.FieldWriteI(1);
    file.FieldWriteEnd();
    EXPECT_EQ(file.GetLastErrorID(), -1);
    file.FieldWriteBegin("B");
    std::vector<int32_t> values(10, 2);
    file.FieldWriteInts(values.data(), values.size());
    file.FieldWriteEnd();
    EXPECT_EQ(file.GetLastErrorID(), -1);
    file.FieldWriteBegin("C");
    EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorInvalidData);
    EXPECT_FALSE(file.Close());

    // The list's empty record beyond the limit fails the close.
    sink.clear();
    // The record takes 14 + 9 = 23 bytes, so the empty record would have to start at limit + 3.
    Start(true, false, limit - 20);
    file.FieldWriteBegin("A");
    file.FieldWriteD(1.0);
    file.FieldWriteEnd();
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorInvalidData);

    // Exactly at the limit is still representable.
    sink.clear();
    // Header and name take 14 bytes, so the end offset is the limit itself, the largest number
    // that four bytes hold.
    Start(true, false, limit - 14);
    file.FieldWriteBegin("A");
    file.FieldWriteEnd();
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(Get32(sink, 0), 0xFFFFFFFFu);

    sink.clear();
    Start(true, false, 0);
    file.FieldWriteBegin("Raw");
    // A raw value stores its length in four bytes, and 1 << 32 is the first length that does not
    // fit. The call refuses it up front, before any content is handed over. The constant is
    // widened first because shifting a plain int that far is undefined.
    EXPECT_FALSE(file.FieldWriteRawBegin(uint64_t(1) << 32));
    EXPECT_EQ(file.GetLastErrorID(), NZynFile::ErrorInvalidData);
    EXPECT_FALSE(file.Close());
}

} // namespace
