#include "cli/station_policy.h"

#include <algorithm>

#include "cli/exit_status.h"
#include "library/link/upgrade.h"

namespace {

// The exit status of a run that the station's stop cancelled.
constexpr int kCancelledRun = kExitCancelled;

AfterRun WithoutBox(const RunEnd& end, int exitStatus, bool cancelSent, uint64_t nowMs) {
    AfterRun after;
    if (exitStatus == kExitUsage || exitStatus == kExitRefused) {
        after.verdict = RunVerdict::kStop;
        after.phase = PortPhase::kTrouble;
        return after;
    }
    const bool noAnswer = end.record.statusCode == UPG_ERR_NO_TARGET;
    if (!noAnswer && !end.trouble.empty() && !(cancelSent && exitStatus == kCancelledRun)) {
        after.verdict = RunVerdict::kTrouble;
        after.phase = PortPhase::kTrouble;
        after.nextStartMs = nowMs + kTroubleRetryMs;
        return after;
    }
    after.verdict = RunVerdict::kCallAgain;
    after.phase = PortPhase::kWaiting;
    after.nextStartMs = nowMs;
    return after;
}

}  // namespace

AfterRun DecideAfterRun(const RunEnd& end, int exitStatus, bool cancelSent, uint64_t nowMs,
                        unsigned restMs, PortHistory* history) {
    if (!end.box) {
        return WithoutBox(end, exitStatus, cancelSent, nowMs);
    }
    AfterRun after;
    const BoxRecord& r = end.record;
    if (r.outcome == BoxOutcome::kCurrent && history->lastWrittenMs != 0 &&
        nowMs <= history->lastWrittenMs + restMs + kSameBoxGraceMs) {
        after.verdict = RunVerdict::kReleased;
        after.phase = PortPhase::kResting;
        // Each release restarts the box, which passes its boot loader again: a rest shorter
        // than that would catch it over and over, so every release doubles the next rest.
        history->releases = std::min(history->releases + 1, 4);
        after.nextStartMs = nowMs + (static_cast<uint64_t>(restMs) << history->releases);
        history->lastWrittenMs = nowMs;  // the same box: it may pass its boot loader once more
        return after;
    }
    history->releases = 0;
    after.verdict = RunVerdict::kBox;
    if (r.outcome == BoxOutcome::kWritten || r.outcome == BoxOutcome::kVerified) {
        history->lastWrittenMs = nowMs;
    }
    const bool failed = r.outcome == BoxOutcome::kFailed;
    after.cancelled = failed && cancelSent && r.exitStatus == kCancelledRun;
    after.phase = failed ? PortPhase::kWaiting : PortPhase::kResting;
    after.nextStartMs = nowMs + (failed ? kAfterFailureMs : restMs);
    return after;
}
