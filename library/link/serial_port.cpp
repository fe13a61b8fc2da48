#include "library/link/serial_port.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "library/link/upgrade.h"
#include "library/link/wire_trace.h"
#include "platform/clock.h"
#include "platform/serial_names.h"

namespace {

// A write may take as long as its byte count in ms, plus this.
constexpr unsigned kWriteSlackMs = 100;
// A read takes up to this many of the queued bytes from the driver at once.
constexpr size_t kReadAhead = 4096;

// Overrides set by the settings file or by tests; guarded because the interface thread may set
// them while no task runs and the worker reads them at open.
std::mutex g_deviceNamesMutex;
std::array<std::string, COM_PORT_HIGHEST + 1> g_deviceNames;

// Written by the worker at open, read by the interface after the task has reported.
std::atomic<ComOpenError> g_lastOpenError{COM_OPEN_OK};
std::atomic<int> g_lastOpenErrno{0};
// Written by the worker while the port is open, read by the interface after the task reported.
std::atomic<ComLineFault> g_lineFault{COM_LINE_OK};
std::atomic<int> g_lineFaultErrno{0};

// What some drivers hand over in place of the received bytes when the adapter's FT232R chip is
// a counterfeit: "NON GENUINE DEVICE FOUND!". Matched without its first word, which an echo
// check may have taken alone before the rest came.
constexpr std::string_view kCounterfeitText = "GENUINE DEVICE FOUND";

ComOpenError ToComOpenError(SerialOpenFailure f) {
    switch (f) {
        case SerialOpenFailure::kNone:
            return COM_OPEN_OK;
        case SerialOpenFailure::kNoDevice:
            return COM_OPEN_NO_DEVICE;
        case SerialOpenFailure::kNoPermission:
            return COM_OPEN_NO_PERMISSION;
        case SerialOpenFailure::kInUse:
            return COM_OPEN_IN_USE;
        case SerialOpenFailure::kNoAnswer:
            return COM_OPEN_NO_ANSWER;
        case SerialOpenFailure::kDeviceFailed:
            return COM_OPEN_DEVICE_FAILED;
        case SerialOpenFailure::kSettings:
            break;
    }
    return COM_OPEN_SETTINGS;
}

}  // namespace

std::string ComDeviceName(int port) {
    if (port >= 1 && port <= COM_PORT_HIGHEST) {
        std::lock_guard<std::mutex> lock(g_deviceNamesMutex);
        if (!g_deviceNames[port].empty())
            return g_deviceNames[port];
    }
    return PlatformDefaultSerialDevice(port, COM_PORT_HIGHEST);
}

void ComSetDeviceName(int port, const std::string& path) {
    if (port < 1 || port > COM_PORT_HIGHEST)
        return;
    std::lock_guard<std::mutex> lock(g_deviceNamesMutex);
    g_deviceNames[port] = path;
}

ComOpenError ComLastOpenError(void) {
    return g_lastOpenError;
}

int ComLastOpenErrno(void) {
    return g_lastOpenErrno;
}

ComLineFault ComLastLineFault(void) {
    return g_lineFault;
}

int ComLastLineFaultErrno(void) {
    return g_lineFaultErrno;
}

bool ComLineFailed() {
    return g_lineFault != COM_LINE_OK;
}

SerialPort& TheSerialPort() {
    // Destroyed at exit, which closes the device.
    static SerialPort port;
    return port;
}

bool SerialPort::Open(int port, int baud, int parity, int stopBits) {
    if (m_open)
        Close();
    SerialLineSettings settings{baud, parity, stopBits};
    SerialOpenFailure failure = SerialOpenFailure::kNone;
    int err = 0;
    const std::string device = ComDeviceName(port);
    g_lineFault = COM_LINE_OK;
    g_lineFaultErrno = 0;
    m_recent.clear();
    const bool opened = m_device.Open(device, settings, &failure, &err);
    if (g_traceFn != nullptr) {
        TraceNote("open COM" + std::to_string(port) + " (" + device + "), " + std::to_string(baud) +
                  " baud, parity code " + std::to_string(parity) + ", stop bits " +
                  std::to_string(stopBits) + (opened ? "" : ": failed"));
    }
    if (!opened) {
        g_lastOpenError = ToComOpenError(failure);
        g_lastOpenErrno = err;
        return false;
    }
    g_lastOpenError = COM_OPEN_OK;
    g_lastOpenErrno = 0;
    m_open = true;
    return true;
}

void SerialPort::Close() {
    if (!m_open)
        return;
    // Closed even when the device has vanished (an unplugged adapter): on Linux the descriptor
    // would otherwise leak.
    m_device.Close();
    if (g_traceFn != nullptr && Held() > 0)
        TraceDropped(Held());
    DropHeld();
    m_open = false;
    if (g_traceFn != nullptr)
        TraceNote("close");
}

bool SerialPort::Faulted() {
    const SerialFault fault = m_device.Fault();
    if (fault == SerialFault::kNone)
        return g_lineFault != COM_LINE_OK && g_lineFault != COM_LINE_COUNTERFEIT;
    const ComLineFault line = fault == SerialFault::kGone ? COM_LINE_GONE : COM_LINE_STUCK;
    if (g_lineFault != line) {
        g_lineFaultErrno = m_device.FaultError();
        g_lineFault = line;
        if (g_traceFn != nullptr) {
            TraceNote(std::string(line == COM_LINE_GONE ? "device gone" : "device stuck") +
                      ", system error " + std::to_string(m_device.FaultError()));
        }
    }
    return true;
}

// The bytes are looked at as they come from the driver, whoever reads them, with the tail of
// the bytes before them so that a text split between two reads is found too.
void SerialPort::Watch(const unsigned char* bytes, size_t count) {
    if (g_lineFault != COM_LINE_OK)
        return;
    m_recent.append(reinterpret_cast<const char*>(bytes), count);
    if (m_recent.find(kCounterfeitText) != std::string::npos) {
        g_lineFault = COM_LINE_COUNTERFEIT;
        if (g_traceFn != nullptr)
            TraceNote("the adapter's driver says it is no genuine device");
    }
    if (m_recent.size() >= kCounterfeitText.size())
        m_recent.erase(0, m_recent.size() - (kCounterfeitText.size() - 1));
}

int SerialPort::Write(const unsigned char* data, int count) {
    if (!m_open || count <= 0 || Faulted())
        return 0;
    const int written = m_device.Write(data, count, static_cast<unsigned>(count) + kWriteSlackMs);
    if (written == 0)
        Faulted();
    if (g_traceFn != nullptr) {
        if (written > 0)
            TraceBytes(true, data, written);
        else
            TraceNote("write of " + std::to_string(count) + " bytes failed");
    }
    return written;
}

int SerialPort::BytesAvailable() {
    if (!m_open)
        return 0;
    const int queued = m_device.BytesQueued();
    Faulted();
    return static_cast<int>(Held()) + queued;
}

int SerialPort::Read(unsigned char* buffer, int max) {
    if (!m_open || max <= 0)
        return 0;
    if (Held() < static_cast<size_t>(max))
        Hold(std::max(kReadAhead, static_cast<size_t>(max)));
    const size_t count = std::min(Held(), static_cast<size_t>(max));
    TakeHeld(buffer, count);
    return static_cast<int>(count);
}

void SerialPort::Hold(size_t want) {
    int queued = m_device.BytesQueued();
    size_t take = std::min(want, static_cast<size_t>(queued > 0 ? queued : 0));
    if (take == 0)
        return;
    if (m_heldAt > 0) {  // the spent bytes go before new ones come in behind them
        m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(m_heldAt));
        m_heldAt = 0;
    }
    size_t had = m_held.size();
    m_held.resize(had + take);
    const int read = m_device.Read(m_held.data() + had, static_cast<int>(take));
    m_held.resize(had + static_cast<size_t>(read > 0 ? read : 0));
    if (read > 0) {
        Watch(m_held.data() + had, static_cast<size_t>(read));
        if (g_traceFn != nullptr)
            TraceBytes(false, m_held.data() + had, read);
    }
    Faulted();
}

void SerialPort::TakeHeld(unsigned char* buffer, size_t count) {
    std::copy_n(m_held.begin() + static_cast<std::ptrdiff_t>(m_heldAt), count, buffer);
    if (g_traceFn != nullptr)
        TraceTaken(buffer, count);
    m_heldAt += count;
    if (m_heldAt == m_held.size())
        DropHeld();
}

void SerialPort::DropHeld() {
    m_held.clear();
    m_heldAt = 0;
}

// The bytes that have come are held rather than left in the driver, so that the wait sleeps
// until the next of them lands instead of waking at once for the ones already there.
bool SerialPort::ReadExact(unsigned char* buffer, int count, unsigned limitMs) {
    if (count <= 0)
        return count == 0;
    if (!m_open) {
        PlatformSleep(limitMs);
        return false;
    }
    const size_t want = static_cast<size_t>(count);
    const PlatformDeadline deadline(limitMs);
    for (;;) {
        // The queue is looked at before the clock: bytes that are already there count even
        // when the limit is all but over.
        if (Held() < want)
            Hold(std::max(kReadAhead, want) - Held());
        if (Held() >= want) {
            TakeHeld(buffer, want);
            return true;
        }
        const uint32_t left = deadline.Left();
        if (left == 0 || Faulted())  // a device that is gone brings nothing more
            return false;
        m_device.WaitForInput(left);
    }
}

bool SerialPort::WaitForInput(unsigned ms) {
    if (!m_open) {
        PlatformSleep(ms);
        return false;
    }
    return Held() > 0 || m_device.WaitForInput(ms);
}

bool ComWaitForInput(unsigned ms) {
    return TheSerialPort().WaitForInput(ms);
}

bool SerialPort::PurgeRx() {
    if (g_traceFn != nullptr) {
        TraceNote("purge input");
        if (Held() > 0)
            TraceDropped(Held());
    }
    DropHeld();
    const bool purged = m_device.PurgeInput();
    Faulted();
    return purged;
}

bool SerialPort::PurgeTx() {
    const bool purged = m_device.PurgeOutput();
    Faulted();
    return purged;
}

bool SerialPort::Purge() {
    return PurgeRx() || PurgeTx();
}

// --- module functions ---------------------------------------------------------------------

int ComOpen(int port, int baud, int parity, int stopBits) {
    return TheSerialPort().Open(port, baud, parity, stopBits) ? UPG_OK : UPG_ERR_CONNECT_PORT;
}

int ComClose(void) {
    TheSerialPort().Close();
    return UPG_OK;
}

int ComRead(unsigned char* buffer, int max) {
    return TheSerialPort().Read(buffer, max);
}

int ComReadExact(unsigned char* buffer, int count, unsigned limitMs) {
    return TheSerialPort().ReadExact(buffer, count, limitMs) ? 0 : 1;
}

int ComWrite(const unsigned char* data, int count) {
    return TheSerialPort().Write(data, count);
}

int ComWriteByte(int value) {
    unsigned char byte = static_cast<unsigned char>(value);
    return TheSerialPort().Write(&byte, 1);
}

int ComWriteEchoed(const unsigned char* data, int count, unsigned limitMs) {
    for (int i = 0; i < count; ++i) {
        if (ComWriteByte(data[i]) == 0)
            return UPG_ERR_SEND_DATA;
        unsigned char echo = 0;
        if (ComReadExact(&echo, 1, limitMs) != 0)
            return UPG_ERR_READ_DATA;
        if (echo != data[i])
            return UPG_ERR_ECHO_MISMATCH;
    }
    return UPG_OK;
}

int ComPurge(void) {
    return TheSerialPort().Purge() ? 0 : 1;
}

int ComPurgeTx(void) {
    return TheSerialPort().PurgeTx() ? 0 : 1;
}
