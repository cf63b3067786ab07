// Small process-wide services: the folder settings, two flags and a counter, a shared text, the computer
// name, the operating-system version, the processor count, the serial-port list, and the tracker of
// temporary files that deletes the files registered with it.
#pragma once

#include "foundation/blockarray.h"
#include "foundation/callbacklist.h"
#include "foundation/eventhub.h"
#include "foundation/nstring.h"

#include <mutex>

namespace zyn {

// Folder settings, empty until set.
const NString& GetApplicationFolder();
const NString& GetSecondaryFolder();
const NString& GetSettingsFolder();
void SetApplicationFolder(const NString& folder);
void SetSecondaryFolder(const NString& folder);
void SetSettingsFolder(const NString& folder);

// Two process-wide flags, false until set.
bool GetFirstFlag();
void SetFirstFlag(bool value);
bool GetSecondFlag();
void SetSecondFlag(bool value);
bool IsAnyFlagSet();

// A process-wide counter, 0 at load.
void ResetCounter();
bool IsCounterPositive();

// Copies at most 1023 bytes of the text (null counts as "") into the shared text; answers whether a text
// had been set before.
bool SetSharedText(const char* text);
// The shared text; all zero bytes until set.
const char* GetSharedText();

// Writes the computer name into the buffer and answers true; when it cannot be found or does not fit,
// writes "?" (as much of it as fits) and answers false.
bool GetComputerNameText(char* buffer, int size);
// Writes the system's major and minor version as "%d.%2d" (as much as fits in size bytes, terminated);
// answers 0.
int GetOSVersionText(char* buffer, int size);
// Number of processors online (at least 1).
int GetProcessorCount();

// Number of serial ports. The first call reads the "AvailablePorts" key of the section "Serial Ports" of the
// settings file "@Application.txt" (written with "Test" when absent). "Test" answers the number of values of
// the registry key HKEY_LOCAL_MACHINE "HARDWARE\\DEVICEMAP\\SERIALCOMM"; a list such as "1,3,4" answers the
// number of its entries.
int GetSerialPortCount();
// The index-th port number: from the sorted list, or in test mode the number after the first three
// characters of the registry key's index-th value ("COM3" gives 3); -1 when there is no such port.
int GetSerialPort(int index);

// One registered temporary file.
struct NTempFileEntry {
    NString fileName;
    bool deleteFlag = false;
};

// Tracker of the temporary files that the SDK extracts. With the keep switch set (as constructed) it
// forgets its files without deleting them; with the switch clear, DeleteAll deletes every registered file
// whose delete flag is set, and then the folder that held it when that folder became empty. Only the
// registered names are deleted: a symbolic link is removed itself, never its target, and a folder is never
// emptied or descended into. The hub event with the value 15 makes it DeleteAll. Reads on several threads
// register their files at once: a lock guards the list and the switch.
class NTempFileTracker final : public NInterface {
public:
    static constexpr int TrackerKind = 2;
    static constexpr int DeleteAllEventValue = 15;

    // Subscribes to the event hub.
    NTempFileTracker();
    NTempFileTracker(const NTempFileTracker&) = delete;
    NTempFileTracker& operator=(const NTempFileTracker&) = delete;

    // Kind 2: the tracker; others null.
    void* GetInterface(int kind, void* argument) override;
    // Unsubscribes, runs DeleteAll and deletes the tracker.
    void Release() override;

    // Registers a file unless one of exactly the same name is registered; false when the heap refuses.
    bool AddTempFile(const NString& fileName, bool deleteFlag);
    void SetKeepFiles(bool keep);
    bool GetKeepFiles() const {
        std::lock_guard<std::mutex> hold(lock);
        return keepFiles;
    }
    int GetCount() const {
        std::lock_guard<std::mutex> hold(lock);
        return entries.GetCount();
    }
    // Deletes (or, with the keep switch set, forgets) every registered file and empties the list.
    void DeleteAll();

private:
    ~NTempFileTracker() override;
    void OnHubEvent(NEventCode code, NEventRecord* data);

    mutable std::mutex lock;
    bool keepFiles = true;
    NBlockArray<NTempFileEntry*> entries{16};
};

// The process-wide tracker, made on the first call (once, whatever threads call at once) and released when
// the process exits; null when the heap refuses it or after the exit.
NTempFileTracker* GetTempFileTracker();

}  // namespace zyn
