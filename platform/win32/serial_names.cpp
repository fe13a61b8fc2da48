// Windows' names: COMn is the port of that name; CreateFileW needs it as \\.\COMn (COM10 and
// above have no other name), which the device adds itself.
#include <cctype>

#include "platform/serial_names.h"

namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";

// "COM5" for "COM5", "com5" or "\\.\COM5", upper case.
std::string PlainName(const std::string& name) {
    std::string plain = name.compare(0, 4, kDevicePrefix) == 0 ? name.substr(4) : name;
    for (char& c : plain)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return plain;
}

}  // namespace

std::string PlatformDefaultSerialDevice(int port, int maxPort) {
    if (port < 1 || port > maxPort)
        return {};
    return "COM" + std::to_string(port);
}

bool PlatformSerialNameIs(const std::string& name, const SerialPortInfo& info) {
    if (name.empty())
        return false;
    const std::string plain = PlainName(name);
    return plain == PlainName(info.device) || (!info.byId.empty() && plain == PlainName(info.byId));
}
