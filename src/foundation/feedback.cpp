// The default feedback object and the process-wide feedback interface.
#include "foundation/feedback.h"

#include <atomic>
#include <mutex>
#include <new>

namespace zyn {

namespace {

// The process-wide default object lives in static storage, so that GetFeedback needs no heap and never
// fails; it is constructed on first use and again after a Release, once however many threads ask at once.
alignas(NDefaultFeedback) unsigned char defaultStorage[sizeof(NDefaultFeedback)];
// Null means that no object lives in the storage; GetFeedback sets it and the destructor clears
// it.
std::atomic<NDefaultFeedback*> defaultObject{nullptr};
std::mutex defaultObjectLock;
// The host's object, which reads and writes on any thread report to.
std::atomic<NFeedback*> installedFeedback{nullptr};

// The storage address tells the object built in place from one made with new, which Release must
// end differently.
bool inDefaultStorage(const void* object) {
    return object == static_cast<const void*>(defaultStorage);
}

} // namespace

NDefaultFeedback::NDefaultFeedback() {
    InitFeedback();
    ResetState();
}

// Only the object that defaultObject points to clears it; the exchange fails for another instance
// and leaves the pointer alone. A failed exchange overwrites its first argument, hence the local
// copy of this.
NDefaultFeedback::~NDefaultFeedback() {
    NDefaultFeedback* self = this;
    defaultObject.compare_exchange_strong(self, nullptr);
}

// The two bases sit at different addresses in the object, so each kind casts to its own base
// before the pointer becomes void*. The caller must cast back to exactly that type.
void* NDefaultFeedback::GetInterface(int kind, void* /*argument*/) {
    switch (kind) {
    case 0:
    case 3:
        return static_cast<NFeedbackPrimary*>(this);
    case FeedbackKind:
        return static_cast<NFeedback*>(this);
    default:
        return nullptr;
    }
}

// Static storage did not come from the heap, so there the destructor runs alone, without delete.
void NDefaultFeedback::Release() {
    if (inDefaultStorage(this)) {
        this->~NDefaultFeedback();
    } else {
        delete this;
    }
}

int NDefaultFeedback::ReservedCall1(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) {
    return 0;
}

int NDefaultFeedback::ReservedCall2(std::intptr_t, std::intptr_t, std::intptr_t) {
    return 0;
}

int NDefaultFeedback::ShowMessage(const char*, const char*, int) {
    return 0;
}

int NDefaultFeedback::ReservedQuery1(std::intptr_t) {
    return 0;
}

int NDefaultFeedback::ReservedQuery2(std::intptr_t) {
    return 0;
}

int NDefaultFeedback::ReservedQuery3(std::intptr_t) {
    return 0;
}

const NString& NDefaultFeedback::GetMessageText() {
    return messageText;
}

const NString& NDefaultFeedback::GetDetailText() {
    return detailText;
}

// Stays 0 here: ResetState is the only method that writes the value, and StepProgress stores
// nothing.
int NDefaultFeedback::GetProgressValue() {
    return progressValue;
}

void NDefaultFeedback::InitFeedback() {}

void NDefaultFeedback::ReservedSetter1(std::intptr_t) {}

const char* NDefaultFeedback::ReservedText() {
    return "";
}

void NDefaultFeedback::ReservedSetter2(std::intptr_t) {}

void NDefaultFeedback::ReservedSetter3(std::intptr_t) {}

// Leaves the texts and listeners as they are. The marker becomes 1, so its initial 0 does not
// outlast the constructor.
void NDefaultFeedback::ResetState() {
    progressValue = 0;
    cancelRequested = false;
    cancelAcknowledged = false;
    resetMarker = 1;
    resetField1 = 0;
    resetField2 = 0;
}

// The acknowledgement is set even when no cancel was requested, and the request stays set until
// ResetState.
bool NDefaultFeedback::AcknowledgeCancel() {
    cancelAcknowledged = true;
    return cancelRequested;
}

bool NDefaultFeedback::IsCancelAcknowledged() {
    return cancelAcknowledged;
}

void NDefaultFeedback::RequestCancel() {
    cancelRequested = true;
}

void NDefaultFeedback::BeginProgress() {}

void NDefaultFeedback::EndProgress() {}

void NDefaultFeedback::SetMessage(const char* text) {
    messageText = text;
    detailText.Empty();
}

void NDefaultFeedback::ReservedAction() {}

void NDefaultFeedback::SetMessageAgain(const char* text) {
    SetMessage(text);
}

void NDefaultFeedback::ClearMessages() {
    messageText.Empty();
    detailText.Empty();
}

void NDefaultFeedback::SetProgressTotal(int) {}

void NDefaultFeedback::StepProgress(int, int) {}

void NDefaultFeedback::EndProgressSteps() {}

// An installed object wins; otherwise the lock is taken only while no default object is known.
NFeedback* GetFeedback() {
    if (NFeedback* installed = installedFeedback.load()) {
        return installed;
    }
    NDefaultFeedback* object = defaultObject.load();
    if (object == nullptr) {
        std::lock_guard<std::mutex> hold(defaultObjectLock);
        // Another thread may have built the object while this one waited for the lock, so the
        // pointer is read again.
        object = defaultObject.load();
        if (object == nullptr) {
            object = new (defaultStorage) NDefaultFeedback;
            // Stored only after the constructor has finished, since other threads use the pointer
            // without the lock.
            defaultObject.store(object);
        }
    }
    return static_cast<NFeedback*>(object->GetInterface(NDefaultFeedback::FeedbackKind, nullptr));
}

NFeedback* SetFeedback(NFeedback* feedback) {
    return installedFeedback.exchange(feedback);
}

}  // namespace zyn
