// A serial device opened by its device name (platform/serial_names.h gives the name that COMn
// stands for): raw 8-bit line, the caller's baud rate and parity, no flow control, opened
// exclusively, DTR and RTS off, and the driver's quickest delivery of received bytes where it
// offers a choice. Reads never block; writes wait for the bytes to be taken with a limit. This is
// the operating-system side only: it knows nothing of boot loaders.
#pragma once

#include <memory>
#include <string>

struct SerialLineSettings {
    int baud = 115200;  // any rate; passed to the driver unchanged
    int parity = 0;     // 0 none, 1 odd, 2 even, 3 mark, 4 space; checking on when not 0
    int stopBits = 1;   // 1 gives one stop bit, every other value two
};

enum class SerialOpenFailure {
    kNone,
    kNoDevice,      // the name stands for no device
    kNoPermission,  // the user may not open it
    kInUse,         // another program holds it
    kSettings,      // not a serial device, or it refused the line settings
    kNoAnswer,      // the device behind the port does not answer (a Bluetooth port whose device
                    // is off or out of reach)
    kDeviceFailed,  // the adapter reports a fault of its own
};

// Why an open device stopped working. The device is closed when this is set (its handle or
// descriptor let go, so that an adapter plugged in again gets its name back); every later call
// fails at once until the next Open.
enum class SerialFault {
    kNone,
    kGone,   // the device went away (an adapter pulled out): a call failed with the system's code
    kStuck,  // an operation it was told to cancel did not end: its driver holds the port
};

class SerialDevice {
  public:
    SerialDevice();
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens and configures the device named `device`. On failure returns false and sets *failure
    // and *systemError (the operating system's error code where there is one, for
    // SerialOpenFailureText); the device stays closed.
    bool Open(const std::string& device, const SerialLineSettings& settings,
              SerialOpenFailure* failure, int* systemError);
    void Close();
    bool IsOpen() const { return m_device != nullptr; }
    // What ended the device while it was open, with the operating system's code that said so;
    // kNone while it works, after a Close of a working device and after a successful Open.
    SerialFault Fault() const { return m_fault; }
    int FaultError() const { return m_faultError; }

    // Writes all `count` bytes, waiting at most `limitMs` for the driver to take them. Returns
    // `count`, or 0 on failure or time-out.
    int Write(const unsigned char* data, int count, unsigned limitMs);
    // Bytes waiting in the input queue; 0 when closed or on failure.
    int BytesQueued();
    // Reads at most `max` of the bytes already queued; never waits. Returns the count read.
    int Read(unsigned char* buffer, int max);
    // Sleeps until input is waiting or `ms` have passed, whichever comes first, without
    // consuming anything. True when input is waiting. A device that fails meanwhile is lost
    // (Fault) and the wait ends at once. A closed or faulted device has nothing to wait for: it
    // sleeps the whole time and gives false, so that callers keep their pace.
    bool WaitForInput(unsigned ms);
    // Discard the input or the output queue. False on failure (also when closed).
    bool PurgeInput();
    bool PurgeOutput();

  private:
    // The device as the backend holds it while it is open (a descriptor, a handle and what
    // goes with it); null while closed.
    struct Device;
    // Records the fault and closes the device.
    void Lose(SerialFault fault, int systemError);

    std::unique_ptr<Device> m_device;
    SerialFault m_fault = SerialFault::kNone;
    int m_faultError = 0;
};

// Why `device` could not be opened and what the user can do about it, as one line without a line
// break, in this system's words (the device's name first). `systemError` is the code Open gave;
// `settings` names the line settings the device was given, as "115200 baud, parity none", for a
// device that refused them. Empty for kNone.
std::string SerialOpenFailureText(SerialOpenFailure failure, const std::string& device,
                                  int systemError, const std::string& settings);

// What became of `device` when it stopped working while open (`fault`, with the system's code
// `systemError`) and what the user can do, as one line without a line break, the device's name
// in it. Empty for kNone.
std::string SerialFaultText(SerialFault fault, const std::string& device, int systemError);
