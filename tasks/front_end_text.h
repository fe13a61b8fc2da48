// The texts both front ends show in the same words: the title with the STB's protocol version,
// the result of a run, the port list's order and row names, and the tasks' 8-bit texts made
// into UTF-8 for display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/port_list.h"

// The title's banner of this edition.
const char* TitleBanner();
// The title after a connect: the banner followed by " Protocol version: %d.%d" (major in bits 4
// to 7, minor in bits 0 to 3); the banner alone for version 0.
std::string TitleText(unsigned protocolVersion);

// The result of a run: "Upgrade " (operation 0) or "Dump " followed by "Success!" or "Error".
std::string ResultText(int operation, bool failed);

// A text of the tasks, the library, the STB or the settings as UTF-8: a valid UTF-8 sequence
// stays as it is (a file name the user chose); any other byte is read as Windows-1252, the code
// page of the program's own texts (0xB4 is the accent of "can\xB4t"), whose five unassigned
// bytes stand for the control characters of the same number. Overlong forms, surrogates and cut
// sequences are no UTF-8. Control characters are kept; line breaks are not touched.
std::string ProgramTextToUtf8(std::string_view text);
// The two readings that ProgramTextToUtf8 chooses between, for whoever must spell the result
// otherwise (the JSON writer's \u escapes): the length of the valid UTF-8 sequence at `text[i]`
// (2 to 4) with its code point in *codePoint (when not null), or 0 when the bytes there are no
// such sequence; and a byte's code point in Windows-1252.
size_t Utf8SequenceAt(std::string_view text, size_t i, uint32_t* codePoint);
uint32_t Windows1252CodePoint(unsigned char c);
// ProgramTextToUtf8 with the tasks' line breaks ("\r\n", or a lone "\r") made "\n".
std::string DisplayText(std::string_view text);

// The devices in the order the front ends offer them: those a COM number stands for by that
// number, then those without one in the order they were found.
std::vector<PortChoice> OrderPortChoices(std::vector<PortChoice> choices);
// "COM<n>" for a COM number.
std::string PortName(int port);
// The short name of a device in a list: "COM<n>" when a number stands for it, else the last
// part of its device name ("ttyUSB3").
std::string PortRowName(const PortChoice& choice);
