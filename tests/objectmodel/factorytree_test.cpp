// Tests of the factory tree: implicit parent nodes, chains of registrations and their removal by position,
// the queries, links, and object creation with the weak reference to the last object.
#include "objectmodel/factorytree.h"

#include "foundation/library.h"
#include "objectmodel/object.h"
#include "recording.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace zyn;

namespace {

// Shared by the creators, which are plain functions without a user pointer. It is emptied before
// each test and by CreateAndDestroy.
std::vector<std::string> creations;

// Writes the three pointers as decimal numbers, so that Word(1), Word(2) and Word(3) read "1 2 3"
// and null pointers read "0 0 0".
std::string argumentText(void* first, void* second, void* third) {
    return std::to_string(reinterpret_cast<std::intptr_t>(first)) + " " +
           std::to_string(reinterpret_cast<std::intptr_t>(second)) + " " +
           std::to_string(reinterpret_cast<std::intptr_t>(third));
}

NPlug* CreateObjectA(void* first, void* second, void* third) {
    creations.push_back("A " + argumentText(first, second, third));
    auto* object = new NObject;
    object->Construct(nullptr);
    return object;
}

// Differs from CreateObjectA only in the letter it logs, which shows which entry of a chain was
// used.
NPlug* CreateObjectB(void* first, void* second, void* third) {
    creations.push_back("B " + argumentText(first, second, third));
    auto* object = new NObject;
    object->Construct(nullptr);
    return object;
}

// Makes a plug that is not an object, for the case where the tree cannot keep an object reference
// to the result.
NPlug* CreatePlainPlug(void*, void*, void*) {
    creations.push_back("plug");
    auto* plug = new NPlug;
    plug->Construct(nullptr);
    return plug;
}

// Logs before it returns null, so that a creator which ran without result can be told from one
// that was never called.
NPlug* CreateNothing(void*, void*, void*) {
    creations.push_back("nothing");
    return nullptr;
}

// Unregisters its own entry before it makes the object.
NPlug* CreateAndUnregister(void* first, void* second, void* third) {
    // The entry disappears while the tree is still creating through it, so the tree cannot rely on
    // that entry once the creator returns. The path, name and position are fixed, so the test must
    // register it as exactly that entry.
    UnregisterFactory("", "self", 0);
    return CreateObjectA(first, second, third);
}

// Makes a pointer that only carries a number. It is compared and printed, and must not be
// dereferenced.
void* Word(std::intptr_t value) {
    return reinterpret_cast<void*>(value);
}

// The tree is global state. It is emptied both before and after each test, so that node positions
// start from 0 and no registration reaches the next test.
class NFactoryTreeTest : public PlugTest {
protected:
    void SetUp() override {
        PlugTest::SetUp();
        ShutdownFactories();
        creations.clear();
    }
    void TearDown() override {
        ShutdownFactories();
        PlugTest::TearDown();
    }

    // Fills in the fields that most tests do not look at: a false flag, an empty text and an empty
    // pair. The result is 0 on success.
    static int Register(const char* path, const char* name, const char* description,
                        NFactoryCreator creator = CreateObjectA) {
        return RegisterFactory(path, name, description, creator, false, "", NFactoryPair{});
    }
    // The descriptions of the chain under the path and name, in chain order.
    static std::vector<std::string> Chain(const char* path, const char* name) {
        // Resolves the path and the name to positions, then walks the chain until the first null
        // description. After d1 is removed from d0, d1, d2 the result is d0, d2.
        std::vector<std::string> descriptions;
        int node = FindFactoryPath(path);
        int position = FindFactoryName(node, name);
        for (int i = 0; const char* description = GetFactoryDescription(node, position, i); ++i) {
            descriptions.push_back(description);
        }
        return descriptions;
    }
    // Creates through the tree and destroys the result at once; the creator's log entry.
    static std::string CreateAndDestroy(const char* path, const char* name, int chainPosition) {
        // Emptied first, so that the last entry read below can only come from this call.
        creations.clear();
        NPlug* made = CreateObjectByName(path, name, Word(1), Word(2), Word(3), chainPosition);
        if (made == nullptr) {
            // Tells two failures apart: "null" means that no creator ran, while a log entry
            // followed by " -> null" means that one ran and returned nothing.
            return creations.empty() ? "null" : creations.back() + " -> null";
        }
        made->Destroy();
        return creations.back();
    }
};

TEST_F(NFactoryTreeTest, EmptyTreeAnswersNullEverywhere) {
    EXPECT_EQ(CreateObjectByName("", "zyn", nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(CreateObjectByName(nullptr, nullptr, nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(GetFactoryPath(0), nullptr);
    EXPECT_EQ(GetFactoryNameCount(0), 0);
    // Even the empty path has no node until something is registered under it.
    EXPECT_EQ(FindFactoryPath(""), -1);
    EXPECT_EQ(FindFactoryName(0, "zyn"), -1);
    EXPECT_EQ(GetFactoryEntry(0, 0, 0), nullptr);
    EXPECT_EQ(GetFactoryName(0, 0), nullptr);
    EXPECT_EQ(GetFactoryCreator(0, 0, 0), nullptr);
    EXPECT_FALSE(GetFactoryFlag(0, 0, 0));
    NFactoryPair pair = GetFactoryPair(0, 0, 0);
    EXPECT_EQ(pair.first, nullptr);
    EXPECT_EQ(pair.second, nullptr);
    // Unregistering under a path that does not exist reports 1.
    EXPECT_EQ(UnregisterFactory("", "zyn", 0), 1);
    EXPECT_TRUE(creations.empty());
}

TEST_F(NFactoryTreeTest, NestedPathMakesEveryParentNode) {
    // One registration makes three nodes, a, a/b and a/b/c, of which only the last holds a name.
    ASSERT_EQ(Register("a/b/c", "x", "deep"), 0);
    // The node a/b already exists from the line above, so it gains a name and no fourth node
    // appears.
    ASSERT_EQ(Register("a/b", "y", "middle"), 0);
    const char* expected[] = {"a", "a/b", "a/b/c"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(GetFactoryPath(i), expected[i]);
        EXPECT_EQ(FindFactoryPath(expected[i]), i);
    }
    EXPECT_EQ(GetFactoryPath(3), nullptr);
    EXPECT_EQ(GetFactoryPath(-1), nullptr);
    EXPECT_EQ(GetFactoryNameCount(0), 0) << "an implicit node holds no names";
    EXPECT_EQ(GetFactoryNameCount(1), 1);
    EXPECT_EQ(GetFactoryNameCount(2), 1);
    EXPECT_EQ(FindFactoryPath("A/B"), 1) << "paths compare without regard to case";
    // A trailing slash is not trimmed, so this path matches no node.
    EXPECT_EQ(FindFactoryPath("a/b/"), -1);
    EXPECT_EQ(CreateAndDestroy("a/b/c", "X", 0), "A 1 2 3");
    // The node exists but holds no names, and creation does not search the nodes below it.
    EXPECT_EQ(CreateAndDestroy("a", "x", 0), "null");
}

TEST_F(NFactoryTreeTest, SameNameFormsAChainInRegistrationOrder) {
    ASSERT_EQ(Register("io", "zyn", "first", CreateObjectA), 0);
    ASSERT_EQ(Register("io", "zyn", "second", CreateObjectB), 0);
    // Two registrations under one name count as one name. The second is reached only through its
    // chain position.
    EXPECT_EQ(GetFactoryNameCount(FindFactoryPath("io")), 1);
    EXPECT_EQ(CreateAndDestroy("io", "zyn", 0), "A 1 2 3");
    EXPECT_EQ(CreateAndDestroy("io", "zyn", 1), "B 1 2 3");
    EXPECT_EQ(CreateAndDestroy("io", "zyn", 2), "null");
    EXPECT_EQ(CreateAndDestroy("io", "zyn", -1), "null");

    // Removing the head moves the rest of the chain up, so position 0 now leads to the second
    // creator.
    EXPECT_EQ(UnregisterFactory("io", "zyn", 0), 0);
    EXPECT_EQ(Chain("io", "zyn"), std::vector<std::string>{"second"});
    EXPECT_EQ(CreateAndDestroy("io", "zyn", 0), "B 1 2 3");
}

TEST_F(NFactoryTreeTest, UnregisterRemovesTheEntryAtItsChainPosition) {
    struct Case {
        int position;
        int result;
        std::vector<std::string> remaining;
    };
    // Each row gives the position to remove, the expected result and what is left of d0, d1, d2.
    // Positions 3 and -1 lie outside the chain: they report 1 and remove nothing.
    const Case cases[] = {
        {0, 0, {"d1", "d2"}},       {1, 0, {"d0", "d2"}},        {2, 0, {"d0", "d1"}},
        {3, 1, {"d0", "d1", "d2"}}, {-1, 1, {"d0", "d1", "d2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // Starts each case with an empty tree; otherwise the three entries would be added to the
        // chain left by the case before.
        ShutdownFactories();
        for (const char* description : {"d0", "d1", "d2"}) {
            ASSERT_EQ(Register("p/q", "n", description), 0);
        }
        EXPECT_EQ(UnregisterFactory("p/q", "n", c.position), c.result);
        EXPECT_EQ(Chain("p/q", "n"), c.remaining);
    }
}

TEST_F(NFactoryTreeTest, LastEntryTakesItsNameAndNodeAlong) {
    ASSERT_EQ(Register("p/q", "n", "only"), 0);
    ASSERT_EQ(Register("p/q", "m", "other"), 0);
    EXPECT_EQ(UnregisterFactory("p/q", "absent", 0), 0) << "an absent name is not an error";
    // An absent path is an error, unlike an absent name under an existing path.
    EXPECT_EQ(UnregisterFactory("p/absent", "n", 0), 1);
    EXPECT_EQ(UnregisterFactory("p/q", "n", 1), 1) << "no second entry: the only one stays";
    EXPECT_EQ(Chain("p/q", "n"), std::vector<std::string>{"only"});

    EXPECT_EQ(UnregisterFactory("p/q", "n", 0), 0);
    EXPECT_EQ(FindFactoryName(FindFactoryPath("p/q"), "n"), -1);
    // The node survives the loss of n because it still holds m.
    EXPECT_EQ(GetFactoryNameCount(FindFactoryPath("p/q")), 1);
    EXPECT_EQ(UnregisterFactory("P/Q", "M", 0), 0);
    EXPECT_EQ(FindFactoryPath("p/q"), -1) << "the node went with its last name";
    EXPECT_EQ(FindFactoryPath("p"), 0) << "the implicit parent stays";
}

// The names are registered as b, C, a and found as a, b, C. The order ignores case; by character
// code the capital C would come first.
TEST_F(NFactoryTreeTest, QueriesAnswerEveryFieldInSortedPositions) {
    int data = 0;
    ASSERT_EQ(RegisterFactory("fmt", "b", "bee", CreateObjectA, true, "text b", NFactoryPair{&data, Word(7)}),
              0);
    ASSERT_EQ(Register("fmt", "C", "sea", CreateObjectB), 0);
    ASSERT_EQ(Register("fmt", "a", "ay", CreatePlainPlug), 0);
    int node = FindFactoryPath("fmt");
    ASSERT_EQ(node, 0);
    EXPECT_EQ(GetFactoryNameCount(node), 3);
    const char* names[] = {"a", "b", "C"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FindFactoryName(node, names[i]), i);
        EXPECT_STREQ(GetFactoryName(node, i), names[i]);
    }
    EXPECT_EQ(FindFactoryName(node, "B"), 1);
    EXPECT_EQ(FindFactoryName(node, "d"), -1);
    EXPECT_EQ(FindFactoryName(1, "a"), -1);

    // The position is looked up once and used for all the queries below. That holds only because
    // nothing is registered or removed in between.
    int b = FindFactoryName(node, "b");
    EXPECT_STREQ(GetFactoryDescription(node, b, 0), "bee");
    EXPECT_STREQ(GetFactoryText(node, b, 0), "text b");
    EXPECT_STREQ(GetFactoryLibraryName(node, b, 0), GetCurrentLibraryName());
    EXPECT_EQ(GetFactoryCreator(node, b, 0), &CreateObjectA);
    EXPECT_TRUE(GetFactoryFlag(node, b, 0));
    NFactoryPair pair = GetFactoryPair(node, b, 0);
    EXPECT_EQ(pair.first, &data);
    EXPECT_EQ(pair.second, Word(7));
    NFactoryEntry* entry = GetFactoryEntry(node, b, 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "b");
    // A lone entry ends its chain, and before the first creation it has neither a last object nor
    // a valid reference.
    EXPECT_EQ(entry->next, nullptr);
    EXPECT_EQ(entry->lastObject, nullptr);
    EXPECT_FALSE(entry->lastObjectReference.IsValid());

    EXPECT_FALSE(GetFactoryFlag(node, FindFactoryName(node, "a"), 0));
    // From here each index is put out of range in turn: the name position, the chain position and,
    // further down, the node. All answer null.
    EXPECT_EQ(GetFactoryEntry(node, 3, 0), nullptr);
    EXPECT_EQ(GetFactoryEntry(node, b, 1), nullptr);
    EXPECT_EQ(GetFactoryDescription(node, b, 1), nullptr);
    EXPECT_EQ(GetFactoryText(node, -1, 0), nullptr);
    EXPECT_EQ(GetFactoryLibraryName(2, 0, 0), nullptr);
    EXPECT_EQ(GetFactoryName(node, 3), nullptr);
}

// The target has two entries and the link takes the creator of the first. Path and name are given
// in capitals and still match.
TEST_F(NFactoryTreeTest, LinkTakesTheCreatorOfTheFirstExistingEntry) {
    ASSERT_EQ(RegisterFactory("io", "zyn", "first", CreateObjectA, true, "", NFactoryPair{}), 0);
    ASSERT_EQ(Register("io", "zyn", "second", CreateObjectB), 0);
    ASSERT_EQ(
        RegisterFactoryLink("alias/io", "fbz", "linked", "IO", "ZYN", "link text", NFactoryPair{Word(4)}), 0);
    // A link to an absent name still registers with 0. It shows only later, as a null creator.
    ASSERT_EQ(RegisterFactoryLink("alias/io", "none", "dangling", "io", "absent", "", NFactoryPair{}), 0);
    int node = FindFactoryPath("alias/io");
    int linked = FindFactoryName(node, "fbz");
    EXPECT_EQ(GetFactoryCreator(node, linked, 0), &CreateObjectA);
    // The target was registered with a true flag, but the link reads false: it takes over the
    // creator, not the flag.
    EXPECT_FALSE(GetFactoryFlag(node, linked, 0));
    EXPECT_STREQ(GetFactoryText(node, linked, 0), "link text");
    EXPECT_EQ(GetFactoryPair(node, linked, 0).first, Word(4));
    EXPECT_EQ(CreateAndDestroy("alias/io", "fbz", 0), "A 1 2 3");

    EXPECT_EQ(GetFactoryCreator(node, FindFactoryName(node, "none"), 0), nullptr);
    EXPECT_EQ(CreateAndDestroy("alias/io", "none", 0), "null") << "no creator: nothing is called";
}

TEST_F(NFactoryTreeTest, CreationKeepsTheLastObjectAndAWeakReferenceToIt) {
    ASSERT_EQ(Register("", "zyn", "object"), 0);
    NPlug* first = CreateObjectByName("", "zyn", Word(10), Word(20), Word(30), 0);
    ASSERT_NE(first, nullptr);
    NPlug* second = CreateObjectByName("", "ZYN", nullptr, nullptr, nullptr, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(creations, (std::vector<std::string>{"A 10 20 30", "A 0 0 0"}));
    NFactoryEntry* entry = GetFactoryEntry(FindFactoryPath(""), 0, 0);
    ASSERT_NE(entry, nullptr);
    // Both creations went through the same entry, which remembers only the later one.
    EXPECT_EQ(entry->lastObject, second);
    EXPECT_EQ(entry->lastObjectReference, NPlugReference(second));
    EXPECT_EQ(entry->lastObjectReference.GetPlug(), second);

    // The first object is no longer the one referred to, so its end leaves the reference valid.
    first->Destroy();
    EXPECT_TRUE(entry->lastObjectReference.IsValid());
    second->Destroy();
    EXPECT_FALSE(entry->lastObjectReference.IsValid()) << "the weak reference sees the object go";
    EXPECT_EQ(entry->lastObjectReference.GetPlug(), nullptr);
}

TEST_F(NFactoryTreeTest, ResultWithoutObjectInterfaceClearsTheWeakReference) {
    ASSERT_EQ(Register("", "obj", "object", CreateObjectA), 0);
    // The three creators form one chain under the same name, so that positions 0, 1 and 2 choose
    // an object, a plain plug and no result.
    ASSERT_EQ(Register("", "obj", "plug", CreatePlainPlug), 0);
    ASSERT_EQ(Register("", "obj", "nothing", CreateNothing), 0);
    int node = FindFactoryPath("");
    NPlug* object = CreateObjectByName("", "obj", nullptr, nullptr, nullptr, 0);
    ASSERT_NE(object, nullptr);
    NPlug* plug = CreateObjectByName("", "obj", nullptr, nullptr, nullptr, 1);
    ASSERT_NE(plug, nullptr);
    NFactoryEntry* plugEntry = GetFactoryEntry(node, 0, 1);
    // The plain pointer takes any plug, while the weak reference stays empty for one that is not
    // an object.
    EXPECT_EQ(plugEntry->lastObject, plug);
    EXPECT_EQ(plugEntry->lastObjectReference, NPlugReference()) << "a plain plug is no object";

    EXPECT_EQ(CreateObjectByName("", "obj", nullptr, nullptr, nullptr, 2), nullptr);
    NFactoryEntry* nothingEntry = GetFactoryEntry(node, 0, 2);
    EXPECT_EQ(nothingEntry->lastObject, nullptr);
    EXPECT_FALSE(nothingEntry->lastObjectReference.IsValid());
    // The third entry shows that the creator did run and that the null came from it.
    EXPECT_EQ(creations, (std::vector<std::string>{"A 0 0 0", "plug", "nothing"}));
    DestroyAll(object, plug);
}

TEST_F(NFactoryTreeTest, CreatorMayUnregisterItsOwnEntry) {
    ASSERT_EQ(Register("", "self", "once", CreateAndUnregister), 0);
    NPlug* made = CreateObjectByName("", "self", nullptr, nullptr, nullptr, 0);
    ASSERT_NE(made, nullptr);
    // The entry was the only one under its name, and the name the only one in its node, so both
    // went with it. The object made during that call is unaffected.
    EXPECT_EQ(FindFactoryPath(""), -1);
    EXPECT_EQ(CreateObjectByName("", "self", nullptr, nullptr, nullptr, 0), nullptr);
    made->Destroy();
}

TEST_F(NFactoryTreeTest, ShutdownEmptiesTheTreeAndAllowsANewOne) {
    ASSERT_EQ(Register("a/b", "x", "before"), 0);
    EXPECT_EQ(ShutdownFactories(), 0);
    EXPECT_EQ(FindFactoryPath("a"), -1);
    EXPECT_EQ(CreateAndDestroy("a/b", "x", 0), "null");
    // The first registration after a shutdown starts a new tree, so c gets position 0 and no node
    // of the old tree is left behind it.
    ASSERT_EQ(Register("c", "x", "after"), 0);
    EXPECT_STREQ(GetFactoryPath(0), "c");
    EXPECT_EQ(GetFactoryPath(1), nullptr);
}

} // namespace
