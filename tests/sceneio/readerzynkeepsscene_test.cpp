// Scene reads into a scene that holds content: a read that fails (a wrong password, options of another
// class, a file cut inside its objects, a corrupted block) answers its code and leaves the scene equal to
// its untouched twin, and a read that succeeds replaces the whole content, in every layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/filebytes.h"
#include "common/heldscene.h"
#include "common/readcalls.h"
#include "formats/geometry/streamoptionsbase.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scenefilelayouts.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"
#include "sceneio/readerzyn.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/writerzyn5.h"
#include "sceneio/writerzyn6.h"

using namespace zyn;

namespace {

constexpr const char* KeptPassword = "pw";

// What a failing read is given.
enum class Fault { WrongPassword, OtherOptions, CutInsideObjects, CorruptedBlock };

struct FailedRead {
    const char* name;
    Fault fault;
    int code;
};

const FailedRead FailedReads[] = {
    {"wrong password", Fault::WrongPassword, NReader::ErrorWrongPassword},
    {"options of another class", Fault::OtherOptions, NReader::ErrorOptionsNotSet},
    {"cut inside its objects", Fault::CutInsideObjects, NReader::ErrorFileCorrupted},
    {"corrupted block", Fault::CorruptedBlock, NReader::ErrorFileCorrupted},
};

class ReaderZynKeepsSceneTest : public zyntest::BoxFileTest {};

// The reader's read of the bytes into the scene with every flag and the password given, with the options
// of the whole file (as a caller that took them before the file changed) or options of another class; the
// reader's code (-1 when the read succeeded, -2 when the whole file gave no options).
int KeepsSceneRead(const Bytes& whole, const Bytes& bytes, NZynObjectManager& manager, NZynScene* scene,
                   const char* password, bool otherOptions) {
    NReaderZyn first(&manager, nullptr);
    std::unique_ptr<NStreamOptions> options(
        first.FileOpenMemory(whole.data(), whole.size()) ? first.GetReadOptions(true) : nullptr);
    first.FileClose();
    if (options == nullptr) {
        return -2;
    }
    auto* zyn = dynamic_cast<NStreamOptionsZyn*>(options.get());
    for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
        zyn->SetFlag(i, true);
    }
    zyn->SetPassword(password);
    NReaderZyn reader(&manager, nullptr);
    if (!reader.FileOpenMemory(bytes.data(), bytes.size())) {
        return reader.GetLastErrorID();
    }
    std::unique_ptr<NStreamOptions> other(NStreamOptionsObj::Create());
    const bool read = reader.Read(scene, otherOptions ? other.get() : options.get());
    reader.FileClose();
    return read ? -1 : reader.GetLastErrorID();
}

// The bytes with the fault: cut in the middle of the file (where the objects lie), or every byte from the
// middle on set to 0xFF.
Bytes FaultyBytes(Bytes bytes, Fault fault) {
    const size_t middle = bytes.size() / 2;
    if (fault == Fault::CutInsideObjects) {
        bytes.resize(middle);
    } else if (fault == Fault::CorruptedBlock) {
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(middle), bytes.end(), 0xFF);
    }
    return bytes;
}

} // namespace

// Every way a read fails, in every layout where it can: the reader's code, and the scene read into equal to
// its untouched twin (nodes, meshes, materials, takes and their information, characters, scene information).
TEST_F(ReaderZynKeepsSceneTest, FailedReadLeavesTheSceneAsItWas) {
    for (const zyntest::SceneFileLayout& layout : zyntest::SceneFileLayouts) {
        const Bytes whole = WriteBox(layout, KeptPassword);
        const bool encrypted = layout.mode == NSceneWriter::ModeEncrypted;
        for (const FailedRead& failed : FailedReads) {
            if (failed.fault == Fault::WrongPassword && !encrypted) {
                continue;
            }
            SCOPED_TRACE(std::string(layout.name) + ", " + failed.name);
            NZynObjectManager manager;
            NZynScene* untouched = zyntest::CreateHeldScene(manager, true);
            NZynScene* scene = zyntest::CreateHeldScene(manager, true);
            const Bytes bytes = FaultyBytes(whole, failed.fault);
            const char* password = failed.fault == Fault::WrongPassword ? "not it"
                                   : encrypted                          ? KeptPassword
                                                                        : "";
            EXPECT_EQ(
                KeepsSceneRead(whole, bytes, manager, scene, password, failed.fault == Fault::OtherOptions),
                failed.code);
            EXPECT_EQ(zyntest::HeldDifferences(untouched, scene), std::vector<std::string>());
        }
    }
}

// A whole file read into a scene with content gives what it gives read into a fresh scene: nothing of the
// old content is left.
TEST_F(ReaderZynKeepsSceneTest, SucceededReadReplacesTheWholeContent) {
    for (const zyntest::SceneFileLayout& layout : zyntest::SceneFileLayouts) {
        SCOPED_TRACE(layout.name);
        const Bytes whole = WriteBox(layout, KeptPassword);
        const char* password = layout.mode == NSceneWriter::ModeEncrypted ? KeptPassword : "";
        NZynObjectManager manager;
        NZynScene* fresh = manager.CreateScene();
        ASSERT_EQ(KeepsSceneRead(whole, whole, manager, fresh, password, false), -1);
        NZynScene* scene = zyntest::CreateHeldScene(manager, true);
        ASSERT_EQ(KeepsSceneRead(whole, whole, manager, scene, password, false), -1);
        EXPECT_EQ(zyntest::HeldDifferences(fresh, scene), std::vector<std::string>());
        NZynNode* root = scene->GetRootNode();
        for (int i = 0; i < root->GetChildCount(); ++i) {
            EXPECT_STRNE(root->GetChild(i)->GetNameWithoutPrefix().Buffer(), zyntest::HeldNodeName);
        }
        EXPECT_EQ(scene->GetCharacterCount(), 0);
    }
}

// A small scene file is read from the disk once for an import, in every layout: the reader moves between its
// header, sections and footers in memory. (Read block by block, one import of a 7 KB file made 16 read calls
// and 20 seeks.)
TEST_F(ReaderZynKeepsSceneTest, ASmallFileIsReadFromTheDiskOnceForAnImport) {
    for (const zyntest::SceneFileLayout& layout : zyntest::SceneFileLayouts) {
        SCOPED_TRACE(layout.name);
        const Bytes whole = WriteBox(layout, KeptPassword);
        ASSERT_LT(whole.size(), 64u * 1024);
        NZynObjectManager manager;
        NZynScene* scene = manager.CreateScene();
        NZynImporter* importer = manager.CreateImporter();
        importer->SetPassword(layout.mode == NSceneWriter::ModeEncrypted ? KeptPassword : "");
        // What telling the count costs itself.
        const int64_t first = zyntest::ReadCallsSoFar();
        const int64_t counting = zyntest::ReadCallsSoFar() - first;
        const int64_t before = zyntest::ReadCallsSoFar();
        EXPECT_TRUE(importer->Initialize(folder.File("box.zyn").c_str()));
        EXPECT_TRUE(importer->Import(scene, nullptr)) << importer->GetLastErrorString();
        const int64_t after = zyntest::ReadCallsSoFar();
        manager.DestroyImporter(importer);
        ASSERT_NE(scene->GetRootNode()->FindChild(zyntest::BoxNodeName, true, false), nullptr);
        if (before >= 0) {
            // One read of the whole file and one that finds its end.
            EXPECT_LE(after - before - counting, 2);
        }
    }
}
