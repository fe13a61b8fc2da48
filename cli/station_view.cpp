/*
 * Draws the station's table and its plain event lines. StationTable lays out a header and one row
 * per PortView, sizing and cutting columns by display width through Columns and Cell, which count
 * UTF-8 characters, not bytes. PlainEventLine turns one event line into a short sentence, or into
 * an empty string when the line tells nothing new. Rate and Clock show an unknown (negative) value
 * as an empty cell.
 */
#include "cli/station_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Columns of UTF-8 text: one per character.
size_t Columns(const std::string& text) {
    // Every byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character and counts as
    // one column.
    size_t n = 0;
    for (const char c : text) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

// `text` cut to `width` columns (at a character's start) and padded with spaces to them.
std::string Cell(const std::string& text, size_t width) {
    std::string out;
    size_t columns = 0;
    // The cut comes at the start of the character that would pass the width, so a multibyte
    // character is never split; "héllo" at width 3 gives "hél".
    for (size_t i = 0; i < text.size(); ++i) {
        const bool start = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (start && columns == width) {
            break;
        }
        out += text[i];
        columns += start ? 1 : 0;
    }
    // columns never exceeds width here, so the padding count cannot wrap.
    return out + std::string(width - columns, ' ');
}

std::string Right(const std::string& text, size_t width) {
    const size_t columns = Columns(text);
    // Text wider than the column is returned whole, not cut; the row's final cut to the terminal
    // width deals with overflow.
    return columns >= width ? text : std::string(width - columns, ' ') + text;
}

std::string Rate(double bytesPerSecond) {
    if (bytesPerSecond < 0) {
        return "";
    }
    char text[32];
    // A kilobyte is 1000 bytes here: 11520 bytes a second shows as "11.5 kB/s".
    std::snprintf(text, sizeof text, "%.1f kB/s", bytesPerSecond / 1000.0);
    return text;
}

std::string Clock(double seconds) {
    if (seconds < 0) {
        return "";
    }
    // Example: 125.4 seconds rounds to 125 and shows as "2:05".
    const long s = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// The phase, and while a box is worked on its share done, with a bar where there is room.
std::string State(const PortView& p, bool bar) {
    std::string state = PortPhaseName(p.phase);
    const bool working = p.phase == PortPhase::kWriting || p.phase == PortPhase::kBurning ||
                         p.phase == PortPhase::kVerifying;
    if (working && p.fraction >= 0) {
        // The fraction is capped at 1. Example: 0.37 gives 4 filled marks, 6 dashes and " 37%".
        const int filled = static_cast<int>(std::lround(std::min(p.fraction, 1.0) * 10));
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%",
                      static_cast<int>(std::lround(std::min(p.fraction, 1.0) * 100)));
        // The phase word is padded to 9 columns, the longest working word, so the bars and
        // percentages of all rows line up.
        state = Cell(state, 9) + " ";
        if (bar) {
            state += "[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(10 - filled), '-') + "] ";
        }
        state += percent;
    }
    return state;
}

}  // namespace

std::vector<std::string> StationTable(const std::vector<PortView>& ports, size_t width) {
    // Below this width the adapter, the box's family and the bar, which the plain lines and the
    // record tell too, give way, so that what each port does and its last box stay in view.
    constexpr size_t kFullWidth = 100;
    // Below 100 columns the adapter and box columns are left out, the state column narrows from 27
    // to 17 and the bar is dropped.
    const bool full = width >= kFullWidth;
    // The port and adapter columns as wide as their longest entry, within bounds.
    size_t portWidth = 4, adapterWidth = 7;
    for (const PortView& p : ports) {
        // The port column is at least 4 wide, for its header, and at most 24 or 12; the adapter
        // column 7 to 18. Longer names are cut by Cell.
        portWidth = std::max(portWidth, std::min<size_t>(Columns(p.name), full ? 24 : 12));
        adapterWidth = std::max(adapterWidth, std::min<size_t>(Columns(p.adapter), 18));
    }
    auto line = [width, full, portWidth, adapterWidth](
                    const std::string& port, const std::string& adapter, const std::string& state,
                    const std::string& box, const std::string& rate, const std::string& left,
                    const std::string& done, const std::string& failed, const std::string& current,
                    const std::string& last) {
        const std::string text =
            Cell(port, portWidth) + " " + (full ? Cell(adapter, adapterWidth) + " " : "") +
            Cell(state, full ? 27 : 17) + " " + (full ? Cell(box, 8) + " " : "") +
            Right(rate, full ? 10 : 9) + " " + Right(left, 5) + " " + Right(done, 4) + " " +
            Right(failed, 4) + " " + Right(current, 4) + "  " + last;
        // Cell both cuts and pads, but is used only when the row is too wide, so a row is never
        // padded out to the terminal width.
        return Columns(text) > width ? Cell(text, width) : text;
    };
    std::vector<std::string> lines;
    lines.push_back(
        line("PORT", "ADAPTER", "STATE", "BOX", "RATE", "LEFT", "DONE", "FAIL", "UPTD", "LAST"));
    for (const PortView& p : ports) {
        // The time left is shown while resting too; the rate only while writing or verifying, when
        // data moves on the line, not while burning.
        const bool running = p.phase == PortPhase::kWriting || p.phase == PortPhase::kBurning ||
                             p.phase == PortPhase::kVerifying || p.phase == PortPhase::kResting;
        const bool onLine = p.phase == PortPhase::kWriting || p.phase == PortPhase::kVerifying;
        lines.push_back(line(p.name, p.adapter, State(p, full), p.family,
                             onLine ? Rate(p.lineRate) : "", running ? Clock(p.secondsLeft) : "",
                             std::to_string(p.counts.done), std::to_string(p.counts.failed),
                             std::to_string(p.counts.current), p.last));
    }
    // Without a trailing space run, so that a narrow terminal does not wrap on blanks.
    for (std::string& l : lines) {
        // Only spaces are trimmed: an empty LAST cell and padded right-hand cells leave trailing
        // blanks.
        while (!l.empty() && l.back() == ' ') {
            l.pop_back();
        }
    }
    return lines;
}

// `before` is the fraction of the previous progress line shown for the run, negative when there
// was none.
std::string PlainEventLine(const JsonValue& event, double before) {
    const std::string& kind = event["event"].text;
    // The upgrade's second handshake, with the box on already, says nothing new.
    const bool connect = event["task"].text == "connect";
    if (kind == "waiting") {
        return connect ? "waiting for a box on " + event["device"].text : "";
    }
    if (kind == "answered") {
        return connect ? "a box answered" : "";
    }
    if (kind == "box") {
        std::string text = "box: boot loader " + event["bootLoaderVersion"].text;
        if (event["flashSize"].type == JsonValue::Type::kNumber) {
            // The flash size shows in whole KiB, rounded down.
            text += ", flash " +
                    std::to_string(static_cast<uint64_t>(event["flashSize"].number) / 1024) +
                    " KiB";
        }
        return text + ", protocol " + event["protocolVersion"].text;
    }
    if (kind == "step") {
        const std::string& name = event["name"].text;
        return event["kind"].text + (name.empty() ? "" : " " + name);
    }
    if (kind == "status" || kind == "log" || kind == "error") {
        return event["text"].text;
    }
    if (kind == "progress") {
        const double now = event["fraction"].number;
        // A progress line prints only when the fraction enters a new tenth: before 0.34 and now
        // 0.38 gives nothing, now 0.41 gives "40%". A negative `before` always prints.
        if (std::floor(now * 10) == std::floor(std::max(before, 0.0) * 10) && before >= 0) {
            return "";
        }
        char text[64];
        // The percentage is rounded down to tens, matching the tenth used to decide whether to
        // print.
        std::snprintf(text, sizeof text, "%d%%", static_cast<int>(std::floor(now * 10)) * 10);
        std::string line = text;
        const std::string rate = event["lineRate"].type == JsonValue::Type::kNumber
                                     ? Rate(event["lineRate"].number)
                                     : "";
        const std::string left = event["secondsLeft"].type == JsonValue::Type::kNumber
                                     ? Clock(event["secondsLeft"].number)
                                     : "";
        if (!rate.empty()) {
            line += ", " + rate;
        }
        if (!left.empty()) {
            line += ", " + left + " left";
        }
        return line;
    }
    // Every other kind, such as plan and result, gives an empty line.
    return "";
}
