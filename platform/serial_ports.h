// The serial devices that exist on this machine: USB-serial adapters (ttyUSB*), USB CDC-ACM
// devices (ttyACM*) and the built-in ports (ttyS*) that have a UART behind them, with the
// stable names of /dev/serial/by-id/ and the adapter's vendor, product and serial number.
// Nothing is opened: the device tree and the system's device directory are only looked at.
#pragma once

#include <string>
#include <vector>

struct SerialPortInfo {
    std::string device;  // the device node, as "/dev/ttyUSB0"
    std::string byId;    // its name under /dev/serial/by-id/, which survives replugging; or empty
    // The USB adapter's own words (empty for a built-in port or where the adapter gives none).
    std::string vendor;   // "manufacturer", as "FTDI"
    std::string product;  // as "FT232R USB UART"
    std::string serial;   // as "A1B2C3"
    std::string usbId;    // vendor and product ids, as "0403:6001"; empty when not on USB
};

// Where discovery looks: the kernel's device tree and the device directory. Tests point them
// at a fake tree.
struct SerialDiscoveryRoots {
    std::string sysRoot = "/sys";
    std::string devRoot = "/dev";
};

// Makes PlatformListSerialPorts look under `roots` from now on (for tests); the default roots
// are the system's. Call it before any thread lists ports.
void PlatformSetSerialDiscoveryRoots(const SerialDiscoveryRoots& roots);

// The serial devices that exist, ttyUSB* first, then ttyACM*, then ttyS*, each in the order of
// its number. A ttyS* whose port type is unknown (no UART behind the name) is left out, as is a
// name whose device node is missing. Device paths are given under the device root.
std::vector<SerialPortInfo> PlatformListSerialPorts();
