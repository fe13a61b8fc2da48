/*
 * Builds the one-line progress display: a 20-cell bar with a clamped percent, an optional rate and
 * time-left detail, then the step text, cut to the terminal width. ProgressLine keeps the step
 * text and its percent and passes each percent on to its PlanProgress. Render shows the plan's
 * overall fraction once the plan counts bytes and has a current step, and the step's own percent
 * otherwise.
 */
#include "cli/progress.h"

#include <cmath>
#include <cstdio>

#include "cli/console_text.h"
#include "tasks/plan_progress_text.h"

std::string FormatProgressLine(std::string_view step, int percent, std::string_view detail,
                               size_t width) {
    constexpr int kBarCells = 20;
    const int shown = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    // Integer division rounds down: 57% fills 57 * 20 / 100 = 11 cells.
    const int filled = shown * kBarCells / 100;
    std::string line = "[" + std::string(filled, '#') + std::string(kBarCells - filled, ' ') + "]";
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, " %3d%%", shown);
    line += buffer;
    if (!detail.empty()) {
        line += "  ";
        line += detail;
    }
    line += "  ";
    // The step text may hold anything the STB named its chunks; it is shown on one line.
    for (char c : TerminalText(step)) {
        line += c == '\n' ? ' ' : c;
    }
    // Cut by characters, never inside a UTF-8 sequence.
    size_t columns = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        // Only lead bytes count, not 10xxxxxx continuation bytes, so the line is cut at the lead
        // byte of character number `width` and keeps `width` characters; a width of 0 leaves an
        // empty line.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && columns++ == width) {
            line.resize(i);
            break;
        }
    }
    return line;
}

std::string FormatProgressDetail(const PlanProgress& progress) {
    const int current = progress.Current();
    if (current < 0 || !progress.HasBytes()) {
        return {};
    }
    std::string detail;
    const bool burning =
        progress.Plan().steps[static_cast<size_t>(current)].kind == TaskStepKind::kBurn;
    const double wireRate = progress.WireRate();
    // No rate is shown during a burn step; the data rate is added only for an upgrade.
    if (!burning && wireRate > 0) {
        detail = FormatByteCount(wireRate) + "/s";
        if (progress.Plan().operation == TaskOperation::kUpgrade) {
            detail += " (" + FormatByteCount(progress.DataRate()) + "/s data)";
        }
    }
    bool beforeBurn = false;
    const double left = progress.SecondsLeft(&beforeBurn);
    // Zero seconds left before a burn means only the burn remains; a negative estimate shows no
    // time at all.
    if (beforeBurn && left == 0) {
        detail += (detail.empty() ? "" : " ") + std::string("burn next");
    } else if (left >= 0) {
        detail += (detail.empty() ? "" : " ") + FormatDuration(left) + " left" +
                  (beforeBurn ? " + burn" : "");
    }
    return detail;
}

void ProgressLine::Status(std::string_view status) {
    m_step.assign(status);
    // A new status starts again at 0 percent.
    m_percent = 0;
}

void ProgressLine::Percent(int percent, uint64_t nowMs) {
    m_percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    m_plan.Percent(percent, nowMs);
}

std::string RenderProgressLine(const PlanProgress& plan, std::string_view step, int stepPercent,
                               size_t width) {
    if (plan.HasBytes() && plan.Current() >= 0) {
        // Rounding down keeps 99.7% at 99, so 100 appears only when the plan is complete.
        const int overall = static_cast<int>(std::floor(plan.Fraction() * 100.0));
        return FormatProgressLine(step, overall, FormatProgressDetail(plan), width);
    }
    return FormatProgressLine(step, stepPercent, {}, width);
}

std::string ProgressLine::Render(size_t width) const {
    return RenderProgressLine(m_plan, m_step, m_percent, width);
}
