// The character pose: its private root and character, and the copy of a tree and a character into it.
#include "character/characterpose.h"

#include "character/character.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

#include <new>
#include <vector>

namespace {

constexpr const char* PoseRootName = "Scene";
constexpr const char* PoseCharacterName = "Constraint::PoseCharacter";

// The node of the same full name below the root (any depth); null for none.
NZynNode* Match(NZynNode* root, const NZynNode* node) {
    if (root == nullptr || node == nullptr) {
        return nullptr;
    }
    return root->FindChild(node->GetName(), true, false);
}

} // namespace

NZynCharacterPose::NZynCharacterPose(NZynObjectManager* manager, const char* name)
    : NZynNamedObject(manager, name) {
    if (manager != nullptr) {
        root = manager->CreateNode(PoseRootName);
    }
    Reset();
}

NZynCharacterPose::~NZynCharacterPose() {
    DestroyCharacter();
    if (root != nullptr) {
        GetObjectManager()->DestroyNode(root, true);
        root = nullptr;
    }
}

void NZynCharacterPose::DestroyCharacter() {
    if (character != nullptr) {
        character->PreDestroy();
        delete character;
        character = nullptr;
    }
}

void NZynCharacterPose::Reset() {
    DestroyCharacter();
    NZynObjectManager* manager = GetObjectManager();
    if (manager == nullptr || root == nullptr) {
        return;
    }
    while (root->GetChildCount() > 0) {
        NZynNode* child = root->GetChild(root->GetChildCount() - 1);
        if (child == nullptr || !manager->DestroyNode(child, true)) {
            break;
        }
    }
    character = new (std::nothrow) NZynCharacter(manager, PoseCharacterName);
}

NZynCharacterPose& NZynCharacterPose::operator=(const NZynCharacterPose& other) {
    if (this == &other) {
        return *this;
    }
    CopyName(&other);
    CopyNodes(other.root, root);
    CopyCharacter(other.character, character, root);
    return *this;
}

void NZynCharacterPose::CopyNodes(NZynNode* sourceParent, NZynNode* destinationParent) {
    NZynObjectManager* manager = GetObjectManager();
    if (manager == nullptr || sourceParent == nullptr || destinationParent == nullptr) {
        return;
    }
    // One frame per level being copied: the source node, its copy and the next child to copy. Nodes are
    // made in depth-first child order; each copy joins its parent when its own subtree is complete, so that
    // no node is added below a deep chain (adding checks the new parent's ancestors).
    struct Frame {
        NZynNode* source;
        NZynNode* destination;
        int next;
    };
    std::vector<Frame> frames;
    frames.push_back(Frame{sourceParent, destinationParent, 0});
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next >= frame.source->GetChildCount()) {
            NZynNode* done = frame.destination;
            frames.pop_back();
            if (!frames.empty()) {
                frames.back().destination->AddChild(done);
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
        // The reference to the back frame is not used past this point: the push may move it.
        frames.push_back(Frame{child, copy, 0});
    }
}

void NZynCharacterPose::CopyCharacter(const NZynCharacter* source, NZynCharacter* destination,
                                      NZynNode* destinationRoot) {
    if (source == nullptr || destination == nullptr || source == destination) {
        return;
    }
    destination->SetInput(source->GetInputType(), source->GetInputObject());

    NZynCharacterLink link;
    for (int id = 0; id < CharacterLinkIdCount; ++id) {
        if (!source->GetLink(id, &link) || link.object == nullptr) {
            continue;
        }
        NZynNode* match = Match(destinationRoot, link.object);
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
            setLink.node = Match(destinationRoot, setLink.node);
        }
        to.SetLink(id, setLink);
    }
    NZynControlSetEffector effector;
    for (int index = 0; index < ControlSetEffectorCount; ++index) {
        if (!from.GetEffector(index, &effector)) {
            continue;
        }
        NZynNode* match = Match(destinationRoot, effector.node);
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
        NZynNode* match = Match(destinationRoot, pivot);
        if (match != nullptr) {
            to.SetEffectorAux(index, match, 1);
        }
    }
}
