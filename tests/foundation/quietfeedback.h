// A feedback implementation for tests that does nothing: a recorder derives from it and overrides only the
// calls it records.
#pragma once

#include "foundation/feedback.h"
#include "foundation/nstring.h"

using namespace zyn;

// Answers each feedback call with a fixed neutral value, so code that needs a feedback object can
// run in a test without showing or storing anything. It keeps no progress, message or cancel
// state, so calls may come in any order.
class QuietFeedback : public NFeedback {
public:
    // Only kind 12 yields this object; other kinds get null.
    void* GetInterface(int kind, void*) override { return kind == 12 ? this : nullptr; }
    // Does not delete the object, so whoever created it stays its owner.
    void Release() override {}
    int ShowMessage(const char*, const char*, int) override { return 0; }
    int ReservedQuery1(std::intptr_t) override { return 0; }
    int ReservedQuery2(std::intptr_t) override { return 0; }
    int ReservedQuery3(std::intptr_t) override { return 0; }
    const NString& GetMessageText() override { return text; }
    const NString& GetDetailText() override { return text; }
    int GetProgressValue() override { return 0; }
    void InitFeedback() override {}
    void ReservedSetter1(std::intptr_t) override {}
    const char* ReservedText() override { return ""; }
    void ReservedSetter2(std::intptr_t) override {}
    void ReservedSetter3(std::intptr_t) override {}
    void ResetState() override {}
    // RequestCancel leaves no trace, so work that polls here is never told to stop.
    bool AcknowledgeCancel() override { return false; }
    bool IsCancelAcknowledged() override { return false; }
    void RequestCancel() override {}
    void BeginProgress() override {}
    void EndProgress() override {}
    void SetMessage(const char*) override {}
    void ReservedAction() override {}
    void SetMessageAgain(const char*) override {}
    void ClearMessages() override {}
    void SetProgressTotal(int) override {}
    void StepProgress(int, int) override {}
    void EndProgressSteps() override {}

private:
    // Gives both text getters something to refer to; it stays empty.
    NString text;
};
