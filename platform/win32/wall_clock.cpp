/*
 * Formats the current local time as YYYY-MM-DDThh:mm:ss±hh:mm. The UTC offset comes from the
 * system's own UTC and local readings of one instant, so no time zone data is needed. A failed
 * conversion gives an empty string.
 */
#include "platform/wall_clock.h"

#include <windows.h>

#include <cstdio>

namespace {

// Converts 100 ns ticks to whole minutes since the FILETIME epoch by dividing by 600,000,000.
int64_t Minutes(const SYSTEMTIME& t) {
    FILETIME f{};
    SystemTimeToFileTime(&t, &f);
    const int64_t ticks = static_cast<int64_t>(f.dwHighDateTime) << 32 | f.dwLowDateTime;
    return ticks / (10'000'000LL * 60);  // 100 ns ticks
}

}  // namespace

std::string PlatformLocalTimeText() {
    SYSTEMTIME utc{}, local{};
    GetSystemTime(&utc);
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        return std::string();
    }
    // The offset as the whole minutes between the two readings of one instant.
    SYSTEMTIME utcMinute = utc, localMinute = local;
    // Zeroing seconds and milliseconds in both readings makes their difference an exact count of
    // minutes.
    utcMinute.wSecond = localMinute.wSecond = 0;
    utcMinute.wMilliseconds = localMinute.wMilliseconds = 0;
    const int64_t offset = Minutes(localMinute) - Minutes(utcMinute);
    // For example, an offset of -330 has magnitude 330, which prints as "-05:30".
    const int64_t magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u%c%02lld:%02lld", local.wYear,
                  local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                  offset < 0 ? '-' : '+', static_cast<long long>(magnitude / 60),
                  static_cast<long long>(magnitude % 60));
    return text;
}
