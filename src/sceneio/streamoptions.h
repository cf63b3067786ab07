// NStreamOptions: the object-model base of the options handed to writers and readers, with the four user
// callbacks through which they report status, ask questions and show errors.
#pragma once

#include "objectmodel/object.h"

namespace zyn {

// Status: kind, text, percent (0 to 100).
using NStreamStatusCallback = void (*)(int kind, const char* text, float percent);
// Question, error message and spare: title, text, three button texts (null when absent) and the default
// answer; the answer.
using NStreamQuestionCallback = int (*)(const char* title, const char* text, const char* button1,
                                        const char* button2, const char* button3, int defaultAnswer);

class NStreamOptions : public NObject {
    ZYN_DECLARE_CLASS_ID()

public:
    // The four default callbacks.
    NStreamOptions();

    // Back to the state after construction; here the default callbacks.
    virtual void Reset();

    // The defaults: status does nothing, the others answer the default answer.
    void ResetCallbacks();
    void CopyCallbacks(const NStreamOptions& other);

    void SetStatusCallback(NStreamStatusCallback callback) {
        status = callback != nullptr ? callback : &DefaultStatus;
    }
    void SetQuestionCallback(NStreamQuestionCallback callback) {
        question = callback != nullptr ? callback : &DefaultAnswer;
    }
    void SetErrorMessageCallback(NStreamQuestionCallback callback) {
        errorMessage = callback != nullptr ? callback : &DefaultAnswer;
    }
    void SetSpareCallback(NStreamQuestionCallback callback) {
        spare = callback != nullptr ? callback : &DefaultAnswer;
    }
    NStreamStatusCallback GetStatusCallback() const { return status; }
    NStreamQuestionCallback GetQuestionCallback() const { return question; }
    NStreamQuestionCallback GetErrorMessageCallback() const { return errorMessage; }
    NStreamQuestionCallback GetSpareCallback() const { return spare; }

    // Calls through the callbacks.
    void ReportStatus(int kind, const char* text, float percent) { status(kind, text, percent); }
    int AskQuestion(const char* title, const char* text, const char* button1, const char* button2,
                    const char* button3, int defaultAnswer) {
        return question(title, text, button1, button2, button3, defaultAnswer);
    }
    int ShowErrorMessage(const char* title, const char* text, const char* button1, const char* button2,
                         const char* button3, int defaultAnswer) {
        return errorMessage(title, text, button1, button2, button3, defaultAnswer);
    }
    int AskSpare(const char* title, const char* text, const char* button1, const char* button2,
                 const char* button3, int defaultAnswer) {
        return spare(title, text, button1, button2, button3, defaultAnswer);
    }

    static void DefaultStatus(int kind, const char* text, float percent);
    static int DefaultAnswer(const char* title, const char* text, const char* button1, const char* button2,
                             const char* button3, int defaultAnswer);

private:
    NStreamStatusCallback status;
    NStreamQuestionCallback question;
    NStreamQuestionCallback errorMessage;
    NStreamQuestionCallback spare;
};

}  // namespace zyn
