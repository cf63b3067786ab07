// The per-vertex and per-polygon data of a geometry layer: the element kinds, the mapping, reference and
// blend modes with the one table of their file texts, the element records NZynLayerElement (modes and index
// array), NZynLayerElementOf<T> (plus the direct array) and NZynLayerElementTexture (plus blend mode and
// alpha).
#pragma once

#include "foundation/blockarray.h"
#include "foundation/vector.h"

namespace zyn {

class NZynMaterial;
class NZynTexture;

// The kinds of element, in the order a layer holds them.
enum NZynLayerElementType : int {
    LayerElementNormal = 1,
    LayerElementMaterial = 2,
    LayerElementTexture = 3,
    LayerElementPolygonGroup = 4,
    LayerElementUV = 5,
    LayerElementVertexColor = 6,
};
constexpr int LayerElementFirst = LayerElementNormal;
constexpr int LayerElementLast = LayerElementVertexColor;

enum NZynMappingMode : int {
    MappingNone = 0,
    MappingByVertice = 1,
    MappingByPolygonVertex = 2,
    MappingByPolygon = 3,
    MappingAllSame = 4,
    MappingModeCount
};

enum NZynReferenceMode : int {
    ReferenceDirect = 0,
    ReferenceIndex = 1,
    ReferenceIndexToDirect = 2,
    ReferenceModeCount
};

enum NZynBlendMode : int {
    BlendTranslucent = 0,
    BlendAdd = 1,
    BlendModulate = 2,
    BlendModulate2 = 3,
    BlendMaxBlend = 4,
    BlendModeCount
};

// The texts that files carry for the modes. A value outside a table gives the table's fall-back:
// "NoMappingInformation", "Direct", "Translucent".
const char* GetMappingModeText(int mode);
const char* GetReferenceModeText(int mode);
const char* GetBlendModeText(int mode);
// The mode of a text (compared exactly); an unknown or null text gives the fall-back mode 0.
int GetMappingModeFromText(const char* text);
int GetReferenceModeFromText(const char* text);
int GetBlendModeFromText(const char* text);
// The file key of an element kind ("LayerElementNormal" ... "LayerElementColor"); null for another code.
const char* GetLayerElementKey(int type);
// The element kind of a file key; 0 for an unknown or null key.
int GetLayerElementTypeFromKey(const char* key);

// Modes and index array of one element; the direct array is the typed part's.
class NZynLayerElement {
public:
    int GetMappingMode() const { return mappingMode; }
    void SetMappingMode(int mode) { mappingMode = mode; }
    int GetReferenceMode() const { return referenceMode; }
    void SetReferenceMode(int mode) { referenceMode = mode; }
    NBlockArray<int>& GetIndexArray() { return indexArray; }
    const NBlockArray<int>& GetIndexArray() const { return indexArray; }

protected:
    NZynLayerElement() = default;
    NZynLayerElement(const NZynLayerElement&) = delete;
    NZynLayerElement& operator=(const NZynLayerElement&) = delete;
    ~NZynLayerElement() = default;

    // Modes and index array of the other element; false when memory is refused.
    bool CopyBase(const NZynLayerElement& other) {
        mappingMode = other.mappingMode;
        referenceMode = other.referenceMode;
        indexArray.Empty();
        return indexArray.AppendArray(other.indexArray);
    }

private:
    int mappingMode = MappingNone;
    int referenceMode = ReferenceDirect;
    NBlockArray<int> indexArray{16};
};

// An element whose direct array holds T.
template <class T> class NZynLayerElementOf : public NZynLayerElement {
public:
    NZynLayerElementOf() = default;
    ~NZynLayerElementOf() = default;

    NBlockArray<T>& GetDirectArray() { return directArray; }
    const NBlockArray<T>& GetDirectArray() const { return directArray; }

    // Modes, direct array (item by item; pointers, not the objects) and index array of the other element;
    // false when memory is refused.
    bool CopyFrom(const NZynLayerElementOf& other) {
        if (this == &other) {
            return true;
        }
        directArray.Empty();
        return CopyBase(other) && directArray.AppendArray(other.directArray);
    }

private:
    NBlockArray<T> directArray{16};
};

using NZynLayerElementNormal = NZynLayerElementOf<NZynVector4>;
using NZynLayerElementMaterial = NZynLayerElementOf<NZynMaterial*>;
using NZynLayerElementPolygonGroup = NZynLayerElementOf<int>;
using NZynLayerElementUV = NZynLayerElementOf<NZynVector2>;
using NZynLayerElementVertexColor = NZynLayerElementOf<NZynColor>;

// The texture element: starts "IndexToDirect", blend mode "Translucent", alpha 1.
class NZynLayerElementTexture : public NZynLayerElementOf<NZynTexture*> {
public:
    NZynLayerElementTexture() { SetReferenceMode(ReferenceIndexToDirect); }

    int GetBlendMode() const { return blendMode; }
    void SetBlendMode(int mode) { blendMode = mode; }
    double GetAlpha() const { return alpha; }
    void SetAlpha(double value) { alpha = value; }

    bool CopyFrom(const NZynLayerElementTexture& other) {
        blendMode = other.blendMode;
        alpha = other.alpha;
        return NZynLayerElementOf<NZynTexture*>::CopyFrom(other);
    }

private:
    int blendMode = BlendTranslucent;
    double alpha = 1.0;
};

}  // namespace zyn
