// A whole-file check of the object store: every property block of a Zyn file image, at any depth, read into
// an object with an owner, in both layouts, and the names read registered and looked up; shared by the fuzz
// target and the tests that feed the store damaged files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyn {

struct NZynObjectStoreCheckStats {
    // Property blocks met ("Properties60" and "Properties" records).
    int64_t blocks = 0;
    // Properties held by the owner after the reads.
    int64_t properties = 0;
};

// Opens the image from memory (without the checksum test), selects section 0 and walks its records; each
// "Properties60" record is read into an owner that has a property of every value type, each "Properties"
// record in the legacy layout into the same owner. The caller has started the io layer. False when the image
// cannot be opened, or (stats untouched, the refusal noted) when memory the store needs is refused.
bool CheckObjectStoreImage(const void* data, size_t size, NZynObjectStoreCheckStats* stats);

}  // namespace zyn
