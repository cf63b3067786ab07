// Plug filters: NPlugFilter, the base that accepts nothing, and NClassIdFilter, the per-class filter plug
// that accepts the plugs of one class (or every plug, for the any-class filter).
#pragma once

#include "objectmodel/plug.h"

namespace zyn {

class NPlugFilter : public NPlug {
    ZYN_DECLARE_CLASS_ID()

public:
    virtual bool Accepts(NPlug* plug);
    virtual bool IsSameFilter(NPlug* plug);
};

class NClassIdFilter : public NPlugFilter {
    ZYN_DECLARE_CLASS_ID()

public:
    explicit NClassIdFilter(int classIndex);

    // True for every plug (a null one included) when the index is -1; otherwise for a plug of the class.
    bool Accepts(NPlug* plug) override;
    // True for another class filter that carries the same class index.
    bool IsSameFilter(NPlug* plug) override;
    int GetFilterClassIndex() const { return filterClassIndex; }

private:
    int filterClassIndex;
};

}  // namespace zyn
