// Written files of scenes whose nodes are of a derived type (as a host's own nodes are) and were given takes
// while their "Default" take was never reached: the bytes are those of the same scene whose "Default" takes
// were reached before the takes were added.
#include "attributes/camera.h"
#include "objectmodel/propertyhandle.h"
#include "writerzyn6fixture.h"

namespace {

class TakeWriteNode : public NZynNode {
public:
    using NZynNode::NZynNode;
};

class TakeWriteManager : public NZynObjectManager {
public:
    NZynNode* NewNode(const char* name) override { return new TakeWriteNode(this, name); }
};

class TakeWriteTest : public WriterTest {
public:
    void SetUp() override {
        StartIoLayer();
        options = NStreamOptionsZyn::Create();
    }

    // The scene written: nodes given two takes, some keyed, some written after the takes were added, some
    // never looked at, a light and a camera among them.
    Bytes WriteScene(bool reachFirst) {
        manager = new TakeWriteManager();
        scene = manager->CreateScene();
        std::vector<NZynNode*> nodes;
        for (const char* name : {"Keyed", "Untouched", "Moved", "Shown", "Light", "Camera", "Child"}) {
            nodes.push_back(AddNode(name, nodes.size() == 6 ? nodes[0] : nullptr));
        }
        nodes[0]->FindPropertyHandleByName("Lcl Translation")->Set(1.0, 2.0, 3.0);
        nodes[2]->FindPropertyHandleByName("Lcl Rotation")->Set(0.0, 30.0, 0.0);
        nodes[4]->SetNodeAttribute(manager->CreateLight());
        nodes[5]->SetNodeAttribute(manager->CreateCamera());
        if (reachFirst) {
            for (NZynNode* node : nodes) {
                node->MakeDefaultTakeTree();
            }
        }
        EXPECT_TRUE(scene->AddTake("Take 001"));
        EXPECT_TRUE(scene->AddTake("Take 002"));
        scene->SetCurrentTake("Take 001");
        NFCurve* keyed = nodes[0]->GetTakeNode(1)->GetTranslationX();
        NFCurveKey key;
        key.Set(NTime(NTime::TicksPerSecond), 4.0f);
        keyed->KeyAdd(NTime(NTime::TicksPerSecond), key);
        nodes[2]->FindPropertyHandleByName("Lcl Rotation")->Set(10.0, 20.0, 30.0);
        nodes[3]->SetVisibility(false);
        nodes[6]->GetTakeNode(2)->GetScalingY()->SetValue(2.0f);
        Bytes image = WriteImage();
        delete manager;
        manager = nullptr;
        return image;
    }
};

TEST_F(TakeWriteTest, TakesCopiedFromNeverReachedDefaultsWriteTheSameBytes) {
    const Bytes reached = WriteScene(true);
    const Bytes waiting = WriteScene(false);
    ASSERT_GT(reached.size(), 1000u);
    EXPECT_TRUE(reached == waiting);
}

} // namespace
