// The DXF writer: header, line type and layer tables, one polyface mesh per mesh, and the colour numbers.
#include "formats/geometry/dxfwriter.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "attributes/layer.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "formats/geometry/deform.h"
#include "formats/geometry/dxfformat.h"
#include "formats/geometry/sidescene.h"
#include "formats/geometry/streamoptionsbase.h"

namespace zyn {

namespace {

using namespace DxfFormat;

// Takes the material unchecked, so callers test it for null first. The fourth component of the
// diffuse colour plays no part in the result.
int MaterialColor(NZynMaterial* material) {
    const NZynColor color = material->GetDiffuse();
    return ColorToAci(color[0], color[1], color[2]);
}

// The colour of the mesh's last layer-0 material; 0 without one.
int LastMaterialColor(NZynMesh* mesh) {
    const int count = mesh->GetMaterialCount(0);
    NZynMaterial* material = count > 0 ? mesh->GetMaterial(count - 1, 0) : nullptr;
    return material != nullptr ? MaterialColor(material) : 0;
}

} // namespace

NWriterDxf::NWriterDxf(NZynObjectManager* manager) : NWriter(manager) {}

NWriterDxf::~NWriterDxf() {
    // A writer destroyed while its file is open finishes it as Close does. The answer of Close is
    // lost here, so a caller who needs to know whether the file was placed calls Close first.
    if (out.IsOpen()) {
        Close();
    }
}

NWriter* NWriterDxf::Construct(NZynObjectManager* manager, NIOBase*) {
    return new (std::nothrow) NWriterDxf(manager);
}

bool NWriterDxf::Open(const char* fileName) {
    if (out.IsOpen()) {
        Close();
    }
    // This has to follow the Close above, which still needs the outcome of the previous write to
    // decide between placing and dropping that file.
    SetWriteOutcome(WriteOutcome::None);
    // The tests run left to right, so a null or empty name never reaches out.Open. The failure
    // below then gets no replacement to describe, since no open was tried.
    if (fileName == nullptr || *fileName == '\0' || !out.Open(fileName)) {
        SetOpenFailure(ErrorFileNotOpened,
                       fileName != nullptr && *fileName != '\0' ? &out.GetReplacement() : nullptr, NString());
        return false;
    }
    SetOpened(fileName, &out.GetReplacement());
    return true;
}

bool NWriterDxf::Close() {
    if (!out.IsOpen()) {
        return RefuseNotOpened();
    }
    // The outcome of the write is settled before the output is closed: out.Close runs only for a
    // write that succeeded, and every other case goes through Discard.
    if (!TakeWrittenOutput()) {
        Discard();
        return false;
    }
    if (!out.Close()) {
        SetCloseFailure(out.GetReplacement().GetErrorNumber(), out.GetFailureText());
        return false;
    }
    SetPlaced(&out.GetReplacement());
    return true;
}

bool NWriterDxf::Discard() {
    SetWriteOutcome(WriteOutcome::None);
    out.Discard();
    // A failure names the files left beside the target.
    NameLeftBehind(&out.GetReplacement());
    return true;
}

bool NWriterDxf::IsOpen() {
    return out.IsOpen();
}

NStreamOptions* NWriterDxf::CreateStreamOptions() {
    return NStreamOptionsDxf::Create();
}

// A DXF group is two lines, the code and then its value. String literals such as "0.0" choose this
// overload and are written as the text stands, without any number formatting.
void NWriterDxf::Group(int code, std::string_view value) {
    out.Integer(code, 3);
    out.Char('\n');
    out.Text(value);
    out.Char('\n');
}

void NWriterDxf::Group(int code, int value) {
    out.Integer(code, 3);
    out.Text("\n   ");
    out.Integer(value);
    out.Char('\n');
}

// Has a name of its own because a double handed to Group would convert to int without an error:
// 1.75 would be written as 1. Computed coordinates therefore go through here.
void NWriterDxf::Real(int code, double value) {
    out.Integer(code, 3);
    out.Char('\n');
    out.Real(value);
    out.Char('\n');
}

// Works in two stages. Options, layer names and the list of meshes are settled first, while
// nothing has been written; then the sections go out in file order. A memory shortage in the first
// stage leaves as std::bad_alloc and not as false, so the caller must be ready for both.
bool NWriterDxf::WriteScene(NZynScene* scene, NStreamOptions* options) {
    if (options == nullptr || !options->Is(NStreamOptionsDxf::ClassIndex())) {
        GetError().SetLastErrorID(ErrorOptionsNotSet);
        return false;
    }
    const auto* dxf = static_cast<NStreamOptionsDxf*>(options);
    forceTriangulation = dxf->IsOptionOn(NStreamOptionsBase::OptionForceTriangulation);
    evaluateDeformations = dxf->IsOptionOn(NStreamOptionsBase::OptionEvaluateDeformations);
    NZynNode* root = scene != nullptr ? scene->GetRootNode() : nullptr;
    // A null scene or one without a root counts as having no children. The file is still written,
    // with its table and entity sections empty.
    const int children = root != nullptr ? root->GetChildCount() : 0;
    // A layer name is the node's name as it is: one the format cannot hold is refused before anything is
    // written.
    for (int i = 0; i < children; ++i) {
        const std::vector<NZynNode*> nodes = CollectDepthFirst(root->GetChild(i));
        // The walk of a node that exists yields at least that node, so an empty list here is taken
        // as refused memory.
        if (nodes.empty() && root->GetChild(i) != nullptr) {
            throw std::bad_alloc();
        }
        for (NZynNode* node : nodes) {
            if (IsGeometryNode(node) &&
                !CheckWritableName(node->GetNameWithoutPrefix().Buffer(), LayerNameForbidden, 0)) {
                return false;
            }
        }
    }
    // The meshes written, the nodes' own or triangulated copies (gone with the write): the scene stays as
    // it is.
    std::vector<NWrittenMesh> written;
    for (int i = 0; i < children; ++i) {
        if (!CollectWrittenMeshes(GetObjectManager(), root->GetChild(i), forceTriangulation, written)) {
            throw std::bad_alloc();
        }
    }

    Group(CodeComment, WriterComment);
    Group(CodeEntity, Section);
    Group(CodeName, Header);
    Group(CodeVariable, "$ACADVER");
    Group(CodeText, Release);
    // The user coordinate system is written as the world one: origin (0, 0, 0), X axis (1, 0, 0)
    // and Y axis (0, 1, 0).
    Group(CodeVariable, "$UCSORG");
    Group(CodeX, "0.0");
    Group(CodeY, "0.0");
    Group(CodeZ, "0.0");
    Group(CodeVariable, "$UCSXDIR");
    Group(CodeX, "1.0");
    Group(CodeY, "0.0");
    Group(CodeZ, "0.0");
    Group(CodeVariable, "$TILEMODE");
    Group(CodeFlags, 1);
    Group(CodeVariable, "$UCSYDIR");
    Group(CodeX, "0.0");
    Group(CodeY, "1.0");
    Group(CodeZ, "0.0");
    Group(CodeEntity, EndSection);

    Group(CodeEntity, Section);
    Group(CodeName, Tables);
    if (children > 0) {
        // The line type table comes before the layer table because each layer row refers to the
        // Continuous line type defined here.
        Group(CodeEntity, Table);
        Group(CodeName, LineTypeTable);
        Group(CodeFlags, 1);
        Group(CodeEntity, LineTypeTable);
        Group(CodeName, Continuous);
        Group(CodeFlags, 64);
        Group(CodeDescription, SolidLine);
        Group(72, 65);
        Group(73, 0);
        Group(CodeLength, "0.0");
        Group(CodeEntity, EndTable);
        Group(CodeEntity, Table);
        Group(CodeName, LayerTable);
        Group(CodeFlags, children);
        WriteLayers(written);
        Group(CodeEntity, EndTable);
    }
    Group(CodeEntity, EndSection);

    Group(CodeEntity, Section);
    Group(CodeName, Blocks);
    Group(CodeEntity, EndSection);

    Group(CodeEntity, Section);
    Group(CodeName, Entities);
    // Entries without a mesh are passed over here just as in WriteLayers, so each polyline written
    // has its layer row.
    for (const NWrittenMesh& mesh : written) {
        if (mesh.Get() != nullptr && !WritePolyline(mesh)) {
            // The status text names the value that was refused.
            return false;
        }
    }
    Group(CodeEntity, EndSection);
    Group(CodeEntity, EndOfFile);
    // A failed write says the system's reason (no room, a file too large, a device error), naming the file.
    if (out.Failed()) {
        SetCloseFailure(out.GetReplacement().GetErrorNumber(), out.GetFailureText());
        return false;
    }
    return true;
}

void NWriterDxf::WriteLayers(const std::vector<NWrittenMesh>& written) {
    for (const NWrittenMesh& meshWritten : written) {
        NZynNode* node = meshWritten.GetNode();
        NZynMesh* mesh = meshWritten.Get();
        if (mesh == nullptr) {
            continue;
        }
        const int color = LastMaterialColor(mesh);
        Group(CodeEntity, LayerTable);
        Group(CodeName, std::string_view(node->GetNameWithoutPrefix().Buffer()));
        Group(CodeFlags, 0);
        // A negative colour number marks a DXF layer as switched off: a hidden node of colour 5
        // gets -5.
        Group(CodeColor, node->GetVisibility() ? color : -color);
        Group(CodeLineType, Continuous);
    }
}

// Writes one polyface mesh as a run of records: the polyline with its two counts, a vertex per
// control point, a vertex per face, then the end mark. Both counts are written before the records
// they describe, so they must agree with the loops below. The caller has already ruled out a null
// mesh.
bool NWriterDxf::WritePolyline(const NWrittenMesh& written) {
    NZynNode* node = written.GetNode();
    NZynMesh* mesh = written.Get();
    // The name is held in a local because the view below points into its buffer; a view of the
    // temporary itself would dangle. The checks further down also use layer.data() as a C string,
    // which works because the view covers the whole buffer.
    const NString layerName = node->GetNameWithoutPrefix();
    const std::string_view layer(layerName.Buffer());
    const int pointCount = mesh->GetControlPointsCount();
    const int polygonCount = mesh->GetPolygonCount();
    const int materialCount = mesh->GetMaterialCount(0);
    const int mapping = mesh->GetMaterialMappingMode();
    NZynLayer* layer0 = mesh->GetLayer(0);
    const int* indices = mesh->GetMaterialIndices();
    const int indexCount = layer0 != nullptr && layer0->GetMaterials() != nullptr
                               ? layer0->GetMaterials()->GetIndexArray().GetCount()
                               : 0;
    // The colour of the material at an index of the index array, or -1 when there is none.
    auto colorAt = [&](int i) {
        // Both steps are bounds-checked: the position against the index array, then the index
        // found against the materials. With 2 materials, a stored index of 2 gives -1.
        const int index = indices != nullptr && i >= 0 && i < indexCount ? indices[i] : -1;
        NZynMaterial* material = index >= 0 && index < materialCount ? mesh->GetMaterial(index, 0) : nullptr;
        return material != nullptr ? MaterialColor(material) : -1;
    };
    const NZynMatrix m = NodeGlobalMatrix(node);
    // Every polygon of more than four corners is written as a fan of triangles.
    int faceRecords = 0;
    for (int f = 0; f < polygonCount; ++f) {
        const int size = mesh->GetPolygonSize(f);
        // A quad counts as 1 record, a pentagon as 3 and a hexagon as 4. The face loop must write
        // exactly this many, as the sum becomes the face count of the polyline.
        faceRecords += size > 4 ? size - 2 : 1;
    }
    const int color = LastMaterialColor(mesh);
    Group(CodeEntity, Polyline);
    Group(CodeLayer, layer);
    if (materialCount > 0) {
        Group(CodeColor, color);
    }
    // Announces that vertex records follow; the sequence end at the bottom closes them.
    Group(CodeFollows, 1);
    Group(CodeX, "0.0");
    Group(CodeY, "0.0");
    Group(CodeZ, "0.0");
    Group(CodeFlags, PolylinePolyface);
    Group(CodeVertex1, pointCount);
    Group(CodeVertex2, faceRecords);

    NZynVector4* points = mesh->GetControlPoints();
    // Deformed points are written from a copy: the mesh keeps its own.
    std::vector<NZynVector4> deformed;
    if (evaluateDeformations && points != nullptr &&
        (mesh->GetShapeCount() > 0 || mesh->GetClusterCount() > 0)) {
        deformed.assign(points, points + pointCount);
        points = deformed.data();
        // Shapes are applied before clusters, so the clusters move points that already have their
        // shape. Both work in place on the copy.
        if (mesh->GetShapeCount() > 0) {
            DeformByShapes(*mesh, points, written.GetSource());
        }
        if (mesh->GetClusterCount() > 0) {
            DeformByClusters(m, *mesh, points);
        }
    }
    // Without a transform the points are written as they are (a -0.0 stays -0.0).
    const bool identity = IsExactIdentity(m);
    for (int i = 0; i < pointCount; ++i) {
        const NZynVector4 q = identity ? points[i] : m.MultT(points[i]);
        // Tested before any group of this vertex is written. The axis named in the message is the
        // scene's, before the swap below: "vertex y" is the value that is written as Z.
        if (!CheckWritableValue(q[0], layer.data(), "vertex x") ||
            !CheckWritableValue(q[1], layer.data(), "vertex y") ||
            !CheckWritableValue(q[2], layer.data(), "vertex z")) {
            return false;
        }
        Group(CodeEntity, Vertex);
        Group(CodeLayer, layer);
        if (mapping == MeshMappingByControlPoint) {
            const int pointColor = colorAt(i);
            if (pointColor >= 0) {
                Group(CodeColor, pointColor);
            }
        }
        // Turns Y up into Z up by a quarter turn about X: the point (1, 2, 3) is written as (1,
        // -3, 2). It is a rotation and not a mirroring, so handedness is kept.
        Real(CodeX, q[0]);
        Real(CodeY, -q[2]);
        Real(CodeZ, q[1]);
        Group(CodeFlags, VertexPolyfacePoint);
    }
    for (int f = 0; f < polygonCount; ++f) {
        const int size = mesh->GetPolygonSize(f);
        Group(CodeEntity, Vertex);
        Group(CodeLayer, layer);
        int polygonColor = 0;
        // With a material per polygon, a face whose index names no material gets no colour group.
        // Any other mapping, by control point included, gives the faces the one colour of the
        // mesh.
        if (mapping == MeshMappingByPolygon) {
            polygonColor = colorAt(f);
            if (polygonColor >= 0) {
                Group(CodeColor, polygonColor);
            }
        } else if (color > 0) {
            Group(CodeColor, color);
            polygonColor = color;
        }
        // A face record carries point numbers and no position, so its coordinates are zero.
        Group(CodeX, "0.0");
        Group(CodeY, "0.0");
        Group(CodeZ, "0.0");
        Group(CodeFlags, VertexPolyfaceFace);
        if (size <= 4) {
            for (int k = 0; k < size; ++k) {
                // Corners go out last to first, and DXF counts points from 1: a quad of points 4,
                // 5, 6, 7 is written as 8, 7, 6, 5. The codes of the four corners must be
                // consecutive for the addition of k to work.
                Group(CodeVertex1 + k, mesh->GetPolygonVertex(f, size - 1 - k) + 1);
            }
            continue;
        }
        // Face record j of the fan holds the corners j + 2, j + 1 and 0.
        for (int j = 0; j < size - 2; ++j) {
            // The first triangle uses the record opened above for the polygon; each later one
            // needs a record of its own.
            if (j > 0) {
                Group(CodeEntity, Vertex);
                Group(CodeLayer, layer);
                if (polygonColor > 0) {
                    // Written by hand with one blank before the number, where Group puts three:
                    // calling Group here would change the bytes of the file.
                    out.Integer(CodeColor, 3);
                    out.Text("\n ");
                    out.Integer(polygonColor);
                    out.Char('\n');
                }
                Group(CodeX, "0.0");
                Group(CodeY, "0.0");
                Group(CodeZ, "0.0");
                Group(CodeFlags, VertexPolyfaceFace);
            }
            // Five corners give the triangles (2, 1, 0), (3, 2, 0) and (4, 3, 0), the 3 records
            // counted earlier. The corners run backwards as in the short case, so both kinds of
            // face keep the same winding.
            Group(CodeVertex1, mesh->GetPolygonVertex(f, j + 2) + 1);
            Group(CodeVertex2, mesh->GetPolygonVertex(f, j + 1) + 1);
            Group(CodeVertex3, mesh->GetPolygonVertex(f, 0) + 1);
        }
    }
    Group(CodeEntity, SequenceEnd);
    return true;
}

} // namespace zyn
