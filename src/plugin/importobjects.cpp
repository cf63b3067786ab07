// SceneImporter: the imported meshes written as LightWave object files, one file a group of meshes that
// share an object name, loaded into Layout, and their items entered in the name table.
#include "attributes/mesh.h"
#include "plugin/lwoobjectbuilder.h"
#include "plugin/pluginmodule.h"
#include "plugin/sceneimporter.h"
#include "scene/node.h"
#include "scene/nodeattribute.h"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace zyn {

namespace {

constexpr const char* CommandLoadObject = "LoadObject";
constexpr const char* ObjectFileExtension = ".lwo";
constexpr const char* UnwritableObjectWarning = "Unable to write object file ";
constexpr const char* UnwritableObjectFolderWarning = "Unable to write object files into ";
// Layout names the item of an unnamed layer of a many-layer object "Layer" and the layer's number + 1.
constexpr const char* UnnamedLayerItemName = "Layer";
// Object names are cut to this many bytes, which leaves room for a number and the extension within the
// 255 bytes a file name may have.
constexpr size_t MaxObjectNameBytes = 200;

std::string ObjectStrippedName(const NZynNode* node) {
    NString text(node->GetName());
    StripKindPrefix(text);
    return std::string(text.Buffer(), size_t(text.GetLen()));
}

// An object name from a file made one harmless file-name component: separators and control characters
// become "_", the name is cut (never inside a UTF-8 character), and "", "." and ".." become "_".
std::string MakeObjectFileComponent(std::string_view name) {
    std::string text(name);
    for (char& c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '/' || byte == '\\' || byte < 0x20 || byte == 0x7F) {
            c = '_';
        }
    }
    if (text.size() > MaxObjectNameBytes) {
        size_t cut = MaxObjectNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text.resize(cut);
    }
    if (text.empty() || text == "." || text == "..") {
        text = "_";
    }
    return text;
}

// A mesh node of the run with the parts of its name.
struct ObjectMeshEntry {
    NZynNode* node = nullptr;
    std::string strippedName;
    // The object name when the node starts a group (the whole name without ":"), the key by which it joins
    // a group (empty without ":"), and the layer names in either case.
    std::string objectName;
    std::string joinKey;
    std::string startLayer;
    std::string joinLayer;
};

ObjectMeshEntry MakeObjectMeshEntry(NZynNode* node) {
    ObjectMeshEntry entry;
    entry.node = node;
    entry.strippedName = ObjectStrippedName(node);
    const size_t colon = entry.strippedName.find(':');
    if (colon == std::string::npos) {
        entry.objectName = entry.strippedName;
        entry.joinLayer = entry.strippedName;
    } else {
        entry.objectName = entry.strippedName.substr(0, colon);
        entry.joinKey = entry.objectName;
        entry.startLayer = entry.strippedName.substr(colon + 1);
        entry.joinLayer = entry.startLayer;
    }
    return entry;
}

// Names made unique by "_2", "_3" ...; each base remembers the next number to try.
class ObjectNameSet {
public:
    std::string MakeUnique(const std::string& base) {
        if (taken.insert(base).second) {
            return base;
        }
        int& next = nextNumber.try_emplace(base, 2).first->second;
        for (;;) {
            std::string candidate = base + "_" + std::to_string(next++);
            if (taken.insert(candidate).second) {
                return candidate;
            }
        }
    }

private:
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, int> nextNumber;
};

// True when nothing but a regular file (or nothing) has the name: a symbolic link, a folder, a FIFO or a
// device is never written through.
bool IsWritableObjectPath(const char* path) {
    struct stat status;
    if (::lstat(path, &status) != 0) {
        return true; // absent (or unreachable: creating it reports why)
    }
    return S_ISREG(status.st_mode);
}

} // namespace

int SceneImporter::WriteObjectFiles(const char* sceneFolder) {
    std::vector<ObjectMeshEntry> entries;
    entries.reserve(meshNodes.size());
    for (NZynNode* node : meshNodes) {
        NZynNodeAttribute* attribute = node != nullptr ? node->GetNodeAttribute() : nullptr;
        if (attribute != nullptr && attribute->GetAttributeType() == AttributeTypeMesh) {
            entries.push_back(MakeObjectMeshEntry(node));
        }
    }
    // The later nodes by the object name they join, in order.
    std::unordered_map<std::string, std::vector<size_t>> joiners;
    for (size_t i = 0; i < entries.size(); ++i) {
        joiners[entries[i].joinKey].push_back(i);
    }

    // No object file goes through a link: the folder is refused as a whole, with one warning naming it
    // (a silent import's folder is made in the configured object path, which is looked at too).
    if (!entries.empty()) {
        const std::string link = LinkedObjectFolder(objectFolder.Buffer(), !interactive);
        if (!link.empty()) {
            NString text(UnwritableObjectFolderWarning);
            text += objectFolder;
            text += ": ";
            text += link.c_str();
            text += " is a symbolic link";
            ShowWarning(text);
            return 0;
        }
    }

    std::vector<bool> used(entries.size(), false);
    std::vector<bool> loaded(entries.size(), false);
    ObjectNameSet objectNames;
    // One builder writes every file: its working arrays are kept from one object to the next.
    LwoObjectBuilder builder;
    builder.SetFolder(sceneFolder);
    builder.SetMessages(messageFunctions);
    std::vector<size_t> group;
    std::vector<NZynMesh*> meshes;
    std::vector<NString> layerNames;
    int result = 1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (used[i]) {
            continue;
        }
        // Every node before i is in a group already, so the unused joiners are the later ones.
        group.assign(1, i);
        used[i] = true;
        layerNames.assign(1, NString(entries[i].startLayer.c_str(), int(entries[i].startLayer.size())));
        auto found = joiners.find(entries[i].objectName);
        if (found != joiners.end()) {
            for (size_t j : found->second) {
                if (!used[j]) {
                    used[j] = true;
                    group.push_back(j);
                    layerNames.emplace_back(entries[j].joinLayer.c_str(), int(entries[j].joinLayer.size()));
                }
            }
            joiners.erase(found);
        }

        // The file's name, and the nodes named as Layout will name the items of the file.
        const std::string objectName = objectNames.MakeUnique(MakeObjectFileComponent(entries[i].objectName));
        meshes.clear();
        for (size_t k = 0; k < group.size(); ++k) {
            ObjectMeshEntry& entry = entries[group[k]];
            std::string itemName = objectName;
            if (group.size() > 1) {
                itemName += ':';
                itemName += layerNames[k].IsEmpty() ? UnnamedLayerItemName + std::to_string(k + 1)
                                                    : std::string(layerNames[k].Buffer());
            }
            if (itemName != entry.strippedName) {
                NString name(entry.node->GetNamePrefix());
                name += itemName.c_str();
                entry.node->SetName(name);
            }
            meshes.push_back(static_cast<NZynMesh*>(entry.node->GetNodeAttribute()));
        }
        NString path(objectFolder);
        path += objectName.c_str();
        path += ObjectFileExtension;

        bool written = false;
        if (IsWritableObjectPath(path)) {
            written = builder.Build(meshes, path, layerNames) == LwoObjectBuilder::ResultWritten;
        }
        if (!written) {
            NString text(UnwritableObjectWarning);
            text += path;
            ShowWarning(text);
            result = 0;
            continue;
        }
        if (!commands.SendName(CommandLoadObject, path.Buffer())) {
            result = 0; // the sender has warned
            continue;
        }
        for (size_t k : group) {
            loaded[k] = true;
        }
    }

    // The items of the loaded objects, under the nodes' names as they are now.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!loaded[i]) {
            continue; // no object was loaded for it
        }
        NZynNode* node = entries[i].node;
        NString name(node->GetName());
        StripKindPrefix(name);
        LwItemId item = FindItem(name, LwItemObject, LwItemNone);
        if (item == LwItemNone) {
            item = IdentifyItem(node, LwItemObject, LwItemNone);
            name = node->GetName();
            StripKindPrefix(name);
        }
        if (item != LwItemNone) {
            itemNames.Add(name, item, false);
        }
    }
    return result;
}

} // namespace zyn
