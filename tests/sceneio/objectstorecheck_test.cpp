// Tests of the whole-file check that the object store's fuzz target runs: it finds every property block at
// any depth, and every truncated prefix of a file of blocks (binary in both byte orders, ASCII) reads without
// a fault and without changing a property it cannot read.
#include "objectmodel/typedproperty.h"
#include "sceneio/objectstorecheck.h"
#include "storefixture.h"

using namespace zyn;

namespace {

class ObjectStoreCheckTest : public StoreTest {};

// Two objects, each with a "Properties60" block of every value type, one nested a level deeper, and a legacy
// block beside them.
Bytes BlocksImage(NObject* source, Encoding encoding) {
    return StoreImage(
        [&](NZynObjectStore& s) {
            s.FieldWriteObjectBegin("Model", "Model::First", "Mesh");
            s.WriteObjectProperties(source);
            s.FieldWriteObjectEnd();
            s.FieldWriteBegin("Objects");
            s.FieldWriteBlockBegin();
            s.FieldWriteObjectBegin("Model", "Model::Second", "Null");
            s.WriteObjectProperties(source);
            s.FieldWriteObjectEnd();
            s.FieldWriteBlockEnd();
            s.FieldWriteEnd();
            s.SetLegacyLayout(true);
            s.WriteObjectProperties(source);
            s.SetLegacyLayout(false);
        },
        encoding);
}

NObject* MakeSource(StoreTest& test, NObject* holder) {
    (void)test;
    holder->CreateProperty("Count", ValueTypeInt, nullptr, false, false, nullptr)->SetFromInt(4);
    holder->CreateProperty("Roll", ValueTypeDouble, nullptr, false, true, nullptr)->SetFromDouble(12.5);
    NProperty* mode = holder->CreateProperty("Mode", ValueTypeEnum, GetStandardDataType(DataTypeEnum), false,
                                             true, nullptr);
    mode->GetEnumList(true)->SetText("a~b");
    NTime start(NTime::TicksPerSecond);
    holder->CreateProperty("Start", ValueTypeTime, nullptr, false, false, nullptr)
        ->SetValue(&start, nullptr, NTime(0));
    holder->CreateProperty("Label", ValueTypeString, nullptr, false, false, nullptr)->SetValueText("text");
    double translation[4] = {1.0, 2.0, 3.0, 1.0};
    holder
        ->CreateProperty("Lcl Translation", ValueTypeVector3D, GetStandardDataType(DataTypeLclTranslation),
                         true, false, nullptr)
        ->SetValue(translation, nullptr, NTime(0));
    holder->CreateProperty("Paint", ValueTypeColorRGBA, nullptr, false, false, nullptr);
    holder->CreateProperty("Extra", ValueTypeBool, GetStandardDataType(DataTypeBool), true, true, nullptr);
    new Vector4Property(holder, "Plane");
    return holder;
}

TEST_F(ObjectStoreCheckTest, EveryBlockAtAnyDepthIsReadIntoTheOwner) {
    NObject* source = MakeSource(*this, Make("Source"));
    for (Encoding encoding : {Encoding::Little, Encoding::Big, Encoding::Ascii}) {
        Bytes image = BlocksImage(source, encoding);
        NZynObjectStoreCheckStats stats;
        ASSERT_TRUE(CheckObjectStoreImage(image.data(), image.size(), &stats)) << EncodingName(encoding);
        EXPECT_EQ(stats.blocks, 3) << EncodingName(encoding);
        // The owner's twelve and the one of the source it lacks and can make ("Plane", a Vector4D, has no
        // property class to be made from).
        EXPECT_EQ(stats.properties, 13) << EncodingName(encoding);
    }
}

TEST_F(ObjectStoreCheckTest, EveryTruncatedPrefixAndEveryDamagedByteReadsWithoutAFault) {
    NObject* source = MakeSource(*this, Make("Source"));
    for (Encoding encoding : {Encoding::Little, Encoding::Big, Encoding::Ascii}) {
        Bytes image = BlocksImage(source, encoding);
        int opened = 0;
        for (size_t length = 0; length < image.size(); ++length) {
            Bytes prefix(image.begin(), image.begin() + static_cast<long>(length));
            NZynObjectStoreCheckStats stats;
            if (CheckObjectStoreImage(prefix.data(), prefix.size(), &stats)) {
                ++opened;
                EXPECT_LE(stats.blocks, 3);
            }
        }
        // A binary file without its last empty record does not open; ASCII prefixes do.
        if (encoding == Encoding::Ascii) {
            EXPECT_GT(opened, 0);
        }
        // Every byte damaged in turn: record offsets, counts, lengths, type letters and texts.
        int damagedOpened = 0;
        for (size_t at = 0; at < image.size(); ++at) {
            Bytes damaged = image;
            damaged[at] ^= static_cast<unsigned char>(at % 2 == 0 ? 0xFF : 0x41);
            NZynObjectStoreCheckStats stats;
            if (CheckObjectStoreImage(damaged.data(), damaged.size(), &stats)) {
                ++damagedOpened;
            }
        }
        EXPECT_GT(damagedOpened, 0) << EncodingName(encoding);
    }
}

} // namespace
