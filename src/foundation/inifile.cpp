// NIniFile: settings-file reads and rewrites. Every rewrite holds the file's writer lock from the read of
// the old contents to the rename of a new temporary file over it, so that writers in other threads and
// processes lose nothing and a failure leaves the old file as it was. The format has no escapes: a write
// that it could not give back as written is refused.
#include "foundation/inifile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/directory.h"
#include "foundation/filelock.h"
#include "foundation/sortedmap.h"
#include "foundation/system.h"

namespace zyn {

namespace {

constexpr int cacheItemsPerBlock = 20;

// Control characters and the space; bytes of multi-byte UTF-8 characters are text.
bool isBlank(char c) {
    return static_cast<unsigned char>(c) < 33;
}

// Reads the file line by line (any length); each line keeps its line end, "\r\n" read as "\n".
class LineReader {
public:
    explicit LineReader(FILE* file) : file(file) {}
    ~LineReader() { std::free(buffer); }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool Next(std::string& line) {
        ssize_t count = getline(&buffer, &capacity, file);
        if (count < 0) {
            return false;
        }
        line.assign(buffer, static_cast<size_t>(count));
        if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') {
            line.erase(line.size() - 2, 1);
        }
        return true;
    }

private:
    FILE* file;
    char* buffer = nullptr;
    size_t capacity = 0;
};

// The line without its comment (the text from the first ';').
std::string_view withoutComment(std::string_view line) {
    std::string_view text(line);
    size_t semicolon = text.find(';');
    return semicolon == std::string_view::npos ? text : text.substr(0, semicolon);
}

bool isHeader(std::string_view text) {
    return text.find('[') != std::string_view::npos && text.find(']') != std::string_view::npos;
}

std::string_view skipLeadingBlanks(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    return text.substr(i);
}

std::string_view cutTrailingBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Without leading blanks or '=' characters and without trailing blanks.
std::string_view trimEntryPart(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (isBlank(text[i]) || text[i] == '=')) {
        ++i;
    }
    return cutTrailingBlanks(text.substr(i));
}

// Whether an entry line (after its leading blanks) holds '=' and the text before it, without trailing blanks,
// is the key (without regard to case).
bool entryKeyIs(std::string_view text, const char* key) {
    std::string_view entry = skipLeadingBlanks(text);
    size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
        return false;
    }
    std::string_view name = cutTrailingBlanks(entry.substr(0, equals));
    return name.size() == std::strlen(key) && strncasecmp(name.data(), key, name.size()) == 0;
}

bool replaceFile(const NString& path, const NString& companion, const std::string& content) {
    return ReplaceFileAtomically(path, companion, content.data(), content.size()) == 0;
}

bool hasLineEnd(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool hasOuterBlank(std::string_view text) {
    return !text.empty() && (isBlank(text.front()) || isBlank(text.back()));
}

// Whether the file can hold the entry so that reads give back exactly the section, key and value written.
// A line end would start a new line (and could inject sections and keys); ';' starts a comment; ']' ends a
// header early; '=' ends a key; a line holding '[' and ']' reads as a header; reads drop blanks around keys
// and values and '=' characters at the start of a value; an empty name matches other names.
bool canHold(std::string_view section, std::string_view key, std::string_view value, const char* comment) {
    if (section.empty() || hasLineEnd(section) || section.find_first_of(";]") != std::string_view::npos) {
        return false;
    }
    if (key.empty() || hasLineEnd(key) || key.find_first_of("=;") != std::string_view::npos ||
        key.front() == '[' || hasOuterBlank(key)) {
        return false;
    }
    if (hasLineEnd(value) || value.find(';') != std::string_view::npos || hasOuterBlank(value) ||
        (!value.empty() && value.front() == '=')) {
        return false;
    }
    bool opens = key.find('[') != std::string_view::npos || value.find('[') != std::string_view::npos;
    bool closes = key.find(']') != std::string_view::npos || value.find(']') != std::string_view::npos;
    if (opens && closes) {
        return false;
    }
    return comment == nullptr || !hasLineEnd(comment);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The scan of a read: the value on the first line, in a section whose header begins with the section's name,
// that begins with the key (both without regard to case). nextLine(line) gives the lines (a view valid
// until the next call); false at the end.
template <typename NextLine>
bool findEntry(NextLine&& nextLine, std::string_view section, std::string_view key, std::string& value) {
    std::string_view line;
    bool current = false;
    while (nextLine(line)) {
        std::string_view text = withoutComment(line);
        if (isHeader(text)) {
            current = startsWithNoCase(text.substr(text.find('[') + 1), section);
            continue;
        }
        std::string_view entry = skipLeadingBlanks(text);
        if (!current || !startsWithNoCase(entry, key)) {
            continue;
        }
        std::string_view rest = entry.substr(key.size());
        size_t i = 0;
        while (i < rest.size() && (isBlank(rest[i]) || rest[i] == '=')) {
            ++i;
        }
        value.assign(cutTrailingBlanks(rest.substr(i)));
        return true;
    }
    return false;
}

// Whether a read of the new file text gives the value back: an earlier line whose key begins with this key,
// or an earlier section whose name begins with this section's and holds such a line, would answer instead.
bool readsBack(std::string_view content, const char* section, const char* key, const char* value) {
    size_t next = 0;
    auto nextLine = [content, &next](std::string_view& line) {
        if (next >= content.size()) {
            return false;
        }
        size_t end = content.find('\n', next);
        end = end == std::string_view::npos ? content.size() : end + 1;
        line = content.substr(next, end - next);
        next = end;
        return true;
    };
    std::string found;
    return findEntry(nextLine, section, key, found) && found == value;
}

// Takes the writer lock and checks that the settings file may be replaced; false when either fails.
bool lockForRewrite(NFileLock& lock, const NString& path) {
    return lock.AcquireForReplacing(path) == 0;
}

NString computerName() {
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == 0) {
        return NString("?");
    }
    return NString(name);
}

NStringMap* newMap() {
    NStringMap* map = new (std::nothrow) NStringMap(cacheItemsPerBlock);
    return map;
}

void freeKeyMap(NStringMap* keys) {
    for (int i = 0; i < keys->GetCount(); ++i) {
        std::free(keys->GetAt(i));
    }
    delete keys;
}

char* copyText(const char* text) {
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, length + 1);
    }
    return copy;
}

// Sets the key's value in the section's map (both made when missing); false when an allocation fails.
bool setEntry(NStringMap& sections, const char* section, const char* key, const char* value) {
    NStringMap* keys = static_cast<NStringMap*>(sections.Find(section));
    if (keys == nullptr) {
        keys = newMap();
        if (keys == nullptr) {
            return false;
        }
        if (sections.Add(section, keys) < 0) {
            delete keys;
            return false;
        }
    }
    int index = -1;
    if (keys->Find(key, &index) != nullptr && index >= 0) {
        void** slot = keys->GetValueRef(index);
        char* old = static_cast<char*>(*slot);
        size_t length = std::strlen(value);
        if (std::strlen(old) != length) {
            char* resized = static_cast<char*>(std::realloc(old, length + 1));
            if (resized == nullptr) {
                return false;
            }
            *slot = resized;
        }
        std::memcpy(*slot, value, length + 1);
    } else {
        char* copy = copyText(value);
        if (copy == nullptr) {
            return false;
        }
        if (keys->Add(key, copy) < 0) {
            std::free(copy);
            return false;
        }
    }
    return true;
}

// Adds the sections and entries of the file (none when it is missing) to the map.
void loadSections(const NString& path, NStringMap& sections) {
    FILE* file = std::fopen(path.Buffer(), "r");
    if (file == nullptr) {
        return;
    }
    try {
        LineReader reader(file);
        std::string line;
        NStringMap* keys = nullptr;
        while (reader.Next(line)) {
            std::string_view text = withoutComment(line);
            if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
                continue;
            }
            size_t open = text.find('[');
            size_t close = open == std::string_view::npos ? open : text.find(']', open);
            if (open != std::string_view::npos && close != std::string_view::npos) {
                keys = newMap();
                std::string name(text.substr(open + 1, close - open - 1));
                if (keys != nullptr && sections.Add(name.c_str(), keys) < 0) {
                    delete keys;
                    keys = nullptr;
                }
                continue;
            }
            size_t equals = text.find('=');
            if (keys == nullptr || equals == std::string_view::npos) {
                continue;
            }
            std::string name(trimEntryPart(text.substr(0, equals)));
            char* value = copyText(std::string(trimEntryPart(text.substr(equals + 1))).c_str());
            if (value != nullptr && keys->Add(name.c_str(), value) < 0) {
                std::free(value);
            }
        }
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        return;
    }
    std::fclose(file);
}

// The sections in map order, an empty line before each but the first, with their entries.
std::string formatSections(NStringMap& sections) {
    std::string out;
    for (int i = 0; i < sections.GetCount(); ++i) {
        const char* name = nullptr;
        NStringMap* keys = static_cast<NStringMap*>(sections.GetAt(i, &name));
        if (i > 0) {
            out += '\n';
        }
        out += std::string("[") + name + "]\n";
        for (int k = 0; keys != nullptr && k < keys->GetCount(); ++k) {
            const char* key = nullptr;
            const char* value = static_cast<const char*>(keys->GetAt(k, &key));
            out += std::string(key) + " = " + value + "\n";
        }
    }
    return out;
}

void freeSections(NStringMap& sections) {
    for (int i = 0; i < sections.GetCount(); ++i) {
        NStringMap* keys = static_cast<NStringMap*>(sections.GetAt(i));
        if (keys != nullptr) {
            freeKeyMap(keys);
        }
    }
    sections.Clear();
}

} // namespace

NString GetSettingsDirectory() {
    if (!GetSettingsFolder().IsEmpty()) {
        return GetSettingsFolder();
    }
    const char* own = std::getenv("ZYN_SETTINGS_DIR");
    if (own != nullptr && *own != 0) {
        return NString(own);
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config != 0) {
        return NString(config) + "/zyn";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != 0) {
        return NString(home) + "/.config/zyn";
    }
    return NString(".");
}

NIniFile::NIniFile(const char* name, bool cached) : cache(nullptr), modified(false), cleared(false) {
    buildPaths(name, GetSettingsDirectory());
    if (cached) {
        cache = newMap();
        if (cache != nullptr) {
            load();
        }
    }
}

NIniFile::NIniFile(const char* name, const char* folder) : cache(nullptr), modified(false), cleared(false) {
    buildPaths(name, NString(folder != nullptr ? folder : ""));
}

NIniFile::~NIniFile() {
    if (cache != nullptr) {
        if (modified) {
            save();
        }
        freeCache();
        delete cache;
    }
}

void NIniFile::buildPaths(const char* name, const NString& folder) {
    const char* fileName = name != nullptr ? name : "";
    if (fileName[0] == '@') {
        NString computer = computerName();
        path = folder + "/" + computer + "." + (fileName + 1);
        companionPath = folder + "/" + computer + ".backupfile.ini";
    } else {
        path = folder + "/" + fileName;
        companionPath = folder + "/backupfile.ini";
    }
}

const char* NIniFile::ReadValue(const char* section, const char* key, const char* defaultValue) {
    try {
        if (cache != nullptr) {
            return readCached(section, key, defaultValue);
        }
        return readUncached(section, key, defaultValue);
    } catch (const std::bad_alloc&) {
        return defaultValue;
    }
}

const char* NIniFile::readUncached(const char* section, const char* key, const char* defaultValue) {
    valueBuffer = defaultValue != nullptr ? NString(defaultValue) : NString();
    bool found = false;
    FILE* file = section != nullptr && key != nullptr ? std::fopen(path.Buffer(), "r") : nullptr;
    if (file != nullptr) {
        LineReader reader(file);
        std::string value;
        std::string buffer;
        auto nextLine = [&reader, &buffer](std::string_view& line) {
            if (!reader.Next(buffer)) {
                return false;
            }
            line = buffer;
            return true;
        };
        found = findEntry(nextLine, section, key, value);
        if (found) {
            valueBuffer = NString(value.data(), static_cast<int>(value.size()));
        }
        std::fclose(file);
    }
    return defaultValue != nullptr || found ? valueBuffer.Buffer() : nullptr;
}

const char* NIniFile::readCached(const char* section, const char* key, const char* defaultValue) {
    if (section == nullptr || key == nullptr) {
        return defaultValue;
    }
    NStringMap* keys = static_cast<NStringMap*>(cache->Find(section));
    const char* value = keys != nullptr ? static_cast<const char*>(keys->Find(key)) : nullptr;
    return value != nullptr ? value : defaultValue;
}

bool NIniFile::WriteValue(const char* section, const char* key, const char* value, const char* comment) {
    if (section == nullptr || key == nullptr || value == nullptr || !canHold(section, key, value, comment)) {
        return false;
    }
    try {
        if (cache != nullptr) {
            return writeCached(section, key, value);
        }
        return writeUncached(section, key, value, comment);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool NIniFile::writeUncached(const char* section, const char* key, const char* value, const char* comment,
                             bool keepExisting) {
    std::string newLine = std::string(key) + " = " + value;
    if (comment != nullptr) {
        newLine += " ; ";
        newLine += comment;
    }
    newLine += '\n';
    std::string header = std::string("[") + section + "]\n";

    NFileLock lock(path);
    if (!lockForRewrite(lock, path)) {
        return false;
    }
    // A key that another writer added since the caller looked stays as it is.
    if (keepExisting && readUncached(section, key, nullptr) != nullptr) {
        return true;
    }
    FILE* file = std::fopen(path.Buffer(), "r");
    if (file == nullptr) {
        // Only a missing file is created afresh; one that exists but cannot be read is left alone.
        if (errno != ENOENT) {
            return false;
        }
        return replaceFile(path, companionPath, header + newLine + "\n");
    }

    std::string out;
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && info.st_size > 0) {
        out.reserve(static_cast<size_t>(info.st_size) + header.size() + newLine.size() + 2);
    }
    bool current = false;
    bool seen = false;
    bool written = false;
    bool firstLine = true;
    size_t sectionLength = std::strlen(section);
    LineReader reader(file);
    std::string line;
    while (reader.Next(line)) {
        if (line.back() != '\n') {
            line += '\n';
        }
        std::string_view text = withoutComment(line);
        if (isHeader(text)) {
            std::string after(text.substr(text.find('[') + 1));
            bool wanted = strncasecmp(after.c_str(), section, sectionLength) == 0 &&
                          after.size() > sectionLength && after[sectionLength] == ']';
            if (wanted) {
                current = true;
                seen = true;
            } else {
                if (current && !written) {
                    out += newLine;
                    written = true;
                }
                current = false;
            }
            if (!firstLine) {
                out += '\n';
            }
            out += line;
        } else if (current && !written && entryKeyIs(text, key)) {
            out += newLine;
            written = true;
        } else if (line != "\n") {
            out += line;
        }
        firstLine = false;
    }
    bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed) {
        return false;
    }
    if (!seen) {
        if (!firstLine) {
            out += '\n';
        }
        out += header;
    }
    if (!written) {
        out += newLine;
    }
    if (!readsBack(out, section, key, value)) {
        return false;
    }
    return replaceFile(path, companionPath, out);
}

bool NIniFile::writeCached(const char* section, const char* key, const char* value) {
    if (!setEntry(*cache, section, key, value)) {
        return false;
    }
    written.emplace_back(section, key);
    modified = true;
    return true;
}

bool NIniFile::WriteDefault(const char* section, const char* key, const char* value, const char* comment) {
    if (section == nullptr || key == nullptr || value == nullptr || !canHold(section, key, value, comment)) {
        return false;
    }
    if (ReadValue(section, key, nullptr) != nullptr) {
        return true;
    }
    if (cache != nullptr) {
        return WriteValue(section, key, value, comment);
    }
    try {
        return writeUncached(section, key, value, comment, true);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void NIniFile::Clear() {
    if (cache != nullptr) {
        freeCache();
        written.clear();
        cleared = true;
        return;
    }
    try {
        NFileLock lock(path);
        if (lockForRewrite(lock, path)) {
            replaceFile(path, companionPath, std::string());
        }
    } catch (const std::bad_alloc&) {
        return;
    }
}

void NIniFile::load() {
    loadSections(path, *cache);
}

bool NIniFile::save() {
    try {
        NFileLock lock(path);
        if (!lockForRewrite(lock, path)) {
            return false;
        }
        if (cleared) {
            return replaceFile(path, companionPath, formatSections(*cache));
        }
        // The file as other writers left it, with this object's writes on top.
        NStringMap current(cacheItemsPerBlock);
        struct Release {
            NStringMap& sections;
            ~Release() { freeSections(sections); }
        } release{current};
        loadSections(path, current);
        for (const auto& [section, key] : written) {
            NStringMap* keys = static_cast<NStringMap*>(cache->Find(section.c_str()));
            const char* value = keys != nullptr ? static_cast<const char*>(keys->Find(key.c_str())) : nullptr;
            if (value != nullptr && !setEntry(current, section.c_str(), key.c_str(), value)) {
                return false;
            }
        }
        return replaceFile(path, companionPath, formatSections(current));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void NIniFile::freeCache() {
    freeSections(*cache);
}

}  // namespace zyn
