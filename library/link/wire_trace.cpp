// Trace lines look like this ("seconds.milliseconds since the trace began", ">" to the STB, "<"
// from it; at most 16 bytes a line as they passed the port, then, indented, what those bytes
// are):
//
//      0.012 > 48 45 41 44 00 00 00 00 00 01 00 00 00 00 08 8E 2B 1C 0F  HEAD...........+..
//      0.012 >   packet header: command, serial 1, retry 0, length 8
//      0.140 < 76 65 72 73 69 6F 6E 20 2D 72 0D 00 24 01 10 00  version -r..$...
//      0.141 <   echo: "version -r"
//
// The bytes are not guessed at: the code that drives each exchange announces what comes next
// (TraceExpect), and each direction's decoder frames its bytes by that phase: packets (header,
// command, status, packet number), the handshake's line and banner, legacy command lines and
// their echoes, one-byte answers, the version reply, transfer blocks, burn reports, dump
// lengths, headers, blocks and answers. The tool's bytes are named as they are written; the
// STB's as the library takes them, which may be well after they came (a read takes what is
// waiting), so that the phase in force is the one they belong to. Bytes thrown away unread are
// counted, and an item that stops halfway is named as cut short.
#include "library/link/wire_trace.h"

#include <cstdio>
#include <vector>

#include "library/link/trace_decoder.h"
#include "platform/clock.h"

UpgTraceFn g_traceFn = nullptr;

namespace {

constexpr int kBytesPerLine = 16;

uint32_t g_traceStartMs = 0;
std::string g_banner;  // the banner last sent, which the STB's answer is named against
TraceDecoder g_toStb(true, &g_banner);
TraceDecoder g_fromStb(false, &g_banner);

std::string Stamp(char direction) {
    const uint32_t ms = PlatformTicksSince(g_traceStartMs);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%6u.%03u %c ", ms / 1000, ms % 1000, direction);
    return stamp;
}

void EmitDecoded(bool toStb, const TraceLines& lines) {
    if (lines.empty())
        return;
    const std::string stamp = Stamp(toStb ? '>' : '<');
    for (const std::string& line : lines) {
        g_traceFn((stamp + "  " + line).c_str());
    }
}

}  // namespace

void UpgSetTraceCallback(UpgTraceFn fn) {
    Crc32InitTable();  // the decoders check CRCs
    g_banner.clear();
    g_toStb = TraceDecoder(true, &g_banner);
    g_fromStb = TraceDecoder(false, &g_banner);
    g_traceStartMs = PlatformTickCount();
    g_traceFn = fn;
}

void TraceSetPhase(TracePhase phase, uint32_t size) {
    TraceLines toStb;
    TraceLines fromStb;
    g_toStb.SetPhase(phase, size, &toStb);
    g_fromStb.SetPhase(phase, size, &fromStb);
    EmitDecoded(true, toStb);
    EmitDecoded(false, fromStb);
}

void TraceBytes(bool toStb, const unsigned char* data, int count) {
    const std::string stamp = Stamp(toStb ? '>' : '<');
    TraceLines decoded;
    for (int start = 0; start < count; start += kBytesPerLine) {
        const int n = count - start < kBytesPerLine ? count - start : kBytesPerLine;
        std::string hex;
        char pair[4];
        for (int i = 0; i < kBytesPerLine; ++i) {
            if (i < n) {
                std::snprintf(pair, sizeof pair, "%02X ", data[start + i]);
                hex += pair;
            } else {
                hex += "   ";
            }
        }
        g_traceFn(
            (stamp + hex + " " + TracePrintable(data + start, static_cast<size_t>(n))).c_str());
        // The STB's bytes are named when the library takes them (TraceTaken).
        for (int i = 0; toStb && i < n; ++i) {
            g_toStb.Feed(data[start + i], &decoded);
        }
    }
    EmitDecoded(toStb, decoded);
}

void TraceTaken(const unsigned char* data, size_t count) {
    TraceLines decoded;
    for (size_t i = 0; i < count; ++i) {
        g_fromStb.Feed(data[i], &decoded);
    }
    EmitDecoded(false, decoded);
}

void TraceDropped(size_t count) {
    TraceLines decoded;
    g_fromStb.Dropped(count, &decoded);
    EmitDecoded(false, decoded);
}

void TraceNote(const std::string& text) {
    const uint32_t ms = PlatformTicksSince(g_traceStartMs);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%6u.%03u   ", ms / 1000, ms % 1000);
    g_traceFn((stamp + text).c_str());
}
