// NZynCharacterPose: a copy of a character together with a copy of the node tree it drives, kept apart from
// the scene in a private scene of its own: the copied nodes below that scene's root and one character
// "PoseCharacter".
#pragma once

#include "scene/namedobject.h"
#include "scene/objectname.h"

namespace zyn {

class NZynCharacter;
class NZynNode;
class NZynScene;

class NZynCharacterPose : public NZynNamedObject {
public:
    // The name is the full name as it stands. Makes the private scene through the manager and runs Reset.
    // Without a manager (or when the manager makes no scene) the pose has neither scene, root nor character.
    NZynCharacterPose(NZynObjectManager* manager, const char* name);
    NZynCharacterPose(const NZynCharacterPose&) = delete;
    // Names, then a copy of the other's tree beside what this pose holds, then the other's character onto
    // this one with its nodes matched by full name below this pose's root. A pose assigned to itself stays
    // as it is. Memory refused to the names or to a part of the tree (noted) leaves the pose as it was.
    NZynCharacterPose& operator=(const NZynCharacterPose& other);
    // The manager destroys the private scene with every node in it. The pose must go before its manager.
    ~NZynCharacterPose() override;

    int GetObjectKind() const override { return ObjectKindCharacterPose; }

    // The private scene emptied (no node below the root), then a new character "Constraint::PoseCharacter".
    void Reset();
    // The private scene, owned by the pose: only the pose destroys it.
    NZynScene* GetScene() const { return scene; }
    // The private scene's root node.
    NZynNode* GetRootNode() const;
    // The private scene's first character.
    NZynCharacter* GetCharacter() const;

    // Below the destination parent, a copy (NZynNode::Copy) of every node below the source parent, named
    // like it, in the same depth-first child order, on a stack of its own. A copy whose source looks at a
    // node of the copied tree looks at that node's copy. Nothing is removed first. Memory refused to a part
    // (noted) leaves the copy short of it.
    void CopyNodes(NZynNode* sourceParent, NZynNode* destinationParent);
    // The source's input unchanged; its links with a node, its parameters by name, control-set type, lock
    // flags, set links, set effectors and pivot 1, each node replaced by the node of the same full name below
    // the destination root.
    static void CopyCharacter(const NZynCharacter* source, NZynCharacter* destination,
                              NZynNode* destinationRoot);

private:
    NZynScene* scene = nullptr;
};

}  // namespace zyn
