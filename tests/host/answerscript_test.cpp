// Tests of the answers script parser.
#include "host/answerscript.h"

#include <gtest/gtest.h>

using namespace zyn;

namespace {

// Checks that script text becomes a list of blocks with their actions, and that bad text gives a
// message naming the line at fault. One test walks the blocks parsed from this sample, one runs a
// table of broken scripts, and one cuts the sample at each length. Parse returns success and fills
// the error string by reference; after a failure the tests expect an empty script.
const char* const validScript = "# export\n"
                                "panel \"ZYN Exporter V6.0.1\"\n"
                                "  set \"ZYN file name: \" \"/tmp/a \\\"b\\\".zyn\"\n"
                                "  toggle \"Models\"\n"
                                "  set \"Take name:\" \"Take 2\"\n"
                                "  pick \"Take name:\" 2\n"
                                "  set \"Count\" -12\n"
                                "  ok\n"
                                "\n"
                                "question yes\r\n"
                                "panel \"Other\"\n"
                                "cancel\n"
                                "question cancel\n";

TEST(AnswerScriptTest, ParsesBlocksActionsAndQuestions) {
    AnswerScript script;
    std::string error;
    ASSERT_TRUE(script.Parse(validScript, error)) << error;
    const auto& blocks = script.GetBlocks();
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].kind, AnswerBlockKind::Panel);
    EXPECT_EQ(blocks[0].title, "ZYN Exporter V6.0.1");
    EXPECT_TRUE(blocks[0].confirmed);
    EXPECT_EQ(blocks[0].line, 2);
    ASSERT_EQ(blocks[0].actions.size(), 5u);
    EXPECT_EQ(blocks[0].actions[0].kind, AnswerActionKind::Set);
    EXPECT_TRUE(blocks[0].actions[0].isText);
    // The script holds \" inside the quotes, and the parser must drop the backslash and keep the
    // quote.
    EXPECT_EQ(blocks[0].actions[0].text, "/tmp/a \"b\".zyn");
    EXPECT_EQ(blocks[0].actions[1].kind, AnswerActionKind::Toggle);
    EXPECT_EQ(blocks[0].actions[1].label, "Models");
    EXPECT_EQ(blocks[0].actions[3].kind, AnswerActionKind::Pick);
    EXPECT_EQ(blocks[0].actions[3].number, 2);
    // The value -12 stands without quotes, so it is read as a number and isText is false.
    EXPECT_FALSE(blocks[0].actions[4].isText);
    EXPECT_EQ(blocks[0].actions[4].number, -12);
    EXPECT_EQ(blocks[1].kind, AnswerBlockKind::Question);
    // This line of the sample ends in \r\n, so the carriage return must not become part of the
    // answer word.
    EXPECT_EQ(blocks[1].answer, QuestionAnswer::Yes);
    EXPECT_FALSE(blocks[2].confirmed);
    EXPECT_EQ(blocks[3].answer, QuestionAnswer::Cancel);
    EXPECT_EQ(DescribeBlock(blocks[0]), "panel \"ZYN Exporter V6.0.1\"");
    EXPECT_EQ(DescribeBlock(blocks[3]), "question cancel");
}

TEST(AnswerScriptTest, ErrorsNameTheLine) {
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"panel Title\nok\n", "line 1: panel takes one quoted title"},
        {"question maybe\n", "line 1: question takes ok, cancel, yes or no"},
        {"panel \"T\"\n  set \"a\" 12x\nok\n", "line 2: bad number \"12x\""},
        {"panel \"T\"\n  set \"a\"\nok\n", "line 2: set takes a label and a value"},
        {"panel \"T\"\n  pick \"a\" -1\nok\n", "line 2: pick takes a label and an index"},
        {"panel \"T\"\n  press \"a\"\nok\n", "line 2: unknown keyword \"press\" in a panel block"},
        {"set \"a\" 1\n", "line 1: unknown keyword \"set\" outside a panel block"},
        {"panel \"T\"\n  toggle \"a\"\n", "line 2: panel block without ok or cancel"},
        {"panel \"T\nok\n", "line 1: bad quoted text"},
        {"panel \"T\"x\nok\n", "line 1: text after a closing quote"},
        {"panel \"T\\q\"\nok\n", "line 1: bad quoted text"},
        {"\"panel\" \"T\"\n", "line 1: a line must start with a keyword"},
        {"panel \"T\"\nok now\n", "line 2: ok takes nothing"},
    };
    for (const Case& c : cases) {
        AnswerScript script;
        std::string error;
        EXPECT_FALSE(script.Parse(c.script, error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
        EXPECT_TRUE(script.IsEmpty());
    }
    AnswerScript script;
    std::string error;
    // The length is passed because a plain C string would end at the NUL and leave a valid
    // "question ok". The 13 bytes are 11 letters and space, the NUL and the newline.
    EXPECT_FALSE(script.Parse(std::string_view("question ok\0\n", 13), error));
    EXPECT_EQ(error, "line 1: NUL byte");
}

TEST(AnswerScriptTest, EveryTruncatedPrefixGivesAnErrorOrAScript) {
    std::string text = validScript;
    // The bound is inclusive, so both the empty text and the whole sample are parsed.
    for (size_t length = 0; length <= text.size(); ++length) {
        AnswerScript script;
        std::string error;
        bool ok = script.Parse(std::string_view(text).substr(0, length), error);
        if (ok) {
            EXPECT_TRUE(error.empty());
        } else {
            // rfind with position 0 matches at the start of the text alone, so this asks whether
            // the message begins with "line ".
            EXPECT_EQ(error.rfind("line ", 0), 0u) << length;
            EXPECT_TRUE(script.IsEmpty());
        }
    }
}

} // namespace
