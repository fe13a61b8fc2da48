// The simulator on a real pseudo-terminal: what a test of another layer sees.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "tests/stbsim/device_harness.h"
#include "tools/stbsim/stbsim.h"

namespace stbsim::testing {
namespace {

class Port {
  public:
    // Opens the terminal without making it the controlling terminal, then sets raw mode so bytes
    // pass unchanged, with no echo, line editing or CR/NL translation. If open fails, m_fd is
    // negative and ok() is false.
    explicit Port(const std::string& path) : m_fd(open(path.c_str(), O_RDWR | O_NOCTTY)) {
        termios t{};
        tcgetattr(m_fd, &t);
        cfmakeraw(&t);
        tcsetattr(m_fd, TCSANOW, &t);
    }
    ~Port() { close(m_fd); }
    bool ok() const { return m_fd >= 0; }
    void Write(const Bytes& b) { ASSERT_EQ(write(m_fd, b.data(), b.size()), ssize_t(b.size())); }
    // Reads exactly n bytes within limitMs; returns what came.
    Bytes Read(size_t n, int limitMs) {
        Bytes got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        // Polls in 10 ms steps until n bytes arrive or time runs out. It reads no more than is
        // still missing, so a later reply's bytes stay queued. On timeout it returns fewer than n
        // bytes.
        while (got.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                uint8_t buf[4096];
                ssize_t k = read(m_fd, buf, std::min(sizeof buf, n - got.size()));
                if (k > 0) {
                    got.insert(got.end(), buf, buf + k);
                }
            }
        }
        return got;
    }

  private:
    int m_fd;
};

void Handshake(Port& port) {
    // Each byte must be echoed within a second before the next one is sent.
    for (char c : std::string("comtest 18\r")) {
        port.Write({uint8_t(c)});
        ASSERT_EQ(port.Read(1, 1000), Bytes{uint8_t(c)});
    }
    port.Write(Text("@VOR PROTOCOL 3.0+"));
    Bytes banner = port.Read(18, 1000);
    ASSERT_EQ(banner.size(), 18u);
    // The 18-byte banner starts with the complement of the '@' just sent.
    EXPECT_EQ(banner[0], 0xFF - '@');
}

TEST(StbSimServer, ServesAPacketStbOnAPseudoTerminal) {
    std::string dir = ::testing::TempDir();
    StbSimOptions options;
    // The flash image and the event log go to these files, and both are checked after Stop.
    options.flashOut = dir + "stbsim-flash.bin";
    options.eventsOut = dir + "stbsim-events.jsonl";
    StbSimServer sim(options);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    {
        Port port(sim.SlavePath());
        ASSERT_TRUE(port.ok());
        Handshake(port);
        port.Write(ToolCommand(1, 0, "reboot\r"));
        // 28 bytes is one status packet: 19 header bytes, 5 data bytes (a status and a 32-bit
        // value) and a 4-byte CRC.
        auto reply = ParseWire(port.Read(28, 1000));
        ASSERT_EQ(reply.size(), 1u);
        EXPECT_EQ(StatusOf(reply[0]).first, 0);
    }
    // The port closed and opened again: the simulator still answers.
    {
        Port port(sim.SlavePath());
        Handshake(port);
    }
    sim.Stop();
    EXPECT_EQ(sim.RebootCount(), 1u);
    std::ifstream flash(options.flashOut, std::ios::binary);
    Bytes saved((std::istreambuf_iterator<char>(flash)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, sim.Flash());
    std::ifstream events(options.eventsOut);
    std::string line;
    std::getline(events, line);
    // rfind at position 0 matches only at the start, so the first event line must begin with the
    // "t" key.
    EXPECT_EQ(line.rfind("{\"t\":", 0), 0u) << line;
    EXPECT_NE(line.find("\"kind\":\"handshake\""), std::string::npos) << line;
}

TEST(StbSimServer, PacingHoldsBytesToTheLineRate) {
    StbSimOptions options;
    BuiltinProfile("oldest", &options.profile);
    options.baud = 115200;
    options.bitsPerByte = 10;  // 11520 bytes a second
    StbSimServer sim(options);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    Port port(sim.SlavePath());
    auto start = std::chrono::steady_clock::now();
    // No handshake comes first here; the command is typed at once, and the timing starts before
    // its first byte.
    for (char c : std::string("version -r\r")) {
        port.Write({uint8_t(c)});
        ASSERT_EQ(port.Read(1, 1000), Bytes{uint8_t(c)});
    }
    // 2 + 2 + 4*128 + 4 - 2 comes to 518 bytes, with up to two seconds allowed.
    Bytes reply = port.Read(2 + 2 + 4 * 128 + 4 - 2, 2000);
    EXPECT_EQ(reply.size(), 2u + 2 + 4 * 128 + 4 - 2);  // length, table, CRC
    auto elapsed = std::chrono::steady_clock::now() - start;
    // 11 + 520 bytes at 11520 bytes a second cannot take less than 46 ms.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 46);
}

// The bench behind the paced line of a UART: the reboot's answer still arrives, the dead line
// echoes nothing, and the next box answers once the first has been away.
TEST(StbSimServer, BenchOnAPacedLine) {
    StbSimOptions options;
    options.baud = 115200;
    options.fifo = 16;
    options.bench.boxes = 2;
    options.bench.awayMs = 1000;
    StbSimServer sim(options);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    Port port(sim.SlavePath());
    Handshake(port);
    port.Write(ToolCommand(1, 0, "reboot\r"));
    auto reply = ParseWire(port.Read(28, 1000));
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(StatusOf(reply[0]).first, 0);
    port.Write(Text("c"));
    EXPECT_TRUE(port.Read(1, 100).empty());
    // Waits up to 5000 ms for an "on" event; by then box 2 must be the current one.
    ASSERT_TRUE(sim.WaitForEvent([](const SimEvent& e) { return e.kind == "on"; }, 5000, 2));
    EXPECT_EQ(sim.Box(), 2u);
    Handshake(port);
    std::vector<SimEvent> events = sim.Events();
    ASSERT_FALSE(events.empty());
    // The newest event is the handshake just done, credited to box 2, and the reboot count stays
    // at one.
    EXPECT_EQ(events.back().kind, "handshake");
    EXPECT_EQ(events.back().box, 2u);
    EXPECT_EQ(sim.RebootCount(), 1u);
}

TEST(StbSimServer, RefusesAFlashOfTheWrongSize) {
    StbSimOptions options;
    // Start must refuse a 1000-byte flash and mention 1000 in its error.
    options.flash.assign(1000, 0xFF);
    StbSimServer sim(options);
    std::string error;
    EXPECT_FALSE(sim.Start(&error));
    EXPECT_NE(error.find("1000"), std::string::npos) << error;
}

}  // namespace
}  // namespace stbsim::testing
