// Geometry shapes: the shape list with names, the shape channels in the takes, the shape property, and the
// renaming of shapes and channels around a file export and after an import.
#include "attributes/geometry.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/shape.h"
#include "foundation/memoryrefusal.h"
#include "objectmodel/datatype.h"
#include "objectmodel/property.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/takenode.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace zyn {

namespace {

// Keeps a geometry's shapes and their names in two parallel arrays, where one index serves both. A
// name also leads to a property on the node and to a channel under a take's root curve node.
// Channels are found by name, so code that drops or changes names must deal with the channels
// while the old names are still known. Copying builds the new shapes aside and then swaps them in.
// Around an export, names and channels are changed take by take and put back from saved lists;
// after an import, channels under their file names are merged into the shapes' own.
constexpr const char* ShapeChannelSuffix = " (Shape)";

// Replaces the root's child at the index by a copy of it under another name.
void RenameChannel(NFCurveNode* root, int index, const char* name) {
    // The copy is filled before the child goes, because removal destroys the child. When the new
    // node cannot be made, the root keeps the child under its old name.
    NFCurveNode* child = root->GetChild(index);
    NFCurveNode* renamed = NFCurveNode::Create(name, child->GetDataType(), NFCurveNode::LayerAdditive, 0);
    if (renamed == nullptr) {
        return;
    }
    renamed->CopyFrom(child, false);
    root->RemoveAndDestroyChildAt(index);
    if (root->AddChild(renamed) < 0) {
        NFCurveNode::Destroy(renamed);
    }
}

} // namespace

NZynShape* NZynGeometry::GetShape(int index) {
    if (!shapes.IsValidIndex(index)) {
        error.SetLastErrorID(ErrorOutOfRange);
        return nullptr;
    }
    return shapes[index];
}

NString* NZynGeometry::GetShapeName(int index) {
    if (!shapeNames.IsValidIndex(index)) {
        error.SetLastErrorID(ErrorOutOfRange);
        return nullptr;
    }
    return shapeNames[index];
}

// The first check that fails sets its error: null shape, shape already in the list, empty name,
// name in use. Nothing is changed until all of them pass. Answers the new index, or -1.
int NZynGeometry::AddShape(NZynShape* shape, const char* name) {
    if (shape == nullptr) {
        error.SetLastErrorID(ErrorNull);
        return -1;
    }
    if (shapes.Find(shape) >= 0) {
        error.SetLastErrorID(ErrorShapeAlreadyAdded);
        return -1;
    }
    if (name == nullptr || *name == '\0') {
        error.SetLastErrorID(ErrorShapeNameInvalid);
        return -1;
    }
    // Case is ignored: with "Smile" in the list, "smile" is refused. Properties and channels are
    // looked up by name, so two shapes of one name would share them.
    for (const NString* used : shapeNames) {
        if (used->CompareNoCase(name) == 0) {
            error.SetLastErrorID(ErrorShapeNameUsed);
            return -1;
        }
    }
    NString* copy = NewOrNoteRefusal<NString>(name);
    if (copy == nullptr || !copy->IsValid()) {
        delete copy;
        return -1;
    }
    const int index = shapes.Add(shape);
    if (index < 0) {
        delete copy;
        return -1;
    }
    // The two arrays must keep equal length. If the name does not go in, the shape just added is
    // taken off again, so that an index still means the same shape in both.
    if (shapeNames.Add(copy) < 0) {
        shapes.RemoveLast();
        delete copy;
        return -1;
    }
    if (NZynNode* node = GetNode()) {
        CreateShapeProperty(name);
        for (int i = 0; i < node->GetTakeNodeCount(); ++i) {
            if (NZynTakeNode* take = node->GetTakeNode(i)) {
                AddShapeChannel(take, index);
                take->InvalidateChannelCache();
            }
        }
    }
    shape->SetSceneRegistry(GetSceneRegistry());
    return index;
}

// Empties the list without destroying the shapes, unlike DestroyShapes. The channels go first,
// since RemoveChannels walks the shape list and finds each channel by its stored name; with the
// arrays already empty it would remove nothing.
void NZynGeometry::ClearShapes() {
    if (NZynNode* node = GetNode()) {
        for (int i = 0; i < node->GetTakeNodeCount(); ++i) {
            if (NZynTakeNode* take = node->GetTakeNode(i)) {
                RemoveChannels(take);
                take->InvalidateChannelCache();
            }
        }
    }
    for (NZynShape* shape : shapes) {
        shape->ClearSceneRegistry();
    }
    shapes.Clear();
    DeleteAndClear(shapeNames);
}

void NZynGeometry::DestroyShapes() {
    NZynObjectManager* manager = GetObjectManager();
    for (NZynShape* shape : shapes) {
        if (manager != nullptr) {
            manager->DestroyShape(shape);
        }
    }
    shapes.Clear();
    DeleteAndClear(shapeNames);
}

// On false the arrays may hold shapes and names already made, and the caller must destroy them.
// This geometry's own lists are not touched.
bool NZynGeometry::CopyShapesAside(const NZynGeometry& other, NBlockArray<NZynShape*>& madeShapes,
                                   NBlockArray<NString*>& madeNames) {
    NZynObjectManager* manager = GetObjectManager();
    if (manager == nullptr) {
        return true;
    }
    for (int i = 0; i < other.shapes.GetCount(); ++i) {
        const NZynShape& source = *other.shapes[i];
        NZynShape* shape = manager->CreateShape();
        if (shape == nullptr) {
            return false;
        }
        if (madeShapes.Add(shape) < 0) {
            manager->DestroyShape(shape);
            NoteMemoryRefusal();
            return false;
        }
        // A shape assignment refused memory leaves the new shape as it was made (noted).
        *shape = source;
        // A refusal is recognised by comparing counts with the source: if the source has 100
        // points and the copy has 0, the copying ends here.
        if (shape->GetControlPointsCount() != source.GetControlPointsCount() ||
            shape->GetLayerCount() != source.GetLayerCount()) {
            return false;
        }
        NString* name = NewOrNoteRefusal<NString>(*other.shapeNames[i]);
        if (name == nullptr || !name->IsValid() || madeNames.Add(name) < 0) {
            if (name != nullptr) {
                NoteMemoryRefusal();
            }
            delete name;
            return false;
        }
    }
    return true;
}

void NZynGeometry::TakeShapes(NBlockArray<NZynShape*>& madeShapes, NBlockArray<NString*>& madeNames) {
    // The old shapes leave the takes and the list first, so that the destroyed shapes are never reached
    // through it.
    NZynNode* node = GetNode();
    if (node != nullptr) {
        for (int i = 0; i < node->GetTakeNodeCount(); ++i) {
            if (NZynTakeNode* take = node->GetTakeNode(i)) {
                RemoveChannels(take);
            }
        }
    }
    for (NZynShape* shape : shapes) {
        shape->ClearSceneRegistry();
    }
    NBlockArray<NZynShape*> old(std::move(shapes));
    DeleteAndClear(shapeNames);
    if (NZynObjectManager* manager = GetObjectManager()) {
        for (NZynShape* shape : old) {
            manager->DestroyShape(shape);
        }
    }
    shapes = std::move(madeShapes);
    shapeNames = std::move(madeNames);
    if (node != nullptr) {
        for (int s = 0; s < shapeNames.GetCount(); ++s) {
            CreateShapeProperty(*shapeNames[s]);
        }
        for (int i = 0; i < node->GetTakeNodeCount(); ++i) {
            if (NZynTakeNode* take = node->GetTakeNode(i)) {
                AddChannels(take);
                take->InvalidateChannelCache();
            }
        }
    }
    for (NZynShape* shape : shapes) {
        shape->SetSceneRegistry(GetSceneRegistry());
    }
}

void NZynGeometry::CopyShapes(const NZynGeometry& other) {
    // Without this check the geometry would destroy its own shapes and put copies in their place,
    // leaving pointers to the old ones dangling.
    if (this == &other) {
        return;
    }
    // The copies are made aside first: a refusal leaves this geometry's shapes as they were (noted).
    NBlockArray<NZynCluster*> noClusters{16};
    NBlockArray<NZynShape*> madeShapes{16};
    NBlockArray<NString*> madeNames{16};
    if (!CopyShapesAside(other, madeShapes, madeNames)) {
        DestroyAside(noClusters, madeShapes, madeNames);
        return;
    }
    TakeShapes(madeShapes, madeNames);
}

// ---- Channels ----

void NZynGeometry::AddChannels(NZynTakeNode* take) {
    for (int i = 0; i < shapes.GetCount(); ++i) {
        AddShapeChannel(take, i);
    }
}

void NZynGeometry::RemoveChannels(NZynTakeNode* take) {
    // While channelsStay is set, channels outlive the removal of their shapes; a shape added later
    // under the same name picks its channel up again through FindOrCreate.
    if (channelsStay) {
        return;
    }
    for (int i = 0; i < shapes.GetCount(); ++i) {
        RemoveShapeChannel(take, i);
    }
}

// The index is not checked, so the caller must pass a valid one. A channel already present under
// the name is reused and only its colour is set anew. Colours repeat after ShapeColorCount shapes.
void NZynGeometry::AddShapeChannel(NZynTakeNode* take, int shapeIndex) {
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    const NString* name = shapeNames[shapeIndex];
    if (root == nullptr || name->IsEmpty()) {
        return;
    }
    NFCurveNode* channel = root->FindOrCreate(*name, true);
    if (channel != nullptr) {
        const float* colour = ShapeColors[shapeIndex % ShapeColorCount];
        channel->SetCurveColor(colour[0], colour[1], colour[2]);
    }
}

void NZynGeometry::RemoveShapeChannel(NZynTakeNode* take, int shapeIndex) {
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    const int index = root->IndexOfName(*shapeNames[shapeIndex]);
    if (index >= 0) {
        root->RemoveAndDestroyChildAt(index);
    }
}

NFCurveNode* NZynGeometry::FindShapeChannelNode(NZynTakeNode* take, int shapeIndex) {
    if (!shapeNames.IsValidIndex(shapeIndex)) {
        error.SetLastErrorID(ErrorOutOfRange);
        return nullptr;
    }
    if (take == nullptr) {
        error.SetLastErrorID(ErrorNull);
        return nullptr;
    }
    NFCurveNode* root = take->GetRootCurveNode();
    const NString* name = shapeNames[shapeIndex];
    if (root == nullptr || name->IsEmpty()) {
        return nullptr;
    }
    return root->Find(*name);
}

NFCurve* NZynGeometry::GetShapeChannel(NZynTakeNode* take, int shapeIndex) {
    NFCurveNode* channel = FindShapeChannelNode(take, shapeIndex);
    NFCurve* curve = channel != nullptr ? channel->FCurveGet() : nullptr;
    if (curve == nullptr) {
        error.SetLastErrorID(ErrorNoShapeCurve);
    }
    return curve;
}

// Works on take node 0 and sets no error itself, so where the curve is absent SetDefaultShape does
// nothing and GetDefaultShape gives 0.0.
NFCurve* NZynGeometry::DefaultShapeCurve(int shapeIndex) {
    NZynNode* node = GetNode();
    NZynTakeNode* take = node != nullptr ? node->GetTakeNode(0) : nullptr;
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr || !shapeNames.IsValidIndex(shapeIndex) || shapeNames[shapeIndex]->IsEmpty()) {
        return nullptr;
    }
    NFCurveNode* channel = root->Find(*shapeNames[shapeIndex]);
    return channel != nullptr ? channel->FCurveGet() : nullptr;
}

void NZynGeometry::SetDefaultShape(int shapeIndex, double percent) {
    if (NFCurve* curve = DefaultShapeCurve(shapeIndex)) {
        curve->SetValue(static_cast<float>(percent));
    }
}

double NZynGeometry::GetDefaultShape(int shapeIndex) {
    NFCurve* curve = DefaultShapeCurve(shapeIndex);
    return curve != nullptr ? curve->GetValue() : 0.0;
}

// A property that already has the name is kept with its value and flags. The call can therefore be
// repeated, as when TakeShapes brings in names the node already knows.
void NZynGeometry::CreateShapeProperty(const char* name) {
    NZynNode* node = GetNode();
    NZynNodeProperties* holder = node != nullptr ? node->GetNodeProperties() : nullptr;
    if (holder == nullptr || name == nullptr || holder->FindProperty(name) != nullptr) {
        return;
    }
    NDataType* dataType = FindDataType("Shape");
    NProperty* property =
        holder->CreateProperty(name, DataTypeToValueType(dataType), dataType, true, false, nullptr);
    if (property == nullptr) {
        return;
    }
    property->SetDescriptionFlag(PropertyAnimatable, true);
    property->SetFlag(PropertyFlagAnimated, true);
    property->SetFromDouble(0.0);
}

// ---- Shape channels in files ----

NString NZynGeometry::GetShapeChannelName(const char* name) {
    // A name that already ends in the suffix does not get it twice: "Smile" becomes "Smile
    // (Shape)", and "Smile (Shape)" stays. Null is read as empty text.
    NString text = NString(name != nullptr ? name : "").Trim(0);
    const int suffixLength = static_cast<int>(std::strlen(ShapeChannelSuffix));
    if (text.GetLen() < suffixLength || text.Right(suffixLength) != ShapeChannelSuffix) {
        text += ShapeChannelSuffix;
    }
    return text;
}

NString NZynGeometry::GetNumberedShapeChannelName(int index) {
    char text[32];
    // Numbers start at 1 and have at least two digits: index 0 gives "Shape 01 (Shape)" and index
    // 99 gives "Shape 100 (Shape)".
    std::snprintf(text, sizeof(text), "Shape %02d%s", index + 1, ShapeChannelSuffix);
    return NString(text);
}

void NZynGeometry::ClearExportList(NBlockArray<NString*>& list) {
    DeleteAndClear(list);
}

// Must run between two exports: BeginShapeChannelExport takes a saved name, where there is one, as
// the original, so names left from an earlier export would override later renames.
void NZynGeometry::ClearShapeExportNames() {
    ClearExportList(savedShapeNames);
    ClearExportList(exportShapeNames);
    ClearExportList(exportChannelNames);
}

// Overwrites the entry at the index or appends one. For a new text to land at its own index,
// indices have to come in rising order from 0, as the export loop gives them.
void NZynGeometry::StoreExportName(NBlockArray<NString*>& list, int index, const NString& text) {
    if (list.IsValidIndex(index)) {
        *list[index] = text;
        return;
    }
    NString* copy = NewOrNoteRefusal<NString>(text);
    if (copy != nullptr && list.Add(copy) < 0) {
        delete copy;
    }
}

// Handles one take and pairs with EndShapeChannelExport. On a mesh, a shape "Smile" keeps its name
// and its channel becomes "Smile (Shape)"; on another attribute type, the first shape becomes
// "Shape 01" and its channel "Shape 01 (Shape)".
void NZynGeometry::BeginShapeChannelExport(NZynTakeNode* take) {
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    const bool mesh = GetAttributeType() == AttributeTypeMesh;
    for (int i = 0; i < shapes.GetCount(); ++i) {
        // A later take of the same export finds the name already changed: the saved one is the original.
        const NString saved = savedShapeNames.IsValidIndex(i) ? *savedShapeNames[i] : *shapeNames[i];
        NString exported = saved;
        NString channel;
        if (mesh) {
            channel = GetShapeChannelName(saved);
        } else {
            char text[32];
            std::snprintf(text, sizeof(text), "Shape %02d", i + 1);
            exported = text;
            channel = GetNumberedShapeChannelName(i);
        }
        StoreExportName(savedShapeNames, i, saved);
        StoreExportName(exportShapeNames, i, exported);
        StoreExportName(exportChannelNames, i, channel);
        *shapeNames[i] = exported;
        // The channel is looked up under the original name, because this take still uses it even
        // when an earlier take has already changed the shape's name.
        const int index = root->IndexOfName(saved);
        if (index >= 0) {
            RenameChannel(root, index, channel);
        }
    }
}

// Puts back the shape names and the channels of one take. The saved lists stay, so that further
// takes can be restored from them.
void NZynGeometry::EndShapeChannelExport(NZynTakeNode* take) {
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    for (int i = 0; i < shapes.GetCount(); ++i) {
        if (!savedShapeNames.IsValidIndex(i) || !exportShapeNames.IsValidIndex(i) ||
            !exportChannelNames.IsValidIndex(i)) {
            continue;
        }
        *shapeNames[i] = *savedShapeNames[i];
        const int index = root->IndexOfName(*exportChannelNames[i]);
        if (index >= 0) {
            RenameChannel(root, index, *savedShapeNames[i]);
        }
    }
}

void NZynGeometry::ImportShapeChannels(NZynTakeNode* take) {
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr || GetAttributeType() == AttributeTypeMesh) {
        return;
    }
    for (int i = 0; i < shapes.GetCount(); ++i) {
        // A shape "Smile" at index 0 is looked for as "Smile (Shape)" first, then as "Shape 01
        // (Shape)".
        int found = root->IndexOfName(GetShapeChannelName(*shapeNames[i]));
        if (found < 0) {
            found = root->IndexOfName(GetNumberedShapeChannelName(i));
        }
        if (found < 0) {
            continue;
        }
        const int own = root->IndexOfName(*shapeNames[i]);
        // When the shape's name already ends in the suffix, both lookups give the same child, and
        // removing it would lose the channel. When the shape has no channel of its own, the found
        // one stays under its file name.
        if (own >= 0 && own != found) {
            root->GetChild(own)->CopyFrom(root->GetChild(found), true);
            root->RemoveAndDestroyChildAt(found);
        }
    }
}

}  // namespace zyn
