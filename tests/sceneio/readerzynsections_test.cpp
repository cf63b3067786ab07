// Tests of the scene-level section readers on hand-built version-5 files: marker sets and their older body
// node numbering, actors, characters with named and positional links, solver parameters and both control-set
// names, gobos, light settings, the camera switcher, producer cameras and time settings, clips, and hostile
// counts (shadow planes, pose nodes) and character poses nested past the limit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "animation/fcurvenode.h"
#include "attributes/camera.h"
#include "attributes/cameraswitcher.h"
#include "attributes/gobo.h"
#include "attributes/light.h"
#include "attributes/material.h"
#include "attributes/pose.h"
#include "attributes/texture.h"
#include "character/character.h"
#include "character/characterlinktable.h"
#include "character/characterpose.h"
#include "character/controlset.h"
#include "character/markerset.h"
#include "common/zynimages.h"
#include "scene/globalcamerasettings.h"
#include "scene/globaltimesettings.h"
#include "scene/scenelightsettings.h"
#include "scene/sceneregistry.h"
#include "scene/takenode.h"
#include "scenefilebuilder.h"

namespace {

namespace fs = std::filesystem;

// The reader with its clip-file choice open to the tests.
class ClipReader : public NReaderZyn {
public:
    using NReaderZyn::ChooseClipFile;
    using NReaderZyn::NReaderZyn;
    using NReaderZyn::ProducerCameraName;
};

// Writes a block named "Model::" plus the name, while Node later finds the same model by the bare
// name, so Model(file, "m") is read back with Node("m"). With no type given the block is left
// empty.
void Model(NZynFile& file, const char* name, const char* type = nullptr) {
    Block(file, "Model", {std::string("Model::") + name}, [&] {
        if (type != nullptr) {
            Field(file, "Type", {std::string(type)});
        }
    });
}

// A "MARKER" block of fields given by name, one value each.
void Marker(NZynFile& file, const std::vector<std::pair<const char*, WrittenValue>>& fields) {
    // The fields go into the file in the order of the list, and a field left out of the list is
    // absent from the block. The cases below rely on that: a marker without VERSION takes the
    // older numbering.
    Block(file, "MARKER", {}, [&] {
        for (const auto& [name, value] : fields) {
            Field(file, name, {value});
        }
    });
}

// The shared fixture: holder owns the manager and the scene that a read fills, and folder gives
// the tests that need real files a place for them. GoogleTest makes a new fixture for each test,
// so no scene carries over from one test to the next.
class SectionReaderTest : public ::testing::Test {
protected:
    // Reads a version-5 image with every flag on; false when the read fails.
    bool ReadImage(const Bytes& image) {
        // The reader lives only for this call, while what it made stays in holder's scene. That is
        // why the tests can examine the scene after ReadImage has returned.
        NReaderZyn reader(&holder.manager, nullptr);
        if (!reader.FileOpenMemory(image.data(), image.size())) {
            return false;
        }
        // The reader's own options are held here to the end of the call, and AllFlagsOptions
        // derives from them the options that the read is given.
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
        auto options = AllFlagsOptions(read.get());
        return reader.Read(holder.scene, options.get());
    }
    // Takes the name without its "Model::" prefix. The checks compare the returned pointer with
    // the pointers held by markers, links and effectors, so they test that a reference was
    // resolved to the very node in the scene and not merely to an equal name.
    NZynNode* Node(const char* name) { return holder.scene->GetRootNode()->FindChild(name, true, false); }

    TempFolder folder;
    SceneHolder holder;
};

// Five markers go into the first set and three are expected back: parts 10, 8 and 12. The other
// sets test naming, and the two actors test a marker set index that can be resolved and one that
// cannot.
TEST_F(SectionReaderTest, MarkerSetsNameTheUnnamedAndRenumberOlderBodyParts) {
    Bytes image = BinaryImage(
        [](NZynFile& file) {
            // The one model in the file. Markers naming "m" can be tied to a node, and the one
            // naming "nobody" cannot.
            Model(file, "m");
            Block(file, "MARKERSET", {}, [&] {
                // No version, so the older numbering: body node 9 becomes 10, with its offset raised.
                Marker(file, {{"NODEINDEX", 9},
                              {"DEFAULTX", 1.0},
                              {"DEFAULTY", 2.0},
                              {"DEFAULTZ", 3.0},
                              {"MODEL", std::string("m")}});
                // The lower side of the renumbering: this marker has no version either, but part 8
                // stays 8. Together with the marker above it fixes where the shift begins, since 9
                // moves to 10 and part 9 ends up empty.
                Marker(file, {{"NODEINDEX", 8}, {"DEFAULTX", 1.0}, {"MODEL", std::string("m")}});
                // With a version: kept; translation x from the default, y from its own field.
                Marker(file, {{"VERSION", 100},
                              {"NODEINDEX", 12},
                              {"NAME", std::string("named")},
                              {"DEFAULTX", 4.0},
                              {"TOFFSETY", 5.0},
                              {"ROFFSETZ", 6.0},
                              {"MODEL", std::string("m")}});
                // The model exists and the version is current, so the part number 21 is the only
                // thing that can keep this marker out of the count of three.
                Marker(file, {{"VERSION", 100}, {"NODEINDEX", 21}, {"MODEL", std::string("m")}});
                // The reverse of the marker above: part 3 comes with a model name that matches no
                // node, and the marker is left out for that.
                Marker(file, {{"VERSION", 100}, {"NODEINDEX", 3}, {"MODEL", std::string("nobody")}});
            });
            // Two more sets without a name. The first unnamed set takes the plain default name and
            // these take it with 1 and 2 appended, so the three names stay distinct.
            Block(file, "MARKERSET", {}, [] {});
            Block(file, "MARKERSET", {}, [] {});
            Block(file, "MARKERSET", {}, [&] { Field(file, "NAME", {std::string("Named")}); });
            Block(file, "ACTOR", {}, [&] {
                Field(file, "CONSTRAINT", {std::string("Performer")});
                // The index counts from 0 in file order, so 0 is the set with the markers.
                Field(file, "MARKERSETINDEX", {0});
                // Repeated NODESCALE fields fill the scales by position: the first goes to scale 0
                // and the second to scale 1. Scale 2 has no field and is expected to keep 1.0.
                Field(file, "NODESCALE", {2.0, 3.0, 4.0});
                Field(file, "NODESCALE", {5.0, 6.0, 7.0});
            });
            // Index 9 lies beyond the four sets. The actor is still made, with the default name,
            // and has a null marker set; the read as a whole succeeds.
            Block(file, "ACTOR", {}, [&] { Field(file, "MARKERSETINDEX", {9}); });
        },
        false, 5800);
    ASSERT_TRUE(ReadImage(image));
    ASSERT_EQ(holder.scene->GetMarkerSetCount(), 4);
    const char* names[4] = {"MarkerSet::Marker Set", "MarkerSet::Marker Set1", "MarkerSet::Marker Set2",
                            "MarkerSet::Named"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(holder.scene->GetMarkerSet(i)->GetName(), names[i]);
    }
    NZynMarkerSet* set = holder.scene->GetMarkerSet(0);
    EXPECT_EQ(set->GetMarkerCount(), 3);
    NZynMarkerSetMarker marker;
    ASSERT_TRUE(set->GetPartMarker(10, 0, &marker));
    EXPECT_EQ(marker.translationOffset[0], 1.0);
    // The raise for the older body part: y goes from 2.0 to 12.8, which is 10.8 more, and z from
    // 3.0 to 5.0, which is 2.0 more, while x stays 1.0.
    EXPECT_EQ(marker.translationOffset[1], 12.8);
    EXPECT_EQ(marker.translationOffset[2], 5.0);
    // The marker had no NAME field, so it takes the full name of its model, prefix included. The
    // marker at part 12 shows that a given name is kept instead.
    EXPECT_STREQ(marker.name.Buffer(), "Model::m");
    EXPECT_EQ(marker.node, Node("m"));
    EXPECT_EQ(set->GetPartMarkerCount(8), 1);
    EXPECT_EQ(set->GetPartMarkerCount(9), 0);
    ASSERT_TRUE(set->GetPartMarker(12, 0, &marker));
    EXPECT_STREQ(marker.name.Buffer(), "named");
    EXPECT_EQ(marker.translationOffset[0], 4.0);
    EXPECT_EQ(marker.translationOffset[1], 5.0);
    EXPECT_EQ(marker.rotationOffset[2], 6.0);

    ASSERT_EQ(holder.scene->GetActorCount(), 2);
    NZynActor* performer = holder.scene->GetActor(0);
    EXPECT_STREQ(performer->GetName(), "Constraint::Performer");
    EXPECT_EQ(performer->GetMarkerSet(), set);
    EXPECT_EQ(performer->GetNodeScale(1)[2], 7.0);
    EXPECT_EQ(performer->GetNodeScale(2)[0], 1.0);
    EXPECT_STREQ(holder.scene->GetActor(1)->GetName(), "Constraint::Actor");
    EXPECT_EQ(holder.scene->GetActor(1)->GetMarkerSet(), nullptr);
}

TEST_F(SectionReaderTest, CharactersReadLinksParametersAndControlSets) {
    // The smallest group for the positional case: one link more than it holds is skipped.
    int smallGroup = 1;
    // The search starts at group 1 because group 0 is the one written by name in the BASE block
    // below. Empty groups are passed over, as they have no slot to fill.
    for (int g = 1; g < 12; ++g) {
        if (g != 8 && GetCharacterLinkCount(g) > 0 &&
            GetCharacterLinkCount(g) < GetCharacterLinkCount(smallGroup)) {
            smallGroup = g;
        }
    }
    const int smallCount = GetCharacterLinkCount(smallGroup);
    // If group 1 were empty, no group with links could count as smaller and smallGroup would stay
    // at 1. The test stops here in that case, because the positional part would have nothing to
    // check.
    ASSERT_GT(smallCount, 0);
    // Names are taken from the library's own tables and not spelled out, so the file and the later
    // lookups by GetCharacterLinkId(0, 1) keep meaning the same link if the table changes.
    const std::string baseName = GetCharacterLinkName(0, 1);
    const std::string effectorName = GetControlSetEffectorName(0);
    Bytes image = BinaryImage(
        [&](NZynFile& file) {
            for (const char* name : {"hips", "a", "b", "c", "d"}) {
                Model(file, name);
            }
            // The bound is inclusive, so there is one model more than the group has slots. The
            // surplus link below then names a model that exists, and it can be skipped only for
            // want of a slot.
            for (int i = 0; i <= smallCount; ++i) {
                Model(file, ("p" + std::to_string(i)).c_str());
            }
            // An actor with no fields is enough: it exists so that ACTORINDEX 0 of the first
            // character refers to something.
            Block(file, "ACTOR", {}, [] {});
            Block(file, "CHARACTER", {}, [&] {
                // The type decides which index field gives the input: 0 goes with ACTORINDEX and
                // yields the actor, while the second character's 1 goes with CHARACTERINDEX and
                // yields the first character.
                Field(file, "INPUTOUTPUTTYPE", {0});
                Field(file, "ACTORINDEX", {0});
                // The reference model has a block of its own outside the link groups, and is
                // looked up below under link id 67.
                Block(file, "REFERENCE", {}, [&] { Field(file, "MODEL", {std::string("hips")}); });
                Block(file, "BASE", {}, [&] {
                    // The link is found by the name on its block. Only the fields present change
                    // it: TOFFSETY sets translation component 1, SOFFSETZ sets scaling component
                    // 2, and scaling component 0 keeps its 1.0.
                    Block(file, "LINK", {baseName}, [&] {
                        Field(file, "MODEL", {std::string("hips")});
                        Field(file, "NAME", {std::string("tmpl")});
                        Field(file, "TOFFSETY", {2.0});
                        Field(file, "SOFFSETZ", {0.5});
                    });
                    // A link name that is in no table, with a model that does exist. It must be
                    // passed over without failing the read or disturbing the link before it.
                    Block(file, "LINK", {std::string("no such link")},
                          [&] { Field(file, "MODEL", {std::string("a")}); });
                });
                Block(file, GetCharacterLinkGroupKeyword(smallGroup), {}, [&] {
                    // These links are matched by their position: link i is expected in slot i,
                    // holding model p0, p1 and so on. The last one, at i equal to smallCount, is
                    // past the end of the group.
                    for (int i = 0; i <= smallCount; ++i) {
                        Block(file, "LINK", {std::string("")},
                              [&] { Field(file, "MODEL", {"p" + std::to_string(i)}); });
                    }
                });
                // An older parameter that held three values under one name is read into three
                // parameters with X, Y and Z added to the name. VALUE1 is left out on purpose, to
                // show what the middle one gets.
                Block(file, "FILTERSET", {}, [&] {
                    Block(file, "PARAM", {}, [&] {
                        Field(file, "NAME", {std::string("HipsTOffset")});
                        Field(file, "MODE", {1});
                        Field(file, "VALUE0", {1.0});
                        Field(file, "VALUE2", {3.0});
                    });
                    // An unknown parameter name, which must not fail the read.
                    Block(file, "PARAM", {},
                          [&] { Field(file, "NAME", {std::string("No Such Parameter")}); });
                });
                Block(file, "CONTROLSET", {}, [&] {
                    Field(file, "TYPE", {1});
                    Field(file, "LOCK_PICK", {1});
                    // The same link name as in the character's own BASE block but another model,
                    // "b" in place of "hips". The checks on both show that the control set keeps
                    // its links apart from the character's.
                    Block(file, "BASE", {}, [&] {
                        Block(file, "LINK", {baseName}, [&] { Field(file, "MODEL", {std::string("b")}); });
                    });
                    Block(file, "EFFECTOR", {}, [&] {
                        // Unlike the links above, an effector's LINK has no name on the block; the
                        // name is in its NAME field. SHOW is 0 and TACTIVE is 1 so that the two
                        // flags cannot be mistaken for each other.
                        Block(file, "LINK", {}, [&] {
                            Field(file, "NAME", {effectorName});
                            Field(file, "MODEL", {std::string("c")});
                            Field(file, "SHOW", {0});
                            Field(file, "TACTIVE", {1});
                        });
                    });
                    // The digit in the block's name is the auxiliary index, so model "d" is read
                    // back with GetEffectorAux at index 1 and leaves "c" as the effector's main
                    // node.
                    Block(file, "EFFECTOR_AUX1", {}, [&] {
                        Block(file, "LINK", {}, [&] {
                            Field(file, "NAME", {effectorName});
                            Field(file, "MODEL", {std::string("d")});
                        });
                    });
                });
            });
            Block(file, "CHARACTER", {}, [&] {
                Field(file, "CONSTRAINT", {std::string("Second")});
                Field(file, "INPUTOUTPUTTYPE", {1});
                Field(file, "CHARACTERINDEX", {0});
                // The other name for the control set. Type 2 differs from the first character's 1,
                // so the check on the second character cannot pass with the first one's value.
                Block(file, "GA_CONTROLSET", {}, [&] { Field(file, "TYPE", {2}); });
            });
        },
        false, 5800);
    ASSERT_TRUE(ReadImage(image));
    ASSERT_EQ(holder.scene->GetCharacterCount(), 2);
    NZynCharacter* first = holder.scene->GetCharacter(0);
    NZynCharacter* second = holder.scene->GetCharacter(1);
    EXPECT_STREQ(first->GetName(), "Constraint::Character");
    EXPECT_STREQ(second->GetName(), "Constraint::Second");
    EXPECT_EQ(first->GetInputType(), NZynCharacter::InputTypeActor);
    EXPECT_EQ(first->GetInputObject(), holder.scene->GetActor(0));
    EXPECT_EQ(second->GetInputObject(), first);

    NZynCharacterLink link;
    ASSERT_TRUE(first->GetLink(67, &link));
    EXPECT_EQ(link.object, Node("hips"));
    ASSERT_TRUE(first->GetLink(GetCharacterLinkId(0, 1), &link));
    EXPECT_EQ(link.object, Node("hips"));
    EXPECT_STREQ(link.templateName.Buffer(), "tmpl");
    EXPECT_EQ(link.translationOffset[1], 2.0);
    EXPECT_EQ(link.scalingOffset[2], 0.5);
    EXPECT_EQ(link.scalingOffset[0], 1.0);
    for (int i = 0; i < smallCount; ++i) {
        ASSERT_TRUE(first->GetLink(GetCharacterLinkId(smallGroup, i), &link));
        EXPECT_EQ(link.object, Node(("p" + std::to_string(i)).c_str())) << i;
    }

    const NZynCharacterParameters& parameters = first->GetParameters();
    // HipsTOffset has VALUE0 as 1.0 and VALUE2 as 3.0, so X is 1.0 and Z is 3.0; Y, whose VALUE1
    // is missing, is expected as 1.0. The one MODE field applies to all three.
    const double split[3] = {1.0, 1.0, 3.0};
    const char* axes[3] = {"HipsTOffsetX", "HipsTOffsetY", "HipsTOffsetZ"};
    for (int i = 0; i < 3; ++i) {
        const int index = parameters.Find(axes[i]);
        ASSERT_GE(index, 0) << axes[i];
        EXPECT_EQ(parameters.GetValue(index), split[i]) << axes[i];
        EXPECT_EQ(parameters.GetMode(index), 1) << axes[i];
    }

    const NZynControlSet& controls = first->GetControlSet();
    EXPECT_EQ(controls.GetType(), 1);
    EXPECT_TRUE(controls.GetLockPick());
    NZynControlSetLink controlLink;
    ASSERT_TRUE(controls.GetLink(GetCharacterLinkId(0, 1), &controlLink));
    EXPECT_EQ(controlLink.node, Node("b"));
    NZynControlSetEffector effector;
    ASSERT_TRUE(controls.GetEffector(FindControlSetEffector(effectorName.c_str()), &effector));
    EXPECT_EQ(effector.node, Node("c"));
    EXPECT_FALSE(effector.show);
    EXPECT_TRUE(effector.translationActive);
    NZynNode* aux = nullptr;
    ASSERT_TRUE(controls.GetEffectorAux(FindControlSetEffector(effectorName.c_str()), &aux, 1));
    EXPECT_EQ(aux, Node("d"));
    EXPECT_EQ(second->GetControlSet().GetType(), 2);
}

TEST_F(SectionReaderTest, GobosLightsSwitcherCamerasAndTimeSettings) {
    Bytes image = BinaryImage(
        [&](NZynFile& file) {
            Model(file, "Lamp", "Light");
            Model(file, "Cam1", "Camera");
            Model(file, "Cam2", "Camera");
            // CameraId counts from 1 within CameraIndexName, so 2 picks "Model::Cam1". The names
            // are listed in the reverse of the models' order so that the file's number and the
            // scene's number differ; copying the 2 across would fail the check.
            Block(file, "Switcher", {}, [&] {
                Field(file, "CameraId", {2});
                Field(file, "CameraIndexName", {std::string("Model::Cam2"), std::string("Model::Cam1")});
            });
            Block(file, "GoboManager", {}, [&] {
                Block(file, "Gobo", {}, [&] {
                    Field(file, "GoboName", {std::string("g1")});
                    Field(file, "GoboPath", {std::string("/gobos/one.tif")});
                    Field(file, "DrawComponent", {1, 0, 1});
                });
                // A second gobo whose only taker below is a camera. It is read, finds no light,
                // and so must not be left in the manager.
                Block(file, "Gobo", {}, [&] { Field(file, "GoboName", {std::string("unused")}); });
                // Ties the two by bare names, the light's without "Model::", after both gobos have
                // been defined.
                Field(file, "LightGobo", {std::string("Lamp"), std::string("g1")});
                // Cam1 exists but its attribute is a camera, so this pair must attach nothing, and
                // it must not keep the gobo "unused" alive.
                Field(file, "LightGobo", {std::string("Cam1"), std::string("unused")});
            });
            // The key is spelled FlogEnable in the file, and GetFogEnable must come back true from
            // it. Changing the spelling here would test a different key.
            Block(file, "FogOptions", {}, [&] { Field(file, "FlogEnable", {1}); });
            Block(file, "ShadowPlanes", {}, [&] {
                // The count claims the largest 32-bit signed value while two planes follow. The
                // planes present must decide the result, giving 2, and the claimed count must not
                // set how much is allocated or looped over.
                Field(file, "Count", {2147483647});
                Field(file, "Plane", {1.0, 2.0, 3.0, 0.0, 1.0, 0.0, 1});
                Field(file, "Plane", {4.0, 5.0, 6.0, 0.0, 0.0, 1.0, 0});
                // Comes after the planes, so finding it set also shows that the false count did
                // not stop the rest of the block from being read.
                Field(file, "UseShadow", {1});
            });
            Block(file, "RendererSetting", {},
                  [&] { Field(file, "DefaultCamera", {std::string("Model::Producer Top")}); });
            Block(file, "Settings", {}, [&] {
                // The prefixed name is matched to the top camera, whose up vector takes 1, 2, 3.
                // The bottom camera below is written the same way but is expected not to take its
                // 7, 8, 9, because its prefix is not removed;
                // ProducerCameraNamesKeepOnlyTheBottomPrefix tests that rule by itself.
                Block(file, "Camera", {std::string("Model::Producer Top")}, [&] {
                    Field(file, "Up", {1.0, 2.0, 3.0});
                });
                Block(file, "Camera", {std::string("Model::Producer Bottom")}, [&] {
                    Field(file, "Up", {7.0, 8.0, 9.0});
                });
                Field(file, "FrameRate", {std::string("0.0")});
                // A time mode of 999 is not taken over; after the read the settings are expected
                // to hold mode 6.
                Field(file, "TimeMode", {999});
                Block(file, "TimeMarker", {std::string("start")}, [&] { Field(file, "Loop", {1}); });
                Block(file, "TimeMarker", {std::string("end")}, [] {});
                // Counts from 0 over the markers in file order, so 1 is "end". It is written after
                // both markers, when the index already has something to refer to.
                Field(file, "ReferenceTimeIndex", {1});
            });
        },
        false, 5800);
    ASSERT_TRUE(ReadImage(image));
    auto* lamp = dynamic_cast<NZynLight*>(Node("Lamp")->GetNodeAttribute());
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(lamp->GetGobo(), nullptr);
    EXPECT_STREQ(lamp->GetGobo()->GetPath(), "/gobos/one.tif");
    EXPECT_TRUE(lamp->GetGobo()->GetDrawComponent1());
    EXPECT_FALSE(lamp->GetGobo()->GetDrawComponent2());
    EXPECT_TRUE(lamp->GetGobo()->GetDrawComponent3());
    // The gobo that no light took is gone.
    EXPECT_EQ(holder.manager.GetGoboCount(), 1);

    NZynCameraSwitcher* switcher = holder.scene->GetCameraSwitcherAttribute();
    ASSERT_NE(switcher, nullptr);
    ASSERT_EQ(switcher->GetCameraNameCount(), 2);
    EXPECT_STREQ(switcher->GetCameraName(0), "Model::Cam2");
    // The file's index 2 names Cam1, the scene's first camera in depth-first order.
    EXPECT_EQ(switcher->GetDefaultCameraIndex(), 1);

    NZynSceneLightSettings* light = holder.scene->GetLightSettings();
    EXPECT_TRUE(light->GetFogEnable());
    EXPECT_EQ(light->GetShadowPlaneCount(), 2);
    EXPECT_TRUE(light->GetUseShadow());

    NZynGlobalCameraSettings* cameras = holder.scene->GetGlobalCameraSettings();
    EXPECT_STREQ(cameras->GetDefaultCamera(), "Producer Top");
    EXPECT_EQ(cameras->GetCameraProducerTop()->GetUpVector()[2], 3.0);
    // The check is that the written 9.0 did not arrive, not what the camera holds instead, so it
    // does not depend on the default up vector.
    EXPECT_NE(cameras->GetCameraProducerBottom()->GetUpVector()[2], 9.0);
    NZynGlobalTimeSettings* time = holder.scene->GetGlobalTimeSettings();
    EXPECT_EQ(time->GetTimeMode(), 6);
    ASSERT_EQ(time->GetTimeMarkerCount(), 2);
    EXPECT_STREQ(time->GetTimeMarker(0)->name.Buffer(), "start");
    EXPECT_EQ(time->GetTimeMarker(0)->loop, 1);
    EXPECT_EQ(time->GetCurrentTimeMarker(), 1);
}

TEST_F(SectionReaderTest, ProducerCameraNamesKeepOnlyTheBottomPrefix) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // The prefix is removed from the producer names listed here and from the switcher's, but not
    // from "Model::Producer Bottom", nor from a name that is none of these, such as
    // "Model::Other". A name that has no prefix passes through unchanged.
    const Case cases[] = {
        {"Model::Producer Top", "Producer Top"},
        {"Model::Producer Perspective", "Producer Perspective"},
        {"Model::Camera Switcher", "Camera Switcher"},
        {"Model::Producer Bottom", "Model::Producer Bottom"},
        {"Producer Left", "Producer Left"},
        {"Model::Other", "Model::Other"},
    };
    for (const Case& test : cases) {
        NString name(test.name);
        EXPECT_STREQ(ClipReader::ProducerCameraName(name).Buffer(), test.expected) << test.name;
    }
}

TEST_F(SectionReaderTest, ClipFilesPreferWhatExists) {
    SceneFileRecipe recipe;
    recipe.version = 5800;
    recipe.body = [](NZynFile& file) { Model(file, "m"); };
    const std::string path = folder.File("scene.zyn");
    ASSERT_TRUE(WriteSceneFile(path, recipe));
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before the reader looks for it.
    std::ofstream(folder.File("rel.avi")) << "x";
    std::ofstream(folder.File("abs.avi")) << "x";
    ClipReader reader(&holder.manager, nullptr);
    // The scene has to be opened from its path, not from memory: the relative names in the cases
    // are resolved against the folder the scene lies in.
    ASSERT_TRUE(reader.OpenInput(path.c_str()));
    struct Case {
        const char* file;
        const char* relative;
        std::string expected;
    };
    // In the first case only the relative file exists, so it is chosen. In the second both exist
    // and the file name wins, itself resolved beside the scene because it is not absolute. In the
    // third neither exists and the file name is kept as it stands.
    const Case cases[] = {
        {"/nonexistent/a.avi", "rel.avi", folder.File("rel.avi")},
        {"abs.avi", "rel.avi", folder.File("abs.avi")},
        {"/nonexistent/a.avi", "missing.avi", "/nonexistent/a.avi"},
        {"", "missing.avi", folder.File("missing.avi")},
        {"", "", ""},
    };
    for (const Case& test : cases) {
        // Both sides are normalized as text, so that a differing separator or "." does not matter.
        // This does not touch the disk, which is needed because several of the expected files do
        // not exist.
        EXPECT_EQ(fs::path(reader.ChooseClipFile(NString(test.file), NString(test.relative)).Buffer())
                      .lexically_normal(),
                  fs::path(test.expected).lexically_normal())
            << test.file << " " << test.relative;
    }
    reader.FileClose();
}

// A whole "Media" block of a version-5 file: clips with embedded content (extracted into the media folder)
// and without (the file that exists is chosen), a repeated name, an unnamed clip and a video of another type
// (both passed over); the textures and the camera background naming a clip get its file.
TEST_F(SectionReaderTest, MediaClipsGiveTexturesAndCamerasTheirFiles) {
    // The original picture is kept in a subfolder of its own, so that an extracted wood.png can be
    // told from it by path.
    fs::create_directories(folder.File("source"));
    const std::string woodBytes = "wood pixels";
    std::ofstream(folder.File("source/wood.png"), std::ios::binary) << woodBytes;
    std::ofstream(folder.File("rel.avi")) << "x";
    SceneFileRecipe recipe;
    recipe.version = 5800;
    // Captures by reference, which holds because WriteSceneFile runs the body while folder and the
    // strings of this test are still alive.
    recipe.body = [&](NZynFile& file) {
        Block(file, "Model", {std::string("Model::m")}, [&] {
            Field(file, "Vertices", {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0});
            // The negative index closes the polygon and encodes its last vertex as minus the index
            // minus one, so -3 is vertex 2 and the three vertices make one triangle.
            Field(file, "PolygonVertexIndex", {0, 1, -3});
            // Each texture names its clip by the clip's full name. These models are written before
            // the Media block, so the clips they name appear only later in the file.
            for (const char* texture : {"Wood", "Stone", "Paper"}) {
                Block(file, "Texture", {std::string(texture)},
                      [&] { Field(file, "Media", {std::string("Video::") + texture}); });
            }
        });
        Block(file, "Model", {std::string("Model::cam")}, [&] {
            Field(file, "Version", {194});
            Field(file, "Type", {std::string("Camera")});
            Field(file, "Version", {220});
            Field(file, "Media", {std::string("Video::Background")});
        });
        Block(file, "Media", {}, [&] {
            // The outer Video block is just a container without a name; the clips are the named
            // Video blocks inside it.
            Block(file, "Video", {}, [&] {
                auto clip = [&](const char* name, const char* type, const std::function<void()>& body) {
                    Block(file, "Video", {std::string(name)}, [&] {
                        Field(file, "Type", {std::string(type)});
                        body();
                    });
                };
                clip("Video::Wood", "Clip", [&] {
                    Field(file, "Filename", {std::string("/nonexistent/wood.png")});
                    Field(file, "RelativeFilename", {std::string("wood.png")});
                    // The content is not a plain value, so the field is opened and closed by hand
                    // around the embedded bytes. EXPECT is used and not ASSERT, which would return
                    // from this lambda on failure and skip FieldWriteEnd, leaving the field open.
                    file.FieldWriteBegin("Content");
                    EXPECT_TRUE(file.FieldWriteEmbeddedMedia(folder.File("source/wood.png").c_str(), ""));
                    file.FieldWriteEnd();
                });
                clip("Video::Stone", "Clip", [&] {
                    Field(file, "Filename", {std::string("/nonexistent/stone.avi")});
                    Field(file, "RelativeFilename", {std::string("rel.avi")});
                });
                // Only the first clip of a name counts.
                clip("Video::Stone", "Clip", [&] { Field(file, "Filename", {std::string("other.avi")}); });
                clip("", "Clip", [&] { Field(file, "Filename", {std::string("unnamed.avi")}); });
                clip("Video::Paper", "Still", [&] { Field(file, "Filename", {std::string("paper.png")}); });
                clip("Video::Background", "Clip",
                     [&] { Field(file, "Filename", {std::string("background.avi")}); });
            });
        });
    };
    const std::string path = folder.File("scene.zyn");
    ASSERT_TRUE(WriteSceneFile(path, recipe));

    NReaderZyn reader(&holder.manager, nullptr);
    // Opened by path because the extracted media and the relative names both depend on the scene's
    // folder.
    ASSERT_TRUE(reader.OpenInput(path.c_str()));
    std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
    auto options = AllFlagsOptions(read.get());
    ASSERT_TRUE(reader.Read(holder.scene, options.get()));
    // Closing comes before the checks on purpose: the extracted file must still be on disk, and
    // GetExtractedMedia must still list it, once the file is closed.
    reader.FileClose();

    NZynSceneRegistry* registry = holder.scene->GetSceneRegistry();
    auto texture = [&](const char* name) -> NZynTexture* {
        for (int i = 0; i < registry->GetTextureCount(); ++i) {
            // Registry names carry the "Texture::" prefix, although the file's blocks were named
            // just "Wood", "Stone" and "Paper".
            if (std::string(registry->GetTexture(i)->GetName()) == std::string("Texture::") + name) {
                return registry->GetTexture(i);
            }
        }
        return nullptr;
    };
    // A null name is turned into an empty path, since building a path from a null pointer is
    // undefined. It also lets a texture without a file be compared with fs::path().
    auto normal = [](const char* file) { return fs::path(file != nullptr ? file : "").lexically_normal(); };
    NZynTexture* wood = texture("Wood");
    NZynTexture* stone = texture("Stone");
    NZynTexture* paper = texture("Paper");
    ASSERT_NE(wood, nullptr);
    ASSERT_NE(stone, nullptr);
    ASSERT_NE(paper, nullptr);

    // The embedded clip: a new file inside the scene's folder holding the content, named relative to it.
    const fs::path extracted = normal(wood->GetFileName());
    EXPECT_NE(extracted, normal(folder.File("source/wood.png").c_str()));
    EXPECT_EQ(extracted.filename(), "wood.png");
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // The added slash keeps a sibling folder whose name merely begins the same from passing, as
    // "/t/ab/x" would for "/t/a".
    EXPECT_EQ(extracted.string().rfind(normal(folder.path.c_str()).string() + "/", 0), 0u) << extracted;
    EXPECT_EQ(ReadText(extracted.string()), woodBytes);
    EXPECT_EQ(normal(folder.File(wood->GetRelativeFileName()).c_str()), extracted);
    ASSERT_EQ(reader.GetExtractedMedia().size(), 1u);
    EXPECT_EQ(normal(reader.GetExtractedMedia()[0].Buffer()), extracted);

    // The clip without content: its relative file exists beside the scene, its absolute one does not.
    EXPECT_EQ(normal(stone->GetFileName()), normal(folder.File("rel.avi").c_str()));
    EXPECT_EQ(normal(folder.File(stone->GetRelativeFileName()).c_str()),
              normal(folder.File("rel.avi").c_str()));
    // A video of another type is no clip.
    EXPECT_EQ(normal(paper->GetFileName()), fs::path());

    // The camera's background: a missing file named beside the scene is still its file.
    NZynNode* cam = Node("cam");
    ASSERT_NE(cam, nullptr);
    auto* camera = dynamic_cast<NZynCamera*>(cam->GetNodeAttribute());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(normal(camera->GetBackgroundFileName()), normal(folder.File("background.avi").c_str()));
}

// A version-5 material's shininess curve of a take is on the block's scale: 0 to 100 from section version
// 3000, the curve's own 128 below.
TEST_F(SectionReaderTest, LegacyShininessTakeCurvesFollowTheSectionVersion) {
    // This manager only supplies curves to write into the files. It has to outlive the loop,
    // because sourceRoot points into its material and every image is written from it.
    NZynObjectManager source;
    NZynMaterial* gold = source.CreateMaterial("Gold");
    gold->AddTakeNode("t");
    NFCurveNode* sourceRoot = nullptr;
    // The take is found by name and not by a fixed index, so the test does not depend on which
    // other take nodes the material has.
    for (int i = 0; i < gold->GetTakeNodeCount(); ++i) {
        if (std::string(gold->GetTakeNodeName(i)) == "t") {
            sourceRoot = gold->GetTakeNode(i)->GetRootCurveNode();
        }
    }
    ASSERT_NE(sourceRoot, nullptr);
    NFCurveNode* channel = sourceRoot->Find("Shininess");
    ASSERT_NE(channel, nullptr);
    NFCurveKey key;
    // One key at one second with value 50, and below it a default value of 25 for the curve. The
    // two are stored apart, so both have to be scaled, and different numbers show which one was
    // missed.
    key.Set(NTime(NTime::TicksPerSecond), 50.0f);
    channel->FCurveGet()->KeyAdd(key.GetTime(), key);
    channel->FCurveGet()->SetValue(25.0f);
    struct Case {
        int version;
        float scale;
    };
    // At 2000 the scale is 1, so the key stays 50 and the default 25. At 3000, the first version
    // on the other scale, they become 50 * 1.28 = 64 and 25 * 1.28 = 32; 5800 shows that later
    // versions follow the same rule.
    for (const Case& test : {Case{2000, 1.0f}, Case{3000, 1.28f}, Case{5800, 1.28f}}) {
        SCOPED_TRACE(test.version);
        // Hides the fixture's holder, so each version is read into an empty scene and no "Gold"
        // from the round before can be found in its place.
        SceneHolder holder;
        Bytes image = BinaryImage(
            [&](NZynFile& file) {
                Block(file, "Model", {std::string("Model::shiny")}, [&] {
                    Field(file, "Vertices", {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 0.0});
                    Field(file, "PolygonVertexIndex", {0, 1, 2, -4});
                    Block(file, "Material", {std::string("Gold")}, [&] { Field(file, "Shininess", {50.0}); });
                });
                Block(file, "Takes", {}, [&] {
                    Block(file, "Take", {std::string("t")}, [&] {
                        // The take refers to the material by its full name, while the block inside
                        // the model gave it as plain "Gold". Both must lead to the same material
                        // for the curve to arrive.
                        Block(file, "Material", {std::string("Material::Gold")}, [&] {
                            // The children are stored and not the root itself, because the
                            // surrounding Material block already takes the root's place.
                            for (int i = 0; i < sourceRoot->GetChildCount(); ++i) {
                                sourceRoot->GetChild(i)->Store(file, false, true, true, "Channel", true,
                                                               false);
                            }
                        });
                    });
                });
            },
            false, test.version);
        NReaderZyn reader(&holder.manager, nullptr);
        ASSERT_TRUE(reader.FileOpenMemory(image.data(), image.size()));
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
        auto options = AllFlagsOptions(read.get());
        // Done after AllFlagsOptions, which is why this test sets up its own reader and does not
        // call ReadImage. With baking off, the curve is expected back with the single key it was
        // written with.
        options->SetFlag(NStreamOptionsZyn::BakeTakesFlag, false);
        ASSERT_TRUE(reader.Read(holder.scene, options.get()));
        auto* mesh = dynamic_cast<NZynMesh*>(
            holder.scene->GetRootNode()->FindChild("shiny", true, false)->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        NZynMaterial* material = mesh->GetMaterial(0);
        ASSERT_NE(material, nullptr);
        NFCurve* curve = nullptr;
        for (int i = 0; i < material->GetTakeNodeCount(); ++i) {
            if (std::string(material->GetTakeNodeName(i)) == "t") {
                curve = material->GetTakeNode(i)->GetRootCurveNode()->Find("Shininess")->FCurveGet();
            }
        }
        ASSERT_NE(curve, nullptr);
        ASSERT_EQ(curve->KeyGetCount(), 1);
        EXPECT_FLOAT_EQ(curve->KeyGet(0).GetValue(), 50.0f * test.scale);
        EXPECT_FLOAT_EQ(curve->GetValue(), 25.0f * test.scale);
    }
}

// Equivalent textures (one stem, one clip) and materials (one name, same settings) of version-5 models are
// merged; many of one stem are told apart by their clips.
TEST_F(SectionReaderTest, DuplicateTexturesAndMaterialsAreMerged) {
    Bytes image = BinaryImage(
        [&](NZynFile& file) {
            struct Part {
                const char* model;
                const char* texture;
                const char* file;
                double shininess;
            };
            // The stem is the name without its closing digits. wood2 shares stem and file with
            // wood1 and is merged into it; wood3 has the stem but another file, and stone has the
            // file but another stem, so both stay.
            const Part parts[] = {{"a", "wood1", "w.png", 50.0},
                                  {"b", "wood2", "w.png", 50.0},
                                  {"c", "wood3", "other.png", 10.0},
                                  {"d", "stone", "w.png", 50.0}};
            for (const Part& part : parts) {
                Block(file, "Model", {std::string("Model::") + part.model}, [&] {
                    Field(file, "Vertices", {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0});
                    Field(file, "PolygonVertexIndex", {0, 1, -3});
                    Block(file, "Material", {std::string("Gold")},
                          [&] { Field(file, "Shininess", {part.shininess}); });
                    Block(file, "Texture", {std::string(part.texture)},
                          [&] { Field(file, "Media", {std::string(part.file)}); });
                });
            }
        },
        false, 5800);
    ASSERT_TRUE(ReadImage(image));
    NZynSceneRegistry* registry = holder.scene->GetSceneRegistry();
    std::vector<std::string> textures;
    for (int i = 0; i < registry->GetTextureCount(); ++i) {
        textures.push_back(registry->GetTexture(i)->GetName());
    }
    // The first of the equal textures survives, and the rest keep their file order.
    EXPECT_EQ(textures, (std::vector<std::string>{"Texture::wood1", "Texture::wood3", "Texture::stone"}));
    // All four materials are called Gold. Those of a, b and d have shininess 50 and become one;
    // that of c has 10 and stays apart, which makes two.
    EXPECT_EQ(registry->GetMaterialCount(), 2);
}

// ---- Hostile counts and nesting ----

// A character pose whose scene holds a character pose, depth levels deep.
void NestedPose(NZynFile& file, int depth) {
    // The number counts down on the way in: called with 40, the outermost pose is level40 and the
    // innermost level1. Each pose scene gets exactly one model of its own, which the walk in the
    // test below checks level by level.
    Block(file, "Pose", {std::string("level") + std::to_string(depth)}, [&] {
        Field(file, "Type", {std::string("CharacterPose")});
        Block(file, "PoseScene", {}, [&] {
            Model(file, ("inner" + std::to_string(depth)).c_str());
            // The innermost level writes no further persistence block, which ends the recursion.
            if (depth > 1) {
                Block(file, "SceneGenericPersistence", {}, [&] { NestedPose(file, depth - 1); });
            }
        });
    });
}

TEST_F(SectionReaderTest, HostileCountsAndDeepPoseScenesAreBounded) {
    Bytes image = BinaryImage(
        [&](NZynFile& file) {
            Model(file, "m");
            Block(file, "SceneGenericPersistence", {}, [&] {
                Block(file, "Pose", {std::string("bind")}, [&] {
                    Field(file, "Type", {std::string("BindPose")});
                    // As with the shadow planes, the claimed number is the largest 32-bit signed
                    // value and two nodes follow; the pose must end up with 2.
                    Field(file, "NbPoseNodes", {2147483647});
                    for (int i = 0; i < 2; ++i) {
                        Block(file, "PoseNode", {}, [&] {
                            // No model called n0 or n1 is in the file, yet both pose nodes are
                            // expected to be counted.
                            Field(file, "Node", {std::string("Model::n") + std::to_string(i)});
                            Field(file, "Matrix",
                                  {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, double(i), 0.0,
                                   0.0, 1.0});
                        });
                    }
                });
                // Has to stay above NReaderZyn::MaxCharacterPoseDepth. If the limit were raised to
                // 40 or more, the file would no longer hold a level past it, and this number would
                // have to grow too.
                NestedPose(file, 40);
            });
        },
        false, 5800);
    // A steady clock is not moved by changes of the system time. The wide bound of 20 seconds is
    // there to catch work that grows with the claimed count, not to measure speed.
    const auto started = std::chrono::steady_clock::now();
    // The read succeeds as a whole even though a pose deep inside it is refused.
    ASSERT_TRUE(ReadImage(image));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // Only the bind pose is counted here; character poses are counted separately by
    // GetCharacterPoseCount.
    ASSERT_EQ(holder.scene->GetPoseCount(), 1);
    EXPECT_EQ(holder.scene->GetPose(0)->GetCount(), 2);
    // The levels up to the limit are read; the one past it fails and is removed.
    int depth = 0;
    NZynScene* scene = holder.scene;
    // Goes down one scene per round and ends at the first scene without a character pose. With a
    // limit of L, the outer scene and the L - 1 scenes below it each hold one pose and the next
    // holds none, so depth ends at L.
    while (scene != nullptr && scene->GetCharacterPoseCount() == 1) {
        ++depth;
        NZynScene* inner = scene->GetCharacterPose(0)->GetScene();
        EXPECT_EQ(inner->GetRootNode()->GetChildCount(), 1) << depth;
        scene = inner;
    }
    EXPECT_EQ(depth, NReaderZyn::MaxCharacterPoseDepth);
}

} // namespace
