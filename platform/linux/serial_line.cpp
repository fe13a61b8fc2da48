// termios2 with BOTHER passes any baud rate through unchanged; <asm/termbits.h> cannot be mixed
// with <termios.h>, so this file uses the ioctls directly and the device itself lives apart.
#include "platform/linux/serial_line.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace {

tcflag_t ParityFlags(int parity) {
    switch (parity) {
        case 1:
            return PARENB | PARODD;
        case 2:
            return PARENB;
        case 3:
            return PARENB | PARODD | CMSPAR;  // mark: the parity bit is always 1
        case 4:
            return PARENB | CMSPAR;  // space: the parity bit is always 0
        default:
            return 0;
    }
}

}  // namespace

bool LinuxApplyLineSettings(int fd, const SerialLineSettings& s) {
    // A parity code or rate the line cannot take is refused, as a driver refuses such a
    // device-control block, rather than opening the line some other way.
    if (s.parity < 0 || s.parity > 4 || s.baud <= 0) {
        errno = EINVAL;
        return false;
    }
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_iflag = (s.parity != 0) ? INPCK : 0;  // raw; no XON/XOFF, no CR/LF mapping
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag = CS8 | CREAD | CLOCAL | ParityFlags(s.parity);  // CLOCAL: modem lines ignored
    if (s.stopBits != 1)
        tio.c_cflag |= CSTOPB;
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(s.baud);
    tio.c_ospeed = static_cast<speed_t>(s.baud);
    for (auto& c : tio.c_cc)
        c = 0;  // VMIN 0, VTIME 0: a read returns what is there
    return ioctl(fd, TCSETS2, &tio) == 0;
}

bool LinuxSetLowLatency(int fd) {
    struct serial_struct serial {};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY) != 0)
        return false;
    serial.flags |= ASYNC_LOW_LATENCY;
    return ioctl(fd, TIOCSSERIAL, &serial) == 0;
}

void LinuxClearLowLatency(int fd) {
    struct serial_struct serial {};
    if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags &= ~ASYNC_LOW_LATENCY;
        (void)ioctl(fd, TIOCSSERIAL, &serial);
    }
}
