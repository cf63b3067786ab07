// The kind prefixes and the prefixed-name rule.
#include "scene/objectname.h"

namespace zyn {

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
