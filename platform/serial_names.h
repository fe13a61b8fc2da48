// The names of serial devices: which device a COM number stands for when nothing else is said,
// and whether a name the user or the settings file gave names a device of the port list.
#pragma once

#include <string>

#include "platform/serial_ports.h"

// The device that COM number `port` stands for by default on this system; empty for a number
// outside 1..`maxPort`.
std::string PlatformDefaultSerialDevice(int port, int maxPort);

// Whether `name` (a device name as ComDeviceName gives it) names the port `info`: its device,
// its stable name, or the name the default table gives that device.
bool PlatformSerialNameIs(const std::string& name, const SerialPortInfo& info);
