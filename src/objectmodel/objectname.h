// Text rules of object names: splitting a full name into its prefixes, name space and name, joining name
// spaces, and the name of a name space relative to a path.
#pragma once

#include "foundation/nstring.h"

namespace zyn {

// The parts of a full name [prefix ":::"] [prefix "::"] [name space ":"] name. A part whose separator does
// not occur is empty.
struct NFullNameParts {
    NString firstPrefix;
    NString secondPrefix;
    NString nameSpace;
    NString name;
};

// Splits at the last ":::", then in the rest at the last "::", then at the last ":". The last hit of each
// separator is found by searching forward, each further search starting two characters (one for ":") after
// the previous hit. So "A:::B::C:D" gives A, B, C and D; "a:b:c" gives the name space "a:b" and the name "c".
NFullNameParts SplitFullName(const char* fullName);

// Joins an outer and an inner name space: the inner alone (without one leading ':') when the outer is empty,
// the outer alone when the inner is empty, outer + inner when the inner begins with ':', outer ":" inner
// otherwise; one trailing ':' of the result is dropped.
NString JoinNameSpaces(const char* outer, const char* inner);

// The name of a name space within a path: the prefixes of the name space, cut at its last ':' again and
// again (the whole name space first), are tried in turn; the first one with which the path ends gives the
// rest of the name space after it and one separator. When none matches, the name space itself.
NString RelativeNameSpace(const char* nameSpace, const char* path);

}  // namespace zyn
