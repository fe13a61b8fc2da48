// A paced line between two pseudo-terminals, with the simulator's hardware model on the way
// towards the first: two other programs talk over it as the tool and an STB would.
#include "tools/stbsim/relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "tools/stbsim/sim_util.h"

namespace stbsim {
namespace {

constexpr uint64_t kMaxWaitUs = 50000;

// A pseudo-terminal whose slave is held open in raw mode, so that the programs may open and
// close it as they like.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;
    bool Open() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            return false;
        }
        path = ptsname(master);
        slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        if (slave < 0 || tcgetattr(slave, &t) != 0) {
            return false;
        }
        cfmakeraw(&t);
        return tcsetattr(slave, TCSANOW, &t) == 0;
    }
    ~Pty() {
        for (int fd : {master, slave}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
};

// Moves the bytes that have reached `to` into it; false on a line error.
bool Deliver(LineDirection& line, uint64_t nowUs, Bytes* pending, int to) {
    line.TakeDue(nowUs, pending);
    if (pending->empty()) {
        return true;
    }
    ssize_t n = write(to, pending->data(), pending->size());
    if (n > 0) {
        pending->erase(pending->begin(), pending->begin() + n);
    }
    return n >= 0 || errno == EAGAIN || errno == EINTR;
}

// Puts what `from` wrote on the line; false on a line error.
bool Take(int from, LineDirection& line) {
    uint8_t buffer[kSimReadChunk];
    ssize_t n = read(from, buffer, sizeof buffer);
    if (n > 0) {
        line.Put(buffer, size_t(n), SimNowUs());
    }
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR || errno == EIO));
}

}  // namespace

int RunRelay(const LineModel& towardsTool, const volatile sig_atomic_t* stop) {
    prctl(PR_SET_TIMERSLACK, 1000UL);
    Pty tool, far;
    if (!tool.Open() || !far.Open()) {
        std::cerr << "stbsim relay: cannot create a pseudo-terminal: " << std::strerror(errno)
                  << "\n";
        return 2;
    }
    std::cout << tool.path << "\n" << far.path << std::endl;
    LineModel towardsFar = towardsTool;
    towardsFar.handOver = HandOver::kWhole;
    uint64_t startUs = SimNowUs();
    LineDirection toFar(towardsFar, startUs), toTool(towardsTool, startUs);
    Bytes forFar, forTool;
    while (!*stop) {
        uint64_t nowUs = SimNowUs();
        if (!Deliver(toFar, nowUs, &forFar, far.master) ||
            !Deliver(toTool, nowUs, &forTool, tool.master)) {
            break;
        }
        uint64_t wakeUs =
            std::min({nowUs + kMaxWaitUs, toFar.NextHandOverUs(), toTool.NextHandOverUs()});
        uint64_t waitUs = wakeUs > nowUs ? wakeUs - nowUs : 0;
        timespec timeout{time_t(waitUs / 1000000), long(waitUs % 1000000) * 1000};
        pollfd fds[2] = {{tool.master, POLLIN, 0}, {far.master, POLLIN, 0}};
        if (ppoll(fds, 2, &timeout, nullptr) < 0 && errno != EINTR) {
            break;
        }
        if ((fds[0].revents & POLLIN) && !Take(tool.master, toFar)) {
            break;
        }
        if ((fds[1].revents & POLLIN) && !Take(far.master, toTool)) {
            break;
        }
    }
    return 0;
}

}  // namespace stbsim
