// NStreamOptions: the callbacks and their defaults.
#include "sceneio/streamoptions.h"

namespace zyn {

// Keeps four callbacks that are never null: construction fills in the defaults and the setters
// replace null by them, so calls go through untested.
ZYN_DEFINE_CLASS_ID(NStreamOptions, NObject)

NStreamOptions::NStreamOptions() {
    ResetCallbacks();
}

void NStreamOptions::Reset() {
    ResetCallbacks();
}

void NStreamOptions::ResetCallbacks() {
    status = &DefaultStatus;
    question = &DefaultAnswer;
    errorMessage = &DefaultAnswer;
    spare = &DefaultAnswer;
}

// No null test is needed, because the source keeps the same rule.
void NStreamOptions::CopyCallbacks(const NStreamOptions& other) {
    status = other.status;
    question = other.question;
    errorMessage = other.errorMessage;
    spare = other.spare;
}

void NStreamOptions::DefaultStatus(int, const char*, float) {}

int NStreamOptions::DefaultAnswer(const char*, const char*, const char*, const char*, const char*,
                                  int defaultAnswer) {
    return defaultAnswer;
}

}  // namespace zyn
