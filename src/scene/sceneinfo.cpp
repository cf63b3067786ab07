// Scene information: texts and the shared thumbnail pointer.
#include "scene/sceneinfo.h"

namespace zyn {

// Copies and empties a scene's descriptive texts; the thumbnail is handled as a bare pointer in
// both, so copying makes no second image and clearing destroys none.
NZynSceneInfo& NZynSceneInfo::operator=(const NZynSceneInfo& other) {
    if (this != &other) {
        title = other.title;
        subject = other.subject;
        author = other.author;
        keywords = other.keywords;
        revision = other.revision;
        comment = other.comment;
        thumbnail = other.thumbnail;
    }
    return *this;
}

void NZynSceneInfo::Clear() {
    title.Empty();
    subject.Empty();
    author.Empty();
    keywords.Empty();
    revision.Empty();
    comment.Empty();
    thumbnail = nullptr;
}

}  // namespace zyn
