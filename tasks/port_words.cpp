/*
 * Turns parity names and COM port words typed by a user into codes, and turns the serial layer's
 * last open or line fault into one line of advice. Parity names and codes share the kParities
 * table in both directions. The fault texts read state that the serial layer keeps from the last
 * open or task (ComLastOpenError, ComLastLineFault and their errno values), so they mean something
 * only after that open or task.
 */
#include "tasks/port_words.h"

#include <cctype>

#include "library/link/upgrade.h"
#include "platform/serial_device.h"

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
    // Lowercasing first lets "EVEN" and "Even" match the table's "even".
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

int ParsePortWord(const std::string& word) {
    std::string digits = word;
    // The prefix is cut only when something follows it, so a bare "COM" stays whole and fails the
    // digit test below with -1.
    if (digits.size() > 3 && (digits[0] == 'C' || digits[0] == 'c') &&
        (digits[1] == 'O' || digits[1] == 'o') && (digits[2] == 'M' || digits[2] == 'm')) {
        digits.erase(0, 3);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    // Examples: "COM05" leaves "05" and gives 0; "1234" gives 0 by its length, which also keeps
    // std::stoi to three digits at most.
    if (digits[0] == '0' || digits.size() > 3) {
        return 0;
    }
    const int port = std::stoi(digits);
    return port <= COM_PORT_HIGHEST ? port : 0;
}

const char* ParityName(int code) {
    for (const ParityEntry& entry : kParities) {
        if (code == entry.code) {
            return entry.name;
        }
    }
    return "?";
}

std::string DescribeLineFault(int port) {
    const std::string device = ComDeviceName(port);
    // With no device name set for the port, the message falls back to "COM" and the number.
    const std::string name = device.empty() ? "COM" + std::to_string(port) : device;
    switch (ComLastLineFault()) {
        case COM_LINE_OK:
            break;
        case COM_LINE_GONE:
            return SerialFaultText(SerialFault::kGone, name, ComLastLineFaultErrno());
        case COM_LINE_STUCK:
            return SerialFaultText(SerialFault::kStuck, name, ComLastLineFaultErrno());
        case COM_LINE_COUNTERFEIT:
            return "the adapter on " + name +
                   " has a counterfeit chip: its driver sent \"NON GENUINE DEVICE FOUND!\" in "
                   "place of the STB's answer; use an adapter with a genuine chip";
    }
    return {};
}

std::string DescribeOpenFailure(int port, int baud, int parity) {
    const std::string device = ComDeviceName(port);
    const std::string portName = "COM" + std::to_string(port);
    SerialOpenFailure failure = SerialOpenFailure::kNone;
    switch (ComLastOpenError()) {
        case COM_OPEN_OK:
            return {};
        case COM_OPEN_NO_DEVICE:
            // Without a device name the system's text would have nothing to name, so this case
            // gets its own advice.
            if (device.empty()) {
                return portName +
                       " stands for no device; plug the adapter in, or choose the port of a "
                       "device that exists";
            }
            failure = SerialOpenFailure::kNoDevice;
            break;
        case COM_OPEN_NO_PERMISSION:
            failure = SerialOpenFailure::kNoPermission;
            break;
        case COM_OPEN_IN_USE:
            failure = SerialOpenFailure::kInUse;
            break;
        case COM_OPEN_SETTINGS:
            failure = SerialOpenFailure::kSettings;
            break;
        case COM_OPEN_NO_ANSWER:
            failure = SerialOpenFailure::kNoAnswer;
            break;
        case COM_OPEN_DEVICE_FAILED:
            failure = SerialOpenFailure::kDeviceFailed;
            break;
    }
    // Baud and parity go along as one text, such as "115200 baud, parity none", for
    // SerialOpenFailureText to use.
    const std::string settings = std::to_string(baud) + " baud, parity " + ParityName(parity);
    return SerialOpenFailureText(failure, device.empty() ? portName : device, ComLastOpenErrno(),
                                 settings);
}
