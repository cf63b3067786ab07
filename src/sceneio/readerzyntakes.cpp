// NReaderZyn: the takes. Each selected take of the options becomes a take node of its import name on every
// object its block animates (from the scene file, or from a version-5 take file), with the file's time warps
// linked while its curves are read, layers and warps optionally baked into plain curves, and the take moved
// in time as its import offset asks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "animation/animationlayer.h"
#include "animation/animationsettings.h"
#include "animation/fcurve.h"
#include "animation/fcurvefilterkeys.h"
#include "animation/fcurvefilterreduce.h"
#include "animation/fcurvefilterrotation.h"
#include "animation/fcurvekey.h"
#include "animation/fcurvenode.h"
#include "animation/timewarp.h"
#include "attributes/genericnode.h"
#include "attributes/geometry.h"
#include "attributes/material.h"
#include "attributes/texture.h"
#include "character/character.h"
#include "fileformat/zynformat.h"
#include "foundation/feedback.h"
#include "foundation/paths.h"
#include "foundation/sortedmap.h"
#include "foundation/textscan.h"
#include "scene/sceneregistry.h"
#include "scene/takenode.h"
#include "sceneio/readerzyn.h"
#include "sceneio/scenetokens.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/takeobjects.h"

namespace zyn {

namespace T = ZynScene;

namespace {

// The take node of that name on the object, or null.
NZynTakeNode* TakeNodeNamed(NZynTakeNodeContainer* object, std::string_view name) {
    for (int i = 0; i < object->GetTakeNodeCount(); ++i) {
        const char* takeName = object->GetTakeNodeName(i);
        if (takeName != nullptr && name == takeName) {
            return object->GetTakeNode(i);
        }
    }
    return nullptr;
}

// The time-warp table installed as the calling thread's registry for the scope; the one found before comes
// back on every path out. Each warp read is held by a node of the guard's own, so that a curve dropping its
// link (baking) never frees a warp the table still names; the warps no curve holds go with the guard.
class InstalledTimeWarps {
public:
    InstalledTimeWarps() = default;
    ~InstalledTimeWarps() {
        for (NFCurveNode* holder : holders) {
            NFCurveNode::Destroy(holder);
        }
        for (NFCurveNode* warp : unheld) {
            NFCurveNode::Destroy(warp);
        }
    }
    InstalledTimeWarps(const InstalledTimeWarps&) = delete;
    InstalledTimeWarps& operator=(const InstalledTimeWarps&) = delete;
    NPointerMap& Table() { return table; }
    // Takes a reference on every warp of the table.
    void HoldAll() {
        for (int i = 0; i < table.GetCount(); ++i) {
            auto* warp = static_cast<NFCurveNode*>(table.GetAt(i));
            NFCurveNode* holder = NFCurveNode::Create("", nullptr, NFCurveNode::LayerAdditive, 0);
            if (holder != nullptr && holder->SetTimeWarpNode(warp)) {
                holders.push_back(holder);
            } else {
                if (holder != nullptr) {
                    NFCurveNode::Destroy(holder);
                }
                // Never linked by the guard: destroyed at the end unless a curve took it.
                unheld.push_back(warp);
            }
        }
    }

private:
    NPointerMap table{20};
    NTimeWarpRegistryScope installed{table};
    std::vector<NFCurveNode*> holders;
    std::vector<NFCurveNode*> unheld;
};

// Whether sampling the span at the period stays within the samples allowed (a span of the whole time line
// needs 2^64).
bool SpanFitsSamples(NTime start, NTime stop, NTime period, int64_t allowed) {
    if (period.GetTicks() <= 0 || stop < start) {
        return false;
    }
    const auto span =
        static_cast<unsigned long long>(stop.GetTicks()) - static_cast<unsigned long long>(start.GetTicks());
    const int64_t limit = std::min(allowed, MaxLayerSamples);
    return limit > 0 &&
           span / static_cast<unsigned long long>(period.GetTicks()) < static_cast<unsigned long long>(limit);
}

// Multiplies the curve's default value and its keys' values (and user slopes) by the factor.
void ScaleCurveValues(NFCurve* curve, double factor) {
    if (curve == nullptr || factor == 1.0) {
        return;
    }
    const auto f = static_cast<float>(factor);
    curve->KeyModifyBegin();
    for (int i = 0; i < curve->KeyGetCount(); ++i) {
        NFCurveKey key = curve->KeyGet(i);
        key.SetValue(key.GetValue() * f);
        key.ScaleUserSlopes(f);
        curve->KeySet(i, key);
    }
    curve->KeyModifyEnd();
    curve->SetValue(curve->GetValue() * f);
}

} // namespace

void NReaderZyn::ScaleLegacyShininess(NZynMaterial* material, const char* takeName) {
    // Sections from version 3000 keep the shininess on a scale of 100, the curve's own scale is 128.
    if (store->GetSectionVersion(store->GetCurrentSection()) < 3000) {
        return;
    }
    NZynTakeNode* take = TakeNodeNamed(material, takeName);
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (NFCurveNode* channel = root != nullptr ? root->Find(T::MaterialShininess) : nullptr) {
        ScaleCurveValues(channel->FCurveGet(), NZynMaterial::ShininessScale / 100.0);
    }
}

namespace {

std::string TakeFileKey(const NString& fileName) {
    NString name = ExtractFileName(fileName, true);
    return std::string(name.Buffer(), static_cast<size_t>(name.GetLen()));
}

} // namespace

void NReaderZyn::CountTakeFileUses(const std::function<bool(const NString&)>& reads) {
    ClearTakeFiles();
    while (store->FieldReadBegin(T::Take)) {
        NString name = store->FieldReadS();
        if (reads(name) && store->FieldReadBlockBegin()) {
            if (store->FieldReadBegin(T::FileName)) {
                ++takeFiles[TakeFileKey(store->FieldReadS())].uses;
                store->FieldReadEnd();
            }
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    store->FieldReadResetPosition();
}

NReaderZyn::TakeFileUse& NReaderZyn::UseTakeFile(const NString& fileName) {
    // Entries of an unordered map keep their place: the order list may point at them.
    TakeFileUse& use = takeFiles[TakeFileKey(fileName)];
    if (use.file == nullptr || use.closedForRoom) {
        while (openTakeFiles.size() >= MaxOpenTakeFiles) {
            TakeFileUse* oldest = openTakeFiles.front();
            openTakeFiles.pop_front();
            oldest->file->Close();
            oldest->closedForRoom = true;
        }
        if (use.file == nullptr) {
            use.file = std::make_unique<NZynFile>();
        }
        use.closedForRoom = false;
        use.opened = OpenTakeFile(fileName, *use.file);
        struct stat now {};
        const int descriptor = use.opened ? use.file->GetReadDescriptor() : -1;
        const bool known = descriptor >= 0 && ::fstat(descriptor, &now) == 0;
        if (use.identified && use.opened &&
            (!known || now.st_dev != use.device || now.st_ino != use.inode || now.st_size != use.size ||
             now.st_mtim.tv_sec != use.modified.tv_sec || now.st_mtim.tv_nsec != use.modified.tv_nsec ||
             now.st_ctim.tv_sec != use.changed.tv_sec || now.st_ctim.tv_nsec != use.changed.tv_nsec)) {
            // Replaced or changed since it was first read: one read never takes two versions of it.
            use.file->Close();
            use.opened = false;
        } else if (known && !use.identified) {
            use.identified = true;
            use.device = now.st_dev;
            use.inode = now.st_ino;
            use.size = now.st_size;
            use.modified = now.st_mtim;
            use.changed = now.st_ctim;
        }
        if (use.opened) {
            use.order = openTakeFiles.insert(openTakeFiles.end(), &use);
        }
    } else if (use.opened) {
        openTakeFiles.splice(openTakeFiles.end(), openTakeFiles, use.order);
        use.file->FieldReadResetPosition();
    }
    return use;
}

void NReaderZyn::ReleaseTakeFile(const NString& fileName) {
    auto found = takeFiles.find(TakeFileKey(fileName));
    if (found == takeFiles.end() || --found->second.uses > 0) {
        return;
    }
    TakeFileUse& use = found->second;
    if (use.opened && !use.closedForRoom) {
        openTakeFiles.erase(use.order);
        use.file->Close();
    }
    takeFiles.erase(found);
}

bool NReaderZyn::TakeFileHoldsNoTake(const NString& fileName) const {
    const NString shortName = ExtractFileName(fileName, true);
    if (shortName.IsEmpty() || store->GetFolder().IsEmpty()) {
        return false;
    }
    const int descriptor = ::open(CombinePath(store->GetFolder(), shortName).Buffer(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat entry {};
    if (descriptor < 0) {
        return false;
    }
    bool bytes = false;
    bool zyn = false;
    if (::fstat(descriptor, &entry) == 0 && S_ISREG(entry.st_mode)) {
        char chunk[4096];
        for (off_t offset = 0;;) {
            const ssize_t n = ::pread(descriptor, chunk, sizeof chunk, offset);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                zyn = zyn || n < 0;
                break;
            }
            const auto count = static_cast<size_t>(n);
            // A scene file's text begins with its first line's mark, a binary one with its magic: either
            // cut short is a take file that was cut, not another kind of file.
            if (offset == 0 && (chunk[0] == ZynFormat::FirstLineMark ||
                                std::memcmp(chunk, ZynFormat::BinaryMagic,
                                            std::min<size_t>(count, ZynFormat::BinaryMagicLength)) == 0)) {
                zyn = true;
                break;
            }
            // Every record of a text take file holds a colon after its name.
            if (std::memchr(chunk, ':', count) != nullptr) {
                zyn = true;
                break;
            }
            bytes = true;
            offset += n;
        }
    }
    ::close(descriptor);
    return bytes && !zyn;
}

bool NReaderZyn::TakeFileEntryExists(const NString& fileName) const {
    const NString shortName = ExtractFileName(fileName, true);
    if (shortName.IsEmpty() || store->GetFolder().IsEmpty()) {
        return false;
    }
    struct stat entry {};
    return ::lstat(CombinePath(store->GetFolder(), shortName).Buffer(), &entry) == 0;
}

void NReaderZyn::ClearTakeFiles() {
    openTakeFiles.clear();
    takeFiles.clear();
}

bool NReaderZyn::ReadTakes(NZynScene* scene) {
    bool result = true;
    // The options' items by name, the first of a name kept (a scan per take is quadratic in the takes).
    std::unordered_map<std::string, NZynTakeInfo*> items;
    for (int i = 0; i < currentOptions->GetTakeInfoCount(); ++i) {
        if (NZynTakeInfo* item = currentOptions->GetTakeInfo(i)) {
            items.emplace(std::string(item->name.Buffer(), static_cast<size_t>(item->name.GetLen())), item);
        }
    }
    // The selected item of a take's name, or null.
    auto selectedItem = [&items](const NString& name) -> NZynTakeInfo* {
        auto found = name.IsEmpty()
                         ? items.end()
                         : items.find(std::string(name.Buffer(), static_cast<size_t>(name.GetLen())));
        return found != items.end() && found->second->selected != 0 ? found->second : nullptr;
    };
    takeNodeIndex.Build(scene->GetRootNode());
    if (store->FieldReadBegin(T::Takes)) {
        if (store->FieldReadBlockBegin()) {
            if (IsLegacy()) {
                CountTakeFileUses([&](const NString& name) { return selectedItem(name) != nullptr; });
            }
            while (store->FieldReadBegin(T::Take)) {
                NString name = store->FieldReadS();
                NZynTakeInfo* item = selectedItem(name);
                if (item != nullptr && store->FieldReadBlockBegin()) {
                    if (ReadTake(scene, item)) {
                        // The scene knows the take by the name it has there.
                        NZynTakeInfo copy = *item;
                        if (!copy.importName.IsEmpty()) {
                            copy.name = copy.importName;
                        }
                        // A take no object holds has no information to keep; one held answers false
                        // only when memory is short.
                        if (!scene->SetTakeInfo(copy) && scene->TakeExists(copy.name)) {
                            NoteMemoryShort(std::string("the take information of ") + copy.name.Buffer());
                        }
                    } else {
                        result = false;
                    }
                    store->FieldReadBlockEnd();
                    GetFeedback()->StepProgress(0, 0);
                }
                store->FieldReadEnd();
            }
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    takeNodeIndex.Build(nullptr);
    ClearTakeFiles();
    const char* current = currentOptions->GetCurrentTakeName().Buffer();
    if (scene->GetTakeInfo(current) != nullptr) {
        scene->SetCurrentTake(current);
    }
    return result;
}

bool NReaderZyn::ReadTake(NZynScene* scene, NZynTakeInfo* item) {
    bool read = false;
    // Take files belong to the version-5 layout: a take that names one is read from it, whatever its own
    // block holds.
    if (IsLegacy() && store->FieldReadBegin(T::FileName)) {
        NString fileName = store->FieldReadS();
        store->FieldReadEnd();
        TakeFileUse& use = UseTakeFile(fileName);
        NZynFile& takeFile = *use.file;
        const int code = use.opened ? -1 : takeFile.GetLastErrorID();
        const char* text = takeFile.GetLastErrorString();
        const std::string reason = code >= 0 && text != nullptr && *text != '\0' ? text : "";
        // The names come from the scene file: quoted escaped.
        const std::string named = "Take file " + EscapedBytes(ExtractFileName(fileName, true).Buffer());
        const std::string take = "take \"" + EscapedBytes(item->name.Buffer()) + "\"";
        // Appends a line to the status text.
        auto tell = [this](const std::string& line) {
            NString status;
            GetStatusText(status);
            status += status.IsEmpty() ? "" : "\n";
            status += line.c_str();
            SetStatusText(status.Buffer());
        };
        // A file under the take file's name that holds no take at all (words, bytes of another kind of file)
        // is no take file: the take is read from the scene file's own block, as without one, and told.
        const bool noTake = (use.opened ? !takeFile.IsBinary() && !HoldsTakeObjects(takeFile)
                                        : code == ErrorFileCorrupted && !use.identified) &&
                            store->IsVersion2000OrLater() && TakeFileHoldsNoTake(fileName);
        if (noTake) {
            read = ReadTakeContent(*store, scene, item);
            tell(named + " holds no take: " + take + " was read from the scene file");
        } else if (use.opened) {
            TakeFileObjects held;
            read = ReadTakeContent(takeFile, scene, item, &held);
            // A text holds no mark of its end: one that ends before its first object, or just after the block
            // of an object the scene does not hold, may have been cut there, or holds a take without
            // animation for the scene. Either way the take has none of it, which is told.
            if (read && !takeFile.IsBinary() && !HoldsTakeObjects(takeFile)) {
                tell(named + " ends before any object: " + take + " has no animation from it");
            } else if (read && !takeFile.IsBinary() && held.found == 0) {
                tell(named + " holds no object of the scene: " + take + " has no animation from it");
            } else if (read && !takeFile.IsBinary()) {
                // The take's own block in the scene file names the objects its writer animated in it: a take
                // file without some of them may have been cut just after the block of another.
                const std::vector<std::string> lacked = TakeObjectsBeside(*store, held.keys);
                if (!lacked.empty()) {
                    std::string names;
                    for (size_t i = 0; i < lacked.size() && i < 3; ++i) {
                        names += (i > 0 ? ", " : "") + EscapedBytes(lacked[i]);
                    }
                    if (lacked.size() > 3) {
                        names += " and " + std::to_string(lacked.size() - 3) + " more";
                    }
                    tell(named + " lacks objects that " + take + " holds in the scene file (" + names +
                         "): it may have been cut; their animation was not read");
                }
            }
        } else if (use.identified) {
            // Read before in this import, it is gone, changed or no longer readable.
            GetError().SetLastError(
                ErrorFileNotOpened,
                (named + " changed or could no longer be read while the scene was read").c_str());
        } else if (code == ErrorFileCorrupted) {
            // A take file that is there but damaged (cut short): its take is not taken from elsewhere.
            GetError().SetLastError(ErrorFileCorrupted, (named + ": " + reason).c_str());
        } else if (store->IsVersion2000OrLater()) {
            read = ReadTakeContent(*store, scene, item);
            // A take file that is not there is the rule for the files this SDK writes, whose blocks hold
            // their takes; one that is there yet does not open (not a regular file, not readable) is told.
            if (TakeFileEntryExists(fileName)) {
                tell(named + " could not be read" + (reason.empty() ? "" : " (" + reason + ")") + ": " +
                     take + " was read from the scene file");
            }
        } else {
            // Refused before the file was opened (not a regular file beside the scene file), or not opened.
            const int mapped =
                code == ErrorFileNotOpened || code < 0 ? ErrorFileNotOpened : ErrorUnidentified;
            GetError().SetLastError(mapped,
                                    (named + ": " + (reason.empty() ? ErrorTexts[mapped] : reason)).c_str());
        }
        ReleaseTakeFile(fileName);
    } else {
        read = ReadTakeContent(*store, scene, item);
    }
    return read && AlignTakeTime(scene, item);
}

bool NReaderZyn::HoldsTakeObjects(NZynFile& file) {
    for (const char* kind :
         {T::KindModel, T::KindGenericNode, T::KindConstraint, T::KindTexture, T::KindMaterial}) {
        if (file.FieldGetInstanceCount(kind) > 0) {
            return true;
        }
    }
    return false;
}

std::string NReaderZyn::TakeObjectKey(std::string_view kind, std::string_view name) {
    std::string key(kind);
    key += '\n';
    if (kind == T::KindModel && !name.starts_with(T::ModelPrefix)) {
        key += T::ModelPrefix;
    }
    key += name;
    return key;
}

std::vector<std::string> NReaderZyn::TakeObjectsBeside(NZynFile& file,
                                                       const std::unordered_set<std::string>& keys) {
    std::vector<std::string> names;
    for (const char* kind :
         {T::KindModel, T::KindGenericNode, T::KindConstraint, T::KindTexture, T::KindMaterial}) {
        while (file.FieldReadBegin(kind)) {
            const NString name = file.FieldReadS();
            const std::string_view view(name.Buffer(), static_cast<size_t>(name.GetLen()));
            if (!keys.contains(TakeObjectKey(kind, view))) {
                names.emplace_back(view);
            }
            file.FieldReadEnd();
        }
    }
    return names;
}

bool NReaderZyn::ReadTakeContent(NZynFile& file, NZynScene* scene, NZynTakeInfo* item,
                                 TakeFileObjects* objects) {
    const NString takeName = item->importName.IsEmpty() ? item->name : item->importName;
    const std::string_view takeView(takeName.Buffer(), static_cast<size_t>(takeName.GetLen()));
    InstalledTimeWarps warps;
    ReadTimeWarps(file, warps.Table());
    warps.HoldAll();
    const int total = file.FieldGetInstanceCount(T::KindModel) + file.FieldGetInstanceCount(T::KindTexture) +
                      file.FieldGetInstanceCount(T::KindMaterial);
    int done = 0;
    ReportStatus((std::string(T::StatusRetrievingTake) + takeName.Buffer()).c_str(), 0.0f);
    item->SetTakeThumbnail(ReadThumbnail(file));
    const bool bake = GetFlag(NStreamOptionsZyn::BakeTakesFlag);

    // One object's block: the take node added and made current, its curves read, then "Default" again.
    auto readObject = [&](NZynTakeNodeContainer* object, NZynNode* geometryNode, bool bakeCurves) {
        if (objects != nullptr) {
            ++objects->found;
        }
        // The take node is filled without being made current: a current take's curves are bound to the
        // object's properties, which would write values evaluated through layers back into curve defaults.
        // An object keeps a take node of that name it already has.
        object->AddTakeNode(takeName.Buffer());
        NZynTakeNode* take = TakeNodeNamed(object, takeView);
        NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
        // The take node and its tree are made here: without them, memory was short.
        if (root == nullptr) {
            NoteMemoryShort("the take " + std::string(takeView) + " of " + object->GetName());
            return;
        }
        if (root != nullptr && file.FieldReadBlockBegin()) {
            while (NFCurveNode::ReadChannel(file, root, false, true, true) != nullptr) {
            }
            if (geometryNode != nullptr && IsLegacy()) {
                if (auto* geometry = dynamic_cast<NZynGeometry*>(geometryNode->GetNodeAttribute())) {
                    geometry->ImportShapeChannels(take);
                }
            }
            if (bakeCurves && bake) {
                BakeTakeCurves(root, nullptr);
            }
            file.FieldReadBlockEnd();
        }
    };
    // Each object block's key, for a caller that compares them with another list.
    auto note = [&](const char* kind, const NString& name) {
        if (objects != nullptr) {
            objects->keys.insert(
                TakeObjectKey(kind, std::string_view(name.Buffer(), static_cast<size_t>(name.GetLen()))));
        }
    };
    auto progress = [&]() {
        if (total > 0) {
            ReportStatus(nullptr, 100.0f * static_cast<float>(done) / static_cast<float>(total));
        }
        ++done;
    };

    NZynNode* switcher = scene->GetCameraSwitcher();
    const std::string switcherFullName = std::string(T::ModelPrefix) + T::CameraSwitcherName;
    while (file.FieldReadBegin(T::KindModel)) {
        progress();
        NString name = file.FieldReadS();
        note(T::KindModel, name);
        std::string_view view(name.Buffer(), static_cast<size_t>(name.GetLen()));
        NZynNode* node = nullptr;
        if (view == T::CameraSwitcherName || view == switcherFullName) {
            // A scene made without its camera-switcher node makes it now.
            if (switcher == nullptr && scene->MakeCameraSwitcher()) {
                switcher = scene->GetCameraSwitcher();
            } else if (switcher == nullptr) {
                NoteMemoryShort("the camera switcher");
            }
            node = switcher;
        } else {
            node = takeNodeIndex.Find(view.starts_with(T::ModelPrefix)
                                          ? std::string(view)
                                          : std::string(T::ModelPrefix) + std::string(view));
        }
        if (node != nullptr) {
            readObject(node, node, true);
        }
        file.FieldReadEnd();
    }
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    while (file.FieldReadBegin(T::KindGenericNode)) {
        NString name = file.FieldReadS();
        note(T::KindGenericNode, name);
        if (NZynGenericNode* generic = registry->FindGenericNode(name.Buffer())) {
            readObject(generic, nullptr, false);
        }
        file.FieldReadEnd();
    }
    // Characters by full name, the first of a name kept.
    if (file.FieldGetInstanceCount(T::KindConstraint) > 0) {
        std::unordered_map<std::string, NZynCharacter*> characters;
        for (int i = 0; i < scene->GetCharacterCount(); ++i) {
            if (NZynCharacter* character = scene->GetCharacter(i)) {
                characters.emplace(character->GetName(), character);
            }
        }
        while (file.FieldReadBegin(T::KindConstraint)) {
            NString name = file.FieldReadS();
            note(T::KindConstraint, name);
            auto found = characters.find(std::string(name.Buffer(), static_cast<size_t>(name.GetLen())));
            if (found != characters.end()) {
                readObject(found->second, nullptr, false);
            }
            file.FieldReadEnd();
        }
    }
    while (file.FieldReadBegin(T::KindTexture)) {
        progress();
        NString name = file.FieldReadS();
        note(T::KindTexture, name);
        if (NZynTexture* texture = registry->FindTexture(name.Buffer())) {
            readObject(texture, nullptr, true);
        }
        file.FieldReadEnd();
    }
    // A version-5 file writes a material into every geometry block that uses it, and its take curves once:
    // every material read under that name takes them, so that the copies stay equal and merge again.
    std::unordered_multimap<std::string, NZynMaterial*> legacyMaterials;
    if (IsLegacy() && file.FieldGetInstanceCount(T::KindMaterial) > 0) {
        for (int i = 0; i < registry->GetMaterialCount(); ++i) {
            if (NZynMaterial* material = registry->GetMaterial(i)) {
                legacyMaterials.emplace(material->GetName(), material);
            }
        }
    }
    while (file.FieldReadBegin(T::KindMaterial)) {
        progress();
        NString name = file.FieldReadS();
        note(T::KindMaterial, name);
        if (IsLegacy()) {
            auto [first, last] =
                legacyMaterials.equal_range(std::string(name.Buffer(), static_cast<size_t>(name.GetLen())));
            std::vector<NZynMaterial*> named;
            for (auto it = first; it != last; ++it) {
                named.push_back(it->second);
            }
            for (NZynMaterial* material : named) {
                readObject(material, nullptr, true);
                ScaleLegacyShininess(material, takeName.Buffer());
            }
        } else if (NZynMaterial* material = registry->FindMaterial(name.Buffer())) {
            readObject(material, nullptr, true);
        }
        file.FieldReadEnd();
    }
    return true;
}

void NReaderZyn::ReadTimeWarps(NZynFile& file, NPointerMap& table) {
    if (!file.FieldReadBegin(T::TimeWarps)) {
        return;
    }
    if (file.FieldReadBlockBegin()) {
        file.FieldReadI(T::Version, 0);
        while (file.FieldReadBegin(T::TimeWarp)) {
            const int id = file.FieldReadI();
            if (file.FieldReadBlockBegin()) {
                if (NFCurveNode* warp = NFCurveNode::ReadTopLevelChannel(file, false, true)) {
                    if (table.Add(reinterpret_cast<const void*>(static_cast<std::intptr_t>(id)), warp) != 0) {
                        NFCurveNode::Destroy(warp);
                    }
                }
                file.FieldReadBlockEnd();
            }
            file.FieldReadEnd();
        }
        file.FieldReadBlockEnd();
    }
    file.FieldReadEnd();
}

bool NReaderZyn::BakeTakeCurves(NFCurveNode* node, NFCurveNode* inheritedTimeWarp) {
    if (node == nullptr) {
        return true;
    }
    NFCurveNode* own = node->GetTimeWarpNode();
    NFCurveNode* timeWarp = own != nullptr ? own : inheritedTimeWarp;
    bool changed = false;
    // Whether every curve the warp drives at or below this node has it in its keys now.
    bool baked = true;
    if (node->GetNextLayer() != nullptr) {
        changed = MergeCurveLayers(node, timeWarp);
        baked = timeWarp == nullptr;
    } else {
        if (timeWarp != nullptr) {
            baked = BakeTimeWarp(node, timeWarp);
            changed = baked;
        }
        for (int i = 0; i < node->GetChildCount(); ++i) {
            baked = BakeTakeCurves(node->GetChild(i), timeWarp) && baked;
        }
        // A warp this node carried for its channels is in their keys now: evaluating through it again would
        // warp twice. A warp that could not be baked stays linked.
        if (own != nullptr && baked && node->GetTimeWarpNode() == own) {
            node->SetTimeWarpNode(nullptr);
        }
        if (!changed) {
            return baked;
        }
    }
    ApplyRotationFilter(*node, NTime(-NTime::InfiniteTicks), NTime::Infinite);
    if (GetApplyConstantKeyReducer()) {
        NFCurveFilterConstantKeyReducer reducer;
        reducer.Apply(*node, true);
    }
    return baked;
}

bool NReaderZyn::MergeCurveLayers(NFCurveNode* node, NFCurveNode* timeWarp) {
    NTime start = NTime::Infinite;
    NTime stop(-NTime::InfiniteTicks);
    if (timeWarp != nullptr) {
        timeWarp->GetAnimationInterval(start, stop);
    } else {
        node->GetAnimationInterval(start, stop);
        for (NFCurveNode* layer = node->GetNextLayer(); layer != nullptr; layer = layer->GetNextLayer()) {
            layer->GetAnimationInterval(start, stop);
        }
    }
    if (stop < start) {
        return false;
    }
    // A refused merge (a span of too many samples, refused memory) leaves the layers as they were.
    if (!SpanFitsSamples(start, stop, GetFramePeriod(), limits.maxBakeSamples) ||
        !MergeLayers(node, nullptr, 0, LayerMergeReplaceTarget, start, stop, GetFramePeriod(), nullptr,
                     nullptr, false, nullptr)) {
        return false;
    }
    // The base holds the sum now: layers left behind would be counted twice.
    while (NFCurveNode* next = node->GetNextLayer()) {
        node->RemoveLayer(next->GetLayerId(), true);
        if (node->GetNextLayer() == next) {
            break;
        }
    }
    return true;
}

bool NReaderZyn::BakeTimeWarp(NFCurveNode* node, NFCurveNode* timeWarp) {
    NFCurve* curve = node->FCurveGet();
    if (curve == nullptr || timeWarp == nullptr) {
        // Nothing of this node's own to bake.
        return true;
    }
    NFCurve* warpCurve = timeWarp->FCurveGet();
    if (curve->KeyGetCount() > 1 && warpCurve != nullptr && warpCurve->KeyGetCount() > 1) {
        NTime start = NTime::Infinite;
        NTime stop(-NTime::InfiniteTicks);
        timeWarp->GetAnimationInterval(start, stop);
        const NTime period = GetFramePeriod();
        // Keys at the ends of the time line would ask for 2^64 samples: such a warp stays linked.
        if (!SpanFitsSamples(start, stop, period, limits.maxBakeSamples)) {
            return false;
        }
        NFCurve* baked = NFCurve::Create();
        if (baked == nullptr) {
            return false;
        }
        float red = 1.0f;
        float green = 1.0f;
        float blue = 1.0f;
        curve->GetColor(red, green, blue);
        baked->SetColor(red, green, blue);
        // Marked selected, as the curves that reading a layer and merging layers make may be.
        baked->SetSelected(true);
        const int64_t count = static_cast<int64_t>((static_cast<unsigned long long>(stop.GetTicks()) -
                                                    static_cast<unsigned long long>(start.GetTicks()) +
                                                    static_cast<unsigned long long>(period.GetTicks()) - 1) /
                                                   static_cast<unsigned long long>(period.GetTicks()));
        bool ok = baked->KeyBulkBegin(static_cast<int>(count));
        int written = 0;
        if (ok) {
            int warpHint = 0;
            int hint = 0;
            NTime t = start;
            for (int64_t i = 0; i < count; ++i, t += period) {
                const double warped = warpCurve->Evaluate(t, &warpHint);
                NTime at;
                at.SetSecondDouble(warped);
                NFCurveKey& key = baked->KeyAt(written++);
                key = NFCurveKey();
                key.Set(t, static_cast<float>(curve->Evaluate(at, &hint)), NFCurveKey::InterpolationCubic,
                        NFCurveKey::TangentAuto, 0.0f, 0.0f, 0, NFCurveKey::DefaultWeight,
                        NFCurveKey::DefaultWeight, 0.0f, 0.0f);
            }
        }
        ok = baked->KeyBulkEnd(written) && ok;
        if (ok) {
            ok = curve->CopyFrom(*baked, true);
        }
        NFCurve::Destroy(baked);
        if (!ok) {
            return false;
        }
    }
    node->SetTimeWarpNode(nullptr);
    return true;
}

bool NReaderZyn::AlignTakeTime(NZynScene* scene, NZynTakeInfo* item) {
    const NString takeName = item->importName.IsEmpty() ? item->name : item->importName;
    std::string_view name(takeName.Buffer(), static_cast<size_t>(takeName.GetLen()));
    // The objects of the take, each once: every object the take reader fills (the switcher, every node,
    // generic node, character, material and texture), so that all of the take's curves stay in step. Only
    // their take nodes of this name are measured and moved (an object without one keeps its other takes as
    // they are).
    std::vector<NZynTakeNode*> takes;
    std::unordered_set<NZynTakeNodeContainer*> seen;
    auto collect = [&](NZynTakeNodeContainer* object) {
        if (object == nullptr || !seen.insert(object).second) {
            return;
        }
        if (NZynTakeNode* take = TakeNodeNamed(object, name)) {
            takes.push_back(take);
        }
    };
    ForEachTakeObject(scene, collect);
    NTime offset = item->importOffset;
    if (item->offsetType != 1) {
        NTime start = NTime::Infinite;
        NTime stop(-NTime::InfiniteTicks);
        bool keyed = false;
        for (NZynTakeNode* take : takes) {
            if (NFCurveNode* root = take->GetRootCurveNode()) {
                keyed = root->GetAnimationInterval(start, stop) || keyed;
            }
        }
        // A take without keys has no start to move.
        offset = keyed ? item->importOffset - start : NTime(0);
    }
    if (offset != NTime(0)) {
        NFCurveFilterTimeShiftAndScale shift;
        shift.SetStartTime(NTime(-NTime::InfiniteTicks));
        shift.SetStopTime(NTime::Infinite);
        shift.SetShift(offset);
        for (NZynTakeNode* take : takes) {
            if (NFCurveNode* root = take->GetRootCurveNode()) {
                shift.Apply(*root, true);
            }
        }
        item->localTimeStart = item->localTimeStart + offset;
        item->localTimeStop = item->localTimeStop + offset;
    }
    return true;
}

} // namespace zyn
