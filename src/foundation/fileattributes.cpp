// What a replacement carries from an old file to a new one: its extended attributes and ACL, read from a
// descriptor and given to another; whether this process may give a group; the file-creation mask.
#include "foundation/fileattributes.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace zyn {

namespace {

// The kernel's bounds on an extended attribute's list and value.
constexpr std::size_t MaxAttributeBytes = 64 * 1024;
// What of /proc/self/status is read: its "Umask:" line is among the first few.
constexpr std::size_t StatusBytes = 4096;
// The groups of this process that MayTakeGroup reads without the heap.
constexpr std::size_t GroupsOnStack = 64;

} // namespace

bool MayTakeGroup(gid_t group) {
    if (geteuid() == 0 || getegid() == group) {
        return true;
    }
    // The groups of most users fit on the stack; a longer list takes a block of the heap, and a refused
    // block is told by ENOMEM, never taken for a group this process may not give.
    gid_t held[GroupsOnStack];
    const int count = getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    const auto size = static_cast<std::size_t>(count);
    const std::unique_ptr<gid_t[]> heap(size > GroupsOnStack ? new (std::nothrow) gid_t[size] : nullptr);
    if (size > GroupsOnStack && !heap) {
        errno = ENOMEM;
        return false;
    }
    gid_t* const groups = heap ? heap.get() : held;
    const int got = getgroups(count, groups);
    for (int i = 0; i < got; ++i) {
        if (groups[i] == group) {
            return true;
        }
    }
    return false;
}

bool ReadAttributes(int descriptor, Attributes& attributes) {
    attributes.clear();
    try {
        std::string names(MaxAttributeBytes, '\0');
        const ssize_t listed = flistxattr(descriptor, names.data(), names.size());
        if (listed < 0) {
            return errno == ENOTSUP || errno == ENOSYS;
        }
        names.resize(static_cast<std::size_t>(listed));
        for (std::size_t at = 0; at < names.size();) {
            const std::string attribute = names.c_str() + at;
            at += attribute.size() + 1;
            if (attribute.empty() || attribute == "security.capability") {
                continue;
            }
            std::string value(MaxAttributeBytes, '\0');
            const ssize_t got = fgetxattr(descriptor, attribute.c_str(), value.data(), value.size());
            if (got < 0) {
                return false;
            }
            value.resize(static_cast<std::size_t>(got));
            attributes.emplace_back(attribute, value);
        }
    } catch (const std::bad_alloc&) {
        attributes.clear();
        errno = ENOMEM;
        return false;
    }
    return true;
}

bool WriteAttributes(int descriptor, const Attributes& attributes) {
    bool hasAcl = false;
    for (const auto& attribute : attributes) {
        hasAcl = hasAcl || attribute.first == AccessAclAttribute;
    }
    if (!hasAcl && fremovexattr(descriptor, AccessAclAttribute) != 0 && errno != ENODATA &&
        errno != ENOTSUP) {
        return false;
    }
    for (const bool acl : {false, true}) {
        for (const auto& [attribute, value] : attributes) {
            if ((attribute == AccessAclAttribute) != acl) {
                continue;
            }
            // The value held now, read into one byte more than the one given so that a longer one differs.
            const std::unique_ptr<char[]> held(new (std::nothrow) char[value.size() + 1]);
            if (!held) {
                errno = ENOMEM;
                return false;
            }
            const ssize_t got = fgetxattr(descriptor, attribute.c_str(), held.get(), value.size() + 1);
            if (got == static_cast<ssize_t>(value.size()) &&
                value.compare(0, value.size(), held.get(), value.size()) == 0) {
                continue;
            }
            if (fsetxattr(descriptor, attribute.c_str(), value.data(), value.size(), 0) != 0) {
                return false;
            }
        }
    }
    return true;
}

bool ReadUmask(mode_t& mask) {
    // Believed only from the proc file system itself: a plain folder at /proc (a container, a chroot) could
    // hold any text.
    const int status = open("/proc/self/status", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (status < 0) {
        return false;
    }
    struct statfs system {};
    char text[StatusBytes + 1];
    std::size_t length = 0;
    bool proc = fstatfs(status, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
    while (proc && length < StatusBytes) {
        const ssize_t got = read(status, text + length, StatusBytes - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    close(status);
    if (!proc) {
        return false;
    }
    text[length] = '\0';
    const char* line = std::strstr(text, "\nUmask:");
    if (line == nullptr) {
        return false;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(line + sizeof("\nUmask:") - 1, &end, 8);
    if (end == line + sizeof("\nUmask:") - 1 || value > 0777) {
        return false;
    }
    mask = static_cast<mode_t>(value);
    return true;
}

} // namespace zyn
