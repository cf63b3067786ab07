// Tests of the version-6 scene writer: the sections, their counts and gating, models and scene-level
// objects, takes and their spans, the summary, the names in the file, failures at every byte, the password
// id, the three file kinds against each other and a deep chain on a small stack.
#include "writerzyn6fixture.h"

#include "attributes/cluster.h"
#include "attributes/material.h"
#include "attributes/texture.h"
#include "common/deepchain.h"
#include "fileformat/zynwritebuffer.h"
#include "formats/motion/streamoptionsmotion.h"

#include <pthread.h>

#include <algorithm>
#include <sstream>

namespace {

// A scene of every kind this writer handles.
class FullScene : public WriterTest {
protected:
    // The base SetUp runs first, because it provides the manager and the scene that everything
    // below is built from. The tests rely on the order of creation here: they address models,
    // poses and takes by index, so a new object should go after the existing ones of its kind, and
    // the expected counts have to follow.
    void SetUp() override {
        WriterTest::SetUp();
        NZynNode* root = scene->GetRootNode();
        // Six nodes join the scene: Plain, Nulled, MeshNode, Switcher, Optical and Lamp. They give
        // the 6 under "Model" in the definitions and the six "Model" blocks of a take. The parents
        // make a small hierarchy, with Nulled below Plain and Optical below MeshNode.
        plain = AddNode("Plain");
        nulled = AddNode("Nulled", plain);
        nulled->SetNodeAttribute(manager->CreateNull());
        nulled->SetVisibility(false);
        nulled->SetShadingMode(3);
        nulled->SetCullingMode(NZynNode::CullingOnCW);
        meshNode = AddNode("MeshNode");
        NZynMesh* mesh = manager->CreateMesh();
        mesh->InitControlPoints(3);
        meshNode->SetNodeAttribute(mesh);
        switcherNode = AddNode("Switcher");
        switcherNode->SetNodeAttribute(MakeCodeAttribute(AttributeTypeCameraSwitcher));
        optical = AddNode("Optical", meshNode);
        optical->SetNodeAttribute(manager->CreateOpticalReference());
        lightNode = AddNode("Lamp");
        lightNode->SetNodeAttribute(manager->CreateLight());
        (void)root;

        generic = manager->CreateGenericNode("Gen");
        scene->AddGenericNode(generic);
        scene->CreateControlSetPlug("Plug");
        int c = scene->CreateCharacter("Hero");
        character = scene->GetCharacter(c);
        // This link is in use because its object is a node of the scene. CharacterLinksInUseOnly
        // reads its offsets back: TOFFSETY is 2, the second number set here, while SOFFSETX is 1,
        // a value that this code leaves at its default.
        NZynCharacterLink link;
        link.object = plain;
        link.translationOffset = NZynVector4(1.0, 2.0, 3.0, 1.0);
        character->SetLink(GetCharacterLinkId(0, 0), link, true);
        // This node comes from the manager and is not added under the scene's root. It stays
        // outside the scene, so the second link of the base group has an object but must not
        // appear in the file, and the model count stays at six.
        outside = manager->CreateNode("Outside");
        NZynCharacterLink away;
        away.object = outside;
        character->SetLink(GetCharacterLinkId(0, 1), away, true);
        // A link with a template name and no object. It is expected in the file as a block whose
        // NAME is "Tmpl"; slot 68 is the one that the test finds under the keyword LEFT_FLOOR.
        NZynCharacterLink templated;
        templated.templateName = "Tmpl";
        character->SetLink(68, templated, true);

        // The second argument selects the kind of pose: the tests expect "BindPose" for the 1
        // given here and "RestPose" for the 0 given to the next pose. The order in which the two
        // are added to the scene is the order of their "Pose" records.
        bind = manager->CreatePose("Bind", 1);
        NZynMatrix44 matrix;
        for (int i = 0; i < 16; ++i) {
            // Each element gets its own value, so that a misplaced one shows. For i = 5 the cell
            // is row 1, column 1 and the value 5.5, which PosesAndCharacterPoses looks up as the
            // sixth number of "Matrix".
            matrix.Set(i / 4, i % 4, i + 0.5);
        }
        bind->Add("Model::Plain", &matrix, true);
        scene->AddPose(bind);
        rest = manager->CreatePose("Rest", 0);
        rest->Add("Model::Nulled", &matrix, true);
        scene->AddPose(rest);
        scene->CreateCharacterPose("Stance");

        EXPECT_TRUE(scene->AddTake("Take 001"));
        // The tab in the name is there for the file name of the take, which has to come out as
        // "Take_002.tak". The take gets no keys here, so it also serves as the case of a take
        // without a span of its own.
        EXPECT_TRUE(scene->AddTake("Take\t002"));
        // The current take has to be chosen before the curve nodes are fetched, because they are
        // reached through the current take node. Otherwise the keys would go to whichever take was
        // current and "Take 001" would lose its span.
        scene->SetCurrentTake("Take 001");
        NFCurveNode* channels = plain->GetCurrentTakeNode()->GetRootCurveNode();
        NFCurveNode* tx = channels != nullptr ? channels->Find("T/X") : nullptr;
        // A missing channel or curve skips the keys without failing here. It would show later in
        // TakesSpansNamesAndSelection, which expects the span of these two keys.
        if (tx != nullptr && tx->FCurveGet() != nullptr) {
            NFCurveKey key;
            // The time is given twice, once in the key and once to KeyAdd, and the two have to
            // match. The keys lie at one and three seconds, so the span differs from the default
            // of zero to one second at both ends.
            key.Set(NTime(NTime::TicksPerSecond), 1.0f);
            tx->FCurveGet()->KeyAdd(NTime(NTime::TicksPerSecond), key);
            key.Set(NTime(3 * NTime::TicksPerSecond), 2.0f);
            tx->FCurveGet()->KeyAdd(NTime(3 * NTime::TicksPerSecond), key);
        }

        NZynSceneLightSettings* light = scene->GetLightSettings();
        light->SetFogEnable(true);
        // The alpha of 0.125 is chosen to differ from what the file holds: the test expects
        // "FogColor" to read 0.25, 0.5, 0.75, 1, so the first three numbers come from here and the
        // fourth does not.
        light->SetFogColor(NZynColor(0.25, 0.5, 0.75, 0.125));
        light->SetFogDensity(0.5);
        NZynShadowPlane plane;
        plane.origin = NZynVector4(1.0, 2.0, 3.0, 0.0);
        light->AddShadowPlane(plane);
        scene->GetGlobalTimeSettings()->SetTimeMode(6);

        info = manager->CreateSceneInfo();
        info->title = "Title";
        info->author = "Author";
        thumbnail = manager->CreateThumbnail();
        // The size has to be set before the buffer is allocated, since GetSizeInBytes supplies the
        // length. The summary is later expected to hold 12,288 values for this image, which is 64
        // × 64 × 3.
        thumbnail->SetSize(NZynThumbnail::Size64);
        std::vector<uint8_t> pixels(thumbnail->GetSizeInBytes());
        for (size_t i = 0; i < pixels.size(); ++i) {
            // The cast keeps the low eight bits, so the pattern wraps instead of overflowing.
            // Pixel byte 3 is 21, and byte 100 is 700 − 512 = 188; the thumbnail test recomputes
            // both with the same formula.
            pixels[i] = static_cast<uint8_t>(i * 7);
        }
        thumbnail->SetThumbnailImage(pixels.data(), pixels.size());
        info->SetSceneThumbnail(thumbnail);
        scene->SetSceneInfo(info);
    }

    // These pointers give the tests access to what SetUp made. Google Test constructs a new
    // fixture for each test, so a change such as clearing the thumbnail's size or growing the mesh
    // does not reach the next test.
    NZynNode* plain = nullptr;
    NZynNode* nulled = nullptr;
    NZynNode* meshNode = nullptr;
    NZynNode* switcherNode = nullptr;
    NZynNode* optical = nullptr;
    NZynNode* lightNode = nullptr;
    NZynNode* outside = nullptr;
    NZynGenericNode* generic = nullptr;
    NZynCharacter* character = nullptr;
    NZynPose* bind = nullptr;
    NZynPose* rest = nullptr;
    NZynSceneInfo* info = nullptr;
    NZynThumbnail* thumbnail = nullptr;
};


// The lines of an ASCII image from the line that starts with the text to the next line "}".
std::string SectionText(const Bytes& image, const std::string& start) {
    std::string text(image.begin(), image.end());
    // The newline in front ties the match to the start of a line, so the same word inside a line
    // or behind indentation is passed over. A section on the very first line of the image would
    // not be found for the same reason.
    size_t from = text.find("\n" + start);
    if (from == std::string::npos) {
        return "";
    }
    // An unindented brace on a line of its own closes a top-level section. The braces of nested
    // blocks have spaces in front and do not match, so the inner "ObjectType" blocks do not end
    // the search early.
    size_t to = text.find("\n}\n", from + 1);
    // The start skips the newline that was matched, and the length takes in the closing brace with
    // its newline. With from = 10 and to = 50 the text begins at 11 and has 42 characters, the
    // last at 52, the newline after the brace. A section without an end gives an empty string,
    // like one that is missing.
    return to == std::string::npos ? "" : text.substr(from + 1, to + 2 - from);
}

// The ASCII text of the definitions and of the head of the takes, line by line.
TEST_F(FullScene, AsciiDefinitionsAndTakesHeadLineByLine) {
    Bytes image = WriteImage(NSceneWriter::ModeAscii);
    // The total is the sum of the kinds: 6 + 1 + 3 + 1 + 1 = 12. The three poses are the bind
    // pose, the rest pose and the character pose, and the character is counted under "Constraint".
    // Neither the root nor the node outside the scene adds to the count.
    const std::string definitions = "Definitions:  {\n"
                                    "    Version: 100\n"
                                    "    Count: 12\n"
                                    "    ObjectType: \"Model\" {\n"
                                    "        Count: 6\n"
                                    "    }\n"
                                    "    ObjectType: \"GenericNode\" {\n"
                                    "        Count: 1\n"
                                    "    }\n"
                                    "    ObjectType: \"Pose\" {\n"
                                    "        Count: 3\n"
                                    "    }\n"
                                    "    ObjectType: \"ControlSetPlug\" {\n"
                                    "        Count: 1\n"
                                    "    }\n"
                                    "    ObjectType: \"Constraint\" {\n"
                                    "        Count: 1\n"
                                    "    }\n"
                                    "}\n";
    EXPECT_EQ(SectionText(image, "Definitions:"), definitions);
    std::string text(image.begin(), image.end());
    // This is just the head of the section, so it is searched for in the text and not compared
    // with the whole of SectionText. It covers the shorter banner line of the takes, the current
    // take and the space that becomes "_" in the file name.
    const std::string takesHead = ";Takes and animation section\n"
                                  ";----------------------------------------------------\n"
                                  "\n"
                                  "Takes:  {\n"
                                  "    Current: \"Take 001\"\n"
                                  "    Take: \"Take 001\" {\n"
                                  "        FileName: \"Take_001.tak\"\n";
    EXPECT_NE(text.find("\n" + takesHead), std::string::npos);
}

// The three kinds of file written to disk by Open, Write and Close agree record by record, and the
// store form into a big-endian store gives the same records as section 0.
TEST_F(FullScene, BinaryAsciiEncryptedAndStoreFormAgree) {
    // With geometry off the mesh node is written with the fields of a null, so no mesh data takes
    // part in the comparison of the file kinds.
    options->SetFlag(NStreamOptionsZyn::GeometryFlag, false);
    TempFolder folder;
    // The name is copied into a string of its own before anything is written, because the current
    // take is set again in front of each write and the pointer may not outlast that. A null name
    // becomes an empty string.
    const char* current = scene->GetCurrentTakeName();
    std::string currentTake = current != nullptr ? current : "";
    std::map<NSceneWriter::Mode, std::string> files = {{NSceneWriter::ModeBinary, folder.File("b.zyn")},
                                                       {NSceneWriter::ModeAscii, folder.File("a.zyn")},
                                                       {NSceneWriter::ModeEncrypted, folder.File("e.zyn")}};
    for (auto& [mode, path] : files) {
        // Each file starts from the same current take.
        scene->SetCurrentTake(currentTake.c_str());
        // Each kind of file gets a new writer, with the mode set before Open, so that no state or
        // error of the previous file carries over.
        NWriterZyn6 writer(manager, nullptr);
        writer.SetMode(mode);
        ASSERT_TRUE(writer.Open(path.c_str())) << writer.GetLastErrorString();
        EXPECT_TRUE(writer.Write(scene, options)) << writer.GetLastErrorString();
        EXPECT_TRUE(writer.Close()) << writer.GetLastErrorString();
    }
    // The binary file is the reference. It is read back into a tree of fields once, and the ASCII
    // and encrypted files are then compared with that tree, as is the store form further down.
    NZynFile binary;
    ASSERT_TRUE(binary.Open(files[NSceneWriter::ModeBinary].c_str(), true, true, nullptr));
    std::unique_ptr<FieldTree> tree = ReadFieldTree(binary);
    ASSERT_NE(tree->Find(ZynScene::Objects), nullptr);
    for (NSceneWriter::Mode mode : {NSceneWriter::ModeAscii, NSceneWriter::ModeEncrypted}) {
        NZynFile other;
        ASSERT_TRUE(other.Open(files[mode].c_str(), true, true, nullptr)) << other.GetLastErrorString();
        std::vector<std::string> failures;
        // The differences are collected rather than asserted one at a time, so a failure lists
        // them all for the mode. The three names passed last are excluded, since they describe the
        // individual file and not the scene.
        CompareWithTree(other, *tree, "", failures, {"FileId", "CreationTime", "ZYNHeaderExtension"});
        std::string all;
        for (const std::string& failure : failures) {
            all += failure + "\n";
        }
        EXPECT_TRUE(failures.empty()) << "mode " << mode << ":\n" << all;
    }
    // The binary file carries one section behind the main one. It is the summary, which other
    // tests reach with TreeOfImage(image, 1).
    EXPECT_EQ(binary.GetAppendedSectionCount(), 1);

    // The store form writes records without the start of a file, so the preamble is made here for
    // version 6000 and put in front of them. The stream is told the preamble's length, which is
    // the position that the records take once both parts are joined.
    Bytes big = Preamble(6000, true);
    Bytes records;
    {
        MemoryStore store;
        ASSERT_TRUE(store.AttachWriteStream(new MemoryStream(records, static_cast<int64_t>(big.size())), true,
                                            true, 6000, false));
        scene->SetCurrentTake(currentTake.c_str());
        NWriterZyn6 writer(manager, nullptr);
        EXPECT_TRUE(writer.WriteToStore(scene, options, &store));
        // The last buffer's worth of records is sent when the store closes. The records may
        // therefore be appended to the preamble after this call and not before; the inner scope
        // also ends the store by then.
        EXPECT_TRUE(store.Close());
    }
    big.insert(big.end(), records.begin(), records.end());
    NZynFile nested;
    ASSERT_TRUE(nested.OpenMemory(big.data(), static_cast<int64_t>(big.size()), false, true, nullptr));
    // The store form carries the sections only, without the identity fields of a created file.
    for (auto it = tree->byName.begin(); it != tree->byName.end();) {
        // The tree is cut down in place to the six sections that the store form has. This has to
        // come after the comparisons with the ASCII and encrypted files, which need the complete
        // tree.
        bool section = it->first == ZynScene::Definitions || it->first == ZynScene::Objects ||
                       it->first == ZynScene::Relations || it->first == ZynScene::Connections ||
                       it->first == ZynScene::Takes || it->first == ZynScene::Version5;
        // Erasing an entry makes its iterator invalid, so the loop goes on from the iterator that
        // erase returns, and it steps forward by itself when the entry is kept.
        it = section ? std::next(it) : tree->byName.erase(it);
    }
    std::vector<std::string> failures;
    CompareWithTree(nested, *tree, "", failures);
    EXPECT_TRUE(failures.empty()) << failures.size() << " differences, first "
                                  << (failures.empty() ? "" : failures.front());
}

} // namespace

namespace {

// ---- Sections, counts and gating ----

TEST_F(WriterTest, RootOnlySceneCountsAndNoModelRecords) {
    NZynGenericNode* generic = manager->CreateGenericNode("G");
    scene->AddGenericNode(generic);
    NZynPose* pose = manager->CreatePose("P", 1);
    scene->AddPose(pose);
    // One setting of the characters flag with the total expected in the definitions. The generic
    // node and the pose count in both cases, 1 + 1 = 2, and the character brings it to 3 when the
    // flag is on.
    struct Case {
        bool characters;
        int expectedCount;
    };
    scene->CreateCharacter("C");
    for (Case c : {Case{true, 1 + 1 + 1}, Case{false, 1 + 1}}) {
        options->SetFlag(NStreamOptionsZyn::CharactersFlag, c.characters);
        bool written = false;
        // SIZE_MAX as the capacity means that the stream does not run full. The failure tests pass
        // a small number in the same place to make the write break off at a chosen byte.
        Bytes image = WriteImage(NSceneWriter::ModeBinary, SIZE_MAX, &written);
        EXPECT_TRUE(written);
        auto tree = TreeOfImage(image);
        ASSERT_NE(tree, nullptr);
        const FieldTree* definitions = Block(*tree, ZynScene::Definitions);
        ASSERT_NE(definitions, nullptr);
        EXPECT_EQ(ValueTexts(definitions->Find("Count")),
                  (std::vector<std::string>{std::to_string(c.expectedCount)}));
        std::vector<std::string> kinds;
        for (size_t i = 0; i < definitions->Count("ObjectType"); ++i) {
            kinds.push_back(ValueTexts(definitions->Find("ObjectType", i)).at(0));
        }
        // The kinds are compared as an ordered list, so this checks their sequence in the
        // definitions too. No "Model" is listed although the scene has a root, because the root
        // itself gets no model record.
        std::vector<std::string> expected = {"GenericNode", "Pose"};
        if (c.characters) {
            expected.push_back("Constraint");
        }
        EXPECT_EQ(kinds, expected);
        EXPECT_EQ(Block(*tree, ZynScene::Objects)->Count("Model"), 0u);
        EXPECT_EQ(Block(*tree, ZynScene::Relations)->Count("Model"), 0u);
        auto summary = TreeOfImage(image, 1);
        ASSERT_NE(summary, nullptr);
        const FieldTree* content = Block(*Block(*summary, ZynScene::Summary), ZynScene::ContentCount);
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(ValueTexts(content->Find("Model")), std::vector<std::string>{"0"});
        EXPECT_EQ(ValueTexts(content->Find("Device")), std::vector<std::string>{"0"});
        EXPECT_EQ(ValueTexts(content->Find("Actor")), std::vector<std::string>{"0"});
        EXPECT_EQ(ValueTexts(content->Find("Media")), std::vector<std::string>{"0"});
        // The two counts are compared with each other and not with a number, so the check suits
        // both settings of the flag.
        EXPECT_EQ(ValueTexts(content->Find("Character")), ValueTexts(content->Find("Constraint")));
        EXPECT_EQ(ValueTexts(content->Find("Version")), std::vector<std::string>{"100"});
    }
}

TEST_F(WriterTest, AsciiHasBannersAndNoSummaryBinaryTheReverse) {
    AddNode("A");
    Bytes ascii = WriteImage(NSceneWriter::ModeAscii);
    std::string text(ascii.begin(), ascii.end());
    for (const char* banner : {"; Object definitions", "; Object properties", "; Object relations",
                               "; Object connections", ";Takes and animation section", "Summary"}) {
        // "Summary" is the one entry of the list that must be absent from the ASCII text; the five
        // banners must all be there.
        bool expected = std::string(banner) != "Summary";
        EXPECT_EQ(text.find(banner) != std::string::npos, expected) << banner;
    }
    EXPECT_NE(text.find(";" + std::string(66, '-')), std::string::npos);
    Bytes binary = WriteImage(NSceneWriter::ModeBinary);
    std::string bytes(binary.begin(), binary.end());
    // The banners are comments for a human reader, so none of their text may reach the binary
    // form. The summary is the opposite case and is looked up in the appended section.
    EXPECT_EQ(bytes.find("Object definitions"), std::string::npos);
    auto summary = TreeOfImage(binary, 1);
    ASSERT_NE(summary, nullptr);
    EXPECT_NE(summary->Find(ZynScene::Summary), nullptr);
}

// ---- Models ----

TEST_F(WriterTest, ModelFlagFieldsByVisibilityShadingAndCulling) {
    // The settings of one node and the fields expected from them. An empty shading letter stands
    // for no "Shading" field at all, not for a field with an empty value.
    struct Case {
        bool visible;
        int shading;
        int culling;
        bool hidden;
        std::string shadingLetter;
        std::string cullingText;
    };
    // The rows cover both ends of each mapping. Shading 1 to 5 give W, F, Y, T and U, while 0 and
    // 6 give no field. Culling 1 and 2 have names of their own, and a value out of range such as 7
    // is written as "CullingOff", the same as 0.
    const Case cases[] = {
        {true, 3, 0, false, "Y", "CullingOff"},  {true, 0, 1, false, "", "CullingOnCCW"},
        {false, 1, 2, true, "W", "CullingOnCW"}, {true, 2, 7, false, "F", "CullingOff"},
        {true, 4, 0, false, "T", "CullingOff"},  {true, 5, 0, false, "U", "CullingOff"},
        {true, 6, 0, false, "", "CullingOff"},
    };
    std::vector<NZynNode*> made;
    for (const Case& c : cases) {
        // The number of nodes made so far serves as the suffix, which gives N0 to N6. The names
        // are distinct, so no node is renamed in the file and each can be compared with its record
        // at the same index.
        NZynNode* node = AddNode(("N" + std::to_string(made.size())).c_str());
        node->SetVisibility(c.visible);
        node->SetShadingMode(c.shading);
        node->SetCullingMode(c.culling);
        made.push_back(node);
    }
    auto tree = TreeOfImage(WriteImage());
    const FieldTree* objects = Block(*tree, ZynScene::Objects);
    // The loop below dereferences the record found for each index, so a wrong count has to stop
    // the test at this point.
    ASSERT_EQ(objects->Count("Model"), made.size());
    for (size_t i = 0; i < made.size(); ++i) {
        const FieldTree::Entry* model = objects->Find("Model", i);
        SCOPED_TRACE(i);
        EXPECT_EQ(ValueTexts(model).at(0), made[i]->GetName());
        const FieldTree& block = *model->block;
        EXPECT_EQ(ValueTexts(block.Find("Version")), std::vector<std::string>{"231"});
        // "Hidden" works by its presence: it is counted rather than read, and a visible node has
        // no such field.
        EXPECT_EQ(block.Count("Hidden"), cases[i].hidden ? 1u : 0u);
        EXPECT_EQ(block.Count("Shading"), cases[i].shadingLetter.empty() ? 0u : 1u);
        if (!cases[i].shadingLetter.empty()) {
            EXPECT_EQ(ValueTexts(block.Find("Shading")).at(0), cases[i].shadingLetter);
        }
        EXPECT_EQ(ValueTexts(block.Find("Culling")), std::vector<std::string>{cases[i].cullingText});
        EXPECT_EQ(ValueTexts(block.Find("Type")), std::vector<std::string>{"Null"});
        EXPECT_NE(block.Find("Properties60"), nullptr);
    }
}

TEST_F(WriterTest, AttributeDispatchByTypeAndGeometryFlag) {
    // Five nodes with different attributes, looked up below by their order of creation: 0 has
    // none, 1 a mesh, 2 a camera switcher, 3 an optical reference and 4 a light. Moving one of
    // these lines means changing the indices in the checks.
    NZynNode* bare = AddNode("Bare");
    NZynNode* meshNode = AddNode("Mesh");
    NZynMesh* mesh = manager->CreateMesh();
    mesh->InitControlPoints(3);
    meshNode->SetNodeAttribute(mesh);
    NZynNode* switcher = AddNode("Switch");
    switcher->SetNodeAttribute(MakeCodeAttribute(AttributeTypeCameraSwitcher));
    NZynNode* optical = AddNode("Optical");
    optical->SetNodeAttribute(manager->CreateOpticalReference());
    NZynNode* lamp = AddNode("Lamp");
    lamp->SetNodeAttribute(manager->CreateLight());
    (void)bare;
    // Both settings of the flag run over the same scene. The mesh is the one model whose
    // expectations depend on it; those for the other four are the same in both rounds.
    for (bool geometry : {false, true}) {
        options->SetFlag(NStreamOptionsZyn::GeometryFlag, geometry);
        auto tree = TreeOfImage(WriteImage());
        const FieldTree* objects = Block(*tree, ZynScene::Objects);
        ASSERT_EQ(objects->Count("Model"), 5u);
        auto type = [&](size_t i) { return ValueTexts(objects->Find("Model", i)->block->Find("Type")); };
        auto flags = [&](size_t i) {
            return ValueTexts(objects->Find("Model", i)->block->Find("TypeFlags"));
        };
        EXPECT_EQ(type(0), std::vector<std::string>{"Null"});
        EXPECT_EQ(flags(0), std::vector<std::string>{"Null"});
        if (!geometry) {
            EXPECT_EQ(type(1), std::vector<std::string>{"Null"});
            EXPECT_EQ(flags(1), std::vector<std::string>{"Null"});
            EXPECT_EQ(objects->Find("Model", 1)->block->Count("Vertices"), 0u);
        } else {
            // With geometry on, the mesh data takes the place of the null fields: there is one
            // "Vertices" record and no "Type" field. With it off the opposite holds, and the node
            // looks like the bare one.
            EXPECT_EQ(objects->Find("Model", 1)->block->Count("Vertices"), 1u);
            EXPECT_EQ(objects->Find("Model", 1)->block->Count("Type"), 0u);
        }
        // A camera switcher and an optical reference carry a "Type" the reader knows.
        EXPECT_EQ(type(2), std::vector<std::string>{"CameraSwitcher"});
        EXPECT_EQ(type(3), std::vector<std::string>{"Optical"});
        EXPECT_EQ(flags(3), std::vector<std::string>{"Marker"});
        EXPECT_EQ(type(4), std::vector<std::string>{"Light"});
        EXPECT_EQ(ValueTexts(objects->Find("Model", 4)->block->Find("GeometryVersion")),
                  std::vector<std::string>{"124"});
        // The relation keeps the node's own type name.
        EXPECT_EQ(ValueTexts(Block(*tree, ZynScene::Relations)->Find("Model", 1)).at(1), "Mesh");
    }
}

} // namespace

namespace {

// ---- Scene-level objects ----

TEST_F(FullScene, CharacterLinksInUseOnly) {
    auto tree = TreeOfImage(WriteImage());
    const FieldTree* objects = Block(*tree, ZynScene::Objects);
    const FieldTree::Entry* constraint = objects->Find("Constraint");
    ASSERT_NE(constraint, nullptr);
    EXPECT_EQ(ValueTexts(constraint), (std::vector<std::string>{"Constraint::Hero", "Character"}));
    const FieldTree& block = *constraint->block;
    EXPECT_EQ(ValueTexts(block.Find("CHARACTERIZE")), std::vector<std::string>{"1"});
    EXPECT_EQ(ValueTexts(block.Find("LOCK_XFORM")), std::vector<std::string>{"0"});
    // Single links: the reference is unset and stays an empty block; the left floor carries its template.
    ASSERT_NE(block.Find("REFERENCE"), nullptr);
    // The reader may represent a block without fields as no block or as an empty one, so both are
    // accepted. The record itself has to exist, which the check above it ensures.
    EXPECT_TRUE(block.Find("REFERENCE")->block == nullptr || block.Find("REFERENCE")->block->byName.empty());
    const FieldTree::Entry* floor = block.Find("LEFT_FLOOR");
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(floor->block, nullptr);
    EXPECT_EQ(ValueTexts(floor->block->Find("NAME")), std::vector<std::string>{"Tmpl"});
    // The base group lists the link inside the scene, not the one whose node is elsewhere.
    const FieldTree::Entry* base = block.Find("BASE");
    ASSERT_NE(base, nullptr);
    ASSERT_NE(base->block, nullptr);
    // Two links were set in the base group. A count of 1 shows that the one pointing outside the
    // scene was left out, and the name compared next shows that the remaining one is the link in
    // slot 0.
    ASSERT_EQ(base->block->Count("LINK"), 1u);
    const FieldTree::Entry* link = base->block->Find("LINK");
    EXPECT_EQ(ValueTexts(link), (std::vector<std::string>{GetCharacterLinkName(0, 0)}));
    EXPECT_EQ(ValueTexts(link->block->Find("TOFFSETY")), std::vector<std::string>{"2"});
    EXPECT_EQ(ValueTexts(link->block->Find("SOFFSETX")), std::vector<std::string>{"1"});
    // This link has an object and no template name, so it carries no NAME. The floor link above is
    // the reverse case.
    EXPECT_EQ(link->block->Count("NAME"), 0u);
    // Every group but the game-mode parent is written, empty or not.
    for (int group : {1, 2, 9, 3, 4, 5, 6, 10, 11, 7}) {
        EXPECT_EQ(block.Count(GetCharacterLinkGroupKeyword(group)), 1u) << group;
    }
    EXPECT_EQ(block.Count(GetCharacterLinkGroupKeyword(8)), 0u);
    // Characters off: no character, plug or character pose anywhere.
    options->SetFlag(NStreamOptionsZyn::CharactersFlag, false);
    // The scene is unchanged and only the flag differs from the first write, so the missing
    // records come from the flag. Objects and relations are both checked, as each section has to
    // leave the character out.
    auto without = TreeOfImage(WriteImage());
    EXPECT_EQ(Block(*without, ZynScene::Objects)->Count("Constraint"), 0u);
    EXPECT_EQ(Block(*without, ZynScene::Objects)->Count("ControlSetPlug"), 0u);
    EXPECT_EQ(Block(*without, ZynScene::Relations)->Count("Constraint"), 0u);
}

TEST_F(FullScene, PosesAndCharacterPoses) {
    auto tree = TreeOfImage(WriteImage());
    const FieldTree* objects = Block(*tree, ZynScene::Objects);
    // The index tells the three apart: 0 is the bind pose, 1 the rest pose and 2 the character
    // pose. The character pose shares the record name "Pose" and differs in its type, although it
    // was made by a different call.
    ASSERT_EQ(objects->Count("Pose"), 3u);
    const FieldTree& bindBlock = *objects->Find("Pose", 0)->block;
    const FieldTree& restBlock = *objects->Find("Pose", 1)->block;
    EXPECT_EQ(ValueTexts(bindBlock.Find("Type")), std::vector<std::string>{"BindPose"});
    EXPECT_EQ(ValueTexts(restBlock.Find("Type")), std::vector<std::string>{"RestPose"});
    EXPECT_EQ(ValueTexts(bindBlock.Find("NbPoseNodes")), std::vector<std::string>{"1"});
    const FieldTree& bindNode = *bindBlock.Find("PoseNode")->block;
    const FieldTree& restNode = *restBlock.Find("PoseNode")->block;
    // Both poses were given the same matrix and the same last argument, yet "Local" is expected
    // for the rest pose alone. The field is absent from a bind pose, not written as 0.
    EXPECT_EQ(bindNode.Count("Local"), 0u);
    EXPECT_EQ(ValueTexts(restNode.Find("Local")), std::vector<std::string>{"1"});
    std::vector<std::string> matrix = ValueTexts(bindNode.Find("Matrix"));
    ASSERT_EQ(matrix.size(), 16u);
    EXPECT_EQ(matrix[5], "5.5");
    const FieldTree::Entry* stance = objects->Find("Pose", 2);
    EXPECT_EQ(ValueTexts(stance), (std::vector<std::string>{"Pose::Stance", "CharacterPose"}));
    EXPECT_EQ(ValueTexts(stance->block->Find("Type")), std::vector<std::string>{"CharacterPose"});
    const FieldTree::Entry* poseScene = stance->block->Find("PoseScene");
    ASSERT_NE(poseScene, nullptr);
    ASSERT_NE(poseScene->block, nullptr);
    // The nested scene is in this file's layout.
    EXPECT_NE(poseScene->block->Find(ZynScene::Definitions), nullptr);
    EXPECT_NE(poseScene->block->Find(ZynScene::Objects), nullptr);
    // A character pose holds a scene of its own, with definitions and objects like the outer file.
    // The global settings belong to the outer scene and are not repeated inside.
    EXPECT_EQ(poseScene->block->Count(ZynScene::Version5), 0u);
    const FieldTree* definitions = Block(*tree, ZynScene::Definitions);
    // The flag starts as false and is set when the "Pose" entry has the right count, so a missing
    // entry fails the test just as a wrong number does.
    bool poseCounted = false;
    for (size_t i = 0; i < definitions->Count("ObjectType"); ++i) {
        const FieldTree::Entry* type = definitions->Find("ObjectType", i);
        if (ValueTexts(type).at(0) == "Pose") {
            poseCounted = ValueTexts(type->block->Find("Count")) == std::vector<std::string>{"3"};
        }
    }
    EXPECT_TRUE(poseCounted);
}

TEST_F(FullScene, GlobalSettingsThumbnailAndSceneInfo) {
    Bytes image = WriteImage();
    auto tree = TreeOfImage(image);
    const FieldTree* version5 = Block(*tree, ZynScene::Version5);
    ASSERT_NE(version5, nullptr);
    const FieldTree* fog = Block(*version5, "FogOptions");
    ASSERT_NE(fog, nullptr);
    EXPECT_EQ(ValueTexts(fog->Find("FogColor")), (std::vector<std::string>{"0.25", "0.5", "0.75", "1"}));
    // The key is spelled this way in the file, and the expected text of
    // SmallSceneAsciiFileLineByLine has the same spelling. A change to the writer's key has to be
    // made in both tests.
    EXPECT_EQ(ValueTexts(fog->Find("FlogEnable")), std::vector<std::string>{"1"});
    const FieldTree* planes = Block(*version5, "ShadowPlanes");
    ASSERT_NE(planes, nullptr);
    EXPECT_EQ(ValueTexts(planes->Find("Version")), std::vector<std::string>{"108"});
    EXPECT_EQ(ValueTexts(planes->Find("Plane")),
              (std::vector<std::string>{"1", "2", "3", "0", "1", "0", "1"}));
    EXPECT_EQ(ValueTexts(Block(*version5, "Settings")->Find("FrameRate")),
              std::vector<std::string>{NTime::GetTimeModeName(6)});
    EXPECT_EQ(ValueTexts(Block(*version5, "AmbientRenderSettings")->Find("Version")),
              std::vector<std::string>{"101"});
    auto summary = TreeOfImage(image, 1);
    const FieldTree* info = Block(*Block(*summary, ZynScene::Summary), ZynScene::SceneInfo);
    ASSERT_NE(info, nullptr);
    const FieldTree* thumb = Block(*info, "Thumbnail");
    ASSERT_NE(thumb, nullptr);
    std::vector<std::string> data = ValueTexts(thumb->Find("ImageData"));
    ASSERT_EQ(data.size(), 12288u);
    // The expected bytes follow the fill pattern of SetUp: 21 at index 3, and 188 at index 100,
    // where 700 no longer fits in a byte. The second one shows that the values are written as
    // unsigned bytes.
    EXPECT_EQ(data[3], std::to_string((3 * 7) & 0xFF));
    EXPECT_EQ(data[100], std::to_string((100 * 7) & 0xFF));
    EXPECT_EQ(ValueTexts(Block(*info, "MetaData")->Find("Title")), std::vector<std::string>{"Title"});
    // The subject was not set in the scene information. It is still written, as an empty value,
    // unlike the optional fields elsewhere that disappear when they have nothing to say.
    EXPECT_EQ(ValueTexts(Block(*info, "MetaData")->Find("Subject")), std::vector<std::string>{""});

    // No shadow plane: no block at all; no thumbnail size: no thumbnail; global settings off: no block.
    scene->GetLightSettings()->RemoveAllShadowPlanes();
    // Size 0 stands for no thumbnail. It stays in force for the rest of the test, so the last
    // check, on the scene information without a thumbnail, depends on this line and not on the
    // settings flag.
    thumbnail->SetSize(0);
    auto bare = TreeOfImage(WriteImage());
    EXPECT_EQ(Block(*bare, ZynScene::Version5)->Count("ShadowPlanes"), 0u);
    options->SetFlag(NStreamOptionsZyn::GlobalSettingsFlag, false);
    Bytes noSettings = WriteImage();
    EXPECT_EQ(TreeOfImage(noSettings)->Count(ZynScene::Version5), 0u);
    EXPECT_EQ(Block(*Block(*TreeOfImage(noSettings, 1), ZynScene::Summary), ZynScene::SceneInfo)
                  ->Count("Thumbnail"),
              0u);
}

// ---- Takes ----

TEST_F(FullScene, TakesSpansNamesAndSelection) {
    // The record is matched to its take by name, so the tab has to be repeated exactly. With
    // selected at 0 the take is left out of the file, which is why a single "Take" is expected
    // although the scene has two.
    NZynTakeInfo off;
    off.name = "Take\t002";
    off.selected = 0;
    scene->SetTakeInfo(off);
    Bytes image = WriteImage();
    auto tree = TreeOfImage(image);
    const FieldTree* takes = Block(*tree, ZynScene::Takes);
    ASSERT_NE(takes, nullptr);
    ASSERT_EQ(takes->Count("Take"), 1u);
    const FieldTree::Entry* take = takes->Find("Take");
    EXPECT_EQ(ValueTexts(take), std::vector<std::string>{"Take 001"});
    EXPECT_EQ(ValueTexts(take->block->Find("FileName")), std::vector<std::string>{"Take_001.tak"});
    // The take's own keys give its spans; the record is stored in the scene.
    const std::vector<std::string> span = {std::to_string(NTime::TicksPerSecond),
                                           std::to_string(3 * NTime::TicksPerSecond)};
    // Ticks are written as whole numbers. The first and last key lie at one and three seconds, so
    // the span is one to three times TicksPerSecond, and the local and the reference time agree
    // because neither was set by hand.
    EXPECT_EQ(ValueTexts(take->block->Find("LocalTime")), span);
    EXPECT_EQ(ValueTexts(take->block->Find("ReferenceTime")), span);
    ASSERT_NE(scene->GetTakeInfo("Take 001"), nullptr);
    // Writing a take also updates the scene: the span found from the keys is kept in the take's
    // record and can be read from the scene after the write.
    EXPECT_EQ(scene->GetTakeInfo("Take 001")->localTimeStop.GetTicks(), 3 * NTime::TicksPerSecond);
    // The animated node's take block holds its channels; the default take is never written.
    size_t models = take->block->Count("Model");
    // Each of the six nodes gets a block in the take, not just the one with keys. Plain was
    // created first and so has index 0.
    EXPECT_EQ(models, 6u);
    const FieldTree::Entry* plainBlock = take->block->Find("Model", 0);
    EXPECT_EQ(ValueTexts(plainBlock), std::vector<std::string>{"Model::Plain"});
    // The binary form holds the version as a double, and 1.1 printed with 17 significant digits
    // reads 1.1000000000000001. The ASCII form of the same field is the plain "1.1".
    EXPECT_EQ(ValueTexts(plainBlock->block->Find("Version")), std::vector<std::string>{"1.1000000000000001"});
    EXPECT_GE(plainBlock->block->Count("Channel"), 1u);
    EXPECT_EQ(takes->Count("Default"), 0u);
    auto summary = TreeOfImage(image, 1);
    const FieldTree* summaryTakes = Block(*Block(*summary, ZynScene::Summary), ZynScene::Takes);
    ASSERT_EQ(summaryTakes->Count("Take"), 1u);
    // The summary repeats the take with its span, so both places have to be filled from the same
    // values.
    EXPECT_EQ(ValueTexts(summaryTakes->Find("Take")->block->Find("LocalTime")), span);

    // A selected take without keys or spans gets zero to one second; a tab becomes "_" too.
    scene->GetTakeInfo("Take\t002")->selected = 1;
    auto again = TreeOfImage(WriteImage());
    // Once it is selected again, the second take follows the first in the order in which they were
    // added, so it is found at index 1.
    const FieldTree::Entry* second = Block(*again, ZynScene::Takes)->Find("Take", 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ValueTexts(second->block->Find("FileName")), std::vector<std::string>{"Take_002.tak"});
    EXPECT_EQ(ValueTexts(second->block->Find("LocalTime")),
              (std::vector<std::string>{"0", std::to_string(NTime::TicksPerSecond)}));
}

TEST_F(WriterTest, TakeWithoutInformationGetsARecord) {
    AddNode("A");
    ASSERT_TRUE(scene->AddTake("Run"));
    // This is the starting condition of the test: adding a take does not create its information
    // record. The write below has to make one, so the scene has a record afterwards that it did
    // not have before.
    ASSERT_EQ(scene->GetTakeInfo("Run"), nullptr);
    auto tree = TreeOfImage(WriteImage());
    ASSERT_NE(scene->GetTakeInfo("Run"), nullptr);
    EXPECT_EQ(Block(*tree, ZynScene::Takes)->Count("Take"), 1u);
    // The one-second default is stored into the scene's record.
    EXPECT_EQ(scene->GetTakeInfo("Run")->referenceTimeStop.GetTicks(), NTime::TicksPerSecond);
}

TEST_F(WriterTest, TemplateNodeAnywhere) {
    NZynNode* parent = AddNode("Parent");
    // The unmarked case has to come first, because the marker node stays in the scene once it is
    // added. It is placed under Parent and not directly under the root, so finding it takes a
    // search through the hierarchy.
    for (bool marked : {false, true}) {
        if (marked) {
            AddNode("~zynexport~", parent);
        }
        auto summary = TreeOfImage(WriteImage(), 1);
        EXPECT_EQ(ValueTexts(Block(*summary, ZynScene::Summary)->Find("Template")),
                  std::vector<std::string>{marked ? "1" : "0"});
        // The write also stores its finding in the options. The same options serve both rounds, so
        // the value has to be set afresh each time and not just switched on.
        EXPECT_EQ(options->GetTemplate(), marked);
    }
}

} // namespace

namespace {

// Collects the status messages of a write.
class StatusOwner : public NIOBase {
public:
    explicit StatusOwner(NZynObjectManager* manager) : NIOBase(manager) {}
    void ReportStatus(int kind, const char* text, const char* detail, float percent) override {
        (void)kind;
        (void)percent;
        // Reports without text are ignored. A detail is joined with "|", so a rename becomes one
        // string such as "Written under another name: Model::A|Model::A 1", which a test can
        // compare as a whole.
        if (text != nullptr && text[0] != 0) {
            messages.push_back(std::string(text) + (detail != nullptr ? std::string("|") + detail : ""));
        }
    }
    // Keeps the messages that begin with the text.
    void Keep(const std::string& start) {
        // Searching backwards from position 0 can match at the very start and nowhere else, which
        // makes this a prefix test. Keep("Written") thus drops a message that merely contains the
        // word further on.
        std::erase_if(messages, [&](const std::string& m) { return m.rfind(start, 0) != 0; });
    }
    std::vector<std::string> messages;
};

// ---- Connections ----

TEST_F(WriterTest, ConnectionsNameChildrenParentsAndTheRoot) {
    NZynNode* a = AddNode("A");
    // B is created before C, yet its record comes last: both children of the root are listed
    // before anything below A. That tells this order apart from the plain order of creation.
    AddNode("B", a);
    AddNode("C");
    auto tree = TreeOfImage(WriteImage());
    const FieldTree* connections = Block(*tree, ZynScene::Connections);
    std::vector<std::vector<std::string>> records;
    for (size_t i = 0; i < connections->Count("Connect"); ++i) {
        records.push_back(ValueTexts(connections->Find("Connect", i)));
    }
    // The root's own records first, then those of the objects it draws on, depth first.
    std::vector<std::vector<std::string>> expected = {{"OO", "Model::A", "Model::Scene"},
                                                      {"OO", "Model::C", "Model::Scene"},
                                                      {"OO", "Model::B", "Model::A"}};
    EXPECT_EQ(records, expected);
    // The root keeps its own name.
    EXPECT_STREQ(scene->GetRootNode()->GetName(), "Model::RootNode");
}

// ---- Names in the file ----

TEST_F(WriterTest, RenamesAreConsistentReportedAndLeaveTheSceneAlone) {
    // This node's name is the one the file gives to the root, so it has to yield even though no
    // other node has it. The two nodes named A are the second kind of clash, between nodes under
    // different parents.
    NZynNode* sceneNamed = AddNode("Scene");
    NZynNode* p = AddNode("P");
    NZynNode* q = AddNode("Q");
    NZynNode* first = AddNode("A", p);
    NZynNode* second = AddNode("A", q);
    // The child's own name is free. It is here for its connection, which has to name the parent as
    // "Model::A 1", or the child would be attached to the wrong A when the file is read.
    AddNode("Child", second);
    ASSERT_TRUE(scene->AddTake("T"));
    StatusOwner owner(manager);
    NWriterZyn6 writer(manager, &owner);
    auto tree = TreeOfImage(WriteImage(NSceneWriter::ModeBinary, SIZE_MAX, nullptr, nullptr, &writer));
    EXPECT_STREQ(sceneNamed->GetName(), "Model::Scene");
    EXPECT_STREQ(second->GetName(), "Model::A");
    EXPECT_STREQ(first->GetName(), "Model::A");
    std::vector<std::string> objects;
    for (size_t i = 0; i < Block(*tree, ZynScene::Objects)->Count("Model"); ++i) {
        objects.push_back(ValueTexts(Block(*tree, ZynScene::Objects)->Find("Model", i)).at(0));
    }
    EXPECT_EQ(objects, (std::vector<std::string>{"Model::Scene 1", "Model::P", "Model::A", "Model::Q",
                                                 "Model::A 1", "Model::Child"}));
    std::vector<std::string> relations;
    for (size_t i = 0; i < Block(*tree, ZynScene::Relations)->Count("Model"); ++i) {
        relations.push_back(ValueTexts(Block(*tree, ZynScene::Relations)->Find("Model", i)).at(0));
    }
    // The relations have to use the same names in the same order as the objects. The checks on the
    // connections and the take below extend this to the other sections, since a reader can match
    // records by nothing but the name.
    EXPECT_EQ(relations, objects);
    std::vector<std::vector<std::string>> connects;
    const FieldTree* connections = Block(*tree, ZynScene::Connections);
    for (size_t i = 0; i < connections->Count("Connect"); ++i) {
        connects.push_back(ValueTexts(connections->Find("Connect", i)));
    }
    EXPECT_EQ(connects, (std::vector<std::vector<std::string>>{{"OO", "Model::Scene 1", "Model::Scene"},
                                                               {"OO", "Model::P", "Model::Scene"},
                                                               {"OO", "Model::Q", "Model::Scene"},
                                                               {"OO", "Model::A", "Model::P"},
                                                               {"OO", "Model::A 1", "Model::Q"},
                                                               {"OO", "Model::Child", "Model::A 1"}}));
    const FieldTree::Entry* take = Block(*tree, ZynScene::Takes)->Find("Take");
    ASSERT_NE(take, nullptr);
    // The take's blocks follow the order of the objects, where index 4 is the second A. Its
    // animation has to go under the new name, or both sets of channels would belong to the first.
    EXPECT_EQ(ValueTexts(take->block->Find("Model", 4)), std::vector<std::string>{"Model::A 1"});
    owner.Keep("Written");
    EXPECT_EQ(owner.messages,
              (std::vector<std::string>{"Written under another name: Model::Scene|Model::Scene 1",
                                        "Written under another name: Model::A|Model::A 1"}));
}

TEST(FileNames, FirstFreeNumberAndReservedName) {
    NZynObjectManager* manager = CreateObjectManager();
    std::vector<NZynNode*> nodes;
    // The second entry takes "X 1" before any clash occurs. The third node then tries X and X 1,
    // finds both in use and becomes "X 2"; the fourth becomes "X 3". "Scene" clashes with the name
    // reserved by Reset and becomes "Scene 1", which makes three renamed nodes.
    for (const char* name : {"X", "X 1", "X", "X", "Scene"}) {
        nodes.push_back(manager->CreateNode(name));
    }
    NZynFileNames names;
    names.Reset("Model::Scene");
    std::vector<std::string> got;
    for (NZynNode* node : nodes) {
        names.Assign(node);
        // The name is stored as a string, so the list does not depend on memory held by the names
        // object or the manager.
        got.emplace_back(names.Of(node));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"Model::X", "Model::X 1", "Model::X 2", "Model::X 3",
                                             "Model::Scene 1"}));
    EXPECT_EQ(names.GetRenamedCount(), 3);
    delete manager;
}

// ---- Password ----

TEST_F(WriterTest, PasswordIdInBinaryOnlyAndNeverThePassword) {
    AddNode("A");
    options->SetPasswordEnabled(true);
    options->SetPassword("Secret-Word");
    Bytes image = WriteImage();
    std::string bytes(image.begin(), image.end());
    // The bytes of the image are searched for the password itself. What the file holds instead is
    // an id, with which the reader can tell a wrong password from the right one, as the two
    // CheckPassword calls show.
    EXPECT_EQ(bytes.find("Secret-Word"), std::string::npos);
    NZynFile file;
    ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr));
    EXPECT_TRUE(file.HasPasswordId());
    EXPECT_FALSE(file.CheckPassword("wrong"));
    EXPECT_TRUE(file.CheckPassword("Secret-Word"));
    auto summary = TreeOfImage(image, 1);
    EXPECT_EQ(ValueTexts(Block(*summary, ZynScene::Summary)->Find("PasswordProtection")),
              std::vector<std::string>{"1"});

    StatusOwner owner(manager);
    NWriterZyn6 writer(manager, &owner);
    Bytes ascii = WriteImage(NSceneWriter::ModeAscii, SIZE_MAX, nullptr, nullptr, &writer);
    std::string text(ascii.begin(), ascii.end());
    EXPECT_EQ(text.find("Secret-Word"), std::string::npos);
    // Other status messages may arrive during the write, so the list is reduced to those with this
    // beginning. Comparing the whole list then shows that the notice about the missing password
    // was given exactly once.
    owner.Keep("An ASCII");
    EXPECT_EQ(owner.messages, std::vector<std::string>{NWriterZyn6::TextPasswordNotWritten});
}

// ---- Failures ----

TEST_F(WriterTest, OptionsAndFileErrors) {
    NWriterZyn6 writer(manager, nullptr);
    // Before Open, closing and writing both fail with the same error, and the writer remains
    // usable for the calls that follow.
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorFileNotOpened);
    EXPECT_FALSE(writer.Write(scene, options));
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorFileNotOpened);
    TempFolder folder;
    ASSERT_TRUE(writer.Open((folder.path + "/options.zyn").c_str()));
    EXPECT_FALSE(writer.Write(scene, nullptr));
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorOptionsNotSet);
    // Options of the base class have none of the flags that the writer needs, so they count as not
    // set, the same as a null pointer. The output stays open after both refusals, and Discard
    // below gives it up without a finished file.
    NStreamOptions* other = new NStreamOptions();
    EXPECT_FALSE(writer.Write(scene, other));
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorOptionsNotSet);
    other->Destroy();
    writer.Discard();
    // The parent folders do not exist, so Open has to fail. It must leave an error id and a text,
    // and the writer must be closed again, which the next three checks confirm.
    EXPECT_FALSE(writer.Open((folder.path + "/missing/dir/x.zyn").c_str()));
    EXPECT_NE(writer.GetLastErrorID(), -1);
    EXPECT_STRNE(writer.GetLastErrorString(), "");
    // No output is open after a failed Open.
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorFileNotOpened);
    // A relative name lands in the current folder.
    std::string here = std::filesystem::current_path().string();
    // The current folder belongs to the whole process, so it has to be put back for the tests that
    // run later. The checks up to that point are EXPECT and not ASSERT, because an ASSERT would
    // leave the function before the folder is restored.
    std::filesystem::current_path(folder.path);
    EXPECT_TRUE(writer.Open("relative.zyn"));
    EXPECT_TRUE(writer.Write(scene, options));
    EXPECT_TRUE(writer.Close());
    std::filesystem::current_path(here);
    EXPECT_TRUE(std::filesystem::exists(folder.File("relative.zyn")));
}

TEST_F(FullScene, AStreamFailingAtAnyByteIsNeverReportedAsWritten) {
    bool written = false;
    bool closed = false;
    Bytes whole = WriteImage(NSceneWriter::ModeBinary, SIZE_MAX, &written, &closed);
    ASSERT_TRUE(written && closed);
    // The complete write gives the length to sample from. The preamble is subtracted because the
    // capacity counts the bytes that come after it.
    const size_t total = whole.size() - ZynFormat::PreambleSize;
    // Trying each byte would be too slow, so about a hundred places are spread over the file. With
    // a total of 9,700 the step is 100 and n runs 1, 101 up to 9,601. The minimum of 1 keeps the
    // loop moving when the file is very short.
    size_t step = std::max<size_t>(1, total / 97);
    for (size_t n = 1; n < total; n += step) {
        NWriterZyn6 writer(manager, nullptr);
        WriteImage(NSceneWriter::ModeBinary, n, &written, &closed, &writer);
        // Either call may report the failure: bytes still in the buffer when Write returns are
        // sent by Close. What may not happen is that both succeed. If Write itself fails, it has
        // to give the disk space error.
        EXPECT_FALSE(written && closed) << "capacity " << n;
        if (!written) {
            EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorOutOfDiskSpace) << "capacity " << n;
        }
    }
}

// The store form has no section end and no summary after the sections: a stream failing at a byte that the
// write itself sends out (all but the last buffer's worth, which goes at the store's close) makes the write
// false with error 3, and a failure at any byte is never reported as written by both the write and the close.
// A mesh of 50,000 points makes the records far longer than the write buffer.
TEST_F(FullScene, AStoreFailingAtAnyByteIsNeverReportedAsWritten) {
    // The cast relies on SetUp, which gave this node a mesh. The larger number of points replaces
    // the three from there.
    NZynMesh* mesh = static_cast<NZynMesh*>(meshNode->GetNodeAttribute());
    mesh->InitControlPoints(50000);
    // Writes the scene into a store whose stream fails after the given number of bytes. The result
    // of the write, the result of the close and the number of bytes stored are handed back
    // separately, because the checks below treat a failure in the write and one in the close
    // differently.
    auto writeInto = [&](size_t capacity, NWriterZyn6& writer, bool& closed) {
        Bytes records;
        MemoryStore store;
        EXPECT_TRUE(store.AttachWriteStream(new MemoryStream(records, ZynFormat::PreambleSize, capacity),
                                            true, false, 6000, false));
        bool written = writer.WriteToStore(scene, options, &store);
        closed = store.Close();
        return std::pair{written, records.size()};
    };
    bool closed = false;
    NWriterZyn6 whole(manager, nullptr);
    auto [complete, total] = writeInto(SIZE_MAX, whole, closed);
    ASSERT_TRUE(complete && closed);
    // This guards the loop: without several buffers of data the strict check below would apply to
    // few places or to none, and the test would pass without showing anything.
    ASSERT_GT(total, 4 * NZynWriteBuffer::Capacity);
    size_t step = std::max<size_t>(1, total / 89);
    for (size_t n = 1; n < total; n += step) {
        NWriterZyn6 writer(manager, nullptr);
        bool written = writeInto(n, writer, closed).first;
        EXPECT_FALSE(written && closed) << "capacity " << n;
        // At least one full buffer lies beyond n here, so the writer has to send it out during the
        // write and must notice the failure itself. If the records fill five buffers, this covers
        // n up to four; in the last one the weaker check above has to do.
        if (n + NZynWriteBuffer::Capacity <= total) {
            EXPECT_FALSE(written) << "capacity " << n;
            EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorOutOfDiskSpace) << "capacity " << n;
        }
    }
}

// ---- Deep scenes ----

TEST_F(WriterTest, DeepChainOnASmallStack) {
    // Built from the bottom, so that each link is made under a parent without ancestors.
    constexpr int depth = zyntest::DeepChainDepth;
    NZynNode* below = nullptr;
    for (int i = depth - 1; i >= 0; --i) {
        NZynNode* node = manager->CreateNode(("N" + std::to_string(i)).c_str());
        if (below != nullptr) {
            // Each node gets the chain made so far as its one child. The finished chain is
            // attached to the root after the loop, so the scene first meets it as a whole.
            node->AddChild(below);
        }
        below = node;
    }
    scene->GetRootNode()->AddChild(below);
    // The chain and the root itself. The check also shows that attaching the top node registered
    // all of its descendants, without which the write below would have little to do.
    ASSERT_EQ(scene->GetSceneRegistry()->GetNodeCount(), depth + 1);
    // pthread_create takes a plain function with one pointer, so the lambda cannot capture
    // anything. The test object, the results and their way back to this thread all go through this
    // structure.
    struct Job {
        WriterTest* test;
        bool written = false;
        size_t size = 0;
    } job{this};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 256 KiB is far below the usual size of a thread's stack. A writer that calls itself for each
    // level would use stack in proportion to the depth, so the chain would overflow it, while a
    // writer that walks with its own list needs the same amount at any depth.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        auto* job = static_cast<Job*>(argument);
        bool closed = false;
        job->size = job->test->WriteImage(NSceneWriter::ModeBinary, SIZE_MAX, &job->written, &closed).size();
        // A write counts as done when the close succeeds too, since the last bytes go out there.
        job->written = job->written && closed;
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &job), 0);
    // The job lives on this function's stack, and the other thread writes to it. The join has to
    // come before its results are read and before the function returns.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(job.written);
    // At least a hundred bytes for each node of the chain. This rules out a write that reports
    // success but stops part of the way down.
    EXPECT_GT(job.size, static_cast<size_t>(depth) * 100);
}

} // namespace

namespace {

// Every record of a block as "name: values", names sorted (the field reader's order), for comparisons of
// whole sections.
std::vector<std::string> RecordTexts(const FieldTree& tree, const std::string& path = "") {
    std::vector<std::string> lines;
    for (const auto& [name, entries] : tree.byName) {
        for (const FieldTree::Entry& entry : entries) {
            // The path in front keeps records of different blocks apart. The model count of the
            // definitions, for example, becomes "Definitions/ObjectType/Count: 2". A record is
            // followed by the lines of its own block, and records of the same name keep their
            // order in the file.
            std::string line = path + name + ":";
            for (const std::string& value : ValueTexts(&entry)) {
                line += " " + value;
            }
            lines.push_back(line);
            if (entry.block != nullptr) {
                std::vector<std::string> inner = RecordTexts(*entry.block, path + name + "/");
                lines.insert(lines.end(), inner.begin(), inner.end());
            }
        }
    }
    return lines;
}

// ---- Motion options ----

// A scene of every object kind the motion options gate: a mesh with a material and a texture, a skin from
// a cluster, a video of its own, a character and global settings.
class MotionScene : public WriterTest {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        NZynNode* meshNode = AddNode("Body");
        NZynMesh* mesh = manager->CreateMesh();
        mesh->InitControlPoints(3);
        meshNode->SetNodeAttribute(mesh);
        // The material and the texture hang on the mesh and not on a node. The texture brings a
        // video with it, which is the single video that the test expects.
        mesh->AddMaterial(manager->CreateMaterial("Skin"));
        mesh->AddTexture(manager->CreateTexture("Wood"));
        NZynNode* bone = AddNode("Bone");
        // The cluster ties control point 0 to the bone with a weight of 1. Together with the skin
        // made for it, it accounts for the two "Deformer" records.
        NZynCluster* cluster = manager->CreateCluster();
        cluster->SetLink(bone);
        cluster->AddControlPointIndex(0, 1.0);
        mesh->AddCluster(cluster);
        scene->CreateCharacter("Hero");
        scene->CreateControlSetPlug("Plug");
        scene->CreateCharacterPose("Stance");
    }
};

// Motion options write as Zyn options with flags 0, 1, 2, 4, 5, 6, 8, 9, 10 and 12 off and 7 on: materials,
// textures, deformers, characters and "Version5" leave "Definitions" and "Relations", videos stay, the mesh
// becomes a null, and "Objects" still writes every material, texture, video and deformer. The options given
// are not changed.
TEST_F(MotionScene, MotionOptionsWriteAsTheirZynFlags) {
    NStreamOptionsMotion* motion = NStreamOptionsMotion::Create();
    ASSERT_NE(motion, nullptr);
    // An option is changed from the outside so that the test can see whether the write tampers
    // with it. It is read again after the write and before Destroy.
    motion->SetOption(NStreamOptionsMotion::Translation, 1);
    bool written = false;
    NWriterZyn6 writer(manager, nullptr);
    Bytes image = WriteImage(NSceneWriter::ModeBinary, SIZE_MAX, &written, nullptr, &writer, motion);
    ASSERT_TRUE(written) << writer.GetLastErrorString();
    EXPECT_EQ(motion->GetOption(NStreamOptionsMotion::Translation), 1);
    motion->Destroy();

    auto tree = TreeOfImage(image);
    ASSERT_NE(tree, nullptr);
    const FieldTree* definitions = Block(*tree, ZynScene::Definitions);
    std::vector<std::string> kinds;
    for (size_t i = 0; i < definitions->Count("ObjectType"); ++i) {
        const FieldTree::Entry* type = definitions->Find("ObjectType", i);
        // Kind and count are joined into one string, so a single comparison covers which kinds are
        // present, in what order and how many of each. The total checked after it is their sum, 2
        // + 1 = 3.
        kinds.push_back(ValueTexts(type).at(0) + " " + ValueTexts(type->block->Find("Count")).at(0));
    }
    // Two models and the texture's video; the character pose is gated with the characters.
    EXPECT_EQ(kinds, (std::vector<std::string>{"Model 2", "Video 1"}));
    EXPECT_EQ(ValueTexts(definitions->Find("Count")), std::vector<std::string>{"3"});
    const FieldTree* relations = Block(*tree, ZynScene::Relations);
    std::vector<std::string> related;
    for (const auto& [name, entries] : relations->byName) {
        // The names come from the tree in sorted order, not in the order of the file, so the
        // expected list has to be sorted as well.
        related.push_back(name + " " + std::to_string(entries.size()));
    }
    EXPECT_EQ(related, (std::vector<std::string>{"Model 2", "Video 1"}));
    const FieldTree* objects = Block(*tree, ZynScene::Objects);
    for (const char* kind : {"Material", "Texture", "Video"}) {
        EXPECT_EQ(objects->Count(kind), 1u) << kind;
    }
    EXPECT_EQ(objects->Count("Deformer"), 2u);
    EXPECT_EQ(objects->Count("Constraint"), 0u);
    EXPECT_EQ(objects->Count("ControlSetPlug"), 0u);
    EXPECT_EQ(objects->Count("Pose"), 0u);
    EXPECT_EQ(tree->Count(ZynScene::Version5), 0u);
    // Geometry off: the mesh node keeps its type name but carries null fields, no points.
    const FieldTree::Entry* body = objects->Find("Model", 0);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(ValueTexts(body), (std::vector<std::string>{"Model::Body", "Mesh"}));
    EXPECT_EQ(ValueTexts(body->block->Find("Type")), std::vector<std::string>{"Null"});
    EXPECT_EQ(body->block->Count("Vertices"), 0u);

    // The same file as Zyn options with those flags.
    for (int flag : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12}) {
        // The flags are turned off by number, to match the list that motion options stand for.
        // Animation and videos are set to on right after, and the baking of takes to off, so the
        // comparison does not rest on defaults.
        options->SetFlag(flag, false);
    }
    options->SetFlag(NStreamOptionsZyn::AnimationFlag, true);
    options->SetFlag(NStreamOptionsZyn::VideosFlag, true);
    options->SetFlag(NStreamOptionsZyn::BakeTakesFlag, false);
    auto same = TreeOfImage(WriteImage());
    ASSERT_NE(same, nullptr);
    // The trees are compared record by record through RecordTexts, which shows that motion options
    // have no effect on the file beyond these flags. It has to come before the videos flag is
    // changed below.
    EXPECT_EQ(RecordTexts(*same), RecordTexts(*tree));
    // Flag 3 on its own gates the video.
    options->SetFlag(NStreamOptionsZyn::VideosFlag, false);
    auto noVideo = TreeOfImage(WriteImage());
    EXPECT_EQ(Block(*noVideo, ZynScene::Relations)->Count("Video"), 0u);
}

// ---- Shared objects ----

// A material drawn on by two nodes: each node's own "Connect" names it, but the material's connections
// (a texture on one of its properties) are written once, at the first path that reaches it.
TEST_F(WriterTest, ObjectSharedByNodesHasItsConnectionsWrittenOnce) {
    NZynMaterial* shared = manager->CreateMaterial("Red");
    NZynTexture* texture = manager->CreateTexture("Grain");
    NProperty* diffuse = shared->GetProperties()->FindProperty("Diffuse");
    ASSERT_NE(diffuse, nullptr);
    // The texture is the source of one property of the material and not of the material as a
    // whole. That is why its record is of the kind "OP" and has the property's name, "Diffuse", as
    // a fourth value.
    ASSERT_TRUE(diffuse->ConnectSrc(texture->GetProperties(), 0));
    std::vector<NZynNode*> users;
    for (const char* name : {"First", "Second", "Third"}) {
        NZynNode* node = AddNode(name);
        node->GetProperties()->ConnectSrc(shared->GetProperties(), 0);
        users.push_back(node);
    }
    auto tree = TreeOfImage(WriteImage());
    const FieldTree* connections = Block(*tree, ZynScene::Connections);
    std::vector<std::vector<std::string>> records;
    for (size_t i = 0; i < connections->Count("Connect"); ++i) {
        records.push_back(ValueTexts(connections->Find("Connect", i)));
    }
    // The texture's record directly follows the material's first appearance, under First. Second
    // and Third each name the material again but do not repeat what lies behind it, so there are
    // seven records and not nine.
    const std::vector<std::vector<std::string>> expected = {
        {"OO", "Model::First", "Model::Scene"},
        {"OO", "Model::Second", "Model::Scene"},
        {"OO", "Model::Third", "Model::Scene"},
        {"OO", "Material::Red", "Model::First"},
        {"OP", "Texture::Grain", "Material::Red", "Diffuse"},
        {"OO", "Material::Red", "Model::Second"},
        {"OO", "Material::Red", "Model::Third"},
    };
    EXPECT_EQ(records, expected);
}

} // namespace

namespace {

// The whole ASCII file of a small scene (a null with two keys in a take with a comment), line by line:
// header, banners, every section and the settings block, indentation and number forms included.
TEST_F(WriterTest, SmallSceneAsciiFileLineByLine) {
    NZynNode* a = AddNode("A");
    a->SetNodeAttribute(manager->CreateNull());
    ASSERT_TRUE(scene->AddTake("Walk"));
    // The take has to be current before the curve is fetched, because the keys go into the current
    // take's curves.
    scene->SetCurrentTake("Walk");
    NFCurveNode* tx = a->GetCurrentTakeNode()->GetRootCurveNode()->Find("T/X");
    ASSERT_NE(tx, nullptr);
    NFCurveKey key;
    // The two keys end up in a single "Key" record: the time in ticks, the value and two letters
    // for each. One second is 46186158000 ticks and two seconds are 92372316000, which are also
    // the two ends of the take's span.
    key.Set(NTime(NTime::TicksPerSecond), 2.5f);
    tx->FCurveGet()->KeyAdd(NTime(NTime::TicksPerSecond), key);
    key.Set(NTime(2 * NTime::TicksPerSecond), -1.0f);
    tx->FCurveGet()->KeyAdd(NTime(2 * NTime::TicksPerSecond), key);
    // The record is given a comment but no times, so the span in the file has to come from the
    // keys. Its name has to equal that of the take.
    NZynTakeInfo info;
    info.name = "Walk";
    info.description = "Slow";
    scene->SetTakeInfo(info);
    Bytes image = WriteImage(NSceneWriter::ModeAscii);
    // The spaces count, including the lines that hold nothing but eight of them. A deliberate
    // change to the writer's output, even to a default value or to the order of the properties,
    // has to be entered here.
    const std::vector<std::string> expected = {
        "; ZYN 6.0.0 project file",
        "CreationTime: \"0000-00-00 00:00:00:000\"",
        "Creator: \"ZYN SDK/ZYN Plugins build 20041213\"",
        "",
        "; Object definitions",
        ";------------------------------------------------------------------",
        "",
        "Definitions:  {",
        "    Version: 100",
        "    Count: 1",
        "    ObjectType: \"Model\" {",
        "        Count: 1",
        "    }",
        "}",
        "",
        "; Object properties",
        ";------------------------------------------------------------------",
        "",
        "Objects:  {",
        "    Model: \"Model::A\", \"Null\" {",
        "        Version: 231",
        "        Properties60:  {",
        "            Property: \"QuaternionInterpolate\", \"bool\", \"\",0",
        "            Property: \"RotationOffset\", \"Vector3D\", \"\",0,0,0",
        "            Property: \"RotationPivot\", \"Vector3D\", \"\",0,0,0",
        "            Property: \"ScalingOffset\", \"Vector3D\", \"\",0,0,0",
        "            Property: \"ScalingPivot\", \"Vector3D\", \"\",0,0,0",
        "            Property: \"TranslationActive\", \"bool\", \"\",0",
        "            Property: \"TranslationMin\", \"Vector3D\", \"\",0,0,0",
        "            Property: \"TranslationMax\", \"Vector3D\", \"\",0,0,0",
        "            Property: \"TranslationMinX\", \"bool\", \"\",0",
        "            Property: \"TranslationMinY\", \"bool\", \"\",0",
        "            Property: \"TranslationMinZ\", \"bool\", \"\",0",
        "            Property: \"TranslationMaxX\", \"bool\", \"\",0",
        "            Property: \"TranslationMaxY\", \"bool\", \"\",0",
        "            Property: \"TranslationMaxZ\", \"bool\", \"\",0",
        "            Property: \"RotationOrder\", \"enum\", \"\",0",
        "            Property: \"RotationSpaceForLimitOnly\", \"bool\", \"\",0",
        "            Property: \"RotationStiffnessX\", \"double\", \"\",0",
        "            Property: \"RotationStiffnessY\", \"double\", \"\",0",
        "            Property: \"RotationStiffnessZ\", \"double\", \"\",0",
        "            Property: \"AxisLen\", \"double\", \"\",0",
        "            Property: \"PreRotation\", \"Vector3D\", \"\",0,0,0",
        "            Property: \"PostRotation\", \"Vector3D\", \"\",0,0,0",
        "            Property: \"RotationActive\", \"bool\", \"\",0",
        "            Property: \"RotationMin\", \"Vector3D\", \"\",0,0,0",
        "            Property: \"RotationMax\", \"Vector3D\", \"\",0,0,0",
        "            Property: \"RotationMinX\", \"bool\", \"\",0",
        "            Property: \"RotationMinY\", \"bool\", \"\",0",
        "            Property: \"RotationMinZ\", \"bool\", \"\",0",
        "            Property: \"RotationMaxX\", \"bool\", \"\",0",
        "            Property: \"RotationMaxY\", \"bool\", \"\",0",
        "            Property: \"RotationMaxZ\", \"bool\", \"\",0",
        "            Property: \"InheritType\", \"enum\", \"\",0",
        "            Property: \"ScalingActive\", \"bool\", \"\",0",
        "            Property: \"ScalingMin\", \"Vector3D\", \"\",0,0,0",
        "            Property: \"ScalingMax\", \"Vector3D\", \"\",0,0,0",
        "            Property: \"ScalingMinX\", \"bool\", \"\",0",
        "            Property: \"ScalingMinY\", \"bool\", \"\",0",
        "            Property: \"ScalingMinZ\", \"bool\", \"\",0",
        "            Property: \"ScalingMaxX\", \"bool\", \"\",0",
        "            Property: \"ScalingMaxY\", \"bool\", \"\",0",
        "            Property: \"ScalingMaxZ\", \"bool\", \"\",0",
        "            Property: \"GeometricTranslation\", \"Vector3D\", \"\",0,0,0",
        "            Property: \"GeometricRotation\", \"Vector3D\", \"\",0,0,0",
        "            Property: \"GeometricScaling\", \"Vector3D\", \"\",1,1,1",
        "            Property: \"LookAtProperty\", \"object\", \"\"",
        "            Property: \"UpVectorProperty\", \"object\", \"\"",
        "            Property: \"Show\", \"bool\", \"\",1",
        "            Property: \"NegativePercentShapeSupport\", \"bool\", \"\",1",
        "            Property: \"Lcl Translation\", \"Lcl Translation\", \"A+\",0,0,0",
        "            Property: \"Lcl Rotation\", \"Lcl Rotation\", \"A+\",0,0,0",
        "            Property: \"Lcl Scaling\", \"Lcl Scaling\", \"A+\",1,1,1",
        "            Property: \"Visibility\", \"Visibility\", \"A+\",1",
        "            Property: \"Size\", \"double\", \"\",100",
        "        }",
        "        MultiLayer: 0",
        "        MultiTake: 1",
        "        Shading: Y",
        "        Culling: \"CullingOff\"",
        "        Type: \"Null\"",
        "        TypeFlags: \"Null\"",
        "    }",
        "}",
        "",
        "; Object relations",
        ";------------------------------------------------------------------",
        "",
        "Relations:  {",
        "    Model: \"Model::A\", \"Null\" {",
        "    }",
        "}",
        "",
        "; Object connections",
        ";------------------------------------------------------------------",
        "",
        "Connections:  {",
        "    Connect: \"OO\", \"Model::A\", \"Model::Scene\"",
        "}",
        ";Takes and animation section",
        ";----------------------------------------------------",
        "",
        "Takes:  {",
        "    Current: \"Walk\"",
        "    Take: \"Walk\" {",
        "        FileName: \"Walk.tak\"",
        "        LocalTime: 46186158000,92372316000",
        "        ReferenceTime: 46186158000,92372316000",
        "        Comments: \"Slow\"",
        "        ",
        "        ;Models animation",
        "        ;----------------------------------------------------",
        "        Model: \"Model::A\" {",
        "            Version: 1.1",
        "            Channel: \"Transform\" {",
        "                Channel: \"T\" {",
        "                    Channel: \"X\" {",
        "                        Default: 0",
        "                        KeyVer: 4004",
        "                        KeyCount: 2",
        "                        Key: 46186158000,2.5,U,a,92372316000,-1,U,a",
        "                        Color: 1,0,0",
        "                    }",
        "                    Channel: \"Y\" {",
        "                        Default: 0",
        "                        Color: 0,1,0",
        "                    }",
        "                    Channel: \"Z\" {",
        "                        Default: 0",
        "                        Color: 0,0,1",
        "                    }",
        "                }",
        "                Channel: \"R\" {",
        "                    Channel: \"X\" {",
        "                        Default: 0",
        "                        Color: 1,0,0",
        "                    }",
        "                    Channel: \"Y\" {",
        "                        Default: 0",
        "                        Color: 0,1,0",
        "                    }",
        "                    Channel: \"Z\" {",
        "                        Default: 0",
        "                        Color: 0,0,1",
        "                    }",
        "                }",
        "                Channel: \"S\" {",
        "                    Channel: \"X\" {",
        "                        Default: 1",
        "                        Color: 1,0,0",
        "                    }",
        "                    Channel: \"Y\" {",
        "                        Default: 1",
        "                        Color: 0,1,0",
        "                    }",
        "                    Channel: \"Z\" {",
        "                        Default: 1",
        "                        Color: 0,0,1",
        "                    }",
        "                }",
        "            }",
        "            Channel: \"Visibility\" {",
        "                Default: 1",
        "                Color: 0.75,0,0",
        "            }",
        "        }",
        "        ",
        "        ;Generic nodes animation",
        "        ;----------------------------------------------------",
        "        ",
        "        ;Character nodes animation",
        "        ;----------------------------------------------------",
        "        ",
        "        ;Textures animation",
        "        ;----------------------------------------------------",
        "        ",
        "        ;Materials animation",
        "        ;----------------------------------------------------",
        "        ",
        "    }",
        "}",
        ";Version 5 settings",
        ";------------------------------------------------------------------",
        "",
        "Version5:  {",
        "    AmbientRenderSettings:  {",
        "        Version: 101",
        "        AmbientLightColor: 0.4,0.4,0.4,0",
        "    }",
        "    FogOptions:  {",
        "        FlogEnable: 0",
        "        FogMode: 0",
        "        FogDensity: 0.002",
        "        FogStart: 0.3",
        "        FogEnd: 1000",
        "        FogColor: 1,1,1,1",
        "    }",
        "    Settings:  {",
        "        FrameRate: \"30\"",
        "        TimeFormat: 1",
        "        SnapOnFrames: 0",
        "        ReferenceTimeIndex: -1",
        "    }",
        "}",
    };
    std::vector<std::string> got;
    std::istringstream text(std::string(image.begin(), image.end()));
    for (std::string line; std::getline(text, line);) {
        got.push_back(line);
    }
    // The shorter of the two lists sets the limit, so no index runs past the end. ASSERT stops at
    // the first difference, since one inserted line would shift all that follow, and the number
    // reported starts at 1 as in an editor.
    for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
        ASSERT_EQ(got[i], expected[i]) << "line " << i + 1;
    }
    // Missing or surplus lines at the end escape the loop above and show up in the count.
    EXPECT_EQ(got.size(), expected.size());
    // getline drops the line ends, so the list looks the same whether or not the last line was
    // finished. The final newline therefore needs a check on the image itself.
    EXPECT_EQ(image.back(), '\n');
}

} // namespace
