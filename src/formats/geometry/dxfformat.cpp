// The AutoCAD Color Index conversions: exact colours, greys, the hue bands of the 24 hues and the shades.
#include "formats/geometry/dxfformat.h"

namespace zyn {

namespace DxfFormat {

namespace {

// The values index the array value[3] in ColorToAci, so their order has to stay red, green, blue.
enum Channel : int { Red = 0, Green = 1, Blue = 2 };

// The band's number by (highest, middle) channel: the columns of the hue table.
int HueNumber(int band, Channel high, Channel mid) {
    // Row 0 holds the hues whose middle channel is close to the highest, row 4 those whose middle
    // is close to the lowest. Columns that meet at such an end share a number: red over green and
    // green over red are both 50 in row 0.
    static const int table[5][6] = {
        {50, 210, 50, 130, 210, 130}, {40, 220, 60, 120, 200, 140}, {30, 230, 70, 110, 190, 150},
        {20, 240, 80, 100, 180, 160}, {10, 10, 90, 90, 170, 170},
    };
    int column = 0;
    if (high == Red) {
        column = mid == Green ? 0 : 1;
    } else if (high == Green) {
        column = mid == Red ? 2 : 3;
    } else {
        column = mid == Red ? 4 : 5;
    }
    return table[band][column];
}

} // namespace

int ColorToAci(double red, double green, double blue) {
    static const struct {
        double r, g, b;
        int number;
    } exact[] = {{1, 0, 0, 1},
                 {1, 1, 0, 2},
                 {0, 1, 0, 3},
                 {0, 1, 1, 4},
                 {0, 0, 1, 5},
                 {1, 0, 1, 6},
                 {1, 1, 1, 7},
                 {0.502, 0.502, 0.502, 8},
                 {0.753, 0.753, 0.753, 9},
                 {0, 0, 0, 250}};
    // Only exact equality counts here. Black must leave at this point, because the code below
    // divides by the highest channel.
    for (const auto& e : exact) {
        if (red == e.r && green == e.g && blue == e.b) {
            return e.number;
        }
    }
    const double value[3] = {red, green, blue};
    Channel high;
    Channel mid;
    Channel low;
    // Ties go to the earlier branch, so equal red and green count as red high, green mid.
    if (red >= green && red >= blue) {
        high = Red;
        mid = green >= blue ? Green : Blue;
        low = mid == Green ? Blue : Green;
    } else if (green >= red && green >= blue) {
        high = Green;
        mid = red >= blue ? Red : Blue;
        low = mid == Red ? Blue : Red;
    } else {
        high = Blue;
        mid = red >= green ? Red : Green;
        low = mid == Red ? Green : Red;
    }
    const double hi = value[high];
    const double s = value[low] / hi;
    const double t = value[mid] / hi;
    // With the lowest channel above 80% of the highest, the colour is taken as a grey by its mean:
    // (0.9, 0.9, 0.85) has the mean 0.883 and becomes 254.
    if (s > 0.8) {
        const double m = (value[0] + value[1] + value[2]) * (1.0 / 3.0);
        return m < 0.4 ? 250 : m < 0.53 ? 251 : m < 0.66 ? 252 : m < 0.8 ? 253 : m < 0.93 ? 254 : 255;
    }
    // The limits lie halfway between quarter steps from s to 1. For (1, 0.5, 0), s is 0 and t is
    // 0.5, which gives band 2 and number 30; AciToColor turns 30 back into (1, 0.5, 0).
    const double k = 1.0 - s;
    const int band = t > s + 0.875 * k   ? 0
                     : t > s + 0.625 * k ? 1
                     : t > s + 0.375 * k ? 2
                     : t > s + 0.125 * k ? 3
                                         : 4;
    int number = HueNumber(band, high, mid);
    // The last digit is twice the index of the darkness step that AciToColor keeps in shade, plus
    // one for a paler colour.
    number += hi > 0.85 ? 0 : hi > 0.6 ? 2 : hi > 0.4 ? 4 : hi > 0.2 ? 6 : 8;
    if (s > 0.2) {
        number += 1;
    }
    return number;
}

bool AciToColor(int number, double rgb[3]) {
    static const double basic[9][3] = {{1, 0, 0},
                                       {1, 1, 0},
                                       {0, 1, 0},
                                       {0, 1, 1},
                                       {0, 0, 1},
                                       {1, 0, 1},
                                       {1, 1, 1},
                                       {0.502, 0.502, 0.502},
                                       {0.753, 0.753, 0.753}};
    if (number >= 1 && number <= 9) {
        for (int i = 0; i < 3; ++i) {
            rgb[i] = basic[number - 1][i];
        }
        return true;
    }
    if (number >= 10 && number <= 249) {
        // The tens walk the colour circle in quarter steps: 10 is red, 50 yellow, 90 green, 170
        // blue, and 240 is red with a quarter of blue.
        static const double p[8] = {4, 4, 4, 4, 4, 3, 2, 1};
        static const double q[8] = {0, 1, 2, 3, 4, 4, 4, 4};
        const int h = number / 10;
        const int d = number % 10;
        double c[3];
        if (h <= 8) {
            c[0] = p[h - 1], c[1] = q[h - 1], c[2] = 0;
        } else if (h <= 16) {
            c[0] = 0, c[1] = p[h - 9], c[2] = q[h - 9];
        } else {
            c[0] = q[h - 17], c[1] = 0, c[2] = p[h - 17];
        }
        static const double shade[5] = {1.0, 0.65, 0.5, 0.3, 0.15};
        for (int i = 0; i < 3; ++i) {
            c[i] /= 4.0;
            // An odd digit moves each channel halfway to white before the shade is applied: 11
            // gives (1, 0.5, 0.5).
            if (d % 2 == 1) {
                c[i] += (1.0 - c[i]) / 2.0;
            }
            rgb[i] = c[i] * shade[d / 2];
        }
        return true;
    }
    if (number >= 250 && number <= 255) {
        // Runs from 0.33 for 250 to 1.0 for 255.
        const double grey = (number % 10) * 0.134 + 0.33;
        rgb[0] = rgb[1] = rgb[2] = grey;
        return true;
    }
    return false;
}

} // namespace DxfFormat

} // namespace zyn
