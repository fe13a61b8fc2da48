// The serial device over Win32 communications functions, opened for overlapped I/O so that
// every wait is ours, against our own deadlines, and ends through CancelIoEx.
//
// Wine differs from Windows in its overlapped reads (found by trying): a read with a total read
// time-out ends with ERROR_TIMEOUT under Wine where Windows ends it with 0 bytes; reads in the
// "return at once" (ReadIntervalTimeout = MAXDWORD) or "return on the first byte" modes never
// complete under Wine; WaitCommEvent ends at once with ERROR_OPERATION_ABORTED. What both handle
// alike, and what this file does: no time-outs at all in COMMTIMEOUTS, reads of no more than the
// bytes ClearCommError says are queued (which complete at once), and a wait for input that is a
// one-byte read waited for with WaitForSingleObject and ended with CancelIoEx; the byte it brings
// is held and counts as queued.
//
// Every call into the driver goes through Win32SerialCalls() (platform/win32/serial_calls.h), so
// that tests can give the device what real drivers do and Wine does not: a pulled adapter fails
// the calls with ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_GEN_FAILURE,
// ERROR_DEVICE_NOT_CONNECTED or ERROR_OPERATION_ABORTED, and some drivers ignore a cancel.
#include "platform/serial_device.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/win32/serial_calls.h"
#include "platform/win32/wide.h"

namespace {

// The longest a read of bytes already queued may take before it is given up.
constexpr unsigned kQueuedReadLimitMs = 1000;

SerialOpenFailure FailureFromError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_DEV_NOT_EXIST:
            return SerialOpenFailure::kNoDevice;
        // Windows refuses a second open of a COM port with ERROR_ACCESS_DENIED: another program
        // holds it. (Wine lets the second open through.)
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return SerialOpenFailure::kInUse;
        default:
            return SerialOpenFailure::kSettings;
    }
}

// A refusal while the line is set up. A Bluetooth port opens its link to the device as it is
// set up and gives up with ERROR_SEM_TIMEOUT when the device is off or out of reach; an adapter
// whose firmware or driver fails says ERROR_GEN_FAILURE. Neither is about the settings.
SerialOpenFailure SetupFailureFromError(DWORD error) {
    switch (error) {
        case ERROR_SEM_TIMEOUT:
            return SerialOpenFailure::kNoAnswer;
        case ERROR_GEN_FAILURE:
            return SerialOpenFailure::kDeviceFailed;
        default:
            return SerialOpenFailure::kSettings;
    }
}

// The DCB's parity codes are ours: 0 none, 1 odd, 2 even, 3 mark, 4 space.
bool ApplyLineSettings(HANDLE handle, const SerialLineSettings& s) {
    const SerialCalls& calls = Win32SerialCalls();
    // A parity code or rate the line cannot take is refused rather than opened some other way.
    if (s.parity < 0 || s.parity > 4 || s.baud <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!calls.getCommState(handle, &dcb))
        return false;
    dcb.BaudRate = static_cast<DWORD>(s.baud);
    dcb.ByteSize = 8;
    dcb.Parity = static_cast<BYTE>(s.parity);
    dcb.StopBits = s.stopBits == 1 ? ONESTOPBIT : TWOSTOPBITS;
    dcb.fBinary = TRUE;
    dcb.fParity = s.parity != 0 ? TRUE : FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // SetCommState refuses equal XON and XOFF characters even with XON/XOFF off, and some
    // drivers report both as 0: the usual pair is set whatever the driver said.
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    if (!calls.setCommState(handle, &dcb))
        return false;
    COMMTIMEOUTS timeouts{};  // no time-outs: every wait is ours (see the top of this file)
    return calls.setCommTimeouts(handle, &timeouts) != FALSE;
}

// One overlapped operation's block with its event and buffer. Held on the heap: a driver that
// does not end a cancelled operation may still write into them at any time.
struct InFlight {
    OVERLAPPED o{};
    HANDLE event = nullptr;
    std::vector<unsigned char> buffer;

    InFlight() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~InFlight() {
        if (event != nullptr)
            CloseHandle(event);
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

    // A fresh block for the next operation, with its event reset.
    OVERLAPPED* Start() {
        o = OVERLAPPED{};
        o.hEvent = event;
        ResetEvent(event);
        return &o;
    }
};

// Operations that a driver kept after their cancel, with their blocks and buffers: they live
// as long as the process, since the driver may end them (and write into them) at any time, also
// after the device's handle is closed. Never freed, deliberately.
void KeepAliveForever(std::unique_ptr<InFlight> operation) {
    static std::mutex mutex;
    static auto* kept = new std::vector<std::unique_ptr<InFlight>>;
    std::lock_guard<std::mutex> lock(mutex);
    kept->push_back(std::move(operation));
}

enum class Ended {
    kDone,       // it ended; *moved says how many bytes it moved
    kCancelled,  // it did not end in time, and our cancel ended it
    kFailed,     // the driver failed it: the device is gone (*error)
    kStuck,      // it did not end in time, nor within kSerialCancelLimitMs of our cancel
};

// Waits up to `limitMs` for the operation; cancels it when it did not end in time and waits a
// bounded time for the cancel to take. A cancel may race with the end: what it moved counts.
Ended Finish(HANDLE handle, InFlight& op, unsigned limitMs, DWORD* moved, DWORD* error) {
    const SerialCalls& calls = Win32SerialCalls();
    *moved = 0;
    bool cancelled = false;
    if (WaitForSingleObject(op.event, limitMs) != WAIT_OBJECT_0) {
        cancelled = true;
        calls.cancelIoEx(handle, &op.o);
        // Never GetOverlappedResult(..., TRUE) here: it waits without limit for a driver that
        // ignores the cancel.
        if (WaitForSingleObject(op.event, kSerialCancelLimitMs) != WAIT_OBJECT_0)
            return Ended::kStuck;
    }
    if (calls.getOverlappedResult(handle, &op.o, moved, FALSE))
        return Ended::kDone;
    *error = GetLastError();
    // ERROR_TIMEOUT: how Wine ends a read that a total time-out stopped; nothing came yet.
    if (*error == ERROR_TIMEOUT)
        return Ended::kDone;
    if (cancelled && *error == ERROR_OPERATION_ABORTED)
        return Ended::kCancelled;
    return Ended::kFailed;
}

}  // namespace

struct SerialDevice::Device {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::unique_ptr<InFlight> read = std::make_unique<InFlight>();
    std::unique_ptr<InFlight> write = std::make_unique<InFlight>();
    // A byte a wait for input brought in: queued input that no read took yet.
    bool holding = false;
    unsigned char held = 0;

    // No operation is outstanding here: each one ended, or went to KeepAliveForever.
    ~Device() {
        if (handle != INVALID_HANDLE_VALUE)
            Win32SerialCalls().closeHandle(handle);
    }

    // Reads up to `count` bytes into `buffer`, waiting up to `limitMs`; *got is the count read.
    Ended ReadWaiting(unsigned char* buffer, DWORD count, unsigned limitMs, DWORD* got,
                      DWORD* error) {
        read->buffer.resize(count);
        *got = 0;
        Ended ended = Ended::kDone;
        if (!Win32SerialCalls().readFile(handle, read->buffer.data(), count, got, read->Start())) {
            *error = GetLastError();
            if (*error == ERROR_TIMEOUT)
                return Ended::kDone;
            if (*error != ERROR_IO_PENDING)
                return Ended::kFailed;
            ended = Finish(handle, *read, limitMs, got, error);
        }
        *got = std::min(*got, count);
        std::copy_n(read->buffer.begin(), *got, buffer);
        return ended;
    }

    // The bytes the driver holds; -1 when it cannot say (*error: the device is gone).
    int DriverQueued(DWORD* error) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!Win32SerialCalls().clearCommError(handle, &errors, &status)) {
            *error = GetLastError();
            return -1;
        }
        return static_cast<int>(std::min<DWORD>(status.cbInQue, INT32_MAX));
    }
};

SerialDevice::SerialDevice() = default;

SerialDevice::~SerialDevice() {
    Close();
}

void SerialDevice::Lose(SerialFault fault, int systemError) {
    m_fault = fault;
    m_faultError = systemError;
    if (m_device && fault == SerialFault::kStuck) {
        KeepAliveForever(std::move(m_device->read));
        KeepAliveForever(std::move(m_device->write));
    }
    m_device.reset();  // the handle goes, so that the adapter plugged in again opens as before
}

bool SerialDevice::Open(const std::string& device, const SerialLineSettings& settings,
                        SerialOpenFailure* failure, int* systemError) {
    Close();
    m_fault = SerialFault::kNone;
    m_faultError = 0;
    auto fail = [&](DWORD error, SerialOpenFailure kind) {
        *failure = kind;
        *systemError = static_cast<int>(error);
        return false;
    };
    if (device.empty())
        return fail(ERROR_FILE_NOT_FOUND, SerialOpenFailure::kNoDevice);
    const SerialCalls& calls = Win32SerialCalls();
    // COM10 and above open only as \\.\COM10; the prefix serves every number.
    const std::string path = device.compare(0, 4, "\\\\.\\") == 0 ? device : "\\\\.\\" + device;
    auto opened = std::make_unique<Device>();
    opened->handle = calls.createFile(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (opened->handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const SerialOpenFailure kind = FailureFromError(error);
        return fail(error,
                    kind == SerialOpenFailure::kSettings ? SetupFailureFromError(error) : kind);
    }
    if (opened->read->event == nullptr || opened->write->event == nullptr)
        return fail(GetLastError(), SerialOpenFailure::kSettings);
    if (!ApplyLineSettings(opened->handle, settings)) {
        const DWORD error = GetLastError();
        return fail(error, SetupFailureFromError(error));
    }
    // The DCB keeps DTR and RTS off already; saying so again is for drivers that keep the lines
    // as they were. A line without modem lines (Wine's pseudo-terminal: error 50) is no error.
    (void)calls.escapeCommFunction(opened->handle, CLRDTR);
    (void)calls.escapeCommFunction(opened->handle, CLRRTS);
    calls.purgeComm(opened->handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    m_device = std::move(opened);
    *failure = SerialOpenFailure::kNone;
    *systemError = 0;
    return true;
}

void SerialDevice::Close() {
    m_device.reset();
}

int SerialDevice::Write(const unsigned char* data, int count, unsigned limitMs) {
    if (!m_device || count < 0)
        return 0;
    const SerialCalls& calls = Win32SerialCalls();
    const PlatformDeadline deadline(limitMs);
    InFlight& op = *m_device->write;
    int done = 0;
    while (done < count) {
        // The driver takes the bytes from our own buffer: a write it keeps after its cancel
        // must not read from the caller's.
        op.buffer.assign(data + done, data + count);
        DWORD wrote = 0;
        DWORD error = 0;
        const DWORD want = static_cast<DWORD>(count - done);
        if (!calls.writeFile(m_device->handle, op.buffer.data(), want, &wrote, op.Start())) {
            error = GetLastError();
            if (error != ERROR_IO_PENDING) {
                Lose(SerialFault::kGone, static_cast<int>(error));
                return 0;
            }
            switch (Finish(m_device->handle, op, deadline.Left(), &wrote, &error)) {
                case Ended::kDone:
                    break;
                case Ended::kCancelled:
                    return 0;
                case Ended::kFailed:
                    Lose(SerialFault::kGone, static_cast<int>(error));
                    return 0;
                case Ended::kStuck:
                    Lose(SerialFault::kStuck, ERROR_OPERATION_ABORTED);
                    return 0;
            }
        }
        done += static_cast<int>(std::min(wrote, want));
        if (done < count && deadline.Passed())
            return 0;
    }
    return done;
}

int SerialDevice::BytesQueued() {
    if (!m_device)
        return 0;
    DWORD error = 0;
    const int queued = m_device->DriverQueued(&error);
    if (queued < 0) {
        Lose(SerialFault::kGone, static_cast<int>(error));
        return 0;
    }
    return queued + (m_device->holding ? 1 : 0);
}

int SerialDevice::Read(unsigned char* buffer, int max) {
    if (!m_device || max <= 0)
        return 0;
    int done = 0;
    if (m_device->holding) {
        buffer[done++] = m_device->held;
        m_device->holding = false;
    }
    DWORD error = 0;
    const int queued = m_device->DriverQueued(&error);
    if (queued < 0) {
        Lose(SerialFault::kGone, static_cast<int>(error));
        return done;
    }
    const int want = std::min(max - done, queued);
    if (want > 0) {
        DWORD got = 0;
        const Ended ended = m_device->ReadWaiting(buffer + done, static_cast<DWORD>(want),
                                                  kQueuedReadLimitMs, &got, &error);
        done += static_cast<int>(got);
        if (ended == Ended::kFailed)
            Lose(SerialFault::kGone, static_cast<int>(error));
        else if (ended == Ended::kStuck)
            Lose(SerialFault::kStuck, ERROR_OPERATION_ABORTED);
    }
    return done;
}

bool SerialDevice::WaitForInput(unsigned ms) {
    const PlatformDeadline deadline(ms);
    if (m_device) {
        DWORD error = 0;
        const int queued = m_device->DriverQueued(&error);
        if (m_device->holding || queued > 0)
            return true;
        Ended ended = Ended::kFailed;
        DWORD got = 0;
        unsigned char byte = 0;
        if (queued == 0)
            ended = m_device->ReadWaiting(&byte, 1, ms, &got, &error);
        if (got == 1) {
            m_device->held = byte;
            m_device->holding = true;
            return true;
        }
        if (ended == Ended::kFailed)
            Lose(SerialFault::kGone, static_cast<int>(error));
        else if (ended == Ended::kStuck)
            Lose(SerialFault::kStuck, ERROR_OPERATION_ABORTED);
        return false;
    }
    // Closed or faulted: nothing comes, and the caller keeps its pace rather than asking again.
    PlatformSleep(deadline.Left());
    return false;
}

bool SerialDevice::PurgeInput() {
    if (!m_device)
        return false;
    m_device->holding = false;
    if (Win32SerialCalls().purgeComm(m_device->handle, PURGE_RXABORT | PURGE_RXCLEAR))
        return true;
    Lose(SerialFault::kGone, static_cast<int>(GetLastError()));
    return false;
}

bool SerialDevice::PurgeOutput() {
    if (!m_device)
        return false;
    if (Win32SerialCalls().purgeComm(m_device->handle, PURGE_TXABORT | PURGE_TXCLEAR))
        return true;
    Lose(SerialFault::kGone, static_cast<int>(GetLastError()));
    return false;
}
