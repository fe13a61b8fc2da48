// What a user can do about a serial adapter that holds received bytes before it passes them on
// (a USB adapter's latency timer, 16 ms by default on the most common ones), in this system's
// words.
#pragma once

#include <string>

// One or more sentences without a line break, for the adapter of `device` (the name the port
// stands for: "COM5", "/dev/ttyUSB0").
std::string SerialLatencyAdvice(const std::string& device);
