// One run of upgrade-cli: read the command line and the settings, register the command line as
// the main window, run the connect task and then the upgrade or dump task, and print what the
// wizard would show.
#pragma once

#include <string>
#include <vector>

#include "cli/exit_status.h"

// Runs the program for the arguments after its name and returns the exit status. Must be
// called on the main thread before any other thread exists (it takes over the user's cancel).
int RunCli(const std::vector<std::string>& args);
