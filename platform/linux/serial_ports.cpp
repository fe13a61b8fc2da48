// Discovery on Linux: ttyUSB* (USB-serial adapters), ttyACM* (USB CDC-ACM devices) and ttyS*
// (built-in ports), with the stable names of /dev/serial/by-id/. Through sysfs:
// /sys/class/tty/<name> for each terminal the kernel has, its "device" link into the device tree
// (where a USB adapter's attributes sit a few levels up), and the "type" attribute of serial-core
// ports, 0 when no UART answered at that address.
#include "platform/serial_ports.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::mutex g_rootsMutex;
SerialDiscoveryRoots g_roots;

// How many directory levels above the tty's device the USB device (with idVendor) may sit:
// interface, then device, for both ttyUSB and ttyACM.
constexpr int kUsbSearchDepth = 4;

struct Family {
    const char* prefix;
    bool needsUart;
};
constexpr Family kFamilies[] = {{"ttyUSB", false}, {"ttyACM", false}, {"ttyS", true}};

// The first line of a sysfs attribute, without its line break; empty when there is none.
std::string ReadAttribute(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

// The number after the family's prefix, or -1 when the name is not prefix + digits.
long NumberAfter(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return -1;
    }
    long number = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || number > 1000000) {
            return -1;
        }
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

void ReadUsbAttributes(const fs::path& ttyDir, SerialPortInfo* info) {
    std::error_code error;
    fs::path dir = fs::canonical(ttyDir / "device", error);
    if (error) {
        return;
    }
    for (int level = 0; level < kUsbSearchDepth && !dir.empty(); ++level) {
        if (fs::exists(dir / "idVendor", error)) {
            info->vendor = ReadAttribute(dir / "manufacturer");
            info->product = ReadAttribute(dir / "product");
            info->serial = ReadAttribute(dir / "serial");
            info->usbId = ReadAttribute(dir / "idVendor") + ":" + ReadAttribute(dir / "idProduct");
            return;
        }
        if (dir == dir.parent_path()) {
            break;
        }
        dir = dir.parent_path();
    }
}

// Which device each /dev/serial/by-id/ link names, by the device's file name.
void AttachByIdNames(const fs::path& deviceDirectory, std::vector<SerialPortInfo>* ports) {
    std::error_code error;
    const fs::path byIdDir = deviceDirectory / "serial" / "by-id";
    fs::directory_iterator it(byIdDir, error);
    std::vector<fs::path> links;
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        links.push_back(it->path());
    }
    std::sort(links.begin(), links.end());
    for (const fs::path& link : links) {
        const fs::path target = fs::read_symlink(link, error);
        if (error) {
            error.clear();
            continue;
        }
        const std::string name = target.filename().string();
        for (SerialPortInfo& port : *ports) {
            if (port.byId.empty() && fs::path(port.device).filename() == name) {
                port.byId = link.string();
            }
        }
    }
}

}  // namespace

void PlatformSetSerialDiscoveryRoots(const SerialDiscoveryRoots& roots) {
    std::lock_guard<std::mutex> lock(g_rootsMutex);
    g_roots = roots;
}

std::vector<SerialPortInfo> PlatformListSerialPorts() {
    SerialDiscoveryRoots roots;
    {
        std::lock_guard<std::mutex> lock(g_rootsMutex);
        roots = g_roots;
    }
    if (roots.deviceTree.empty()) {
        roots.deviceTree = "/sys";
    }
    if (roots.deviceDirectory.empty()) {
        roots.deviceDirectory = "/dev";
    }
    const fs::path classDir = fs::path(roots.deviceTree) / "class" / "tty";
    std::error_code error;
    std::vector<std::string> names;
    fs::directory_iterator it(classDir, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::vector<SerialPortInfo> ports;
    for (const Family& family : kFamilies) {
        std::vector<std::pair<long, std::string>> found;
        for (const std::string& name : names) {
            const long number = NumberAfter(name, family.prefix);
            if (number >= 0) {
                found.emplace_back(number, name);
            }
        }
        std::sort(found.begin(), found.end());
        for (const auto& [number, name] : found) {
            const fs::path ttyDir = classDir / name;
            // A built-in port's name exists whether or not a UART answers at its address.
            if (family.needsUart) {
                const std::string type = ReadAttribute(ttyDir / "type");
                if (type.empty() || type == "0") {
                    continue;
                }
            }
            const fs::path node = fs::path(roots.deviceDirectory) / name;
            if (!fs::exists(node, error)) {
                error.clear();
                continue;
            }
            SerialPortInfo info;
            info.device = node.string();
            ReadUsbAttributes(ttyDir, &info);
            ports.push_back(std::move(info));
        }
    }
    AttachByIdNames(roots.deviceDirectory, &ports);
    return ports;
}
