// Access control lists in the form the system keeps them (the extended attribute system.posix_acl_access),
// and the value of an extended attribute of a path, for tests of what a new or copied file keeps.
#pragma once

#include <sys/types.h>
#include <sys/xattr.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace zyn::zyntest {

// An access ACL: owner rw, one named user r (or the permissions given), the owning group's permissions (r
// unless given), a mask of the two, others nothing (a 0640 file with one more reader).
inline std::string AclWithReader(uid_t reader, std::uint16_t group = 4, std::uint16_t readerPermissions = 4) {
    std::string bytes;
    const auto put32 = [&bytes](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes += static_cast<char>((value >> (8 * i)) & 0xff);
        }
    };
    const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        bytes += static_cast<char>(tag & 0xff);
        bytes += static_cast<char>(tag >> 8);
        bytes += static_cast<char>(perm & 0xff);
        bytes += static_cast<char>(perm >> 8);
        put32(id);
    };
    put32(2);
    entry(0x01, 6, 0xffffffffu);
    entry(0x02, readerPermissions, reader);
    entry(0x04, group, 0xffffffffu);
    entry(0x10, static_cast<std::uint16_t>(readerPermissions | group), 0xffffffffu);
    entry(0x20, 0, 0xffffffffu);
    return bytes;
}

// The value of the path's extended attribute, read without following a link; empty when it has none.
inline std::string ExtendedAttribute(const std::filesystem::path& path, const char* attribute) {
    std::string value(4096, '\0');
    const ssize_t got = lgetxattr(path.c_str(), attribute, value.data(), value.size());
    value.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return value;
}

} // namespace zyn::zyntest
