// The kind prefixes and the prefixed-name rule.
#include "scene/objectname.h"

#include <new>

namespace zyn {

NZynObjectName::NZynObjectName(const NZynObjectName& other) : currentName(other.currentName) {
    if (other.initialName != nullptr) {
        // Without memory for it, the copy keeps its current name as both.
        initialName.reset(new (std::nothrow) NString(*other.initialName));
    }
}

NZynObjectName& NZynObjectName::operator=(const NZynObjectName& other) {
    if (this != &other) {
        NZynObjectName copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void NZynObjectName::SetName(const char* text) {
    if (initialName == nullptr) {
        if (text != nullptr && currentName.IsValid() && currentName == text) {
            return;
        }
        NString* kept = new (std::nothrow) NString(currentName);
        if (kept == nullptr) {
            return;
        }
        initialName.reset(kept);
    }
    currentName = text;
    if (currentName.IsValid() && initialName->IsValid() && *initialName == currentName) {
        initialName.reset();
    }
}

namespace {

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
static_assert(KindCount == ObjectKindControlSetPlug + 1, "one prefix a kind");

} // namespace

const char* GetNamePrefixForKind(int kind) {
    return kind >= 0 && kind < KindCount ? KindPrefixes[kind] : "";
}

NString MakePrefixedName(const char* prefix, const char* name) {
    NString bare(name != nullptr ? name : "");
    int separator = bare.Find("::");
    if (separator >= 0) {
        bare = bare.Mid(separator + 2);
    }
    if (bare.IsEmpty()) {
        bare = "Name";
    }
    if (prefix == nullptr || prefix[0] == '\0') {
        return bare;
    }
    NString result(prefix);
    result += bare;
    return result;
}

NString StripNamePrefix(const char* name) {
    NString text(name != nullptr ? name : "");
    int last = text.ReverseFind(':');
    return last < 0 ? text : text.Mid(last + 1);
}

const char* GetDeformerNamePrefix(const char* deformerType) {
    if (deformerType != nullptr && NString(deformerType).CompareNoCase("Cluster") == 0) {
        return "SubDeformer::";
    }
    return "Deformer::";
}

}  // namespace zyn
