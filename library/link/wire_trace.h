// The wire trace behind UpgSetTraceCallback: the serial port hands it every byte it writes or
// reads and what happens to the line; the code that drives each exchange tells it what comes
// next (TraceExpect); it formats both into lines for the callback. Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "library/link/upgrade.h"

// The trace's receiver; null (the default) while no trace is wanted. Written by
// UpgSetTraceCallback while no task runs, read by the worker.
extern UpgTraceFn g_traceFn;

// What the exchange under way puts on the line next, each way ("tool" is what goes to the STB,
// "STB" what the library takes from it). `size` is the byte count where a phase names one.
enum class TracePhase {
    kNone,          // nothing announced yet
    kPackets,       // packets both ways (protocol 3.0 and above)
    kHandshake,     // tool: the comtest line; STB: its echo
    kLineDrop,      // tool: a lone carriage return that drops a partial line
    kBanner,        // tool: the banner of `size` bytes; STB: the banner answered
    kCommandLine,   // tool: a legacy command line; STB: its echo
    kAnswer,        // one-byte answers, either way
    kVersionReply,  // STB: [version marker] table length, chunk table, its CRC
    kDataBlock,     // tool: a transfer block of `size` bytes and its CRC; STB: the answer byte
    kBurnReports,   // STB: the legacy burn's reports ("B" progress, "F", "E")
    kDumpLength,    // STB: the length or total of a legacy dump
    kDumpData,      // STB: the whole dump's `size` bytes and their CRC
    kDumpHeader,    // tool: header request "H" or "G"; STB: block header of `size` bytes
    kDumpBlock,     // STB: a block body of `size` bytes or its blank form; tool: block answer
};

// Tells the trace that `phase` comes next on the line. Costs one pointer test without a trace.
void TraceSetPhase(TracePhase phase, uint32_t size);
inline void TraceExpect(TracePhase phase, uint32_t size = 0) {
    if (g_traceFn != nullptr)
        TraceSetPhase(phase, size);
}

// Bytes that went to the STB (`toStb`) or came from it, as they passed the port. Call only when
// g_traceFn is set.
void TraceBytes(bool toStb, const unsigned char* data, int count);
// Bytes from the STB that the library took, in order; the trace names them by the phase in
// force when they were taken. Call only when g_traceFn is set.
void TraceTaken(const unsigned char* data, size_t count);
// Bytes from the STB that came but were thrown away unread (a purge, the close). Call only when
// g_traceFn is set.
void TraceDropped(size_t count);
// An event on the line (open, close, purge), as a line of its own. Call only when g_traceFn
// is set.
void TraceNote(const std::string& text);
