/*
 * Runs the loopback line check on g_serial's port, baud rate and parity. It fills a LineCheckRun
 * with the settings, the device name, the figures, the verdict and the texts, prints them, and
 * later writes the same run into the --json report. RunLineCheckCommand must come first, because
 * WriteJsonLineCheck only reads what it stored. Verdict lines go to output.out when the line
 * serves; otherwise they are gathered with the program's prefix and written to stderr in one
 * piece.
 */
#include "cli/line_check_command.h"

#include "cli/console_text.h"
#include "cli/exit_status.h"
#include "library/link/upgrade.h"
#include "platform/console.h"
#include "platform/serial_latency.h"
#include "tasks/port_words.h"
#include "tasks/upgrade_context.h"

namespace {

// Every line the command writes fits an 80-column console.
constexpr size_t kWidth = 79;
constexpr char kPrefix[] = "upgrade-cli: ";

// A faulty line ends as a failed task does.
constexpr int kExitServes = kExitSuccess;
constexpr int kExitFaulty = kExitTaskFailed;

void Figure(JsonWriter& json, const char* key, double value, int decimals) {
    json.Key(key);
    // A negative figure means not measured and becomes null; Fixed itself also writes null for a
    // value that is not finite.
    value >= 0 ? json.Fixed(value, decimals) : json.Null();
}

}  // namespace

// Runs of spaces collapse to one, and text that is empty or all spaces gives no lines. A word is
// moved to a new line only when the current line is not empty, so an overlong word stands alone.
// Example: "ab cd ef" at width 5 gives "ab cd" and "ef".
std::vector<std::string> WrapWords(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) {
            break;
        }
        size_t end = text.find(' ', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string word = text.substr(start, end - start);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end;
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

int RunLineCheckCommand(const LineCheckOutput& output, LineCheckRun* run) {
    run->ran = true;
    run->settings = LineCheckSettings{g_serial.port, g_serial.baud, g_serial.parity};
    const std::string device = ComDeviceName(g_serial.port);
    // Falls back to the COM name, e.g. "COM5", when ComDeviceName gives nothing.
    run->device = device.empty() ? "COM" + std::to_string(g_serial.port) : device;
    RunLineCheck(run->settings, output.cancelled, &run->figures);
    run->verdict = JudgeLine(run->figures);
    run->text = DescribeLineCheck(run->figures, run->verdict, run->settings, run->device,
                                  SerialLatencyAdvice(run->device));
    const bool serves = LineServes(run->verdict);
    for (const std::string& line : run->text.figures) {
        for (const std::string& part : WrapWords(line, kWidth)) {
            output.out(TerminalText(part) + "\n");
        }
    }
    // Cancelling returns after the figures but before the open-failure message and the verdict
    // lines.
    if (run->verdict == LineVerdict::kCancelled) {
        output.error("cancelled");
        return kExitCancelled;
    }
    // An unopened port is reported, but its verdict lines still follow.
    if (!run->figures.opened) {
        output.error(DescribeOpenFailure(g_serial.port, g_serial.baud, g_serial.parity));
    }
    std::string faults;
    for (const std::string& line : run->text.verdict) {
        // Less 13, the length of kPrefix, so that a prefixed fault line still fits kWidth.
        for (const std::string& part : WrapWords(line, serves ? kWidth : kWidth - 13)) {
            if (serves) {
                output.out(TerminalText(part) + "\n");
            } else {
                faults += kPrefix + TerminalText(part) + "\n";
            }
        }
    }
    // Written directly rather than through output.out, so faults show even with --quiet; the
    // string is empty when the line serves.
    ConsoleWrite(ConsoleStream::kErr, faults);
    return serves ? kExitServes : kExitFaulty;
}

void WriteJsonLineCheck(JsonWriter& json, const LineCheckRun& run) {
    const LineCheckFigures& f = run.figures;
    json.Key("lineCheck").BeginObject();
    json.Key("device").String(run.device).Key("port").Number(run.settings.port);
    json.Key("baud")
        .Number(run.settings.baud)
        .Key("parity")
        .String(ParityName(run.settings.parity));
    json.Key("verdict").String(LineVerdictName(run.verdict)).Key("text").BeginArray();
    // The "text" array holds the figure lines, then the verdict lines, as produced and without
    // wrapping.
    for (const auto* lines : {&run.text.figures, &run.text.verdict}) {
        for (const std::string& line : *lines) {
            json.String(line);
        }
    }
    json.EndArray();
    json.Key("bytesSent").Number(f.bytesSent).Key("bytesReceived").Number(f.bytesReceived);
    json.Key("bytesLost").Number(f.bytesLost).Key("bytesChanged").Number(f.bytesChanged);
    json.Key("bytesExtra").Number(f.bytesExtra);
    json.Key("probes").Number(f.probes).Key("probesAnswered").Number(f.probesAnswered);
    Figure(json, "roundTripMs", f.roundTripMs, 2);
    json.Key("burstBytes").Number(f.burstBytes);
    Figure(json, "burstRoundTripMs", f.burstRoundTripMs, 2);
    // With no burst bytes the burst's line time is forced to null.
    Figure(json, "burstLineMs", f.burstBytes > 0 ? f.burstLineMs : -1, 2);
    Figure(json, "latencyMs", f.latencyMs, 2);
    json.EndObject();
}
