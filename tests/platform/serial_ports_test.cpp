// The names of serial ports and what a user is told when one does not open, on either system:
// the device each COM number stands for, which names match a listed port, and the advice texts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/serial_device.h"
#include "platform/serial_names.h"
#include "platform/serial_ports.h"
#include "platform/system.h"

namespace {

// On Windows n maps to COMn. On POSIX 1–8 map to ttyUSB0–7, 9–16 to ttyACM0–7 and 17–32 to
// ttyS0–15; e.g. 12 is ttyACM3. With 32 as the second argument, 0, 33 and -1 get no device.
TEST(SerialNamesTest, EachComNumberStandsForOneDevice) {
    struct Case {
        int port;
        const char* device;  // "" for none
    };
    const std::vector<Case> cases =
        kPlatformWindows ? std::vector<Case>{{1, "COM1"}, {9, "COM9"}, {12, "COM12"}, {32, "COM32"},
                                             {0, ""},     {33, ""},    {-1, ""}}
                         : std::vector<Case>{{1, "/dev/ttyUSB0"},
                                             {8, "/dev/ttyUSB7"},
                                             {9, "/dev/ttyACM0"},
                                             {16, "/dev/ttyACM7"},
                                             {17, "/dev/ttyS0"},
                                             {32, "/dev/ttyS15"},
                                             {0, ""},
                                             {33, ""},
                                             {-1, ""}};
    // A case's device is compared as text, so "" stands for no device.
    for (const Case& c : cases) {
        EXPECT_EQ(c.device, PlatformDefaultSerialDevice(c.port, 32)) << c.port;
    }
}

// Windows matches regardless of case and also accepts the "\\.\" spelling, but COM120 is not
// COM12. POSIX matches the device or the by-id name exactly, case included.
TEST(SerialNamesTest, AListedPortIsFoundByItsDeviceAndItsStableName) {
    struct Case {
        const char* name;
        bool matches;
    };
    SerialPortInfo port;
    std::vector<Case> cases;
    if constexpr (kPlatformWindows) {
        // Windows' own spelling of the device (COM10 and above open only so) is the same port,
        // as is any case of the letters.
        port.device = "COM12";
        cases = {{"COM12", true}, {"com12", true},   {"\\\\.\\COM12", true},
                 {"COM1", false}, {"COM120", false}, {"", false}};
    } else {
        port.device = "/dev/ttyUSB0";
        port.byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
        cases = {{"/dev/ttyUSB0", true},
                 {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", true},
                 {"/dev/ttyUSB1", false},
                 {"/dev/TTYUSB0", false},
                 {"", false}};
    }
    for (const Case& c : cases) {
        EXPECT_EQ(c.matches, PlatformSerialNameIs(c.name, port)) << c.name;
    }
}

// Each failure gets one line of advice naming the device. Where more is true, the system's own
// message follows; on POSIX the settings case ends with the strerror text of the invalid-argument
// code. kNone gives no text.
TEST(SerialOpenFailureTest, EachFailureTellsTheUserWhatToDo) {
    const std::string device = kPlatformWindows ? "COM12" : "/dev/ttyUSB0";
    struct Case {
        SerialOpenFailure failure;
        int systemError;
        std::string begins;  // the text begins so, and says more after it where `more`
        bool more;
    };
    // The system's error codes: Windows' ERROR_ACCESS_DENIED and ERROR_INVALID_PARAMETER,
    // POSIX's EACCES and EINVAL.
    const int denied = kPlatformWindows ? 5 : 13;
    const int invalid = kPlatformWindows ? 87 : 22;
    const std::vector<Case> cases =
        kPlatformWindows
            ? std::vector<Case>{
                  {SerialOpenFailure::kNoDevice, 2,
                   "there is no COM12: is the adapter plugged in and its driver installed? See "
                   "Device Manager",
                   false},
                  {SerialOpenFailure::kNoPermission, denied, "COM12: access denied; ", true},
                  {SerialOpenFailure::kInUse, 5,
                   "COM12 is in use by another program; close that program (a terminal program "
                   "on the same adapter, for one) and connect again. If no program holds it, "
                   "Windows may have taken the STB for a serial mouse (a box that sends text "
                   "when switched on): switch the STB off, plug the adapter in again, then "
                   "connect",
                   false},
                  {SerialOpenFailure::kSettings, invalid,
                   "COM12: the device refused the line settings (115200 baud, parity even): ",
                   true},
                  // ERROR_SEM_TIMEOUT: a Bluetooth port whose device is off.
                  {SerialOpenFailure::kNoAnswer, 121,
                   "COM12: the device behind the port does not answer (a Bluetooth port whose "
                   "device is off or out of reach, for one); switch it on, pair it, then connect "
                   "again",
                   false},
                  // ERROR_GEN_FAILURE.
                  {SerialOpenFailure::kDeviceFailed, 31,
                   "COM12: the adapter reports a fault of its own; unplug it, plug it in again "
                   "and connect again; if it stays, see the adapter in Device Manager",
                   false},
              }
            : std::vector<Case>{
                  {SerialOpenFailure::kNoDevice, 2,
                   "/dev/ttyUSB0: no such device; plug the adapter in, or choose the port of a "
                   "device that exists",
                   false},
                  {SerialOpenFailure::kNoPermission, denied,
                   "/dev/ttyUSB0: permission denied; the user must be in the group dialout "
                   "(sudo usermod -aG dialout \"$USER\", then log out and in again)",
                   false},
                  {SerialOpenFailure::kInUse, 16,
                   "/dev/ttyUSB0: in use by another program; close that program (a terminal "
                   "program on the same adapter, for one) and connect again",
                   false},
                  {SerialOpenFailure::kSettings, invalid,
                   "/dev/ttyUSB0: the device refused the line settings (115200 baud, parity "
                   "even): Invalid argument",
                   false},
                  {SerialOpenFailure::kNoAnswer, 110,
                   "/dev/ttyUSB0: the device behind the port does not answer; switch it on, or "
                   "bring it within reach, then connect again",
                   false},
                  {SerialOpenFailure::kDeviceFailed, 5,
                   "/dev/ttyUSB0: the adapter reports a fault of its own; unplug it, plug it in "
                   "again and connect again",
                   false},
              };
    for (const Case& c : cases) {
        const std::string text =
            SerialOpenFailureText(c.failure, device, c.systemError, "115200 baud, parity even");
        // rfind at position 0 is a prefix check; the size comparison tells whether text follows
        // the expected start.
        EXPECT_EQ(0u, text.rfind(c.begins, 0)) << text;
        EXPECT_EQ(c.more, text.size() > c.begins.size()) << text;
        EXPECT_EQ(std::string::npos, text.find_first_of("\r\n")) << text;  // one line
    }
    EXPECT_EQ("", SerialOpenFailureText(SerialOpenFailure::kNone, device, 0, ""));
}

// Only kGone includes the system's error: by number on Windows, as the strerror text on POSIX. The
// kStuck text is the same on both systems and leaves the code out.
TEST(SerialFaultTest, ADeviceThatStoppedWhileOpenIsNamedWithWhatToDo) {
    const std::string device = kPlatformWindows ? "COM5" : "/dev/ttyUSB0";
    struct Case {
        SerialFault fault;
        int systemError;  // ERROR_DEVICE_NOT_CONNECTED, EIO; ERROR_OPERATION_ABORTED
        std::string text;
    };
    const std::vector<Case> cases = {
        {SerialFault::kGone, kPlatformWindows ? 1167 : 5,
         kPlatformWindows ? "the adapter on COM5 was unplugged (Windows error 1167); plug it in "
                            "again, then connect again"
                          : "the adapter on /dev/ttyUSB0 was unplugged (Input/output error); plug "
                            "it in again, then connect again"},
        {SerialFault::kStuck, 995,
         "the adapter on " + device +
             " is stuck: its driver did not end a read it was told to cancel; unplug the adapter, "
             "plug it in again, then connect again"},
        {SerialFault::kNone, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, SerialFaultText(c.fault, device, c.systemError));
}

// The POSIX path sits in the temporary directory, so only the file itself is missing. An empty
// name must also give kNoDevice with a nonzero system error.
TEST(SerialOpenFailureTest, ADeviceThatIsNotThereIsSaidToBeMissing) {
    const std::string missing =
        kPlatformWindows ? "COM199"
                         : PlatformJoinPath(PlatformTempDirectory(), "no-such-serial-device");
    for (const std::string& device : {missing, std::string()}) {
        SerialDevice port;
        SerialOpenFailure failure = SerialOpenFailure::kNone;
        int systemError = 0;
        EXPECT_FALSE(port.Open(device, SerialLineSettings{}, &failure, &systemError)) << device;
        EXPECT_EQ(SerialOpenFailure::kNoDevice, failure) << device;
        EXPECT_NE(0, systemError) << device;
        EXPECT_FALSE(port.IsOpen());
        unsigned char byte = 0;
        // A port that failed to open answers these calls with 0, 0 and false.
        EXPECT_EQ(0, port.Read(&byte, 1));
        EXPECT_EQ(0, port.BytesQueued());
        EXPECT_FALSE(port.PurgeInput());
    }
}

}  // namespace
