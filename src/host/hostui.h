// HostUi: the stand-in host's messages and panels. Messages are recorded; questions and panels take their
// answers from an AnswerScript, block by block. A question or panel without an answer, a panel whose title
// differs from the next block's, an answer naming no control, and answers left unused are failures of the
// run, each named: a default answer would let a test pass that never looked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/answerscript.h"
#include "plugin/hostapi.h"

namespace zyn {

enum class HostMessageKind { Info, Error, Warning, OkCancel, YesNo };

struct HostMessage {
    HostMessageKind kind = HostMessageKind::Info;
    std::string title;
    std::string text1;
    std::string text2;
    int answer = 0;
};

struct HostPanel;

enum class HostControlValue { None, Text, Number };

struct HostControl {
    HostPanel* panel = nullptr;
    int index = 0;
    std::string kind;
    LwControlDescriptor descriptor{};
    std::string label;
    HostControlValue valueKind = HostControlValue::None;
    int x = 0;
    int intValue = 0;
    std::string text;
    LwControlEvent event = nullptr;
    void* userData = nullptr;
};

struct HostPanel {
    std::string title;
    std::vector<std::unique_ptr<HostControl>> controls;
};

class HostUi {
public:
    // Pixels a label character takes: a control's label width is this times its byte count.
    static constexpr int LabelCharWidth = 7;

    HostUi();
    ~HostUi();
    HostUi(const HostUi&) = delete;
    HostUi& operator=(const HostUi&) = delete;

    void SetAnswers(AnswerScript script);

    void Message(HostMessageKind kind, const char* title, const char* text);
    // Asks an ok-or-cancel or yes-or-no question: 1 for ok or yes.
    int Question(HostMessageKind kind, const char* title, const char* text1, const char* text2);

    HostPanel* CreatePanel(const char* title);
    void DestroyPanel(HostPanel* panel);
    // Null for an unknown kind.
    HostControl* AddControl(HostPanel* panel, const char* kind, const LwControlDescriptor* descriptor,
                            const char* label);
    // Applies the next answer block: 1 for ok, 0 for cancel or a failure.
    int Open(HostPanel* panel, int flags);
    int Get(HostControl* control, int tag, LwValue* value);
    int Set(HostControl* control, int tag, const LwValue* value);
    void Draw(HostControl* control, int mode);

    // Records a failure of the run (named); the run then fails however the plug-in answered.
    void Fail(const std::string& reason);
    // Adds a failure for each answer block not used; call once when the run is over.
    void FinishRun();

    const std::vector<HostMessage>& GetMessages() const { return messages; }
    const std::vector<std::string>& GetMessageTranscript() const { return messageLines; }
    const std::vector<std::string>& GetPanelTranscript() const { return panelLines; }
    const std::vector<std::string>& GetFailures() const { return failures; }
    size_t GetOpenPanelCount() const { return panels.size(); }

private:
    const AnswerBlock* nextBlock(const char* wanted);
    void applyAction(HostPanel& panel, const AnswerAction& action);
    std::string controlName(const HostControl& control) const;

    AnswerScript answers;
    size_t nextAnswer = 0;
    std::vector<std::unique_ptr<HostPanel>> panels;
    std::vector<HostMessage> messages;
    std::vector<std::string> messageLines;
    std::vector<std::string> panelLines;
    std::vector<std::string> failures;
};

} // namespace zyn
