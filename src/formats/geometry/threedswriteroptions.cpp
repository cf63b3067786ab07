// NWriter3ds: its option object and the flags read from it.
#include "formats/geometry/streamoptionsbase.h"
#include "formats/geometry/threedswriter.h"

#include <new>

namespace zyn {

// Creates the writer's option object and copies option switches into the writer's flags. Reset
// gives the object its defaults before the caller sees it; a null result means creation failed.
NStreamOptions* NWriter3ds::CreateStreamOptions() {
    NStreamOptions3ds* options = NStreamOptions3ds::Create();
    if (options != nullptr) {
        options->Reset();
    }
    return options;
}

// The cast fails for null as well as for options of another class; the error ID is then set and
// the flags keep their earlier values. The flags are copies, so options changed afterwards need
// another call.
void NWriter3ds::ReadOptions(NStreamOptions* options) {
    auto* own = dynamic_cast<NStreamOptions3ds*>(options);
    if (own == nullptr) {
        GetError().SetLastErrorID(ErrorOptionsNotSet);
        return;
    }
    textureMapping = own->IsOptionOn(NStreamOptionsBase::OptionTextureMapping);
    materials = own->IsOptionOn(NStreamOptionsBase::OptionMaterials);
    animation = own->IsOptionOn(NStreamOptionsBase::OptionAnimation);
    geometries = own->IsOptionOn(NStreamOptionsBase::OptionGeometries);
    lights = own->IsOptionOn(NStreamOptionsBase::OptionLights);
    camera = own->IsOptionOn(NStreamOptionsBase::OptionCamera);
    ambientLight = own->IsOptionOn(NStreamOptionsBase::OptionAmbientLight);
    createReferenceNode = own->IsOptionOn(NStreamOptionsBase::OptionCreateReferenceNode);
    rescale = own->IsOptionOn(NStreamOptionsBase::OptionRescale);
    uvPerPolygon = own->IsOptionOn(NStreamOptionsBase::OptionUVPerPolygon);
}

} // namespace zyn
