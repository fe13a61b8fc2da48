/*
 * Collects trace lines from the library's callback into one function-local static list and turns
 * them into a Trace. Lines whose direction column holds '>' or '<' feed either the decoded list
 * (text after two spaces) or that direction's hex bytes; every other line is skipped. StartTrace
 * clears the list before installing the callback, so ReadTrace sees only lines since the last
 * StartTrace.
 */
#include "tests/support/trace_reader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "library/link/upgrade.h"

namespace {

// A trace line is "SSSSSS.mmm D rest": seconds and milliseconds, the direction, then the rest.
constexpr size_t kStampWidth = 11;
// Sixteen bytes per line at three characters each; text past this width is not parsed as hex.
constexpr size_t kHexWidth = 16 * 3;

std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}

void CollectTraceLine(const char* line) {
    Lines().push_back(line);
}

}  // namespace

void StartTrace() {
    Lines().clear();
    UpgSetTraceCallback(CollectTraceLine);
}

void StopTrace() {
    UpgSetTraceCallback(nullptr);
}

const std::vector<std::string>& TraceLines() {
    return Lines();
}

Trace ReadTrace() {
    Trace trace;
    for (const std::string& line : Lines()) {
        EXPECT_GE(line.size(), kStampWidth + 2) << line;
        EXPECT_EQ(line[6], '.') << line;
        // A line no longer than the stamp has no direction column; it is read as blank and
        // skipped.
        const char direction = line.size() > kStampWidth ? line[kStampWidth] : ' ';
        if (direction != '>' && direction != '<') {
            continue;  // an event of the line (open, close, purge)
        }
        const std::string rest = line.substr(kStampWidth + 2);
        if (rest.starts_with("  ")) {
            trace.decoded.push_back(std::string(1, direction) + " " + rest.substr(2));
            continue;
        }
        std::istringstream hex(rest.substr(0, kHexWidth));
        unsigned byte = 0;
        // std::hex stays set on the stream; parsing stops at the first non-hex token or the
        // column's end.
        while (hex >> std::hex >> byte) {
            (direction == '>' ? trace.toStb : trace.fromStb).push_back(static_cast<uint8_t>(byte));
        }
    }
    return trace;
}

std::vector<std::string> Decoded(const Trace& trace, char direction, const std::string& kind) {
    // The prefix has the same form, direction then space then kind, that ReadTrace gives the
    // decoded lines it stores.
    const std::string prefix = std::string(1, direction) + " " + kind;
    std::vector<std::string> found;
    for (const std::string& line : trace.decoded) {
        if (line.starts_with(prefix))
            found.push_back(line.substr(prefix.size()));
    }
    return found;
}
