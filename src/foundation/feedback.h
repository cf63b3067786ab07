// The process-wide feedback interface through which the SDK reports progress and shows messages, and its
// default implementation, whose operations do nothing and give neutral answers.
#pragma once

#include <cstdint>

#include "foundation/callbacklist.h"
#include "foundation/eventhub.h"
#include "foundation/nstring.h"

namespace zyn {

// The feedback interface (GetInterface kind 12 of a feedback object). Readers and writers of the scene file
// call BeginProgress, SetProgressTotal, StepProgress (0, 0) as the work proceeds, EndProgressSteps and
// EndProgress, in that order; other readers and writers only call StepProgress.
class NFeedback : public NInterface {
public:
    // Shows a text under a caption; answers the user's choice (0 when nothing is shown).
    virtual int ShowMessage(const char* text, const char* caption, int mode) = 0;
    virtual int ReservedQuery1(std::intptr_t argument) = 0;
    virtual int ReservedQuery2(std::intptr_t argument) = 0;
    virtual int ReservedQuery3(std::intptr_t argument) = 0;
    virtual const NString& GetMessageText() = 0;
    virtual const NString& GetDetailText() = 0;
    virtual int GetProgressValue() = 0;
    virtual void InitFeedback() = 0;
    virtual void ReservedSetter1(std::intptr_t argument) = 0;
    virtual const char* ReservedText() = 0;
    virtual void ReservedSetter2(std::intptr_t argument) = 0;
    virtual void ReservedSetter3(std::intptr_t argument) = 0;
    // Progress value 0, cancel request and acknowledgement cleared.
    virtual void ResetState() = 0;
    // Answers whether a cancel was requested and marks the request as acknowledged.
    virtual bool AcknowledgeCancel() = 0;
    virtual bool IsCancelAcknowledged() = 0;
    virtual void RequestCancel() = 0;
    virtual void BeginProgress() = 0;
    virtual void EndProgress() = 0;
    // The message text becomes the text; the detail text is emptied.
    virtual void SetMessage(const char* text) = 0;
    virtual void ReservedAction() = 0;
    virtual void SetMessageAgain(const char* text) = 0;
    virtual void ClearMessages() = 0;
    virtual void SetProgressTotal(int steps) = 0;
    virtual void StepProgress(int first, int second) = 0;
    virtual void EndProgressSteps() = 0;
};

// Primary interface of a feedback object (GetInterface kinds 0 and 3).
class NFeedbackPrimary : public NInterface {
public:
    virtual int ReservedCall1(std::intptr_t a, std::intptr_t b, std::intptr_t c, std::intptr_t d) = 0;
    virtual int ReservedCall2(std::intptr_t a, std::intptr_t b, std::intptr_t c) = 0;
};

// The default feedback object: shows nothing, keeps the texts, progress value and cancel flags it is given.
class NDefaultFeedback final : public NFeedbackPrimary, public NFeedback {
public:
    static constexpr int FeedbackKind = 12;

    NDefaultFeedback();
    NDefaultFeedback(const NDefaultFeedback&) = delete;
    NDefaultFeedback& operator=(const NDefaultFeedback&) = delete;

    // Kinds 0 and 3: the primary interface (NFeedbackPrimary*); 12: the feedback interface (NFeedback*).
    void* GetInterface(int kind, void* argument) override;
    // Deletes the object; when it is the process-wide one, the next GetFeedback makes a new one.
    void Release() override;

    int ReservedCall1(std::intptr_t a, std::intptr_t b, std::intptr_t c, std::intptr_t d) override;
    int ReservedCall2(std::intptr_t a, std::intptr_t b, std::intptr_t c) override;

    int ShowMessage(const char* text, const char* caption, int mode) override;
    int ReservedQuery1(std::intptr_t argument) override;
    int ReservedQuery2(std::intptr_t argument) override;
    int ReservedQuery3(std::intptr_t argument) override;
    const NString& GetMessageText() override;
    const NString& GetDetailText() override;
    int GetProgressValue() override;
    void InitFeedback() override;
    void ReservedSetter1(std::intptr_t argument) override;
    const char* ReservedText() override;
    void ReservedSetter2(std::intptr_t argument) override;
    void ReservedSetter3(std::intptr_t argument) override;
    void ResetState() override;
    bool AcknowledgeCancel() override;
    bool IsCancelAcknowledged() override;
    void RequestCancel() override;
    void BeginProgress() override;
    void EndProgress() override;
    void SetMessage(const char* text) override;
    void ReservedAction() override;
    void SetMessageAgain(const char* text) override;
    void ClearMessages() override;
    void SetProgressTotal(int steps) override;
    void StepProgress(int first, int second) override;
    void EndProgressSteps() override;

private:
    ~NDefaultFeedback() override;

    NString title;
    NString messageText;
    NString detailText;
    int progressValue = 0;
    bool cancelRequested = false;
    bool cancelAcknowledged = false;
    int resetMarker = 0;
    std::intptr_t resetField1 = 0;
    std::intptr_t resetField2 = 0;
    NCallbackList listeners[3];
};

// The process-wide feedback interface: the one set with SetFeedback, or else the default object, made on
// first use (never null).
NFeedback* GetFeedback();
// Makes the caller's implementation the process-wide one (it stays the caller's to release) and answers the
// one set before (null when the default object was in use); null returns to the default object.
NFeedback* SetFeedback(NFeedback* feedback);

}  // namespace zyn
