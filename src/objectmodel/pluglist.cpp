// NPlugList and NDataPlug: identities and the plug list's flags.
#include "objectmodel/pluglist.h"

namespace zyn {

ZYN_DEFINE_CLASS_ID(NPlugList, NPlug)
ZYN_DEFINE_CLASS_ID(NDataPlug, NPlug)

NPlugList::NPlugList() {
    SetPlugFlags(PlugAcceptsSources | PlugOneWayTarget);
}

}  // namespace zyn
