// Path names as text: taking paths apart, joining, normalising and relating them. Both '/' and '\' separate
// on input; built paths use '/'. A leading single '/' makes a path absolute; drive letters ("C:") and network
// prefixes (two backslashes) are recognised as text. Nothing here touches the file system except the
// current folder that the full-path functions ask for.
#pragma once

#include "foundation/nstring.h"

namespace zyn {

// Splits at runs of separators, drops "." parts and resolves ".." against the part before it. Keeps a
// root ('/'), a drive prefix ('C:' gives 'C:/') or a network prefix (two backslashes, then the parts);
// a single leading backslash is dropped. An absolute path that climbs above its root gives the empty text;
// a relative path with no parts left gives the invalid string.
NString NormalizePath(const NString& path);

// The path itself when it is absolute; otherwise base, "/" (unless base is empty or ends in a separator)
// and path. The result is always normalised.
NString CombinePath(const NString& base, const NString& path);

// A relative path is put behind the current folder; the result is normalised. Lexical only: symbolic links
// are not resolved.
NString GetFullPath(const NString& path);
inline NString MakeAbsolutePath(const NString& path) {
    return GetFullPath(path);
}

// True for a valid path that does not begin with '/', holds no ':' and does not begin with two backslashes.
bool IsRelativePath(const NString& path);

// The drive ("C:", up to the last ':') or network root (two separators, server and share), upper-cased;
// the empty text for every other path, a path rooted at '/' included.
NString GetPathRoot(const NString& path);
inline NString GetDrivePart(const NString& path) {
    return GetPathRoot(path);
}

// The text before the last '/' (or, without one, the last '\'); the empty text when there is neither.
NString ExtractFilePath(const NString& path);
// As ExtractFilePath, but the whole path when it holds no separator.
NString GetParentPath(const NString& path);
// The text after the last separator; without keepExtension also cut at the name's last '.'.
NString ExtractFileName(const NString& path, bool keepExtension);
// The text after the last '.' when that dot follows every separator; the empty text otherwise.
NString ExtractFileExtension(const NString& path);
// The extension equals the given one, compared without regard to case.
bool HasExtension(const NString& path, const NString& extension);
// The path without its extension (and dot), followed by newEnding as given (".tmp", ".zyd").
NString ChangeFileExtension(const NString& path, const NString& newEnding);

// Level -1: the parent path; below -1: the first part; 0 and up: the part with that index after the root.
// The invalid string past the last part.
NString GetPathComponent(const NString& path, int level);

// The target file relative to the reference file's folder ('../tex/i.tif'); the absolute target when the
// two have different roots. Folder names compare exactly, or without regard to case under a drive or
// network root.
NString MakeRelativePath(const NString& referenceFile, const NString& targetFile);
// The target's folder (the current folder when it has none) made relative to the reference file, joined
// with the target's file name and normalised.
NString MakeRelativeFileName(const NString& referenceFile, const NString& targetFile);
inline NString MakeRelativeFilePath(const NString& referenceFile, const NString& targetFile) {
    return MakeRelativeFileName(referenceFile, targetFile);
}

// Moves a path that lies beside oldReference to the same place beside newReference: the part of path after
// the bytes it shares with oldReference, behind newReference's folder (up to its last '/'). False with the
// output untouched when an argument is null or empty; false with the path unchanged in output when
// newReference has no folder part.
bool RelocatePath(NString& output, const char* path, const char* oldReference, const char* newReference);

// 'Name(3)' gives the name 'Name' and the number 3; without a trailing number in parentheses the name is
// the text and the number 0.
void SplitTrailingNumber(const NString& text, NString& name, int& number);

}  // namespace zyn
