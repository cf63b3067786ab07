// NIniFile: a small settings file of "[section]" headers and "key = value ; comment" lines, read and
// rewritten on each call, or kept in memory and saved when the object is destroyed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "foundation/nstring.h"

namespace zyn {

class NStringMap;

class NIniFile {
public:
    // The file lies in the settings folder (GetSettingsDirectory). A name beginning with '@' names a
    // per-computer file: "@Application.txt" on a computer named PC1 is "PC1.Application.txt". With cached,
    // the whole file is loaded and kept in memory.
    explicit NIniFile(const char* name, bool cached = false);
    // The file name in the given folder; never cached.
    NIniFile(const char* name, const char* folder);
    NIniFile(const NIniFile&) = delete;
    NIniFile& operator=(const NIniFile&) = delete;
    // A cached file that a write changed is saved: the keys written through this object are set in the file
    // as it is at that moment (under the writer lock); after Clear, the file holds only the cache.
    ~NIniFile();

    // The key's value in the section. Uncached: the section matches a header that begins with it and the
    // key a line that begins with it (both without regard to case). The default (copied) when the key is
    // absent; null without a default. The text stays valid until the next call.
    const char* ReadValue(const char* section, const char* key, const char* defaultValue = nullptr);
    // Sets the key's line to "key = value", followed by " ; comment" when a comment is given: in place of
    // the key's old line, or at the end of the section, or in a new section at the end of the file. The file
    // is replaced as a whole through a temporary file while the file's writer lock (NFileLock) keeps other
    // writers out; false (the file unchanged) when that fails, when the lock stays busy, when the file is a
    // symbolic link or read-only (see CheckFileReplaceable), and when the file could not give the entry
    // back as written. The format has no escapes, so it cannot hold: a line end in the section, key, value
    // or comment; an empty section or key; ';' or ']' in a section; '=' or ';' in a key, or '[' at its
    // start; ';' in a value, or '=' at its start; blanks (bytes below 33) at either end of a key or value;
    // both '[' and ']' in the key and value together (such a line reads as a header).
    bool WriteValue(const char* section, const char* key, const char* value, const char* comment = nullptr);
    // False for an entry that WriteValue refuses; true when the key is present; otherwise WriteValue
    // (uncached: the look and the write under one lock).
    bool WriteDefault(const char* section, const char* key, const char* value, const char* comment = nullptr);
    // Cached: forgets every section (the file is left alone). Uncached: replaces the file by an empty one
    // (not a symbolic link or a read-only file).
    void Clear();

    // The settings file and the name from which its temporary files are named.
    const NString& GetPath() const { return path; }
    const NString& GetCompanionPath() const { return companionPath; }

private:
    void buildPaths(const char* name, const NString& folder);
    const char* readUncached(const char* section, const char* key, const char* defaultValue);
    const char* readCached(const char* section, const char* key, const char* defaultValue);
    bool writeUncached(const char* section, const char* key, const char* value, const char* comment,
                       bool keepExisting = false);
    bool writeCached(const char* section, const char* key, const char* value);
    void load();
    bool save();
    void freeCache();

    NString path;
    NString companionPath;
    NString valueBuffer;
    NStringMap* cache;
    bool modified;
    // Sections and keys written to the cache: a save puts them over the file as it is then, so that writes
    // of other writers since the load stay. After Clear the cache alone is saved.
    std::vector<std::pair<std::string, std::string>> written;
    bool cleared;
};

// The settings folder: the one set with SetSettingsFolder, else $ZYN_SETTINGS_DIR, else $XDG_CONFIG_HOME/zyn,
// else $HOME/.config/zyn.
NString GetSettingsDirectory();

}  // namespace zyn
