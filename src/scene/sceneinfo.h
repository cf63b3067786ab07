// NZynSceneInfo: the descriptive texts of a scene and the preview image it points at (not owned). Made and
// destroyed by the object manager; the scene keeps a pointer to one.
#pragma once

#include "foundation/nstring.h"

namespace zyn {

class NZynThumbnail;

class NZynSceneInfo {
public:
    NZynSceneInfo() = default;
    NZynSceneInfo(const NZynSceneInfo&) = delete;
    // The six texts and the thumbnail pointer: both then share the thumbnail.
    NZynSceneInfo& operator=(const NZynSceneInfo& other);

    NZynThumbnail* GetSceneThumbnail() const { return thumbnail; }
    void SetSceneThumbnail(NZynThumbnail* image) { thumbnail = image; }
    // Empty texts, no thumbnail; the thumbnail itself stays with the manager.
    void Clear();

    NString title;
    NString subject;
    NString author;
    NString keywords;
    NString revision;
    NString comment;

private:
    NZynThumbnail* thumbnail = nullptr;
};

}  // namespace zyn
