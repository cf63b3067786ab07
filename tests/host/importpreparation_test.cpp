// The import's scene preparation and warnings: layer names, the axis-conversion root in its four cases, the
// scaling check, the collected clusters and mesh nodes, the warnings shown whole or in pieces, and the
// Layout command sender's formatting.
#include "importfixture.h"

#include "animation/fcurve.h"
#include "foundation/transformmatrix.h"
#include "plugin/layoutcommands.h"
#include "scene/takenode.h"

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

using namespace zyn;
using namespace zyn::zyntest;

namespace {

NZynVector4 DefaultR(NZynNode* node) {
    NZynVector4 r(0, 0, 0, 0);
    node->GetDefaultR(r);
    return r;
}

// Compares the first three components, to within 1e-9. The fourth is left out, so the expected
// vectors in these tests can carry 0 there.
void ExpectVector(const NZynVector4& actual, const NZynVector4& expected, const char* what) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << what << " " << i;
    }
}

// The names come in child order and as GetName gives them, so the expected lists below hold the
// "Model::" prefix and check the order as well as the names.
std::vector<std::string> ImportChildNames(NZynNode* node) {
    std::vector<std::string> names;
    for (int i = 0; i < node->GetChildCount(); ++i) {
        names.push_back(node->GetChild(i)->GetName());
    }
    return names;
}

// Expected names are exact. A closing "[layer]" becomes ":layer", and an earlier "a:" before the
// name is dropped, so "a:b [c]" gives "b:c". An unclosed bracket, an empty layer or an empty name
// leaves the text as it was. A doubled type prefix loses one copy. Tab, CR, LF and DEL become one
// underscore apiece, so "CR\rLF\n\x7f" ends in two.
TEST_F(ImportTest, NormalizeNamesMakesLayerNames) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {{"Model::Car [Body]", "Model::Car:Body"}, {"Model::a:b [c]", "Model::b:c"},
                 {"Model::x [y", "Model::x [y"},           {"Model::Car []", "Model::Car []"},
                 {"Model:: [Body]", "Model:: [Body]"},     {"Model::Model::Wheel", "Model::Wheel"},
                 {"Model:::a [b]", "Model:::a:b"},         {"Model::Tab\there", "Model::Tab_here"},
                 {"Model::CR\rLF\n\x7f", "Model::CR_LF__"}};
    std::vector<NZynNode*> nodes;
    NZynNode* parent = nullptr;
    for (const auto& c : cases) {
        nodes.push_back(nullNode("Placeholder", parent));
        nodes.back()->SetName(c.name);
        parent = nodes.back(); // a chain: the walk reaches every depth
    }
    // The mesh hangs below the last node of the chain, so its texture and material are reached
    // only if the walk gets to the bottom and goes on into the geometry.
    NZynNode* mesh = meshNode("Mesh", parent);
    auto* geometry = static_cast<NZynGeometry*>(mesh->GetNodeAttribute());
    NZynTexture* texture = manager()->CreateTexture("Wood");
    // The doubled prefix must shrink to one, while the material's single "Material::" prefix must
    // survive the same pass.
    texture->SetName("Texture::Texture::Wood");
    NZynMaterial* material = manager()->CreateMaterial("Steel");
    ASSERT_GE(geometry->AddTexture(texture, 0), 0);
    ASSERT_GE(geometry->AddMaterial(material, 0), 0);
    importer.NormalizeNames(root());
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_STREQ(nodes[i]->GetName(), cases[i].expected) << i;
    }
    EXPECT_STREQ(texture->GetName(), "Texture::Wood");
    EXPECT_STREQ(material->GetName(), "Material::Steel");
}

TEST_F(ImportTest, OneTopNodeGetsTheRotatedWrapper) {
    NZynNode* box = nullNode("Box");
    importer.PrepareRoot(root());
    ASSERT_EQ(ImportChildNames(root()), (std::vector<std::string>{"Model::Zyn_Root"}));
    NZynNode* wrapper = root()->GetChild(0);
    ExpectVector(DefaultR(wrapper), {90, 0, -90, 0}, "wrapper");
    EXPECT_EQ(box->GetParent(), wrapper);
}

// A lone top node with one of the two export root names and the export's rotation is dissolved:
// its children move to the top and no new wrapper is made. Both conditions matter, as the next
// test shows with the same name and another rotation.
TEST_F(ImportTest, AFileOfThisPluginLosesItsExportRoot) {
    for (const char* name : {"_ZYN_Root_", "Zyn_Root"}) {
        SCOPED_TRACE(name);
        NZynNode* exported = nullNode(name);
        // The 1e-7 stands for rounding in a stored file, so the rotation has to be matched with a
        // tolerance. With angles applied about X, then Y, then Z, (-90, 90, 0) undoes the new
        // wrapper's (90, 0, -90): that one takes (1, 2, 3) to (-3, -1, 2), and this one takes it
        // back.
        exported->SetDefaultR(NZynVector4(-90, 90, 1e-7, 0));
        nullNode("A", exported);
        nullNode("B", exported);
        importer.PrepareRoot(root());
        EXPECT_EQ(ImportChildNames(root()), (std::vector<std::string>{"Model::A", "Model::B"}));
        // Empties the root so that the second name also starts as the lone top node. Leftover
        // children would lead into the case of several top nodes.
        while (root()->GetChildCount() > 0) {
            root()->RemoveChild(root()->GetChild(0));
        }
    }
}

// A lone "Zyn_Root" with some other rotation is kept as the same node, not wrapped again. The axis
// change goes into its own translation and rotation instead, so its child must end up where a
// rotated parent above the wrapper would have put it.
TEST_F(ImportTest, AnotherWrapperTakesTheAxisChange) {
    NZynNode* wrapper = nullNode("Zyn_Root");
    const NZynVector4 t(1, 2, 3, 0), r(10, 20, 30, 0), s(1, 2, 3, 0);
    wrapper->SetDefaultT(t);
    wrapper->SetDefaultR(r);
    wrapper->SetDefaultS(s);
    NZynNode* child = nullNode("Child", wrapper);
    child->SetDefaultT(NZynVector4(5, -4, 7, 0));
    // What the child's global transform would be with the wrapper under a rotated root.
    NZynMatrix expected = NZynMatrix(NZynVector4(5, -4, 7, 0), {0, 0, 0, 0}, {1, 1, 1, 0});
    // The rightmost factor acts first: the child's own transform, then the wrapper's, then the
    // axis rotation on the next line. Swapping the last two would leave the wrapper's translation
    // unturned.
    expected = NZynMatrix(t, r, s) * expected;
    expected = NZynMatrix({0, 0, 0, 0}, {90, 0, -90, 0}, {1, 1, 1, 0}) * expected;
    importer.PrepareRoot(root());
    ASSERT_EQ(ImportChildNames(root()), (std::vector<std::string>{"Model::Zyn_Root"}));
    EXPECT_EQ(root()->GetChild(0), wrapper);
    NZynVector4 t2(0, 0, 0, 0), r2(0, 0, 0, 0), s2(0, 0, 0, 0);
    wrapper->GetDefaultT(t2);
    wrapper->GetDefaultR(r2);
    wrapper->GetDefaultS(s2);
    // The values read back are compared as a composed matrix, since different angle triples can
    // describe the same rotation. The non-uniform scale (1, 2, 3) does no harm here: a rotation
    // multiplied on the left merges into the wrapper's rotation and leaves its scale alone.
    const NZynMatrix global =
        NZynMatrix(t2, r2, s2) * NZynMatrix(NZynVector4(5, -4, 7, 0), {0, 0, 0, 0}, {1, 1, 1, 0});
    EXPECT_TRUE(global == expected);
    // The axis change is applied after the wrapper's own transform: its translation turns too.
    ExpectVector(t2, NZynMatrix({0, 0, 0, 0}, {90, 0, -90, 0}, {1, 1, 1, 0}).MultT(t), "translation");
}

// With several top nodes, a camera that has a target stays directly under the root, while its
// target goes into the new wrapper and turns with it. The camera's own position must therefore be
// turned separately, or the two would no longer match.
TEST_F(ImportTest, SeveralTopNodesWithATargetedCamera) {
    NZynNode* box = nullNode("Box");
    NZynNode* camera = cameraNode("Cam");
    NZynNode* aim = nullNode("Aim");
    ASSERT_TRUE(camera->SetTarget(aim));
    camera->SetDefaultT(NZynVector4(1, 2, 3, 0));
    NZynNode* exported = nullNode("_ZYN_Root_");
    exported->SetDefaultR(NZynVector4(-90, 90, 0, 0));
    nullNode("Inner", exported);
    NZynNode* other = nullNode("Zyn_Root"); // a name clash with the new wrapper, not the export's rotation
    importer.PrepareRoot(root());
    EXPECT_EQ(ImportChildNames(root()),
              (std::vector<std::string>{"Model::Cam", "Model::Inner", "Model::Zyn_Root"}));
    NZynNode* wrapper = root()->GetChild(2);
    ExpectVector(DefaultR(wrapper), {90, 0, -90, 0}, "wrapper");
    // The old "Zyn_Root" is renamed before it is wrapped, which leaves the plain name to the new
    // wrapper. The children keep the order they had at the top.
    EXPECT_EQ(ImportChildNames(wrapper),
              (std::vector<std::string>{"Model::Box", "Model::Aim", "Model::Zyn_Root_ncl1_1"}));
    EXPECT_EQ(box->GetParent(), wrapper);
    EXPECT_EQ(other->GetParent(), wrapper);
    // The camera's path turned as the wrapper would have turned it.
    NZynTakeNode* take = camera->GetCurrentTakeNode();
    ASSERT_NE(take, nullptr);
    const NZynVector4 turned = NZynMatrix({0, 0, 0, 0}, {90, 0, -90, 0}, {1, 1, 1, 0}).MultT({1, 2, 3, 0});
    NZynVector4 t(0, 0, 0, 0);
    camera->GetDefaultT(t);
    ExpectVector(t, turned, "camera");
}

// Many top nodes of every kind, in one pass: targeted cameras stay in front in their order, the export roots'
// children follow root by root in their order, the new wrapper comes last and holds the rest in their order,
// the other wrappers renamed as met.
TEST_F(ImportTest, SeveralTopNodesOfEveryKindKeepTheirOrder) {
    std::vector<std::string> wrapped;
    std::vector<std::string> atTop;
    std::vector<std::string> lifted;
    NZynNode* aim = nullptr;
    NZynNode* clash = nullptr;
    for (int i = 0; i < 120; ++i) {
        const std::string name = "N" + std::to_string(i);
        // Each remainder comes up 20 times in 120. That makes 20 cameras and 20 export roots. The
        // other 80 nodes, the clash among them, belong in the wrapper.
        switch (i % 6) {
        case 1: {
            NZynNode* camera = cameraNode(name.c_str());
            // The target already exists here: index 0 takes the default branch and sets it before
            // index 1 makes the first camera.
            ASSERT_TRUE(camera->SetTarget(aim));
            atTop.push_back("Model::" + name);
            break;
        }
        case 3: {
            // An export root with children of its own, lifted to the top in their order.
            NZynNode* exported = nullNode(i % 12 == 3 ? "_ZYN_Root_" : "Zyn_Root");
            exported->SetDefaultR(NZynVector4(-90, 90, 0, 0));
            // The index is odd in this branch, so the count alternates between 4 (i = 3) and 2 (i
            // = 9), giving 60 lifted children in all. The top level then holds 20 cameras, 60
            // lifted nodes and the wrapper.
            for (int c = 0; c < i % 4 + 1; ++c) {
                const std::string inner = name + "." + std::to_string(c);
                nullNode(inner.c_str(), exported);
                lifted.push_back("Model::" + inner);
            }
            break;
        }
        case 5:
            if (i == 5) {
                clash = nullNode("Zyn_Root"); // not the export's rotation: renamed, then wrapped
                wrapped.push_back("Model::Zyn_Root_ncl1_1");
                break;
            }
            [[fallthrough]];
        default: {
            NZynNode* made = nullNode(name.c_str());
            aim = aim != nullptr ? aim : made;
            wrapped.push_back("Model::" + name);
            break;
        }
        }
    }
    importer.PrepareRoot(root());
    std::vector<std::string> expected = atTop;
    expected.insert(expected.end(), lifted.begin(), lifted.end());
    expected.push_back("Model::Zyn_Root");
    ASSERT_EQ(ImportChildNames(root()), expected);
    NZynNode* wrapper = root()->GetChild(root()->GetChildCount() - 1);
    ExpectVector(DefaultR(wrapper), {90, 0, -90, 0}, "wrapper");
    EXPECT_EQ(ImportChildNames(wrapper), wrapped);
    EXPECT_EQ(clash->GetParent(), wrapper);
    EXPECT_EQ(aim->GetParent(), wrapper);
}

// Both parents are scaled non-uniformly, by (1, 2, 1) and (1, 3, 1), but only the first has a
// child of inherit type 0. The exact text proves that the second parent, whose child has type 1,
// adds nothing.
TEST_F(ImportTest, CheckScalingWarnsOfNonUniformParentsWithRrSsChildren) {
    NZynNode* parent = nullNode("Stretch");
    NZynNode* child = nullNode("Child", parent);
    child->SetInheritType(0);
    NZynNode* plain = nullNode("Plain");
    NZynNode* plainChild = nullNode("PlainChild", plain);
    plainChild->SetInheritType(1);
    ASSERT_TRUE(importer.GetScene()->AddTake("Walk"));
    ASSERT_TRUE(importer.GetScene()->SetCurrentTake("Walk"));
    parent->SetDefaultS(NZynVector4(1, 2, 1, 0));
    plain->SetDefaultS(NZynVector4(1, 3, 1, 0));
    importer.CheckScaling(root());
    EXPECT_STREQ(
        importer.scalingWarnings.Buffer(),
        "Node Model::Stretch has a Non-uniform scale and one or more child that have a RrSs-type scaling "
        "which is not supported by Lightwave.\n Some shearing that was not present in Gestalia may "
        "appear on a child.\n");
}

// The tree is A > Bone > B beside C > N, so depth-first order is A, B, C, N. The nurb's cluster is
// collected like the meshes' clusters, but its node is not among the mesh nodes. After the pass a
// cluster's associate model is the node whose geometry holds it.
TEST_F(ImportTest, CollectsClustersAndMeshNodesDepthFirst) {
    NZynNode* a = meshNode("A");
    NZynNode* bone = boneNode("Bone", a);
    NZynNode* b = meshNode("B", bone);
    NZynNode* c = meshNode("C");
    NZynNode* nurb = node("N", manager()->CreateNurb(), c);
    NZynCluster* c1 = cluster(a, bone);
    NZynCluster* c2 = cluster(b, bone);
    NZynCluster* c3 = manager()->CreateCluster();
    static_cast<NZynGeometry*>(nurb->GetNodeAttribute())->AddCluster(c3);
    importer.CollectClusters(root());
    importer.CollectMeshNodes(root());
    EXPECT_EQ(importer.GetSkinClusters(), (std::vector<NZynCluster*>{c1, c2, c3}));
    EXPECT_EQ(c1->GetAssociateModel(), a);
    EXPECT_EQ(c2->GetAssociateModel(), b);
    EXPECT_EQ(c3->GetAssociateModel(), nurb);
    EXPECT_EQ(importer.GetMeshNodes(), (std::vector<NZynNode*>{a, b, c}));
}

TEST_F(ImportTest, WalksStopAtTheDepthLimit) {
    // A chain of meshes deeper than the walks go: the collection ends at the limit instead of the stack.
    NZynNode* parent = nullptr;
    // Three meshes more than the limit: the root's direct child counts as the first level, so
    // exactly MaxTreeDepth nodes are collected and the last three are left out.
    for (int i = 0; i < SceneImporter::MaxTreeDepth + 3; ++i) {
        parent = meshNode("M", parent);
    }
    importer.CollectMeshNodes(root());
    EXPECT_EQ(importer.GetMeshNodes().size(), size_t(SceneImporter::MaxTreeDepth));
}

// n lines "line k" joined by newlines, the last one followed by one too.
NString WarningLines(int count) {
    NString text;
    for (int i = 1; i <= count; ++i) {
        text += "line ";
        text += i;
        text += "\n";
    }
    return text;
}

// Bone link and scaling warnings are cut into pieces of 30 lines, whereas the geometry text of the
// same 31 lines is shown whole. The order of the messages is part of the check.
TEST_F(ImportTest, ShowWarningsInOrderWholeOrInPieces) {
    importer.boneLinkWarnings = WarningLines(31);
    importer.geometryWarnings = WarningLines(31);
    importer.cameraTargetWarnings = "camera\n";
    importer.limitWarnings = "limits\n";
    importer.pivotWarnings = "p"; // one character: not shown
    importer.scalingWarnings = WarningLines(61);
    importer.ShowWarnings();
    const std::string bone = WarningLines(31).Buffer();
    const std::string scaling = WarningLines(61).Buffer();
    const size_t thirtieth = bone.find("line 30\n") + 7;
    const size_t sixtieth = scaling.find("line 60\n") + 7;
    EXPECT_EQ(warnings(), (std::vector<std::string>{bone.substr(0, thirtieth), bone.substr(thirtieth), bone,
                                                    "camera\n", "limits\n", scaling.substr(0, thirtieth),
                                                    scaling.substr(thirtieth + 1, sixtieth - thirtieth - 1),
                                                    scaling.substr(sixtieth)}));
}

TEST_F(ImportTest, ANewlineAtTheStartIsNotCounted) {
    NString text("\n");
    text += WarningLines(30);
    importer.pivotWarnings = text;
    importer.ShowWarnings();
    const std::string all = text.Buffer();
    const size_t thirtieth = all.find("line 30\n") + 7;
    EXPECT_EQ(warnings(), (std::vector<std::string>{all.substr(0, thirtieth), "\n"}));
}

// What "%f" prints in the "C" locale.
std::string PrintfFixed(double value) {
    // 1e300 alone needs 308 characters: 301 digits, the point and six decimals.
    char text[512];
    std::snprintf(text, sizeof(text), "%f", value);
    return text;
}

TEST(LayoutCommandSenderTest, NumbersAreFixedPointWithSixDecimalsInAnyLocale) {
    // The small negative value must keep its sign, as "%f" prints -1e-300 as "-0.000000".
    const double values[] = {
        0.0,  -0.0,    1.5,    -2.25,     0.0000005, 0.0000015, 1e-7, 123456789.123456789,
        1e20, -1e-300, 2.5e-6, 0.1234565, 1e300,     33.3333333};
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because later setlocale calls may overwrite the string the pointer refers
    // to.
    const std::string saved = previous != nullptr ? previous : "C";
    for (double value : values) {
        std::string text;
        LayoutCommandSender::AppendNumber(text, value);
        EXPECT_EQ(text, PrintfFixed(value)) << value;
    }
    // A locale with a decimal comma, when the machine has one: the text keeps its point.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"}) {
        // A locale that is not installed gives null and changes nothing. The first one found is
        // enough, and with none the check is skipped.
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            std::string text;
            LayoutCommandSender::AppendNumber(text, 1.5);
            EXPECT_EQ(text, "1.500000") << name;
            break;
        }
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    std::string ids;
    // Item ids are lowercase hexadecimal without prefix or padding, so 1 stays "1".
    LayoutCommandSender::AppendItem(ids, 0xAB0000F0);
    ids += ' ';
    LayoutCommandSender::AppendItem(ids, 1);
    EXPECT_EQ(ids, "ab0000f0 1");
}

// A command is one line of text, so an argument with CR, LF or NUL is refused: the call returns
// false, nothing is sent, and a warning shows the command with an underscore in place of the
// character.
TEST_F(ImportTest, TheSenderRefusesLineEnds) {
    LayoutCommandSender& sender = importer.GetCommands();
    EXPECT_TRUE(sender.SendName("AddNull", "Plain"));
    EXPECT_FALSE(sender.SendName("AddNull", "Cr\rHere"));
    EXPECT_FALSE(sender.SendNames("ApplyServer", "A", "B\n"));
    // The explicit length of 5 keeps the NUL and the "x" after it. Built from the literal alone,
    // the view would end at "Nul" and be accepted.
    EXPECT_FALSE(sender.SendName("AddNull", std::string_view("Nul\0x", 5)));
    EXPECT_TRUE(sender.SendNumber("GridSize", 2.5));
    EXPECT_TRUE(sender.SendItem("SelectItem", 0xAB000010));
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("AddNull Plain"), ok("GridSize 2.500000"),
                                                    ok("SelectItem ab000010")}));
    EXPECT_EQ(warnings(), (std::vector<std::string>{std::string(CommandLineEndWarning) + "AddNull Cr_Here",
                                                    std::string(CommandLineEndWarning) + "ApplyServer A B_",
                                                    std::string(CommandLineEndWarning) + "AddNull Nul_x"}));
}

} // namespace
