// Every writer used without an open output: Write before any Open, Write or Close after an Open that
// failed, Close after Discard, a second Close and Write after Close answer false with code 1 "File not
// opened", never crash and create nothing, neither beside the target nor in the current folder. Each
// sequence runs in a child process whose current folder is an empty one of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "attributes/mesh.h"
#include "attributes/texture.h"
#include "common/childprocess.h"
#include "common/programtempfolder.h"
#include "formats/motion/streamoptionsmotion.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/iobase.h"
#include "sceneio/iostart.h"
#include "sceneio/scenebase.h"
#include "writercases.h"

namespace writersequencetest {

using namespace zyn;
namespace fs = std::filesystem;

constexpr int Frames = 4;

// The calls of a sequence; its last call is the one that must be refused.
enum class Step { Open, FailedOpen, Write, Close, Discard };

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

const Sequence Sequences[] = {
    {"Write without Open", {Step::Write}},
    {"Write after a failed Open", {Step::FailedOpen, Step::Write}},
    {"Close after a failed Open", {Step::FailedOpen, Step::Close}},
    {"Close after Discard", {Step::Open, Step::Discard, Step::Close}},
    {"Close twice", {Step::Open, Step::Write, Step::Close, Step::Close}},
    {"Write after Close", {Step::Open, Step::Write, Step::Close, Step::Write}},
};

// What the child reports of the last call.
enum Outcome : int { Refused = 0, AnsweredTrue = 10, OtherCode = 11, OtherText = 12, NoWriter = 13 };

// A scene the case's writer takes whole.
NZynScene* BuildScene(NZynObjectManager& manager, ::zyntest::WriterSource source) {
    return ::zyntest::BuildWriterScene(manager, source, Frames);
}

// A new writer of the case's format with its options.
struct CaseWriter {
    std::unique_ptr<NWriter> writer;
    std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)> options{nullptr,
                                                                       NIOBase::DestroyStreamOptions};

    CaseWriter(NZynObjectManager& manager, const ::zyntest::WriterCase& c) {
        const NWriterFormat* entry = GetWriterFormat(c.format);
        if (entry == nullptr || entry->create == nullptr) {
            return;
        }
        writer.reset(entry->create(&manager, nullptr));
        if (auto* sceneWriter = dynamic_cast<NSceneWriter*>(writer.get())) {
            sceneWriter->SetMode(GetSceneWriterMode(c.format));
        }
        options.reset(writer != nullptr ? writer->CreateStreamOptions() : nullptr);
        if (auto* motion = dynamic_cast<NStreamOptionsMotion*>(options.get())) {
            motion->SetFrameCount(Frames);
            motion->SetFrameRate(0, 30.0);
        }
    }
};

// Runs the sequence with a new writer of the case; the outcome of its last call.
int RunSequence(const ::zyntest::WriterCase& c, const Sequence& sequence, const fs::path& target,
                const fs::path& unreachable) {
    NZynObjectManager manager;
    NZynScene* scene = BuildScene(manager, c.source);
    CaseWriter made(manager, c);
    NWriter* writer = made.writer.get();
    if (writer == nullptr) {
        return NoWriter;
    }
    NStreamOptions* options = made.options.get();
    bool answer = false;
    for (Step step : sequence.steps) {
        switch (step) {
        case Step::Open:
            answer = writer->Open(target.c_str());
            break;
        case Step::FailedOpen:
            answer = writer->Open(unreachable.c_str());
            break;
        case Step::Write:
            answer = writer->Write(scene, options);
            break;
        case Step::Close:
            answer = writer->Close();
            break;
        case Step::Discard:
            answer = writer->Discard();
            break;
        }
    }
    if (answer) {
        return AnsweredTrue;
    }
    if (writer->GetLastErrorID() != NWriter::ErrorFileNotOpened) {
        return OtherCode;
    }
    return std::string(writer->GetLastErrorString()) == "File not opened" ? Refused : OtherText;
}

// Each test's own folder, removed after it; the I/O layer started.
class WriterSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        root = zyn::zyntest::ProgramTempFolder() /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(root);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The cases whose writer takes the scene whole with its own options: all but AMC, which needs its ASF
    // skeleton in the options.
    static std::vector<::zyntest::WriterCase> WholeWriteCases() {
        std::vector<::zyntest::WriterCase> cases;
        for (const ::zyntest::WriterCase& c : ::zyntest::WriterCases) {
            if (c.format != 9) {
                cases.push_back(c);
            }
        }
        return cases;
    }

    fs::path root;
};

TEST_F(WriterSequenceTest, EveryWriterAnswersFileNotOpenedWithoutAnOpenOutput) {
    ASSERT_EQ(std::size(::zyntest::WriterCases), static_cast<size_t>(WriterFormatCount));
    for (const ::zyntest::WriterCase& c : ::zyntest::WriterCases) {
        for (const Sequence& sequence : Sequences) {
            const std::string what = std::string(GetWriterFormatDescription(c.format)) + ", " + sequence.name;
            const fs::path place = root / ("place" + std::to_string(c.format));
            const fs::path current = root / ("current" + std::to_string(c.format));
            std::error_code ignored;
            fs::remove_all(place, ignored);
            fs::remove_all(current, ignored);
            fs::create_directories(place);
            fs::create_directories(current);
            // A regular file where the failed Open's folder would be: nothing can be made below it.
            std::ofstream(place / "blocker") << "blocker";
            const bool writes =
                std::find(sequence.steps.begin(), sequence.steps.end(), Step::Open) != sequence.steps.end();
            const int result = zyn::zyntest::RunInChild([&] {
                if (chdir(current.c_str()) != 0) {
                    return 90;
                }
                return RunSequence(c, sequence, place / c.file, place / "blocker" / "folder" / c.file);
            });
            EXPECT_EQ(result, Refused) << what
                                       << " (10: answered true, 11: another code, 12: another text, "
                                          "negative: ended by that signal)";
            EXPECT_TRUE(zyn::zyntest::FolderEntries(current).empty()) << what;
            // A sequence with a Write after a good Open may have put its file in place; nothing else is made.
            std::set<std::string> entries = zyn::zyntest::FolderEntries(place);
            entries.erase("blocker");
            if (writes) {
                entries.erase(c.file);
                entries.erase("mesh.mtl");
            }
            EXPECT_TRUE(entries.empty()) << what << ": " << (entries.empty() ? "" : *entries.begin());
        }
    }
}

// A second Write since Open begins the file named at Open again, a relative name in the folder that was
// current at Open, even when the current folder has changed in between (AMC left out).
TEST_F(WriterSequenceTest, LaterWriteBeginsTheFileOfOpenAfterTheCurrentFolderChanged) {
    for (const ::zyntest::WriterCase& c : WholeWriteCases()) {
        const std::string what = GetWriterFormatDescription(c.format);
        const fs::path first = root / ("first" + std::to_string(c.format));
        const fs::path second = root / ("second" + std::to_string(c.format));
        fs::create_directories(first);
        fs::create_directories(second);
        const int result = zyn::zyntest::RunInChild([&] {
            NZynObjectManager manager;
            NZynScene* scene = BuildScene(manager, c.source);
            CaseWriter made(manager, c);
            if (made.writer == nullptr || chdir(first.c_str()) != 0 || !made.writer->Open(c.file) ||
                !made.writer->Write(scene, made.options.get()) || chdir(second.c_str()) != 0) {
                return 1;
            }
            return made.writer->Write(scene, made.options.get()) && made.writer->Close() ? 0 : 2;
        });
        EXPECT_EQ(result, 0) << what;
        EXPECT_TRUE(fs::exists(first / c.file)) << what;
        EXPECT_TRUE(zyn::zyntest::FolderEntries(second).empty()) << what;
    }
}

// Every file a writer writes (its target; beside an OBJ file its library and the copy of a colour texture)
// lands in the folder Open resolved, whatever happens to the names after Open: a change of the current folder
// (a relative target) or the folder renamed away and a symbolic link to another folder put in its place (an
// absolute target), between Open and Write, between Write and Close, or between a Write and a later Write
// (which begins the file again).
// The other folder, which holds files of the same names (and a scene's project folder), keeps them byte for
// byte and gains none.
TEST_F(WriterSequenceTest, EveryFileAWriterWritesIsInTheFolderOpenResolved) {
    enum class Change { CurrentFolder, FolderSwapped };
    enum class Moment { AfterOpen, AfterWrite, BetweenWrites };
    const std::string image(4000, 'i');
    std::ofstream(root / "wood.png") << image;
    for (const ::zyntest::WriterCase& c : WholeWriteCases()) {
        for (const Change change : {Change::CurrentFolder, Change::FolderSwapped}) {
            for (const Moment moment : {Moment::AfterOpen, Moment::AfterWrite, Moment::BetweenWrites}) {
                const char* const when[] = {" after Open", " after Write", " between two Writes"};
                const std::string what = std::string(GetWriterFormatDescription(c.format)) +
                                         (change == Change::CurrentFolder ? ", chdir" : ", folder swapped") +
                                         when[static_cast<int>(moment)];
                const fs::path place = root / ("resolved" + std::to_string(c.format) +
                                               (change == Change::CurrentFolder ? "c" : "s") +
                                               std::to_string(static_cast<int>(moment)));
                const fs::path home = place / "home";
                const fs::path moved = place / "moved";
                const fs::path other = place / "other";
                fs::create_directories(home);
                fs::create_directories(other);
                const std::vector<std::string> sameNames = {c.file, "mesh.mtl", "wood.png"};
                for (const std::string& name : sameNames) {
                    std::ofstream(other / name) << "the other folder's " << name;
                }
                // The project form of a scene of the same name, which a scene writer replaces beside its own.
                fs::create_directories(other / "scene.zyd");
                std::ofstream(other / "scene.zyd" / "Project.txt") << "the other folder's project";
                const std::set<std::string> otherBefore = zyn::zyntest::FolderEntries(other);
                const int result = zyn::zyntest::RunInChild([&] {
                    NZynObjectManager manager;
                    NZynScene* scene = BuildScene(manager, c.source);
                    if (c.source == ::zyntest::WriterSource::Geometry) {
                        NZynTexture* texture = manager.CreateTexture("wood");
                        texture->SetFileName((root / "wood.png").c_str());
                        static_cast<NZynMesh*>(scene->GetRootNode()->GetChild(0)->GetNodeAttribute())
                            ->AddTexture(texture);
                    }
                    CaseWriter made(manager, c);
                    const auto changeNames = [&] {
                        if (change == Change::CurrentFolder) {
                            return chdir(other.c_str()) == 0;
                        }
                        std::error_code failed;
                        fs::rename(home, moved, failed);
                        if (!failed) {
                            fs::create_directory_symlink(other, home, failed);
                        }
                        return !failed;
                    };
                    if (made.writer == nullptr) {
                        return 1;
                    }
                    if (change == Change::CurrentFolder
                            ? chdir(home.c_str()) != 0 || !made.writer->Open(c.file)
                            : !made.writer->Open((home / c.file).c_str())) {
                        return 2;
                    }
                    if (moment == Moment::AfterOpen && !changeNames()) {
                        return 3;
                    }
                    if (!made.writer->Write(scene, made.options.get())) {
                        return 4;
                    }
                    if (moment != Moment::AfterOpen && !changeNames()) {
                        return 3;
                    }
                    if (moment == Moment::BetweenWrites && !made.writer->Write(scene, made.options.get())) {
                        std::fprintf(stderr, "%s: %s\n", what.c_str(), made.writer->GetLastErrorString());
                        return 6;
                    }
                    if (!made.writer->Close()) {
                        std::fprintf(stderr, "%s: %s\n", what.c_str(), made.writer->GetLastErrorString());
                        return 5;
                    }
                    return 0;
                });
                EXPECT_EQ(result, 0) << what;
                const fs::path resolved = change == Change::CurrentFolder ? home : moved;
                std::error_code missing;
                EXPECT_GT(fs::file_size(resolved / c.file, missing), 0u) << what << ": " << missing.message();
                if (c.format == 18) {
                    EXPECT_TRUE(fs::exists(resolved / "mesh.mtl")) << what;
                }
                if (c.format == 18) {
                    std::ifstream copied(resolved / "wood.png");
                    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(copied), {}) == image) << what;
                }
                EXPECT_EQ(zyn::zyntest::FolderEntries(other), otherBefore) << what;
                EXPECT_TRUE(fs::exists(other / "scene.zyd" / "Project.txt")) << what;
                for (const std::string& name : sameNames) {
                    std::ifstream kept(other / name);
                    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}),
                              "the other folder's " + name)
                        << what << ": " << name;
                }
            }
        }
    }
}

// A later Write whose new start of the file is refused (a symbolic link took the name since Open) answers
// false, and the Close after it answers the same code and text, not "File not opened"; a second Close does
// (AMC left out).
TEST_F(WriterSequenceTest, CloseAfterARefusedRestartKeepsItsReason) {
    for (const ::zyntest::WriterCase& c : WholeWriteCases()) {
        const std::string what = GetWriterFormatDescription(c.format);
        const fs::path place = root / ("restart" + std::to_string(c.format));
        fs::create_directories(place);
        const int result = zyn::zyntest::RunInChild([&] {
            NZynObjectManager manager;
            NZynScene* scene = BuildScene(manager, c.source);
            CaseWriter made(manager, c);
            const fs::path target = place / c.file;
            if (made.writer == nullptr || !made.writer->Open(target.c_str()) ||
                !made.writer->Write(scene, made.options.get())) {
                return 1;
            }
            std::error_code failed;
            fs::create_symlink("elsewhere", target, failed);
            if (failed || made.writer->Write(scene, made.options.get())) {
                return 2;
            }
            const int code = made.writer->GetLastErrorID();
            const std::string refusal = made.writer->GetLastErrorString();
            if (made.writer->Close()) {
                return 3;
            }
            if (refusal == "File not opened" || made.writer->GetLastErrorID() != code ||
                made.writer->GetLastErrorString() != refusal) {
                std::fprintf(stderr, "%s: Write: %d %s; Close: %d %s\n", what.c_str(), code, refusal.c_str(),
                             made.writer->GetLastErrorID(), made.writer->GetLastErrorString());
                return 4;
            }
            return !made.writer->Close() && made.writer->GetLastErrorID() == NWriter::ErrorFileNotOpened &&
                           std::string(made.writer->GetLastErrorString()) == "File not opened"
                       ? 0
                       : 5;
        });
        EXPECT_EQ(result, 0) << what;
    }
}

// What Place tells reaches the writer's status text: a target that gained a hard link after Open, in a
// folder other users may write, is replaced by a new file, and the status text after Close says that its
// links were split (AMC left out).
TEST_F(WriterSequenceTest, AHardLinkMadeAfterOpenIsToldAfterClose) {
    for (const ::zyntest::WriterCase& c : WholeWriteCases()) {
        const std::string what = GetWriterFormatDescription(c.format);
        const fs::path place = root / std::to_string(c.format);
        fs::create_directories(place);
        fs::permissions(place, fs::perms::all);
        std::ofstream(place / c.file) << "old";
        NZynObjectManager manager;
        NZynScene* scene = BuildScene(manager, c.source);
        CaseWriter made(manager, c);
        ASSERT_NE(made.writer, nullptr) << what;
        ASSERT_TRUE(made.writer->Open((place / c.file).c_str())) << what;
        fs::create_hard_link(place / c.file, place / "other");
        EXPECT_TRUE(made.writer->Write(scene, made.options.get())) << what;
        EXPECT_TRUE(made.writer->Close()) << what << ": " << made.writer->GetLastErrorString();
        NString status;
        made.writer->GetStatusText(status);
        EXPECT_NE(std::string(status.Buffer()).find("splits its hard links"), std::string::npos)
            << what << ": " << status.Buffer();
    }
}

// The OBJ writer makes the missing folders of its path at Open and removes them again when the export puts
// nothing in place: after Discard, after a Close without a Write that succeeded, after a refused Write; a
// folder that was there stays, and so do the folders of a file put in place.
TEST_F(WriterSequenceTest, ObjFoldersMadeAtOpenGoWhenNothingIsPutInPlace) {
    enum class Ending { Discard, CloseWithoutWrite, RefusedWrite, GoodWrite };
    const struct {
        const char* name;
        Ending ending;
    } cases[] = {{"Discard", Ending::Discard},
                 {"Close without Write", Ending::CloseWithoutWrite},
                 {"a refused Write, then Close", Ending::RefusedWrite},
                 {"a Write that succeeded, then Close", Ending::GoodWrite}};
    const ::zyntest::WriterCase& objCase = ::zyntest::WriterCases[18];
    for (const auto& c : cases) {
        fs::create_directories(root);
        NZynObjectManager manager;
        NZynScene* scene = BuildScene(manager, objCase.source);
        CaseWriter made(manager, objCase);
        ASSERT_NE(made.writer, nullptr);
        ASSERT_TRUE(made.writer->Open((root / "new" / "deeper" / objCase.file).c_str())) << c.name;
        EXPECT_TRUE(fs::is_directory(root / "new" / "deeper")) << c.name;
        bool closed = false;
        switch (c.ending) {
        case Ending::Discard:
            made.writer->Discard();
            break;
        case Ending::CloseWithoutWrite:
            closed = made.writer->Close();
            break;
        case Ending::RefusedWrite:
            EXPECT_FALSE(made.writer->Write(scene, nullptr)) << c.name;
            closed = made.writer->Close();
            break;
        case Ending::GoodWrite:
            EXPECT_TRUE(made.writer->Write(scene, made.options.get())) << c.name;
            closed = made.writer->Close();
            break;
        }
        EXPECT_EQ(closed, c.ending == Ending::GoodWrite) << c.name;
        EXPECT_EQ(fs::exists(root / "new"), c.ending == Ending::GoodWrite) << c.name;
        EXPECT_TRUE(fs::is_directory(root)) << c.name;
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
}

} // namespace writersequencetest
