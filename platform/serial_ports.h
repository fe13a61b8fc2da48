// The serial ports that exist on this machine, each with the device name that opens it, a name
// that survives replugging where the system keeps one, and the adapter's vendor, product and
// serial number where it is a USB adapter. Nothing is opened: the system's lists of devices are
// only looked at. The POSIX and the Win32 backends say in their sources where they look.
#pragma once

#include <string>
#include <vector>

struct SerialPortInfo {
    std::string device;  // the name SerialDevice::Open takes
    // A name of the same device that survives replugging (it names the adapter, not the slot it
    // is plugged into); empty where the system keeps none.
    std::string byId;
    // The adapter in its own words (empty for a built-in port or where the adapter gives none).
    std::string vendor;   // "manufacturer", as "FTDI"
    std::string product;  // as "FT232R USB UART"
    std::string serial;   // as "A1B2C3"
    std::string usbId;    // vendor and product ids, as "0403:6001"; empty when not on USB
    // Where a USB adapter without a serial number is plugged in, so that a technician can tell
    // two alike apart ("Port_#0003.Hub_#0001"); empty where it has a serial or none is known.
    std::string location;
    // Why the system cannot use the device (Windows: a driver that could not start it); empty
    // when it can be used.
    std::string problem;
    // How long the adapter's driver holds received bytes before it passes them on, in ms (a USB
    // adapter's latency timer, where its driver keeps one the program can read); -1 when unknown.
    int latencyMs = -1;
};

// A stand-in for the system's lists of devices, for tests: two directories of a fake device tree
// that the POSIX backend reads in place of the system's (the kernel's device tree and the device
// directory). Empty fields are the system's own. The Win32 backend asks Windows alone.
struct SerialDiscoveryRoots {
    std::string deviceTree;       // the kernel's tree of devices and their attributes
    std::string deviceDirectory;  // the device nodes, with the stable names beside them
};

// Makes PlatformListSerialPorts look under `roots` from now on (for tests); empty roots are the
// system's. Call it before any thread lists ports.
void PlatformSetSerialDiscoveryRoots(const SerialDiscoveryRoots& roots);

// The serial ports that exist, in the order the user expects to see them: USB adapters first,
// then the built-in ports, each kind in the order of its number. A built-in port's name with no
// UART behind it is left out, as is a name whose device is missing.
std::vector<SerialPortInfo> PlatformListSerialPorts();
