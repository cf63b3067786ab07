// NStreamOptionsMotion: reset, copy, the frame-rate rules and the option table.
#include "formats/motion/streamoptionsmotion.h"

#include <new>

namespace zyn {

// Holds the settings of a motion read or write: the time span and frame rate, a table of integer
// options reached by index, and an attached object that may or may not be owned. Reset gives the
// starting state and serves construction and destruction alike. The time mode and frame rate are
// kept as a pair, from which the frame period is derived.
ZYN_DEFINE_CLASS_ID(NStreamOptionsMotion, NStreamOptions)

namespace {

// The option keys by index.
constexpr const char* optionKeys[NStreamOptionsMotion::OptionCount] = {
    "Translation",
    "Rotation",
    "Scaling",
    "UnusedSegments",
    "ImportAsOpticalSegments",
    "ImportExactZeroAsOccluded",
    "ImportSetOccludedToLastValidPosition",
    "ImportActorPrefix",
    "ImportCreateReferenceNode",
    "ImportDummyNodes",
    "ImportLimits",
    "ExportGapsAsValidData",
    "ExportC3DRealFormat",
    "ExportFromGlobalPosition",
    "ExportRequireSingleRootNode",
    "ExportFrameRate",
    "ExportFrameRange",
    "RenameDuplicateNames",
};

} // namespace

NStreamOptionsMotion* NStreamOptionsMotion::Create() {
    return new (std::nothrow) NStreamOptionsMotion();
}

NStreamOptionsMotion::NStreamOptionsMotion() {
    // Reset releases the attached object, so that pointer and its ownership flag must already hold
    // values when this body runs.
    Reset();
}

NStreamOptionsMotion::~NStreamOptionsMotion() {
    Reset();
}

void NStreamOptionsMotion::ReleaseAttachedObject() {
    NObject* object = attachedObject;
    bool owned = attachedObjectOwned;
    // Both fields are cleared before Destroy, so nothing reached from that call can find the
    // object here and release it again.
    attachedObject = nullptr;
    attachedObjectOwned = false;
    if (owned && object != nullptr) {
        object->Destroy();
    }
}

void NStreamOptionsMotion::Reset() {
    ResetCallbacks();
    text.Empty();
    startTime = NTime::Zero;
    frameCount = 0;
    timeMode = NTime::GetGlobalTimeMode();
    frameRate = NTime::GetFrameRate(timeMode);
    ReleaseAttachedObject();
    for (int& value : options) {
        value = Unset;
    }
}

void NStreamOptionsMotion::Copy(const NStreamOptionsMotion& other) {
    if (&other == this) {
        return;
    }
    CopyCallbacks(other);
    text = other.text;
    startTime = other.startTime;
    frameCount = other.frameCount;
    timeMode = other.timeMode;
    frameRate = other.frameRate;
    // The object stays with whoever owns it; an object this one owned goes first.
    if (attachedObject != other.attachedObject) {
        ReleaseAttachedObject();
    }
    attachedObject = other.attachedObject;
    // A copy only borrows the object, so the owner must keep it alive for as long as the copy uses
    // it.
    attachedObjectOwned = false;
    for (int i = 0; i < OptionCount; ++i) {
        options[i] = other.options[i];
    }
}

void NStreamOptionsMotion::SetFrameRate(int mode, double rate) {
    // A nonzero mode wins and the rate argument is ignored; with both zero the global time mode
    // applies.
    if (mode != 0) {
        timeMode = mode;
        frameRate = NTime::GetFrameRate(mode);
    } else if (rate != 0.0) {
        timeMode = NTime::GetTimeModeFromFrameRate(rate, FrameRateTolerance);
        // The rate is kept exactly as given, even when a mode within the tolerance was found, so
        // it can differ slightly from that mode's own rate.
        frameRate = rate;
    } else {
        timeMode = NTime::GetGlobalTimeMode();
        frameRate = NTime::GetFrameRate(timeMode);
    }
}

NTime NStreamOptionsMotion::GetFramePeriod() const {
    NTime period;
    if (timeMode != 0) {
        period.SetTime(0, 0, 0, 1, 0, timeMode);
    } else {
        // Without a time mode the period comes from the rate itself: 50 frames per second gives
        // 0.02 seconds.
        period.SetSecondDouble(1.0 / frameRate);
    }
    return period;
}

void NStreamOptionsMotion::SetAttachedObject(NObject* object, bool owned) {
    // Attaching the same object again must not release it, or the pointer stored below would
    // dangle; only the ownership flag changes.
    if (object != attachedObject) {
        ReleaseAttachedObject();
    }
    attachedObject = object;
    attachedObjectOwned = object != nullptr && owned;
}

void NStreamOptionsMotion::SetOption(int index, int value) {
    if (index >= 0 && index < OptionCount) {
        options[index] = value;
    }
}

int NStreamOptionsMotion::GetOption(int index) const {
    return index >= 0 && index < OptionCount ? options[index] : Unset;
}

const char* NStreamOptionsMotion::GetOptionKey(int index) {
    // Keys are matched by position, so the table must follow the order of the option indices. An
    // index out of range gives an empty string, not null, which lets GetOptionName build its
    // string without a check.
    return index >= 0 && index < OptionCount ? optionKeys[index] : "";
}

NString NStreamOptionsMotion::GetOptionName(int index) {
    return NString(GetOptionKey(index));
}

} // namespace zyn
