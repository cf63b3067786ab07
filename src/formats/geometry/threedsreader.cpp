// NReader3ds: the driver (options, the toolkit's records, the scale), the materials with their textures and
// the mesh geometry split by smoothing groups.
#include "formats/geometry/threedsreader.h"

#include "attributes/layer.h"
#include "attributes/layerelement.h"
#include "attributes/material.h"
#include "formats/geometry/streamoptionsbase.h"
#include "formats/geometry/threedsaxes.h"
#include "foundation/matrix.h"
#include "foundation/memoryrefusal.h"
#include "scene/globalcamerasettings.h"
#include "scene/objectmanager.h"
#include "scene/scenelightsettings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace zyn {

namespace {

// Lengths in the file are inches when the reader rescales to centimetres.
constexpr double CentimetresPerInch = 2.54;
// A mesh matrix whose axes span less volume than this is taken as the identity.
constexpr double SingularDeterminant = 1e-6;
// Specular colour = strength x colour x 4/3.
constexpr double SpecularFactor = 1.3333333333333333;
// The blend mode of a first texture and of the second texture layer.
constexpr int FirstTextureBlend = TextureBlendTranslucent;
constexpr int SecondLayerBlend = BlendAdd;

// Reads three floats from the pointer, so the array behind it must hold at least three; alpha is
// fixed at 1.
NZynColor Color3(const float* rgb) {
    return NZynColor(rgb[0], rgb[1], rgb[2], 1.0);
}

// The index of an item in a layer's direct array after adding it (the existing index when it was there).
int IndexOfMaterial(NZynMesh* mesh, NZynMaterial* material) {
    // A negative result can mean that the material is already in the layer or that the add failed.
    // The search below tells the two apart: it gives the existing index or, when nothing is found,
    // -1, which BuildMesh takes as a failure.
    const int added = mesh->AddMaterial(material, 0);
    if (added >= 0) {
        return added;
    }
    NZynLayer* layer = mesh->GetLayer(0);
    return layer != nullptr && layer->GetMaterials() != nullptr
               ? layer->GetMaterials()->GetDirectArray().Find(material)
               : -1;
}

// The names of records, in order.
template <class Record> std::vector<NString> NamesOf(const std::vector<Record>& records) {
    std::vector<NString> names;
    names.reserve(records.size());
    for (const Record& record : records) {
        names.push_back(record.name);
    }
    return names;
}

// Texture placement of a map: translation, and the rotation (degrees about W) when the map turns.
void PlaceTexture(NZynTexture* texture, const N3dsTextureMap& map) {
    const double us = map.uScale;
    const double vs = map.vScale;
    const double uo = map.uOffset;
    const double vo = map.vOffset;
    const double r = map.rotation;
    // The test is exact because both branches agree at a rotation of 0: this formula multiplies
    // out to 0.5 - (uo + 0.5) * us, the turned one without its turn. With a scale of 2 and no
    // offset both give 0.5 - 1 = -0.5, which keeps the map centred. The v offset enters with the
    // opposite sign to the u offset.
    if (r == 0.0) {
        texture->SetTranslation(
            NZynVector4(-us * ((1.0 - 1.0 / us) * 0.5 + uo), -vs * ((1.0 - 1.0 / vs) * 0.5 - vo), 0.0, 0.0));
        return;
    }
    // The map turns about its middle: the corner is taken relative to the centre, scaled, turned,
    // and moved back by 0.5. With scale 1, no offset and 90 degrees, (-0.5, -0.5) turns to (-0.5,
    // 0.5), so the translation is (0, 1).
    const double x = -(uo + 0.5) * us;
    const double y = -(0.5 - vo) * vs;
    const double t = -r * M_PI / 180.0;
    const double turnedX = x * std::cos(t) - y * std::sin(t);
    const double turnedY = x * std::sin(t) + y * std::cos(t);
    texture->SetTranslation(NZynVector4(turnedX + 0.5, turnedY + 0.5, 0.0, 0.0));
    // The angle is negated here just as it is in t, so the stored rotation and the translation
    // worked out above describe the same turn.
    texture->SetRotation(NZynVector4(0.0, 0.0, -r, 0.0));
}

// The smoothing split of a mesh: one entry per control point, the first one per source vertex at that
// vertex's own index. Each source vertex's entries form a chain in table order, so a match is looked for
// only among the entries of that vertex.
class SmoothingSplit {
public:
    // Marks both a slot that no corner has claimed yet (in source) and the end of a chain (in
    // next).
    static constexpr std::int32_t None = -1;

    // Every source vertex gets a slot at once, used or not, and each slot starts as the tail of
    // its own chain. The count is therefore never below the vertex count, and equals it when Add
    // is never called, which is how BuildMesh sizes an unsplit mesh.
    explicit SmoothingSplit(int vertexCount)
        : source(static_cast<std::size_t>(vertexCount), None), mask(static_cast<std::size_t>(vertexCount), 0),
          next(static_cast<std::size_t>(vertexCount), None), tail(static_cast<std::size_t>(vertexCount)) {
        for (int i = 0; i < vertexCount; ++i) {
            tail[static_cast<std::size_t>(i)] = i;
        }
    }

    int GetCount() const { return static_cast<int>(source.size()); }

    // A corner of vertex v in a face of the smoothing mask.
    void Add(int v, std::uint32_t faceMask) {
        const std::size_t first = static_cast<std::size_t>(v);
        // The first corner of a vertex claims the vertex's own slot, so a vertex whose corners all
        // match keeps its index from the file.
        if (source[first] == None) {
            source[first] = v;
            mask[first] = faceMask;
            return;
        }
        // The first entry sharing a bit takes the whole mask, so later faces can join through bits
        // it did not have before. With 8 vertices, vertex 5 met with masks 1, 2 and 3 first claims
        // slot 5, then appends entry 8, then widens slot 5 to mask 3. A mask of 0 shares no bit
        // with anything, so it never merges into an entry here.
        for (std::int32_t e = v; e != None; e = next[static_cast<std::size_t>(e)]) {
            if ((mask[static_cast<std::size_t>(e)] & faceMask) != 0) {
                mask[static_cast<std::size_t>(e)] |= faceMask;
                return;
            }
        }
        // The new index is the size before the push. source, mask and next must grow together,
        // since one index serves all three; tail stays as long as the vertex count because it is
        // indexed by source vertex alone.
        const std::int32_t made = static_cast<std::int32_t>(source.size());
        source.push_back(v);
        mask.push_back(faceMask);
        next.push_back(None);
        // The old tail is linked before tail moves on. Appending at the end keeps the chain in
        // table order, which decides the entry Find meets first.
        next[static_cast<std::size_t>(tail[first])] = made;
        tail[first] = made;
    }

    // The control point of a corner of vertex v in a face of the mask: the first entry of v sharing a bit
    // with it (or with both masks 0); v itself when none matches.
    int Find(int v, std::uint32_t faceMask) const {
        // Masks widen while faces are added, so the answer is final only after Add has seen every
        // face. After the masks 1, 2 and 3 on vertex 5, a corner with mask 2 is answered with
        // entry 5, because its widened mask now holds that bit.
        for (std::int32_t e = v; e != None; e = next[static_cast<std::size_t>(e)]) {
            const std::uint32_t m = mask[static_cast<std::size_t>(e)];
            if (source[static_cast<std::size_t>(e)] == v &&
                ((m & faceMask) != 0 || (m == 0 && faceMask == 0))) {
                return e;
            }
        }
        return v;
    }

private:
    // The source vertex of each entry, or None while a vertex's own slot is unclaimed.
    std::vector<std::int32_t> source;
    // The union of the smoothing masks merged into each entry; an entry made with mask 0 stays at
    // 0.
    std::vector<std::uint32_t> mask;
    // The next entry of the same source vertex, or None at the end of its chain.
    std::vector<std::int32_t> next;
    // The last entry of each source vertex's chain, so that appending needs no walk to the end.
    std::vector<std::int32_t> tail;
};

} // namespace

NReader3ds::NReader3ds(NZynObjectManager* manager) : NReader(manager) {}

NReader3ds::~NReader3ds() {
    FileClose();
}

NReader* NReader3ds::Construct(NZynObjectManager* manager, NIOBase*) {
    // The allocation does not throw: the caller gets null when memory is refused. The second
    // argument is not used.
    return new (std::nothrow) NReader3ds(manager);
}

bool NReader3ds::FileOpen(const char* fileName) {
    // A file still open from an earlier call is closed first, so a failed open leaves the reader
    // with no file rather than with the old one.
    FileClose();
    if (!file.Open(fileName)) {
        GetError().SetLastErrorID(ErrorFileNotOpened);
        return false;
    }
    return true;
}

// Does nothing when no file is open and returns true either way, so it may be called repeatedly;
// FileOpen, ReadScene and the destructor rely on that.
bool NReader3ds::FileClose() {
    if (file.IsOpen()) {
        file.Close();
    }
    return true;
}

bool NReader3ds::IsFileOpen() {
    return file.IsOpen();
}

NStreamOptions* NReader3ds::GetReadOptions(bool) {
    NStreamOptions3ds* options = NStreamOptions3ds::Create();
    if (options == nullptr) {
        SetMemoryShortError("the options of the read");
        return nullptr;
    }
    options->Reset();
    return options;
}

void NReader3ds::ReadOptions(NStreamOptions* options) {
    // Null options or options of another class record an error and leave the switches at their
    // earlier values. Nothing is returned, so ReadScene and ReadImage carry on with those values.
    if (options == nullptr || !options->Is(NStreamOptions3ds::ClassIndex())) {
        GetError().SetLastErrorID(ErrorOptionsNotSet);
        return;
    }
    // The cast is valid only because of the class check above.
    auto* own = static_cast<NStreamOptions3ds*>(options);
    textureMapping = own->IsOptionOn(NStreamOptionsBase::OptionTextureMapping);
    materials = own->IsOptionOn(NStreamOptionsBase::OptionMaterials);
    animation = own->IsOptionOn(NStreamOptionsBase::OptionAnimation);
    geometries = own->IsOptionOn(NStreamOptionsBase::OptionGeometries);
    lights = own->IsOptionOn(NStreamOptionsBase::OptionLights);
    camera = own->IsOptionOn(NStreamOptionsBase::OptionCamera);
    reduceKeys = own->IsOptionOn(NStreamOptionsBase::OptionReduceKeys);
    ambientLight = own->IsOptionOn(NStreamOptionsBase::OptionAmbientLight);
    smoothGroup = own->IsOptionOn(NStreamOptionsBase::OptionSmoothGroup);
    createReferenceNode = own->IsOptionOn(NStreamOptionsBase::OptionCreateReferenceNode);
    rescale = own->IsOptionOn(NStreamOptionsBase::OptionRescale);
    // The options also carry a result back to the caller: the name of the take that BuildScene
    // makes current.
    own->SetTakeName(TakeName);
}

void NReader3ds::Message(const NString& text) {
    // The new text is added to the status already there, so the lines of several meshes pile up
    // instead of replacing one another.
    NString status;
    GetStatusText(status);
    status += text;
    SetStatusText(status.Buffer());
}

void NReader3ds::ClearRecords() {
    database.Release();
    meshNames.clear();
    meshAttributes.clear();
    meshTaken.clear();
    meshByName.clear();
    meshMotions.clear();
    materialRecords.clear();
    materialTextures.clear();
    madeMaterials.clear();
    materialByName.clear();
    omniLights = {};
    spotLights = {};
    cameras = {};
    omniMotions.clear();
    madeNodes.clear();
    spotMotions.clear();
    cameraMotions.clear();
    // The scene belongs to the caller and may be gone before the next read, so the pointers into
    // it are dropped here whether the read succeeded or not.
    scene = nullptr;
    parentRoot = nullptr;
    referenceNode = nullptr;
}

// Turns an error held by the database into the reader's own error and returns true when there was
// one. The order of the tests matters: a memory shortage is told first, then a cut file with the
// database's text, then plain corruption by its number alone, and whatever is left as unidentified
// with its text.
bool NReader3ds::ToolkitFailed() {
    if (!database.HasError()) {
        return false;
    }
    const char* text = database.GetErrorText();
    if (database.IsShortOfMemory()) {
        SetMemoryShortError("the import");
    } else if (database.IsFileCut()) {
        GetError().SetLastError(ErrorFileCorrupted, text);
    } else if (std::strcmp(text, ErrorTexts[ErrorFileCorrupted]) == 0) {
        GetError().SetLastErrorID(ErrorFileCorrupted);
    } else {
        GetError().SetLastError(ErrorUnidentified, text);
    }
    return true;
}

bool NReader3ds::ReadScene(NZynScene* target, NStreamOptions* options) {
    ReadOptions(options);
    if (target == nullptr) {
        GetError().SetLastErrorID(ErrorUnidentified);
        return false;
    }
    if (!file.IsOpen()) {
        GetError().SetLastErrorID(ErrorFileNotOpened);
        return false;
    }
    // Without this an error left from an earlier read would make ToolkitFailed reject this one.
    database.ClearError();
    database.Read(file);
    // The outcome of the database read is taken from its error state, not from a return value, and
    // no record is gathered when that state shows a failure.
    const bool read = !ToolkitFailed() && ReadRecords(target);
    ClearRecords();
    // Only a successful read closes the file; after a failure it stays open until FileClose, the
    // next FileOpen or the destructor.
    if (read) {
        FileClose();
    }
    return read;
}

// The same sequence as ReadScene for an image already in memory; the reader's own file is neither
// needed nor touched.
bool NReader3ds::ReadImage(NZynScene* target, NStreamOptions* options, const unsigned char* data,
                           std::size_t size) {
    ReadOptions(options);
    if (target == nullptr) {
        GetError().SetLastErrorID(ErrorUnidentified);
        return false;
    }
    database.ClearError();
    database.ReadImage(data, size);
    const bool read = !ToolkitFailed() && ReadRecords(target);
    ClearRecords();
    return read;
}

// Makes one record a name, in the order of the names, each with default track counts. The order
// matters: GatherAndBuild fills record i from light or camera i.
void NReader3ds::AddEmptyMotions(N3dsMotionKind kind, const std::vector<NString>& names) {
    std::vector<Motion>& list = kind == N3dsMotionKind::Mesh   ? meshMotions
                                : kind == N3dsMotionKind::Omni ? omniMotions
                                : kind == N3dsMotionKind::Spot ? spotMotions
                                                               : cameraMotions;
    list.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        list[i].record.Init(kind, N3dsTrackCounts{});
        list[i].record.name = names[i];
    }
}

bool NReader3ds::ReadMotions(N3dsMotionKind kind, std::vector<Motion>& list) {
    const int count = database.CountMotions(kind);
    list.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (!database.GetMotion(kind, i, list[static_cast<std::size_t>(i)].record)) {
            return Short();
        }
    }
    return true;
}

// Returns false so that a failing step can leave with "return Short()". The flag travels up to
// ReadRecords, which alone turns it into an error and undoes the scene's new nodes.
bool NReader3ds::Short() {
    memoryShort = true;
    return false;
}

// Wraps the whole build so that a shortage ends the same way however it shows: as a thrown
// bad_alloc, as a null object passed on through Short, or as a refusal that was only counted.
bool NReader3ds::ReadRecords(NZynScene* target) {
    memoryShort = false;
    NZynNode* root = target->GetRootNode();
    // The number of children before the read marks where the nodes it adds begin; only those are
    // removed after a shortage, so what the caller already had under the root stays.
    const int rootChildren = root != nullptr ? root->GetChildCount() : 0;
    bool read = false;
    // Only a change from this value matters, so refusals noted before the read do not fail it.
    refusalsAtStart = MemoryRefusalCount();
    try {
        read = GatherAndBuild(target);
    } catch (const std::bad_alloc&) {
        memoryShort = true;
    }
    // A failure that is not a shortage returns as it is, for instance with the error that
    // ToolkitFailed has already recorded.
    if (!memoryShort) {
        return read;
    }
    // A part memory could not hold fails the read, and what it hung under the root goes with it.
    RemoveRootChildrenAfter(root, rootChildren);
    SetMemoryShortError("the import");
    return false;
}

bool NReader3ds::GatherAndBuild(NZynScene* target) {
    scene = target;
    scale = rescale ? CentimetresPerInch : 1.0;
    database.GetMeshSettings(meshSettings);
    database.GetBackground(background);
    if (ToolkitFailed()) {
        return false;
    }
    // A master scale of zero, below zero or not a number fails this test and leaves the scale
    // alone. With rescaling on and a master scale of 2, the factor becomes 2.54 * 2 = 5.08.
    if (meshSettings.masterScale > 0.0f) {
        scale *= meshSettings.masterScale;
    }
    std::copy(meshSettings.ambient, meshSettings.ambient + 3, ambient);

    // Meshes by name; their geometry is taken one mesh at a time while the attributes are made, so that
    // no more than one mesh record is held beside the database and the scene.
    const int meshCount = database.CountMeshes();
    meshNames.resize(static_cast<std::size_t>(meshCount));
    for (int i = 0; i < meshCount; ++i) {
        if (!database.GetMeshName(i, meshNames[static_cast<std::size_t>(i)])) {
            return Short();
        }
        // try_emplace keeps the first index of a repeated name: with "Box" at 0 and 3, looking up
        // "Box" gives 0. Lights, cameras and materials are indexed the same way.
        meshByName.try_emplace(std::string(meshNames[static_cast<std::size_t>(i)].Buffer()), i);
    }
    if (lights) {
        // One loop serves both kinds of light; the address of the list being filled tells which
        // kind to ask the database for.
        for (Sources<N3dsLight>* sources : {&omniLights, &spotLights}) {
            const bool spot = sources == &spotLights;
            const int count = database.CountLights(spot);
            sources->records.resize(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) {
                N3dsLight& light = sources->records[static_cast<std::size_t>(i)];
                if (!database.GetLight(spot, i, light)) {
                    return Short();
                }
                sources->byName.try_emplace(std::string(light.name.Buffer()), i);
            }
        }
    }
    if (camera) {
        const int count = database.CountCameras();
        cameras.records.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            N3dsCamera& record = cameras.records[static_cast<std::size_t>(i)];
            if (!database.GetCamera(i, record)) {
                return Short();
            }
            cameras.byName.try_emplace(std::string(record.name.Buffer()), i);
        }
    }
    const int materialCount = database.CountMaterials();
    materialRecords.resize(static_cast<std::size_t>(materialCount));
    for (int i = 0; i < materialCount; ++i) {
        if (!database.GetMaterial(i, materialRecords[static_cast<std::size_t>(i)])) {
            return Short();
        }
    }

    // Motion records; a file without keyframer nodes of a kind gets one empty record per object of it.
    if (!ReadMotions(N3dsMotionKind::Mesh, meshMotions)) {
        return false;
    }
    // Without a motion record a mesh would have nothing to stand for it in the motion lists the
    // nodes are worked from, so a file with meshes but no mesh nodes gets empty ones.
    if (meshMotions.empty() && !meshNames.empty()) {
        AddEmptyMotions(N3dsMotionKind::Mesh, meshNames);
    }
    if (lights) {
        if (!ReadMotions(N3dsMotionKind::Omni, omniMotions) ||
            !ReadMotions(N3dsMotionKind::Spot, spotMotions)) {
            return false;
        }
        for (bool spot : {false, true}) {
            const Sources<N3dsLight>& sources = spot ? spotLights : omniLights;
            std::vector<Motion>& list = spot ? spotMotions : omniMotions;
            if (!list.empty() || sources.records.empty()) {
                continue;
            }
            AddEmptyMotions(spot ? N3dsMotionKind::Spot : N3dsMotionKind::Omni, NamesOf(sources.records));
            // The light's own placement and colour stand in for the missing keys.
            for (std::size_t i = 0; i < list.size(); ++i) {
                const N3dsLight& light = sources.records[i];
                N3dsMotion& record = list[i].record;
                // One key a track is enough to carry a fixed value; the fields of the key other
                // than its value keep their defaults.
                record.position.emplace_back();
                std::copy(light.position, light.position + 3, record.position.back().value);
                record.color.emplace_back();
                std::copy(light.color, light.color + 3, record.color.back().value);
                if (spot) {
                    record.hotspot.emplace_back().value = light.hotspot;
                    record.target.emplace_back();
                    std::copy(light.target, light.target + 3, record.target.back().value);
                }
            }
        }
    }
    if (camera) {
        if (!ReadMotions(N3dsMotionKind::Camera, cameraMotions)) {
            return false;
        }
        if (cameraMotions.empty() && !cameras.records.empty()) {
            AddEmptyMotions(N3dsMotionKind::Camera, NamesOf(cameras.records));
            for (std::size_t i = 0; i < cameraMotions.size(); ++i) {
                const N3dsCamera& source = cameras.records[i];
                N3dsMotion& record = cameraMotions[i].record;
                // As with the lights, the camera's own position, target, field of view and roll
                // each become a single key.
                record.position.emplace_back();
                std::copy(source.position, source.position + 3, record.position.back().value);
                record.target.emplace_back();
                std::copy(source.target, source.target + 3, record.target.back().value);
                record.fov.emplace_back().value = source.fov;
                record.roll.emplace_back().value = source.roll;
            }
        }
    }
    // Asked again because the counting and fetching above may have recorded an error without
    // returning a failure.
    if (ToolkitFailed()) {
        return false;
    }
    return BuildScene(target);
}

// ---- The scene ----

bool NReader3ds::BuildScene(NZynScene* target) {
    // Materials come before the attributes because BuildMesh looks them up by name. With the
    // option off that index stays empty, so material groups find nothing and their faces keep
    // index 0.
    if (materials && !BuildMaterials()) {
        return false;
    }
    if (!CreateAttributes()) {
        return false;
    }
    CreateNodes();
    CreateReferenceNode(target);
    IndexMadeNodes();
    // The flag is true for spot lights and cameras, the two kinds that CreateAttributes gives a
    // target marker.
    ParentNodes(meshMotions, false);
    ParentNodes(omniMotions, false);
    ParentNodes(spotMotions, true);
    ParentNodes(cameraMotions, true);
    AnimateMeshes();
    AnimateLights(omniMotions, false);
    AnimateLights(spotMotions, true);
    AnimateCameras();
    // A part a container or the scene model left out for want of memory (noted) is a shortage too: told
    // before the take and the scene's own settings change.
    if (memoryShort || MemoryRefusalCount() != refusalsAtStart) {
        return Short();
    }
    if (!BuildTake(target)) {
        return false;
    }
    // Checked a second time because building the take may itself have been refused memory without
    // reporting a failure.
    if (MemoryRefusalCount() != refusalsAtStart) {
        return Short();
    }
    // The scene's own settings change only with a read that made every part.
    target->SetCurrentTake(TakeName);
    // With the option off the scene's ambient colour is set to black rather than left as it was.
    const NZynColor ambientColor = ambientLight ? Color3(ambient) : NZynColor(0.0, 0.0, 0.0, 1.0);
    target->GetLightSettings()->SetAmbientColor(ambientColor);
    if (NZynGlobalCameraSettings* settings = target->GetGlobalCameraSettings()) {
        for (int view = 0; view < NZynGlobalCameraSettings::ProducerCount; ++view) {
            if (NZynCamera* producer = settings->GetProducerCamera(view)) {
                producer->SetDefaultBackgroundColor(Color3(background.solid));
            }
        }
    }
    return true;
}

// ---- Materials and textures ----

NZynTexture* NReader3ds::CreateMapTexture(const N3dsTextureMap& map, int index, bool second) {
    NZynObjectManager* manager = GetObjectManager();
    NString name(map.name);
    // A name already in use gets the material's index, and ".2" for the second map: for material
    // 3, "wood.jpg" becomes "wood.jpg-3" or "wood.jpg-3.2". Only the texture's name changes; its
    // file name below stays the map's.
    if (manager->FindTextureByName(name.Buffer()) != nullptr) {
        name += "-";
        name += index;
        if (second) {
            name += ".2";
        }
    }
    NZynTexture* texture = manager->CreateTexture(name.Buffer());
    if (texture == nullptr) {
        // The function returns a pointer, so it sets the flag itself instead of using Short;
        // BuildMaterials tests the flag after both maps.
        memoryShort = true;
        return nullptr;
    }
    texture->SetFileName(map.name.Buffer());
    return texture;
}

bool NReader3ds::BuildMaterials() {
    NZynObjectManager* manager = GetObjectManager();
    // Both lists run parallel to materialRecords, so the one index found through materialByName
    // serves all three in BuildMesh.
    materialTextures.assign(materialRecords.size(), TexturePair{});
    madeMaterials.assign(materialRecords.size(), nullptr);
    for (std::size_t i = 0; i < materialRecords.size(); ++i) {
        const N3dsMaterial& record = materialRecords[i];
        NZynMaterial* material = manager->CreateMaterial(record.name.Buffer());
        if (material == nullptr) {
            return Short();
        }
        madeMaterials[i] = material;
        TexturePair& pair = materialTextures[i];
        // The second map is looked at only when the first one has a name, so a material with a
        // second texture always has a first.
        if (textureMapping && !record.map1.name.IsEmpty()) {
            pair.first = CreateMapTexture(record.map1, static_cast<int>(i), false);
            if (!record.map2.name.IsEmpty()) {
                pair.second = CreateMapTexture(record.map2, static_cast<int>(i), true);
            }
            if (memoryShort) {
                return false;
            }
        }
        materialByName.try_emplace(std::string(record.name.Buffer()), static_cast<int>(i));

        material->SetAmbient(Color3(record.ambient));
        material->SetDiffuse(Color3(record.diffuse));
        // At a strength of 0.75 the factor is 1 and the specular colour passes unchanged; higher
        // strengths can take it above 1.
        const double strength = record.shininessStrength * SpecularFactor;
        material->SetSpecular(NZynColor(strength * record.specular[0], strength * record.specular[1],
                                        strength * record.specular[2], 1.0));
        // Shininess is doubled and capped: 0.3 becomes 0.6, and anything from 0.5 up becomes 1.
        material->SetShininess(std::min(2.0 * record.shininess, 1.0));
        // The glow has no colour of its own in the record, so the diffuse colour is scaled by the
        // self-illumination.
        const double self = record.selfIllumination;
        material->SetEmissive(
            NZynColor(self * record.diffuse[0], self * record.diffuse[1], self * record.diffuse[2], 1.0));
        material->SetOpacity(1.0 - record.transparency);

        const N3dsTextureMap* maps[2] = {&record.map1, &record.map2};
        NZynTexture* textures[2] = {pair.first, pair.second};
        for (int t = 0; t < 2; ++t) {
            NZynTexture* texture = textures[t];
            if (texture == nullptr) {
                continue;
            }
            const N3dsTextureMap& map = *maps[t];
            texture->SetDefaultAlpha(map.percent);
            if (t == 0) {
                // The texture uses the material exactly when it covers less than all of it.
                texture->SetMaterialMode(map.percent >= 1.0f ? 1 : 0);
            }
            texture->SetBlendMode(FirstTextureBlend);
            PlaceTexture(texture, map);
            texture->SetScaling(NZynVector4(map.uScale, map.vScale, 1.0, 0.0));
            // Every tiling value other than repeat is treated as clamp, and u and v get the same
            // mode.
            const int wrap = map.tiling == ToolkitTilingRepeat ? TextureWrapRepeat : TextureWrapClamp;
            texture->SetWrapMode(wrap, wrap);
        }
    }
    return true;
}

// ---- Attributes ----

bool NReader3ds::CreateAttributes() {
    NZynObjectManager* manager = GetObjectManager();
    const std::size_t meshCount = meshNames.size();
    // The list is sized before any mesh is made, so a mesh's attribute always has the index of its
    // name in meshNames.
    meshAttributes.assign(meshCount, nullptr);
    meshTaken.assign(meshCount, false);
    N3dsMesh record;
    for (std::size_t i = 0; i < meshCount; ++i) {
        // Faces naming missing points were dropped by the toolkit: one message line a mesh.
        int dropped = 0;
        if (!database.GetMesh(static_cast<int>(i), record, dropped)) {
            return Short();
        }
        if (dropped > 0) {
            NString line("Mesh \"");
            line += record.name;
            line += "\": ";
            line += dropped;
            line += " faces naming missing points were left out.\n";
            Message(line);
        }
        NZynMesh* mesh = manager->CreateMesh();
        if (mesh == nullptr) {
            return Short();
        }
        meshAttributes[i] = mesh;
        // A mesh without faces keeps its empty attribute so that the indices stay aligned. Every
        // failure of BuildMesh is reported as a memory shortage.
        if (record.GetFaceCount() > 0 && !BuildMesh(record, mesh)) {
            return Short();
        }
    }
    for (Sources<N3dsLight>* sources : {&omniLights, &spotLights}) {
        const bool spot = sources == &spotLights;
        sources->attributes.assign(sources->records.size(), nullptr);
        // Both kinds get a target list of full length; the entries of point lights stay null.
        sources->targets.assign(sources->records.size(), nullptr);
        for (std::size_t i = 0; i < sources->records.size(); ++i) {
            NZynLight* light = manager->CreateLight();
            if (light == nullptr) {
                return Short();
            }
            light->SetLightType(spot ? NZynLight::LightSpot : NZynLight::LightPoint);
            sources->attributes[i] = light;
            if (!spot) {
                continue;
            }
            sources->targets[i] = manager->CreateMarker();
            if (sources->targets[i] == nullptr) {
                return Short();
            }
            const N3dsLight& record = sources->records[i];
            if (record.projector) {
                NZynGobo* gobo = manager->CreateGobo(record.projectorName.Buffer());
                if (gobo == nullptr) {
                    return Short();
                }
                light->SetGobo(gobo);
            }
        }
    }
    cameras.attributes.assign(cameras.records.size(), nullptr);
    cameras.targets.assign(cameras.records.size(), nullptr);
    for (std::size_t i = 0; i < cameras.records.size(); ++i) {
        const N3dsCamera& record = cameras.records[i];
        NZynCamera* made = manager->CreateCamera();
        if (made == nullptr) {
            return Short();
        }
        cameras.attributes[i] = made;
        cameras.targets[i] = manager->CreateMarker();
        if (cameras.targets[i] == nullptr) {
            return Short();
        }
        made->SetNearPlane(record.nearRange * scale);
        // The far plane is pushed out by ten: with a factor of 2.54, a far range of 1000 becomes
        // 25400, while the near plane is only scaled.
        made->SetFarPlane(record.farRange * scale * 10.0);
        // The focal length falls as the angle grows: 45 gives 2400 / 45 = 53.3. The divisor has to
        // be finite and above zero, which UsableFieldOfView sees to for the value from the file.
        made->SetFocalLength(2400.0 / UsableFieldOfView(record.fov));
        made->SetApertureMode(NZynCamera::ApertureHorizontal);
        made->SetDefaultBackgroundColor(Color3(background.solid));
    }
    return true;
}

// Infinity, a value that is not a number, zero and negative angles are all replaced by the
// default.
double NReader3ds::UsableFieldOfView(double fov) {
    return std::isfinite(fov) && fov > 0.0 ? fov : DefaultFieldOfView;
}

// Works in two index spaces. Positions, materials and UVs are read by source vertex or face, while
// control points and normals are indexed by the split table, which may hold more entries than
// there are vertices. Returns false when the mesh could not supply an array, layer or element.
bool NReader3ds::BuildMesh(const N3dsMesh& record, NZynMesh* mesh) {
    const int vertexCount = record.GetVertexCount();
    const int faceCount = record.GetFaceCount();
    const bool hasTexels = !record.texels.empty();
    const bool split = smoothGroup && !record.smoothing.empty();

    // The split table, built over the faces in order.
    SmoothingSplit table(vertexCount);
    // All faces go in before any corner is looked up below, because later faces can widen the
    // masks of earlier entries.
    if (split) {
        for (int f = 0; f < faceCount; ++f) {
            const N3dsFace& face = record.faces[static_cast<std::size_t>(f)];
            const std::uint32_t faceMask = record.smoothing[static_cast<std::size_t>(f)];
            for (int c = 0; c < 3; ++c) {
                table.Add(face.points[c], faceMask);
            }
        }
    }
    const int pointCount = table.GetCount();
    mesh->InitControlPoints(pointCount);
    mesh->InitNormals(pointCount);
    mesh->InitMaterialIndices(MeshMappingByPolygon);
    mesh->InitTextureIndices(MeshMappingByPolygon);
    mesh->InitTextureUVMapping(MeshMappingByPolygonVertex);
    NZynVector4* points = mesh->GetControlPoints();
    NZynVector4* normals = mesh->GetNormals();
    NZynLayer* layer0 = mesh->GetLayer(0);
    // Null point and normal arrays are acceptable only for a mesh without points; the layer and
    // its three elements are needed in every case.
    if ((pointCount > 0 && (points == nullptr || normals == nullptr)) || layer0 == nullptr ||
        layer0->GetMaterials() == nullptr || layer0->GetTextures() == nullptr || layer0->GetUVs() == nullptr) {
        return false;
    }

    // The inverse of the mesh's local matrix takes its vertices back to the object's own frame.
    double local[16];
    // The record holds four rows of three; the identity supplies the last column (0, 0, 0, 1), and
    // row 3 carries the translation.
    MatrixIdentity(local);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            local[4 * row + column] = record.matrix[row][column];
        }
    }
    // The determinant of the three axis rows, which is the signed volume they span; mirrored axes
    // give a negative value, hence the absolute value in the test.
    const double determinant = local[0] * (local[5] * local[10] - local[6] * local[9]) -
                               local[1] * (local[4] * local[10] - local[6] * local[8]) +
                               local[2] * (local[4] * local[9] - local[5] * local[8]);
    // Written as a negated comparison so that a determinant that is not a number also falls back
    // to the identity. Axes scaled evenly to 0.005 give 1.25e-7 and are replaced as well.
    if (!(std::fabs(determinant) >= SingularDeterminant)) {
        MatrixIdentity(local);
    }
    double inverse[16];
    MatrixIdentity(inverse);
    MatrixInverseOrthogonal(inverse, local);
    // When a reference node is to be made, the vertices keep the lengths of the file and the scale
    // is left out here.
    const double lengthScale = createReferenceNode ? 1.0 : scale;
    std::vector<NZynVector4> placed(static_cast<std::size_t>(vertexCount));
    for (int v = 0; v < vertexCount; ++v) {
        const float* vertex = &record.vertices[static_cast<std::size_t>(v) * 3];
        const double p[3] = {vertex[0], vertex[1], vertex[2]};
        double own[3];
        // The order is fixed: the inverse matrix is in the file's axes, so the point is taken to
        // the object's frame and scaled before its axes are converted.
        MatrixTransformPoint(own, inverse, p);
        for (double& length : own) {
            length *= lengthScale;
        }
        double q[3];
        ConvertTranslationFrom3ds(own, q);
        placed[static_cast<std::size_t>(v)] = NZynVector4(q[0], q[1], q[2], 1.0);
    }

    // Face materials and textures from the material groups.
    std::vector<int> faceMaterial(static_cast<std::size_t>(faceCount), 0);
    // Faces that no group names keep index 0 in all three lists.
    std::vector<int> faceFirst(static_cast<std::size_t>(faceCount), 0);
    std::vector<int> faceSecond(static_cast<std::size_t>(faceCount), 0);
    bool secondLayer = false;
    for (const N3dsMaterialGroup& group : record.groups) {
        // A group whose material is unknown still writes these zeros to its faces.
        int materialIndex = 0, first = 0, second = 0;
        const auto known = materialByName.find(std::string(group.name.Buffer()));
        NZynMaterial* material =
            known != materialByName.end() ? madeMaterials[static_cast<std::size_t>(known->second)] : nullptr;
        if (material != nullptr && materials) {
            materialIndex = IndexOfMaterial(mesh, material);
            if (materialIndex < 0) {
                return false;
            }
            // Without texture coordinates the textures are not attached at all, although the
            // material still is.
            if (hasTexels && textureMapping &&
                !materialRecords[static_cast<std::size_t>(known->second)].map1.name.IsEmpty()) {
                const TexturePair& pair = materialTextures[static_cast<std::size_t>(known->second)];
                first = pair.first != nullptr ? mesh->AddTexture(pair.first, 0) : 0;
                // A real second texture cannot land at index 0, because the first map's texture
                // goes into the same array before it. That lets 0 mean "no second texture" in the
                // face loop.
                if (pair.second != nullptr) {
                    second = mesh->AddTexture(pair.second, 0);
                    secondLayer = true;
                }
                if (first < 0 || second < 0) {
                    return false;
                }
            }
        }
        for (std::uint16_t f : group.faces) {
            // Guards the three lists against group entries beyond the last face. A face named by
            // several groups keeps what the last of them wrote.
            if (f < faceCount) {
                faceMaterial[f] = materialIndex;
                faceFirst[f] = first;
                faceSecond[f] = second;
            }
        }
    }
    NZynLayer* layer1 = nullptr;
    // The second layer exists only when some group brought a second texture; otherwise layer1
    // stays null and every later step for it is skipped.
    if (secondLayer) {
        layer1 = mesh->GetLayer(1);
        if (layer1 == nullptr) {
            const int made = mesh->CreateLayer();
            layer1 = made >= 0 ? mesh->GetLayer(made) : nullptr;
        }
        if (layer1 == nullptr) {
            return false;
        }
        if (layer1->GetMaterials() == nullptr) {
            NZynLayerElementMaterial* element = layer1->GetOrCreateMaterials();
            if (element == nullptr) {
                return false;
            }
            element->SetMappingMode(MappingByPolygon);
            element->SetReferenceMode(ReferenceIndexToDirect);
        }
        if (layer1->GetUVs() == nullptr) {
            NZynLayerElementUV* element = layer1->GetOrCreateUVs();
            if (element == nullptr) {
                return false;
            }
            element->SetMappingMode(MappingByPolygonVertex);
            element->SetReferenceMode(ReferenceIndexToDirect);
        }
        if (layer1->GetTextures() == nullptr) {
            NZynLayerElementTexture* element = layer1->GetOrCreateTextures();
            if (element == nullptr) {
                return false;
            }
            element->SetMappingMode(MappingByPolygon);
            element->SetReferenceMode(ReferenceIndexToDirect);
            element->SetBlendMode(SecondLayerBlend);
            element->SetAlpha(1.0);
        }
    }

    // Polygons: one triangle a face, corners through the split table, UVs by source vertex.
    int* corners = faceCount > 0 ? mesh->AppendTriangles(faceCount) : nullptr;
    // Also true for a mesh without faces, so the caller must pass only records that have some, as
    // CreateAttributes does.
    if (corners == nullptr) {
        return false;
    }
    NBlockArray<int>& materialIndices = layer0->GetMaterials()->GetIndexArray();
    NBlockArray<int>& textureIndices = layer0->GetTextures()->GetIndexArray();
    NBlockArray<int>& uvIndices = layer0->GetUVs()->GetIndexArray();
    NBlockArray<NZynVector2>& uvDirect = layer0->GetUVs()->GetDirectArray();
    // The index arrays are written by position below, so they need their full length first: one
    // entry a face for materials and textures, three for UVs.
    if (materialIndices.SetCount(faceCount) < 0 || textureIndices.SetCount(faceCount) < 0 ||
        uvIndices.SetCount(3 * faceCount) < 0) {
        return false;
    }
    NBlockArray<int>* materialIndices1 = nullptr;
    NBlockArray<int>* textureIndices1 = nullptr;
    if (layer1 != nullptr) {
        materialIndices1 = &layer1->GetMaterials()->GetIndexArray();
        textureIndices1 = &layer1->GetTextures()->GetIndexArray();
        if (materialIndices1->SetCount(faceCount) < 0 || textureIndices1->SetCount(faceCount) < 0) {
            return false;
        }
    }
    int uvCount = 0;
    for (int f = 0; f < faceCount; ++f) {
        const std::size_t fi = static_cast<std::size_t>(f);
        const N3dsFace& face = record.faces[fi];
        const std::uint32_t faceMask = split ? record.smoothing[fi] : 0;
        const int materialIndex = materials && faceMaterial[fi] >= 0 ? faceMaterial[fi] : 0;
        const int t1 = textureMapping && faceFirst[fi] >= 0 ? faceFirst[fi] : 0;
        int texture0 = t1, texture1 = 0;
        // With two maps the order is turned round: the second map goes to layer 0 and the first to
        // layer 1. A face with first 0 and second 1 gets texture0 = 1 and texture1 = 0; one
        // without a second map keeps its first on layer 0.
        if (textureMapping && faceSecond[fi] > 0) {
            texture0 = faceSecond[fi];
            texture1 = t1;
        }
        materialIndices[f] = materialIndex;
        textureIndices[f] = texture0;
        if (layer1 != nullptr) {
            (*materialIndices1)[f] = materialIndex;
            (*textureIndices1)[f] = texture1;
        }
        for (int c = 0; c < 3; ++c) {
            const int v = face.points[c];
            const int point = split ? table.Find(v, faceMask) : v;
            // Several corners may write the same point, always with the same position, since every
            // entry of the split table belongs to one source vertex.
            points[point] = placed[static_cast<std::size_t>(v)];
            corners[3 * f + c] = point;
            uvIndices[3 * f + c] = v;
            // Ends one past the highest vertex that a corner uses: faces reaching up to vertex 7
            // need 8 coordinates, and vertices beyond that get none.
            uvCount = std::max(uvCount, v + 1);
        }
    }
    if (uvDirect.SetCount(uvCount) < 0) {
        return false;
    }
    // Texels are stored as pairs, vertex v at 2v and 2v + 1. Without them zeros are written, so
    // the UV indices still point at existing entries.
    for (int v = 0; v < uvCount; ++v) {
        uvDirect[v] = hasTexels ? NZynVector2(record.texels[static_cast<std::size_t>(v) * 2],
                                              record.texels[static_cast<std::size_t>(v) * 2 + 1])
                                : NZynVector2(0.0, 0.0);
    }
    // Copied only now, because both the indices and the coordinates of layer 0 have to be complete
    // first.
    if (layer1 != nullptr && !layer1->GetUVs()->CopyFrom(*layer0->GetUVs())) {
        return false;
    }

    // Normals: each face's cross product summed at its corners, then normalised.
    for (int f = 0; f < faceCount; ++f) {
        const NZynVector4& p0 = points[corners[3 * f]];
        const NZynVector4& p1 = points[corners[3 * f + 1]];
        const NZynVector4& p2 = points[corners[3 * f + 2]];
        // Both edges start at the middle corner. For (0,0,0), (1,0,0), (0,1,0) they are (-1,1,0)
        // and (-1,0,0), and the product is (0,0,1), so corners running counter-clockwise face the
        // viewer.
        const double a[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
        const double b[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
        const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        // The product is summed at its full length, twice the triangle's area, so large faces
        // weigh more. Sums are kept per control point, so the entries split from one vertex get
        // separate normals and the edge between them stays hard.
        for (int c = 0; c < 3; ++c) {
            NZynVector4& normal = normals[corners[3 * f + c]];
            normal[0] += n[0];
            normal[1] += n[1];
            normal[2] += n[2];
        }
    }
    for (int i = 0; i < pointCount; ++i) {
        NZynVector4& normal = normals[i];
        const double length =
            std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        // A point that no face uses, or whose faces cancel out or have no area, has a zero sum and
        // is left as it is instead of being divided by zero.
        if (length > 0.0) {
            normal[0] /= length;
            normal[1] /= length;
            normal[2] /= length;
        }
    }
    return true;
}

} // namespace zyn
