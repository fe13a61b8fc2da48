// Where an upgrade or dump stands over its whole plan: the share done, the line's rate and the
// data's rate, and the time left. Both front ends feed it the task's messages (the plan, each
// step as it begins, a transfer's wire bytes, the percentages) with the time they arrived, and
// show what it works out; it never reads the texts the task posts.
//
// The share done weighs each step by the time it is expected to take, so that the bar moves
// evenly through a run: a transfer, a dump and the read-back after the burn by their bytes on
// the line (a transfer's wire bytes once it has said how many it sends; before that its data
// bytes, and after a compressed transfer later ones at the same ratio) over the line's rate (the
// rate measured so far, and before anything is measured the rate that the baud and the framing
// allow); the burn by its total over its rate as measured while it runs, and before that over
// kAssumedBurnBytesPerSecond. Steps that move no bytes (address, move) weigh nothing. Each
// percentage moves the share by the part of the expected time left that it covers, so when an
// estimate changes, what is left of the bar is spread anew over what is left of the run: the
// share never goes backwards and reaches 1 with the last step's end.
//
// The byte counts (WireDone, WireTotal, the summary) count bytes as they are: a transfer its
// wire bytes, a dump and the read-back their bytes, the burn its total.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tasks/task_plan.h"

// The burn's bytes a second until the burn has reported for a while: an assumption, as no box
// tells its pace before it burns. The boxes' parallel NOR flash erases a 64 KiB sector in about
// half a second and programs it in about as long again, so about 64 KiB a second. A faster
// flash (the simulator burns 64 KiB every 5 ms) or a slower one is measured after its first
// reports, and the bar spreads what it has left over the rest of the burn.
inline constexpr double kAssumedBurnBytesPerSecond = 64.0 * 1024;

// The payload bytes a second that a line of `baud` bits a second and `parity` (a COM_PARITY_
// code; one start and one stop bit) carries in the packet protocol's transfers: each packet
// of 1,024 payload bytes travels with its 19-byte header, packet number and data CRC, and waits
// for a 28-byte acknowledgement. A baud of 0 or less is taken as 115200.
double ExpectedLineRate(int baud, int parity);

// What a run moved, for the final summary and the scripts' report.
struct PlanSummary {
    uint64_t durationMs = 0;  // from the plan to the task's end
    uint64_t dataBytes = 0;   // transferred or dumped, as the files hold them
    uint64_t wireBytes = 0;   // the transfers' payload as it went over the line; a dump's bytes
    uint64_t burnBytes = 0;   // what the burn reported done, once the run has ended; 0 before
};

// One step as it went: its wire bytes (a transfer's, once known) and its duration.
struct StepRecord {
    uint64_t wireBytes = 0;
    bool wireKnown = false;
    int percent = 0;  // the last percentage seen, 0..100
    bool begun = false;
    uint64_t beganMs = 0;  // WM_TASK_STEP
    uint64_t endedMs = 0;  // the next step's begin or the task's end; 0 while it runs
};

class PlanProgress {
  public:
    PlanProgress() = default;
    // The task published `plan` at `nowMs`; its line carries `lineBytesPerSecond` of payload
    // (ExpectedLineRate) until the transfers and dumps have measured their own rate.
    PlanProgress(TaskPlan plan, uint64_t nowMs, double lineBytesPerSecond);

    // Plan step `index` begins (an index beyond the plan is ignored).
    void Step(size_t index, uint64_t nowMs);
    // The running transfer step sends `bytes` over the line.
    void WireBytes(uint64_t bytes);
    // The running step reports `percent`; a percentage before the first step is not the plan's.
    void Percent(int percent, uint64_t nowMs);
    // The task ended at `nowMs`: the clocks stop. After a success every step that began counts
    // as done, whatever its last percentage said.
    void Finish(uint64_t nowMs, bool succeeded);

    // A plan with bytes to move was published.
    bool HasBytes() const { return TotalBytes() > 0; }
    // The step that runs, or -1 before the first.
    int Current() const { return m_current; }
    const TaskPlan& Plan() const { return m_plan; }
    const std::vector<StepRecord>& Records() const { return m_records; }

    // The share of the plan done, 0.0 .. 1.0, weighed by the steps' expected times; it never
    // goes down.
    double Fraction() const { return m_fraction; }
    // Wire bytes sent (or dumped bytes read) so far and in all, the total as far as known.
    uint64_t WireDone() const;
    uint64_t WireTotal() const;
    // Bytes a second over the time the transfers and dumps spent moving bytes: on the line, and
    // of data as the files hold them; negative while not measured.
    double WireRate() const;
    double DataRate() const;
    // The burn's bytes a second, negative until the burn has reported for a while.
    double BurnRate() const;
    // Seconds until the plan's end, negative when not known. *beforeBurn is set when the time
    // covers the steps up to the burn only, the burn not having shown its rate yet.
    double SecondsLeft(bool* beforeBurn) const;
    // What the run moved so far.
    PlanSummary Summary() const;

  private:
    bool MovesBytes(size_t index) const;
    // A step's bytes: a transfer's on the line (guessed until known), a dump's, the burn's total.
    double StepBytes(size_t index) const;
    double TotalBytes() const;
    double WireRatio() const;
    // The seconds step `index` is expected to take, with the rates known now.
    double ExpectedSeconds(size_t index) const;
    // The running step has reached `percent`: the share done moves by what that covers of the
    // time left.
    void Advance(int percent);
    double Done(size_t index) const;  // the share of step `index` done, 0.0 .. 1.0
    void EndStep(uint64_t nowMs);
    // What the byte steps moved, the running one's part so far included, and the time they
    // spent moving it.
    struct Moved {
        double wire = 0;
        double data = 0;
        uint64_t ms = 0;
    };
    Moved MovedSoFar() const;

    TaskPlan m_plan;
    std::vector<StepRecord> m_records;
    double m_lineRate = 0;  // the line's expected payload bytes a second, before it is measured
    double m_fraction = 0;  // the share done
    int m_barPercent = 0;   // the running step's highest percentage, as the share counts it
    int m_current = -1;
    uint64_t m_startMs = 0;
    uint64_t m_endMs = 0;
    bool m_finished = false;
    // The step's first percentage and when it came: its rate is counted from there, since the
    // task pauses and encodes before the bytes flow.
    bool m_haveBase = false;
    int m_basePercent = 0;
    uint64_t m_baseMs = 0;
    uint64_t m_lastMs = 0;
    // Byte steps before the current one: bytes moved and the time spent moving them.
    double m_movedWire = 0;
    double m_movedData = 0;
    uint64_t m_movingMs = 0;
    // A byte step's time outside its moving (pauses, encoding, commands), over the finished ones.
    uint64_t m_overheadMs = 0;
    int m_finishedByteSteps = 0;
};
