// Fuzz target of the 3DS toolkit's read path: any bytes as a .3ds image, checked and read by lib3ds through
// the toolkit (an image the check accepts must read), then every record handed out through the getters.
#include <cstddef>
#include <cstdint>

#include "formats/geometry/threedscheck.h"
#include "formats/geometry/toolkit3ds.h"

#include <vector>

using namespace zyn;

// lib3ds drops a keyframer node whose tracks it fails to finish reading without freeing it: that leak is
// inside the library, out of the toolkit's reach, so allocations made by lib3ds's own functions are not
// reported as leaks here (the toolkit's own allocations still are).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:lib3ds_\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An image the preparation accepts is read by lib3ds to its end: a read lib3ds abandons would leave
    // its process-wide chunk-nesting record a level deeper.
    std::vector<unsigned char> prepared;
    const bool accepted = Prepare3dsImage(data, size, prepared) == N3dsImageCheck::Accepted;
    NToolkit3ds database;
    if (!database.ReadImage(data, size)) {
        if (accepted) {
            __builtin_trap();
        }
        return 0;
    }
    N3dsMeshSettings settings;
    database.GetMeshSettings(settings);
    N3dsBackground background;
    database.GetBackground(background);
    for (int i = 0; i < database.CountMeshes(); ++i) {
        N3dsMesh mesh;
        int dropped = 0;
        if (database.GetMesh(i, mesh, dropped)) {
            // Every face kept names points of the mesh.
            for (const N3dsFace& face : mesh.faces) {
                for (std::uint16_t point : face.points) {
                    if (point >= mesh.GetVertexCount()) {
                        __builtin_trap();
                    }
                }
            }
        }
    }
    for (int i = 0; i < database.CountMaterials(); ++i) {
        N3dsMaterial material;
        database.GetMaterial(i, material);
    }
    for (bool spot : {false, true}) {
        for (int i = 0; i < database.CountLights(spot); ++i) {
            N3dsLight light;
            database.GetLight(spot, i, light);
        }
    }
    for (int i = 0; i < database.CountCameras(); ++i) {
        N3dsCamera camera;
        database.GetCamera(i, camera);
    }
    for (N3dsMotionKind kind :
         {N3dsMotionKind::Mesh, N3dsMotionKind::Omni, N3dsMotionKind::Spot, N3dsMotionKind::Camera}) {
        for (int i = 0; i < database.CountMotions(kind); ++i) {
            N3dsMotion motion;
            database.GetMotion(kind, i, motion);
        }
    }
    return 0;
}
