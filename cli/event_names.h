// The words of the machine-readable output (docs/events.md, docs/json.md) that a program reads
// back: the event kinds, the plan's step kinds and the outcomes of a run. The stream's writer and
// the station's reader take them from here, so that a renamed or added word cannot drift apart.
#pragma once

#include <string_view>

#include "tasks/task_plan.h"

enum class EventKind {
    kFormat,
    kWaiting,
    kAnswered,
    kBox,
    kPlan,
    kStep,
    kStatus,
    kLog,
    kError,
    kProgress,
    kComparison,
    kResult,
    kUnknown,  // a word that is none of these
};
// The kind's word ("step"); "unknown" for kUnknown.
const char* EventKindName(EventKind kind);
// The kind a word names; kUnknown for any other word.
EventKind EventKindOf(std::string_view name);

// The step kind's word ("transfer", "burn", ...), as the plan, the step events and the report
// name it; "unknown" for a kind without one.
const char* StepKindName(TaskStepKind kind);
// The step kind a word names; false for any other word.
bool StepKindOf(std::string_view name, TaskStepKind* kind);

// The result's outcome words that tell how a box ended well.
inline constexpr const char* kOutcomeWritten = "written";
inline constexpr const char* kOutcomeVerified = "verified";
inline constexpr const char* kOutcomeCurrent = "current";
