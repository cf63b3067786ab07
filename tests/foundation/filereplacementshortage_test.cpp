// A file replacement when the heap runs short: each public entry point, and a writer's open, write, close
// and commit through it, with each allocation refused in turn (alone and with every later one, in a forked
// child): no exception leaves the call; it either does what it does with memory (the same target, the same
// road) or fails with the failure naming memory (ENOMEM, the refusal noted), the target as it was (content,
// permissions, owner, links, attributes) and no hidden file left beside it. Also the path and text helpers
// of the replacement and its callers' messages under the same refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "common/allocationhook.h"
#include "common/childprocess.h"
#include "common/eachrefusal.h"
#include "foundation/file.h"
#include "foundation/filereplacement.h"
#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"
#include "foundation/readablefile.h"
#include "foundation/textscan.h"
#include "testsupport.h"

using namespace zyn;
using namespace zyn::zyntest;

namespace {

namespace fs = std::filesystem;

constexpr const char* OldContent = "old content\n";
constexpr const char* NewContent = "the new content of the target\n";
constexpr const char* NoteAttribute = "user.note";

// How the target stands before the call.
enum class Target { None, Plain, HardLinked, SymbolicLink };

// What a replacement leaves in the folder: the target as it stands and every name beside it.
struct Outcome {
    bool exists = false;
    std::string content;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    nlink_t links = 0;
    ino_t inode = 0;
    std::string note;
    std::set<std::string> names;

    bool operator==(const Outcome& other) const {
        return exists == other.exists && content == other.content && mode == other.mode &&
               owner == other.owner && group == other.group && links == other.links && note == other.note &&
               names == other.names;
    }
};

std::string Described(const Outcome& outcome) {
    std::string text = outcome.exists ? "\"" + outcome.content + "\"" : "no target";
    text += " mode " + std::to_string(outcome.mode & 07777) + " links " + std::to_string(outcome.links) +
            " inode " + std::to_string(outcome.inode) + " note \"" + outcome.note + "\" names";
    for (const std::string& name : outcome.names) {
        text += " " + name;
    }
    return text;
}

Outcome Examine(const fs::path& folder, const fs::path& target) {
    Outcome outcome;
    struct stat info {};
    outcome.exists = lstat(target.c_str(), &info) == 0;
    if (outcome.exists) {
        outcome.mode = info.st_mode;
        outcome.owner = info.st_uid;
        outcome.group = info.st_gid;
        outcome.links = info.st_nlink;
        outcome.inode = info.st_ino;
        if (S_ISREG(info.st_mode)) {
            outcome.content = ReadFileBytes(target);
            char value[64] = {};
            const ssize_t got = getxattr(target.c_str(), NoteAttribute, value, sizeof value);
            outcome.note = got > 0 ? std::string(value, static_cast<std::size_t>(got)) : "";
        }
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        outcome.names.insert(entry.path().filename().string());
    }
    return outcome;
}

// Makes the target as the row asks in a fresh folder, owner-only (so that a hard-linked target is written in
// place, its old content kept beside it): an old file of mode 0640 with a user attribute.
void MakeTarget(const fs::path& folder, const fs::path& target, Target how) {
    fs::remove_all(folder);
    fs::create_directory(folder);
    chmod(folder.c_str(), 0700);
    if (how == Target::None) {
        return;
    }
    const fs::path old = how == Target::SymbolicLink ? folder / "elsewhere" : target;
    WriteFileBytes(old, OldContent);
    chmod(old.c_str(), 0640);
    setxattr(old.c_str(), NoteAttribute, "kept", 4, 0);
    if (how == Target::HardLinked) {
        link(target.c_str(), (folder / "second name").c_str());
    } else if (how == Target::SymbolicLink) {
        symlink(old.c_str(), target.c_str());
    }
}

bool WriteNew(NFileReplacement& replacement) {
    const std::size_t size = std::char_traits<char>::length(NewContent);
    return write(replacement.GetDescriptor(), NewContent, size) == static_cast<ssize_t>(size);
}

struct Row {
    const char* name;
    Target target;
    // The calls; true when they did what was asked.
    bool (*call)(NFileReplacement& replacement, const char* target, const char* folder);
    // A failure may be told by errno alone (ENOMEM), as the C library tells a stream it could not make.
    bool errnoTells = false;
};

const Row Rows[] = {
    {"Begin and Commit of a new file", Target::None,
     [](NFileReplacement& r, const char* target, const char*) {
         return r.Begin(target) && WriteNew(r) && r.Commit();
     }},
    {"Begin and Commit over a file (rename)", Target::Plain,
     [](NFileReplacement& r, const char* target, const char*) {
         return r.Begin(target) && WriteNew(r) && r.Commit();
     }},
    {"Begin of a new file only, CreateOnly, and Commit", Target::None,
     [](NFileReplacement& r, const char* target, const char*) {
         return r.Begin(target, NFileReplacement::CreateOnly) && WriteNew(r) && r.Commit();
     }},
    {"BeginIn an open folder and Commit", Target::Plain,
     [](NFileReplacement& r, const char* target, const char* folder) {
         const int held = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         const bool done = r.BeginIn(held, target) && WriteNew(r) && r.Commit();
         close(held);
         return done;
     }},
    {"Flush, Prepare, StillNamed and Place", Target::Plain,
     [](NFileReplacement& r, const char* target, const char*) {
         return r.Begin(target) && WriteNew(r) && r.Flush() && r.Prepare() && r.StillNamed() && r.Place();
     }},
    {"Place keeping the old file, then Settle", Target::Plain,
     [](NFileReplacement& r, const char* target, const char*) {
         if (!r.Begin(target) || !WriteNew(r) || !r.Place(true)) {
             return false;
         }
         r.Settle();
         return true;
     }},
    {"Place keeping the old file, then PutBack", Target::Plain,
     [](NFileReplacement& r, const char* target, const char*) {
         return r.Begin(target) && WriteNew(r) && r.Place(true) && r.PutBack();
     }},
    {"Begin and Commit in place (a hard-linked target)", Target::HardLinked,
     [](NFileReplacement& r, const char* target, const char*) {
         return r.Begin(target) && WriteNew(r) && r.Commit();
     }},
    {"Place in place keeping the old content, then PutBack", Target::HardLinked,
     [](NFileReplacement& r, const char* target, const char*) {
         return r.Begin(target) && WriteNew(r) && r.Place(true) && r.PutBack();
     }},
    {"OpenPathStream and CloseStream", Target::Plain,
     [](NFileReplacement& r, const char* target, const char*) {
         FILE* stream = r.OpenPathStream(target, "w");
         if (stream == nullptr) {
             return false;
         }
         const bool written = std::fputs(NewContent, stream) >= 0;
         return r.CloseStream(stream, written);
     }},
    {"a file's OpenReplacement, Write, CloseChecked and Commit", Target::Plain,
     [](NFileReplacement& r, const char* target, const char*) {
         NFile file;
         if (!r.Begin(target) || !file.OpenReplacement(r, "wb")) {
             r.Discard();
             return false;
         }
         const int size = static_cast<int>(std::char_traits<char>::length(NewContent));
         const bool written = file.Write(NewContent, size) == size;
         if (!file.CloseChecked() || !written) {
             r.Discard();
             return false;
         }
         return r.Commit();
     },
     true},
    {"Begin refused for a symbolic link", Target::SymbolicLink,
     [](NFileReplacement& r, const char* target, const char*) {
         return !r.Begin(target) && r.GetStatus() == NFileReplacement::TargetIsLink;
     }},
};

// 0 when the row holds under every refusal; else what failed (told on the error stream).
int SweepRow(const Row& row, const fs::path& folder) {
    const fs::path target = folder / "target.txt";
    MakeTarget(folder, target, row.target);
    const ino_t memoryStart = Examine(folder, target).inode;
    bool whole = false;
    long long calls = 0;
    Outcome withMemory;
    {
        NFileReplacement replacement;
        ArmHeapRefusal(HeapAny, 0);
        try {
            whole = row.call(replacement, target.c_str(), folder.c_str());
        } catch (...) {
            DisarmHeapRefusal();
            return 2;
        }
        calls = DisarmHeapRefusal();
        withMemory = Examine(folder, target);
    }
    if (!whole || calls == 0) {
        std::fprintf(stderr, "%s: %s with memory\n", row.name, whole ? "no allocation" : "failed");
        return 3;
    }
    int broken = 0;
    ForEachRefusedCall(calls, [&](long long refused, bool everyLater) {
        if (broken != 0) {
            return;
        }
        MakeTarget(folder, target, row.target);
        const Outcome start = Examine(folder, target);
        const std::uint64_t noted = MemoryRefusalCount();
        bool answer = false;
        int number = 0;
        int failure = 0;
        Outcome after;
        {
            NFileReplacement replacement;
            ArmHeapRefusal(HeapAny, refused, everyLater);
            try {
                errno = 0;
                answer = row.call(replacement, target.c_str(), folder.c_str());
                failure = errno;
                number = replacement.GetErrorNumber();
            } catch (...) {
                broken = 4;
            }
            DisarmHeapRefusal();
            // What a failure leaves before anything else is done with the replacement.
            after = Examine(folder, target);
        }
        const bool memoryNamed = (number == ENOMEM || (row.errnoTells && failure == ENOMEM)) &&
                                 (MemoryRefusalCount() != noted || row.errnoTells);
        // Done otherwise: another content, mode, owner, link count, attribute or name, or another road (the
        // target's own file written in place where a new one took its name with memory, or the reverse).
        const bool sameRoad = (after.inode == start.inode) == (withMemory.inode == memoryStart);
        if (broken == 0 && answer && !(after == withMemory && sameRoad)) {
            broken = 5;
        } else if (broken == 0 && !answer && !memoryNamed) {
            broken = 6;
        } else if (broken == 0 && !answer && !(after == start && after.inode == start.inode)) {
            broken = 7;
        }
        if (broken != 0) {
            std::fprintf(stderr, "%s: allocation %lld of %lld%s refused: %s\n", row.name, refused, calls,
                         everyLater ? " and every later one" : "",
                         broken == 4   ? "an exception left"
                         : broken == 5 ? "done, but otherwise than with memory"
                         : broken == 6 ? "failed without naming memory"
                                       : "failed and left the target or a hidden file changed");
            std::fprintf(stderr, "  before: %s\n  after: %s\n  with memory: %s\n", Described(start).c_str(),
                         Described(after).c_str(), Described(withMemory).c_str());
        }
    });
    return broken;
}

} // namespace

// Every public entry point of a replacement, and a file written through one as a writer writes it, with
// each allocation refused in turn, alone and with every later one: no exception leaves; a call that still
// succeeds leaves what it leaves with memory, one that fails names memory (ENOMEM, noted) and leaves the
// target, its permissions, links and attributes as they were and no hidden file beside it.
TEST(FileReplacementShortage, EveryEntryPointFailsForMemoryOrDoesAsWithMemory) {
    const fs::path base = MakeTemporaryFolder("zyn-replacement-shortage-");
    ASSERT_FALSE(base.empty());
    for (const Row& row : Rows) {
        SCOPED_TRACE(row.name);
        const int status = RunInChild([&row, &base] { return SweepRow(row, base / "folder"); }, -1, 120);
        EXPECT_NE(status, 2) << "an exception left the calls with memory";
        EXPECT_NE(status, 3) << "the calls failed with memory";
        EXPECT_NE(status, 4) << "an exception left the calls";
        EXPECT_NE(status, 5) << "the calls succeeded otherwise than with memory";
        EXPECT_NE(status, 6) << "the calls failed without naming memory";
        EXPECT_NE(status, 7) << "a failure changed the target or left a hidden file";
        EXPECT_EQ(status, 0);
    }
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

// What Begin would refuse, asked with each allocation refused: no exception leaves; the answer is the text
// with memory, or an invalid text with the refusal noted.
TEST(FileReplacementShortage, RefusalTextAnswersOrNotesTheRefusal) {
    const fs::path base = MakeTemporaryFolder("zyn-replacement-shortage-");
    ASSERT_FALSE(base.empty());
    const fs::path folder = base / "folder";
    const fs::path target = folder / "a rather long name of a target that is a symbolic link.txt";
    MakeTarget(folder, target, Target::SymbolicLink);
    const int status = RunInChild([&target] {
        ArmHeapRefusal(HeapAny, 0);
        NString whole;
        try {
            whole = NFileReplacement::RefusalText(target.c_str());
        } catch (...) {
            DisarmHeapRefusal();
            return 2;
        }
        const long long calls = DisarmHeapRefusal();
        if (whole.IsEmpty() || calls == 0) {
            return 3;
        }
        int broken = 0;
        ForEachRefusedCall(calls, [&](long long refused, bool everyLater) {
            const std::uint64_t noted = MemoryRefusalCount();
            NString answer;
            ArmHeapRefusal(HeapAny, refused, everyLater);
            try {
                answer = NFileReplacement::RefusalText(target.c_str());
            } catch (...) {
                broken = broken != 0 ? broken : 4;
            }
            DisarmHeapRefusal();
            if (broken == 0 && answer.IsValid() && answer != whole) {
                broken = 5;
            } else if (broken == 0 && !answer.IsValid() && MemoryRefusalCount() == noted) {
                broken = 6;
            }
        });
        return broken;
    });
    EXPECT_NE(status, 2) << "an exception left the call with memory";
    EXPECT_NE(status, 4) << "an exception left the call";
    EXPECT_NE(status, 5) << "another text than with memory";
    EXPECT_NE(status, 6) << "an invalid text without the refusal noted";
    EXPECT_EQ(status, 0);
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

// The quoting of file bytes in a failure's text, with each allocation refused: no exception leaves; the
// answer is the quoted text, or the empty text with the refusal noted.
TEST(TextShortage, EscapedBytesAnswersOrNotesTheRefusal) {
    const std::string bytes =
        std::string("a name long enough for a block of the heap \x01\t\xC3\xA9") + std::string(40, 'x');
    const int status = RunInChild([&bytes] {
        ArmHeapRefusal(HeapAny, 0);
        const std::string whole = EscapedBytes(bytes);
        const long long calls = DisarmHeapRefusal();
        if (calls == 0) {
            return 3;
        }
        int broken = 0;
        ForEachRefusedCall(calls, [&](long long refused, bool everyLater) {
            const std::uint64_t noted = MemoryRefusalCount();
            std::string answer = "unset";
            ArmHeapRefusal(HeapAny, refused, everyLater);
            try {
                answer = EscapedBytes(bytes);
            } catch (...) {
                broken = broken != 0 ? broken : 4;
            }
            DisarmHeapRefusal();
            if (broken == 0 && answer != whole && !(answer.empty() && MemoryRefusalCount() != noted)) {
                broken = 5;
            }
        });
        return broken;
    });
    EXPECT_NE(status, 4) << "an exception left the call";
    EXPECT_NE(status, 5) << "another text than with memory, or an empty one without the refusal noted";
    EXPECT_EQ(status, 0);
}

// Whether a path names a symbolic link, asked with every allocation refused: the answer needs no heap, for a
// path long enough for a block of the heap and with trailing separators too.
TEST(FileReplacementShortage, SymbolicLinkTestNeedsNoMemory) {
    const fs::path base = MakeTemporaryFolder("zyn-replacement-shortage-");
    ASSERT_FALSE(base.empty());
    const fs::path folder = base / "folder";
    const fs::path link = folder / "a rather long name of a target that is a symbolic link.txt";
    MakeTarget(folder, link, Target::SymbolicLink);
    const std::string withSeparators = link.string() + "//";
    const std::string plain = (folder / "elsewhere").string();
    const int status = RunInChild([&] {
        ArmHeapRefusal(HeapAny, 1, true);
        int answer = 0;
        try {
            answer = IsSymbolicLinkPath(link.c_str()) && IsSymbolicLinkPath(withSeparators.c_str()) &&
                             !IsSymbolicLinkPath(plain.c_str())
                         ? 0
                         : 5;
        } catch (...) {
            answer = 4;
        }
        DisarmHeapRefusal();
        return answer;
    });
    EXPECT_NE(status, 4) << "an exception left the call";
    EXPECT_NE(status, 5) << "another answer than with memory";
    EXPECT_EQ(status, 0);
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

// A name's trailing number in parentheses, split with every allocation refused: a number of more digits than
// a short text holds needs no heap either.
TEST(TextShortage, TrailingNumberSplitNeedsNoMemory) {
    const int status = RunInChild([] {
        const NString text("Bone (0000000000000000000000042)");
        NString name;
        int number = 0;
        ArmHeapRefusal(HeapAny, 1, true);
        int answer = 0;
        try {
            SplitTrailingNumber(text, name, number);
        } catch (...) {
            answer = 4;
        }
        DisarmHeapRefusal();
        return answer != 0 ? answer : name == "Bone " && number == 42 ? 0 : 5;
    });
    EXPECT_NE(status, 4) << "an exception left the call";
    EXPECT_NE(status, 5) << "another answer than with memory";
    EXPECT_EQ(status, 0);
}
