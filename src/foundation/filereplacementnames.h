// The hidden files a replacement makes beside its target: a name ".<name>" + a kind (".new-" a staging file,
// ".part-" a copy being made, ".old-" a copy of old content) + six random characters, taken only where no
// file holds it, and the flush of the folder that keeps a name made; with the message text the replacement's
// files share.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <new>
#include <string>
#include <utility>

#include "foundation/nstring.h"

namespace zyn::replacing {

// A hidden file's name: "." + the target's name (cut so that the whole stays within the folder's name limit)
// + ".new-" (a staging file), ".part-" or ".old-" (a copy of old content) + six random characters.
constexpr std::size_t RandomLength = 6;
constexpr std::size_t HiddenNameExtra = 1 + sizeof(".part-") - 1 + RandomLength;
// The name limit where the folder's own cannot be read.
constexpr long DefaultNameMax = 255;
constexpr int NameAttempts = 100;

// RandomLength random letters and digits.
std::string RandomSuffix();

// The longest piece of a target's name that its hidden names in the folder take: the folder's own name limit
// less the dot, the longest kind and the random characters.
std::size_t HiddenNamePart(int folder);

// Makes something under a hidden name "." + name + kind + random characters: make answers 0 when it took
// the name, or an errno value; a name that exists (EEXIST) is tried again with other characters, a while at
// most. 0 with the name taken, or the last errno value (ENOMEM: memory refused a name, or make let
// std::bad_alloc out, which it may do only before it made anything).
template <typename Make>
int TakeHiddenName(const NString& name, const char* kind, const Make& make, std::string& taken) {
    int failure = EEXIST;
    try {
        for (int attempt = 0; attempt < NameAttempts && failure == EEXIST; ++attempt) {
            std::string candidate = std::string(".") + name.Buffer() + kind + RandomSuffix();
            failure = make(candidate);
            if (failure == 0) {
                // Moved, never copied: a copy that memory refused would leave what make made without a name.
                taken = std::move(candidate);
            }
        }
    } catch (const std::bad_alloc&) {
        failure = ENOMEM;
    }
    return failure;
}

// Creates a file of a unique hidden name in the folder (a prefix of its path, relative to the folder
// descriptor at), owner-only unless another mode is asked (the file-creation mask applies); its descriptor
// and path (the prefix and the hidden name), or -1 with errno set (ENOMEM: memory refused the name or the
// path; no file is then left).
int CreateHiddenFile(int at, const char* folder, const NString& name, const char* kind, NString& path,
                     mode_t mode = 0600);

// Whether a file system refused a call as one its driver does not make (no rename that replaces nothing, no
// hard links, no permissions: FAT and exFAT through FUSE answer EPERM, EINVAL or ENOSYS), rather than for
// this user or this file.
bool RefusedAsUnmade(int failure);

// Gives the file from (a name in the folder of descriptor at) the name to, never over a file that holds it: a
// rename that replaces nothing; where the file system has no such rename, a second name (linked: the first
// then stays and is the caller's to remove); where it takes no second name either, the name taken by an
// exclusive create and the file renamed over what was made there (a kill between the two leaves that empty
// file, mode 0, under the name). 0, or the errno value of the step that failed (EEXIST: the name is taken).
int NameWithoutReplacing(int at, const char* from, const char* to, bool& linked);

// Flushes a folder so that a name made or changed in it is kept: 0, or the errno value of the failure. A
// folder held as a path only (one this user may not read) is opened for the flush.
int SyncFolder(int folder);

// Text of a message: first, the name, second and third.
NString Text(const char* first, const NString& name, const char* second, const char* third = "");

} // namespace zyn::replacing
