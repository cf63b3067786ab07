// Tests of the scene reader's attribute readers on hand-built model blocks in both layouts: the attribute
// table by "Type", skeleton and marker fields (the older colour channels too), lights, cameras (both
// "Version" fields of a version-5 model block, the format and film tables), and the version-5 limits and
// pivots.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "attributes/camera.h"
#include "attributes/cameraswitcher.h"
#include "attributes/light.h"
#include "attributes/marker.h"
#include "attributes/null.h"
#include "attributes/skeleton.h"
#include "scenefilebuilder.h"

namespace {

// Reads an image of model blocks (version 5 without "Definitions" at 5.8.0, else version 6) into the
// holder's scene with every flag on, or with the flags given.
void ReadModels(SceneHolder& holder, bool legacy, const std::function<void(NZynFile&)>& models,
                const std::vector<int>& flagsOff = {}) {
    // The bytes are held in a local declared before the reader, so they stay alive through the
    // read and until the reader is destroyed. Keep that order when changing this helper.
    Bytes image = BinaryImage(
        [&](NZynFile& file) {
            // In version 6 the models sit inside "Objects", between "Definitions" and
            // "Connections"; in version 5 they are written at the top level of the file, so the
            // same callback runs with a different block around it.
            if (!legacy) {
                Block(file, "Definitions", {},
                      [&] { Block(file, "ObjectType", {std::string("Model")}, [] {}); });
                Block(file, "Objects", {}, [&] { models(file); });
                Block(file, "Connections", {}, [] {});
            } else {
                models(file);
            }
        },
        false, legacy ? 5800 : 6000);
    NReaderZyn reader(&holder.manager, nullptr);
    // A failed ASSERT here returns from this helper alone: the calling test goes on and looks for
    // its models in a scene that was not read, so the first failure reported is the one to look
    // at.
    ASSERT_TRUE(reader.FileOpenMemory(image.data(), image.size()));
    auto options = AllFlagsOptions(nullptr);
    // The flags to clear are applied after all have been set and before Read gets the options, so
    // a test names just what it wants off.
    for (int flag : flagsOff) {
        options->SetFlag(flag, false);
    }
    ASSERT_TRUE(reader.Read(holder.scene, options.get()));
}

// Writes one model block, with the body's fields inside it. Despite the name, the result need not
// be a null: in version 6 "Null" is merely the second value on the block's line, and the attribute
// follows from the "Type" field the body writes. Version 5 has no second value, which is why the
// layout must be passed in and must match the one given to ReadModels.
void NullModel(NZynFile& file, bool legacy, const std::string& name, const std::function<void()>& body) {
    if (legacy) {
        Block(file, "Model", {"Model::" + name}, body);
    } else {
        Block(file, "Model", {"Model::" + name, std::string("Null")}, body);
    }
}

// Writes one model for each row of the table into a single file, reads it back and compares
// attribute class and kind, once for each layout. The expectations are the same for both, so a
// difference between the version-5 and version-6 readers shows up as a failure in one layout.
TEST(ReaderZynAttributes, TypeChoosesTheAttributeInBothLayouts) {
    struct Case {
        // A null pointer means that no "Type" field is written at all, which is a different case
        // from a type the reader doesn't know.
        const char* type;
        // -1 stands for a model that must end up without an attribute.
        int attribute;
        // The marker or skeleton type expected, -1 where the attribute has no such number and the
        // kind is not compared.
        int kind;
    };
    // The last two rows pin down exact matching: "Limb " with a trailing space and "null" in lower
    // case give no attribute, neither the one they resemble nor the mesh that a missing "Type"
    // gives in the first row.
    const Case cases[] = {{nullptr, AttributeTypeMesh, -1},
                          {"Null", AttributeTypeNull, -1},
                          {"Marker", AttributeTypeMarker, 0},
                          {"OpticalMarker", AttributeTypeMarker, 1},
                          {"IKEffector", AttributeTypeMarker, 2},
                          {"FKEffector", AttributeTypeMarker, 3},
                          {"Root", AttributeTypeSkeleton, 0},
                          {"Limb", AttributeTypeSkeleton, 1},
                          {"LimbNode", AttributeTypeSkeleton, 2},
                          {"Effector", AttributeTypeSkeleton, 3},
                          {"Nurb", AttributeTypeNurb, -1},
                          {"Patch", AttributeTypePatch, -1},
                          {"Light", AttributeTypeLight, -1},
                          {"Camera", AttributeTypeCamera, -1},
                          {"Optical", AttributeTypeOpticalReference, -1},
                          {"CameraSwitcher", AttributeTypeCameraSwitcher, -1},
                          {"Limb ", -1, -1},
                          {"null", -1, -1}};
    for (bool legacy : {false, true}) {
        // A new scene for each layout: both passes use the names m0, m1 and so on, and models left
        // from the first pass could be found in the second.
        SceneHolder holder;
        ReadModels(holder, legacy, [&](NZynFile& file) {
            for (size_t i = 0; i < std::size(cases); ++i) {
                NullModel(file, legacy, "m" + std::to_string(i), [&] {
                    if (cases[i].type != nullptr) {
                        Field(file, "Type", {std::string(cases[i].type)});
                    }
                });
            }
        });
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            // The row's index is the link between the written model and its expectation, so rows
            // can be added or moved without other changes.
            NZynNode* node = FindModel(holder, ("m" + std::to_string(i)).c_str());
            ASSERT_NE(node, nullptr);
            NZynNodeAttribute* attribute = node->GetNodeAttribute();
            // A missing attribute is turned into -1 before the comparison, so rows that expect
            // none go through the same check without a null pointer being followed.
            EXPECT_EQ(attribute != nullptr ? attribute->GetAttributeType() : -1, c.attribute)
                << (c.type != nullptr ? c.type : "(none)") << (legacy ? " v5" : " v6");
            // If the attribute is of another class the cast gives null and the kind is skipped;
            // the comparison above has already reported that case.
            if (auto* marker = dynamic_cast<NZynMarker*>(attribute)) {
                EXPECT_EQ(marker->GetMarkerType(), c.kind) << c.type;
            }
            if (auto* skeleton = dynamic_cast<NZynSkeleton*>(attribute)) {
                EXPECT_EQ(skeleton->GetSkeletonType(), c.kind) << c.type;
            }
        }
    }
}

// A version-6 model without "Type" is a mesh, except an optical reference written before these carried a
// "Type": its object names the type "Optical". A camera switcher takes its camera number.
TEST(ReaderZynAttributes, Version6ModelsWithoutTypeAndCameraSwitchers) {
    struct Case {
        // The second value on the model block's line. Of the values tried without a "Type",
        // "Optical" alone changes the result; even "Null" still gives a mesh.
        const char* objectType;
        const char* type;
        int attribute;
    };
    const Case cases[] = {
        {"Optical", nullptr, AttributeTypeOpticalReference},
        {"Mesh", nullptr, AttributeTypeMesh},
        {"", nullptr, AttributeTypeMesh},
        {"Null", nullptr, AttributeTypeMesh},
        {"", "CameraSwitcher", AttributeTypeCameraSwitcher},
        {"Optical", "Optical", AttributeTypeOpticalReference},
    };
    SceneHolder holder;
    ReadModels(holder, false, [&](NZynFile& file) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            // The block is written directly because NullModel would fix the second value to
            // "Null", and that value is what varies here.
            Block(file, "Model", {"Model::m" + std::to_string(i), std::string(cases[i].objectType)}, [&] {
                if (cases[i].type != nullptr) {
                    Field(file, "Type", {std::string(cases[i].type)});
                    // Written for each row that has a "Type", so the optical reference gets one
                    // too; its expected attribute stays the same.
                    Field(file, "CameraId", {3});
                }
            });
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        NZynNode* node = FindModel(holder, ("m" + std::to_string(i)).c_str());
        ASSERT_NE(node, nullptr);
        // This ends the whole test, not just the row, since the next line follows the pointer; the
        // trace above names the row that stopped it.
        ASSERT_NE(node->GetNodeAttribute(), nullptr);
        EXPECT_EQ(node->GetNodeAttribute()->GetAttributeType(), cases[i].attribute);
        if (auto* switcher = dynamic_cast<NZynCameraSwitcher*>(node->GetNodeAttribute())) {
            EXPECT_EQ(switcher->GetDefaultCameraIndex(), 3);
        }
    }
}

// One version-5 file holds a model for each kind of field, and all checks follow after a single
// read. Some fields stand directly in the model block and others in its "Properties" block, and
// the two places must both be read.
TEST(ReaderZynAttributes, SkeletonMarkerNullAndLightFields) {
    SceneHolder holder;
    ReadModels(holder, true, [](NZynFile& file) {
        NullModel(file, true, "limbnode", [&] {
            Field(file, "Type", {std::string("LimbNode")});
            Field(file, "Size", {1.5});
        });
        NullModel(file, true, "limb", [&] {
            Field(file, "Type", {std::string("Limb")});
            Field(file, "LimbLength", {4.0});
            Block(file, "Properties", {}, [&] {
                Field(file, "Size", {2.5});
                Field(file, "Color", {0.25, 0.5, 0.75});
            });
        });
        NullModel(file, true, "null", [&] {
            Field(file, "Type", {std::string("Null")});
            Block(file, "Properties", {}, [&] { Field(file, "Size", {7.0}); });
        });
        NullModel(file, true, "marker", [&] {
            Field(file, "Type", {std::string("Marker")});
            Block(file, "Properties", {}, [&] {
                Field(file, "Look", {3});
                Field(file, "Color", {0.1, 0.2, 0.3});
                Field(file, "ShowLabel", {1});
            });
        });
        NullModel(file, true, "oldmarker", [&] {
            Field(file, "Type", {std::string("Marker")});
            // A channel that is not the colour comes first, so the reader has to pick "Color" by
            // its name and not take the first "Channel" block.
            Block(file, "Channel", {std::string("Visibility")}, [&] { Field(file, "Default", {1.0}); });
            // The nested channels are X, W and Z, with no Y: X must land in component 0 and Z in
            // component 2, and the lack of Y must not stop the others from being read.
            Block(file, "Channel", {std::string("Color")}, [&] {
                Block(file, "Channel", {std::string("X")}, [&] { Field(file, "Default", {0.5}); });
                Block(file, "Channel", {std::string("W")}, [&] { Field(file, "Default", {0.9}); });
                Block(file, "Channel", {std::string("Z")}, [&] { Field(file, "Default", {0.25}); });
            });
        });
        NullModel(file, true, "effector", [&] {
            Field(file, "Type", {std::string("IKEffector")});
            Field(file, "IKReachTranslation", {40.0});
        });
        NullModel(file, true, "light", [&] {
            Field(file, "Type", {std::string("Light")});
            Field(file, "LightTypeVersion", {202});
            Field(file, "LightType", {2});
            Field(file, "CastLight", {0});
            Field(file, "Intensity", {80.0});
        });
    });
    auto* limbNode = dynamic_cast<NZynSkeleton*>(FindModel(holder, "limbnode")->GetNodeAttribute());
    ASSERT_NE(limbNode, nullptr);
    // The limb node's "Size" of 1.5, written directly in the model block, is expected times 100,
    // as 150.0. The sizes written inside "Properties", 2.5 and 7.0 below, come back unchanged.
    EXPECT_DOUBLE_EQ(limbNode->GetSize(), 150.0);
    auto* limb = dynamic_cast<NZynSkeleton*>(FindModel(holder, "limb")->GetNodeAttribute());
    ASSERT_NE(limb, nullptr);
    EXPECT_DOUBLE_EQ(limb->GetLimbLength(), 4.0);
    EXPECT_DOUBLE_EQ(limb->GetSize(), 2.5);
    auto* null = dynamic_cast<NZynNull*>(FindModel(holder, "null")->GetNodeAttribute());
    ASSERT_NE(null, nullptr);
    EXPECT_DOUBLE_EQ(null->GetSize(), 7.0);
    auto* marker = dynamic_cast<NZynMarker*>(FindModel(holder, "marker")->GetNodeAttribute());
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->GetLook(), 3);
    EXPECT_TRUE(marker->GetShowLabel());
    // 0.2 has no exact binary form, so this also fails if the colour is narrowed to float on its
    // way from the file to the marker.
    EXPECT_DOUBLE_EQ(marker->GetColor()[1], 0.2);
    NZynNode* oldNode = FindModel(holder, "oldmarker");
    auto* old = dynamic_cast<NZynMarker*>(oldNode->GetNodeAttribute());
    ASSERT_NE(old, nullptr);
    EXPECT_DOUBLE_EQ(old->GetColor()[0], 0.5);
    EXPECT_DOUBLE_EQ(old->GetColor()[2], 0.25);
    auto* effector = dynamic_cast<NZynMarker*>(FindModel(holder, "effector")->GetNodeAttribute());
    ASSERT_NE(effector, nullptr);
    // The check is that reading the field leaves the property on the marker; its value is not
    // compared.
    ASSERT_NE(effector->GetProperties()->FindProperty(NZynMarker::ChannelIKReachTranslation), nullptr);
    auto* light = dynamic_cast<NZynLight*>(FindModel(holder, "light")->GetNodeAttribute());
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetLightType(), 2);
    EXPECT_FALSE(light->GetCastLight());
}

TEST(ReaderZynAttributes, Version5CameraReadsTheLastVersionAndItsTables) {
    SceneHolder holder;
    ReadModels(holder, true, [](NZynFile& file) {
        NullModel(file, true, "cam", [&] {
            // This "Version" stands before "Type" and the second one after it, so a lookup by name
            // that stops at the first match would get 194 instead of 220.
            Field(file, "Version", {194});
            Field(file, "Type", {std::string("Camera")});
            Field(file, "Version", {220});
            Field(file, "Position", {5.0, 6.0, 7.0});
            Field(file, "FormatName", {std::string("NTSC")});
            Field(file, "Aperture", {30.0});
            Field(file, "FocalLength", {50.0});
            Field(file, "BackgroundTexture", {std::string("old.tif")});
            // Both a texture and a media name are written, with different values, so the check on
            // the media name shows which field it was taken from.
            Field(file, "Media", {std::string("bg.avi")});
        });
        NullModel(file, true, "old", [&] {
            Field(file, "Type", {std::string("Camera")});
            Field(file, "Version", {150});
            Field(file, "FormatName", {std::string("ntsc")});
            Field(file, "ApertureFormat", {std::string("Imax")});
            Field(file, "BackgroundTexture", {std::string("first.tif")});
            // Written after "BackgroundTexture" with another name: for this camera of version 150
            // the background file name must come from here.
            Field(file, "VideoClipTexture", {std::string("second.tif")});
        });
    });
    NZynNode* node = FindModel(holder, "cam");
    auto* camera = dynamic_cast<NZynCamera*>(node->GetNodeAttribute());
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->GetBackgroundMediaName(), "bg.avi");
    EXPECT_DOUBLE_EQ(camera->GetFocalLength(), 50.0);
    EXPECT_EQ(camera->GetCameraFormat(), 2);
    EXPECT_EQ(camera->GetApertureFormat(), 4) << "no \"ApertureFormat\" gives 4";
    // The model wrote a "Position" of 5, 6, 7; if it leaked into the node's translation, the first
    // component would be 5 and not 0.
    NZynVector4 translation;
    node->GetDefaultT(translation);
    EXPECT_EQ(translation[0], 0.0) << "a camera's position does nothing inside a model block";
    auto* old = dynamic_cast<NZynCamera*>(FindModel(holder, "old")->GetNodeAttribute());
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->GetCameraFormat(), 0) << "keywords compare exactly";
    EXPECT_EQ(old->GetApertureFormat(), 11);
    EXPECT_STREQ(old->GetBackgroundFileName(), "second.tif");
}

// "CameraAndLens": each value goes to its camera setting by position; a block without "UseOverSamplingTime"
// keeps the camera's 1 (real-time depth of field and antialiasing off); without the block nothing changes.
TEST(ReaderZynAttributes, Version5CameraAndLensValuesByPosition) {
    SceneHolder holder;
    ReadModels(holder, true, [](NZynFile& file) {
        NullModel(file, true, "full", [&] {
            Field(file, "Type", {std::string("Camera")});
            Block(file, "CameraAndLens", {}, [&] {
                // By position these are the depth-of-field switch, the focus source, the focus
                // angle and the focus distance, as the getters below read them back.
                Field(file, "DepthOfField", {1, 1, 3.5, 250.0});
                Field(file, "Antialiasing", {1, 2, 0.75});
                // Sampling count 9, sampling type 3, then the accumulation buffer switch.
                Field(file, "OverSampling", {9, 3, 1});
                Field(file, "UseOverSamplingTime", {0});
            });
        });
        NullModel(file, true, "partial", [&] {
            Field(file, "Type", {std::string("Camera")});
            // Two of the three values are given: the switch and the method must be taken, while
            // the absent intensity must not turn into a zero or stop the read.
            Block(file, "CameraAndLens", {}, [&] { Field(file, "Antialiasing", {0, 4}); });
        });
        // This camera has no "CameraAndLens" block and serves as the baseline, so the checks on
        // "partial" compare with the camera's real defaults and need no numbers copied into the
        // test.
        NullModel(file, true, "none", [&] { Field(file, "Type", {std::string("Camera")}); });
    });
    auto cameraOf = [&](const char* name) {
        return dynamic_cast<NZynCamera*>(FindModel(holder, name)->GetNodeAttribute());
    };
    NZynCamera* full = cameraOf("full");
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->GetUseDepthOfField());
    EXPECT_EQ(full->GetFocusSource(), 1);
    // Plain equality is enough for these values: 3.5, 250 and 0.75 are exact in binary, even as
    // floats.
    EXPECT_EQ(full->GetFocusAngle(), 3.5);
    EXPECT_EQ(full->GetFocusDistance(), 250.0);
    EXPECT_TRUE(full->GetUseAntialiasing());
    EXPECT_EQ(full->GetAntialiasingMethod(), 2);
    EXPECT_EQ(full->GetAntialiasingIntensity(), 0.75);
    EXPECT_EQ(full->GetFrameSamplingCount(), 9);
    EXPECT_EQ(full->GetFrameSamplingType(), 3);
    EXPECT_TRUE(full->GetUseAccumulationBuffer());
    EXPECT_EQ(full->GetUseOverSamplingTime(), 0);

    NZynCamera* untouched = cameraOf("none");
    NZynCamera* partial = cameraOf("partial");
    ASSERT_NE(untouched, nullptr);
    ASSERT_NE(partial, nullptr);
    EXPECT_FALSE(partial->GetUseAntialiasing());
    EXPECT_EQ(partial->GetAntialiasingMethod(), 4);
    // The missing third value and the other fields keep the camera's own settings.
    EXPECT_EQ(partial->GetAntialiasingIntensity(), untouched->GetAntialiasingIntensity());
    EXPECT_EQ(partial->GetFocusDistance(), untouched->GetFocusDistance());
    EXPECT_EQ(partial->GetFrameSamplingType(), untouched->GetFrameSamplingType());
    EXPECT_EQ(partial->GetUseOverSamplingTime(), 1);
}

// The same file is read with the older pivots option on and then off. The limits must come out the
// same both times, while the pivots must stay at zero when the option is off.
TEST(ReaderZynAttributes, Version5LimitsAndPivots) {
    for (bool pivots : {true, false}) {
        SceneHolder holder;
        std::vector<int> off;
        if (!pivots) {
            off.push_back(NStreamOptionsZyn::OlderPivotsFlag);
        }
        ReadModels(
            holder, true,
            [](NZynFile& file) {
                // An empty "Limits" block must leave the defaults in place: automatic on and
                // enabled off for translation, rotation and scaling.
                NullModel(file, true, "auto", [&] { Block(file, "Limits", {}, [] {}); });
                NullModel(file, true, "mixed", [&] {
                    Block(file, "Limits", {}, [&] {
                        // The first letter of a limit's name picks the transform, T, R or S for
                        // index 0, 1 or 2, and a second letter the axis. So "TXMin" is read back
                        // as GetMin(0)[0] and "SZMax" as GetMax(2)[2].
                        Field(file, "TAuto", {0});
                        Field(file, "REnable", {1});
                        Field(file, "TXMin", {-1.0});
                        Field(file, "SZMax", {3.0});
                        Field(file, "RType", {0});
                        Field(file, "AxisLen", {2.0});
                    });
                    Block(file, "Pivots", {}, [&] {
                        Field(file, "Version", {100});
                        // "Package" fills pivot set 0 and "File" set 1: the rotation pivot's 2.0
                        // is looked up in set 0 and the scaling pivot's 6.0 in set 1.
                        Block(file, "Package", {}, [&] {
                            Field(file, "PivotEnabled", {0});
                            Field(file, "RotationPivot", {1.0, 2.0, 3.0});
                        });
                        Block(file, "File", {}, [&] { Field(file, "ScalingPivot", {4.0, 5.0, 6.0}); });
                    });
                });
            },
            off);
        NZynNodeLimits* automatic = FindModel(holder, "auto")->GetLimits();
        for (int type = 0; type < 3; ++type) {
            EXPECT_TRUE(automatic->GetAuto(type));
            EXPECT_FALSE(automatic->GetEnable(type));
        }
        // Scaling rests at 1, not 0, so a default cleared to zero for all three transforms would
        // fail here.
        EXPECT_EQ(automatic->GetDefault(2)[0], 1.0);
        NZynNode* mixed = FindModel(holder, "mixed");
        NZynNodeLimits* limits = mixed->GetLimits();
        EXPECT_FALSE(limits->GetAuto(0));
        EXPECT_TRUE(limits->GetEnable(1));
        EXPECT_EQ(limits->GetMin(0)[0], -1.0);
        EXPECT_EQ(limits->GetMin(0)[3], 0.0);
        EXPECT_EQ(limits->GetMax(2)[2], 3.0);
        // "SZMax" set the Z component alone; X must keep the scaling default of 1.
        EXPECT_EQ(limits->GetMax(2)[0], 1.0);
        EXPECT_DOUBLE_EQ(limits->GetAxisLength(), 2.0);
        // Starts at a value that is neither 0 nor 1, so a call that leaves it unset can't pass the
        // check below.
        int state = -1;
        mixed->GetPivotState(0, state);
        EXPECT_EQ(mixed->GetRotationPivot(0)[1], pivots ? 2.0 : 0.0);
        EXPECT_EQ(mixed->GetScalingPivot(1)[2], pivots ? 6.0 : 0.0);
        // "PivotEnabled" 0 must come back as state 1. Without the option the field is not expected
        // to be read, so the state is left unchecked.
        if (pivots) {
            EXPECT_EQ(state, 1) << "the negated value";
        }
    }
}

} // namespace
