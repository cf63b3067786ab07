// Tests of the stand-in host's messages and panels, answered from the answers script.
#include "hostfixture.h"

#include <string>
#include <vector>

using namespace zyn;
using hosttest::HostTest;
using hosttest::Service;

namespace {

using Lines = std::vector<std::string>;

// Calls the host's panel and message functions as a plug-in would, while an answers script plays
// the user. A test hands over the script first, then builds and opens panels or asks questions,
// each of which takes the next answer. FinishRun comes last, since only then can answers left over
// be reported; the tests then compare the failures and the transcripts.
class HostUiTest : public HostTest {
protected:
    // A fatal failure here returns from this helper only, so the calling test goes on without the
    // answers, although it is marked as failed.
    void answer(const char* script) {
        AnswerScript parsed;
        std::string error;
        ASSERT_TRUE(parsed.Parse(script, error)) << error;
        host.GetUi().SetAnswers(std::move(parsed));
    }
    const Lines& failures() { return host.GetUi().GetFailures(); }

    const LwPanelFunctions* panels = Service<LwPanelFunctions>(LwPanelFunctionsName);
    const LwMessageFunctions* messages = Service<LwMessageFunctions>(LwMessageFunctionsName);
};

// A small export dialog as a plug-in builds it: a file field, a check box whose event ghosts two others, a
// popup, controls aligned at a column.
struct Dialog {
    const LwPanelFunctions* panels = nullptr;
    LwPanelId panel = nullptr;
    LwControlId file = nullptr, models = nullptr, shapes = nullptr, lights = nullptr, take = nullptr;
    // Follows the Models check box by hand. It starts true because build sets the box to 1, and
    // toggleModels flips it.
    bool modelsOn = true;
    std::vector<std::string> takes{"Take 001", "Take 002", "Take 003"};
};

// The Models event gets a null user data pointer, so its handler finds the dialog here. It must be
// set before a panel with that event is opened, and it points at a local of the running test.
Dialog* current = nullptr;

int takeCount(void* data) {
    return int(static_cast<Dialog*>(data)->takes.size());
}
// The text returned belongs to takes, which must not change while the popup uses it. An index
// outside the list, such as 3 with three takes, gives an empty text.
const char* takeName(void* data, int index) {
    auto* dialog = static_cast<Dialog*>(data);
    return index >= 0 && size_t(index) < dialog->takes.size() ? dialog->takes[size_t(index)].c_str() : "";
}
// modelsOn still holds the state before the click when the drawing is chosen. The first toggle
// finds it true, draws Shapes as a ghost and then makes it false; a second one would draw Shapes
// normally again.
void toggleModels(LwControlId, void* userData) {
    EXPECT_EQ(userData, nullptr);
    current->panels->draw(current->shapes, current->modelsOn ? LwDrawGhost : LwDrawNormal);
    current->modelsOn = !current->modelsOn;
}

// Moves a control so that its label ends at the column: x is the column less the label width. At
// column 100 a label of width 105 gives -5 and one of width 42 gives 58. One value carries the
// width out and x back in.
void place(const LwPanelFunctions* panels, LwControlId control, int column) {
    LwValue value{};
    value.type = LwValueInt;
    ASSERT_EQ(panels->get(control, LwTagLabelWidth, &value), 1);
    value.intValue = column - value.intValue;
    ASSERT_EQ(panels->set(control, LwTagX, &value), 1);
}

// The order of the calls is part of the test: controls are numbered 0 to 4 as they are added, and
// the transcript lists each call in turn. The popup keeps working with the dialog's address after
// this returns, so the dialog must outlive the panel.
void build(Dialog& dialog) {
    const LwPanelFunctions* p = dialog.panels;
    dialog.panel = p->create("ZYN Exporter V6.0.1");
    LwControlDescriptor text{LwDescString, 40, nullptr, nullptr, nullptr};
    LwControlDescriptor none{};
    LwControlDescriptor popup{LwDescPopup, 100, takeCount, takeName, &dialog};
    dialog.file = p->addControl(dialog.panel, "SaveControl", &text, "ZYN file name: ");
    dialog.models = p->addControl(dialog.panel, "BoolControl", &none, "Models");
    dialog.shapes = p->addControl(dialog.panel, "BoolControl", &none, "Shapes");
    dialog.lights = p->addControl(dialog.panel, "BoolControl", &none, "Lights");
    dialog.take = p->addControl(dialog.panel, "CustomPopupControl", &popup, "Take name:");
    place(p, dialog.file, 100);
    place(p, dialog.models, 100);
    LwValue value{};
    value.type = LwValueString;
    char initial[] = "scene.zyn";
    value.text = initial;
    // The size counts the closing null as well, so it is 10 for the nine characters of
    // "scene.zyn".
    value.length = sizeof initial;
    p->set(dialog.file, LwTagValue, &value);
    for (LwControlId box : {dialog.models, dialog.shapes, dialog.lights}) {
        LwValue on{};
        on.type = LwValueInt;
        on.intValue = 1;
        p->set(box, LwTagValue, &on);
    }
    // The event is attached after the starting values are set, so setting Models to 1 cannot run
    // the handler.
    LwValue event{};
    event.type = LwValueEvent;
    event.event = toggleModels;
    p->set(dialog.models, LwTagEvent, &event);
    LwValue user{};
    user.type = LwValuePointer;
    p->set(dialog.models, LwTagUserData, &user);
}

// ASSERT cannot be used in a function that returns a value, so a failed get is noted and the zero
// from the initializer is returned.
int readInt(const LwPanelFunctions* p, LwControlId control) {
    LwValue value{};
    EXPECT_EQ(p->get(control, LwTagValue, &value), 1);
    return value.intValue;
}

TEST_F(HostUiTest, ScriptedExportPanelSession) {
    answer("panel \"ZYN Exporter V6.0.1\"\n"
           "  set \"ZYN file name: \" \"/tmp/out/scene.\"\n"
           "  toggle \"Models\"\n"
           "  toggle \"Lights\"\n"
           "  pick \"Take name:\" 2\n"
           "  ok\n");
    Dialog dialog;
    dialog.panels = panels;
    current = &dialog;
    build(dialog);
    ASSERT_EQ(panels->open(dialog.panel, LwPanelBlocking | LwPanelCancel), 1);
    // The string get answers the full length and copies what fits.
    char small[8];
    // Eight bytes hold seven characters and a null, so "/tmp/ou" arrives while the answer is still
    // 15, the full length. A caller can therefore size its buffer from the answer: 15 + 1 = 16
    // takes the whole text.
    LwValue value{};
    value.type = LwValueString;
    value.text = small;
    value.length = sizeof small;
    EXPECT_EQ(panels->get(dialog.file, LwTagValue, &value), 15);
    EXPECT_STREQ(small, "/tmp/ou");
    std::string whole(16, '\0');
    value.text = whole.data();
    value.length = 16;
    EXPECT_EQ(panels->get(dialog.file, LwTagValue, &value), 15);
    EXPECT_STREQ(whole.c_str(), "/tmp/out/scene.");
    EXPECT_EQ(readInt(panels, dialog.models), 0);
    // Shapes was drawn as a ghost but keeps its value 1: ghosting does not change what a get
    // returns.
    EXPECT_EQ(readInt(panels, dialog.shapes), 1);
    EXPECT_EQ(readInt(panels, dialog.lights), 0);
    EXPECT_EQ(readInt(panels, dialog.take), 2);
    EXPECT_FALSE(dialog.modelsOn);
    panels->destroy(dialog.panel);
    host.GetUi().FinishRun();
    EXPECT_EQ(failures(), Lines{});
    EXPECT_EQ(host.GetUi().GetOpenPanelCount(), 0u);
    // Both label widths come to 7 for each character: 15 characters give 105 and 6 give 42. The
    // ghost drawing of Shapes stands right after the answer that toggles Models, because the
    // handler runs while that answer is being played. Toggling Lights draws nothing, as it has no
    // event.
    const Lines expected = {
        "create \"ZYN Exporter V6.0.1\"",
        "add 0 \"ZYN file name: \" SaveControl width 40",
        "add 1 \"Models\" BoolControl",
        "add 2 \"Shapes\" BoolControl",
        "add 3 \"Lights\" BoolControl",
        "add 4 \"Take name:\" CustomPopupControl width 100",
        "get 0 \"ZYN file name: \" labelwidth 105",
        "set 0 \"ZYN file name: \" x -5",
        "get 1 \"Models\" labelwidth 42",
        "set 1 \"Models\" x 58",
        "set 0 \"ZYN file name: \" value \"scene.zyn\"",
        "set 1 \"Models\" value 1",
        "set 2 \"Shapes\" value 1",
        "set 3 \"Lights\" value 1",
        "set 1 \"Models\" event",
        "set 1 \"Models\" userdata",
        "open \"ZYN Exporter V6.0.1\" flags 3",
        "answer set 0 \"ZYN file name: \" \"/tmp/out/scene.\"",
        "answer toggle 1 \"Models\" -> 0",
        "draw 2 \"Shapes\" ghost",
        "answer toggle 3 \"Lights\" -> 0",
        "answer pick 4 \"Take name:\" 2 \"Take 003\"",
        "close \"ZYN Exporter V6.0.1\" ok",
        "get 0 \"ZYN file name: \" value \"/tmp/out/scene.\"",
        "get 0 \"ZYN file name: \" value \"/tmp/out/scene.\"",
        "get 1 \"Models\" value 0",
        "get 2 \"Shapes\" value 1",
        "get 3 \"Lights\" value 0",
        "get 4 \"Take name:\" value 2",
        "destroy \"ZYN Exporter V6.0.1\"",
    };
    EXPECT_EQ(host.GetUi().GetPanelTranscript(), expected);
}

TEST_F(HostUiTest, CancelledPanelAnswersZero) {
    // The closing word is not indented here but is in the session above; both forms are accepted.
    answer("panel \"ZYN Exporter V6.0.1\"\n  toggle \"Models\"\ncancel\n");
    Dialog dialog;
    dialog.panels = panels;
    current = &dialog;
    build(dialog);
    EXPECT_EQ(panels->open(dialog.panel, LwPanelBlocking | LwPanelCancel), 0);
    panels->destroy(dialog.panel);
    host.GetUi().FinishRun();
    EXPECT_EQ(failures(), Lines{});
    // destroy adds the last line, so the close is the one before it.
    EXPECT_EQ(host.GetUi().GetPanelTranscript()[host.GetUi().GetPanelTranscript().size() - 2],
              "close \"ZYN Exporter V6.0.1\" cancel");
}

TEST_F(HostUiTest, MessagesAreRecordedAndQuestionsAnsweredInOrder) {
    // Only the questions take answers; the three messages before them use none up. An okCancel
    // needs ok or cancel and a yesNo needs yes or no, with 1 for ok and yes.
    answer("question ok\nquestion cancel\nquestion yes\nquestion no\n");
    messages->info("ZYN Export Status: ", "Export completed");
    messages->error("ZYN Export Status: ", "Export failed!");
    messages->warning("ZYN Import Warning: ", "Beware");
    EXPECT_EQ(messages->okCancel("ZYN Merger", "File a does not exist.", ""), 1);
    EXPECT_EQ(messages->okCancel("ZYN Merger", "File b does not exist.", ""), 0);
    EXPECT_EQ(messages->yesNo("ZYN Export Status: ", "Freeze?", "Click Yes"), 1);
    EXPECT_EQ(messages->yesNo("ZYN Export Status: ", "Freeze?", "Click Yes"), 0);
    host.GetUi().FinishRun();
    EXPECT_EQ(failures(), Lines{});
    const Lines expected = {
        "info \"ZYN Export Status: \" \"Export completed\"",
        "error \"ZYN Export Status: \" \"Export failed!\"",
        "warning \"ZYN Import Warning: \" \"Beware\"",
        "okcancel \"ZYN Merger\" \"File a does not exist.\" \"\" -> 1",
        "okcancel \"ZYN Merger\" \"File b does not exist.\" \"\" -> 0",
        "yesno \"ZYN Export Status: \" \"Freeze?\" \"Click Yes\" -> 1",
        "yesno \"ZYN Export Status: \" \"Freeze?\" \"Click Yes\" -> 0",
    };
    EXPECT_EQ(host.GetUi().GetMessageTranscript(), expected);
    ASSERT_EQ(host.GetUi().GetMessages().size(), 7u);
    EXPECT_EQ(host.GetUi().GetMessages()[2].kind, HostMessageKind::Warning);
    EXPECT_EQ(host.GetUi().GetMessages()[5].answer, 1);
}

// A mismatched answer is used up by the call that met it. With "question ok" twice, the panel
// takes the first and fails, and the question is then answered by the second, so there is one
// failure and not two. An empty script fails both calls, which is why a case can name a second
// failure.
TEST_F(HostUiTest, EachUnansweredOrMismatchedAnswerFailsTheRunNamingIt) {
    struct Case {
        const char* script;
        const char* failure;
        const char* second = nullptr;
    };
    // Each case opens the panel "Select ZYN take to merge" and then asks one ok-or-cancel question.
    const Case cases[] = {
        {"", "no answer for panel \"Select ZYN take to merge\"",
         "no answer for question \"ZYN Merger\" (\"Missing?\")"},
        {"panel \"Select ZYN take to import\"\nok\nquestion ok\n",
         "panel \"Select ZYN take to merge\" met the answer at line 1: panel \"Select ZYN take to import\""},
        {"question ok\nquestion ok\n",
         "panel \"Select ZYN take to merge\" met the answer at line 1: question ok"},
        {"panel \"Select ZYN take to merge\"\nok\n", "no answer for question \"ZYN Merger\" (\"Missing?\")"},
        {"panel \"Select ZYN take to merge\"\nok\nquestion yes\n",
         "question \"ZYN Merger\" (\"Missing?\") met the answer at line 3: question yes"},
        {"panel \"Select ZYN take to merge\"\nok\nquestion ok\nquestion no\n",
         "unused answer at line 4: question no"},
        {"panel \"Select ZYN take to merge\"\n  set \"Nothing\" 1\nok\nquestion ok\n",
         "answer at line 2: panel \"Select ZYN take to merge\" has no control \"Nothing\""},
        {"panel \"Select ZYN take to merge\"\n  pick \"Take name:\" 3\nok\nquestion ok\n",
         "answer at line 2: popup \"Take name:\" has 3 entries"},
        {"panel \"Select ZYN take to merge\"\n  toggle \"Take name:\"\nok\nquestion ok\n",
         "answer at line 2: control \"Take name:\" is no check box"},
        {"panel \"Select ZYN take to merge\"\n  set \"Take name:\" \"text\"\nok\nquestion ok\n",
         "answer at line 2: control \"Take name:\" takes no such value"},
    };
    for (const Case& c : cases) {
        // The function tables come from the fixture's host but act on the current one, so these
        // calls and their failures land in the new host and each case starts with an empty list.
        hosttest::CurrentHost fresh;
        AnswerScript parsed;
        std::string error;
        ASSERT_TRUE(parsed.Parse(c.script, error)) << error;
        fresh.GetUi().SetAnswers(std::move(parsed));
        Dialog dialog;
        LwPanelId panel = panels->create("Select ZYN take to merge");
        LwControlDescriptor popup{LwDescPopup, 100, takeCount, takeName, &dialog};
        panels->addControl(panel, "CustomPopupControl", &popup, "Take name:");
        panels->open(panel, LwPanelBlocking | LwPanelCancel);
        panels->destroy(panel);
        messages->okCancel("ZYN Merger", "Missing?", "");
        fresh.GetUi().FinishRun();
        // The whole list is compared, so a further failure that the case does not name also fails
        // the test.
        Lines expected{c.failure};
        if (c.second != nullptr) {
            expected.push_back(c.second);
        }
        EXPECT_EQ(fresh.GetUi().GetFailures(), expected) << c.script;
    }
    // The hosts made in the loop are gone by now, so the fixture's own host is made current again.
    host.MakeCurrent();
}

TEST_F(HostUiTest, UnknownControlKindsAndFailingCalls) {
    LwPanelId panel = panels->create("P");
    EXPECT_EQ(panels->addControl(panel, "SliderControl", nullptr, "x"), nullptr);
    LwControlId text = panels->addControl(panel, "TextControl", nullptr, "Export:");
    ASSERT_NE(text, nullptr);
    LwValue value{};
    // A text control has no value to read, and the label width of a control can be read but not
    // set; both calls answer 0.
    EXPECT_EQ(panels->get(text, LwTagValue, &value), 0);
    EXPECT_EQ(panels->set(text, LwTagLabelWidth, &value), 0);
    panels->destroy(panel);
    // The forced failure comes last, since the checks above need a panel that was really created.
    host.FailCall(HostCall::PanelCreate);
    EXPECT_EQ(panels->create("P"), nullptr);
}

} // namespace
