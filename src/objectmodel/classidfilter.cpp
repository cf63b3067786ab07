// Plug filters: acceptance and filter identity.
#include "objectmodel/classidfilter.h"

namespace zyn {

// Matches plugs by class index; the base filter answers false to both questions unless a derived
// filter overrides them.
ZYN_DEFINE_CLASS_ID(NPlugFilter, NPlug)
ZYN_DEFINE_CLASS_ID(NClassIdFilter, NPlugFilter)

bool NPlugFilter::Accepts(NPlug*) {
    return false;
}

bool NPlugFilter::IsSameFilter(NPlug*) {
    return false;
}

NClassIdFilter::NClassIdFilter(int classIndex) : filterClassIndex(classIndex) {}

bool NClassIdFilter::Accepts(NPlug* plug) {
    if (filterClassIndex == NoClassIndex) {
        return true;
    }
    return plug != nullptr && plug->Is(filterClassIndex);
}

bool NClassIdFilter::IsSameFilter(NPlug* plug) {
    // The class check must precede the cast; classIdIndex is the index of NClassIdFilter itself,
    // filterClassIndex the class it filters for.
    return plug != nullptr && plug->Is(classIdIndex) &&
           static_cast<NClassIdFilter*>(plug)->filterClassIndex == filterClassIndex;
}

}  // namespace zyn
