// What a serial line takes on Linux alone, for the POSIX serial device: any baud rate through
// termios2, and the driver's low-latency mode. Internal to the platform's Linux backend; `fd` is
// an open terminal device.
#pragma once

#include "platform/serial_device.h"

// Sets the line raw, 8 data bits, `settings`' parity and stop bits and its baud rate, passed to
// the driver unchanged (termios2 with BOTHER), with reads that return what is there. False with
// errno set when the driver refuses them, or EINVAL for a parity code or rate no line takes.
bool LinuxApplyLineSettings(int fd, const SerialLineSettings& settings);

// Asks the driver to hand received bytes on with the least delay it can (a USB adapter's driver
// shortens the adapter's latency timer, 16 ms by default, to 1 ms). True when the driver switched
// it on for us; a driver that has no such mode or refuses it (a pseudo-terminal) is used as it is.
bool LinuxSetLowLatency(int fd);
// Switches the driver's low-latency mode off again.
void LinuxClearLowLatency(int fd);
