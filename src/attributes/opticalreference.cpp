// The optical reference attribute.
#include "attributes/opticalreference.h"

namespace zyn {

NStringList NZynOpticalReference::GetTypeFlags() const {
    NStringList flags;
    flags.Add("Marker");
    return flags;
}

}  // namespace zyn
