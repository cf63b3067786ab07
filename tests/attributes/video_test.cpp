// Video clips: the holder's property list and texts, a new clip, the "Path" text, and the file names kept in
// step between a clip and its textures, each rename running once per change.
#include "animation/fcurvenode.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "objectmodel/property.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using namespace zyn;

namespace {

// Counts every file-name store of its textures and clips, by object name.
struct Counts {
    // Indexing with operator[] adds a missing key with the value 0, so a test can read the count
    // of an object that was never called and compare it with 0.
    std::map<std::string, int> fileName;
    std::map<std::string, int> relativeFileName;
};

// Each override counts first and then hands on to the base class, so the count includes calls
// whose text is refused, as well as calls that arrive while another object's rename is still
// running. The Counts object is borrowed and must outlive the texture's last store.
class CountingTexture : public NZynTexture {
public:
    CountingTexture(NZynObjectManager* manager, const char* name, Counts* counts)
        : NZynTexture(manager, name), counts(counts) {}
    bool SetFileName(const char* text) override {
        ++counts->fileName[GetName()];
        return NZynTexture::SetFileName(text);
    }
    bool SetRelativeFileName(const char* text) override {
        ++counts->relativeFileName[GetName()];
        return NZynTexture::SetRelativeFileName(text);
    }

private:
    Counts* counts;
};

// The clip's counterpart of the counting texture. Both write to the same Counts, keyed by the full
// object name, so the "Video::" and "Texture::" prefixes keep a clip and a texture of the same
// short name apart.
class CountingVideo : public NZynVideo {
public:
    CountingVideo(NZynObjectManager* manager, const char* name, Counts* counts)
        : NZynVideo(manager, name), counts(counts) {}
    bool SetFileName(const char* text) override {
        ++counts->fileName[GetName()];
        return NZynVideo::SetFileName(text);
    }
    bool SetRelativeFileName(const char* text) override {
        ++counts->relativeFileName[GetName()];
        return NZynVideo::SetRelativeFileName(text);
    }

private:
    Counts* counts;
};

// A manager that makes the counting classes, as a host's manager substitutes its own.
class CountingManager : public NZynObjectManager {
public:
    // The new object gets the address of the manager's own counts member, so whatever is created
    // through this manager reports to one place.
    NZynTexture* NewTexture(const char* name) override { return new CountingTexture(this, name, &counts); }
    NZynVideo* NewVideo(const char* name) override { return new CountingVideo(this, name, &counts); }
    // Tests clear this by assigning a fresh Counts. The member keeps its address, so the pointers
    // held by objects created earlier stay valid.
    Counts counts;
};

// Makes the clip's property holder source 0 of the texture's property holder, which is the
// connection that ties the two objects together. A failed ASSERT returns from this helper alone;
// the calling test is marked failed but carries on.
void Link(NZynVideo* video, NZynTexture* texture) {
    ASSERT_TRUE(texture->GetTextureProperties()->ConnectSrc(video->GetVideoProperties(), 0));
}

} // namespace

TEST(VideoTest, HolderPropertiesInOrderWithTypes) {
    NZynObjectManager manager;
    NZynVideo* video = manager.CreateVideo("Clip");
    const struct {
        const char* name;
        int valueType;
    } rows[] = {
        {"FrameRate", ValueTypeDouble},   {"LastFrame", ValueTypeInt},    {"Width", ValueTypeInt},
        {"Height", ValueTypeInt},         {"Path", ValueTypeCharPtr},     {"StartFrame", ValueTypeInt},
        {"StopFrame", ValueTypeInt},      {"PlaySpeed", ValueTypeDouble}, {"Offset", ValueTypeTime},
        {"InterlaceMode", ValueTypeEnum}, {"FreeRunning", ValueTypeBool}, {"Loop", ValueTypeBool},
        {"AccessMode", ValueTypeEnum}};
    NZynVideoProperties* holder = video->GetVideoProperties();
    // A wrong count ends the test here, before the loop asks for properties by position.
    ASSERT_EQ(holder->GetPropertyCount(), NZynVideoProperties::DeclaredPropertyCount);
    for (int i = 0; i < NZynVideoProperties::DeclaredPropertyCount; ++i) {
        NProperty* property = holder->GetProperty(i);
        // Row i is compared with property i, so the order of declaration is checked as well as the
        // names. A property inserted in the middle shifts each later row and fails here.
        EXPECT_STREQ(property->GetName(), rows[i].name);
        EXPECT_EQ(property->GetValueType(), rows[i].valueType);
        EXPECT_FALSE(property->IsAnimatable());
    }
    EXPECT_TRUE(holder->Is(NZynVideo::GetClassId()));
    EXPECT_EQ(holder->GetTakeNodeContainer(), video);
    // Each enumeration carries its own texts.
    EXPECT_STREQ(holder->interlaceMode.GetEnumName(7), "Full Frame Odd/Even");
    EXPECT_STREQ(holder->accessMode.GetEnumName(2), "Disk Async");
    EXPECT_STREQ(GetVideoInterlaceModeName(0), "None");
    EXPECT_STREQ(GetVideoInterlaceModeName(6), "Full Frame Even/Odd");
    // The interlace texts end at 7, so 8 is the first value past the end and answers null instead
    // of a neighbouring text. The access modes end at 2 and are checked the same way at 3, and
    // below zero at -1.
    EXPECT_EQ(GetVideoInterlaceModeName(8), nullptr);
    EXPECT_STREQ(GetVideoAccessModeName(1), "Memory");
    EXPECT_EQ(GetVideoAccessModeName(3), nullptr);
    EXPECT_EQ(GetVideoAccessModeName(-1), nullptr);
}

TEST(VideoTest, NewClip) {
    NZynObjectManager manager;
    NZynVideo* video = manager.CreateVideo("Clip");
    // The name passed to CreateVideo comes back with the "Video::" prefix. Media names and count
    // keys further down use this full form.
    EXPECT_STREQ(video->GetName(), "Video::Clip");
    EXPECT_EQ(video->GetPlaySpeed(), 1.0);
    EXPECT_EQ(video->GetFrameRate(), 0.0);
    EXPECT_EQ(video->GetLastFrame(), 0);
    EXPECT_EQ(video->GetWidth(), 0);
    EXPECT_EQ(video->GetHeight(), 0);
    EXPECT_EQ(video->GetStartFrame(), 0);
    EXPECT_EQ(video->GetStopFrame(), 0);
    EXPECT_EQ(video->GetOffset(), NTime(0));
    EXPECT_EQ(video->GetInterlaceMode(), 0);
    EXPECT_EQ(video->GetAccessMode(), 0);
    EXPECT_FALSE(video->GetFreeRunning());
    EXPECT_FALSE(video->GetLoop());
    // A clip without a path answers null, while its unset relative name is an empty string. Code
    // that reads the file name has to allow for null.
    EXPECT_EQ(video->GetFileName(), nullptr);
    EXPECT_EQ(video->GetVideoProperties()->path.Get(), nullptr);
    EXPECT_STREQ(video->GetRelativeFileName(), "");
    EXPECT_TRUE(video->GetOriginalFormat());
    EXPECT_FALSE(video->GetUseMipMap());
    EXPECT_STREQ(video->GetTypeName(), "Clip");
    ASSERT_EQ(video->GetTypeFlags().GetCount(), 1);
    EXPECT_STREQ(video->GetTypeFlags().GetStringAt(0), "Clip");
    EXPECT_EQ(video->GetTakeNodeCount(), 1);
    // The default take exists from the start, but its root curve node has no children: creating a
    // clip adds no curve nodes for its properties.
    EXPECT_EQ(video->GetDefaultTakeNode()->GetRootCurveNode()->GetChildCount(), 0);
}

TEST(VideoTest, SettingsThroughTheProperties) {
    NZynObjectManager manager;
    NZynVideo* video = manager.CreateVideo("Clip");
    video->SetStartFrame(3);
    video->SetStopFrame(9);
    video->SetPlaySpeed(0.5);
    video->SetOffset(NTime(77));
    video->SetLoop(true);
    video->SetFreeRunning(true);
    video->SetInterlaceMode(VideoInterlaceFields);
    video->SetAccessMode(VideoAccessMemory);
    NZynVideoProperties* holder = video->GetVideoProperties();
    // Read from the holder instead of the getter, to show that the setter wrote to the property
    // itself.
    EXPECT_EQ(holder->startFrame.Get(), 3);
    EXPECT_EQ(video->GetStopFrame(), 9);
    EXPECT_EQ(video->GetPlaySpeed(), 0.5);
    EXPECT_EQ(video->GetOffset(), NTime(77));
    EXPECT_TRUE(video->GetLoop());
    EXPECT_TRUE(video->GetFreeRunning());
    EXPECT_EQ(video->GetInterlaceMode(), VideoInterlaceFields);
    EXPECT_EQ(video->GetAccessMode(), VideoAccessMemory);
    // The opposite direction: the values are set on the holder and read through the clip, so the
    // getters must take them from the properties and not from a copy of their own.
    holder->frameRate.Set(25.0);
    holder->width.Set(640);
    EXPECT_EQ(video->GetFrameRate(), 25.0);
    EXPECT_EQ(video->GetWidth(), 640);
    video->SetOriginalFileName("orig.avi");
    video->SetUseMipMap(true);
    video->SetOriginalFormat(false);
    // Reset returns the original file name, the mipmap flag and the original-format flag to their
    // initial values. The start frame set above is still 3 afterwards, so Reset must not be used
    // to bring a clip's properties back to their defaults.
    video->Reset();
    EXPECT_STREQ(video->GetOriginalFileName(), "");
    EXPECT_FALSE(video->GetUseMipMap());
    EXPECT_TRUE(video->GetOriginalFormat());
    EXPECT_EQ(video->GetStartFrame(), 3);
}

TEST(VideoTest, PathKeepsWholeTextsLongerAndShorter) {
    NZynObjectManager manager;
    NZynVideo* video = manager.CreateVideo("Clip");
    // Null and empty text are both refused with false, and the path stays null instead of becoming
    // an empty string.
    EXPECT_FALSE(video->SetFileName(nullptr));
    EXPECT_FALSE(video->SetFileName(""));
    EXPECT_EQ(video->GetFileName(), nullptr);
    EXPECT_TRUE(video->SetFileName("a.avi"));
    // The path goes from 5 characters to 300 and then to 1. Comparing whole texts catches a long
    // name that is cut off as well as a short one that keeps the tail of its predecessor.
    const std::string longer(300, 'x');
    EXPECT_TRUE(video->SetFileName(longer.c_str()));
    EXPECT_EQ(std::string(video->GetFileName()), longer);
    EXPECT_TRUE(video->SetFileName("b"));
    EXPECT_STREQ(video->GetFileName(), "b");
    EXPECT_STREQ(video->GetVideoProperties()->path.Get(), "b");
    // The clip's own text given back to it.
    EXPECT_TRUE(video->SetFileName(video->GetFileName()));
    // The argument was the text the clip itself handed out, so the store must not destroy the old
    // text before it has taken the new one.
    EXPECT_STREQ(video->GetFileName(), "b");
}

TEST(VideoTest, ClipRenamesItsTexturesOncePerChange) {
    CountingManager manager;
    NZynVideo* video = manager.CreateVideo("Clip");
    NZynTexture* textures[3] = {manager.CreateTexture("T0"), manager.CreateTexture("T1"),
                                manager.CreateTexture("T2")};
    for (NZynTexture* texture : textures) {
        // Each texture gets a relative name of its own before it is linked, for example
        // "Texture::T0.rel". A clip that wrongly passed on its relative name along with the file
        // name would be noticed below.
        texture->SetRelativeFileName((std::string(texture->GetName()) + ".rel").c_str());
        Link(video, texture);
        EXPECT_STREQ(texture->GetMediaName(), "Video::Clip");
    }
    // The stores made while setting up are dropped here, so the numbers below belong to the next
    // rename alone.
    manager.counts = Counts();
    EXPECT_TRUE(video->SetFileName("/m/clip.avi"));
    for (NZynTexture* texture : textures) {
        EXPECT_STREQ(texture->GetFileName(), "/m/clip.avi");
        EXPECT_EQ(manager.counts.fileName[texture->GetName()], 1) << texture->GetName();
        // Relative names stay each texture's own.
        EXPECT_EQ(std::string(texture->GetRelativeFileName()), std::string(texture->GetName()) + ".rel");
    }
    // The clip's count stays at 1 because no texture calls back: each one receives the name that
    // the clip already holds. If the clip stored its name after telling the textures, those calls
    // would come back to it.
    EXPECT_EQ(manager.counts.fileName["Video::Clip"], 1);

    // A texture's rename reaches its clip, which renames the other two; nobody is called twice.
    manager.counts = Counts();
    EXPECT_TRUE(textures[1]->SetFileName("/m/other.avi"));
    EXPECT_STREQ(video->GetFileName(), "/m/other.avi");
    for (NZynTexture* texture : textures) {
        EXPECT_STREQ(texture->GetFileName(), "/m/other.avi");
    }
    EXPECT_EQ(manager.counts.fileName["Video::Clip"], 1);
    EXPECT_EQ(manager.counts.fileName["Texture::T0"], 1);
    // T1 is counted twice: once for the call made by the test, and once when the clip passes the
    // name to all its linked textures, including the one that started the change. That second call
    // must not reach the clip again, which is why the clip's count above is 1.
    EXPECT_EQ(manager.counts.fileName["Texture::T1"], 2);
    EXPECT_EQ(manager.counts.fileName["Texture::T2"], 1);

    // The relative name likewise.
    manager.counts = Counts();
    EXPECT_TRUE(video->SetRelativeFileName("clip.avi"));
    for (NZynTexture* texture : textures) {
        // The ".rel" names from the set-up are replaced now, since this time it is the clip's
        // relative name that changes.
        EXPECT_STREQ(texture->GetRelativeFileName(), "clip.avi");
        EXPECT_EQ(manager.counts.relativeFileName[texture->GetName()], 1);
    }
}

TEST(VideoTest, CurrentNameTouchesNoTexture) {
    CountingManager manager;
    NZynVideo* video = manager.CreateVideo("Clip");
    ASSERT_TRUE(video->SetFileName("/m/clip.avi"));
    NZynTexture* texture = manager.CreateTexture("T");
    Link(video, texture);
    // Linking by itself gives the texture the path that the clip already has.
    EXPECT_STREQ(texture->GetFileName(), "/m/clip.avi");
    manager.counts = Counts();
    // Setting the name the clip already holds still answers true, but the textures are not called.
    EXPECT_TRUE(video->SetFileName("/m/clip.avi"));
    EXPECT_EQ(manager.counts.fileName["Texture::T"], 0);
    // The texture's own store of the clip's name does not call the clip.
    EXPECT_TRUE(texture->SetFileName("/m/clip.avi"));
    // The 1 is the test's own call to the clip a few lines up. A call coming from the texture
    // would make it 2.
    EXPECT_EQ(manager.counts.fileName["Video::Clip"], 1);
}

TEST(VideoTest, LinkingWithoutPathKeepsTheTexturesNameAndSetsMedia) {
    NZynObjectManager manager;
    NZynVideo* video = manager.CreateVideo("Clip");
    NZynTexture* texture = manager.CreateTexture("T");
    ASSERT_TRUE(texture->SetFileName("/t.png"));
    Link(video, texture);
    // The clip's path is still null at this point, so linking has no name to pass on and must
    // leave the texture's own name as it is.
    EXPECT_STREQ(texture->GetFileName(), "/t.png");
    EXPECT_STREQ(texture->GetMediaName(), "Video::Clip");
    EXPECT_EQ(texture->GetVideo(), video);
    // The texture's rename reaches the clip, which had no path.
    ASSERT_TRUE(texture->SetFileName("/u.png"));
    EXPECT_STREQ(video->GetFileName(), "/u.png");
}

TEST(VideoTest, OnlyTexturesAreLinkedAndOnlyVideosRenamed) {
    NZynObjectManager manager;
    NZynVideo* video = manager.CreateVideo("Clip");
    ASSERT_TRUE(video->SetFileName("/v.avi"));
    // A clip connected to another clip's holder is no link: nothing is asked of the other clip.
    NZynVideo* other = manager.CreateVideo("Other");
    ASSERT_TRUE(other->GetVideoProperties()->ConnectSrc(video->GetVideoProperties(), 0));
    // The connection itself succeeded, so a null name here shows that the kind of the connected
    // object is checked before a name is passed on.
    EXPECT_EQ(other->GetFileName(), nullptr);
    EXPECT_TRUE(video->SetFileName("/w.avi"));
    EXPECT_EQ(other->GetFileName(), nullptr);
    // A texture whose first source is no video renames nothing.
    NZynTexture* texture = manager.CreateTexture("T");
    NZynTexture* source = manager.CreateTexture("S");
    ASSERT_TRUE(texture->GetTextureProperties()->ConnectSrc(source->GetTextureProperties(), 0));
    EXPECT_EQ(texture->GetVideo(), nullptr);
    EXPECT_TRUE(texture->SetFileName("/x.png"));
    // The connected source keeps its empty name. An unset texture name reads as an empty string,
    // unlike the null of an unset clip path.
    EXPECT_STREQ(source->GetFileName(), "");
}

TEST(VideoTest, RefusedTextureNameLeavesTheClip) {
    CountingManager manager;
    NZynVideo* video = manager.CreateVideo("Clip");
    ASSERT_TRUE(video->SetFileName("/m/clip.avi"));
    NZynTexture* texture = manager.CreateTexture("T");
    Link(video, texture);
    manager.counts = Counts();
    EXPECT_FALSE(texture->SetFileName(nullptr));
    EXPECT_FALSE(texture->SetFileName(""));
    EXPECT_FALSE(texture->SetRelativeFileName(""));
    EXPECT_STREQ(texture->GetFileName(), "/m/clip.avi");
    EXPECT_STREQ(video->GetFileName(), "/m/clip.avi");
    // Refused texts must be turned away before the texture contacts its clip. Only the clip's
    // counts are compared with 0, because the counting texture also counts the calls it refuses.
    EXPECT_EQ(manager.counts.fileName["Video::Clip"], 0);
    EXPECT_EQ(manager.counts.relativeFileName["Video::Clip"], 0);
}
