// What the station does with a port once a run on it has ended: whether the station stops, the
// port is tried again after a pause or calls again at once, the box just written is released,
// or a box is counted, and when the port's next run starts. Pure: it is given what the run came
// to and the time, so that the tests can ask it every case.
#pragma once

#include <cstdint>

#include "cli/station_port.h"

// How long a port that failed (no device, in use) waits before it is tried again, and how long
// after a failed box: no restart is coming, the box stays in its boot loader.
constexpr unsigned kTroubleRetryMs = 5000;
constexpr unsigned kAfterFailureMs = 1000;
// A box found up to date this soon after the port's rest that followed a box written on it is
// that box passing through its boot loader as it restarts: released, not counted again.
constexpr unsigned kSameBoxGraceMs = 60000;

// What the station keeps of a port from one run to the next.
struct PortHistory {
    uint64_t lastWrittenMs = 0;  // when the port last wrote a box (or released it); 0: none yet
    int releases = 0;            // the box just written released since, one after another
};

enum class RunVerdict {
    kStop,       // what no box can mend (the command line, the settings, the file): no more runs
    kTrouble,    // the port itself failed: said, and tried again after a pause
    kCallAgain,  // no box answered (or the stop cancelled the call): the port calls again
    kReleased,   // the box just written, restarting through its boot loader: neither counted
                 // nor recorded
    kBox,        // a box was handled: counted and recorded
};

struct AfterRun {
    RunVerdict verdict = RunVerdict::kCallAgain;
    PortPhase phase = PortPhase::kWaiting;  // the port's phase until its next run
    uint64_t nextStartMs = 0;               // when its next run may start
    bool cancelled = false;                 // kBox: the station's stop cancelled the box
};

// `end` is what the port made of the run, `exitStatus` the run's process's own status,
// `cancelSent` whether the station told the run to stop, `restMs` the rest after each box.
// Updates *history for the port's next run.
AfterRun DecideAfterRun(const RunEnd& end, int exitStatus, bool cancelSent, uint64_t nowMs,
                        unsigned restMs, PortHistory* history);
