// The wire trace as the tests read it: a collector for UpgSetTraceCallback and a reader that
// splits the lines into the bytes of the hex columns and the decoded lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Starts collecting the trace (from an empty list); StopTrace ends it.
void StartTrace();
void StopTrace();
// The lines collected so far.
const std::vector<std::string>& TraceLines();

struct Trace {
    std::vector<uint8_t> toStb, fromStb;  // the bytes of the hex columns
    std::vector<std::string> decoded;     // "> packet header: ..." and the like, in order
};

// Reads the collected lines; a line that does not begin with a time stamp fails the test.
Trace ReadTrace();
// The decoded lines of one direction ('>' or '<') that begin with `kind` (such as "echo: "),
// without the direction and the kind.
std::vector<std::string> Decoded(const Trace& trace, char direction, const std::string& kind);
