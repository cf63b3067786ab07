// A whole-file check of the field reader: every record of a Zyn file read with every kind of read, shared by
// the fuzz target and the tests that feed the reader damaged files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyn {

class NZynFile;

struct NZynFieldTreeStats {
    int64_t records = 0;
    int64_t values = 0;
    // The deepest block entered (0: only the top level).
    int deepestLevel = 0;
};

// Reads every record of the current block and, depth first, of every block below it: each value once by
// the read that fits its type letter, then the record again through the other reads (conversions, times,
// raw values, bulk reads). Blocks that cannot be entered are passed over.
NZynFieldTreeStats WalkFieldTree(NZynFile& file);

// Opens a file image from memory (without the checksum test), selects and walks every section and tries a
// password on each. Binary lists larger than readBufferLimit bytes are read record by record; password ids
// with more than maxPasswordIterations iterations (when not 0) are not derived, so that one image cannot
// take seconds. False when the image cannot be opened or its section 0 cannot be selected; stats (when
// given) count what was read in section 0. False too, stats untouched and the refusal noted, when memory
// the reader needs is refused.
bool CheckZynFileImage(const void* data, size_t size, int64_t readBufferLimit, NZynFieldTreeStats* stats,
                       uint32_t maxPasswordIterations = 0);

}  // namespace zyn
