// The import's object files: mesh nodes grouped by object name into files of the object folder, loaded
// into the stand-in host and entered in the name table; names from the scene made safe file names.
#include "importfixture.h"
#include "plugin/lwo2reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace zyn;
using namespace zyn::zyntest;

namespace {

// Runs the importer's object file step against a temporary folder and checks the files written,
// the commands the host received, the name table, the node names and the warnings. The object
// folder sits one level inside the temporary one, so a file that escapes it can be detected. A
// test builds its mesh nodes first and then calls writeObjects, which collects them from the scene
// root; expectLoaded and readObject then compare the host's items and the files on disk with what
// was expected.
class ImportObjectsTest : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string of its own. folder is assigned only once that has succeeded.
        std::string pattern = (std::filesystem::temp_directory_path() / "zyn_importobjects_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        objects = folder + "/objects";
        ASSERT_EQ(mkdir(objects.c_str(), 0700), 0);
        // The trailing slash matters: the importer's warnings show the file name joined directly
        // to this string.
        importer.SetObjectFolder((objects + "/").c_str());
    }
    // A mesh node with one triangle.
    NZynNode* triangleNode(const char* name) {
        NZynMesh* mesh = manager()->CreateMesh();
        mesh->InitControlPoints(3);
        mesh->GetControlPoints()[1] = NZynVector4(100, 0, 0, 1);
        mesh->GetControlPoints()[2] = NZynVector4(0, 100, 0, 1);
        mesh->BeginPolygon();
        for (int point = 0; point < 3; ++point) {
            mesh->AddPolygon(point);
        }
        mesh->EndPolygon();
        return node(name, mesh);
    }
    void TearDown() override {
        // With an error_code, remove_all reports failure through the argument instead of throwing,
        // so a failed cleanup does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    static void writeFile(const std::string& path, const std::string& bytes) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the caller goes on.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Gives 1 when every object file was written and 0 as soon as one was not, even if others were
    // loaded. Nodes made after this call are not part of the run.
    int writeObjects() {
        begin();
        importer.CollectMeshNodes(root());
        return importer.WriteObjectFiles(folder.c_str());
    }
    // The name goes in unchanged, so callers pass the safe name, not the one from the scene.
    std::string objectFile(const std::string& name) const { return objects + "/" + name + ".lwo"; }
    std::vector<std::string> objectFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(objects)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no specified order; sorting makes the list comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Node names carry a kind prefix, as in "Model::Lamp", while host items do not.
    static std::string stripped(const NZynNode* node) {
        NString name(node->GetName());
        StripKindPrefix(name);
        return name.Buffer();
    }
    // The node's name table entry is the host's item of that name.
    void expectLoaded(const NZynNode* node, const std::string& itemName) {
        EXPECT_EQ(stripped(node), itemName);
        const LwItemId item = hostScene().FindItem(LwItemObject, itemName);
        // An unknown name gives LwItemNone from the name table too, so without this check the
        // comparison below would pass for an item found in neither place.
        EXPECT_NE(item, LwItemNone) << itemName;
        EXPECT_EQ(importer.GetItemNames().IdByName(itemName.c_str()), item) << itemName;
    }
    Lwo2Object readObject(const std::string& name) {
        Lwo2Object object;
        Lwo2Reader reader;
        EXPECT_TRUE(reader.Read(NString(objectFile(name).c_str()), object)) << reader.GetError();
        return object;
    }

    std::string folder;
    std::string objects;
};

TEST_F(ImportObjectsTest, MeshesSharingAnObjectNameShareAFile) {
    // Wheel comes after Shade, so Car's two meshes are not adjacent: grouping goes by name, and
    // the files are loaded in the order their names first appear.
    NZynNode* body = triangleNode("Car:Body");
    NZynNode* shade = triangleNode("Lamp:Shade");
    NZynNode* wheel = triangleNode("Car:Wheel");
    EXPECT_EQ(writeObjects(), 1);
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("LoadObject " + objectFile("Car")),
                                                    ok("LoadObject " + objectFile("Lamp"))}));
    EXPECT_EQ(objectFiles(), (std::vector<std::string>{"Car.lwo", "Lamp.lwo"}));
    expectLoaded(body, "Car:Body");
    expectLoaded(wheel, "Car:Wheel");
    // A group of one mesh: its node takes the object's name, as Layout names the item of a one-layer file.
    expectLoaded(shade, "Lamp");
    EXPECT_STREQ(shade->GetName(), "Model::Lamp");

    Lwo2Object car = readObject("Car");
    ASSERT_EQ(car.layers.size(), 2u);
    EXPECT_EQ(car.layers[0].number, 0);
    EXPECT_EQ(car.layers[0].name, "Body");
    EXPECT_EQ(car.layers[1].number, 1);
    EXPECT_EQ(car.layers[1].name, "Wheel");
    Lwo2Object lamp = readObject("Lamp");
    ASSERT_EQ(lamp.layers.size(), 1u);
    EXPECT_EQ(lamp.layers[0].name, "Shade");
    EXPECT_TRUE(warnings().empty());
}

TEST_F(ImportObjectsTest, UnnamedLayersAreNamedAsLayoutNamesTheirItems) {
    // "Box" starts the group that "Box:Lid" joins; its layer has no name.
    NZynNode* box = triangleNode("Box");
    NZynNode* lid = triangleNode("Box:Lid");
    NZynNode* truck = triangleNode("Truck:");
    NZynNode* cab = triangleNode("Truck:Cab");
    EXPECT_EQ(writeObjects(), 1);
    // The layer number in the item name counts from one: layer 0 without a name becomes "Layer1".
    // The file itself keeps the empty name.
    expectLoaded(box, "Box:Layer1");
    expectLoaded(lid, "Box:Lid");
    expectLoaded(truck, "Truck:Layer1");
    expectLoaded(cab, "Truck:Cab");
    EXPECT_EQ(readObject("Box").layers[0].name, "");
    EXPECT_TRUE(warnings().empty());
}

TEST_F(ImportObjectsTest, ObjectNamesFromTheSceneBecomeSafeUniqueFileNames) {
    const std::string longName(300, 'n');
    struct Case {
        std::string node;
        std::string item;
    };
    // Order matters, since a name already taken gets a suffix. "a/b" takes "a_b", so "a\b" becomes
    // "a_b_2"; the node really called "a_b_2" then finds its name taken and ends as "a_b_2_2". Two
    // nodes named "Box" without a layer part do not share a file.
    const std::vector<Case> cases = {
        {"../x:Body", ".._x"},
        {"a/b", "a_b"},
        {"..", "_"},
        {".:Layer", "__2"}, // "." as object name, made "_", which ".." took already
        {longName, std::string(200, 'n')},
        {"Box", "Box"},
        {"Box", "Box_2"},
        {"a\\b", "a_b_2"},
        {"a_b_2", "a_b_2_2"},
        {"/etc/passwd", "_etc_passwd"},
    };
    std::vector<NZynNode*> nodes;
    for (const Case& c : cases) {
        nodes.push_back(triangleNode(c.node.c_str()));
    }
    EXPECT_EQ(writeObjects(), 1);
    std::vector<std::string> expectedFiles;
    for (size_t i = 0; i < cases.size(); ++i) {
        expectLoaded(nodes[i], cases[i].item);
        expectedFiles.push_back(cases[i].item + ".lwo");
    }
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(objectFiles(), expectedFiles);
    // Nothing outside the object folder.
    std::vector<std::string> outside;
    // Lists whatever does not lie directly in the object folder, including files in a subfolder of
    // it. An unchanged "../x" would show up here as x.lwo beside the object folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().parent_path() != std::filesystem::path(objects)) {
            outside.push_back(entry.path().string());
        }
    }
    EXPECT_EQ(outside, (std::vector<std::string>{objects}));
    EXPECT_TRUE(warnings().empty());
}

TEST_F(ImportObjectsTest, AnObjectTheHostNumberedIsFoundUnderItsNumber) {
    // The host already has a "Car", so it names the loaded one "Car (2)". Node and name table must
    // follow that name, or later commands would reach the user's item.
    const LwItemId users = hostScene().AddItem(LwItemObject, "Car");
    NZynNode* car = triangleNode("Car");
    EXPECT_EQ(writeObjects(), 1);
    expectLoaded(car, "Car (2)");
    EXPECT_NE(importer.GetItemNames().IdByName("Car (2)"), users);
}

TEST_F(ImportObjectsTest, AnUnwritableFolderIsAFailureWithoutLoadObject) {
    // The importer does not create the missing folder. Failing on Car does not stop it from trying
    // Lamp, hence one warning for each.
    const std::string missing = objects + "/missing/";
    importer.SetObjectFolder(missing.c_str());
    NZynNode* car = triangleNode("Car");
    triangleNode("Lamp");
    EXPECT_EQ(writeObjects(), 0);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(warnings(), (std::vector<std::string>{"Unable to write object file " + missing + "Car.lwo",
                                                    "Unable to write object file " + missing + "Lamp.lwo"}));
    EXPECT_EQ(importer.GetItemNames().IdByName("Car"), LwItemNone);
    EXPECT_EQ(stripped(car), "Car");
}

TEST_F(ImportObjectsTest, OnlyRegularFilesAreReplaced) {
    const std::string target = folder + "/target.lwo";
    writeFile(target, "keep");
    // Writing through the link would overwrite its target, and opening a pipe for writing can
    // block while nobody reads it.
    ASSERT_EQ(symlink(target.c_str(), objectFile("Link").c_str()), 0);
    ASSERT_EQ(mkfifo(objectFile("Pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(objectFile("Folder").c_str(), 0700), 0);
    // These ten bytes are no valid object, so reading one layer back below proves that the file
    // was replaced.
    writeFile(objectFile("Box"), std::string(10, 'x'));
    for (const char* name : {"Link", "Pipe", "Folder", "Box"}) {
        triangleNode(name);
    }
    // Three refusals make the result 0, yet Box is still written and loaded.
    EXPECT_EQ(writeObjects(), 0);
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("LoadObject " + objectFile("Box"))}));
    EXPECT_EQ(warnings(), (std::vector<std::string>{"Unable to write object file " + objectFile("Link"),
                                                    "Unable to write object file " + objectFile("Pipe"),
                                                    "Unable to write object file " + objectFile("Folder")}));
    EXPECT_EQ(readFile(target), "keep");
    EXPECT_EQ(readObject("Box").layers.size(), 1u);
}

} // namespace
