// Tests of the feedback interface: the process-wide object, the default object's neutral answers and
// state, and an installed implementation that sees the progress calls.
#include "foundation/feedback.h"
#include "quietfeedback.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace zyn;

namespace {

class NFeedbackTest : public ::testing::Test {
protected:
    // The object under test is process-wide and outlives a single test, so a cancel request or a
    // message left by one test would show up in the next. Both calls are needed here: the first
    // resets the cancel state, the second the texts.
    void SetUp() override {
        feedback = GetFeedback();
        ASSERT_NE(feedback, nullptr);
        feedback->ResetState();
        feedback->ClearMessages();
    }
    // Borrowed from GetFeedback and not owned by the fixture. Once a test has called Release on
    // it, the pointer must be fetched anew instead of used again.
    NFeedback* feedback = nullptr;
};

TEST_F(NFeedbackTest, ProcessWideObjectIsMadeOnceAndAnswersItsInterfaces) {
    EXPECT_EQ(GetFeedback(), feedback);
    // GetInterface hands back a void pointer, so this cast is right only because kind 0 answers an
    // address that already belongs to the NFeedbackPrimary part.
    auto* primary = static_cast<NFeedbackPrimary*>(feedback->GetInterface(0, nullptr));
    ASSERT_NE(primary, nullptr);
    EXPECT_NE(static_cast<void*>(primary), static_cast<void*>(feedback)) << "two interfaces on one object";
    struct Case {
        int kind;
        void* expected;
    };
    // Kinds 0 and 3 lead to the primary part and 12 to the feedback part; the neighbours 1, 2, 11
    // and 13 give null, which pins the match to exact values and not to ranges.
    for (const Case& c : {Case{0, primary}, Case{3, primary}, Case{12, feedback}, Case{1, nullptr},
                          Case{2, nullptr}, Case{11, nullptr}, Case{13, nullptr}}) {
        EXPECT_EQ(feedback->GetInterface(c.kind, nullptr), c.expected) << "kind " << c.kind;
        // Either interface must give the same answer for a kind, so a caller can get from one to
        // the other in both directions.
        EXPECT_EQ(primary->GetInterface(c.kind, nullptr), c.expected) << "kind " << c.kind;
    }
    EXPECT_EQ(primary->ReservedCall1(1, 2, 3, 4), 0);
    EXPECT_EQ(primary->ReservedCall2(1, 2, 3), 0);
}

TEST_F(NFeedbackTest, DefaultObjectGivesNeutralAnswers) {
    // The 0 here is the counterpart of the 1 that RecordingFeedback answers below, so the two
    // objects can be told apart by this result.
    EXPECT_EQ(feedback->ShowMessage("Initialization... (x.so)", "Please wait!", 0), 0);
    EXPECT_EQ(feedback->ReservedQuery1(7), 0);
    EXPECT_EQ(feedback->ReservedQuery2(7), 0);
    EXPECT_EQ(feedback->ReservedQuery3(7), 0);
    EXPECT_STREQ(feedback->ReservedText(), "");
    feedback->InitFeedback();
    feedback->ReservedSetter1(1);
    feedback->ReservedSetter2(2);
    feedback->ReservedSetter3(3);
    feedback->ReservedAction();
    // The calls of a scene-file write change nothing that can be read.
    feedback->BeginProgress();
    feedback->SetProgressTotal(5);
    for (int i = 0; i < 5; ++i) {
        feedback->StepProgress(0, 0);
    }
    feedback->EndProgressSteps();
    feedback->EndProgress();
    // Five steps of a total of five have been made, and the value still reads 0: the default
    // object does not count progress.
    EXPECT_EQ(feedback->GetProgressValue(), 0);
    EXPECT_STREQ(feedback->GetMessageText(), "");
    EXPECT_STREQ(feedback->GetDetailText(), "");
    EXPECT_FALSE(feedback->IsCancelAcknowledged());
}

TEST_F(NFeedbackTest, CancelRequestAcknowledgementAndReset) {
    // The return value tells whether a request was pending, while the acknowledged mark is set
    // regardless. With no request the call gives false and yet IsCancelAcknowledged turns true.
    EXPECT_FALSE(feedback->AcknowledgeCancel()) << "nothing requested";
    EXPECT_TRUE(feedback->IsCancelAcknowledged()) << "acknowledging marks it in any case";
    feedback->ResetState();
    EXPECT_FALSE(feedback->IsCancelAcknowledged());

    // A request alone must not count as acknowledged; only the AcknowledgeCancel call sets that
    // mark.
    feedback->RequestCancel();
    EXPECT_FALSE(feedback->IsCancelAcknowledged());
    EXPECT_TRUE(feedback->AcknowledgeCancel());
    EXPECT_TRUE(feedback->IsCancelAcknowledged());
    EXPECT_TRUE(feedback->AcknowledgeCancel()) << "the request stays until the reset";

    // One reset must drop both pieces of state, the mark and the pending request, which is why
    // both are asked for afterwards.
    feedback->ResetState();
    EXPECT_FALSE(feedback->IsCancelAcknowledged());
    EXPECT_FALSE(feedback->AcknowledgeCancel());
}

TEST_F(NFeedbackTest, MessagesAreKeptAndCleared) {
    feedback->SetMessage("Storing models");
    EXPECT_STREQ(feedback->GetMessageText(), "Storing models");
    EXPECT_STREQ(feedback->GetDetailText(), "");
    // A text of 200 characters must come back at full length, and it replaces the text that
    // SetMessage stored, since both are read through GetMessageText.
    feedback->SetMessageAgain(std::string(200, 'm').c_str());
    EXPECT_EQ(feedback->GetMessageText().GetLen(), 200);
    feedback->ClearMessages();
    EXPECT_STREQ(feedback->GetMessageText(), "");
    // A null text is accepted and reads back as an empty string, not as a null pointer.
    feedback->SetMessage(nullptr);
    EXPECT_STREQ(feedback->GetMessageText(), "");
}

TEST_F(NFeedbackTest, ReleasedDefaultObjectIsMadeAgainInItsInitialState) {
    feedback->RequestCancel();
    feedback->SetMessage("before");
    feedback->Release();
    // The new object may land at the address of the old one, so the test compares state and not
    // pointers: the message and the cancel request made before the release must both be gone.
    NFeedback* again = GetFeedback();
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->GetMessageText(), "");
    EXPECT_FALSE(again->AcknowledgeCancel());
}

TEST_F(NFeedbackTest, OwnDefaultObjectIsIndependentOfTheProcessWideOne) {
    // Made with new and let go through Release further down, so the test has no delete of its own.
    auto* own = new NDefaultFeedback;
    auto* ownFeedback = static_cast<NFeedback*>(own->GetInterface(NDefaultFeedback::FeedbackKind, nullptr));
    ownFeedback->SetMessage("own");
    EXPECT_STREQ(GetFeedback()->GetMessageText(), "");
    EXPECT_EQ(GetFeedback(), feedback);
    // Releasing this object must leave the process-wide pointer alone; if it were cleared, the
    // next GetFeedback would make another object.
    ownFeedback->Release();
    EXPECT_EQ(GetFeedback(), feedback);
}

// An implementation that records the progress calls it receives.
class RecordingFeedback final : public QuietFeedback {
public:
    std::vector<std::string> calls;

    int ShowMessage(const char* text, const char*, int) override {
        calls.push_back(std::string("show ") + text);
        return 1;
    }
    void BeginProgress() override { calls.push_back("begin"); }
    void EndProgress() override { calls.push_back("end"); }
    void SetProgressTotal(int steps) override { calls.push_back("total " + std::to_string(steps)); }
    void StepProgress(int, int) override { calls.push_back("step"); }
    void EndProgressSteps() override { calls.push_back("end steps"); }
};

TEST_F(NFeedbackTest, InstalledImplementationReceivesTheCallsUntilRemoved) {
    // It lives on the stack, so it has to be uninstalled before the test ends, or GetFeedback
    // would go on answering a destroyed object.
    RecordingFeedback recording;
    // The answer is null although the default object already exists: SetFeedback reports only an
    // implementation that was installed before.
    EXPECT_EQ(SetFeedback(&recording), nullptr);
    NFeedback* current = GetFeedback();
    EXPECT_EQ(current, &recording);
    current->BeginProgress();
    current->SetProgressTotal(2);
    current->StepProgress(0, 0);
    current->StepProgress(0, 0);
    current->EndProgressSteps();
    current->EndProgress();
    EXPECT_EQ(current->ShowMessage("hello", "caption", 0), 1);
    const std::vector<std::string> expected = {"begin",     "total 2", "step",      "step",
                                               "end steps", "end",     "show hello"};
    EXPECT_EQ(recording.calls, expected);

    EXPECT_EQ(SetFeedback(nullptr), &recording);
    EXPECT_EQ(GetFeedback(), feedback) << "back to the same default object";
}

} // namespace
