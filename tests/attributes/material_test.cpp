// Materials: the holder's property list, construction values, the bound "Default" channels, clamps and the
// shininess scale, equivalence and copy.
#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/material.h"
#include "objectmodel/datatype.h"
#include "objectmodel/property.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zyn;

namespace {

// Lets a unique_ptr own the raw pointer that CreateObjectManager returns.
struct ManagerDeleter {
    void operator()(NZynObjectManager* manager) const { delete manager; }
};
using ManagerPtr = std::unique_ptr<NZynObjectManager, ManagerDeleter>;

// The order of the members matters: the material is created through the manager, so the manager
// has to be declared first. The material is a plain pointer that the fixture does not delete.
class MaterialTest : public ::testing::Test {
protected:
    ManagerPtr manager{CreateObjectManager()};
    NZynMaterial* material = manager->CreateMaterial("Skin");
};

// Curves hold floats, so an expected 0.2 has to be rounded to float and widened again before an
// exact comparison; the double 0.2 would not match. Alpha is not looked at.
void ExpectColor(const NZynColor& color, double r, double g, double b) {
    EXPECT_EQ(color[0], static_cast<double>(static_cast<float>(r)));
    EXPECT_EQ(color[1], static_cast<double>(static_cast<float>(g)));
    EXPECT_EQ(color[2], static_cast<double>(static_cast<float>(b)));
}

// Every property equals its "Default" curve (colours by component).
void ExpectPropertiesFollowCurves(NZynMaterial* material) {
    NZynTakeNode* take = material->GetDefaultTakeNode();
    NZynMaterialProperties* holder = material->GetMaterialProperties();
    // Must keep the order of the take channels, emissive, ambient, diffuse, specular, because the
    // loop below computes the channel from the position in this array.
    NTypedProperty<NColorRGB>* colors[] = {&holder->emissive, &holder->ambient, &holder->diffuse,
                                           &holder->specular};
    for (int c = 0; c < 4; ++c) {
        const NColorRGB value = colors[c]->Get();
        for (int axis = 0; axis < 3; ++axis) {
            // Relies on the colour channels following each other in the enumeration, three per
            // colour. For c = 2 and axis = 1 the offset is 7, the Y of diffuse.
            NFCurve* curve =
                take->GetNamedCurve(static_cast<NZynTakeChannel>(TakeChannelEmissiveX + 3 * c + axis));
            ASSERT_NE(curve, nullptr);
            // The property is narrowed to float before comparing: one that still holds the double
            // 0.2 matches a curve holding 0.2f.
            EXPECT_EQ(static_cast<float>(value[axis]), curve->GetValue()) << c << " " << axis;
        }
    }
    EXPECT_EQ(static_cast<float>(holder->opacity.Get()), take->GetOpacity()->GetValue());
    EXPECT_EQ(static_cast<float>(holder->reflectivity.Get()), take->GetReflectivity()->GetValue());
    // Both sides are on the stored scale of 0 to 128 here, not on the 0 to 1 scale of
    // GetShininess.
    EXPECT_EQ(static_cast<float>(holder->shininess.Get()), take->GetShininess()->GetValue());
}

} // namespace

TEST_F(MaterialTest, HolderPropertiesInOrderWithTypesAndFlags) {
    // The expected order is part of the test. The loop indexes this table up to
    // DeclaredPropertyCount, so a new property needs a new row here.
    const struct {
        const char* name;
        int valueType;
    } rows[] = {{"Emissive", ValueTypeColorRGB}, {"Ambient", ValueTypeColorRGB},
                {"Diffuse", ValueTypeColorRGB},  {"Specular", ValueTypeColorRGB},
                {"Opacity", ValueTypeDouble},    {"Reflectivity", ValueTypeDouble},
                {"Shininess", ValueTypeDouble}};
    NZynMaterialProperties* holder = material->GetMaterialProperties();
    ASSERT_EQ(holder->GetPropertyCount(), NZynMaterialProperties::DeclaredPropertyCount);
    for (int i = 0; i < NZynMaterialProperties::DeclaredPropertyCount; ++i) {
        NProperty* property = holder->GetProperty(i);
        EXPECT_STREQ(property->GetName(), rows[i].name);
        EXPECT_EQ(property->GetValueType(), rows[i].valueType);
        EXPECT_TRUE(property->IsAnimatable());
        EXPECT_TRUE(property->GetFlag(PropertyFlagAnimated));
    }
    EXPECT_TRUE(holder->Is(NZynMaterial::GetClassId()));
    EXPECT_EQ(holder->GetTakeNodeContainer(), material);
    // The holder keeps the full doubles, while the material's getters read the float curves. That
    // is why the next test expects 6.4f and 0.3f widened to double.
    EXPECT_EQ(holder->shininess.Get(), 6.4);
    EXPECT_EQ(holder->reflectivity.Get(), 0.3);
}

TEST_F(MaterialTest, NewMaterialValues) {
    // The manager puts the "Material::" prefix in front of the name it is given.
    EXPECT_STREQ(material->GetName(), "Material::Skin");
    ExpectColor(material->GetEmissive(), 0.0, 0.0, 0.0);
    ExpectColor(material->GetAmbient(), 0.2, 0.2, 0.2);
    ExpectColor(material->GetDiffuse(), 0.8, 0.8, 0.8);
    ExpectColor(material->GetSpecular(), 0.2, 0.2, 0.2);
    EXPECT_EQ(material->GetDiffuse()[3], 1.0);
    EXPECT_EQ(material->GetOpacity(), 1.0);
    EXPECT_EQ(material->GetReflectivity(), static_cast<double>(0.3f));
    // The curve stores shininess from 0 to 128 and the getter divides by 128, so the stored 6.4
    // reads as about 0.05.
    EXPECT_EQ(material->GetShininess(), static_cast<double>(6.4f) / 128.0);
    EXPECT_STREQ(material->GetShadingModel(), "phong");
    EXPECT_FALSE(material->GetMultiLayer());
    EXPECT_STREQ(material->GetTypeName(), "");
    // Seven channels in the "Default" take, bound: 4 x 3 colour curves and 3 scalars.
    NFCurveNode* root = material->GetDefaultTakeNode()->GetRootCurveNode();
    ASSERT_EQ(root->GetChildCount(), 7);
    EXPECT_EQ(root->GetChild(0)->GetDataType(), FindDataType("Color"));
    EXPECT_EQ(root->GetChild(6)->GetDataType(), FindDataType("Number"));
    EXPECT_EQ(material->GetBindingCount(), 15);
}

TEST_F(MaterialTest, ClampsAndShininessScale) {
    const struct {
        double shininess;
        float curve;
        // The value read back is the clamped one: 2.0 is cut to 1.0, stored as 128 and read as
        // 1.0, while -1.0 ends at 0 on both sides.
        double readBack;
    } cases[] = {{2.0, 128.0f, 1.0}, {-1.0, 0.0f, 0.0}, {0.5, 64.0f, 0.5}, {1.0, 128.0f, 1.0}};
    for (const auto& c : cases) {
        material->SetShininess(c.shininess);
        EXPECT_EQ(material->GetDefaultTakeNode()->GetShininess()->GetValue(), c.curve);
        EXPECT_EQ(material->GetShininess(), c.readBack);
    }
    material->SetOpacity(1.5);
    EXPECT_EQ(material->GetOpacity(), 1.0);
    material->SetReflectivity(-0.5);
    EXPECT_EQ(material->GetReflectivity(), 0.0);
    // NaN is neither below 0 nor above 1, so a clamp made of those two comparisons would let it
    // through. The material has to end at 0 instead.
    material->SetOpacity(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(material->GetOpacity(), 0.0);
}

TEST_F(MaterialTest, SettersReachThePropertiesAndGettersReadDefault) {
    material->SetDiffuse(NZynColor(0.1, 0.5, 0.9, 0.3));
    const NColorRGB diffuse = material->GetMaterialProperties()->diffuse.Get();
    // The property holds the float-rounded 0.1, not the double that was passed in, and therefore
    // agrees with the curve exactly.
    EXPECT_EQ(diffuse[0], static_cast<double>(0.1f));
    EXPECT_EQ(diffuse[2], static_cast<double>(0.9f));
    material->SetOpacity(0.5);
    EXPECT_EQ(material->GetMaterialProperties()->opacity.Get(), 0.5);
    ASSERT_NE(material->AddTakeNode("Walk"), nullptr);
    // With "Walk" current, the setter and getters below must still work on the "Default" take.
    ASSERT_TRUE(material->SetCurrentTakeNode("Walk"));
    material->SetAmbient(NZynColor(1.0, 0.0, 0.0, 1.0));
    ExpectColor(material->GetAmbient(), 1.0, 0.0, 0.0);
    ExpectColor(material->GetDiffuse(), 0.1, 0.5, 0.9);
    // The other take keeps its copy.
    EXPECT_EQ(material->GetTakeNode(1)->GetAmbientX()->GetValue(), 0.2f);
    ExpectPropertiesFollowCurves(material);
}

TEST_F(MaterialTest, MissingDefaultCurveWritesThePropertyAlone) {
    NFCurveNode* root = material->GetDefaultTakeNode()->GetRootCurveNode();
    // Removes the curve and then drops the take's cached channels, so that the setter finds no
    // curve to write. Property and getter must then still agree on 0.25.
    root->RemoveAndDestroyChildAt(root->IndexOfName("Opacity"));
    material->GetDefaultTakeNode()->InvalidateChannelCache();
    material->SetOpacity(0.25);
    EXPECT_EQ(material->GetMaterialProperties()->opacity.Get(), 0.25);
    EXPECT_EQ(material->GetOpacity(), 0.25);
}

// Two materials are duplicates when the stems of their names, their shading models and their
// values agree. Each check below varies one part.
TEST_F(MaterialTest, DuplicatesShareTheirNameStemAndValues) {
    NZynMaterial* same = manager->CreateMaterial("Skin");
    EXPECT_TRUE(material->IsDuplicateOf(*same));
    // The shading model is compared without regard to case, unlike the material's name, where
    // "skin" and "Skin" differ.
    same->SetShadingModel("Phong");
    EXPECT_TRUE(material->IsDuplicateOf(*same));
    // The multi-layer flag has no say in the comparison, and it stays set for the checks that
    // follow.
    same->SetMultiLayer(true);
    EXPECT_TRUE(material->IsDuplicateOf(*same));
    EXPECT_FALSE(material->IsDuplicateOf(*manager->CreateMaterial("skin")));
    // Trailing digits and blanks are not part of the name that duplicates share.
    EXPECT_TRUE(manager->CreateMaterial("Skin1")->IsDuplicateOf(*manager->CreateMaterial("Skin 2")));
    EXPECT_TRUE(material->IsDuplicateOf(*manager->CreateMaterial("Skin 12 ")));
    EXPECT_FALSE(material->IsDuplicateOf(*manager->CreateMaterial("Skins")));
    // Digits are dropped from the end of a name alone; in front they make it a different one.
    EXPECT_FALSE(material->IsDuplicateOf(*manager->CreateMaterial("1Skin")));
    same->SetShadingModel("lambert");
    EXPECT_FALSE(material->IsDuplicateOf(*same));
    same->SetShadingModel("phong");
    // A change in one component, blue from 0.2 to 0.3, is enough to end the equivalence.
    same->SetSpecular(NZynColor(0.2, 0.2, 0.3, 1.0));
    EXPECT_FALSE(material->IsDuplicateOf(*same));
}

// Copying replaces the takes and with them the curves that the properties were bound to. The
// properties must be bound to the new curves, or later setters would no longer reach them.
TEST_F(MaterialTest, CopyRebindsTheCurvesAndSettersReachTheProperty) {
    NZynMaterial* source = manager->CreateMaterial("Source");
    source->SetDiffuse(NZynColor(0.3, 0.4, 0.5, 1.0));
    source->SetShininess(0.75);
    source->SetShadingModel("Blinn");
    source->SetMultiLayer(true);
    ASSERT_NE(source->AddTakeNode("Walk"), nullptr);
    material->CopyFrom(*source);
    EXPECT_STREQ(material->GetName(), "Material::Source");
    EXPECT_STREQ(material->GetShadingModel(), "Blinn");
    // Stays false although the source was set to true, so the flag is not part of the copy, while
    // name, shading model and takes are.
    EXPECT_FALSE(material->GetMultiLayer());
    EXPECT_EQ(material->GetTakeNodeCount(), 2);
    // Again 15: the old bindings are gone and not added to, which would give 30.
    EXPECT_EQ(material->GetBindingCount(), 15);
    ExpectPropertiesFollowCurves(material);
    material->SetDiffuse(NZynColor(0.9, 0.1, 0.0, 1.0));
    EXPECT_EQ(material->GetMaterialProperties()->diffuse.Get()[0], static_cast<double>(0.9f));
    ExpectPropertiesFollowCurves(material);
    // The source keeps its own values and bindings.
    ExpectColor(source->GetDiffuse(), 0.3, 0.4, 0.5);
    ExpectPropertiesFollowCurves(source);
    // A reader's update from the properties does not undo the copy.
    material->UpdateDefaultTakeFromProperties();
    // The update reads the properties. Had they not followed the last setter, it would bring back
    // an older colour here.
    ExpectColor(material->GetDiffuse(), 0.9, 0.1, 0.0);
    // A take added later carries the channels, unbound.
    ASSERT_NE(material->AddTakeNode("Run"), nullptr);
    // Only the curves of the "Default" take are bound, so a further take leaves the count as it
    // was.
    EXPECT_EQ(material->GetBindingCount(), 15);
}

// The properties survive a reset and fill the new "Default" take, so the diffuse of 0.5 stays. The
// added take goes, and the shading model returns to "phong".
TEST_F(MaterialTest, ResetRebuildsDefaultFromTheProperties) {
    material->SetDiffuse(NZynColor(0.5, 0.5, 0.5, 1.0));
    material->SetShadingModel("Blinn");
    ASSERT_NE(material->AddTakeNode("Walk"), nullptr);
    material->Reset();
    EXPECT_EQ(material->GetTakeNodeCount(), 1);
    ExpectColor(material->GetDiffuse(), 0.5, 0.5, 0.5);
    EXPECT_STREQ(material->GetShadingModel(), "phong");
    EXPECT_EQ(material->GetBindingCount(), 15);
    material->SetOpacity(0.5);
    // Shows that the rebuilt curves are really bound: a setter called after the reset still
    // arrives in the property.
    EXPECT_EQ(material->GetMaterialProperties()->opacity.Get(), 0.5);
}
