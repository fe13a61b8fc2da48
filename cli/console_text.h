// What upgrade-cli prints: the tasks' status and log texts, each on lines of its own, and the
// STB's description for "info". Pure text functions, so that they can be tested apart from
// the terminal.
//
// The tasks' texts are 8-bit in the Windows-1252 code page and carry Windows line breaks; texts
// from the STB (chunk names, versions) may hold any byte. Everything printed passes through
// TerminalText, so that a hostile chunk name cannot move the cursor or change the terminal.
#pragma once

#include <string>
#include <string_view>

#include <vector>

#include "library/link/upgrade.h"
#include "tasks/log_lines.h"
#include "tasks/port_list.h"

// `text` made safe and readable on a UTF-8 terminal: made UTF-8 as ProgramTextToUtf8 does
// (valid UTF-8 as it is, any other byte as Windows-1252: 0xB4 is the acute accent of
// "can\xB4t"); CR LF becomes LF; every other control character (a lone CR, the C1 controls
// U+0080 to U+009F too) becomes "\xNN".
std::string TerminalText(std::string_view text);

// A message line for a console of `width` columns: broken at spaces into lines of at most
// `width` columns (a word longer than that stands alone), each after the first indented by
// `indent` spaces; with its final line break. A width of 0 leaves the line whole.
std::string FitMessage(const std::string& line, size_t width, size_t indent);

// `text` without the line breaks (CR, LF) at its ends.
std::string_view TrimLineBreaks(std::string_view text);

// Lays out the tasks' status and log texts for a terminal or a file as lines (tasks/log_lines.h):
// status texts on lines of their own, the library's progress marks on the line of their warning
// or retry, no empty line; a text of nothing but line breaks prints nothing. The texts
// themselves pass through TerminalText (a lone CR inside one shows as "\x0D"). Each call returns
// what to write; a line the library's marks may continue is left open.
class LogText {
  public:
    // A status text of a task (WM_TASK_STATUS): a line of its own.
    std::string Status(std::string_view text) { return TerminalText(m_lines.Line(text)); }
    // A log text of a task or the library (WM_TASK_LOG): the library's marks continue the line
    // of their warning or retry (tasks/log_lines.h).
    std::string Log(std::string_view text) { return TerminalText(m_lines.Log(text)); }
    // A line of the program's own (a result text, a refusal message).
    std::string Line(std::string_view text) { return TerminalText(m_lines.Line(text)); }
    // Ends a line still open: "\n", or "" when none is.
    std::string End() { return m_lines.End(); }

  private:
    LogLines m_lines;
};

// The flash size in bytes and, when whole, in KiB or MiB; "unknown" for 0.
std::string FormatFlashSize(uint32_t bytes);
// The chunk table: a heading line and one line per chunk (index, id, name, version, length,
// next, CRC, masked), each ending in a line break.
std::string FormatChunkTable(const ChunkTable& table);
// The whole "info" report: title, boot loader version, flash size, chunk table and (edition
// 2.0.1) the firmware-family message.
std::string FormatInfo(const ChunkTable& table, int protocolVersion, const char* bootVersion);

// The "ports" report, in the front ends' order (OrderPortChoices): one line per device that
// exists (its COM number or "-", the device, the
// adapter), its by-id name on a line of its own, and a closing hint when a device has no COM
// number; a line saying so when there is none.
std::string FormatPortList(const std::vector<PortChoice>& choices);
