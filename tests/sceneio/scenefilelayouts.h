// Test helper: the six layouts a scene file is written in (version 6 and 5; binary, ASCII and encrypted), for
// the tests that go through every one, a small scene to write in them and the fixture of the tests that read
// it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/filebytes.h"
#include "common/heldscene.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/iostart.h"
#include "sceneio/scenebase.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/writerzyn5.h"
#include "sceneio/writerzyn6.h"

namespace zyn::zyntest {

struct SceneFileLayout {
    const char* name;
    bool legacy;
    NSceneWriter::Mode mode;
};

inline constexpr SceneFileLayout SceneFileLayouts[] = {
    {"version-6 binary", false, NSceneWriter::ModeBinary},
    {"version-6 ASCII", false, NSceneWriter::ModeAscii},
    {"version-6 encrypted", false, NSceneWriter::ModeEncrypted},
    {"version-5 binary", true, NSceneWriter::ModeBinary},
    {"version-5 ASCII", true, NSceneWriter::ModeAscii},
    {"version-5 encrypted", true, NSceneWriter::ModeEncrypted},
};

// Writes the scene to the path in the layout (an encrypted one under the password): whether the open, the
// write and the close each answered true.
inline bool WriteInLayout(NZynObjectManager& manager, NZynScene* scene, const SceneFileLayout& layout,
                          const std::string& path, const char* password) {
    std::unique_ptr<NWriterZyn6> writer(layout.legacy ? new NWriterZyn5(&manager, nullptr)
                                                      : new NWriterZyn6(&manager, nullptr));
    writer->SetMode(layout.mode);
    std::unique_ptr<NStreamOptionsZyn> options(NStreamOptionsZyn::Create());
    const bool encrypted = layout.mode == NSceneWriter::ModeEncrypted;
    options->SetPasswordEnabled(encrypted);
    options->SetPassword(encrypted ? password : "");
    const bool opened = writer->Open(path.c_str());
    const bool written = opened && writer->Write(scene, options.get());
    return writer->Close() && written;
}

// The node WriteBoxInLayout puts under the root.
inline constexpr const char* BoxNodeName = "Box";

// A node BoxNodeName under the root with a mesh of a cube's eight corners, one quad and a material "Paint",
// written to the path in the layout (an encrypted one under the password): whether the write answered true.
inline bool WriteBoxInLayout(const SceneFileLayout& layout, const std::string& path, const char* password) {
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    std::vector<NZynVector4> corners;
    for (int i = 0; i < 8; ++i) {
        corners.emplace_back(i & 1, (i >> 1) & 1, (i >> 2) & 1, 0.0);
    }
    AddMeshNode(manager, scene, BoxNodeName, corners, {0, 1, 3, 2}, "Paint");
    return WriteInLayout(manager, scene, layout, path, password);
}

// The fixture of the tests that read the box file: the I/O layer started and a folder of the test's own.
class BoxFileTest : public ::testing::Test {
protected:
    void SetUp() override { StartIoLayer(); }

    // The box written in the layout (an encrypted one under the password) into the folder; the file's bytes.
    Bytes WriteBox(const SceneFileLayout& layout, const char* password) {
        const std::string path = folder.File("box.zyn");
        EXPECT_TRUE(WriteBoxInLayout(layout, path, password));
        return ReadAll(path);
    }

    TempFolder folder;
};

} // namespace zyn::zyntest
