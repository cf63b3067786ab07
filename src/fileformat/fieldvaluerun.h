// NZynFieldValueRun: a short run of mixed values (chars, times, doubles) gathered in order for one call of
// the field writer, so that a record of many small values of changing types (the keys of a curve) costs one
// call and one reservation of the write buffer per run instead of one per value.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "foundation/time.h"

namespace zyn {

class NZynFieldValueRun {
public:
    static constexpr size_t Capacity = 128;
    enum class Kind : char { Char, Time, Double };
    // A char's letter, a time's ticks or a double's bits.
    struct Value {
        Kind kind;
        char letter;
        int64_t bits;
    };

    void AddChar(char letter) { values[count++] = {Kind::Char, letter, 0}; }
    void AddTime(NTime time) { values[count++] = {Kind::Time, 0, time.GetTicks()}; }
    void AddDouble(double number) { values[count++] = {Kind::Double, 0, std::bit_cast<int64_t>(number)}; }

    size_t Size() const { return count; }
    size_t Room() const { return Capacity - count; }
    const Value* Data() const { return values; }
    void Clear() { count = 0; }

private:
    Value values[Capacity];
    size_t count = 0;
};

} // namespace zyn
