// What Windows says of one serial device, gathered by the port list (SetupAPI, the
// configuration manager and the device's registry key), and how the list describes it. The
// description is a pure function of the facts, so that a test can give it what real drivers
// report (a clone adapter that Windows could not start, a CDC device on Windows' own driver)
// where Wine reports nothing of the kind.
#pragma once

#include <string>
#include <vector>

#include "platform/serial_ports.h"

struct SerialDeviceFacts {
    std::string portName;      // "COM5"
    std::string friendlyName;  // "USB Serial Port (COM5)"
    std::string manufacturer;  // the driver's: "FTDI", or "Microsoft" for its CDC driver
    // The bus's own description of the device, as the device names itself ("STM32 Virtual
    // ComPort"); empty where there is none.
    std::string busDescription;
    // The instance ids of the device and its ancestors, nearest first:
    // "FTDIBUS\VID_0403+PID_6001+A1B2C3A\0000", "USB\VID_0403&PID_6001\A1B2C3".
    std::vector<std::string> instanceIds;
    // Where the USB device is plugged in, as its hub reports it ("Port_#0003.Hub_#0001");
    // empty when not known.
    std::string usbLocation;
    bool hasProblem = false;   // the configuration manager's DN_HAS_PROBLEM
    unsigned problemCode = 0;  // its problem number, as Device Manager's "Code 10"
    int latencyTimer = -1;     // the driver's LatencyTimer value in ms; -1 where it keeps none
};

// The port as the list gives it: the ids and serial number from the instance ids (a serial
// that Windows made up for a device without one holds an '&' and is not one), the adapter's
// own name where Windows' CDC driver would name only itself, the USB location for an adapter
// without a serial number, and why Windows cannot use the device.
SerialPortInfo DescribeSerialDevice(const SerialDeviceFacts& facts);

// Why the system cannot use a device with problem number `code`, in a technician's words.
std::string DeviceProblemText(unsigned code);
