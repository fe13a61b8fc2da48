/*
 * Turns the figures of PlanProgress and PlanSummary into one-line texts. FormatPlanProgress shows
 * the burnt bytes while the burn runs and the bytes moved otherwise, adding the line rate once
 * measured, a data rate for transfers only, and the time left from SecondsLeft.
 */
#include "tasks/plan_progress_text.h"

#include <cmath>
#include <cstdio>

// The 999.5 limits switch units before rounding could print 1000: 999600 bytes show as "1.00 MB",
// not "1000 kB". Likewise 9.995 and 99.95 keep the decimals to three digits. A negative count
// shows "0 B".
std::string FormatByteCount(double bytes) {
    char buffer[32];
    if (bytes < 1000) {
        std::snprintf(buffer, sizeof buffer, "%.0f B", bytes < 0 ? 0 : bytes);
        return buffer;
    }
    const char* unit = "kB";
    double value = bytes / 1000;
    if (value >= 999.5) {
        unit = "MB";
        value /= 1000;
    }
    if (value >= 999.5) {
        unit = "GB";
        value /= 1000;
    }
    const char* format = value < 9.995 ? "%.2f %s" : value < 99.95 ? "%.1f %s" : "%.0f %s";
    std::snprintf(buffer, sizeof buffer, format, value, unit);
    return buffer;
}

// Example: 125 s gives "2:05" and 3725 s gives "1:02:05". Zero or less gives "0:00".
std::string FormatDuration(double seconds) {
    const long long whole = seconds <= 0 ? 0 : std::llround(seconds);
    char buffer[32];
    if (whole >= 3600) {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", whole / 60, whole % 60);
    }
    return buffer;
}

namespace {

std::string TimeLeftText(const PlanProgress& progress) {
    bool beforeBurn = false;
    const double left = progress.SecondsLeft(&beforeBurn);
    if (left < 0) {
        return {};
    }
    // Nothing is left to count before the burn, whose rate is not yet known.
    if (beforeBurn && left <= 0) {
        return ", the burn next";
    }
    return ", " + FormatDuration(left) + " left" + (beforeBurn ? ", then the burn" : "");
}

std::string RateText(double bytesPerSecond) {
    return FormatByteCount(bytesPerSecond) + "/s";
}

}  // namespace

std::string FormatPlanProgress(const PlanProgress& progress) {
    const int current = progress.Current();
    if (current < 0 || !progress.HasBytes()) {
        return {};
    }
    const TaskPlan& plan = progress.Plan();
    const TaskStep& step = plan.steps[static_cast<size_t>(current)];
    // The burnt bytes come from the step's last percentage, since the burn moves nothing on the
    // line.
    if (step.kind == TaskStepKind::kBurn) {
        const double done = static_cast<double>(step.bytes) *
                            progress.Records()[static_cast<size_t>(current)].percent / 100.0;
        return "burnt " + FormatByteCount(done) + " of " +
               FormatByteCount(static_cast<double>(step.bytes)) + TimeLeftText(progress);
    }
    std::string text = FormatByteCount(static_cast<double>(progress.WireDone())) + " of " +
                       FormatByteCount(static_cast<double>(progress.WireTotal()));
    const double wireRate = progress.WireRate();
    // A dump's line bytes are its data, so it shows a single rate and no "on the line".
    if (plan.operation == TaskOperation::kDump) {
        if (wireRate > 0) {
            text += ", " + RateText(wireRate);
        }
        return text + TimeLeftText(progress);
    }
    text += " on the line";
    if (wireRate > 0) {
        text += ", " + RateText(wireRate) + " (" + RateText(progress.DataRate()) + " of data)";
    }
    return text + TimeLeftText(progress);
}

// Example: 2000000 data bytes in 100 s give "20.0 kB/s in effect". The pauses and the burn count
// in the time as well.
std::string FormatPlanSummary(const PlanSummary& summary) {
    const double seconds = static_cast<double>(summary.durationMs) / 1000.0;
    std::string text = FormatDuration(seconds) + ", " +
                       FormatByteCount(static_cast<double>(summary.dataBytes)) + " of data, " +
                       FormatByteCount(static_cast<double>(summary.wireBytes)) + " on the line";
    if (seconds > 0) {
        text += ", " + RateText(static_cast<double>(summary.dataBytes) / seconds) + " in effect";
    }
    return text;
}
