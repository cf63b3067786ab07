// The kind prefixes and the prefixed-name rule.
#include "scene/objectname.h"

#include "foundation/memoryrefusal.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace zyn {

// Pairs an object's current name with the name it started with, and adds or strips the kind
// prefixes of full names. A null initialName means both names agree: SetName fills it at the first
// differing name and drops it once the names meet again. Of the free functions, MakePrefixedName
// first cuts a known prefix through BareName and IsClassPrefix, while KindPrefixedName puts the
// table's prefix before the whole name.
NZynObjectName::NZynObjectName(const char* text) : currentName(text) {
    if (text != nullptr && !currentName.IsValid()) {
        NoteMemoryRefusal();
    }
}

NZynObjectName::NZynObjectName(const NZynObjectName& other) : currentName(other.currentName) {
    if (other.currentName.IsValid() && !currentName.IsValid()) {
        // Memory refused the name's copy: the copy is invalid (see IsValid), the refusal noted.
        NoteMemoryRefusal();
    }
    if (other.initialName != nullptr) {
        // Without memory for it, the copy keeps its current name as both.
        initialName.reset(NewOrNoteRefusal<NString>(*other.initialName));
        if (initialName != nullptr && other.initialName->IsValid() && !initialName->IsValid()) {
            // An invalid initial name would make IsValid false for the whole pair, so it is
            // dropped and GetInitialName falls back to the current name.
            initialName.reset();
            NoteMemoryRefusal();
        }
    }
}

NZynObjectName& NZynObjectName::operator=(const NZynObjectName& other) {
    if (this != &other) {
        // The assignment below takes an rvalue and so picks the move operator; it does not call
        // this one again.
        NZynObjectName copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void NZynObjectName::SetName(const char* text) {
    // Copied before either name changes, so text may be the pointer that GetName or GetInitialName
    // returned.
    NString name(text);
    if (text != nullptr && !name.IsValid()) {
        // Memory refused the new name's copy (noted): the names stay.
        NoteMemoryRefusal();
        return;
    }
    if (initialName == nullptr) {
        if (text != nullptr && currentName.IsValid() && currentName == text) {
            return;
        }
        std::unique_ptr<NString> kept(NewOrNoteRefusal<NString>(currentName));
        if (kept == nullptr) {
            return;
        }
        if (currentName.IsValid() && !kept->IsValid()) {
            NoteMemoryRefusal();
            return;
        }
        // Stored only after the last early return, so a refusal leaves both names as they were.
        initialName = std::move(kept);
    }
    currentName = std::move(name);
    // After "A" is renamed to "B", the initial name is "A"; renaming back to "A" makes them equal
    // and frees it.
    if (currentName.IsValid() && initialName->IsValid() && *initialName == currentName) {
        initialName.reset();
    }
}

namespace {

// Indexed by NZynObjectKind, so the rows must follow the enum's values.
constexpr const char* KindPrefixes[] = {
    "",                 // no kind 0
    "Model::",          // node
    "Texture::",        // texture
    "Material::",       // material
    "Video::",          // gobo
    "Video::",          // video
    "Constraint::",     // actor
    "MarkerSet::",      // marker set
    "Constraint::",     // character
    "Pose::",           // character pose
    "",                 // generic node, deformer
    "Pose::",           // pose
    "ControlSetPlug::", // control-set plug
};
constexpr int KindCount = static_cast<int>(sizeof(KindPrefixes) / sizeof(KindPrefixes[0]));
constexpr const char* DeformerPrefix = "Deformer::";
constexpr const char* SubDeformerPrefix = "SubDeformer::";
// Checks the length only; rows in the wrong order still compile.
static_assert(KindCount == ObjectKindControlSetPlug + 1, "one prefix a kind");

} // namespace

const char* GetNamePrefixForKind(int kind) {
    return kind >= 0 && kind < KindCount ? KindPrefixes[kind] : "";
}

bool IsClassPrefix(std::string_view text) {
    // The table holds "" for kinds without a prefix, which empty text would match.
    if (text.empty()) {
        return false;
    }
    for (const char* prefix : KindPrefixes) {
        if (text == prefix) {
            return true;
        }
    }
    return text == DeformerPrefix || text == SubDeformerPrefix;
}

std::string_view BareName(std::string_view prefix, std::string_view name) {
    const size_t separator = name.find("::");
    if (separator != std::string_view::npos) {
        // Includes the "::": for "Texture::Wood" the separator is 7 and first is 9 characters
        // long. Only one prefix goes, so "Model::Model::A" becomes "Model::A".
        const std::string_view first = name.substr(0, separator + 2);
        if ((!prefix.empty() && first == prefix) || IsClassPrefix(first)) {
            name.remove_prefix(separator + 2);
        }
    }
    // The view points into the caller's text or the literal, so it must not outlive that text.
    return name.empty() ? std::string_view("Name") : name;
}

NString MakePrefixedName(const char* prefix, const char* name) {
    const std::string_view own(prefix != nullptr ? prefix : "");
    const std::string_view bare = BareName(own, name != nullptr ? name : "");
    NString full;
    const std::size_t length = own.size() + bare.size();
    // Checked before the cast to int below, which could not hold a greater length.
    if (length > static_cast<std::size_t>(INT_MAX)) {
        full.Assign(-1, nullptr);
        return full;
    }
    if (!full.AllocBuffer(static_cast<int>(length))) {
        // The invalid state tells the caller that memory refused the name.
        NoteMemoryRefusal();
        return full;
    }
    std::memcpy(full.Buffer(), own.data(), own.size());
    std::memcpy(full.Buffer() + own.size(), bare.data(), bare.size());
    return full;
}

NString KindPrefixedName(int kind, const char* name) {
    // No prefix is cut here: a node named "Model::A" becomes "Model::Model::A".
    NString full(GetNamePrefixForKind(kind));
    full += name != nullptr ? name : "";
    return full;
}

NString StripNamePrefix(const char* name) {
    NString text(name != nullptr ? name : "");
    // Unlike BareName, this cuts at any last colon: "Left::Hand" gives 5, and the text from 6 on
    // is "Hand".
    int last = text.ReverseFind(':');
    return last < 0 ? text : text.Mid(last + 1);
}

const char* GetDeformerNamePrefix(const char* deformerType) {
    if (deformerType != nullptr && NString(deformerType).CompareNoCase("Cluster") == 0) {
        return SubDeformerPrefix;
    }
    return DeformerPrefix;
}

} // namespace zyn
