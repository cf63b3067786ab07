// NStreamOptionsZyn: the options of the scene formats: the take-information list, the current take, the
// scene information, the password, the template flag, six content counts and 13 option flags.
#pragma once

#include <cstdint>

#include "foundation/blockarray.h"
#include "foundation/nstring.h"
#include "sceneio/streamoptions.h"

namespace zyn {

class NZynSceneInfo;
class NZynTakeInfo;

class NStreamOptionsZyn : public NStreamOptions {
    ZYN_DECLARE_CLASS_ID()

public:
    // The option flags by index; GeometryFlag to OlderPivotsFlag default on, the last two off.
    enum Flag : int {
        GeometryFlag = 0,
        MaterialsFlag,
        TexturesFlag,
        VideosFlag,
        DeformersFlag,
        ShapesFlag,
        GobosFlag,
        AnimationFlag,
        CharactersFlag,
        GlobalSettingsFlag,
        OlderPivotsFlag,
        BakeTakesFlag,
        EmbedMediaFlag,
        FlagCount
    };
    // The content counts by index, the order of a file's summary.
    enum ContentCount : int {
        ModelCount = 0,
        DeviceCount,
        CharacterCount,
        ActorCount,
        ConstraintCount,
        MediaCount,
        ContentCountCount
    };

    // New options, reset; null when memory is short.
    static NStreamOptionsZyn* Create();
    NStreamOptionsZyn();
    // Deletes the take information.
    ~NStreamOptionsZyn() override;

    // The default callbacks, no take information, no current take, no scene information, no password, the
    // flags of the table and counts 0.
    void Reset() override;
    // The callbacks, deep copies of the take information (this one's deleted first), the same scene
    // information (shared), the current take, the password, the template flag, the counts and the flags.
    void CopyFrom(const NStreamOptionsZyn& other);

    // Indices outside the ranges are ignored, and read as false and 0.
    void SetFlag(int index, bool on);
    bool GetFlag(int index) const;
    void SetContentCount(int index, int32_t value);
    int32_t GetContentCount(int index) const;

    // The take information, owned: one record a take of a file.
    NBlockArray<NZynTakeInfo*>& GetTakeInfos() { return takeInfos; }
    int GetTakeInfoCount() const { return takeInfos.GetCount(); }
    // Null outside 0 .. count - 1.
    NZynTakeInfo* GetTakeInfo(int index) const;
    // Takes the record over; false (the record deleted) when memory is short or for null.
    bool AddTakeInfo(NZynTakeInfo* info);
    void DeleteTakeInfos();

    NString& GetCurrentTakeName() { return currentTakeName; }
    void SetCurrentTakeName(const char* name) { currentTakeName = name != nullptr ? name : ""; }
    // Not owned (the object manager owns it); null when none.
    NZynSceneInfo* GetSceneInfo() const { return sceneInfo; }
    void SetSceneInfo(NZynSceneInfo* info) { sceneInfo = info; }
    bool GetPasswordEnabled() const { return passwordEnabled; }
    void SetPasswordEnabled(bool on) { passwordEnabled = on; }
    NString& GetPassword() { return password; }
    void SetPassword(const char* text) { password = text != nullptr ? text : ""; }
    bool GetTemplate() const { return templateFlag; }
    void SetTemplate(bool on) { templateFlag = on; }

private:
    NBlockArray<NZynTakeInfo*> takeInfos{16};
    NString currentTakeName;
    NZynSceneInfo* sceneInfo = nullptr;
    bool passwordEnabled = false;
    NString password;
    bool templateFlag = false;
    int32_t counts[ContentCountCount] = {};
    bool flags[FlagCount] = {};
};

}  // namespace zyn
