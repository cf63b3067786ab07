// The public calls of the OBJ and 3DS code that allocate, each run with every allocation refused in turn,
// alone and with every later one: no exception leaves a call; it answers as with memory, or its failure
// with the refusal noted (a reader's code 7 and a writer's code 5 naming memory), and leaves its objects and
// files as with memory or as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/allocationhook.h"
#include "common/childprocess.h"
#include "common/eachrefusal.h"
#include "common/textfile.h"
#include "formats/geometry/objreader.h"
#include "formats/geometry/objwriter.h"
#include "formats/geometry/sidetext.h"
#include "formats/geometry/streamoptionsbase.h"
#include "formats/geometry/threedscheck.h"
#include "formats/geometry/threedsnames.h"
#include "formats/geometry/toolkit3ds.h"
#include "foundation/memoryrefusal.h"
#include "scene/objectname.h"
#include "sideformattesting.h"
#include "threedsbytes.h"

using namespace zyn;
using namespace zyn::zyntest;

namespace {

// What a row's call answered and what it left: the answer, and the state of its objects (and files) before
// and after the call.
struct Outcome {
    std::string answer;
    std::string before;
    std::string after;
};

// One run: the allocation to refuse (0: none), whether every later one too, and the calls the run counted.
struct Armed {
    long long refused = 0;
    bool everyLater = false;
    long long calls = 0;
    unsigned kinds = HeapAny;
};

// The call with the hook armed as the run asks, disarmed however the call ends.
template <class Call> auto UnderRefusal(Armed& armed, Call&& call) {
    struct Disarm {
        Armed& armed;
        ~Disarm() { armed.calls = DisarmHeapRefusal(); }
    } disarm{armed};
    ArmHeapRefusal(armed.kinds, armed.refused, armed.everyLater);
    return call();
}

struct GeometryCall {
    const char* name;
    // Makes fresh objects, runs the public call on them under the run's refusal and tells what it left.
    std::function<Outcome(Armed&)> run;
};

// A reader's or writer's failure: "memory" when its code is the one a shortage sets and its text names
// memory.
std::string Failure(int code, int shortageCode, const char* text) {
    if (code == shortageCode && text != nullptr && std::strstr(text, "memory") != nullptr) {
        return "memory";
    }
    return "code " + std::to_string(code) + ": " + (text != nullptr ? text : "");
}

// The row's call swept in a child: 0 when no run let an exception out, each answered as with memory or
// otherwise with the refusal noted, and each left its objects as with memory or as they were; 2 when the
// call without a shortage let an exception out, 3 when one under a shortage did, 4 for another answer
// without a refusal noted, 5 for objects left otherwise.
int Sweep(const GeometryCall& call) {
    return RunInChild(
        [&] {
            Armed whole;
            Outcome withMemory;
            try {
                withMemory = call.run(whole);
            } catch (...) {
                return 2;
            }
            int broken = 0;
            ForEachRefusedCall(whole.calls, [&](long long refused, bool everyLater) {
                if (broken != 0) {
                    return;
                }
                Armed armed{refused, everyLater, 0};
                const std::uint64_t noted = MemoryRefusalCount();
                Outcome outcome;
                try {
                    outcome = call.run(armed);
                } catch (...) {
                    broken = 3;
                }
                if (broken == 0 && outcome.answer != withMemory.answer && MemoryRefusalCount() == noted &&
                    outcome.answer != "memory") {
                    broken = 4;
                }
                if (broken == 0 && outcome.after != outcome.before && outcome.after != withMemory.after) {
                    broken = 5;
                }
                if (broken != 0) {
                    std::fprintf(
                        stderr,
                        "%s: allocation %lld of %lld%s refused: %s (answer \"%s\", \"%s\" with memory; "
                        "state \"%s\" before, \"%s\" after, \"%s\" with memory)\n",
                        call.name, refused, whole.calls, everyLater ? " and every later one" : "",
                        broken == 3   ? "an exception left"
                        : broken == 4 ? "another answer, no refusal noted"
                                      : "its objects left half-changed",
                        outcome.answer.c_str(), withMemory.answer.c_str(), outcome.before.c_str(),
                        outcome.after.c_str(), withMemory.after.c_str());
                }
            });
            return broken;
        },
        -1, 300);
}

void ExpectEachAnswersUnderAShortage(const std::vector<GeometryCall>& calls) {
    for (const GeometryCall& call : calls) {
        SCOPED_TRACE(call.name);
        const int status = Sweep(call);
        EXPECT_NE(status, 2) << "the call without a shortage let an exception out";
        EXPECT_NE(status, 3) << "an exception left the call";
        EXPECT_NE(status, 4) << "the call answered otherwise without noting a refusal";
        EXPECT_NE(status, 5) << "the call left its objects half-changed";
        EXPECT_EQ(status, 0);
    }
}

// ---- The 3DS records and names ----

std::string MeshState(const N3dsMesh& mesh) {
    return std::string(mesh.name.IsValid() ? mesh.name.Buffer() : "(invalid)") + " " +
           std::to_string(mesh.vertices.size()) + " " + std::to_string(mesh.texels.size()) + " " +
           std::to_string(mesh.faces.size()) + " " + std::to_string(mesh.smoothing.size()) + " " +
           std::to_string(mesh.groups.size());
}

std::string MotionState(const N3dsMotion& motion) {
    std::string state =
        std::string(motion.name.Buffer()) + " " + std::to_string(static_cast<int>(motion.kind));
    for (std::size_t size : {motion.position.size(), motion.rotation.size(), motion.scale.size(),
                             motion.color.size(), motion.hotspot.size(), motion.falloff.size(),
                             motion.roll.size(), motion.fov.size(), motion.target.size()}) {
        state += " " + std::to_string(size);
    }
    return state;
}

std::string LightState(const N3dsLight& light) {
    return std::string(light.name.IsValid() ? light.name.Buffer() : "(invalid)") + " " +
           (light.projectorName.IsValid() ? light.projectorName.Buffer() : "(invalid)") + " " +
           std::to_string(light.hotspot) + " " + (light.spot ? "spot" : "omni");
}

// A spot light at (1, 2, 3), hotspot 20, falloff 40, projecting a bitmap whose name is longer than any
// text a string keeps inside itself.
Bytes SpotWithProjector() {
    return SpotLightFile("a_projected_slide_with_a_long_name.bmp");
}

std::string CameraState(const N3dsCamera& camera) {
    return std::string(camera.name.IsValid() ? camera.name.Buffer() : "(invalid)") + " " +
           std::to_string(camera.fov) + " " + std::to_string(camera.roll);
}

// A camera at (1, 2, 3) looking at (4, 5, 6), roll 7, lens 50 mm, whose name (63 bytes, the longest a 3DS
// name holds) is longer than any text a string keeps inside itself.
Bytes LongNamedCamera() {
    Bytes name;
    PutString(name, std::string(63, 'C').c_str());
    Bytes camera;
    for (float value : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 50.0f}) {
        PutFloat(camera, value);
    }
    return Chunk(0x4D4D, Chunk(0x3D3D, Chunk(0x4000, Join({name, Chunk(0x4700, camera)}))));
}

// The name, the entries handed out and the name the uniquifier hands "Model::Lamp" next (which tells the
// numbers it has used; asked last, as it hands one more out).
std::string NamesState(NNameUniquifier3ds& names, const NZynObjectName& name) {
    std::string state = std::string(name.GetName()) + " " + std::to_string(names.GetEntryCount());
    NZynObjectName next("Model::Lamp");
    names.MakeUniqueWithin(next, NNameUniquifier3ds::ObjectNameBound);
    return state + " " + next.GetName();
}

// A uniquifier that has handed out "Lamp" already, so that the next "Model::Lamp" is numbered.
void HandOutLamp(NNameUniquifier3ds& names) {
    NZynObjectName first("Model::Lamp");
    names.MakeUniqueWithin(first, NNameUniquifier3ds::ObjectNameBound);
}

// The state of a uniquifier and name as a row prepares them, before its call.
std::string NamesStateBefore() {
    NNameUniquifier3ds twin;
    HandOutLamp(twin);
    return NamesState(twin, NZynObjectName("Model::Lamp"));
}

const std::vector<GeometryCall> ThreedsCalls = {
    {"N3dsMesh::Init",
     [](Armed& armed) {
         N3dsMesh mesh;
         mesh.name = "Old";
         mesh.vertices.assign(6, 1.0f);
         mesh.faces.resize(1);
         Outcome outcome;
         outcome.before = MeshState(mesh);
         const bool done = UnderRefusal(armed, [&] { return mesh.Init(300, 200, true); });
         outcome.answer = done ? "true" : "false";
         outcome.after = MeshState(mesh);
         return outcome;
     }},
    {"N3dsMotion::Init",
     [](Armed& armed) {
         N3dsMotion motion;
         motion.name = "Old";
         motion.position.resize(2);
         N3dsTrackCounts counts;
         counts.position = counts.rotation = counts.scale = counts.color = counts.hotspot = 20;
         counts.falloff = counts.roll = counts.fov = counts.target = 20;
         Outcome outcome;
         outcome.before = MotionState(motion);
         const bool done = UnderRefusal(armed, [&] { return motion.Init(N3dsMotionKind::Spot, counts); });
         outcome.answer = done ? "true" : "false";
         outcome.after = MotionState(motion);
         return outcome;
     }},
    {"NToolkit3ds::GetLight",
     [](Armed& armed) {
         const Bytes image = SpotWithProjector();
         NToolkit3ds database;
         if (!database.ReadImage(image.data(), image.size())) {
             return Outcome{"the image was not read", "", ""};
         }
         N3dsLight light;
         light.Init(false);
         light.name = "Old";
         Outcome outcome;
         outcome.before = LightState(light);
         const bool done = UnderRefusal(armed, [&] { return database.GetLight(true, 0, light); });
         outcome.answer = done ? "true" : "false";
         outcome.after = LightState(light);
         return outcome;
     }},
    {"NToolkit3ds::GetCamera",
     [](Armed& armed) {
         const Bytes image = LongNamedCamera();
         NToolkit3ds database;
         if (!database.ReadImage(image.data(), image.size())) {
             return Outcome{"the image was not read", "", ""};
         }
         N3dsCamera camera;
         camera.name = "Old";
         Outcome outcome;
         outcome.before = CameraState(camera);
         const bool done = UnderRefusal(armed, [&] { return database.GetCamera(0, camera); });
         outcome.answer = done ? "true" : "false";
         outcome.after = CameraState(camera);
         return outcome;
     }},
    {"NNameUniquifier3ds::Reserve",
     [](Armed& armed) {
         NNameUniquifier3ds names;
         HandOutLamp(names);
         Outcome outcome;
         const bool done = UnderRefusal(armed, [&] { return names.Reserve(NString("Model::Lamp2")); });
         outcome.answer = done ? "true" : "false";
         return outcome;
     }},
    {"NNameUniquifier3ds::MakeUniqueWithin",
     [](Armed& armed) {
         NNameUniquifier3ds names;
         HandOutLamp(names);
         NZynObjectName name("Model::Lamp");
         Outcome outcome;
         outcome.before = NamesStateBefore();
         const bool numbered = UnderRefusal(
             armed, [&] { return names.MakeUniqueWithin(name, NNameUniquifier3ds::ObjectNameBound); });
         outcome.answer = numbered ? "true" : "false";
         outcome.after = NamesState(names, name);
         return outcome;
     }},
    {"NNameUniquifier3ds::MakeUnique",
     [](Armed& armed) {
         NNameUniquifier3ds names;
         HandOutLamp(names);
         NZynObjectName name("Model::Lamp");
         Outcome outcome;
         outcome.before = NamesStateBefore();
         const bool numbered = UnderRefusal(armed, [&] { return names.MakeUnique(name); });
         outcome.answer = numbered ? "true" : "false";
         outcome.after = NamesState(names, name);
         return outcome;
     }},
    // A cut image: its description is longer than any text a string keeps inside itself.
    {"Describe3dsCut",
     [](Armed& armed) {
         const Bytes image = Chunk(0x4D4D, Chunk(0x3D3D, Chunk(0x4000, Bytes(40, 'a'))));
         const std::size_t cut = image.size() - 10;
         const std::string text = UnderRefusal(armed, [&] { return Describe3dsCut(image.data(), cut); });
         return Outcome{text, "", ""};
     }},
    {"LowerAscii",
     [](Armed& armed) {
         const std::string text = UnderRefusal(
             armed, [&] { return LowerAscii("A Layer Name Longer Than Any Text Kept Inside A String"); });
         return Outcome{text, "", ""};
     }},
};

// ---- The OBJ reader and writer ----

class GeometryShortage : public SideFormatTest {};

// The scene's root children, by name.
std::string RootState(NZynScene* scene) {
    std::string state;
    NZynNode* root = scene->GetRootNode();
    for (int i = 0; i < root->GetChildCount(); ++i) {
        state += std::string(root->GetChild(i)->GetName()) + ";";
    }
    return state;
}

std::string FileState(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) ? ReadText(path) : std::string("(none)");
}

TEST_F(GeometryShortage, EveryThreedsRecordAndNameCallAnswersWithoutAnException) {
    ExpectEachAnswersUnderAShortage(ThreedsCalls);
}

TEST_F(GeometryShortage, AnObjReadFromMemoryAnswersCodeSevenWithoutAnException) {
    const std::vector<GeometryCall> calls = {
        {"NReaderObj::ReadMemory",
         [](Armed& armed) {
             NZynObjectManager manager;
             NZynScene* scene = manager.CreateScene();
             NStreamOptionsObj* options = NStreamOptionsObj::Create();
             options->Construct(nullptr);
             const std::string obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvn 0 0 1\n"
                                     "g first\nusemtl red\nf 1/1/1 2/1/1 3/1/1\ng second\nusemtl wood\n"
                                     "f 2/1/1 4/1/1 3/1/1\nf 1 2 9\n";
             const std::string mtl =
                 "newmtl red\nKd 1 0 0\nd 0.5\nnewmtl wood\nmap_Kd wood_texture_file.png\n";
             const std::string_view library = mtl;
             NReaderObj reader(&manager);
             Outcome outcome;
             outcome.before = RootState(scene);
             const bool done = UnderRefusal(
                 armed, [&] { return reader.ReadMemory(scene, options, obj, &library, "m.obj"); });
             outcome.answer = done ? "true"
                                   : Failure(reader.GetLastErrorID(), NReader::ErrorUnidentified,
                                             reader.GetLastErrorString());
             outcome.after = RootState(scene);
             options->Destroy();
             return outcome;
         }},
    };
    ExpectEachAnswersUnderAShortage(calls);
}

// The OBJ writer's Open with the room for the list of folders it makes refused, and its Close with the room
// for the list of files it places refused (the first operator new of each), alone and with every later one:
// code 5 naming memory, no exception, no folder made and the old files as they were. (A sweep of every
// allocation meets the file replacement's own, which answer for themselves.)
TEST_F(GeometryShortage, AnObjWriterWhoseListsMemoryRefusesAnswersCodeFive) {
    const std::filesystem::path where = folder;
    const std::vector<GeometryCall> calls = {
        {"NWriterObj::Open",
         [where](Armed& armed) {
             NZynObjectManager manager;
             const std::filesystem::path made = where / "made";
             std::error_code ignored;
             std::filesystem::remove_all(made, ignored);
             const std::string path = (made / "inner" / "open.obj").string();
             NWriterObj writer(&manager);
             Outcome outcome;
             outcome.before = "closed (none)";
             const bool done = UnderRefusal(armed, [&] { return writer.Open(path.c_str()); });
             outcome.answer = done ? "true"
                                   : Failure(writer.GetLastErrorID(), NWriter::ErrorUnidentified,
                                             writer.GetLastErrorString());
             // A folder made for the file is there only while the writer holds it open.
             outcome.after = std::string(writer.IsOpen() ? "open " : "closed ") +
                             (std::filesystem::exists(made, ignored) ? "(made)" : "(none)");
             return outcome;
         }},
        {"NWriterObj::Close",
         [where](Armed& armed) {
             NZynObjectManager manager;
             NZynScene* scene = manager.CreateScene();
             NZynNode* node = AddNamedTriangle(manager, scene, "Tri", 0.5);
             static_cast<NZynMesh*>(node->GetNodeAttribute())->AddMaterial(manager.CreateMaterial("Red"));
             const std::filesystem::path target = where / "close.obj";
             const std::filesystem::path library = where / "close.mtl";
             WriteText(target, "old obj\n");
             WriteText(library, "old mtl\n");
             NStreamOptionsObj* options = NStreamOptionsObj::Create();
             options->Construct(nullptr);
             NWriterObj writer(&manager);
             const bool written = writer.Open(target.c_str()) && writer.Write(scene, options);
             options->Destroy();
             if (!written) {
                 return Outcome{"the scene was not written", "", ""};
             }
             Outcome outcome;
             outcome.before = FileState(target) + "|" + FileState(library);
             const bool done = UnderRefusal(armed, [&] { return writer.Close(); });
             outcome.answer = done ? "true"
                                   : Failure(writer.GetLastErrorID(), NWriter::ErrorUnidentified,
                                             writer.GetLastErrorString());
             outcome.after = FileState(target) + "|" + FileState(library);
             return outcome;
         }},
    };
    for (const GeometryCall& call : calls) {
        SCOPED_TRACE(call.name);
        for (const bool everyLater : {false, true}) {
            SCOPED_TRACE(everyLater ? "the first new and every later one refused" : "the first new refused");
            const int status = RunInChild([&] {
                Armed armed{1, everyLater, 0, HeapNew};
                try {
                    const Outcome outcome = call.run(armed);
                    if (outcome.answer != "memory") {
                        std::fprintf(stderr, "%s: answer \"%s\"\n", call.name, outcome.answer.c_str());
                        return 4;
                    }
                    if (outcome.after != outcome.before) {
                        std::fprintf(stderr, "%s: \"%s\" before, \"%s\" after\n", call.name,
                                     outcome.before.c_str(), outcome.after.c_str());
                        return 5;
                    }
                } catch (...) {
                    return 3;
                }
                return 0;
            });
            EXPECT_NE(status, 3) << "an exception left the call";
            EXPECT_NE(status, 4) << "the call did not answer code 5 naming memory";
            EXPECT_NE(status, 5) << "the call left its folders or files changed";
            EXPECT_EQ(status, 0);
        }
    }
}

} // namespace
