// How the port list describes a device from what Windows says of it. Plain C++: no system call.
#include "platform/win32/serial_port_facts.h"

#include <cctype>

namespace {

constexpr unsigned kFailedStart = 10;  // "This device cannot start. (Code 10)"
constexpr unsigned kDisabled = 22;
constexpr unsigned kNoDriver = 28;

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Four hexadecimal digits after `tag` ("VID_") in `id`, in lower case; empty when missing.
std::string HexAfter(const std::string& id, const char* tag) {
    const std::string upper = Upper(id);
    const size_t at = upper.find(tag);
    if (at == std::string::npos || at + 8 > upper.size())
        return {};
    std::string digits;
    for (size_t i = at + 4; i < at + 8; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(upper[i])))
            return {};
        digits += static_cast<char>(std::tolower(static_cast<unsigned char>(upper[i])));
    }
    return digits;
}

// The USB ids and serial number from the instance ids: the USB device itself is
// "USB\VID_xxxx&PID_xxxx\<serial>"; a serial that Windows made up for a device without one holds
// an '&'; an interface of a composite device ("&MI_00") is not the device.
void ReadUsbIds(const std::vector<std::string>& ids, SerialPortInfo* info) {
    for (const std::string& id : ids) {
        const std::string vid = HexAfter(id, "VID_"), pid = HexAfter(id, "PID_");
        if (!vid.empty() && !pid.empty() && info->usbId.empty())
            info->usbId = vid + ":" + pid;
        if (!vid.empty() && Upper(id).compare(0, 4, "USB\\") == 0 &&
            Upper(id).find("&MI_") == std::string::npos) {
            const std::string last = id.substr(id.rfind('\\') + 1);
            if (last.find('&') == std::string::npos)
                info->serial = last;
            return;
        }
    }
}

}  // namespace

std::string DeviceProblemText(unsigned code) {
    const std::string tag = " (Device Manager: Code " + std::to_string(code) + ")";
    switch (code) {
        case kFailedStart:
            return "Windows could not start it" + tag +
                   ": its driver does not work with this adapter; a clone adapter may need an "
                   "older driver or another adapter";
        case kDisabled:
            return "it is disabled" + tag + ": enable it in Device Manager";
        case kNoDriver:
            return "its driver is not installed" + tag;
        default:
            return "Windows reports a problem with it" + tag;
    }
}

SerialPortInfo DescribeSerialDevice(const SerialDeviceFacts& facts) {
    SerialPortInfo info;
    info.device = facts.portName;
    info.vendor = facts.manufacturer;
    std::string product = facts.friendlyName;
    const std::string suffix = " (" + facts.portName + ")";  // "USB Serial Port (COM3)"
    if (product.size() > suffix.size() &&
        product.compare(product.size() - suffix.size(), suffix.size(), suffix) == 0)
        product.resize(product.size() - suffix.size());
    info.product = product;
    ReadUsbIds(facts.instanceIds, &info);
    if (info.usbId.empty()) {
        info.vendor.clear();  // a built-in port is described as one, not by its driver
        info.product.clear();
    } else if (Upper(info.vendor) == "MICROSOFT" && !facts.busDescription.empty()) {
        // Windows' own CDC driver names itself ("Microsoft", "USB Serial Device"): the device's
        // own name says which it is.
        info.vendor.clear();
        info.product = facts.busDescription;
    }
    if (!info.usbId.empty() && info.serial.empty())
        info.location = facts.usbLocation;
    if (facts.hasProblem)
        info.problem = DeviceProblemText(facts.problemCode);
    info.latencyMs = facts.latencyTimer;
    return info;
}
