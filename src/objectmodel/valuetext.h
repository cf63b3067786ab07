// Numbers in text with the "C" conventions ('.' as decimal point) whatever the process locale: fixed
// notation output and strtod-style input, shared by the data types and the property text forms.
#pragma once

#include "foundation/nstring.h"

namespace zyn {

// Appends the value in fixed notation with the given number of decimals (as "%.Nf" under the "C" locale);
// decimals below 0 count as 0.
void AppendFixed(NString& text, double value, int decimals);

// Reads a number as strtod does under the "C" locale (leading white space skipped, sign, decimal or
// hexadecimal digits, exponent, "inf", "nan"). end (when given) receives the first character not read, which
// is text itself when no number was read. A null text reads nothing and answers 0.
double ParseDouble(const char* text, const char** end);

// Reads an integer as strtol does in base 10 (leading white space, sign, digits), limited to the int range;
// 0 when no digit is read.
int ParseInt(const char* text, const char** end);

}  // namespace zyn
