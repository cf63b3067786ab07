// NZynCharacterLink: one of a character's 191 links: the node that plays it, a template name, three offsets
// and the character holder's property for that link.
#pragma once

#include "foundation/nstring.h"
#include "foundation/vector.h"

namespace zyn {

class NPropertyObjectList;
class NZynNode;

class NZynCharacterLink {
public:
    NZynCharacterLink() = default;
    // Starts from the defaults, then assigns: a copy has no link property.
    NZynCharacterLink(const NZynCharacterLink& other) { *this = other; }
    // Object, template name and offsets; the target keeps its own link property.
    NZynCharacterLink& operator=(const NZynCharacterLink& other);

    // All defaults, the link property included.
    void Reset();
    // Set: a node or a non-empty template name.
    bool IsSet() const { return object != nullptr || !templateName.IsEmpty(); }

    NZynNode* object = nullptr;
    NString templateName;
    NZynVector4 translationOffset{0.0, 0.0, 0.0, 1.0};
    NZynVector4 rotationOffset{0.0, 0.0, 0.0, 1.0};
    NZynVector4 scalingOffset{1.0, 1.0, 1.0, 1.0};
    // Not owned; given by the character's property holder.
    NPropertyObjectList* linkProperty = nullptr;
};

}  // namespace zyn
