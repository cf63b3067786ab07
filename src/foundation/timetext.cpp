// The text forms of NTime (time code and frame count), their parser, and the name list of the time modes.
// Numbers are written and read here digit by digit, so the process locale plays no part.
#include "foundation/nstring.h"
#include "foundation/time.h"
#include "foundation/timemodes.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

namespace zyn {

namespace {

using namespace TimeModes;

// Longest text SetTimeString reads.
constexpr std::size_t MaxTimeTextLength = 18;

// Appends a decimal integer as printf's "%0<width>d" would: zero-padded to width characters, the sign
// counted in the width.
void AppendPadded(NString& out, std::int64_t value, int width) {
    std::array<char, 24> digits{};
    // Negating in unsigned arithmetic keeps the smallest 64-bit value valid: its magnitude 2^63
    // does not fit a signed integer.
    std::uint64_t magnitude =
        value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char* end = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude).ptr;
    int length = static_cast<int>(end - digits.data());
    if (value < 0) {
        out.Append('-');
        // The sign takes one place of the width, so -5 in width 3 becomes "-05". A number longer
        // than the width is written whole.
        --width;
    }
    for (int i = length; i < width; ++i) {
        out.Append('0');
    }
    out.Append(digits.data(), length);
}

void AppendUnsigned(NString& out, std::uint64_t value) {
    std::array<char, 24> digits{};
    char* end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.Append(digits.data(), static_cast<int>(end - digits.data()));
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a leading decimal integer as atoi and sscanf do: white space, an optional sign, then digits.
// Saturates at the 64-bit range. digits receives the number of digits read (0: no number).
std::int64_t ParseLeadingInteger(std::string_view text, int& digits) {
    // Only one sign is accepted and reading stops at the first other character: "  -12x" gives -12
    // with digits 2, while "--5" gives 0 with digits 0.
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    bool saturated = false;
    digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        ++digits;
        int digit = text[i] - '0';
        // Each digit is added with the sign of the number, so the value grows downward for
        // negative text and INT64_MIN is reached without overflow. The builtins store a wrapped
        // value when they overflow; the flag keeps it from being used, while the loop goes on
        // counting digits.
        if (!saturated && (__builtin_mul_overflow(value, 10, &value) ||
                           __builtin_add_overflow(value, negative ? -digit : digit, &value))) {
            saturated = true;
        }
    }
    if (saturated) {
        return negative ? INT64_MIN : INT64_MAX;
    }
    return value;
}

std::int64_t ParseLeadingInteger(std::string_view text) {
    int digits = 0;
    return ParseLeadingInteger(text, digits);
}

// Narrows by saturation, so an oversized time-code part becomes the nearest int limit instead of
// wrapping to an unrelated number.
int ClampToInt(std::int64_t value) {
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int>(value);
}

// Hundredths behind a decimal point: divided by 10 until they lie within -99 to 99.
std::int64_t ReduceToHundredths(std::int64_t value) {
    // Division truncates toward zero and keeps the sign, so the leading two digits remain: 1234
    // becomes 123, then 12.
    while (value < -99 || value > 99) {
        value /= 10;
    }
    return value;
}

// Successive tokens separated by ':' or ';', empty tokens skipped.
class TokenReader {
public:
    // Only a view is kept, so the characters must outlive the reader.
    explicit TokenReader(std::string_view text) : text(text) {}

    bool Next(std::string_view& token) {
        // A run of separators is skipped as one, so an empty field does not count as zero: "1::2"
        // yields just 1 and 2.
        while (position < text.size() && IsSeparator(text[position])) {
            ++position;
        }
        if (position >= text.size()) {
            return false;
        }
        std::size_t begin = position;
        while (position < text.size() && !IsSeparator(text[position])) {
            ++position;
        }
        token = text.substr(begin, position - begin);
        return true;
    }

    // Consumes one token per call. Exhausted text and a token without a number both give 0, so
    // missing trailing parts need no special case.
    int NextValue() {
        std::string_view token;
        return Next(token) ? ClampToInt(ParseLeadingInteger(token)) : 0;
    }

private:
    static bool IsSeparator(char c) { return c == ':' || c == ';'; }

    std::string_view text;
    std::size_t position = 0;
};

int ResolveFormat(int format) {
    return format == 2 ? NTime::GetGlobalTimeFormat() : format;
}

// The mark after the time of forms 5 and 6: '*' in form 5 when a part of a frame is left over, the
// hundredths of a frame in parentheses in form 6.
void AppendResidual(NString& buffer, int type, int hundredths) {
    if (type == 5 && hundredths != 0) {
        buffer.Append('*');
    } else if (type == 6) {
        buffer.Append(" (");
        AppendPadded(buffer, hundredths, 2);
        buffer.Append(')');
    }
}

} // namespace

NString& NTime::GetTimeString(NString& buffer, int type, int mode, int format) const {
    buffer.Empty();
    bool infinite = ticks == InfiniteTicks;
    // The second value is -INT64_MAX, the negated largest time, which prints like the smallest
    // time.
    bool minusInfinite = ticks == MinusInfiniteTicks || ticks == MinusInfiniteTicks + 1;

    if (ResolveFormat(format) == 0) {
        int hours = 0, minutes = 0, seconds = 0, frames = 0, field = 0, hundredths = 0;
        // The buffer is already empty here, so an unknown type or mode yields an empty text. The
        // type is tested first, and GetTime fills the parts.
        if (type < 1 || type > 6 || !GetTime(hours, minutes, seconds, frames, field, hundredths, mode)) {
            return buffer;
        }
        if (type >= 5 && (infinite || minusInfinite)) {
            buffer.Append(minusInfinite ? "- ---:--:--.--" : "---:--:--.--");
            if (type == 6) {
                buffer.Append(" (--)");
            }
            return buffer;
        }
        const int parts[4] = {hours, minutes, seconds, frames};
        const char separators[4] = {'\0', ':', ':', '.'};
        // Types 1 to 3 stop after hours, minutes or seconds; 4 to 6 show all four parts. One hour,
        // 2 minutes, 3 seconds and 4.5 frames read "001:02:03.04*" in type 5 and "001:02:03.04
        // (50)" in type 6.
        int shown = type < 4 ? type : 4;
        for (int i = 0; i < shown; ++i) {
            if (i > 0) {
                buffer.Append(separators[i]);
            }
            // Only the hours can be negative, since GetTime floors them; they get three places and
            // the rest two.
            AppendPadded(buffer, parts[i], i == 0 ? 3 : 2);
        }
        AppendResidual(buffer, type, hundredths);
        return buffer;
    }

    if (type < 1 || type > 6 || FindMode(mode) == nullptr) {
        return buffer;
    }
    if (infinite || minusInfinite) {
        if (type <= 4) {
            buffer.Append("---");
        } else {
            buffer.Append(infinite ? "  ---" : "- ---");
            if (type == 6) {
                buffer.Append(" (--)");
            }
        }
        return buffer;
    }
    std::int64_t frame = GetFrame(true, mode);
    int hundredths = GetResidual(mode);
    // The sign comes from the ticks because the frame count is truncated toward zero: a time less
    // than one frame below zero has frame 0 and would lose its minus.
    bool negative = ticks < 0;
    std::uint64_t magnitude =
        frame < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(frame) : static_cast<std::uint64_t>(frame);
    // A whole frame count in type 5 has its minus attached, as in "-12"; the other negative
    // results use "- " with a space.
    if (type == 5 && hundredths == 0) {
        if (negative) {
            buffer.Append('-');
        }
        AppendUnsigned(buffer, magnitude);
        return buffer;
    }
    if (negative) {
        buffer.Append("- ");
    }
    AppendUnsigned(buffer, magnitude);
    // Form 5 with nothing left over has returned above.
    AppendResidual(buffer, type, hundredths);
    return buffer;
}

void NTime::SetTimeString(const char* text, int mode, int format) {
    if (text == nullptr) {
        return;
    }
    std::size_t length = 0;
    // The scan stops after 19 characters, enough to know that the text is too long without walking
    // the rest. Null, empty and overlong texts leave the time unchanged.
    while (length <= MaxTimeTextLength && text[length] != '\0') {
        ++length;
    }
    if (length < 1 || length > MaxTimeTextLength) {
        return;
    }
    if (ResolveFormat(format) == 0) {
        SetTimeCodeString(text, mode);
    } else {
        SetFrameCountString(text, mode);
    }
}

void NTime::SetTimeCodeString(const char* text, int mode) {
    std::string_view source(text);
    std::int64_t residual = 0;
    // A parenthesised number, as type 6 writes it, holds hundredths of a frame. It is cut off
    // before the separators are counted.
    std::size_t open = source.find('(');
    if (open != std::string_view::npos) {
        residual = ParseLeadingInteger(source.substr(open + 1));
        source = source.substr(0, open);
    }

    // The working copy: the text, a '.' appended, every '.' turned into ':'.
    std::array<char, MaxTimeTextLength + 1> copy{};
    std::size_t copyLength = source.size();
    std::memcpy(copy.data(), source.data(), copyLength);
    // The array has one place more than the longest text for this dot. Because of it, dots is one
    // higher than in the text, which is why the tests below compare with 1 and 2.
    copy[copyLength++] = '.';
    bool beginsWithDot = copy[0] == '.';
    int dots = 0;
    int colons = 0;
    for (std::size_t i = 0; i < copyLength; ++i) {
        if (copy[i] == '.') {
            ++dots;
            copy[i] = ':';
        } else if (copy[i] == ':' || copy[i] == ';') {
            ++colons;
        }
    }

    TokenReader tokens(std::string_view(copy.data(), copyLength));
    // The reads must stay in this order, as each takes the next token. The colon count decides
    // what the first one means: "1:02:03.04" starts with hours, "2:03" with minutes, "3.04" with
    // seconds, and ".12" skips straight to frames.
    int hours = colons > 1 ? tokens.NextValue() : 0;
    int minutes = colons > 0 ? tokens.NextValue() : 0;
    int seconds = (!beginsWithDot || colons > 0) ? tokens.NextValue() : 0;
    int frames = dots > 1 ? tokens.NextValue() : 0;
    std::string_view token;
    if (dots > 2 && tokens.Next(token)) {
        std::int64_t value = ReduceToHundredths(ParseLeadingInteger(token));
        // A single digit counts tenths of a frame: "1.02.5" is second 1, frame 2 and 50
        // hundredths, while "1.02.25" gives 25.
        residual += token.size() >= 2 ? value : 10 * value;
    }
    // The residual stays 64-bit because the number in parentheses is not clamped to int.
    SetTimeWide(hours, minutes, seconds, frames, 0, residual, mode);
}

void NTime::SetFrameCountString(const char* text, int mode) {
    const ModeInfo* info = FindMode(mode);
    if (info == nullptr) {
        return;
    }
    std::string_view source(text);
    std::int64_t residual = 0;
    std::size_t open = source.find('(');
    // Parentheses take precedence over a decimal point: "12.5 (30)" gives 12 frames and 30
    // hundredths.
    if (open != std::string_view::npos) {
        residual = ParseLeadingInteger(source.substr(open + 1));
        source = source.substr(0, open);
    } else {
        std::size_t dot = source.find('.');
        if (dot != std::string_view::npos) {
            int digits = 0;
            residual = ReduceToHundredths(ParseLeadingInteger(source.substr(dot + 1), digits));
            // One digit means tenths, so "12.5" gives 50 hundredths, but "12.05" has two digits
            // and stays at 5.
            if (digits == 1) {
                residual *= 10;
            }
            source = source.substr(0, dot);
        }
    }

    std::int64_t result = 0;
    // With nothing before the fraction, as in ".5", the frame count is zero. Text that is there
    // but holds no number leaves the time unchanged.
    if (!source.empty()) {
        int digits = 0;
        std::int64_t frames = ParseLeadingInteger(source, digits);
        if (digits == 0) {
            return;
        }
        result = Saturate(Wide(frames) * info->frameTicks);
        // "-0.5" is minus half a frame: the sign the zero frame count cannot carry moves to the fraction.
        if (text[0] == '-' && frames == 0) {
            if (residual > 0) {
                residual -= 100;
            } else if (residual < 0) {
                residual += 100;
            }
        }
    }
    // Adding 99 rounds a positive fraction up to a whole tick: one hundredth of a mode 8 frame,
    // 1541078334 / 100, becomes 15410784. The sum is formed in 128 bits, so it saturates instead
    // of wrapping.
    ticks = Saturate(Wide(result) + (Wide(residual) * info->frameTicks + 99) / 100);
}

NString& NTime::GetTimeModeNameList(NString& buffer, int kind) {
    buffer.Empty();
    if (kind != 0 && kind != 1) {
        return buffer;
    }
    // Kind 0 tests flag bit 0 and kind 1 tests bit 1. A row with flags 0, such as "30 Drop",
    // appears in neither list.
    int bit = kind == 0 ? 1 : 2;
    for (int index = 0; index < FrameRateRowCount; ++index) {
        const FrameRateRow& row = FrameRateTable[index];
        if ((row.flags & bit) == 0) {
            continue;
        }
        buffer.Append(row.longName);
        // The separator is left out after the last table row, not after the last selected one. The
        // list ends without "~" because that row is selected for both kinds; keep it so when
        // adding rows.
        if (index != FrameRateRowCount - 1) {
            buffer.Append('~');
        }
    }
    return buffer;
}

}  // namespace zyn
