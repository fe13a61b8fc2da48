// The wire trace behind UpgSetTraceCallback: the serial port hands it every byte it writes or
// reads and what happens to the line; it formats them into lines for the callback. Internal to
// the library.
#pragma once

#include <string>

#include "library/link/upgrade.h"

// The trace's receiver; null (the default) while no trace is wanted. Written by
// UpgSetTraceCallback while no task runs, read by the worker.
extern UpgTraceFn g_traceFn;

// Bytes that went to the STB (`toStb`) or came from it. Call only when g_traceFn is set.
void TraceBytes(bool toStb, const unsigned char* data, int count);
// An event on the line (open, close, purge), as a line of its own. Call only when g_traceFn
// is set.
void TraceNote(const std::string& text);
