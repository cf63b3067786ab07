// ScanShortDecimal: the plain decimals that one division reads exactly, inline for the readers that take many
// short numbers a line (ScanReal answers the same for them).
#pragma once

#include <cstdint>

namespace zyn {

// Plain decimals ("12", "0.125", "3.") of at most 19 digits whose digits, read as one integer, stay within
// 2^53: the integer and the power of ten (at most 10^19) are both exact doubles, so one division gives the
// correctly rounded value, the same as strtod. Null for every other text (exponents, signs and longer
// numbers among them), which the general scan takes.
inline const char* ScanShortDecimal(const char* first, const char* last, double& value) {
    static constexpr double powers[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                          1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
    // Digits are read up to the twentieth, which makes the number too long.
    constexpr int MaxRead = 20;
    auto digitAt = [](const char* p) { return static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0'; };
    const char* p = first;
    std::uint64_t digits = 0;
    const char* stop = last - p > MaxRead ? p + MaxRead : last;
    while (p < stop && digitAt(p) < 10) {
        digits = digits * 10 + digitAt(p);
        ++p;
    }
    int count = static_cast<int>(p - first);
    int fraction = 0;
    if (p < last && *p == '.') {
        ++p;
        const char* fractionFirst = p;
        stop = last - p > MaxRead - count ? p + (MaxRead - count) : last;
        while (p < stop && digitAt(p) < 10) {
            digits = digits * 10 + digitAt(p);
            ++p;
        }
        fraction = static_cast<int>(p - fractionFirst);
        count += fraction;
    }
    if (count == 0 || count >= MaxRead || digits > (std::uint64_t(1) << 53) ||
        (p < last && (digitAt(p) < 10 || *p == 'e' || *p == 'E'))) {
        return nullptr;
    }
    // A whole number is its integer (a division by 1 changes no value): no division on the way.
    value = fraction == 0 ? static_cast<double>(digits) : static_cast<double>(digits) / powers[fraction];
    return p;
}

} // namespace zyn
