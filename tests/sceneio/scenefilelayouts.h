// Test helper: the six layouts a scene file is written in (version 6 and 5; binary, ASCII and encrypted), for
// the tests that go through every one.
#pragma once

#include "sceneio/scenebase.h"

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

} // namespace zyn::zyntest
