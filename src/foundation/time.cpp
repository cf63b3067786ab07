// NTime arithmetic, the time modes, the frame-rate table, the time-code decomposition and composition, and
// NTimeSpan.
#include "foundation/time.h"

#include "foundation/timemodes.h"

#include <atomic>
#include <cstring>

namespace zyn {

namespace {

using namespace TimeModes;

// Set by the caller, read by conversions on every thread.
std::atomic<int> globalTimeMode{6};
std::atomic<int> globalTimeFormat{1};

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    // Addition overflows only when both operands have the same sign, so the sign of b alone tells
    // which end was passed.
    if (__builtin_add_overflow(a, b, &result)) {
        return b > 0 ? INT64_MAX : INT64_MIN;
    }
    return result;
}

std::int64_t SaturatingSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (__builtin_sub_overflow(a, b, &result)) {
        return b < 0 ? INT64_MAX : INT64_MIN;
    }
    return result;
}

std::int64_t SaturatingMultiply(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (__builtin_mul_overflow(a, b, &result)) {
        return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    }
    return result;
}

const FrameRateRow* FindRow(int mode) {
    for (const FrameRateRow& row : FrameRateTable) {
        if (row.mode == mode) {
            return &row;
        }
    }
    return nullptr;
}

// The parts of a time code in the order NTime::GetTime gives them.
enum TimeCodePart { PartHours, PartMinutes, PartSeconds, PartFrames, PartField, PartHundredths };

// One part of the time's time code in the mode; 0 for a mode that GetTime refuses.
int GetTimeCodePart(const NTime& time, TimeCodePart part, int mode) {
    int parts[6] = {};
    return time.GetTime(parts[PartHours], parts[PartMinutes], parts[PartSeconds], parts[PartFrames],
                        parts[PartField], parts[PartHundredths], mode)
               ? parts[part]
               : 0;
}

} // namespace

namespace TimeModes {

int ResolveMode(int mode) {
    return mode == 0 ? globalTimeMode.load() : mode;
}

const ModeInfo* FindMode(int mode) {
    mode = ResolveMode(mode);
    // Tested after mode 0 was resolved, so a global mode outside 1 to 13 is refused here too.
    // Modes holds mode 1 at index 0.
    if (mode < 1 || mode > 13) {
        return nullptr;
    }
    return &Modes[mode - 1];
}

std::int64_t Saturate(Wide value) {
    if (value > INT64_MAX) {
        return INT64_MAX;
    }
    if (value < INT64_MIN) {
        return INT64_MIN;
    }
    return static_cast<std::int64_t>(value);
}

} // namespace TimeModes

// Arithmetic

NTime NTime::operator+(NTime other) const {
    return SaturatingAdd(ticks, other.ticks);
}

NTime NTime::operator-(NTime other) const {
    return SaturatingSubtract(ticks, other.ticks);
}

NTime NTime::operator*(std::int64_t factor) const {
    return SaturatingMultiply(ticks, factor);
}

NTime NTime::operator*(NTime other) const {
    // Multiplies the two raw tick counts, so two times of one second (46186158000 ticks each)
    // already pass the 64-bit range and give INT64_MAX.
    return SaturatingMultiply(ticks, other.ticks);
}

NTime NTime::operator/(NTime other) const {
    if (other.ticks == 0) {
        return ticks > 0 ? INT64_MAX : (ticks < 0 ? INT64_MIN : 0);
    }
    if (ticks == INT64_MIN && other.ticks == -1) {
        return INT64_MAX;
    }
    return ticks / other.ticks;
}

NTime& NTime::operator+=(NTime other) {
    ticks = SaturatingAdd(ticks, other.ticks);
    return *this;
}

NTime& NTime::operator-=(NTime other) {
    ticks = SaturatingSubtract(ticks, other.ticks);
    return *this;
}

double NTime::GetSecondDouble() const {
    return static_cast<double>(ticks) / 46186158000.0;
}

void NTime::SetSecondDouble(double seconds) {
    // 2^63 is exactly representable; every double below it and at least -2^63 converts without overflow.
    constexpr double Limit = 9223372036854775808.0;
    double product = seconds * 46186158000.0;
    // Only NaN differs from itself, and it is set to the largest time. A product of exactly -2^63
    // still reaches the conversion below, which drops the fraction.
    if (product != product || product >= Limit) {
        ticks = INT64_MAX;
    } else if (product < -Limit) {
        ticks = INT64_MIN;
    } else {
        ticks = static_cast<std::int64_t>(product);
    }
}

// Composition and decomposition

bool NTime::SetTime(int hours, int minutes, int seconds, int frames, int fields, int mode) {
    return SetTimeWide(hours, minutes, seconds, frames, fields, 0, mode);
}

bool NTime::SetTime(int hours, int minutes, int seconds, int frames, int fields, int residual, int mode) {
    return SetTimeWide(hours, minutes, seconds, frames, fields, residual, mode);
}

bool NTime::SetTimeWide(int hours, int minutes, int seconds, int frames, int fields, std::int64_t residual,
                        int mode) {
    const ModeInfo* info = FindMode(mode);
    if (info == nullptr) {
        return false;
    }
    Wide n = info->nominal;
    Wide f = info->frameTicks;
    Wide half = info->fieldTicks;
    Wide total;
    if (info->kind == ModeKind::Plain) {
        total = (((Wide(hours) * 60 + minutes) * 60 + seconds) * n + frames) * f;
    } else if (info->kind == ModeKind::Fields) {
        total = ((((Wide(hours) * 60 + minutes) * 60 + seconds) * n + frames) * 2 + fields) * half;
    } else {
        // Drop-frame numbering skips the frame numbers 0 and 1 at the start of each minute that is
        // not a multiple of ten. With n = 30, minute 0 holds 1800 frames and minutes 1 to 9 hold
        // 1798 each.
        int d = minutes % 10;
        Wide frameNumber;
        if (d == 0) {
            frameNumber = Wide(seconds) * n + frames;
        } else {
            // Real frames of minute d before this one. At second 0 the skipped numbers 0 and 1 are
            // taken like 2 and give g = 0; with n = 30, second 1 frame 0 gives 0 + 30 - 2 = 28.
            Wide g =
                seconds == 0 ? (frames > 2 ? Wide(frames) - 2 : Wide(0)) : Wide(frames) + n * seconds - 2;
            frameNumber = 60 * n + (d - 1) * (60 * n - 2) + g;
        }
        // Ten minutes hold 600 * 30 - 18 = 17982 frames for n = 30, because nine of them drop two
        // numbers each.
        Wide block = 600 * n - 18;
        total = frameNumber * f + ((Wide(hours) * 6 + minutes / 10) * 2 * block + fields) * half;
    }
    if (residual != 0) {
        // A positive residual is rounded up so that GetTime, which rounds down, returns the same
        // hundredth: for a frame of 150 ticks, residual 1 adds (150 + 99) / 100 = 2 ticks, and 2 *
        // 100 / 150 is 1 again. Rounding down would add 1 tick and read back as 0.
        total += (Wide(residual) * f + 99) / 100;
    }
    ticks = Saturate(total);
    return true;
}

bool NTime::GetTime(int& hours, int& minutes, int& seconds, int& frames, int& field, int& hundredths,
                    int mode) const {
    const ModeInfo* info = FindMode(mode);
    if (info == nullptr) {
        return false;
    }
    std::int64_t n = info->nominal;
    std::int64_t f = info->frameTicks;
    bool drop = info->kind == ModeKind::DropFrame;
    std::int64_t minuteTicks = 60 * n * f;
    std::int64_t hourTicks = drop ? f * (3600 * n - 108) : f * 3600 * n;

    // Floored division, written so that no intermediate leaves the 64-bit range.
    std::int64_t h = ticks / hourTicks;
    std::int64_t r = ticks % hourTicks;
    // Only the hours become negative; the other parts count upward from there. One tick before
    // zero is hour -1 with minute 59, second 59 and the last frame.
    if (r < 0) {
        r += hourTicks;
        --h;
    }

    std::int64_t m;
    if (drop) {
        std::int64_t blockTicks = f * (600 * n - 18);
        std::int64_t block = r / blockTicks;
        std::int64_t q = r - block * blockTicks;
        // k is the number of minutes up to q that skipped two numbers, and adding 2 * k frames
        // turns the real count into a nominal one. With n = 30, frame 1799 gives k = 0; frame 1800
        // gives 1798 / 1798 = 1, becomes 1802 and reads as minute 1, frame 2. A q below two frames
        // truncates to k = 0.
        std::int64_t k = (q - 2 * f) / (f * (60 * n - 2));
        q += 2 * f * k;
        std::int64_t minute = q / minuteTicks;
        m = 10 * block + minute;
        r = q - minute * minuteTicks;
    } else {
        m = r / minuteTicks;
        r -= m * minuteTicks;
    }

    std::int64_t s = r / (n * f);
    r -= s * n * f;
    std::int64_t frame = r / f;
    std::int64_t e = r - frame * f;

    std::int64_t fieldPart = 0;
    std::int64_t hundredthsPart;
    if (info->kind == ModeKind::Plain) {
        hundredthsPart = e * 100 / f;
    } else {
        std::int64_t half = info->fieldTicks;
        fieldPart = e / half;
        // Hundredths are of the whole frame and include the field: the start of the second field
        // already reads as 50.
        hundredthsPart = (e - fieldPart * half) * 100 / f + 50 * fieldPart;
    }

    hours = static_cast<int>(h);
    minutes = static_cast<int>(m);
    seconds = static_cast<int>(s);
    frames = static_cast<int>(frame);
    field = static_cast<int>(fieldPart);
    hundredths = static_cast<int>(hundredthsPart);
    return true;
}

std::int64_t NTime::GetHour(bool cumulative, int mode) const {
    if (cumulative) {
        // Counts whole hours of real time and ignores the mode. It truncates toward zero, so one
        // tick before zero gives 0, while the time-code part gives hour -1.
        return ticks / (3600 * TicksPerSecond);
    }
    return GetTimeCodePart(*this, PartHours, mode);
}

std::int64_t NTime::GetMinute(bool cumulative, int mode) const {
    if (cumulative) {
        return ticks / (60 * TicksPerSecond);
    }
    return GetTimeCodePart(*this, PartMinutes, mode);
}

std::int64_t NTime::GetSecond(bool cumulative, int mode) const {
    if (cumulative) {
        return ticks / TicksPerSecond;
    }
    return GetTimeCodePart(*this, PartSeconds, mode);
}

std::int64_t NTime::GetFrame(bool cumulative, int mode) const {
    if (cumulative) {
        const ModeInfo* info = FindMode(mode);
        return info != nullptr ? ticks / info->frameTicks : 0;
    }
    return GetTimeCodePart(*this, PartFrames, mode);
}

std::int64_t NTime::GetField(bool cumulative, int mode) const {
    if (cumulative) {
        const ModeInfo* info = FindMode(mode);
        if (info == nullptr) {
            return 0;
        }
        if (ResolveMode(mode) == 12) {
            return ticks / info->frameTicks / 2;
        }
        return ticks / info->fieldTicks;
    }
    return GetTimeCodePart(*this, PartField, mode);
}

int NTime::GetResidual(int mode) const {
    return GetTimeCodePart(*this, PartHundredths, mode);
}

NTime NTime::SnapToFrame(bool nearest) const {
    const ModeInfo* info = FindMode(0);
    if (info == nullptr) {
        return *this;
    }
    std::int64_t f = info->frameTicks;
    std::int64_t start = ticks / f * f;
    if (nearest) {
        // Widened because the next frame start can lie past INT64_MAX.
        Wide next = Wide(start) + f;
        Wide fromStart = Wide(ticks) - start;
        Wide toNext = next - ticks;
        if (fromStart < 0) {
            fromStart = -fromStart;
        }
        if (toNext < 0) {
            toNext = -toNext;
        }
        // A positive time halfway between goes to the later frame: with 100 ticks to a frame, 150
        // lies 50 from both 100 and 200 and gives 200.
        if (fromStart >= toNext) {
            return Saturate(next);
        }
    }
    return start;
}

// The frame-rate table

double NTime::GetFrameRate(int mode) {
    const FrameRateRow* row = FindRow(ResolveMode(mode));
    return row != nullptr ? row->rate : 30.0;
}

int NTime::FindTimeMode(double rate, double tolerance) {
    for (int mode = 1; mode <= 13; ++mode) {
        double modeRate = GetFrameRate(mode);
        // The lowest matching mode wins, both ends of the tolerance count, and 0 means that none
        // matched. A rate of 24.05 with tolerance 0.1 fits a mode of 24, since 23.9 <= 24.05 <=
        // 24.1.
        if (modeRate - tolerance <= rate && rate <= modeRate + tolerance) {
            return mode;
        }
    }
    return 0;
}

int NTime::GetTimeModeFromFrameRate(double rate, double tolerance) {
    return FindTimeMode(rate, tolerance);
}

int NTime::TimeModeToFileNumber(int mode) {
    const FrameRateRow* row = FindRow(ResolveMode(mode));
    return row != nullptr ? row->fileNumber : 3;
}

int NTime::FileNumberToTimeMode(int number) {
    for (const FrameRateRow& row : FrameRateTable) {
        // Rows not marked readable are passed over, so their number, though TimeModeToFileNumber
        // gives it out, does not lead back to them.
        if (row.readable && row.fileNumber == number) {
            return row.mode;
        }
    }
    return 6;
}

int NTime::NameToTimeMode(const char* text) {
    if (text == nullptr) {
        return 6;
    }
    for (const FrameRateRow& row : FrameRateTable) {
        if (std::strcmp(row.shortName, text) == 0 || std::strcmp(row.longName, text) == 0) {
            return row.mode;
        }
    }
    return 6;
}

const char* NTime::GetTimeModeName(int mode) {
    const FrameRateRow* row = FindRow(ResolveMode(mode));
    return row != nullptr ? row->shortName : "";
}

const char* NTime::GetTimeModeDescription(int mode) {
    const FrameRateRow* row = FindRow(ResolveMode(mode));
    return row != nullptr ? row->longName : "";
}

int NTime::GetTimeModeListIndex(int mode) {
    mode = ResolveMode(mode);
    int unlisted = 0;
    for (int index = 0; index < FrameRateRowCount; ++index) {
        if (FrameRateTable[index].flags == 0) {
            // Counting these gives a listed row its place among the listed ones: at index 4 with
            // one unlisted row before it, the answer is 3.
            ++unlisted;
        }
        if (FrameRateTable[index].mode == mode) {
            // The name lists leave out the rows whose flags are 0.
            return index - unlisted;
        }
    }
    return 0;
}

int NTime::GetGlobalTimeMode() {
    return globalTimeMode.load();
}

void NTime::SetGlobalTimeMode(int mode) {
    globalTimeMode.store(mode);
}

int NTime::GetGlobalTimeFormat() {
    return globalTimeFormat.load();
}

void NTime::SetGlobalTimeFormat(int format) {
    globalTimeFormat.store(format);
}

// NTimeSpan

bool NTimeSpan::IsInside(NTime time) const {
    // The lower end counts and the upper does not, in both directions: a span from 4 to 10 and one
    // from 10 to 4 each contain 4 but not 10.
    if (IsForward()) {
        return start <= time && time < stop;
    }
    return stop <= time && time < start;
}

NTimeSpan NTimeSpan::Intersect(const NTimeSpan& other) const {
    bool forward = IsForward();
    if (forward != other.IsForward()) {
        return {};
    }
    NTimeSpan result;
    if (forward) {
        result.Set(start > other.start ? start : other.start, stop < other.stop ? stop : other.stop);
        // Spans that only touch keep a span of no length at the shared point: 0 to 5 and 5 to 8
        // give 5 to 5. With 0 to 3 and 5 to 8 the start 5 passes the stop 3, so a default span is
        // returned.
        if (result.start > result.stop) {
            return {};
        }
    } else {
        // Backward spans start at their upper end, so the comparisons are reversed: 10 to 0 and 20
        // to 5 give 10 to 5.
        result.Set(start < other.start ? start : other.start, stop > other.stop ? stop : other.stop);
        if (result.start < result.stop) {
            return {};
        }
    }
    return result;
}

}  // namespace zyn
