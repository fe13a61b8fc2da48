// The front of the simulator: a pseudo-terminal (or a given device) and a thread that moves
// bytes between it and the device state machine, at line rate when pacing is asked for.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tools/stbsim/sim_util.h"
#include "tools/stbsim/stbsim.h"

namespace stbsim {
namespace {

// This caps each sleep at 50 ms, so the idle time-out is checked that often even when no byte and
// no deadline is due.
constexpr uint64_t kMaxPollMs = 50;

// This reads errno when it is called, so it must run right after the failing call and before
// anything that could change errno.
std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Any rate not listed, such as 0 or 921600, gives B0. MakeRaw takes B0 as "keep the terminal's
// current speed", and pacing still follows the options' baud.
speed_t SpeedFor(unsigned baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return B0;
    }
}

// With 11 bits per byte, even parity is turned on (8E1); any other count leaves the raw 8N1
// setting. If tcgetattr fails the terminal is left as it is, and the result of tcsetattr is not
// checked.
void MakeRaw(int fd, unsigned baud, unsigned bitsPerByte) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        return;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    if (bitsPerByte == 11) {
        t.c_cflag |= PARENB;  // 8E1
    }
    if (speed_t s = SpeedFor(baud); s != B0) {
        cfsetispeed(&t, s);
        cfsetospeed(&t, s);
    }
    tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

uint64_t SimNowMs() {
    return SimNowUs() / 1000;
}

// The result of BuiltinProfile is ignored here because "RDX01" is one of the built-in names.
StbProfile StbSimOptions::DefaultProfile() {
    StbProfile p;
    BuiltinProfile("RDX01", &p);
    return p;
}

// The adapter model takes precedence over the FIFO. For example, fifo 16 with adapterLatencyMs 4
// gives kAdapter, fifo 16 alone gives kFifo, and neither gives kWhole.
LineModel StbSimOptions::TowardsTool() const {
    LineModel model{baud, bitsPerByte, HandOver::kWhole, fifo, adapterLatencyMs};
    if (adapterLatencyMs > 0) {
        model.handOver = HandOver::kAdapter;
    } else if (fifo > 0) {
        model.handOver = HandOver::kFifo;
    }
    return model;
}

StbSimServer::StbSimServer(StbSimOptions options) : m_options(std::move(options)) {}

StbSimServer::~StbSimServer() {
    Stop();
}

bool StbSimServer::Start(std::string* error) {
    // Stop never resets m_bench, so a server that has once run with a bench refuses any later
    // Start.
    if (m_running.load() || m_bench) {
        *error = "the simulator was started already";
        return false;
    }
    // A loopback plug builds no bench, so its profile and flash are neither checked nor used.
    if (!m_options.loopback && !ValidateProfile(m_options.profile, error)) {
        return false;
    }
    uint32_t flashSize = FlashSizeForType(m_options.profile.flashType);
    // Supplied flash contents must match the profile's flash size exactly. For example, a 512 KiB
    // image against a 1 MiB profile is refused; empty contents mean the factory flash.
    if (!m_options.loopback && !m_options.flash.empty() && m_options.flash.size() != flashSize) {
        *error = "the flash contents hold " + std::to_string(m_options.flash.size()) +
                 " bytes; the profile's flash holds " + std::to_string(flashSize);
        return false;
    }
    if (m_options.devicePath.empty()) {
        m_fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        // ptsname is checked for null here so that the assignment below never builds a string from
        // a null pointer.
        if (m_fd < 0 || grantpt(m_fd) != 0 || unlockpt(m_fd) != 0 || ptsname(m_fd) == nullptr) {
            *error = Errno("cannot create a pseudo-terminal");
            Stop();
            return false;
        }
        m_slavePath = ptsname(m_fd);
        // Holding the slave open keeps the master readable while the tool has the port closed.
        m_slaveFd = open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_slaveFd < 0) {
            *error = Errno("cannot open " + m_slavePath);
            Stop();
            return false;
        }
        // Raw mode and parity are set on the slave end, the side the tool opens.
        MakeRaw(m_slaveFd, m_options.baud, m_options.bitsPerByte);
    } else {
        m_slavePath = m_options.devicePath;
        m_fd = open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) {
            *error = Errno("cannot open " + m_slavePath);
            return false;
        }
        MakeRaw(m_fd, m_options.baud, m_options.bitsPerByte);
    }
    // The wake pipe's read end is polled with the line, so the byte that Stop writes ends the
    // thread's ppoll at once instead of after up to 50 ms.
    if (pipe(m_wakeFd) != 0) {
        *error = Errno("cannot create a pipe");
        Stop();
        return false;
    }
    if (!m_options.eventsOut.empty()) {
        // The file is emptied here because FlushEvents only appends; each run therefore starts a
        // fresh log.
        std::ofstream truncate(m_options.eventsOut, std::ios::trunc);
        if (!truncate) {
            *error = "cannot write " + m_options.eventsOut;
            Stop();
            return false;
        }
    }
    if (!m_options.loopback) {
        // The bench's start time comes from SimNowMs, the same clock Run later feeds it.
        m_bench = std::make_unique<StbBench>(m_options.profile, m_options.faults, m_options.timing,
                                             m_options.flash, m_options.bench, SimNowMs());
    }
    // m_running is set before the thread exists, so Running() is already true when Start returns.
    m_stop = false;
    m_running = true;
    m_thread = std::thread([this] { m_options.loopback ? RunLoopback() : Run(); });
    return true;
}

// The order matters: set the flag, wake the thread, join it, then do the final bench work, then
// close the descriptors. Each descriptor is reset to -1 after closing, so a later call closes
// nothing twice.
void StbSimServer::Stop() {
    m_stop = true;
    if (m_wakeFd[1] >= 0) {
        [[maybe_unused]] ssize_t n = write(m_wakeFd[1], "x", 1);
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // The thread has been joined by now, but the lock still guards against readers such as Flash()
    // or Events() on other threads.
    if (m_bench) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bench->Finish(SimNowMs());
        FlushEvents();
        SaveFlashes();
    }
    for (int* fd : {&m_fd, &m_slaveFd, &m_wakeFd[0], &m_wakeFd[1]}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    m_running = false;
}

// This returns a copy taken under the lock. It is empty without a bench: in loopback mode, or
// before a successful Start.
Bytes StbSimServer::Flash() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bench ? m_bench->Flash() : Bytes{};
}

std::vector<SimEvent> StbSimServer::Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bench ? m_bench->Events() : std::vector<SimEvent>{};
}

bool StbSimServer::WaitForEvent(const std::string& kind, unsigned timeoutMs) const {
    return WaitForEvent([&](const SimEvent& e) { return e.kind == kind; }, timeoutMs);
}

// The whole event log is copied and counted every 20 ms. The count is checked before the deadline,
// so an event that is already logged gives true even with a time-out of 0.
bool StbSimServer::WaitForEvent(const std::function<bool(const SimEvent&)>& match,
                                unsigned timeoutMs, size_t count) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::vector<SimEvent> events = Events();
        if (size_t(std::count_if(events.begin(), events.end(), match)) >= count) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::string> StbSimServer::Violations() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bench ? m_bench->Violations() : std::vector<std::string>{};
}

unsigned StbSimServer::RebootCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bench ? m_bench->RebootCount() : 0;
}

unsigned StbSimServer::Box() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bench ? m_bench->Box() : 0;
}

// One pass: bytes that have reached the STB, timers and replies, bytes handed to the tool, then
// a sleep until the next of these falls due or the tool writes. Bytes from the tool are taken at
// once and put on the paced line towards the STB.
void StbSimServer::Run() {
    // Hand-overs at 921600 baud are 12 us apart: wake on time, not up to 50 us late.
    prctl(PR_SET_TIMERSLACK, 1000UL);
    uint64_t startUs = SimNowUs();
    // Idle time is counted from the thread's start until the first bytes land at the STB.
    uint64_t lastInputMs = startUs / 1000;
    LineModel towardsTool = m_options.TowardsTool();
    // Only the tool's side models a FIFO or adapter. Towards the STB, each write is handed over
    // whole once its last byte lands.
    LineModel towardsStb = towardsTool;
    towardsStb.handOver = HandOver::kWhole;
    LineDirection toStb(towardsStb, startUs);
    LineDirection toTool(towardsTool, startUs);
    Bytes handedOver;  // reached the tool's side, not yet taken by the pseudo-terminal
    Bytes arrived;
    Bytes reply;
    while (!m_stop.load()) {
        uint64_t nowUs = SimNowUs();
        uint64_t now = nowUs / 1000;
        uint64_t deadline;
        {
            // Every call on the bench happens under m_mutex, because the public getters read it
            // from other threads.
            std::lock_guard<std::mutex> lock(m_mutex);
            arrived.clear();
            // A reply to what has just landed leaves when it landed: the STB answers at once,
            // however late this thread woke to notice.
            uint64_t replyUs = nowUs;
            if (toStb.TakeDue(nowUs, &arrived, &replyUs) > 0) {
                // Input counts from the moment bytes land at the STB, not from when they were read
                // from the pty.
                lastInputMs = now;
                m_bench->Receive(arrived.data(), arrived.size(), now);
            }
            // Timers run after the new bytes are received and before the replies are drained, so a
            // reply that they trigger leaves in this same pass.
            m_bench->Advance(now);
            while (m_bench->TakeReply(now, &reply)) {
                toTool.Put(reply.data(), reply.size(), replyUs);
                reply.clear();
            }
            // The bench's deadline is in milliseconds; UINT64_MAX means it has none.
            deadline = m_bench->NextDeadline();
            FlushEvents();
            SaveFlashes();
        }
        // handedOver keeps whatever the pty did not take. A partial write drops only the bytes
        // written, and EAGAIN keeps them all for the next pass.
        toTool.TakeDue(nowUs, &handedOver);
        if (!handedOver.empty()) {
            ssize_t n = write(m_fd, handedOver.data(), handedOver.size());
            if (n > 0) {
                handedOver.erase(handedOver.begin(), handedOver.begin() + n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            }
        }
        // Both times come from the monotonic clock, so the unsigned difference cannot wrap. With a
        // 5000 ms time-out and the last input at 1000 ms, the loop ends on the first pass after
        // 6000 ms.
        if (m_options.idleTimeoutMs > 0 && now - lastInputMs > m_options.idleTimeoutMs) {
            break;
        }
        // The thread wakes at the earliest of 50 ms from now, the next hand-over in either
        // direction, and the bench deadline converted to microseconds.
        uint64_t wakeUs =
            std::min({nowUs + kMaxPollMs * 1000, toStb.NextHandOverUs(), toTool.NextHandOverUs()});
        if (deadline != UINT64_MAX) {
            wakeUs = std::min(wakeUs, deadline * 1000);
        }
        uint64_t waitUs = wakeUs > nowUs ? wakeUs - nowUs : 0;
        timespec timeout{time_t(waitUs / 1000000), long(waitUs % 1000000) * 1000};
        // POLLOUT is asked for only while bytes wait; otherwise a writable pty would end every
        // ppoll at once.
        pollfd fds[2] = {{m_fd, short(POLLIN | (handedOver.empty() ? 0 : POLLOUT)), 0},
                         {m_wakeFd[0], POLLIN, 0}};
        if (ppoll(fds, 2, &timeout, nullptr) < 0 && errno != EINTR) {
            break;
        }
        // Only POLLERR and POLLNVAL end the loop; POLLHUP alone does not.
        if (fds[0].revents & (POLLERR | POLLNVAL)) {
            break;
        }
        // A timeout, the wake byte or mere writability starts the next pass without reading.
        if (!(fds[0].revents & POLLIN)) {
            continue;
        }
        uint8_t buffer[kSimReadChunk];
        ssize_t n = read(m_fd, buffer, kSimReadChunk);
        if (n > 0) {
            toStb.Put(buffer, size_t(n), SimNowUs());
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR && errno != EIO)) {
            break;
        }
    }
    // Running() turns false here, but Stop is still needed to finish the bench, write the flash
    // files and close the descriptors.
    m_running = false;
}

// The loopback plug: what the tool writes goes straight onto the line back to it, through the
// lead's faults, and reaches it as the hardware model hands it over.
void StbSimServer::RunLoopback() {
    prctl(PR_SET_TIMERSLACK, 1000UL);
    const uint64_t startUs = SimNowUs();
    uint64_t lastInputMs = startUs / 1000;
    LineDirection toTool(m_options.TowardsTool(), startUs);
    // The lead applies the faults' per-byte losses, changes and noise to each chunk that is echoed
    // back.
    LoopbackLead lead(m_options.faults);
    Bytes handedOver;
    Bytes echoed;
    while (!m_stop.load()) {
        const uint64_t nowUs = SimNowUs();
        toTool.TakeDue(nowUs, &handedOver);
        if (!handedOver.empty()) {
            ssize_t n = write(m_fd, handedOver.data(), handedOver.size());
            if (n > 0) {
                handedOver.erase(handedOver.begin(), handedOver.begin() + n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            }
        }
        if (m_options.idleTimeoutMs > 0 && nowUs / 1000 - lastInputMs > m_options.idleTimeoutMs) {
            break;
        }
        const uint64_t wakeUs = std::min(nowUs + kMaxPollMs * 1000, toTool.NextHandOverUs());
        const uint64_t waitUs = wakeUs > nowUs ? wakeUs - nowUs : 0;
        timespec timeout{time_t(waitUs / 1000000), long(waitUs % 1000000) * 1000};
        pollfd fds[2] = {{m_fd, short(POLLIN | (handedOver.empty() ? 0 : POLLOUT)), 0},
                         {m_wakeFd[0], POLLIN, 0}};
        if (ppoll(fds, 2, &timeout, nullptr) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents & (POLLERR | POLLNVAL)) {
            break;
        }
        if (!(fds[0].revents & POLLIN)) {
            continue;
        }
        uint8_t buffer[kSimReadChunk];
        ssize_t n = read(m_fd, buffer, kSimReadChunk);
        if (n > 0) {
            const uint64_t readUs = SimNowUs();
            // Unlike Run, input counts from the moment it is read, since no paced line lies
            // between the tool and the plug.
            lastInputMs = readUs / 1000;
            echoed.clear();
            lead.Echo(buffer, size_t(n), &echoed);
            // The echo is queued at the time it was read, so the line model alone decides when it
            // reaches the tool. There is no bench and no deadline here.
            toTool.Put(echoed.data(), echoed.size(), readUs);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR && errno != EIO)) {
            break;
        }
    }
    m_running = false;
}

// Callers hold m_mutex. Only events after m_eventsWritten are appended: with 3 written and 5
// logged, the fourth and fifth are written. When nothing is new, the file is not opened at all.
void StbSimServer::FlushEvents() {
    const std::vector<SimEvent>& events = m_bench->Events();
    if (m_options.eventsOut.empty() || m_eventsWritten == events.size()) {
        return;
    }
    std::ofstream out(m_options.eventsOut, std::ios::app);
    for (; m_eventsWritten < events.size(); ++m_eventsWritten) {
        out << events[m_eventsWritten].Json() << '\n';
    }
}

// The queue is drained even without a flashOut path, so taken flashes do not pile up. Each box's
// file is rewritten whole.
void StbSimServer::SaveFlashes() {
    unsigned box = 0;
    Bytes flash;
    while (m_bench->TakeFlashToSave(&box, &flash)) {
        if (m_options.flashOut.empty()) {
            continue;
        }
        std::ofstream out(BoxFlashPath(m_options.flashOut, box),
                          std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(flash.data()), std::streamsize(flash.size()));
    }
}

}  // namespace stbsim
