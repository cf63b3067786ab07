// Video clips: the holder's thirteen properties, the link to textures and the file names kept in step.
#include "attributes/video.h"

#include "attributes/texture.h"
#include "objectmodel/property.h"
#include "objectmodel/propertyhandle.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/sceneregistry.h"
#include "scene/scenestart.h"

#include <cstring>

namespace zyn {

// Implements a video clip as a pair: the clip object, which owns a property holder, and the
// holder, which stores the values and is the plug that textures connect to. When a texture is
// connected, the holder pushes its path, relative name and clip name into it and enters the clip
// in the scene registry of the first node using that texture. Later name changes go through the
// clip, which stores the name first and then hands it to the connected textures. That order, with
// the comparison at the start of each name setter, stops the two sides from calling each other
// endlessly. The holder's owner pointer is cleared before the clip goes away, and the code
// reaching a clip through a plug relies on that.
ZYN_DEFINE_CLASS_ID(NZynVideoProperties, NZynPropertyHandler)

namespace {

// The position in the table is the enumeration value, so entries must keep their order: 2 gives
// "Half Frame Even".
constexpr const char* InterlaceNames[] = {"None",
                                          "Fields",
                                          "Half Frame Even",
                                          "Half Frame Odd",
                                          "Full Frame Even",
                                          "Full Frame Odd",
                                          "Full Frame Even/Odd",
                                          "Full Frame Odd/Even"};
constexpr const char* AccessNames[] = {"Disk", "Memory", "Disk Async"};

const char* InterlaceEnumName(NPlug*, int value) {
    return GetVideoInterlaceModeName(value);
}
const char* AccessEnumName(NPlug*, int value) {
    return GetVideoAccessModeName(value);
}

// The message table of a clip's error object.
const char* const VideoErrorTexts[] = {"Error"};

} // namespace

// Values outside the table give null, negative ones included: 7 gives "Full Frame Odd/Even", 8
// gives null. The size is cast to int so that a negative value is compared as signed.
const char* GetVideoInterlaceModeName(int value) {
    return value >= 0 && value < static_cast<int>(std::size(InterlaceNames)) ? InterlaceNames[value]
                                                                             : nullptr;
}

const char* GetVideoAccessModeName(int value) {
    return value >= 0 && value < static_cast<int>(std::size(AccessNames)) ? AccessNames[value] : nullptr;
}

// ---- Holder ----

NZynVideoProperties::NZynVideoProperties(NZynVideo* video) : owner(video) {
    // Runs before the first property is declared, just as GetClassId runs it before asking for the
    // class index.
    StartSceneLayer();
    frameRate.Declare(this, "FrameRate", &NZynVideoProperties::GetFrameRate,
                      &NZynVideoProperties::SetFrameRate);
    lastFrame.Declare(this, "LastFrame", &NZynVideoProperties::GetLastFrame,
                      &NZynVideoProperties::SetLastFrame);
    width.Declare(this, "Width", &NZynVideoProperties::GetWidth, &NZynVideoProperties::SetWidth);
    height.Declare(this, "Height", &NZynVideoProperties::GetHeight, &NZynVideoProperties::SetHeight);
    path.Declare(this, "Path", &NZynVideoProperties::GetPath, &NZynVideoProperties::SetPath);
    startFrame.Declare(this, "StartFrame", &NZynVideoProperties::GetStartFrame,
                       &NZynVideoProperties::SetStartFrame);
    stopFrame.Declare(this, "StopFrame", &NZynVideoProperties::GetStopFrame,
                      &NZynVideoProperties::SetStopFrame);
    playSpeed.Declare(this, "PlaySpeed", &NZynVideoProperties::GetPlaySpeed,
                      &NZynVideoProperties::SetPlaySpeed);
    offset.Declare(this, "Offset", &NZynVideoProperties::GetOffset, &NZynVideoProperties::SetOffset);
    interlaceMode.Declare(this, "InterlaceMode", &NZynVideoProperties::GetInterlaceMode,
                          &NZynVideoProperties::SetInterlaceMode);
    // The callback supplies the names for the integer values; it can only be attached once Declare
    // has set the property up.
    interlaceMode.GetDescription().SetEnumCallback(&InterlaceEnumName);
    freeRunning.Declare(this, "FreeRunning", &NZynVideoProperties::GetFreeRunning,
                        &NZynVideoProperties::SetFreeRunning);
    loop.Declare(this, "Loop", &NZynVideoProperties::GetLoop, &NZynVideoProperties::SetLoop);
    accessMode.Declare(this, "AccessMode", &NZynVideoProperties::GetAccessMode,
                       &NZynVideoProperties::SetAccessMode);
    accessMode.GetDescription().SetEnumCallback(&AccessEnumName);
}

// Null and empty text are kept apart: null empties the path and marks it unset, while "" is stored
// as a path that is set. Connected textures are not told here; NZynVideo::SetFileName does that.
void NZynVideoProperties::SetPath(const char* value) {
    if (value == nullptr) {
        pathValue.Empty();
        pathSet = false;
        return;
    }
    // A copy first: the text may be this path's own buffer.
    NString copy(value);
    pathValue = copy;
    pathSet = true;
}

void NZynVideoProperties::ClearOwner() {
    owner = nullptr;
    SetTakeNodeContainer(nullptr);
}

// The class check must precede the cast, since any kind of plug may be passed in. The answer is
// also null for a holder whose clip has already let go through ClearOwner.
NZynVideo* NZynVideoProperties::VideoOf(NPlug* plug) {
    if (plug == nullptr || !plug->Is(ClassIndex())) {
        return nullptr;
    }
    return static_cast<NZynVideoProperties*>(plug)->owner;
}

bool NZynVideoProperties::ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index,
                                          NPlug* peer, int type, NPlug* newPlug) {
    NZynTexture* texture = NZynTextureProperties::TextureOf(peer);
    // Acts only when this holder itself gained a destination, that destination is a texture's
    // holder and the clip still exists. Any other event goes straight to the base class.
    if (plug == this && event == PlugEventDestinationAdded && owner != nullptr && texture != nullptr) {
        // The texture refuses a missing or empty name and keeps its own then.
        texture->SetFileName(GetPath());
        texture->SetRelativeFileName(relativeFileName);
        texture->SetMediaName(owner->GetName());
        // The registry of the first node using the texture; other destinations are no nodes and are passed.
        for (int i = 0; i < peer->GetDestinationCount(); ++i) {
            NZynNode* node = NZynNodeProperties::NodeOf(peer->GetDestination(i));
            if (node == nullptr) {
                continue;
            }
            NZynSceneRegistry* registry = node->GetSceneRegistry();
            // The lookup is by name, so a registry that already has a video under this name gets
            // no second entry.
            if (registry != nullptr && registry->FindObject(RegistryListVideo, owner->GetName()) == nullptr) {
                registry->AddObject(RegistryListVideo, owner);
            }
            // Stops at the first node even if it had no registry; later nodes are not tried.
            break;
        }
    }
    return NZynPropertyHandler::ConnectionEvent(chain, event, plug, index, peer, type, newPlug);
}

// ---- Clip ----

NZynVideo::NZynVideo(NZynObjectManager* manager, const char* name)
    : NZynTakeNodeContainer(manager, name, &error), error(VideoErrorTexts, 1) {
    // The holder comes first because SetDefaults writes through this pointer and the curve and
    // property hooks pass it on.
    properties = new NZynVideoProperties(this);
    properties->SetTakeNodeContainer(this);
    CreateDefaultTakeNode();
    SetDefaults();
}

NZynVideo::~NZynVideo() {
    // Curves bound to the holder's properties let go of them first.
    UnbindAllCurves();
    NZynVideoProperties* holder = properties;
    // The member is cleared before the holder is destroyed, so nothing can reach a half-destroyed
    // holder through the clip. With the owner cleared as well, VideoOf answers null and
    // ConnectionEvent skips its texture work during Destroy.
    properties = nullptr;
    holder->ClearOwner();
    holder->Destroy();
}

int NZynVideo::GetClassId() {
    StartSceneLayer();
    return NZynVideoProperties::ClassIndex();
}

NError& NZynVideo::GetError() {
    return error;
}
int NZynVideo::GetLastErrorID() const {
    return error.GetLastErrorID();
}
const char* NZynVideo::GetLastErrorString() const {
    return error.GetLastErrorString();
}

void NZynVideo::CollectProperties(NBlockArray<NProperty*>& list) {
    CollectPropertiesOf(properties, list);
}

NStringList NZynVideo::GetTypeFlags() const {
    NStringList flags;
    flags.Add("Clip");
    return flags;
}

void NZynVideo::AddPropertyChannels(NZynProperty* handle) {
    AddHolderPropertyChannels(properties, handle);
}

void NZynVideo::RemovePropertyChannels(NZynProperty* handle) {
    RemoveHolderPropertyChannels(properties, handle);
}

void NZynVideo::CreateTakeNodeCurves(NZynTakeNode* take) {
    AddAnimatableCurveNodes(properties, take);
}

// Resets just these three values. Path, relative name and playback settings stay as they are, so
// names shared with connected textures remain in step.
void NZynVideo::SetDefaults() {
    properties->useMipMap = false;
    properties->originalFormat = true;
    properties->originalFileName = "";
}

void NZynVideo::Reset() {
    ResetTakeNodes();
    SetDefaults();
}

void NZynVideo::CreatePropertyHandles() {
    CreateHolderPropertyHandles(properties);
}

bool NZynVideo::SetFileName(const char* text) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    const char* current = properties->GetPath();
    // An unchanged name counts as success and is not sent to the textures again. This is also
    // where a call coming back from a texture ends.
    if (current != nullptr && std::strcmp(current, text) == 0) {
        return true;
    }
    // The copy stays valid while the path and the textures' names are overwritten, even if the
    // text points into one of those buffers.
    const NString name(text);
    properties->path.Set(name.Buffer());
    // Each texture stores the name, finds this clip's name equal and does not call back.
    for (int i = 0; i < properties->GetDestinationCount(); ++i) {
        if (NZynTexture* texture = NZynTextureProperties::TextureOf(properties->GetDestination(i))) {
            texture->SetFileName(name);
        }
    }
    return true;
}

bool NZynVideo::SetRelativeFileName(const char* text) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    if (std::strcmp(properties->relativeFileName, text) == 0) {
        return true;
    }
    const NString name(text);
    // Must be stored before the loop. If a texture changes its name from "a" to "b" and passes "b"
    // here, the clip holds "b" before it calls the textures, so each finds the names equal and the
    // exchange ends.
    properties->relativeFileName = name;
    for (int i = 0; i < properties->GetDestinationCount(); ++i) {
        if (NZynTexture* texture = NZynTextureProperties::TextureOf(properties->GetDestination(i))) {
            texture->SetRelativeFileName(name);
        }
    }
    return true;
}

}  // namespace zyn
