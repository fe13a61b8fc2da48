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
#include "platform/serial_device.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/clock.h"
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

// The DCB's parity codes are ours: 0 none, 1 odd, 2 even, 3 mark, 4 space.
bool ApplyLineSettings(HANDLE handle, const SerialLineSettings& s) {
    // A parity code or rate the line cannot take is refused rather than opened some other way.
    if (s.parity < 0 || s.parity > 4 || s.baud <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb))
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
    if (!SetCommState(handle, &dcb))
        return false;
    COMMTIMEOUTS timeouts{};  // no time-outs: every wait is ours (see the top of this file)
    return SetCommTimeouts(handle, &timeouts) != FALSE;
}

// Waits up to `limitMs` for the overlapped operation; cancels it when it did not end in time.
// The count it moved (also when cancelled, as a cancel may race with the end); false when it
// failed or was cancelled.
bool FinishOverlapped(HANDLE handle, OVERLAPPED* o, unsigned limitMs, DWORD* moved) {
    *moved = 0;
    if (WaitForSingleObject(o->hEvent, limitMs) != WAIT_OBJECT_0)
        CancelIoEx(handle, o);
    const BOOL ok = GetOverlappedResult(handle, o, moved, TRUE);
    // ERROR_TIMEOUT: how Wine ends a read that a total time-out stopped; nothing came yet.
    return ok != FALSE || GetLastError() == ERROR_TIMEOUT;
}

}  // namespace

struct SerialDevice::Device {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE readEvent = nullptr;
    HANDLE writeEvent = nullptr;
    // A byte a wait for input brought in: queued input that no read took yet.
    bool holding = false;
    unsigned char held = 0;

    ~Device() {
        if (handle != INVALID_HANDLE_VALUE) {
            CancelIoEx(handle, nullptr);
            CloseHandle(handle);
        }
        if (readEvent != nullptr)
            CloseHandle(readEvent);
        if (writeEvent != nullptr)
            CloseHandle(writeEvent);
    }

    // Starts an overlapped read of `count` bytes and waits up to `limitMs` for it. The count
    // read; 0 on failure or when nothing came.
    DWORD ReadWaiting(unsigned char* buffer, DWORD count, unsigned limitMs, bool* failed) {
        OVERLAPPED o{};
        o.hEvent = readEvent;
        ResetEvent(readEvent);
        DWORD got = 0;
        *failed = false;
        if (ReadFile(handle, buffer, count, &got, &o))
            return got;
        if (GetLastError() != ERROR_IO_PENDING) {
            *failed = GetLastError() != ERROR_TIMEOUT;
            return 0;
        }
        FinishOverlapped(handle, &o, limitMs, &got);
        return got;
    }

    // The bytes the driver holds; -1 when it cannot say (the device is gone).
    int DriverQueued() {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(handle, &errors, &status))
            return -1;
        return static_cast<int>(std::min<DWORD>(status.cbInQue, INT32_MAX));
    }
};

SerialDevice::SerialDevice() = default;

SerialDevice::~SerialDevice() {
    Close();
}

bool SerialDevice::Open(const std::string& device, const SerialLineSettings& settings,
                        SerialOpenFailure* failure, int* systemError) {
    Close();
    auto fail = [&](DWORD error, SerialOpenFailure kind) {
        *failure = kind;
        *systemError = static_cast<int>(error);
        return false;
    };
    if (device.empty())
        return fail(ERROR_FILE_NOT_FOUND, SerialOpenFailure::kNoDevice);
    // COM10 and above open only as \\.\COM10; the prefix serves every number.
    const std::string path = device.compare(0, 4, "\\\\.\\") == 0 ? device : "\\\\.\\" + device;
    auto opened = std::make_unique<Device>();
    opened->handle = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (opened->handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return fail(error, FailureFromError(error));
    }
    opened->readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    opened->writeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (opened->readEvent == nullptr || opened->writeEvent == nullptr)
        return fail(GetLastError(), SerialOpenFailure::kSettings);
    if (!ApplyLineSettings(opened->handle, settings))
        return fail(GetLastError(), SerialOpenFailure::kSettings);
    // The DCB keeps DTR and RTS off already; saying so again is for drivers that keep the lines
    // as they were. A line without modem lines (Wine's pseudo-terminal: error 50) is no error.
    (void)EscapeCommFunction(opened->handle, CLRDTR);
    (void)EscapeCommFunction(opened->handle, CLRRTS);
    PurgeComm(opened->handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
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
    const PlatformDeadline deadline(limitMs);
    int done = 0;
    while (done < count) {
        OVERLAPPED o{};
        o.hEvent = m_device->writeEvent;
        ResetEvent(m_device->writeEvent);
        DWORD wrote = 0;
        const DWORD want = static_cast<DWORD>(count - done);
        if (!WriteFile(m_device->handle, data + done, want, &wrote, &o)) {
            if (GetLastError() != ERROR_IO_PENDING)
                return 0;
            if (!FinishOverlapped(m_device->handle, &o, deadline.Left(), &wrote))
                return 0;
        }
        done += static_cast<int>(wrote);
        if (done < count && deadline.Passed())
            return 0;
    }
    return done;
}

int SerialDevice::BytesQueued() {
    if (!m_device)
        return 0;
    const int queued = m_device->DriverQueued();
    const int held = m_device->holding ? 1 : 0;
    return queued < 0 ? held : queued + held;
}

int SerialDevice::Read(unsigned char* buffer, int max) {
    if (!m_device || max <= 0)
        return 0;
    int done = 0;
    if (m_device->holding) {
        buffer[done++] = m_device->held;
        m_device->holding = false;
    }
    const int queued = m_device->DriverQueued();
    const int want = std::min(max - done, std::max(queued, 0));
    if (want > 0) {
        bool failed = false;
        done += static_cast<int>(m_device->ReadWaiting(buffer + done, static_cast<DWORD>(want),
                                                       kQueuedReadLimitMs, &failed));
    }
    return done;
}

bool SerialDevice::WaitForInput(unsigned ms) {
    if (!m_device) {
        PlatformSleep(ms);
        return false;
    }
    if (m_device->holding || m_device->DriverQueued() > 0)
        return true;
    const PlatformDeadline deadline(ms);
    bool failed = false;
    unsigned char byte = 0;
    if (m_device->ReadWaiting(&byte, 1, ms, &failed) == 1) {
        m_device->held = byte;
        m_device->holding = true;
        return true;
    }
    if (failed)  // gone (an adapter pulled out): it would fail again at once
        PlatformSleep(deadline.Left());
    return false;
}

bool SerialDevice::PurgeInput() {
    if (!m_device)
        return false;
    m_device->holding = false;
    return PurgeComm(m_device->handle, PURGE_RXABORT | PURGE_RXCLEAR) != FALSE;
}

bool SerialDevice::PurgeOutput() {
    return m_device && PurgeComm(m_device->handle, PURGE_TXABORT | PURGE_TXCLEAR) != FALSE;
}
