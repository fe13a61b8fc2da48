/*
 * Pairs each serial device the platform reports with a COM number whose device name matches it,
 * describes adapters for display, and hands out a free COM number to a device that has none.
 * ListPortChoices supplies the `existing` list that AssignPortNumber checks, so a number that
 * stands for a listed device is not given out again.
 */
#include "tasks/port_list.h"

#include "library/link/upgrade.h"
#include "platform/serial_names.h"
#include "tasks/config.h"

namespace {

bool StandsFor(const std::string& name, const SerialPortInfo& info) {
    return PlatformSerialNameIs(name, info);
}

}  // namespace

std::vector<PortChoice> ListPortChoices() {
    std::vector<PortChoice> choices;
    for (SerialPortInfo& info : PlatformListSerialPorts()) {
        PortChoice choice;
        choice.info = std::move(info);
        // The `choice.port == 0` test ends the search at the first match, so the lowest matching
        // number wins.
        for (int port = 1; port <= COM_PORT_HIGHEST && choice.port == 0; ++port) {
            if (StandsFor(ComDeviceName(port), choice.info)) {
                choice.port = port;
            }
        }
        choices.push_back(std::move(choice));
    }
    return choices;
}

std::string DescribeAdapter(const SerialPortInfo& info) {
    std::string text;
    if (info.usbId.empty()) {
        text = "built-in serial port";
    } else {
        text = info.vendor;
        if (!info.product.empty()) {
            // Each separator depends on whether text is still empty, so a missing vendor leaves no
            // leading space or comma.
            text += (text.empty() ? "" : " ") + info.product;
        }
        if (!info.serial.empty()) {
            text += (text.empty() ? "serial " : ", serial ") + info.serial;
        } else if (!info.location.empty()) {
            text += (text.empty() ? "at " : ", at ") + info.location;
        }
        if (text.empty()) {
            text = "USB serial device";
        }
        text += " (" + info.usbId + ")";
    }
    if (!info.problem.empty()) {
        text += "; not usable: " + info.problem;
    }
    return text;
}

std::string StablePath(const SerialPortInfo& info) {
    return info.byId.empty() ? info.device : info.byId;
}

int AssignPortNumber(const std::string& path, const std::vector<PortChoice>& existing) {
    for (int port = 1; port <= COM_PORT_COUNT; ++port) {
        if (IsPortNamedInSettings(port)) {
            continue;
        }
        bool taken = false;
        for (const PortChoice& choice : existing) {
            // A number counts as taken when its current device name matches any listed device,
            // even one the settings do not name.
            taken = taken || StandsFor(ComDeviceName(port), choice.info);
        }
        if (!taken) {
            ComSetDeviceName(port, path);
            KeepPortInSettings(port);
            return port;
        }
    }
    return 0;
}
