// The public calls of the scene readers and writers that work outside a whole read or write (name and value
// checks, the object store's making, the tree name index, the file names of a write, the version-5 runs,
// the media folder, the extraction of a medium and the preparation of one to embed),
// each with every allocation refused in turn, alone and with every later one, in a forked child: no
// exception leaves one; it answers as with memory, or its failure with the refusal noted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "attributes/layerelement.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/shape.h"
#include "attributes/texture.h"
#include "common/childprocess.h"
#include "common/eachrefusal.h"
#include "common/filebytes.h"
#include "common/heaprefusal.h"
#include "foundation/memoryrefusal.h"
#include "scene/sceneregistry.h"
#include "sceneio/image.h"
#include "sceneio/iobase.h"
#include "sceneio/mediahandler.h"
#include "sceneio/mediasteps.h"
#include "sceneio/objectstore.h"
#include "sceneio/objectstorecheck.h"
#include "sceneio/readerzyn.h"
#include "sceneio/scenefilecheck.h"
#include "sceneio/treenameindex.h"
#include "sceneio/writerzyn5runs.h"
#include "sceneio/writerzynfields.h"
#include "scenefilebuilder.h"
#include "writerzyn6fixture.h"

using namespace zyn;
using namespace zyn::zyntest;

// Named, so that the file compiles beside the others of its program in one unit.
namespace zyn::sceneioshortagetest {

namespace {

// The objects of one run of a row, made afresh for each refusal.
struct World {
    World() {
        StartIoLayer();
        manager = CreateObjectManager();
        scene = manager != nullptr ? manager->CreateScene() : nullptr;
    }
    ~World() { delete manager; }
    NZynNode* AddNode(const char* name, NZynNode* parent = nullptr) {
        NZynNode* node = manager->CreateNode(name);
        (parent != nullptr ? parent : scene->GetRootNode())->AddChild(node);
        return node;
    }
    NZynObjectManager* manager = nullptr;
    NZynScene* scene = nullptr;
};

// Runs the public call with the refusal armed around it alone; thrown tells whether an exception left it.
struct Armed {
    long long refused = 0;
    bool everyLater = false;
    long long calls = 0;
    bool thrown = false;
    // The kinds of allocation counted and refused (a row may narrow them).
    unsigned kinds = HeapAny;
    template <class Call> void operator()(Call&& call) {
        ArmHeapRefusal(kinds, refused, everyLater);
        try {
            call();
        } catch (...) {
            thrown = true;
        }
        calls = DisarmHeapRefusal();
    }
};

// A row: a public call (or the calls a caller makes in a row) on objects made before the shortage begins,
// answering its result and what it left as a text.
struct PublicCall {
    const char* name;
    std::function<std::string(World&, Armed&)> run;
    // What an answer under a shortage may be besides the answer with memory, with the refusal noted (null:
    // any).
    std::function<bool(const std::string&)> shortAnswer;
    // The short answer names memory itself (the file's memory error): no refusal need be noted with it.
    bool answerNamesMemory = false;
};

NString Text(const NString& text) {
    return text.IsValid() ? text : NString("(invalid)");
}

// A strip of quads along x with every array of layer 0 the version-5 runs write: normals by point, materials
// and textures by polygon, UVs by polygon vertex, colours by point.
NZynMesh* StripOfEveryArray(World& w, const char* name) {
    const int quads = 3;
    NZynMesh* mesh = w.manager->CreateMesh();
    w.AddNode(name)->SetNodeAttribute(mesh);
    mesh->InitControlPoints(2 * (quads + 1));
    for (int i = 0; i < 2 * (quads + 1); ++i) {
        mesh->GetControlPoints()[i] = NZynVector4(i / 2, i % 2, 0.25 * i, 0.0);
    }
    for (int q = 0; q < quads; ++q) {
        mesh->BeginPolygon();
        for (int v : {2 * q, 2 * q + 1, 2 * q + 3, 2 * q + 2}) {
            mesh->AddPolygon(v);
        }
    }
    NZynLayer* layer = mesh->GetLayer(0);
    NZynLayerElementNormal* normals = layer->GetOrCreateNormals();
    normals->SetMappingMode(MappingByVertice);
    normals->SetReferenceMode(ReferenceDirect);
    for (int i = 0; i < 2 * (quads + 1); ++i) {
        normals->GetDirectArray().Add(NZynVector4(0.0, 0.0, 1.0, 0.0));
    }
    mesh->AddMaterial(w.manager->CreateMaterial("A material of a long name"));
    mesh->AddMaterial(w.manager->CreateMaterial("Another material of a long name"));
    NZynLayerElementMaterial* materials = layer->GetMaterials();
    materials->SetMappingMode(MappingByPolygon);
    materials->SetReferenceMode(ReferenceIndexToDirect);
    for (int q = 0; q < quads; ++q) {
        materials->GetIndexArray().Add(q % 2);
    }
    mesh->AddTexture(w.manager->CreateTexture("A texture of a long name"));
    NZynLayerElementTexture* textures = layer->GetTextures();
    textures->SetMappingMode(MappingByPolygon);
    textures->SetReferenceMode(ReferenceIndexToDirect);
    for (int q = 0; q < quads; ++q) {
        textures->GetIndexArray().Add(0);
    }
    NZynLayerElementUV* uvs = layer->GetOrCreateUVs();
    uvs->SetMappingMode(MappingByPolygonVertex);
    uvs->SetReferenceMode(ReferenceIndexToDirect);
    for (int i = 0; i < 3; ++i) {
        uvs->GetDirectArray().Add(NZynVector2(0.5 * i, 0.125));
    }
    for (int i = 0; i < 4 * quads; ++i) {
        uvs->GetIndexArray().Add(i % 3);
    }
    auto* colors = new NZynLayerElementVertexColor();
    colors->SetMappingMode(MappingByVertice);
    colors->SetReferenceMode(ReferenceDirect);
    for (int i = 0; i < 2 * (quads + 1); ++i) {
        colors->GetDirectArray().Add(NZynColor(0.25, 0.5, 0.75, 1.0));
    }
    layer->SetVertexColors(colors);
    return mesh;
}

// A version-5 run written into a legacy-layout store on a memory stream (reserved beforehand: the test's own
// stream never asks the heap); the store's error and the bytes written.
std::string RunIntoStore(World& w, Armed& armed,
                         const std::function<void(NZynObjectStore&, NWriterZyn5Runs&, NZynMesh*)>& run) {
    NZynMesh* mesh = StripOfEveryArray(w, "Model::A strip of every array");
    Bytes records;
    records.reserve(1 << 20);
    MemoryStore store;
    store.SetLegacyLayout(true);
    if (!store.AttachWriteStream(new MemoryStream(records, 100), true, false, 5800)) {
        return "not attached";
    }
    std::unique_ptr<NStreamOptionsZyn> options(NStreamOptionsZyn::Create());
    for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
        options->SetFlag(i, true);
    }
    NZynAnimatedChannels channels;
    NWriterZyn5Runs runs(store, options.get(), &channels);
    armed([&] { run(store, runs, mesh); });
    store.FlushWrites();
    const int code = store.GetLastErrorID();
    return "code " + std::to_string(code) + ", " + std::to_string(records.size()) + " bytes " +
           std::string(records.begin(), records.end());
}

std::string RunIntoStore(World& w, Armed& armed, const std::function<void(NWriterZyn5Runs&, NZynMesh*)>& run) {
    return RunIntoStore(w, armed, [&](NZynObjectStore&, NWriterZyn5Runs& runs, NZynMesh* mesh) { run(runs, mesh); });
}

// A field helper of both writers run into the store of RunIntoStore with a scratch of its own: what the store
// was left with, then the helper's answer.
std::string RunFieldsIntoStore(World& w, Armed& armed,
                               const std::function<bool(NZynObjectStore&, NZynFieldScratch&, NZynMesh*)>& run) {
    bool answer = false;
    std::string stored = RunIntoStore(w, armed, [&](NZynObjectStore& store, NWriterZyn5Runs&, NZynMesh* mesh) {
        NZynFieldScratch scratch;
        answer = run(store, scratch, mesh);
    });
    return stored + (answer ? " true" : " false");
}

// A NURBS surface of 4 x 5 points, orders 3 and 4, its knots numbered.
NZynNurb* ANurbSurface(World& w) {
    NZynNurb* nurb = w.manager->CreateNurb();
    w.AddNode("Model::A surface")->SetNodeAttribute(nurb);
    nurb->SetOrder(3, 4);
    nurb->InitControlPoints(4, 0, 5, 0);
    for (int i = 0; i < nurb->GetControlPointsCount(); ++i) {
        nurb->GetControlPoints()[i] = NZynVector4(i % 4, i / 4, 0.5 * i, 1.0);
    }
    for (int i = 0; i < nurb->GetUKnotCount(); ++i) {
        nurb->GetUKnotVector()[i] = i;
    }
    for (int i = 0; i < nurb->GetVKnotCount(); ++i) {
        nurb->GetVKnotVector()[i] = i;
    }
    return nurb;
}

// A file image as another program wrote it, read whole.
const Bytes& SmallSceneImage() {
    static const Bytes image = ReadAll(ZYN_TEST_DATA_DIR "/sceneio/uvs-numbered-by-layer.zyn");
    return image;
}

bool MemoryErrorOfTheStore(const std::string& answer) {
    return answer.rfind("code 11,", 0) == 0;
}

// A name that begins like a number whose text passes 255 bytes and overflows a double.
std::string LongNumberName() {
    return std::string(400, '9') + "x";
}

bool NeverOtherwise(const std::string&) {
    return false;
}

// A binary scene file holding one embedded medium, made with memory before the shortage begins.
bool WriteEmbeddedMedium(const std::string& path) {
    NZynFile writer;
    if (!writer.Create(NString(path.c_str()), true, false, nullptr)) {
        return false;
    }
    const unsigned char content[] = {1, 2, 3, 4};
    writer.FieldWriteBegin("Content");
    writer.FieldWriteR(content, sizeof content);
    writer.FieldWriteEnd();
    return writer.Close();
}

// Loads pixels into the image; a shortage the loading meets is noted, as a caller's converter would tell it.
int PrepareConverter(int mode, NString&, NZynImage& image) {
    if (mode != NZynMediaHandler::ModePrepare) {
        return 1;
    }
    if (!image.Init(3, 2, true, NZynImage::PixelRGB, 3)) {
        NoteMemoryRefusal();
        return 1;
    }
    for (int64_t i = 0; i < image.GetPixelByteCount(); ++i) {
        image.GetPixels()[i] = static_cast<uint8_t>(i * 7);
    }
    image.SetOriginalFormat(false);
    return 0;
}

const PublicCall Calls[] = {
    {"MemoryShortText",
     [](World&, Armed& armed) {
         const std::string what("the objects of a file of a name past the inline buffer");
         std::string text = "(none)";
         armed([&] { text = MemoryShortText(what); });
         return text;
     },
     // Refused: empty.
     [](const std::string& answer) { return answer.empty(); }},
    {"CollectAnimatedChannels",
     [](World& w, Armed& armed) {
         NZynSceneRegistry* registry = w.scene->GetSceneRegistry();
         for (int i = 0; i < 3; ++i) {
             registry->AddMaterial(w.manager->CreateMaterial(("A material " + std::to_string(i)).c_str()));
             registry->AddTexture(w.manager->CreateTexture(("A texture " + std::to_string(i)).c_str()));
         }
         NZynAnimatedChannels channels;
         bool collected = false;
         armed([&] { collected = CollectAnimatedChannels(w.scene, channels); });
         std::string answer = std::string(collected ? "collected " : "refused ") +
                              std::to_string(channels.textures.size()) + " " +
                              std::to_string(channels.materials.size());
         FreeAnimatedChannels(channels);
         return answer + " " + std::to_string(channels.textures.size() + channels.materials.size());
     },
     // Refused: the maps left empty.
     [](const std::string& answer) { return answer == "refused 0 0 0"; }},
    {"CheckObjectStoreImage",
     [](World&, Armed& armed) {
         NZynObjectStoreCheckStats stats;
         stats.blocks = -1;
         bool checked = false;
         armed([&] { checked = CheckObjectStoreImage(SmallSceneImage().data(), SmallSceneImage().size(), &stats); });
         return std::string(checked ? "checked " : "failed ") + std::to_string(stats.blocks) + " " +
                std::to_string(stats.properties);
     },
     // Refused: false with the stats untouched, or fewer blocks or properties read (the store's reads fail for
     // memory on their own).
     nullptr},
    {"CheckSceneFileImage",
     [](World&, Armed& armed) {
         NZynSceneFileCheckStats stats;
         bool checked = false;
         armed([&] { checked = CheckSceneFileImage(SmallSceneImage().data(), SmallSceneImage().size(), {}, &stats); });
         // The node counts are left out: a count met under the shortage is one of the children kept.
         return std::string(checked ? "checked" : "failed") + (stats.read ? " read" : "") +
                (stats.readAgain ? " again" : "");
     },
     // Refused: false, or a scene read or read again that failed (for memory, with the reader's memory error).
     [](const std::string& answer) { return answer.starts_with("failed") || !answer.ends_with(" read again"); },
     true},
    {"WritePivotPoints",
     [](World& w, Armed& armed) {
         return RunFieldsIntoStore(w, armed, [](NZynObjectStore& store, NZynFieldScratch& scratch, NZynMesh* mesh) {
             NZynMatrix pivot;
             return WritePivotPoints(store, scratch, "Vertices", mesh->GetControlPoints(),
                                     mesh->GetControlPointsCount(), pivot, true);
         });
     },
     MemoryErrorOfTheStore, true},
    {"WritePolygonVertexIndex",
     [](World& w, Armed& armed) {
         return RunFieldsIntoStore(w, armed, [](NZynObjectStore& store, NZynFieldScratch& scratch, NZynMesh* mesh) {
             return WritePolygonVertexIndex(store, scratch, mesh);
         });
     },
     MemoryErrorOfTheStore, true},
    {"WriteShapeBlock",
     [](World& w, Armed& armed) {
         // The strip's eight points (made before the shortage), two of them raised.
         NZynShape* shape = w.manager->CreateShape();
         shape->InitControlPoints(8);
         for (int i = 0; i < 8; ++i) {
             shape->GetControlPoints()[i] = NZynVector4(i / 2, i % 2, 0.25 * i, 0.0);
         }
         shape->GetControlPoints()[1] = NZynVector4(9.0, 9.0, 9.0, 0.0);
         shape->GetControlPoints()[5] = NZynVector4(-9.0, 9.0, 9.0, 0.0);
         return RunFieldsIntoStore(w, armed, [&](NZynObjectStore& store, NZynFieldScratch& scratch, NZynMesh* mesh) {
             return WriteShapeBlock(store, scratch, shape, "Shape::Raised", mesh, true);
         });
     },
     // Refused: the store's memory error; the answer still tells the counts match.
     [](const std::string& answer) { return MemoryErrorOfTheStore(answer) && answer.ends_with(" true"); }, true},
    {"WriteNurbSurfaceFields",
     [](World& w, Armed& armed) {
         NZynNurb* nurb = ANurbSurface(w);
         return RunFieldsIntoStore(w, armed, [&](NZynObjectStore& store, NZynFieldScratch& scratch, NZynMesh*) {
             return WriteNurbSurfaceFields(store, scratch, nurb);
         });
     },
     MemoryErrorOfTheStore, true},
    {"WritePatchSurfaceFields",
     [](World& w, Armed& armed) {
         NZynPatch* patch = w.manager->CreatePatch();
         w.AddNode("Model::A patch")->SetNodeAttribute(patch);
         patch->InitControlPoints(4, 0, 6, 0);
         for (int i = 0; i < patch->GetControlPointsCount(); ++i) {
             patch->GetControlPoints()[i] = NZynVector4(i % 4, i / 4, 0.25 * i, 0.0);
         }
         return RunFieldsIntoStore(w, armed, [&](NZynObjectStore& store, NZynFieldScratch& scratch, NZynMesh*) {
             return WritePatchSurfaceFields(store, scratch, patch);
         });
     },
     MemoryErrorOfTheStore, true},
    {"NWriter::IsWritableFloat",
     [](World&, Armed& armed) {
         NString reason;
         bool writable = true;
         armed([&] { writable = NWriter::IsWritableFloat(1e300, "Node", "T.X", reason); });
         return std::string(writable ? "writable" : "refused");
     },
     nullptr},
    {"NWriter::CheckWritableFloat",
     [](World& w, Armed& armed) {
         NWriterZyn6 writer(w.manager, nullptr);
         bool writable = true;
         armed([&] { writable = writer.CheckWritableFloat(-1e300, "Node", "T.X"); });
         return std::string(writable ? "writable" : "refused") + " " + std::to_string(writer.GetLastErrorID());
     },
     nullptr},
    {"NWriter::CheckNodeNames",
     [](World& w, Armed& armed) {
         NZynNode* parent = w.scene->GetRootNode();
         for (int i = 0; i < 40; ++i) {
             parent = w.AddNode(i % 7 == 3 ? "Model::a name with blanks in it" : "Model::plain", parent);
             w.AddNode("Model::leaf", parent);
         }
         NWriterZyn6 writer(w.manager, nullptr);
         NString list;
         bool clean = true;
         armed([&] { clean = writer.CheckNodeNames(w.scene->GetRootNode(), list); });
         return std::string(clean ? "clean" : "listed") + Text(list).Buffer();
     },
     // Cut short: the names are not known to be clean.
     [](const std::string& answer) { return answer.rfind("listed", 0) == 0; }},
    {"NReader::ReportDuplicateNames",
     [](World& w, Armed& armed) {
         for (int i = 0; i < 12; ++i) {
             w.AddNode(i % 3 == 0 ? "Model::a twice named node of a long name" : "Model::b twice named node");
         }
         NReaderZyn reader(w.manager, nullptr);
         NString list;
         bool clean = true;
         armed([&] { clean = reader.ReportDuplicateNames(w.scene->GetRootNode(), list); });
         return std::string(clean ? "clean " : "listed ") + std::to_string(reader.GetLastErrorID()) +
                Text(list).Buffer();
     },
     // Cut short: false with code 7 and the caller's list as it was.
     [](const std::string& answer) { return answer == "listed 7"; }},
    {"NWriter::IsWritableName of a long number",
     [](World&, Armed& armed) {
         const std::string name = LongNumberName();
         NString reason;
         bool writable = true;
         armed([&] { writable = NWriter::IsWritableName(name.c_str(), nullptr, 0, "node", reason, nullptr, true); });
         return std::string(writable ? "writable" : "refused");
     },
     // A name a reader takes for a number is refused whatever memory refuses.
     NeverOtherwise},
    {"NWriter::CheckWritableName of a long number",
     [](World& w, Armed& armed) {
         const std::string name = LongNumberName();
         NWriterZyn6 writer(w.manager, nullptr);
         bool writable = true;
         armed([&] { writable = writer.CheckWritableName(name.c_str(), nullptr, 0, "node", nullptr, true); });
         return std::string(writable ? "writable " : "refused ") + std::to_string(writer.GetLastErrorID());
     },
     NeverOtherwise},
    {"NZynFile::GetMediaFolder making the folder",
     [](World&, Armed& armed) {
         TempFolder folder;
         const std::string scene = folder.File("a scene of a long name.zyn");
         NZynFile file;
         if (!file.Create(NString(scene.c_str()), true, false, nullptr)) {
             return std::string("not created");
         }
         NString media;
         armed([&] { media = file.GetMediaFolder(true); });
         const std::string expected = folder.File("a scene of a long name.zym/");
         const bool made = std::filesystem::is_directory(expected);
         const std::string answer = std::string(made ? "made " : "not made ") +
                                    std::to_string(file.GetLastErrorID()) +
                                    (media.IsValid() && expected == media.Buffer() ? " named" : " unnamed");
         file.Discard();
         return answer;
     },
     // Code 5: the folder could not be made or listed; its name is answered all the same.
     [](const std::string& answer) { return answer.find(" 5 ") != std::string::npos; }},
    {"NZynObjectStore::ExtractEmbeddedMedia into a folder it makes",
     [](World&, Armed& armed) {
         TempFolder folder;
         const std::string scene = folder.File("scene.zyn");
         if (!WriteEmbeddedMedium(scene)) {
             return std::string("not written");
         }
         NZynObjectStore* store = NZynObjectStore::Create();
         if (store == nullptr) {
             return std::string("no store");
         }
         std::string answer = "not opened";
         if (store->Open(NString(scene.c_str()), false, true, nullptr) && store->FieldReadBegin("Content")) {
             const std::string media = folder.File("a media folder of a long name/");
             const std::string expected = media + "a texture of a long name.png";
             NString name("a texture of a long name.png");
             NString relative;
             bool written = false;
             bool extracted = false;
             armed([&] { extracted = store->ExtractEmbeddedMedia(name, relative, media.c_str(), &written); });
             answer = std::string(extracted ? "extracted" : "not extracted") + (written ? " written" : "") +
                      (name.IsValid() && expected == name.Buffer() ? " named" : " unnamed") +
                      (relative.IsValid() && std::string(relative.Buffer()) ==
                                                 "a media folder of a long name/a texture of a long name.png"
                           ? " relative"
                           : " no relative") +
                      (std::filesystem::exists(expected) ? " present" : " absent");
             store->FieldReadEnd();
         }
         store->Destroy();
         return answer;
     },
     [](const std::string& answer) { return answer.rfind("not extracted", 0) == 0; }},
    {"NZynMediaPreparation::Prepare of a converted medium",
     [](World& w, Armed& armed) {
         TempFolder folder;
         const std::string user = folder.File("wood.png");
         WriteAll(user, Bytes{'P', 'N', 'G', 0, 1, 2});
         NZynMediaHandler* handler = w.manager->CreateMediaHandler();
         if (handler == nullptr) {
             return std::string("no handler");
         }
         handler->RegisterCallback(NString("png"), &PrepareConverter);
         std::string answer;
         NString tiff;
         {
             NZynMediaPreparation preparation;
             NString path(user.c_str());
             NZynImage image;
             bool converted = false;
             armed([&] { converted = preparation.Prepare(w.manager, true, path, image); });
             answer = std::string(converted ? "converted " : "original ") + std::to_string(preparation.GetConvertedCount()) +
                      (user == path.Buffer() ? " the user's path" : " another path");
             tiff = path;
         }
         // A converted file is listed, so that it goes with the preparation.
         const bool left = user != tiff.Buffer() && std::filesystem::exists(tiff.Buffer());
         return answer + (left ? ", the TIFF left behind" : "") +
                (ReadAll(user) == Bytes{'P', 'N', 'G', 0, 1, 2} ? "" : ", the user's file changed");
     },
     [](const std::string& answer) { return answer == "original 0 the user's path"; }},
    {"NZynObjectStore::Create",
     [](World&, Armed& armed) {
         NZynObjectStore* store = nullptr;
         armed([&] { store = NZynObjectStore::Create(); });
         const std::string answer = store != nullptr ? "made" : "null";
         delete store;
         return answer;
     },
     [](const std::string& answer) { return answer == "null"; }},
    {"NZynTreeNameIndex::Build and Find",
     [](World& w, Armed& armed) {
         NZynNode* parent = nullptr;
         for (int i = 0; i < 20; ++i) {
             parent = w.AddNode(("Model::a node of a name past the inline buffer " + std::to_string(i)).c_str(),
                                i % 4 == 0 ? nullptr : parent);
         }
         NZynTreeNameIndex index;
         NZynNode* found = nullptr;
         armed([&] {
             index.Build(w.scene->GetRootNode());
             found = index.Find("Model::a node of a name past the inline buffer 13");
         });
         return std::string(found != nullptr ? found->GetName() : "not found");
     },
     [](const std::string& answer) { return answer == "not found"; }},
    {"NZynFileNames::Reset, Assign and AssignAs",
     [](World& w, Armed& armed) {
         std::vector<NZynNode*> nodes;
         for (int i = 0; i < 6; ++i) {
             nodes.push_back(w.AddNode("Model::a name that several objects share"));
         }
         NZynFileNames names;
         int renamed = 0;
         armed([&] {
             names.Reset("Model::the reserved name of the scene's root");
             for (NZynNode* node : nodes) {
                 renamed += names.Assign(node) ? 1 : 0;
             }
             names.AssignAs(w.scene->GetRootNode(), "Model::the reserved name of the scene's root");
         });
         std::string answer = std::to_string(renamed) + (names.IsMemoryShort() ? " short" : "");
         for (NZynNode* node : nodes) {
             answer += std::string("; ") + names.Of(node);
         }
         return answer + "; " + names.Of(w.scene->GetRootNode());
     },
     // Cut short: told by IsMemoryShort.
     [](const std::string& answer) { return answer.find(" short;") != std::string::npos; }},
    {"NWriterZyn5Runs::WriteAttributeRun",
     [](World& w, Armed& armed) {
         return RunIntoStore(w, armed, [](NWriterZyn5Runs& runs, NZynMesh* mesh) {
             runs.WriteAttributeRun(mesh->GetNode());
         });
     },
     MemoryErrorOfTheStore, true},
    {"NWriterZyn5Runs::WriteMesh",
     [](World& w, Armed& armed) {
         return RunIntoStore(w, armed, [](NWriterZyn5Runs& runs, NZynMesh* mesh) { runs.WriteMesh(mesh); });
     },
     MemoryErrorOfTheStore, true},
    {"NWriterZyn5Runs::WriteMeshNormals",
     [](World& w, Armed& armed) {
         return RunIntoStore(w, armed,
                             [](NWriterZyn5Runs& runs, NZynMesh* mesh) { runs.WriteMeshNormals(mesh); });
     },
     MemoryErrorOfTheStore, true},
    {"NWriterZyn5Runs::WriteMaterialAssignation",
     [](World& w, Armed& armed) {
         return RunIntoStore(w, armed,
                             [](NWriterZyn5Runs& runs, NZynMesh* mesh) { runs.WriteMaterialAssignation(mesh); });
     },
     MemoryErrorOfTheStore, true},
    {"NWriterZyn5Runs::WriteTextureIds",
     [](World& w, Armed& armed) {
         return RunIntoStore(w, armed,
                             [](NWriterZyn5Runs& runs, NZynMesh* mesh) { runs.WriteTextureIds(mesh); });
     },
     MemoryErrorOfTheStore, true},
    {"NWriterZyn5Runs::WriteGeometryUVInfo",
     [](World& w, Armed& armed) {
         return RunIntoStore(w, armed,
                             [](NWriterZyn5Runs& runs, NZynMesh* mesh) { runs.WriteGeometryUVInfo(mesh); });
     },
     MemoryErrorOfTheStore, true},
    {"NWriterZyn5Runs::WriteVertexColorInfo",
     [](World& w, Armed& armed) {
         return RunIntoStore(w, armed,
                             [](NWriterZyn5Runs& runs, NZynMesh* mesh) { runs.WriteVertexColorInfo(mesh); });
     },
     MemoryErrorOfTheStore, true},
};

// The row's sweep in a child: 0 when every refusal answered as it may; 2 when the call without a shortage
// let an exception out, 6 when it asked nothing of the heap, 3 when an exception left it under a shortage,
// 4 when it answered otherwise without the refusal noted, 5 when its answer under a shortage is not one the
// row allows.
int SweepUnderShortage(const PublicCall& call) {
    return RunInChild(
        [&] {
            std::string whole;
            long long calls = 0;
            {
                World w;
                Armed armed;
                whole = call.run(w, armed);
                if (armed.thrown) {
                    return 2;
                }
                calls = armed.calls;
            }
            if (calls == 0) {
                return 6;
            }
            int broken = 0;
            ForEachRefusedCall(calls, [&](long long refused, bool everyLater) {
                if (broken != 0) {
                    return;
                }
                World w;
                Armed armed;
                armed.refused = refused;
                armed.everyLater = everyLater;
                const std::uint64_t before = MemoryRefusalCount();
                const std::string answer = call.run(w, armed);
                const bool noted = MemoryRefusalCount() != before;
                if (armed.thrown) {
                    broken = 3;
                } else if (answer != whole && !noted &&
                           !(call.answerNamesMemory && call.shortAnswer != nullptr && call.shortAnswer(answer))) {
                    broken = 4;
                } else if (answer != whole && call.shortAnswer != nullptr && !call.shortAnswer(answer)) {
                    broken = 5;
                }
                if (broken != 0) {
                    std::fprintf(stderr, "%s: allocation %lld of %lld%s refused: %s\n  with memory: %.200s\n"
                                         "  short: %.200s\n",
                                 call.name, refused, calls, everyLater ? " and every later one" : "",
                                 broken == 3   ? "an exception left"
                                 : broken == 4 ? "another answer, no refusal noted"
                                               : "an answer the call does not give for a shortage",
                                 whole.c_str(), answer.c_str());
                }
            });
            return broken;
        },
        -1, 120);
}

} // namespace

// Each public call of the list, on fresh objects, with each of its allocations refused in turn, alone and
// with every later one: no exception leaves it, and it answers what it answers with memory, or its failure
// for a shortage with the refusal noted (a check that cannot finish lists, an index finds nothing, a run
// sets the file's memory error so that the write fails for memory).
TEST(SceneIoShortage, EveryPublicCallAnswersAShortageWithoutAnException) {
    for (const PublicCall& call : Calls) {
        SCOPED_TRACE(call.name);
        const int status = SweepUnderShortage(call);
        EXPECT_NE(status, 2) << "the call without a shortage let an exception out";
        EXPECT_NE(status, 6) << "the call asked nothing of the heap: the row tests nothing";
        EXPECT_NE(status, 3) << "an exception left the call";
        EXPECT_NE(status, 4) << "the call answered otherwise without noting a refusal";
        EXPECT_NE(status, 5) << "the call answered a shortage otherwise than it may";
        EXPECT_EQ(status, 0);
    }
}

namespace {

// A version-6 scene file whose summary section holds a scene thumbnail and two takes, one with a thumbnail
// of its own: what a rewrite of the summary reads and writes again.
bool WriteFileWithASummary(const std::string& path) {
    auto thumbnail = [](NZynFile& file, int shade) {
        Block(file, "Thumbnail", {}, [&] {
            Field(file, "Version", {100});
            Field(file, "Format", {0});
            Field(file, "Size", {64});
            Field(file, "ImageEncoding", {0});
            std::vector<int> pixels(64 * 64 * 3);
            for (size_t i = 0; i < pixels.size(); ++i) {
                pixels[i] = static_cast<int>((i * 7 + static_cast<size_t>(shade)) % 256);
            }
            Ints(file, "ImageData", pixels);
        });
    };
    SceneFileRecipe recipe;
    recipe.body = [](NZynFile& file) {
        Block(file, "Objects", {}, [&] {
            Block(file, "Model", {std::string("Model::a"), std::string("Null")}, [&] {
                Field(file, "Version", {232});
            });
        });
    };
    recipe.summary = [&](NZynFile& file) {
        Block(file, "Summary", {}, [&] {
            Field(file, "Version", {101});
            Field(file, "Template", {0});
            Field(file, "PasswordProtection", {0});
            Block(file, "SceneInfo", {std::string("SceneInfo::GlobalInfo"), std::string("UserData")}, [&] {
                Field(file, "Type", {std::string("UserData")});
                Field(file, "Version", {100});
                thumbnail(file, 1);
                Block(file, "MetaData", {}, [&] {
                    Field(file, "Version", {100});
                    Field(file, "Title", {std::string("A title longer than a string keeps inline")});
                });
            });
            Block(file, "Takes", {}, [&] {
                Field(file, "Version", {101});
                Field(file, "Current", {std::string("a walk of a long take name")});
                Block(file, "Take", {std::string("a walk of a long take name")}, [&] {
                    Field(file, "Comments", {std::string("slow")});
                    file.FieldWriteBegin("LocalTime");
                    file.FieldWriteTimeSpan(NTime(10), NTime(20));
                    file.FieldWriteEnd();
                    thumbnail(file, 2);
                });
                Block(file, "Take", {std::string("run")}, [&] {});
            });
        });
    };
    return WriteSceneFile(path, recipe);
}

// The summary of the file as a reader finds it: its first take's description and the title, or what kept
// the summary from being read.
std::string SummaryOf(NZynObjectManager& manager, const std::string& path) {
    NReaderZyn reader(&manager, nullptr);
    if (!reader.OpenInput(path.c_str())) {
        return "not opened";
    }
    std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(false));
    auto* options = dynamic_cast<NStreamOptionsZyn*>(read.get());
    if (options == nullptr || options->GetTakeInfoCount() == 0 || options->GetSceneInfo() == nullptr) {
        return "no summary";
    }
    return std::string(options->GetTakeInfo(0)->description.Buffer()) + "; " +
           options->GetSceneInfo()->title.Buffer() + "; " + std::to_string(options->GetTakeInfoCount());
}

// The rewrite of the summary with the first take's description edited, the refusal armed around the
// rewrite alone: its answer, the reader's code and the summary the file holds after it.
std::string RewriteSummary(const std::string& path, Armed& armed) {
    SceneHolder holder;
    if (!WriteFileWithASummary(path)) {
        return "not written";
    }
    std::string answer;
    {
        NReaderZyn reader(&holder.manager, nullptr);
        if (!reader.OpenInput(path.c_str())) {
            return "not opened";
        }
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(false));
        auto* options = dynamic_cast<NStreamOptionsZyn*>(read.get());
        if (options == nullptr || options->GetTakeInfoCount() == 0) {
            return "no summary";
        }
        options->GetTakeInfo(0)->description = "edited";
        bool written = false;
        armed([&] { written = reader.WriteSummary(options); });
        answer = std::string(written ? "written " : "refused ") + std::to_string(reader.GetLastErrorID()) +
                 (written ? "" : std::string(" ") + reader.GetLastErrorString());
    }
    return answer + " | " + SummaryOf(holder.manager, path);
}

} // namespace

// The rewrite of a file's summary (NZynImporter::WriteSummary through the reader) with each of its
// allocations refused in turn, alone and with every later one: no exception leaves it; it writes the summary
// as with memory, or it answers false with code 7 naming memory and the file keeps the summary it held
// (never a summary without its thumbnails or takes).
TEST(SceneIoShortage, TheSummaryRewriteAnswersAShortageAndLeavesTheFileAsItWas) {
    const int status = RunInChild(
        [] {
            int broken = 0;
            {
                TempFolder folder;
                const std::string path = folder.File("summary.zyn");
                Armed armed;
                const std::string whole = RewriteSummary(path, armed);
                if (armed.thrown || whole.rfind("written -1 | edited; ", 0) != 0) {
                    std::fprintf(stderr, "with memory: %s\n", whole.c_str());
                    return 2;
                }
                SceneHolder holder;
                WriteFileWithASummary(path);
                const std::string before = SummaryOf(holder.manager, path);
                ForEachRefusedCall(armed.calls, [&](long long refused, bool everyLater) {
                    if (broken != 0) {
                        return;
                    }
                    Armed shortArmed;
                    shortArmed.refused = refused;
                    shortArmed.everyLater = everyLater;
                    const std::string answer = RewriteSummary(path, shortArmed);
                    if (shortArmed.thrown) {
                        broken = 3;
                    } else if (answer != whole && answer.rfind("refused 7 There is not enough memory", 0) != 0) {
                        broken = 4;
                    } else if (answer != whole && answer.substr(answer.find(" | ") + 3) != before) {
                        broken = 5;
                    }
                    if (broken != 0) {
                        std::fprintf(stderr, "allocation %lld of %lld%s refused: %s\n  with memory: %s\n",
                                     refused, armed.calls, everyLater ? " and every later one" : "",
                                     answer.c_str(), whole.c_str());
                    }
                });
            }
            return broken;
        },
        -1, 300);
    EXPECT_NE(status, 2) << "the rewrite without a shortage failed or let an exception out";
    EXPECT_NE(status, 3) << "an exception left the rewrite";
    EXPECT_NE(status, 4) << "the rewrite answered a shortage otherwise than code 7 naming memory";
    EXPECT_NE(status, 5) << "a rewrite that failed for memory changed the file's summary";
    EXPECT_EQ(status, 0);
}

} // namespace zyn::sceneioshortagetest
