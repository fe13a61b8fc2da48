// What a Linux user can do when a serial device does not open. Apart from the device itself, so
// that builds with a stand-in device (the fuzz targets) keep the words.
#include <cstring>

#include "platform/serial_device.h"

// Turns each open failure into one line that names the device and what the user can do; kNone,
// like any value no case lists, falls through to an empty string.
std::string SerialOpenFailureText(SerialOpenFailure failure, const std::string& device,
                                  int systemError, const std::string& settings) {
    switch (failure) {
        case SerialOpenFailure::kNone:
            break;
        case SerialOpenFailure::kNoDevice:
            return device +
                   ": no such device; plug the adapter in, or choose the port of a device that "
                   "exists";
        case SerialOpenFailure::kNoPermission:
            return device +
                   ": permission denied; the user must be in the group dialout "
                   "(sudo usermod -aG dialout \"$USER\", then log out and in again)";
        case SerialOpenFailure::kInUse:
            return device +
                   ": in use by another program; close that program (a terminal program on "
                   "the same adapter, for one) and connect again";
        case SerialOpenFailure::kSettings:
            // Only this case uses `settings`, and only it turns systemError into words with
            // strerror; the other cases ignore both.
            return device + ": the device refused the line settings (" + settings +
                   "): " + std::strerror(systemError);
        case SerialOpenFailure::kNoAnswer:
            return device +
                   ": the device behind the port does not answer; switch it on, or bring it "
                   "within reach, then connect again";
        case SerialOpenFailure::kDeviceFailed:
            return device +
                   ": the adapter reports a fault of its own; unplug it, plug it in again and "
                   "connect again";
    }
    return {};
}

// Faults that end a line already open, worded like the open failures; kNone, or any value no case
// lists, gives an empty string.
std::string SerialFaultText(SerialFault fault, const std::string& device, int systemError) {
    switch (fault) {
        case SerialFault::kNone:
            break;
        case SerialFault::kGone:
            // systemError is handed to strerror, so it is read as an errno value and shown in
            // parentheses after the device.
            return "the adapter on " + device + " was unplugged (" + std::strerror(systemError) +
                   "); plug it in again, then connect again";
        case SerialFault::kStuck:
            return "the adapter on " + device +
                   " is stuck: its driver did not end a read it was told to cancel; unplug the "
                   "adapter, plug it in again, then connect again";
    }
    return {};
}
