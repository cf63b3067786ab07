// The time modes and the frame-rate table behind NTime, shared by its arithmetic and its text forms.
#pragma once

#include <cstdint>

namespace zyn {

namespace TimeModes {

// 128-bit intermediate for compositions whose 64-bit result saturates.
__extension__ typedef __int128 Wide;

enum class ModeKind { Plain, Fields, DropFrame };

// One time mode: nominal frames per time-code second, ticks per frame and per field, time-code rule.
struct ModeInfo {
    std::int64_t nominal;
    std::int64_t frameTicks;
    std::int64_t fieldTicks;
    ModeKind kind;
};

// Modes 1 to 13 in id order.
inline constexpr ModeInfo Modes[13] = {
    {120, 384884650, 192442325, ModeKind::Plain},     {100, 461861580, 230930790, ModeKind::Plain},
    {60, 769769300, 384884650, ModeKind::Plain},      {50, 923723160, 461861580, ModeKind::Plain},
    {48, 962211625, 481105812, ModeKind::Plain},      {30, 1539538600, 769769300, ModeKind::Fields},
    {30, 1539538600, 769769300, ModeKind::DropFrame}, {30, 1541078334, 770539167, ModeKind::DropFrame},
    {30, 1541078334, 770539167, ModeKind::Fields},    {25, 1847446320, 923723160, ModeKind::Fields},
    {24, 1924423250, 962211625, ModeKind::Plain},     {1000, 46186158, 23093079, ModeKind::Plain},
    {24, 1926349600, 963174800, ModeKind::DropFrame},
};

// One row of the frame-rate table. Flag bit 0 and bit 1 select the row for the two name lists; a file
// number reads back only to a readable row.
struct FrameRateRow {
    double rate;
    const char* shortName;
    int mode;
    int fileNumber;
    const char* longName;
    int flags;
    bool readable;
};

inline constexpr int FrameRateRowCount = 12;

inline constexpr FrameRateRow FrameRateTable[FrameRateRowCount] = {
    {120.0, "120", 1, 8, "120 fps", 3, true},
    {100.0, "100", 2, 7, "100 fps", 3, true},
    {60.0, "60", 3, 6, "60 fps", 3, true},
    {50.0, "50", 4, 5, "50 fps", 3, true},
    {48.0, "48", 5, 3, "48 fps", 3, false},
    {30.0, "30", 6, 3, "30 fps", 3, true},
    {29.97002617, "29.97 drop", 8, 4, "NTSC Drop", 3, true},
    {29.97002617, "29.97 full", 9, 9, "NTSC Full", 3, true},
    {25.0, "25", 10, 2, "PAL", 3, true},
    {24.0, "24", 11, 1, "24 fps", 3, true},
    {30.0, "30 Drop", 7, 10, "30 Drop", 0, true},
    {23.976, "23.976", 13, 10, "23.976 fps", 3, false},
};

// Mode 0 stands for the process-wide default mode.
int ResolveMode(int mode);
// The mode's entry after resolving mode 0; null outside 1 to 13.
const ModeInfo* FindMode(int mode);
std::int64_t Saturate(Wide value);

} // namespace TimeModes

}  // namespace zyn
