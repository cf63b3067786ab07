// NZynGlobalCameraSettings: a scene's default camera name, default viewing mode and its seven producer
// cameras (one perspective and six orthographic views), which belong to the scene without being nodes of it.
#pragma once

#include <atomic>

#include "foundation/error.h"
#include "foundation/nstring.h"

namespace zyn {

class NZynCamera;
class NZynObjectManager;
class NZynScene;

class NZynGlobalCameraSettings {
public:
    enum ErrorCode : int { ErrorNullParameter = 0, ErrorUnknownCameraName = 1, ErrorCount };
    static const char* const ErrorTexts[ErrorCount];

    // The producer views, in the order the cameras are made, reset and given back.
    enum ProducerView : int {
        ProducerPerspective = 0,
        ProducerTop,
        ProducerBottom,
        ProducerFront,
        ProducerBack,
        ProducerRight,
        ProducerLeft,
        ProducerCount
    };
    static const char* const ProducerNames[ProducerCount];
    // The scene's camera-switcher node, accepted as default camera without a look-up.
    static constexpr const char* CameraSwitcherName = "Camera Switcher";
    static constexpr const char* DefaultCameraName = "Producer Perspective";

    // The seven cameras made through the manager in view order (without the flag: none, MakeProducerCameras
    // makes them when needed), then Reset. The scene (may be null) is where SetDefaultCamera looks for nodes.
    NZynGlobalCameraSettings(NZynObjectManager* manager, NZynScene* scene, bool makeCameras = true);
    // The cameras given back to the manager in view order. The manager must still be alive: a scene's
    // settings go with the scene, which the manager destroys before its attributes.
    ~NZynGlobalCameraSettings();
    NZynGlobalCameraSettings(const NZynGlobalCameraSettings&) = delete;
    // The other's name and viewing mode, and each of its cameras copied into this object's camera of the
    // same view.
    NZynGlobalCameraSettings& operator=(const NZynGlobalCameraSettings& other);

    // "Producer Perspective", viewing mode 0, and each camera reset to its view's lens, projection, planes
    // and up vector. The producer cameras keep no position: they are attached to no node.
    void Reset();

    // Accepts a producer name, "Camera Switcher" or the name of a node below the scene's root (compared byte
    // for byte); false with "Null parameter." or "Unknown camera name." otherwise, the name unchanged.
    bool SetDefaultCamera(const char* name);
    const char* GetDefaultCamera() const { return defaultCamera; }
    void SetDefaultViewingMode(int mode) { defaultViewingMode = mode; }
    int GetDefaultViewingMode() const { return defaultViewingMode; }

    // The camera of a view; null only for a view outside the list, when memory was refused or before
    // settings made without their cameras made them.
    NZynCamera* GetProducerCamera(int view) const;
    NZynCamera* GetCameraProducerPerspective() const { return Lend(ProducerPerspective); }
    NZynCamera* GetCameraProducerTop() const { return Lend(ProducerTop); }
    NZynCamera* GetCameraProducerBottom() const { return Lend(ProducerBottom); }
    NZynCamera* GetCameraProducerFront() const { return Lend(ProducerFront); }
    NZynCamera* GetCameraProducerBack() const { return Lend(ProducerBack); }
    NZynCamera* GetCameraProducerRight() const { return Lend(ProducerRight); }
    NZynCamera* GetCameraProducerLeft() const { return Lend(ProducerLeft); }
    // Whether the settings hold all seven cameras.
    bool HasProducerCameras() const;
    // Makes each camera the settings lack through the manager, reset to its view (the default camera and
    // viewing mode stay); false when memory is refused (the cameras made stay).
    bool MakeProducerCameras();
    // Whether every camera is as Reset made it on its making: none was handed out or copied into since, so
    // nothing outside the settings can have changed it.
    bool AreProducerCamerasAsMade() const { return !camerasLent.load(std::memory_order_relaxed); }

    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }

private:
    // A scene that hands its content to another moves its settings' link along with them.
    friend class NZynScene;

    // The view's camera, noted as handed out.
    NZynCamera* Lend(int view) const {
        camerasLent.store(true, std::memory_order_relaxed);
        return cameras[view];
    }
    // The camera of the view reset to the view's lens, projection, planes and up vector.
    void ResetCamera(int view);

    NZynObjectManager* manager;
    NZynScene* scene;
    NString defaultCamera;
    int defaultViewingMode = 0;
    NZynCamera* cameras[ProducerCount] = {};
    // Set once a camera was handed out or copied into; it travels with the cameras.
    mutable std::atomic<bool> camerasLent{false};
    NError error{ErrorTexts, ErrorCount};
};

}  // namespace zyn
