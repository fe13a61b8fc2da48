// A small device tree on disk for port discovery: a sysfs root with /class/tty entries and a
// device directory with their nodes and /serial/by-id/ links, removed again at the end.
#pragma once

#include <string>

#include "platform/serial_ports.h"

class FakeDeviceTree {
  public:
    FakeDeviceTree();
    ~FakeDeviceTree();
    FakeDeviceTree(const FakeDeviceTree&) = delete;
    FakeDeviceTree& operator=(const FakeDeviceTree&) = delete;

    bool ok() const { return !m_root.empty(); }
    SerialDiscoveryRoots Roots() const;
    std::string DevPath(const std::string& name) const;

    // A USB adapter at bus path `usbPath` (as "1-1") with these attributes (an empty one is
    // left out), whose interface carries the terminal `tty` (ttyUSB* or ttyACM*).
    void AddUsb(const std::string& tty, const std::string& usbPath, const std::string& vendorId,
                const std::string& productId, const std::string& manufacturer,
                const std::string& product, const std::string& serial);
    // A built-in port with serial-core port type `type` (0: no UART behind it).
    void AddBuiltIn(const std::string& tty, int type);
    // A /dev/serial/by-id/ link named `name` to the node of `tty`.
    void AddById(const std::string& name, const std::string& tty);
    // A terminal known to sysfs whose device node is missing.
    void AddWithoutNode(const std::string& tty);

  private:
    void AddClassEntry(const std::string& tty, const std::string& deviceDir);
    void Write(const std::string& path, const std::string& text) const;
    std::string m_root;
};
