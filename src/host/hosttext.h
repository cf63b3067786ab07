// Text rules of the stand-in host shared by its dumps, transcripts and scripts: numbers in the "C"
// conventions, hex ids, four-character codes and quoted strings (with \" \\ \n \r \t and \xNN escapes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zyn {

// The shortest text that reads back as the same double ("-0" prints as "0").
void AppendNumber(std::string& out, double value);
// Lower-case hex without prefix.
void AppendHex(std::string& out, uint64_t value);
// Four characters, a non-printable byte as '?'.
void AppendFourCC(std::string& out, uint32_t code);
// The text in double quotes with escapes.
void AppendQuoted(std::string& out, std::string_view text);
std::string Quoted(std::string_view text);
// Reads a quoted string at text[at] (which must be '"'); on success stores the text, moves at past the
// closing quote and answers true. False for a missing quote, a bad escape or no closing quote.
bool ParseQuoted(std::string_view text, size_t& at, std::string& value);
// A word of a script line: blank-separated text, or a quoted string.
struct TextWord {
    std::string text;
    bool quoted = false;
};
// Splits a line at blanks and tabs into words; a word starting with '"' is a quoted string, which must be
// followed by a blank or the end. False with the reason for a bad quoted string.
bool SplitWords(std::string_view line, std::vector<TextWord>& words, std::string& error);
// A 64-bit FNV-1a hash of bytes.
uint64_t Fnv1a(const void* data, size_t size);

} // namespace zyn
