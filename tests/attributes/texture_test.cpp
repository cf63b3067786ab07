// Textures: the holder's property list, the use, mapping and material-mode correspondences, cropping, the
// "Default" channels and their values, equivalence with its name stripping, and copy.
#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/texture.h"
#include "objectmodel/datatype.h"
#include "objectmodel/property.h"
#include "objectmodel/propertyhandle.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using namespace zyn;

namespace {

// The manager is released with a plain delete, so the pointer type needs no function from the
// library.
struct ManagerDeleter {
    void operator()(NZynObjectManager* manager) const { delete manager; }
};
using ManagerPtr = std::unique_ptr<NZynObjectManager, ManagerDeleter>;

class TextureTest : public ::testing::Test {
protected:
    // Must stay declared before the texture, whose initialiser already calls the manager.
    ManagerPtr manager{CreateObjectManager()};
    // A plain pointer that the fixture does not release; the texture is created, and in the last
    // test destroyed, through the manager.
    NZynTexture* texture = manager->CreateTexture("Wood");
};

// The index is the position in the holder's list, which the first test pins to a fixed order.
NProperty* PropertyAt(NZynTexture* texture, int index) {
    return texture->GetTextureProperties()->GetProperty(index);
}

} // namespace

TEST_F(TextureTest, HolderPropertiesInOrderWithTypesAndFlags) {
    struct Row {
        const char* name;
        int valueType;
        const char* dataType;
        bool animatable;
    };
    // The order of the rows is part of what is tested. A null data type means that the type is not
    // compared for that row.
    const Row rows[] = {
        {"Translation", ValueTypeVector3D, "Vector", true},
        {"Rotation", ValueTypeVector3D, "Vector", true},
        {"Scaling", ValueTypeVector3D, "Vector", true},
        {"Texture alpha", ValueTypeDouble, "Number", true},
        {"TextureTypeUse", ValueTypeEnum, nullptr, false},
        {"CurrentTextureBlendMode", ValueTypeEnum, nullptr, false},
        {"UseMaterial", ValueTypeBool, nullptr, false},
        {"UseMipMap", ValueTypeBool, nullptr, false},
        {"CurrentMappingType", ValueTypeEnum, nullptr, false},
        {"UVSwap", ValueTypeBool, nullptr, false},
        {"WrapModeU", ValueTypeEnum, nullptr, false},
        {"WrapModeV", ValueTypeEnum, nullptr, false},
        {"TextureRotationPivot", ValueTypeVector3D, nullptr, false},
        {"TextureScalingPivot", ValueTypeVector3D, nullptr, false},
        {"VideoProperty", ValueTypeObject, nullptr, false},
    };
    // Stops the test on a wrong count, because the loop uses the same constant to index both the
    // properties and the rows. A property added to the holder needs a row at the same position
    // here.
    ASSERT_EQ(texture->GetTextureProperties()->GetPropertyCount(),
              NZynTextureProperties::DeclaredPropertyCount);
    for (int i = 0; i < NZynTextureProperties::DeclaredPropertyCount; ++i) {
        SCOPED_TRACE(rows[i].name);
        NProperty* property = PropertyAt(texture, i);
        EXPECT_STREQ(property->GetName(), rows[i].name);
        EXPECT_EQ(property->GetValueType(), rows[i].valueType);
        EXPECT_EQ(property->IsAnimatable(), rows[i].animatable);
        // The animated flag is expected to equal the animatable column: the first four properties
        // start with it set, the rest without it.
        EXPECT_EQ(property->GetFlag(PropertyFlagAnimated), rows[i].animatable);
        if (rows[i].dataType != nullptr) {
            // Checked first, since a lookup that found nothing would otherwise compare null with
            // null and pass.
            ASSERT_NE(property->GetDataType(), nullptr);
            // Compares pointers, so the property must use the very type object that the lookup by
            // name returns.
            EXPECT_EQ(property->GetDataType(), FindDataType(rows[i].dataType));
        }
    }
    EXPECT_TRUE(texture->GetTextureProperties()->Is(NZynTexture::GetClassId()));
    EXPECT_TRUE(texture->GetTextureProperties()->Is(NZynPropertyHandler::ClassIndex()));
    EXPECT_EQ(texture->GetTextureProperties()->GetTakeNodeContainer(), texture);
}

TEST_F(TextureTest, EnumerationTextsAndRanges) {
    struct Row {
        const char* (*function)(int);
        int count;
        const char* first;
        const char* last;
    };
    const Row rows[] = {
        {&GetTextureUseName, 6, "Color", "Bump Map (NormalMap)"},
        {&GetTextureBlendModeName, 4, "Translucent", "Modulate2"},
        {&GetTextureMappingName, 11, "UV", "None"},
        {&GetTextureWrapModeName, 2, "Repeat", "Clamp"},
    };
    // Tries both ends of each range and one step beyond them. For the mapping names, 0 to 10 have
    // a text, while 11 and -1 must give null instead of reading past the table.
    for (const Row& row : rows) {
        EXPECT_STREQ(row.function(0), row.first);
        EXPECT_STREQ(row.function(row.count - 1), row.last);
        EXPECT_EQ(row.function(row.count), nullptr);
        EXPECT_EQ(row.function(-1), nullptr);
    }
    // Samples from the middle, which a check of the first and last text would miss if two entries
    // changed places.
    EXPECT_STREQ(GetTextureMappingName(7), "Projection");
    EXPECT_STREQ(GetTextureUseName(3), "Shadow Map");
    // The holder's enumerations answer through the same texts.
    EXPECT_STREQ(texture->GetTextureProperties()->currentMappingType.GetEnumName(8), "Box");
    EXPECT_STREQ(texture->GetTextureProperties()->wrapModeV.GetEnumName(1), "Clamp");
}

TEST_F(TextureTest, NewTextureDefaults) {
    // The name given was "Wood"; the class prefix is added on creation.
    EXPECT_STREQ(texture->GetName(), "Texture::Wood");
    NZynVector4 v;
    texture->GetScaling(v);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 1.0);
    EXPECT_EQ(v[2], 1.0);
    EXPECT_EQ(texture->GetMappingType(), TextureMappingUV);
    EXPECT_EQ(texture->GetBlendMode(), TextureBlendAdditive);
    EXPECT_STREQ(texture->GetType(), "TextureVideoClip");
    EXPECT_STREQ(texture->GetTypeName(), "TextureVideoClip");
    EXPECT_EQ(texture->GetTypeFlags().GetCount(), 0);
    EXPECT_EQ(texture->GetDefaultAlpha(), 1.0);
    EXPECT_EQ(texture->GetUVScaling(), NZynVector2(1.0, 1.0));
    // Mode 1 goes with a useMaterial property of false, because the mode is stored inverted.
    EXPECT_EQ(texture->GetMaterialMode(), 1);
    NZynTakeNode* take = texture->GetDefaultTakeNode();
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(texture->GetTakeNodeCount(), 1);
    // The four channels: translation, rotation, scaling with their component curves, and alpha.
    NFCurveNode* root = take->GetRootCurveNode();
    // The loop below fetches four children by index, so a different count has to end the test
    // here.
    ASSERT_EQ(root->GetChildCount(), 4);
    // The alpha channel is called "Alpha" although the holder's property is named "Texture alpha",
    // so a lookup by one name does not serve for the other.
    const char* names[] = {"Translation", "Rotation", "Scaling", "Alpha"};
    const char* types[] = {"Translation", "Rotation", "Scaling", "Number"};
    // Alpha shares layer type 1 with translation, so the layer type alone does not tell the two
    // apart.
    const int kinds[] = {1, 2, 3, 1};
    for (int i = 0; i < 4; ++i) {
        NFCurveNode* channel = root->GetChild(i);
        EXPECT_STREQ(channel->GetName(), names[i]);
        EXPECT_EQ(channel->GetDataType(), FindDataType(types[i]));
        EXPECT_EQ(channel->GetLayerType(), kinds[i]);
        // The three vector channels have one child curve per component; alpha has no children and
        // carries its value itself.
        EXPECT_EQ(channel->GetChildCount(), i < 3 ? 3 : 0);
    }
    EXPECT_EQ(take->GetTextureAlpha()->GetValue(), 1.0f);
    EXPECT_EQ(take->GetTextureScalingZ()->GetValue(), 1.0f);
    EXPECT_EQ(take->GetTextureTranslationY()->GetValue(), 0.0f);
    // Curves are not bound to the properties.
    EXPECT_EQ(texture->GetBindingCount(), 0);
}

// A refused name leaves the stored one in place: the path set first is still there after null and
// an empty string. The relative name starts out empty and follows the same rule for an empty
// string.
TEST_F(TextureTest, FileNameRefusesNullAndEmpty) {
    EXPECT_TRUE(texture->SetFileName("/a/wood.png"));
    EXPECT_FALSE(texture->SetFileName(nullptr));
    EXPECT_FALSE(texture->SetFileName(""));
    EXPECT_STREQ(texture->GetFileName(), "/a/wood.png");
    EXPECT_FALSE(texture->SetRelativeFileName(""));
    EXPECT_STREQ(texture->GetRelativeFileName(), "");
    EXPECT_TRUE(texture->SetRelativeFileName("wood.png"));
    EXPECT_STREQ(texture->GetRelativeFileName(), "wood.png");
}

TEST_F(TextureTest, TextureUseCorrespondence) {
    // The stored value swaps 1 with 3 and 2 with 4 and keeps 0 and 5, so applying the same swap
    // again gives the use back: 1 is stored as 3 and read as 1. Values outside 0 to 5, here 7 and
    // -1, are stored as 0 and the original value is lost.
    const struct {
        int use;
        int stored;
        int readBack;
    } cases[] = {{0, 0, 0}, {1, 3, 1}, {2, 4, 2}, {3, 1, 3}, {4, 2, 4}, {5, 5, 5}, {7, 0, 0}, {-1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.use);
        texture->SetTextureUse(c.use);
        EXPECT_EQ(texture->GetTextureProperties()->textureTypeUse.Get(), c.stored);
        EXPECT_EQ(texture->GetTextureUse(), c.readBack);
    }
}

TEST_F(TextureTest, MappingTypeAndPlanarNormalSetTheProperty) {
    NZynTextureProperties* holder = texture->GetTextureProperties();
    // The normal is set before the mapping is planar, and the switch to planar must then pick it
    // up. The next steps change the normal while planar, which must update the property at once.
    texture->SetPlanarMappingNormal(TexturePlanarNormalZ);
    texture->SetMappingType(TextureMappingPlanar);
    EXPECT_EQ(holder->GetMappingType(), TextureMappingTypeZ);
    texture->SetPlanarMappingNormal(TexturePlanarNormalX);
    EXPECT_EQ(holder->GetMappingType(), TextureMappingTypeX);
    texture->SetPlanarMappingNormal(TexturePlanarNormalY);
    EXPECT_EQ(holder->GetMappingType(), TextureMappingTypeY);
    // An axis outside 0 to 2 leaves the property.
    texture->SetPlanarMappingNormal(7);
    EXPECT_EQ(holder->GetMappingType(), TextureMappingTypeY);
    texture->SetMappingType(TextureMappingSpherical);
    EXPECT_EQ(holder->GetMappingType(), TextureMappingTypeSpherical);
    // Away from planar mapping the normal is remembered but must not overwrite the property, which
    // stays spherical.
    texture->SetPlanarMappingNormal(TexturePlanarNormalZ);
    EXPECT_EQ(holder->GetMappingType(), TextureMappingTypeSpherical);
    EXPECT_EQ(texture->GetPlanarMappingNormal(), TexturePlanarNormalZ);
    // The texture and the property number the mappings differently: 4 on the texture becomes 8,
    // "Box", on the property, and 6 becomes 0, "UV". The values 0, 9 and -3 all become 10, "None".
    const struct {
        int mapping;
        int property;
    } cases[] = {{2, 4}, {3, 5}, {4, 8}, {5, 9}, {6, 0}, {7, 6}, {0, 10}, {9, 10}, {-3, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mapping);
        texture->SetMappingType(c.mapping);
        // The texture keeps the number it was given, even -3. It could not be worked out from the
        // property, where several mappings share the value 10.
        EXPECT_EQ(texture->GetMappingType(), c.mapping);
        EXPECT_EQ(holder->GetMappingType(), c.property);
    }
}

TEST_F(TextureTest, MaterialModeIsStoredInverted) {
    // Mode 0 turns useMaterial on. Any other mode turns it off, so 5 is not kept and reads back as
    // 1.
    texture->SetMaterialMode(0);
    EXPECT_TRUE(texture->GetTextureProperties()->useMaterial.Get());
    EXPECT_EQ(texture->GetMaterialMode(), 0);
    texture->SetMaterialMode(5);
    EXPECT_FALSE(texture->GetTextureProperties()->useMaterial.Get());
    EXPECT_EQ(texture->GetMaterialMode(), 1);
}

TEST_F(TextureTest, CroppingOrder) {
    // The second and third arguments change places in the getters: the 2 is read through
    // GetCropping2 and the 3 through GetCropping1.
    texture->SetCropping(1, 2, 3, 4);
    EXPECT_EQ(texture->GetCropping0(), 1);
    EXPECT_EQ(texture->GetCropping1(), 3);
    EXPECT_EQ(texture->GetCropping2(), 2);
    EXPECT_EQ(texture->GetCropping3(), 4);
}

TEST_F(TextureTest, TransformLivesOnDefaultCurvesInSinglePrecision) {
    texture->SetTranslation(NZynVector4(0.1, 0.2, 0.3, 1.0));
    NZynVector4 v;
    texture->GetTranslation(v);
    // The getter answers from the curve, which holds a float. The 0.1 comes back as 0.1f widened
    // to double, which is not equal to the double 0.1.
    EXPECT_EQ(v[0], static_cast<double>(0.1f));
    double stored[3] = {};
    // The setter wrote the property as well, and there the value keeps its full double precision.
    texture->GetTextureProperties()->GetTranslationProperty()->GetValue(stored, nullptr, NTime(0));
    EXPECT_EQ(stored[0], 0.1);
    EXPECT_EQ(stored[2], 0.3);
    texture->SetDefaultAlpha(0.3);
    // Alpha differs from translation: its getter returns the exact double 0.3, although the curve
    // beside it holds 0.3f.
    EXPECT_EQ(texture->GetDefaultAlpha(), 0.3);
    EXPECT_EQ(texture->GetDefaultTakeNode()->GetTextureAlpha()->GetValue(), 0.3f);
    // The "Default" take answers whatever take is current.
    ASSERT_NE(texture->AddTakeNode("Walk"), nullptr);
    // Makes another take current, so that a setter which followed the current take would change
    // the wrong curves.
    ASSERT_TRUE(texture->SetCurrentTakeNode("Walk"));
    texture->SetScaleUV(2.0, 3.0);
    EXPECT_EQ(texture->GetScaleU(), 2.0);
    EXPECT_EQ(texture->GetScaleV(), 3.0);
    // Index 1 is the added take. Its scaling must still be 1, which shows that the write went to
    // "Default".
    EXPECT_EQ(texture->GetTakeNode(1)->GetTextureScalingX()->GetValue(), 1.0f);
}

TEST_F(TextureTest, MissingDefaultCurveFallsBackToTheProperty) {
    NFCurveNode* root = texture->GetDefaultTakeNode()->GetRootCurveNode();
    // Child 0 is the translation channel, the first of the four in the default take.
    root->RemoveAndDestroyChildAt(0);
    // Needed after removing a channel by hand, so that the take looks its channels up again and
    // does not go on using the destroyed node.
    texture->GetDefaultTakeNode()->InvalidateChannelCache();
    texture->SetTranslation(NZynVector4(4.0, 5.0, 6.0, 1.0));
    NZynVector4 v;
    texture->GetTranslation(v);
    // With the curve gone, setter and getter both work on the property, so the values survive the
    // round trip.
    EXPECT_EQ(v[0], 4.0);
    EXPECT_EQ(v[2], 6.0);
}

TEST_F(TextureTest, ResetRestoresDefaultsAndAlpha) {
    texture->SetDefaultAlpha(0.25);
    texture->SetCropping(1, 1, 1, 1);
    texture->SetBlendMode(TextureBlendModulate);
    // A second take is added so that the count of 1 after Reset proves that it was removed.
    ASSERT_NE(texture->AddTakeNode("Walk"), nullptr);
    texture->Reset();
    EXPECT_EQ(texture->GetTakeNodeCount(), 1);
    EXPECT_EQ(texture->GetDefaultAlpha(), 1.0);
    EXPECT_EQ(texture->GetCropping1(), 0);
    EXPECT_EQ(texture->GetBlendMode(), TextureBlendAdditive);
}

// Needs no manager, since the function works on a plain string. Digits and white space are removed
// from the end in any mixture until another character stops it, so "Texture::12" keeps its colons.
// The bytes B2 and A0 count as a digit and a space in some character sets but must stay: "Wood",
// A0, space, 3 loses the 3 and the space and stops at A0.
TEST(TextureNameStripTest, DigitsAndCLocaleSpaceOnly) {
    const struct {
        const char* name;
        const char* stripped;
    } cases[] = {
        {"Texture::Wood 1", "Texture::Wood"},
        {"Texture::Wood2", "Texture::Wood"},
        {"Texture::12", "Texture::"},
        {"Texture::7", "Texture::"},
        {"Texture::A\t\v\f\r\n", "Texture::A"},
        {"Texture::Wood\xB2", "Texture::Wood\xB2"},
        {"Texture::Wood\xA0", "Texture::Wood\xA0"},
        {"Texture::Wood\xA0 3", "Texture::Wood\xA0"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(StripTrailingDigitsAndSpace(c.name), c.stripped);
    }
}

TEST_F(TextureTest, EquivalenceByReducedNameAndSettings) {
    NZynTexture* wood1 = manager->CreateTexture("Wood 1");
    NZynTexture* wood2 = manager->CreateTexture("Wood2");
    // Both names reduce to "Texture::Wood", one by losing a digit and a space, the other a digit.
    EXPECT_TRUE(wood1->IsEquivalent(*wood2));
    // Upper and lower case count as different in the reduced name.
    NZynTexture* lower = manager->CreateTexture("wood");
    EXPECT_FALSE(lower->IsEquivalent(*texture));
    // Names made of digits alone reduce to the bare prefix and so match each other.
    EXPECT_TRUE(manager->CreateTexture("12")->IsEquivalent(*manager->CreateTexture("7")));
    NZynTexture* high = manager->CreateTexture("Wood\xB2");
    EXPECT_FALSE(high->IsEquivalent(*texture));

    // Translation z, scaling z, blend mode, wrap and the relative file name do not take part.
    wood2->SetTranslation(NZynVector4(0.0, 0.0, 5.0, 1.0));
    wood2->SetScaling(NZynVector4(1.0, 1.0, 9.0, 1.0));
    wood2->SetBlendMode(TextureBlendModulate2);
    wood2->SetWrapMode(1, 1);
    wood2->SetRelativeFileName("other.png");
    EXPECT_TRUE(wood1->IsEquivalent(*wood2));
    // Everything else does.
    const std::function<void(NZynTexture*)> changes[] = {
        [](NZynTexture* t) { t->SetTranslationUV(0.0, 1.0); },
        [](NZynTexture* t) { t->SetRotationUVW(0.0, 0.0, 1.0); },
        [](NZynTexture* t) { t->SetScaleUV(2.0, 1.0); },
        [](NZynTexture* t) { t->SetDefaultAlpha(0.5); },
        [](NZynTexture* t) { t->SetAlphaSource(TextureAlphaSourceBlack); },
        [](NZynTexture* t) { t->SetCropping(0, 0, 0, 1); },
        [](NZynTexture* t) { t->SetMappingType(TextureMappingBox); },
        [](NZynTexture* t) { t->SetPlanarMappingNormal(TexturePlanarNormalY); },
        [](NZynTexture* t) { t->SetMaterialMode(0); },
        [](NZynTexture* t) { t->SetTextureUse(TextureUseLightMap); },
        [](NZynTexture* t) { t->SetSwapUV(true); },
        [](NZynTexture* t) { t->SetFileName("x.png"); },
        [](NZynTexture* t) { t->SetMediaName("Video::x"); },
        [](NZynTexture* t) { t->GetType() = "Other"; },
        [](NZynTexture* t) { t->SetUVScaling(NZynVector2(1.0, 2.0)); },
        [](NZynTexture* t) { t->SetUVTranslation(NZynVector2(0.5, 0.0)); },
    };
    int index = 0;
    for (const auto& change : changes) {
        // The lambdas have no names, so a failure is traced by its position in the list, counted
        // from 0.
        SCOPED_TRACE(index++);
        NZynTexture* a = manager->CreateTexture("Same");
        NZynTexture* b = manager->CreateTexture("Same");
        // Confirms that the pair starts out equivalent, so the difference found afterwards comes
        // from the change.
        ASSERT_TRUE(a->IsEquivalent(*b));
        change(b);
        EXPECT_FALSE(a->IsEquivalent(*b));
    }
}

TEST_F(TextureTest, CopyIsEquivalentAndPropertiesFollowTheCurves) {
    // The source gets values that differ from the defaults, so a setting the copy left out would
    // show up as a difference.
    texture->SetTranslation(NZynVector4(1.0, 2.0, 3.0, 1.0));
    texture->SetRotation(NZynVector4(10.0, 20.0, 30.0, 1.0));
    texture->SetDefaultAlpha(0.5);
    texture->SetFileName("/a/wood.png");
    texture->SetMediaName("Video::Wood");
    texture->SetCropping(1, 2, 3, 4);
    texture->SetPlanarMappingNormal(TexturePlanarNormalZ);
    texture->SetMappingType(TextureMappingPlanar);
    texture->SetTextureUse(TextureUseBumpNormalMap);
    texture->SetMaterialMode(0);
    texture->SetBlendMode(TextureBlendModulate);
    texture->SetUVScaling(NZynVector2(2.0, 2.0));
    // Set to true here so that the false read from the copy later shows that it was not carried
    // over.
    texture->GetTextureProperties()->SetUseMipMap(true);
    ASSERT_NE(texture->AddTakeNode("Walk"), nullptr);

    NZynTexture* copy = manager->CreateTexture("Copy");
    copy->CopyFrom(*texture);
    // The copy takes over the name too: "Copy" is replaced by the source's name.
    EXPECT_STREQ(copy->GetName(), "Texture::Wood");
    EXPECT_TRUE(copy->IsEquivalent(*texture));
    EXPECT_EQ(copy->GetTakeNodeCount(), 2);
    // Checked separately, because equivalence does not look at the blend mode. The same goes for
    // the number of takes.
    EXPECT_EQ(copy->GetBlendMode(), TextureBlendModulate);
    EXPECT_EQ(copy->GetTextureProperties()->GetMappingType(), TextureMappingTypeZ);
    // Not copied.
    EXPECT_FALSE(copy->GetTextureProperties()->GetUseMipMap());
    // The animatable properties carry the copied "Default" values.
    double stored[3] = {};
    copy->GetTextureProperties()->GetRotationProperty()->GetValue(stored, nullptr, NTime(0));
    // Whole numbers such as 20 and fractions such as 0.5 are exact in a float, so they can be
    // compared exactly even after passing through the curves.
    EXPECT_EQ(stored[1], 20.0);
    EXPECT_EQ(copy->GetDefaultAlpha(), 0.5);
    // A property block read back does not undo the copy.
    copy->UpdateDefaultTakeFromProperties();
    EXPECT_TRUE(copy->IsEquivalent(*texture));
    // Takes added later carry the channels, unbound.
    NZynTakeNode* later = copy->AddTakeNode("Run");
    ASSERT_NE(later, nullptr);
    EXPECT_NE(later->GetTextureAlpha(), nullptr);
    EXPECT_EQ(copy->GetBindingCount(), 0);
}

TEST_F(TextureTest, PropertyHandlesForEveryHolderProperty) {
    texture->CreatePropertyHandles();
    EXPECT_EQ(texture->GetPropertyHandleCount(), NZynTextureProperties::DeclaredPropertyCount);
    // The second call must not create a second set, so the count stays the same.
    texture->CreatePropertyHandles();
    EXPECT_EQ(texture->GetPropertyHandleCount(), NZynTextureProperties::DeclaredPropertyCount);
    NZynProperty* handle = texture->FindPropertyHandleByName("UVSwap");
    ASSERT_NE(handle, nullptr);
    // A handle destroyed through the manager leaves the texture.
    EXPECT_TRUE(manager->DestroyPropertyHandle(handle));
    EXPECT_EQ(texture->GetPropertyHandleCount(), NZynTextureProperties::DeclaredPropertyCount - 1);
    // Handles go with the texture.
    const int before = manager->GetPropertyHandleCount();
    // The fixture's texture pointer is invalid from here on and must not be used again in this
    // test.
    EXPECT_TRUE(manager->DestroyTexture(texture));
    EXPECT_EQ(manager->GetPropertyHandleCount(), before - (NZynTextureProperties::DeclaredPropertyCount - 1));
}
