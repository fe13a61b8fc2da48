/*
 * Builds a throwaway tree under the platform's temporary directory that imitates sysfs and /dev
 * for serial port discovery, and deletes it in the destructor. The constructor makes a unique root
 * holding sys/class/tty and dev/serial/by-id. Each Add method then adds a class entry whose
 * relative device link points into sys/devices, plus attribute files and /dev nodes as needed.
 * Filesystem errors go into error codes and are ignored.
 */
#include "tests/support/fake_device_tree.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/paths.h"

namespace fs = std::filesystem;

FakeDeviceTree::FakeDeviceTree() {
    std::string pattern = PlatformTempDirectory() + "/fake-device-tree-XXXXXX";
    // mkdtemp fills in the XXXXXX of the buffer in place; on failure m_root stays empty, ok() is
    // false and the destructor deletes nothing.
    if (mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    m_root = pattern;
    std::error_code error;
    fs::create_directories(m_root + "/sys/class/tty", error);
    fs::create_directories(m_root + "/dev/serial/by-id", error);
}

FakeDeviceTree::~FakeDeviceTree() {
    std::error_code error;
    if (!m_root.empty()) {
        fs::remove_all(m_root, error);
    }
}

SerialDiscoveryRoots FakeDeviceTree::Roots() const {
    return SerialDiscoveryRoots{m_root + "/sys", m_root + "/dev"};
}

std::string FakeDeviceTree::DevPath(const std::string& name) const {
    return m_root + "/dev/" + name;
}

void FakeDeviceTree::Write(const std::string& path, const std::string& text) const {
    // Each file gets a trailing newline, so an empty text gives a one-byte file.
    std::ofstream(path) << text << "\n";
}

void FakeDeviceTree::AddClassEntry(const std::string& tty, const std::string& deviceDir) {
    std::error_code error;
    const std::string entry = m_root + "/sys/class/tty/" + tty;
    fs::create_directories(entry, error);
    fs::create_directories(deviceDir, error);
    // sysfs links are relative; so are these.
    fs::create_directory_symlink(fs::relative(deviceDir, entry), entry + "/device", error);
}

void FakeDeviceTree::AddUsb(const std::string& tty, const std::string& usbPath,
                            const std::string& vendorId, const std::string& productId,
                            const std::string& manufacturer, const std::string& product,
                            const std::string& serial) {
    // With usbPath "1-1", the interface is .../usb1/1-1/1-1:1.0, and the id and text attributes
    // sit on the device one level above it.
    const std::string usb = m_root + "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + usbPath;
    const std::string interface = usb + "/" + usbPath + ":1.0";
    // ttyUSB sits one level below its interface, ttyACM's device is the interface itself.
    AddClassEntry(tty, tty.rfind("ttyUSB", 0) == 0 ? interface + "/" + tty : interface);
    Write(usb + "/idVendor", vendorId);
    Write(usb + "/idProduct", productId);
    const std::pair<const char*, const std::string*> texts[] = {
        {"manufacturer", &manufacturer}, {"product", &product}, {"serial", &serial}};
    for (const auto& [name, value] : texts) {
        if (!value->empty()) {
            Write(usb + "/" + name, *value);
        }
    }
    Write(DevPath(tty), "");
}

void FakeDeviceTree::AddBuiltIn(const std::string& tty, int type) {
    AddClassEntry(tty, m_root + "/sys/devices/platform/serial8250/tty/" + tty);
    Write(m_root + "/sys/class/tty/" + tty + "/type", std::to_string(type));
    Write(DevPath(tty), "");
}

void FakeDeviceTree::AddById(const std::string& name, const std::string& tty) {
    std::error_code error;
    // From dev/serial/by-id, ../../ttyUSB0 resolves to dev/ttyUSB0.
    fs::create_symlink("../../" + tty, m_root + "/dev/serial/by-id/" + name, error);
}

void FakeDeviceTree::AddWithoutNode(const std::string& tty) {
    AddClassEntry(tty, m_root + "/sys/devices/virtual/tty/" + tty);
}
