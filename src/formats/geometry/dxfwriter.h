// NWriterDxf: writes a scene's meshes (NURBS and patches as triangulated copies) into an AutoCAD DXF file of
// release AC1008: one layer and one polyface mesh per mesh node, in world space with Z up, coloured by the
// AutoCAD Color Index nearest to each material's diffuse colour.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/geometry/sidescene.h"
#include "formats/geometry/sidetext.h"
#include "foundation/nstring.h"
#include "scene/node.h"
#include "scene/scene.h"
#include "sceneio/iobase.h"
#include "sceneio/scenebase.h"
#include "sceneio/streamoptions.h"

namespace zyn {

class NWriterDxf : public NWriter {
public:
    explicit NWriterDxf(NZynObjectManager* manager);
    ~NWriterDxf() override;

    // The constructor of the exporter's format table.
    static NWriter* Construct(NZynObjectManager* manager, NIOBase* statusOwner);

    // Creates the file (no folder is made); error 1 when it cannot.
    bool Open(const char* fileName) override;
    // Puts the file in place after a Write that succeeded; false, error 3, when it could not be written out
    // completely. After a Write that failed, or none, the file is dropped and false answered (NWriter's
    // TakeWrittenOutput); without an open file false with code 1. The destructor closes an open file the same
    // way.
    bool Close() override;
    // Drops the output of a failed write: the file that was there keeps what it held.
    bool Discard() override;
    bool IsOpen() override;
    // New NStreamOptionsDxf; the caller destroys them.
    NStreamOptions* CreateStreamOptions() override;

protected:
    // Options of another class: error 4. Triangulated and deformed ("Evaluate Link/Shape deformations")
    // meshes are written from copies: the scene is left as it was. False with error 3 when a write failed. A
    // mesh node's name is its layer name, as it is: a name the format cannot hold is refused
    // (ErrorNameNotWritable), and so is a point that is not finite (ErrorValueNotWritable), each with a
    // status text naming the node.
    bool WriteScene(NZynScene* scene, NStreamOptions* options) override;

public:
private:
    void Group(int code, std::string_view value);
    void Group(int code, int value);
    void Real(int code, double value);
    void WriteLayers(const std::vector<NWrittenMesh>& written);
    // False when a value cannot be written.
    bool WritePolyline(const NWrittenMesh& written);

    NSideTextOutput out;
    bool forceTriangulation = true;
    bool evaluateDeformations = true;
};

} // namespace zyn
