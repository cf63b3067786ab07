// Text rules of object names: full-name splitting, name-space joining and relative name spaces.
#include "objectmodel/objectname.h"

#include <cstring>

namespace zyn {

namespace {
// The last hit of a separator in text, found by forward searches that each start step characters after the
// previous hit; -1 when there is none.
int LastHit(const NString& text, const char* separator, int step) {
    int last = -1;
    int hit = text.Find(separator, 0);
    while (hit >= 0) {
        last = hit;
        if (hit + step > text.GetLen()) {
            break;
        }
        hit = text.Find(separator, hit + step);
    }
    return last;
}

// Cuts text at the last hit of a separator: the part before goes to before, text keeps the part after.
void CutAtLast(NString& text, const char* separator, int step, NString& before) {
    int hit = LastHit(text, separator, step);
    if (hit < 0) {
        return;
    }
    before = text.Left(hit);
    text = text.Mid(hit + static_cast<int>(std::strlen(separator)));
}

bool EndsWith(const char* text, const char* suffix) {
    std::size_t textLength = std::strlen(text);
    std::size_t suffixLength = std::strlen(suffix);
    return suffixLength <= textLength &&
           std::memcmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}
} // namespace

NFullNameParts SplitFullName(const char* fullName) {
    NFullNameParts parts;
    NString rest(fullName != nullptr ? fullName : "");
    CutAtLast(rest, ":::", 2, parts.firstPrefix);
    CutAtLast(rest, "::", 2, parts.secondPrefix);
    CutAtLast(rest, ":", 1, parts.nameSpace);
    parts.name = rest;
    return parts;
}

NString JoinNameSpaces(const char* outer, const char* inner) {
    outer = outer != nullptr ? outer : "";
    inner = inner != nullptr ? inner : "";
    NString joined;
    if (*outer == '\0') {
        joined = inner[0] == ':' ? inner + 1 : inner;
    } else if (*inner == '\0') {
        joined = outer;
    } else if (inner[0] == ':') {
        joined = outer;
        joined += inner;
    } else {
        joined = outer;
        joined += ':';
        joined += inner;
    }
    if (joined.GetLen() > 0 && joined[joined.GetLen() - 1] == ':') {
        joined = joined.Left(joined.GetLen() - 1);
    }
    return joined;
}

NString RelativeNameSpace(const char* nameSpace, const char* path) {
    nameSpace = nameSpace != nullptr ? nameSpace : "";
    path = path != nullptr ? path : "";
    NString prefix(nameSpace);
    const int length = prefix.GetLen();
    for (;;) {
        if (EndsWith(path, prefix)) {
            int restStart = prefix.GetLen() + 1;
            return restStart < length ? NString(nameSpace + restStart) : NString();
        }
        int cut = prefix.ReverseFind(':');
        if (cut < 0) {
            return NString(nameSpace);
        }
        prefix = prefix.Left(cut);
    }
}

}  // namespace zyn
