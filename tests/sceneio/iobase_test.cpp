// Tests of the writer and reader bases: their error tables, the skeleton root, the node-name check (also
// over a tree deeper than any recursion could walk) and the duplicate-name report.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/iobase.h"
#include "sceneio/iostart.h"

using namespace zyn;

namespace {

// Writer whose own operations do nothing, so what the tests see comes from NWriter itself. The
// using declarations make FindSkeletonRootBelow callable from the tests and take over the base's
// constructors.
class TestWriter : public NWriter {
public:
    using NWriter::FindSkeletonRootBelow;
    using NWriter::NWriter;
    bool Open(const char*) override { return false; }
    bool Close() override { return false; }
    bool IsOpen() override { return false; }
    NStreamOptions* CreateStreamOptions() override { return nullptr; }
    bool Discard() override { return true; }

protected:
    bool WriteScene(NZynScene*, NStreamOptions*) override { return false; }
};

// A writer whose own write answers as it is told, or throws, under the bases' outcome rule: Close answers
// what TakeWrittenOutput does.
class OutcomeWriter : public NWriter {
public:
    // FailWithoutCode returns false from WriteScene without setting an error code, which leaves it
    // to the base to supply one.
    enum class Answer { Succeed, FailWithoutCode, Throw };
    using NWriter::NWriter;
    bool Open(const char*) override {
        // A new file starts with no outcome, so a failure from an earlier file cannot decide what
        // the next Close answers.
        SetWriteOutcome(WriteOutcome::None);
        open = true;
        return true;
    }
    bool Close() override {
        open = false;
        // The answer comes from the outcome that Write recorded, not from the state of this class:
        // a failed Write makes Close return false even though closing itself went well.
        return TakeWrittenOutput();
    }
    bool IsOpen() override { return open; }
    NStreamOptions* CreateStreamOptions() override { return nullptr; }
    bool Discard() override {
        // Discarding gives up the output on purpose, so its outcome is cleared together with the
        // open state.
        SetWriteOutcome(WriteOutcome::None);
        open = false;
        return true;
    }

    // Read at the time of the write, so a test can change it between two writes to the same open
    // file.
    Answer answer = Answer::Succeed;

protected:
    // Ignores both arguments, which is why the tests can call Write with null for the scene and
    // the options.
    bool WriteScene(NZynScene*, NStreamOptions*) override {
        if (answer == Answer::Throw) {
            throw std::runtime_error("the stream broke");
        }
        return answer == Answer::Succeed;
    }

private:
    bool open = false;
};

class TestReader : public NReader {
public:
    using NReader::NReader;
    bool FileOpen(const char*) override { return false; }
    bool FileClose() override { return false; }
    bool IsFileOpen() override { return false; }
    NStreamOptions* GetReadOptions(bool) override { return nullptr; }
    bool ReadScene(NZynScene*, NStreamOptions*) override { return false; }
};

class IoBaseTest : public ::testing::Test {
protected:
    void SetUp() override { StartIoLayer(); }

    // A parent with children of the given names, in order.
    NZynNode* Tree(const std::vector<const char*>& childNames) {
        // The nodes hang below a free-standing root rather than a scene's root node, which is
        // enough for the checks that take a node.
        NZynNode* root = manager.CreateNode("Root");
        for (const char* name : childNames) {
            root->AddChild(manager.CreateNode(name));
        }
        return root;
    }

    NZynObjectManager manager;
};

TEST_F(IoBaseTest, EveryErrorCodeHasItsText) {
    TestWriter writer(&manager);
    // Indexed by error code, so the order here is the order of the codes: index 2, "File not
    // created", belongs to ErrorFileNotCreated. A code added to NWriter needs its text at the same
    // position, because the loop below runs up to ErrorCodeCount.
    const char* writerTexts[] = {"File is corrupted",
                                 "File not opened",
                                 "File not created",
                                 "Out of disk space",
                                 "Stream options not set",
                                 "Unidentified error",
                                 "Name can not be written in this format",
                                 "Value can not be written in this format"};
    ASSERT_EQ(writer.GetError().GetErrorCount(), NWriter::ErrorCodeCount);
    for (int code = 0; code < NWriter::ErrorCodeCount; ++code) {
        writer.GetError().SetLastErrorID(code);
        EXPECT_STREQ(writer.GetLastErrorString(), writerTexts[code]);
    }
    TestReader reader(&manager);
    // The reader has a table of its own with other positions: "File not opened" is code 3 here but
    // code 1 for the writer, so codes of the two must not be mixed.
    const char* readerTexts[] = {"File is corrupted",
                                 "File version is not supported yet",
                                 "File version is not supported anymore",
                                 "File not opened",
                                 "File not created",
                                 "Wrong password",
                                 "Stream options not set",
                                 "Unidentified error"};
    ASSERT_EQ(reader.GetError().GetErrorCount(), NReader::ErrorCodeCount);
    for (int code = 0; code < NReader::ErrorCodeCount; ++code) {
        reader.GetError().SetLastErrorID(code);
        EXPECT_STREQ(reader.GetLastErrorString(), readerTexts[code]);
    }
    EXPECT_EQ(writer.GetObjectManager(), &manager);
    writer.SetStatusText("done");
    NString status;
    writer.GetStatusText(status);
    EXPECT_STREQ(status.Buffer(), "done");
    writer.ClearStatusText();
    // The string still holds "done" from the call before, so an empty result shows that
    // GetStatusText replaces the content instead of adding to it.
    writer.GetStatusText(status);
    EXPECT_STREQ(status.Buffer(), "");
}

TEST_F(IoBaseTest, SkeletonRootIsTheFirstMarkedNodeOfASingleChain) {
    // A node with two children ends the search with null, since there is no single chain to
    // follow.
    NZynNode* forked = Tree({"A", "B"});
    EXPECT_EQ(TestWriter::FindSkeletonRootBelow(forked), nullptr);

    NZynNode* root = manager.CreateNode("Root");
    NZynNode* child = manager.CreateNode("Child");
    NZynNode* grandchild = manager.CreateNode("Grandchild");
    root->AddChild(child);
    child->AddChild(grandchild);
    EXPECT_EQ(TestWriter::FindSkeletonRootBelow(root), nullptr);
    grandchild->SetMark(true, false);
    EXPECT_EQ(TestWriter::FindSkeletonRootBelow(root), grandchild);
    // With child and grandchild both marked, the one nearer the root wins, so the answer moves up
    // from grandchild to child.
    child->SetMark(true, false);
    EXPECT_EQ(TestWriter::FindSkeletonRootBelow(root), child);
    EXPECT_EQ(TestWriter::FindSkeletonRootBelow(nullptr), nullptr);
}

TEST_F(IoBaseTest, SkeletonRootOfAScene) {
    TestWriter writer(&manager);
    NZynScene* scene = manager.CreateScene();
    ASSERT_NE(scene, nullptr);
    NZynNode* root = scene->GetRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(writer.FindSkeletonRoot(scene), nullptr);
    NZynNode* hips = manager.CreateNode("Hips");
    NZynNode* spine = manager.CreateNode("Spine");
    root->AddChild(hips);
    hips->AddChild(spine);
    // The mark sits two levels below the scene's root while Hips is unmarked, so the search has to
    // pass over unmarked nodes as long as the chain is single.
    spine->SetMark(true, false);
    EXPECT_EQ(writer.FindSkeletonRoot(scene), spine);
    // A second child of the root forks the chain above the marked node. Spine keeps its mark but
    // is no longer found.
    root->AddChild(manager.CreateNode("Other"));
    EXPECT_EQ(writer.FindSkeletonRoot(scene), nullptr);
    EXPECT_EQ(writer.FindSkeletonRoot(nullptr), nullptr);
}

TEST_F(IoBaseTest, NodeNamesWithBlanksAreListedInWalkOrder) {
    TestWriter writer(&manager);
    // Puts a bad name at the first child, one below it and one below the second child. The
    // expected list has the child of "Has Blank" before the one under "Clean", so the walk goes
    // depth first, parent before children.
    NZynNode* root = Tree({"Has Blank", "Clean"});
    NZynNode* deep = manager.CreateNode("line\nend");
    root->GetChild(0)->AddChild(deep);
    root->GetChild(1)->AddChild(manager.CreateNode("tab\there"));
    NString list("before");
    EXPECT_FALSE(writer.CheckNodeNames(root, list));
    // Entries are appended to what the caller's string already holds, with a line break and four
    // blanks before the name. The name goes in unchanged, so the line break inside "line\nend"
    // splits its entry over two lines.
    EXPECT_STREQ(list.Buffer(), "before\n    Has Blank\n    line\nend\n    tab\there");

    NZynNode* two = Tree({"A B", "AB"});
    NString only;
    EXPECT_FALSE(writer.CheckNodeNames(two, only));
    EXPECT_STREQ(only.Buffer(), "\n    A B");

    NString none;
    // Without a bad name the check answers true and leaves the string untouched, so a caller can
    // print a heading first and look at the result afterwards.
    EXPECT_TRUE(writer.CheckNodeNames(Tree({"One", "Two"}), none));
    EXPECT_STREQ(none.Buffer(), "");
}

TEST_F(IoBaseTest, NodeNameCheckWalksADeepChainWithoutRecursion) {
    TestWriter writer(&manager);
    NZynNode* root = manager.CreateNode("Root");
    NZynNode* last = root;
    // Builds one chain of 3000 nodes, N0 to N2998 and then "Deep End". The single bad name sits at
    // the very bottom, so the check passes only if the walk reaches the last level.
    for (int i = 0; i < 3000; ++i) {
        std::string name = i == 2999 ? "Deep End" : "N" + std::to_string(i);
        NZynNode* next = manager.CreateNode(name.c_str());
        last->AddChild(next);
        last = next;
    }
    NString list;
    EXPECT_FALSE(writer.CheckNodeNames(root, list));
    EXPECT_STREQ(list.Buffer(), "\n    Deep End");
}

TEST_F(IoBaseTest, DuplicateNamesAreReportedOnceInOrderOfFirstClash) {
    TestReader reader(&manager);
    NString list("head");
    // X clashes at the third child and again at the fourth, Y at the fifth. X is still listed
    // once, and it comes first because its first clash comes first.
    EXPECT_FALSE(reader.ReportDuplicateNames(Tree({"X", "Y", "X", "X", "Y"}), list));
    EXPECT_STREQ(list.Buffer(), "head\n    X\n    Y");

    NString distinct("kept");
    EXPECT_TRUE(reader.ReportDuplicateNames(Tree({"A", "B", "C"}), distinct));
    EXPECT_STREQ(distinct.Buffer(), "kept");
}

} // namespace

namespace {

struct NameCase {
    const char* name;
    // Characters the format refuses on top of the basic rules; null adds none. Tabs and control
    // characters are refused even with null here, as the "A\tB" and "A\x01" rows show.
    const char* forbidden;
    // Longest name in bytes, not characters, with the limit itself allowed: 300 bytes pass at 300,
    // 6 bytes fail at 5. With 0 there is no limit.
    size_t maxBytes;
    const char* status; // null: the name is accepted
};

TEST_F(IoBaseTest, NamesAFormatCannotHoldAreRefusedWithTheNodeNamed) {
    // Has to outlive the table below, which keeps just the pointer from c_str().
    const std::string longName(300, 'a');
    // The literal with the two-byte letter is split in two because a hex escape takes in all hex
    // digits that follow: the "f" of "fte" would otherwise become part of \xbc. The row shows that
    // bytes above 127 do not count as control characters.
    const NameCase cases[] = {
        {"Hips", " ", 0, nullptr},
        {"H\xc3\xbc"
         "fte",
         " ", 0, nullptr},
        {"A::B", nullptr, 0, nullptr},
        {longName.c_str(), nullptr, 300, nullptr},
        {"", nullptr, 0, "The name of node \"\" can not be written in this format: it is empty."},
        {"Hips Root", " ", 0,
         "The name of node \"Hips Root\" can not be written in this format: it holds a blank."},
        {"A\tB", nullptr, 0, "The name of node \"A\tB\" can not be written in this format: it holds a tab."},
        {"A,B", ",", 0, "The name of node \"A,B\" can not be written in this format: it holds ','."},
        {"A\x01", nullptr, 0,
         "The name of node \"A\x01\" can not be written in this format: it holds a control character."},
        {"abcdef", nullptr, 5,
         "The name of node \"abcdef\" can not be written in this format: it is longer than 5 bytes."},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh writer for the row, so that the status text and error code of a refused name
        // cannot pass for the result of the next one.
        TestWriter writer(&manager);
        bool accepted = writer.CheckWritableName(c.name, c.forbidden, c.maxBytes);
        NString status;
        writer.GetStatusText(status);
        EXPECT_EQ(accepted, c.status == nullptr);
        EXPECT_STREQ(status.Buffer(), c.status == nullptr ? "" : c.status);
        if (c.status != nullptr) {
            EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorNameNotWritable);
        }
    }
}

TEST_F(IoBaseTest, ValuesAFormatCannotHoldAreRefusedWithNodeAndChannel) {
    TestWriter writer(&manager);
    // Finite values pass whatever their size: near the upper end of a double, negative zero, and
    // 4.9e-324, the smallest value above zero. NaN and infinity are what the check refuses.
    EXPECT_TRUE(writer.CheckWritableValue(1e308, "Hips", "Xrotation"));
    EXPECT_TRUE(writer.CheckWritableValue(-0.0, "Hips", "Xrotation"));
    EXPECT_TRUE(writer.CheckWritableValue(4.9e-324, "Hips", "Xrotation"));
    EXPECT_FALSE(writer.CheckWritableValue(std::nan(""), "Hips", "Xrotation"));
    NString status;
    writer.GetStatusText(status);
    EXPECT_STREQ(status.Buffer(),
                 "Node \"Hips\", channel \"Xrotation\": the value nan can not be written in this format.");
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorValueNotWritable);
    EXPECT_FALSE(writer.CheckWritableValue(-HUGE_VAL, "Hips", "Y"));
    // The largest float is about 3.4e38. 3.0e38 lies below it and passes, while 1e308 is a finite
    // double that CheckWritableValue accepted above but that would not fit a float.
    EXPECT_TRUE(writer.CheckWritableFloat(3.0e38, "Hips", "Y"));
    EXPECT_FALSE(writer.CheckWritableFloat(1e308, "Hips", "Y"));
    writer.GetStatusText(status);
    EXPECT_NE(std::strstr(status.Buffer(), "outside the range of a single-precision field"), nullptr);
}

} // namespace

namespace {

// A Write that fails without setting a code still fails the Close, with code 2 and its text: the caller is
// never told that nothing went wrong.
TEST_F(IoBaseTest, AFailedWriteThatSetNoCodeAnswersCodeTwoAtClose) {
    OutcomeWriter writer(&manager);
    ASSERT_TRUE(writer.Open("scene.out"));
    writer.answer = OutcomeWriter::Answer::FailWithoutCode;
    // Write reports the failure at once; the code and text are then checked after Close, which has
    // to fail for the same reason.
    EXPECT_FALSE(writer.Write(nullptr, nullptr));
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorFileNotCreated);
    EXPECT_STREQ(writer.GetLastErrorString(), NWriter::TextNothingWritten);
}

// An exception thrown by a writer's own write does not leave Write: the write failed, with code 5 and the
// exception's text, and Close keeps nothing.
TEST_F(IoBaseTest, AnExceptionInTheWritersOwnWriteIsAFailedWrite) {
    OutcomeWriter writer(&manager);
    ASSERT_TRUE(writer.Open("scene.out"));
    writer.answer = OutcomeWriter::Answer::Succeed;
    // One good write comes first, so the failing Close below shows that a later failure spoils the
    // output despite an earlier success.
    EXPECT_TRUE(writer.Write(nullptr, nullptr));
    writer.answer = OutcomeWriter::Answer::Throw;
    // Starts as true so that the check below means something: had the exception left Write, the
    // assignment would not have happened and the value would still be true.
    bool written = true;
    EXPECT_NO_THROW(written = writer.Write(nullptr, nullptr));
    EXPECT_FALSE(written);
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorUnidentified);
    EXPECT_STREQ(writer.GetLastErrorString(), "the stream broke");
    EXPECT_FALSE(writer.Close());
    // Close keeps the code the exception set. The fallback code 2 is for failures that came
    // without a code and must not replace this one.
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorUnidentified);
}

// The code a write the system refused answers, by its errno value: lack of room (no room, a disk quota, a
// file too large, or a write cut short without a reason) is code 3, a refused allocation the shortage
// answer, every other reason code 2; the reason given is the text.
TEST_F(IoBaseTest, ARefusedWriteAnswersTheCodeOfItsErrnoValue) {
    struct Case {
        int errorNumber;
        int code;
    };
    // The value 0 stands for a write cut short without a reason and counts as lack of room. ENOMEM
    // is the one row whose code is ErrorUnidentified.
    const Case cases[] = {
        {0, NWriter::ErrorOutOfDiskSpace},      {ENOSPC, NWriter::ErrorOutOfDiskSpace},
        {EDQUOT, NWriter::ErrorOutOfDiskSpace}, {EFBIG, NWriter::ErrorOutOfDiskSpace},
        {EIO, NWriter::ErrorFileNotCreated},    {EACCES, NWriter::ErrorFileNotCreated},
        {EPERM, NWriter::ErrorFileNotCreated},  {EROFS, NWriter::ErrorFileNotCreated},
        {EBADF, NWriter::ErrorFileNotCreated},  {ENOMEM, NWriter::ErrorUnidentified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("errno " + std::to_string(c.errorNumber));
        TestWriter writer(&manager);
        writer.SetCloseFailure(c.errorNumber, "Unable to write file out.bvh: the reason");
        EXPECT_EQ(writer.GetLastErrorID(), c.code);
        // For a refused allocation the reason passed in is not the text; the shortage message
        // takes its place, so the test looks for a part of that message instead of the given
        // string.
        if (c.errorNumber == ENOMEM) {
            EXPECT_NE(std::string(writer.GetLastErrorString()).find("not enough memory"), std::string::npos)
                << writer.GetLastErrorString();
        } else {
            EXPECT_STREQ(writer.GetLastErrorString(), "Unable to write file out.bvh: the reason");
        }
    }
}

} // namespace
