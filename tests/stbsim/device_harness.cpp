/*
 * Drives one StbDevice on a clock held by the harness, starting at 1000 ms. Send feeds bytes at
 * that time and returns what is due. Wait steps the clock through the device's own deadlines and
 * collects every reply. Command, Handshake and RawLine all go through Send. Command wraps each
 * line in a packet with the next serial, so serials start at 1 and rise by one per command.
 * Profile records a test failure, without stopping, on an unknown name.
 */
#include "tests/stbsim/device_harness.h"

namespace stbsim::testing {

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

StbProfile Profile(const std::string& name) {
    StbProfile p;
    EXPECT_TRUE(BuiltinProfile(name, &p)) << name;
    return p;
}

DeviceHarness::DeviceHarness(const std::string& profileName, StbFaults faults, StbTiming timing)
    : m_device(Profile(profileName), faults, timing) {}

Bytes DeviceHarness::Send(const Bytes& bytes) {
    m_device.Receive(bytes.data(), bytes.size(), m_now);
    return Wait(0);
}

Bytes DeviceHarness::Wait(uint64_t ms) {
    Bytes all, reply;
    uint64_t end = m_now + ms;
    // Step through the device's own deadlines so that timed output keeps its order.
    for (;;) {
        // The clock jumps to the device's next deadline, never back and never past end: at 1000
        // with Wait(50) and a deadline at 1020 it stops at 1020, then at 1050.
        uint64_t next = std::min(end, std::max(m_now, m_device.NextDeadline()));
        m_now = next;
        m_device.Advance(m_now);
        while (m_device.TakeReply(m_now, &reply)) {
            all.insert(all.end(), reply.begin(), reply.end());
        }
        if (m_now >= end) {
            return all;
        }
    }
}

std::vector<WirePacket> DeviceHarness::Command(const std::string& line) {
    return ParseWire(Send(ToolCommand(++m_serial, 0, line)));
}

void DeviceHarness::Handshake() {
    Bytes echo = Send("comtest 18\r");
    ASSERT_EQ(echo, Text("comtest 18\r"));
    std::string banner = "@VOR PROTOCOL 3.0+";
    Bytes reply = Send(banner);
    ASSERT_EQ(reply.size(), banner.size());
    for (size_t i = 0; i < banner.size(); ++i) {
        // Each byte must come back as its complement, so '@' (0x40) returns as 0xBF.
        ASSERT_EQ(reply[i], uint8_t(0xFF - uint8_t(banner[i])));
    }
}

Bytes DeviceHarness::RawLine(const std::string& line) {
    Bytes after;
    for (size_t i = 0; i < line.size(); ++i) {
        // One byte at a time, so each echo is checked before the next byte is sent; only what
        // followed the last echo is kept, since after is overwritten each round.
        Bytes out = Send(Bytes{uint8_t(line[i])});
        EXPECT_FALSE(out.empty()) << "no echo of byte " << i << " of " << line;
        if (out.empty()) {
            return {};
        }
        EXPECT_EQ(out[0], uint8_t(line[i]));
        after.assign(out.begin() + 1, out.end());
    }
    return after;
}

int DeviceHarness::Count(const std::string& kind) const {
    int n = 0;
    for (const SimEvent& e : m_device.Events()) {
        // The comparison adds 1 for each event of the kind.
        n += e.kind == kind;
    }
    return n;
}

}  // namespace stbsim::testing
