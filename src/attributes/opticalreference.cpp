// The optical reference attribute.
#include "attributes/opticalreference.h"

NStringList NZynOpticalReference::GetTypeFlags() const {
    NStringList flags;
    flags.Add("Marker");
    return flags;
}
