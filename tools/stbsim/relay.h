// The paced relay: two pseudo-terminals joined by a paced line, with the hardware model on the
// way towards the first. It prints the two slave paths (the tool's first) and serves until
// *stop becomes non-zero or a line fails.
#pragma once

#include <csignal>

#include "tools/stbsim/line_model.h"

namespace stbsim {

// Returns the program's exit status.
int RunRelay(const LineModel& towardsTool, const volatile sig_atomic_t* stop);

}  // namespace stbsim
