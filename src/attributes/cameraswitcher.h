// NZynCameraSwitcher: the node attribute that says which camera renders the scene over time. Its one
// animated value is the camera number, the "Camera Index" channel of each take; it also keeps the camera
// names those numbers refer to. Each scene builds, owns and deletes its own switcher.
#pragma once

#include "foundation/blockarray.h"
#include "foundation/nstring.h"
#include "scene/nodeattribute.h"

#include <utility>

namespace zyn {

class NFCurve;

class NZynCameraSwitcher : public NZynNodeAttribute {
public:
    static constexpr const char* CameraIndexChannel = "Camera Index";
    static constexpr float DefaultCameraIndex = 1.0f;

    explicit NZynCameraSwitcher(NZynObjectManager* manager);
    ~NZynCameraSwitcher() override;
    NZynCameraSwitcher(const NZynCameraSwitcher&) = delete;
    // Copies nothing: a switcher's names belong to the file it was read from.
    NZynCameraSwitcher& operator=(const NZynCameraSwitcher& other);

    int GetAttributeType() const override { return AttributeTypeCameraSwitcher; }
    // "Camera Index" with a curve, found or made, its default set to 1.
    void AddChannels(NZynTakeNode* take) override;
    void RemoveChannels(NZynTakeNode* take) override;

    // The default of the "Default" take's "Camera Index" curve, truncated toward zero and saturated to the
    // int range (NaN gives 0); 0 while detached or without the channel.
    int GetDefaultCameraIndex() const;
    // Sets that curve's default; nothing while detached or without the channel.
    void SetDefaultCameraIndex(int index);

    // Appends a copy of the text (null counts as "").
    void AddCameraName(const char* name);
    int GetCameraNameCount() const { return names.GetCount(); }
    // Null outside 0 .. count - 1.
    const char* GetCameraName(int index) const;
    // Deletes every name, last first, and frees the list.
    void RemoveAllCameraNames();
    // The two switchers exchange their names (allocates nothing).
    void ExchangeCameraNames(NZynCameraSwitcher& other) noexcept { std::swap(names, other.names); }

private:
    NFCurve* GetDefaultCameraIndexCurve() const;

    NBlockArray<NString*> names{16};
};

// A curve default as a camera number: truncated toward zero, saturated to the int range, NaN giving 0.
int CameraIndexFromCurveValue(float value);

}  // namespace zyn
