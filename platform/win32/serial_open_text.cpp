// What a Windows user can do when a COM port does not open.
#include "platform/serial_device.h"
#include "platform/win32/wide.h"

// Gives the user one sentence for an open failure, with the device name in each text. The Windows
// message for systemError is added only for the permission and settings cases.
std::string SerialOpenFailureText(SerialOpenFailure failure, const std::string& device,
                                  int systemError, const std::string& settings) {
    switch (failure) {
        case SerialOpenFailure::kNone:
            break;
        case SerialOpenFailure::kNoDevice:
            return "there is no " + device +
                   ": is the adapter plugged in and its driver installed? See Device Manager";
        case SerialOpenFailure::kNoPermission:
            // The int error is cast to DWORD for the lookup. SystemErrorText falls back to "error
            // N" when Windows has no text for the code.
            return device + ": access denied; " + SystemErrorText(static_cast<DWORD>(systemError));
        case SerialOpenFailure::kInUse:
            return device +
                   " is in use by another program; close that program (a terminal program on "
                   "the same adapter, for one) and connect again. If no program holds it, "
                   "Windows may have taken the STB for a serial mouse (a box that sends text "
                   "when switched on): switch the STB off, plug the adapter in again, then "
                   "connect";
        case SerialOpenFailure::kSettings:
            // settings goes in verbatim between parentheses. For example, "115200 8N1" gives
            // "COM5: the device refused the line settings (115200 8N1): " followed by the system
            // message.
            return device + ": the device refused the line settings (" + settings +
                   "): " + SystemErrorText(static_cast<DWORD>(systemError));
        case SerialOpenFailure::kNoAnswer:
            return device +
                   ": the device behind the port does not answer (a Bluetooth port whose "
                   "device is off or out of reach, for one); switch it on, pair it, then "
                   "connect again";
        case SerialOpenFailure::kDeviceFailed:
            return device +
                   ": the adapter reports a fault of its own; unplug it, plug it in again and "
                   "connect again; if it stays, see the adapter in Device Manager";
    }
    // Reached for kNone, which breaks out of the switch, and for any value not listed. Either way
    // the caller gets an empty string, meaning there is nothing to tell.
    return {};
}

// Works like SerialOpenFailureText for faults on a port that is already open. Here the error
// number is printed as a plain decimal, not looked up, so 22 reads "(Windows error 22)".
std::string SerialFaultText(SerialFault fault, const std::string& device, int systemError) {
    switch (fault) {
        case SerialFault::kNone:
            break;
        case SerialFault::kGone:
            return "the adapter on " + device + " was unplugged (Windows error " +
                   std::to_string(systemError) + "); plug it in again, then connect again";
        case SerialFault::kStuck:
            return "the adapter on " + device +
                   " is stuck: its driver did not end a read it was told to cancel; unplug the "
                   "adapter, plug it in again, then connect again";
    }
    // kNone and any unlisted fault end here with an empty string.
    return {};
}
