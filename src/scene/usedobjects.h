// The materials, textures and videos that nodes use through their holders' connections, and how their
// registrations follow a moved subtree. A registration is held for the scene as a whole (connecting an
// object to a second node of the scene adds nothing), so a move releases it from the old registry only when
// no node left there uses the object, and registers it in the new one unless an object of that full name is
// listed there already.
#pragma once

#include "foundation/blockarray.h"

namespace zyn {

class NZynNamedObject;
class NZynNode;
class NZynSceneRegistry;

// Appends to used the materials and textures connected to the nodes, and the textures' videos, each once, in
// the order met. False, with the refusal noted and used holding the objects met before it, when memory is
// refused.
bool CollectUsedObjects(NBlockArray<NZynNode*>& nodes, NBlockArray<NZynNamedObject*>& used);
// The nodes have moved from source to target (either may be null; their registry links are set already):
// an object no node of the source uses any more is released there once, and one the target does not list
// (by object or by full name) is added there.
void MoveUsedObjects(NBlockArray<NZynNode*>& moved, NZynSceneRegistry* source, NZynSceneRegistry* target);

}  // namespace zyn
