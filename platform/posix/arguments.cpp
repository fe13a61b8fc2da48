/*
 * Turns the command line into the arguments after the program's name.
 */
#include "platform/arguments.h"

std::vector<std::string> PlatformArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}
