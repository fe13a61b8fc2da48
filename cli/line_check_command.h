// upgrade-cli line-check: the check of the lead and the adapter with a loopback plug
// (tasks/line_check.h), its texts on the terminal and its part of the --json report.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/json_writer.h"
#include "tasks/line_check.h"

// One run of the check, for the report.
struct LineCheckRun {
    bool ran = false;  // the check was started (the port may not have opened)
    LineCheckSettings settings;
    std::string device;  // the port as the texts name it
    LineCheckFigures figures;
    LineVerdict verdict = LineVerdict::kOpenFailed;
    LineCheckText text;
};

// What the command writes through: `out` the report's lines (the text stream, silent with
// --quiet), `error` a message of the program's own (stderr, kept for the report); `cancelled`
// tells whether the user cancelled.
struct LineCheckOutput {
    std::function<void(const std::string&)> out;
    std::function<void(const std::string&)> error;
    std::function<bool()> cancelled;
};

// Checks the line of g_serial's port, baud rate and parity, prints the figures and the verdict
// (a faulty line's verdict on stderr, also with --quiet) and returns the exit status: 0 when the
// line serves (sound, or an adapter that only holds bytes a while), 1 when it is faulty or the
// port does not open, 4 when cancelled.
int RunLineCheckCommand(const LineCheckOutput& output, LineCheckRun* run);

// The report's "lineCheck" member: device, port, baud, parity, verdict, text (the lines
// printed), bytesSent, bytesReceived, bytesLost, bytesChanged, bytesExtra, probes,
// probesAnswered, roundTripMs, burstBytes, burstRoundTripMs, burstLineMs, latencyMs (null for a
// figure not measured).
void WriteJsonLineCheck(JsonWriter& json, const LineCheckRun& run);

// `text` broken between words into lines of at most `width` columns (a longer word stands on a
// line of its own).
std::vector<std::string> WrapWords(const std::string& text, size_t width);
