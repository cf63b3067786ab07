// NZynTakeInfo: what a scene knows about one take besides its curves: names, description, whether the
// writer keeps it, its local and reference time spans, and a preview image it points at (not owned).
#pragma once

#include "foundation/nstring.h"
#include "foundation/time.h"

#include <cstdint>

namespace zyn {

class NZynThumbnail;

class NZynTakeInfo {
public:
    NZynTakeInfo() = default;
    // Every field, the thumbnail pointer included.
    NZynTakeInfo(const NZynTakeInfo& other) = default;
    NZynTakeInfo& operator=(const NZynTakeInfo& other) = default;

    NZynThumbnail* GetTakeThumbnail() const { return thumbnail; }
    void SetTakeThumbnail(NZynThumbnail* image) { thumbnail = image; }

    NString name;
    // The name under which the take was read.
    NString importName;
    // Written and read as the take's comments.
    NString description;
    // 0 makes the scene writer skip the take.
    std::int32_t selected = 1;
    NTime localTimeStart{0};
    NTime localTimeStop{0};
    NTime referenceTimeStart{0};
    NTime referenceTimeStop{0};
    // Where a reader puts the take: with offset type 1 the animation moves by the import offset, with any
    // other type its first key moves to the import offset.
    NTime importOffset{0};
    std::int32_t offsetType = 1;

private:
    NZynThumbnail* thumbnail = nullptr;
};

}  // namespace zyn
