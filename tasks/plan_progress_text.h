// The texts a front end shows of a plan's progress: byte counts, durations, the progress line
// beside the step text and the summary after a run. The arithmetic is PlanProgress's.
#pragma once

#include <string>

#include "tasks/plan_progress.h"

// "1.5 MB", "312 kB", "900 B": decimal units, three significant digits at most.
std::string FormatByteCount(double bytes);
// "0:42", "12:05", "1:02:03".
std::string FormatDuration(double seconds);
// The line a front end shows beside the step text, empty before any bytes move:
//   transfer: "312 kB of 786 kB on the line, 10.5 kB/s (74.0 kB/s of data), 0:42 left"
//   dump:     "312 kB of 1.05 MB, 10.5 kB/s, 1:20 left"
//   burn:     "burnt 312 kB of 786 kB, 0:12 left"
// The time left says ", then the burn" when the burn's time is not in it yet, and is
// ", the burn next" when only the burn is left.
std::string FormatPlanProgress(const PlanProgress& progress);
// "0:42, 786 kB of data, 112 kB on the line, 18.7 kB/s in effect".
std::string FormatPlanSummary(const PlanSummary& summary);
