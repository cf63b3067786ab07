// Tests of the stand-in host's model dump: a golden text, and equal models giving equal bytes.
#include "host/hostscene.h"
#include "host/hosttext.h"

#include <gtest/gtest.h>

#include <string>

using namespace zyn;

namespace {

// Builds one model; reversed makes the same content in another order (keys, map values, surfaces' fields).
void build(HostScene& s, bool reversed) {
    // Items are created in the same order whatever reversed says, because the dump prints ids: a
    // new scene already holds ab000010 and ab000020, so body becomes ab000030, null1 ab000040,
    // lamp ab000050 and bone ab000060.
    LwItemId body = s.AddItem(LwItemObject, "Body");
    // The quotes inside the name make the dump escape it, in the item line, in the camera's target
    // and in the group name. The third argument is the parent.
    LwItemId null1 = s.AddItem(LwItemObject, "Null \"1\"", body);
    LwItemId lamp = s.AddItem(LwItemLight, "Lamp");
    LwItemId bone = s.AddBone(body, "Hip");
    // The camera is looked up and not added: a new HostScene already has one, as well as the light
    // "Light".
    LwItemId cam = s.FindItem(LwItemCamera, "Camera");
    s.SetTarget(cam, null1);
    s.GetItem(lamp)->light.lightType = LwLightSpot;
    // Replaces the value of the lamp's existing Intensity key at time 0, so the dump shows 0.75
    // where the untouched light shows 1.
    s.SetStandardValue(lamp, HostIntensity, 0.75);
    s.GetItem(null1)->pivot[1] = 0.5;
    // Flag and bounds both concern axis 1, which the dump shows as "limits 2 min 0 -0.25 0 max 0
    // 0.25 0".
    s.GetItem(null1)->limitFlags = LwLimitP;
    s.GetItem(null1)->limitMin[1] = -0.25;
    s.GetItem(null1)->limitMax[1] = 0.25;
    s.GetItem(null1)->servers.push_back({"DisplacementHandler", "LW_MorphMixer"});
    HostBone& hip = s.GetItem(bone)->bone;
    hip.restLength = 0.5;
    hip.hasWeightMap = true;
    hip.weightMap = "Hip";

    // A standard channel starts with a key at time 0. The loop's key at time 0 takes its place, so
    // the golden text has three keys here and not four.
    HostChannel* x = s.GetItem(body)->standard[HostPositionX];
    const double times[] = {0, 0.5, 1.25};
    for (int i = 0; i < 3; ++i) {
        // k picks the key by its time, not by its turn in the loop, so shape and tension reach the
        // same key in both orders. Reversed creates 1.25, 0.5, 0, with the values 2.4, 0.9, -0.1.
        int k = reversed ? 2 - i : i;
        HostKey* key = x->envelope.CreateKey(times[k], times[k] * 2 - 0.1);
        key->shape = k == 2 ? LwShapeLinear : LwShapeTCB;
        key->tension = k == 1 ? 0.5 : 0;
    }
    x->envelope.postBehavior = 2;

    HostObject& o = *s.GetItem(body)->object;
    o.fileName = "objects/Body.lwo";
    o.layerName = "Body";
    // Points are added in one fixed order, since the triangle and both map loops refer to them by
    // index.
    o.AddPoint(0, 0, 0);
    o.AddPoint(1, 0, 0);
    o.AddPoint(1, 1, 0);
    const uint32_t tri[] = {0, 1, 2};
    o.AddPolygon(LwPolyFace, tri, 3, "Skin");
    HostVMap& uv = s.AddMap(o, LwMapUV, "UV", 2);
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t p = reversed ? 2 - i : i;
        // Quarters are exact in a float, so the dump prints 0, 0.25 and 0.5 without rounding
        // digits.
        const float value[2] = {float(p) / 4, 1};
        o.SetPointValue(uv, p, value);
    }
    // The same three points also get values for polygon 0: 0.5, 1.5 and 2.5. They differ from the
    // point values, so the dump must keep and list both sets.
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t p = reversed ? 2 - i : i;
        const float value[2] = {0.5f + float(p), 0};
        o.SetPolygonValue(uv, 0, p, value);
    }
    // One pixel of three bytes. The golden tail hashes the same bytes 10, 20, 30, so the two
    // places must change together.
    LwImageId image = s.AddImage("maps/skin.tif", 1, 1, 3, {10, 20, 30});
    // The surface is found by object file name and surface name, so fileName has to be set before
    // this line.
    HostSurface& skin = s.GetSurface(o.fileName, "Skin");
    // Both branches store the same three things in opposite order. values[1][0] is what the dump
    // prints as Luminosity.
    if (reversed) {
        skin.layers.push_back({LwLayerImage, LwProjectionUV, image, s.GetMapHandle(LwMapUV, "UV")});
        skin.hasTexture = true;
        skin.values[1][0] = 0.125;
    } else {
        skin.values[1][0] = 0.125;
        skin.hasTexture = true;
        skin.layers.push_back({LwLayerImage, LwProjectionUV, image, s.GetMapHandle(LwMapUV, "UV")});
    }
    // The selection shows twice in the dump: as "selected 1" on the item and as the id in the last
    // line.
    s.Select(null1, true);
}

// Checks the dump in three parts: the start up to and including null1 byte for byte, then chosen
// lines of the lamp and the bone, then the end from the surface onward byte for byte.
TEST(HostDumpTest, GoldenDump) {
    HostScene s;
    build(s, false);
    // In this raw string the backslashes are characters of the dump itself, and each space and
    // line break counts. The text starts right after the parenthesis, so that no empty first line
    // is expected.
    const std::string expected = R"(ambient 0.05 0.05 0.05
autoConfirm 0 gridSize 1
item ab000010 camera "Camera"
  parent - target "Null \"1\"" selected 0
  pivot 0 0 0 pivotRotation 0 0 0
  limits 0 min 0 0 0 max 0 0 0
  controllers 0 0 0
  camera aspect 1
  group "Camera"
    channel "Position.X" type 1 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Position.Y" type 1 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Position.Z" type 1 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Rotation.H" type 2 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Rotation.P" type 2 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Rotation.B" type 2 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Scale.X" type 4 pre 1 post 1
      key 0 1 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Scale.Y" type 4 pre 1 post 1
      key 0 1 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Scale.Z" type 4 pre 1 post 1
      key 0 1 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "ZoomFactor" type 0 pre 1 post 1
      key 0 3.2 shape 0 tcb 0 0 0 params 0 0 0 0
item ab000020 light "Light"
  parent - target - selected 0
  pivot 0 0 0 pivotRotation 0 0 0
  limits 0 min 0 0 0 max 0 0 0
  controllers 0 0 0
  light type 0 edge 0.0872664625997165
  group "Light"
    channel "Position.X" type 1 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Position.Y" type 1 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Position.Z" type 1 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Rotation.H" type 2 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Rotation.P" type 2 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Rotation.B" type 2 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Scale.X" type 4 pre 1 post 1
      key 0 1 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Scale.Y" type 4 pre 1 post 1
      key 0 1 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Scale.Z" type 4 pre 1 post 1
      key 0 1 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Color.R" type 0 pre 1 post 1
      key 0 1 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Color.G" type 0 pre 1 post 1
      key 0 1 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Color.B" type 0 pre 1 post 1
      key 0 1 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Intensity" type 4 pre 1 post 1
      key 0 1 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "ConeAngle" type 2 pre 1 post 1
      key 0 0.5235987755982988 shape 0 tcb 0 0 0 params 0 0 0 0
item ab000030 object "Body"
  parent - target - selected 0
  pivot 0 0 0 pivotRotation 0 0 0
  limits 0 min 0 0 0 max 0 0 0
  controllers 0 0 0
  object file "objects/Body.lwo" layer 1 "Body" boneSource -
    points 3
      p 0 0 0
      p 1 0 0
      p 1 1 0
    polygons 1
      FACE "Skin" 0 1 2
    map TXUV "UV" 2
      point 0 0 1
      point 1 0.25 1
      point 2 0.5 1
      polygon 0 0 0.5 0
      polygon 0 1 1.5 0
      polygon 0 2 2.5 0
  group "Body"
    channel "Position.X" type 1 pre 1 post 2
      key 0 -0.1 shape 0 tcb 0 0 0 params 0 0 0 0
      key 0.5 0.9 shape 0 tcb 0.5 0 0 params 0 0 0 0
      key 1.25 2.4 shape 3 tcb 0 0 0 params 0 0 0 0
    channel "Position.Y" type 1 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Position.Z" type 1 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Rotation.H" type 2 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Rotation.P" type 2 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Rotation.B" type 2 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Scale.X" type 4 pre 1 post 1
      key 0 1 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Scale.Y" type 4 pre 1 post 1
      key 0 1 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Scale.Z" type 4 pre 1 post 1
      key 0 1 shape 0 tcb 0 0 0 params 0 0 0 0
item ab000040 object "Null \"1\""
  parent "Body" target - selected 1
  pivot 0 0.5 0 pivotRotation 0 0 0
  limits 2 min 0 -0.25 0 max 0 0.25 0
  controllers 0 0 0
  server "DisplacementHandler" "LW_MorphMixer"
  object file "" layer 1 "" boneSource -
    points 0
    polygons 0
  group "Null \"1\""
    channel "Position.X" type 1 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Position.Y" type 1 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Position.Z" type 1 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Rotation.H" type 2 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Rotation.P" type 2 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Rotation.B" type 2 pre 1 post 1
      key 0 0 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Scale.X" type 4 pre 1 post 1
      key 0 1 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Scale.Y" type 4 pre 1 post 1
      key 0 1 shape 0 tcb 0 0 0 params 0 0 0 0
    channel "Scale.Z" type 4 pre 1 post 1
      key 0 1 shape 0 tcb 0 0 0 params 0 0 0 0
)";
    std::string dump = s.Dump();
    // Stops the test when the dump is too short, as the later substr from expected.size() would
    // throw if that position lay past the end.
    ASSERT_GE(dump.size(), expected.size());
    EXPECT_EQ(dump.substr(0, expected.size()), expected);
    // The rest: the light "Lamp", the bone, the surface, the image and the selection.
    std::string rest = dump.substr(expected.size());
    // rfind with start 0 can match at position 0 alone, so this asks whether the rest begins with
    // the lamp, directly after null1.
    EXPECT_EQ(rest.rfind("item ab000050 light \"Lamp\"\n", 0), 0u) << rest;
    // Type 2 comes from the LwLightSpot set in build; the edge is the default that the light
    // "Light" prints too.
    EXPECT_NE(rest.find("  light type 2 edge 0.0872664625997165\n"), std::string::npos);
    EXPECT_NE(rest.find("    channel \"Intensity\" type 4 pre 1 post 1\n      key 0 0.75 shape 0"),
              std::string::npos);
    // The bone's line names Body as its parent, although AddBone was given it as the owning
    // object.
    EXPECT_NE(rest.find("item ab000060 bone \"Hip\"\n  parent \"Body\" target - selected 0\n"),
              std::string::npos);
    // Rest length and weight map come from build; the other numbers are what a new bone starts
    // with.
    EXPECT_NE(rest.find("  bone object \"Body\" restPosition 0 0 0 restRotation 0 0 0 restLength 0.5\n"
                        "    strength 100 falloff 0 flags 1 limits 0 0 weightMap \"Hip\"\n"),
              std::string::npos);
    const std::string tail = "surface \"objects/Body.lwo\" \"Skin\"\n"
                             "  BaseColor 0.784 0.784 0.784\n"
                             "  Luminosity 0.125\n"
                             "  Diffuse 1\n"
                             "  Specularity 0\n"
                             "  Reflectivity 0\n"
                             "  Glossiness 0.4\n"
                             "  Transparency 0\n"
                             "  texture 1\n"
                             "    image 1f000001 projection 5 uv \"UV\"\n"
                             "image 1f000001 \"skin.tif\" \"maps/skin.tif\" 1x1x3 pixels " +
                             [] {
                                 // The hash is worked out here with the host's own Fnv1a and
                                 // AppendHex. The test therefore checks which bytes are hashed and
                                 // where the result is printed, not the hash function.
                                 std::string hex;
                                 const uint8_t pixels[] = {10, 20, 30};
                                 AppendHex(hex, Fnv1a(pixels, 3));
                                 return hex;
                             }() +
                             "\nselection ab000040\n";
    // The sizes are unsigned, so without this check a short rest would make the subtraction below
    // wrap round.
    ASSERT_GE(rest.size(), tail.size());
    EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail);
}

// Each scene numbers its own items and images, so two scenes in one process can give equal ids and
// equal bytes.
TEST(HostDumpTest, AModelBuiltInTwoOrdersDumpsTheSameBytes) {
    HostScene a;
    HostScene b;
    build(a, false);
    build(b, true);
    EXPECT_EQ(a.Dump(), b.Dump());
    // A one-value change shows.
    b.GetItem(b.FindItem(LwItemLight, "Lamp"))->light.coneEdge = 0.1;
    EXPECT_NE(a.Dump(), b.Dump());
}

TEST(HostDumpTest, NumbersUseTheShortestExactText) {
    struct Case {
        double value;
        const char* text;
    };
    // The text must read back as the same double with no spare digits: 0.1 stays "0.1", while a
    // third needs sixteen digits. Negative zero loses its sign, so it dumps like zero.
    const Case cases[] = {{0, "0"},        {-0.0, "0"},    {0.1, "0.1"},
                          {1e-7, "1e-07"}, {-2.5, "-2.5"}, {1.0 / 3, "0.3333333333333333"}};
    for (const Case& c : cases) {
        std::string out;
        AppendNumber(out, c.value);
        EXPECT_EQ(out, c.text);
    }
    // Quote, backslash and newline get short escapes; the control character 1 becomes \x and two
    // hex digits.
    EXPECT_EQ(Quoted("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\x01\"");
    std::string back;
    size_t at = 0;
    std::string quoted = Quoted("a\"b\\c\nd\x01\t\r");
    // ParseQuoted starts at the position in at and moves it past the closing quote, which is why
    // at must end equal to the whole length. Tab and carriage return are checked through this
    // round trip.
    ASSERT_TRUE(ParseQuoted(quoted, at, back));
    EXPECT_EQ(back, "a\"b\\c\nd\x01\t\r");
    EXPECT_EQ(at, quoted.size());
}

} // namespace
