// The readers and a writer overwriting a file in place: a reader holds a shared lock on the file it reads,
// so that it waits while the writer holds its exclusive lock and then reads the whole new content, and a
// reader whose file stays locked past the bounded wait is refused with a text that says so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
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

// Every reader's open of a file that a writer keeps under its exclusive lock waits the bounded time, then
// is refused with code 3 and a text naming the file and the lock.
TEST(ReaderLockTest, EveryReaderRefusesAFileAWriterKeepsLocked) {
    StartIoLayer();
    const LockTimeout timeout(100);
    const fs::path folder = zyn::zyntest::ProgramTempFolder() / "lockedreads";
    fs::create_directories(folder);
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
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// A read that starts while a writer overwrites a BVH file in place (another process: the exclusive lock,
// the file cut to nothing, the first half of the new content, a pause, the rest) waits for the writer and
// reads every frame of the new file, never the first half or a mix of new and old frames.
TEST(ReaderLockTest, AReadDuringAnOverwriteInPlaceReadsTheWholeNewFile) {
    StartIoLayer();
    const fs::path folder = zyn::zyntest::ProgramTempFolder() / "overwrittenread";
    fs::create_directories(folder);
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
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace readerlocktest
