// Process-wide settings, system queries (gethostname, uname, sysconf), the serial-port list and the
// temporary-file tracker.
#include "foundation/system.h"

#include <atomic>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "foundation/file.h"
#include "foundation/inifile.h"
#include "foundation/registry.h"

namespace zyn {

namespace {

// Keeps one copy of each setting for the whole process and answers system queries by filling the
// caller's buffer. The first GetSerialPortCount reads the settings file and decides whether ports
// come from a parsed list or from the registry; GetSerialPort follows that decision.
// GetTempFileTracker makes one tracker under a lock and publishes it through an atomic pointer,
// and an exit handler takes it back and releases it. File names registered with AddTempFile stay
// in the tracker's list until DeleteAll, which a hub event and the destructor also run, deletes or
// forgets them.
NString& applicationFolder() {
    static NString folder;
    return folder;
}

NString& secondaryFolder() {
    static NString folder;
    return folder;
}

NString& settingsFolder() {
    static NString folder;
    return folder;
}

bool firstFlag = false;
bool secondFlag = false;
int counter = 0;

constexpr int SharedTextSize = 1024;
char sharedText[SharedTextSize] = {};
bool sharedTextSet = false;

// Copies text into buffer as far as it fits with its terminator; nothing for a buffer without room.
void copyTruncated(char* buffer, int size, const char* text) {
    if (buffer == nullptr || size <= 0) {
        return;
    }
    std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(size - 1)) {
        length = static_cast<std::size_t>(size - 1);
    }
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
}

// Leading decimal number of a version part ("15-generic" gives 15); 0 when there is none.
int leadingNumber(const char* begin, const char* end) {
    // from_chars leaves the value untouched when it finds no digits or the number overflows int,
    // so this 0 is the answer in both cases.
    int value = 0;
    std::from_chars(begin, end, value);
    return value;
}

} // namespace

const NString& GetApplicationFolder() {
    return applicationFolder();
}
const NString& GetSecondaryFolder() {
    return secondaryFolder();
}
const NString& GetSettingsFolder() {
    return settingsFolder();
}
void SetApplicationFolder(const NString& folder) {
    applicationFolder() = folder;
}
void SetSecondaryFolder(const NString& folder) {
    secondaryFolder() = folder;
}
void SetSettingsFolder(const NString& folder) {
    settingsFolder() = folder;
}

bool GetFirstFlag() {
    return firstFlag;
}
void SetFirstFlag(bool value) {
    firstFlag = value;
}
bool GetSecondFlag() {
    return secondFlag;
}
void SetSecondFlag(bool value) {
    secondFlag = value;
}
bool IsAnyFlagSet() {
    return firstFlag || secondFlag;
}

void ResetCounter() {
    counter = 0;
}
bool IsCounterPositive() {
    return counter > 0;
}

bool SetSharedText(const char* text) {
    bool wasSet = sharedTextSet;
    copyTruncated(sharedText, SharedTextSize, text == nullptr ? "" : text);
    sharedTextSet = true;
    return wasSet;
}

const char* GetSharedText() {
    return sharedText;
}

bool GetComputerNameText(char* buffer, int size) {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte of the zeroed array is withheld from gethostname, so the name is terminated
    // even if the call fills everything it was given.
    if (gethostname(name, sizeof(name) - 1) == 0) {
        std::size_t length = std::strlen(name);
        // The size is tested for being positive before the cast, which would turn a negative one
        // into a huge number.
        if (length > 0 && size > 0 && length < static_cast<std::size_t>(size) && buffer != nullptr) {
            std::memcpy(buffer, name, length + 1);
            return true;
        }
    }
    copyTruncated(buffer, size, "?");
    return false;
}

int GetOSVersionText(char* buffer, int size) {
    int major = 0;
    int minor = 0;
    utsname info;
    if (uname(&info) == 0) {
        const char* release = info.release;
        const char* end = release + std::strlen(release);
        major = leadingNumber(release, end);
        const char* dot = std::strchr(release, '.');
        if (dot != nullptr) {
            minor = leadingNumber(dot + 1, end);
        }
    }
    char text[32];
    // The minor number is padded with a blank to two places, so release "5.15.0" gives "5.15" but
    // "6.1.0" gives "6. 1".
    std::snprintf(text, sizeof(text), "%d.%2d", major, minor);
    copyTruncated(buffer, size, text);
    return 0;
}

int GetProcessorCount() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 1) {
        return 1;
    }
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

namespace {

constexpr const char* SerialPortKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr uint32_t SerialValueBufferSize = 256;

// Serial-port state: test mode until the settings say otherwise; the list is read on the first call.
bool serialTestMode = true;
bool serialFirstCall = true;
int serialPortCount = 0;
int* serialPorts = nullptr;

// A number as atoi reads it (leading white space, a sign, digits), limited to the range of int.
int parseNumber(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) {
        ++text;
    }
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    long long value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text - '0');
        // Checking after each digit keeps value at INT_MAX or less before the next multiplication,
        // so the long long cannot overflow. "-2147483648" passes the limit at its last digit and
        // gives INT_MIN, its exact value.
        if (value > INT_MAX) {
            return negative ? INT_MIN : INT_MAX;
        }
        ++text;
    }
    return static_cast<int>(negative ? -value : value);
}

bool openSerialKey(NRegistry& registry) {
    return registry.Connect(HKEY_LOCAL_MACHINE, nullptr) && registry.OpenKey(SerialPortKey, KEY_READ);
}

int registryPortCount() {
    NRegistry registry;
    int count = 0;
    if (openSerialKey(registry) && registry.QueryKeyInfo()) {
        count = static_cast<int>(registry.GetKeyInfo().valueCount);
    }
    registry.Close();
    return count;
}

// Splits the list at ',' into numbers and sorts them ascending; false when the heap refuses the array.
bool readPortList(const char* list) {
    NString text(list);
    const int count = text.GetTokenCount(",");
    if (count == 0) {
        return true;
    }
    int* ports = static_cast<int*>(std::malloc(sizeof(int) * static_cast<std::size_t>(count)));
    if (ports == nullptr) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        // An entry that does not start with a number counts as 0, so "4,x,1" is stored as 4, 0, 1
        // and sorted to 0, 1, 4.
        ports[i] = parseNumber(text.GetToken(i, ","));
    }
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            if (ports[j] < ports[i]) {
                int swap = ports[i];
                ports[i] = ports[j];
                ports[j] = swap;
            }
        }
    }
    serialPorts = ports;
    serialPortCount = count;
    return true;
}

} // namespace

int GetSerialPortCount() {
    if (serialFirstCall) {
        // Cleared before the file is read, so the settings are consulted once and a later edit of
        // them has no effect until the next start.
        serialFirstCall = false;
        NIniFile settings("@Application.txt", false);
        settings.WriteDefault("Serial Ports", "AvailablePorts", "Test",
                              "Available option \"Test\" or list (ex: 1,3,4)");
        const char* value = settings.ReadValue("Serial Ports", "AvailablePorts", "Test");
        serialTestMode = value == nullptr || strcasecmp(value, "Test") == 0;
        if (!serialTestMode) {
            // The result can be ignored: if the array was refused, serialPortCount is still 0 and
            // the list counts as empty.
            readPortList(value);
        }
    }
    return serialTestMode ? registryPortCount() : serialPortCount;
}

// Until GetSerialPortCount has run, test mode is still in force, so the index refers to registry
// values even when the settings hold a list.
int GetSerialPort(int index) {
    if (!serialTestMode) {
        return index >= 0 && index < serialPortCount ? serialPorts[index] : -1;
    }
    NRegistry registry;
    int port = -1;
    if (openSerialKey(registry) && index >= 0) {
        NString name;
        uint32_t type = REG_NONE;
        char data[SerialValueBufferSize] = {};
        // One byte less than the zeroed buffer is offered, which leaves a terminator after a value
        // that fills all of it.
        uint32_t size = SerialValueBufferSize - 1;
        if (registry.EnumValue(static_cast<uint32_t>(index), name, &type, data, &size)) {
            // The data is a name such as "COM3": the number follows its first three characters.
            port = std::strlen(data) >= 3 ? parseNumber(data + 3) : 0;
        }
    }
    registry.Close();
    return port;
}

namespace {

// The tracker is made under the lock; a tracker's destructor forgets it without the lock.
std::mutex trackerLock;
std::atomic<NTempFileTracker*> processTracker{nullptr};
bool trackerExitRegistered = false;
// Once set, GetTempFileTracker makes no new tracker, since the exit handler has already done its
// work.
bool processExited = false;

void releaseTrackerAtExit() {
    NTempFileTracker* tracker = nullptr;
    {
        std::lock_guard<std::mutex> hold(trackerLock);
        processExited = true;
        tracker = processTracker.exchange(nullptr);
    }
    // Released after the lock is given up: a call to GetTempFileTracker made during the destructor
    // would otherwise wait for a lock that its own thread holds.
    if (tracker != nullptr) {
        tracker->Release();
    }
}

// Folder part of a name (before its last '/' or '\'), or empty when the name has none or the folder is the
// root.
NString folderOf(const NString& fileName) {
    int slash = fileName.ReverseFind('/');
    int backslash = fileName.ReverseFind('\\');
    int last = slash > backslash ? slash : backslash;
    if (last <= 0) {
        return NString();
    }
    return fileName.Left(last);
}

} // namespace

NTempFileTracker::NTempFileTracker() {
    SubscribeHubEvent(this, NMemberCallback<&NTempFileTracker::OnHubEvent>);
}

NTempFileTracker::~NTempFileTracker() {
    UnsubscribeHubEvent(this, NMemberCallback<&NTempFileTracker::OnHubEvent>);
    DeleteAll();
    entries.Clear();
    // Only a pointer to this very tracker is cleared; a separately made one leaves the
    // process-wide tracker in place. A failed exchange overwrites its first argument, hence the
    // copy.
    NTempFileTracker* self = this;
    processTracker.compare_exchange_strong(self, nullptr);
}

void* NTempFileTracker::GetInterface(int kind, void* /*argument*/) {
    return kind == TrackerKind ? static_cast<NInterface*>(this) : nullptr;
}

void NTempFileTracker::Release() {
    delete this;
}

bool NTempFileTracker::AddTempFile(const NString& fileName, bool deleteFlag) {
    if (!fileName.IsValid()) {
        return false;
    }
    std::lock_guard<std::mutex> hold(lock);
    for (const NTempFileEntry* entry : entries) {
        if (entry->fileName == fileName) {
            // The first registration wins: the delete flag of a repeated call is ignored.
            return true;
        }
    }
    NTempFileEntry* entry = new (std::nothrow) NTempFileEntry;
    if (entry == nullptr) {
        return false;
    }
    entry->fileName = fileName;
    entry->deleteFlag = deleteFlag;
    if (!entry->fileName.IsValid() || entries.Add(entry) < 0) {
        delete entry;
        return false;
    }
    return true;
}

void NTempFileTracker::SetKeepFiles(bool keep) {
    std::lock_guard<std::mutex> hold(lock);
    keepFiles = keep;
}

void NTempFileTracker::DeleteAll() {
    std::lock_guard<std::mutex> hold(lock);
    for (NTempFileEntry* entry : entries) {
        if (keepFiles) {
            entry->deleteFlag = false;
        }
        // unlink removes a symbolic link itself and refuses folders; rmdir removes only an empty folder
        // and does not follow a link, so nothing but the registered name and its emptied folder goes.
        if (entry->deleteFlag && RemoveFile(entry->fileName) == 0) {
            NString folder = folderOf(entry->fileName);
            if (!folder.IsEmpty()) {
                // The result is ignored because failure is expected while the folder holds
                // anything: of two files alone in a folder, deleting the first leaves it and
                // deleting the second removes it.
                rmdir(folder.Buffer());
            }
        }
        delete entry;
    }
    // The entries were just deleted, so their pointers must leave the list before the lock is
    // released.
    entries.Empty();
}

void NTempFileTracker::OnHubEvent(NEventCode /*code*/, NEventRecord* data) {
    if (data != nullptr && data->param1 == DeleteAllEventValue) {
        // DeleteAll takes the tracker's lock itself, and one thread cannot lock a std::mutex
        // twice, so the lock must not be held here.
        DeleteAll();
    }
}

NTempFileTracker* GetTempFileTracker() {
    if (NTempFileTracker* tracker = processTracker.load()) {
        return tracker;
    }
    std::lock_guard<std::mutex> hold(trackerLock);
    // Checked again under the lock, since another thread may have made the tracker after the first
    // load.
    if (processTracker.load() == nullptr && !processExited) {
        if (!trackerExitRegistered) {
            // The exit handler is registered before the tracker exists, so no tracker is made that
            // the exit would not release; after a refusal the next call tries again.
            trackerExitRegistered = std::atexit(releaseTrackerAtExit) == 0;
            if (!trackerExitRegistered) {
                return nullptr;
            }
        }
        processTracker.store(new (std::nothrow) NTempFileTracker);
    }
    return processTracker.load();
}

}  // namespace zyn
