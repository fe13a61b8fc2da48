// Linux's names: COM1..COM8 stand for /dev/ttyUSB0..7 (USB adapters), COM9..COM16 for
// /dev/ttyACM0..7 (USB CDC-ACM devices) and COM17..COM32 for /dev/ttyS0..15 (built-in ports).
#include "platform/serial_names.h"

#include <string>

namespace {

// The file name of a device path: "ttyUSB0" for "/dev/ttyUSB0".
std::string NodeName(const std::string& device) {
    const size_t slash = device.rfind('/');
    return slash == std::string::npos ? device : device.substr(slash + 1);
}

}  // namespace

std::string PlatformDefaultSerialDevice(int port, int maxPort) {
    if (port < 1 || port > maxPort)
        return {};
    if (port <= 8)
        return "/dev/ttyUSB" + std::to_string(port - 1);
    if (port <= 16)
        return "/dev/ttyACM" + std::to_string(port - 9);
    if (port <= 32)
        return "/dev/ttyS" + std::to_string(port - 17);
    return {};
}

bool PlatformSerialNameIs(const std::string& name, const SerialPortInfo& info) {
    if (name.empty()) {
        return false;
    }
    // The default table names the device in the system's device directory, also when the list
    // was read from another one (a test's fake tree).
    return name == info.device || (!info.byId.empty() && name == info.byId) ||
           name == "/dev/" + NodeName(info.device);
}
