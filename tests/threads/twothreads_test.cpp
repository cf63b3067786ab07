// Two threads, each with its own scene file object, object manager and nodes: each builds nodes, writes
// their property blocks into a file of its own and reads them back into new nodes. Under ThreadSanitizer
// (scripts/test's tsan stage) any shared table that one thread changes while the other reads is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/filebytes.h"
#include "objectmodel/property.h"
#include "objectmodel/sdk.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "sceneio/iostart.h"
#include "sceneio/objectstore.h"

using namespace zyn;

namespace {

constexpr int NodeCount = 40;

// The value texts of every property of a node's holder, in order.
std::vector<std::string> ValueTexts(NZynNode* node) {
    std::vector<std::string> texts;
    NObject* holder = node->GetProperties();
    for (int i = 0; i < holder->GetPropertyCount(); ++i) {
        NProperty* property = holder->GetProperty(i);
        NString text = property != nullptr ? property->GetValueText() : NString();
        texts.push_back(std::string(property != nullptr ? property->GetName() : "") + "=" +
                        (text.IsValid() ? text.Buffer() : ""));
    }
    return texts;
}

// Builds nodes, writes them into the file, reads them back into new nodes and compares; false on any
// difference or failure.
bool BuildWriteRead(const std::string& path, int seed) {
    NZynObjectManager manager;
    std::vector<NZynNode*> nodes;
    for (int i = 0; i < NodeCount; ++i) {
        NZynNode* node =
            manager.CreateNode(("Node" + std::to_string(seed) + "_" + std::to_string(i)).c_str());
        NProperty* translation = node->GetProperties()->FindProperty("Lcl Translation");
        if (translation != nullptr) {
            double value[3] = {seed + 0.5, i * 2.0, -i * 0.25};
            translation->SetValue(value, nullptr, NTime(0));
        }
        nodes.push_back(node);
    }
    {
        NZynObjectStore store;
        if (!store.CreateExact(NString(path.c_str()), true, false, nullptr)) {
            return false;
        }
        for (NZynNode* node : nodes) {
            store.FieldWriteBegin("Model");
            store.FieldWriteS(node->GetName());
            store.FieldWriteBlockBegin();
            store.WriteObjectProperties(node->GetProperties());
            store.FieldWriteBlockEnd();
            store.FieldWriteEnd();
        }
        if (!store.Close()) {
            return false;
        }
    }
    NZynObjectStore store;
    if (!store.OpenExact(NString(path.c_str()), false, true, nullptr)) {
        return false;
    }
    bool same = true;
    for (int i = 0; i < NodeCount; ++i) {
        if (!store.FieldReadBegin("Model", i) || !store.FieldReadBlockBegin()) {
            return false;
        }
        NZynNode* copy = manager.CreateNode(("Copy" + std::to_string(i)).c_str());
        store.ReadObjectProperties(copy->GetProperties());
        store.FieldReadBlockEnd();
        store.FieldReadEnd();
        same = same && ValueTexts(copy) == ValueTexts(nodes[static_cast<size_t>(i)]);
    }
    store.Close();
    return same;
}

TEST(TwoThreadsTest, EachThreadWritesAndReadsItsOwnScene) {
    ASSERT_TRUE(InitializeSdk());
    StartIoLayer();
    TempFolder folder;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                std::string path = folder.File("scene" + std::to_string(t) + ".zyn");
                if (!BuildWriteRead(path, t)) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    ShutdownSdk();
}

} // namespace
