// What the station shows: on a terminal, a table of its ports redrawn in place; elsewhere, one
// plain line per event, each prefixed with its port.
#pragma once

#include <string>
#include <vector>

#include "cli/json_value.h"
#include "cli/station_port.h"

struct PortCounts {
    int done = 0;  // written (and verified, where asked)
    int failed = 0;
    int current = 0;  // already held the firmware
};

struct PortView {
    std::string name;
    std::string adapter;
    PortPhase phase = PortPhase::kIdle;
    double fraction = -1;     // share of the run's plan, 0..1; negative when not known
    double lineRate = -1;     // bytes a second on the line; negative when not known
    double secondsLeft = -1;  // of the run, or of the rest; negative when not known
    std::string family;
    std::string last;  // the last box's outcome, or the port's trouble
    PortCounts counts;
};

// The table's lines (a header, then a line per port), none wider than `width` columns.
std::vector<std::string> StationTable(const std::vector<PortView>& ports, size_t width);

// The plain line for one event of a port's run (without the port), or empty for an event that
// gets none (a progress event that crossed no tenth of the run, the format line, the result,
// which the station reports itself). `before` is the run's share done before this event.
std::string PlainEventLine(const JsonValue& event, double before);
