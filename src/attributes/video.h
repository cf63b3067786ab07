// NZynVideo: the media file behind one or more textures (frame range, rate, playback settings, file names),
// and its property holder NZynVideoProperties. A clip is linked to a texture by connecting the clip's holder
// as a source of the texture's holder; the file names then stay in step on both sides.
#pragma once

#include "foundation/error.h"
#include "foundation/nstring.h"
#include "foundation/time.h"
#include "objectmodel/propertyhandler.h"
#include "objectmodel/typedproperty.h"
#include "scene/takenodecontainer.h"

namespace zyn {

class NZynVideo;

// Values of "InterlaceMode".
enum NZynVideoInterlaceMode : int {
    VideoInterlaceNone = 0,
    VideoInterlaceFields = 1,
    VideoInterlaceHalfFrameEven = 2,
    VideoInterlaceHalfFrameOdd = 3,
    VideoInterlaceFullFrameEven = 4,
    VideoInterlaceFullFrameOdd = 5,
    VideoInterlaceFullFrameEvenOdd = 6,
    VideoInterlaceFullFrameOddEven = 7,
};

// Values of "AccessMode".
enum NZynVideoAccessMode : int {
    VideoAccessDisk = 0,
    VideoAccessMemory = 1,
    VideoAccessDiskAsync = 2,
};

// The names of the enumeration values; null for any other value.
const char* GetVideoInterlaceModeName(int value);
const char* GetVideoAccessModeName(int value);

class NZynVideoProperties : public NZynPropertyHandler {
    ZYN_DECLARE_CLASS_ID()

public:
    static constexpr int DeclaredPropertyCount = 13;

    explicit NZynVideoProperties(NZynVideo* owner);

    // On being connected to a texture's holder: the texture takes the clip's names and media name, and the
    // clip registers in the scene registry of the texture's first node.
    bool ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer, int type,
                         NPlug* newPlug) override;

    NZynVideo* GetOwner() const { return owner; }
    void ClearOwner();
    // The clip of a plug that is a clip's holder; null for any other plug.
    static NZynVideo* VideoOf(NPlug* plug);

    double GetFrameRate() { return frameRateValue; }
    void SetFrameRate(double value) { frameRateValue = value; }
    int GetLastFrame() { return lastFrameValue; }
    void SetLastFrame(int value) { lastFrameValue = value; }
    int GetWidth() { return widthValue; }
    void SetWidth(int value) { widthValue = value; }
    int GetHeight() { return heightValue; }
    void SetHeight(int value) { heightValue = value; }
    // Null until a path is set; a null text unsets it.
    const char* GetPath() { return pathSet ? pathValue.Buffer() : nullptr; }
    void SetPath(const char* value);
    int GetStartFrame() { return startFrameValue; }
    void SetStartFrame(int value) { startFrameValue = value; }
    int GetStopFrame() { return stopFrameValue; }
    void SetStopFrame(int value) { stopFrameValue = value; }
    double GetPlaySpeed() { return playSpeedValue; }
    void SetPlaySpeed(double value) { playSpeedValue = value; }
    NTime GetOffset() { return offsetValue; }
    void SetOffset(NTime value) { offsetValue = value; }
    NZynVideoInterlaceMode GetInterlaceMode() { return interlaceModeValue; }
    void SetInterlaceMode(NZynVideoInterlaceMode value) { interlaceModeValue = value; }
    bool GetFreeRunning() { return freeRunningValue; }
    void SetFreeRunning(bool value) { freeRunningValue = value; }
    bool GetLoop() { return loopValue; }
    void SetLoop(bool value) { loopValue = value; }
    NZynVideoAccessMode GetAccessMode() { return accessModeValue; }
    void SetAccessMode(NZynVideoAccessMode value) { accessModeValue = value; }

    NTypedProperty<double> frameRate;
    NTypedProperty<int> lastFrame;
    NTypedProperty<int> width;
    NTypedProperty<int> height;
    NTypedProperty<const char*> path;
    NTypedProperty<int> startFrame;
    NTypedProperty<int> stopFrame;
    NTypedProperty<double> playSpeed;
    NTypedProperty<NTime> offset;
    NTypedProperty<NZynVideoInterlaceMode> interlaceMode;
    NTypedProperty<bool> freeRunning;
    NTypedProperty<bool> loop;
    NTypedProperty<NZynVideoAccessMode> accessMode;

    // Reached through the clip only.
    bool useMipMap = false;
    bool originalFormat = true;
    NString originalFileName;
    NString relativeFileName;

private:
    ~NZynVideoProperties() override = default;

    NZynVideo* owner;
    double frameRateValue = 0.0;
    int lastFrameValue = 0;
    int widthValue = 0;
    int heightValue = 0;
    NString pathValue;
    bool pathSet = false;
    int startFrameValue = 0;
    int stopFrameValue = 0;
    double playSpeedValue = 1.0;
    NTime offsetValue{0};
    NZynVideoInterlaceMode interlaceModeValue = VideoInterlaceNone;
    bool freeRunningValue = false;
    bool loopValue = false;
    NZynVideoAccessMode accessModeValue = VideoAccessDisk;
};

class NZynVideo : public NZynTakeNodeContainer {
public:
    NZynVideo(NZynObjectManager* manager, const char* name);
    NZynVideo(const NZynVideo&) = delete;
    NZynVideo& operator=(const NZynVideo&) = delete;
    ~NZynVideo() override;

    int GetObjectKind() const override { return ObjectKindVideo; }
    NObject* GetProperties() override { return properties; }
    NZynVideoProperties* GetVideoProperties() const { return properties; }
    void CollectProperties(NBlockArray<NProperty*>& list) override;
    NString GetTypeName() const override { return NString("Clip"); }
    NStringList GetTypeFlags() const override;
    void AddPropertyChannels(NZynProperty* handle) override;
    void RemovePropertyChannels(NZynProperty* handle) override;
    // A channel for each animatable holder property (none of the declared ones is).
    void CreateTakeNodeCurves(NZynTakeNode* take) override;

    // Mip-map false, original format true, original file name empty.
    void SetDefaults();
    void Reset();
    static int GetClassId();
    void CreatePropertyHandles();
    NError& GetError();
    int GetLastErrorID() const;
    const char* GetLastErrorString() const;

    // ---- File names ----
    // False for a null or empty text; the current name: true, nothing touched; else stored and given to
    // every linked texture.
    virtual bool SetFileName(const char* text);
    virtual bool SetRelativeFileName(const char* text);
    // Null while no path was ever set.
    const char* GetFileName() const { return properties->GetPath(); }
    const char* GetRelativeFileName() const { return properties->relativeFileName; }
    void SetOriginalFileName(const char* text) { properties->originalFileName = text; }
    const char* GetOriginalFileName() const { return properties->originalFileName; }
    void SetOriginalFormat(bool value) { properties->originalFormat = value; }
    bool GetOriginalFormat() const { return properties->originalFormat; }
    void SetUseMipMap(bool value) { properties->useMipMap = value; }
    bool GetUseMipMap() const { return properties->useMipMap; }

    // ---- Clip settings, through the properties ----
    double GetFrameRate() const { return properties->frameRate.Get(); }
    int GetLastFrame() const { return properties->lastFrame.Get(); }
    int GetWidth() const { return properties->width.Get(); }
    int GetHeight() const { return properties->height.Get(); }
    int GetStartFrame() const { return properties->startFrame.Get(); }
    void SetStartFrame(int value) { properties->startFrame.Set(value); }
    int GetStopFrame() const { return properties->stopFrame.Get(); }
    void SetStopFrame(int value) { properties->stopFrame.Set(value); }
    double GetPlaySpeed() const { return properties->playSpeed.Get(); }
    void SetPlaySpeed(double value) { properties->playSpeed.Set(value); }
    NTime GetOffset() const { return properties->offset.Get(); }
    void SetOffset(NTime value) { properties->offset.Set(value); }
    bool GetFreeRunning() const { return properties->freeRunning.Get(); }
    void SetFreeRunning(bool value) { properties->freeRunning.Set(value); }
    bool GetLoop() const { return properties->loop.Get(); }
    void SetLoop(bool value) { properties->loop.Set(value); }
    void SetInterlaceMode(int value) {
        properties->interlaceMode.Set(static_cast<NZynVideoInterlaceMode>(value));
    }
    int GetInterlaceMode() const { return properties->GetInterlaceMode(); }
    void SetAccessMode(int value) { properties->accessMode.Set(static_cast<NZynVideoAccessMode>(value)); }
    int GetAccessMode() const { return properties->GetAccessMode(); }

private:
    // The clip's own error object, where its take container reports: one shared by every clip would be
    // written by reads and writes running on other threads.
    NError error;
    NZynVideoProperties* properties = nullptr;
};

}  // namespace zyn
