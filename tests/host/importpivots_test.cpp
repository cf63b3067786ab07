// The pivot and rotation-limit commands the import sends for one item.
#include "importfixture.h"
#include "scene/nodelimits.h"
#include "scene/nodeproperties.h"

using namespace zyn;
using namespace zyn::zyntest;

TEST_F(ImportTest, PivotCommandsMapAxesOnlyForAnActiveDestinationSet) {
    begin();
    NZynNode* box = nullNode("Box");
    box->SetPivotState(1, PivotStateActive);
    box->SetRotationPivot(1, NZynVector4(100.0, 200.0, 300.0, 0.0));
    box->SetPreRotation(1, NZynVector4(10.0, 20.0, 30.0, 0.0));
    importer.SetItemPivot(box, 0xab000020);
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("SelectItem ab000020"),
                                                    ok("PivotPosition -2.000000 3.000000 1.000000"),
                                                    ok("PivotRotation -30.000000 20.000000 -10.000000")}));
    box->SetPivotState(1, PivotStateReference);
    importer.SetItemPivot(box, 0xab000020);
    EXPECT_TRUE(commands().empty());
}

TEST_F(ImportTest, RotationLimitsBecomeHeadingPitchBankLimits) {
    begin();
    NZynNode* box = nullNode("Box");
    NZynNodeLimits* limits = box->GetLimits();
    ASSERT_NE(limits, nullptr);
    limits->SetRotationActive(true);
    NZynLimits* rotation = limits->GetBlock(LimitTypeRotation);
    rotation->SetMinActive(true, true, false);
    rotation->SetMaxActive(true, true, true);
    rotation->SetMin(NZynVector4(-10.0, -20.0, -30.0, 0.0));
    rotation->SetMax(NZynVector4(15.0, 123456.789, 30.0, 0.0));
    limits->SetTranslationActive(true);
    limits->GetBlock(LimitTypeTranslation)->SetMinActive(true, false, false);
    importer.SetItemLimits(box, 0xab000020);
    // Bank from X negated and swapped, pitch from Y as it stands (the upper bound in single precision),
    // heading from Z negated (only the maximum bounds it: the upper bound stays open).
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("SelectItem ab000020"), ok("LimitB"),
                                                    ok("BLimits -15.000000 10.000000"), ok("LimitP"),
                                                    ok("PLimits -20.000000 123456.789062"), ok("LimitH"),
                                                    ok("HLimits -30.000000 360.000000")}));
    EXPECT_NE(std::string(importer.limitWarnings.Buffer()).find("has translation limits"), std::string::npos);
    EXPECT_EQ(std::string(importer.limitWarnings.Buffer()).find("scaling limits"), std::string::npos);

    limits->SetRotationActive(false);
    importer.SetItemLimits(box, 0xab000020);
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("SelectItem ab000020")}));
}
