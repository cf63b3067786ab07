// The motion-capture writers and readers in the front ends' format tables: the rows each format takes, and
// the call that fills them.
#pragma once

namespace zyn {

// A format's row in the exporter's writer table and in the importer's reader table.
struct MotionFormatRows {
    int writer;
    int reader;
};

inline constexpr MotionFormatRows BvhRows{5, 3};
inline constexpr MotionFormatRows HtrRows{6, 4};
inline constexpr MotionFormatRows TrcRows{7, 5};
inline constexpr MotionFormatRows AsfRows{8, 6};
inline constexpr MotionFormatRows AmcRows{9, 7};
inline constexpr MotionFormatRows C3dRows{10, 8};
inline constexpr MotionFormatRows AoaRows{11, 9};
inline constexpr MotionFormatRows McdRows{12, 10};
inline constexpr MotionFormatRows VpmRows{13, 11};
inline constexpr MotionFormatRows MovRows{14, 12};
inline constexpr MotionFormatRows BrdRows{15, 13};

// Fills the motion rows of the writer and reader tables.
void RegisterMotionFormats();

} // namespace zyn
