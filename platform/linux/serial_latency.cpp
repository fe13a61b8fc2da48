// Linux: the device is opened with the driver's low-latency mode asked for, which the FTDI
// driver turns into a latency timer of 1 ms; an adapter that still holds bytes has a driver that
// does not take that request, and its timer (where it has one) is set through sysfs.
#include "platform/serial_latency.h"

#include <filesystem>

std::string SerialLatencyAdvice(const std::string& device) {
    std::error_code code;
    std::filesystem::path real = std::filesystem::canonical(device, code);
    const std::string name =
        code ? std::filesystem::path(device).filename().string() : real.filename().string();
    const std::string timer = name.rfind("ttyUSB", 0) == 0
                                  ? "/sys/bus/usb-serial/devices/" + name + "/latency_timer"
                                  : "the latency_timer file of the adapter in /sys";
    return "This program already asks the adapter's driver for low latency, and the driver does "
           "not take it: for an FTDI adapter, write 1 into " +
           timer + " (as root, after each plug-in), or use another adapter.";
}
