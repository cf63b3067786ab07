// The character pose: its private scene and character, and the copy of a tree and a character into it.
#include "character/characterpose.h"

#include "character/character.h"
#include "foundation/memoryrefusal.h"
#include "scene/node.h"
#include "scene/nodeproperties.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

#include <cstdint>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zyn {

namespace {

constexpr const char* PoseCharacterName = "PoseCharacter";

// The nodes below a root by full name, each name answered by its first node in depth-first child order (the
// node a recursive FindChild finds), read once on the first lookup instead of one walk per lookup.
class NodesByName {
public:
    explicit NodesByName(NZynNode* root) : root(root) {}

    // The node of the same full name below the root (any depth); null for none.
    NZynNode* Match(const NZynNode* node) {
        if (root == nullptr || node == nullptr) {
            return nullptr;
        }
        if (!read && !Read()) {
            return root->FindChild(node->GetName(), true, false);
        }
        // The name the search compares: the node prefix in front of the name without its own prefix.
        NString full = MakePrefixedName(GetNamePrefixForKind(ObjectKindNode), node->GetName());
        const auto found =
            byName.find(std::string_view(full.Buffer(), static_cast<std::size_t>(full.GetLen())));
        return found != byName.end() ? found->second : nullptr;
    }

private:
    // False when memory is refused: the lookups then walk the tree each time.
    bool Read() {
        try {
            std::vector<NZynNode*> stack;
            for (int i = root->GetChildCount() - 1; i >= 0; --i) {
                if (NZynNode* child = root->GetChild(i)) {
                    stack.push_back(child);
                }
            }
            while (!stack.empty()) {
                NZynNode* node = stack.back();
                stack.pop_back();
                byName.emplace(std::string_view(node->GetName()), node);
                for (int i = node->GetChildCount() - 1; i >= 0; --i) {
                    if (NZynNode* child = node->GetChild(i)) {
                        stack.push_back(child);
                    }
                }
            }
        } catch (const std::bad_alloc&) {
            byName.clear();
            return false;
        }
        read = true;
        return true;
    }

    NZynNode* root;
    bool read = false;
    std::unordered_map<std::string_view, NZynNode*> byName;
};

} // namespace

NZynCharacterPose::NZynCharacterPose(NZynObjectManager* manager, const char* name)
    : NZynNamedObject(manager, name) {
    if (manager != nullptr) {
        scene = manager->CreateScene();
    }
    Reset();
}

NZynCharacterPose::~NZynCharacterPose() {
    if (scene != nullptr) {
        // The scene deletes its character first, then the manager destroys the root and every node below.
        GetObjectManager()->DestroyScene(scene, true);
        scene = nullptr;
    }
}

NZynNode* NZynCharacterPose::GetRootNode() const {
    return scene != nullptr ? scene->GetRootNode() : nullptr;
}

NZynCharacter* NZynCharacterPose::GetCharacter() const {
    return scene != nullptr ? scene->GetCharacter(0) : nullptr;
}

void NZynCharacterPose::Reset() {
    if (scene == nullptr) {
        return;
    }
    scene->Clear();
    scene->CreateCharacter(PoseCharacterName);
}

NZynCharacterPose& NZynCharacterPose::operator=(const NZynCharacterPose& other) {
    if (this == &other) {
        return *this;
    }
    // The names are copied aside first and taken last: memory refused to their copy (noted) leaves the
    // pose as it was.
    const std::uint64_t refusedBefore = MemoryRefusalCount();
    NZynObjectName names(other.GetObjectName());
    if (MemoryRefusalCount() != refusedBefore || !names.IsValid()) {
        if (MemoryRefusalCount() == refusedBefore) {
            NoteMemoryRefusal();
        }
        return *this;
    }
    NZynNode* root = GetRootNode();
    const int kept = root != nullptr ? root->GetChildCount() : 0;
    CopyNodes(other.GetRootNode(), root);
    if (MemoryRefusalCount() != refusedBefore) {
        // A tree memory cut short (noted) is taken out again: the pose keeps only what it held.
        NZynObjectManager* manager = GetObjectManager();
        for (int i = root != nullptr ? root->GetChildCount() - 1 : -1; i >= kept; --i) {
            manager->DestroyNode(root->GetChild(i), true);
        }
        return *this;
    }
    CopyCharacter(other.GetCharacter(), GetCharacter(), root);
    TakeNames(std::move(names));
    return *this;
}

void NZynCharacterPose::CopyNodes(NZynNode* sourceParent, NZynNode* destinationParent) {
    NZynObjectManager* manager = GetObjectManager();
    if (manager == nullptr || sourceParent == nullptr || destinationParent == nullptr) {
        return;
    }
    // One frame per level being copied: the source node, its copy, the next child to copy and the child
    // count when the frame began (copies joining a node of the source tree are not copied again). Nodes are
    // made in depth-first child order; each copy joins its parent when its own subtree is complete, so that
    // no node is added below a deep chain (adding checks the new parent's ancestors) and each top copy
    // joins the destination's scene in one move.
    struct Frame {
        NZynNode* source;
        NZynNode* destination;
        int next;
        int end;
    };
    std::vector<Frame> frames;
    // Every source with its copy, for the look-at targets once the tree is complete.
    std::vector<std::pair<NZynNode*, NZynNode*>> copies;
    bool targets = false;
    // A copy was destroyed with its subtree: the list of copies names nodes that are gone.
    bool dropped = false;
    // A copy not yet on the stack, given back if the stack cannot take it.
    NZynNode* loose = nullptr;
    try {
        frames.push_back(Frame{sourceParent, destinationParent, 0, sourceParent->GetChildCount()});
        while (!frames.empty()) {
            Frame& frame = frames.back();
            if (frame.next >= frame.end) {
                NZynNode* done = frame.destination;
                frames.pop_back();
                if (!frames.empty() && !frames.back().destination->AddChild(done)) {
                    // Memory refused the move (noted): the copy is under no parent and goes.
                    manager->DestroyNode(done, true);
                    dropped = true;
                }
                continue;
            }
            NZynNode* child = frame.source->GetChild(frame.next++);
            if (child == nullptr) {
                continue;
            }
            NZynNode* copy = manager->CreateNode(child->GetName());
            if (copy == nullptr) {
                continue;
            }
            loose = copy;
            copy->Copy(*child);
            targets = targets || child->GetTarget() != nullptr;
            // The reference to the back frame is not used past this point: the push may move it.
            frames.push_back(Frame{child, copy, 0, child->GetChildCount()});
            loose = nullptr;
            copies.emplace_back(child, copy);
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        if (loose != nullptr) {
            manager->DestroyNode(loose, true);
        }
        // What was copied joins the tree: no copy is left outside the destination.
        while (frames.size() > 1) {
            NZynNode* done = frames.back().destination;
            frames.pop_back();
            if (!frames.back().destination->AddChild(done)) {
                manager->DestroyNode(done, true);
                dropped = true;
            }
        }
    }
    if (!targets || dropped) {
        return;
    }
    // A copy looks at the copy of its source's target when that target was copied too (a copy that memory
    // refused leaves the copies looking at its source).
    try {
        std::unordered_map<NZynNode*, NZynNode*> copyOf;
        copyOf.reserve(copies.size());
        for (const auto& [source, copy] : copies) {
            copyOf.emplace(source, copy);
        }
        for (const auto& [source, copy] : copies) {
            NZynNode* target = source->GetTarget();
            const auto mapped = target != nullptr ? copyOf.find(target) : copyOf.end();
            if (mapped == copyOf.end()) {
                continue;
            }
            NPropertyObjectList& lookAt = copy->GetNodeProperties()->lookAtProperty;
            lookAt.Remove(target->GetNodeProperties());
            copy->SetTarget(mapped->second);
        }
    } catch (const std::bad_alloc&) {
        // The copies keep their sources' targets (noted).
        NoteMemoryRefusal();
    }
}

void NZynCharacterPose::CopyCharacter(const NZynCharacter* source, NZynCharacter* destination,
                                      NZynNode* destinationRoot) {
    if (source == nullptr || destination == nullptr || source == destination) {
        return;
    }
    destination->SetInput(source->GetInputType(), source->GetInputObject());
    NodesByName nodes(destinationRoot);

    NZynCharacterLink link;
    for (int id = 0; id < CharacterLinkIdCount; ++id) {
        if (!source->GetLink(id, &link) || link.object == nullptr) {
            continue;
        }
        NZynNode* match = nodes.Match(link.object);
        if (match == nullptr) {
            continue;
        }
        NZynCharacterLink copy;
        copy.object = match;
        copy.translationOffset = link.translationOffset;
        copy.rotationOffset = link.rotationOffset;
        copy.scalingOffset = link.scalingOffset;
        destination->SetLink(id, copy, true);
    }

    destination->GetParameters().CopyByName(source->GetParameters());

    const NZynControlSet& from = source->GetControlSet();
    NZynControlSet& to = destination->GetControlSet();
    to.SetType(from.GetType());
    to.SetLockTransform(from.GetLockTransform());
    to.SetLockPick(from.GetLockPick());
    NZynControlSetLink setLink;
    for (int id = 0; id < CharacterLinkIdCount; ++id) {
        if (!from.GetLink(id, &setLink)) {
            continue;
        }
        if (setLink.node != nullptr) {
            setLink.node = nodes.Match(setLink.node);
        }
        to.SetLink(id, setLink);
    }
    NZynControlSetEffector effector;
    for (int index = 0; index < ControlSetEffectorCount; ++index) {
        if (!from.GetEffector(index, &effector)) {
            continue;
        }
        NZynNode* match = nodes.Match(effector.node);
        if (match != nullptr) {
            effector.node = match;
            to.SetEffector(index, effector);
        }
    }
    for (int index = 0; index < ControlSetEffectorCount; ++index) {
        NZynNode* pivot = nullptr;
        if (!from.GetEffectorAux(index, &pivot, 1)) {
            continue;
        }
        NZynNode* match = nodes.Match(pivot);
        if (match != nullptr) {
            to.SetEffectorAux(index, match, 1);
        }
    }
}

} // namespace zyn
