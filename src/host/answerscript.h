// AnswerScript: the scripted answers of the stand-in host's panels and questions, used in order:
//   panel "<title>"          a block for the next panel opened, which must carry that title
//     set "<label>" <value>  a quoted text for a text control, an integer for the others
//     toggle "<label>"       flips a check box and calls its event function with its user data
//     pick "<label>" <index> chooses a popup entry
//     ok | cancel            closes the block and the panel
//   question ok|cancel|yes|no
// Blank lines and lines starting with '#' are skipped; words are separated by blanks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zyn {

enum class AnswerActionKind { Set, Toggle, Pick };
enum class AnswerBlockKind { Panel, Question };
enum class QuestionAnswer { Ok, Cancel, Yes, No };

struct AnswerAction {
    AnswerActionKind kind = AnswerActionKind::Set;
    std::string label;
    bool isText = false; // Set: a quoted text, else the number
    std::string text;
    int64_t number = 0;
    int line = 0;
};

struct AnswerBlock {
    AnswerBlockKind kind = AnswerBlockKind::Panel;
    std::string title;
    std::vector<AnswerAction> actions;
    bool confirmed = false; // Panel: ok
    QuestionAnswer answer = QuestionAnswer::Ok;
    int line = 0;
};

class AnswerScript {
public:
    // The longest script text read (a guard against runaway input).
    static constexpr size_t MaxTextBytes = size_t(16) << 20;

    // Parses a whole script; on failure answers false with "line N: <reason>" and keeps no blocks.
    bool Parse(std::string_view text, std::string& error);
    const std::vector<AnswerBlock>& GetBlocks() const { return blocks; }
    bool IsEmpty() const { return blocks.empty(); }

private:
    std::vector<AnswerBlock> blocks;
};

// A block as the script spells its first line ("panel \"Title\"", "question yes").
std::string DescribeBlock(const AnswerBlock& block);

} // namespace zyn
