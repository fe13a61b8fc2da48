// The one-line progress display of upgrade-cli: the share of the whole plan done, the rate on
// the line and of the data, the time left, and the current step's text. The tasks report only
// percentages of their steps; the bytes behind them come from the plan that the upgrade or dump
// task publishes, the step it names as it begins and the wire bytes each transfer reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/plan_progress.h"
#include "tasks/task_plan.h"

// The line to show: "[#####     ]  50%  <detail>  <step>", cut to `width` characters; an empty
// detail is left out.
std::string FormatProgressLine(std::string_view step, int percent, std::string_view detail,
                               size_t width);

// The rates and time left in a few columns: "10.5 kB/s (74.0 kB/s data) 0:42 left" for an
// upgrade's transfers, "10.5 kB/s 1:20 left" for a dump, "0:12 left" for the burn; ", then the
// burn" is written "+ burn", and "burn next" when only the burn is left. Empty while nothing
// is measured.
std::string FormatProgressDetail(const PlanProgress& progress);

// The line for a run that stands at `plan`, whose last status text is `step`: the share of the
// plan done once a step of a plan with bytes runs, else `stepPercent`, the percentage that came
// after the status text.
std::string RenderProgressLine(const PlanProgress& plan, std::string_view step, int stepPercent,
                               size_t width);

// Follows the task's status texts, steps and percentages against its plan.
class ProgressLine {
  public:
    ProgressLine() = default;
    // A plan published at `nowMs`, on a line of `lineBytesPerSecond` (ExpectedLineRate).
    ProgressLine(TaskPlan plan, uint64_t nowMs, double lineBytesPerSecond)
        : m_plan(std::move(plan), nowMs, lineBytesPerSecond) {}
    // Plan step `index` begins at `nowMs`.
    void Step(size_t index, uint64_t nowMs) { m_plan.Step(index, nowMs); }
    // The running transfer puts `bytes` on the line.
    void WireBytes(uint64_t bytes) { m_plan.WireBytes(bytes); }
    // A status text arrived: the line shows it; without a plan its percentage starts at 0.
    void Status(std::string_view status);
    // A percentage arrived at `nowMs`.
    void Percent(int percent, uint64_t nowMs);
    // The task ended at `nowMs`.
    void Finish(uint64_t nowMs, bool succeeded) { m_plan.Finish(nowMs, succeeded); }
    // Whether there is anything to show yet.
    bool Visible() const { return !m_step.empty(); }
    // The line for the current state, `width` characters at most.
    std::string Render(size_t width) const;
    const PlanProgress& Plan() const { return m_plan; }

  private:
    PlanProgress m_plan;
    std::string m_step;
    int m_percent = 0;  // the step's own percentage, shown when the plan moves no bytes
};
