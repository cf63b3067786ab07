// Test helpers for the scene reader: scene files written field by field with the field writer (binary,
// ASCII or encrypted, with a summary section and a password id when asked), memory images of them, and a
// scene read back from a file or an image with every option flag on.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/filebytes.h"
#include "common/zynimages.h"
#include "fileformat/zynfile.h"
#include "objectmodel/classid.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/iostart.h"
#include "sceneio/objectstore.h"
#include "sceneio/readerzyn.h"
#include "sceneio/scenefilecheck.h"
#include "sceneio/streamoptionszyn.h"

using namespace zyn;

// One value of a field: a string, an int or a double.
using WrittenValue = std::variant<std::string, int, double>;

inline void WriteValues(NZynFile& file, std::initializer_list<WrittenValue> values) {
    for (const WrittenValue& value : values) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            file.FieldWriteS(text->c_str());
        } else if (const auto* number = std::get_if<int>(&value)) {
            file.FieldWriteI(*number);
        } else {
            file.FieldWriteD(std::get<double>(value));
        }
    }
}

// A field of doubles, and one of ints, written in one call each.
inline void Doubles(NZynFile& file, const char* name, const std::vector<double>& values) {
    file.FieldWriteBegin(name);
    file.FieldWriteDoubles(values.data(), values.size());
    file.FieldWriteEnd();
}

inline void Ints(NZynFile& file, const char* name, const std::vector<int>& values) {
    file.FieldWriteBegin(name);
    file.FieldWriteInts(values.data(), values.size());
    file.FieldWriteEnd();
}

// A field with values and no block.
inline void Field(NZynFile& file, const char* name, std::initializer_list<WrittenValue> values) {
    file.FieldWriteBegin(name);
    WriteValues(file, values);
    file.FieldWriteEnd();
}

// A field with values and a block written by body.
inline void Block(NZynFile& file, const char* name, std::initializer_list<WrittenValue> values,
                  const std::function<void()>& body) {
    file.FieldWriteBegin(name);
    WriteValues(file, values);
    file.FieldWriteBlockBegin();
    body();
    file.FieldWriteBlockEnd();
    file.FieldWriteEnd();
}

enum class FileKind { Binary, Ascii, Encrypted };

inline const char* FileKindName(FileKind kind) {
    return kind == FileKind::Binary ? "binary" : kind == FileKind::Ascii ? "ASCII" : "encrypted";
}

// The recipe of a test scene file: its kind, version, password and what its sections hold.
struct SceneFileRecipe {
    FileKind kind = FileKind::Binary;
    // 6000 or 5800 (the version-5 layout when section 0 holds no "Definitions").
    int version = 6000;
    std::function<void(NZynFile&)> body;
    // Written in a section of its own after section 0 (binary, not encrypted only).
    std::function<void(NZynFile&)> summary;
    std::string password;
};

// Writes the file at path (which ends in ".zyn"); false when the file object reports an error.
inline bool WriteSceneFile(const std::string& path, const SceneFileRecipe& recipe) {
    NZynObjectStore file;
    NZynHeaderInfo info;
    info.version = recipe.version;
    file.SetPasswordIterations(1000);
    if (!file.NZynFile::Create(NString(path.c_str()), recipe.kind != FileKind::Ascii,
                               recipe.kind == FileKind::Encrypted, &info)) {
        return false;
    }
    if (!recipe.password.empty()) {
        file.WritePasswordId(recipe.password.c_str());
    }
    if (recipe.body) {
        recipe.body(file);
    }
    if (recipe.summary) {
        file.EndSection();
        if (file.AppendSection(false)) {
            recipe.summary(file);
        }
    }
    return file.Close();
}

// The scene objects of one test, with the io layer started.
struct SceneHolder {
    SceneHolder() {
        StartIoLayer();
        EnsureClassRegistry();
        scene = manager.CreateScene();
    }
    NZynObjectManager manager;
    NZynScene* scene = nullptr;
};

// The model of that name among the manager's nodes (version-6 models without connections stand under no
// parent).
inline NZynNode* FindModel(SceneHolder& holder, const char* name) {
    for (int i = 0; i < holder.manager.GetNodeCount(); ++i) {
        NZynNode* node = holder.manager.GetNode(i);
        if (std::string(node->GetName()) == std::string("Model::") + name) {
            return node;
        }
    }
    return nullptr;
}

// Options with every flag on and the take list of the reader's options (or none).
inline std::unique_ptr<NStreamOptionsZyn> AllFlagsOptions(NStreamOptions* read) {
    std::unique_ptr<NStreamOptionsZyn> options(NStreamOptionsZyn::Create());
    if (auto* zyn = dynamic_cast<NStreamOptionsZyn*>(read)) {
        options->CopyFrom(*zyn);
    }
    for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
        options->SetFlag(i, true);
    }
    return options;
}

// Checks that each seed reads whole, and that the scene reader's fuzz corpus holds one as <prefix><i>.zyn for
// each, reading whole (the corpus keeps the seeds of an earlier run: seeds carry time stamps).
inline void CheckReaderFuzzSeeds(const std::string& prefix, const std::vector<Bytes>& seeds) {
    const std::filesystem::path corpus =
        std::filesystem::path(ZYN_TEST_DATA_DIR "/../../fuzz/corpus/scenereader_fuzz").lexically_normal();
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string file = (corpus / (prefix + std::to_string(i) + ".zyn")).string();
        const Bytes committed = ReadAll(file);
        EXPECT_TRUE(CheckSceneFileImage(seeds[i].data(), seeds[i].size(), {}, nullptr)) << prefix << i;
        EXPECT_TRUE(CheckSceneFileImage(committed.data(), committed.size(), {}, nullptr)) << file;
    }
}
