// PluginSettings: the plug-in's persistent values, kept in the registry of the current user under one root
// key path and subkey. Failures are never shown: reads fall back to their defaults, writes answer false.
#pragma once

#include "foundation/nstring.h"
#include "foundation/registry.h"

namespace zyn {

class PluginSettings {
public:
    // The module-wide instance, made on first use.
    static PluginSettings& Instance();

    PluginSettings();
    PluginSettings(const PluginSettings&) = delete;
    PluginSettings& operator=(const PluginSettings&) = delete;

    // Stores both names, connects to HKEY_CURRENT_USER and creates (or opens) root\subkey with full access;
    // answers the creation's result. May be called again without Close.
    bool Open(const NString& rootKeyPath, const NString& subKeyName);
    bool Close();

    int GetInt(const char* section, const char* name, int defaultValue);
    // The 4 stored bytes read as a single-precision number.
    double GetFloat(const char* section, const char* name, double defaultValue);
    void GetString(const char* section, const char* name, const char* defaultValue, NString& value);
    bool SetInt(const char* section, const char* name, int value);
    bool SetString(const char* section, const char* name, const char* text);

    // The key of a value: the root path, "\" and the subkey (when not empty), "\" and the section.
    NString GetKeyPath(const char* section) const;
    const NString& GetRootKeyPath() const { return rootKeyPath; }
    const NString& GetSubKeyName() const { return subKeyName; }
    // The wrapper's last error code.
    long GetLastError() const { return registry.GetLastError(); }

private:
    // Opens the value's key; when allowed and it cannot be opened, creates it.
    bool openValueKey(const char* section, bool create);

    NString rootKeyPath;
    NString subKeyName;
    NRegistry registry;
};

} // namespace zyn
