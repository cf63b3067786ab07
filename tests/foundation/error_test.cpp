// Tests of NError: codes and messages over the owner's table.
#include "foundation/error.h"

#include <gtest/gtest.h>

using namespace zyn;

namespace {

// Checks how NError pairs a last error code with a message, which comes from a table given by its
// owner or from the caller. The fixture builds a new object over these three texts for each test,
// so 0 to 2 are the codes with a message. Before an error is set, and again after clearing, the
// code is -1 and the text is empty.
const char* const Messages[] = {"Success", "File not found", "Out of memory"};
// Has to equal the number of entries above, as NError receives only a pointer and this count.
constexpr int MessageCount = 3;

class NErrorTest : public ::testing::Test {
protected:
    NError error{Messages, MessageCount};
};

} // namespace

TEST_F(NErrorTest, StartsWithoutError) {
    EXPECT_EQ(error.GetLastErrorID(), -1);
    EXPECT_STREQ(error.GetLastErrorString(), "");
    EXPECT_EQ(error.GetErrorCount(), 3);
    EXPECT_STREQ(error.GetErrorMessage(1), "File not found");
}

TEST_F(NErrorTest, SetLastErrorIdCopiesTheTableText) {
    error.SetLastErrorID(2);
    EXPECT_EQ(error.GetLastErrorID(), 2);
    EXPECT_STREQ(error.GetLastErrorString(), "Out of memory");
    // Compares addresses, not text: the message is the object's own copy and not the table's
    // string.
    EXPECT_NE(error.GetLastErrorString(), Messages[2]);
}

TEST_F(NErrorTest, SetLastErrorReplacesTheTableText) {
    error.SetLastError(0, "Index out of range");
    EXPECT_EQ(error.GetLastErrorID(), 0);
    EXPECT_STREQ(error.GetLastErrorString(), "Index out of range");

    NString name("Not all nodes have a take node called ");
    name += "Take 001";
    error.SetLastError(1, name);
    EXPECT_STREQ(error.GetLastErrorString(), "Not all nodes have a take node called Take 001");
}

TEST_F(NErrorTest, SetLastErrorStringKeepsTheCode) {
    error.SetLastErrorID(1);
    error.SetLastErrorString("while reading 'scene.zyn'");
    EXPECT_EQ(error.GetLastErrorID(), 1);
    EXPECT_STREQ(error.GetLastErrorString(), "while reading 'scene.zyn'");
    // A null text empties the message but leaves the code alone.
    error.SetLastErrorString(nullptr);
    EXPECT_EQ(error.GetLastErrorID(), 1);
    EXPECT_STREQ(error.GetLastErrorString(), "");
}

TEST_F(NErrorTest, ClearErrorForgetsCodeAndMessage) {
    error.SetLastError(2, "x");
    error.ClearError();
    EXPECT_EQ(error.GetLastErrorID(), -1);
    EXPECT_STREQ(error.GetLastErrorString(), "");
}

TEST_F(NErrorTest, NullTextsAndCodesOutsideTheTableReadAsEmpty) {
    error.SetLastError(1, nullptr);
    EXPECT_EQ(error.GetLastErrorID(), 1);
    EXPECT_STREQ(error.GetLastErrorString(), "");

    for (int code : {-1, 3, 1000}) {
        // Sets a message first, so that a stale text would show. The unknown code itself is still
        // stored.
        error.SetLastError(0, "before");
        error.SetLastErrorID(code);
        EXPECT_EQ(error.GetLastErrorID(), code);
        EXPECT_STREQ(error.GetLastErrorString(), "") << code;
        EXPECT_STREQ(error.GetErrorMessage(code), "") << code;
    }

    // A null entry inside the table reads as an empty text, as does a null table with count 0.
    const char* const withHole[] = {"first", nullptr};
    NError holes(withHole, 2);
    holes.SetLastErrorID(1);
    EXPECT_EQ(holes.GetLastErrorID(), 1);
    EXPECT_STREQ(holes.GetLastErrorString(), "");
    EXPECT_STREQ(holes.GetErrorMessage(1), "");

    NError noTable(nullptr, 0);
    noTable.SetLastErrorID(0);
    EXPECT_STREQ(noTable.GetLastErrorString(), "");
}
