/*
 * Checks a serial lead and adapter through a loopback plug and turns the figures into a verdict
 * and text. RunLineCheck opens the port and times single-byte probes to learn how long the adapter
 * holds received bytes. It then sends four patterns, each in one write, and counts bytes sent,
 * received, lost, changed and extra in one LineCheckFigures. Before every send, TakeStrays charges
 * any waiting bytes as extra, and CompareEcho aligns each echo with what was sent. JudgeLine reads
 * the figures in a fixed order, and the Describe functions and EstimateLineCost word the result.
 */
#include "tasks/line_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "library/link/upgrade.h"
#include "platform/clock.h"
#include "platform/serial_latency.h"
#include "tasks/port_list.h"
#include "tasks/port_words.h"

namespace {

// Single bytes sent one after the other, each as soon as the one before came back: an adapter
// that passes bytes on at the ticks of its timer then returns each one a whole tick later.
constexpr int kProbeCount = 24;
// A single byte that has not come back within this is lost.
constexpr unsigned kProbeLimitMs = 300;
// When this many single bytes in a row are lost with nothing come back at all, nothing will.
constexpr int kSilentProbes = 3;
// A pattern's bytes may take their time on the line twice over, and this beyond.
constexpr unsigned kPatternSlackMs = 300;
// After a pattern, bytes that still come within this (beyond the adapter's hold) belong to it.
constexpr unsigned kQuietMs = 10;
// The packet transfers: payload, the packet's framing, and the acknowledgement.
constexpr double kPacketPayload = 1024;
// Added to the payload and the acknowledgement, this gives the bytes of one packet cycle that
// EstimateLineCost prices.
constexpr double kPacketFraming = 19 + 4 + 4;
constexpr double kAcknowledgement = 28;

// Ten bits per byte when parity is none and eleven otherwise; every line time below rests on this
// count.
double BitsPerByte(int parity) {
    return parity == COM_PARITY_NONE ? 10.0 : 11.0;
}

// For example, one byte at 115200 baud without parity takes 10 * 1000 / 115200, about 0.087 ms. A
// baud of 0 or less gives 0, so the derived limits fall back to their fixed slack.
double LineMs(int baud, int parity, double bytes) {
    return baud > 0 ? bytes * BitsPerByte(parity) * 1000.0 / baud : 0;
}

// Reads whatever comes until `quietMs` pass without a byte, at most `max` bytes more.
void ReadUntilQuiet(std::vector<uint8_t>* received, unsigned quietMs, size_t max) {
    unsigned char byte = 0;
    // ComReadExact returning 0 means a byte came, so the loop ends at the first wait that runs out
    // or after `max` bytes, whichever comes first.
    for (size_t i = 0; i < max && ComReadExact(&byte, 1, quietMs) == 0; ++i) {
        received->push_back(byte);
    }
}

// Bytes waiting before anything more is sent came after what they followed was done with: a
// stray byte of a noisy lead, or an echo later than its wait.
void TakeStrays(LineCheckFigures* f) {
    unsigned char buffer[256];
    // Reads until ComRead returns nothing. Each leftover byte counts as received and as extra, so
    // it is never charged to the probe or pattern that follows.
    for (int n = ComRead(buffer, sizeof buffer); n > 0; n = ComRead(buffer, sizeof buffer)) {
        f->bytesReceived += static_cast<uint64_t>(n);
        f->bytesExtra += static_cast<uint64_t>(n);
    }
}

void Count(const EchoComparison& c, LineCheckFigures* f) {
    // Only the faults are added; matched bytes need no count, because the sent and received totals
    // already cover them.
    f->bytesLost += c.lost;
    f->bytesChanged += c.changed;
    f->bytesExtra += c.extra;
}

// The single bytes; returns false when nothing came back of the first few.
bool SendProbes(const std::function<bool()>& cancelled, LineCheckFigures* f) {
    std::vector<double> roundTrips;
    int silent = 0;
    for (int i = 0; i < kProbeCount; ++i) {
        if (cancelled && cancelled()) {
            f->cancelled = true;
            // A cancel returns true, as if the line answered; RunLineCheck then sees f->cancelled
            // and skips the patterns.
            return true;
        }
        // Each probe gets a different value, wrapping at 256, so an echo that belongs to another
        // probe counts as changed rather than matched.
        const unsigned char byte = static_cast<unsigned char>(0x5A + 37 * i);
        TakeStrays(f);
        const uint32_t start = PlatformTickCount();
        ++f->probes;
        ++f->bytesSent;
        unsigned char echo = 0;
        // A failed write, or no echo within kProbeLimitMs, counts the byte as lost and keeps it
        // out of the round-trip samples.
        if (ComWrite(&byte, 1) != 1 || ComReadExact(&echo, 1, kProbeLimitMs) != 0) {
            ++f->bytesLost;
            // The check gives up only after three lost probes in a row and only if nothing at all
            // has come back yet; once any byte has been received, all 24 probes run.
            if (++silent >= kSilentProbes && f->bytesReceived == 0) {
                return false;
            }
            continue;
        }
        roundTrips.push_back(static_cast<double>(PlatformTicksSince(start)));
        silent = 0;
        ++f->bytesReceived;
        ++f->probesAnswered;
        if (echo != byte) {
            ++f->bytesChanged;
        }
    }
    // Only answered probes are sampled; with none answered this stores -1, and RunLineCheck then
    // leaves the latency unset.
    f->roundTripMs = TypicalRoundTripMs(roundTrips, f->byteLineMs);
    return true;
}

// One pattern in one write, and what comes back of it.
void SendPattern(const std::vector<uint8_t>& pattern, const LineCheckSettings& s, bool burst,
                 unsigned holdMs, LineCheckFigures* f) {
    const double lineMs = LineMs(s.baud, s.parity, static_cast<double>(pattern.size()));
    // Example: 256 bytes at 115200 baud without parity take about 22.2 ms on the line, so the wait
    // is 44 ms (the cast truncates) plus the hold plus 300 ms.
    const unsigned limitMs = static_cast<unsigned>(2 * lineMs) + holdMs + kPatternSlackMs;
    const int count = static_cast<int>(pattern.size());
    std::vector<uint8_t> received(pattern.size());
    TakeStrays(f);
    const uint32_t start = PlatformTickCount();
    f->bytesSent += pattern.size();
    // A write that failed sent nothing that could come back.
    const bool written = ComWrite(pattern.data(), count) == count;
    if (written && ComReadExact(received.data(), count, limitMs) == 0) {
        // The burst time is recorded only for the first pattern, and only when all its bytes came
        // back within the limit.
        if (burst) {
            f->burstRoundTripMs = static_cast<double>(PlatformTicksSince(start));
        }
    } else {
        received.resize(static_cast<size_t>(ComRead(received.data(), count)));
    }
    // Late bytes come within the hold, and at a slow rate a byte's own time apart.
    const unsigned quietMs =
        holdMs + kQuietMs + static_cast<unsigned>(std::ceil(2 * f->byteLineMs));
    // Reads at most one pattern's length more, so a line that keeps sending cannot hold the check
    // forever.
    ReadUntilQuiet(&received, quietMs, pattern.size());
    f->bytesReceived += received.size();
    // The alignment stops one lost byte from making every later byte look changed.
    Count(CompareEcho(pattern, received), f);
}

std::string Number(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Milliseconds(double ms) {
    // Times below 10 ms keep one decimal: 0.87 is shown as "0.9 ms" and 16.4 as "16 ms".
    return Number(ms, ms < 10 ? 1 : 0) + " ms";
}

std::string Settings(const LineCheckSettings& s) {
    return std::to_string(s.baud) + " baud, parity " + ParityName(s.parity);
}

// "61 were lost and 3 came back changed"
std::string FaultCounts(const LineCheckFigures& f) {
    std::vector<std::string> parts;
    if (f.bytesLost > 0) {
        parts.push_back(std::to_string(f.bytesLost) + (f.bytesLost == 1 ? " was" : " were") +
                        " lost");
    }
    if (f.bytesChanged > 0) {
        parts.push_back(std::to_string(f.bytesChanged) + " came back changed");
    }
    if (f.bytesExtra > 0) {
        parts.push_back(std::to_string(f.bytesExtra) + " more came that were not sent");
    }
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        // One part stands alone, two are joined by " and ", three read "a, b and c".
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    return text;
}

std::string CostText(const LineCheckSettings& s, double holdMs) {
    const LineCost cost = EstimateLineCost(s.baud, s.parity, holdMs);
    return "At " + Settings(s) + ", an upgrade's transfers take about " +
           Number(cost.percentSlower, 0) +
           " % longer than with 1 ms: " + Number(cost.secondsPerMiB - cost.secondsPerMiBAt1Ms, 1) +
           " s more for each MiB sent (" + Number(cost.secondsPerMiB, 1) + " s instead of " +
           Number(cost.secondsPerMiBAt1Ms, 1) + " s).";
}

}  // namespace

// Computes the edit distance between what was sent and what came back, keeping for each cell the
// counts along the path that reached it; only two rows are held, so memory grows with the received
// length alone. A changed byte costs 1, the same as a lost or an extra byte, so a single wrong
// byte counts as changed rather than as lost plus extra. For example, sent {1,2,3} and received
// {1,3} give matched 2, lost 1.
EchoComparison CompareEcho(const std::vector<uint8_t>& sent, const std::vector<uint8_t>& received) {
    // The edit distance by rows, each cell keeping how it was reached.
    struct Cell {
        uint64_t cost = 0;
        EchoComparison counts;
    };
    const size_t n = sent.size(), m = received.size();
    std::vector<Cell> row(m + 1), next(m + 1);
    // The first row: nothing sent yet, so every received byte so far is extra.
    for (size_t j = 1; j <= m; ++j) {
        row[j].cost = j;
        row[j].counts.extra = j;
    }
    for (size_t i = 1; i <= n; ++i) {
        // The first column: no byte received, so every sent byte so far is lost.
        next[0] = row[0];
        ++next[0].cost;
        ++next[0].counts.lost;
        for (size_t j = 1; j <= m; ++j) {
            const bool same = sent[i - 1] == received[j - 1];
            Cell best = row[j - 1];  // the byte came back, the same or changed
            best.cost += same ? 0 : 1;
            ++(same ? best.counts.matched : best.counts.changed);
            // The comparison is strict, so on a tie the diagonal (same or changed) wins, and a
            // lost byte wins over an extra one.
            if (row[j].cost + 1 < best.cost) {  // the byte was lost
                best = row[j];
                ++best.cost;
                ++best.counts.lost;
            }
            if (next[j - 1].cost + 1 < best.cost) {  // a byte came that was not sent
                best = next[j - 1];
                ++best.cost;
                ++best.counts.extra;
            }
            next[j] = best;
        }
        std::swap(row, next);
    }
    return row[m].counts;
}

std::vector<std::vector<uint8_t>> LineCheckPatterns() {
    // Pattern 0 holds every value in ascending order and is also the timed burst; pattern 1 holds
    // them in descending order.
    std::vector<std::vector<uint8_t>> patterns(4);
    for (int v = 0; v < 256; ++v) {
        patterns[0].push_back(static_cast<uint8_t>(v));
        patterns[1].push_back(static_cast<uint8_t>(255 - v));
    }
    for (int i = 0; i < 16; ++i) {
        // 64 bytes of alternating and all-equal bits, followed by each single bit set and each
        // single bit cleared: 80 bytes in all.
        patterns[2].insert(patterns[2].end(), {0x55, 0xAA, 0x00, 0xFF});
    }
    for (int bit = 0; bit < 8; ++bit) {
        patterns[2].push_back(static_cast<uint8_t>(1u << bit));
        patterns[2].push_back(static_cast<uint8_t>(~(1u << bit)));
    }
    // A fixed seed and step make pattern 3 the same 512 bytes on every run, with each byte taken
    // from bits 23 to 30 of the state.
    uint32_t state = 0x2545F491;
    for (int i = 0; i < 512; ++i) {
        state = state * 1103515245u + 12345u;
        patterns[3].push_back(static_cast<uint8_t>(state >> 23));
    }
    return patterns;
}

// With 24 samples, the lower quartile is element 6 after sorting and the median is the mean of
// elements 11 and 12. The lower quartile is used while the hold it implies stays under
// kLineSlowHoldMs; otherwise the median is used.
double TypicalRoundTripMs(std::vector<double> roundTrips, double byteLineMs) {
    if (roundTrips.empty()) {
        return -1;
    }
    std::sort(roundTrips.begin(), roundTrips.end());
    const size_t n = roundTrips.size();
    const double lowerQuartile = roundTrips[n / 4];
    if (lowerQuartile - byteLineMs < kLineSlowHoldMs) {
        return lowerQuartile;
    }
    return (roundTrips[(n - 1) / 2] + roundTrips[n / 2]) / 2;
}

int RunLineCheck(const LineCheckSettings& settings, const std::function<bool()>& cancelled,
                 LineCheckFigures* figures) {
    LineCheckFigures& f = *figures;
    // Resets the figures, so a reused struct carries nothing over from an earlier run.
    f = LineCheckFigures();
    f.byteLineMs = LineMs(settings.baud, settings.parity, 1);
    if (ComOpen(settings.port, settings.baud, settings.parity, 1) != UPG_OK) {
        f.openError = ComLastOpenError();
        // The figures keep opened false here, and JudgeLine tells refused settings from other
        // failures by openError.
        return UPG_ERR_CONNECT_PORT;
    }
    f.opened = true;
    ComPurge();
    // When SendProbes finds a silent line, the patterns are skipped and ComClose still runs;
    // JudgeLine then sees no bytes received.
    if (SendProbes(cancelled, &f) && !f.cancelled) {
        if (f.roundTripMs >= 0) {
            // The hold is the round trip less one byte's line time, never below 0. For example,
            // 16.2 ms at 115200 baud gives about 16.1 ms, which rounds up to a 17 ms holdMs.
            f.latencyMs = std::max(0.0, f.roundTripMs - f.byteLineMs);
        }
        const unsigned holdMs = f.latencyMs > 0 ? static_cast<unsigned>(std::ceil(f.latencyMs)) : 0;
        const std::vector<std::vector<uint8_t>> patterns = LineCheckPatterns();
        f.burstBytes = static_cast<int>(patterns[0].size());
        f.burstLineMs = LineMs(settings.baud, settings.parity, f.burstBytes);
        for (size_t i = 0; i < patterns.size(); ++i) {
            if (cancelled && cancelled()) {
                f.cancelled = true;
                break;
            }
            SendPattern(patterns[i], settings, i == 0, holdMs, &f);
        }
    }
    ComClose();
    // A check that runs to its end returns UPG_OK even with faults found; the verdict comes from
    // JudgeLine.
    return f.cancelled ? UPG_ERR_CANCELLED : UPG_OK;
}

// The first matching case wins: a cancel, then open failures, silence, lost bytes, then changed or
// extra ones. The hold is judged only when every byte came back intact.
LineVerdict JudgeLine(const LineCheckFigures& f) {
    if (f.cancelled) {
        return LineVerdict::kCancelled;
    }
    if (!f.opened) {
        return f.openError == COM_OPEN_SETTINGS ? LineVerdict::kSettingsRefused
                                                : LineVerdict::kOpenFailed;
    }
    if (f.bytesReceived == 0) {
        return LineVerdict::kNoLoopback;
    }
    if (f.bytesLost > 0) {
        return LineVerdict::kBytesLost;
    }
    if (f.bytesChanged > 0 || f.bytesExtra > 0) {
        return LineVerdict::kBytesChanged;
    }
    if (f.latencyMs >= kLineTooSlowHoldMs) {
        return LineVerdict::kTooSlow;
    }
    if (f.latencyMs >= kLineSlowHoldMs) {
        return LineVerdict::kSlowAdapter;
    }
    return LineVerdict::kSound;
}

const char* LineVerdictName(LineVerdict verdict) {
    switch (verdict) {
        case LineVerdict::kSound:
            return "sound";
        case LineVerdict::kSlowAdapter:
            return "slowAdapter";
        case LineVerdict::kTooSlow:
            return "tooSlow";
        case LineVerdict::kNoLoopback:
            return "noLoopback";
        case LineVerdict::kBytesLost:
            return "bytesLost";
        case LineVerdict::kBytesChanged:
            return "bytesChanged";
        case LineVerdict::kSettingsRefused:
            return "settingsRefused";
        case LineVerdict::kOpenFailed:
            return "openFailed";
        case LineVerdict::kCancelled:
            return "cancelled";
    }
    // Reached only for a value outside the enumeration.
    return "openFailed";
}

bool LineServes(LineVerdict verdict) {
    return verdict == LineVerdict::kSound || verdict == LineVerdict::kSlowAdapter;
}

LineCost EstimateLineCost(int baud, int parity, double holdMs) {
    // The acknowledgement reaches the program at the first tick of the adapter's timer after it
    // has landed; the timer starts again as the acknowledgement before it was passed on, when
    // the program sent the packet.
    const double cycleMs = LineMs(baud > 0 ? baud : 115200, parity,
                                  kPacketPayload + kPacketFraming + kAcknowledgement);
    const auto cycle = [cycleMs](double tickMs) {
        // The cycle rounds up to whole timer ticks. With a 16 ms hold, 93.66 ms becomes 96 ms,
        // against 94 ms with 1 ms ticks. That is 1024 * 96 / 1000, about 98.3 s per MiB, and about
        // 2 % slower.
        return tickMs > 0 ? std::ceil(cycleMs / tickMs) * tickMs : cycleMs;
    };
    constexpr double kPacketsPerMiB = 1024;
    LineCost cost;
    cost.secondsPerMiB = kPacketsPerMiB * cycle(holdMs) / 1000;
    cost.secondsPerMiBAt1Ms = kPacketsPerMiB * cycle(1) / 1000;
    cost.percentSlower =
        cost.secondsPerMiBAt1Ms > 0
            ? std::max(0.0, 100 * (cost.secondsPerMiB / cost.secondsPerMiBAt1Ms - 1))
            : 0;
    return cost;
}

LineCheckText DescribeLineCheck(const LineCheckFigures& f, LineVerdict verdict,
                                const LineCheckSettings& s, const std::string& device,
                                const std::string& latencyAdvice) {
    LineCheckText text;
    if (f.opened) {
        text.figures.push_back("Line check of " + device + " at " + Settings(s) +
                               ", through a loopback plug.");
        text.figures.push_back("Bytes sent: " + std::to_string(f.bytesSent) +
                               (f.burstBytes > 0 ? " (every value from 0 to 255)" : "") +
                               "; came back: " + std::to_string(f.bytesReceived) +
                               "; lost: " + std::to_string(f.bytesLost) +
                               "; changed: " + std::to_string(f.bytesChanged + f.bytesExtra) + ".");
        if (f.roundTripMs >= 0) {
            std::string line = "Round trip of one byte: " + Milliseconds(f.roundTripMs);
            if (f.burstRoundTripMs >= 0) {
                line += "; of " + std::to_string(f.burstBytes) +
                        " bytes: " + Milliseconds(f.burstRoundTripMs) + " (" +
                        Milliseconds(f.burstLineMs) + " on the line)";
            }
            text.figures.push_back(line + ".");
        }
    }
    // The hold is shown in whole milliseconds, with a negative hold shown as 0.
    const std::string hold = Number(std::round(std::max(0.0, f.latencyMs)), 0) + " ms";
    switch (verdict) {
        case LineVerdict::kSound:
            text.verdict.push_back(
                "The lead and the adapter are sound: every byte came back unchanged, and the "
                "adapter passes received bytes on at once.");
            break;
        case LineVerdict::kSlowAdapter:
            text.verdict.push_back(
                "The lead and the adapter work, but the adapter holds received bytes for about " +
                hold + " before it passes them on, which makes every upgrade slower.");
            text.verdict.push_back(CostText(s, std::round(f.latencyMs)));
            text.verdict.push_back(latencyAdvice);
            break;
        case LineVerdict::kTooSlow:
            text.verdict.push_back(
                "The adapter holds received bytes for about " + hold +
                " before it passes them on: longer than the boot loader's answers may take "
                "(50 ms), so connecting to a box and upgrading it will fail.");
            text.verdict.push_back(latencyAdvice);
            break;
        case LineVerdict::kNoLoopback:
            text.verdict.push_back(
                "Nothing came back: is the loopback plug on? Join pins 2 and 3 of the DB-9 (or "
                "the adapter's TX and RX) and check again. If the plug is on, the adapter or its "
                "driver is faulty.");
            break;
        case LineVerdict::kBytesLost:
        case LineVerdict::kBytesChanged:
            text.verdict.push_back("Of " + std::to_string(f.bytesSent) + " bytes sent, " +
                                   FaultCounts(f) + ": the adapter or the lead is faulty.");
            text.verdict.push_back(
                "Check the plug and the lead's contacts, keep the lead away from mains cables, "
                "then try another lead, and another adapter.");
            break;
        case LineVerdict::kSettingsRefused:
            text.verdict.push_back("The adapter cannot take " + Settings(s) +
                                   ": choose the settings the box uses, or use another adapter.");
            break;
        case LineVerdict::kOpenFailed:
        // These two verdicts add no verdict lines.
        case LineVerdict::kCancelled:
            break;
    }
    return text;
}

std::vector<std::string> DescribeAdapterHold(const std::string& device, int latencyMs, int baud,
                                             int parity, const std::string& latencyAdvice) {
    constexpr int kHarmlessMs = 2;
    // A hold of 2 ms or less gives no lines at all.
    if (latencyMs <= kHarmlessMs) {
        return {};
    }
    const LineCost cost = EstimateLineCost(baud, parity, latencyMs);
    return {"The adapter on " + device + " holds received bytes for up to " +
                std::to_string(latencyMs) +
                " ms before it passes them on (its latency timer): an upgrade's transfers take "
                "about " +
                Number(cost.percentSlower, 0) + " % longer than with 1 ms.",
            latencyAdvice};
}

std::vector<std::string> DescribePortHold(int port, int baud, int parity) {
    for (const PortChoice& choice : ListPortChoices()) {
        // The first device listed under that COM number is used; with none listed, there are no
        // lines.
        if (choice.port == port) {
            return DescribeAdapterHold(choice.info.device, choice.info.latencyMs, baud, parity,
                                       SerialLatencyAdvice(choice.info.device));
        }
    }
    return {};
}
