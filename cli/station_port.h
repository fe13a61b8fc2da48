// One port of the station as its child's event stream tells it: what the port is doing, the box
// on it, and what became of each box. Pure: it is fed parsed event lines and the time, so that
// the tests can play any stream at it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/json_value.h"
#include "cli/station_record.h"
#include "tasks/task_watch.h"

enum class PortPhase {
    kIdle,        // no run on the port (before the first, or after a stop)
    kWaiting,     // the run calls for a box: switch one on
    kConnecting,  // a box answered; its versions and chunks are being read
    kWriting,     // data goes to the box
    kBurning,     // the box burns its flash: nothing may stop it now
    kVerifying,   // the flash is read back
    kRebooting,   // the box is told to restart
    kResting,     // a box is done; the port waits for it to restart and leave
    kTrouble,     // the port itself failed (no device, in use); tried again after a pause
};

// The word the table and the plain lines show for a phase.
const char* PortPhaseName(PortPhase phase);

// What a finished run says about its box. `box` is false when no box answered it.
struct RunEnd {
    bool box = false;
    BoxRecord record;     // the box's line, without time, port, device and firmware
    std::string trouble;  // without a box: why the run ended, when it was a failure
};

// Reads one line of a run's event stream into `view`, the terms of the run's own watch
// (tasks/task_watch.h): the handshake, the plan step that runs and its kind, whether the burn was
// reached, where the run stands, and the status code that ended it. A plan begins the steps
// anew; a line of another kind changes nothing.
void ReadWatchLine(const JsonValue& event, TaskWatchView* view);

class StationPort {
  public:
    // Takes one event line of the run on this port; `nowMs` is the station's clock.
    void Take(const JsonValue& event, uint64_t nowMs);
    // A line of the child's output that is not an event: kept as trouble to show.
    void TakeGarbage(const std::string& line);
    // The run ended with `exitStatus` (its own, which a missing result line leaves as the only
    // word). Returns what it did with its box, and resets the port for the next run.
    RunEnd Finish(int exitStatus, uint64_t nowMs);

    PortPhase Phase() const { return m_phase; }
    void SetPhase(PortPhase phase) { m_phase = phase; }
    bool HasBox() const { return m_box; }
    // Between the plan and the box's answer to the upgrade's own second handshake: its status
    // texts ("Please power on your STB.") are no news with the box on already.
    bool Rehandshaking() const { return m_rehandshake; }
    // Share of the whole plan (0..1), line rate in bytes a second and seconds left; negative when
    // not known.
    double Fraction() const { return m_fraction; }
    double LineRate() const { return m_lineRate; }
    double SecondsLeft() const { return m_secondsLeft; }
    const std::string& Family() const { return m_record.family; }
    // The last status text of the run (what it is doing, in its own words).
    const std::string& LastStatus() const { return m_lastStatus; }
    // The run as its lines tell it.
    const TaskWatchView& Watch() const { return m_watch; }

  private:
    PortPhase m_phase = PortPhase::kIdle;
    TaskWatchView m_watch;
    bool m_box = false;
    bool m_rehandshake = false;
    uint64_t m_boxSinceMs = 0;
    BoxRecord m_record;
    std::optional<int> m_resultExit;
    std::string m_outcome;
    std::string m_lastError;
    std::string m_lastStatus;
    double m_fraction = -1;
    double m_lineRate = -1;
    double m_secondsLeft = -1;
};
