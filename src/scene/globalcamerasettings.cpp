// The global camera settings: the producer cameras' life and reset, and the choice of the default camera.
#include "scene/globalcamerasettings.h"

#include "attributes/camera.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

#include <cstring>

namespace zyn {

namespace {

// What Reset gives each view after the camera's own reset and a 40-degree lens.
struct ProducerSetup {
    int projection;
    double nearPlane;
    double farPlane;
    NZynVector4 upVector;
};

constexpr double ProducerFieldOfView = 40.0;

// Rows are indexed by ProducerView, so their order must follow the enum. Row 0 is the perspective
// view with planes at 10 and 4000; the six orthographic rows reach from 1 to 30000. Rows 1 and 2
// (top and bottom) take their up vector along negative Z, the others along positive Y.
const ProducerSetup ProducerSetups[NZynGlobalCameraSettings::ProducerCount] = {
    {NZynCamera::ProjectionPerspective, 10.0, 4000.0, NZynVector4(0.0, 1.0, 0.0, 1.0)},
    {NZynCamera::ProjectionOrthographic, 1.0, 30000.0, NZynVector4(0.0, 0.0, -1.0, 1.0)},
    {NZynCamera::ProjectionOrthographic, 1.0, 30000.0, NZynVector4(0.0, 0.0, -1.0, 1.0)},
    {NZynCamera::ProjectionOrthographic, 1.0, 30000.0, NZynVector4(0.0, 1.0, 0.0, 1.0)},
    {NZynCamera::ProjectionOrthographic, 1.0, 30000.0, NZynVector4(0.0, 1.0, 0.0, 1.0)},
    {NZynCamera::ProjectionOrthographic, 1.0, 30000.0, NZynVector4(0.0, 1.0, 0.0, 1.0)},
    {NZynCamera::ProjectionOrthographic, 1.0, 30000.0, NZynVector4(0.0, 1.0, 0.0, 1.0)},
};

} // namespace

const char* const NZynGlobalCameraSettings::ErrorTexts[ErrorCount] = {"Null parameter.",
                                                                      "Unknown camera name."};

// Indexed by ProducerView too. Entry 0 has to stay equal to DefaultCameraName, or SetDefaultCamera
// would no longer accept by itself the name that Reset stores.
const char* const NZynGlobalCameraSettings::ProducerNames[ProducerCount] = {
    "Producer Perspective", "Producer Top",   "Producer Bottom", "Producer Front",
    "Producer Back",        "Producer Right", "Producer Left"};

NZynGlobalCameraSettings::NZynGlobalCameraSettings(NZynObjectManager* manager, NZynScene* scene,
                                                   bool makeCameras)
    : manager(manager), scene(scene) {
    if (manager != nullptr && makeCameras) {
        for (NZynCamera*& camera : cameras) {
            camera = manager->CreateCamera();
        }
    }
    // Works with empty slots as well, because ResetCamera skips them. It reaches the cameras
    // directly and not through Lend, so fresh settings still answer true to
    // AreProducerCamerasAsMade.
    Reset();
}

NZynGlobalCameraSettings::~NZynGlobalCameraSettings() {
    for (NZynCamera*& camera : cameras) {
        if (camera != nullptr && manager != nullptr) {
            manager->DestroyNodeAttribute(camera);
        }
        camera = nullptr;
    }
}

NZynGlobalCameraSettings& NZynGlobalCameraSettings::operator=(const NZynGlobalCameraSettings& other) {
    if (this == &other) {
        return *this;
    }
    defaultCamera = other.defaultCamera;
    defaultViewingMode = other.defaultViewingMode;
    // Marked as lent even when no pair of cameras is copied below; from here on the cameras no
    // longer count as being in their reset state.
    camerasLent.store(true, std::memory_order_relaxed);
    for (int view = 0; view < ProducerCount; ++view) {
        // A view missing on either side is skipped: no camera is created here, and an existing one
        // keeps its values.
        if (cameras[view] != nullptr && other.cameras[view] != nullptr) {
            *cameras[view] = *other.cameras[view];
        }
    }
    return *this;
}

void NZynGlobalCameraSettings::Reset() {
    // Reset leaves camerasLent alone, since a pointer handed out earlier can still change a camera
    // after the reset.
    defaultCamera = DefaultCameraName;
    defaultViewingMode = 0;
    for (int view = 0; view < ProducerCount; ++view) {
        ResetCamera(view);
    }
}

void NZynGlobalCameraSettings::ResetCamera(int view) {
    NZynCamera* camera = cameras[view];
    if (camera == nullptr) {
        return;
    }
    const ProducerSetup& setup = ProducerSetups[view];
    // The camera's own reset goes first, so that it cannot undo the view's values set after it.
    camera->Reset();
    camera->SetFocalLengthFromFieldOfView(ProducerFieldOfView);
    camera->SetProjectionType(setup.projection);
    camera->SetNearPlane(setup.nearPlane);
    camera->SetFarPlane(setup.farPlane);
    camera->SetUpVector(setup.upVector);
}

bool NZynGlobalCameraSettings::HasProducerCameras() const {
    for (NZynCamera* camera : cameras) {
        if (camera == nullptr) {
            return false;
        }
    }
    return true;
}

bool NZynGlobalCameraSettings::MakeProducerCameras() {
    // Without a manager the loop does not run, and the result only tells whether the cameras were
    // there already.
    for (int view = 0; view < ProducerCount && manager != nullptr; ++view) {
        if (cameras[view] == nullptr) {
            cameras[view] = manager->CreateCamera();
            // A refused camera leaves the slot null, which ResetCamera ignores. The loop goes on
            // with the other views, and a later call tries only the slots still empty, so cameras
            // already in use keep their changes.
            ResetCamera(view);
        }
    }
    return HasProducerCameras();
}

bool NZynGlobalCameraSettings::SetDefaultCamera(const char* name) {
    if (name == nullptr) {
        error.SetLastErrorID(ErrorNullParameter);
        return false;
    }
    bool accepted = std::strcmp(name, CameraSwitcherName) == 0;
    for (int view = 0; view < ProducerCount && !accepted; ++view) {
        accepted = std::strcmp(name, ProducerNames[view]) == 0;
    }
    // The scene is searched only after the eight fixed names have failed; without a scene those
    // eight are the only names accepted.
    if (!accepted && scene != nullptr) {
        // The root itself is not a candidate: only the nodes below it are searched.
        NZynNode* root = scene->GetRootNode();
        accepted = root != nullptr && root->FindChild(name, true, false) != nullptr;
    }
    if (!accepted) {
        error.SetLastErrorID(ErrorUnknownCameraName);
        return false;
    }
    // Only the name is kept, with no link to the node that matched. An error noted by an earlier
    // call is not cleared on success.
    defaultCamera = name;
    return true;
}

NZynCamera* NZynGlobalCameraSettings::GetProducerCamera(int view) const {
    // The range test comes before Lend, so a bad view neither reads outside the array nor marks
    // the cameras as lent.
    return view >= 0 && view < ProducerCount ? Lend(view) : nullptr;
}

}  // namespace zyn
