// Path name functions: lexical work on text, with '/' and '\' both accepted as separators.
#include "foundation/paths.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "foundation/directory.h"
#include "foundation/memoryrefusal.h"

namespace zyn {

namespace {

// Takes path names apart and builds new ones as plain text. The public functions read their
// arguments through view, and the helpers work on string views into that text. Joining goes
// through normalize: fullPath puts the current folder in front of a relative path, combine does
// the same with a given base, and relativePath compares the folders of two full paths.
// MakeRelativeFileName chains these steps. The public functions that build standard strings or
// part lists catch a refused allocation and answer with refusedPath.
bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// The text up to its first zero byte; the empty text for an invalid string.
std::string_view view(const NString& s) {
    return std::string_view(s.Buffer());
}

// NString takes its length as an int, so text longer than INT_MAX becomes the null string rather
// than one with a wrapped length.
NString makeString(std::string_view text) {
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        return NString(static_cast<const char*>(nullptr));
    }
    return NString(text.data(), static_cast<int>(text.size()));
}

// Not the same answer as the empty NString(): normalize gives the null string when a relative path
// has no parts left, and the empty one when an absolute path climbs above its root.
NString nullString() {
    return NString(static_cast<const char*>(nullptr));
}

// The answer of a path operation that memory refused: the null string, the refusal noted.
NString refusedPath() {
    NoteMemoryRefusal();
    return nullString();
}

size_t lastSeparator(std::string_view path) {
    size_t slash = path.rfind('/');
    size_t backslash = path.rfind('\\');
    // npos is the largest size_t, so a search that found nothing must be sorted out before the
    // positions are compared; otherwise the missing separator would win.
    if (slash == std::string_view::npos) {
        return backslash;
    }
    if (backslash == std::string_view::npos) {
        return slash;
    }
    return slash > backslash ? slash : backslash;
}

// The last '/', or the last '\' when the path holds no '/'.
size_t lastSlashElseBackslash(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash != std::string_view::npos ? slash : path.rfind('\\');
}

// Position of the extension's dot, or npos.
size_t extensionDot(std::string_view path) {
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) {
        return dot;
    }
    size_t separator = lastSeparator(path);
    // A dot before the last separator belongs to a folder name: in "a.b/c" the dot is at 1 and the
    // separator at 3, so there is no extension.
    if (separator != std::string_view::npos && separator > dot) {
        return std::string_view::npos;
    }
    return dot;
}

bool startsWithTwoBackslashes(std::string_view path) {
    return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
}

// A letter and ':' at the start: a drive. A ':' anywhere else is an ordinary character of a name.
bool startsWithDrive(std::string_view path) {
    return path.size() >= 2 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':';
}

// A '/' followed by anything but a second separator: the file system root of this platform.
bool startsAtRoot(std::string_view path) {
    return !path.empty() && path[0] == '/' && (path.size() == 1 || !isSeparator(path[1]));
}

// The parts are views into path, whose text must outlive them. Runs of separators and separators
// at the ends give no empty parts: "/a//b/" yields "a" and "b".
std::vector<std::string_view> splitParts(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && isSeparator(path[i])) {
            ++i;
        }
        size_t start = i;
        while (i < path.size() && !isSeparator(path[i])) {
            ++i;
        }
        if (i > start) {
            parts.push_back(path.substr(start, i - start));
        }
    }
    return parts;
}

NString normalize(std::string_view path) {
    enum class Prefix { None, Root, Drive, Network };
    Prefix kind = Prefix::None;
    // The '/' test comes first, so "//srv/x" counts as Root and becomes "/srv/x"; two leading
    // backslashes are what keeps a network prefix.
    if (!path.empty() && path[0] == '/') {
        kind = Prefix::Root;
    } else if (startsWithDrive(path)) {
        kind = Prefix::Drive;
    } else if (startsWithTwoBackslashes(path)) {
        kind = Prefix::Network;
    }
    // The drive is cut off so that it is not taken for a part of its own; "C:x" and "C:/x" both
    // give "C:/x".
    std::vector<std::string_view> parts = splitParts(kind == Prefix::Drive ? path.substr(2) : path);
    std::string result;
    size_t first = 0;
    if (kind == Prefix::Drive) {
        result.push_back(path[0]);
        result.push_back(':');
        result.push_back('/');
    } else if (kind == Prefix::Root) {
        result = "/";
    } else if (kind == Prefix::Network) {
        result = "\\\\";
    }
    std::vector<std::string_view> names;
    size_t climbs = 0;
    for (size_t i = first; i < parts.size(); ++i) {
        if (parts[i] == ".") {
            continue;
        }
        if (parts[i] == "..") {
            // A climb is counted only while no name is left to drop, so the climbs kept belong in
            // front of the names kept: "a/../../b" drops "a", counts one climb and gives "../b".
            if (!names.empty()) {
                names.pop_back();
            } else {
                ++climbs;
            }
            continue;
        }
        names.push_back(parts[i]);
    }
    if (kind != Prefix::None) {
        // Nothing lies above a root, so "/a/../.." gives the empty text, while "/a/.." still gives
        // "/".
        if (climbs > 0) {
            return NString();
        }
    } else if (climbs == 0 && names.empty()) {
        return nullString();
    }
    // The prefixes already end in a separator, so the first part is added without one.
    bool separatorNeeded = false;
    for (size_t i = 0; i < climbs; ++i) {
        result += separatorNeeded ? "/.." : "..";
        separatorNeeded = true;
    }
    for (std::string_view name : names) {
        if (separatorNeeded) {
            result += '/';
        }
        result += name;
        separatorNeeded = true;
    }
    return makeString(result);
}

// The empty text and a single leading backslash count as relative; "a:b" does not, because it
// begins like a drive.
bool isRelative(std::string_view path) {
    return !(!path.empty() && path[0] == '/') && !startsWithDrive(path) && !startsWithTwoBackslashes(path);
}

NString fullPath(std::string_view path) {
    if (!isRelative(path)) {
        return normalize(path);
    }
    NString folder = GetCurrentDirectoryPath();
    std::string joined(view(folder));
    // With no current folder to put in front, nothing is added, not even a '/', which would turn
    // the relative path into a rooted one.
    if (!joined.empty() && !isSeparator(joined.back())) {
        joined += '/';
    }
    joined += path;
    return normalize(joined);
}

// As fullPath, but a path that ends in a separator keeps one, so that its last part stays a folder.
std::string fullPathKeepingFolder(std::string_view path) {
    std::string result(view(fullPath(path)));
    // normalize drops a trailing separator, so "/a/" comes back as "/a" and gets its '/' again,
    // while "/" already ends in one. The empty test must precede back().
    if (!path.empty() && isSeparator(path.back()) && (result.empty() || !isSeparator(result.back()))) {
        result += '/';
    }
    return result;
}

// Only ASCII letters change, so the roots compared in relativePath do not depend on the locale.
std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

std::string pathRoot(std::string_view path) {
    // Tested before the search for ':', so that a colon inside a name, as in "/a:b", does not
    // count as the end of a drive.
    if (startsAtRoot(path)) {
        return std::string();
    }
    size_t colon = path.rfind(':');
    if (colon != std::string_view::npos) {
        return upper(path.substr(0, colon + 1));
    }
    bool network = path.size() > 2 && ((path[0] == '/' && path[1] == '/') || startsWithTwoBackslashes(path));
    if (!network) {
        return std::string();
    }
    // Two separators lead, the third ends the server and the fourth ends the share:
    // "\\srv\share\a" gives "\\SRV\SHARE". With exactly three, the whole path is the root.
    int separators = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (isSeparator(path[i]) && ++separators == 4) {
            return upper(path.substr(0, i));
        }
    }
    return separators == 3 ? upper(path) : std::string();
}

bool sameFolderName(std::string_view a, std::string_view b, bool ignoreCase) {
    if (!ignoreCase) {
        return a == b;
    }
    // The views need not end in a zero byte, so the count bounds the comparison; the size test
    // keeps "tex" from matching "texture".
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The next separator at or after start: a '/' when one is left, else a '\'.
size_t nextComponentSeparator(std::string_view path, size_t start) {
    size_t slash = path.find('/', start);
    return slash != std::string_view::npos ? slash : path.find('\\', start);
}

// For levels from 0 up, the text before the first separator counts as the root even in a relative
// path: "C:/a/b" and "x/a/b" both have "a" at level 0 and "b" at level 1.
NString pathComponent(std::string_view path, int level) {
    if (level == -1) {
        size_t cut = lastSlashElseBackslash(path);
        return makeString(cut == std::string_view::npos ? path : path.substr(0, cut));
    }
    if (level < -1) {
        size_t cut = nextComponentSeparator(path, 0);
        return makeString(cut == std::string_view::npos ? path : path.substr(0, cut));
    }
    size_t position = 0;
    if (startsWithTwoBackslashes(path)) {
        // The search starts behind the two leading backslashes; server and share belong to the
        // root, so level 0 of "\\srv\share\a" is "a".
        size_t server = nextComponentSeparator(path, 2);
        size_t share = server == std::string_view::npos ? server : nextComponentSeparator(path, server + 1);
        if (share == std::string_view::npos) {
            return nullString();
        }
        position = share + 1;
    } else {
        size_t root = nextComponentSeparator(path, 0);
        if (root == std::string_view::npos) {
            return nullString();
        }
        position = root + 1;
    }
    for (int index = 0;; ++index) {
        // A trailing separator opens no further part. Unlike in splitParts, two separators in a
        // row do enclose an empty part, which takes an index.
        if (position >= path.size()) {
            return nullString();
        }
        size_t end = nextComponentSeparator(path, position);
        if (index == level) {
            return makeString(end == std::string_view::npos ? path.substr(position)
                                                            : path.substr(position, end - position));
        }
        if (end == std::string_view::npos) {
            return nullString();
        }
        position = end + 1;
    }
}

// Drops the folders both paths share, climbs once for each left in the reference and descends into
// those left in the target: from "/p/a/r.txt" to "/p/tex/i.tif" one folder is shared, giving
// "../tex/i.tif".
NString relativePath(std::string_view referenceFile, std::string_view targetFile) {
    std::string reference = fullPathKeepingFolder(referenceFile);
    std::string target = fullPathKeepingFolder(targetFile);
    std::string root = pathRoot(reference);
    if (root != pathRoot(target)) {
        return makeString(target);
    }
    bool ignoreCase = !root.empty();
    auto folderParts = [&root](const std::string& path) {
        size_t cut = lastSlashElseBackslash(path);
        std::string_view folder =
            cut == std::string::npos ? std::string_view() : std::string_view(path).substr(0, cut);
        // The folder can be shorter than the root, as when the target is just "\\srv/share"; the
        // limit keeps substr from throwing out_of_range.
        folder = folder.substr(root.size() < folder.size() ? root.size() : folder.size());
        return splitParts(folder);
    };
    std::vector<std::string_view> referenceParts = folderParts(reference);
    std::vector<std::string_view> targetParts = folderParts(target);
    size_t shared = 0;
    while (shared < referenceParts.size() && shared < targetParts.size() &&
           sameFolderName(referenceParts[shared], targetParts[shared], ignoreCase)) {
        ++shared;
    }
    std::string result;
    for (size_t i = shared; i < referenceParts.size(); ++i) {
        result += "../";
    }
    for (size_t i = shared; i < targetParts.size(); ++i) {
        result += targetParts[i];
        result += '/';
    }
    // The file name is not compared with the reference's. A target that ends in a separator has an
    // empty one, so the result then ends in '/' or is empty.
    size_t cut = lastSeparator(target);
    result += cut == std::string::npos ? std::string_view(target) : std::string_view(target).substr(cut + 1);
    return makeString(result);
}

NString combine(std::string_view base, std::string_view path) {
    // An empty base must not add a '/', which would root the path; leaving here also makes back()
    // valid below.
    if (!isRelative(path) || base.empty()) {
        return normalize(path);
    }
    std::string joined(base);
    if (!isSeparator(joined.back())) {
        joined += '/';
    }
    joined += path;
    return normalize(joined);
}

} // namespace

NString NormalizePath(const NString& path) {
    try {
        return normalize(view(path));
    } catch (const std::bad_alloc&) {
        return refusedPath();
    }
}

NString CombinePath(const NString& base, const NString& path) {
    try {
        return combine(view(base), view(path));
    } catch (const std::bad_alloc&) {
        return refusedPath();
    }
}

NString GetFullPath(const NString& path) {
    try {
        return fullPath(view(path));
    } catch (const std::bad_alloc&) {
        return refusedPath();
    }
}

bool IsRelativePath(const NString& path) {
    // An invalid string reads as the empty text, which isRelative would accept, hence the separate
    // test.
    return path.IsValid() && isRelative(view(path));
}

NString GetPathRoot(const NString& path) {
    try {
        return makeString(pathRoot(view(path)));
    } catch (const std::bad_alloc&) {
        return refusedPath();
    }
}

NString ExtractFilePath(const NString& path) {
    std::string_view text = view(path);
    size_t cut = lastSlashElseBackslash(text);
    return cut == std::string_view::npos ? NString() : makeString(text.substr(0, cut));
}

NString GetParentPath(const NString& path) {
    std::string_view text = view(path);
    size_t cut = lastSlashElseBackslash(text);
    return makeString(cut == std::string_view::npos ? text : text.substr(0, cut));
}

NString ExtractFileName(const NString& path, bool keepExtension) {
    std::string_view text = view(path);
    size_t cut = lastSeparator(text);
    std::string_view name = cut == std::string_view::npos ? text : text.substr(cut + 1);
    if (!keepExtension) {
        // Searching the name alone keeps dots in folder names out of it. Only the last ending
        // goes: "a.b.c" gives "a.b", and ".cfg" gives the empty text.
        size_t dot = name.rfind('.');
        if (dot != std::string_view::npos) {
            name = name.substr(0, dot);
        }
    }
    return makeString(name);
}

NString ExtractFileExtension(const NString& path) {
    std::string_view text = view(path);
    size_t dot = extensionDot(text);
    return dot == std::string_view::npos ? NString() : makeString(text.substr(dot + 1));
}

// The extension is compared without its dot, so "tif" matches "a.TIF" and ".tif" does not. An
// empty extension matches a path that has none.
bool HasExtension(const NString& path, const NString& extension) {
    NString own = ExtractFileExtension(path);
    return strcasecmp(own.Buffer(), extension.Buffer()) == 0;
}

// The old dot goes with the old extension, so newEnding must bring its own: "a.tif" with ".tmp"
// gives "a.tmp".
NString ChangeFileExtension(const NString& path, const NString& newEnding) {
    std::string_view text = view(path);
    size_t dot = extensionDot(text);
    NString result = makeString(dot == std::string_view::npos ? text : text.substr(0, dot));
    result += view(newEnding).data();
    return result;
}

NString GetPathComponent(const NString& path, int level) {
    // Without this test, the negative levels would turn an invalid string into a valid empty one.
    if (!path.IsValid()) {
        return nullString();
    }
    return pathComponent(view(path), level);
}

NString MakeRelativePath(const NString& referenceFile, const NString& targetFile) {
    try {
        return relativePath(view(referenceFile), view(targetFile));
    } catch (const std::bad_alloc&) {
        return refusedPath();
    }
}

NString MakeRelativeFileName(const NString& referenceFile, const NString& targetFile) {
    try {
        NString folder = ExtractFilePath(targetFile);
        // A file directly under the root has an empty folder part; only a name without one lies in the
        // current folder.
        if (folder.IsEmpty() && !startsAtRoot(view(targetFile))) {
            folder = GetCurrentDirectoryPath();
        }
        // The closing '/' marks the text as a folder for MakeRelativePath; without it the last
        // folder would be taken for the file name. For "/i.tif" it also restores the root.
        folder += "/";
        NString relativeFolder = MakeRelativePath(referenceFile, folder);
        // The name lies in that folder even when it begins like a drive ("a:b.tif").
        std::string name = "./";
        name += view(ExtractFileName(targetFile, true));
        // When the target lies in the reference's own folder, relativeFolder is empty and combine
        // returns the bare name, its "./" removed by normalize.
        return combine(view(relativeFolder), name);
    } catch (const std::bad_alloc&) {
        return refusedPath();
    }
}

bool RelocatePath(NString& output, const char* path, const char* oldReference, const char* newReference) {
    if (path == nullptr || oldReference == nullptr || newReference == nullptr || *path == 0 ||
        *oldReference == 0 || *newReference == 0) {
        return false;
    }
    size_t shared = 0;
    while (path[shared] != 0 && oldReference[shared] != 0 && path[shared] == oldReference[shared]) {
        ++shared;
    }
    const char* rest = path + shared;
    const char* lastSlash = std::strrchr(newReference, '/');
    // A newReference that ends in '/' is treated like one without any '/': path is handed back
    // unchanged.
    if (lastSlash == nullptr || lastSlash[1] == 0) {
        output = path;
        return false;
    }
    // The + 1 keeps the '/' in front of rest: "/old/tex/i.tif" with "/old/r.txt" and "/new/r.txt"
    // shares "/old/", leaves "tex/i.tif" and gives "/new/tex/i.tif".
    output = NString(newReference, static_cast<int>(lastSlash - newReference + 1));
    output += rest;
    return output.IsValid();
}

void SplitTrailingNumber(const NString& text, NString& name, int& number) {
    name = text;
    number = 0;
    std::string_view whole = view(text);
    size_t open = whole.rfind('(');
    // The last '(' counts, so "a(1)(2)" gives the name "a(1)" and the number 2. The empty test
    // must come before back().
    if (whole.empty() || whole.back() != ')' || open == std::string_view::npos) {
        return;
    }
    // As atoi, but a value outside int's range is clamped instead of being undefined. Read in place, without a
    // copy: the number ends at the closing parenthesis at the latest.
    long value = std::strtol(whole.data() + open + 1, nullptr, 10);
    if (value > INT_MAX) {
        value = INT_MAX;
    } else if (value < INT_MIN) {
        value = INT_MIN;
    }
    number = static_cast<int>(value);
    // Parentheses without digits are cut off as well: "Name()" gives "Name" and 0.
    name = makeString(whole.substr(0, open));
}

} // namespace zyn
