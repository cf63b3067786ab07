// The shortage sweep: every import and every export of every format, over files of several sizes (marker
// and segment counts from 1 to 40, frames to 3,000, meshes of 4 to 1,600 points, takes of 2 to 3,000 keys,
// so that the key blocks, block arrays, ordered lists' maps and text buffers grow during the read), run with
// one allocation refused (operator new, and in a build without AddressSanitizer malloc, calloc and realloc
// too: see allocationhook.h), in two modes: that call alone, and that call with every later one. Each run
// must end without a signal, a sanitizer report or an exception out of the front end, with either a whole
// success (the scene the same import makes without a shortage; the file the same export writes) or code 7
// naming memory, the caller's scene as it was, and the object manager destroyed cleanly afterwards.
//
// A small file's every call is refused in turn. A larger one's calls are sampled: each realloc and calloc,
// the first call of each kind and size class and each call of a kilobyte or more (where containers grow),
// then calls spread evenly, up to the row's budget. Each row runs in forked children: a child that a signal
// ends is noted with its call, and the next child goes on after that call.
#include <gtest/gtest.h>

#include <execinfo.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/mesh.h"
#include "common/heldscene.h"
#include "common/programtempfolder.h"
#include "common/sanitizer.h"
#include "common/textfile.h"
#include "formats/motion/streamoptionsmotion.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "sceneio/exporter.h"
#include "sceneio/importer.h"
#include "sceneio/iofrontend.h"
#include "sceneio/iostart.h"
#include "shortage/allocationhook.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using zyntest::AllocationEveryKind;

// ---- Files of several sizes ----

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

std::string BvhText(int joints, int frames) {
    std::string text = "HIERARCHY\nROOT J0\n{\n OFFSET 0 0 0\n"
                       " CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n";
    for (int j = 1; j < joints; ++j) {
        text += " JOINT J" + std::to_string(j) +
                "\n {\n  OFFSET 0 1 0\n  CHANNELS 3 Zrotation Xrotation Yrotation\n";
    }
    text += " End Site\n {\n  OFFSET 0 1 0\n }\n";
    for (int j = 1; j < joints; ++j) {
        text += " }\n";
    }
    text += "}\nMOTION\nFrames: " + std::to_string(frames) + "\nFrame Time: 0.0333333\n";
    for (int f = 0; f < frames; ++f) {
        text += Number(f * 0.01) + " 0 0 1 2 3";
        for (int j = 1; j < joints; ++j) {
            text += " " + Number(j + f * 0.1) + " 0 0";
        }
        text += "\n";
    }
    return text;
}

std::string HtrText(int segments, int frames) {
    std::string text = "[Header]\nNumSegments " + std::to_string(segments) + "\nNumFrames " +
                       std::to_string(frames) + "\nDataFrameRate 30\n[SegmentNames&Hierarchy]\n";
    for (int s = 0; s < segments; ++s) {
        text += "S" + std::to_string(s) + " " +
                (s == 0 ? std::string("GLOBAL") : "S" + std::to_string(s - 1)) + "\n";
    }
    text += "[BasePosition]\n";
    for (int s = 0; s < segments; ++s) {
        text += "S" + std::to_string(s) + " 0 0 0 0 0 0 1\n";
    }
    for (int s = 0; s < segments; ++s) {
        text += "[S" + std::to_string(s) + "]\n";
        for (int f = 1; f <= frames; ++f) {
            text += std::to_string(f) + " " + Number(f * 0.01) + " 0 0 " + Number(s + f * 0.1) + " 0 0 1\n";
        }
    }
    return text + "[EndOfFile]\n";
}

std::string TrcText(int markers, int frames) {
    std::string text =
        "PathFileType\t4\t(X/Y/Z)\tsweep.trc\nDataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\t"
        "OrigDataRate\tOrigDataStartFrame\tOrigNumFrames\n30\t30\t" +
        std::to_string(frames) + "\t" + std::to_string(markers) + "\tmm\t30\t1\t" + std::to_string(frames) +
        "\nFrame#\tTime";
    for (int m = 0; m < markers; ++m) {
        text += "\tM" + std::to_string(m) + "\t\t";
    }
    text += "\n\t";
    for (int m = 1; m <= markers; ++m) {
        const std::string i = std::to_string(m);
        text += "\tX" + i + "\tY" + i + "\tZ" + i;
    }
    text += "\n\n";
    for (int f = 1; f <= frames; ++f) {
        text += std::to_string(f) + "\t" + Number((f - 1) / 30.0);
        for (int m = 0; m < markers; ++m) {
            text += "\t" + Number(m + f * 0.01) + "\t2\t3";
        }
        text += "\n";
    }
    return text;
}

std::string AoaText(int markers, int frames) {
    std::string text =
        "frames = " + std::to_string(frames) + " markers = " + std::to_string(markers) + " Hz = 30\n";
    for (int f = 0; f < frames; ++f) {
        for (int m = 0; m < markers; ++m) {
            text += Number(m + f * 0.01) + " 2 3\n";
        }
    }
    return text;
}

std::string VpmText(int segments, int frames) {
    std::string text;
    for (int s = 0; s < segments; ++s) {
        text += "Segment:\tS" + std::to_string(s) + "\nFrames:\t" + std::to_string(frames) +
                "\nFrame Time:\t0.0333\nXTRAN\tYTRAN\tZTRAN\tXROT\tYROT\tZROT\tXSCALE\tYSCALE\tZSCALE\n"
                "INCHES\tINCHES\tINCHES\tDEGREES\tDEGREES\tDEGREES\tPERCENT\tPERCENT\tPERCENT\n";
        for (int f = 0; f < frames; ++f) {
            text += Number(s + f * 0.01) + "\t2\t3\t" + Number(f * 0.1) + "\t0\t0\t100\t100\t100\n";
        }
    }
    return text;
}

std::string MovText(int nodes, int frames) {
    std::string text;
    for (int f = 0; f < frames; ++f) {
        text += Number(f / 30.0);
        for (int n = 0; n < nodes; ++n) {
            text += "\t" + Number(n + f * 0.01) + "\t2\t3\t" + Number(f * 0.1) + "\t0\t0\t1\t1\t1";
        }
        text += "\n";
    }
    return text;
}

std::string BrdText(int nodes, int frames) {
    std::string text;
    for (int f = 1; f <= frames; ++f) {
        for (int n = 1; n <= nodes; ++n) {
            text += std::to_string(f) + "\t" + std::to_string(n) + "\tP\t" + Number(n + f * 0.01) +
                    "\t2\t3\tQ\t0\t0\t0\t1\t" + std::to_string((f - 1) * 333333) + "\t0\n";
        }
    }
    return text;
}

std::string AsfText(int bones) {
    std::string text = ":version 1.10\n:name sweep\n:units\n  mass 1.0\n  length 1.0\n  angle deg\n"
                       ":root\n  order TX TY TZ RX RY RZ\n  axis XYZ\n  position 0 0 0\n"
                       "  orientation 0 0 0\n:bonedata\n";
    for (int b = 1; b <= bones; ++b) {
        text += "  begin\n    id " + std::to_string(b) + "\n    name b" + std::to_string(b) +
                "\n    direction 0 1 0\n    length 1\n    axis 0 0 0 XYZ\n    dof rx ry\n  end\n";
    }
    text += ":hierarchy\n  begin\n    root b1\n";
    for (int b = 1; b < bones; ++b) {
        text += "    b" + std::to_string(b) + " b" + std::to_string(b + 1) + "\n";
    }
    return text + "  end\n";
}

std::string AmcText(int bones, int frames) {
    std::string text = ":FULLY-SPECIFIED\n:DEGREES\n";
    for (int f = 1; f <= frames; ++f) {
        text += std::to_string(f) + "\nroot " + Number(f * 0.01) + " 0 0 0 0 0\n";
        for (int b = 1; b <= bones; ++b) {
            text += "b" + std::to_string(b) + " " + Number(f * 0.1) + " 1\n";
        }
    }
    return text;
}

std::string ObjText(int side) {
    std::string text = "mtllib sweep.mtl\no Grid\n";
    for (int i = 0; i < side * side; ++i) {
        text += "v " + std::to_string(i % side) + " " + std::to_string(i / side) + " 0\n";
    }
    text += "usemtl Red\n";
    for (int y = 0; y + 1 < side; ++y) {
        for (int x = 0; x + 1 < side; ++x) {
            const int a = y * side + x + 1;
            text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + side) +
                    "\n";
        }
    }
    return text;
}

// A scene of nodes nodes, each keyed on its X translation in the take "Walk" at keys times, and of a mesh
// of side x side points with a triangle at each grid cell, written in the writer format given.
bool WriteScene(const fs::path& path, int writerFormat, int nodes, int keys, int side) {
    StartIoLayer();
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NZynMesh* mesh = manager.CreateMesh();
    NZynNode* grid = manager.CreateNode("Grid");
    grid->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(grid);
    mesh->InitControlPoints(side * side);
    for (int i = 0; i < side * side; ++i) {
        mesh->GetControlPoints()[i] = NZynVector4(i % side, i / side, 0.0, 0.0);
    }
    for (int y = 0; y + 1 < side; ++y) {
        for (int x = 0; x + 1 < side; ++x) {
            mesh->BeginPolygon();
            for (int v : {y * side + x, y * side + x + 1, (y + 1) * side + x}) {
                mesh->AddPolygon(v);
            }
            mesh->EndPolygon();
        }
    }
    for (int n = 0; n < nodes; ++n) {
        NZynNode* node = manager.CreateNode(("N" + std::to_string(n)).c_str());
        grid->AddChild(node);
        NZynTakeNode* take = node->AddTakeNode("Walk");
        NFCurveNode* channel = take != nullptr ? take->GetRootCurveNode()->Find("T/X") : nullptr;
        if (channel == nullptr) {
            return false;
        }
        for (int k = 0; k < keys; ++k) {
            NFCurveKey key;
            key.Set(NTime(NTime::TicksPerSecond / 30 * k), static_cast<float>(n + k * 0.5));
            channel->FCurveGet()->KeyAdd(key.GetTime(), key);
        }
    }
    NZynExporter* exporter = manager.CreateExporter();
    exporter->Initialize(path.c_str());
    exporter->SetFileFormat(writerFormat);
    NStreamOptions* options = exporter->GetStreamOptions();
    const bool written = exporter->Export(scene, options);
    NIOBase::DestroyStreamOptions(options);
    return written;
}

// Layers over the translation of every node's current take, each adding a little: the evaluation of a
// node's translation then runs deeper than the room a thread's evaluation stack holds, and grows it.
constexpr int DeepLayers = 20;

void LayerEveryTranslation(NZynScene* scene) {
    std::vector<NZynNode*> pending{scene->GetRootNode()};
    while (!pending.empty()) {
        NZynNode* node = pending.back();
        pending.pop_back();
        for (int i = 0; i < node->GetChildCount(); ++i) {
            pending.push_back(node->GetChild(i));
        }
        NZynTakeNode* take = node->GetCurrentTakeNode();
        NFCurveNode* translation = take != nullptr ? take->GetRootCurveNode()->Find("T") : nullptr;
        if (translation == nullptr) {
            continue;
        }
        for (int id = 1; id <= DeepLayers; ++id) {
            translation->AddLayer(id);
            NFCurveNode* layer = translation->FindLayer(id);
            for (int c = 0; layer != nullptr && c < layer->GetChildCount(); ++c) {
                layer->GetChild(c)->FCurveGet()->SetValue(0.25f * static_cast<float>(c + 1));
            }
        }
    }
}

// ---- The rows ----

// One import or export of the sweep.
struct SweepRow {
    std::string name;
    fs::path file;
    int readerFormat;
    // The writer format of the export row; -1: an import row.
    int writerFormat = -1;
    // An ASF file whose skeleton the import's options carry (AMC motion needs one).
    fs::path skeleton;
    // Whether that skeleton is read into the scene the import reads into (the caller's skeleton, whose nodes
    // the AMC motion is merged into), not into a scene of its own.
    bool skeletonInScene = false;
    // The most calls of each mode refused in a sampled row (a row of fewer calls refuses each).
    long long budget = 400;
    // Whether the file the export writes holds the time of its write (its bytes are not compared).
    bool writesItsTime = false;
    // What an export row does to the scene it read (unarmed) before it writes it; null: nothing.
    void (*prepare)(NZynScene* scene) = nullptr;
};

// An import row of the file in the reader format.
SweepRow ImportRow(const std::string& name, const fs::path& file, int readerFormat) {
    SweepRow row;
    row.name = name;
    row.file = file;
    row.readerFormat = readerFormat;
    return row;
}

// What broke a rule, as the sweep notes it.
enum Rule : int {
    RuleNone = 0,
    RuleEscaped,
    RuleCode,
    RuleUnnamedShortage,
    RuleSceneTouched,
    RuleSucceededWithLess,
    RuleReference,
};

const char* RuleText(int rule) {
    switch (rule) {
    case RuleEscaped:
        return "an exception left the entry";
    case RuleCode:
        return "failed without code 7";
    case RuleUnnamedShortage:
        return "code 7 without a text naming memory";
    case RuleSceneTouched:
        return "failed and left the scene changed";
    case RuleSucceededWithLess:
        return "succeeded with another result than without a shortage";
    case RuleReference:
        return "the run without a shortage failed";
    default:
        return rule < 0 ? strsignal(-rule) : "?";
    }
}

// The faults of a row, kept in memory shared with the forked children.
struct SweepLog {
    static constexpr int Capacity = 400;
    struct Fault {
        int laterToo;
        long long call;
        int rule;
        char text[120];
    };
    // The trial a child is in (its index in the row's list, and its call), and the trials done.
    long long current;
    long long currentCall;
    long long trials;
    long long calls;
    int faultCount;
    Fault faults[Capacity];

    void Note(int laterToo, long long call, int rule, const char* text) {
        if (faultCount < Capacity) {
            Fault& fault = faults[faultCount];
            fault.laterToo = laterToo;
            fault.call = call;
            fault.rule = rule;
            std::snprintf(fault.text, sizeof fault.text, "%s", text != nullptr ? text : "");
        }
        ++faultCount;
    }
};

// The import of a row into a scene with the held content (a fresh importer of the manager); with a
// skeleton, that of the ASF read first, unarmed.
struct RowImport {
    // held: into a scene with the held content (an import's trial); otherwise into an empty scene (the
    // source of an export, which a motion writer wants with the file's nodes alone under its root).
    RowImport(NZynObjectManager& manager, const SweepRow& row, bool held = true) : manager(manager) {
        scene = held ? zyntest::CreateHeldScene(manager, false) : manager.CreateScene();
        if (!row.skeleton.empty()) {
            asf = manager.CreateImporter();
            asf->Initialize(row.skeleton.c_str());
            asf->SetFileFormat(6);
            asfOptions = asf->GetImportOptions(false);
            skeletonRead = asfOptions != nullptr &&
                           asf->Import(row.skeletonInScene ? scene : manager.CreateScene(), asfOptions);
        }
        importer = manager.CreateImporter();
    }
    // The entries of the front end, from Initialize to Import; false on the first that fails.
    bool Run(const SweepRow& row) {
        if (!importer->Initialize(row.file.c_str())) {
            return false;
        }
        importer->SetFileFormat(row.readerFormat);
        options = importer->GetImportOptions(false);
        if (options == nullptr) {
            return false;
        }
        if (asfOptions != nullptr) {
            static_cast<NStreamOptionsMotion*>(options)->SetAttachedObject(
                static_cast<NStreamOptionsMotion*>(asfOptions)->GetAttachedObject(), false);
        }
        return importer->Import(scene, options);
    }
    ~RowImport() {
        NIOBase::DestroyStreamOptions(options);
        NIOBase::DestroyStreamOptions(asfOptions);
    }
    NZynObjectManager& manager;
    NZynImporter* importer = nullptr;
    NZynImporter* asf = nullptr;
    NStreamOptions* options = nullptr;
    NStreamOptions* asfOptions = nullptr;
    NZynScene* scene = nullptr;
    bool skeletonRead = true;
};

// The rule a failed or successful front-end call broke.
int FrontEndRule(bool escaped, bool done, NIOBase& frontEnd) {
    if (escaped) {
        return RuleEscaped;
    }
    if (done) {
        return RuleNone;
    }
    if (frontEnd.GetLastErrorID() != NIOBase::ErrorUnidentified) {
        return RuleCode;
    }
    const char* text = frontEnd.GetLastErrorString();
    return text != nullptr && std::strstr(text, "memory") != nullptr ? RuleNone : RuleUnnamedShortage;
}

// One trial of a row: the call refused (with every later one too when laterToo), the rule broken and the
// front end's text; the calls the trial made as reached.
struct Trial {
    int rule = RuleNone;
    std::string text;
    long long reached = 0;
};

Trial ImportTrial(const SweepRow& row, unsigned kinds, long long call, bool laterToo, NZynScene* untouched,
                  NZynScene* whole) {
    Trial trial;
    NZynObjectManager manager;
    RowImport import(manager, row);
    if (!import.skeletonRead) {
        trial.rule = RuleReference;
        return trial;
    }
    bool escaped = false;
    bool done = false;
    zyntest::ArmAllocationFailure(kinds, call, laterToo);
    try {
        done = import.Run(row);
    } catch (...) {
        escaped = true;
    }
    trial.reached = zyntest::DisarmAllocationFailure();
    trial.rule = FrontEndRule(escaped, done, *import.importer);
    trial.text = import.importer->GetLastErrorString();
    if (trial.rule == RuleNone) {
        NZynScene* expected = done ? whole : untouched;
        if (expected != nullptr && !zyntest::HeldDifferences(expected, import.scene).empty()) {
            trial.rule = done ? RuleSucceededWithLess : RuleSceneTouched;
        }
    }
    return trial;
}

// The export of a row: the row's file read (unarmed) and written in the writer format to its own path.
Trial ExportTrial(const SweepRow& row, unsigned kinds, long long call, bool laterToo,
                  const std::string* whole, const fs::path& written) {
    Trial trial;
    NZynObjectManager manager;
    RowImport source(manager, row, false);
    if (!source.skeletonRead || !source.Run(row)) {
        trial.rule = RuleReference;
        return trial;
    }
    if (row.prepare != nullptr) {
        row.prepare(source.scene);
    }
    NZynExporter* exporter = manager.CreateExporter();
    bool escaped = false;
    bool done = false;
    zyntest::ArmAllocationFailure(kinds, call, laterToo);
    try {
        if (exporter->Initialize(written.c_str())) {
            exporter->SetFileFormat(row.writerFormat);
            done = exporter->Export(source.scene, source.options);
        }
    } catch (...) {
        escaped = true;
    }
    trial.reached = zyntest::DisarmAllocationFailure();
    trial.rule = FrontEndRule(escaped, done, *exporter);
    trial.text = exporter->GetLastErrorString();
    if (trial.rule == RuleNone && done && whole != nullptr && !row.writesItsTime &&
        zyntest::ReadText(written) != *whole) {
        trial.rule = RuleSucceededWithLess;
    }
    return trial;
}

// The calls a row refuses, each in both modes: every call of a row of at most its budget, else the calls
// the hook chose and calls spread evenly, at most the budget.
std::vector<long long> RowCalls(long long calls, long long budget) {
    std::vector<long long> list;
    if (calls <= budget) {
        for (long long call = 1; call <= calls; ++call) {
            list.push_back(call);
        }
        return list;
    }
    const long long* chosen = zyntest::ChosenCalls();
    const auto chosenCount = static_cast<long long>(zyntest::ChosenCallCount());
    const long long fromChosen = std::min(chosenCount, budget * 3 / 4);
    for (long long i = 0; i < fromChosen; ++i) {
        list.push_back(chosen[chosenCount <= fromChosen ? i : i * chosenCount / fromChosen]);
    }
    const long long spread = budget - fromChosen;
    for (long long i = 1; i <= spread; ++i) {
        list.push_back(i * calls / (spread + 1));
    }
    list.push_back(calls);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

// The child's work of a row from the trial index given on: the reference runs, the count of calls, then the
// trials, each noted in the log before it runs.
int RunRow(const SweepRow& row, const fs::path& folder, SweepLog& log, long long from) {
    const unsigned kinds = AllocationEveryKind;
    const bool export_ = row.writerFormat >= 0;
    const fs::path written = folder / ("written-" + row.name);
    NZynObjectManager kept;
    // What a failed import must leave: the held content, and the skeleton read into it before.
    const RowImport before(kept, row);
    NZynScene* untouched = before.scene;
    RowImport whole(kept, row);
    if (!whole.skeletonRead || !whole.Run(row)) {
        log.Note(0, 0, RuleReference, whole.importer->GetLastErrorString());
        return 1;
    }
    std::string wholeFile;
    // A first unarmed trial makes what a process makes once (the layer's tables); the second counts.
    for (int run = 0; run < 2; ++run) {
        zyntest::RecordChosenCalls(run == 1);
        const Trial counted = export_ ? ExportTrial(row, kinds, 0, false, nullptr, written)
                                      : ImportTrial(row, kinds, 0, false, untouched, whole.scene);
        zyntest::RecordChosenCalls(false);
        if (counted.rule != RuleNone) {
            log.Note(0, 0, counted.rule, ("the run without a shortage: " + counted.text).c_str());
            return 1;
        }
        log.calls = counted.reached;
    }
    if (export_) {
        wholeFile = zyntest::ReadText(written);
    }
    const std::vector<long long> calls = RowCalls(log.calls, row.budget);
    for (long long index = from; index < static_cast<long long>(calls.size()) * 2; ++index) {
        const bool laterToo = index % 2 == 1;
        const long long call = calls[index / 2];
        log.current = index;
        log.currentCall = call;
        const Trial trial = export_ ? ExportTrial(row, kinds, call, laterToo, &wholeFile, written)
                                    : ImportTrial(row, kinds, call, laterToo, untouched, whole.scene);
        ++log.trials;
        if (trial.rule != RuleNone) {
            log.Note(laterToo ? 1 : 0, call, trial.rule, trial.text.c_str());
        }
    }
    log.current = -1;
    return 0;
}

// The row run in forked children until its every trial ran; the faults it found, one line each.
std::vector<std::string> SweepFaults(const SweepRow& row, const fs::path& folder, long long& trials) {
    void* shared = mmap(nullptr, sizeof(SweepLog), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        return {"no shared memory"};
    }
    auto* log = new (shared) SweepLog{};
    std::vector<std::string> faults;
    long long from = 0;
    for (int child = 0; child < 400; ++child) {
        log->current = -1;
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(300);
            if (std::getenv("ZYN_SWEEP_TRACE") != nullptr) {
                // The stack of an abort goes to standard error.
                std::signal(SIGABRT, [](int) {
                    void* frames[40];
                    backtrace_symbols_fd(frames, backtrace(frames, 40), STDERR_FILENO);
                    _exit(134);
                });
            }
            _exit(RunRow(row, folder, *log, from));
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) {
            faults.push_back("the child could not run");
            break;
        }
        if (WIFSIGNALED(status) && log->current >= 0) {
            // The trial the signal ended is noted with its call; the next child goes on after it.
            const long long index = log->current;
            log->Note(static_cast<int>(index % 2), log->currentCall, -WTERMSIG(status), "");
            from = index + 1;
            continue;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            faults.push_back("the row's child ended with status " + std::to_string(status));
        }
        break;
    }
    trials = log->trials;
    // One line a kind of fault (mode, rule and text), with its calls.
    std::vector<std::pair<std::string, std::vector<long long>>> kinds;
    for (int i = 0; i < std::min(log->faultCount, SweepLog::Capacity); ++i) {
        const SweepLog::Fault& fault = log->faults[i];
        const std::string kind = std::string(fault.laterToo != 0 ? "with every later call" : "alone") + ": " +
                                 RuleText(fault.rule) + (fault.text[0] != '\0' ? " (" : "") + fault.text +
                                 (fault.text[0] != '\0' ? ")" : "");
        auto found = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == kind; });
        if (found == kinds.end()) {
            kinds.emplace_back(kind, std::vector<long long>());
            found = kinds.end() - 1;
        }
        found->second.push_back(fault.call);
    }
    for (const auto& [kind, calls] : kinds) {
        std::string list;
        for (std::size_t i = 0; i < calls.size() && i < 10; ++i) {
            list += (i == 0 ? "" : ", ") + std::to_string(calls[i]);
        }
        if (calls.size() > 10) {
            list += " ... (" + std::to_string(calls.size()) + " calls)";
        }
        faults.push_back(row.name + ": call " + list + " refused " + kind);
    }
    if (log->faultCount > SweepLog::Capacity) {
        faults.push_back(row.name + ": " + std::to_string(log->faultCount - SweepLog::Capacity) + " more");
    }
    munmap(shared, sizeof(SweepLog));
    return faults;
}

// The address space this process holds and the most it held, in KiB, from /proc/self/status; 0 when
// unknown.
std::pair<long, long> AddressSpaceAndPeakKib() {
    long size = 0;
    long peak = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            std::sscanf(line, "VmSize: %ld", &size);
            std::sscanf(line, "VmPeak: %ld", &peak);
        }
        std::fclose(status);
    }
    return {size, peak};
}

// The import of the row in a forked child under RLIMIT_AS at the address space it holds plus roomKib: the
// rule it broke (a signal as minus its number). Once the import returned, the limit is lifted and the same
// import made without it is the reference of a success.
int ImportUnderAddressLimit(const SweepRow& row, long roomKib, std::string& text) {
    int channel[2];
    if (pipe(channel) != 0) {
        return RuleReference;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        alarm(120);
        int rule = RuleNone;
        std::string said;
        {
            NZynObjectManager manager;
            RowImport import(manager, row);
            NZynObjectManager keptManager;
            const RowImport before(keptManager, row);
            NZynScene* untouched = before.scene;
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            const rlimit lifted = limit;
            // The heap's free top goes back first: the limit then bounds what the import maps.
            zyntest::GiveBackFreedMemory();
            limit.rlim_cur = static_cast<rlim_t>(AddressSpaceAndPeakKib().first + roomKib) * 1024;
            bool escaped = false;
            bool done = false;
            if (setrlimit(RLIMIT_AS, &limit) != 0) {
                _exit(RuleReference);
            }
            try {
                done = import.skeletonRead && import.Run(row);
            } catch (...) {
                escaped = true;
            }
            setrlimit(RLIMIT_AS, &lifted);
            rule = FrontEndRule(escaped, done, *import.importer);
            said = import.importer->GetLastErrorString();
            if (rule == RuleNone && !done && !zyntest::HeldDifferences(untouched, import.scene).empty()) {
                rule = RuleSceneTouched;
            }
            if (rule == RuleNone && done) {
                RowImport whole(keptManager, row);
                if (!whole.Run(row)) {
                    rule = RuleReference;
                } else if (!zyntest::HeldDifferences(whole.scene, import.scene).empty()) {
                    rule = RuleSucceededWithLess;
                }
            }
        }
        const ssize_t sent = write(channel[1], said.c_str(), std::min<std::size_t>(said.size(), 200));
        (void)sent;
        close(channel[1]);
        _exit(rule);
    }
    close(channel[1]);
    char said[256] = {};
    ssize_t got = 0;
    while (pid > 0 && got < 255) {
        const ssize_t part = read(channel[0], said + got, 255 - got);
        if (part <= 0) {
            break;
        }
        got += part;
    }
    close(channel[0]);
    text = said;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return RuleReference;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A size of the motion rows: markers (segments, nodes, joints, bones) and frames.
struct MotionSize {
    const char* name;
    int count;
    int frames;
    long long budget;
};

class AllocationSweep : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        folder = zyntest::ProgramTempFolder() / "allocationsweep";
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The sizes of the motion rows: one of each kind of growth, fewer calls refused where each costs more.
    // The sanitized build (operator new alone, several times slower) takes the two smaller.
    std::vector<MotionSize> MotionSizes() const {
        const bool sanitized = zyntest::SanitizedBuild;
        std::vector<MotionSize> sizes = {{"1x2", 1, 2, sanitized ? 60 : 600},
                                         {"40x30", 40, 30, sanitized ? 24 : 120}};
        if (!zyntest::SanitizedBuild) {
            sizes.push_back({"3x3000", 3, 3000, 40});
        }
        return sizes;
    }

    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The rows of the motion formats at a size: the text formats as written here, the binary ones (C3D,
    // MCD) as their writers write the TRC file's markers.
    std::vector<SweepRow> MotionRows(const MotionSize& size) {
        const std::string tag = std::string("-") + size.name;
        const int n = size.count;
        const int f = size.frames;
        std::vector<SweepRow> rows = {
            ImportRow("BVH" + tag, Write("s" + tag + ".bvh", BvhText(std::min(n, 20), f)), 3),
            ImportRow("HTR" + tag, Write("s" + tag + ".htr", HtrText(std::min(n, 20), f)), 4),
            ImportRow("TRC" + tag, Write("s" + tag + ".trc", TrcText(n, f)), 5),
            ImportRow("ASF" + tag, Write("s" + tag + ".asf", AsfText(n)), 6),
            ImportRow("AMC" + tag, Write("s" + tag + ".amc", AmcText(n, f)), 7),
            ImportRow("AOA" + tag, Write("s" + tag + ".aoa", AoaText(n, f)), 9),
            ImportRow("VPM" + tag, Write("s" + tag + ".vpm", VpmText(n, f)), 11),
            ImportRow("MOV" + tag, Write("s" + tag + ".mov", MovText(n, f)), 12),
            ImportRow("BRD" + tag, Write("s" + tag + ".brd", BrdText(n, f)), 13),
        };
        rows[4].skeleton = folder / ("s" + tag + ".asf");
        // The AMC motion merged into the caller's skeleton, whose keys and takes a failed read keeps.
        rows.push_back(rows[4]);
        rows.back().name = "AMC-into-skeleton" + tag;
        rows.back().skeletonInScene = true;
        for (const auto& [name, readerFormat, writerFormat] :
             {std::tuple<const char*, int, int>{"C3D", 8, 10}, {"MCD", 10, 12}}) {
            const fs::path path =
                folder / ("s" + tag + "." + std::string(name == std::string("C3D") ? "c3d" : "mcd"));
            if (ExportOf(rows[2], writerFormat, path)) {
                rows.push_back(ImportRow(name + tag, path, readerFormat));
            } else {
                ADD_FAILURE() << "the " << name << " file of " << tag << " could not be written";
            }
        }
        for (SweepRow& row : rows) {
            row.budget = size.budget;
        }
        return rows;
    }

    // The rows of the scene and geometry formats at a size of mesh and takes.
    std::vector<SweepRow> SceneRows(const char* sizeName, int nodes, int keys, int side, long long budget) {
        const std::string tag = std::string("-") + sizeName;
        std::vector<SweepRow> rows;
        for (const auto& [name, writerFormat, readerFormat] :
             {std::tuple<const char*, int, int>{"v6 binary", 0, 1},
              {"v6 ASCII", 1, 0},
              {"v5 binary", 3, 1},
              {"v5 ASCII", 4, 0},
              {"DXF", 16, 14},
              {"3DS", 17, 15}}) {
            std::string stem = name;
            std::replace(stem.begin(), stem.end(), ' ', '-');
            const fs::path path = folder / (stem + tag + "." +
                                            (writerFormat == 16   ? "dxf"
                                             : writerFormat == 17 ? "3ds"
                                                                  : "zyn"));
            if (!WriteScene(path, writerFormat, nodes, keys, side)) {
                ADD_FAILURE() << "the " << name << " file of " << tag << " could not be written";
                continue;
            }
            rows.push_back(ImportRow(name + tag, path, readerFormat));
            rows.back().budget = budget;
            rows.back().writesItsTime = writerFormat < 16;
        }
        Write("sweep.mtl", "newmtl Red\nKd 1 0 0\n");
        rows.push_back(ImportRow("OBJ" + tag, Write("s" + tag + ".obj", ObjText(side)), 16));
        rows.back().budget = budget;
        return rows;
    }

    // A version-5 text scene whose take "Walk" is read from a text take file beside it, in a folder of its
    // own, as other programs write the pair: the scene file's take block names the take file and holds no
    // object, the take file holds the objects' blocks under a comment.
    SweepRow TakeFileRow(const char* sizeName, int nodes, int keys, long long budget) {
        const fs::path place = folder / (std::string("takefile-") + sizeName);
        fs::create_directories(place);
        const fs::path scenePath = place / "scene.zyn";
        if (!WriteScene(scenePath, 4, nodes, keys, 2)) {
            ADD_FAILURE() << "the scene of the take file could not be written";
            return ImportRow("v5 ASCII take file", scenePath, 0);
        }
        const std::string text = zyntest::ReadText(scenePath);
        const std::size_t take = text.find("    Take: \"Walk\" {\n");
        const std::size_t first = text.find("\n        Model: ", take);
        const std::size_t end = text.find("\n    }\n", first);
        if (take == std::string::npos || first == std::string::npos || end == std::string::npos) {
            ADD_FAILURE() << "the scene file holds no take block with objects";
            return ImportRow("v5 ASCII take file", scenePath, 0);
        }
        // The blocks, eight spaces of indentation less.
        std::string objects;
        for (std::size_t line = first + 1; line <= end;) {
            const std::size_t next = text.find('\n', line);
            const std::size_t indent = std::min<std::size_t>(8, text.find_first_not_of(' ', line) - line);
            objects += text.substr(line + indent, next + 1 - line - indent);
            line = next + 1;
        }
        Write(std::string("takefile-") + sizeName + "/Walk.tak",
              "; ZYN 5.8.0 project file\nComments: \"walk\"\n" + objects);
        Write(std::string("takefile-") + sizeName + "/scene.zyn",
              text.substr(0, first + 1) + text.substr(end + 1));
        SweepRow row = ImportRow(std::string("v5 ASCII take file-") + sizeName, scenePath, 0);
        row.budget = budget;
        return row;
    }

    // Exports the row's file, read without a shortage, to the path in the writer format.
    static bool ExportOf(const SweepRow& row, int writerFormat, const fs::path& path) {
        NZynObjectManager manager;
        RowImport source(manager, row, false);
        if (!source.Run(row)) {
            return false;
        }
        NZynExporter* exporter = manager.CreateExporter();
        exporter->Initialize(path.c_str());
        exporter->SetFileFormat(writerFormat);
        return exporter->Export(source.scene, source.options);
    }

    // Runs the rows; every fault as a failure, and the trials counted. ZYN_SWEEP_ROW=name and
    // ZYN_SWEEP_CALL=number [ZYN_SWEEP_LATER=1] run that one trial in this process instead (for a debugger).
    void Sweep(const std::vector<SweepRow>& rows) {
        const char* only = std::getenv("ZYN_SWEEP_ROW");
        const char* onlyCall = std::getenv("ZYN_SWEEP_CALL");
        if (only != nullptr && onlyCall != nullptr) {
            for (const SweepRow& row : rows) {
                if (row.name == only) {
                    const bool later = std::getenv("ZYN_SWEEP_LATER") != nullptr;
                    NZynObjectManager kept;
                    const RowImport before(kept, row);
                    NZynScene* untouched = before.scene;
                    // As a row's child does: one unarmed run first.
                    if (row.writerFormat >= 0) {
                        ExportTrial(row, AllocationEveryKind, 0, false, nullptr, folder / "written-one");
                    } else {
                        ImportTrial(row, AllocationEveryKind, 0, false, untouched, nullptr);
                    }
                    const Trial trial = row.writerFormat >= 0
                                            ? ExportTrial(row, AllocationEveryKind, std::atoll(onlyCall),
                                                          later, nullptr, folder / "written-one")
                                            : ImportTrial(row, AllocationEveryKind, std::atoll(onlyCall),
                                                          later, untouched, nullptr);
                    std::printf("%s call %s: %s (%s)\n", only, onlyCall, RuleText(trial.rule),
                                trial.text.c_str());
                }
            }
            return;
        }
        long long total = 0;
        for (const SweepRow& row : rows) {
            long long trials = 0;
            for (const std::string& fault : SweepFaults(row, folder, trials)) {
                ADD_FAILURE() << fault;
            }
            total += trials;
        }
        RecordProperty("trials", std::to_string(total));
    }

    fs::path folder;
};

// The writer format of each motion reader row, for its export row.
int WriterOfReader(int readerFormat) {
    switch (readerFormat) {
    case 3:
        return 5;
    case 4:
        return 6;
    case 5:
        return 7;
    case 6:
        return 8;
    case 7:
        return 9;
    case 8:
        return 10;
    case 9:
        return 11;
    case 10:
        return 12;
    case 11:
        return 13;
    case 12:
        return 14;
    case 13:
        return 15;
    case 14:
        return 16;
    case 15:
        return 17;
    case 16:
        return 18;
    default:
        return -1;
    }
}

} // namespace

// Every motion reader's import, at each size, under a refused allocation in both modes.
TEST_F(AllocationSweep, EveryMotionImportReadsWholeOrAnswersCodeSeven) {
    std::vector<SweepRow> rows;
    for (const MotionSize& size : MotionSizes()) {
        for (SweepRow& row : MotionRows(size)) {
            rows.push_back(row);
        }
    }
    Sweep(rows);
}

// Every scene and geometry reader's import (v6 and v5, binary and ASCII, DXF, 3DS, OBJ), of a small scene
// and of one whose mesh, polygons and take keys grow every container, under a refused allocation in both
// modes.
TEST_F(AllocationSweep, EverySceneImportReadsWholeOrAnswersCodeSeven) {
    const bool sanitized = zyntest::SanitizedBuild;
    std::vector<SweepRow> rows = SceneRows("small", 1, 2, 2, sanitized ? 40 : 600);
    for (SweepRow& row : SceneRows("grown", 40, sanitized ? 60 : 3000, 40, sanitized ? 12 : 80)) {
        rows.push_back(row);
    }
    rows.push_back(TakeFileRow("small", 2, 2, sanitized ? 400 : 1200));
    rows.push_back(TakeFileRow("grown", 20, 300, sanitized ? 40 : 200));
    Sweep(rows);
}

// A version-5 text scene whose take comes from a text take file beside it: without a shortage, every node's
// keys come from the take file; under one, the read is whole or answers code 7 (the sweep above), never a
// take without the keys of an object whose block memory kept from being read.
TEST_F(AllocationSweep, ATakeFileSceneReadsItsKeysFromTheTakeFile) {
    const SweepRow row = TakeFileRow("small", 2, 2, 0);
    ASSERT_NE(zyntest::ReadText(row.file).find("FileName: \"Walk.tak\""), std::string::npos);
    ASSERT_EQ(zyntest::ReadText(row.file).find("Model: \"Model::N0\" {\n            Version"),
              std::string::npos);
    NZynObjectManager manager;
    RowImport import(manager, row, false);
    ASSERT_TRUE(import.Run(row)) << import.importer->GetLastErrorString();
    for (const char* name : {"N0", "N1"}) {
        NZynNode* node = import.scene->GetRootNode()->FindChild(name, true, false);
        ASSERT_NE(node, nullptr) << name;
        NZynTakeNode* take = nullptr;
        for (int i = 0; i < node->GetTakeNodeCount(); ++i) {
            if (std::string(node->GetTakeNodeName(i)) == "Walk") {
                take = node->GetTakeNode(i);
            }
        }
        ASSERT_NE(take, nullptr) << name;
        NFCurveNode* x = take->GetRootCurveNode()->Find("T/X");
        ASSERT_NE(x, nullptr) << name;
        EXPECT_EQ(x->FCurveGet()->KeyGetCount(), 2) << name;
    }
}

// The BVH and HTR exports of skeletons whose translations carry more layers than a thread's evaluation stack
// holds (its room grows on the heap while the frames are evaluated), under a refused allocation in both
// modes: code 5 naming memory or the file written without a shortage, never joints left at the origin.
TEST_F(AllocationSweep, ADeepEvaluationExportWritesWholeOrAnswersAShortage) {
    const bool sanitized = zyntest::SanitizedBuild;
    std::vector<SweepRow> rows;
    for (SweepRow& row : MotionRows({"3x4", 3, 4, sanitized ? 60 : 400})) {
        if (row.readerFormat == 3 || row.readerFormat == 4) {
            row.writerFormat = WriterOfReader(row.readerFormat);
            row.name += " deep export";
            row.prepare = LayerEveryTranslation;
            rows.push_back(row);
        }
    }
    ASSERT_EQ(rows.size(), 2u);
    Sweep(rows);
}

// Every writer's export of what its reader read, under a refused allocation in both modes: code 7 naming
// memory or the file the export writes without a shortage.
TEST_F(AllocationSweep, EveryExportWritesWholeOrAnswersCodeSeven) {
    std::vector<SweepRow> rows;
    const bool sanitized = zyntest::SanitizedBuild;
    // The sanitized build (several times slower, each trial reading its source again) writes the small
    // files alone.
    for (SweepRow& row : MotionRows({"1x2", 1, 2, sanitized ? 30 : 600})) {
        rows.push_back(row);
    }
    if (!sanitized) {
        for (SweepRow& row : MotionRows({"40x30", 40, 30, 80})) {
            rows.push_back(row);
        }
    }
    for (SweepRow& row : SceneRows("small", 1, 2, 2, sanitized ? 30 : 600)) {
        rows.push_back(row);
    }
    for (SweepRow& row : rows) {
        row.writerFormat = WriterOfReader(row.readerFormat);
        row.name += " export";
        if (row.readerFormat <= 1) {
            // The scene rows' file name tells its writer.
            const std::string stem = row.file.stem().string();
            row.writerFormat = stem.rfind("v6-binary", 0) == 0   ? 0
                               : stem.rfind("v6-ASCII", 0) == 0  ? 1
                               : stem.rfind("v5-binary", 0) == 0 ? 3
                                                                 : 4;
        }
    }
    Sweep(rows);
}

// Every reader's import under RLIMIT_AS (a forked child a limit, the Release build: AddressSanitizer cannot
// run under it), at limits from the address space the child holds before the import (its bare start) to
// that with the import's whole growth, in steps: each answers code 7 naming memory with the scene as it
// was, or reads the whole file. lib3ds does not check its allocations: a 3DS read whose shortage falls
// inside lib3ds ends the process (docs/limits.md), which the 3DS rows allow.
TEST_F(AllocationSweep, EveryReaderUnderAnAddressLimitReadsWholeOrAnswersCodeSeven) {
    if (zyntest::SanitizedBuild) {
        GTEST_SKIP() << "AddressSanitizer's shadow memory cannot run under RLIMIT_AS";
    }
    std::vector<SweepRow> rows = MotionRows({"40x300", 40, 300, 0});
    for (SweepRow& row : MotionRows({"10x3000", 10, 3000, 0})) {
        rows.push_back(row);
    }
    for (SweepRow& row : SceneRows("limited", 40, 300, 40, 0)) {
        rows.push_back(row);
    }
    for (const SweepRow& row : rows) {
        const bool endsInLib3ds = row.readerFormat == 15;
        auto tried = [&](long room) {
            std::string text;
            const int rule = ImportUnderAddressLimit(row, room, text);
            const bool allowed = rule == RuleNone || (endsInLib3ds && (rule == -SIGSEGV || rule == -SIGABRT));
            const std::string fault = row.name + " at " + std::to_string(room) +
                                      " KiB over its start: " + RuleText(rule) + " (" + text + ")";
            EXPECT_TRUE(allowed) << fault;
            return rule == RuleNone && text.find("memory") == std::string::npos;
        };
        // From the bare start, the room doubles until the read is whole; then steps between the last room
        // that failed and the first that read whole.
        long failed = 0;
        long whole = 0;
        if (!tried(0)) {
            for (long room = 128; room <= 4L * 1024 * 1024; room *= 2) {
                if (tried(room)) {
                    whole = room;
                    break;
                }
                failed = room;
            }
            EXPECT_GT(whole, 0) << row.name << " never read whole under 4 GiB of room";
            constexpr int Steps = 6;
            for (int step = 1; whole > 0 && step < Steps; ++step) {
                tried(failed + (whole - failed) * step / Steps);
            }
        }
    }
}
} // namespace zyn
