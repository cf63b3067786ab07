// NZynObjectName, the name pair {initial name, current name} of every named scene object, and the one rule
// by which names get the prefix of their object's kind ("Model::", "Material::" ...).
#pragma once

#include "foundation/nstring.h"

#include <memory>
#include <string_view>

namespace zyn {

// The kinds of named objects. Kinds share a prefix where the table below says so (gobos and videos, actors
// and characters, both poses); generic nodes and deformers have none.
enum NZynObjectKind : int {
    ObjectKindNode = 1,
    ObjectKindTexture = 2,
    ObjectKindMaterial = 3,
    ObjectKindGobo = 4,
    ObjectKindVideo = 5,
    ObjectKindActor = 6,
    ObjectKindMarkerSet = 7,
    ObjectKindCharacter = 8,
    ObjectKindCharacterPose = 9,
    ObjectKindGenericNode = 10,
    ObjectKindPose = 11,
    ObjectKindControlSetPlug = 12,
};

class NZynObjectName {
public:
    NZynObjectName() = default;
    // Both names are the text, unchanged.
    // Memory refused to the copy of the text leaves the pair invalid (see IsValid), the refusal noted.
    explicit NZynObjectName(const char* text);
    NZynObjectName(const NZynObjectName& other);
    NZynObjectName& operator=(const NZynObjectName& other);
    NZynObjectName(NZynObjectName&&) noexcept = default;
    NZynObjectName& operator=(NZynObjectName&&) noexcept = default;
    ~NZynObjectName() = default;

    // Both names.
    void Set(const char* text) {
        currentName = text;
        initialName.reset();
    }
    // The current name only. Without memory for the new name or to keep the initial name apart, nothing
    // changes (the refusal noted).
    void SetName(const char* text);
    const char* GetName() const { return currentName; }
    const char* GetInitialName() const { return initialName != nullptr ? *initialName : currentName; }
    bool IsNameUnchanged() const { return initialName == nullptr || *initialName == currentName; }
    // False when memory refused a name its text was copied into.
    bool IsValid() const {
        return currentName.IsValid() && (initialName == nullptr || initialName->IsValid());
    }

private:
    NString currentName;
    // The initial name, kept apart only while it differs from the current one.
    std::unique_ptr<NString> initialName;
};

const char* GetNamePrefixForKind(int kind);
// True for the prefix of an object kind ("Model::", "Material::" ...) and for the deformer prefixes.
bool IsClassPrefix(std::string_view text);
// The name without its first part when that part is the given prefix or a class prefix ("Texture::Wood"
// gives "Wood"); "Name" when that leaves nothing. Any other "::" belongs to the name: "Left::Hand" and
// "Right::Hand" stay two names.
std::string_view BareName(std::string_view prefix, std::string_view name);
// The prefix followed by the bare name. A null name counts as "", a null prefix as none. Invalid (see
// NString::IsValid) when memory refuses the text (the refusal noted) or it would exceed INT_MAX bytes.
NString MakePrefixedName(const char* prefix, const char* name);
// The full name to make or look up an object of the kind by, for a name read from a file: the kind's prefix
// before the whole name ("Model::" + "Left::Hand"), which the object manager takes as the prefix, so that a
// "::" of the name is kept. A null name counts as "".
NString KindPrefixedName(int kind, const char* name);
// The text after the last ':' of the name; the whole text without ':'.
NString StripNamePrefix(const char* name);
// "SubDeformer::" for the deformer type "Cluster" (any case), "Deformer::" for every other type.
const char* GetDeformerNamePrefix(const char* deformerType);

} // namespace zyn
