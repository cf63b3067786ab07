// Numbers in text for the text formats: printing that gives exactly the bytes of C printf's "%d", "%.Nf"
// ("%f", "%lf"), "%.Ng" and "%.Ne" in the "C" locale, and scanning that reads exactly what strtod and
// strtoll read in the "C" locale; both are independent of the process locale and allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyn {

// The most decimals (or significant digits) the printers take; larger requests print with this many.
inline constexpr int NumberTextMaxDecimals = 64;
// Room for any text the printers write: sign, 309 integer digits, point, the decimals and the exponent.
inline constexpr std::size_t NumberTextSize = 400;

// "%d" (or "%lld"): the decimal digits of value, with '-' when negative. Returns the end of the text.
char* PrintInteger(char* out, std::int64_t value);
// "%*d": the same, right-aligned with blanks in a field of width characters (wider numbers overflow it).
char* PrintInteger(char* out, std::int64_t value, int width);
// "%.Nf" with N = decimals; "%f" and "%lf" are decimals 6. A negative count prints 6, as printf does.
char* PrintFixed(char* out, double value, int decimals = 6);
// "%.Ng" with N = precision (0 counts as 1, a negative count as 6): the shorter of fixed and exponent
// notation, trailing zeros and a trailing point removed.
char* PrintGeneral(char* out, double value, int precision = 6);
// "%.Ne" with N = precision (negative counts as 6): one digit, point, N digits, "e", sign, two or more
// digits.
char* PrintExponent(char* out, double value, int precision = 6);

// strtod in the "C" locale over [first, last): leading C white space, an optional sign, then a decimal or
// hexadecimal ("0x") number, "inf", "infinity" or "nan" (any case, "nan(...)" too). Sets value and returns
// the end of the number, or first with value 0 when there is none. A magnitude too large gives +-HUGE_VAL and
// one too small the nearest denormal or zero, as strtod gives them; *outOfRange (when given) is set to true
// when the result is infinite or zero from a number that is neither, false otherwise. A number of 256
// characters or more that is hexadecimal or out of range is copied to the heap for strtod: when that memory
// is refused the answer is no number (first, value 0, not out of range), with the refusal noted.
const char* ScanReal(const char* first, const char* last, double& value, bool* outOfRange = nullptr);
// strtoll in base 10 in the "C" locale over [first, last): leading C white space, an optional sign, digits.
// Values beyond the 64-bit range saturate and set *outOfRange. Returns the end of the digits, or first with
// value 0 when there are none.
const char* ScanInteger(const char* first, const char* last, std::int64_t& value, bool* outOfRange = nullptr);

} // namespace zyn
