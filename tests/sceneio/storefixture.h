// Test helpers for the object store: store images written in memory (binary in either byte order, or ASCII),
// a store opened on such an image, and a holder object whose properties are made by value type, with a
// Vector4D property class (the object model has none).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "common/zynimages.h"
#include "objectmodel/classid.h"
#include "objectmodel/datatype.h"
#include "objectmodel/object.h"
#include "objectmodel/plugreference.h"
#include "objectmodel/property.h"
#include "sceneio/iostart.h"
#include "sceneio/objectstore.h"

using namespace zyn;

enum class Encoding { Little, Big, Ascii };

inline const char* EncodingName(Encoding encoding) {
    return encoding == Encoding::Little ? "little-endian"
           : encoding == Encoding::Big  ? "big-endian"
                                        : "ASCII";
}

// Gives the tests the protected start of writing on a stream of their own.
class WritingStore : public NZynObjectStore {
public:
    using NZynObjectStore::AttachWriteStream;
};

// The image of what write puts into a store (section version as given).
inline Bytes StoreImage(const std::function<void(NZynObjectStore&)>& write, Encoding encoding,
                        int32_t version = 6000, bool legacy = false) {
    bool binary = encoding != Encoding::Ascii;
    bool big = encoding == Encoding::Big;
    Bytes image =
        binary ? Preamble(static_cast<uint32_t>(version), big)
               : TextBytes(version >= 6000 ? "; ZYN 6.0.0 project file\n" : "; ZYN 5.0.0 project file\n");
    Bytes records;
    WritingStore store;
    store.SetLegacyLayout(legacy);
    if (store.AttachWriteStream(new MemoryStream(records, static_cast<int64_t>(image.size())), binary, big,
                                version)) {
        write(store);
        EXPECT_TRUE(store.Close()) << store.GetLastErrorString();
    }
    image.insert(image.end(), records.begin(), records.end());
    return image;
}

// A store opened on an image, section 0 selected.
struct OpenedStore {
    explicit OpenedStore(Bytes bytes, bool legacy = false) : bytes(std::move(bytes)) {
        store.SetLegacyLayout(legacy);
        opened = store.OpenMemory(this->bytes.data(), static_cast<int64_t>(this->bytes.size()), false, true,
                                  nullptr);
    }
    Bytes bytes;
    NZynObjectStore store;
    bool opened = false;
};

// A Vector4D property: four doubles moved whole.
class Vector4Property : public NProperty {
public:
    Vector4Property(NObject* owner, const char* name) {
        SetValueType(ValueTypeVector4D);
        NProperty::Attach(name, owner);
        GetDescription().SetName(name);
        SetDescriptionFlag(PropertyDynamic, true);
        owner->AddProperty(this);
    }
    void GetValue(void* value, NObject*, NTime) override {
        std::memcpy(value, components, sizeof(components));
    }
    void SetValue(const void* value, NObject*, NTime) override {
        std::memcpy(components, value, sizeof(components));
    }
    double components[4] = {0.0, 0.0, 0.0, 1.0};
};

// A fixture with the io layer started and a check that every plug made is gone at the end.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        EnsureClassRegistry();
        usedSlotsBefore = GetPlugHandlePoolInfo().usedSlots;
    }
    void TearDown() override {
        for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
            if (NPlug* plug = it->GetPlug()) {
                plug->Destroy();
            }
        }
        owned.clear();
        EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, usedSlotsBefore);
    }

    template <class T = NObject> T* Make(const char* name) {
        T* object = new T();
        object->Construct(nullptr);
        object->SetName(name);
        owned.emplace_back(object);
        return object;
    }
    // A dynamic property of the holder.
    static NProperty* Add(NObject* holder, const char* name, int valueType, NStandardDataType dataType,
                          bool animatable = false, bool user = false) {
        NProperty* property =
            holder->CreateProperty(name, valueType, GetStandardDataType(dataType), animatable, user, nullptr);
        EXPECT_NE(property, nullptr) << name;
        return property;
    }

    std::vector<NPlugReference> owned;
    int usedSlotsBefore = 0;
};
