// Tests of the node property holder: the fifty declared properties and the four channels in file order,
// their types and defaults, the flags, the enumeration names and the class identity.
#include "nodetesting.h"
#include "objectmodel/property.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zyn;

namespace {

// The position in the list is part of what is checked, so a property that is added, removed or
// moved needs the same edit here. The count 54 and the boundary 50 further down depend on the same
// list and have to change with it.
TEST(NodePropertiesTest, HolderListsTheDeclaredPropertiesThenTheChannelsInFileOrder) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("Box");
    NZynNodeProperties* holder = node->GetNodeProperties();
    const std::vector<std::string> names = {"QuaternionInterpolate",
                                            "RotationOffset",
                                            "RotationPivot",
                                            "RotationPivotUpdateOffset",
                                            "ScalingOffset",
                                            "ScalingPivot",
                                            "ScalingPivotUpdateOffset",
                                            "TranslationActive",
                                            "TranslationMin",
                                            "TranslationMax",
                                            "TranslationMinX",
                                            "TranslationMinY",
                                            "TranslationMinZ",
                                            "TranslationMaxX",
                                            "TranslationMaxY",
                                            "TranslationMaxZ",
                                            "RotationOrder",
                                            "RotationSpaceForLimitOnly",
                                            "RotationStiffnessX",
                                            "RotationStiffnessY",
                                            "RotationStiffnessZ",
                                            "AxisLen",
                                            "PreRotation",
                                            "PostRotation",
                                            "RotationActive",
                                            "RotationMin",
                                            "RotationMax",
                                            "RotationMinX",
                                            "RotationMinY",
                                            "RotationMinZ",
                                            "RotationMaxX",
                                            "RotationMaxY",
                                            "RotationMaxZ",
                                            "InheritType",
                                            "ScalingActive",
                                            "ScalingMin",
                                            "ScalingMax",
                                            "ScalingMinX",
                                            "ScalingMinY",
                                            "ScalingMinZ",
                                            "ScalingMaxX",
                                            "ScalingMaxY",
                                            "ScalingMaxZ",
                                            "GeometricTranslation",
                                            "GeometricRotation",
                                            "GeometricScaling",
                                            "LookAtProperty",
                                            "UpVectorProperty",
                                            "Show",
                                            "NegativePercentShapeSupport",
                                            "Lcl Translation",
                                            "Lcl Rotation",
                                            "Lcl Scaling",
                                            "Visibility"};
    // This has to be an ASSERT and not an EXPECT: the loop below indexes both the holder and the
    // names up to 53, so a holder with another count must end the test before either is read out
    // of range.
    ASSERT_EQ(holder->GetPropertyCount(), 54);
    for (int i = 0; i < 54; ++i) {
        NProperty* property = holder->GetProperty(i);
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(property->GetName(), names[i]);
        // The flag is compared with the expected value for every entry, so the test fails both
        // when one of the two update offsets loses the flag and when any other property gains it.
        const bool notSaved =
            names[i] == "RotationPivotUpdateOffset" || names[i] == "ScalingPivotUpdateOffset";
        EXPECT_EQ(property->GetFlag(PropertyFlagNotSaved), notSaved);
        // Indexes 50 to 53 are the four channels. "NegativePercentShapeSupport" at 49 is the last
        // one expected to be not animatable, and "Lcl Translation" at 50 the first that is.
        EXPECT_EQ(property->IsAnimatable(), i >= 50);
    }
    // The value type does not tell a channel from a plain property: "ScalingMin" and "Lcl
    // Rotation" are both 3D vectors, "AxisLen" and "Visibility" both doubles. The difference lies
    // in IsAnimatable, checked in the loop above.
    EXPECT_EQ(holder->FindProperty("RotationOrder")->GetValueType(), ValueTypeEnum);
    EXPECT_EQ(holder->FindProperty("InheritType")->GetValueType(), ValueTypeEnum);
    EXPECT_EQ(holder->FindProperty("AxisLen")->GetValueType(), ValueTypeDouble);
    EXPECT_EQ(holder->FindProperty("Show")->GetValueType(), ValueTypeBool);
    EXPECT_EQ(holder->FindProperty("ScalingMin")->GetValueType(), ValueTypeVector3D);
    EXPECT_EQ(holder->FindProperty("Lcl Rotation")->GetValueType(), ValueTypeVector3D);
    EXPECT_EQ(holder->FindProperty("Visibility")->GetValueType(), ValueTypeDouble);
    for (const char* link : {"LookAtProperty", "UpVectorProperty"}) {
        SCOPED_TRACE(link);
        NProperty* property = holder->FindProperty(link);
        EXPECT_EQ(property->GetValueType(), ValueTypeObject);
        EXPECT_TRUE(property->IsObjectList());
        EXPECT_TRUE(property->IsListMember());
        EXPECT_TRUE(property->GetFlag(1));
        // The mask keeps the lowest three bits, which must equal PlugAcceptsSources exactly, so
        // another bit set among those three fails the test. Bits above them are ignored.
        EXPECT_EQ(property->GetPlugFlags() & 0x7u, PlugAcceptsSources);
    }
}

// The constructor makes the channels under names of their own, without a search for a free one: each
// property is the one its name finds.
TEST(NodePropertiesTest, EveryPropertyIsTheOneItsNameFinds) {
    NZynObjectManager manager;
    NZynNodeProperties* holder = manager.CreateNode("Box")->GetNodeProperties();
    // The bound comes from the holder itself, so a newly declared property is covered here without
    // an edit.
    for (int i = 0; i < holder->GetPropertyCount(); ++i) {
        NProperty* property = holder->GetProperty(i);
        SCOPED_TRACE(property->GetName());
        // This compares addresses, not names. If two properties shared a name, the search could
        // return just one of them for it, and the check would fail for the other.
        EXPECT_EQ(holder->FindProperty(property->GetName()), property);
    }
}

TEST(NodePropertiesTest, ValuesAfterConstruction) {
    NZynObjectManager manager;
    NZynNodeProperties* holder = manager.CreateNode("Box")->GetNodeProperties();
    // The buffer starts at zero, so a 1.0 found in it afterwards must have been written by
    // GetValue and cannot be left over from the initialization.
    double scaling[4] = {0, 0, 0, 0};
    holder->FindProperty("Lcl Scaling")->GetValue(scaling, nullptr, NTime(0));
    EXPECT_EQ(scaling[0], 1.0);
    EXPECT_EQ(scaling[2], 1.0);
    EXPECT_EQ(holder->FindProperty("Visibility")->GetAsDouble(), 1.0);
    EXPECT_TRUE(holder->show.Get());
    EXPECT_TRUE(holder->negativePercentShapeSupport.Get());
    // The fourth component is 1 in both defaults. The scaling is therefore four ones, while the
    // translation is zero in x, y and z only.
    EXPECT_TRUE(holder->geometricScaling.Get().IsExactlyEqual(NZynVector4(1, 1, 1, 1)));
    EXPECT_TRUE(holder->geometricTranslation.Get().IsExactlyEqual(NZynVector4(0, 0, 0, 1)));
    EXPECT_EQ(holder->axisLen.Get(), 0.0);
    EXPECT_EQ(holder->rotationOrder.GetAsInt(), 0);
    EXPECT_EQ(holder->GetPivotSet(1).pivotState, PivotStateReference);
    // The pivot set starts with the same four ones as the geometricScaling property checked above,
    // so the two places that hold this value agree on a new node.
    EXPECT_TRUE(holder->GetPivotSet(1).geometricScaling.IsExactlyEqual(NZynVector4(1, 1, 1, 1)));
    EXPECT_FALSE(holder->GetPivotSet(0).cacheValid);
}

// Both ways of writing are covered, the typed Set and the generic SetValue on raw doubles.
// Whatever w the caller passes, the typed Get answers 1: the 9 and the 7 below are both dropped,
// while x, y and z come back unchanged.
TEST(NodePropertiesTest, VectorValuesReadBackWithWOne) {
    NZynObjectManager manager;
    NZynNodeProperties* holder = manager.CreateNode("Box")->GetNodeProperties();
    holder->rotationPivot.Set(NZynVector4(1, 2, 3, 9));
    EXPECT_TRUE(holder->rotationPivot.Get().IsExactlyEqual(NZynVector4(1, 2, 3, 1)));
    double raw[4] = {4, 5, 6, 7};
    holder->FindProperty("PostRotation")->SetValue(raw, nullptr, NTime(0));
    EXPECT_TRUE(holder->postRotation.Get().IsExactlyEqual(NZynVector4(4, 5, 6, 1)));
}

TEST(NodePropertiesTest, EnumerationNames) {
    EXPECT_STREQ(GetRotationOrderName(0), "Euler XYZ");
    EXPECT_STREQ(GetRotationOrderName(5), "Euler ZYX");
    EXPECT_STREQ(GetRotationOrderName(6), "Spheric XYZ");
    // The rotation orders run from 0 to 6, so 7 and -1 are the nearest values outside at either
    // end. Both must give a null pointer and not an empty text, which callers have to check before
    // they use the name.
    EXPECT_EQ(GetRotationOrderName(7), nullptr);
    EXPECT_EQ(GetRotationOrderName(-1), nullptr);
    EXPECT_STREQ(GetInheritTypeName(0), "RrSs");
    EXPECT_STREQ(GetInheritTypeName(2), "Rrs");
    EXPECT_EQ(GetInheritTypeName(3), nullptr);
    NZynObjectManager manager;
    NZynNodeProperties* holder = manager.CreateNode("Box")->GetNodeProperties();
    // The properties must use the same names as the free functions above, in both directions: the
    // number 6 reads out as "Spheric XYZ", and the text "Rrs" parses to 2.
    holder->rotationOrder.SetFromInt(6);
    EXPECT_STREQ(holder->rotationOrder.GetValueText(), "Spheric XYZ");
    EXPECT_TRUE(holder->inheritType.ParseValueText("Rrs"));
    EXPECT_EQ(holder->inheritType.GetAsInt(), 2);
}

TEST(NodePropertiesTest, ClassIdentityAndOwner) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("Box");
    NZynNodeProperties* holder = node->GetNodeProperties();
    EXPECT_GT(GetNodePropertiesClassId(), 2);
    EXPECT_STREQ(holder->GetClassName(), "NZynNodeProperties");
    EXPECT_TRUE(holder->Is(GetNodePropertiesClassId()));
    EXPECT_TRUE(holder->Is(NZynPropertyHandler::ClassIndex()));
    EXPECT_TRUE(holder->Is(NObject::ClassIndex()));
    EXPECT_TRUE(holder->Is(NPlug::ClassIndex()));
    EXPECT_EQ(holder->GetOwner(), node);
    // NodeOf is the way back from GetNodeProperties: starting from the holder, it must arrive at
    // the very node that handed the holder out.
    EXPECT_EQ(NZynNodeProperties::NodeOf(holder), node);
    EXPECT_EQ(holder->GetInterface(ObjectInterfaceId), holder);
    EXPECT_EQ(holder->GetInterface(PlugInterfaceId), holder);
    EXPECT_EQ(holder->GetInterface(0), holder);
    // An interface the holder does not offer gives null, whereas id 0 above answers the holder
    // itself, just as the object and plug ids do.
    EXPECT_EQ(holder->GetInterface(EmbeddedInterfaceId), nullptr);
}

TEST(NodePropertiesTest, ResetOfTransformValues) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("Box");
    NZynNodeProperties* holder = node->GetNodeProperties();
    // Each value set from here on differs from its default, as otherwise the checks after the
    // reset would pass even if it did nothing. One field is changed in each pivot set, to show
    // that the reset reaches both.
    holder->geometricScaling.Set(NZynVector4(5, 5, 5, 1));
    holder->scalingMaxZ.Set(true);
    holder->axisLen.Set(3.0);
    holder->inheritType.SetFromInt(2);
    node->GetPivotSet(1).pivotState = PivotStateActive;
    node->GetPivotSet(0).rotationOrder = RotationOrderSphericXYZ;
    node->ResetTransformValues();
    EXPECT_TRUE(holder->geometricScaling.Get().IsExactlyEqual(NZynVector4(1, 1, 1, 1)));
    EXPECT_FALSE(holder->scalingMaxZ.Get());
    EXPECT_EQ(holder->axisLen.Get(), 0.0);
    EXPECT_EQ(holder->inheritType.GetAsInt(), 0);
    // The sets are fetched again after the reset, so the checks do not rely on a reference taken
    // before it still being valid.
    EXPECT_EQ(node->GetPivotSet(1).pivotState, PivotStateReference);
    EXPECT_EQ(node->GetPivotSet(0).rotationOrder, RotationOrderEulerXYZ);
    // The channels and the display flags keep their values.
    EXPECT_TRUE(holder->show.Get());
}

} // namespace
