/*
 * Implements the test pseudo-terminal pair. The constructor opens and unlocks a master, opens its
 * slave itself in raw mode and makes the master non-blocking. Every read and write below therefore
 * loops over EAGAIN with short polls against a steady-clock deadline. Write and Read stop at their
 * deadline, while ReadUntilQuiet also restarts a quiet deadline on each byte. A failure anywhere
 * in the constructor leaves m_master at -1, which ok() reports.
 */
#include "tests/support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds until the deadline, clamped to 0 once it has passed, so callers can test for
// 0 and pass the value straight to poll.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

PtyPair::PtyPair() {
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (grantpt(fd) != 0 || unlockpt(fd) != 0) {
        close(fd);
        return;
    }
    char name[128] = {};
    if (ptsname_r(fd, name, sizeof name) != 0) {
        close(fd);
        return;
    }
    // The pair opens and keeps the slave itself, so the master sees no hang-up while the code
    // under test has the device closed.
    m_slaveHold = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveHold < 0) {
        close(fd);
        return;
    }
    // Raw mode on the slave means no echo, no line editing and no CR or LF translation, so tested
    // bytes pass through unchanged.
    termios tio{};
    tcgetattr(m_slaveHold, &tio);
    cfmakeraw(&tio);
    tcsetattr(m_slaveHold, TCSANOW, &tio);
    // With a non-blocking master, read and write return EAGAIN at once instead of waiting, and the
    // loops below turn that into bounded polls.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_master = fd;
    m_slavePath = name;
}

PtyPair::~PtyPair() {
    if (m_master >= 0)
        close(m_master);
    if (m_slaveHold >= 0)
        close(m_slaveHold);
}

void PtyPair::CloseMaster() {
    if (m_master >= 0)
        close(m_master);
    m_master = -1;
}

bool PtyPair::Write(const std::vector<uint8_t>& bytes) const {
    size_t done = 0;
    // One fixed five-second limit for the whole write, counted from the start and not from the
    // last progress.
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (done < bytes.size()) {
        ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // EAGAIN (the pty's buffer is full) and EINTR are retried; any other error, or no progress
        // past the deadline, ends with false.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (MsLeft(deadline) == 0)
            return false;
        pollfd p{m_master, POLLOUT, 0};
        poll(&p, 1, 10);
    }
    return true;
}

bool PtyPair::Write(const std::string& text) const {
    return Write(Bytes(text));
}

std::vector<uint8_t> PtyPair::Read(size_t count, unsigned timeoutMs) const {
    std::vector<uint8_t> out;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count) {
        uint8_t buf[4096];
        // Asks for no more than the buffer holds and no more than is still wanted, so no byte
        // beyond count is consumed.
        size_t want = count - out.size() < sizeof buf ? count - out.size() : sizeof buf;
        ssize_t n = ::read(m_master, buf, want);
        if (n > 0) {
            out.insert(out.end(), buf, buf + n);
            continue;
        }
        // A read of 0 or -1 lands here; polling in steps of at most 5 ms keeps the deadline
        // checked even when poll returns at once.
        int left = MsLeft(deadline);
        if (left == 0)
            break;
        pollfd p{m_master, POLLIN, 0};
        // EIO while no slave is open: keep waiting in small steps.
        if (poll(&p, 1, left < 5 ? left : 5) > 0 && (p.revents & POLLHUP))
            usleep(1000);
    }
    return out;
}

std::vector<uint8_t> PtyPair::ReadUntilQuiet(unsigned quietMs, unsigned totalMs) const {
    std::vector<uint8_t> out;
    auto deadline = Clock::now() + std::chrono::milliseconds(totalMs);
    // There are two deadlines: the overall limit, and a quiet limit that each successful read
    // pushes out by quietMs. For example, with quietMs 50 and bytes every 20 ms, reading goes on
    // until totalMs.
    auto quietUntil = Clock::now() + std::chrono::milliseconds(quietMs);
    while (MsLeft(deadline) > 0 && MsLeft(quietUntil) > 0) {
        uint8_t buf[4096];
        ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            out.insert(out.end(), buf, buf + n);
            quietUntil = Clock::now() + std::chrono::milliseconds(quietMs);
            continue;
        }
        pollfd p{m_master, POLLIN, 0};
        poll(&p, 1, 2);
    }
    return out;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Each byte becomes two upper-case hex digits and a space, so {0x48, 0x0A} gives "48 0A". The last
// space is dropped, and empty input gives an empty string.
std::string HexDump(const std::vector<uint8_t>& bytes) {
    std::string out;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}
