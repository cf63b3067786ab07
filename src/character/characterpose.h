// NZynCharacterPose: a copy of a character together with a copy of the node tree it drives, kept apart from
// the scene: a private root node with the copied nodes below it and one character "PoseCharacter".
#pragma once

#include "scene/namedobject.h"
#include "scene/objectname.h"

class NZynCharacter;
class NZynNode;

class NZynCharacterPose : public NZynNamedObject {
public:
    // The name is the full name as it stands. Makes the private root and runs Reset. Without a manager the
    // pose has neither root nor character.
    NZynCharacterPose(NZynObjectManager* manager, const char* name);
    NZynCharacterPose(const NZynCharacterPose&) = delete;
    // Names, then a copy of the other's tree beside what this pose holds, then the other's character onto
    // this one with its nodes matched by full name below this pose's root. A pose assigned to itself stays
    // as it is.
    NZynCharacterPose& operator=(const NZynCharacterPose& other);
    // The character, then the root with every node below it. The pose must go before its manager.
    ~NZynCharacterPose() override;

    int GetObjectKind() const override { return ObjectKindCharacterPose; }

    // No node below the root; a new character "Constraint::PoseCharacter".
    void Reset();
    NZynNode* GetRootNode() const { return root; }
    NZynCharacter* GetCharacter() const { return character; }

    // Below the destination parent, a new node for every node below the source parent, named like it, in the
    // same depth-first child order, on a stack of its own. Nothing is removed first.
    void CopyNodes(NZynNode* sourceParent, NZynNode* destinationParent);
    // The source's input unchanged; its links with a node, its parameters by name, control-set type, lock
    // flags, set links, set effectors and pivot 1, each node replaced by the node of the same full name below
    // the destination root.
    static void CopyCharacter(const NZynCharacter* source, NZynCharacter* destination,
                              NZynNode* destinationRoot);

private:
    void DestroyCharacter();

    NZynNode* root = nullptr;
    NZynCharacter* character = nullptr;
};
