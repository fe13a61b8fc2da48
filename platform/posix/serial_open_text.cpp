// What a Linux user can do when a serial device does not open. Apart from the device itself, so
// that builds with a stand-in device (the fuzz targets) keep the words.
#include <cstring>

#include "platform/serial_device.h"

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
            return device + ": the device refused the line settings (" + settings +
                   "): " + std::strerror(systemError);
    }
    return {};
}
