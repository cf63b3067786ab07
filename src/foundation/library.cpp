// The plug-in library loader over dlopen: the library list, the loader's own references, the notification
// handlers and the current library name.
#include "foundation/library.h"

#include <dlfcn.h>
#include <new>
#include <sys/stat.h>
#include <vector>

#include "foundation/blockarray.h"
#include "foundation/directory.h"
#include "foundation/feedback.h"
#include "foundation/sortedmap.h"

namespace zyn {

namespace {

constexpr int LibrariesPerBlock = 16;
constexpr int ReferenceMapBlock = 20;
constexpr const char* LibraryPattern = "*.so";
constexpr const char* LibraryExtension = ".so";
constexpr const char* InitializationCaption = "Please wait!";
constexpr int LoadFlags = RTLD_NOW | RTLD_LOCAL;

const char* const notificationNames[LibraryNotificationCount] = {"LIBRARY_OPEN", "LIBRARY_READY",
                                                                 "LIBRARY_CLOSE", "LIBRARY_RELEASE"};

// References to a library that the loader took itself, and whether its LIBRARY_INIT succeeded.
struct LoaderReference {
    int count = 0;
    bool initialised = false;
};

// Plain pointers: constant-initialised, nothing to destroy at exit (libraries are never unloaded then).
NBlockArray<NLibrary*>* libraryList = nullptr;
// Library handle to its LoaderReference.
NPointerMap* loaderReferences = nullptr;
// Nothing reads it while the process exits.
NString currentLibraryName;

NPointerMap* references() {
    if (loaderReferences == nullptr) {
        loaderReferences = new (std::nothrow) NPointerMap(ReferenceMapBlock);
    }
    return loaderReferences;
}

LoaderReference* findReference(void* handle) {
    return loaderReferences != nullptr ? static_cast<LoaderReference*>(loaderReferences->Find(handle))
                                       : nullptr;
}

// Counts a reference that the loader took on the handle; null when the count cannot be kept.
LoaderReference* takeReference(void* handle) {
    LoaderReference* reference = findReference(handle);
    if (reference == nullptr) {
        NPointerMap* map = references();
        reference = map != nullptr ? new (std::nothrow) LoaderReference : nullptr;
        if (reference == nullptr) {
            return nullptr;
        }
        if (map->Add(handle, reference) != 0) {
            delete reference;
            return nullptr;
        }
    }
    ++reference->count;
    return reference;
}

// Drops one counted reference; the record goes with the last, since the handle may then name another
// library later.
void dropReference(void* handle, LoaderReference* reference) {
    if (--reference->count == 0) {
        loaderReferences->Remove(handle);
        delete reference;
    }
}

// The text with every '\' turned into '/'.
NString withSlashes(const char* text) {
    NString result(text != nullptr ? text : "");
    for (int i = 0; i < result.GetLen(); ++i) {
        if (result[i] == '\\') {
            result[i] = '/';
        }
    }
    return result;
}

bool holdsParentPart(const NString& path) {
    int start = 0;
    while (start <= path.GetLen()) {
        int end = path.Find('/', start);
        if (end < 0) {
            end = path.GetLen();
        }
        if (end - start == 2 && path[start] == '.' && path[start + 1] == '.') {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Whether the system loader may get the file name: it must hold a '/' (so that no search path is used),
// name a file rather than a folder and climb no "..". The path to use goes to path.
bool acceptFilePath(const char* fileName, NString& path) {
    path = withSlashes(fileName);
    return path.IsValid() && !path.IsEmpty() && path.Find('/') >= 0 && path[path.GetLen() - 1] != '/' &&
           !holdsParentPart(path);
}

bool isRegularFile(const NString& path) {
    struct stat info;
    return lstat(path.Buffer(), &info) == 0 && S_ISREG(info.st_mode);
}

// Loads the library of an accepted path that names a regular file; null otherwise.
void* loadLibrary(const char* fileName) {
    NString path;
    if (!acceptFilePath(fileName, path) || !isRegularFile(path)) {
        return nullptr;
    }
    return dlopen(path.Buffer(), LoadFlags);
}

// A new handle to the library of an accepted path when it is loaded already; nothing is loaded.
void* openLoadedLibrary(const char* fileName) {
    NString path;
    return acceptFilePath(fileName, path) ? dlopen(path.Buffer(), LoadFlags | RTLD_NOLOAD) : nullptr;
}

NLibraryProc findProc(void* handle, const char* exportName) {
    if (exportName == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<NLibraryProc>(dlsym(handle, exportName));
}

// The folder as a path prefix ending in '/' goes to prefix; false for a missing or empty folder.
bool folderPrefix(const char* folder, NString& prefix) {
    prefix = withSlashes(folder);
    if (!prefix.IsValid() || prefix.IsEmpty()) {
        return false;
    }
    if (prefix[prefix.GetLen() - 1] != '/') {
        prefix += '/';
    }
    return prefix.IsValid();
}

// The names of the folder's libraries in name order: its regular files (not links) ending in ".so".
bool listLibraries(const NString& prefix, std::vector<NString>& names) {
    NString pattern(prefix);
    pattern += LibraryPattern;
    NDirectoryIterator listing;
    if (!pattern.IsValid() || !listing.Open(pattern)) {
        return true;
    }
    try {
        do {
            NString path(prefix);
            path += listing.GetName();
            if (path.IsValid() && isRegularFile(path)) {
                names.emplace_back(listing.GetName());
            }
        } while (listing.Next());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Calls a notification export of the library when the loader loaded and initialised it.
void notifyLibrary(const NString& fileName, const char* exportName) {
    void* handle = openLoadedLibrary(fileName);
    if (handle == nullptr) {
        return;
    }
    LoaderReference* reference = findReference(handle);
    if (reference != nullptr && reference->initialised) {
        if (NLibraryProc proc = findProc(handle, exportName)) {
            proc(0);
        }
    }
    dlclose(handle);
}

} // namespace

const char* GetLibraryNotificationName(NLibraryNotification notification) {
    return notification >= 0 && notification < LibraryNotificationCount ? notificationNames[notification]
                                                                        : nullptr;
}

NLibrary::NLibrary(const char* name) : fileName(name) {
    subscriptions[LibraryNotificationOpen].Subscribe(notificationNames[LibraryNotificationOpen], this,
                                                     &OnNotification<LibraryNotificationOpen>);
    subscriptions[LibraryNotificationReady].Subscribe(notificationNames[LibraryNotificationReady], this,
                                                      &OnNotification<LibraryNotificationReady>);
    subscriptions[LibraryNotificationClose].Subscribe(notificationNames[LibraryNotificationClose], this,
                                                      &OnNotification<LibraryNotificationClose>);
    subscriptions[LibraryNotificationRelease].Subscribe(notificationNames[LibraryNotificationRelease], this,
                                                        &OnNotification<LibraryNotificationRelease>);
}

NLibrary::~NLibrary() = default;

void* NLibrary::GetInterface(int kind, void*) {
    return kind == PrimaryKind || kind == LibraryKind ? this : nullptr;
}

bool NLibrary::IsSubscribed(NLibraryNotification notification) const {
    return notification >= 0 && notification < LibraryNotificationCount &&
           subscriptions[notification].IsSubscribed();
}

template <NLibraryNotification Notification>
void NLibrary::OnNotification(void* user, NEventCode, NEventRecord*) {
    notifyLibrary(static_cast<NLibrary*>(user)->fileName, notificationNames[Notification]);
}

bool AddLibrary(const char* fileName) {
    NString path;
    if (!acceptFilePath(fileName, path)) {
        return false;
    }
    if (libraryList == nullptr) {
        libraryList = new (std::nothrow) NBlockArray<NLibrary*>(LibrariesPerBlock);
        if (libraryList == nullptr) {
            return false;
        }
    }
    NLibrary* library = new (std::nothrow) NLibrary(fileName);
    if (library == nullptr) {
        return false;
    }
    bool subscribed = library->GetFileName().IsValid();
    for (int i = 0; i < LibraryNotificationCount; ++i) {
        subscribed = subscribed && library->IsSubscribed(static_cast<NLibraryNotification>(i));
    }
    if (!subscribed || libraryList->Add(library) < 0) {
        delete library;
        return false;
    }
    return true;
}

int GetLibraryCount() {
    return libraryList != nullptr ? libraryList->GetCount() : 0;
}

NLibrary* GetLibrary(int index) {
    return libraryList != nullptr && libraryList->IsValidIndex(index) ? libraryList->GetAt(index) : nullptr;
}

void ShutdownLibraries() {
    if (libraryList != nullptr) {
        DeleteAndClear(*libraryList);
        delete libraryList;
        libraryList = nullptr;
    }
}

int LoadAllLibraries(const char* folder, std::intptr_t argument) {
    NString prefix;
    if (!folderPrefix(folder, prefix)) {
        return 1;
    }
    std::vector<NString> names;
    bool failed = !listLibraries(prefix, names);
    for (const NString& name : names) {
        NString message("Initialization... (");
        message += name;
        message += ")";
        GetFeedback()->ShowMessage(message, InitializationCaption, 0);
        NString path(prefix);
        path += name;
        if (!path.IsValid() || LoadAndInitLibrary(path, argument) == 1) {
            failed = true;
        }
    }
    return failed ? 1 : 0;
}

int LoadAndInitLibrary(const char* fileName, std::intptr_t argument) {
    NString path;
    if (!acceptFilePath(fileName, path) || !isRegularFile(path)) {
        return 1;
    }
    currentLibraryName = fileName;
    void* handle = dlopen(path.Buffer(), LoadFlags);
    if (handle == nullptr) {
        return 1;
    }
    if (takeReference(handle) == nullptr) {
        dlclose(handle);
        return 1;
    }
    NLibraryProc init = findProc(handle, LibraryInitExport);
    if (init == nullptr) {
        return 1;
    }
    // A reference of its own keeps the library loaded while its initialisation runs, even when that
    // releases the loader's reference through UnloadLibrary.
    void* running = dlopen(path.Buffer(), LoadFlags | RTLD_NOLOAD);
    int result = init(argument);
    LoaderReference* reference = findReference(handle);
    if (reference != nullptr && result != 1) {
        reference->initialised = true;
    }
    if (running != nullptr) {
        dlclose(running);
    }
    return result;
}

NString GetLibraryFileName(const char* folder, int index) {
    NString prefix;
    std::vector<NString> names;
    if (!folderPrefix(folder, prefix) || index < 0 || !listLibraries(prefix, names) ||
        static_cast<size_t>(index) >= names.size()) {
        return NString();
    }
    return names[static_cast<size_t>(index)];
}

NLibraryProc GetLibraryProc(const char* folder, const char* libraryName, const char* exportName) {
    NString prefix;
    NString name = withSlashes(libraryName);
    if (!folderPrefix(folder, prefix) || !name.IsValid() || name.IsEmpty() || name.Find('/') >= 0 ||
        name.Find("..") >= 0) {
        return nullptr;
    }
    NString path(prefix);
    path += name;
    path += LibraryExtension;
    void* handle = path.IsValid() ? loadLibrary(path) : nullptr;
    if (handle == nullptr) {
        return nullptr;
    }
    if (takeReference(handle) == nullptr) {
        dlclose(handle);
        return nullptr;
    }
    return findProc(handle, exportName);
}

int IsLibraryMissing(const char* fileName) {
    void* handle = loadLibrary(fileName);
    if (handle == nullptr) {
        return 1;
    }
    if (takeReference(handle) == nullptr) {
        dlclose(handle);
    }
    return 0;
}

bool FindLibraryProc(const char* fileName, const char* exportName) {
    void* handle = loadLibrary(fileName);
    if (handle == nullptr) {
        return false;
    }
    bool found = findProc(handle, exportName) != nullptr;
    dlclose(handle);
    return found;
}

int UnloadLibrary(const char* fileName) {
    void* handle = openLoadedLibrary(fileName);
    if (handle == nullptr) {
        return 1;
    }
    LoaderReference* reference = findReference(handle);
    dlclose(handle);
    if (reference == nullptr) {
        return 1;
    }
    dropReference(handle, reference);
    dlclose(handle);
    return 0;
}

const NString& GetCurrentLibraryName() {
    return currentLibraryName;
}

}  // namespace zyn
