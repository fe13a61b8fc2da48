// The serial devices that exist, as both front ends offer them: each with the COM number that
// stands for it and a description of its adapter; and a COM number for a device that has none,
// kept in the settings file's section "Ports".
#pragma once

#include <string>
#include <vector>

#include "platform/serial_ports.h"

struct PortChoice {
    int port = 0;  // the COM number that stands for the device; 0 when none does
    SerialPortInfo info;
};

// The devices that exist (PlatformListSerialPorts), each with the lowest COM number (up to
// COM_PORT_HIGHEST) that stands for it: one whose device name (ComDeviceName) names the device
// (PlatformSerialNameIs: its device name, its stable name, or the fixed table's name for it).
std::vector<PortChoice> ListPortChoices();

// The adapter in words: "FTDI FT232R USB UART, serial A1B2C3 (0403:6001)" for a USB adapter
// (the parts it gives; where it has no serial number, where it is plugged in: "CH340, at
// Port_#0003.Hub_#0001 (1a86:7523)"), "built-in serial port" for a port not on USB; followed by
// "; not usable: " and the reason when the system cannot use the device.
std::string DescribeAdapter(const SerialPortInfo& info);

// The name to keep for a device: its stable name, which survives replugging, else its device.
std::string StablePath(const SerialPortInfo& info);

// Gives `path` a COM number of its own: the lowest one that the settings file's section
// "Ports" does not name, that no earlier call took, and whose device (ComDeviceName) is none of
// `existing`. Makes the number stand for `path` (ComSetDeviceName) and has SaveConfig write it
// into section "Ports". Returns the number, or 0 when every number is taken.
int AssignPortNumber(const std::string& path, const std::vector<PortChoice>& existing);
