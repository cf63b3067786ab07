// NZynTimeStamp's local clock and the version rule of NZynHeaderInfo.
#include "fileformat/zynheaderinfo.h"

#include <ctime>

#include "fileformat/zynformat.h"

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

void NormalizeHeaderInfoVersion(NZynHeaderInfo& info) {
    if (info.version != ZynFormat::Version6 && info.version != ZynFormat::Version5) {
        info.version = ZynFormat::Version6;
    }
}
