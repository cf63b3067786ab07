// NTime, the time value of the SDK (signed 64-bit ticks, 46186158000 a second), its time modes and
// frame-rate table, and NTimeSpan, a pair of times.
#pragma once

#include <compare>
#include <cstdint>

namespace zyn {

class NString;

// A signed count of ticks. Arithmetic saturates at the smallest and the largest time instead of wrapping.
class NTime {
public:
    static constexpr std::int64_t TicksPerSecond = 46186158000LL;
    static constexpr std::int64_t InfiniteTicks = INT64_MAX;
    static constexpr std::int64_t MinusInfiniteTicks = INT64_MIN;

    // The largest time: open end of a range, empty evaluation cache.
    static const NTime Infinite;
    // The smallest time.
    static const NTime MinusInfinite;
    static const NTime Zero;

    constexpr NTime(std::int64_t ticks = 0) : ticks(ticks) {}

    constexpr std::int64_t GetTicks() const { return ticks; }
    constexpr void SetTicks(std::int64_t value) { ticks = value; }

    NTime operator+(NTime other) const;
    NTime operator-(NTime other) const;
    NTime operator*(std::int64_t factor) const;
    NTime operator*(NTime other) const;
    // Quotient of the tick counts truncated toward zero; a zero divisor gives the largest time for a positive
    // dividend, the smallest for a negative one and zero for zero.
    NTime operator/(NTime other) const;
    NTime& operator+=(NTime other);
    NTime& operator-=(NTime other);
    constexpr bool operator==(const NTime& other) const = default;
    constexpr auto operator<=>(const NTime& other) const = default;

    double GetSecondDouble() const;
    // Ticks = seconds x 46186158000 truncated toward zero; a result outside the 64-bit range saturates, and
    // NaN gives the largest time.
    void SetSecondDouble(double seconds);

    // Composes the time from its time-code parts in the mode (0: the default mode). False, and the time
    // unchanged, for a mode id outside 1 to 13. Results beyond the 64-bit range saturate.
    bool SetTime(int hours, int minutes, int seconds, int frames = 0, int fields = 0, int mode = 0);
    // As above plus residual hundredths of a frame.
    bool SetTime(int hours, int minutes, int seconds, int frames, int fields, int residual, int mode);
    // Decomposes the time into time-code parts in the mode; hours are floored, so the other parts are never
    // negative. False, outputs untouched, for a mode id outside 1 to 13.
    bool GetTime(int& hours, int& minutes, int& seconds, int& frames, int& field, int& hundredths,
                 int mode = 0) const;

    // With cumulative set, the whole hours, minutes or seconds of the time (truncated toward zero) whatever
    // the mode; otherwise the part from GetTime (0 for an unknown mode).
    std::int64_t GetHour(bool cumulative = false, int mode = 0) const;
    std::int64_t GetMinute(bool cumulative = false, int mode = 0) const;
    std::int64_t GetSecond(bool cumulative = false, int mode = 0) const;
    // With cumulative set, ticks / ticks of a frame (or field) of the mode, truncated toward zero.
    std::int64_t GetFrame(bool cumulative = false, int mode = 0) const;
    std::int64_t GetField(bool cumulative = false, int mode = 0) const;
    // The hundredths of a frame from GetTime.
    int GetResidual(int mode = 0) const;
    // Start of the frame (default mode) whose cumulative number the time has; with nearest, the start of
    // the next frame when the time is at least half a frame in.
    NTime SnapToFrame(bool nearest = false) const;

    // Text of the time: type 1 to 6 selects the detail, format 0 the time code, 1 the frame count, 2 the
    // default format. The buffer is emptied first and returned.
    NString& GetTimeString(NString& buffer, int type = 5, int mode = 0, int format = 2) const;
    // Reads a time from a text of 1 to 18 characters in the format (2: the default format).
    void SetTimeString(const char* text, int mode = 0, int format = 2);

    // Frame rate of the mode's row of the frame-rate table; 30.0 when no row matches.
    static double GetFrameRate(int mode = 0);
    // First mode id from 1 to 13 whose rate lies within the tolerance of the rate; 0 when none.
    static int FindTimeMode(double rate, double tolerance);
    // The same search under the name the format readers use.
    static int GetTimeModeFromFrameRate(double rate, double tolerance);
    // The number that scene files store under "TimeMode"; 3 when no row matches.
    static int TimeModeToFileNumber(int mode);
    // Mode of the first readable row with that file number; 6 when none.
    static int FileNumberToTimeMode(int number);
    // Mode of the first row whose short or long name equals the text exactly; 6 when none.
    static int NameToTimeMode(const char* text);
    // Short name (stored under "FrameRate") and long name of the mode's row; "" when no row matches.
    static const char* GetTimeModeName(int mode);
    static const char* GetTimeModeDescription(int mode);
    // Long names of the rows selected by kind (0 or 1) joined by "~"; empty for another kind.
    static NString& GetTimeModeNameList(NString& buffer, int kind);
    // Index of the mode's entry in the name list; 0 when no row matches.
    static int GetTimeModeListIndex(int mode);

    static int GetGlobalTimeMode();
    static void SetGlobalTimeMode(int mode);
    // Default text format: 0 time code, 1 frame count.
    static int GetGlobalTimeFormat();
    static void SetGlobalTimeFormat(int format);

private:
    bool SetTimeWide(int hours, int minutes, int seconds, int frames, int fields, std::int64_t residual,
                     int mode);
    void SetTimeCodeString(const char* text, int mode);
    void SetFrameCountString(const char* text, int mode);

    std::int64_t ticks;
};

inline constexpr NTime NTime::Infinite{NTime::InfiniteTicks};
inline constexpr NTime NTime::MinusInfinite{NTime::MinusInfiniteTicks};
inline constexpr NTime NTime::Zero{0};

// A start and a stop time; forward when start <= stop, backward otherwise.
class NTimeSpan {
public:
    constexpr NTimeSpan() = default;
    constexpr NTimeSpan(NTime start, NTime stop) : start(start), stop(stop) {}

    constexpr NTime GetStart() const { return start; }
    constexpr NTime GetStop() const { return stop; }
    constexpr void SetStart(NTime value) { start = value; }
    constexpr void SetStop(NTime value) { stop = value; }
    constexpr void Set(NTime startValue, NTime stopValue) {
        start = startValue;
        stop = stopValue;
    }
    constexpr bool IsForward() const { return start <= stop; }
    // Stop minus start (saturating).
    NTime GetDuration() const { return stop - start; }

    // True when the time lies from the smaller bound (included) to the larger bound (excluded).
    bool IsInside(NTime time) const;
    // The overlap of two spans of the same direction; the zero span for opposite directions or no overlap.
    NTimeSpan Intersect(const NTimeSpan& other) const;
    constexpr bool operator==(const NTimeSpan& other) const = default;

private:
    NTime start;
    NTime stop;
};

}  // namespace zyn
