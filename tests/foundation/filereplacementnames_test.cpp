// The hidden files of a replacement: their names take the folder's name limit, and one whose removal fails
// is named.
#include "filereplacementfixture.h"

namespace replacementtest {

// The hidden names take as much of a long target name as the folder's own name limit leaves: a name too long
// for its hidden names with the longest suffix, and a name at the limit, get a staging file and a kept old
// content (a second name, or a copy made in place) whose names fit the folder and begin with that much.
TEST_F(FileReplacementTest, HiddenNamesTakeTheFoldersNameLimit) {
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 20);
    const auto nameMax = static_cast<std::size_t>(limit);
    // "." + the piece of the name + ".part-" + six random characters.
    const std::size_t piece = nameMax - 13;
    for (const std::size_t length : {piece + 1, nameMax}) {
        for (const bool inPlace : {false, true}) {
            std::string name;
            for (std::size_t i = 0; i < length; ++i) {
                name += static_cast<char>('a' + i % 26);
            }
            const std::string what = std::to_string(length) + (inPlace ? " bytes, in place" : " bytes");
            const fs::path place = folder / (std::to_string(length) + (inPlace ? "-inplace" : "-rename"));
            fs::create_directory(place);
            const fs::path target = place / name;
            WriteFileBytes(target, "old content");
            std::set<std::string> after{name};
            if (inPlace) {
                fs::create_hard_link(target, place / "partner");
                after.insert("partner");
            }
            const std::string start = "." + name.substr(0, piece) + ".";
            NFileReplacement replacement;
            ASSERT_TRUE(replacement.Begin(target.c_str()))
                << what << ": " << replacement.GetMessage().Buffer();
            const std::string staged = fs::path(replacement.GetNewPath().Buffer()).filename().string();
            EXPECT_LE(staged.size(), nameMax) << what;
            EXPECT_EQ(staged.rfind(start + "new-", 0), 0u) << what << ": " << staged;
            const std::string content = "new content";
            ASSERT_EQ(write(replacement.GetDescriptor(), content.data(), content.size()),
                      static_cast<ssize_t>(content.size()));
            ASSERT_TRUE(replacement.Flush()) << what << ": " << replacement.GetMessage().Buffer();
            ASSERT_TRUE(replacement.Place(true)) << what << ": " << replacement.GetMessage().Buffer();
            std::vector<std::string> kept;
            for (const std::string& entry : FolderEntries(place)) {
                if (after.count(entry) == 0) {
                    kept.push_back(entry);
                }
            }
            ASSERT_EQ(kept.size(), 1u) << what;
            EXPECT_LE(kept[0].size(), nameMax) << what;
            EXPECT_EQ(kept[0].rfind(start + "old-", 0), 0u) << what << ": " << kept[0];
            EXPECT_EQ(ReadFileBytes(place / kept[0]), "old content") << what;
            replacement.Settle();
            EXPECT_EQ(ReadFileBytes(target), content) << what;
            EXPECT_EQ(FolderEntries(place), after) << what;
        }
    }
}

// A hidden file whose removal fails stays beside the target and the notice names it, with the system's
// reason: it is not mistaken for what a killed write leaves.
TEST_F(FileReplacementTest, AHiddenFileThatCannotBeRemovedIsNamed) {
    enum class End { Discard, Refused, Commit };
    const struct {
        const char* name;
        Road road;
        End end;
        // "new": the staging file, "old": the copy of the old content.
        const char* kind;
        int failure;
    } cases[] = {
        {"staging file after a Discard", Road::Rename, End::Discard, "new", EACCES},
        {"staging file after a refused write", Road::Rename, End::Refused, "new", EBUSY},
        {"staging file after an overwrite in place", Road::WithCopy, End::Commit, "new", EBUSY},
        {"copy after an overwrite in place", Road::WithCopy, End::Commit, "old", EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RoadSetup setup = MakeRoad(folder / c.name, c.road, "old");
        const fs::path dir = setup.target.parent_path();
        const std::string name = setup.target.filename().string();
        NFileReplacement replacement;
        ASSERT_TRUE(replacement.Begin(setup.target.c_str())) << replacement.GetMessage().Buffer();
        ASSERT_EQ(write(replacement.GetDescriptor(), "new", 3), 3);
        if (c.end == End::Refused) {
            fs::remove(setup.target);
            fs::create_symlink("elsewhere", setup.target);
        }
        faults.refusedRemoval = std::string(".") + c.kind + "-";
        faults.removalFailure = c.failure;
        faultsOn = true;
        if (c.end == End::Discard) {
            replacement.Discard();
        } else {
            EXPECT_EQ(replacement.Commit(), c.end == End::Commit) << replacement.GetMessage().Buffer();
        }
        faultsOn = false;
        const std::vector<std::string> left = HiddenFiles(dir, name, c.kind);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(HiddenFiles(dir, name, std::string(c.kind) == "new" ? "old" : "new").empty());
        const std::string notice = replacement.GetNotice().Buffer();
        EXPECT_NE(notice.find((dir / left.front()).string() + " "), std::string::npos) << notice;
        EXPECT_NE(notice.find(std::strerror(c.failure)), std::string::npos) << notice;
        if (c.end != End::Refused) {
            EXPECT_EQ(ReadFileBytes(setup.target), c.end == End::Commit ? "new" : "old");
        }
    }
}

} // namespace replacementtest
