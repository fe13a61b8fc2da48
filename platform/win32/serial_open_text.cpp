// What a Windows user can do when a COM port does not open.
#include "platform/serial_device.h"
#include "platform/win32/wide.h"

std::string SerialOpenFailureText(SerialOpenFailure failure, const std::string& device,
                                  int systemError, const std::string& settings) {
    switch (failure) {
        case SerialOpenFailure::kNone:
            break;
        case SerialOpenFailure::kNoDevice:
            return "there is no " + device +
                   ": is the adapter plugged in and its driver installed? See Device Manager";
        case SerialOpenFailure::kNoPermission:
            return device + ": access denied; " + SystemErrorText(static_cast<DWORD>(systemError));
        case SerialOpenFailure::kInUse:
            return device +
                   " is in use by another program; close that program (a terminal program on "
                   "the same adapter, for one) and connect again";
        case SerialOpenFailure::kSettings:
            return device + ": the device refused the line settings (" + settings +
                   "): " + SystemErrorText(static_cast<DWORD>(systemError));
    }
    return {};
}
