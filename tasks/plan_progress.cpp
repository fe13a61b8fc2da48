/*
 * Follows a run's plan step by step from the times and figures the front ends pass in: Step closes
 * the running step through EndStep, which banks the bytes it moved since its first percentage and
 * the time that took, and Percent records the new step's progress and moves the share done through
 * Advance. The rates come from MovedSoFar, which adds the running step's part to those banked
 * totals, and they feed both the weights of the steps and SecondsLeft. The calls are expected in
 * the order constructor, then Step, WireBytes and Percent as messages arrive, then Finish; after
 * Finish the feeding calls are ignored.
 */
#include "tasks/plan_progress.h"

#include <algorithm>
#include <cmath>

namespace {

// Rates over a shorter time say more about the clock than about the line.
constexpr uint64_t kShortestMeasureMs = 200;

// The steps that move bytes over the line; a read-back is a dump.
bool IsTransferOrDump(TaskStepKind kind) {
    return kind == TaskStepKind::kTransfer || kind == TaskStepKind::kDump ||
           kind == TaskStepKind::kVerify;
}

}  // namespace

double ExpectedLineRate(int baud, int parity) {
    constexpr double kDefaultBaud = 115200;
    constexpr double kPayload = UPG_TRANSFER_PIECE;
    constexpr double kFraming = UPG_TRANSFER_PACKET_FRAMING;
    // Ten bits a byte are one start, eight data and one stop bit; a parity bit makes eleven. At
    // 115200 baud that is 11520 bytes a second without parity and about 10473 with it, before the
    // packets' framing takes its share.
    const double bitsPerByte = parity == COM_PARITY_NONE ? 10 : 11;
    const double bytesPerSecond = (baud > 0 ? baud : kDefaultBaud) / bitsPerByte;
    return bytesPerSecond * kPayload / (kPayload + kFraming);
}

PlanProgress::PlanProgress(TaskPlan plan, uint64_t nowMs, double lineBytesPerSecond)
    : m_plan(std::move(plan)),
      m_records(m_plan.steps.size()),
      m_lineRate(lineBytesPerSecond > 0 ? lineBytesPerSecond : ExpectedLineRate(0, 0)),
      m_startMs(nowMs),
      m_lastMs(nowMs) {}

bool PlanProgress::MovesBytes(size_t index) const {
    return IsTransferOrDump(m_plan.steps[index].kind);
}

// Example: a transfer of 1000 data bytes that reported 600 wire bytes gives 0.6, so a later
// 2000-byte transfer that has not yet reported is weighed as 1200 wire bytes. With no report yet
// the ratio is 1.0, and a transfer counts its data bytes.
double PlanProgress::WireRatio() const {
    double wire = 0;
    double data = 0;
    for (size_t i = 0; i < m_plan.steps.size(); ++i) {
        if (m_plan.steps[i].kind == TaskStepKind::kTransfer && m_records[i].wireKnown) {
            wire += static_cast<double>(m_records[i].wireBytes);
            data += static_cast<double>(m_plan.steps[i].bytes);
        }
    }
    return data > 0 ? wire / data : 1.0;
}

double PlanProgress::StepBytes(size_t index) const {
    const TaskStep& step = m_plan.steps[index];
    switch (step.kind) {
        case TaskStepKind::kTransfer:
            return m_records[index].wireKnown ? static_cast<double>(m_records[index].wireBytes)
                                              : static_cast<double>(step.bytes) * WireRatio();
        case TaskStepKind::kDump:
        case TaskStepKind::kVerify:
        case TaskStepKind::kBurn:
            return static_cast<double>(step.bytes);
        case TaskStepKind::kAddress:
        case TaskStepKind::kMove:
        case TaskStepKind::kReboot:
            break;
    }
    return 0;
}

// A measured rate takes the place of the assumed one as soon as it exists. WireRate covers every
// byte step so far, not just this one, and BurnRate is positive only while the burn runs.
double PlanProgress::ExpectedSeconds(size_t index) const {
    const TaskStepKind kind = m_plan.steps[index].kind;
    if (MovesBytes(index)) {
        const double measured = WireRate();
        return StepBytes(index) / (measured > 0 ? measured : m_lineRate);
    }
    if (kind == TaskStepKind::kBurn) {
        const double measured = BurnRate();
        return StepBytes(index) / (measured > 0 ? measured : kAssumedBurnBytesPerSecond);
    }
    return 0;
}

// Example: the running step is expected to take 10 s and the steps after it 30 s, so left is 40 s.
// A first report of 50% covers 5 s, and the share grows by an eighth of what is still missing.
// Because each report takes only a part of the gap to 1, the share can never go down.
void PlanProgress::Advance(int percent) {
    // A repeated or lower percentage would give a zero or negative amount done, so it is ignored.
    if (percent <= m_barPercent) {
        return;
    }
    const size_t index = static_cast<size_t>(m_current);
    const double step = ExpectedSeconds(index);
    double left = step * (100 - m_barPercent) / 100.0;
    for (size_t i = index + 1; i < m_plan.steps.size(); ++i) {
        left += ExpectedSeconds(i);
    }
    const double done = step * (percent - m_barPercent) / 100.0;
    m_barPercent = percent;
    // When nothing left has weight (only address or move steps remain), the share stays where it
    // is.
    if (left > 0) {
        m_fraction += (1.0 - m_fraction) * std::min(1.0, done / left);
    }
}

double PlanProgress::TotalBytes() const {
    double total = 0;
    for (size_t i = 0; i < m_plan.steps.size(); ++i) {
        total += StepBytes(i);
    }
    return total;
}

double PlanProgress::Done(size_t index) const {
    const StepRecord& record = m_records[index];
    if (!record.begun) {
        return 0;
    }
    return record.percent / 100.0;
}

// The part a byte step moved before its first percentage is left out of the banked totals, since
// the time before that is spent pausing and encoding.
void PlanProgress::EndStep(uint64_t nowMs) {
    if (m_current < 0) {
        return;
    }
    const size_t index = static_cast<size_t>(m_current);
    StepRecord& record = m_records[index];
    record.endedMs = nowMs;
    if (!MovesBytes(index) || !m_haveBase) {
        return;
    }
    const int moved = record.percent - m_basePercent;
    const uint64_t movingMs = m_lastMs - m_baseMs;
    if (moved <= 0) {
        return;
    }
    m_movedWire += StepBytes(index) * moved / 100.0;
    m_movedData += static_cast<double>(m_plan.steps[index].bytes) * moved / 100.0;
    m_movingMs += movingMs;
    // The time the whole step would have taken at its own rate, against the time it took.
    const uint64_t fullMs = movingMs * 100 / static_cast<uint64_t>(moved);
    const uint64_t tookMs = nowMs - record.beganMs;
    m_overheadMs += tookMs > fullMs ? tookMs - fullMs : 0;
    ++m_finishedByteSteps;
}

void PlanProgress::Step(size_t index, uint64_t nowMs) {
    if (index >= m_plan.steps.size() || m_finished) {
        return;
    }
    // The previous step ends at this step's begin, so its overhead covers the gap between them.
    EndStep(nowMs);
    m_current = static_cast<int>(index);
    m_records[index].begun = true;
    m_records[index].beganMs = nowMs;
    m_records[index].percent = 0;
    // The base and the bar restart so that the new step's rate and share are counted from its own
    // first percentage.
    m_barPercent = 0;
    m_haveBase = false;
    m_lastMs = nowMs;
}

void PlanProgress::WireBytes(uint64_t bytes) {
    if (m_current < 0 || m_finished ||
        m_plan.steps[static_cast<size_t>(m_current)].kind != TaskStepKind::kTransfer) {
        return;
    }
    StepRecord& record = m_records[static_cast<size_t>(m_current)];
    // A later report replaces the earlier count instead of adding to it.
    record.wireBytes = bytes;
    record.wireKnown = true;
}

void PlanProgress::Percent(int percent, uint64_t nowMs) {
    if (m_current < 0 || m_finished) {
        return;
    }
    StepRecord& record = m_records[static_cast<size_t>(m_current)];
    // The clamp keeps the step's share within 0..1 however the task reports.
    record.percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    m_lastMs = nowMs;
    if (!m_haveBase) {
        m_haveBase = true;
        m_basePercent = record.percent;
        m_baseMs = nowMs;
    }
    Advance(record.percent);
}

void PlanProgress::Finish(uint64_t nowMs, bool succeeded) {
    if (m_finished) {
        return;
    }
    // The last step counts as complete in the share before the clocks stop; after a failure the
    // share stays where it was.
    if (succeeded && m_current >= 0) {
        Advance(100);
    }
    EndStep(nowMs);
    m_finished = true;
    m_endMs = nowMs;
    if (succeeded) {
        for (StepRecord& record : m_records) {
            if (record.begun) {
                record.percent = 100;
            }
        }
    }
}

uint64_t PlanProgress::WireDone() const {
    double done = 0;
    for (size_t i = 0; i < m_plan.steps.size(); ++i) {
        if (MovesBytes(i)) {
            done += StepBytes(i) * Done(i);
        }
    }
    return static_cast<uint64_t>(std::llround(done));
}

uint64_t PlanProgress::WireTotal() const {
    double total = 0;
    for (size_t i = 0; i < m_plan.steps.size(); ++i) {
        if (MovesBytes(i)) {
            total += StepBytes(i);
        }
    }
    return static_cast<uint64_t>(std::llround(total));
}

PlanProgress::Moved PlanProgress::MovedSoFar() const {
    Moved moved{m_movedWire, m_movedData, m_movingMs};
    // After Finish the running step's part has already been banked by EndStep, so it is not added
    // a second time.
    if (!m_finished && m_current >= 0 && MovesBytes(static_cast<size_t>(m_current)) && m_haveBase) {
        const size_t index = static_cast<size_t>(m_current);
        const int percent = m_records[index].percent - m_basePercent;
        if (percent > 0) {
            moved.wire += StepBytes(index) * percent / 100.0;
            moved.data += static_cast<double>(m_plan.steps[index].bytes) * percent / 100.0;
            moved.ms += m_lastMs - m_baseMs;
        }
    }
    return moved;
}

double PlanProgress::WireRate() const {
    const Moved moved = MovedSoFar();
    // Example: 50000 wire bytes moved in 500 ms give 100000 bytes a second. Under 200 ms the
    // result is -1.
    return moved.ms >= kShortestMeasureMs ? moved.wire * 1000.0 / static_cast<double>(moved.ms)
                                          : -1;
}

double PlanProgress::DataRate() const {
    const double wireRate = WireRate();
    if (wireRate < 0) {
        return -1;
    }
    // The data moved in the same time as the wire bytes: scale by what the steps measured.
    const Moved moved = MovedSoFar();
    return moved.wire > 0 ? wireRate * moved.data / moved.wire : -1;
}

double PlanProgress::BurnRate() const {
    if (m_current < 0 || m_plan.steps[static_cast<size_t>(m_current)].kind != TaskStepKind::kBurn ||
        !m_haveBase) {
        return -1;
    }
    const size_t index = static_cast<size_t>(m_current);
    const int moved = m_records[index].percent - m_basePercent;
    const uint64_t ms = m_lastMs - m_baseMs;
    if (moved <= 0 || ms < kShortestMeasureMs) {
        return -1;
    }
    return static_cast<double>(m_plan.steps[index].bytes) * moved / 100.0 * 1000.0 /
           static_cast<double>(ms);
}

// Walks from the running step to the end of the plan; only the running step counts its undone
// part. One byte step with bytes and no measured line rate, or a running burn without its own
// rate, makes the total unknown. A burn that has not begun adds nothing and sets *beforeBurn
// instead.
double PlanProgress::SecondsLeft(bool* beforeBurn) const {
    *beforeBurn = false;
    if (m_finished) {
        return 0;
    }
    const double wireRate = WireRate();
    const double burnRate = BurnRate();
    const double overheadS =
        m_finishedByteSteps > 0 ? m_overheadMs / 1000.0 / m_finishedByteSteps : 0;
    double left = 0;
    const size_t first = m_current < 0 ? 0 : static_cast<size_t>(m_current);
    for (size_t i = first; i < m_plan.steps.size(); ++i) {
        const bool running = static_cast<int>(i) == m_current;
        const double remaining = StepBytes(i) * (running ? 1.0 - Done(i) : 1.0);
        if (MovesBytes(i)) {
            if (StepBytes(i) <= 0) {
                continue;
            }
            if (wireRate <= 0) {
                return -1;
            }
            // Each byte step that has not begun adds the average overhead of the byte steps
            // already finished.
            left += remaining / wireRate + (running ? 0 : overheadS);
        } else if (m_plan.steps[i].kind == TaskStepKind::kBurn && StepBytes(i) > 0) {
            if (burnRate > 0) {
                left += remaining / burnRate;
            } else if (running) {
                return -1;
            } else {
                *beforeBurn = true;
            }
        }
    }
    return left;
}

// While the run goes on, the duration ends at the last step or percentage. The burn's bytes count
// only once the run has ended.
PlanSummary PlanProgress::Summary() const {
    PlanSummary summary;
    const uint64_t endMs = m_finished ? m_endMs : m_lastMs;
    summary.durationMs = endMs > m_startMs ? endMs - m_startMs : 0;
    double data = 0;
    double wire = 0;
    for (size_t i = 0; i < m_plan.steps.size(); ++i) {
        const TaskStep& step = m_plan.steps[i];
        if (MovesBytes(i)) {
            data += static_cast<double>(step.bytes) * Done(i);
            wire += StepBytes(i) * Done(i);
        } else if (step.kind == TaskStepKind::kBurn && m_finished) {
            summary.burnBytes += static_cast<uint64_t>(std::llround(StepBytes(i) * Done(i)));
        }
    }
    summary.dataBytes = static_cast<uint64_t>(std::llround(data));
    summary.wireBytes = static_cast<uint64_t>(std::llround(wire));
    return summary;
}
