// Tests of the host-scene script: a whole scene into a golden dump, errors naming their line, and every
// truncated prefix of a valid script.
#include "host/hostscript.h"

#include "host/hostcommands.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace zyn;

namespace {

namespace fs = std::filesystem;

// Commands act on the selected item, and adding an item selects it, so the order of the lines
// matters. Items can be named by id because a new scene numbers them the same way each time: the
// first added null, Root, is ab000030 and Arm is ab000040, so "ParentItem ab000030" hangs Arm
// under Root. Adding or moving an item line shifts the later ids, and both the script and the
// golden dump must follow.
const char* const sceneScript = R"(# A small scene
AddNull Root
AddNull Arm
ParentItem ab000030
Position 1 2 3
Rotation 90 0 -45
Key Position.X 1 5 3 0.25 0.5 0.75 1 2 3 4
Behaviour Position.X 1 2
Channel Face Smile 4
Channel Face Blink 4
Key Smile 0 0.25
Key Smile 2 0.75
Behaviour Blink 3 1
AddPointLight Lamp
LightColor 1 0.5 0.25
LightIntensity 0.8
SelectByName camera Camera
Zoom 2.5
TargetItem ab000030
Ambient 0.1 0.1 0.1
Image wood.tif 2 2
Object Box
Layer Body
Point 0 0 0
Point 1 0 0
Point 1 1 0
Point 0 1 0
Polygon Wood 0 1 2 3
Map TXUV UV point 0 0 0
Map TXUV UV point 2 1 1
Map TXUV UV polygon 0 1 1 0
EndObject
Surface Wood Diffuse 0.5
SurfaceImage Wood wood.tif 5 UV
AddBone Hip
BoneRestLength 0.5
BoneStrength 50
)";

class HostScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated
        // buffer, and pattern holds the real folder name only after the call.
        std::string pattern = (fs::temp_directory_path() / "zyn_hostscript_XXXXXX").string();
        // A fatal failure in SetUp keeps the test body from running, so no script writes to an
        // unset folder.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
};

// The expected pieces show what the host makes of the script's values. Rotation 90 0 -45 is kept
// in radians, so H is 1.5707963267948966 and B is -0.7853981633974483. Position 1 2 3 puts a key
// of value 1 at time 0 on Position.X, and the Key line adds a second one at time 1 with value 5,
// shape 3 and its seven further numbers. The camera's target is given by id but dumped by name.
TEST_F(HostScriptTest, SceneScriptGivesAGoldenDump) {
    HostScene scene;
    std::string error;
    ASSERT_TRUE(HostScript::Run(scene, sceneScript, folder.string(), error)) << error;
    std::string dump = scene.Dump();
    // Items and their places.
    const char* const lines[] = {
        "ambient 0.1 0.1 0.1\nautoConfirm 0 gridSize 1\n",
        "item ab000010 camera \"Camera\"\n  parent - target \"Root\" selected 0\n",
        "  camera aspect 1\n",
        "    channel \"ZoomFactor\" type 0 pre 1 post 1\n      key 0 2.5 shape 0",
        "item ab000030 object \"Root\"\n  parent - target - selected 0\n",
        "item ab000040 object \"Arm\"\n  parent \"Root\" target - selected 0\n",
        "    channel \"Position.X\" type 1 pre 1 post 2\n"
        "      key 0 1 shape 0 tcb 0 0 0 params 0 0 0 0\n"
        "      key 1 5 shape 3 tcb 0.25 0.5 0.75 params 1 2 3 4\n",
        "    channel \"Rotation.H\" type 2 pre 1 post 1\n      key 0 1.5707963267948966 shape 0",
        "    channel \"Rotation.B\" type 2 pre 1 post 1\n      key 0 -0.7853981633974483 shape 0",
        "    group \"Face\"\n"
        "      channel \"Smile\" type 4 pre 1 post 1\n"
        "        key 0 0.25 shape 0 tcb 0 0 0 params 0 0 0 0\n"
        "        key 2 0.75 shape 0 tcb 0 0 0 params 0 0 0 0\n"
        "      channel \"Blink\" type 4 pre 3 post 1\n",
        "item ab000050 light \"Lamp\"\n",
        "  light type 1 edge 0.0872664625997165\n",
        "    channel \"Color.G\" type 0 pre 1 post 1\n      key 0 0.5 shape 0",
        "    channel \"Intensity\" type 4 pre 1 post 1\n      key 0 0.8 shape 0",
        "item ab000060 object \"Box\"\n  parent - target - selected 0\n",
        "  object file \"Box.lwo\" layer 1 \"Body\" boneSource -\n"
        "    points 4\n      p 0 0 0\n      p 1 0 0\n      p 1 1 0\n      p 0 1 0\n"
        "    polygons 1\n      FACE \"Wood\" 0 1 2 3\n"
        "    map TXUV \"UV\" 2\n      point 0 0 0\n      point 2 1 1\n      polygon 0 1 1 0\n",
        "item ab000070 bone \"Hip\"\n  parent \"Box\" target - selected 1\n",
        "  bone object \"Box\" restPosition 0 0 0 restRotation 0 0 0 restLength 0.5\n"
        "    strength 50 falloff 0 flags 1 limits 0 0 weightMap -\n",
        "surface \"Box.lwo\" \"Wood\"\n  BaseColor 0.7839999794960022 0.7839999794960022 0.7839999794960022\n"
        "  Luminosity 0\n  Diffuse 0.5\n",
        "  texture 1\n    image 1f000001 projection 5 uv \"UV\"\n",
        "image 1f000001 \"wood.tif\" \"wood.tif\" 2x2x3 pixels ",
        "selection ab000070\n",
    };
    // The search for each piece starts where the last match ended, so the pieces must appear in
    // this order, though other text may lie between them.
    size_t at = 0;
    for (const char* line : lines) {
        size_t found = dump.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n--- dump from " << at << ":\n"
                                            << dump.substr(at, 400);
        // A piece that is not found leaves the position alone: the later pieces are still checked,
        // and npos is never used in the sum.
        if (found != std::string::npos) {
            at = found + std::string(line).size();
        }
    }
    // The same script in another folder dumps the same bytes.
    fs::path other = folder / "other";
    // The second folder differs in path only, so equal dumps show that no folder name gets into
    // the dump. It lies inside the first one and is removed with it.
    fs::create_directory(other);
    // A new scene is needed because the script refers to ids, which have to start from the same
    // number again.
    HostScene again;
    ASSERT_TRUE(HostScript::Run(again, sceneScript, other.string(), error)) << error;
    EXPECT_EQ(again.Dump(), dump);
}

TEST_F(HostScriptTest, ABadLineStopsTheScriptNamingIt) {
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"AddNull A\nPosition 1 2\n", "line 2: Position takes 3 numbers"},
        {"AddNull A\nFrobnicate\n", "line 2: unknown command"},
        {"SelectByName light Nothing\n", "line 1: no light \"Nothing\""},
        {"\n\nZoom 2\n", "line 3: no item is selected"},
        {"AddNull A\nZoom 2\n", "line 2: the selected item is not a camera"},
        {"AddNull A\nKey Missing 0 1\n", "line 2: no channel \"Missing\""},
        {"AddNull A\nKey Position.X 0 1 9 0 0 0 0 0 0 0\n", "line 2: bad key shape"},
        {"Object ../evil\n", "line 1: Object takes a name that is a plain file name"},
        {"Image /tmp/x.tif 2 2\n", "line 1: Image takes a plain file name and a size from 1 to 4096"},
        {"Object B\nPoint 0 0 0\nPolygon S 0 1\nEndObject\n", "line 3: bad point index \"1\""},
        {"Object B\nPoint 0 0 0\n", "line 2: object block without EndObject"},
        {"AddNull \"A\n", "line 1: bad quoted text"},
        {"\"AddNull\" A\n", "line 1: a line must start with a keyword"},
        {"AddNull A\nSurfaceImage S img 5\n", "line 2: no surface \"S\" in \"\""},
        {"AddNull A\nChannel Face Smile\n", "line 2: Channel takes a group, a name and an envelope type"},
        {"AddNull A\nChannel Face Smile 1.5\n", "line 2: Channel takes a group, a name and an envelope type"},
        {"Channel Face Smile 4\n", "line 1: no item is selected"},
        {"AddNull A\nChannel Face Smile 4\nChannel Face Smile 4\n",
         "line 3: group \"Face\" has a channel \"Smile\""},
        {"AddNull A\nChannel Face Smile 4\nAddNull B\nKey Smile 0 1\n", "line 4: no channel \"Smile\""},
        // Behaviours are whole numbers within int's range.
        {"AddNull A\nBehaviour Position.X 2e+29 1\n",
         "line 2: Behaviour takes a channel and two whole numbers"},
        {"AddNull A\nBehaviour Position.X 1 -2147483649\n",
         "line 2: Behaviour takes a channel and two whole numbers"},
        {"AddNull A\nBehaviour Position.X 1.5 1\n",
         "line 2: Behaviour takes a channel and two whole numbers"},
        {"AddNull A\nBehaviour Position.X 1\n", "line 2: Behaviour takes 2 numbers"},
    };
    for (const Case& c : cases) {
        // Every case gets a new scene, so no item or selection is carried over from the case
        // before.
        HostScene scene;
        std::string error;
        EXPECT_FALSE(HostScript::Run(scene, c.script, folder.string(), error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
    }
}

// The behaviours at the ends of int's range are kept as they are.
TEST_F(HostScriptTest, BehavioursAtTheEndsOfIntsRangeAreKept) {
    HostScene scene;
    std::string error;
    // One step beyond the lower end, -2147483649, is refused in the table above, so the two tests
    // together fix the limit exactly.
    ASSERT_TRUE(HostScript::Run(scene, "AddNull A\nBehaviour Position.X -2147483648 2147483647\n",
                                folder.string(), error))
        << error;
    EXPECT_NE(scene.Dump().find("channel \"Position.X\" type 1 pre -2147483648 post 2147483647\n"),
              std::string::npos);
}

// The script fuzz target's kept inputs ("hostscript-" under fuzz/regressions): each fails naming its line.
TEST_F(HostScriptTest, KeptFuzzInputsFailNamingTheirLine) {
    // lexically_normal folds the ".." parts as text only, without looking at the disk.
    const fs::path regressions = fs::path(ZYN_TEST_DATA_DIR "/../../fuzz/regressions").lexically_normal();
    // Counting the inputs keeps the test from passing when the folder holds no file with the
    // prefix.
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(regressions)) {
        if (entry.path().filename().string().rfind("hostscript-", 0) != 0) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep the line from being read as the
        // declaration of a function.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        HostScene scene;
        std::string error;
        EXPECT_FALSE(HostScript::Run(scene, text, folder.string(), error)) << entry.path();
        EXPECT_EQ(error.rfind("line ", 0), 0u) << entry.path() << ": " << error;
        ++seen;
    }
    EXPECT_GE(seen, 1);
}

// Every whole-number field takes whole numbers within its range only: a value beyond the type the host keeps
// it in, a negative for an unsigned field or a fraction is refused naming the line, before any cast.
TEST_F(HostScriptTest, WholeNumberFieldsRefuseValuesOutsideTheirRange) {
    // A case with a file name reads that kept input and ignores script; with an empty file name,
    // script is run after the bone lines.
    struct Case {
        const char* file; // under fuzz/regressions, or empty for the script
        const char* script;
        const char* error;
    };
    const char* const bone = "AddNull A\nAddBone B\n";
    const Case cases[] = {
        {"hostscript-bonefalloff-2e29.txt", "", "line 9: BoneFalloff takes a whole number"},
        {"hostscript-bonefalloff-nan.txt", "", "line 9: bad number \"nan\""},
        {"hostscript-boneflags-1e30.txt", "", "line 9: BoneFlags takes a whole number from 0 to 4294967295"},
        {"hostscript-boneflags-neg.txt", "", "line 9: BoneFlags takes a whole number from 0 to 4294967295"},
        {"", "BoneFalloff 2147483648\n", "line 3: BoneFalloff takes a whole number"},
        {"", "BoneFalloff -2147483649\n", "line 3: BoneFalloff takes a whole number"},
        {"", "BoneFalloff 1.5\n", "line 3: BoneFalloff takes a whole number"},
        {"", "BoneFlags 4294967296\n", "line 3: BoneFlags takes a whole number from 0 to 4294967295"},
        {"", "BoneFlags 0.5\n", "line 3: BoneFlags takes a whole number from 0 to 4294967295"},
        {"", "SelectByName light Light\nLightType 1e300\n", "line 4: bad light type"},
        {"", "SelectByName light Light\nLightType -1e300\n", "line 4: bad light type"},
        {"", "Key Position.X 0 1 1e300 0 0 0 0 0 0 0\n", "line 3: bad key shape"},
        {"", "Key Position.X 0 1 -1 0 0 0 0 0 0 0\n", "line 3: bad key shape"},
        {"", "Channel Face Smile 1e300\n", "line 3: Channel takes a group, a name and an envelope type"},
        {"", "Image a.tif 1e300 2\n", "line 3: Image takes a plain file name and a size from 1 to 4096"},
        {"", "Object O\nPoint 0 0 0\nPolygon S 0 -9e18\n", "line 5: bad point index \"-9e18\""},
        {"", "Object O\nPoint 0 0 0\nPolygon S 0 1e300\n", "line 5: bad point index \"1e300\""},
        {"", "Object O\nPoint 0 0 0\nMap TXUV UV point 1e300 0 0\n", "line 5: bad map index"},
    };
    const fs::path regressions = fs::path(ZYN_TEST_DATA_DIR "/../../fuzz/regressions").lexically_normal();
    for (const Case& c : cases) {
        std::string text;
        if (*c.file != '\0') {
            std::ifstream in(regressions / c.file, std::ios::binary);
            // A kept input that cannot be opened stops the test with its name; otherwise an empty
            // script would be run in its place.
            ASSERT_TRUE(in.good()) << c.file;
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            text = std::string(bone) + c.script;
        }
        HostScene scene;
        std::string error;
        EXPECT_FALSE(HostScript::Run(scene, text, folder.string(), error)) << text;
        EXPECT_EQ(error, c.error) << text;
    }
}

// The ends of each whole-number field's range are kept.
TEST_F(HostScriptTest, WholeNumberFieldsKeepTheEndsOfTheirRange) {
    HostScene scene;
    std::string error;
    ASSERT_TRUE(HostScript::Run(scene,
                                "AddNull A\nAddBone B\nBoneFalloff -2147483648\nBoneFlags 4294967295\n",
                                folder.string(), error))
        << error;
    // AddBone leaves the new bone selected, so the first selected item is the bone the later lines
    // changed.
    const HostItem* bone = scene.GetItem(scene.GetFirstSelected());
    ASSERT_NE(bone, nullptr);
    EXPECT_EQ(bone->bone.falloffType, INT_MIN);
    // The largest value is accepted but not stored whole: 4294967295 has all 32 bits set, and 15
    // is its lowest four bits.
    EXPECT_EQ(bone->bone.flags, 15u);
    HostScene other;
    ASSERT_TRUE(HostScript::Run(other, "AddNull A\nAddBone B\nBoneFalloff 2147483647\nBoneFlags 0\n",
                                folder.string(), error))
        << error;
    bone = other.GetItem(other.GetFirstSelected());
    ASSERT_NE(bone, nullptr);
    EXPECT_EQ(bone->bone.falloffType, INT_MAX);
    EXPECT_EQ(bone->bone.flags, 0u);
}

// Lengths go up in steps of 3 from 0, so cuts fall within words, numbers and quoted blocks as well
// as between lines. Some prefixes are valid scripts and others are not, so success is not checked;
// a failure only has to name a line, and no prefix may crash the run.
TEST_F(HostScriptTest, EveryTruncatedPrefixGivesAnErrorOrAScene) {
    std::string text = sceneScript;
    for (size_t length = 0; length <= text.size(); length += 3) {
        // Each length gets its own folder, so files written for one prefix cannot affect the next.
        fs::path work = folder / std::to_string(length);
        fs::create_directory(work);
        HostScene scene;
        std::string error;
        // The view ends at the cut, but the byte after it is still the script's next character and
        // not a null, so the parser has to go by the view's length.
        bool ok = HostScript::Run(scene, std::string_view(text).substr(0, length), work.string(), error);
        if (!ok) {
            EXPECT_EQ(error.rfind("line ", 0), 0u) << length << ": " << error;
        }
    }
}

} // namespace
