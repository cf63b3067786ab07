// Test helpers of the version-6 writer: a scene built of every kind the writer handles, writing into files
// and memory stores, and a reader of a file's record tree through the field reader (values typed by the
// binary file, so that an ASCII file can be compared with it record by record).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "animation/fcurvenode.h"
#include "attributes/genericnode.h"
#include "attributes/light.h"
#include "attributes/mesh.h"
#include "attributes/null.h"
#include "attributes/opticalreference.h"
#include "attributes/pose.h"
#include "character/character.h"
#include "character/characterpose.h"
#include "character/controlsetplug.h"
#include "common/filebytes.h"
#include "common/zynimages.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneinfo.h"
#include "scene/sceneregistry.h"
#include "scene/takeinfo.h"
#include "scene/takenode.h"
#include "scene/thumbnail.h"
#include "sceneio/iostart.h"
#include "sceneio/objectstore.h"
#include "sceneio/scenetokens.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/writerzyn6.h"

using namespace zyn;

// Gives the tests the protected start of writing on a stream of their own.
class MemoryStore : public NZynObjectStore {
public:
    using NZynObjectStore::AttachWriteStream;
};

// An attribute of any type code, for the kinds whose attribute fields are nothing or null fields.
class CodeAttribute : public NZynNodeAttribute {
public:
    CodeAttribute(NZynObjectManager* manager, int type) : NZynNodeAttribute(manager), type(type) {}
    int GetAttributeType() const override { return type; }
    NString GetTypeName() const override { return NString("Coded"); }
    int type;
};

// One value of a record, typed as the binary file has it.
struct FieldValue {
    char type = 0;
    int64_t integer = 0;
    double real = 0.0;
    std::string text;
};

// The records of one block by name (the field reader finds records by name), each name's records in file
// order.
struct FieldTree {
    struct Entry {
        std::vector<FieldValue> values;
        std::unique_ptr<FieldTree> block;
    };
    std::map<std::string, std::vector<Entry>> byName;

    const Entry* Find(const std::string& name, size_t instance = 0) const {
        auto found = byName.find(name);
        return found != byName.end() && instance < found->second.size() ? &found->second[instance] : nullptr;
    }
    size_t Count(const std::string& name) const {
        auto found = byName.find(name);
        return found != byName.end() ? found->second.size() : 0;
    }
};

// The block of a named record of a tree (the instance-th of that name).
inline const FieldTree* Block(const FieldTree& tree, const std::string& name, size_t instance = 0) {
    const FieldTree::Entry* entry = tree.Find(name, instance);
    return entry != nullptr ? entry->block.get() : nullptr;
}

// Reads the current block of a binary file (types as they lie).
inline std::unique_ptr<FieldTree> ReadFieldTree(NZynFile& file, int depth = 0) {
    auto tree = std::make_unique<FieldTree>();
    int names = file.FieldGetCount();
    std::vector<std::string> nameList;
    for (int i = 0; i < names; ++i) {
        nameList.emplace_back(file.FieldGetName(i));
    }
    for (const std::string& name : nameList) {
        auto& entries = tree->byName[name];
        while (file.FieldReadBegin(name.c_str())) {
            FieldTree::Entry entry;
            while (file.FieldReadGetRemainingCount() > 0) {
                FieldValue value;
                value.type = file.FieldReadGetType();
                switch (value.type) {
                case 'I':
                    value.integer = file.FieldReadI();
                    break;
                case 'L':
                    value.integer = file.FieldReadLL();
                    break;
                case 'F':
                case 'D':
                    value.real = file.FieldReadD();
                    break;
                case 'C':
                    value.integer = file.FieldReadC();
                    break;
                case 'R': {
                    size_t size = 0;
                    const unsigned char* bytes = file.FieldReadR(size);
                    value.text.assign(reinterpret_cast<const char*>(bytes), size);
                    break;
                }
                default:
                    value.text = file.FieldReadS().Buffer();
                    break;
                }
                entry.values.push_back(value);
            }
            if (depth < 190 && file.FieldReadIsBlock() && file.FieldReadBlockBegin()) {
                entry.block = ReadFieldTree(file, depth + 1);
                file.FieldReadBlockEnd();
            }
            file.FieldReadEnd();
            entries.push_back(std::move(entry));
        }
    }
    return tree;
}

// Compares the current block of a file (ASCII or binary) with a tree read before, reading every value as
// the tree's type. Differences go to the failures list with their path.
inline void CompareWithTree(NZynFile& file, const FieldTree& tree, const std::string& path,
                            std::vector<std::string>& failures, const std::set<std::string>& ignored = {}) {
    size_t fileNames = 0;
    for (int i = 0; i < file.FieldGetCount(); ++i) {
        fileNames += ignored.count(file.FieldGetName(i)) == 0 ? 1 : 0;
    }
    size_t treeNames = 0;
    for (const auto& entry : tree.byName) {
        treeNames += ignored.count(entry.first) == 0 ? 1 : 0;
    }
    if (fileNames != treeNames) {
        failures.push_back(path + ": " + std::to_string(fileNames) + " names, expected " +
                           std::to_string(treeNames));
    }
    for (const auto& [name, entries] : tree.byName) {
        if (ignored.count(name) != 0) {
            continue;
        }
        for (size_t k = 0; k < entries.size(); ++k) {
            std::string where = path + "/" + name + "[" + std::to_string(k) + "]";
            if (!file.FieldReadBegin(name.c_str())) {
                failures.push_back(where + ": missing");
                break;
            }
            const FieldTree::Entry& entry = entries[k];
            if (static_cast<size_t>(file.FieldReadGetCount()) != entry.values.size()) {
                failures.push_back(where + ": " + std::to_string(file.FieldReadGetCount()) +
                                   " values, expected " + std::to_string(entry.values.size()));
            }
            for (size_t v = 0; v < entry.values.size(); ++v) {
                const FieldValue& value = entry.values[v];
                bool same = true;
                switch (value.type) {
                case 'I':
                    same = file.FieldReadI() == value.integer;
                    break;
                case 'L':
                    same = file.FieldReadLL() == value.integer;
                    break;
                case 'F':
                case 'D': {
                    double read = file.FieldReadD();
                    same =
                        read == value.real || std::fabs(read - value.real) <= 1e-12 * std::fabs(value.real);
                    break;
                }
                case 'C':
                    same = file.FieldReadC() == static_cast<char>(value.integer);
                    break;
                case 'R':
                    break;
                default:
                    same = std::string(file.FieldReadS().Buffer()) == value.text;
                    break;
                }
                if (!same) {
                    failures.push_back(where + ": value " + std::to_string(v) + " differs");
                }
            }
            bool block = entry.block != nullptr;
            if (block && file.FieldReadIsBlock() && file.FieldReadBlockBegin()) {
                CompareWithTree(file, *entry.block, where, failures);
                file.FieldReadBlockEnd();
            } else if (block != file.FieldReadIsBlock() && !(block && entry.block->byName.empty())) {
                failures.push_back(where + ": block differs");
            }
            file.FieldReadEnd();
        }
    }
}

// Section 0 of a file image (or the section given) as a tree; null when it cannot be opened.
inline std::unique_ptr<FieldTree> TreeOfImage(const Bytes& image, int section = 0) {
    NZynFile file;
    if (!file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, false, nullptr) ||
        !file.SelectSection(section)) {
        return nullptr;
    }
    return ReadFieldTree(file);
}

// The values of a record as text, for short checks.
inline std::vector<std::string> ValueTexts(const FieldTree::Entry* entry) {
    std::vector<std::string> texts;
    if (entry == nullptr) {
        return texts;
    }
    for (const FieldValue& value : entry->values) {
        switch (value.type) {
        case 'I':
        case 'L':
            texts.push_back(std::to_string(value.integer));
            break;
        case 'C':
            texts.push_back(std::string(1, static_cast<char>(value.integer)));
            break;
        case 'D':
        case 'F': {
            char buffer[64];
            std::snprintf(buffer, sizeof(buffer), "%.17g", value.real);
            texts.push_back(buffer);
            break;
        }
        default:
            texts.push_back(value.text);
            break;
        }
    }
    return texts;
}

// The fixture: the io layer started, a manager and a scene, and writes into memory or files.
class WriterTest : public ::testing::Test {
public:
    void SetUp() override {
        StartIoLayer();
        manager = CreateObjectManager();
        ASSERT_NE(manager, nullptr);
        scene = manager->CreateScene();
        ASSERT_NE(scene, nullptr);
        options = NStreamOptionsZyn::Create();
    }
    void TearDown() override {
        options->Destroy();
        delete manager;
        codeAttributes.clear();
    }

    // An attribute of the type code, deleted after the manager (which does not list it).
    CodeAttribute* MakeCodeAttribute(int type) {
        codeAttributes.push_back(std::make_unique<CodeAttribute>(manager, type));
        return codeAttributes.back().get();
    }
    std::vector<std::unique_ptr<CodeAttribute>> codeAttributes;

    NZynNode* AddNode(const char* name, NZynNode* parent = nullptr) {
        NZynNode* node = manager->CreateNode(name);
        (parent != nullptr ? parent : scene->GetRootNode())->AddChild(node);
        return node;
    }

    // A whole binary image written by Open (on a memory stream), Write and Close; the stream takes at most
    // capacity bytes. written and closed receive the two answers. The fixture's options unless others are
    // given.
    Bytes WriteImage(NSceneWriter::Mode mode = NSceneWriter::ModeBinary, size_t capacity = SIZE_MAX,
                     bool* written = nullptr, bool* closed = nullptr, NWriterZyn6* use = nullptr,
                     NStreamOptions* otherOptions = nullptr) {
        Bytes image =
            mode == NSceneWriter::ModeAscii ? TextBytes("; ZYN 6.0.0 project file\n") : Preamble(6000);
        Bytes records;
        NWriterZyn6 own(manager, nullptr);
        NWriterZyn6& writer = use != nullptr ? *use : own;
        writer.SetMode(mode);
        auto* store = new MemoryStore();
        bool binary = mode != NSceneWriter::ModeAscii;
        bool attached =
            store->AttachWriteStream(new MemoryStream(records, static_cast<int64_t>(image.size()), capacity),
                                     binary, false, 6000, true);
        EXPECT_TRUE(attached);
        EXPECT_TRUE(writer.OpenStore(store));
        bool w = writer.Write(scene, otherOptions != nullptr ? otherOptions : options);
        bool c = writer.Close();
        if (written != nullptr) {
            *written = w;
        }
        if (closed != nullptr) {
            *closed = c;
        }
        image.insert(image.end(), records.begin(), records.end());
        return image;
    }

    NZynObjectManager* manager = nullptr;
    NZynScene* scene = nullptr;
    NStreamOptionsZyn* options = nullptr;
};
