// What every writer answers when the system refuses its staging file: a device error at its close or its
// flush, no room or a file too large at a write, the process's file-size limit. The text names the cause the
// system gave and every file the failure leaves beside the target; the code follows that cause.
#include <gtest/gtest.h>

#include "common/childprocess.h"
#include "common/syncwritehooks.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/textfile.h"
#include "scene/objectmanager.h"
#include "sceneio/iofrontend.h"
#include "sceneio/iostart.h"
#include "sceneio/scenebase.h"
#include "writercases.h"

namespace writerreasonstest {

// The system call the fault refuses on the staging file.
enum class Refused { Nothing, Close, Write, Flush };

// While set: the staging file whose name starts with this prefix has its calls of that kind refused with
// that errno value, from the moment the replacement takes a second descriptor of it.
std::string faultedPrefix;
Refused refusedCall = Refused::Nothing;
int refusedWith = 0;
bool faultInstalled = false;

std::string NameOfDescriptor(int fd) {
    char link[PATH_MAX] = {};
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(self.c_str(), link, sizeof(link) - 1);
    return length > 0 ? std::filesystem::path(std::string(link, static_cast<std::size_t>(length)))
                            .filename()
                            .string()
                      : std::string();
}

// Makes the system refuse this process's calls of the kind on the descriptor with the errno value, as a
// device would: a close (the descriptor then stays open), or every write (write, writev, pwrite and their
// kin). False when the filter cannot be set.
bool RefuseCalls(int fd, Refused call, int number) {
    const auto errorReturn = static_cast<__u32>(SECCOMP_RET_ERRNO | (static_cast<__u32>(number) & 0xffff));
    const auto descriptor = static_cast<__u32>(fd);
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    const std::vector<long> calls =
        call == Refused::Close
            ? std::vector<long>{SYS_close}
            : std::vector<long>{SYS_write, SYS_writev, SYS_pwrite64, SYS_pwritev, SYS_pwritev2};
    // Each refused call jumps to the check of the descriptor; any other is allowed.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto skip = static_cast<__u8>(calls.size() - i);
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(calls[i]), skip, 0));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, descriptor, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, errorReturn));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog filter{};
    filter.len = static_cast<unsigned short>(program.size());
    filter.filter = program.data();
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

} // namespace writerreasonstest

// The replacement takes a second descriptor of its staging file right after making it: the fault is set on
// the first, the one the writer writes and closes (a flush is refused through the program's stand-in for
// fsync instead).
extern "C" int dup(int fd) noexcept {
    static const auto next = zyn::zyntest::NextDefinition<int (*)(int)>("dup");
    using namespace writerreasonstest;
    if (refusedCall != Refused::Nothing && refusedCall != Refused::Flush && !faultInstalled &&
        NameOfDescriptor(fd).rfind(faultedPrefix, 0) == 0) {
        faultInstalled = RefuseCalls(fd, refusedCall, refusedWith);
        if (!faultInstalled) {
            std::fprintf(stderr, "the system call filter could not be set: %s\n", std::strerror(errno));
            _exit(90);
        }
    }
    return next(fd);
}

namespace writerreasonstest {

namespace fs = std::filesystem;
using namespace zyn;

class WriterReasonsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        folder = fs::temp_directory_path() / ("writerreasons." + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    NZynObjectManager manager;
    fs::path folder;
};

// Every writer, for each way the system refuses its staging file (and the OBJ writer's material library
// alike): the text gives the system's reason for that errno value, never no room for another cause, with
// the code of that cause (no room or too large: out of disk space; a device error: not created); the target
// stays as it was; nothing is left beside it, and when the staging file cannot be removed either, the text
// names it.
TEST_F(WriterReasonsTest, EveryWriterNamesTheCauseAndWhatItLeaves) {
    NZynScene* scenes[] = {
        ::zyntest::BuildWriterScene(manager, ::zyntest::WriterSource::Geometry, 3),
        ::zyntest::BuildWriterScene(manager, ::zyntest::WriterSource::Skeleton, 3),
        ::zyntest::BuildWriterScene(manager, ::zyntest::WriterSource::Markers, 3),
    };
    struct Fault {
        const char* label;
        Refused call;
        int number;
        // The file-size limit of the process (none: -1).
        long long sizeLimit;
    };
    const Fault faults[] = {
        {"eio-close", Refused::Close, EIO, -1},       {"eio-fsync", Refused::Flush, EIO, -1},
        {"enospc-write", Refused::Write, ENOSPC, -1}, {"efbig-write", Refused::Write, EFBIG, -1},
        {"eio-write", Refused::Write, EIO, -1},       {"limit", Refused::Nothing, EFBIG, 40},
    };
    struct Row {
        int writer;
        // The staging file refused: the target's, else the file of this name beside it.
        const char* staged;
    };
    std::vector<Row> rows;
    for (int writer = 0; writer < static_cast<int>(std::size(::zyntest::WriterCases)); ++writer) {
        rows.push_back({writer, nullptr});
    }
    rows.push_back({18, "mesh.mtl"});
    const std::string noRoom = std::strerror(ENOSPC);
    for (const Row& row : rows) {
        const ::zyntest::WriterCase& c = ::zyntest::WriterCases[row.writer];
        const std::string staged = row.staged != nullptr ? row.staged : c.file;
        for (const Fault& f : faults) {
            for (const bool removalRefused : {false, true}) {
                const std::string what = std::to_string(row.writer) + " " + staged + " " + f.label +
                                         (removalRefused ? " not removable" : "");
                const fs::path place = folder / (std::to_string(row.writer) + staged + f.label +
                                                 (removalRefused ? "-kept" : ""));
                fs::create_directories(place);
                const fs::path target = place / c.file;
                zyn::zyntest::WriteText(target, "old");
                if (row.writer == 9) {
                    // The AMC file's skeleton, written first, replaces a file of its own.
                    zyn::zyntest::WriteText(place / "skeleton.asf", "old");
                }
                if (row.writer == 18) {
                    zyn::zyntest::WriteText(place / "mesh.mtl", "newmtl Old\n");
                }
                const std::set<std::string> before = zyn::zyntest::FolderEntries(place);
                const std::string prefix = "." + staged + ".new-";
                const std::string reason = std::strerror(f.number);
                const int result = zyn::zyntest::RunInChild(
                    [&] {
                        faultedPrefix = prefix;
                        refusedCall = f.call;
                        refusedWith = f.number;
                        if (f.call == Refused::Flush) {
                            // A flush of the staging file fails (through the program's stand-in for fsync).
                            zyn::zyntest::SyncWriteHooksOfProgram().beforeFsync = [&prefix, &f](int fd) {
                                if (NameOfDescriptor(fd).rfind(prefix, 0) != 0) {
                                    return 0;
                                }
                                faultInstalled = true;
                                return f.number;
                            };
                        }
                        if (removalRefused) {
                            zyn::zyntest::SyncWriteHooksOfProgram().beforeUnlink = [&prefix](
                                                                                       const char* path) {
                                return fs::path(path).filename().string().rfind(prefix, 0) == 0 ? EBUSY : 0;
                            };
                        }
                        const ::zyntest::WriterExport exported = ::zyntest::ExportWriterCase(
                            manager, c, scenes[static_cast<int>(c.source)], target, 3);
                        if (f.call != Refused::Nothing && !faultInstalled) {
                            std::fprintf(stderr, "%s: the staging file was never refused\n", what.c_str());
                            return 4;
                        }
                        if (exported.written) {
                            return 1;
                        }
                        const int code =
                            f.number == EIO ? NIOBase::ErrorFileNotCreated : NIOBase::ErrorOutOfDiskSpace;
                        if (exported.code != code) {
                            std::fprintf(stderr, "%s: code %d: %s\n", what.c_str(), exported.code,
                                         exported.text.c_str());
                            return 2;
                        }
                        const bool otherCauseTold =
                            f.number != ENOSPC &&
                            (exported.text.find(noRoom) != std::string::npos ||
                             exported.text.find("Out of disk space") != std::string::npos);
                        if (exported.text.find(reason) == std::string::npos || otherCauseTold) {
                            std::fprintf(stderr, "%s: %s\n", what.c_str(), exported.text.c_str());
                            return 3;
                        }
                        // Every file left beside the target is named by its path.
                        for (const std::string& entry : zyn::zyntest::FolderEntries(place)) {
                            if (before.count(entry) == 0 &&
                                exported.text.find((place / entry).string()) == std::string::npos) {
                                std::fprintf(stderr, "%s: %s is not named: %s\n", what.c_str(), entry.c_str(),
                                             exported.text.c_str());
                                return 5;
                            }
                        }
                        return 0;
                    },
                    f.sizeLimit, 30);
                EXPECT_EQ(result, 0) << what;
                EXPECT_EQ(zyn::zyntest::ReadText(target), "old") << what;
                const std::set<std::string> after = zyn::zyntest::FolderEntries(place);
                if (!removalRefused) {
                    EXPECT_EQ(after, before) << what;
                }
            }
        }
    }
}

// Every writer's Open refused by the system, for each cause, as a user without privileges meets it: one code
// for a refused Open (1, "File not opened" by default) in every writer, and a text that gives the cause the
// system gave for the file it concerns, never a bare "Cannot open file" nor a missing file said of one that
// is there.
TEST_F(WriterReasonsTest, EveryRefusedOpenCarriesItsCauseUnderOneCode) {
    enum class Cause { FolderMissing, MissingFolderNotMade, FolderNotWritable, TemporaryFolderMissing };
    struct CauseCase {
        Cause cause;
        const char* name;
    };
    const CauseCase causes[] = {
        {Cause::FolderMissing, "a missing folder"},
        {Cause::MissingFolderNotMade, "a missing folder in a folder without write permission"},
        {Cause::FolderNotWritable, "a folder without write permission"},
        {Cause::TemporaryFolderMissing, "a folder that takes no new file, with $TMPDIR missing"},
    };
    constexpr const char* MissingTemporary = "/nonexistent-temporary-folder";
    for (const ::zyntest::WriterCase& c : ::zyntest::WriterCases) {
        for (const CauseCase& cause : causes) {
            const std::string what =
                std::string(c.file) + " (writer " + std::to_string(c.format) + "), " + cause.name;
            SCOPED_TRACE(what);
            const fs::path place = folder / ("open" + std::to_string(c.format) + "-" +
                                             std::to_string(static_cast<int>(cause.cause)));
            fs::create_directories(place);
            fs::path target = place / c.file;
            if (cause.cause == Cause::FolderMissing || cause.cause == Cause::MissingFolderNotMade) {
                target = place / "missing" / c.file;
            }
            if (cause.cause == Cause::TemporaryFolderMissing) {
                zyn::zyntest::WriteText(target, "old");
                if (zyn::zyntest::SwitchesToOtherUser()) {
                    ASSERT_EQ(chown(target.c_str(), zyn::zyntest::UnprivilegedUser,
                                    zyn::zyntest::UnprivilegedGroup),
                              0);
                }
            }
            // A folder the other user may write, or one nobody but its owner may.
            fs::permissions(place, cause.cause == Cause::FolderMissing
                                       ? fs::perms::all
                                       : fs::perms::owner_read | fs::perms::owner_exec |
                                             fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
            // The OBJ writer makes the folders its file needs: a missing folder is made, not refused, and one
            // it cannot make is refused with the reason the system gave.
            const bool makesFolders = c.format == 18;
            const bool opens = cause.cause == Cause::FolderMissing && makesFolders;
            const int status = zyn::zyntest::RunAsOtherUser([&] {
                if (cause.cause == Cause::TemporaryFolderMissing) {
                    setenv("TMPDIR", MissingTemporary, 1);
                }
                NZynObjectManager own;
                std::unique_ptr<NWriter> writer(GetWriterFormat(c.format)->create(&own, nullptr));
                if (writer == nullptr) {
                    return 3;
                }
                const bool opened = writer->Open(target.c_str());
                const std::string text = writer->GetLastErrorString();
                const int code = writer->GetLastErrorID();
                if (opened) {
                    writer->Discard();
                    return opens ? 0 : 4;
                }
                const std::string expected =
                    cause.cause == Cause::MissingFolderNotMade && makesFolders
                        ? "Unable to create file " + target.string() +
                              ": its folder cannot be made: Permission denied"
                    : cause.cause == Cause::FolderMissing || cause.cause == Cause::MissingFolderNotMade
                        ? "Unable to create file " + target.string() + ": No such file or directory"
                    : cause.cause == Cause::FolderNotWritable
                        ? "Unable to create file " + target.string() + ": Permission denied"
                        : "Unable to create file " + target.string() +
                              ": its folder takes no new file and the temporary folder " + MissingTemporary +
                              "/ takes none either: No such file or directory";
                if (opens || code != NWriter::ErrorFileNotOpened || text != expected) {
                    std::fprintf(stderr, "%s: opened %d, code %d: %s\n", what.c_str(), opened ? 1 : 0, code,
                                 text.c_str());
                    return 5;
                }
                return 0;
            });
            EXPECT_EQ(status, 0);
            fs::permissions(place, fs::perms::owner_all, fs::perm_options::add);
            if (cause.cause == Cause::TemporaryFolderMissing) {
                EXPECT_EQ(zyn::zyntest::ReadText(target), "old");
            }
        }
    }
}

} // namespace writerreasonstest
