// PluginSettings over NRegistry.
#include "plugin/pluginsettings.h"

#include <cstring>

namespace zyn {

// Reads and writes plug-in values through one shared registry wrapper, reopening the section's key
// on each access. Open comes first, because it stores the root and subkey that GetKeyPath joins
// into the path and connects the wrapper. Getters don't create a key and hand back the caller's
// default when the key or value can't be read; setters create the key when opening it fails.
PluginSettings& PluginSettings::Instance() {
    static PluginSettings instance;
    return instance;
}

PluginSettings::PluginSettings() = default;

bool PluginSettings::Open(const NString& root, const NString& subKey) {
    // Both names are stored before connecting, so GetKeyPath reflects them even when Open answers
    // false.
    rootKeyPath = root;
    subKeyName = subKey;
    if (!registry.Connect(HKEY_CURRENT_USER, nullptr)) {
        return false;
    }
    NString path = rootKeyPath;
    if (!subKeyName.IsEmpty()) {
        path += "\\";
        path += subKeyName;
    }
    return registry.CreateKey(path, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS);
}

bool PluginSettings::Close() {
    return registry.Close();
}

NString PluginSettings::GetKeyPath(const char* section) const {
    NString path = rootKeyPath;
    if (!subKeyName.IsEmpty()) {
        path += "\\";
        path += subKeyName;
    }
    path += "\\";
    path += section != nullptr ? section : "";
    return path;
}

bool PluginSettings::openValueKey(const char* section, bool create) {
    NString path = GetKeyPath(section);
    if (registry.OpenKey(path, KEY_ALL_ACCESS)) {
        return true;
    }
    return create && registry.CreateKey(path, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS);
}

int PluginSettings::GetInt(const char* section, const char* name, int defaultValue) {
    uint32_t value = 0;
    if (!openValueKey(section, false) || !registry.ReadDWORD(name, value)) {
        return defaultValue;
    }
    // Undoes the cast in SetInt: -1 is stored as 0xFFFFFFFF and comes back as -1.
    return int(value);
}

double PluginSettings::GetFloat(const char* section, const char* name, double defaultValue) {
    uint32_t bits = 0;
    if (!openValueKey(section, false) || !registry.ReadDWORD(name, bits)) {
        return defaultValue;
    }
    float value = 0;
    // Copies the bits instead of converting the number: 0x3F800000 gives 1.0, not 1065353216.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void PluginSettings::GetString(const char* section, const char* name, const char* defaultValue,
                               NString& value) {
    if (!openValueKey(section, false) || !registry.ReadString(name, value)) {
        value = defaultValue != nullptr ? defaultValue : "";
    }
}

bool PluginSettings::SetInt(const char* section, const char* name, int value) {
    return openValueKey(section, true) && registry.WriteDWORD(name, uint32_t(value));
}

bool PluginSettings::SetString(const char* section, const char* name, const char* text) {
    return openValueKey(section, true) && registry.WriteString(name, text);
}

} // namespace zyn
