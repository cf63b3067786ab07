// NStreamOptionsZyn: reset, copy and the ranges of flags and counts.
#include "sceneio/streamoptionszyn.h"

#include <new>

#include "scene/takeinfo.h"

namespace zyn {

// Holds the options as flags, content counts, take infos, names and callbacks, with a common reset
// state. The constructor and Reset share one path, so a new object equals a reset one. The take
// infos belong to the object, which deletes them on reset, on copying over them and on
// destruction.
ZYN_DEFINE_CLASS_ID(NStreamOptionsZyn, NStreamOptions)

NStreamOptionsZyn* NStreamOptionsZyn::Create() {
    return new (std::nothrow) NStreamOptionsZyn();
}

NStreamOptionsZyn::NStreamOptionsZyn() {
    Reset();
}

NStreamOptionsZyn::~NStreamOptionsZyn() {
    DeleteTakeInfos();
}

NZynTakeInfo* NStreamOptionsZyn::GetTakeInfo(int index) const {
    return index >= 0 && index < takeInfos.GetCount() ? takeInfos.GetAt(index) : nullptr;
}

// Takes ownership in every case: an info that cannot be added is deleted here, so the caller must
// not use it after false.
bool NStreamOptionsZyn::AddTakeInfo(NZynTakeInfo* info) {
    if (info == nullptr) {
        return false;
    }
    if (takeInfos.Add(info) < 0) {
        delete info;
        return false;
    }
    return true;
}

void NStreamOptionsZyn::DeleteTakeInfos() {
    DeleteAndClear(takeInfos);
}

void NStreamOptionsZyn::Reset() {
    ResetCallbacks();
    DeleteTakeInfos();
    currentTakeName.Empty();
    password.Empty();
    sceneInfo = nullptr;
    passwordEnabled = false;
    templateFlag = false;
    for (int32_t& count : counts) {
        count = 0;
    }
    for (int i = 0; i < FlagCount; ++i) {
        // Flags below BakeTakesFlag start on, that flag and those after it off, so the order of
        // the flag indices decides their defaults.
        flags[i] = i < BakeTakesFlag;
    }
}

void NStreamOptionsZyn::CopyFrom(const NStreamOptionsZyn& other) {
    // Without this test, copying an object onto itself would delete the take infos before they are
    // read.
    if (&other == this) {
        return;
    }
    CopyCallbacks(other);
    DeleteTakeInfos();
    for (int i = 0; i < other.takeInfos.GetCount(); ++i) {
        const NZynTakeInfo* info = other.takeInfos.GetAt(i);
        if (info != nullptr) {
            // Each info is cloned, since both objects delete their own. A failed allocation gives
            // null, which AddTakeInfo refuses.
            AddTakeInfo(new (std::nothrow) NZynTakeInfo(*info));
        }
    }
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
    // An index out of range is ignored here and reads as false in GetFlag.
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

}  // namespace zyn
