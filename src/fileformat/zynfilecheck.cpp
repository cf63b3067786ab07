// WalkFieldTree and CheckZynFileImage: the reader driven over a whole file.
#include "fileformat/zynfilecheck.h"

#include <algorithm>
#include <new>

#include "fileformat/zynfile.h"
#include "fileformat/zynformat.h"
#include "foundation/memoryrefusal.h"

namespace zyn {

namespace {

// Dispatches on the type letter of the value at the cursor. Strings and any letter not listed go
// to the default, so a record with an unknown type still gets a read attempt. The length that the
// raw read reports is dropped.
void readByType(NZynFile& file) {
    size_t size = 0;
    switch (file.FieldReadGetType()) {
    case ZynFormat::TypeChar:
        file.FieldReadC();
        break;
    case ZynFormat::TypeInt:
        file.FieldReadI();
        break;
    case ZynFormat::TypeLong:
        file.FieldReadLL();
        break;
    case ZynFormat::TypeFloat:
        file.FieldReadF();
        break;
    case ZynFormat::TypeDouble:
        file.FieldReadD();
        break;
    case ZynFormat::TypeRaw:
        file.FieldReadR(size);
        break;
    default:
        file.FieldReadS();
        break;
    }
}

// Reads the value at the cursor with one of the reads, chosen by its index, whatever its type.
void readByIndex(NZynFile& file, int index) {
    size_t size = 0;
    double doubles[3];
    int32_t ints[2];
    // walk passes the position of the read within the record, so value 0 is read as an integer,
    // read 7 asks for three doubles, read 8 for two integers and then a string, and read 9 starts
    // again with an integer.
    switch (index % 9) {
    case 0:
        file.FieldReadI();
        break;
    case 1:
        file.FieldReadLL();
        break;
    case 2:
        file.FieldReadF();
        break;
    case 3:
        file.FieldReadD();
        break;
    case 4:
        file.FieldReadC();
        break;
    case 5:
        file.FieldReadT();
        break;
    case 6:
        file.FieldReadR(size);
        break;
    case 7:
        file.FieldReadDoubles(doubles, 3);
        break;
    default:
        file.FieldReadInts(ints, 2);
        file.FieldReadS();
        break;
    }
}

// Visits each instance of each field name in the current block and calls itself for blocks, so the
// nesting of the file sets the recursion depth. stats is shared by all levels.
void walk(NZynFile& file, int level, NZynFieldTreeStats& stats) {
    stats.deepestLevel = std::max(stats.deepestLevel, level);
    int names = file.FieldGetCount();
    for (int i = 0; i < names; ++i) {
        int instances = file.FieldGetInstanceCount(file.FieldGetName(i));
        for (int k = 0; k < instances; ++k) {
            if (!file.FieldReadBegin(i, k)) {
                continue;
            }
            ++stats.records;
            while (file.FieldReadGetRemain() > 0) {
                readByType(file);
                ++stats.values;
            }
            // The first pass ran until nothing remained, so the record is begun again to bring the
            // cursor back to its first value.
            file.FieldReadBegin(i, k);
            for (int v = 0; file.FieldReadGetRemain() > 0; ++v) {
                readByIndex(file, v);
            }
            // Nothing remains at this point, so this read tests what the reader does past the last
            // value of a record.
            file.FieldReadD();
            // The block is left only if it was entered, which keeps begin and end calls paired.
            if (file.FieldReadIsBlock() && file.FieldReadBlockBegin()) {
                walk(file, level + 1, stats);
                file.FieldReadBlockEnd();
            }
            file.FieldReadEnd();
        }
    }
}

} // namespace

NZynFieldTreeStats WalkFieldTree(NZynFile& file) {
    NZynFieldTreeStats stats;
    walk(file, 0, stats);
    return stats;
}

namespace {

bool checkImage(const void* data, size_t size, int64_t readBufferLimit, NZynFieldTreeStats* stats,
                uint32_t maxPasswordIterations) {
    NZynFile file;
    file.SetReadBufferLimit(readBufferLimit);
    // Zero leaves the limit that the reader starts with.
    if (maxPasswordIterations != 0) {
        file.SetMaxPasswordIterations(maxPasswordIterations);
    }
    NZynHeaderInfo info;
    if (!file.OpenMemory(data, static_cast<int64_t>(size), false, true, &info)) {
        return false;
    }
    NZynFieldTreeStats found = WalkFieldTree(file);
    file.CheckPassword("password");
    // Reading again from the start gives the same records.
    file.FieldReadResetPosition();
    // SelectSection refuses while a section is selected, so each walk is closed before the next
    // selection.
    file.EndSection();
    if (file.SelectMainSection()) {
        WalkFieldTree(file);
        file.EndSection();
    }
    for (int i = 0; i < file.GetAppendedSectionCount(); ++i) {
        if (file.SelectAppendedSection(i)) {
            WalkFieldTree(file);
            file.CheckPassword("password");
            file.EndSection();
        }
    }
    // Written last and from the first walk, so the repeated walk and the appended sections do not
    // add to the counts.
    if (stats != nullptr) {
        *stats = found;
    }
    return true;
}

} // namespace

bool CheckZynFileImage(const void* data, size_t size, int64_t readBufferLimit, NZynFieldTreeStats* stats,
                       uint32_t maxPasswordIterations) {
    try {
        return checkImage(data, size, readBufferLimit, stats, maxPasswordIterations);
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
}

}  // namespace zyn
