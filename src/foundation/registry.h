// NRegistry: registry keys and typed values (32-bit numbers and strings) with the registry's key paths,
// value kinds and error codes, kept in a per-user text file ($ZYN_REGISTRY_FILE, else
// $XDG_CONFIG_HOME/zyn/registry.ini, else ~/.config/zyn/registry.ini). Key and value names compare without
// regard to case; every write replaces the file as a whole under the file's writer lock (NFileLock), so that
// writers in other threads and processes lose nothing. A store file that is a symbolic link or read-only is
// read but never replaced (ERROR_ACCESS_DENIED).
#pragma once

#include <cstdint>

#include "foundation/nstring.h"

namespace zyn {

using HKEY = std::uintptr_t;

// Root keys.
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

// Access rights of an open key.
inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// Value kinds.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

// Key creation.
inline constexpr uint32_t REG_OPTION_NON_VOLATILE = 0;
inline constexpr uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// Error codes kept as the last error.
inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;
inline constexpr long ERROR_ACCESS_DENIED = 5;
inline constexpr long ERROR_INVALID_HANDLE = 6;
inline constexpr long ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr long ERROR_WRITE_FAULT = 29;
inline constexpr long ERROR_READ_FAULT = 30;
// Another writer kept the store busy for longer than a writer waits (GetFileLockTimeout).
inline constexpr long ERROR_SHARING_VIOLATION = 32;
inline constexpr long ERROR_INVALID_PARAMETER = 87;
inline constexpr long ERROR_DISK_FULL = 112;
inline constexpr long ERROR_MORE_DATA = 234;
inline constexpr long ERROR_NO_MORE_ITEMS = 259;
inline constexpr long ERROR_KEY_DELETED = 1018;

class NRegistry {
public:
    // Size of the buffer through which ReadString reads: a string of up to 2047 bytes and its terminator.
    static constexpr uint32_t StringBufferSize = 2048;

    // Facts about the open key.
    struct KeyInfo {
        uint32_t subKeyCount;
        uint32_t valueCount;
        uint32_t maxSubKeyLength;
        uint32_t maxClassLength;
        uint32_t maxValueNameLength;
        uint32_t maxValueDataLength;
        uint32_t securityDescriptorSize;
        // Time of the last write of the store, in 100-nanosecond steps since 1601-01-01.
        uint64_t lastWriteTime;
    };

    NRegistry();
    NRegistry(const NRegistry&) = delete;
    NRegistry& operator=(const NRegistry&) = delete;
    ~NRegistry();

    // Empties the names, forgets both keys and zeroes the information and the error; answers 0.
    int Reset();
    // Connects to a root key of this computer. A computer name (a remote registry) fails with
    // ERROR_INVALID_HANDLE, and so does a root key that is not one of the HKEY_ roots.
    bool Connect(HKEY root, const char* computerName);
    // Closes the open key and the root, then Reset; true at once when not connected.
    bool Close();
    // Creates the key (with every missing key above it) below the root, or opens it when it exists; it
    // becomes the open key. disposition (when given) receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
    bool CreateKey(const char* subKey, const char* className = nullptr,
                   uint32_t options = REG_OPTION_NON_VOLATILE, uint32_t access = KEY_ALL_ACCESS,
                   const void* securityAttributes = nullptr, uint32_t* disposition = nullptr);
    // Opens an existing key below the root (the root itself for a null or empty name); ERROR_FILE_NOT_FOUND
    // when it does not exist.
    bool OpenKey(const char* subKey, uint32_t access);
    // Reads the class name and the key information of the open key.
    bool QueryKeyInfo();
    // Reads a value of the open key: type and data (when data is null, only the size). size holds the
    // buffer's size and receives the data's; ERROR_MORE_DATA when the buffer is too small.
    bool QueryValue(const char* name, uint32_t* type, void* data, uint32_t* size);
    bool ReadDWORD(const char* name, uint32_t& value);
    // Reads a string of at most 2047 bytes; a longer or unterminated one is refused (ERROR_MORE_DATA).
    // On failure the string is emptied.
    bool ReadString(const char* name, NString& value);
    bool WriteDWORD(const char* name, uint32_t value);
    // Writes the text with its terminator as REG_SZ; a text of 2048 bytes or more is refused
    // (ERROR_INVALID_PARAMETER), so that every stored string can be read back whole.
    bool WriteString(const char* name, const char* text);
    // Writes size bytes of data as a value of the given type.
    bool SetValue(const char* name, uint32_t type, const void* data, uint32_t size);
    // The index-th value of the open key (in stored order): name, type and data as QueryValue;
    // ERROR_NO_MORE_ITEMS past the last.
    bool EnumValue(uint32_t index, NString& name, uint32_t* type, void* data, uint32_t* size);

    bool ReadDword(const char* name, uint32_t& value) { return ReadDWORD(name, value); }
    bool WriteDword(const char* name, uint32_t value) { return WriteDWORD(name, value); }

    long GetLastError() const { return lastError; }
    HKEY GetRootKey() const { return rootKey; }
    HKEY GetOpenKey() const { return openKey; }
    const NString& GetComputerName() const { return computerName; }
    const NString& GetRootKeyName() const { return rootKeyName; }
    const NString& GetSubKeyName() const { return subKeyName; }
    const NString& GetClassName() const { return className; }
    const KeyInfo& GetKeyInfo() const { return keyInfo; }
    // The file that holds the keys ($ZYN_REGISTRY_FILE, else the per-user default).
    static NString GetStorePath();
    // "HKEY_CURRENT_USER" and so on; "Unknown" for any other value.
    static const char* GetRootName(HKEY root);

private:
    void closeOpenKey();

    HKEY rootKey;
    HKEY openKey;
    uint32_t openAccess;
    NString openPath;
    NString className;
    NString computerName;
    NString rootKeyName;
    NString subKeyName;
    KeyInfo keyInfo;
    long lastError;
};

}  // namespace zyn
