// Tests of the scene reader: the layout choice, the read options with the summary (found, built in memory,
// rewritten on request, refused where the file cannot take it), take files, the password, the objects and
// connections of the version-6 layout, the models and name resolution of the version-5 layout, and damaged
// and hostile files (every prefix of each seed, cycles, names that reach outside the scene's folder).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/genericnode.h"
#include "attributes/null.h"
#include "common/sceneequality.h"
#include "foundation/eventhub.h"
#include "objectmodel/datatype.h"
#include "objectmodel/object.h"
#include "objectmodel/property.h"
#include "scene/sceneinfo.h"
#include "scene/takeinfo.h"
#include "scene/takenode.h"
#include "scenefilebuilder.h"
#include "sceneio/scenefilecheck.h"
#include "wholeprefix.h"

namespace {

namespace fs = std::filesystem;

// The reader with its layout step open to the tests.
class LayoutReader : public NReaderZyn {
public:
    using NReaderZyn::ApplyPropertiesToDefaultTake;
    using NReaderZyn::ChooseLayout;
    using NReaderZyn::EnsurePropertyHandles;
    using NReaderZyn::NReaderZyn;
    using NReaderZyn::UpdatePropertiesFromCurveDefaults;
};

// Raw tick counts keep time checks exact: the tests write small integers and compare the same
// integers after the read, with no conversion in between.
NTime Ticks(int64_t ticks) {
    return NTime(ticks);
}

// Names of a node's children, in order, without their prefix.
std::vector<std::string> ChildNames(NZynNode* node) {
    // Just the direct children are listed, in index order, so comparing the result with a literal
    // vector checks names, count and order at once. A node stored as "Model::a" appears as "a".
    std::vector<std::string> names;
    for (int i = 0; i < node->GetChildCount(); ++i) {
        names.push_back(node->GetChild(i)->GetNameWithoutPrefix().Buffer());
    }
    return names;
}

// The search starts at the scene's root and goes below its direct children: tests find "b" this
// way although it hangs under "a". Callers that use the result more than once check it for null
// first.
NZynNode* FindNode(NZynScene* scene, const char* name) {
    return scene->GetRootNode()->FindChild(name, true, false);
}

// The version-6 scene used by several tests: three models (a under the root, b and c under a), a generic
// node, a material that "Definitions" does not list, and connections of every kind, damaged ones included.
void WriteVersion6Body(NZynFile& file) {
    // "Model" is listed twice, before and after "GenericNode", so a reader of this body meets a
    // repeated definition. The tests still expect one node per model, which means a repeated type
    // must not read the objects twice.
    Block(file, "Definitions", {}, [&] {
        Field(file, "Version", {100});
        Block(file, "ObjectType", {std::string("Model")}, [&] { Field(file, "Count", {3}); });
        Block(file, "ObjectType", {std::string("GenericNode")}, [&] { Field(file, "Count", {1}); });
        Block(file, "ObjectType", {std::string("Model")}, [&] { Field(file, "Count", {3}); });
    });
    Block(file, "Objects", {}, [&] {
        Block(file, "Model", {std::string("Model::a"), std::string("Null")}, [&] {
            Field(file, "Version", {231});
            Field(file, "MultiLayer", {0});
            Field(file, "MultiTake", {2});
            Field(file, "Hidden", {std::string("True")});
            // The shading is a single character, so it is written between explicit begin and end
            // calls instead of through the Field helper. 'W' here reads back as mode 1, while the
            // 'Q' of model b is no known letter and reads back as 0.
            file.FieldWriteBegin("Shading");
            file.FieldWriteC('W');
            file.FieldWriteEnd();
            Field(file, "Culling", {std::string("CullingOnCW")});
        });
        Block(file, "Model", {std::string("Model::b"), std::string("Null")}, [&] {
            file.FieldWriteBegin("Shading");
            file.FieldWriteC('Q');
            file.FieldWriteEnd();
            Field(file, "Culling", {std::string("CullingOnCCW")});
            Field(file, "Hidden", {std::string("Yes")});
        });
        // An empty block shows what missing fields give: the test expects c to be visible, with
        // shading 0, culling off, multi-layer on and multi-take 0.
        Block(file, "Model", {std::string("Model::c"), std::string("Null")}, [&] {});
        // The generic node's name carries no "Model::" style prefix, and the connections below
        // refer to it in the same bare form, "gen".
        Block(file, "GenericNode", {std::string("gen"), std::string("GenericNode")},
              [&] { Field(file, "Version", {100}); });
        Block(file, "Material", {std::string("Material::m"), std::string("")}, [&] {});
    });
    Block(file, "Connections", {}, [&] {
        // In an "OO" connection the source becomes the child and the destination the parent.
        // "Model::Scene" stands for the scene's root, so the first call below puts a directly
        // under the root.
        auto oo = [&](const char* source, const char* destination) {
            Field(file, "Connect", {std::string("OO"), std::string(source), std::string(destination)});
        };
        // The order matters. The sound connections come first, so b already hangs under a when a
        // later line asks for a under b, and that line really closes a loop. Were it read first,
        // it would be an ordinary connection and the final tree would differ.
        oo("Model::a", "Model::Scene");
        oo("Model::b", "Model::a");
        oo("Model::c", "Model::a");
        // The same pair a second time: the test still expects a's children to be b and c, with c
        // listed once.
        oo("Model::c", "Model::a");
        // A cycle, a self connection, the root as a child, unknown names and a kind that connects nothing.
        oo("Model::a", "Model::b");
        // If this or one of the next two lines were accepted, the checks on the child counts of b
        // and c or on the sources of gen would fail, so each refusal leaves a visible trace in the
        // test.
        oo("Model::b", "Model::b");
        oo("gen", "gen");
        oo("Model::Scene", "Model::c");
        oo("Model::zz", "Model::a");
        oo("Model::a", "Model::zz");
        Field(file, "Connect", {std::string("PO"), std::string("gen"), std::string("Model::c")});
        // An object-to-property connection names the property as a fourth value. It is written
        // twice with equal values, and the test expects one source on the translation of c.
        for (int i = 0; i < 2; ++i) {
            Field(file, "Connect",
                  {std::string("OP"), std::string("gen"), std::string("Model::c"),
                   std::string("Lcl Translation")});
        }
        // Model c has no property of this name. The connection has to be passed over without
        // failing the read, because the test requires Read to return true for this body.
        Field(file, "Connect",
              {std::string("OP"), std::string("gen"), std::string("Model::c"),
               std::string("No Such Property")});
    });
}

// The version and the current take are parameters because the result depends on them. Version 101
// yields scene information and version 100 yields none, though the block is written in both cases.
// A current name that is not among the takes, such as "nope", is reported as the first take,
// "walk".
void WriteSummaryBody(NZynFile& file, int version, const char* current) {
    Block(file, "Summary", {}, [&] {
        Field(file, "Version", {version});
        Field(file, "Template", {1});
        Field(file, "PasswordProtection", {0});
        Block(file, "ContentCount", {}, [&] {
            Field(file, "Version", {std::string("100")});
            // The counts are free-standing numbers. The version-6 body holds no characters and no
            // media, yet 2 and 5 are written here, so a test that reads 2 and 5 back knows that
            // they came from the summary and not from counting the objects.
            Field(file, "Model", {3});
            Field(file, "Device", {0});
            Field(file, "Character", {2});
            Field(file, "Actor", {0});
            Field(file, "Constraint", {2});
            Field(file, "Media", {5});
        });
        Block(file, "SceneInfo", {std::string("SceneInfo::GlobalInfo"), std::string("UserData")}, [&] {
            Field(file, "Type", {std::string("UserData")});
            Field(file, "Version", {100});
            Block(file, "MetaData", {}, [&] {
                Field(file, "Version", {100});
                Field(file, "Title", {std::string("The title")});
                Field(file, "Author", {std::string("Someone")});
            });
        });
        Block(file, "Takes", {}, [&] {
            Field(file, "Version", {101});
            Field(file, "Current", {std::string(current)});
            Block(file, "Take", {std::string("walk")}, [&] {
                Field(file, "Comments", {std::string("slow")});
                // The four time values differ (10 to 20 for the local span, 5 to 25 for the
                // reference span), so a start taken for a stop, or one span taken for the other,
                // shows in the comparison.
                file.FieldWriteBegin("LocalTime");
                file.FieldWriteTimeSpan(Ticks(10), Ticks(20));
                file.FieldWriteEnd();
                file.FieldWriteBegin("ReferenceTime");
                file.FieldWriteTimeSpan(Ticks(5), Ticks(25));
                file.FieldWriteEnd();
            });
            // A take with an empty block still counts: the summary tests expect two takes, the
            // second named "run".
            Block(file, "Take", {std::string("run")}, [&] {});
        });
    });
}

// GoogleTest builds a new fixture object for each test, so tests share neither files nor scenes.
// Passes of a loop inside one test do share them, which is why several loops make a SceneHolder of
// their own or put the file kind into the file name.
class ReaderZynTest : public ::testing::Test {
protected:
    // Writes the file, opens it with a reader and reads its options; the options are the test's.
    std::string Write(const SceneFileRecipe& recipe, const char* name = "scene.zyn") {
        // The checks here are EXPECT and not ASSERT because an ASSERT cannot be used in a function
        // that returns a value. After a failed write the path is still returned, and the caller's
        // own check on opening then stops the test.
        std::string path = folder.File(name);
        EXPECT_TRUE(WriteSceneFile(path, recipe));
        return path;
    }

    // Members are destroyed in reverse order, so the folder outlives the scene holder.
    TempFolder folder;
    SceneHolder holder;
};

// ---- Layout choice ----

TEST_F(ReaderZynTest, LayoutFollowsTheVersionOfSectionZero) {
    // One row gives the file's version, whether it starts with a "Definitions" block, and whether
    // the legacy layout must be chosen.
    struct Case {
        int version;
        bool definitions;
        bool legacy;
    };
    // The rows pin the border at 5800. Below it the layout is legacy even with "Definitions"
    // (5000, 5700), and above it the layout is new even without (5801, 5900). At exactly 5800 the
    // block decides: without it legacy, with it new.
    const Case cases[] = {{4000, false, true},  {5000, true, true},  {5700, true, true},
                          {5800, false, true},  {5800, true, false}, {5801, false, false},
                          {5900, false, false}, {6000, false, false}};
    for (const Case& c : cases) {
        Bytes image = BinaryImage(
            [&](NZynFile& file) {
                if (c.definitions) {
                    Block(file, "Definitions", {}, [&] { Field(file, "Version", {100}); });
                }
                // This field stands in the file whether or not "Definitions" does, so the rows
                // without that block still have content to look at.
                Field(file, "Model", {std::string("Model::x")});
            },
            false, c.version);
        LayoutReader reader(&holder.manager, nullptr);
        ASSERT_TRUE(reader.FileOpenMemory(image.data(), image.size())) << c.version;
        // The flag is first set to the opposite of the expected answer. For the row 5800 with
        // "Definitions" it starts as legacy and has to be cleared, so a ChooseLayout that left the
        // flag alone would fail in each row.
        reader.GetStore()->SetLegacyLayout(!c.legacy);
        reader.ChooseLayout(true);
        EXPECT_EQ(reader.GetStore()->IsLegacyLayout(), c.legacy) << c.version << " " << c.definitions;
        EXPECT_LT(reader.GetStore()->GetCurrentSection(), 0) << "the section chosen for the look is ended";
    }
}

// ---- Version-6 objects and connections ----

TEST_F(ReaderZynTest, Version6ObjectsAndConnectionsInEveryEncoding) {
    // The same body goes through all three encodings and must give the same scene, so the
    // expectations below do not depend on the kind, apart from the format number.
    for (FileKind kind : {FileKind::Binary, FileKind::Ascii, FileKind::Encrypted}) {
        SCOPED_TRACE(FileKindName(kind));
        // A scene and manager of its own for each kind keep the counts of generic nodes and
        // materials from adding up over the passes.
        SceneHolder local;
        SceneFileRecipe recipe;
        recipe.kind = kind;
        recipe.body = WriteVersion6Body;
        std::string path = Write(recipe, (std::string("v6-") + FileKindName(kind) + ".zyn").c_str());
        NReaderZyn reader(&local.manager, nullptr);
        ASSERT_TRUE(reader.OpenInput(path.c_str())) << reader.GetLastErrorString();
        // The format numbers are 0 for ASCII, 1 for binary and 2 for encrypted.
        EXPECT_EQ(reader.GetFileFormat(), kind == FileKind::Binary ? 1 : kind == FileKind::Ascii ? 0 : 2);
        // The caller owns the returned options, hence the unique_ptr. The recipe has no summary,
        // so the argument has to be true: with false the reader gives null for such a file, as the
        // tests on missing summaries show.
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
        ASSERT_NE(read, nullptr);
        auto options = AllFlagsOptions(read.get());
        ASSERT_TRUE(reader.Read(local.scene, options.get())) << reader.GetLastErrorString();

        NZynNode* root = local.scene->GetRootNode();
        // One child under the root means that b and c moved below a, and that the connections with
        // the unknown name "Model::zz" made no extra node.
        EXPECT_EQ(ChildNames(root), std::vector<std::string>({"a"}));
        NZynNode* a = FindNode(local.scene, "a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(ChildNames(a), std::vector<std::string>({"b", "c"}));
        NZynNode* b = FindNode(local.scene, "b");
        NZynNode* c = FindNode(local.scene, "c");
        ASSERT_NE(b, nullptr);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(b->GetChildCount(), 0) << "a cycle, a self connection and the root as child are refused";
        EXPECT_EQ(c->GetChildCount(), 0);

        EXPECT_FALSE(a->GetVisibility());
        EXPECT_EQ(a->GetShadingMode(), 1);
        EXPECT_EQ(a->GetCullingMode(), NZynNode::CullingOnCW);
        EXPECT_FALSE(a->GetMultiLayer());
        EXPECT_EQ(a->GetMultiTake(), 2);
        EXPECT_TRUE(b->GetVisibility()) << "\"Yes\" is not \"True\"";
        EXPECT_EQ(b->GetShadingMode(), 0) << "an unknown shading character gives 0";
        EXPECT_EQ(b->GetCullingMode(), NZynNode::CullingOnCCW);
        EXPECT_TRUE(c->GetVisibility());
        EXPECT_EQ(c->GetShadingMode(), 0) << "no \"Shading\" gives 0, not the constructed 3";
        EXPECT_EQ(c->GetCullingMode(), NZynNode::CullingOff);
        EXPECT_TRUE(c->GetMultiLayer());
        EXPECT_EQ(c->GetMultiTake(), 0);

        EXPECT_EQ(local.scene->GetGenericNodeCount(), 1);
        EXPECT_EQ(local.manager.GetMaterialCount(), 0) << "kinds missing from \"Definitions\" are not read";
        NZynGenericNode* gen = local.scene->GetGenericNode(0);
        ASSERT_NE(gen, nullptr);
        NProperty* translation = c->GetProperties()->FindProperty("Lcl Translation");
        ASSERT_NE(translation, nullptr);
        EXPECT_EQ(translation->GetSourceCount(), 1) << "a second identical connection connects nothing";
        // The source is the property object of gen and not the node itself, because connections
        // are kept between property objects.
        EXPECT_EQ(translation->GetSource(0), gen->GetProperties());
        EXPECT_EQ(gen->GetProperties()->GetSourceCount(), 0) << "an object connected to itself is refused";
        EXPECT_GT(c->GetPropertyHandleCount(), 0);
    }
}

// A scene made in memory, written field by field as the version-6 layout has it (property blocks from the
// nodes' own properties), read back and compared whole.
TEST_F(ReaderZynTest, Version6SceneReadsBackEqual) {
    // The writer lambda below reads its values from these nodes, and the same nodes serve as the
    // expected side of the comparison. A state set here has to be written by that lambda, or it is
    // reported as a difference.
    SceneHolder source;
    NZynNode* a = source.manager.CreateNode("a");
    NZynNode* b = source.manager.CreateNode("b");
    NZynNode* c = source.manager.CreateNode("c");
    source.scene->GetRootNode()->AddChild(a);
    a->AddChild(b);
    a->AddChild(c);
    a->SetVisibility(false);
    a->SetShadingMode(1);
    a->SetCullingMode(NZynNode::CullingOnCW);
    a->SetMultiLayer(false);
    a->SetMultiTake(2);
    // The third component is small enough to vanish if the text form printed a fixed six decimals
    // (0.000000), so it puts the writing of numbers in ASCII files to the test.
    a->SetDefaultT(NZynVector4(1.5, -2.0, 1e-7, 0.0));
    b->SetShadingMode(4);
    b->SetDefaultS(NZynVector4(2.0, 3.0, 4.0, 0.0));
    c->SetCullingMode(NZynNode::CullingOnCCW);
    c->SetDefaultR(NZynVector4(10.0, 20.0, 30.0, 0.0));
    NZynGenericNode* gen = source.manager.CreateGenericNode("gen");
    source.scene->AddGenericNode(gen);
    // Hiding a node changes its property only; a scene read from a file has the curves follow the properties.
    for (NZynNode* node : {a, b, c}) {
        // The blocks written below declare the type "Null", so the source nodes carry a null
        // attribute to match what is read.
        node->SetNodeAttribute(source.manager.CreateNull());
        node->UpdateDefaultTakeFromProperties();
    }

    // Writes one node as a version-6 "Model" block. GetName keeps the prefix, and it must, because
    // the connections further down look the models up as "Model::a", "Model::b" and "Model::c".
    auto writeModel = [](NZynObjectStore& store, NZynNode* node) {
        Block(store, "Model", {std::string(node->GetName()), std::string("Null")}, [&] {
            Field(store, "Version", {231});
            NBlockArray<NProperty*> properties(64);
            node->CollectProperties(properties);
            store.WriteProperties(properties);
            Field(store, "MultiLayer", {node->GetMultiLayer() ? 1 : 0});
            Field(store, "MultiTake", {node->GetMultiTake()});
            // A visible node gets no "Hidden" field, since a missing field already reads back as
            // visible.
            if (!node->GetVisibility()) {
                Field(store, "Hidden", {std::string("True")});
            }
            // The test on the range keeps the index inside the five letters and leaves the field
            // out for other modes, which then read back as 0. For example, mode 4 of b writes
            // "WFYTU"[3], which is 'T'. Node c keeps its constructed mode 3 and so writes 'Y';
            // without the field it would come back as 0 and differ.
            if (node->GetShadingMode() >= 1 && node->GetShadingMode() <= 5) {
                store.FieldWriteBegin("Shading");
                store.FieldWriteC("WFYTU"[node->GetShadingMode() - 1]);
                store.FieldWriteEnd();
            }
            // The culling mode is used directly as the index, so the order of these words must
            // follow the numeric values of the enumeration. Reordering either side would still
            // compile but write the wrong word.
            const char* culling[] = {"CullingOff", "CullingOnCCW", "CullingOnCW"};
            Field(store, "Culling", {std::string(culling[node->GetCullingMode()])});
            Field(store, "Type", {std::string("Null")});
            Field(store, "TypeFlags", {std::string("Null")});
        });
    };
    for (FileKind kind : {FileKind::Binary, FileKind::Ascii}) {
        SCOPED_TRACE(FileKindName(kind));
        SceneFileRecipe recipe;
        recipe.kind = kind;
        recipe.body = [&](NZynFile& file) {
            // The recipe hands over the base type, while WriteProperties and WriteObjectProperties
            // belong to the object store. The cast is unchecked: it holds just as long as the
            // recipe's writer really passes an object store.
            auto& store = static_cast<NZynObjectStore&>(file);
            Block(file, "Definitions", {}, [&] {
                // The types are listed without a "Count" field: being named here is what lets a
                // kind be read from "Objects".
                Block(file, "ObjectType", {std::string("Model")}, [] {});
                Block(file, "ObjectType", {std::string("GenericNode")}, [] {});
            });
            Block(file, "Objects", {}, [&] {
                for (NZynNode* node : {a, b, c}) {
                    writeModel(store, node);
                }
                Block(file, "GenericNode", {std::string("gen"), std::string("GenericNode")}, [&] {
                    Field(file, "Version", {100});
                    store.WriteObjectProperties(gen->GetProperties());
                });
            });
            Block(file, "Connections", {}, [&] {
                Field(file, "Connect",
                      {std::string("OO"), std::string("Model::a"), std::string("Model::Scene")});
                Field(file, "Connect", {std::string("OO"), std::string("Model::b"), std::string("Model::a")});
                Field(file, "Connect", {std::string("OO"), std::string("Model::c"), std::string("Model::a")});
            });
        };
        std::string path = Write(recipe, (std::string("equal-") + FileKindName(kind) + ".zyn").c_str());
        // A fresh target for each kind, while the source scene is built once and compared with
        // both.
        SceneHolder target;
        NReaderZyn reader(&target.manager, nullptr);
        ASSERT_TRUE(reader.OpenInput(path.c_str()));
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
        auto options = AllFlagsOptions(read.get());
        ASSERT_TRUE(reader.Read(target.scene, options.get()));
        // The file gives the models no channel: their default takes still wait to be built (the comparison
        // below builds them).
        for (const char* name : {"a", "b", "c"}) {
            EXPECT_TRUE(FindNode(target.scene, name)->GetDefaultTakeNode()->IsTreeDeferred()) << name;
        }
        sceneequality::Tolerance tolerance;
        // The flag is set for the text form alone, so the binary file is compared without the
        // allowance for ASCII numbers.
        tolerance.ascii = kind == FileKind::Ascii;
        std::vector<std::string> differences = sceneequality::CompareScenes(
            source.scene, target.scene, tolerance, sceneequality::Version6Drops(tolerance.ascii));
        EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);

        // The helper sees a changed value, a changed state and a missing child.
        FindNode(target.scene, "c")->SetDefaultR(NZynVector4(10.0, 20.0, 31.0, 0.0));
        FindNode(target.scene, "b")->SetShadingMode(2);
        // At least two differences are expected, one for the rotation of c (31 instead of 30) and
        // one for the shading mode of b (2 instead of 4). The check is a lower bound, so one
        // change may be reported in more than one place.
        EXPECT_GE(sceneequality::CompareScenes(source.scene, target.scene, tolerance).size(), 2u);
        // Taking b away leaves a with one child against two in the source. The two earlier changes
        // are still in place, so the next check looks for the words "child count" in the whole
        // report instead of counting its entries.
        FindNode(target.scene, "a")->RemoveChild(FindNode(target.scene, "b"));
        std::vector<std::string> missing =
            sceneequality::CompareScenes(source.scene, target.scene, tolerance);
        EXPECT_NE(::testing::PrintToString(missing).find("child count"), std::string::npos);
    }
}

// ---- Property values into the default take ----

// The default take's curve nodes in depth-first order, each as its name and its curve's default ("-" without
// a curve).
std::vector<std::string> DefaultTakeValues(NZynNode* node) {
    // A curve node at depth 2 with the default -2 is listed as two spaces, its name and
    // "-2.000000". The indentation makes two trees of equal names but different nesting compare as
    // different.
    std::vector<std::string> values;
    // The walk calls itself, so it is held in a std::function that it captures by reference; a
    // lambda stored with auto could not name itself.
    std::function<void(NFCurveNode*, int)> walk = [&](NFCurveNode* curveNode, int depth) {
        NFCurve* curve = curveNode->FCurveGet();
        values.push_back(std::string(static_cast<size_t>(depth), ' ') + curveNode->GetName() + " " +
                         (curve != nullptr ? std::to_string(curve->GetValue()) : std::string("-")));
        for (int i = 0; i < curveNode->GetChildCount(); ++i) {
            walk(curveNode->GetChild(i), depth + 1);
        }
    };
    // Asking for the root curve node builds a default take that is still deferred. A test that
    // checks IsTreeDeferred has to do so before it calls this function.
    walk(node->GetDefaultTakeNode()->GetRootCurveNode(), 0);
    return values;
}

// Sets the default of each curve in the subtree, the given node included. A node without a curve
// is skipped, but its children are still visited.
void FillCurveDefaults(NFCurveNode* node, float value) {
    if (NFCurve* curve = node->FCurveGet()) {
        curve->SetValue(value);
    }
    for (int i = 0; i < node->GetChildCount(); ++i) {
        FillCurveDefaults(node->GetChild(i), value);
    }
}

// A curve node with a curve of its own, appended to the parent.
NFCurveNode* AddCurveNode(NFCurveNode* parent, const char* name, const char* dataTypeName = "Number") {
    // The new node goes behind the parent's existing children. Cases that depend on which of two
    // channels comes first in depth-first order rely on this.
    NFCurveNode* node =
        NFCurveNode::CreateByTypeName(name, name, dataTypeName, NFCurveNode::LayerAdditive, 0);
    node->FCurveSet(NFCurve::Create(), true);
    parent->AddChild(node);
    return node;
}

// A user property holding the value. Not animatable: an animatable property would be bound to a channel of
// its name when made and pass its value on itself, so that only the update under test moves it.
void AddNumber(NZynNode* node, const char* name, double value) {
    NProperty* property = node->GetProperties()->CreateProperty(
        name, ValueTypeDouble, GetStandardDataType(DataTypeNumber), false, true, nullptr);
    // A fatal check in a helper returns from the helper alone, so the calling test goes on without
    // the property and fails later at its own comparison.
    ASSERT_NE(property, nullptr) << name;
    property->SetFromDouble(value);
}

// The reader finds each property's channel through an index of the take's tree; it must reach the curves
// that the node's own update (one search of the tree per property) reaches: names without case, the first in
// depth-first order, "T", "R" and "S" also by the transform's data type, a name with "/" as a path.
TEST_F(ReaderZynTest, PropertyValuesReachTheDefaultTakeCurvesTheNodesOwnUpdateReaches) {
    // The shape function prepares one node and is run on two, so it must work on its argument
    // alone and give the same tree each time.
    struct Case {
        const char* name;
        std::function<void(NZynNode*)> shape;
        // A curve node that must hold the value afterwards ("" for none), depth-first from the root.
        const char* holder;
        double value;
    };
    const Case cases[] = {
        {"transform values",
         [](NZynNode* node) {
             NProperty* translation = node->GetProperties()->FindProperty("Lcl Translation");
             ASSERT_NE(translation, nullptr);
             // The three components differ, so finding -2.0 on "Y" shows that the second component
             // reached the second curve and was not mixed up with its neighbours.
             const double values[3] = {1.5, -2.0, 3.0};
             translation->SetValue(values, nullptr, NTime(0));
         },
         "Y", -2.0},
        {"a nested channel named in another case",
         [](NZynNode* node) {
             // The channel sits one level below the root's first child, and its name differs from
             // the property's in case. Both a search of direct children alone and a comparison of
             // exact letters would miss it.
             AddCurveNode(node->GetDefaultTakeNode()->GetRootCurveNode()->GetChild(0), "ROLL");
             AddNumber(node, "Roll", 12.5);
         },
         "ROLL", 12.5},
        {"a channel named in another case among many",
         [](NZynNode* node) {
             NFCurveNode* root = node->GetDefaultTakeNode()->GetRootCurveNode();
             // Eighty unrelated channels make the index hold many names. The wanted channel is
             // then added below the root's second child, so it comes before them in depth-first
             // order although it was made last.
             for (int i = 0; i < 80; ++i) {
                 AddCurveNode(root, ("Extra" + std::to_string(i)).c_str());
             }
             AddCurveNode(root->GetChild(1), "wobbleAmount");
             AddNumber(node, "WOBBLEamount", 3.5);
         },
         "wobbleAmount", 3.5},
        {"the first of two channels of one name",
         [](NZynNode* node) {
             // Depth-first order reaches the nested "twist" before the "Twist" at the end of the
             // root's children. The nested one must win, although the other is nearer to the root
             // and matches the property's letters exactly.
             NFCurveNode* root = node->GetDefaultTakeNode()->GetRootCurveNode();
             AddCurveNode(root->GetChild(0), "twist");
             AddCurveNode(root, "Twist");
             AddNumber(node, "Twist", 7.0);
         },
         "twist", 7.0},
        {"a property named like a path",
         [](NZynNode* node) {
             // The property's name contains a slash, so it is followed as a path: "Arm", then
             // "Bend" below it. The value -4.0 has to land on the inner node and not on "Arm",
             // which has a curve too.
             NFCurveNode* arm = AddCurveNode(node->GetDefaultTakeNode()->GetRootCurveNode(), "Arm");
             AddCurveNode(arm, "Bend");
             AddNumber(node, "Arm/Bend", -4.0);
         },
         "Bend", -4.0},
        {"a one-letter transform name matched by data type before the node of that name",
         [](NZynNode* node) {
             NFCurveNode* translation = node->GetDefaultTakeNode()->GetRootCurveNode()->Find("T");
             ASSERT_NE(translation, nullptr);
             // The added node is named "Spin" but has the rotation's data type and lies below "T".
             // Looking for "R" meets it by type before the walk gets to the node really named "R",
             // so "Spin" takes the 9.0.
             AddCurveNode(translation, "Spin", "Lcl Rotation");
             AddNumber(node, "R", 9.0);
         },
         "Spin", 9.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two nodes get the same preparation. One goes through the reader's update and the other
        // through its own, so the node's own result is the reference and no full tree has to be
        // written out by hand.
        NZynNode* read = holder.manager.CreateNode("read");
        NZynNode* updated = holder.manager.CreateNode("updated");
        // Curves away from every property's value first (a curve bound to its property passes the value on).
        for (NZynNode* node : {read, updated}) {
            FillCurveDefaults(node->GetDefaultTakeNode()->GetRootCurveNode(), -777.0f);
            // The shape runs after the fill. In the other order, curves bound to properties would
            // pass -777 on to them and overwrite the values that the case has just set.
            c.shape(node);
        }
        LayoutReader::ApplyPropertiesToDefaultTake(read);
        updated->UpdateDefaultTakeFromProperties();
        const std::vector<std::string> values = DefaultTakeValues(read);
        EXPECT_EQ(values, DefaultTakeValues(updated));
        EXPECT_NE(values, std::vector<std::string>()) << "no take";
        // Some curve took a property's value, and the case's own channel holds its value.
        EXPECT_NE(std::count_if(values.begin(), values.end(),
                                [](const std::string& v) { return v.find("-777") == std::string::npos; }),
                  0);
        if (*c.holder != '\0') {
            // The expected text goes through float, as the curve stores a float, so both sides
            // print the same digits, for instance "ROLL 12.500000". Matching the end of the line
            // ignores the indentation, and the comparison keeps case, so "twist" and "Twist" stay
            // apart.
            const std::string expected =
                std::string(c.holder) + " " + std::to_string(static_cast<float>(c.value));
            EXPECT_NE(std::find_if(values.begin(), values.end(),
                                   [&](const std::string& v) { return v.ends_with(expected); }),
                      values.end())
                << expected << "\n"
                << ::testing::PrintToString(values);
        }
    }
}

// A version-5 model's channel defaults reach its properties through the curve-node search: names compared
// without letter case, a channel found at any depth, the transform's "T", "R" and "S" below "Transform".
TEST_F(ReaderZynTest, ChannelDefaultsReachPropertiesWhateverTheLetterCase) {
    struct Case {
        const char* name;
        std::function<void(NZynNode*)> shape;
        const char* property;
        double value;
    };
    // Makes a channel and gives its curve a default. The case functions capture this lambda by
    // reference, so it has to be declared before them and live as long as they do.
    auto curveWith = [](NFCurveNode* parent, const char* name, float value) {
        AddCurveNode(parent, name)->FCurveGet()->SetValue(value);
    };
    const Case cases[] = {
        {"a channel named in another case",
         [&](NZynNode* node) {
             curveWith(node->GetDefaultTakeNode()->GetRootCurveNode(), "wobbleAmount", 3.5f);
             // The property starts at 0.0 and the curve holds 3.5, so the final 3.5 shows that the
             // value moved from the curve to the property, the opposite direction to the test
             // before.
             AddNumber(node, "WOBBLEamount", 0.0);
         },
         "WOBBLEamount", 3.5},
        {"a nested channel",
         [&](NZynNode* node) {
             NFCurveNode* arm = AddCurveNode(node->GetDefaultTakeNode()->GetRootCurveNode(), "Arm");
             curveWith(arm, "roll", 12.5f);
             AddNumber(node, "Roll", 0.0);
         },
         "Roll", 12.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NZynNode* node = holder.manager.CreateNode("node");
        c.shape(node);
        LayoutReader reader(&holder.manager, nullptr);
        reader.EnsurePropertyHandles(node);
        reader.UpdatePropertiesFromCurveDefaults(node);
        NProperty* property = node->GetProperties()->FindProperty(c.property);
        ASSERT_NE(property, nullptr);
        // An exact comparison works because 3.5 and 12.5 have exact float forms. A new case with a
        // value such as 0.1 would fail here after its trip through a float curve.
        EXPECT_EQ(property->GetAsDouble(), c.value);
    }
}

// Each property of an object ends with one handle: one made by the read without a handle gets one, and a
// property that has one gets no second.
// A node whose "Default" tree waits to be built keeps waiting through the reader's update, which sets the
// defaults the node keeps for it: the tree built afterwards holds what the node's own update gives.
TEST_F(ReaderZynTest, PropertyValuesReachADefaultTakeThatIsNotBuiltYet) {
    NZynNode* read = holder.manager.CreateNode("read");
    NZynNode* updated = holder.manager.CreateNode("updated");
    for (NZynNode* node : {read, updated}) {
        // Establishes the starting state: without a waiting tree, the later check that the update
        // leaves the tree unbuilt would say nothing.
        ASSERT_TRUE(node->GetDefaultTakeNode()->IsTreeDeferred());
        NProperty* scaling = node->GetProperties()->FindProperty("Lcl Scaling");
        ASSERT_NE(scaling, nullptr);
        const double values[3] = {2.0, 0.5, -3.0};
        scaling->SetValue(values, nullptr, NTime(0));
    }
    LayoutReader::ApplyPropertiesToDefaultTake(read);
    updated->UpdateDefaultTakeFromProperties();
    // This has to come before DefaultTakeValues, because walking the tree builds it.
    EXPECT_TRUE(read->GetDefaultTakeNode()->IsTreeDeferred());
    const std::vector<std::string> values = DefaultTakeValues(read);
    EXPECT_EQ(values, DefaultTakeValues(updated));
    // The third component of the scaling, -3.0, is looked for on "Z". It shows that the values
    // kept for the unbuilt tree were really used when the tree was made, and not just that both
    // nodes agree.
    const std::string expected = "Z " + std::to_string(-3.0f);
    EXPECT_NE(std::find_if(values.begin(), values.end(),
                           [&](const std::string& v) { return v.ends_with(expected); }),
              values.end())
        << ::testing::PrintToString(values);
}

TEST_F(ReaderZynTest, EveryPropertyEndsWithOneHandle) {
    NZynNode* node = holder.manager.CreateNode("n");
    NZynGenericNode* generic = holder.manager.CreateGenericNode("g");
    // The explicit element type is needed because the two pointers have different classes and a
    // plain braced list could not deduce a common one.
    for (NZynNamedObject* object : std::initializer_list<NZynNamedObject*>{node, generic}) {
        SCOPED_TRACE(object->GetName());
        const int before = object->GetPropertyHandleCount();
        // Handles reserved to be made on first need stay unmade through the pass.
        const int reserved = object->GetReservedPropertyHandleCount();
        // A node must have reserved handles to begin with, or the check that they stay unmade
        // would hold trivially. For the generic node no such demand is made.
        EXPECT_TRUE(object != node || reserved > 0);
        // The first call meets an object without a bare property and has to change neither count.
        LayoutReader::EnsurePropertyHandles(object);
        EXPECT_EQ(object->GetPropertyHandleCount(), before);
        EXPECT_EQ(object->GetReservedPropertyHandleCount(), reserved);
        // Made as a plain object's property: no handle comes with it.
        NProperty* bare = object->GetProperties()->NObject::CreateProperty(
            "Bare", ValueTypeDouble, GetStandardDataType(DataTypeNumber), false, true, nullptr);
        ASSERT_NE(bare, nullptr);
        ASSERT_EQ(object->GetPropertyHandleCount(), before);
        // The first pass makes the missing handle and the second must find it and add none, so the
        // count is before + 1 both times.
        for (int pass = 0; pass < 2; ++pass) {
            LayoutReader::EnsurePropertyHandles(object);
            EXPECT_EQ(object->GetPropertyHandleCount(), before + 1);
            int wrapping = 0;
            for (int i = 0; i < object->GetPropertyHandleCount(); ++i) {
                // The total would also be before + 1 if the new handle wrapped some other
                // property, so the handles that wrap the bare property are counted as well.
                wrapping += object->GetPropertyHandle(i)->IsProperty(bare) ? 1 : 0;
            }
            EXPECT_EQ(wrapping, 1);
        }
    }
}

// ---- Summary and read options ----

TEST_F(ReaderZynTest, SummaryGivesTakesCountsAndSceneInformation) {
    // The rows separate two rules. "nope" is not a listed take and becomes "walk", whereas "run"
    // is kept. Scene information appears for version 101 and not for 100.
    struct Case {
        int version;
        const char* current;
        const char* expectedCurrent;
        bool sceneInfo;
    };
    for (const Case& c :
         {Case{101, "nope", "walk", true}, Case{101, "run", "run", true}, Case{100, "run", "run", false}}) {
        SceneFileRecipe recipe;
        recipe.body = WriteVersion6Body;
        recipe.summary = [&](NZynFile& file) { WriteSummaryBody(file, c.version, c.current); };
        std::string path = Write(recipe);
        NReaderZyn reader(&holder.manager, nullptr);
        ASSERT_TRUE(reader.OpenInput(path.c_str()));
        // The file has a summary, so the options are available even with false, without building
        // anything from the body.
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(false));
        // The options stay owned by the base pointer; the cast result is a borrowed view and must
        // not outlive it.
        auto* options = dynamic_cast<NStreamOptionsZyn*>(read.get());
        ASSERT_NE(options, nullptr);
        EXPECT_TRUE(options->GetTemplate());
        EXPECT_EQ(options->GetContentCount(NStreamOptionsZyn::ModelCount), 3);
        EXPECT_EQ(options->GetContentCount(NStreamOptionsZyn::CharacterCount), 2);
        EXPECT_EQ(options->GetContentCount(NStreamOptionsZyn::MediaCount), 5);
        ASSERT_EQ(options->GetTakeInfoCount(), 2);
        EXPECT_STREQ(options->GetTakeInfo(0)->name.Buffer(), "walk");
        // The import name starts out equal to the take's own name.
        EXPECT_STREQ(options->GetTakeInfo(0)->importName.Buffer(), "walk");
        EXPECT_STREQ(options->GetTakeInfo(0)->description.Buffer(), "slow");
        EXPECT_EQ(options->GetTakeInfo(0)->localTimeStart, Ticks(10));
        EXPECT_EQ(options->GetTakeInfo(0)->referenceTimeStop, Ticks(25));
        EXPECT_STREQ(options->GetTakeInfo(1)->name.Buffer(), "run");
        EXPECT_STREQ(options->GetCurrentTakeName().Buffer(), c.expectedCurrent);
        ASSERT_EQ(options->GetSceneInfo() != nullptr, c.sceneInfo);
        if (c.sceneInfo) {
            EXPECT_STREQ(options->GetSceneInfo()->title.Buffer(), "The title");
            EXPECT_STREQ(options->GetSceneInfo()->author.Buffer(), "Someone");
        }
        EXPECT_FALSE(reader.GetStore()->IsLegacyLayout());
    }
}

TEST_F(ReaderZynTest, MissingSummaryIsBuiltInMemoryAndTheFileStaysUnchanged) {
    SceneFileRecipe recipe;
    recipe.version = 5800;
    recipe.body = [](NZynFile& file) {
        Field(file, "Model", {std::string("Model::one")});
        // A model with this name marks the file as a template. It is still counted as a model, so
        // the expected count is 2.
        Field(file, "Model", {std::string("Model::~zynexport~")});
        // There is a "Takes" block but no take in it, and the current name is empty. The options
        // then have to report zero takes and an empty name instead of failing.
        Block(file, "Takes", {}, [&] { Field(file, "Current", {std::string("")}); });
    };
    std::string path = Write(recipe);
    Bytes before = ReadAll(path);
    NReaderZyn reader(&holder.manager, nullptr);
    ASSERT_TRUE(reader.OpenInput(path.c_str()));
    // False means that a missing summary is not replaced, so the answer is null. The same reader
    // can then be asked again with true, and it builds the summary from the body.
    EXPECT_EQ(reader.GetReadOptions(false), nullptr);
    std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
    auto* options = dynamic_cast<NStreamOptionsZyn*>(read.get());
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetContentCount(NStreamOptionsZyn::ModelCount), 2);
    EXPECT_TRUE(options->GetTemplate());
    EXPECT_EQ(options->GetTakeInfoCount(), 0);
    EXPECT_STREQ(options->GetCurrentTakeName().Buffer(), "");
    EXPECT_TRUE(reader.GetStore()->IsLegacyLayout());
    // The reader is closed before the bytes are compared, so anything it might write on closing
    // would show as a change.
    reader.FileClose();
    EXPECT_EQ(ReadAll(path), before);
}

TEST_F(ReaderZynTest, TemplateNameCountsOnlyAfterTheLastColon) {
    // What counts is the whole text after the last colon. "x:y::~zynexport~" leaves exactly the
    // marker and is a template, while "Model::a~zynexport~" leaves "a~zynexport~" and is not.
    for (const auto& entry : std::vector<std::pair<std::string, bool>>{
             {"Model::~zynexport~", true}, {"x:y::~zynexport~", true}, {"Model::a~zynexport~", false}}) {
        const std::string& name = entry.first;
        const bool expected = entry.second;
        Bytes image = BinaryImage([&](NZynFile& file) { Field(file, "Model", {name}); }, false, 5800);
        NReaderZyn reader(&holder.manager, nullptr);
        ASSERT_TRUE(reader.FileOpenMemory(image.data(), image.size()));
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(static_cast<NStreamOptionsZyn*>(read.get())->GetTemplate(), expected) << name;
    }
}

// A file without a summary is never given one: rewriting the summary on request answers false and leaves
// every byte of the file as it was, in either layout.
TEST_F(ReaderZynTest, SummaryIsNeverAddedToAFileWithoutOne) {
    const std::function<void(NZynFile&)> version5Body = [](NZynFile& file) {
        Field(file, "Model", {std::string("Model::one")});
        Block(file, "Takes", {}, [&] {
            Field(file, "Current", {std::string("walk")});
            Block(file, "Take", {std::string("walk")}, [] {});
        });
    };
    for (int version : {6000, 5800}) {
        SCOPED_TRACE(version);
        SceneFileRecipe recipe;
        recipe.version = version;
        // Both branches of the conditional need one type, so the plain function is wrapped in a
        // std::function explicitly.
        recipe.body = version == 6000 ? std::function<void(NZynFile&)>(WriteVersion6Body) : version5Body;
        std::string path = Write(recipe, ("no-summary-" + std::to_string(version) + ".zyn").c_str());
        const Bytes before = ReadAll(path);
        NReaderZyn reader(&holder.manager, nullptr);
        ASSERT_TRUE(reader.OpenInput(path.c_str()));
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
        auto* options = dynamic_cast<NStreamOptionsZyn*>(read.get());
        ASSERT_NE(options, nullptr);
        // The options are changed first, so a summary that did get written would carry new
        // content.
        options->SetCurrentTakeName("other");
        EXPECT_FALSE(reader.WriteSummary(options));
        reader.FileClose();
        EXPECT_EQ(ReadAll(path), before);
        // A second reader confirms the result from outside: without permission to build a summary
        // it still finds none.
        NReaderZyn again(&holder.manager, nullptr);
        ASSERT_TRUE(again.OpenInput(path.c_str()));
        EXPECT_EQ(std::unique_ptr<NStreamOptions>(again.GetReadOptions(false)), nullptr);
    }
}

TEST_F(ReaderZynTest, SummaryIsRewrittenOnRequestInPlace) {
    auto summaryOf = [&](const std::string& file) {
        NReaderZyn reader(&holder.manager, nullptr);
        EXPECT_TRUE(reader.OpenInput(file.c_str()));
        // The reader is destroyed when the lambda returns, while the options live on with the
        // caller, so they are used without the reader that made them.
        return std::unique_ptr<NStreamOptions>(reader.GetReadOptions(false));
    };
    // A summary with takes, edited and written back: it replaces the last section; the file's current take
    // stays.
    SceneFileRecipe withTakes;
    withTakes.body = WriteVersion6Body;
    withTakes.summary = [](NZynFile& file) { WriteSummaryBody(file, 101, "walk"); };
    std::string second = Write(withTakes, "takes.zyn");
    // Two rounds, because the second one replaces a summary that the reader wrote itself, while
    // the first replaces the one made by the recipe.
    for (const char* text : {"edited once", "edited twice"}) {
        NReaderZyn reader(&holder.manager, nullptr);
        ASSERT_TRUE(reader.OpenInput(second.c_str()));
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(false));
        auto* options = dynamic_cast<NStreamOptionsZyn*>(read.get());
        ASSERT_NE(options, nullptr);
        options->GetTakeInfo(0)->description = text;
        // This change must not reach the file: the edited description is written back, but the
        // current take read afterwards is still "walk".
        options->SetCurrentTakeName("run");
        EXPECT_TRUE(reader.WriteSummary(options));
        // The first reader is still open here, so the new summary has to be complete in the file
        // by the time WriteSummary returns.
        std::unique_ptr<NStreamOptions> again = summaryOf(second);
        auto* written = dynamic_cast<NStreamOptionsZyn*>(again.get());
        ASSERT_NE(written, nullptr);
        EXPECT_STREQ(written->GetTakeInfo(0)->description.Buffer(), text);
        EXPECT_STREQ(written->GetCurrentTakeName().Buffer(), "walk");
        EXPECT_EQ(written->GetTakeInfoCount(), 2);
        NZynFile check;
        ASSERT_TRUE(check.Open(NString(second.c_str()), false, false, nullptr));
        // One appended section after either round shows that the old summary was replaced.
        // Appending a new one each time would raise the count.
        EXPECT_EQ(check.GetAppendedSectionCount(), 1);
    }
}

TEST_F(ReaderZynTest, SummaryIsNeverWrittenIntoAsciiOrEncryptedFiles) {
    for (FileKind kind : {FileKind::Ascii, FileKind::Encrypted}) {
        SceneFileRecipe recipe;
        recipe.kind = kind;
        recipe.body = WriteVersion6Body;
        std::string path = Write(recipe, (std::string("refuse-") + FileKindName(kind) + ".zyn").c_str());
        Bytes before = ReadAll(path);
        NReaderZyn reader(&holder.manager, nullptr);
        ASSERT_TRUE(reader.OpenInput(path.c_str()));
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
        auto* options = dynamic_cast<NStreamOptionsZyn*>(read.get());
        // Options are still given for these kinds, built in memory; it is the writing alone that
        // is refused.
        ASSERT_NE(options, nullptr) << FileKindName(kind);
        EXPECT_FALSE(reader.WriteSummary(options)) << FileKindName(kind);
        reader.FileClose();
        EXPECT_EQ(ReadAll(path), before) << FileKindName(kind);
    }
}

// ---- Take files ----

TEST_F(ReaderZynTest, TakeFilesAreFollowedOnlyBesideTheSceneAndOnlyAsRegularFiles) {
    fs::create_directories(folder.path + "/scene");
    auto takeFile = [&](const std::string& path, const char* comments) {
        SceneFileRecipe recipe;
        recipe.version = 5800;
        recipe.body = [&](NZynFile& file) { Field(file, "Comments", {std::string(comments)}); };
        // A fatal check inside a lambda returns from the lambda and not from the test, so a take
        // file that could not be written shows up again in the descriptions below.
        ASSERT_TRUE(WriteSceneFile(path + ".zyn", recipe));
        fs::rename(path + ".zyn", path);
    };
    // Two files share the name x.tak but hold different comments, so the description that is read
    // tells which of them was opened.
    takeFile(folder.path + "/x.tak", "outside");
    takeFile(folder.path + "/scene/x.tak", "inside");
    takeFile(folder.path + "/scene/d.tak", "file of d");
    takeFile(folder.path + "/abs.tak", "absolute");
    // Opening a pipe for reading blocks until a writer appears, and none does here. A reader that
    // opened it would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((folder.path + "/scene/fifo.tak").c_str(), 0600), 0);
    fs::create_directories(folder.path + "/scene/dir.tak");

    SceneFileRecipe recipe;
    recipe.version = 5800;
    recipe.body = [&](NZynFile& file) {
        Block(file, "Takes", {}, [&] {
            Field(file, "Current", {std::string("a")});
            // The block's own comment, for instance "block of c", differs from the text in the
            // take files. A take whose file is not followed can thus be recognised by its block's
            // comment.
            auto take = [&](const char* name, const std::string& fileName, bool localTime) {
                Block(file, "Take", {std::string(name)}, [&] {
                    Field(file, "FileName", {fileName});
                    Field(file, "Comments", {std::string("block of ") + name});
                    if (localTime) {
                        file.FieldWriteBegin("LocalTime");
                        file.FieldWriteTimeSpan(Ticks(1), Ticks(2));
                        file.FieldWriteEnd();
                    }
                });
            };
            // The folder part is dropped, leaving x.tak beside the scene, so the take reads
            // "inside". The absolute path in the next line is cut down to abs.tak, which does not
            // exist in the scene's folder, so that take keeps its block.
            take("a", "../x.tak", false);
            take("b", folder.path + "/abs.tak", false);
            take("c", "fifo.tak", false);
            // This block has a local time from 1 to 2, but its take file has none. The check on
            // the stop time shows that the two are not merged: once the file is used, the block's
            // times do not count.
            take("d", "d.tak", true);
            take("e", "dir.tak", false);
        });
    };
    std::string path = Write(recipe, "scene/scene.zyn");
    NReaderZyn reader(&holder.manager, nullptr);
    ASSERT_TRUE(reader.OpenInput(path.c_str()));
    std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
    auto* options = dynamic_cast<NStreamOptionsZyn*>(read.get());
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(options->GetTakeInfoCount(), 5);
    EXPECT_STREQ(options->GetTakeInfo(0)->description.Buffer(), "inside")
        << "only the file-name part is used";
    EXPECT_STREQ(options->GetTakeInfo(1)->description.Buffer(), "block of b")
        << "no such file beside the scene";
    EXPECT_STREQ(options->GetTakeInfo(2)->description.Buffer(), "block of c") << "a pipe is never opened";
    EXPECT_STREQ(options->GetTakeInfo(3)->description.Buffer(), "file of d")
        << "the take file holds the take, whatever its block holds";
    EXPECT_NE(options->GetTakeInfo(3)->localTimeStop, Ticks(2));
    EXPECT_STREQ(options->GetTakeInfo(4)->description.Buffer(), "block of e");
}

TEST_F(ReaderZynTest, Version6TakesNeverFollowTakeFiles) {
    SceneFileRecipe takeRecipe;
    takeRecipe.version = 5800;
    // The take file is a regular file right beside the scene, under the very name that the block
    // gives. In the version-5 layout it would be followed, so the text "inline" shows that the
    // layout makes the difference.
    takeRecipe.body = [](NZynFile& file) { Field(file, "Comments", {std::string("stray")}); };
    ASSERT_TRUE(WriteSceneFile(folder.File("t.tak.zyn"), takeRecipe));
    fs::rename(folder.File("t.tak.zyn"), folder.File("t.tak"));
    SceneFileRecipe recipe;
    recipe.body = [](NZynFile& file) {
        WriteVersion6Body(file);
        Block(file, "Takes", {}, [&] {
            Block(file, "Take", {std::string("t")}, [&] {
                Field(file, "FileName", {std::string("t.tak")});
                Field(file, "Comments", {std::string("inline")});
            });
        });
    };
    std::string path = Write(recipe);
    NReaderZyn reader(&holder.manager, nullptr);
    ASSERT_TRUE(reader.OpenInput(path.c_str()));
    std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
    auto* options = dynamic_cast<NStreamOptionsZyn*>(read.get());
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(options->GetTakeInfoCount(), 1);
    EXPECT_STREQ(options->GetTakeInfo(0)->description.Buffer(), "inline");
}

// ---- Password and options ----

struct PasswordListener {
    const char* password = nullptr;
    int calls = 0;
};
// The hub calls a plain function, so the listener is passed through this pointer. Null means that
// no one answers, and the callback then ignores the event.
PasswordListener* activeListener = nullptr;

void OnHubEvent(void*, NEventCode, NEventRecord* data) {
    auto* event = static_cast<NHubEvent*>(data);
    // The filter has to come before the cast below, because the second parameter is treated as the
    // address of an object store just for the password failure event.
    if (activeListener == nullptr || event == nullptr || event->param1 != NReaderZyn::PasswordFailureEvent) {
        return;
    }
    ++activeListener->calls;
    auto* store = reinterpret_cast<NZynObjectStore*>(event->param2);
    // The answer goes straight into the store that failed, and nothing is returned. With "wrong"
    // in the options and "secret" here, the read carries on and succeeds.
    store->CheckPassword(activeListener->password);
}

TEST_F(ReaderZynTest, WrongPasswordFailsWithCodeFiveAndAnEmptyScene) {
    SceneFileRecipe recipe;
    recipe.body = WriteVersion6Body;
    recipe.password = "secret";
    std::string path = Write(recipe);
    struct Case {
        const char* given;
        const char* listenerGives;
        bool ok;
    };
    // The four rows are a wrong password with no one to ask, the right one, a wrong one put right
    // by the listener, and a wrong one answered with another wrong one.
    for (const Case& c : {Case{"wrong", nullptr, false}, Case{"secret", nullptr, true},
                          Case{"wrong", "secret", true}, Case{"wrong", "also wrong", false}}) {
        SceneHolder local;
        NReaderZyn reader(&local.manager, nullptr);
        ASSERT_TRUE(reader.OpenInput(path.c_str()));
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
        auto options = AllFlagsOptions(read.get());
        // The options report that the file is protected before any password has been given.
        EXPECT_TRUE(options->GetPasswordEnabled());
        options->SetPassword(c.given);
        PasswordListener listener{c.listenerGives, 0};
        activeListener = c.listenerGives != nullptr ? &listener : nullptr;
        SubscribeHubEvent(nullptr, &OnHubEvent);
        // The result is stored and checked after the listener has been removed. No fatal check
        // stands between subscribing and unsubscribing, so a failure cannot leave the callback
        // registered for later tests.
        bool ok = reader.Read(local.scene, options.get());
        UnsubscribeHubEvent(nullptr, &OnHubEvent);
        // The listener is a local variable of this pass, so the pointer to it is cleared before it
        // goes out of scope.
        activeListener = nullptr;
        EXPECT_EQ(ok, c.ok) << c.given;
        if (!c.ok) {
            EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorWrongPassword);
            EXPECT_EQ(local.scene->GetRootNode()->GetChildCount(), 0);
        } else {
            EXPECT_EQ(local.scene->GetRootNode()->GetChildCount(), 1);
        }
        if (c.listenerGives != nullptr) {
            // One call is expected even when the listener's answer is wrong too: the reader asks
            // once and then fails, without asking again.
            EXPECT_EQ(listener.calls, 1);
        }
    }
}

TEST_F(ReaderZynTest, OptionsOfAnotherClassFailWithCodeSixAndKeepTheScene) {
    SceneFileRecipe recipe;
    recipe.body = WriteVersion6Body;
    std::string path = Write(recipe);
    NReaderZyn reader(&holder.manager, nullptr);
    ASSERT_TRUE(reader.OpenInput(path.c_str()));
    NZynNode* kept = holder.manager.CreateNode("kept");
    holder.scene->GetRootNode()->AddChild(kept);
    // Options of the base class carry none of the settings this reader needs. They are refused
    // before the scene is touched, which is why the node added above must still be there.
    NStreamOptions other;
    EXPECT_FALSE(reader.Read(holder.scene, &other));
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorOptionsNotSet);
    ASSERT_EQ(holder.scene->GetRootNode()->GetChildCount(), 1);
    EXPECT_EQ(holder.scene->GetRootNode()->GetChild(0), kept);
    // Null options take the same way out as options of another class, with the same code.
    EXPECT_FALSE(reader.Read(holder.scene, nullptr));
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorOptionsNotSet);
}

TEST_F(ReaderZynTest, OpenAndCloseReportTheirCodes) {
    NReaderZyn reader(&holder.manager, nullptr);
    EXPECT_FALSE(reader.FileClose());
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileNotOpened);
    EXPECT_FALSE(reader.OpenInput(folder.File("missing.zyn").c_str()));
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileNotOpened);
    std::unique_ptr<NStreamOptionsZyn> options(NStreamOptionsZyn::Create());
    // A second reader that was never asked to open anything, so its error code comes from the
    // failed Read and not from the calls above.
    NReaderZyn closed(&holder.manager, nullptr);
    EXPECT_FALSE(closed.Read(holder.scene, options.get()));
    EXPECT_EQ(closed.GetLastErrorID(), NReader::ErrorFileNotOpened);
    EXPECT_EQ(closed.GetReadOptions(true), nullptr);
}

// ---- Version-5 models and name resolution ----

TEST_F(ReaderZynTest, Version5ModelsStandUnderTheRootInByteOrderAndResolveTheirNames) {
    Bytes image = BinaryImage(
        [](NZynFile& file) {
            auto model = [&](const char* name, const std::function<void()>& body) {
                Block(file, "Model", {std::string(name)}, body);
            };
            // The models are written as b, a, C but expected as C, a, b. Sorting is by byte value,
            // where the capital 'C' (67) comes before 'a' (97).
            model("Model::b", [] {});
            model("Model::a", [] {});
            model("Model::C", [] {});
            // The names are taken up to the first empty one, so c2 and c1 are pending and "zz" is
            // not read at all. The children keep the order of this list, c2 before c1, and are not
            // sorted as the models under the root are.
            model("Model::p", [&] {
                Field(file, "Children",
                      {std::string("c2"), std::string("c1"), std::string(""), std::string("zz")});
            });
            model("Model::c1", [] {});
            model("Model::c2", [&] {
                // The target is named without the "Model::" prefix and resolves to the model c1.
                // The up-vector name in the next line matches no model, and the pointer stays null
                // without failing the read.
                Field(file, "LookAtModel", {std::string("c1")});
                Field(file, "UpVectorModel", {std::string("nobody")});
                Field(file, "PostTargetRotation", {1.0, 2.0, 3.0});
            });
            // x and y each claim the other. The names of x are resolved first, so y goes under x;
            // the claim of y would then close a loop and is refused, which leaves x under the
            // root.
            model("Model::x", [&] { Field(file, "Children", {std::string("y")}); });
            model("Model::y", [&] { Field(file, "Children", {std::string("x")}); });
            model("Model::self", [&] { Field(file, "Children", {std::string("self")}); });
        },
        false, 5800);
    NReaderZyn reader(&holder.manager, nullptr);
    ASSERT_TRUE(reader.FileOpenMemory(image.data(), image.size()));
    std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
    auto options = AllFlagsOptions(read.get());
    ASSERT_TRUE(reader.Read(holder.scene, options.get()));
    EXPECT_EQ(ChildNames(holder.scene->GetRootNode()),
              std::vector<std::string>({"C", "a", "b", "p", "self", "x"}));
    NZynNode* p = FindNode(holder.scene, "p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ChildNames(p), std::vector<std::string>({"c2", "c1"}));
    EXPECT_EQ(p->GetPendingChildNameCount(), 2) << "reading stops at the first empty name";
    NZynNode* c2 = FindNode(holder.scene, "c2");
    EXPECT_EQ(c2->GetTarget(), FindNode(holder.scene, "c1"));
    EXPECT_EQ(c2->GetUpVectorTarget(), nullptr);
    EXPECT_EQ(c2->GetPostTargetRotation()[1], 2.0);
    EXPECT_EQ(ChildNames(FindNode(holder.scene, "x")), std::vector<std::string>({"y"}));
    EXPECT_EQ(FindNode(holder.scene, "y")->GetChildCount(), 0);
    EXPECT_EQ(FindNode(holder.scene, "self")->GetChildCount(), 0);
}

// ---- Damaged files ----

// The seeds: a version-6 file in each encoding with a summary where it can have one, a big-endian image
// and a version-5 image.
std::vector<Bytes> SeedImages(const TempFolder& folder) {
    // The order of the images is part of the contract: SeedsReadWhole pairs them by index with its
    // expected node counts and treats index 0 as the one with a password.
    std::vector<Bytes> seeds;
    for (FileKind kind : {FileKind::Binary, FileKind::Ascii, FileKind::Encrypted}) {
        SceneFileRecipe recipe;
        recipe.kind = kind;
        recipe.body = WriteVersion6Body;
        // Summary and password go into the binary seed alone. Because of the password, that seed
        // gives its options but no scene in the checks.
        if (kind == FileKind::Binary) {
            recipe.summary = [](NZynFile& file) { WriteSummaryBody(file, 101, "walk"); };
            recipe.password = "pw";
        }
        std::string path = folder.File(std::string("seed-") + FileKindName(kind) + ".zyn");
        EXPECT_TRUE(WriteSceneFile(path, recipe));
        seeds.push_back(ReadAll(path));
    }
    seeds.push_back(BinaryImage(WriteVersion6Body, true, 6000));
    seeds.push_back(BinaryImage(
        [](NZynFile& file) {
            // The two models name each other as children, so this small image also takes the
            // reader through its refusal of a loop.
            Block(file, "Model", {std::string("Model::a")},
                  [&] { Field(file, "Children", {std::string("b")}); });
            Block(file, "Model", {std::string("Model::b")},
                  [&] { Field(file, "Children", {std::string("a")}); });
            Block(file, "Takes", {}, [&] { Block(file, "Take", {std::string("t")}, [] {}); });
        },
        false, 5800));
    // Version-5 attributes of every kind with their fields, limits and pivots.
    seeds.push_back(BinaryImage(
        [](NZynFile& file) {
            // Ten type names give ten models, the last count in the expected list. Every block
            // gets the same fields, so the light and camera fields also turn up under types that
            // are neither.
            const char* types[] = {"Null",     "Marker",   "IKEffector", "Root",   "Limb",
                                   "LimbNode", "Effector", "Light",      "Camera", "Optical"};
            for (const char* type : types) {
                Block(file, "Model", {std::string("Model::") + type}, [&] {
                    // "Version" appears twice in the block, with 194 before "Type" and 220 after
                    // it. The position tells the two apart, so their order has to be kept when the
                    // block is edited.
                    Field(file, "Version", {194});
                    Field(file, "Type", {std::string(type)});
                    Field(file, "Version", {220});
                    Block(file, "Properties", {}, [&] {
                        Field(file, "Size", {2.0});
                        Field(file, "Color", {0.1, 0.2, 0.3});
                    });
                    Field(file, "LightTypeVersion", {202});
                    Field(file, "Media", {std::string("bg")});
                    Field(file, "FormatName", {std::string("PAL")});
                    Block(file, "Limits", {}, [&] { Field(file, "TAuto", {0}); });
                    Block(file, "Pivots", {}, [&] {
                        Block(file, "Package", {}, [&] { Field(file, "RotationPivot", {1.0, 2.0, 3.0}); });
                    });
                });
            }
        },
        false, 5800));
    return seeds;
}

TEST_F(ReaderZynTest, SeedsReadWhole) {
    std::vector<Bytes> seeds = SeedImages(folder);
    // One count per seed, in the order of SeedImages: four forms of the version-6 body with three
    // models, the pair that names each other, and the ten types. A new seed needs a new entry, or
    // the loop reads past the end.
    const int64_t expectedNodes[] = {3, 3, 3, 3, 2, 10};
    for (size_t i = 0; i < seeds.size(); ++i) {
        NZynSceneFileCheckStats stats;
        ASSERT_TRUE(CheckSceneFileImage(seeds[i].data(), seeds[i].size(), {}, &stats)) << i;
        EXPECT_TRUE(stats.optionsRead) << i;
        // The binary seed has a password that the check does not know.
        EXPECT_EQ(stats.read, i != 0) << i;
        EXPECT_EQ(stats.nodes, i == 0 ? 0 : expectedNodes[i]) << i;
    }
}

// A prefix that is not a whole file of its own is cut short: it is refused, never read as a scene.
TEST_F(ReaderZynTest, EveryPrefixOfEverySeedGivesAnErrorOrAScene) {
    std::vector<Bytes> seeds = SeedImages(folder);
    for (size_t i = 0; i < seeds.size(); ++i) {
        const Bytes& seed = seeds[i];
        // The lengths run from 0 to one byte short of the whole, so an empty input is covered and
        // the full image is not. The work grows with the square of a seed's size, which is a
        // reason to keep the seeds small.
        for (size_t length = 0; length < seed.size(); ++length) {
            NZynSceneFileCheckStats stats;
            // The return value is left aside because a refusal is a good answer here; the
            // statistics tell whether a scene was read.
            CheckSceneFileImage(seed.data(), length, {}, &stats);
            EXPECT_TRUE(!stats.read || zyntest::IsWholePrefix(seed, length)) << i << " cut at " << length;
        }
    }
}

TEST_F(ReaderZynTest, MutatedSeedsGiveAnErrorOrAScene) {
    std::vector<Bytes> seeds = SeedImages(folder);
    // The starting state is fixed, so the same bytes are changed on each run and a failure can be
    // repeated. Adding, removing or reordering seeds shifts the sequence for the ones that follow.
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after very few steps, so the lowest eight are
        // dropped.
        return state >> 8;
    };
    for (const Bytes& seed : seeds) {
        for (int round = 0; round < 200; ++round) {
            // Each round starts from the intact seed, so at most four bytes differ and the damage
            // does not pile up over the 200 rounds.
            Bytes copy = seed;
            for (int k = 0; k < 4; ++k) {
                // The right side is evaluated first, so the new byte is drawn before its position.
                // The same position can come up twice, and the remainder needs a seed that is not
                // empty.
                copy[next() % copy.size()] = static_cast<unsigned char>(next());
            }
            // No result is checked, since either answer is allowed. The test passes when the call
            // comes back at all, without a crash or an endless loop.
            CheckSceneFileImage(copy.data(), copy.size(), {}, nullptr);
        }
    }
}

// The fuzz target's seeds read whole, and the corpus the fuzz scripts use holds them (seeds of an earlier
// run: they carry time stamps and random bytes), each still opening.
TEST_F(ReaderZynTest, FuzzSeedsAreInTheCorpus) {
    // The images are the ones the tests above use, so a seed added to SeedImages takes part in the
    // corpus check as well.
    CheckReaderFuzzSeeds("seed", SeedImages(folder));
}

} // namespace
