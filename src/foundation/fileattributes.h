// What a replacement carries from an old file to a new one: its extended attributes and ACL, read from a
// descriptor and given to another; whether this process may give a group; the file-creation mask.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace zyn {

// The extended attribute that holds a file's access ACL.
inline constexpr const char* AccessAclAttribute = "system.posix_acl_access";

// Extended attributes by name, with their values.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Whether this process may give a file the group; false with errno ENOMEM when memory refused the list of
// its groups (errno is left as it was when the answer is known).
bool MayTakeGroup(gid_t group);
// The extended attributes a replacement carries (the ACL, user.*, trusted.* and security.* ones), read
// from the file a descriptor holds, never through a path: false when one cannot be read (a descriptor opened
// as a path only holds none that can be; errno ENOMEM, with none listed, when memory refused a name or a value).
// File capabilities are given for the old content, like the set-id bits, and never carried.
bool ReadAttributes(int descriptor, Attributes& attributes);
// Gives the attributes to a file; the ACL last, so that the permission bits end as the old file's (its
// group bits are the ACL's mask). An attribute the file already holds with that value is left alone; an ACL
// the new file took from its folder's default ACL is removed when the old file had none. False with errno set
// when one cannot be given (ENOMEM: memory refused the buffer a value held now is compared in).
bool WriteAttributes(int descriptor, const Attributes& attributes);
// The process's file-creation mask as the proc file system tells it, never by setting it: false where
// /proc/self/status is not that file system's or does not tell it.
bool ReadUmask(mode_t& mask);

} // namespace zyn
