// NWriter3ds: mesh records (vertices, texture vertices, faces, smoothing and material groups), the material
// record of each (material, texture, texture) combination, and the texture files copied beside the file.
#include "formats/geometry/threedsnames.h"
#include "formats/geometry/threedswriter.h"

#include "attributes/layer.h"
#include "attributes/layerelement.h"
#include "attributes/material.h"
#include "formats/geometry/sidescene.h"
#include "formats/geometry/threedsaxes.h"
#include "foundation/filecopy.h"
#include "foundation/filereplacement.h"
#include "foundation/kinematics.h"
#include "foundation/matrix.h"
#include "foundation/paths.h"
#include "foundation/readablefile.h"
#include "scene/objectmanager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <tuple>

namespace zyn {

namespace {

// Turns one scene mesh into a 3DS mesh record and stores it in the writer's database, together
// with the materials its faces use. BuildMesh drives the work: it may swap in a copy split per
// polygon corner, then fills vertices, faces and smoothing masks, and last classes the faces by
// material and textures. Each class passes through BuildMaterial, which has the image copied
// beside the output and its placement converted, and gives back the name the face group refers to.
// The output must already be open, as images go into its folder. An image that cannot be copied
// only adds a status line.
constexpr int ObjectNameLength = ToolkitObjectNameLength;
// The material name built for a textured combination is written only below this length.
constexpr int TexturedNameLimit = 15;
// The entry of an index array, or -1 past its end.
int EntryOf(const NBlockArray<int>* indices, int position) {
    // The null and range tests let callers pass the array of a layer element that may not exist,
    // and any position, including -1.
    return indices != nullptr && position >= 0 && position < indices->GetCount() ? (*indices)[position] : -1;
}

// A missing array counts as empty, so a test of position < EntryCount(array) also guards the
// dereference that follows it.
int EntryCount(const NBlockArray<int>* indices) {
    return indices != nullptr ? indices->GetCount() : 0;
}

// Running smoothing mask of flat faces: 4, 16, ..., 2^30, then 2, 8, ..., 2^31, then 4 again.
class FlatFaceMasks {
public:
    // Hands out 31 different masks before repeating, each a single bit, and never bit 0: BuildMesh
    // gives mask 1 to faces that are not flat, so a flat face never shares a group with them.
    std::uint32_t Next() {
        const std::uint64_t given = next;
        next *= 4;
        // After 2^30 the product is 2^32, which switches to the odd bits starting at 2; after 2^31
        // it is 2^33, which goes back to 4. The test needs the 64-bit type, since both products
        // would wrap to 0 in 32 bits.
        if (next > (std::uint64_t{1} << 31)) {
            next = next == (std::uint64_t{1} << 32) ? 2 : 4;
        }
        return static_cast<std::uint32_t>(given);
    }

private:
    std::uint64_t next = 4;
};

// The tolerance applies to each component, not to the angle. The face normal passed in has unit
// length, so a vertex normal of another length, such as (0, 0, 2), does not match even when its
// direction is right.
bool SameNormal(const double* n, const NZynVector4& m) {
    return std::fabs(n[0] - m[0]) <= 1e-6 && std::fabs(n[1] - m[1]) <= 1e-6 && std::fabs(n[2] - m[2]) <= 1e-6;
}

// A texture that a 3DS map can carry: UV mapped and of standard use.
NZynTexture* UsableTexture(NZynMesh* mesh, int index) {
    // Callers pass -1 for "no texture", which ends here as null like any other index outside layer
    // 0.
    if (index < 0 || index >= mesh->GetTextureCount(0)) {
        return nullptr;
    }
    NZynTexture* texture = mesh->GetTexture(index, 0);
    if (texture == nullptr || texture->GetMappingType() != TextureMappingUV ||
        texture->GetTextureUse() != TextureUseStandard) {
        return nullptr;
    }
    return texture;
}

} // namespace

// ---- Meshes ----

NZynMesh* NWriter3ds::SplitUVPerPolygon(NZynMesh* mesh) {
    // Builds a mesh in which no two polygon corners share a control point, so every corner can
    // hold its own UV. A cube of 8 points and 6 quads becomes 24 points. The larger point count is
    // the one BuildMesh later holds against the format's limit. On null the caller goes on with
    // the unsplit mesh.
    NZynMesh* split = GetObjectManager()->CreateMesh();
    if (split == nullptr) {
        return nullptr;
    }
    const int polygonCount = mesh->GetPolygonCount();
    const int pointCount = mesh->GetControlPointsCount();
    const NZynVector4* points = mesh->GetControlPoints();
    const NZynVector4* normals = mesh->GetNormals();
    const int normalCount = normals != nullptr ? mesh->GetNormalsCount() : 0;
    NZynVector2* uvs = mesh->GetTextureUV();
    const int uvCount = uvs != nullptr ? mesh->GetTextureUVCount() : 0;
    NZynLayer* layer = mesh->GetLayer(0);
    const NBlockArray<int>* materialArray = layer != nullptr && layer->GetMaterials() != nullptr
                                                ? &layer->GetMaterials()->GetIndexArray()
                                                : nullptr;
    const NBlockArray<int>* textureArray = layer != nullptr && layer->GetTextures() != nullptr
                                               ? &layer->GetTextures()->GetIndexArray()
                                               : nullptr;
    // Under a mapping other than by polygon, each polygon is given index 0; by polygon, a position
    // past the end of the index array gives -1.
    const bool materialByPolygon = mesh->GetMaterialMappingMode() == MeshMappingByPolygon;
    const bool textureByPolygon = mesh->GetTextureMappingMode() == MeshMappingByPolygon;
    const int textureCount = mesh->GetTextureCount(0);

    // The copy keeps the layers (materials, textures, their index arrays); its polygons, control points and
    // UVs are rebuilt with one control point per polygon vertex and UVs by control point.
    split->Reset();
    split->CopyLayers(*mesh);
    split->InitTextureUVMapping(MeshMappingByControlPoint);
    const int vertexTotal = mesh->GetPolygonVertexCount();
    split->InitControlPoints(vertexTotal);
    NZynVector4* newPoints = split->GetControlPoints();
    NZynVector4* newNormals = nullptr;
    if (normalCount > 0) {
        split->InitNormals(vertexTotal);
        newNormals = split->GetNormals();
    }
    // Runs over all corners of all polygons and is at once the index of the new control point, its
    // normal and its UV. The three must advance together, or UVs land on the wrong corners.
    int next = 0;
    for (int i = 0; i < polygonCount; ++i) {
        const int material = materialByPolygon ? EntryOf(materialArray, i) : 0;
        const int texture = textureByPolygon ? EntryOf(textureArray, i) : 0;
        NZynTexture* used = texture >= 0 && texture < textureCount ? mesh->GetTexture(texture, 0) : nullptr;
        const bool swap = used != nullptr && used->GetSwapUV();
        split->BeginPolygon(material, texture, -1);
        // A negative size counts as an empty polygon. The loop's second condition keeps the writes
        // inside the arrays, which were sized from the total polygon vertex count.
        const int size = std::max(mesh->GetPolygonSize(i), 0);
        for (int k = 0; k < size && next < vertexTotal; ++k, ++next) {
            const int c = mesh->GetPolygonVertex(i, k);
            if (c >= 0 && c < pointCount && newPoints != nullptr) {
                newPoints[next] = points[c];
            }
            if (newNormals != nullptr && c >= 0 && c < normalCount) {
                newNormals[next] = normals[c];
            }
            // The corner is added even when its old index was out of range, so the polygon keeps
            // its size and the numbering stays in step.
            split->AddPolygon(next, -1);
            const int uv = mesh->GetTextureUVIndex(i, k);
            NZynVector2 value(0.0, 0.0);
            if (uv >= 0 && uv < uvCount) {
                // The swap of U and V is worked into the copied coordinates here: (0.2, 0.7)
                // becomes (0.7, 0.2). A corner without a valid UV index takes (0, 0).
                value = swap ? NZynVector2(uvs[uv][1], uvs[uv][0]) : uvs[uv];
            }
            // Exactly one UV is added per new control point, in the same order, because mapping by
            // control point pairs them by index alone.
            split->AddTextureUV(value);
        }
        split->EndPolygon();
    }
    return split;
}

// Works in a fixed order: optional split, size checks, vertices, default material, faces, material
// groups. The mesh record reaches the database only on the last line, so an early return leaves no
// half-filled mesh there. An empty mesh is passed over without an error.
void NWriter3ds::BuildMesh(NWrittenMesh& written, const Transform& transform) {
    NZynNode* node = written.GetNode();
    NZynMesh* mesh = written.Get();
    const int textureCount = mesh->GetTextureCount(0);
    const bool wantTexels = textureMapping && textureCount >= 1;
    if (wantTexels && mesh->GetTextureUVMappingMode() == MeshMappingByPolygonVertex && uvPerPolygon) {
        // The split copy is written in place of the mesh, which stays as it is.
        if (NZynMesh* split = SplitUVPerPolygon(mesh)) {
            written.Replace(split);
            mesh = split;
        }
    }
    // Counted after the possible split, since the split copy has more control points than the mesh
    // it came from.
    const int pointCount = mesh->GetControlPointsCount();
    const int polygonCount = mesh->GetPolygonCount();
    if (pointCount == 0 || polygonCount == 0) {
        return;
    }
    std::int64_t faceTotal = 0;
    for (int i = 0; i < polygonCount; ++i) {
        // A polygon of n corners yields n - 2 triangles, so a pentagon gives 3; points and lines
        // give none. The 64-bit sum cannot overflow before it is compared with the limit.
        faceTotal += std::max(mesh->GetPolygonSize(i) - 2, 0);
    }
    const NString name = node->GetNameWithoutPrefix();
    // Face corners and the face lists of groups are stored as 16-bit numbers below; this check is
    // what makes those narrowing casts lossless.
    if (pointCount > ToolkitMaxCount || faceTotal > ToolkitMaxCount) {
        NString text("Mesh \"");
        text += name;
        text += "\" has more than 65535 control points or triangles; 3DS cannot hold it";
        Fail(ErrorUnidentified, text);
        return;
    }
    // Numbers the meshes that get this far, starting from 1. BuildMaterial puts the number into
    // the names of textured materials, so it must be raised before the groups are built.
    ++meshCounter;
    N3dsMesh record;
    // A record memory refused is noted: the write fails for memory.
    if (!record.Init(pointCount, static_cast<int>(faceTotal), true)) {
        return;
    }
    record.name = NNameUniquifier3ds::Truncate(RecordName(node), ObjectNameLength);

    // Local frame in the file's axes.
    double t[3], r[3], s[3];
    ConvertTranslation3ds(transform.t, t);
    ConvertRotation3ds(transform.r, r);
    ConvertScaling3ds(transform.s, s);
    // Rotation and scaling fill the first three rows of the record's matrix and the translation
    // its fourth. The vertices below are stored already placed, so this frame describes the node
    // and is not applied to them again here.
    double frame[16];
    MatrixIdentity(frame);
    EulerXYZToMatrix(frame, r);
    MatrixScaleAxes(frame, frame, s);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            record.matrix[row][column] = static_cast<float>(frame[4 * row + column]);
        }
        record.matrix[3][row] = static_cast<float>(t[row]);
    }

    // Vertices placed by the node's transform in the scene's axes, then turned to the file's.
    const int uvMapping = mesh->GetTextureUVMappingMode();
    const NZynVector4* points = mesh->GetControlPoints();
    // With neither UVs by control point nor by polygon vertex, texture coordinates are projected
    // from X and Y instead, which needs the extent of the mesh first.
    const bool planar =
        wantTexels && uvMapping != MeshMappingByControlPoint && uvMapping != MeshMappingByPolygonVertex;
    double minX = 0.0, minY = 0.0, widthX = 0.0, widthY = 0.0;
    if (planar) {
        // Reading the first point is allowed because a mesh without points has returned above.
        double maxX = points[0][0], maxY = points[0][1];
        minX = maxX;
        minY = maxY;
        for (int i = 1; i < pointCount; ++i) {
            minX = std::min(minX, points[i][0]);
            maxX = std::max(maxX, points[i][0]);
            minY = std::min(minY, points[i][1]);
            maxY = std::max(maxY, points[i][1]);
        }
        widthX = maxX - minX;
        widthY = maxY - minY;
    }
    double place[16];
    MatrixIdentity(place);
    EulerXYZToMatrix(place, transform.r);
    MatrixScaleAxes(place, place, transform.s);
    MatrixSetTranslation(place, transform.t);
    NZynVector2* uvs = mesh->GetTextureUV();
    const int uvCount = uvs != nullptr ? mesh->GetTextureUVCount() : 0;
    for (int i = 0; i < pointCount; ++i) {
        const double p[3] = {points[i][0], points[i][1], points[i][2]};
        double placed[3];
        MatrixTransformPoint(placed, place, p);
        // Checked before the narrowing to float; a refused value fails the write and the mesh is
        // abandoned before it is stored.
        if (!CheckFloats(placed, 3, "vertex")) {
            return;
        }
        float* vertex = &record.vertices[static_cast<std::size_t>(i) * 3];
        // Turns the scene's axes to the file's: (x, y, z) becomes (x, -z, y), so (1, 2, 3) is
        // stored as (1, -3, 2).
        vertex[0] = static_cast<float>(placed[0]);
        vertex[1] = static_cast<float>(-placed[2]);
        vertex[2] = static_cast<float>(placed[1]);
        float* texel = &record.texels[static_cast<std::size_t>(i) * 2];
        if (!wantTexels) {
            continue;
        }
        if (uvMapping == MeshMappingByControlPoint) {
            // The UV array may be shorter than the list of points; points past its end keep the
            // texel the record was initialised with.
            if (i < uvCount && !CheckFloats(&uvs[i][0], 2, "texture coordinate")) {
                return;
            }
            if (i < uvCount) {
                texel[0] = static_cast<float>(uvs[i][0]);
                texel[1] = static_cast<float>(uvs[i][1]);
            }
        } else if (planar) {
            // An axis along which the mesh has no extent gets coordinate 0 instead of a division
            // by zero.
            texel[0] = widthX != 0.0 ? static_cast<float>((placed[0] - minX) / widthX) : 0.0f;
            texel[1] = widthY != 0.0 ? static_cast<float>((placed[1] - minY) / widthY) : 0.0f;
        }
    }

    // A textured mesh without material is written with the grey "Default" one, which only the write holds:
    // the caller's mesh is written from a copy that takes it.
    if (mesh->GetMaterialCount(0) == 0 && textureCount >= 1) {
        NZynObjectManager* manager = GetObjectManager();
        NZynMaterial* made = manager->CreateMaterial("Default");
        // A mesh that is already the writer's own, such as the split copy, takes the material
        // directly; only the caller's mesh needs copying first. The points and UVs fetched above
        // still belong to the mesh as it was before this copy.
        NZynMesh* copy = made != nullptr && !written.IsOwned() ? manager->CreateMesh() : nullptr;
        if (copy != nullptr) {
            *copy = *mesh;
            written.Replace(copy);
            mesh = copy;
        }
        if (made != nullptr && written.IsOwned()) {
            made->SetDefaultAmbient(NZynColor(0.588, 0.588, 0.588, 1.0));
            made->SetDefaultDiffuse(NZynColor(0.588, 0.588, 0.588, 1.0));
            made->SetDefaultSpecular(NZynColor(0.0, 0.0, 0.0, 1.0));
            mesh->AddMaterial(made, 0);
            // Kept in the list because the material must outlive this method; the list is
            // destroyed after the write.
            madeMaterials.push_back(made);
        } else if (made != nullptr) {
            // Reached when the copy could not be made: the material has no mesh to go to, so it is
            // given back at once.
            manager->DestroyMaterial(made);
        }
    }
    // Counted only now so that a "Default" material added just above is included and the mesh gets
    // its groups.
    const int materialCount = mesh->GetMaterialCount(0);
    const bool wantGroups = materials && materialCount >= 1;
    // Materials without a mapping: the whole mesh takes the last one; a material no face uses does not
    // come back from a 3DS file.
    const bool lastForAll = MaterialsWithoutMapping(mesh);
    if (wantGroups) {
        if (const NString note = UnmappedMaterialsNote(node, mesh); !note.IsEmpty()) {
            AppendStatusText(note);
        }
    }

    // Faces, per polygon in order.
    NZynLayer* layer0 = mesh->GetLayer(0);
    NZynLayerElementMaterial* materialElement = layer0 != nullptr ? layer0->GetMaterials() : nullptr;
    NZynLayerElementTexture* textureElement = layer0 != nullptr ? layer0->GetTextures() : nullptr;
    const NBlockArray<int>* materialIndices =
        materialElement != nullptr ? &materialElement->GetIndexArray() : nullptr;
    const NBlockArray<int>* textureIndices0 =
        textureElement != nullptr ? &textureElement->GetIndexArray() : nullptr;
    NZynLayer* textureLayer1 = mesh->GetLayer(1, LayerElementTexture);
    const bool twoLayers = textureLayer1 != nullptr && textureCount > 1;
    const NBlockArray<int>* textureIndices1 = twoLayers && textureLayer1->GetTextures() != nullptr
                                                  ? &textureLayer1->GetTextures()->GetIndexArray()
                                                  : nullptr;
    const int materialMapping = mesh->GetMaterialMappingMode();
    const bool textureByPolygon = mesh->GetTextureMappingMode() == MeshMappingByPolygon;
    const NZynVector4* normals = mesh->GetNormals();
    const int normalCount = normals != nullptr ? mesh->GetNormalsCount() : 0;
    // Three arrays parallel to the record's faces, holding the material and the two textures of
    // each triangle until they can be classed.
    std::vector<int> faceMaterial, faceFirst, faceSecond;
    if (wantGroups) {
        faceMaterial.resize(static_cast<std::size_t>(faceTotal));
        faceFirst.resize(static_cast<std::size_t>(faceTotal));
        faceSecond.resize(static_cast<std::size_t>(faceTotal));
    }
    FlatFaceMasks masks;
    // Declared outside the loop on purpose: a polygon whose position lies past the end of an index
    // array keeps the values of the polygon before it. With material indices {2, 0} and four
    // polygons, the last two also take 0. Before any entry is read, -1 stands for none.
    int material = -1, t0 = -1, t1 = -1;
    std::vector<int> cornerPositions;
    std::size_t face = 0;
    for (int i = 0; i < polygonCount; ++i) {
        const int size = mesh->GetPolygonSize(i);
        // The record has one texel per control point, so where polygons disagree about a shared
        // point, the last polygon visited wins. Splitting the mesh per polygon beforehand avoids
        // this, as that copy is mapped by control point.
        if (wantTexels && uvMapping == MeshMappingByPolygonVertex) {
            for (int k = 0; k < size; ++k) {
                const int uv = mesh->GetTextureUVIndex(i, k);
                const int c = mesh->GetPolygonVertex(i, k);
                if (uv >= 0 && uv < uvCount && c >= 0 && c < pointCount) {
                    record.texels[static_cast<std::size_t>(c) * 2] = static_cast<float>(uvs[uv][0]);
                    record.texels[static_cast<std::size_t>(c) * 2 + 1] = static_cast<float>(uvs[uv][1]);
                }
            }
        }
        if (wantGroups) {
            // By polygon the entry is the polygon's own, by control point that of its first
            // corner, and otherwise entry 0 serves the whole mesh.
            const int position = materialMapping == MeshMappingByPolygon        ? i
                                 : materialMapping == MeshMappingByControlPoint ? mesh->GetPolygonVertex(i, 0)
                                                                                : 0;
            if (lastForAll) {
                material = materialCount - 1;
            } else if (materialIndices == nullptr) {
                material = 0;
            } else if (position >= 0 && position < materialIndices->GetCount()) {
                material = (*materialIndices)[position];
            }
            if (wantTexels) {
                const int position0 = textureByPolygon ? i : 0;
                // By polygon, the second layer's texture comes first; one texture for the whole mesh keeps
                // the layers' order.
                const NBlockArray<int>* firstLayer = textureByPolygon ? textureIndices1 : textureIndices0;
                const NBlockArray<int>* secondLayer = textureByPolygon ? textureIndices0 : textureIndices1;
                if (twoLayers) {
                    if (position0 < EntryCount(firstLayer)) {
                        t0 = (*firstLayer)[position0];
                    }
                    if (position0 < EntryCount(secondLayer)) {
                        t1 = (*secondLayer)[position0];
                    }
                } else if (position0 < EntryCount(textureIndices0)) {
                    t0 = (*textureIndices0)[position0];
                }
            }
        }
        // Skipped only after the indices were read, so even a polygon too small to give a triangle
        // passes its material and textures on to later ones without an entry.
        if (size < 3) {
            continue;
        }
        cornerPositions.resize(static_cast<std::size_t>(size - 2) * 3);
        const int cornerCount = TriangulatePolygon(cornerPositions.data(), size);
        // The face index advances for invalid triangles too, which keeps faces, smoothing masks
        // and the class arrays aligned. Such a triangle keeps the corner points its record was
        // initialised with and smoothing mask 1.
        for (int j = 0; j + 2 < cornerCount; j += 3, ++face) {
            int c[3];
            bool valid = true;
            for (int e = 0; e < 3; ++e) {
                c[e] = mesh->GetPolygonVertex(i, cornerPositions[static_cast<std::size_t>(j + e)]);
                valid = valid && c[e] >= 0 && c[e] < pointCount;
            }
            N3dsFace& out = record.faces[face];
            out.flags = ToolkitFaceEdgesVisible;
            std::uint32_t group = 1;
            if (valid) {
                for (int e = 0; e < 3; ++e) {
                    out.points[e] = static_cast<std::uint16_t>(c[e]);
                }
                // Normals are looked up by control point, and there may be fewer of them than
                // points; a triangle with a corner past their end stays in group 1.
                if (normalCount > 0 && c[0] < normalCount && c[1] < normalCount && c[2] < normalCount) {
                    const NZynVector4& a = points[c[0]];
                    const NZynVector4& b = points[c[1]];
                    const NZynVector4& d = points[c[2]];
                    const double u[3] = {d[0] - b[0], d[1] - b[1], d[2] - b[2]};
                    const double v[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
                    // Cross product of the edges from b to d and from b to a. For a = (0, 0, 0), b
                    // = (1, 0, 0), d = (0, 1, 0) it gives (0, 0, 1), so counterclockwise corners
                    // face the viewer.
                    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                   u[0] * v[1] - u[1] * v[0]};
                    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    // A triangle without area has no direction; its normal stays zero rather than
                    // being divided by zero.
                    if (length > 0.0) {
                        n[0] /= length;
                        n[1] /= length;
                        n[2] /= length;
                    }
                    if (SameNormal(n, normals[c[0]]) && SameNormal(n, normals[c[1]]) &&
                        SameNormal(n, normals[c[2]])) {
                        // All three corner normals equal to the face's own mean a flat face, which
                        // gets a mask of its own so that it is not smoothed with its neighbours.
                        // Masks repeat after 31 flat faces.
                        group = masks.Next();
                    }
                }
            }
            record.smoothing[face] = group;
            if (wantGroups) {
                faceMaterial[face] = material;
                faceFirst[face] = t0;
                faceSecond[face] = t1;
            }
        }
    }

    if (wantGroups) {
        // Faces classed by (material, first texture, second texture); the texture count stands for none.
        const int none = textureCount;
        auto exists = [mesh, textureCount](int index) {
            return index >= 0 && index < textureCount && mesh->GetTexture(index, 0) != nullptr;
        };
        // The ordered map makes materials and groups come out by ascending material, then first,
        // then second texture, so the same mesh gives the same order every time.
        std::map<std::tuple<int, int, int>, std::vector<std::uint16_t>> classes;
        for (std::size_t f = 0; f < face; ++f) {
            const int first = faceFirst[f], second = faceSecond[f];
            std::tuple<int, int, int> key;
            if (exists(first)) {
                key = {faceMaterial[f], first, exists(second) ? second : none};
            } else if (exists(second)) {
                // A lone second texture moves to the first place, so it shares a class with faces
                // that have it as their first. With 3 textures, (0, -1, 2) becomes (0, 2, 3) and
                // (0, 1, 5) becomes (0, 1, 3).
                key = {faceMaterial[f], second, none};
            } else {
                key = {faceMaterial[f], none, none};
            }
            classes[key].push_back(static_cast<std::uint16_t>(f));
        }
        record.groups.reserve(classes.size());
        for (auto& [key, faces] : classes) {
            const auto [m, first, second] = key;
            N3dsMaterial materialRecord;
            BuildMaterial(mesh, m, first == none ? -1 : first, second == none ? -1 : second, materialRecord);
            database.PutMaterial(materialRecord);
            N3dsMaterialGroup group;
            // The group finds its material by name, so this name has to come from the record
            // BuildMaterial just filled.
            group.name = NNameUniquifier3ds::Truncate(materialRecord.name, ToolkitMaterialNameLength);
            group.faces = std::move(faces);
            record.groups.push_back(std::move(group));
        }
    }
    record.fast = true;
    database.PutMesh(record);
}

// ---- Materials ----

void NWriter3ds::BuildMaterial(NZynMesh* mesh, int materialIndex, int first, int second,
                               N3dsMaterial& record) {
    // Fills the record for one class of faces. An index outside the mesh's materials gives no
    // material, and the colours then stay at the record's defaults.
    NZynMaterial* material = materialIndex >= 0 && materialIndex < mesh->GetMaterialCount(0)
                                 ? mesh->GetMaterial(materialIndex, 0)
                                 : nullptr;
    NZynTexture* textureB = UsableTexture(mesh, first);
    NZynTexture* textureD = UsableTexture(mesh, second);
    NZynTexture* firstTexture = textureB != nullptr ? textureB : textureD;
    NZynTexture* secondTexture = textureD;
    auto named = [](NZynTexture* texture) {
        // A map refers to its image by file name, so a texture without one cannot be written and
        // is dropped.
        return texture != nullptr && texture->GetFileName() != nullptr && *texture->GetFileName() != '\0';
    };
    if (!named(firstTexture)) {
        firstTexture = nullptr;
    } else {
        CopyTextureFile(firstTexture->GetFileName());
    }
    if (!named(secondTexture)) {
        secondTexture = nullptr;
    } else if (secondTexture != firstTexture) {
        // When the first place fell back on the second texture, the two are the same and the file
        // was already copied above.
        CopyTextureFile(secondTexture->GetFileName());
    }
    record = N3dsMaterial{};
    if (material != nullptr) {
        const NZynColor ambient = material->GetAmbient();
        const NZynColor diffuse = material->GetDiffuse();
        const NZynColor specular = material->GetSpecular();
        const NZynColor emissive = material->GetEmissive();
        for (int i = 0; i < 3; ++i) {
            record.ambient[i] = static_cast<float>(ambient[i]);
            record.diffuse[i] = static_cast<float>(diffuse[i]);
            record.specular[i] = static_cast<float>(specular[i]);
        }
        // The material's shininess is already the curve's value over 128, within [0, 1].
        record.shininess = static_cast<float>(material->GetDefaultShininess() * 0.5);
        // A quarter of the sum, not a mean: white specular (1, 1, 1) gives 0.75.
        record.shininessStrength = static_cast<float>((specular[0] + specular[1] + specular[2]) * 0.25);
        record.transparency = static_cast<float>(1.0 - material->GetDefaultOpacity());
        // The record holds a single number for self-illumination, so the emissive colour is
        // averaged: (0.3, 0.6, 0.9) gives 0.6.
        record.selfIllumination = static_cast<float>((emissive[0] + emissive[1] + emissive[2]) / 3.0);
        record.twoSided = true;
    }
    // Without a texture the record takes the material's own shortened name, the same in every mesh
    // that uses it; textured combinations get a built name below instead.
    if (firstTexture == nullptr) {
        if (material != nullptr) {
            record.name = NNameUniquifier3ds::Truncate(WrittenName(material), ToolkitMaterialNameLength);
            TellShortened("Material", material->GetNameWithoutPrefix(), record.name);
        }
        return;
    }
    // Mesh number, material index and texture indices make the name distinct per combination. Mesh
    // 12 with material 3 gives "12.Mat3Tex0" for texture 0 and "12.Mat3T0T1" for textures 0 and 1.
    NString name(meshCounter);
    name += ".Mat";
    name += materialIndex;
    if (secondTexture != nullptr) {
        name += "T";
        name += first;
        name += "T";
        name += second;
    } else {
        name += "Tex";
        name += first;
    }
    if (name.GetLen() < TexturedNameLimit) {
        record.name = name;
    }
    record.hasMap1 = true;
    FillMap(firstTexture, first, record.name, record.map1);
    record.map1.percent = 1.0f;
    if (secondTexture != nullptr) {
        record.hasMap2 = true;
        FillMap(secondTexture, second, record.name, record.map2);
        double alpha = secondTexture->GetDefaultAlpha();
        if (secondTexture->GetBlendMode() == TextureBlendAdditive) {
            // An additive second texture is written at half its strength: an alpha of 0.8 becomes
            // 0.4.
            alpha *= 0.5;
        }
        record.map2.percent = static_cast<float>(alpha);
    }
}

// Fills a map's name, placement and tiling. A path short enough is kept whole; a longer one is cut
// to its file name, and if that is too long as well, a short "Tex" name replaces it and the status
// text tells the user what to change.
void NWriter3ds::FillMap(NZynTexture* texture, int index, const NString& materialName, N3dsTextureMap& map) {
    const NString path(texture->GetFileName());
    if (path.GetLen() < ToolkitMapNameLength) {
        map.name = path;
    } else {
        NString part = ExtractFileName(path, true);
        if (part.GetLen() > ToolkitMapNameLength) {
            NString replacement("Tex");
            replacement += index;
            NString warning("Texture name file: \"");
            warning += part;
            warning += "\" is too long.\nChange manually texture name: \"";
            warning += replacement;
            warning += "\" in material \"";
            warning += materialName;
            warning += "\" by \"";
            warning += path;
            warning += "\" for proper work\n\n";
            AppendStatusText(warning);
            part = replacement;
        }
        map.name = NNameUniquifier3ds::Truncate(part, ToolkitMapNameLength);
    }
    const double su = texture->GetScaleU();
    const double sv = texture->GetScaleV();
    const double tu = texture->GetTranslationU();
    const double tv = texture->GetTranslationV();
    const double rw = texture->GetRotationW();
    map.uScale = static_cast<float>(su);
    map.vScale = static_cast<float>(sv);
    if (rw == 0.0) {
        // The file scales about the middle of the image, hence the half terms, and V runs the
        // other way, hence the opposite sign. Scale 2 without translation gives offsets -0.25 and
        // 0.25.
        map.uOffset = static_cast<float>(-(tu / su) - (1.0 - 1.0 / su) * 0.5);
        map.vOffset = static_cast<float>(tv / sv + (1.0 - 1.0 / sv) * 0.5);
        map.rotation = 0.0f;
    } else {
        double turn[16];
        MatrixIdentity(turn);
        EulerXYZToMatrix(turn, 0.0, 0.0, -rw);
        // The same conversion with a turn about the middle of the image. As the angle nears 0 it
        // agrees with the other branch: scale 2 without translation gives p = (0.25, 0.25) and so
        // offsets -0.25 and 0.25.
        const double p[3] = {-(tu - 0.5) / su, -(tv - 0.5) / sv, 0.0};
        double q[3];
        RotateVectorByMatrix(q, turn, p);
        map.uOffset = static_cast<float>(q[0] - 0.5);
        map.vOffset = static_cast<float>(-(q[1] - 0.5));
        map.rotation = static_cast<float>(-rw);
    }
    // The map has one tiling setting for both directions, and the wrap mode of U decides it.
    map.tiling = texture->GetWrapModeU() != TextureWrapRepeat ? ToolkitTilingClamp : ToolkitTilingRepeat;
}

// ---- Texture files ----

void NWriter3ds::CopyTextureFile(const char* source) {
    // Copies an image under its own file name into the folder of the .3ds file. Failures are only
    // told in the status text and do not fail the write. The combined path serves the messages;
    // the file itself is created relative to the folder's descriptor.
    const NString sourcePath(source);
    const NString part = ExtractFileName(sourcePath, true);
    const NString destination = CombinePath(ExtractFilePath(file.GetPath()), part);
    auto append = [this](const char* lead, const NString& path) {
        AppendStatusText(NString(lead) + "\"" + path + "\".\n");
    };
    // A name part that is no plain file name would leave the folder of the .3ds file.
    if (part.IsEmpty() || part == "." || part == "..") {
        append("Unable to locate texture file ", sourcePath);
        return;
    }
    // Made in the folder the .3ds file's Open resolved, whatever happened to the names on its path since.
    const int folder = file.GetReplacement().GetFolderDescriptor();
    struct stat info;
    // Whatever already bears the name is left alone without a message, even a link that leads
    // nowhere, as links are not followed. A texture shared by several materials is therefore
    // copied only once.
    if (folder < 0 || ::fstatat(folder, part.Buffer(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return;
    }
    // Created exclusively: never through a link, never over a file that appeared meanwhile.
    const int out =
        ::openat(folder, part.Buffer(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        append("Error writing texture file ", destination);
        return;
    }
    // Read as every reader reads: a regular file only, under a shared lock.
    const NFileCopyResult copied = CopyRegularFile(sourcePath.Buffer(), out);
    // The result of close counts too, because some file systems report a failed write only then.
    // After any failure the incomplete file is removed, so that a later call does not take it for
    // a finished copy.
    const bool closed = ::close(out) == 0;
    if (copied != NFileCopyResult::Copied || !closed) {
        ::unlinkat(folder, part.Buffer(), 0);
        append(copied == NFileCopyResult::SourceMissing ? "Unable to locate texture file "
                                                        : "Error writing texture file ",
               copied == NFileCopyResult::SourceMissing ? sourcePath : destination);
    }
}

} // namespace zyn
