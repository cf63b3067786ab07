// Parser of the stand-in host's answers script.
#include "host/answerscript.h"

#include "host/hosttext.h"

#include <charconv>

namespace zyn {

namespace {

// Turns the text of an answers script into a list of blocks, one per panel or question, and names
// a block for messages. Parse walks the text line by line, with a flag telling whether a panel
// block is open; that flag decides which keywords are valid. Blocks gather in a local list that
// replaces the member only after the whole text has passed, so a failure leaves the script empty.
// The words below must stay in the order of QuestionAnswer, because positions in this table are
// cast to and from that enum.
const char* const questionWords[] = {"ok", "cancel", "yes", "no"};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The whole text must be one decimal integer: "-3" passes, while "12x", "+5", an empty text and a
// value beyond 64 bits fail.
bool parseInteger(const std::string& text, int64_t& value) {
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

} // namespace

std::string DescribeBlock(const AnswerBlock& block) {
    if (block.kind == AnswerBlockKind::Panel) {
        return "panel " + Quoted(block.title);
    }
    return std::string("question ") + questionWords[int(block.answer)];
}

bool AnswerScript::Parse(std::string_view text, std::string& error) {
    // Drops the blocks of an earlier parse first, so that they do not survive a failure.
    blocks.clear();
    std::vector<AnswerBlock> parsed;
    bool inPanel = false;
    int lineNumber = 0;
    auto fail = [&](const std::string& reason) {
        error = "line " + std::to_string(lineNumber) + ": " + reason;
        return false;
    };
    if (text.size() > MaxTextBytes) {
        return fail("script too long");
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack a newline; start then lands one past the end of the text and
        // stops the loop.
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Counted before anything is skipped, so blank and comment lines keep the reported numbers
        // in step with the text.
        ++lineNumber;
        // Accepts CRLF line ends by dropping one trailing carriage return.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Checked before the comment test, so a NUL byte is refused inside comments too.
        if (line.find('\0') != std::string_view::npos) {
            return fail("NUL byte");
        }
        size_t first = 0;
        while (first < line.size() && isBlank(line[first])) {
            ++first;
        }
        // Comments are skipped before SplitWords, so quotes inside them need not balance. A '#'
        // after the first word is not handled here.
        if (first < line.size() && line[first] == '#') {
            continue;
        }
        std::vector<TextWord> words;
        std::string reason;
        if (!SplitWords(line, words, reason)) {
            return fail(reason);
        }
        if (words.empty()) {
            continue;
        }
        if (words[0].quoted) {
            return fail("a line must start with a keyword");
        }
        const std::string& keyword = words[0].text;
        if (!inPanel) {
            if (keyword == "panel") {
                if (words.size() != 2 || !words[1].quoted) {
                    return fail("panel takes one quoted title");
                }
                AnswerBlock& block = parsed.emplace_back();
                block.kind = AnswerBlockKind::Panel;
                block.title = words[1].text;
                block.line = lineNumber;
                inPanel = true;
            } else if (keyword == "question") {
                if (words.size() != 2 || words[1].quoted) {
                    return fail("question takes ok, cancel, yes or no");
                }
                int found = -1;
                for (int i = 0; i < 4; ++i) {
                    // The match is case-sensitive: "yes" gives index 2 and so QuestionAnswer::Yes,
                    // while "Yes" is refused.
                    if (words[1].text == questionWords[i]) {
                        found = i;
                    }
                }
                if (found < 0) {
                    return fail("question takes ok, cancel, yes or no");
                }
                AnswerBlock& block = parsed.emplace_back();
                block.kind = AnswerBlockKind::Question;
                block.answer = QuestionAnswer(found);
                block.line = lineNumber;
            } else {
                return fail("unknown keyword " + Quoted(keyword) + " outside a panel block");
            }
            continue;
        }
        // While inPanel is set no further block is appended, so the last one is the open panel.
        // The reference is taken anew for each line.
        AnswerBlock& block = parsed.back();
        if (keyword == "ok" || keyword == "cancel") {
            if (words.size() != 1) {
                return fail(keyword + " takes nothing");
            }
            block.confirmed = keyword == "ok";
            inPanel = false;
            continue;
        }
        AnswerAction action;
        action.line = lineNumber;
        // Tested before the keyword is known, so an unknown keyword without a quoted label is
        // reported as lacking the label.
        if (words.size() < 2 || !words[1].quoted) {
            return fail(keyword + " needs a quoted label");
        }
        action.label = words[1].text;
        if (keyword == "set") {
            if (words.size() != 3) {
                return fail("set takes a label and a value");
            }
            action.kind = AnswerActionKind::Set;
            // Quoting alone decides the type: "5" in quotes is a text, a bare 5 a number.
            action.isText = words[2].quoted;
            if (action.isText) {
                action.text = words[2].text;
            } else if (!parseInteger(words[2].text, action.number)) {
                return fail("bad number " + Quoted(words[2].text));
            }
        } else if (keyword == "toggle") {
            if (words.size() != 2) {
                return fail("toggle takes a label");
            }
            action.kind = AnswerActionKind::Toggle;
        } else if (keyword == "pick") {
            // Only a negative index is refused here; the parser does not know how many entries the
            // popup has.
            if (words.size() != 3 || words[2].quoted || !parseInteger(words[2].text, action.number) ||
                action.number < 0) {
                return fail("pick takes a label and an index");
            }
            action.kind = AnswerActionKind::Pick;
        } else {
            return fail("unknown keyword " + Quoted(keyword) + " in a panel block");
        }
        block.actions.push_back(std::move(action));
    }
    // The error carries the number of the last line read, not that of the panel line.
    if (inPanel) {
        return fail("panel block without ok or cancel");
    }
    blocks = std::move(parsed);
    return true;
}

} // namespace zyn
