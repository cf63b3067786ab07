// The file texts of the layer element kinds and modes, with their fall-backs.
#include "attributes/layerelement.h"

#include <cstring>

namespace zyn {

namespace {

// Translates layer element codes to and from their file texts by position: a text's place in its
// table is its code, so the entries must keep the order of the enums. The mode functions hand
// their table to one of two shared templates, one indexing and one searching, and both fall back
// to entry 0. Element kinds start at 1, so their lookups shift by LayerElementFirst and report
// failure as null or 0.
constexpr const char* MappingTexts[MappingModeCount] = {"NoMappingInformation", "ByVertice",
                                                        "ByPolygonVertex", "ByPolygon", "AllSame"};
constexpr const char* ReferenceTexts[ReferenceModeCount] = {"Direct", "Index", "IndexToDirect"};
constexpr const char* BlendTexts[BlendModeCount] = {"Translucent", "Add", "Modulate", "Modulate2",
                                                    "MaxBlend"};
constexpr const char* ElementKeys[LayerElementLast - LayerElementFirst + 1] = {
    "LayerElementNormal",       "LayerElementMaterial", "LayerElementTexture",
    "LayerElementPolygonGroup", "LayerElementUV",       "LayerElementColor"};

template <int N> const char* TextOf(const char* const (&texts)[N], int value) {
    return value >= 0 && value < N ? texts[value] : texts[0];
}

// Null, unknown text and a true match on entry 0 all give 0, so callers cannot tell them apart. A
// table with fewer texts than its count would hold null entries, which strcmp must not receive.
template <int N> int ValueOf(const char* const (&texts)[N], const char* text) {
    if (text != nullptr) {
        for (int i = 0; i < N; ++i) {
            if (std::strcmp(texts[i], text) == 0) {
                return i;
            }
        }
    }
    return 0;
}

} // namespace

const char* GetMappingModeText(int mode) {
    return TextOf(MappingTexts, mode);
}
const char* GetReferenceModeText(int mode) {
    return TextOf(ReferenceTexts, mode);
}
const char* GetBlendModeText(int mode) {
    return TextOf(BlendTexts, mode);
}
int GetMappingModeFromText(const char* text) {
    return ValueOf(MappingTexts, text);
}
int GetReferenceModeFromText(const char* text) {
    return ValueOf(ReferenceTexts, text);
}
int GetBlendModeFromText(const char* text) {
    return ValueOf(BlendTexts, text);
}

const char* GetLayerElementKey(int type) {
    // The shift makes kind 5 read entry 4, "LayerElementUV".
    return type >= LayerElementFirst && type <= LayerElementLast ? ElementKeys[type - LayerElementFirst]
                                                                 : nullptr;
}

int GetLayerElementTypeFromKey(const char* key) {
    if (key != nullptr) {
        for (int type = LayerElementFirst; type <= LayerElementLast; ++type) {
            if (std::strcmp(ElementKeys[type - LayerElementFirst], key) == 0) {
                return type;
            }
        }
    }
    return 0;
}

}  // namespace zyn
