// The wire trace (UpgSetTraceCallback) written to a file, for both front ends: the command
// line's --trace FILE and the wizard's settings key "TraceFile".
#pragma once

#include <string>

// The settings key (section "Config", read only) that names the wizard's trace file; empty or
// missing: no trace.
inline constexpr const char* kTraceFileKey = "TraceFile";

// Starts writing the trace into the file at `path` (created or emptied), or to standard error
// for "-". False with *error saying why when the file cannot be created; no trace then. A trace
// already running is ended first. Call it while no task runs.
bool StartWireTraceFile(const std::string& path, std::string* error);
// Ends the trace and closes its file; nothing when none runs.
void StopWireTraceFile();
