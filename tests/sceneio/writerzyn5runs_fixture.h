// Test helpers of the version-5 attribute runs: a legacy-layout store image (section version 5800) holding
// one "Model" block per node with the node's run, written by NWriterZyn5Runs; the record names of a run in
// file order; and the scene read back from such an image by the scene reader with every option flag on.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "attributes/layerelement.h"
#include "attributes/material.h"
#include "common/sceneequality.h"
#include "sceneio/readerzyn.h"
#include "sceneio/writerzyn5runs.h"
#include "writerzyn6fixture.h"

namespace zyn::zyntest {

// Writes the runs of the nodes, each into a "Model" block named after the node, into a legacy-layout store
// (binary, or ASCII); run is called for each node (the whole attribute run by default).
inline Bytes LegacyRunImage(const std::vector<NZynNode*>& nodes, NStreamOptionsZyn* options,
                            const NZynAnimatedChannels* channels, bool ascii = false,
                            NIOBase* status = nullptr,
                            const std::function<void(NWriterZyn5Runs&, NZynNode*)>& run = {}) {
    Bytes image = ascii ? TextBytes("; ZYN 5.0.0 project file\n") : Preamble(5800);
    Bytes records;
    MemoryStore store;
    store.SetLegacyLayout(true);
    EXPECT_TRUE(store.AttachWriteStream(new MemoryStream(records, static_cast<int64_t>(image.size())), !ascii,
                                        false, 5800));
    NWriterZyn5Runs runs(store, options, channels, nullptr, status);
    for (NZynNode* node : nodes) {
        store.FieldWriteBegin(ZynScene::KindModel);
        store.FieldWriteS(node->GetName());
        store.FieldWriteBlockBegin();
        if (run) {
            run(runs, node);
        } else {
            runs.WriteAttributeRun(node);
        }
        store.FieldWriteBlockEnd();
        store.FieldWriteEnd();
    }
    EXPECT_EQ(store.GetLastErrorID(), -1) << store.GetLastErrorString();
    EXPECT_TRUE(store.Close());
    image.insert(image.end(), records.begin(), records.end());
    return image;
}

// The names of the records of an ASCII image in file order, nested ones included (the first line and
// comments left out).
inline std::vector<std::string> AsciiRecordNames(const Bytes& image) {
    std::vector<std::string> names;
    std::string text(image.begin(), image.end());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';' || line[first] == '}') {
            continue;
        }
        size_t colon = line.find(':', first);
        if (colon != std::string::npos) {
            names.push_back(line.substr(first, colon - first));
        }
    }
    return names;
}

// The scene read back from an image with every option flag on.
struct LegacyReadBack {
    explicit LegacyReadBack(const Bytes& image) {
        StartIoLayer();
        scene = manager.CreateScene();
        NReaderZyn reader(&manager, nullptr);
        if (!reader.FileOpenMemory(image.data(), image.size())) {
            ADD_FAILURE() << "not opened";
            return;
        }
        std::unique_ptr<NStreamOptionsZyn> all(NStreamOptionsZyn::Create());
        for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
            all->SetFlag(i, true);
        }
        readOk = reader.Read(scene, all.get());
        errorCode = reader.GetStore()->GetLastErrorID();
        errorText =
            reader.GetStore()->GetLastErrorString() != nullptr ? reader.GetStore()->GetLastErrorString() : "";
        reader.FileClose();
    }
    NZynNode* Find(const char* name) { return scene->GetRootNode()->FindChild(name, true, false); }
    template <class Attribute> Attribute* AttributeOf(const char* name) {
        NZynNode* node = Find(name);
        return node != nullptr ? dynamic_cast<Attribute*>(node->GetNodeAttribute()) : nullptr;
    }

    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    bool readOk = false;
    int errorCode = -1;
    std::string errorText;
};

// A material whose values single precision holds exactly (this layout takes them from the material's float
// curves).
inline NZynMaterial* ExactLegacyMaterial(NZynObjectManager* manager, const char* name) {
    NZynMaterial* material = manager->CreateMaterial(name);
    material->SetDefaultAmbient(NZynColor(0.25, 0.125, 0.5, 1.0));
    material->SetDefaultDiffuse(NZynColor(0.75, 0.5, 0.25, 1.0));
    material->SetDefaultSpecular(NZynColor(0.5, 0.5, 0.5, 1.0));
    material->SetDefaultReflectivity(0.25);
    material->SetDefaultShininess(0.5);
    return material;
}

// Gives a layer element its modes and index array.
inline void SetIndexed(NZynLayerElement& element, int mapping, int reference,
                       const std::vector<int>& indices) {
    element.SetMappingMode(mapping);
    element.SetReferenceMode(reference);
    element.GetIndexArray().Empty();
    for (int index : indices) {
        element.GetIndexArray().Add(index);
    }
}

// The block of the model at that position in section 0 of a binary image.
inline const FieldTree* ModelBlockOf(const FieldTree* tree, size_t index = 0) {
    const FieldTree::Entry* model = tree != nullptr ? tree->Find(ZynScene::KindModel, index) : nullptr;
    return model != nullptr ? model->block.get() : nullptr;
}

// The values of a record of a block as text ("" for each missing level).
inline std::vector<std::string> ValuesAt(const FieldTree* block, const std::vector<std::string>& path,
                                         size_t instance = 0) {
    for (size_t i = 0; block != nullptr && i < path.size(); ++i) {
        const FieldTree::Entry* entry = block->Find(path[i], i + 1 == path.size() ? instance : 0);
        if (entry == nullptr) {
            return {};
        }
        if (i + 1 == path.size()) {
            return ValueTexts(entry);
        }
        block = entry->block.get();
    }
    return {};
}

// The differences of two scenes that an attribute run answers for: the node state (shading, layers, takes)
// and the default channels belong to the rest of the "Model" block, which these tests do not write.
inline std::vector<std::string> RunDifferences(NZynScene* expected, NZynScene* actual) {
    std::vector<std::string> kept;
    for (const std::string& line : sceneequality::CompareScenes(expected, actual)) {
        bool modelState = false;
        for (const char* part : {": shading ", ": multi-layer ", ": multi-take ", ": take Default/"}) {
            modelState = modelState || line.find(part) != std::string::npos;
        }
        if (!modelState) {
            kept.push_back(line);
        }
    }
    return kept;
}

} // namespace zyn::zyntest
