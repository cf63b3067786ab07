// NStreamOptionsMotion: the one option object of every motion-capture reader and writer: start time, frame
// count and frame rate of the motion, 18 numbered integer options (-1 meaning "not set"), a free text and an
// object that one file hands to another (the Acclaim skeleton from its ASF file to its AMC file).
#pragma once

#include "foundation/nstring.h"
#include "foundation/time.h"
#include "sceneio/streamoptions.h"

namespace zyn {

class NStreamOptionsMotion : public NStreamOptions {
    ZYN_DECLARE_CLASS_ID()

public:
    // The numbered options; GetOptionName gives each one's key.
    enum Option : int {
        Translation = 0,
        Rotation,
        Scaling,
        UnusedSegments,
        ImportAsOpticalSegments,
        ImportExactZeroAsOccluded,
        ImportSetOccludedToLastValidPosition,
        ImportActorPrefix,
        ImportCreateReferenceNode,
        ImportDummyNodes,
        ImportLimits,
        ExportGapsAsValidData,
        ExportC3DRealFormat,
        ExportFromGlobalPosition,
        ExportRequireSingleRootNode,
        ExportFrameRate,
        ExportFrameRange,
        RenameDuplicateNames,
        OptionCount
    };
    // The value of an option that was never set.
    static constexpr int Unset = -1;
    // How close a frame rate must lie to a table rate to select its time mode.
    static constexpr double FrameRateTolerance = 0.001;

    // New options, reset; null when memory is short. Every reader and writer gets its options here.
    static NStreamOptionsMotion* Create();
    NStreamOptionsMotion();
    // Resets, so that an owned attached object is destroyed.
    ~NStreamOptionsMotion() override;

    // The default callbacks, an empty text, start time 0, no frames, the global time mode and its frame
    // rate, no attached object (an owned one destroyed) and every option unset.
    void Reset() override;
    // Everything, the attached object included; the copy never owns it.
    void Copy(const NStreamOptionsMotion& other);

    void SetText(const NString& value) { text = value; }
    NString GetText() const { return text; }
    void SetStartTime(NTime time) { startTime = time; }
    NTime GetStartTime() const { return startTime; }
    // A negative count stores 0.
    void SetFrameCount(int count) { frameCount = count < 0 ? 0 : count; }
    int GetFrameCount() const { return frameCount; }

    // A mode other than 0 sets that mode and its rate. Mode 0 with a rate other than 0 keeps the rate and
    // selects the first mode whose table rate lies within FrameRateTolerance of it (0 when none does). Both 0
    // give the global time mode and its rate.
    void SetFrameRate(int mode, double rate);
    int GetTimeMode() const { return timeMode; }
    double GetFrameRate() const { return frameRate; }
    // One frame of the time mode; with mode 0, 1 / frame rate seconds.
    NTime GetFramePeriod() const;

    // The object handed from one file to another; when owned, Reset destroys it through the object model.
    void SetAttachedObject(NObject* object, bool owned);
    NObject* GetAttachedObject() const { return attachedObject; }
    bool IsAttachedObjectOwned() const { return attachedObjectOwned; }

    // Indices outside 0 .. OptionCount - 1 are ignored, and read as Unset.
    void SetOption(int index, int value);
    int GetOption(int index) const;
    // The option's key; "" outside 0 .. OptionCount - 1.
    static NString GetOptionName(int index);
    // The same key without a copy; "" outside the range.
    static const char* GetOptionKey(int index);

private:
    void ReleaseAttachedObject();

    NString text;
    NTime startTime;
    int frameCount = 0;
    int timeMode = 0;
    double frameRate = 0.0;
    NObject* attachedObject = nullptr;
    bool attachedObjectOwned = false;
    int options[OptionCount];
};

} // namespace zyn
