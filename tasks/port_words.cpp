#include "tasks/port_words.h"

#include <cctype>
#include <cstring>

#include "library/link/upgrade.h"

namespace {

struct ParityEntry {
    const char* name;
    int code;
};
constexpr ParityEntry kParities[] = {
    {"none", COM_PARITY_NONE}, {"odd", COM_PARITY_ODD},     {"even", COM_PARITY_EVEN},
    {"mark", COM_PARITY_MARK}, {"space", COM_PARITY_SPACE},
};

}  // namespace

int ParseParityName(const std::string& name) {
    std::string lower;
    for (char c : name) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const ParityEntry& entry : kParities) {
        if (lower == entry.name) {
            return entry.code;
        }
    }
    return -1;
}

const char* ParityName(int code) {
    for (const ParityEntry& entry : kParities) {
        if (code == entry.code) {
            return entry.name;
        }
    }
    return "?";
}

std::string DescribeOpenFailure(int port, int baud, int parity) {
    const std::string device = ComDeviceName(port);
    const std::string portName = "COM" + std::to_string(port);
    const std::string name = device.empty() ? portName : device;
    switch (ComLastOpenError()) {
        case COM_OPEN_OK:
            break;
        case COM_OPEN_NO_DEVICE:
            return (device.empty() ? portName + " stands for no device"
                                   : device + ": no such device") +
                   "; plug the adapter in, or choose the port of a device that exists";
        case COM_OPEN_NO_PERMISSION:
            return name +
                   ": permission denied; the user must be in the group dialout "
                   "(sudo usermod -aG dialout \"$USER\", then log out and in again)";
        case COM_OPEN_IN_USE:
            return name +
                   ": in use by another program; close that program (a terminal program on "
                   "the same adapter, for one) and connect again";
        case COM_OPEN_SETTINGS:
            return name + ": the device refused the line settings (" + std::to_string(baud) +
                   " baud, parity " + ParityName(parity) +
                   "): " + std::strerror(ComLastOpenErrno());
    }
    return {};
}
