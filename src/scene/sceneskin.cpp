// The scene's skins in both forms: geometry clusters turned into a skin deformer with one cluster
// sub-deformer per cluster, connected to the skinned node and the bones, before a scene file is written; and
// the sub-deformers' data and connections turned back into clusters after one is read.
#include "attributes/cluster.h"
#include "attributes/deformer.h"
#include "attributes/geometry.h"
#include "foundation/memoryrefusal.h"
#include "objectmodel/property.h"
#include "scene/node.h"
#include "scene/nodeproperties.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace zyn {

namespace {

constexpr const char* SkinNamePrefix = "Deformer::Skin ";
constexpr const char* ClusterNamePrefix = "SubDeformer::Cluster ";
constexpr const char* AssociateModelProperty = "SrcModelReference";

// The node's full name behind its first "::" (the whole name without one).
std::string NameBehindPrefix(const NZynNode* node) {
    const char* name = node->GetName();
    const char* separator = std::strstr(name, "::");
    return separator != nullptr ? std::string(separator + 2) : std::string(name);
}

// The geometry of a node of the registry; null for a node without one.
NZynGeometry* GeometryOf(NZynNode* node) {
    return node != nullptr ? AsGeometry(node->GetNodeAttribute()) : nullptr;
}

// The node of the plug's first connection to a node holder, sources before destinations (the plug's view of
// the node class); null without one.
NZynNode* FirstConnectedNode(NPlug* plug) {
    if (plug == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < plug->GetSourceCount(); ++i) {
        if (NZynNode* node = NZynNodeProperties::NodeOf(plug->GetSource(i))) {
            return node;
        }
    }
    for (int i = 0; i < plug->GetDestinationCount(); ++i) {
        if (NZynNode* node = NZynNodeProperties::NodeOf(plug->GetDestination(i))) {
            return node;
        }
    }
    return nullptr;
}

// Names of the cluster sub-deformers: "SubDeformer::Cluster <link>", then " 1", " 2" ... while the registry
// holds a deformer of that name. Names only join the registry while one pass runs, so each base name's search
// goes on from where its last one stopped instead of from 1.
class SubDeformerNames {
public:
    explicit SubDeformerNames(NZynSceneRegistry& registry) : registry(registry) {}

    // False when memory is refused.
    bool Next(const NZynNode* link, std::string& out) {
        try {
            std::string base = ClusterNamePrefix + NameBehindPrefix(link);
            int& counter = nextCounter[base];
            out = base;
            if (counter == 0) {
                if (registry.FindDeformer(out.c_str()) == nullptr) {
                    return true;
                }
                counter = 1;
            }
            char suffix[16];
            for (;; ++counter) {
                std::snprintf(suffix, sizeof suffix, " %d", counter);
                out.assign(base).append(suffix);
                if (registry.FindDeformer(out.c_str()) == nullptr) {
                    return true;
                }
            }
        } catch (const std::bad_alloc&) {
            NoteMemoryRefusal();
            return false;
        }
    }

private:
    NZynSceneRegistry& registry;
    // The counter each base name's next search starts from; 0 while the base name itself was free.
    std::unordered_map<std::string, int> nextCounter;
};

} // namespace

int NZynScene::CreateDeformersFromClusters() {
    if (registry == nullptr || manager == nullptr) {
        return 0;
    }
    // What the pass makes is kept whole or not at all: memory refused to a part (noted) destroys every
    // deformer made so far, so the scene stays as it was.
    const std::uint64_t refusedBefore = MemoryRefusalCount();
    std::vector<NZynDeformer*> made;
    bool whole = true;
    try {
        SubDeformerNames names(*registry);
        std::string name;
        for (int n = 0; whole && n < registry->GetNodeCount(); ++n) {
            NZynNode* node = registry->GetNode(n);
            NZynGeometry* geometry = GeometryOf(node);
            if (geometry == nullptr || geometry->GetClusterCount() == 0) {
                continue;
            }
            made.reserve(made.size() + 1 + static_cast<std::size_t>(geometry->GetClusterCount()));
            name.assign(SkinNamePrefix).append(NameBehindPrefix(node));
            // The full name goes in, so a node name holding "::" itself keeps it.
            NZynDeformer* skin = manager->CreateDeformer(name.c_str(), "Skin");
            if (skin == nullptr) {
                whole = false;
                break;
            }
            made.push_back(skin);
            skin->SetSceneRegistry(registry);
            node->GetNodeProperties()->ConnectSrc(skin->GetProperties(), 0);

            for (int c = 0; whole && c < geometry->GetClusterCount(); ++c) {
                NZynCluster* cluster = geometry->GetCluster(c);
                NZynNode* link = cluster != nullptr ? cluster->GetLink() : nullptr;
                if (link == nullptr) {
                    continue;
                }
                NZynDeformer* sub =
                    names.Next(link, name) ? manager->CreateDeformer(name.c_str(), "Cluster") : nullptr;
                if (sub == nullptr) {
                    whole = false;
                    break;
                }
                made.push_back(sub);
                sub->SetSceneRegistry(registry);
                sub->SetFromCluster(cluster);
                NObject* holder = sub->GetProperties();
                holder->ConnectSrc(link->GetNodeProperties(), 0);
                if (NZynNode* associate = cluster->GetAssociateModel()) {
                    if (NProperty* reference = holder->FindProperty(AssociateModelProperty)) {
                        reference->ConnectSrc(associate->GetNodeProperties(), 0);
                    }
                }
                skin->GetProperties()->ConnectSrc(holder, 0);
            }
        }
    } catch (const std::bad_alloc&) {
        whole = false;
    }
    if (!whole || MemoryRefusalCount() != refusedBefore) {
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            manager->DestroyDeformer(*it);
        }
        if (MemoryRefusalCount() == refusedBefore) {
            NoteMemoryRefusal();
        }
    }
    return registry->GetDeformerCount(NZynDeformer::DeformerSkin);
}

int NZynScene::CreateClustersFromDeformers() {
    if (registry == nullptr || manager == nullptr) {
        return 0;
    }
    // The clusters are kept whole or not at all: memory refused to a part (noted) takes every cluster made
    // so far out of its geometry and destroys it, so the scene stays as it was.
    struct Added {
        NZynGeometry* geometry;
        int index;
        NZynCluster* cluster;
    };
    const std::uint64_t refusedBefore = MemoryRefusalCount();
    std::vector<Added> added;
    bool whole = true;
    try {
        // Walked by position over the whole list: each step is a cursor move, not a search by type.
        for (int d = 0; whole && d < registry->GetDeformerCount(); ++d) {
            NZynDeformer* skin = registry->GetDeformer(d);
            if (skin == nullptr || skin->GetDeformerType() != NZynDeformer::DeformerSkin) {
                continue;
            }
            NObject* skinHolder = skin->GetProperties();
            for (int g = 0; whole && g < skinHolder->GetDestinationCount(); ++g) {
                NZynGeometry* geometry =
                    GeometryOf(NZynNodeProperties::NodeOf(skinHolder->GetDestination(g)));
                if (geometry == nullptr) {
                    continue;
                }
                // The skin's connections to deformer holders whose deformer is a cluster sub-deformer.
                for (int s = 0; whole && s < skinHolder->GetSourceCount(); ++s) {
                    NZynDeformer* sub = NZynDeformerProperties::DeformerOf(skinHolder->GetSource(s));
                    if (sub == nullptr || sub->GetDeformerType() != NZynDeformer::DeformerCluster) {
                        continue;
                    }
                    added.reserve(added.size() + 1);
                    NZynCluster* cluster = manager->CreateCluster();
                    if (cluster == nullptr) {
                        whole = false;
                        break;
                    }
                    cluster->SetFromDeformer(sub);
                    NObject* holder = sub->GetProperties();
                    if (NZynNode* link = FirstConnectedNode(holder)) {
                        cluster->SetLink(link);
                    }
                    if (NZynNode* associate =
                            FirstConnectedNode(holder->FindProperty(AssociateModelProperty))) {
                        cluster->SetAssociateModel(associate);
                    }
                    const int index = geometry->AddCluster(cluster);
                    if (index < 0) {
                        manager->DestroyCluster(cluster);
                        whole = false;
                        break;
                    }
                    added.push_back({geometry, index, cluster});
                }
            }
        }
    } catch (const std::bad_alloc&) {
        whole = false;
    }
    if (!whole || MemoryRefusalCount() != refusedBefore) {
        for (auto it = added.rbegin(); it != added.rend(); ++it) {
            it->geometry->RemoveCluster(it->index);
            manager->DestroyCluster(it->cluster);
        }
        if (MemoryRefusalCount() == refusedBefore) {
            NoteMemoryRefusal();
        }
    }
    return registry->GetDeformerCount(NZynDeformer::DeformerSkin);
}

} // namespace zyn
