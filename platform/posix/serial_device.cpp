// The serial device over a terminal device: open, exclusive use, poll, read and write. The
// line's settings (any baud rate) and the driver's low-latency mode are Linux's own
// (platform/linux/serial_line.h).
#include "platform/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/clock.h"
#include "platform/linux/serial_line.h"

namespace {

SerialOpenFailure FailureFromErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return SerialOpenFailure::kNoDevice;
        case EACCES:
        case EPERM:
            return SerialOpenFailure::kNoPermission;
        case EBUSY:
        case EWOULDBLOCK:
            return SerialOpenFailure::kInUse;
        default:
            return SerialOpenFailure::kSettings;
    }
}

// DTR and RTS off. A pseudo-terminal has no modem lines, and a driver without them is no error.
void DropModemLines(int fd) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIC, &lines);
}

}  // namespace

struct SerialDevice::Device {
    int fd = -1;
    bool lowLatencySet = false;  // we switched the driver's low-latency mode on at open
};

SerialDevice::SerialDevice() = default;

// A device that went away (an adapter pulled out, the other side of a pseudo-terminal closed)
// hangs up: poll says POLLHUP, and reads, writes and ioctls fail with EIO.
void SerialDevice::Lose(SerialFault fault, int systemError) {
    m_fault = fault;
    m_faultError = systemError;
    Close();
}

SerialDevice::~SerialDevice() {
    Close();
}

bool SerialDevice::Open(const std::string& path, const SerialLineSettings& settings,
                        SerialOpenFailure* failure, int* systemError) {
    Close();
    m_fault = SerialFault::kNone;
    m_faultError = 0;
    auto fail = [&](int err, SerialOpenFailure kind, int fd) {
        if (fd >= 0)
            ::close(fd);
        *failure = kind;
        *systemError = err;
        return false;
    };
    if (path.empty())
        return fail(ENOENT, SerialOpenFailure::kNoDevice, -1);
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        return fail(err, FailureFromErrno(err), -1);
    }
    // TIOCEXCL refuses later opens by other users but not by root; the advisory lock refuses
    // every program that takes it too, root included.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        return fail(err, err == EWOULDBLOCK ? SerialOpenFailure::kInUse : FailureFromErrno(err),
                    fd);
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        int err = errno;
        return fail(err, SerialOpenFailure::kSettings, fd);
    }
    if (!LinuxApplyLineSettings(fd, settings)) {
        int err = errno;
        return fail(err, SerialOpenFailure::kSettings, fd);
    }
    DropModemLines(fd);
    m_device = std::make_unique<Device>();
    m_device->lowLatencySet = LinuxSetLowLatency(fd);
    m_device->fd = fd;
    *failure = SerialOpenFailure::kNone;
    *systemError = 0;
    return true;
}

void SerialDevice::Close() {
    if (!m_device)
        return;
    const int fd = m_device->fd;
    if (m_device->lowLatencySet)
        LinuxClearLowLatency(fd);  // the driver's mode outlives us: leave it as we found it
    (void)ioctl(fd, TIOCNXCL);
    ::close(fd);  // also releases the lock
    m_device.reset();
}

int SerialDevice::Write(const unsigned char* data, int count, unsigned limitMs) {
    if (!m_device || count < 0)
        return 0;
    const PlatformDeadline deadline(limitMs);
    int done = 0;
    while (done < count) {
        ssize_t n = ::write(m_device->fd, data + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            Lose(SerialFault::kGone, errno);
            return 0;
        }
        const uint32_t left = deadline.Left();
        if (left == 0)
            return 0;
        pollfd p{m_device->fd, POLLOUT, 0};
        (void)poll(&p, 1, static_cast<int>(left));
    }
    return done;
}

int SerialDevice::BytesQueued() {
    if (!m_device)
        return 0;
    int n = 0;
    if (ioctl(m_device->fd, FIONREAD, &n) != 0) {
        Lose(SerialFault::kGone, errno);
        return 0;
    }
    return n > 0 ? n : 0;
}

int SerialDevice::Read(unsigned char* buffer, int max) {
    if (!m_device || max <= 0)
        return 0;
    ssize_t n;
    do {
        n = ::read(m_device->fd, buffer, static_cast<size_t>(max));
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN)
        Lose(SerialFault::kGone, errno);
    return n > 0 ? static_cast<int>(n) : 0;
}

bool SerialDevice::WaitForInput(unsigned ms) {
    if (!m_device) {
        PlatformSleep(ms);
        return false;
    }
    const PlatformDeadline deadline(ms);
    for (;;) {
        const uint32_t left = deadline.Left();
        pollfd p{m_device->fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r > 0 && (p.revents & POLLIN) != 0)
            return true;
        if (r > 0) {  // hung up or broken: gone for good
            Lose(SerialFault::kGone, (p.revents & POLLNVAL) != 0 ? EBADF : EIO);
            return false;
        }
        if (r == 0 || errno != EINTR || left == 0)
            return false;
    }
}

bool SerialDevice::PurgeInput() {
    if (!m_device)
        return false;
    if (tcflush(m_device->fd, TCIFLUSH) == 0)
        return true;
    Lose(SerialFault::kGone, errno);
    return false;
}

bool SerialDevice::PurgeOutput() {
    if (!m_device)
        return false;
    if (tcflush(m_device->fd, TCOFLUSH) == 0)
        return true;
    Lose(SerialFault::kGone, errno);
    return false;
}
