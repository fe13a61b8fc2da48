// The time of day, for records that people read and sort: the local time with its offset from
// UTC, so that a record kept over a change of daylight saving time (or read in another time
// zone) stays unambiguous.
#pragma once

#include <string>

// Now, as "2026-12-13T09:41:05+01:00" (ISO 8601, local time, seconds).
std::string PlatformLocalTimeText();
