// The readers and a writer overwriting a file in place: a reader holds a shared lock on the file it reads,
// so that it waits while the writer holds its exclusive lock and then reads the whole new content, and a
// reader whose file stays locked past the bounded wait is refused with a text that says so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "common/childprocess.h"
#include "common/programtempfolder.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/filelock.h"
#include "foundation/readablefile.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/importer.h"
#include "sceneio/iobase.h"
#include "sceneio/iostart.h"
#include "sceneio/scenebase.h"
#include "writercases.h"

namespace readerlocktest {

using namespace zyn;
namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bounded wait of the locks, set for one test and given back after it.
class LockTimeout {
public:
    explicit LockTimeout(int milliseconds) : saved(GetFileLockTimeout()) { SetFileLockTimeout(milliseconds); }
    ~LockTimeout() { SetFileLockTimeout(saved); }
    LockTimeout(const LockTimeout&) = delete;
    LockTimeout& operator=(const LockTimeout&) = delete;

private:
    int saved;
};

// A test's own folder under the program's temporary folder, made at the start and removed with all in it at
// the end, with the I/O layer started and, when given, the locks' bounded wait set for the test.
class LockTestFolder {
public:
    explicit LockTestFolder(const char* name, int lockWait = -1)
        : path(zyn::zyntest::ProgramTempFolder() / name),
          timeout(lockWait >= 0 ? lockWait : GetFileLockTimeout()) {
        StartIoLayer();
        fs::create_directories(path);
    }
    ~LockTestFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    LockTestFolder(const LockTestFolder&) = delete;
    LockTestFolder& operator=(const LockTestFolder&) = delete;

    const fs::path path;

private:
    const LockTimeout timeout;
};

// Every reader's open of a file that a writer keeps under its exclusive lock waits the bounded time, then
// is refused with code 3 and a text naming the file and the lock.
TEST(ReaderLockTest, EveryReaderRefusesAFileAWriterKeepsLocked) {
    const LockTestFolder scratch("lockedreads", 100);
    const fs::path& folder = scratch.path;
    NZynObjectManager manager;
    for (int format = 0; format < ReaderFormatCount; ++format) {
        const NReaderFormat* entry = GetReaderFormat(format);
        ASSERT_TRUE(entry != nullptr && entry->create != nullptr) << format;
        const fs::path path = folder / (std::string("locked.") + entry->extension);
        std::ofstream(path) << "content\n";
        // Another open of the file: its lock excludes the reader's as another process's would.
        const int held = open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        std::unique_ptr<NReader> reader(entry->create(&manager, nullptr));
        ASSERT_NE(reader, nullptr) << entry->description;
        EXPECT_FALSE(reader->OpenInput(path.c_str())) << entry->description;
        EXPECT_EQ(reader->GetLastErrorID(), NReader::ErrorFileNotOpened) << entry->description;
        EXPECT_EQ(std::string(reader->GetLastErrorString()),
                  "Unable to read file " + path.string() + ": it is locked by another process")
            << entry->description;
        reader.reset();
        close(held);
    }
}

// A read that starts while a writer overwrites a BVH file in place (another process: the exclusive lock,
// the file cut to nothing, the first half of the new content, a pause, the rest) waits for the writer and
// reads every frame of the new file, never the first half or a mix of new and old frames.
TEST(ReaderLockTest, AReadDuringAnOverwriteInPlaceReadsTheWholeNewFile) {
    const LockTestFolder scratch("overwrittenread");
    const fs::path& folder = scratch.path;
    NZynObjectManager manager;
    const ::zyntest::WriterCase& bvh = ::zyntest::WriterCases[5];
    constexpr int OldFrames = 10;
    constexpr int NewFrames = 40;
    NZynScene* scene = ::zyntest::BuildWriterSkeleton(manager, {"Hips", "Spine", "Head"}, NewFrames);
    const fs::path path = folder / bvh.file;
    const fs::path fresh = folder / "fresh.bvh";
    ASSERT_TRUE(::zyntest::ExportWriterCase(manager, bvh, scene, fresh, NewFrames).written);
    ASSERT_TRUE(::zyntest::ExportWriterCase(manager, bvh, scene, path, OldFrames).written);
    const std::string content = ReadBytes(fresh);
    ASSERT_GT(content.size(), 2u);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t writer = fork();
    if (writer == 0) {
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        const size_t half = content.size() / 2;
        const bool ok = fd >= 0 && flock(fd, LOCK_EX) == 0 && ftruncate(fd, 0) == 0 &&
                        write(fd, content.data(), half) == static_cast<ssize_t>(half);
        const char signal = ok ? 'y' : 'n';
        if (write(ready[1], &signal, 1) != 1 || !ok) {
            _exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const bool rest = write(fd, content.data() + half, content.size() - half) ==
                          static_cast<ssize_t>(content.size() - half);
        _exit(rest ? 0 : 2);
    }
    ASSERT_GT(writer, 0);
    close(ready[1]);
    char signal = 0;
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    close(ready[0]);
    EXPECT_EQ(signal, 'y');

    NZynImporter* importer = manager.CreateImporter();
    importer->SetFileFormat(3);
    ASSERT_TRUE(importer->Initialize(path.c_str()));
    std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)> options(importer->GetImportOptions(true),
                                                                       NIOBase::DestroyStreamOptions);
    auto* motion = dynamic_cast<NStreamOptionsMotion*>(options.get());
    ASSERT_NE(motion, nullptr) << importer->GetLastErrorString();
    EXPECT_EQ(motion->GetFrameCount(), NewFrames);
    EXPECT_TRUE(importer->Import(manager.CreateScene(), options.get())) << importer->GetLastErrorString();
    options.reset();
    manager.DestroyImporter(importer);

    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadBytes(path), content);
}

// The reader row that reads files of the extension given, or -1.
int ReaderFormatOf(const std::string& extension) {
    for (int format = 0; format < ReaderFormatCount; ++format) {
        const NReaderFormat* entry = GetReaderFormat(format);
        if (entry != nullptr && entry->extension != nullptr && extension == entry->extension) {
            return format;
        }
    }
    return -1;
}

// An import, then an export in place over the same file (a second hard link keeps it in place) while the
// importer is still there, for a scene file, BVH, DXF, 3DS and OBJ: the importer's lock lasted its read, so
// the export neither waits for the program's own lock nor is refused; the second name holds the new content,
// and the same importer then reads the new file.
TEST(ReaderLockTest, ImportThenExportInPlaceOverTheSameFile) {
    // A wait for the program's own lock lasts the whole timeout and ends in a refusal; an export that waits
    // for nothing takes a fraction of the bound even on a loaded host.
    const LockTestFolder scratch("importexport", 20000);
    const fs::path& folder = scratch.path;
    NZynObjectManager manager;
    for (const int index : ::zyntest::PlacingWriters) {
        const ::zyntest::WriterCase& c = ::zyntest::WriterCases[index];
        const std::string extension = fs::path(c.file).extension().string().substr(1);
        const int readerFormat = ReaderFormatOf(extension);
        ASSERT_GE(readerFormat, 0) << c.file;
        const fs::path place = folder / std::to_string(index);
        fs::create_directories(place);
        const fs::path path = place / c.file;
        NZynScene* scene = ::zyntest::BuildWriterScene(manager, c.source, 4);
        NZynScene* longer = ::zyntest::BuildWriterScene(manager, c.source, 12);
        ASSERT_TRUE(::zyntest::ExportWriterCase(manager, c, scene, path, 4).written) << c.file;
        fs::create_hard_link(path, place / "second-name");

        NZynImporter* importer = manager.CreateImporter();
        importer->SetFileFormat(readerFormat);
        ASSERT_TRUE(importer->Initialize(path.c_str())) << c.file;
        std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)> options(importer->GetImportOptions(true),
                                                                           NIOBase::DestroyStreamOptions);
        ASSERT_NE(options, nullptr) << c.file << ": " << importer->GetLastErrorString();
        ASSERT_TRUE(importer->Import(manager.CreateScene(), options.get()))
            << c.file << ": " << importer->GetLastErrorString();

        const auto start = std::chrono::steady_clock::now();
        const ::zyntest::WriterExport exported = ::zyntest::ExportWriterCase(manager, c, longer, path, 12);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(exported.written) << c.file << ": " << exported.text;
        EXPECT_LT(took, std::chrono::milliseconds(10000)) << c.file << ": the export waited for a lock";
        EXPECT_EQ(ReadBytes(place / "second-name"), ReadBytes(path)) << c.file << ": not written in place";

        // The same importer reads the file as it is now.
        options.reset(importer->GetImportOptions(true));
        ASSERT_NE(options, nullptr) << c.file << ": " << importer->GetLastErrorString();
        if (auto* motion = dynamic_cast<NStreamOptionsMotion*>(options.get())) {
            EXPECT_EQ(motion->GetFrameCount(), 12) << c.file;
        }
        EXPECT_TRUE(importer->Import(manager.CreateScene(), options.get()))
            << c.file << ": " << importer->GetLastErrorString();
        options.reset();
        manager.DestroyImporter(importer);
    }
}

// A scene file that a writer keeps locked costs an import one bounded wait, not one for each of Initialize,
// GetImportOptions and Import; each step is refused with the lock's text.
TEST(ReaderLockTest, AFileKeptLockedIsWaitedForOncePerImport) {
    constexpr int Wait = 400;
    const LockTestFolder scratch("waitedonce", Wait);
    const fs::path& folder = scratch.path;
    NZynObjectManager manager;
    const fs::path path = folder / "scene.zyn";
    NZynScene* scene = ::zyntest::BuildWriterScene(manager, ::zyntest::WriterSource::Geometry, 2);
    ASSERT_TRUE(::zyntest::ExportWriterCase(manager, ::zyntest::WriterCases[0], scene, path, 2).written);
    const int held = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    NZynImporter* importer = manager.CreateImporter();
    importer->SetFileFormat(0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(importer->Initialize(path.c_str()));
    EXPECT_EQ(importer->GetImportOptions(false), nullptr);
    EXPECT_FALSE(importer->Import(manager.CreateScene(), nullptr));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(std::string(importer->GetLastErrorString()).find("it is locked by another process"),
              std::string::npos)
        << importer->GetLastErrorString();
    EXPECT_GE(took, std::chrono::milliseconds(Wait));
    EXPECT_LT(took, std::chrono::milliseconds(Wait * 2)) << "the locked file was waited for more than once";
    // Once the lock is let go, the same importer reads the file at once.
    close(held);
    EXPECT_TRUE(importer->Import(manager.CreateScene(), nullptr)) << importer->GetLastErrorString();
    manager.DestroyImporter(importer);
}

// A file that a writer locks after an import opened it (Initialize read it unlocked) costs the import one
// bounded wait, at its first read; the later reads of the same import are refused at once, with the lock's
// text, for a scene file, BVH, DXF, 3DS and OBJ. Once the lock is let go, the same importer reads the file.
TEST(ReaderLockTest, AFileLockedAfterTheImportOpenedItIsWaitedForOnce) {
    constexpr int Wait = 500;
    const LockTestFolder scratch("lockedlater", Wait);
    const fs::path& folder = scratch.path;
    NZynObjectManager manager;
    for (const int index : ::zyntest::PlacingWriters) {
        const ::zyntest::WriterCase& c = ::zyntest::WriterCases[index];
        SCOPED_TRACE(c.file);
        const int readerFormat = ReaderFormatOf(fs::path(c.file).extension().string().substr(1));
        ASSERT_GE(readerFormat, 0);
        const fs::path path = folder / c.file;
        NZynScene* scene = ::zyntest::BuildWriterScene(manager, c.source, 2);
        ASSERT_TRUE(::zyntest::ExportWriterCase(manager, c, scene, path, 2).written);
        NZynImporter* importer = manager.CreateImporter();
        importer->SetFileFormat(readerFormat);
        ASSERT_TRUE(importer->Initialize(path.c_str())) << importer->GetLastErrorString();
        std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)> options(importer->GetImportOptions(true),
                                                                           NIOBase::DestroyStreamOptions);
        ASSERT_NE(options, nullptr) << importer->GetLastErrorString();
        const int held = open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        const auto start = std::chrono::steady_clock::now();
        // Four reads of the import after its open: the options and the import, twice.
        for (int step = 0; step < 4; ++step) {
            if (step % 2 == 0) {
                NStreamOptions* again = importer->GetImportOptions(true);
                EXPECT_EQ(again, nullptr) << "step " << step;
                NIOBase::DestroyStreamOptions(again);
            } else {
                EXPECT_FALSE(importer->Import(manager.CreateScene(), options.get())) << "step " << step;
            }
            EXPECT_NE(std::string(importer->GetLastErrorString()).find("it is locked by another process"),
                      std::string::npos)
                << "step " << step << ": " << importer->GetLastErrorString();
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(Wait));
        EXPECT_LT(took, std::chrono::milliseconds(Wait * 2))
            << "the locked file was waited for more than once";
        close(held);
        options.reset(importer->GetImportOptions(true));
        EXPECT_NE(options, nullptr) << importer->GetLastErrorString();
        EXPECT_TRUE(importer->Import(manager.CreateScene(), options.get())) << importer->GetLastErrorString();
        options.reset();
        manager.DestroyImporter(importer);
    }
}

// Two readers read one file at once: a reader that keeps the file open (a reader used directly keeps its
// lock while it lives) never keeps an importer, or a reader in another process, from reading it.
TEST(ReaderLockTest, TwoReadersReadAtOnce) {
    const LockTestFolder scratch("tworeaders", 300);
    const fs::path& folder = scratch.path;
    NZynObjectManager manager;
    for (const int index : ::zyntest::PlacingWriters) {
        const ::zyntest::WriterCase& c = ::zyntest::WriterCases[index];
        const int readerFormat = ReaderFormatOf(fs::path(c.file).extension().string().substr(1));
        const fs::path path = folder / c.file;
        NZynScene* scene = ::zyntest::BuildWriterScene(manager, c.source, 4);
        ASSERT_TRUE(::zyntest::ExportWriterCase(manager, c, scene, path, 4).written) << c.file;
        std::unique_ptr<NReader> first(GetReaderFormat(readerFormat)->create(&manager, nullptr));
        ASSERT_TRUE(first->OpenInput(path.c_str())) << c.file << ": " << first->GetLastErrorString();
        NZynImporter* importer = manager.CreateImporter();
        importer->SetFileFormat(readerFormat);
        EXPECT_TRUE(importer->Initialize(path.c_str())) << c.file << ": " << importer->GetLastErrorString();
        std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)> options(importer->GetImportOptions(true),
                                                                           NIOBase::DestroyStreamOptions);
        EXPECT_TRUE(importer->Import(manager.CreateScene(), options.get()))
            << c.file << ": " << importer->GetLastErrorString();
        options.reset();
        manager.DestroyImporter(importer);
        const int other = zyn::zyntest::RunInChild([&] {
            NZynObjectManager own;
            std::unique_ptr<NReader> second(GetReaderFormat(readerFormat)->create(&own, nullptr));
            return second->OpenInput(path.c_str()) ? 0 : 1;
        });
        EXPECT_EQ(other, 0) << c.file << ": a second reader was kept out";
    }
}

using ImportOptions = std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)>;

// Writes a small scene file at the path and has the importer open it and read its options, which it answers
// (null when a step failed, the failure recorded).
ImportOptions WriteSceneAndReadItsOptions(NZynObjectManager& manager, NZynImporter& importer,
                                          const fs::path& path) {
    NZynScene* scene = ::zyntest::BuildWriterScene(manager, ::zyntest::WriterSource::Geometry, 2);
    if (!::zyntest::ExportWriterCase(manager, ::zyntest::WriterCases[0], scene, path, 2).written) {
        ADD_FAILURE() << "the scene file was not written";
        return ImportOptions(nullptr, NIOBase::DestroyStreamOptions);
    }
    importer.SetFileFormat(0);
    if (!importer.Initialize(path.c_str())) {
        ADD_FAILURE() << importer.GetLastErrorString();
        return ImportOptions(nullptr, NIOBase::DestroyStreamOptions);
    }
    return ImportOptions(importer.GetImportOptions(true), NIOBase::DestroyStreamOptions);
}

// A summary rewrite in place takes the exclusive lock within the bounded wait: it waits for another
// program's reader and is refused while that reader keeps its shared lock, leaving the file as it was; the
// importer's own read never keeps it waiting.
TEST(ReaderLockTest, ASummaryRewriteWaitsForOtherReaders) {
    const LockTestFolder scratch("summaryrewrite", 300);
    const fs::path& folder = scratch.path;
    NZynObjectManager manager;
    const fs::path path = folder / "scene.zyn";
    NZynImporter* importer = manager.CreateImporter();
    ImportOptions options = WriteSceneAndReadItsOptions(manager, *importer, path);
    ASSERT_NE(options, nullptr) << importer->GetLastErrorString();
    const std::string before = ReadBytes(path);
    const int held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_SH), 0);
    EXPECT_FALSE(importer->WriteSummary(options.get())) << "rewritten under another reader's lock";
    EXPECT_EQ(importer->GetLastErrorID(), NIOBase::ErrorFileNotOpened);
    EXPECT_EQ(std::string(importer->GetLastErrorString()),
              "Unable to read file " + path.string() + ": it is locked by another process");
    EXPECT_EQ(ReadBytes(path), before);
    close(held);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(importer->WriteSummary(options.get()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300))
        << "the rewrite waited for the importer's own lock";
    options.reset();
    manager.DestroyImporter(importer);
}

// In a folder where others may rename, another user swaps a file of their own in under the name of the
// scene file an importer read: the summary rewrite writes neither that file nor any other, and is refused
// with code 3 and a text that says why; the file read and the other user's file keep their bytes.
TEST(ReaderLockTest, ASummaryRewriteWritesOnlyTheFileThatWasRead) {
    StartIoLayer();
    // Reached by the other user: outside the program's own folder, which only its owner may enter.
    const fs::path folder = fs::temp_directory_path() / ("summaryswap." + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
    NZynObjectManager manager;
    const fs::path path = folder / "scene.zyn";
    NZynImporter* importer = manager.CreateImporter();
    ImportOptions options = WriteSceneAndReadItsOptions(manager, *importer, path);
    ASSERT_NE(options, nullptr) << importer->GetLastErrorString();
    // A second name of the file read, outside the folder others write, tells what became of it.
    const fs::path kept = zyn::zyntest::ProgramTempFolder() / "summaryswap-read.zyn";
    fs::create_hard_link(path, kept);
    const std::string before = ReadBytes(path);

    // The other user writes a scene file of their own (the same bytes) and renames it over the name.
    const int swapped = zyn::zyntest::RunAsOtherUser([&] {
        const fs::path own = folder / "own.zyn";
        std::ofstream(own, std::ios::binary) << before;
        return std::rename(own.c_str(), path.c_str()) == 0 ? 0 : 1;
    });
    ASSERT_EQ(swapped, 0);
    struct stat named {};
    struct stat read {};
    ASSERT_EQ(stat(path.c_str(), &named), 0);
    ASSERT_EQ(stat(kept.c_str(), &read), 0);
    ASSERT_NE(named.st_ino, read.st_ino) << "the name still holds the file read";

    EXPECT_FALSE(importer->WriteSummary(options.get())) << "the summary went into another user's file";
    EXPECT_EQ(importer->GetLastErrorID(), NIOBase::ErrorFileNotOpened);
    EXPECT_EQ(std::string(importer->GetLastErrorString()),
              "Unable to write the summary of file " + path.string() +
                  ": the name no longer holds the file that was read");
    EXPECT_EQ(ReadBytes(path), before) << "the other user's file changed";
    EXPECT_EQ(ReadBytes(kept), before) << "the file read changed";
    options.reset();
    manager.DestroyImporter(importer);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::remove(kept, ignored);
}

} // namespace readerlocktest
