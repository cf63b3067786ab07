// NPlugList: a plug that gathers source connections its sources do not see (it accepts sources, refuses
// destinations and is a one-way target); and NDataPlug, a plug class that differs from NPlug only in
// identity.
#pragma once

#include "objectmodel/plug.h"

namespace zyn {

class NPlugList : public NPlug {
    ZYN_DECLARE_CLASS_ID()

public:
    // Flags 5: accepts sources, one-way target.
    NPlugList();
};

class NDataPlug : public NPlug {
    ZYN_DECLARE_CLASS_ID()
};

}  // namespace zyn
