// The one-line progress display of upgrade-cli: the current step, its percentage and the bytes
// per second. The tasks report only percentages; the bytes behind each step come from the plan
// that the upgrade or dump task publishes and the step it names as it begins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/task_plan.h"

// The line to show: "[#####     ]  50%  12345 B/s  <step>", cut to `width` characters. A
// negative rate is not known and is left out.
std::string FormatProgressLine(std::string_view step, int percent, double bytesPerSecond,
                               size_t width);

// Follows the task's status texts, steps and percentages against its plan.
class ProgressLine {
  public:
    explicit ProgressLine(TaskPlan plan = {}) : m_plan(std::move(plan)) {}
    // Plan step `index` begins: the status text that follows shows it, and its percentages count
    // the step's bytes.
    void Step(size_t index);
    // A status text arrived at `nowMs`: a new line begins at 0 %. Its percentages count bytes only
    // when a plan step began just before it.
    void Status(std::string_view status, uint64_t nowMs);
    // A percentage arrived at `nowMs`.
    void Percent(int percent, uint64_t nowMs);
    // Whether there is anything to show yet.
    bool Visible() const { return !m_step.empty(); }
    // The line for the current state, `width` characters at most.
    std::string Render(size_t width) const;

  private:
    TaskPlan m_plan;
    uint64_t m_beganBytes = 0;  // the bytes of the step that began, until its status text comes
    std::string m_step;
    uint64_t m_stepBytes = 0;
    bool m_haveBase = false;  // the step's first percentage came
    uint64_t m_baseMs = 0;    // when it came
    int m_basePercent = 0;    // and what it said
    uint64_t m_lastMs = 0;
    int m_percent = 0;
};
