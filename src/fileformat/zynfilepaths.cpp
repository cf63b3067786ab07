// NZynFile: paths relative to the scene file (full and relative paths of names it holds), the temporary name
// a scene is saved under, and the safe replacement of a scene by that temporary file.
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "fileformat/zynfile.h"
#include "fileformat/zynformat.h"
#include "foundation/directory.h"
#include "foundation/file.h"
#include "foundation/filereplacement.h"
#include "foundation/paths.h"

namespace zyn {

namespace {

// A drive is a letter and ':' that begin a path and stand alone or before a separator ("C:/", "C:\\", "C:");
// "a:b.tif" is a name.
bool startsWithDrive(const char* path) {
    return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
           (path[2] == 0 || path[2] == '/' || path[2] == '\\');
}

// The path functions take any ':' for a drive. A ':' after the start of a name is an ordinary character
// here, so such colons stand in as a byte that neither text holds while the path functions work.
class ColonShield {
public:
    ColonShield(const char* a, const char* b) {
        for (unsigned char c = 1; c < 32; ++c) {
            if (std::strchr(a, c) == nullptr && std::strchr(b, c) == nullptr) {
                mark = static_cast<char>(c);
                break;
            }
        }
    }
    NString Hide(const char* text) const {
        NString result(text);
        if (mark == 0 || !result.IsValid()) {
            return result;
        }
        for (int i = startsWithDrive(text) ? 2 : 0; i < result.GetLen(); ++i) {
            if (result[i] == ':') {
                result[i] = mark;
            }
        }
        return result;
    }
    NString Reveal(NString text) const {
        if (mark != 0 && text.IsValid()) {
            for (int i = 0; i < text.GetLen(); ++i) {
                if (text[i] == mark) {
                    text[i] = ':';
                }
            }
        }
        return text;
    }

private:
    char mark = 0;
};

bool pathExists(const NString& path) {
    struct stat info;
    return !path.IsEmpty() && path.IsValid() && stat(path.Buffer(), &info) == 0;
}

void setMessage(NString* message, const NString& text) {
    if (message != nullptr) {
        *message = text;
    }
}

} // namespace

NString NZynFile::GetFullPath(const char* path) const {
    if (path == nullptr) {
        return NString();
    }
    if (startsWithDrive(path) || (path[0] == '\\' && path[1] == '\\') || path[0] == '/') {
        return NString(path);
    }
    ColonShield shield(folder.Buffer(), path);
    return shield.Reveal(CombinePath(shield.Hide(folder.Buffer()), shield.Hide(path)));
}

NString NZynFile::GetRelativePath(const char* path) const {
    if (path == nullptr) {
        return NString();
    }
    if (fullPath.IsEmpty()) {
        return NString(path);
    }
    ColonShield shield(fullPath.Buffer(), path);
    return shield.Reveal(MakeRelativePath(shield.Hide(fullPath.Buffer()), shield.Hide(path)));
}

bool NZynFile::IsSymbolicLink(const NString& path) {
    return path.IsValid() && IsSymbolicLinkPath(path.Buffer());
}

NString NZynFile::GetTempFileName(const NString& name) {
    NString scene(name);
    if (!HasExtension(name, ZynFormat::SceneExtension)) {
        scene += ".";
        scene += ZynFormat::SceneExtension;
    }
    return ChangeFileExtension(scene, ZynFormat::TempFileExtension);
}

int NZynFile::ReplaceWithTempFile(const NString& name, NString* message) {
    NString temp = GetTempFileName(name);
    NString file(name);
    if (!HasExtension(name, ZynFormat::SceneExtension)) {
        file += ".";
        file += ZynFormat::SceneExtension;
    }
    if (!temp.IsValid() || !file.IsValid()) {
        return 1;
    }
    NString project = ChangeFileExtension(file, ZynFormat::ProjectFolderExtension);
    for (const NString* path : {&temp, &file, &project}) {
        if (IsSymbolicLink(*path)) {
            setMessage(message, NString("Can't replace ") + file + ": " + *path + " is a symbolic link.");
            return 1;
        }
    }
    if (pathExists(file)) {
        // One rename puts the new file in place: on failure the old one is still there, whole.
        if (std::rename(temp.Buffer(), file.Buffer()) != 0) {
            setMessage(message, NString("Can't overwrite ") + file + ". File is read-only.");
            return 1;
        }
        if (project.IsValid() && !project.IsEmpty() && DirectoryExists(project)) {
            // Only the project form of the scene goes; the folder only when nothing else is left in it.
            for (const char* projectFile : ZynFormat::ProjectFiles) {
                RemoveFile(CombinePath(project, projectFile));
            }
            rmdir(project.Buffer());
            if (DirectoryExists(project)) {
                setMessage(message, NString("Failed at remove the older version of the file ") + project +
                                        ". File will remain on disk");
                return 1;
            }
        }
        return 0;
    }
    if (pathExists(temp) && std::rename(temp.Buffer(), file.Buffer()) == 0) {
        return 0;
    }
    setMessage(message, NString("Failed at renaming the new saved ") + temp + " file to " + file +
                            "   Current saved file will be named " + temp);
    return 1;
}

}  // namespace zyn
