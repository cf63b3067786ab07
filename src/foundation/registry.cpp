// NRegistry over a text file. The file lists keys as "[ROOT\Key\Subkey]" headers followed by their values:
//   @class=<class name>
//   <name>=dword:<8 hex digits>
//   <name>=sz:<text>
//   <name>=raw(<type>):<bytes>
// Names, texts and bytes are written with "%XX" escapes for '%', control bytes and the characters that
// would end or split a line or a name, so that any value reads back exactly. Each operation reads the file
// afresh; each change holds the store's writer lock from that read to the rename of a temporary file over
// the store. A new key rewrites the whole store; a value write changes only that value's lines.
#include "foundation/registry.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "foundation/directory.h"
#include "foundation/filelock.h"

namespace zyn {

namespace {

struct RootName {
    HKEY root;
    const char* name;
};

constexpr RootName rootNames[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
    {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
    {HKEY_DYN_DATA, "HKEY_DYN_DATA"},
};

struct Value {
    std::string name;
    uint32_t type;
    std::string data;
};

struct Key {
    std::string path;
    std::string className;
    std::vector<Value> values;
};

struct Store {
    std::vector<Key> keys;
    uint64_t lastWriteTime = 0;
};

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The root's name followed by the key's parts, separated by single backslashes.
std::string keyPath(const char* rootName, const char* subKey) {
    std::string path(rootName);
    std::string_view rest(subKey != nullptr ? subKey : "");
    size_t i = 0;
    while (i < rest.size()) {
        size_t end = rest.find('\\', i);
        if (end == std::string_view::npos) {
            end = rest.size();
        }
        if (end > i) {
            path += '\\';
            path += rest.substr(i, end - i);
        }
        i = end + 1;
    }
    return path;
}

// The parent path of a key path, or the empty text for a root.
std::string parentPath(const std::string& path) {
    size_t cut = path.rfind('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

bool isRootPath(std::string_view path) {
    for (const RootName& root : rootNames) {
        if (sameName(path, root.name)) {
            return true;
        }
    }
    return false;
}

Key* findKey(Store& store, std::string_view path) {
    for (Key& key : store.keys) {
        if (sameName(key.path, path)) {
            return &key;
        }
    }
    return nullptr;
}

// A key exists when it is a root, when it is listed, or when a listed key lies below it.
bool keyExists(const Store& store, std::string_view path) {
    if (isRootPath(path)) {
        return true;
    }
    for (const Key& key : store.keys) {
        if (key.path.size() >= path.size() &&
            sameName(std::string_view(key.path).substr(0, path.size()), path) &&
            (key.path.size() == path.size() || key.path[path.size()] == '\\')) {
            return true;
        }
    }
    return false;
}

Value* findValue(Key& key, std::string_view name) {
    for (Value& value : key.values) {
        if (sameName(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

const char hexDigits[] = "0123456789ABCDEF";

// The bytes written as "%XX": '%', control bytes and a set of characters that would end or split a line or
// a name.
struct EscapeSet {
    bool escaped[256];
};

constexpr EscapeSet makeEscapeSet(std::string_view special) {
    EscapeSet set{};
    for (int byte = 0; byte < 0x20; ++byte) {
        set.escaped[byte] = true;
    }
    set.escaped[0x7F] = true;
    set.escaped[static_cast<unsigned char>('%')] = true;
    for (char c : special) {
        set.escaped[static_cast<unsigned char>(c)] = true;
    }
    return set;
}

constexpr EscapeSet textEscapes = makeEscapeSet("");
constexpr EscapeSet pathEscapes = makeEscapeSet("[]");
constexpr EscapeSet nameEscapes = makeEscapeSet("=[]@;#");

// Appends runs of plain bytes whole: the store is rewritten on every change, so this runs for every byte.
void escapeInto(std::string& out, std::string_view text, const EscapeSet& set) {
    const char* run = text.data();
    const char* end = text.data() + text.size();
    for (const char* at = run; at < end; ++at) {
        unsigned char byte = static_cast<unsigned char>(*at);
        if (set.escaped[byte]) {
            out.append(run, static_cast<size_t>(at - run));
            const char escape[3] = {'%', hexDigits[byte >> 4], hexDigits[byte & 15]};
            out.append(escape, 3);
            run = at + 1;
        }
    }
    out.append(run, static_cast<size_t>(end - run));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Undoes escapeInto; false for a broken escape.
bool unescape(std::string_view text, std::string& out) {
    out.clear();
    size_t done = 0;
    for (size_t percent = text.find('%'); percent != std::string_view::npos; percent = text.find('%', done)) {
        out.append(text.data() + done, percent - done);
        if (percent + 2 >= text.size()) {
            return false;
        }
        int high = hexValue(text[percent + 1]);
        int low = hexValue(text[percent + 2]);
        if (high < 0 || low < 0) {
            return false;
        }
        out += static_cast<char>(high * 16 + low);
        done = percent + 3;
    }
    out.append(text.data() + done, text.size() - done);
    return true;
}

// The text after a value line's '=': the kind and the data.
void appendValueData(std::string& out, const Value& value) {
    bool terminatedText =
        !value.data.empty() && value.data.back() == 0 && value.data.find('\0') == value.data.size() - 1;
    if (value.type == REG_DWORD && value.data.size() == 4) {
        uint32_t number = 0;
        for (int i = 3; i >= 0; --i) {
            number = number << 8 | static_cast<unsigned char>(value.data[static_cast<size_t>(i)]);
        }
        char text[16];
        std::snprintf(text, sizeof(text), "dword:%08x", number);
        out += text;
    } else if (value.type == REG_SZ && terminatedText) {
        out += "sz:";
        escapeInto(out, std::string_view(value.data).substr(0, value.data.size() - 1), textEscapes);
    } else {
        out += "raw(" + std::to_string(value.type) + "):";
        escapeInto(out, value.data, textEscapes);
    }
}

std::string formatStore(const Store& store) {
    std::string out;
    for (const Key& key : store.keys) {
        if (!out.empty()) {
            out += '\n';
        }
        out += '[';
        escapeInto(out, key.path, pathEscapes);
        out += "]\n";
        if (!key.className.empty()) {
            out += "@class=";
            escapeInto(out, key.className, textEscapes);
            out += '\n';
        }
        for (const Value& value : key.values) {
            escapeInto(out, value.name, nameEscapes);
            out += '=';
            appendValueData(out, value);
            out += '\n';
        }
    }
    return out;
}

bool parseValueData(std::string_view text, Value& value) {
    std::string bytes;
    if (text.substr(0, 6) == "dword:") {
        std::string digits(text.substr(6));
        char* end = nullptr;
        unsigned long number = std::strtoul(digits.c_str(), &end, 16);
        if (digits.empty() || digits.size() > 8 || *end != 0) {
            return false;
        }
        value.type = REG_DWORD;
        value.data.clear();
        for (int i = 0; i < 4; ++i) {
            value.data += static_cast<char>((number >> (8 * i)) & 0xFF);
        }
        return true;
    }
    if (text.substr(0, 3) == "sz:") {
        if (!unescape(text.substr(3), value.data)) {
            return false;
        }
        value.type = REG_SZ;
        value.data += '\0';
        return true;
    }
    if (text.substr(0, 4) == "raw(") {
        size_t close = text.find("):");
        if (close == std::string_view::npos) {
            return false;
        }
        std::string digits(text.substr(4, close - 4));
        char* end = nullptr;
        unsigned long type = std::strtoul(digits.c_str(), &end, 10);
        if (digits.empty() || *end != 0 || type > 0xFFFFFFFFul || !unescape(text.substr(close + 2), bytes)) {
            return false;
        }
        value.type = static_cast<uint32_t>(type);
        value.data = bytes;
        return true;
    }
    return false;
}

uint64_t foldedHash(std::string_view name) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : name) {
        hash = (hash ^ static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)))) *
               1099511628211ull;
    }
    return hash;
}

// A value name listed again replaces the type and data of its first line and keeps that line's place (names
// compare without regard to case). One pass through an open-addressed table of places, so that a key with
// many values costs no more per value than one with few.
void mergeRepeatedValues(Key& key) {
    size_t count = key.values.size();
    if (count < 2) {
        return;
    }
    size_t slots = 4;
    while (slots < 2 * count) {
        slots *= 2;
    }
    constexpr size_t empty = SIZE_MAX;
    std::vector<size_t> places(slots, empty);
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        Value& value = key.values[i];
        size_t slot = static_cast<size_t>(foldedHash(value.name)) & (slots - 1);
        while (places[slot] != empty && !sameName(key.values[places[slot]].name, value.name)) {
            slot = (slot + 1) & (slots - 1);
        }
        if (places[slot] == empty) {
            places[slot] = kept;
            if (kept != i) {
                key.values[kept] = std::move(value);
            }
            ++kept;
        } else {
            key.values[places[slot]] = std::move(value);
        }
    }
    key.values.resize(kept);
}

// Reads the store's text; a missing file is an empty text. Answers 0 or an errno value.
int readStoreText(const NString& storePath, std::string& content, uint64_t& lastWriteTime) {
    content.clear();
    FILE* file = std::fopen(storePath.Buffer(), "r");
    if (file == nullptr) {
        return errno == ENOENT ? 0 : errno;
    }
    struct stat info;
    if (fstat(fileno(file), &info) == 0) {
        // Seconds since 1970 to 100-nanosecond steps since 1601.
        lastWriteTime = (static_cast<uint64_t>(info.st_mtime) + 11644473600ull) * 10000000ull;
        if (info.st_size > 0) {
            content.reserve(static_cast<size_t>(info.st_size));
        }
    }
    int failure = 0;
    try {
        char piece[65536];
        size_t count = 0;
        while ((count = std::fread(piece, 1, sizeof(piece), file)) > 0) {
            content.append(piece, count);
        }
        if (std::ferror(file)) {
            failure = EIO;
        }
    } catch (const std::bad_alloc&) {
        failure = ENOMEM;
    }
    std::fclose(file);
    return failure;
}

// One line of the store's text: the line without its line end; start and next are where it and the line
// after it begin. False after the last line.
struct StoreLine {
    std::string_view text;
    size_t start = 0;
    size_t next = 0;
};

bool nextLine(std::string_view content, StoreLine& line) {
    line.start = line.next;
    if (line.start >= content.size()) {
        return false;
    }
    size_t end = content.find('\n', line.start);
    line.next = end == std::string_view::npos ? content.size() : end + 1;
    line.text =
        content.substr(line.start, (end == std::string_view::npos ? content.size() : end) - line.start);
    while (!line.text.empty() && line.text.back() == '\r') {
        line.text.remove_suffix(1);
    }
    return true;
}

enum class LineKind { Ignored, Header, KeyClass, Entry };

// What a line is: empty lines and lines starting with ';' or '#' are ignored; "[path]" is a header (path
// receives the key path, or is emptied when the escapes are broken, so that the lines below belong to no
// key); "@class=" gives the key's class; any other line with '=' is a value entry.
LineKind classifyLine(std::string_view line, std::string& path) {
    if (line.empty() || line[0] == ';' || line[0] == '#') {
        return LineKind::Ignored;
    }
    if (line[0] == '[' && line.back() == ']') {
        if (line.size() <= 2 || !unescape(line.substr(1, line.size() - 2), path)) {
            path.clear();
        }
        return LineKind::Header;
    }
    if (line.substr(0, 7) == "@class=") {
        return LineKind::KeyClass;
    }
    return line.find('=') != std::string_view::npos ? LineKind::Entry : LineKind::Ignored;
}

// Fills the store from its text.
void parseStore(std::string_view content, Store& store) {
    Key* current = nullptr;
    StoreLine line;
    std::string text;
    while (nextLine(content, line)) {
        LineKind kind = classifyLine(line.text, text);
        if (kind == LineKind::Header) {
            current = nullptr;
            if (!text.empty()) {
                current = findKey(store, text);
                if (current == nullptr) {
                    store.keys.push_back(Key{text, std::string(), {}});
                    current = &store.keys.back();
                }
            }
            continue;
        }
        if (current == nullptr) {
            continue;
        }
        if (kind == LineKind::KeyClass) {
            if (unescape(line.text.substr(7), text)) {
                current->className = text;
            }
        } else if (kind == LineKind::Entry) {
            size_t equals = line.text.find('=');
            // Parsed in place: a store is read whole for every operation.
            Value& value = current->values.emplace_back();
            if (!unescape(line.text.substr(0, equals), value.name) ||
                !parseValueData(line.text.substr(equals + 1), value)) {
                current->values.pop_back();
            }
        }
    }
    for (Key& key : store.keys) {
        mergeRepeatedValues(key);
    }
}

// Reads the store; a missing file is an empty store. Answers 0 or an errno value.
int loadStore(const NString& storePath, Store& store) {
    store.keys.clear();
    try {
        std::string content;
        int failure = readStoreText(storePath, content, store.lastWriteTime);
        if (failure == 0) {
            parseStore(content, store);
        }
        return failure;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

// Sets one value of the key at path in the store's text, as loading the store, changing the value and
// saving it would, but without parsing or rewriting the other values: the first line of the value keeps its
// place (and the name written there) and takes the new data, other lines of the same name in the key are
// dropped; a new value ends the key's last section, and a key without a section gets one at the end. The
// rest of the text is copied as it is. ERROR_KEY_DELETED when the key does not exist.
long setValueInText(std::string_view content, std::string_view path, const Value& value, std::string& out) {
    struct Edit {
        size_t start;
        size_t end;
        bool newLine;
    };
    std::vector<Edit> edits;
    bool exists = isRootPath(path);
    bool listed = false;
    bool inKey = false;
    size_t place = SIZE_MAX;
    std::string_view placeName;
    size_t sectionEnd = 0;
    bool sectionEndHasLineEnd = true;
    std::string text;
    Value old;
    StoreLine line;
    while (nextLine(content, line)) {
        LineKind kind = classifyLine(line.text, text);
        if (kind == LineKind::Header) {
            inKey = !text.empty() && sameName(text, path);
            if (!text.empty() && text.size() > path.size() && text[path.size()] == '\\' &&
                sameName(std::string_view(text).substr(0, path.size()), path)) {
                exists = true;
            }
        }
        if (!inKey || kind == LineKind::Ignored) {
            continue;
        }
        exists = listed = true;
        sectionEnd = line.next;
        sectionEndHasLineEnd = line.next > line.start && content[line.next - 1] == '\n';
        if (kind != LineKind::Entry) {
            continue;
        }
        size_t equals = line.text.find('=');
        std::string_view rawName = line.text.substr(0, equals);
        if (!unescape(rawName, text) || !sameName(text, value.name)) {
            continue;
        }
        // Lines whose data does not parse are no value (loading skips them); the last valid line's name is
        // the one that loading keeps.
        if (parseValueData(line.text.substr(equals + 1), old)) {
            if (place == SIZE_MAX) {
                place = edits.size();
            }
            placeName = rawName;
        }
        edits.push_back(Edit{line.start, line.next, false});
    }
    if (!exists) {
        return ERROR_KEY_DELETED;
    }
    std::string newLine;
    if (place != SIZE_MAX) {
        newLine.append(placeName);
        edits[place].newLine = true;
    } else {
        if (!listed) {
            newLine += content.empty() ? "[" : (content.back() == '\n' ? "\n[" : "\n\n[");
            escapeInto(newLine, path, pathEscapes);
            newLine += "]\n";
            sectionEnd = content.size();
        } else if (!sectionEndHasLineEnd) {
            newLine += '\n';
        }
        escapeInto(newLine, value.name, nameEscapes);
        edits.push_back(Edit{sectionEnd, sectionEnd, true});
    }
    newLine += '=';
    appendValueData(newLine, value);
    newLine += '\n';
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit& a, const Edit& b) { return a.start < b.start; });
    out.clear();
    out.reserve(content.size() + newLine.size());
    size_t copied = 0;
    for (const Edit& edit : edits) {
        out.append(content.substr(copied, edit.start - copied));
        if (edit.newLine) {
            out += newLine;
        }
        copied = edit.end;
    }
    out.append(content.substr(copied));
    return ERROR_SUCCESS;
}

int saveStore(const NString& storePath, const Store& store) {
    std::string text = formatStore(store);
    return ReplaceFileAtomically(storePath, NString(), text.data(), text.size());
}

long errorFromErrno(int error, bool writing) {
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
        return ERROR_ACCESS_DENIED;
    case ETIMEDOUT:
        return ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return writing ? ERROR_WRITE_FAULT : ERROR_READ_FAULT;
    }
}

// Copies a value's type and data as the registry's value query does.
long copyValue(const Value& value, uint32_t* type, void* data, uint32_t* size) {
    if (data != nullptr && size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    uint32_t needed = static_cast<uint32_t>(value.data.size());
    if (data != nullptr && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr) {
        std::memcpy(data, value.data.data(), needed);
    }
    if (size != nullptr) {
        *size = needed;
    }
    if (type != nullptr) {
        *type = value.type;
    }
    return ERROR_SUCCESS;
}

// ERROR_SUCCESS when a key is open with the access asked for, else the error that refuses the call.
long checkOpenKey(HKEY openKey, uint32_t openAccess, uint32_t access) {
    if (openKey == 0) {
        return ERROR_INVALID_HANDLE;
    }
    if ((openAccess & access) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

// Reads the store afresh and answers body(store); a failed read or a refused allocation is answered false
// with its error in lastError, otherwise body sets lastError.
template <typename Body> bool withStore(const NString& storePath, long& lastError, Body&& body) {
    try {
        Store store;
        int failure = loadStore(storePath, store);
        if (failure != 0) {
            lastError = errorFromErrno(failure, false);
            return false;
        }
        return body(store);
    } catch (const std::bad_alloc&) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
}

// As withStore, for a change: the store's writer lock is held from the read to the replacement of the file,
// so that no other writer's change is lost; a busy lock, a symbolic link and a read-only file are refused.
template <typename Body> bool withStoreForWriting(const NString& storePath, long& lastError, Body&& body) {
    NFileLock lock(storePath);
    int failure = lock.AcquireForReplacing(storePath);
    if (failure != 0) {
        lastError = errorFromErrno(failure, true);
        return false;
    }
    return withStore(storePath, lastError, std::forward<Body>(body));
}

std::atomic<HKEY> nextKeyHandle{1};

} // namespace

NRegistry::NRegistry() {
    Reset();
}

NRegistry::~NRegistry() = default;

int NRegistry::Reset() {
    rootKey = 0;
    openKey = 0;
    openAccess = 0;
    openPath.Empty();
    className.Empty();
    computerName.Empty();
    rootKeyName.Empty();
    subKeyName.Empty();
    keyInfo = KeyInfo{};
    lastError = ERROR_SUCCESS;
    return 0;
}

NString NRegistry::GetStorePath() {
    const char* own = std::getenv("ZYN_REGISTRY_FILE");
    if (own != nullptr && *own != 0) {
        return NString(own);
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config != 0) {
        return NString(config) + "/zyn/registry.ini";
    }
    const char* home = std::getenv("HOME");
    return NString(home != nullptr && *home != 0 ? home : ".") + "/.config/zyn/registry.ini";
}

const char* NRegistry::GetRootName(HKEY root) {
    for (const RootName& entry : rootNames) {
        if (entry.root == root) {
            return entry.name;
        }
    }
    return "Unknown";
}

bool NRegistry::Connect(HKEY root, const char* computer) {
    // Only this computer's registry is at hand: a remote one cannot be reached.
    if (computer != nullptr || std::strcmp(GetRootName(root), "Unknown") == 0) {
        lastError = ERROR_INVALID_HANDLE;
        return false;
    }
    closeOpenKey();
    rootKey = root;
    lastError = ERROR_SUCCESS;
    char name[256] = {};
    computerName = gethostname(name, sizeof(name) - 1) == 0 ? name : "";
    rootKeyName = GetRootName(root);
    return true;
}

void NRegistry::closeOpenKey() {
    openKey = 0;
    openAccess = 0;
    openPath.Empty();
}

bool NRegistry::Close() {
    if (rootKey == 0) {
        return true;
    }
    closeOpenKey();
    Reset();
    return true;
}

bool NRegistry::CreateKey(const char* subKey, const char* keyClass, uint32_t, uint32_t access, const void*,
                          uint32_t* disposition) {
    if (subKey == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (rootKey == 0) {
        lastError = ERROR_INVALID_HANDLE;
        return false;
    }
    closeOpenKey();
    NString storePath = GetStorePath();
    std::string path;
    bool existed = false;
    bool looked = withStore(storePath, lastError, [&](Store& store) {
        path = keyPath(rootKeyName.Buffer(), subKey);
        existed = keyExists(store, path);
        return true;
    });
    if (!looked) {
        return false;
    }
    // Only a missing key changes the store; the look is repeated under the lock, as another writer may have
    // made the key since.
    if (!existed && !withStoreForWriting(storePath, lastError, [&](Store& store) {
            existed = keyExists(store, path);
            if (existed) {
                return true;
            }
            std::vector<std::string> missing;
            for (std::string level = path; !level.empty() && !isRootPath(level); level = parentPath(level)) {
                if (findKey(store, level) == nullptr) {
                    missing.push_back(level);
                }
            }
            for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
                store.keys.push_back(Key{*level, std::string(), {}});
            }
            findKey(store, path)->className = keyClass != nullptr ? keyClass : "";
            int failure = saveStore(storePath, store);
            lastError = errorFromErrno(failure, true);
            return failure == 0;
        })) {
        return false;
    }
    try {
        openPath = NString(path.c_str());
        subKeyName = subKey;
    } catch (const std::bad_alloc&) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    openKey = nextKeyHandle.fetch_add(1);
    openAccess = access;
    if (disposition != nullptr) {
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    }
    lastError = ERROR_SUCCESS;
    return true;
}

bool NRegistry::OpenKey(const char* subKey, uint32_t access) {
    if (rootKey == 0) {
        lastError = ERROR_INVALID_HANDLE;
        return false;
    }
    closeOpenKey();
    return withStore(GetStorePath(), lastError, [&](Store& store) {
        std::string path = keyPath(rootKeyName.Buffer(), subKey);
        if (!keyExists(store, path)) {
            lastError = ERROR_FILE_NOT_FOUND;
            return false;
        }
        openKey = nextKeyHandle.fetch_add(1);
        openAccess = access;
        openPath = NString(path.c_str());
        lastError = ERROR_SUCCESS;
        QueryKeyInfo();
        lastError = ERROR_SUCCESS;
        subKeyName = subKey != nullptr ? subKey : "";
        return true;
    });
}

bool NRegistry::QueryKeyInfo() {
    lastError = checkOpenKey(openKey, openAccess, KEY_QUERY_VALUE);
    if (lastError != ERROR_SUCCESS) {
        return false;
    }
    return withStore(GetStorePath(), lastError, [&](Store& store) {
        std::string_view path(openPath.Buffer());
        if (!keyExists(store, path)) {
            lastError = ERROR_KEY_DELETED;
            return false;
        }
        KeyInfo info{};
        std::vector<std::string> children;
        for (const Key& key : store.keys) {
            if (key.path.size() <= path.size() + 1 || key.path[path.size()] != '\\' ||
                !sameName(std::string_view(key.path).substr(0, path.size()), path)) {
                continue;
            }
            std::string child = key.path.substr(path.size() + 1);
            size_t cut = child.find('\\');
            bool direct = cut == std::string::npos;
            if (!direct) {
                child.resize(cut);
            }
            bool known = false;
            for (const std::string& name : children) {
                known = known || sameName(name, child);
            }
            if (!known) {
                children.push_back(child);
                info.maxSubKeyLength =
                    std::max<uint32_t>(info.maxSubKeyLength, static_cast<uint32_t>(child.size()));
            }
            if (direct) {
                info.maxClassLength =
                    std::max<uint32_t>(info.maxClassLength, static_cast<uint32_t>(key.className.size()));
            }
        }
        info.subKeyCount = static_cast<uint32_t>(children.size());
        Key* key = findKey(store, path);
        if (key != nullptr) {
            info.valueCount = static_cast<uint32_t>(key->values.size());
            for (const Value& value : key->values) {
                info.maxValueNameLength =
                    std::max<uint32_t>(info.maxValueNameLength, static_cast<uint32_t>(value.name.size()));
                info.maxValueDataLength =
                    std::max<uint32_t>(info.maxValueDataLength, static_cast<uint32_t>(value.data.size()));
            }
        }
        info.lastWriteTime = store.lastWriteTime;
        std::string keyClass = key != nullptr ? key->className : std::string();
        if (keyClass.size() >= StringBufferSize) {
            keyClass.resize(StringBufferSize - 1);
        }
        className = NString(keyClass.c_str());
        keyInfo = info;
        lastError = ERROR_SUCCESS;
        return true;
    });
}

bool NRegistry::QueryValue(const char* name, uint32_t* type, void* data, uint32_t* size) {
    if (name == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
        return false;
    }
    lastError = checkOpenKey(openKey, openAccess, KEY_QUERY_VALUE);
    if (lastError != ERROR_SUCCESS) {
        return false;
    }
    return withStore(GetStorePath(), lastError, [&](Store& store) {
        std::string_view path(openPath.Buffer());
        Key* key = findKey(store, path);
        if (key == nullptr) {
            lastError = keyExists(store, path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
            return false;
        }
        Value* value = findValue(*key, name);
        if (value == nullptr) {
            lastError = ERROR_FILE_NOT_FOUND;
            return false;
        }
        lastError = copyValue(*value, type, data, size);
        return lastError == ERROR_SUCCESS;
    });
}

bool NRegistry::EnumValue(uint32_t index, NString& name, uint32_t* type, void* data, uint32_t* size) {
    lastError = checkOpenKey(openKey, openAccess, KEY_QUERY_VALUE);
    if (lastError != ERROR_SUCCESS) {
        return false;
    }
    return withStore(GetStorePath(), lastError, [&](Store& store) {
        std::string_view path(openPath.Buffer());
        Key* key = findKey(store, path);
        if (key == nullptr && !keyExists(store, path)) {
            lastError = ERROR_KEY_DELETED;
            return false;
        }
        if (key == nullptr || index >= key->values.size()) {
            lastError = ERROR_NO_MORE_ITEMS;
            return false;
        }
        const Value& value = key->values[index];
        lastError = copyValue(value, type, data, size);
        if (lastError == ERROR_SUCCESS) {
            name = NString(value.name.data(), static_cast<int>(value.name.size()));
        }
        return lastError == ERROR_SUCCESS;
    });
}

bool NRegistry::ReadDWORD(const char* name, uint32_t& value) {
    uint32_t type = REG_DWORD;
    uint32_t number = 0;
    uint32_t size = sizeof(number);
    if (!QueryValue(name, &type, &number, &size)) {
        return false;
    }
    value = number;
    return true;
}

bool NRegistry::ReadString(const char* name, NString& value) {
    char buffer[StringBufferSize] = {};
    uint32_t type = REG_SZ;
    uint32_t size = StringBufferSize;
    bool done = QueryValue(name, &type, buffer, &size);
    if (done && size == StringBufferSize && buffer[StringBufferSize - 1] != 0) {
        // The whole buffer is text without a terminator: the string is longer than the limit.
        lastError = ERROR_MORE_DATA;
        done = false;
    }
    if (!done) {
        value.Empty();
        return false;
    }
    value = buffer;
    return true;
}

bool NRegistry::WriteDWORD(const char* name, uint32_t value) {
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    return SetValue(name, REG_DWORD, bytes, sizeof(bytes));
}

bool NRegistry::WriteString(const char* name, const char* text) {
    if (name != nullptr && text != nullptr && std::strlen(text) >= StringBufferSize) {
        lastError = ERROR_INVALID_PARAMETER;
        return false;
    }
    return SetValue(name, REG_SZ, text, text != nullptr ? static_cast<uint32_t>(std::strlen(text) + 1) : 0);
}

bool NRegistry::SetValue(const char* name, uint32_t type, const void* data, uint32_t size) {
    if (name == nullptr || data == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
        return false;
    }
    lastError = checkOpenKey(openKey, openAccess, KEY_SET_VALUE);
    if (lastError != ERROR_SUCCESS) {
        return false;
    }
    try {
        NString storePath = GetStorePath();
        NFileLock lock(storePath);
        int failure = lock.AcquireForReplacing(storePath);
        if (failure != 0) {
            lastError = errorFromErrno(failure, true);
            return false;
        }
        std::string content;
        uint64_t lastWriteTime = 0;
        failure = readStoreText(storePath, content, lastWriteTime);
        if (failure != 0) {
            lastError = errorFromErrno(failure, false);
            return false;
        }
        std::string out;
        lastError = setValueInText(content, openPath.Buffer(),
                                   Value{name, type, std::string(static_cast<const char*>(data), size)}, out);
        if (lastError != ERROR_SUCCESS) {
            return false;
        }
        failure = ReplaceFileAtomically(storePath, NString(), out.data(), out.size());
        lastError = errorFromErrno(failure, true);
        return failure == 0;
    } catch (const std::bad_alloc&) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
}

}  // namespace zyn
