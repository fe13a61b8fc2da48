// The program's command-line arguments as UTF-8, whatever the system's code page: a file name
// given on the command line reaches the program with every character it has.
#pragma once

#include <string>
#include <vector>

// The arguments after the program's name. `argc` and `argv` are main's: POSIX passes them as
// the terminal typed them (UTF-8); Windows takes the command line again in UTF-16, since
// main's arguments hold only what the ANSI code page can spell.
std::vector<std::string> PlatformArguments(int argc, char** argv);
