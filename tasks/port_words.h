// The words both front ends use about serial ports: parity names, and what went wrong when a
// port could not be opened with what the user can do about it. They live here, below the
// wizard and the command line, so that both say the same.
#pragma once

#include <string>

// The parity code for "none", "odd", "even", "mark" or "space" in any case; -1 for any other
// text.
int ParseParityName(const std::string& name);
// The name of parity code `code`, or "?" for an unknown code.
const char* ParityName(int code);

// The port number that `word` names as a Windows user writes it: "5", "COM5" or "com5" (the
// letters in any case) for COM5. 0 when the word has that form but its number is outside
// 1..COM_PORT_HIGHEST (a leading zero, too); -1 when it is no port word (a device path, say).
int ParsePortWord(const std::string& word);

// Why the last ComOpen of port number `port` failed and what to do about it, as one line
// without a line break, in the system's words (SerialOpenFailureText); empty when the last open
// succeeded. `baud` and `parity` are the settings the open was given, named when the device
// refused them. Call it after the task that opened the port has reported.
std::string DescribeOpenFailure(int port, int baud, int parity);
// What the line to port number `port` did while the last task had it open, when that explains
// the task's failure better than its status text (the adapter was pulled out or is stuck, or
// its driver refuses a counterfeit chip), as one line without a line break; empty when the line
// gave no such sign. Call it after the task that had the port has reported.
std::string DescribeLineFault(int port);
