/*
 * Turns a run's parsed event lines into the state of one station port. ReadWatchLine keeps the
 * run's watch view (handshake, step and its kind, progress, result code). StationPort::Take passes
 * each line through ReadWatchLine first, then updates the port's phase, the box's facts and the
 * progress numbers. Finish folds all of this, with the process's exit status, into a RunEnd and
 * resets the port to a fresh StationPort, so one object serves run after run. PortPhaseName gives
 * the word shown for each phase.
 */
#include "cli/station_port.h"
#include "cli/event_names.h"

namespace {

const std::string& Text(const JsonValue& v, const char* key) {
    return v[key].text;
}

// Any member whose type is not a number gives `unknown`, -1 by default, so a caller can tell "not
// known" from a real 0; callers that want an absent value to count as nothing pass 0 instead.
double Number(const JsonValue& v, const char* key, double unknown = -1) {
    const JsonValue& member = v[key];
    return member.type == JsonValue::Type::kNumber ? member.number : unknown;
}

}  // namespace

void ReadWatchLine(const JsonValue& event, TaskWatchView* view) {
    switch (EventKindOf(Text(event, "event"))) {
        case EventKind::kWaiting:
            view->handshake = HandshakePhase::kWaiting;
            break;
        case EventKind::kAnswered:
            view->handshake = HandshakePhase::kAnswered;
            break;
        // A plan starts the steps anew: the whole view is reset, keeping only the handshake phase
        // already reached.
        case EventKind::kPlan: {
            const HandshakePhase handshake = view->handshake;
            *view = TaskWatchView();
            view->handshake = handshake;
            break;
        }
        case EventKind::kStep:
            // The step's index, or -1 when the line has none; the step's percent restarts at 0
            // below.
            view->step = static_cast<int>(Number(event, "index"));
            // A kind this reader does not know moves data.
            view->stepKind = TaskStepKind::kTransfer;
            StepKindOf(Text(event, "kind"), &view->stepKind);
            // Once any step of the run was a burn this stays true, through later verify or reboot
            // steps; only a plan clears it.
            view->burnReached = view->burnReached || view->stepKind == TaskStepKind::kBurn;
            view->stepPercent = 0;
            break;
        case EventKind::kProgress:
            view->step = static_cast<int>(Number(event, "step"));
            // A progress line without stepPercent or fraction reads as 0 here, while Take keeps -1
            // for the port's own fraction.
            view->stepPercent = static_cast<int>(Number(event, "stepPercent", 0));
            view->fraction = Number(event, "fraction", 0);
            break;
        case EventKind::kResult:
            view->result = static_cast<int>(Number(event, "code"));
            break;
        default:
            break;
    }
}

// The phase names fill a fixed-width table cell (17 or 27 columns), so longer words would be cut.
const char* PortPhaseName(PortPhase phase) {
    switch (phase) {
        case PortPhase::kIdle:
            return "idle";
        case PortPhase::kWaiting:
            return "waiting for a box";
        case PortPhase::kConnecting:
            return "connecting";
        case PortPhase::kWriting:
            return "writing";
        case PortPhase::kBurning:
            return "burning";
        case PortPhase::kVerifying:
            return "verifying";
        case PortPhase::kRebooting:
            return "rebooting";
        case PortPhase::kResting:
            return "resting";
        // kTrouble falls out of the switch to the return below, which also answers any value
        // outside the enum.
        case PortPhase::kTrouble:
            break;
    }
    return "port failed";
}

void StationPort::Take(const JsonValue& event, uint64_t nowMs) {
    // The watch view is updated first, so a step line's kind is already in m_watch.stepKind when
    // the phase is chosen below.
    ReadWatchLine(event, &m_watch);
    const EventKind kind = EventKindOf(Text(event, "event"));
    if (kind == EventKind::kWaiting) {
        // The upgrade's own second handshake finds the box on already.
        m_phase = m_box ? PortPhase::kConnecting : PortPhase::kWaiting;
    } else if (kind == EventKind::kAnswered) {
        // The answer ends the second handshake. m_box and m_boxSinceMs are set only on a run's
        // first answer, so the box's seconds count from that answer.
        m_rehandshake = false;
        if (!m_box) {
            m_box = true;
            m_boxSinceMs = nowMs;
        }
        m_phase = PortPhase::kConnecting;
    } else if (kind == EventKind::kBox) {
        m_record.bootLoaderVersion = Text(event, "bootLoaderVersion");
        const JsonValue& family = event["firmwareFamily"];
        m_record.family = family.Has("box") ? family["box"].text : std::string();
        // Without a family from the box, the boot loader version's first eight characters serve as
        // the family; a version shorter than eight leaves it empty.
        if (m_record.family.empty() && m_record.bootLoaderVersion.size() >= 8) {
            m_record.family = m_record.bootLoaderVersion.substr(0, 8);
        }
        const double flash = Number(event, "flashSize", 0);
        // A missing, zero or negative flash size records 0, the record's "did not tell".
        m_record.flashSize = flash > 0 ? static_cast<uint64_t>(flash) : 0;
        m_record.chunksBefore.clear();
        for (const JsonValue& chunk : event["chunks"].items) {
            const std::string& name = chunk["name"].text;
            // Each chunk is listed by its name, or by its id when it has no name, with its
            // version.
            m_record.chunksBefore.emplace_back(name.empty() ? chunk["id"].text : name,
                                               chunk["version"].text);
        }
    } else if (kind == EventKind::kPlan) {
        // The upgrade opens the line again and repeats the handshake before its first step.
        m_rehandshake = true;
    } else if (kind == EventKind::kStep) {
        // The step's kind picks the phase; a transfer and any other kind show as writing.
        switch (m_watch.stepKind) {
            case TaskStepKind::kBurn:
                m_phase = PortPhase::kBurning;
                break;
            case TaskStepKind::kVerify:
                m_phase = PortPhase::kVerifying;
                break;
            case TaskStepKind::kReboot:
                m_phase = PortPhase::kRebooting;
                break;
            default:
                m_phase = PortPhase::kWriting;
                break;
        }
    } else if (kind == EventKind::kProgress) {
        // A missing field keeps -1, which the table shows as unknown (an empty cell).
        m_fraction = Number(event, "fraction");
        m_lineRate = Number(event, "lineRate");
        m_secondsLeft = Number(event, "secondsLeft");
    } else if (kind == EventKind::kStatus) {
        m_lastStatus = Text(event, "text");
    } else if (kind == EventKind::kError) {
        m_lastError = Text(event, "text");
    } else if (kind == EventKind::kResult) {
        // A result line without exitStatus counts as 1, a failure. Setting m_resultExit is also
        // what Finish takes as "a result line came".
        m_resultExit = static_cast<int>(Number(event, "exitStatus", 1));
        m_outcome = Text(event, "outcome");
        const JsonValue& code = event["code"];
        // A result without a numeric code keeps the status code already held.
        m_record.statusCode = code.type == JsonValue::Type::kNumber ? static_cast<int>(code.number)
                                                                    : m_record.statusCode;
        m_record.statusText = Text(event, "text");
        const double wire = Number(event["summary"], "wireBytes", 0);
        m_record.lineBytes = wire > 0 ? static_cast<uint64_t>(wire) : 0;
    }
}

void StationPort::TakeGarbage(const std::string& line) {
    // Only the first 80 bytes are kept. This becomes the run's trouble in Finish when no box
    // answered and the run failed, unless a later error line replaces it.
    m_lastError = "unreadable event line: " + line.substr(0, 80);
}

RunEnd StationPort::Finish(int exitStatus, uint64_t nowMs) {
    RunEnd end;
    // The result line's status when there was one; the process's own otherwise (a crash).
    const int status = m_resultExit.value_or(exitStatus);
    end.box = m_box;
    end.record = m_record;
    // Example: a result line with exitStatus 0 followed by a crash with status 3 records 0 here,
    // yet the box counts as failed below, since both statuses must be 0.
    end.record.exitStatus = m_resultExit ? status : exitStatus;
    if (m_box) {
        end.record.seconds = static_cast<double>(nowMs - m_boxSinceMs) / 1000.0;
        if (status == 0 && exitStatus == 0) {
            // Any outcome text other than the current or verified one counts as written.
            end.record.outcome = m_outcome == kOutcomeCurrent    ? BoxOutcome::kCurrent
                                 : m_outcome == kOutcomeVerified ? BoxOutcome::kVerified
                                                                 : BoxOutcome::kWritten;
        } else {
            end.record.outcome = BoxOutcome::kFailed;
            // Without a result line the process's status and a made-up text are all the record has
            // to explain the failure.
            if (!m_resultExit) {
                end.record.exitStatus = exitStatus;
                end.record.statusText = "the run ended without its result (exit status " +
                                        std::to_string(exitStatus) + ")";
            }
        }
    } else if (status != 0) {
        // Trouble is set only without a box and with a nonzero status; it is the last error line,
        // else the result's text, else the bare exit status.
        end.trouble = !m_lastError.empty()           ? m_lastError
                      : !m_record.statusText.empty() ? m_record.statusText
                                                     : "exit status " + std::to_string(status);
    }
    *this = StationPort();
    return end;
}
