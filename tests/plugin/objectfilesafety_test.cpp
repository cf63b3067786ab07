// The object files the import writes replace an existing file only once written whole, never through a
// symbolic link; the object reader refuses a FIFO or a device before opening it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "attributes/mesh.h"
#include "common/childprocess.h"
#include "common/filebytes.h"
#include "plugin/iffwriter.h"
#include "plugin/lwo2format.h"
#include "plugin/lwo2reader.h"
#include "plugin/lwoobjectbuilder.h"
#include "plugin/lwsdkmanager.h"

using namespace zyn;

namespace {

namespace fs = std::filesystem;

class ObjectFileSafetyTest : public ::testing::Test {
protected:
    // A strip of quads long enough that a limit at half its file cuts the write short.
    NZynMesh* Strip() {
        NZynMesh* made = manager->CreateMesh();
        constexpr int Quads = 200;
        made->InitControlPoints(2 * (Quads + 1));
        for (int i = 0; i <= Quads; ++i) {
            made->GetControlPoints()[2 * i] = NZynVector4(i, 0, 0, 1);
            made->GetControlPoints()[2 * i + 1] = NZynVector4(i, 1, 0, 1);
        }
        for (int i = 0; i < Quads; ++i) {
            made->BeginPolygon();
            for (int point : {2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1}) {
                made->AddPolygon(point);
            }
            made->EndPolygon();
        }
        return made;
    }
    int Build(NZynMesh* mesh, const std::string& file) {
        LwoObjectBuilder builder;
        builder.SetFolder(folder.path.c_str());
        return builder.Build({mesh}, file.c_str(), {});
    }

    std::unique_ptr<LwSdkManager> manager{LwSdkManager::Create()};
    TempFolder folder;
};

const Bytes OldObject(64, 'o');

TEST_F(ObjectFileSafetyTest, AnObjectFileCutShortKeepsTheOldFile) {
    NZynMesh* mesh = Strip();
    const std::string file = folder.File("Strip.lwo");
    ASSERT_EQ(Build(mesh, file), LwoObjectBuilder::ResultWritten);
    const auto whole = static_cast<long long>(fs::file_size(file));
    WriteAll(file, OldObject);
    const auto before = zyn::zyntest::FolderEntries(folder.path);
    const int status = zyn::zyntest::RunInChild(
        [&] { return Build(mesh, file) == LwoObjectBuilder::ResultNotWritten ? 0 : 1; }, whole / 2);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadAll(file), OldObject);
    EXPECT_EQ(zyn::zyntest::FolderEntries(folder.path), before);
}

// A refused write, through the builder or on the IFF writer itself, followed by Close or by the writer's
// destruction, leaves the old object file and nothing beside it.
TEST_F(ObjectFileSafetyTest, ARefusedWriteKeepsTheOldObjectFile) {
    NZynMesh* far = Strip();
    far->GetControlPoints()[3] = NZynVector4(1e300, 0, 0, 1);
    enum class Ending { Builder, Close, Destroyed };
    for (const Ending ending : {Ending::Builder, Ending::Close, Ending::Destroyed}) {
        const std::string file = folder.File("Far" + std::to_string(static_cast<int>(ending)) + ".lwo");
        WriteAll(file, OldObject);
        const auto before = zyn::zyntest::FolderEntries(folder.path);
        if (ending == Ending::Builder) {
            EXPECT_EQ(Build(far, file), LwoObjectBuilder::ResultNotWritten);
        } else {
            auto writer = std::make_unique<IffWriter>();
            ASSERT_TRUE(writer->Open(NString(file.c_str()), IffWriter::ModeForm, lwo2::LWO2));
            writer->WriteU4(1);
            // An index beyond what a VX field holds fails the writer.
            writer->WriteVX(0x1000000);
            EXPECT_TRUE(writer->HasFailed());
            if (ending == Ending::Close) {
                EXPECT_FALSE(writer->Close());
            }
            writer.reset();
        }
        EXPECT_EQ(ReadAll(file), OldObject) << static_cast<int>(ending);
        EXPECT_EQ(zyn::zyntest::FolderEntries(folder.path), before) << static_cast<int>(ending);
    }
}

// An object file the user may write but not read, in a folder that takes no new file, is replaced whole:
// its content is staged elsewhere and copied over the file only once written, never through a stream that
// must read the file too. Run as a user without privileges.
TEST_F(ObjectFileSafetyTest, AWriteOnlyObjectFileInAClosedFolderIsReplacedWhole) {
    NZynMesh* mesh = Strip();
    const std::string file = folder.File("Strip.lwo");
    ASSERT_EQ(Build(mesh, file), LwoObjectBuilder::ResultWritten);
    const Bytes whole = ReadAll(file);
    WriteAll(file, OldObject);
    if (zyn::zyntest::SwitchesToOtherUser()) {
        for (const std::string& owned : {folder.path, file}) {
            ASSERT_EQ(chown(owned.c_str(), zyn::zyntest::UnprivilegedUser, zyn::zyntest::UnprivilegedGroup),
                      0);
        }
    }
    const int status = zyn::zyntest::RunAsOtherUser([&] {
        chmod(file.c_str(), 0200);
        chmod(folder.path.c_str(), 0555);
        LwoObjectBuilder builder;
        builder.SetFolder(folder.path.c_str());
        const int result = builder.Build({mesh}, file.c_str(), {});
        chmod(folder.path.c_str(), 0755);
        chmod(file.c_str(), 0600);
        if (result != LwoObjectBuilder::ResultWritten) {
            std::fprintf(stderr, "the build failed: %s\n", builder.GetError().c_str());
            return 1;
        }
        return ReadAll(file) == whole ? 0 : 2;
    });
    chmod(folder.path.c_str(), 0755);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadAll(file), whole);
}

TEST_F(ObjectFileSafetyTest, AnObjectFileThatIsALinkIsRefused) {
    const std::string real = folder.File("real.lwo");
    WriteAll(real, OldObject);
    const std::string file = folder.File("Strip.lwo");
    fs::create_symlink(real, file);
    LwoObjectBuilder builder;
    builder.SetFolder(folder.path.c_str());
    EXPECT_EQ(builder.Build({Strip()}, file.c_str(), {}), LwoObjectBuilder::ResultNotWritten);
    EXPECT_NE(builder.GetError().find("symbolic link"), std::string::npos) << builder.GetError();
    EXPECT_EQ(ReadAll(real), OldObject);
    EXPECT_TRUE(fs::is_symlink(file));
}

TEST_F(ObjectFileSafetyTest, TheObjectReaderRefusesWhatIsNotARegularFile) {
    const std::string fifo = folder.File("pipe.lwo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = folder.File("zero.lwo");
    fs::create_symlink("/dev/zero", zero);
    for (const std::string& path : {fifo, zero, folder.path}) {
        const int status = zyn::zyntest::RunInChild(
            [&] {
                Lwo2Reader reader;
                Lwo2Object object;
                return !reader.Read(NString(path.c_str()), object) &&
                               reader.GetError().find("not a regular file") != std::string::npos
                           ? 0
                           : 1;
            },
            -1, 10);
        EXPECT_EQ(status, 0) << path << (status == -SIGALRM ? ": hung" : "");
    }
}

} // namespace
