// The camera switcher attribute: its "Camera Index" channel and its camera names.
#include "attributes/cameraswitcher.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "foundation/memoryrefusal.h"
#include "scene/node.h"
#include "scene/takenode.h"

#include <cmath>
#include <limits>
#include <new>

namespace zyn {

int CameraIndexFromCurveValue(float value) {
    // NaN fails both comparisons below and would reach the cast, where converting it to int is
    // undefined.
    if (std::isnan(value)) {
        return 0;
    }
    // Both limits are exact as doubles, so the comparisons decide before any out-of-range conversion.
    const double number = static_cast<double>(value);
    // A float cannot hold 2147483647; the nearest is 2147483648, which is caught here before the
    // cast.
    if (number >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (number <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    // Drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int>(number);
}

NZynCameraSwitcher::NZynCameraSwitcher(NZynObjectManager* manager) : NZynNodeAttribute(manager) {}

NZynCameraSwitcher::~NZynCameraSwitcher() {
    // The array holds plain pointers, so the names have to be deleted explicitly.
    RemoveAllCameraNames();
}

NZynCameraSwitcher& NZynCameraSwitcher::operator=(const NZynCameraSwitcher& other) {
    (void)other;
    return *this;
}

void NZynCameraSwitcher::AddChannels(NZynTakeNode* take) {
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    NFCurveNode* channel = root->FindOrCreate(CameraIndexChannel, true);
    if (channel != nullptr && channel->FCurveGet() != nullptr) {
        // Runs for an existing channel too, so a repeated call sets its default back to 1.
        channel->FCurveGet()->SetValue(DefaultCameraIndex);
    }
}

void NZynCameraSwitcher::RemoveChannels(NZynTakeNode* take) {
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    const int index = root->IndexOfName(CameraIndexChannel);
    if (index >= 0) {
        root->RemoveAndDestroyChildAt(index);
    }
}

// Follows node, default take, root and channel, and gives null when a link is absent. It creates
// nothing; on null the getter below answers 0 and the setter does nothing.
NFCurve* NZynCameraSwitcher::GetDefaultCameraIndexCurve() const {
    NZynNode* node = GetNode();
    NZynTakeNode* take = node != nullptr ? node->GetDefaultTakeNode() : nullptr;
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return nullptr;
    }
    NFCurveNode* channel = root->GetChild(root->IndexOfName(CameraIndexChannel));
    return channel != nullptr ? channel->FCurveGet() : nullptr;
}

int NZynCameraSwitcher::GetDefaultCameraIndex() const {
    NFCurve* curve = GetDefaultCameraIndexCurve();
    return curve != nullptr ? CameraIndexFromCurveValue(curve->GetValue()) : 0;
}

void NZynCameraSwitcher::SetDefaultCameraIndex(int index) {
    if (NFCurve* curve = GetDefaultCameraIndexCurve()) {
        // The curve stores a float, so large numbers may be rounded: 16777217 becomes 16777216.
        curve->SetValue(static_cast<float>(index));
    }
}

void NZynCameraSwitcher::AddCameraName(const char* name) {
    NString* copy = NewOrNoteRefusal<NString>(name != nullptr ? name : "");
    // The array owns the copy once Add succeeds. A negative result means it was not taken, so it
    // is deleted here.
    if (copy != nullptr && names.Add(copy) < 0) {
        delete copy;
    }
}

const char* NZynCameraSwitcher::GetCameraName(int index) const {
    // The text belongs to the stored name and must not be used after the names are removed.
    return names.IsValidIndex(index) ? names[index]->Buffer() : nullptr;
}

void NZynCameraSwitcher::RemoveAllCameraNames() {
    DeleteAndClear(names);
}

}  // namespace zyn
