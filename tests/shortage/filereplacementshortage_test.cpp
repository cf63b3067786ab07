// NFileReplacement under a refused allocation: every call of a replacement kept for PutBack (Begin, the
// write, Place(true)) refused alone and with every later call, on the rename road and in place. Each trial
// either fails for memory (ENOMEM) with the target as it was and no hidden file left, or places the new
// content, after which PutBack gives the old content back.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <unistd.h>

#include "allocationhook.h"
#include "common/programtempfolder.h"
#include "common/textfile.h"
#include "foundation/filereplacement.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;

// What one trial left: the rule it broke, empty when none.
std::string ReplacementTrial(const fs::path& folder, bool inPlace, long long call, bool laterToo,
                             long long& reached) {
    const fs::path target = folder / "a target whose name is long enough to need the heap for its paths.txt";
    { std::ofstream(target, std::ios::binary | std::ios::trunc) << "old content"; }
    // A second hard link in a folder only this user writes: the content goes in place, its old one copied.
    const fs::path link = folder / "second-name";
    if (inPlace) {
        fs::create_hard_link(target, link);
    }
    std::string broken;
    bool placed = false;
    int number = 0;
    {
        NFileReplacement replacement;
        bool thrown = false;
        zyntest::ArmAllocationFailure(zyntest::AllocationEveryKind, call, laterToo);
        try {
            static const char content[] = "new content";
            placed = replacement.Begin(target.c_str()) &&
                     write(replacement.GetDescriptor(), content, sizeof content - 1) ==
                         static_cast<ssize_t>(sizeof content - 1) &&
                     replacement.Place(true);
        } catch (const std::bad_alloc&) {
            // The writers' guard (RunCountingRefusals) answers a shortage for it.
            thrown = true;
        }
        reached = zyntest::DisarmAllocationFailure();
        number = thrown ? ENOMEM : replacement.GetErrorNumber();
        if (placed && zyntest::ReadText(target) != "new content") {
            broken = "placed without the new content";
        }
        if (placed && !replacement.PutBack()) {
            broken = std::string("PutBack failed: ") + replacement.GetMessage().Buffer();
        }
        if (!placed && number != ENOMEM) {
            broken = std::string("failed without a shortage: ") + replacement.GetMessage().Buffer();
        }
    }
    if (broken.empty() && (!fs::exists(target) || zyntest::ReadText(target) != "old content")) {
        broken = fs::exists(target) ? "the target lost its old content" : "the target is gone";
    }
    if (inPlace) {
        fs::remove(link);
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (broken.empty() && entry.path() != target) {
            broken = "left " + entry.path().filename().string();
        }
    }
    fs::remove(target);
    return broken;
}

TEST(FileReplacementShortage, EveryRefusedCallFailsForMemoryOrPutsTheOldContentBack) {
    const fs::path folder = zyntest::ProgramTempFolder() / "replacementshortage";
    fs::create_directories(folder);
    for (const bool inPlace : {false, true}) {
        long long calls = 0;
        ASSERT_EQ(ReplacementTrial(folder, inPlace, 0, false, calls), "");
        ASSERT_GT(calls, 0);
        for (long long call = 1; call <= calls; ++call) {
            for (const bool laterToo : {false, true}) {
                long long reached = 0;
                const std::string broken = ReplacementTrial(folder, inPlace, call, laterToo, reached);
                EXPECT_EQ(broken, "") << (inPlace ? "in place" : "rename") << ", call " << call
                                      << (laterToo ? " and every later one" : " alone");
            }
        }
    }
    fs::remove_all(folder);
}

} // namespace
} // namespace zyn
