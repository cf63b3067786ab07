// The skeleton operations the import offers beside its run: branching bones split into copies, limb types
// and lengths, skin clusters shared with the copies and turned by the destination post-rotation, pivot
// states, and skeleton nodes turned toward their first child with the children held in place.
#include "importfixture.h"

#include "foundation/transformmatrix.h"

using namespace zyn;
using namespace zyn::zyntest;

namespace {

// Lists the direct children only, in child order, so a comparison with an expected list checks the
// order and the count as well as the names.
std::vector<std::string> SkeletonChildNames(NZynNode* node) {
    std::vector<std::string> names;
    for (int i = 0; i < node->GetChildCount(); ++i) {
        names.push_back(node->GetChild(i)->GetName());
    }
    return names;
}

TEST_F(ImportTest, BranchingBonesAreSplitIntoCopiesWithOneChildEach) {
    NZynNode* pelvis = boneNode("Pelvis", nullptr, NZynSkeleton::SkeletonRoot);
    NZynNode* hip = boneNode("Hip", pelvis);
    boneNode("Left", hip);
    boneNode("Right", hip);
    boneNode("Tail", hip);
    nullNode("Hip_1"); // a name taken: the second copy takes the next number
    importer.SplitBranchingBones(root(), manager());
    // Hip has three children, so two copies join it under Pelvis. Hip_0 takes Left and Hip_2 takes
    // Right, while the original keeps the last child, Tail.
    EXPECT_EQ(SkeletonChildNames(pelvis),
              (std::vector<std::string>{"Model::Hip", "Model::Hip_0", "Model::Hip_2"}));
    EXPECT_EQ(SkeletonChildNames(hip), (std::vector<std::string>{"Model::Tail"}));
    EXPECT_EQ(SkeletonChildNames(pelvis->GetChild(1)), (std::vector<std::string>{"Model::Left"}));
    EXPECT_EQ(SkeletonChildNames(pelvis->GetChild(2)), (std::vector<std::string>{"Model::Right"}));
    // A copy must carry a skeleton attribute of its own node, or it would be a plain node in the
    // chain.
    ASSERT_NE(pelvis->GetChild(1)->GetNodeAttribute(), nullptr);
    EXPECT_EQ(pelvis->GetChild(1)->GetNodeAttribute()->GetAttributeType(), AttributeTypeSkeleton);
}

TEST_F(ImportTest, LimbTypesTakeTheirFirstChildsOffset) {
    NZynNode* top = nullNode("Top");
    // The two bones start with different skeleton types, and both must end as SkeletonLimb.
    NZynNode* hip = boneNode("Hip", top, NZynSkeleton::SkeletonRoot);
    NZynNode* knee = boneNode("Knee", hip, NZynSkeleton::SkeletonLimbNode);
    knee->SetDefaultT(NZynVector4(3, 4, 0, 0));
    importer.SetLimbTypes(root());
    // The length is the distance to the first child: Knee lies at (3, 4, 0) from Hip, so Hip gets
    // sqrt(9 + 16) = 5. Knee has no child and gets 0.
    for (auto [node, length] : {std::pair{hip, 5.0}, {knee, 0.0}}) {
        auto* skeleton = static_cast<NZynSkeleton*>(node->GetNodeAttribute());
        ASSERT_NE(skeleton, nullptr);
        // The attribute must also lead back to the node that holds it.
        EXPECT_EQ(node->GetNodeAttribute()->GetNode(), node);
        EXPECT_EQ(skeleton->GetSkeletonType(), NZynSkeleton::SkeletonLimb) << node->GetName();
        EXPECT_DOUBLE_EQ(skeleton->GetLimbLength(), length) << node->GetName();
    }
}

TEST_F(ImportTest, RebindSkinsSharesTheWeightsOfSplitBones) {
    NZynNode* mesh = meshNode("Body");
    NZynNode* pelvis = boneNode("Pelvis", mesh, NZynSkeleton::SkeletonRoot);
    NZynNode* hip = boneNode("Hip", pelvis);
    boneNode("Left", hip);
    boneNode("Right", hip);
    hip->SetPostRotation(1, NZynVector4(0, 0, 90, 0));
    NZynCluster* skin = cluster(mesh, hip, {1, 2, 3, 0}, {0, 0, 0, 0});
    skin->AddControlPointIndex(4, 0.8);
    skin->AddControlPointIndex(7, 0.5);
    skin->SetLinkMode(2);
    // The split has to come first, because the rebinding shares the weights with the copies it
    // made. Here Hip keeps Right and one copy, the second child of Pelvis, takes Left.
    importer.SplitBranchingBones(root(), manager());
    importer.RebindSkins(root(), manager());
    auto* geometry = static_cast<NZynGeometry*>(mesh->GetNodeAttribute());
    ASSERT_EQ(geometry->GetClusterCount(), 2);
    NZynCluster* twin = geometry->GetCluster(1);
    EXPECT_EQ(twin->GetLink(), pelvis->GetChild(1));
    EXPECT_EQ(twin->GetLinkMode(), 2);
    // The original cluster is reduced as well as the new one filled. With two bones sharing, each
    // weight is halved, 0.8 to 0.4 and 0.5 to 0.25, so the sum per point stays the same, and the
    // point indices keep their order.
    for (NZynCluster* c : {skin, twin}) {
        ASSERT_EQ(c->GetControlPointIndicesCount(), 2);
        EXPECT_EQ(c->GetControlPointIndices()[1], 7);
        EXPECT_DOUBLE_EQ(c->GetControlPointWeights()[0], 0.4);
        EXPECT_DOUBLE_EQ(c->GetControlPointWeights()[1], 0.25);
    }
    // The 90 about Z is the post-rotation set on Hip above, under index 1, the destination pivot
    // set.
    const NZynVector4 r = skin->GetTransformLinkRotation();
    EXPECT_NEAR(r[2], 90, 1e-9);
    EXPECT_TRUE(twin->GetTransformLinkMatrix() == skin->GetTransformLinkMatrix());
}

TEST_F(ImportTest, PivotStatesOfASubtree) {
    NZynNode* top = nullNode("Top");
    NZynNode* below = nullNode("Below", top);
    // Both setters leave the destination state at 1 and differ only in the source state. The
    // second case runs on the nodes the first has already changed, so its setter must overwrite
    // the source 0 with 1.
    const struct {
        void (SceneImporter::*set)(NZynNode*);
        int source;
    } cases[] = {{&SceneImporter::SetPivotStatesActiveReference, 0},
                 {&SceneImporter::SetPivotStatesReference, 1}};
    for (const auto& c : cases) {
        (importer.*c.set)(top);
        for (NZynNode* node : {top, below}) {
            // Starting at -1, which no case expects, makes a state that was never written fail the
            // checks.
            int source = -1, destination = -1;
            node->GetPivotState(0, source);
            node->GetPivotState(1, destination);
            EXPECT_EQ(source, c.source);
            EXPECT_EQ(destination, 1);
        }
    }
}

TEST_F(ImportTest, SkeletonNodesTurnTowardTheirFirstChildAndTheChildrenStayInPlace) {
    NZynNode* hip = boneNode("Hip", nullptr, NZynSkeleton::SkeletonRoot);
    hip->SetDefaultT(NZynVector4(1, 2, 3, 0));
    hip->SetDefaultR(NZynVector4(10, 0, 0, 0));
    NZynNode* knee = boneNode("Knee", hip);
    knee->SetDefaultT(NZynVector4(0, 5, 0, 0));
    knee->SetDefaultR(NZynVector4(0, 20, 0, 0));
    NZynNode* side = nullNode("Side", hip);
    side->SetDefaultT(NZynVector4(0, 0, 2, 0));
    // Multiplies each ancestor's local matrix on the left while walking up, so the result is root
    // * ... * node, built from the default values alone.
    auto globalOf = [](NZynNode* node) {
        NZynMatrix m;
        for (NZynNode* n = node; n != nullptr; n = n->GetParent()) {
            NZynVector4 t(0, 0, 0, 0), r(0, 0, 0, 0), s(1, 1, 1, 0);
            n->GetDefaultT(t);
            n->GetDefaultR(r);
            n->GetDefaultS(s);
            m = NZynMatrix(t, r, s) * m;
        }
        return m;
    };
    // Taken before the call, since turning Hip changes the default values these matrices are built
    // from.
    const NZynMatrix kneeBefore = globalOf(knee);
    const NZynMatrix sideBefore = globalOf(side);
    importer.OrientSkeletonsToChildren(root());
    NZynVector4 t(0, 0, 0, 0);
    knee->GetDefaultT(t);
    // Hip's X axis now points at Knee, so the offset (0, 5, 0) becomes (5, 0, 0) with its length
    // kept.
    EXPECT_NEAR(t[0], 5, 1e-6);
    EXPECT_NEAR(t[1], 0, 1e-6);
    EXPECT_NEAR(t[2], 0, 1e-6);
    EXPECT_TRUE(globalOf(knee) == kneeBefore);
    // Side has no say in the direction, being the second child, but its local values must still
    // make up for the turn of Hip.
    EXPECT_TRUE(globalOf(side) == sideBefore);
}

} // namespace
