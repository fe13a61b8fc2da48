/*
 * Formats the current local time with its offset from UTC as text, through localtime_r and
 * snprintf; empty when the conversion fails.
 */
#include "platform/wall_clock.h"

#include <time.h>

#include <cstdio>

std::string PlatformLocalTimeText() {
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) == nullptr) {
        return std::string();
    }
    const long offset = local.tm_gmtoff / 60;  // minutes east of UTC
    // The magnitude is split apart from the sign: a tm_gmtoff of -19800 gives offset -330, hours
    // 5, minutes 30, printed as "-05:30".
    const long hours = (offset < 0 ? -offset : offset) / 60,
               minutes = (offset < 0 ? -offset : offset) % 60;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', hours, minutes);
    return text;
}
