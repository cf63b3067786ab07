// NZynTimeStamp's local clock and the version rule of NZynHeaderInfo.
#include "fileformat/zynheaderinfo.h"

#include <ctime>

#include "fileformat/zynformat.h"

namespace zyn {

void NZynTimeStamp::FromLocalClock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
    hour = local.tm_hour;
    minute = local.tm_min;
    second = local.tm_sec;
    millisecond = static_cast<int32_t>(now.tv_nsec / 1000000);
}

bool NZynTimeStamp::SetLocalClock() const {
    // The system refuses fields that name no date and time rather than normalising them.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59 || millisecond < 0 || millisecond > 999) {
        return false;
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    time_t seconds = mktime(&local);
    // A day beyond the month's end is normalised by mktime into the next month: no such date.
    if (seconds == static_cast<time_t>(-1) || local.tm_mday != day || local.tm_mon != month - 1) {
        return false;
    }
    timespec now{};
    now.tv_sec = seconds;
    now.tv_nsec = static_cast<long>(millisecond) * 1000000L;
    return clock_settime(CLOCK_REALTIME, &now) == 0;
}

void NormalizeHeaderInfoVersion(NZynHeaderInfo& info) {
    if (info.version != ZynFormat::Version6 && info.version != ZynFormat::Version5) {
        info.version = ZynFormat::Version6;
    }
}

}  // namespace zyn
