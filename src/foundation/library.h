// The plug-in library loader: loads the shared libraries of a folder, initialises them, relays the library
// notification channels to them, and keeps the name of the library being loaded (the current library name)
// for the registrations it makes.
//
// Paths are only ever those of the caller's folder: every path handed to the system loader holds a '/', so
// nothing is looked up in the library search path, the system folders or the current folder. Only regular
// files load; symbolic links are refused. Like the channels it listens to, the loader is used on one thread.
#pragma once

#include <cstdint>

#include "foundation/eventhub.h"
#include "foundation/nstring.h"

namespace zyn {

// Every export of a plug-in library takes one argument and answers 0 for done, 1 for failed.
using NLibraryProc = int (*)(std::intptr_t argument);

// The export that LoadAndInitLibrary calls with its argument.
inline constexpr const char* LibraryInitExport = "LIBRARY_INIT";

// The library notifications: each is a channel of that name and an export of the same name, which a
// broadcast on the channel calls with 0 in every loaded, initialised library known to the loader.
enum NLibraryNotification : int {
    LibraryNotificationOpen,
    LibraryNotificationReady,
    LibraryNotificationClose,
    LibraryNotificationRelease,
    LibraryNotificationCount
};

// "LIBRARY_OPEN", "LIBRARY_READY", "LIBRARY_CLOSE", "LIBRARY_RELEASE"; null for other values.
const char* GetLibraryNotificationName(NLibraryNotification notification);

// One library known to the loader: its file name and its subscriptions to the four notification channels.
class NLibrary final : public NInterface {
public:
    // Interface kinds answering the library itself.
    static constexpr int PrimaryKind = 0;
    static constexpr int LibraryKind = 2;

    // Keeps the file name and subscribes to the four channels.
    explicit NLibrary(const char* fileName);
    NLibrary(const NLibrary&) = delete;
    NLibrary& operator=(const NLibrary&) = delete;
    // Unsubscribes.
    ~NLibrary() override;

    // Kinds 0 and 2: the library (as NLibrary*); others null.
    void* GetInterface(int kind, void* argument) override;
    // Does nothing: the library list owns its libraries.
    void Release() override {}

    const NString& GetFileName() const { return fileName; }
    bool IsSubscribed(NLibraryNotification notification) const;

private:
    template <NLibraryNotification Notification>
    static void OnNotification(void* user, NEventCode code, NEventRecord* data);

    NString fileName;
    NChannelSubscription subscriptions[LibraryNotificationCount];
};

// --- The library list: made on first use, emptied by ShutdownLibraries. ---

// Appends a new NLibrary for the file. False when the name is refused (empty, without a '/', holding a ".."
// part) or when the library cannot be made or subscribed.
bool AddLibrary(const char* fileName);
int GetLibraryCount();
// The library at a position of the list; null out of range.
NLibrary* GetLibrary(int index);
// Deletes the libraries from the last to the first and the list. The loaded libraries stay loaded.
void ShutdownLibraries();

// --- Loading. ---

// Loads every library of the folder (its regular files whose names end in ".so", in name order): shows
// "Initialization... (<file name>)" under "Please wait!" through the feedback interface, then
// LoadAndInitLibrary with the folder's path of the file and the argument. 1 when any library gave 1 or the
// folder is empty text, else 0 (also when the folder holds no library).
int LoadAllLibraries(const char* folder, std::intptr_t argument);
// Makes the file the current library name, loads it and calls its LIBRARY_INIT with the argument; answers
// that result, or 1 when the file is refused, cannot be loaded or lacks the export. The loader keeps the
// reference it took: the library stays loaded.
int LoadAndInitLibrary(const char* fileName, std::intptr_t argument);
// The name of the index-th library of the folder in the order LoadAllLibraries loads them; the empty text
// when there is none or the folder is empty text.
NString GetLibraryFileName(const char* folder, int index);
// Loads "<folder>/<library name>.so" and answers the export (null when missing); the library stays loaded.
// Null for an empty folder and for a library name that is empty or holds a separator or "..".
NLibraryProc GetLibraryProc(const char* folder, const char* libraryName, const char* exportName);
// 1 when the file is refused or cannot be loaded, else 0; the library stays loaded.
int IsLibraryMissing(const char* fileName);
// Loads the library, looks the export up and releases the library again: whether the export exists.
bool FindLibraryProc(const char* fileName, const char* exportName);
// Releases one reference to the library that the loader itself took (LoadAndInitLibrary, GetLibraryProc,
// IsLibraryMissing): 0 when one was released, 1 when the loader holds none. References that others hold
// keep the library loaded.
int UnloadLibrary(const char* fileName);

// The file given to the last LoadAndInitLibrary that accepted it; the empty text before.
const NString& GetCurrentLibraryName();

}  // namespace zyn
