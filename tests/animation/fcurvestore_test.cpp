// Persistence of NFCurve: Store/Retrieve round trips in every file form, the legacy key versions and letters,
// rejected keys, and every prefix of a curve image.
#include "animation/fcurve.h"
#include "common/zynimages.h"
#include "curvetesting.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zyn;

using namespace curvetesting;
using K = NFCurveKey;

namespace {

// One file form that the tests write and read back. The name goes into failure messages and also
// becomes the file name of a corpus image, so it has to stay unique within the table below.
struct CurveFormat {
    const char* name;
    bool binary;
    // Image passes this on for binary images only, so the value has no effect on an ASCII entry.
    bool bigEndian;
    // Besides going into the file, the version picks the header line of an ASCII image and the
    // time tolerance of the round-trip test: one tick at 2000, none at 6000.
    int version;
};

// The order matters: some tests take CurveFormats[0] as binary 6000 and CurveFormats[2] as ASCII
// 6000, so new forms belong at the end.
const CurveFormat CurveFormats[] = {
    {"binary 6000", true, false, 6000},           {"binary big-endian 6000", true, true, 6000},
    {"ascii 6000", false, false, 6000},           {"binary 2000", true, false, 2000},
    {"binary big-endian 2000", true, true, 2000}, {"ascii 2000", false, false, 2000},
};

// Turns a writer callback into the bytes of a whole file in the given form. Curve::Store calls and
// the hand-written curves of HandCurve both fit the callback type, so the same reading path serves
// both.
Bytes Image(const CurveFormat& format, const std::function<void(NZynFile&)>& write) {
    if (format.binary) {
        return BinaryImage(write, format.bigEndian, format.version);
    }
    // An ASCII image carries its version twice, in this leading comment line and as the number
    // handed on with it, so both are derived from format.version to keep them in step.
    return AsciiImage(write, format.version >= 6000 ? "; ZYN 6.0.0 project file" : "; ZYN 2.0.0 project file",
                      format.version);
}

using OwnedCurve = std::unique_ptr<NFCurve>;

// Opens the image and reads the curve whose "Default" lies at the top level.
OwnedCurve ReadCurve(const Bytes& image, bool defaultOnly = false, bool withColor = true) {
    NZynFile file;
    // An image that cannot be opened gives a null curve, the same result as an image without a
    // curve. Callers therefore assert on null before they touch the result.
    if (!file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr)) {
        return nullptr;
    }
    // The caller owns the curve, and it is used after the local file object is gone, so nothing
    // the tests look at may depend on the file staying open.
    return OwnedCurve(NFCurve::CreateFromFile(file, defaultOnly, withColor));
}

// The field names of the top level of an image, in file order.
std::vector<std::string> FieldNames(const Bytes& image) {
    // Probes a fixed list of names and keeps those with at least one instance. The result follows
    // the order of that list, a field outside the list does not show up, and a repeated field is
    // named once. An image that does not open gives an empty list, which fails a comparison that
    // expects at least "Default".
    NZynFile file;
    std::vector<std::string> names;
    if (!file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr)) {
        return names;
    }
    for (const char* name :
         {"Default", "KeyVer", "KeyCount", "Key", "Pre-Extrapolation", "Post-Extrapolation", "Color"}) {
        if (file.FieldGetInstanceCount(name) > 0) {
            names.push_back(name);
        }
    }
    return names;
}

// Builds a key in one expression. The right argument fills the key's own right slot, while
// nextLeft is the left tangent of the key that follows, because a key stores the tangents at both
// ends of the segment it starts. With both left at 0 an automatic key has no parameters and is
// written as 'a'.
NFCurveKey Key(double seconds, float value, int interpolation, int mode = 0, float right = 0,
               float nextLeft = 0) {
    NFCurveKey key;
    key.Set(Seconds(seconds), value, interpolation, mode, right, nextLeft);
    return key;
}

// The span of one repetition of BuildEveryKind's keys, in seconds.
constexpr double EveryKindSpan = 6.0;
// Repetitions enough for keys in three chunks of the key table (1,600 keys a chunk), so that the writer
// steps across chunk ends.
constexpr int AcrossChunks = 260;

// A curve with every kind of key the writer knows, repeated with each repetition EveryKindSpan later.
void BuildEveryKind(NFCurve& curve, int repetitions = 1) {
    // Each pass adds 13 keys, 12 from the list and one TCB key, between offset and offset + 5.0 s.
    // As the span is 6 s, passes never overlap and the times keep rising. With 260 repetitions
    // that makes 3,380 keys, more than the 3,200 that two chunks hold, so a third chunk is in use.
    for (int r = 0; r < repetitions; ++r) {
        const double offset = r * EveryKindSpan;
        std::vector<NFCurveKey> keys = {
            Key(offset + 0.0, 1.0f, K::InterpolationConstant),
            Key(offset + 0.37, -2.5f, K::InterpolationConstant),
            Key(offset + 0.81, 3.25f, K::InterpolationLinear),
            Key(offset + 1.2, 0.125f, K::InterpolationCubic, K::TangentAuto),
            Key(offset + 1.7, 7.0f, K::InterpolationCubic, K::TangentAuto, 20.0f, -10.0f),
            Key(offset + 2.05, 6.5f, K::InterpolationCubic, K::TangentAutoBroken, 30.0f, 40.0f),
            Key(offset + 2.5, -1.0f, K::InterpolationCubic, K::TangentUser, 2.0f, 3.0f),
            Key(offset + 3.1, 4.0f, K::InterpolationCubic, K::TangentUserBroken, -1.0f, 4.0f),
            Key(offset + 3.3, 4.5f, K::InterpolationCubic, K::TangentUser, 0.5f, -0.75f),
            Key(offset + 3.95, 2.0f, K::InterpolationCubic, K::TangentAuto, 5.0f, 0.0f),
            Key(offset + 4.4, 1.0f, K::InterpolationCubic, K::TangentAuto),
            Key(offset + 5.0, 0.0f, K::InterpolationCubic, K::TangentAuto),
        };
        // These indexes count positions in the list above, not in the finished curve. Key 7 (3.1
        // s) gets a right weight only, key 8 (3.3 s) a next-left weight only and key 9 (3.95 s)
        // both, so each combination of weights is written at least once.
        keys[1].SetConstantMode(true);
        keys[7].SetWeightedMode(K::WeightedRight);
        keys[7].SetData(K::RightWeight, 0.2f);
        keys[8].SetWeightedMode(K::WeightedNextLeft);
        keys[8].SetData(K::NextLeftWeight, 0.7f);
        keys[9].SetWeightedMode(K::WeightedAll);
        keys[9].SetData(K::RightWeight, 0.25f);
        keys[9].SetData(K::NextLeftWeight, 0.5f);
        for (const NFCurveKey& key : keys) {
            curve.KeyAdd(key.GetTime(), key);
        }
        NFCurveKey tcb;
        // The TCB key is added after the 5.0 s key although it lies before it, so KeyAdd has to
        // sort it in. It ends up at index 11 and the 5.0 s key at index 12, and the indexes picked
        // in RejectedKeysLeaveTheTangentsOfAPlainRemoval count on that.
        tcb.SetTCB(Seconds(offset + 4.7), 3.5f, 0.5f, -0.25f, 0.125f);
        curve.KeyAdd(tcb.GetTime(), tcb);
    }
    // A default value other than 0 makes a lost "Default" field visible, since a fresh value could
    // pass for a stored 0.
    curve.SetValue(-0.5f);
}

// A named way to fill an empty curve. The builder runs anew for each combination of form and
// options, so no test run sees changes left by an earlier one.
struct CurveCase {
    const char* name;
    std::function<void(NFCurve&)> build;
};

std::vector<CurveCase> CurveCases() {
    // The cases cover what the store conditions depend on: which keys exist, which extrapolation
    // modes and counts are set, and whether there are keys at all.
    return {
        {"every kind, repetition and keep slope",
         [](NFCurve& c) {
             BuildEveryKind(c);
             c.SetPreExtrapolation(NFCurve::ExtrapolationRepetition);
             c.SetPreExtrapolationCount(3);
             c.SetPostExtrapolation(NFCurve::ExtrapolationKeepSlope);
             // A negative count has to survive as a signed number, so the pair of 3 before the
             // curve and -1 after it checks both signs.
             c.SetPostExtrapolationCount(-1);
             c.SetColor(0.25f, 0.5f, 0.75f);
         }},
        {"every kind across chunk ends", [](NFCurve& c) { BuildEveryKind(c, AcrossChunks); }},
        {"mirror and constant with a count",
         [](NFCurve& c) {
             AddKeys(c, {{0, 1}, {1, 2}, {2, 0}});
             c.SetPreExtrapolation(NFCurve::ExtrapolationMirrorRepetition);
             c.SetPreExtrapolationCount(2);
             c.SetPostExtrapolation(NFCurve::ExtrapolationConstant);
             c.SetPostExtrapolationCount(3);
         }},
        {"undefined extrapolation",
         [](NFCurve& c) {
             AddKeys(c, {{0, 1}, {1, 2}});
             c.SetPreExtrapolation(NFCurve::ExtrapolationUndefined);
             // Mode 9 lies outside the range 1 to 4. With the count 5 it still counts as written,
             // and ExpectSameStoredCurve expects it back as mode 0 with the count 5.
             c.SetPostExtrapolation(static_cast<NFCurve::Extrapolation>(9));
             c.SetPostExtrapolationCount(5);
         }},
        {"no keys",
         [](NFCurve& c) {
             // Without keys there is only the default value and the colour to compare; the
             // extrapolation checks are skipped for such a curve.
             c.SetValue(4.5f);
             c.SetColor(0.1f, 0.2f, 0.3f);
         }},
        {"single weighted user key",
         [](NFCurve& c) {
             // A lone key has no neighbour to hold its left tangent or to use its next-left slot,
             // and its time is negative. Both slots and both weights must still come back.
             NFCurveKey key = Key(-3.0, 2.0f, K::InterpolationCubic, K::TangentUserBroken, 1.5f, -2.5f);
             key.SetWeightedMode(K::WeightedAll);
             key.SetData(K::RightWeight, 0.0f);
             // The weights sit near the ends of the range: 0 for the right side and 0.995 for the
             // next-left side.
             key.SetData(K::NextLeftWeight, 0.995f);
             c.KeyAdd(key.GetTime(), key);
         }},
    };
}

// The mode a key written as 'p' reads back with: broken when its right parameter and its left parameter (kept
// in the key before) do not cancel; the first key never.
int ExpectedTangentMode(const NFCurve& curve, int i) {
    // Predicts the mode from the original curve alone, because the letter 'p' does not say whether
    // an automatic key was broken. For the key at 1.7 s of BuildEveryKind the right slot is 20 and
    // the left parameter held by the key before is 0, so the sum 20 is over 0.001 and the key is
    // expected back as broken.
    const NFCurveKey& key = curve.KeyAt(i);
    int mode = key.GetTangentMode();
    if (!key.IsCubic() || mode != K::TangentAuto || i == 0) {
        return mode;
    }
    const NFCurveKey& previous = curve.KeyAt(i - 1);
    // An automatic key is written with parameters if one of its slots is not 0, or if the key
    // before has a next-left weight, which would otherwise be lost. The 4.4 s key of
    // BuildEveryKind shows the second case: its slots are 0, but the key before is weighted on
    // both sides. Its sum is 0 + 0, so it stays automatic.
    bool params = key.GetData(K::RightSlot) != 0.0f || key.GetData(K::NextLeftSlot) != 0.0f ||
                  (previous.GetWeightedMode() & K::WeightedNextLeft) != 0;
    if (!params) {
        return mode;
    }
    // The left parameter depends on what the key before is: a constant key counts as 0, a linear
    // key as 100, and a cubic key gives its next-left slot. An automatic key with parameters after
    // a linear key thus stays unbroken only with a right slot of about -100.
    double left = previous.GetInterpolation() == K::InterpolationConstant ? 0.0
                  : previous.GetInterpolation() == K::InterpolationLinear ? 100.0
                                                                          : previous.GetData(K::NextLeftSlot);
    // Opposite parameters cancel: a left of -20 and a right of 20 give 0 and keep the mode, while
    // 0 and 20 give 20 and break it. The tolerance lets 0.0005 pass as cancelled.
    return std::fabs(key.GetData(K::RightSlot) + left) > 0.001 ? K::TangentAutoBroken : mode;
}

void ExpectSameStoredCurve(const NFCurve& original, const NFCurve& read, NTime timeTolerance, bool keys,
                           bool color, const std::string& what) {
    // Compares what the file can carry, not full identity: for modes and weights that the format
    // changes on the way, the expected value is worked out from the original. The what text names
    // the combination in each failure message.
    EXPECT_EQ(read.GetValue(), original.GetValue()) << what;
    float r1, g1, b1, r2, g2, b2;
    original.GetColor(r1, g1, b1);
    read.GetColor(r2, g2, b2);
    if (color) {
        EXPECT_EQ(r1, r2) << what;
        EXPECT_EQ(g1, g2) << what;
        EXPECT_EQ(b1, b2) << what;
    } else {
        // When no colour was stored or asked for, red must keep the value 1 of a curve whose
        // colour was not set; a stored colour leaking through would show here, as the cases use
        // reds below 1.
        EXPECT_EQ(r2, 1.0f) << what;
    }
    if (!keys) {
        // A default-only read must not bring in a key. Extrapolation is not compared then, since
        // it is stored only along with keys.
        EXPECT_EQ(read.KeyGetCount(), 0) << what;
        return;
    }
    ASSERT_EQ(read.KeyGetCount(), original.KeyGetCount()) << what;
    if (original.KeyGetCount() > 0) {
        // Mirrors the condition under which an extrapolation field is stored: mode 0 is left out,
        // and so is mode 1 with the count 0. Mode 1 with the count 3, for example, is written.
        auto written = [](int mode, int count) { return mode != 0 && !(mode == 1 && count == 0); };
        // A side that is not written reads back as mode 1. A written side keeps a mode from 1 to
        // 4, and a mode outside that range comes back as 0.
        int pre = written(original.GetPreExtrapolation(), original.GetPreExtrapolationCount())
                      ? original.GetPreExtrapolation() >= 1 && original.GetPreExtrapolation() <= 4
                            ? original.GetPreExtrapolation()
                            : 0
                      : 1;
        int post = written(original.GetPostExtrapolation(), original.GetPostExtrapolationCount())
                       ? original.GetPostExtrapolation() >= 1 && original.GetPostExtrapolation() <= 4
                             ? original.GetPostExtrapolation()
                             : 0
                       : 1;
        EXPECT_EQ(read.GetPreExtrapolation(), pre) << what;
        EXPECT_EQ(read.GetPostExtrapolation(), post) << what;
        // Counts are compared only for a written side, because nothing in the file holds the count
        // of the other kind.
        if (written(original.GetPreExtrapolation(), original.GetPreExtrapolationCount())) {
            EXPECT_EQ(read.GetPreExtrapolationCount(), original.GetPreExtrapolationCount()) << what;
        }
        if (written(original.GetPostExtrapolation(), original.GetPostExtrapolationCount())) {
            EXPECT_EQ(read.GetPostExtrapolationCount(), original.GetPostExtrapolationCount()) << what;
        }
    }
    for (int i = 0; i < original.KeyGetCount(); ++i) {
        const NFCurveKey& a = original.KeyAt(i);
        const NFCurveKey& b = read.KeyAt(i);
        std::string at = what + " key " + std::to_string(i);
        // Times may differ by the tolerance in ticks, but values and slots must match exactly,
        // also in the ASCII forms, where each number goes through text and back.
        EXPECT_LE(std::llabs((a.GetTime() - b.GetTime()).GetTicks()), timeTolerance.GetTicks()) << at;
        EXPECT_EQ(a.GetValue(), b.GetValue()) << at;
        EXPECT_EQ(a.GetInterpolation(), b.GetInterpolation()) << at;
        if (a.GetInterpolation() == K::InterpolationConstant) {
            EXPECT_EQ(a.GetConstantMode(), b.GetConstantMode()) << at;
            // A constant key has no tangents to compare, only its constant mode, so the cubic
            // checks are skipped for it and, just below, for linear keys.
            continue;
        }
        if (!a.IsCubic()) {
            continue;
        }
        EXPECT_EQ(b.GetTangentMode(), ExpectedTangentMode(original, i)) << at;
        if (a.IsCubicTCB()) {
            // For a TCB key the raw data entries are tension, continuity and bias, so they are
            // compared as such and the checks of slopes and weights do not apply.
            for (int d = K::Tension; d <= K::Bias; ++d) {
                EXPECT_EQ(a.GetRawData(d), b.GetRawData(d)) << at;
            }
            continue;
        }
        EXPECT_EQ(a.GetData(K::RightSlot), b.GetData(K::RightSlot)) << at;
        EXPECT_EQ(a.GetData(K::NextLeftSlot), b.GetData(K::NextLeftSlot)) << at;
        // Weights are compared only when the key itself is written with parameters, that is, when
        // it is a user key or has a slot other than 0. A plain 'a' key has no weight part in the
        // file.
        bool written =
            a.IsCubicUser() || a.GetData(K::RightSlot) != 0.0f || a.GetData(K::NextLeftSlot) != 0.0f;
        if (written) {
            // A next key written as 'a' (automatic without parameters) resets this key's next-left weight.
            bool nextResets = false;
            // The last key has no successor, so nothing can reset its next-left weight and the
            // stored one must come back.
            if (i + 1 < original.KeyGetCount()) {
                const NFCurveKey& next = original.KeyAt(i + 1);
                nextResets = next.IsCubicAuto() && next.GetData(K::RightSlot) == 0.0f &&
                             next.GetData(K::NextLeftSlot) == 0.0f &&
                             (a.GetWeightedMode() & K::WeightedNextLeft) == 0;
            }
            int weighted = a.GetWeightedMode() & (nextResets ? K::WeightedRight : K::WeightedAll);
            EXPECT_EQ(b.GetWeightedMode(), weighted) << at;
            EXPECT_EQ(a.GetData(K::RightWeight), b.GetData(K::RightWeight)) << at;
            // After a reset the expected next-left weight is the default one, whatever the
            // original key held.
            EXPECT_EQ(nextResets ? K::DefaultWeight : a.GetData(K::NextLeftWeight),
                      b.GetData(K::NextLeftWeight))
                << at;
        }
        // Selection and velocity must come back at their neutral values for keys that reach this
        // point.
        EXPECT_FALSE(b.IsSelected()) << at;
        EXPECT_EQ(b.GetVelocityMode(), 0) << at;
    }
}

// Writes "Default", "KeyVer" (when given), "KeyCount" and "Key" by hand; keyValues writes the key values.
std::function<void(NZynFile&)> HandCurve(int version, int count,
                                         const std::function<void(NZynFile&)>& keyValues,
                                         float defaultValue = 0.0f) {
    // The lambda captures by copy, including the keyValues function, so the writer stays usable
    // after the arguments of HandCurve are gone. Writing the fields by hand makes it possible to
    // state a version, a count or key letters that Store does not produce.
    return [=](NZynFile& f) {
        f.FieldWriteBegin("Default");
        f.FieldWriteD(defaultValue);
        f.FieldWriteEnd();
        // Version 0 leaves "KeyVer" out altogether, which is how the tests get a curve without a
        // key version.
        if (version > 0) {
            f.FieldWriteBegin("KeyVer");
            f.FieldWriteI(version);
            f.FieldWriteEnd();
        }
        f.FieldWriteBegin("KeyCount");
        // The count is written as given and is not checked against the values that follow, so
        // tests can claim more or fewer keys than there are.
        f.FieldWriteI(count);
        f.FieldWriteEnd();
        // A null keyValues leaves the "Key" field out while "KeyCount" still announces keys.
        if (keyValues) {
            f.FieldWriteBegin("Key");
            keyValues(f);
            f.FieldWriteEnd();
        }
    };
}

void WriteTimeValue(NZynFile& f, double seconds, double value) {
    // Writes only the two values that begin a key; the caller must add the letter and its
    // parameters right after, in the order the key version asks for.
    f.FieldWriteT(Seconds(seconds));
    f.FieldWriteD(value);
}

void ExpectKeysStrictlyOrdered(const NFCurve& curve) {
    // Equal times fail as well as falling ones, because each key must lie strictly after the one
    // before. A curve with no key or one key passes.
    for (int i = 1; i < curve.KeyGetCount(); ++i) {
        EXPECT_LT(curve.KeyAt(i - 1).GetTime(), curve.KeyAt(i).GetTime());
    }
}

} // namespace

// Runs each curve case through every form, with and without colour and with and without keys: 6
// forms x 6 cases x 2 x 2 = 144 round trips. The same flags go to the writer and the reader.
TEST(NFCurveStoreTest, RoundTripsInEveryForm) {
    for (const CurveFormat& format : CurveFormats) {
        for (const CurveCase& c : CurveCases()) {
            for (bool withColor : {true, false}) {
                for (bool defaultOnly : {false, true}) {
                    NFCurve original;
                    c.build(original);
                    Bytes image =
                        Image(format, [&](NZynFile& f) { original.Store(f, defaultOnly, withColor); });
                    OwnedCurve read = ReadCurve(image, defaultOnly, withColor);
                    std::string what = std::string(format.name) + ", " + c.name +
                                       (withColor ? ", colour" : "") + (defaultOnly ? ", default only" : "");
                    ASSERT_NE(read, nullptr) << what;
                    // Version 2000 keeps times as seconds, so this test grants one tick there;
                    // later versions must return the exact tick.
                    NTime tolerance(format.version > 2000 ? 0 : 1);
                    // Colour is expected only if it was asked for and the store was not
                    // default-only, since a default-only store leaves "Color" out even when it is
                    // requested.
                    ExpectSameStoredCurve(original, *read, tolerance, !defaultOnly, withColor && !defaultOnly,
                                          what);
                }
            }
        }
    }
}

TEST(NFCurveStoreTest, WritesOnlyTheFieldsItsConditionsAsk) {
    CurveFormat binary = CurveFormats[0];
    NFCurve empty;
    EXPECT_EQ(FieldNames(Image(binary, [&](NZynFile& f) { empty.Store(f, false, false); })),
              (std::vector<std::string>{"Default"}));
    // A curve without keys still writes its colour when asked, but no "KeyVer", "KeyCount" or
    // "Key".
    EXPECT_EQ(FieldNames(Image(binary, [&](NZynFile& f) { empty.Store(f, false, true); })),
              (std::vector<std::string>{"Default", "Color"}));

    NFCurve keyed;
    AddKeys(keyed, {{0, 1}, {1, 2}});
    // Default-only wins over the colour flag: both are true here and only "Default" is written.
    EXPECT_EQ(FieldNames(Image(binary, [&](NZynFile& f) { keyed.Store(f, true, true); })),
              (std::vector<std::string>{"Default"}));
    EXPECT_EQ(FieldNames(Image(binary, [&](NZynFile& f) { keyed.Store(f, false, false); })),
              (std::vector<std::string>{"Default", "KeyVer", "KeyCount", "Key"}));
    // The mode stays as it was and only the count changes. That alone makes the field appear,
    // because mode 1 is left out only while its count is 0.
    keyed.SetPostExtrapolationCount(3);
    EXPECT_EQ(FieldNames(Image(binary, [&](NZynFile& f) { keyed.Store(f, false, false); })),
              (std::vector<std::string>{"Default", "KeyVer", "KeyCount", "Key", "Post-Extrapolation"}));

    // The version, the count and the 'C' type letter with the count of mode 1.
    Bytes image = Image(binary, [&](NZynFile& f) { keyed.Store(f, false, false); });
    // Opens the image by hand because ReadCurve would hide the raw numbers. The fallback values 0
    // and '?' differ from the expected ones, so a missing field fails instead of passing by
    // default.
    NZynFile file;
    ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr));
    EXPECT_EQ(file.FieldReadI("KeyVer", 0), 4004);
    EXPECT_EQ(file.FieldReadI("KeyCount", 0), 2);
    ASSERT_TRUE(file.FieldReadBegin("Post-Extrapolation"));
    ASSERT_TRUE(file.FieldReadBlockBegin());
    EXPECT_EQ(file.FieldReadC("Type", '?'), 'C');
    EXPECT_EQ(file.FieldReadI("Repetition", 0), 3);
}

TEST(NFCurveStoreTest, WritesTheKeyLettersInOrder) {
    // Binary, with the value types: a cubic automatic key with zero slots writes 'a' alone.
    NFCurve curve;
    // The three keys give the three shapes of a key in this version: automatic without parameters,
    // user with both slots, and linear.
    AddKeys(curve,
            {{0, 1}, {1, 2, K::InterpolationCubic, K::TangentUser, 3, 4}, {2, 0, K::InterpolationLinear}});
    Bytes image = Image(CurveFormats[0], [&](NZynFile& f) { curve.Store(f, false, false); });
    NZynFile file;
    ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr));
    ASSERT_TRUE(file.FieldReadBegin("Key"));
    std::string types;
    std::string letters;
    // Walks over the raw values without knowing the key layout. The type has to be fetched before
    // the value is read, because reading moves on to the next value.
    while (file.FieldReadGetRemain() > 0) {
        char type = file.FieldReadGetType();
        types += type;
        if (type == 'C') {
            letters += file.FieldReadC();
        } else {
            // Everything that is not a letter, the times included, is read as a double only to
            // step past it; the number itself is not used.
            file.FieldReadD();
        }
    }
    // Each line is one key. L is the time and D the value; the first key adds two letters, the
    // second two letters, its two slots and a weight letter, and the third a single letter.
    EXPECT_EQ(types, "LDCC"
                     "LDCCDDC"
                     "LDC");
    // In the second key 's' marks a user tangent with two slots and 'n' says that no weight
    // follows.
    EXPECT_EQ(letters, "Ua"
                       "Usn"
                       "L");
}

TEST(NFCurveStoreTest, WeightsKeepTheirFixedPointSteps) {
    // The list mixes numbers that fall between two steps, such as 0.2 and 0.33333334, with 0 and
    // with weights close to 1.
    for (float weight : {0.2f, 0.33333334f, 0.5f, 0.995f, 0.0f, 0.0001f, 0.98999f}) {
        NFCurve curve;
        NFCurveKey key = Key(0, 1.0f, K::InterpolationCubic, K::TangentUser, 1.0f, 1.0f);
        key.SetWeightedMode(K::WeightedRight);
        key.SetData(K::RightWeight, weight);
        curve.KeyAdd(key.GetTime(), key);
        curve.KeyAdd(Seconds(1), Key(1, 0, K::InterpolationCubic, K::TangentAuto));
        // The comparison uses the weight as the key gives it back, already rounded to its step, so
        // the test shows that writing and reading add no further loss. The requested weight would
        // not match: 0.2 is not a whole number of steps.
        float stored = curve.KeyAt(0).GetData(K::RightWeight);
        for (const CurveFormat& format : CurveFormats) {
            OwnedCurve read = ReadCurve(Image(format, [&](NZynFile& f) { curve.Store(f, false, false); }));
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->KeyAt(0).GetData(K::RightWeight), stored) << weight << " " << format.name;
        }
    }
    // 0.2 is kept as 1999 steps of 1/9999.
    NFCurveKey key;
    key.SetData(K::RightWeight, 0.2f);
    // 0.2 x 9999 = 1999.8, and the part after the point is cut off, not rounded up to 2000.
    EXPECT_FLOAT_EQ(key.GetData(K::RightWeight), 1999 * K::FixedPointUnit);
}

TEST(NFCurveStoreTest, AutomaticParametersReadBackBrokenUnlessTheyCancel) {
    // The left parameter of the second key lives in the next-left slot of the first, so a case
    // sets one number on each key and names the mode expected for the second.
    struct Case {
        float firstNextLeft;
        float secondRight;
        int expected;
    };
    // The sums are 0 + 20 = 20, which breaks the key, -20 + 20 = 0, which does not, and 0.0005 +
    // 0, which is below the tolerance of 0.001.
    for (Case c : {Case{0.0f, 20.0f, K::TangentAutoBroken}, Case{-20.0f, 20.0f, K::TangentAuto},
                   Case{0.0005f, 0.0f, K::TangentAuto}}) {
        NFCurve curve;
        curve.KeyAdd(Seconds(0), Key(0, 0, K::InterpolationCubic, K::TangentAuto, 15.0f, c.firstNextLeft));
        // The next-left slot of 1 makes sure that the second key is written with parameters even
        // when its right slot is 0, as in the third case.
        curve.KeyAdd(Seconds(1), Key(1, 1, K::InterpolationCubic, K::TangentAuto, c.secondRight, 1.0f));
        curve.KeyAdd(Seconds(2), Key(2, 0, K::InterpolationCubic, K::TangentAuto));
        OwnedCurve read =
            ReadCurve(Image(CurveFormats[0], [&](NZynFile& f) { curve.Store(f, false, false); }));
        ASSERT_NE(read, nullptr);
        // The first key has a right slot of 15 with no key before it, and yet it stays automatic:
        // the first key never turns broken.
        EXPECT_EQ(read->KeyAt(0).GetTangentMode(), K::TangentAuto);
        EXPECT_EQ(read->KeyAt(1).GetTangentMode(), c.expected) << c.firstNextLeft << " " << c.secondRight;
    }
}

TEST(NFCurveStoreTest, LegacyFormEvaluatesLikeTheOriginal) {
    // The legacy form may express a segment with other key modes, so the curves are compared by
    // their values along time and not key by key. The long curve takes the legacy writer across
    // chunk ends too.
    for (int repetitions : {1, AcrossChunks}) {
        NFCurve curve;
        BuildEveryKind(curve, repetitions);
        // Always 601 samples, however long the curve is: steps of 0.01 s for one repetition and of
        // 2.6 s for 260.
        const double step = repetitions * EveryKindSpan / 600;
        for (const CurveFormat& format : CurveFormats) {
            OwnedCurve read =
                ReadCurve(Image(format, [&](NZynFile& f) { curve.Store(f, false, false, true); }));
            ASSERT_NE(read, nullptr);
            ASSERT_EQ(read->KeyGetCount(), curve.KeyGetCount());
            for (int i = 0; i <= 600; ++i) {
                // Starting half a second early also samples the time before the first key, and the
                // end lies half a second behind the last key: with one repetition the samples run
                // from -0.5 to 5.5 s and the last key is at 5.0 s.
                NTime t = Seconds(-0.5 + i * step);
                double expected = curve.Evaluate(t);
                // The tolerance is relative for large values and 1e-4 in absolute terms for values
                // below 1, where a purely relative one would become too strict near 0.
                EXPECT_NEAR(read->Evaluate(t), expected, 1e-4 * std::max(1.0, std::fabs(expected)))
                    << format.name << ", " << repetitions << " repetitions, at " << t.GetSecondDouble();
            }
        }
    }
}

// Version-2000 sections keep times in seconds: keys on the frames of every time mode, near the start and
// hours in, read back on their ticks.
TEST(NFCurveStoreTest, Version2000TimesReadBackOnTheirTicks) {
    // Each of the 13 time modes gives its own frame rate, and each rate is tried at 0, 1 and 12
    // hours. The later the time, the fewer digits a number of seconds has left for the fraction,
    // so late keys are where a conversion would first miss its tick.
    for (int mode = 1; mode <= 13; ++mode) {
        double rate = NTime::GetFrameRate(mode);
        for (double hours : {0.0, 1.0, 12.0}) {
            NFCurve curve;
            int64_t first = static_cast<int64_t>(hours * 3600 * rate);
            for (int64_t frame = first; frame < first + 200; ++frame) {
                // The expected tick is the one nearest to the frame, worked out with a single
                // rounding from the frame number, so errors do not add up over the 200 frames.
                NTime time(std::llround(static_cast<double>(frame) * NTime::TicksPerSecond / rate));
                curve.KeyAdd(time, Key(0, static_cast<float>(frame - first), K::InterpolationLinear));
            }
            for (const CurveFormat& format : CurveFormats) {
                if (format.version != 2000) {
                    continue;
                }
                OwnedCurve read =
                    ReadCurve(Image(format, [&](NZynFile& f) { curve.Store(f, false, false); }));
                ASSERT_NE(read, nullptr);
                ASSERT_EQ(read->KeyGetCount(), curve.KeyGetCount()) << mode << " " << format.name;
                int wrong = 0;
                for (int i = 0; i < curve.KeyGetCount(); ++i) {
                    // Mismatches are counted and checked once per curve, so a wrong conversion
                    // gives one message and not up to 200. No tolerance is allowed here, unlike in
                    // the round-trip test.
                    wrong += read->KeyAt(i).GetTime() != curve.KeyAt(i).GetTime() ? 1 : 0;
                }
                EXPECT_EQ(wrong, 0) << "mode " << mode << " at " << hours << " h, " << format.name;
            }
        }
    }
}

// The legacy form gives the key after an automatic or user key its left derivative whenever it reads that
// slot as one, whatever the next key's interpolation.
TEST(NFCurveStoreTest, LegacyFormKeepsTheSlopeIntoEveryKindOfNextKey) {
    // The key that starts the segment. Its next-left slot, given or derived, sets the slope at
    // which the curve arrives at the second key.
    struct First {
        const char* name;
        NFCurveKey key;
    };
    const First firsts[] = {
        {"automatic", Key(0, 0, K::InterpolationCubic, K::TangentAuto)},
        {"automatic with parameters", Key(0, 0, K::InterpolationCubic, K::TangentAuto, 20.0f, -10.0f)},
        {"user", Key(0, 0, K::InterpolationCubic, K::TangentUser, 3.0f, 2.0f)},
    };
    // The TCB key is set up apart because the Key helper only makes keys with slope slots.
    NFCurveKey tcb;
    tcb.SetTCB(Seconds(1), 4.0f, 0.5f, -0.25f, 0.125f);
    const std::pair<const char*, NFCurveKey> nexts[] = {
        {"linear", Key(1, 4, K::InterpolationLinear)},
        {"constant", Key(1, 4, K::InterpolationConstant)},
        {"user", Key(1, 4, K::InterpolationCubic, K::TangentUser, 1.0f, -1.0f)},
        {"automatic", Key(1, 4, K::InterpolationCubic, K::TangentAuto)},
        {"tcb", tcb},
    };
    // Each of the 3 first keys meets each of the 5 next keys. The linear key at 2 s is the same
    // throughout and gives the next key a segment of its own, so its outgoing side is tested as
    // well.
    for (const First& first : firsts) {
        for (const auto& [nextName, next] : nexts) {
            NFCurve curve;
            curve.KeyAdd(Seconds(0), first.key);
            curve.KeyAdd(Seconds(1), next);
            curve.KeyAdd(Seconds(2), Key(2, 1, K::InterpolationLinear));
            for (const CurveFormat& format : CurveFormats) {
                OwnedCurve read =
                    ReadCurve(Image(format, [&](NZynFile& f) { curve.Store(f, false, false, true); }));
                ASSERT_NE(read, nullptr);
                // 41 samples in steps of 0.05 s cover both segments from 0 to 2 s, including the
                // keys themselves at 0, 1 and 2 s.
                for (int i = 0; i <= 40; ++i) {
                    NTime t = Seconds(i * 0.05);
                    double expected = curve.Evaluate(t);
                    EXPECT_NEAR(read->Evaluate(t), expected, 1e-4 * std::max(1.0, std::fabs(expected)))
                        << first.name << " before " << nextName << ", " << format.name << " at "
                        << t.GetSecondDouble();
                }
            }
        }
    }
}

TEST(NFCurveStoreTest, LegacyLettersWithoutKeyVersion) {
    // Linear keys without "KeyVer": the last key becomes cubic automatic, the others stay linear.
    for (const CurveFormat& format : CurveFormats) {
        // Version 0 makes HandCurve leave "KeyVer" out, and each key has only its time, its value
        // and the letter 'L'. The values are 0, 2 and 4.
        OwnedCurve read = ReadCurve(Image(format, HandCurve(0, 3, [](NZynFile& f) {
                                              for (int i = 0; i < 3; ++i) {
                                                  WriteTimeValue(f, i, i * 2.0);
                                                  f.FieldWriteC('L');
                                              }
                                          })));
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->KeyGetCount(), 3) << format.name;
        EXPECT_EQ(read->KeyAt(0).GetInterpolation(), K::InterpolationLinear);
        EXPECT_EQ(read->KeyAt(1).GetInterpolation(), K::InterpolationLinear);
        // The last key starts no segment, so the change to cubic does not alter the curve between
        // the keys.
        EXPECT_TRUE(read->KeyAt(2).IsCubic());
        EXPECT_EQ(read->KeyAt(2).GetTangentMode(), K::TangentAuto);
    }
}

TEST(NFCurveStoreTest, LegacyVersionsBelow4000) {
    // Constant 'A' and 'Z', a 'T' key, user handles 'B' with broken tangents, a one-value user letter and an
    // automatic legacy key; worked out from the conversion rules.
    for (const CurveFormat& format : CurveFormats) {
        // After the tangent letter 'b' come two numbers. The first belongs to the left side and
        // goes into the next-left slot of the key before; the second is the key's own right side.
        // For 'B' keys they are handle values on the value axis and not slopes.
        OwnedCurve read = ReadCurve(Image(format, HandCurve(3000, 6, [](NZynFile& f) {
                                              WriteTimeValue(f, 0, 1);
                                              f.FieldWriteC('Z');
                                              WriteTimeValue(f, 1, 2);
                                              f.FieldWriteC('A');
                                              // Handles: the key after converts them to slopes.
                                              WriteTimeValue(f, 2, 4);
                                              f.FieldWriteC('B');
                                              f.FieldWriteC('b');
                                              f.FieldWriteD(0.0);
                                              f.FieldWriteD(7.0);
                                              WriteTimeValue(f, 3, 1);
                                              f.FieldWriteC('B');
                                              f.FieldWriteC('b');
                                              f.FieldWriteD(10.0);
                                              f.FieldWriteD(-5.0);
                                              WriteTimeValue(f, 4, 0);
                                              f.FieldWriteC('H');
                                              f.FieldWriteC('x');
                                              f.FieldWriteD(2.0);
                                              WriteTimeValue(f, 5, 3);
                                              f.FieldWriteC('T');
                                              f.FieldWriteD(0.0);
                                              f.FieldWriteD(0.0);
                                              f.FieldWriteD(0.0);
                                          })));
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->KeyGetCount(), 6) << format.name;
        EXPECT_EQ(read->KeyAt(0).GetInterpolation(), K::InterpolationConstant);
        EXPECT_EQ(read->KeyAt(1).GetInterpolation(), K::InterpolationConstant);
        EXPECT_FALSE(read->KeyAt(1).GetConstantMode());
        // Key 2 ('B' handles): right slot (7 - 4) x 3 / 1 = 9; its next-left slot, given as the handle 10 by
        // key 3, becomes (10 - 1) x -3 / 1 = -27.
        EXPECT_EQ(read->KeyAt(2).GetTangentMode(), K::TangentUserBroken);
        // The handle is turned into a slope by its height over the key, times 3, divided by the
        // length of the segment. All keys here are 1 s apart, so the division changes nothing.
        EXPECT_FLOAT_EQ(read->KeyAt(2).GetData(K::RightSlot), 9.0f);
        EXPECT_FLOAT_EQ(read->KeyAt(2).GetData(K::NextLeftSlot), -27.0f);
        // Key 3 ('B' handles, followed by an 'H' key): right slot (-5 - 1) x 3 = -18, next-left slot 0 as
        // key 4's letter is not 'B'... then key 4's single value 2 went to it first and was overwritten.
        EXPECT_FLOAT_EQ(read->KeyAt(3).GetData(K::RightSlot), -18.0f);
        EXPECT_FLOAT_EQ(read->KeyAt(3).GetData(K::NextLeftSlot), 0.0f);
        // Key 4 (user, one value 2 for both sides: its right slot and key 3's next-left slot, which the
        // handle conversion then zeroes).
        EXPECT_EQ(read->KeyAt(4).GetTangentMode(), K::TangentUser);
        EXPECT_FLOAT_EQ(read->KeyAt(4).GetData(K::RightSlot), 2.0f);
        // Key 5, the last: made cubic automatic, then (after a user key) user with key 4's next-left slot (0)
        // as its right slot.
        EXPECT_EQ(read->KeyAt(5).GetTangentMode(), K::TangentUser);
        // The slot was never written by a 'T' key in a readable form; its three numbers are all 0,
        // and the conversion takes the slope from key 4.
        EXPECT_EQ(read->KeyAt(5).GetData(K::RightSlot), 0.0f);
    }
}

TEST(NFCurveStoreTest, LegacyConversionAroundTcbAndAutomaticKeys) {
    for (const CurveFormat& format : CurveFormats) {
        // TCB, linear, automatic ('R' 'a'), linear, linear at 0..4 s with values 0, 1, 3, 4, 8.
        OwnedCurve read = ReadCurve(Image(format, HandCurve(3999, 5, [](NZynFile& f) {
                                              // All keys are 1 s apart, so each secant is just the
                                              // difference of two values: 1, 2, 1 and 4. Version
                                              // 3999 is the highest number below the 4000 limit
                                              // and must still get the conversion.
                                              WriteTimeValue(f, 0, 0);
                                              f.FieldWriteC('T');
                                              for (int i = 0; i < 3; ++i) {
                                                  f.FieldWriteD(0.0);
                                              }
                                              WriteTimeValue(f, 1, 1);
                                              f.FieldWriteC('L');
                                              WriteTimeValue(f, 2, 3);
                                              f.FieldWriteC('R');
                                              f.FieldWriteC('a');
                                              WriteTimeValue(f, 3, 4);
                                              f.FieldWriteC('L');
                                              WriteTimeValue(f, 4, 8);
                                              f.FieldWriteC('L');
                                          })));
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->KeyGetCount(), 5) << format.name;
        // The linear key after the TCB key: broken user with its secant 2 on both sides.
        EXPECT_EQ(read->KeyAt(1).GetTangentMode(), K::TangentUserBroken);
        // The secant from key 1 to key 2 is (3 - 1) / 1 = 2. A straight segment has the same slope
        // at both ends, hence the same number in both slots.
        EXPECT_FLOAT_EQ(read->KeyAt(1).GetData(K::RightSlot), 2.0f);
        EXPECT_FLOAT_EQ(read->KeyAt(1).GetData(K::NextLeftSlot), 2.0f);
        // The automatic key before a linear one: user with its right derivative (mean of the secants 2 and 1)
        // and the linear key's slope 4.
        EXPECT_EQ(read->KeyAt(2).GetTangentMode(), K::TangentUser);
        EXPECT_FLOAT_EQ(read->KeyAt(2).GetData(K::RightSlot), 1.5f);
        // The slope 4 is the secant of the linear key's own segment, from value 4 at 3 s to value
        // 8 at 4 s.
        EXPECT_FLOAT_EQ(read->KeyAt(2).GetData(K::NextLeftSlot), 4.0f);
        EXPECT_EQ(read->KeyAt(3).GetInterpolation(), K::InterpolationLinear);
        EXPECT_EQ(read->KeyAt(4).GetTangentMode(), K::TangentAuto);

        // User ('R' with one value), TCB, linear, linear at 0..3 s with values 0, 2, 3, 7: the TCB key after
        // a user key becomes broken user with its TCB slopes.
        OwnedCurve tcb = ReadCurve(Image(format, HandCurve(1000, 4, [](NZynFile& f) {
                                             // The second curve has the secants 2, 1 and 4, and
                                             // the three TCB numbers are 0, so each TCB slope is
                                             // the plain mean of two neighbouring secants.
                                             WriteTimeValue(f, 0, 0);
                                             f.FieldWriteC('R');
                                             f.FieldWriteC('x');
                                             f.FieldWriteD(5.0);
                                             WriteTimeValue(f, 1, 2);
                                             f.FieldWriteC('T');
                                             for (int i = 0; i < 3; ++i) {
                                                 f.FieldWriteD(0.0);
                                             }
                                             WriteTimeValue(f, 2, 3);
                                             f.FieldWriteC('L');
                                             WriteTimeValue(f, 3, 7);
                                             f.FieldWriteC('L');
                                         })));
        ASSERT_NE(tcb, nullptr);
        ASSERT_EQ(tcb->KeyGetCount(), 4) << format.name;
        EXPECT_EQ(tcb->KeyAt(0).GetData(K::RightSlot), 5.0f);
        EXPECT_EQ(tcb->KeyAt(1).GetTangentMode(), K::TangentUserBroken);
        // The mean of the secants on both sides of the TCB key is (2 + 1) / 2 = 1.5. The slope
        // into the key after it is (1 + 4) / 2 = 2.5.
        EXPECT_FLOAT_EQ(tcb->KeyAt(1).GetData(K::RightSlot), 1.5f);
        EXPECT_FLOAT_EQ(tcb->KeyAt(1).GetData(K::NextLeftSlot), 2.5f);
        EXPECT_EQ(tcb->KeyAt(2).GetTangentMode(), K::TangentUserBroken);
        // The linear key behind the converted TCB key becomes a user key as well, with its secant
        // 7 - 3 = 4.
        EXPECT_FLOAT_EQ(tcb->KeyAt(2).GetData(K::RightSlot), 4.0f);
    }
}

TEST(NFCurveStoreTest, LegacyHandlesOfKeysOutOfOrderStayAsRead) {
    // The second key repeats the first one's time: no slope can be made of the handles (and the key goes).
    for (const CurveFormat& format : CurveFormats) {
        OwnedCurve read = ReadCurve(Image(format, HandCurve(3000, 3, [](NZynFile& f) {
                                              // The first two keys are 0 s apart, so turning their
                                              // handles into slopes would divide by 0. The third
                                              // key gives the remaining pair a proper segment of 1
                                              // s.
                                              for (double seconds : {1.0, 1.0, 2.0}) {
                                                  WriteTimeValue(f, seconds, 4);
                                                  f.FieldWriteC('B');
                                                  f.FieldWriteC('b');
                                                  f.FieldWriteD(5.0);
                                                  f.FieldWriteD(7.0);
                                              }
                                          })));
        ASSERT_NE(read, nullptr);
        // One of the two keys at 1 s is dropped, which leaves the keys at 1 and 2 s.
        ASSERT_EQ(read->KeyGetCount(), 2) << format.name;
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(std::isfinite(read->KeyAt(i).GetData(K::RightSlot))) << format.name;
            EXPECT_TRUE(std::isfinite(read->KeyAt(i).GetData(K::NextLeftSlot))) << format.name;
            // The time 1.5 s lies between the two remaining keys, so an infinite or undefined
            // slope would show up in the value.
            EXPECT_TRUE(std::isfinite(read->Evaluate(Seconds(1.5)))) << format.name;
        }
    }
}

TEST(NFCurveStoreTest, EveryLegacyCubicLetterReadsACubicKey) {
    // 5 interpolation letters times 5 tangent letters make 25 curves, each with a linear key in
    // front so that the left value has a key to go to.
    for (char letter : {'B', 'H', 'I', 'O', 'R'}) {
        for (char tangent : {'a', 'A', 'b', 'B', 'x'}) {
            OwnedCurve read = ReadCurve(Image(CurveFormats[0], HandCurve(3500, 2, [=](NZynFile& f) {
                                                  WriteTimeValue(f, 0, 1);
                                                  f.FieldWriteC('L');
                                                  WriteTimeValue(f, 1, 2);
                                                  f.FieldWriteC(letter);
                                                  f.FieldWriteC(tangent);
                                                  // The tangent letter decides how many numbers
                                                  // follow: none for 'a' and 'A', two for 'b' and 'B',
                                                  // and one for another letter such as 'x'.
                                                  if (tangent != 'a' && tangent != 'A') {
                                                      f.FieldWriteD(3.0);
                                                  }
                                                  if (tangent == 'b' || tangent == 'B') {
                                                      f.FieldWriteD(4.0);
                                                  }
                                              })));
            ASSERT_NE(read, nullptr);
            ASSERT_EQ(read->KeyGetCount(), 2) << letter << tangent;
            EXPECT_TRUE(read->KeyAt(1).IsCubic()) << letter << tangent;
        }
    }
}

TEST(NFCurveStoreTest, KeyVersion4000ReadsTheExtraDoubleAnd4002ReadsNoWeightPartForUserKeys) {
    for (const CurveFormat& format : CurveFormats) {
        OwnedCurve v4000 = ReadCurve(Image(format, HandCurve(4000, 2, [](NZynFile& f) {
                                               WriteTimeValue(f, 0, 1);
                                               f.FieldWriteC('U');
                                               f.FieldWriteC('a');
                                               // At version 4000 an 'a' key is followed by one
                                               // double, which goes into the key's own next-left
                                               // slot. The key stays automatic all the same.
                                               f.FieldWriteD(25.0);
                                               WriteTimeValue(f, 1, 2);
                                               f.FieldWriteC('U');
                                               f.FieldWriteC('a');
                                               f.FieldWriteD(0.0);
                                           })));
        ASSERT_NE(v4000, nullptr);
        ASSERT_EQ(v4000->KeyGetCount(), 2) << format.name;
        EXPECT_EQ(v4000->KeyAt(0).GetData(K::NextLeftSlot), 25.0f);
        EXPECT_EQ(v4000->KeyAt(0).GetTangentMode(), K::TangentAuto);

        // 4002: 's' and 'd' keys carry a weight part, version 4000 ones do not.
        for (int version : {4000, 4002}) {
            OwnedCurve read = ReadCurve(Image(format, HandCurve(version, 3, [version](NZynFile& f) {
                                                  WriteTimeValue(f, 0, 1);
                                                  f.FieldWriteC('U');
                                                  f.FieldWriteC('s');
                                                  f.FieldWriteD(1.0);
                                                  f.FieldWriteD(2.0);
                                                  if (version >= 4002) {
                                                      // The letter says how many weights follow: 'r' is
                                                      // followed by one for the right side, 'n' by none.
                                                      f.FieldWriteC('r');
                                                      f.FieldWriteD(0.25);
                                                  }
                                                  WriteTimeValue(f, 1, 2);
                                                  f.FieldWriteC('L');
                                                  WriteTimeValue(f, 2, 3);
                                                  f.FieldWriteC('U');
                                                  // A 'd' key has a single number, which lands in its
                                                  // next-left slot, and its mode is automatic.
                                                  f.FieldWriteC('d');
                                                  f.FieldWriteD(-3.0);
                                                  if (version >= 4002) {
                                                      f.FieldWriteC('n');
                                                  }
                                              })));
            ASSERT_NE(read, nullptr);
            ASSERT_EQ(read->KeyGetCount(), 3) << format.name << " " << version;
            EXPECT_EQ(read->KeyAt(0).GetTangentMode(), K::TangentUser);
            EXPECT_EQ(read->KeyAt(0).GetData(K::RightSlot), 1.0f);
            EXPECT_EQ(read->KeyAt(2).GetTangentMode(), K::TangentAuto);
            EXPECT_EQ(read->KeyAt(2).GetData(K::NextLeftSlot), -3.0f);
            EXPECT_EQ(read->KeyAt(0).GetWeightedMode(), version >= 4002 ? K::WeightedRight : 0);
            EXPECT_EQ(read->KeyAt(1).GetInterpolation(), K::InterpolationLinear);
        }
    }
}

TEST(NFCurveStoreTest, BinaryReaderSkipsValuesBeforeTheTime) {
    // The integer and the double after the first key belong to no key. The reader has to move on
    // to the next value of the time type, which it can do in the binary form because each value
    // there carries its type.
    Bytes image = Image(CurveFormats[0], HandCurve(4004, 2, [](NZynFile& f) {
                            WriteTimeValue(f, 0, 1);
                            f.FieldWriteC('L');
                            f.FieldWriteI(77);
                            f.FieldWriteD(3.0);
                            WriteTimeValue(f, 1, 2);
                            f.FieldWriteC('L');
                        }));
    OwnedCurve read = ReadCurve(image);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->KeyGetCount(), 2);
    EXPECT_EQ(read->KeyAt(1).GetTime(), Seconds(1));
    // The value must be 2 and not the stray 3, which shows that reading resumed at the time and
    // not at a number before it.
    EXPECT_EQ(read->KeyAt(1).GetValue(), 2.0f);
}

// Keys as the rejection tests write them: time, value, letter ('L'), or a damaged form.
struct HandKey {
    double seconds;
    float value;
    enum Damage { None, UnknownLetter, IntegerValue, IntegerTime } damage = None;
};

void WriteHandKey(NZynFile& f, const HandKey& key) {
    // The damaged forms keep the number of values at three and change only a type or a letter, so
    // the keys that follow stay in their places.
    if (key.damage == HandKey::IntegerTime) {
        f.FieldWriteI(static_cast<int>(key.seconds));
    } else {
        f.FieldWriteT(Seconds(key.seconds));
    }
    if (key.damage == HandKey::IntegerValue) {
        f.FieldWriteI(static_cast<int>(key.value));
    } else {
        f.FieldWriteD(key.value);
    }
    f.FieldWriteC(key.damage == HandKey::UnknownLetter ? 'X' : 'L');
}

// A rejected key must vanish without taking its neighbours or the default value along. Each case
// lists the keys written and the times that must be left.
TEST(NFCurveStoreTest, RejectedKeysGoAsOneByOneRemovalWould) {
    struct Case {
        const char* name;
        std::vector<HandKey> keys;
        std::vector<double> kept;
        bool binaryOnly;
    };
    const std::vector<Case> cases = {
        {"equal times", {{0, 1}, {1, 2}, {1, 3}, {2, 4}}, {0, 1, 2}, false},
        {"falling times", {{0, 1}, {5, 2}, {3, 3}, {4, 4}, {6, 5}}, {0, 5, 6}, false},
        {"unknown letter", {{0, 1}, {1, 2, HandKey::UnknownLetter}, {2, 3}}, {0, 2}, false},
        {"integer value", {{0, 1}, {1, 2, HandKey::IntegerValue}, {2, 3}}, {0, 2}, true},
        {"integer time", {{0, 1}, {1, 2, HandKey::IntegerTime}, {2, 3}}, {0, 2}, true},
        {"all but the first", {{3, 1}, {2, 2, HandKey::UnknownLetter}, {1, 3}}, {3}, false},
        {"every key", {{1, 1, HandKey::UnknownLetter}, {2, 2, HandKey::UnknownLetter}}, {}, false},
    };
    for (const CurveFormat& format : CurveFormats) {
        for (const Case& c : cases) {
            // These cases depend on an integer being told apart from a time or a double by its
            // stored type, so they are run on the binary forms only.
            if (c.binaryOnly && !format.binary) {
                continue;
            }
            std::vector<HandKey> keys = c.keys;
            Bytes image = Image(format, HandCurve(
                                            4004, static_cast<int>(keys.size()),
                                            [keys](NZynFile& f) {
                                                for (const HandKey& key : keys) {
                                                    WriteHandKey(f, key);
                                                }
                                            },
                                            9.0f));
            OwnedCurve read = ReadCurve(image);
            ASSERT_NE(read, nullptr);
            std::string what = std::string(format.name) + ", " + c.name;
            ASSERT_EQ(read->KeyGetCount(), static_cast<int>(c.kept.size())) << what;
            for (std::size_t i = 0; i < c.kept.size(); ++i) {
                // Only the times are compared. The default of 9 is checked below even for the case
                // in which no key is left.
                EXPECT_EQ(read->KeyAt(static_cast<int>(i)).GetTime(), Seconds(c.kept[i])) << what;
            }
            ExpectKeysStrictlyOrdered(*read);
            EXPECT_EQ(read->GetValue(), 9.0f) << what;
        }
    }
}

TEST(NFCurveStoreTest, RejectedKeysLeaveTheTangentsOfAPlainRemoval) {
    // Cubic keys of every tangent kind with rejected keys among them: the curve read must equal the curve
    // with every key read and then the rejected ones removed one by one from the highest index.
    NFCurve full;
    BuildEveryKind(full);
    const int count = full.KeyGetCount();
    std::vector<bool> reject(count, false);
    // In the finished curve these are a constant key, three automatic ones in a row, a weighted
    // user key and the last key. The choice covers a single gap, a run of gaps and the end of the
    // curve, each with different neighbours.
    for (int i : {1, 3, 4, 5, 8, 12}) {
        reject[i] = true;
    }
    for (const CurveFormat& format : CurveFormats) {
        // The rejected keys get an unknown tangent letter after their own values, so that they are read
        // whole.
        Bytes image = Image(format, [&](NZynFile& f) {
            f.FieldWriteBegin("Default");
            f.FieldWriteD(0.0);
            f.FieldWriteEnd();
            f.FieldWriteBegin("KeyVer");
            f.FieldWriteI(4004);
            f.FieldWriteEnd();
            f.FieldWriteBegin("KeyCount");
            f.FieldWriteI(count);
            f.FieldWriteEnd();
            f.FieldWriteBegin("Key");
            for (int i = 0; i < count; ++i) {
                const NFCurveKey& key = full.KeyAt(i);
                f.FieldWriteT(key.GetTime());
                f.FieldWriteD(key.GetValue());
                if (reject[i]) {
                    // A rejected key consists of its time, its value and the letter 'X' in the
                    // place of the interpolation letter; no slots follow.
                    f.FieldWriteC('X');
                    continue;
                }
                if (key.IsCubic() && !key.IsCubicTCB()) {
                    f.FieldWriteC('U');
                    // Every key that is neither plain user nor broken user is written as 'q' with
                    // both slots. Such a key is expected back as broken automatic, which is why
                    // the comparison curve below changes the mode of its automatic keys.
                    f.FieldWriteC(key.GetTangentMode() == K::TangentUser         ? 's'
                                  : key.GetTangentMode() == K::TangentUserBroken ? 'b'
                                                                                 : 'q');
                    f.FieldWriteD(key.GetData(K::RightSlot));
                    f.FieldWriteD(key.GetData(K::NextLeftSlot));
                    // Weights are not written here, so the comparison curve has to set its keys
                    // back to unweighted with default weights.
                    f.FieldWriteC('n');
                } else if (key.IsCubicTCB()) {
                    f.FieldWriteC('U');
                    f.FieldWriteC('t');
                    f.FieldWriteD(key.GetRawData(K::Tension));
                    f.FieldWriteD(key.GetRawData(K::Continuity));
                    f.FieldWriteD(key.GetRawData(K::Bias));
                } else {
                    f.FieldWriteC(key.GetInterpolation() == K::InterpolationLinear ? 'L' : 'C');
                    if (key.GetInterpolation() == K::InterpolationConstant) {
                        // Key 0 is the only constant key that gets here, as key 1 is among the
                        // rejected ones.
                        f.FieldWriteC('s');
                    }
                }
            }
            f.FieldWriteEnd();
        });
        OwnedCurve read = ReadCurve(image);
        ASSERT_NE(read, nullptr);

        // The same keys with nothing rejected: the 'X' keys read as linear keys, then removed one by one.
        NFCurve plain;
        for (int i = 0; i < count; ++i) {
            NFCurveKey key = full.KeyAt(i);
            if (key.IsCubicAuto()) {
                key.SetTangentMode(K::TangentAutoBroken);
            }
            if (reject[i]) {
                // Key takes the time 0 here; the right one is set again after the key has been
                // copied into the curve.
                key = Key(0, key.GetValue(), 0);
            }
            // TCB keys were written without a weight part and are left as they are, so that their
            // three numbers are not touched.
            if (!key.IsCubicTCB()) {
                key.SetWeightedMode(0);
                key.SetData(K::RightWeight, K::DefaultWeight);
                key.SetData(K::NextLeftWeight, K::DefaultWeight);
            }
            // KeyAppend only makes room at the end of the curve. The assignment that follows
            // replaces the whole key, its time included, so the time must be set last.
            plain.KeyAppend(full.KeyAt(i).GetTime(), 0.0f);
            plain.KeyAt(i) = key;
            plain.KeyAt(i).SetTime(full.KeyAt(i).GetTime());
        }
        // Going from the highest index down keeps the remaining entries of reject in line with the
        // key positions, and it is the order that the reader's result must match.
        for (int i = count - 1; i >= 0; --i) {
            if (reject[i]) {
                plain.KeyRemove(i);
            }
        }
        ASSERT_EQ(read->KeyGetCount(), plain.KeyGetCount()) << format.name;
        for (int i = 0; i < plain.KeyGetCount(); ++i) {
            const NFCurveKey& a = read->KeyAt(i);
            const NFCurveKey& b = plain.KeyAt(i);
            // The comparison takes in flags, slots and weights, so any tangent that a removal
            // changes on a neighbouring key must be changed in the same way by the reader.
            EXPECT_TRUE(a.IsIdentical(b))
                << format.name << " key " << i << ": flags " << a.GetFlags() << " / " << b.GetFlags()
                << ", slots " << a.GetData(K::RightSlot) << " " << a.GetData(K::NextLeftSlot) << " / "
                << b.GetData(K::RightSlot) << " " << b.GetData(K::NextLeftSlot) << ", weights "
                << a.GetData(K::RightWeight) << " " << a.GetData(K::NextLeftWeight) << " / "
                << b.GetData(K::RightWeight) << " " << b.GetData(K::NextLeftWeight);
        }
    }
}

TEST(NFCurveStoreTest, KeyCountIsNotTrusted) {
    // The same two keys are used with a count that is too high and one that is too low.
    auto twoKeys = [](NZynFile& f) {
        WriteTimeValue(f, 0, 1);
        f.FieldWriteC('L');
        WriteTimeValue(f, 1, 2);
        f.FieldWriteC('L');
    };
    for (const CurveFormat& format : CurveFormats) {
        // Above the keys present: the missing ones are not made up.
        OwnedCurve above = ReadCurve(Image(format, HandCurve(4004, 1000000000, twoKeys, 3.0f)));
        ASSERT_NE(above, nullptr);
        EXPECT_EQ(above->KeyGetCount(), 2) << format.name;
        // A billion keys are announced and two exist, so the capacity shows whether storage
        // followed the announced number.
        EXPECT_LT(above->KeyGetCapacity(), 100000);
        // Below: only that many are read.
        OwnedCurve below = ReadCurve(Image(format, HandCurve(4004, 1, twoKeys, 3.0f)));
        ASSERT_NE(below, nullptr);
        EXPECT_EQ(below->KeyGetCount(), 1) << format.name;
        // "Key" missing: no keys, the default stays.
        OwnedCurve missing = ReadCurve(Image(format, HandCurve(4004, 5, nullptr, 3.0f)));
        ASSERT_NE(missing, nullptr);
        EXPECT_EQ(missing->KeyGetCount(), 0) << format.name;
        EXPECT_EQ(missing->GetValue(), 3.0f);
    }
}

// A huge "KeyCount" over a long "Key" of values that make no key: storage is taken only for the keys really
// read, so the curve holds at most about ten times the bytes of the file (each value of the list made a key
// of about 41 bytes before).
TEST(NFCurveStoreTest, AHugeKeyCountTakesStorageOnlyForKeysRead) {
    const int values = 30000;
    // The cost of one key includes its share of the unused bytes in a block, as the block size is
    // divided by the keys that fit into it.
    const double bytesPerKey = double(NFCurve::BlockBytes) / NFCurve::KeysPerBlock;
    struct Case {
        const char* name;
        std::function<void(NZynFile&)> write;
    };
    // The first list has 30,000 doubles and no time at all. The second has 15,000 pairs that begin
    // like a key and then break off, with a letter where the value should be.
    const Case cases[] = {
        {"zero doubles",
         [&](NZynFile& f) {
             for (int i = 0; i < values; ++i) {
                 f.FieldWriteD(0.0);
             }
         }},
        {"one letter after each time",
         [&](NZynFile& f) {
             for (int i = 0; i < values / 2; ++i) {
                 f.FieldWriteT(Seconds(0));
                 f.FieldWriteC('Q');
             }
         }},
    };
    for (const CurveFormat& format : CurveFormats) {
        for (const Case& c : cases) {
            const Bytes image = Image(format, HandCurve(4004, 1000000000, c.write));
            OwnedCurve curve = ReadCurve(image);
            ASSERT_NE(curve, nullptr) << format.name << ", " << c.name;
            const double held = curve->KeyGetCapacity() * bytesPerKey;
            // The limit is tied to the size of the image, because the announced count says nothing
            // about the data. It is computed for each form, since the same values take up
            // different numbers of bytes.
            EXPECT_LE(held, 10.0 * double(image.size()))
                << format.name << ", " << c.name << ": " << curve->KeyGetCapacity() << " keys of storage for "
                << image.size() << " bytes";
            EXPECT_LE(curve->KeyGetCount(), 1) << format.name << ", " << c.name;
        }
    }
}

TEST(NFCurveStoreTest, DoublesBeyondTheSingleRangeNarrowAsTheHardwareRounds) {
    struct Case {
        double stored;
        float read;
    };
    // 1e300 is far outside the range of a float and becomes infinite. 3.4028235e38 is slightly
    // more than FLT_MAX, but less than half a step away from it, so rounding to nearest gives
    // FLT_MAX. 2.5 is exact in both types.
    const Case cases[] = {
        {1e300, HUGE_VALF},        {-1e300, -HUGE_VALF}, {3.4028235e38, FLT_MAX},
        {-3.4028235e38, -FLT_MAX}, {2.5, 2.5f},
    };
    for (const CurveFormat& format : CurveFormats) {
        for (const Case& c : cases) {
            // "Default" alone is enough for a curve to be read, so the test needs no keys.
            Bytes image = Image(format, [&](NZynFile& f) {
                f.FieldWriteBegin("Default");
                f.FieldWriteD(c.stored);
                f.FieldWriteEnd();
            });
            OwnedCurve curve = ReadCurve(image);
            ASSERT_NE(curve, nullptr) << format.name;
            EXPECT_EQ(curve->GetValue(), c.read) << format.name << " " << c.stored;
        }
    }
}

TEST(NFCurveStoreTest, RetrieveIfPresentAndCreateFromFileNeedDefault) {
    Bytes image = Image(CurveFormats[0], [](NZynFile& f) {
        f.FieldWriteBegin("Other");
        f.FieldWriteI(1);
        f.FieldWriteEnd();
    });
    NZynFile file;
    ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr));
    NFCurve curve;
    // Without "Default" the call returns 1 and the file still opens normally, which separates a
    // missing curve from a damaged file.
    EXPECT_EQ(curve.RetrieveIfPresent(file, false, false), 1);
    EXPECT_EQ(NFCurve::CreateFromFile(file, false, false), nullptr);

    NFCurve source;
    AddKeys(source, {{0, 1}, {1, 2}});
    Bytes stored = Image(CurveFormats[0], [&](NZynFile& f) { source.Store(f, false, false); });
    NZynFile again;
    ASSERT_TRUE(again.OpenMemory(stored.data(), static_cast<int64_t>(stored.size()), false, true, nullptr));
    NFCurve target;
    AddKeys(target, {{5, 5}, {6, 6}, {7, 7}});
    // The overload with a target fills the given curve and returns the same pointer, so the result
    // must not be owned a second time.
    EXPECT_EQ(NFCurve::CreateFromFile(again, &target, false, false), &target);
    // Two keys and not five: the three keys the target held before are replaced, not added to.
    EXPECT_EQ(target.KeyGetCount(), 2);
}

TEST(NFCurveStoreTest, EveryPrefixOfACurveImageReads) {
    NFCurve curve;
    BuildEveryKind(curve);
    curve.SetPreExtrapolation(NFCurve::ExtrapolationRepetition);
    curve.SetPreExtrapolationCount(2);
    for (const CurveFormat& format : {CurveFormats[0], CurveFormats[2]}) {
        // Each image holds two curves, the current form and then the legacy form, so a cut can
        // fall inside either one while the first may still be whole.
        Bytes image = Image(format, [&](NZynFile& f) {
            curve.Store(f, false, true);
            curve.Store(f, false, true, true);
        });
        // Starts with the empty image and ends with the full one, so each byte position is a cut
        // once. What is checked is that a curve read from a damaged file is still consistent, not
        // which keys it has.
        for (std::size_t size = 0; size <= image.size(); ++size) {
            // Each prefix is a buffer of its own and of its exact size, so a read past the cut
            // leaves the buffer instead of finding the rest of the image. It is declared before
            // the file, so the bytes outlive the file object.
            Bytes prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
            NZynFile file;
            if (!file.OpenMemory(prefix.data(), static_cast<int64_t>(prefix.size()), false, true, nullptr)) {
                continue;
            }
            // Each call goes on to the next "Default" at the top level. A null result ends the
            // loop, either because both curves are read or because the cut took the next one away.
            while (OwnedCurve read = OwnedCurve(NFCurve::CreateFromFile(file, false, true))) {
                ExpectKeysStrictlyOrdered(*read);
                EXPECT_TRUE(read->IsStorageValid());
            }
        }
    }
}

// Writes the seed corpus of the curve fuzz target into the folder named by ZYN_FCURVE_CORPUS_DIR (nothing
// without it): raw file images holding curves of every kind, in every file form and key version.
TEST(NFCurveStoreTest, FuzzCorpusImages) {
    // Without the variable the test still builds each image and reads the first curve from it;
    // only the writing of files is skipped.
    const char* folder = std::getenv("ZYN_FCURVE_CORPUS_DIR");
    NFCurve every;
    BuildEveryKind(every);
    every.SetPreExtrapolation(NFCurve::ExtrapolationMirrorRepetition);
    every.SetPreExtrapolationCount(2);
    every.SetPostExtrapolation(NFCurve::ExtrapolationKeepSlope);
    every.SetPostExtrapolationCount(-1);
    // One image holds five curves in a row: the current form, the legacy form, a default-only
    // curve, one without a key version and one of version 4000.
    auto curves = [&](NZynFile& f) {
        every.Store(f, false, true);
        every.Store(f, false, true, true);
        every.Store(f, true, false);
        HandCurve(0, 3, [](NZynFile& g) {
            for (int i = 0; i < 3; ++i) {
                WriteTimeValue(g, i, i);
                // Takes the letters L, B and T for the keys 0, 1 and 2. Each key gets the same
                // letter 'b' and three numbers, whether or not its own letter uses them all.
                g.FieldWriteC("LBT"[i]);
                g.FieldWriteC('b');
                g.FieldWriteD(1.0);
                g.FieldWriteD(2.0);
                g.FieldWriteD(3.0);
            }
        })(f);
        HandCurve(4000, 2, [](NZynFile& g) {
            WriteTimeValue(g, 0, 1);
            g.FieldWriteC('U');
            g.FieldWriteC('a');
            g.FieldWriteD(5.0);
            // The second key has the same time as the first, so the corpus also holds a key that
            // is rejected for its time.
            WriteTimeValue(g, 0, 2);
            g.FieldWriteC('U');
            g.FieldWriteC('d');
            g.FieldWriteD(1.0);
        })(f);
    };
    int written = 0;
    for (const CurveFormat& format : CurveFormats) {
        Bytes image = Image(format, curves);
        ASSERT_FALSE(image.empty());
        // Checks that each image can be read before it is written out; ReadCurve looks at the
        // first of the five curves only.
        OwnedCurve read = ReadCurve(image);
        ASSERT_NE(read, nullptr) << format.name;
        if (folder == nullptr) {
            continue;
        }
        std::string name = std::string(folder) + "/" + format.name;
        // The names in the table contain spaces, so "binary big-endian 6000" becomes
        // "binary-big-endian-6000".
        for (char& c : name) {
            c = c == ' ' ? '-' : c;
        }
        // The folder must exist already, because opening a file for writing does not create it;
        // the test then stops at the check below. The 'b' keeps the bytes unchanged on platforms
        // that translate line ends.
        std::FILE* out = std::fopen(name.c_str(), "wb");
        ASSERT_NE(out, nullptr) << name;
        EXPECT_EQ(std::fwrite(image.data(), 1, image.size(), out), image.size());
        std::fclose(out);
        ++written;
    }
    if (folder != nullptr) {
        // With a folder given, there must be one file for each of the six forms.
        EXPECT_EQ(written, static_cast<int>(std::size(CurveFormats)));
    }
}
