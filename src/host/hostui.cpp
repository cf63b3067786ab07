// Messages and panels of the stand-in host, answered from the answers script.
#include "host/hostui.h"

#include "host/hosttext.h"

#include <algorithm>
#include <cstring>

namespace zyn {

namespace {

// Indexed by int(kind) in Message and Question, so the order must follow the values of
// HostMessageKind, and a new kind needs its name here.
const char* const messageKindNames[] = {"info", "error", "warning", "okcancel", "yesno"};

// Pairs the name by which AddControl is asked for a control with the sort of value that control
// holds.
struct ControlKind {
    const char* name;
    HostControlValue value;
};

// AddControl refuses a name that is not in this table. The value sort decides what Get, Set and a
// scripted set accept: a Text control takes strings, a Number control takes ints, and with None
// the value tag is refused both ways.
constexpr ControlKind controlKinds[] = {
    {"SaveControl", HostControlValue::Text},          {"LoadControl", HostControlValue::Text},
    {"DirControl", HostControlValue::Text},           {"EditControl", HostControlValue::Text},
    {"TextControl", HostControlValue::None},          {"BoolControl", HostControlValue::Number},
    {"CustomPopupControl", HostControlValue::Number},
};

// Constructing a std::string from a null pointer is undefined, so null titles, labels and popup
// names become empty text here.
std::string text(const char* value) {
    return value != nullptr ? value : "";
}

// Null marks an unknown tag. Set relies on that to refuse it, so a tag that Set should handle must
// be named here as well as in its switch.
const char* tagName(int tag) {
    switch (tag) {
    case LwTagX:
        return "x";
    case LwTagValue:
        return "value";
    case LwTagLabelWidth:
        return "labelwidth";
    case LwTagEvent:
        return "event";
    case LwTagUserData:
        return "userdata";
    default:
        return nullptr;
    }
}

} // namespace

HostUi::HostUi() = default;
HostUi::~HostUi() = default;

// Rewinds to the first block of the new script. Messages, failures and transcript lines already
// gathered are kept.
void HostUi::SetAnswers(AnswerScript script) {
    answers = std::move(script);
    nextAnswer = 0;
}

// Only records the reason; the caller carries on with a default answer, so one run can gather
// several failures.
void HostUi::Fail(const std::string& reason) {
    failures.push_back(reason);
}

// Reports each block that no question or panel consumed. It leaves nextAnswer at the end, so a
// second call adds nothing until SetAnswers is called again.
void HostUi::FinishRun() {
    for (; nextAnswer < answers.GetBlocks().size(); ++nextAnswer) {
        const AnswerBlock& block = answers.GetBlocks()[nextAnswer];
        Fail("unused answer at line " + std::to_string(block.line) + ": " + DescribeBlock(block));
    }
}

// Hands out the blocks strictly in script order. A block counts as used once it is returned, even
// if the caller then finds that it does not fit, so it is not offered to the next question. The
// pointer refers into answers and must not be kept across SetAnswers.
const AnswerBlock* HostUi::nextBlock(const char* wanted) {
    if (nextAnswer >= answers.GetBlocks().size()) {
        Fail(std::string("no answer for ") + wanted);
        return nullptr;
    }
    return &answers.GetBlocks()[nextAnswer++];
}

void HostUi::Message(HostMessageKind kind, const char* title, const char* body) {
    HostMessage& message = messages.emplace_back();
    message.kind = kind;
    message.title = text(title);
    message.text1 = text(body);
    messageLines.push_back(std::string(messageKindNames[int(kind)]) + ' ' + Quoted(message.title) + ' ' +
                           Quoted(message.text1));
}

// Records the question, then takes the next block as its answer: Ok and Yes give 1, Cancel and No
// give 0. A missing or unfitting block is a failure and also gives 0. The transcript line is
// written in each case.
int HostUi::Question(HostMessageKind kind, const char* title, const char* text1, const char* text2) {
    HostMessage& message = messages.emplace_back();
    message.kind = kind;
    message.title = text(title);
    message.text1 = text(text1);
    message.text2 = text(text2);
    std::string line = std::string(messageKindNames[int(kind)]) + ' ' + Quoted(message.title) + ' ' +
                       Quoted(message.text1) + ' ' + Quoted(message.text2);
    std::string wanted = "question " + Quoted(message.title) + " (" + Quoted(message.text1) + ")";
    int answer = 0;
    if (const AnswerBlock* block = nextBlock(wanted.c_str())) {
        // Every kind other than OkCancel is treated as a yes/no question, so a Yes block does not
        // fit an OkCancel question even though both Yes and Ok would give 1.
        bool okCancel = kind == HostMessageKind::OkCancel;
        bool fits = block->kind == AnswerBlockKind::Question &&
                    (okCancel ? block->answer == QuestionAnswer::Ok || block->answer == QuestionAnswer::Cancel
                              : block->answer == QuestionAnswer::Yes || block->answer == QuestionAnswer::No);
        if (!fits) {
            Fail(wanted + " met the answer at line " + std::to_string(block->line) + ": " +
                 DescribeBlock(*block));
        } else {
            answer = block->answer == QuestionAnswer::Ok || block->answer == QuestionAnswer::Yes ? 1 : 0;
        }
    }
    message.answer = answer;
    messageLines.push_back(line + " -> " + std::to_string(answer));
    return answer;
}

// The index tells apart controls with equal labels in the transcript; the first control of a panel
// labelled Size appears as 0 "Size".
std::string HostUi::controlName(const HostControl& control) const {
    return std::to_string(control.index) + ' ' + Quoted(control.label);
}

// The panel is owned through a unique_ptr, so the returned pointer stays valid while other panels
// are added, until DestroyPanel erases this one.
HostPanel* HostUi::CreatePanel(const char* title) {
    auto panel = std::make_unique<HostPanel>();
    panel->title = text(title);
    panelLines.push_back("create " + Quoted(panel->title));
    panels.push_back(std::move(panel));
    return panels.back().get();
}

// Looks the pointer up by address before using it, so null or an already destroyed panel is
// ignored without being dereferenced.
void HostUi::DestroyPanel(HostPanel* panel) {
    auto found = std::find_if(panels.begin(), panels.end(), [&](const auto& p) { return p.get() == panel; });
    if (found == panels.end()) {
        return;
    }
    // The title must be logged before the erase, which frees the panel together with the controls
    // it owns.
    panelLines.push_back("destroy " + Quoted(panel->title));
    panels.erase(found);
}

// Returns null, with no transcript line, for a null panel or a kind missing from controlKinds.
// Otherwise the panel owns the new control, and the returned pointer lasts as long as the panel
// keeps it.
HostControl* HostUi::AddControl(HostPanel* panel, const char* kind, const LwControlDescriptor* descriptor,
                                const char* label) {
    const ControlKind* found = nullptr;
    for (const ControlKind& candidate : controlKinds) {
        if (kind != nullptr && std::strcmp(kind, candidate.name) == 0) {
            found = &candidate;
        }
    }
    if (panel == nullptr || found == nullptr) {
        return nullptr;
    }
    auto control = std::make_unique<HostControl>();
    control->panel = panel;
    // Taken before the control is appended, so it equals the control's position in the panel,
    // counting from 0.
    control->index = int(panel->controls.size());
    control->kind = found->name;
    control->valueKind = found->value;
    // The descriptor is copied, so the caller's structure may go away afterwards. The popup
    // callbacks and data pointer inside it are used later by a scripted pick and must outlive that
    // use.
    if (descriptor != nullptr) {
        control->descriptor = *descriptor;
    }
    control->label = text(label);
    std::string line = "add " + controlName(*control) + ' ' + control->kind;
    if (descriptor != nullptr && descriptor->type != LwDescNone) {
        line += " width " + std::to_string(descriptor->width);
    }
    panelLines.push_back(line);
    panel->controls.push_back(std::move(control));
    return panel->controls.back().get();
}

// Plays one scripted user action on an open panel. The control is found by label and the first
// match wins, so a later control with the same label cannot be reached. An action that does not
// fit is recorded as a failure, and Open goes on with the next one.
void HostUi::applyAction(HostPanel& panel, const AnswerAction& action) {
    HostControl* control = nullptr;
    for (const auto& candidate : panel.controls) {
        if (candidate->label == action.label) {
            control = candidate.get();
            break;
        }
    }
    std::string where = "answer at line " + std::to_string(action.line);
    if (control == nullptr) {
        Fail(where + ": panel " + Quoted(panel.title) + " has no control " + Quoted(action.label));
        return;
    }
    switch (action.kind) {
    case AnswerActionKind::Set:
        // The value must match the control's sort. For a number the int range is checked before
        // the narrowing cast, so 3000000000 is a failure instead of a wrapped value.
        if (control->valueKind == HostControlValue::Text && action.isText) {
            control->text = action.text;
            panelLines.push_back("answer set " + controlName(*control) + ' ' + Quoted(control->text));
        } else if (control->valueKind == HostControlValue::Number && !action.isText &&
                   action.number >= INT32_MIN && action.number <= INT32_MAX) {
            control->intValue = int(action.number);
            panelLines.push_back("answer set " + controlName(*control) + ' ' +
                                 std::to_string(control->intValue));
        } else {
            Fail(where + ": control " + Quoted(action.label) + " takes no such value");
        }
        break;
    case AnswerActionKind::Toggle:
        if (control->kind != "BoolControl") {
            Fail(where + ": control " + Quoted(action.label) + " is no check box");
            break;
        }
        // Any nonzero state counts as checked, so 5 turns into 0 and the next toggle gives 1.
        control->intValue = control->intValue != 0 ? 0 : 1;
        panelLines.push_back("answer toggle " + controlName(*control) + " -> " +
                             std::to_string(control->intValue));
        // Called after the new state is stored and logged, so a callback that calls Get sees the
        // new value and its own transcript lines follow the toggle. A scripted set or pick does
        // not call it.
        if (control->event != nullptr) {
            control->event(reinterpret_cast<LwControlId>(control), control->userData);
        }
        break;
    case AnswerActionKind::Pick: {
        if (control->kind != "CustomPopupControl") {
            Fail(where + ": control " + Quoted(action.label) + " is no popup");
            break;
        }
        const LwControlDescriptor& d = control->descriptor;
        // The count is asked for at the moment of the pick, so a list that changed since
        // AddControl is respected. Entries count from 0: with 3 entries, 2 is accepted and 3 is a
        // failure. Without a count callback the popup is treated as empty.
        int count = d.popupCount != nullptr ? d.popupCount(d.popupData) : 0;
        if (action.number >= count) {
            Fail(where + ": popup " + Quoted(action.label) + " has " + std::to_string(count) + " entries");
            break;
        }
        control->intValue = int(action.number);
        // The name is fetched only for the transcript and only after the index has passed the
        // check against the count; a null name is logged as empty text.
        const char* name = d.popupName != nullptr ? d.popupName(d.popupData, control->intValue) : nullptr;
        panelLines.push_back("answer pick " + controlName(*control) + ' ' +
                             std::to_string(control->intValue) + ' ' + Quoted(text(name)));
        break;
    }
    }
}

// Does not wait for a user: the next answer block is played in full before the call returns, 1 for
// confirmed and 0 for cancelled. A null panel returns 0 without using up a block.
int HostUi::Open(HostPanel* panel, int flags) {
    if (panel == nullptr) {
        return 0;
    }
    std::string wanted = "panel " + Quoted(panel->title);
    const AnswerBlock* block = nextBlock(wanted.c_str());
    int answer = 0;
    // Both the block's kind and its title must match. A block for another panel is used up, but
    // none of its actions are applied.
    if (block != nullptr && (block->kind != AnswerBlockKind::Panel || block->title != panel->title)) {
        Fail(wanted + " met the answer at line " + std::to_string(block->line) + ": " +
             DescribeBlock(*block));
    } else if (block != nullptr) {
        panelLines.push_back("open " + Quoted(panel->title) + " flags " + std::to_string(flags));
        for (const AnswerAction& action : block->actions) {
            applyAction(*panel, action);
        }
        answer = block->confirmed ? 1 : 0;
        // A cancel needs the LwPanelCancel flag, since without it the user would have no such
        // button. The failure is recorded, but the result is still 0.
        if (!block->confirmed && (flags & LwPanelCancel) == 0) {
            Fail(wanted + " was cancelled but has no cancel button");
        }
    }
    // Reached on each path after the null check; a missing or mismatched block closes the panel as
    // cancelled.
    panelLines.push_back("close " + Quoted(panel->title) + (answer != 0 ? " ok" : " cancel"));
    return answer;
}

// Fills in the value's type along with its content. Unsupported tags, and the value of a control
// without one, return 0 and leave no transcript line.
int HostUi::Get(HostControl* control, int tag, LwValue* value) {
    if (control == nullptr || value == nullptr) {
        return 0;
    }
    std::string line = "get " + controlName(*control) + ' ';
    switch (tag) {
    case LwTagX:
        value->type = LwValueInt;
        value->intValue = control->x;
        break;
    case LwTagLabelWidth:
        value->type = LwValueInt;
        // Counts the bytes of the label, so a character that takes several bytes in UTF-8 widens
        // it by as many units.
        value->intValue = LabelCharWidth * int(control->label.size());
        break;
    case LwTagValue:
        if (control->valueKind == HostControlValue::Text) {
            value->type = LwValueString;
            // The caller supplies the buffer and its size, terminator included. With length 4 the
            // text hello is stored as hel plus the zero, yet the call returns 5, the full length.
            // A null buffer or a length of 0 skips the copy, so the size can be asked for first.
            if (value->text != nullptr && value->length > 0) {
                size_t copied = std::min(control->text.size(), size_t(value->length - 1));
                std::memcpy(value->text, control->text.data(), copied);
                value->text[copied] = '\0';
            }
            panelLines.push_back(line + "value " + Quoted(control->text));
            return int(control->text.size());
        }
        if (control->valueKind == HostControlValue::Number) {
            value->type = LwValueInt;
            value->intValue = control->intValue;
            break;
        }
        return 0;
    case LwTagUserData:
        value->type = LwValuePointer;
        value->pointer = control->userData;
        // The pointer itself is not logged, which keeps addresses out of the transcript.
        panelLines.push_back(line + "userdata");
        return 1;
    default:
        return 0;
    }
    panelLines.push_back(line + tagName(tag) + ' ' + std::to_string(value->intValue));
    return 1;
}

int HostUi::Set(HostControl* control, int tag, const LwValue* value) {
    // The tagName test has to come before the line is built, because appending a null char pointer
    // to a std::string is undefined.
    if (control == nullptr || value == nullptr || tagName(tag) == nullptr) {
        return 0;
    }
    std::string line = "set " + controlName(*control) + ' ' + tagName(tag);
    switch (tag) {
    case LwTagX:
        control->x = value->intValue;
        line += ' ' + std::to_string(control->x);
        break;
    case LwTagValue:
        // The type set by the caller must match the control's sort. A mismatch returns 0 before
        // the line is logged, leaving the control unchanged.
        if (control->valueKind == HostControlValue::Text && value->type == LwValueString) {
            control->text = value->text != nullptr ? value->text : "";
            line += ' ' + Quoted(control->text);
        } else if (control->valueKind == HostControlValue::Number && value->type == LwValueInt) {
            control->intValue = value->intValue;
            line += ' ' + std::to_string(control->intValue);
        } else {
            return 0;
        }
        break;
    case LwTagEvent:
        // Stores the callback without calling it; applyAction calls it on a toggle, passing the
        // userData set at that time.
        control->event = value->event;
        break;
    case LwTagUserData:
        control->userData = value->pointer;
        break;
    default:
        return 0; // the label width is the host's
    }
    panelLines.push_back(line);
    return 1;
}

// Nothing is drawn, only logged; any mode other than LwDrawGhost is written as normal.
void HostUi::Draw(HostControl* control, int mode) {
    if (control == nullptr) {
        return;
    }
    panelLines.push_back("draw " + controlName(*control) + (mode == LwDrawGhost ? " ghost" : " normal"));
}

} // namespace zyn
