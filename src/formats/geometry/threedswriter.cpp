// NWriter3ds: the driver, the options, the name shortening and the walk over the nodes.
#include "formats/geometry/threedswriter.h"

#include "attributes/material.h"
#include "formats/geometry/threedsaxes.h"
#include "formats/geometry/threedsnames.h"
#include "foundation/timemodes.h"
#include "scene/nodeattribute.h"
#include "scene/objectmanager.h"
#include "scene/objectname.h"
#include "scene/scenelightsettings.h"
#include "scene/takenode.h"

#include <cstring>
#include <new>
#include <vector>

namespace zyn {

namespace {

// Master scale of a file in inches over a scene in centimetres.
constexpr double InchesPerCentimetre = 0.3937007874015748;
// The option indices the writer reads.

bool StartsWith(const NString& text, const char* prefix, std::size_t length) {
    // The length must be that of the prefix, as the comparison stops there. A text shorter than
    // the prefix differs at its end mark and gives false.
    return std::strncmp(text.Buffer(), prefix, length) == 0;
}

// Ticks of one frame in a time mode (30 frames per second for a mode outside the table).
std::int64_t FrameTicksOf(int mode) {
    // Modes count from 1 while the table counts from 0, so mode 1 reads entry 0. Zero, negative
    // and too large modes take the fallback.
    if (mode >= 1 && mode <= static_cast<int>(std::size(TimeModes::Modes))) {
        return TimeModes::Modes[mode - 1].frameTicks;
    }
    return ThreedsFrameTicks;
}

} // namespace

NWriter3ds::NWriter3ds(NZynObjectManager* manager) : NWriter(manager) {}

NWriter3ds::~NWriter3ds() {
    // A writer dropped while still open goes through Close, which either puts the file in place or
    // discards it, depending on the outcome of the writing.
    if (file.IsOpen()) {
        Close();
    }
}

NWriter* NWriter3ds::Create(NZynObjectManager* manager, NIOBase* statusOwner) {
    (void)statusOwner;
    // Returns null instead of throwing when memory is refused, so the caller has to test the
    // result.
    return new (std::nothrow) NWriter3ds(manager);
}

bool NWriter3ds::Open(const char* fileName) {
    SetWriteOutcome(WriteOutcome::None);
    if (!file.Create(fileName)) {
        SetOpenFailure(ErrorFileNotOpened, &file.GetReplacement(), NString());
        return false;
    }
    SetOpened(fileName, &file.GetReplacement());
    return true;
}

bool NWriter3ds::Close() {
    if (!file.IsOpen()) {
        return RefuseNotOpened();
    }
    // Only output that was written successfully may replace the target. In the other case the new
    // file is dropped and the one that was there before stays.
    if (!TakeWrittenOutput()) {
        Discard();
        return false;
    }
    if (!file.Close()) {
        SetCloseFailure(file.GetReplacement().GetErrorNumber(), file.GetFailureText());
        return false;
    }
    SetPlaced(&file.GetReplacement());
    return true;
}

bool NWriter3ds::Discard() {
    SetWriteOutcome(WriteOutcome::None);
    file.Discard();
    // A failure names the files left beside the target.
    NameLeftBehind(&file.GetReplacement());
    return true;
}

bool NWriter3ds::Fail(int code, const NString& text) {
    // The first failure keeps its code and text, since later ones are often only its consequences.
    // The result is always false, so callers can write "return Fail(...)". The flag also stops the
    // walk in WriteNodes.
    if (!failed) {
        failed = true;
        GetError().SetLastError(code, text.Buffer());
    }
    return false;
}

// Fills writtenNames for the whole scene ahead of the walk, so that a record can name a node that
// is written later, such as a target. Nodes and materials are made unique apart from each other,
// each with a length bound of its own.
void NWriter3ds::ShortenNames() {
    NZynObjectManager* manager = GetObjectManager();
    writtenNames.clear();
    told.clear();
    // Each node's and each material's own name is reserved first: a name shortened or numbered never
    // becomes the name another node or material has.
    NNameUniquifier3ds nodeNames;
    for (int i = 0; i < manager->GetNodeCount(); ++i) {
        nodeNames.Reserve(NString(manager->GetNode(i)->GetName()));
    }
    for (int i = 0; i < manager->GetNodeCount(); ++i) {
        NZynNode* node = manager->GetNode(i);
        NZynObjectName name(node->GetName());
        nodeNames.MakeUniqueWithin(name, NNameUniquifier3ds::ObjectNameBound);
        writtenNames[node] = NString(name.GetName());
    }
    NNameUniquifier3ds materialNames;
    for (int i = 0; i < manager->GetMaterialCount(); ++i) {
        materialNames.Reserve(NString(manager->GetMaterial(i)->GetName()));
    }
    for (int i = 0; i < manager->GetMaterialCount(); ++i) {
        NZynMaterial* material = manager->GetMaterial(i);
        NZynObjectName name(material->GetName());
        materialNames.MakeUniqueWithin(name, NNameUniquifier3ds::MaterialNameBound);
        writtenNames[material] = NString(name.GetName());
    }
}

NString NWriter3ds::WrittenName(const NZynNode* node) const {
    const auto found = writtenNames.find(node);
    // An object made after ShortenNames ran is not in the table and is written under its own name
    // without the prefix.
    return found != writtenNames.end() ? found->second : NString(node->GetNameWithoutPrefix());
}

NString NWriter3ds::WrittenName(const NZynMaterial* material) const {
    const auto found = writtenNames.find(material);
    return found != writtenNames.end() ? found->second : NString(material->GetNameWithoutPrefix());
}

NString NWriter3ds::RecordName(const NZynNode* node) {
    const NString name = WrittenName(node);
    TellShortened("Node", node->GetNameWithoutPrefix(), name);
    return name;
}

void NWriter3ds::TellShortened(const char* kind, const NString& own, const NString& written) {
    // The key joins the kind and the name, so a node and a material of the same name are each
    // reported, but each only once however many records use it.
    if (own == written || !told.insert(std::string(kind) + "\n" + own.Buffer()).second) {
        return;
    }
    AppendStatusText(NString(kind) + " \"" + own + "\" is written as \"" + written +
                     "\": names in 3DS files are short.\n");
}

// Resets the state of an earlier run and settles what the walk relies on. The options come first,
// because masterScale depends on rescale and animate on animation. ShortenNames has to be finished
// before any record asks for a name.
bool NWriter3ds::Prepare(NStreamOptions* options) {
    sceneRoot = scene->GetRootNode();
    ReadOptions(options);
    masterScale = rescale ? InchesPerCentimetre : 1.0;
    meshCounter = 0;
    totalKeys = 0;
    failed = false;
    database.ClearError();
    database.Create();
    meshSettings = N3dsMeshSettings{};
    if (database.HasError()) {
        return Fail(ErrorUnidentified, NString(database.GetErrorText()));
    }
    ShortenNames();
    animate = animation;
    start = NTime(0);
    stop = NTime(0);
    if (sceneRoot != nullptr) {
        sceneRoot->GetAnimationInterval(start, stop);
    }
    // An empty interval means there is nothing to animate. The file still needs a length, so it
    // gets 100 frames of the global time mode, and animate is turned off for this run only.
    if (start == stop) {
        animate = false;
        start = NTime(0);
        stop = NTime(FrameTicksOf(NTime::GetGlobalTimeMode()) * 100);
    }
    return true;
}

bool NWriter3ds::WriteScene(NZynScene* writtenScene, NStreamOptions* options) {
    if (writtenScene == nullptr) {
        GetError().SetLastErrorID(ErrorUnidentified);
        return false;
    }
    scene = writtenScene;
    bool written = Prepare(options);
    if (written) {
        // The nodes go before the mesh settings, because a plug-in root met on the walk can change
        // masterScale, which is stored in those settings further down.
        WriteNodes(sceneRoot);
        written = !failed;
    }
    if (written) {
        if (ambientLight) {
            const NZynColor ambient = scene->GetLightSettings()->GetAmbientColor();
            for (int i = 0; i < 3; ++i) {
                meshSettings.ambient[i] = static_cast<float>(ambient[i]);
            }
        } else {
            meshSettings.ambient[0] = meshSettings.ambient[1] = meshSettings.ambient[2] = 0.0f;
        }
        // Without rescaling the file gets 1.0, even if the walk found a plug-in root and changed
        // masterScale.
        meshSettings.masterScale = static_cast<float>(rescale ? masterScale : 1.0);
        meshSettings.rayTraceBias = 3.0f;
        meshSettings.shadowMapSize = 500;
        meshSettings.shadowFilter = 3.0f;
        database.PutMeshSettings(meshSettings);
        if (database.HasError()) {
            written = Fail(ErrorUnidentified, NString(database.GetErrorText()));
        }
    }
    if (written) {
        N3dsKeyframerSettings keyframer;
        keyframer.animationLength = static_cast<int>(stop.GetFrame(true, NTime::GetGlobalTimeMode()));
        database.PutKeyframerSettings(keyframer);
        // The file is written out here and put in place at Close.
        if (!database.Write(file) || !file.Flush()) {
            NString text("Error writing the file: ");
            text += database.HasError() ? database.GetErrorText() : "flush failed";
            const NFileReplacement& replacement = file.GetReplacement();
            // Three cases are told apart: a write the system refused keeps its own reason, a
            // shortage of memory is an unidentified error, and anything else, such as a failed
            // flush, counts as a full disk.
            if (!database.IsShortOfMemory() && replacement.GetStatus() == NFileReplacement::WriteFailed) {
                // A write the system refused: its reason, with the code of that reason.
                failed = true;
                SetWriteFailure(&replacement, replacement.GetMessage());
                written = false;
            } else {
                // Memory refused while the file was laid out is a shortage, not a full disk.
                written = Fail(database.IsShortOfMemory() ? ErrorUnidentified : ErrorOutOfDiskSpace, text);
            }
        }
    }
    // Runs after failures too. The database and the materials made for this run must not outlive
    // it, or they would stay behind in the caller's object manager.
    database.Release();
    for (NZynMaterial* made : madeMaterials) {
        GetObjectManager()->DestroyMaterial(made);
    }
    madeMaterials.clear();
    // A write refused or cut short leaves the file that was there: Close drops the new one.
    return written;
}

// ---- The walk ----

void NWriter3ds::WriteNodes(NZynNode* root) {
    if (root == nullptr) {
        return;
    }
    // Depth first, children in order, on a stack of our own: a deep hierarchy cannot exhaust the call stack.
    std::vector<NZynNode*> pending{root};
    while (!pending.empty() && !failed) {
        NZynNode* node = pending.back();
        pending.pop_back();
        WriteNode(node);
        // Children are pushed from last to first because the stack hands back the newest entry.
        // With children A, B, C the push order is C, B, A, and A is written next with its whole
        // subtree before B.
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            pending.push_back(node->GetChild(i));
        }
    }
}

// Gives the node's own translation, rotation and scaling at time 0, not combined with its parents.
void NWriter3ds::LocalTransform(NZynNode* node, Transform& transform) {
    NZynTakeNode* take = node->GetCurrentTakeNode();
    NZynVector4 value;
    struct Row {
        NZynTakeChannel x, y, z;
        double* out;
        void (NZynNode::*fallback)(NZynVector4&) const;
    };
    const Row rows[3] = {
        {TakeChannelTranslationX, TakeChannelTranslationY, TakeChannelTranslationZ, transform.t,
         &NZynNode::GetDefaultT},
        {TakeChannelRotationX, TakeChannelRotationY, TakeChannelRotationZ, transform.r,
         &NZynNode::GetDefaultR},
        {TakeChannelScalingX, TakeChannelScalingY, TakeChannelScalingZ, transform.s, &NZynNode::GetDefaultS},
    };
    for (const Row& row : rows) {
        NFCurve* x = take != nullptr ? take->GetNamedCurve(row.x) : nullptr;
        NFCurve* y = take != nullptr ? take->GetNamedCurve(row.y) : nullptr;
        NFCurve* z = take != nullptr ? take->GetNamedCurve(row.z) : nullptr;
        // Curves are used only as a full triple. If one is missing, all three values come from the
        // default of the node, so a curve value is never mixed with a default one.
        if (x != nullptr && y != nullptr && z != nullptr) {
            row.out[0] = x->Evaluate(NTime(0));
            row.out[1] = y->Evaluate(NTime(0));
            row.out[2] = z->Evaluate(NTime(0));
        } else {
            (node->*row.fallback)(value);
            row.out[0] = value[0];
            row.out[1] = value[1];
            row.out[2] = value[2];
        }
    }
}

void NWriter3ds::WriteNode(NZynNode* node) {
    Transform transform;
    LocalTransform(node, transform);
    writtenNode = node->GetNameWithoutPrefix();
    // A refused number leaves the node unwritten. No record is built from it, as each builder
    // below takes this transform.
    if (!CheckFloats(transform.t, 3, "translation") || !CheckFloats(transform.r, 3, "rotation") ||
        !CheckFloats(transform.s, 3, "scaling")) {
        return;
    }
    NZynNodeAttribute* attribute = node->GetNodeAttribute();
    // A node without an attribute gets -1, which matches no case and leads to the plain node
    // handling at the end.
    const int type = attribute != nullptr ? attribute->GetAttributeType() : -1;
    switch (type) {
    case AttributeTypeMesh:
    case AttributeTypeNurb:
    case AttributeTypePatch: {
        if (!geometries) {
            return;
        }
        // Texture mapping is switched off for the triangulated copy of a surface or patch only.
        // The saved value has to be put back before returning, or the meshes that follow would
        // lose theirs.
        const bool savedTextureMapping = textureMapping;
        if (type != AttributeTypeMesh) {
            textureMapping = false;
        }
        // A NURBS surface or patch is written as a triangulated copy; the node keeps its own.
        NWrittenMesh written(GetObjectManager(), node, false);
        // When no mesh could be had, the geometry is left out, but the motion record is still
        // written, so the children of the node keep their parent.
        if (written.Get() != nullptr) {
            BuildMesh(written, transform);
        }
        textureMapping = savedTextureMapping;
        if (!failed) {
            BuildMeshMotion(node, false);
        }
        return;
    }
    case AttributeTypeLight: {
        auto* light = static_cast<NZynLight*>(attribute);
        // Infinite lights are left out entirely, with neither a light nor a motion record. The
        // other kinds besides spots are written as omni lights.
        if (!lights || light->GetLightType() == NZynLight::LightInfinite) {
            return;
        }
        const bool spot = light->GetLightType() == NZynLight::LightSpot;
        BuildLight(node, light, transform, spot);
        if (spot) {
            BuildSpotMotion(node, light);
        } else {
            BuildOmniMotion(node, light);
        }
        return;
    }
    case AttributeTypeCamera:
        if (camera) {
            auto* cameraAttribute = static_cast<NZynCamera*>(attribute);
            BuildCamera(node, cameraAttribute, transform);
            BuildCameraMotion(node, cameraAttribute);
        }
        return;
    default:
        break;
    }
    const NString name = WrittenName(node);
    const bool pluginRoot =
        StartsWith(name, NWriter3ds::PluginRootPrefix, std::strlen(NWriter3ds::PluginRootPrefix));
    if (pluginRoot) {
        NZynVector4 scaling;
        node->GetDefaultS(scaling);
        // Turns the scale carried by the plug-in root back into a master scale: a scaling of 2.54
        // gives 2.54 x 0.3937 = 1.0. Only the x component is read. The node itself gets no motion
        // record.
        masterScale = scaling[0] * InchesPerCentimetre;
    } else if (node->GetParent() != nullptr || createReferenceNode) {
        BuildMeshMotion(node, true);
    }
}

} // namespace zyn
