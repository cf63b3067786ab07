// libFuzzer target: the object-file builder over meshes made from arbitrary bytes (points, polygons of any
// size and index, material, texture and UV indices and mappings, a cluster and a shape). Either the build
// fails with an error and leaves no file, or the LWO2 reader reads its file back.
#include "attributes/cluster.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/shape.h"
#include "attributes/texture.h"
#include "plugin/lwo2reader.h"
#include "plugin/lwoobjectbuilder.h"
#include "plugin/lwsdkmanager.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// Turns the input into a stream of small choices, one byte for each draw. Once the bytes run out
// each draw yields 0, so an input of any length, even an empty one, still describes complete
// meshes.
class FuzzBytes {
public:
    FuzzBytes(const uint8_t* data, size_t size) : data(data), size(size) {}
    int Next(int modulo) { return at < size ? data[at++] % modulo : 0; }
    // An index that is often valid and sometimes not.
    int Index(int count) {
        const int byte = at < size ? data[at++] : 0;
        // Bytes below 200 wrap into the range, or give 0 when count is 0. The other 56 values map
        // to -30 to 25: with a count of 24, byte 215 gives -15 and 254 gives 24, one past the end,
        // while 231 gives 1, which is valid again.
        return byte < 200 ? (count > 0 ? byte % count : 0) : byte - 230;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

const std::string& FuzzFile() {
    // Made once per process, so that every input reuses the same name. mkstemp writes the unique
    // name into the pattern and creates the file; only the name is needed, hence the immediate
    // close.
    static const std::string path = [] {
        char pattern[] = "/tmp/zyn_lwobuilder_fuzz_XXXXXX";
        const int descriptor = mkstemp(pattern);
        if (descriptor >= 0) {
            close(descriptor);
        }
        return std::string(pattern);
    }();
    return path;
}

// Builds one mesh from the next bytes, a count before its items. The meaning of a byte depends on
// all draws before it, so adding, removing or moving a draw changes what existing inputs produce.
NZynMesh* FuzzMesh(LwSdkManager& manager, FuzzBytes& in) {
    NZynMesh* mesh = manager.CreateMesh();
    const int pointCount = in.Next(24);
    mesh->InitControlPoints(pointCount);
    for (int i = 0; i < pointCount; ++i) {
        mesh->GetControlPoints()[i] =
            NZynVector4(in.Next(256) - 128, in.Next(256) - 128, in.Next(256) - 128, 1);
    }
    const int materialCount = in.Next(4);
    for (int i = 0; i < materialCount; ++i) {
        mesh->AddMaterial(manager.CreateMaterial(("M" + std::to_string(i)).c_str()));
    }
    if (materialCount > 0) {
        mesh->InitMaterialIndices(in.Next(4));
    }
    const int textureCount = in.Next(3);
    for (int i = 0; i < textureCount; ++i) {
        mesh->AddTexture(manager.CreateTexture(("T" + std::to_string(i)).c_str()));
    }
    if (textureCount > 0) {
        mesh->InitTextureIndices(in.Next(4));
    }
    const int uvCount = in.Next(16);
    mesh->InitTextureUVMapping(in.Next(4));
    for (int i = 0; i < uvCount; ++i) {
        mesh->AddTextureUV(NZynVector2(in.Next(256) / 255.0, in.Next(256) / 255.0));
    }
    const int polygonCount = in.Next(16);
    for (int p = 0; p < polygonCount; ++p) {
        // Without materials or textures the index is -1 and no byte is drawn; otherwise Index may
        // also hand over one that is out of range.
        mesh->BeginPolygon(materialCount > 0 ? in.Index(materialCount) : -1,
                           textureCount > 0 ? in.Index(textureCount) : -1);
        // Zero to five corners, so empty, one-point and two-point polygons occur too.
        const int size = in.Next(6);
        for (int v = 0; v < size; ++v) {
            const int point = in.Index(pointCount);
            const int uv = in.Index(uvCount);
            mesh->AddPolygon(point, uv);
        }
        mesh->EndPolygon();
    }
    if (int* indices = mesh->GetMaterialIndices(); indices != nullptr && in.Next(2) == 1) {
        indices[0] = in.Index(materialCount);
    }
    if (in.Next(2) == 1) {
        mesh->ComputeVertexNormals(in.Next(2) == 1);
    }
    if (in.Next(2) == 1) {
        NZynCluster* cluster = manager.CreateCluster();
        cluster->SetLink(manager.CreateNode("Bone"));
        // Up to seven influences with weights from 0 to 1; a point may repeat or not exist.
        for (int i = in.Next(8); i > 0; --i) {
            cluster->AddControlPointIndex(in.Index(pointCount), in.Next(256) / 255.0);
        }
        mesh->AddCluster(cluster);
    }
    if (in.Next(2) == 1) {
        NZynShape* shape = manager.CreateShape();
        // Drawn apart from the mesh's own point count, so the two often differ, such as 3 shape
        // points on a mesh of 10.
        const int shapePoints = in.Next(24);
        shape->InitControlPoints(shapePoints);
        for (int i = 0; i < shapePoints; ++i) {
            shape->GetControlPoints()[i] = NZynVector4(in.Next(4), in.Next(4), in.Next(4), 1);
        }
        mesh->AddShape(shape, "Shape");
    }
    return mesh;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Declared first and so destroyed last, after the builder that was given its meshes.
    std::unique_ptr<LwSdkManager> manager(LwSdkManager::Create());
    FuzzBytes in(data, size);
    std::vector<NZynMesh*> meshes;
    std::vector<NString> names;
    // One to three meshes with a name for each; k counts down, so three meshes get "", "Layer" and
    // "".
    for (int k = in.Next(3) + 1; k > 0; --k) {
        meshes.push_back(FuzzMesh(*manager, in));
        names.emplace_back(k % 2 == 0 ? "Layer" : "");
    }
    LwoObjectBuilder builder;
    const std::string& file = FuzzFile();
    // A failed build keeps the file that was there; the one before this input's goes, so that a failure can
    // be seen to leave nothing.
    unlink(file.c_str());
    if (builder.Build(meshes, file.c_str(), names) == LwoObjectBuilder::ResultWritten) {
        Lwo2Reader reader;
        Lwo2Object object;
        // Each mesh must come back as a layer of its own, even one with no points or polygons.
        if (!reader.Read(NString(file.c_str()), object) || object.layers.size() != meshes.size()) {
            __builtin_trap();
        }
    } else if (builder.GetError().empty() || access(file.c_str(), F_OK) == 0) {
        __builtin_trap();
    }
    return 0;
}
