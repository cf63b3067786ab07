// Every reader the importer can choose, given a file it fails on (cut at every length, empty, one byte, kept
// locked by a writer, changed after its options were read), into a scene that already holds content: the
// import fails or reads, and a failed one leaves the caller's scene as it was, down to what hangs under its
// root and the takes and keys of a skeleton that an AMC read merges into. A file that ends early answers
// code 0 with a text of its own that says where the file ends, never the bare "File is corrupted".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/heldscene.h"
#include "common/programtempfolder.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/filelock.h"
#include "foundation/textscan.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"
#include "sceneio/scenebase.h"
#include "writercases.h"

namespace readerfailurestest {

using namespace zyn;
namespace fs = std::filesystem;

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The writer case whose files the reader reads: the scene readers by their description (ascii, binary,
// encrypted), the others by their extension.
const ::zyntest::WriterCase* WriterCaseOf(int readerFormat) {
    const NReaderFormat* reader = GetReaderFormat(readerFormat);
    for (const ::zyntest::WriterCase& c : ::zyntest::WriterCases) {
        if (IsSceneReaderFormat(readerFormat)
                ? std::strcmp(GetWriterFormatDescription(c.format), reader->description) == 0
                : fs::path(c.file).extension().string() == std::string(".") + reader->extension) {
            return &c;
        }
    }
    return nullptr;
}

// One reader's file, and the import of it into a scene with the held content (for AMC also the skeleton of
// the ASF file beside it, read into that scene first, whose options the import's carry).
class ReaderRow {
public:
    ReaderRow(int readerFormat, const fs::path& folder) : readerFormat(readerFormat) {
        const ::zyntest::WriterCase* c = WriterCaseOf(readerFormat);
        if (c == nullptr) {
            return;
        }
        fs::create_directories(folder);
        path = folder / c->file;
        NZynObjectManager source;
        NZynScene* scene = ::zyntest::BuildWriterScene(source, c->source, 4);
        if (::zyntest::ExportWriterCase(source, *c, scene, path, 4).written) {
            whole = FileBytes(path);
        }
        if (c->format == 9) {
            skeleton = folder / "skeleton.asf";
        }
    }

    // The import into a fresh held scene of the manager, the options read from the file as it is unless
    // given: whether it succeeded, its code and text, and the scene.
    struct Outcome {
        bool done = false;
        int code = -1;
        std::string text;
        NZynScene* scene = nullptr;
    };
    NZynScene* HeldScene(NZynObjectManager& manager) {
        NZynScene* scene = zyn::zyntest::CreateHeldScene(manager, false);
        if (!skeleton.empty()) {
            asfImporter = manager.CreateImporter();
            asfImporter->Initialize(skeleton.c_str());
            asfImporter->SetFileFormat(6);
            asfOptions.reset(asfImporter->GetImportOptions(false));
            EXPECT_TRUE(asfOptions != nullptr && asfImporter->Import(scene, asfOptions.get()));
        }
        return scene;
    }
    NStreamOptions* Options(NZynImporter* importer) {
        NStreamOptions* options = importer->GetImportOptions(false);
        if (options != nullptr && asfOptions != nullptr) {
            static_cast<NStreamOptionsMotion*>(options)->SetAttachedObject(
                static_cast<NStreamOptionsMotion*>(asfOptions.get())->GetAttachedObject(), false);
        }
        return options;
    }
    // changeAfterOptions: the file's bytes after the options of the whole file were read.
    Outcome Import(NZynObjectManager& manager, const std::string& bytes,
                   const std::string* changeAfterOptions) {
        Outcome outcome;
        outcome.scene = HeldScene(manager);
        WriteBytes(path, bytes);
        NZynImporter* importer = manager.CreateImporter();
        importer->SetFileFormat(readerFormat);
        std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)> options(nullptr,
                                                                           NIOBase::DestroyStreamOptions);
        if (importer->Initialize(path.c_str())) {
            options.reset(Options(importer));
        }
        if (changeAfterOptions != nullptr) {
            WriteBytes(path, *changeAfterOptions);
        }
        // A scene file's import reads without options of its own.
        if (options != nullptr || IsSceneReaderFormat(readerFormat)) {
            outcome.done = importer->Import(outcome.scene, options.get());
        }
        outcome.code = importer->GetLastErrorID();
        outcome.text = importer->GetLastErrorString();
        options.reset();
        manager.DestroyImporter(importer);
        return outcome;
    }

    int readerFormat;
    fs::path path;
    fs::path skeleton;
    std::string whole;
    NZynImporter* asfImporter = nullptr;
    std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)> asfOptions{nullptr,
                                                                          NIOBase::DestroyStreamOptions};
};

// What a failed import left that the scene did not hold before: none when the scene is as it was.
std::vector<std::string> Left(ReaderRow& row, NZynScene* scene) {
    NZynObjectManager kept;
    NZynScene* before = row.HeldScene(kept);
    std::vector<std::string> differences = zyn::zyntest::HeldDifferences(before, scene);
    if (before->GetRootNode()->GetChildCount() != scene->GetRootNode()->GetChildCount()) {
        differences.push_back("root children " + std::to_string(before->GetRootNode()->GetChildCount()) +
                              " vs " + std::to_string(scene->GetRootNode()->GetChildCount()));
    }
    row.asfOptions.reset();
    return differences;
}

// The lengths of a cut of a file of the size: every one up to 4 KiB, then the first and last 512 and a
// spread between.
std::vector<std::size_t> CutLengths(std::size_t size) {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n < size; ++n) {
        if (size <= 4096 || n < 512 || n + 512 >= size || n % 37 == 0) {
            lengths.push_back(n);
        }
    }
    return lengths;
}

class FailedImport : public ::testing::Test {
protected:
    void SetUp() override { StartIoLayer(); }
    fs::path Folder(int readerFormat) const {
        return zyn::zyntest::ProgramTempFolder() / ("failedimport-" + std::to_string(readerFormat));
    }
};

TEST_F(FailedImport, EveryReaderCutAtEveryLengthFailsWithTheSceneAsItWasOrReads) {
    for (int readerFormat = 0; readerFormat < ReaderFormatCount; ++readerFormat) {
        SCOPED_TRACE(GetReaderFormatDescription(readerFormat));
        ReaderRow row(readerFormat, Folder(readerFormat));
        ASSERT_FALSE(row.whole.empty()) << "no file for the reader";
        int failed = 0;
        // The lengths that broke each rule, and the first such answer.
        std::vector<std::size_t> touched;
        std::vector<std::size_t> unsaid;
        std::string firstUnsaid;
        std::vector<std::size_t> wrongCode;
        std::string firstWrongCode;
        for (const std::size_t length : CutLengths(row.whole.size())) {
            NZynObjectManager manager;
            const ReaderRow::Outcome outcome = row.Import(manager, row.whole.substr(0, length), nullptr);
            if (outcome.done) {
                continue;
            }
            ++failed;
            const std::vector<std::string> left = Left(row, outcome.scene);
            if (!left.empty()) {
                touched.push_back(length);
                ADD_FAILURE() << "cut at " << length << " left: " << left.front();
            }
            // A file that ends early is a corrupt file, with a text of its own.
            const std::size_t from = length > 40 ? length - 40 : 0;
            const std::string answer = std::to_string(outcome.code) + " " + outcome.text +
                                       " (the cut ends with \"" +
                                       EscapedBytes(row.whole.substr(from, length - from)) + "\")";
            if (outcome.code != NIOBase::ErrorFileCorrupted) {
                if (wrongCode.empty()) {
                    firstWrongCode = answer;
                }
                wrongCode.push_back(length);
            }
            if (outcome.text.empty() || outcome.text == "File is corrupted") {
                if (unsaid.empty()) {
                    firstUnsaid = answer;
                }
                unsaid.push_back(length);
            }
        }
        EXPECT_GT(failed, 0);
        EXPECT_EQ(wrongCode.size(), 0u)
            << wrongCode.size() << " cuts, the first at " << wrongCode.front() << ": " << firstWrongCode;
        EXPECT_EQ(unsaid.size(), 0u) << unsaid.size() << " cuts, the first at " << unsaid.front() << ": "
                                     << firstUnsaid;
    }
}

// An empty file, one of a line end alone, and one of the file's first byte: each fails (the first byte may
// make a whole file of some formats), the scene as it was; the empty one and the first byte with a text that
// says so or where the file ends.
TEST_F(FailedImport, EveryReaderGivenAnEmptyOrOneByteFileFailsWithTheSceneAsItWas) {
    for (int readerFormat = 0; readerFormat < ReaderFormatCount; ++readerFormat) {
        SCOPED_TRACE(GetReaderFormatDescription(readerFormat));
        ReaderRow row(readerFormat, Folder(readerFormat));
        ASSERT_FALSE(row.whole.empty()) << "no file for the reader";
        for (const std::string& bytes : {std::string(), std::string("\n"), row.whole.substr(0, 1)}) {
            NZynObjectManager manager;
            const ReaderRow::Outcome outcome = row.Import(manager, bytes, nullptr);
            if (outcome.done && bytes.size() == 1 && bytes != "\n") {
                continue;
            }
            EXPECT_FALSE(outcome.done) << bytes.size() << " bytes";
            EXPECT_EQ(Left(row, outcome.scene), std::vector<std::string>()) << bytes.size() << " bytes";
            EXPECT_EQ(outcome.code, NIOBase::ErrorFileCorrupted)
                << bytes.size() << " bytes: " << outcome.text;
            // The start of a file says where it ends, in words of its own (a line end alone is no start of
            // a binary file: it may keep the plain text).
            if (bytes != "\n") {
                EXPECT_NE(outcome.text, "File is corrupted") << bytes.size() << " bytes";
                EXPECT_NE(outcome.text, "") << bytes.size() << " bytes";
            }
        }
    }
}

// A file a writer keeps locked past the wait, and a file changed (cut to its half, or made empty) after
// its options were read.
TEST_F(FailedImport, EveryReaderOfALockedOrChangedFileFailsWithTheSceneAsItWas) {
    const int saved = GetFileLockTimeout();
    SetFileLockTimeout(50);
    for (int readerFormat = 0; readerFormat < ReaderFormatCount; ++readerFormat) {
        SCOPED_TRACE(GetReaderFormatDescription(readerFormat));
        ReaderRow row(readerFormat, Folder(readerFormat));
        ASSERT_FALSE(row.whole.empty()) << "no file for the reader";
        {
            NZynObjectManager manager;
            NZynScene* scene = row.HeldScene(manager);
            WriteBytes(row.path, row.whole);
            NZynImporter* importer = manager.CreateImporter();
            importer->SetFileFormat(readerFormat);
            ASSERT_TRUE(importer->Initialize(row.path.c_str()));
            std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)> options(row.Options(importer),
                                                                               NIOBase::DestroyStreamOptions);
            ASSERT_TRUE(options != nullptr) << importer->GetLastErrorString();
            const int held = open(row.path.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(held, 0);
            ASSERT_EQ(flock(held, LOCK_EX), 0);
            EXPECT_FALSE(importer->Import(scene, options.get()));
            EXPECT_EQ(importer->GetLastErrorID(), NIOBase::ErrorFileNotOpened)
                << importer->GetLastErrorString();
            close(held);
            options.reset();
            manager.DestroyImporter(importer);
            EXPECT_EQ(Left(row, scene), std::vector<std::string>()) << "locked";
        }
        for (const std::string& changed : {row.whole.substr(0, row.whole.size() / 2), std::string()}) {
            NZynObjectManager manager;
            const ReaderRow::Outcome outcome = row.Import(manager, row.whole, &changed);
            if (!outcome.done) {
                EXPECT_EQ(Left(row, outcome.scene), std::vector<std::string>())
                    << "changed to " << changed.size() << " bytes";
            }
        }
    }
    SetFileLockTimeout(saved);
}

} // namespace readerfailurestest
