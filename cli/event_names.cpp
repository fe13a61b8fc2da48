/*
 * Maps event kinds and plan step kinds to the words of the machine-readable output and back, by
 * linear search of two constant tables. Each word appears once in its table, so name-to-kind and
 * kind-to-name agree. kUnknown has no entry, which is why it prints as "unknown".
 */
#include "cli/event_names.h"

namespace {

struct EventKindWord {
    EventKind kind;
    const char* name;
};

constexpr EventKindWord kEventKinds[] = {
    {EventKind::kFormat, "format"},
    {EventKind::kWaiting, "waiting"},
    {EventKind::kAnswered, "answered"},
    {EventKind::kBox, "box"},
    {EventKind::kPlan, "plan"},
    {EventKind::kStep, "step"},
    {EventKind::kStatus, "status"},
    {EventKind::kLog, "log"},
    {EventKind::kError, "error"},
    {EventKind::kProgress, "progress"},
    {EventKind::kComparison, "comparison"},
    {EventKind::kResult, "result"},
};

struct StepKindWord {
    TaskStepKind kind;
    const char* name;
};

constexpr StepKindWord kStepKinds[] = {
    {TaskStepKind::kAddress, "address"}, {TaskStepKind::kTransfer, "transfer"},
    {TaskStepKind::kMove, "move"},       {TaskStepKind::kBurn, "burn"},
    {TaskStepKind::kDump, "dump"},       {TaskStepKind::kVerify, "verify"},
    {TaskStepKind::kReboot, "reboot"},
};

}  // namespace

const char* EventKindName(EventKind kind) {
    for (const EventKindWord& word : kEventKinds) {
        if (word.kind == kind) {
            return word.name;
        }
    }
    // Reached for kUnknown, which the table leaves out, or for any value not listed.
    return "unknown";
}

// The comparison is exact and case-sensitive: "Step" gives kUnknown.
EventKind EventKindOf(std::string_view name) {
    for (const EventKindWord& word : kEventKinds) {
        if (name == word.name) {
            return word.kind;
        }
    }
    return EventKind::kUnknown;
}

const char* StepKindName(TaskStepKind kind) {
    for (const StepKindWord& word : kStepKinds) {
        if (word.kind == kind) {
            return word.name;
        }
    }
    return "unknown";
}

// On no match *kind is left untouched, so callers must test the return value before reading it.
bool StepKindOf(std::string_view name, TaskStepKind* kind) {
    for (const StepKindWord& word : kStepKinds) {
        if (name == word.name) {
            *kind = word.kind;
            return true;
        }
    }
    return false;
}
