// NStreamOptionsZyn: reset, copy and the ranges of flags and counts.
#include "sceneio/streamoptionszyn.h"

#include <new>

ZYN_DEFINE_CLASS_ID(NStreamOptionsZyn, NStreamOptions)

NStreamOptionsZyn* NStreamOptionsZyn::Create() {
    return new (std::nothrow) NStreamOptionsZyn();
}

NStreamOptionsZyn::NStreamOptionsZyn() {
    Reset();
}

NStreamOptionsZyn::~NStreamOptionsZyn() = default;

void NStreamOptionsZyn::Reset() {
    ResetCallbacks();
    currentTakeName.Empty();
    password.Empty();
    sceneInfo = nullptr;
    passwordEnabled = false;
    templateFlag = false;
    for (int32_t& count : counts) {
        count = 0;
    }
    for (int i = 0; i < FlagCount; ++i) {
        flags[i] = i < BakeTakesFlag;
    }
}

void NStreamOptionsZyn::CopyFrom(const NStreamOptionsZyn& other) {
    if (&other == this) {
        return;
    }
    CopyCallbacks(other);
    sceneInfo = other.sceneInfo;
    currentTakeName = other.currentTakeName;
    passwordEnabled = other.passwordEnabled;
    password = other.password;
    templateFlag = other.templateFlag;
    for (int i = 0; i < ContentCountCount; ++i) {
        counts[i] = other.counts[i];
    }
    for (int i = 0; i < FlagCount; ++i) {
        flags[i] = other.flags[i];
    }
}

void NStreamOptionsZyn::SetFlag(int index, bool on) {
    if (index >= 0 && index < FlagCount) {
        flags[index] = on;
    }
}

bool NStreamOptionsZyn::GetFlag(int index) const {
    return index >= 0 && index < FlagCount && flags[index];
}

void NStreamOptionsZyn::SetContentCount(int index, int32_t value) {
    if (index >= 0 && index < ContentCountCount) {
        counts[index] = value;
    }
}

int32_t NStreamOptionsZyn::GetContentCount(int index) const {
    return index >= 0 && index < ContentCountCount ? counts[index] : 0;
}
