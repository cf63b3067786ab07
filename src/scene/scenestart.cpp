// The scene layer's start function and class registrar.
#include "scene/scenestart.h"

#include "attributes/cameraproperties.h"
#include "attributes/deformer.h"
#include "attributes/genericnode.h"
#include "attributes/light.h"
#include "attributes/marker.h"
#include "attributes/material.h"
#include "attributes/null.h"
#include "attributes/pose.h"
#include "attributes/skeleton.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "character/characterproperties.h"
#include "character/controlsetplug.h"
#include "objectmodel/classid.h"
#include "scene/nodeproperties.h"

namespace zyn {

// Hands the class registry the id records of the scene layer's property classes. StartSceneLayer
// only adds this function's address to the registry's start-up list; the calls below run when it
// is invoked from there. The order of the lines is the order of registration, so moving or
// inserting one can shift the class indices of those after it.
void RegisterSceneClasses() {
    RegisterClassId(&NZynNodeProperties::classIdRecord, -1);
    RegisterClassId(&NZynNullProperties::classIdRecord, -1);
    RegisterClassId(&NZynControlSetPlugProperties::classIdRecord, -1);
    RegisterClassId(&NZynCameraProperties::classIdRecord, -1);
    RegisterClassId(&NZynCharacterProperties::classIdRecord, -1);
    RegisterClassId(&NZynTextureProperties::classIdRecord, -1);
    RegisterClassId(&NZynMaterialProperties::classIdRecord, -1);
    RegisterClassId(&NZynVideoProperties::classIdRecord, -1);
    RegisterClassId(&NZynGenericNodeProperties::classIdRecord, -1);
    RegisterClassId(&NZynLightProperties::classIdRecord, -1);
    RegisterClassId(&NZynSkeletonProperties::classIdRecord, -1);
    RegisterClassId(&NZynMarkerProperties::classIdRecord, -1);
    RegisterClassId(&NZynPoseProperties::classIdRecord, -1);
    RegisterClassId(&NZynDeformerProperties::classIdRecord, -1);
}

void StartSceneLayer() {
    static bool started = false;
    if (!started) {
        // Set before the registrar is added, so a call that comes back in here meanwhile finds the
        // flag true and does not add it twice.
        started = true;
        AddClassRegistrar(&RegisterSceneClasses);
    }
}

}  // namespace zyn
