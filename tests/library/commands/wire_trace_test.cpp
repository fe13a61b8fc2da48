// The wire trace of short exchanges: every byte both ways in the hex columns, and the packet
// headers, packet bodies and command lines decoded in order.
#include <sstream>

#include "tests/library/commands/command_fixture.h"

namespace {

std::vector<std::string>& TraceLines() {
    static std::vector<std::string> lines;
    return lines;
}

void CollectTraceLine(const char* line) {
    TraceLines().push_back(line);
}

// A trace line is "SSSSSS.mmm D rest": seconds and milliseconds, the direction, then the rest.
constexpr size_t kStampWidth = 11;

struct Trace {
    std::vector<uint8_t> toStb, fromStb;  // the bytes of the hex columns
    std::vector<std::string> decoded;     // "> packet header: ..." and the like, in order
};

Trace ReadTrace() {
    Trace trace;
    for (const std::string& line : TraceLines()) {
        EXPECT_GE(line.size(), kStampWidth + 2) << line;
        EXPECT_EQ(line[6], '.') << line;
        const char direction = line[kStampWidth];
        if (direction != '>' && direction != '<') {
            continue;  // an event of the line (open, close, purge)
        }
        const std::string rest = line.substr(kStampWidth + 2);
        if (rest.starts_with("  ")) {
            trace.decoded.push_back(std::string(1, direction) + " " + rest.substr(2));
            continue;
        }
        std::istringstream hex(rest.substr(0, 16 * 3));
        unsigned byte = 0;
        while (hex >> std::hex >> byte) {
            (direction == '>' ? trace.toStb : trace.fromStb).push_back(static_cast<uint8_t>(byte));
        }
    }
    return trace;
}

class WireTraceTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        TraceLines().clear();
        UpgSetTraceCallback(CollectTraceLine);
    }
    void TearDown() override {
        UpgSetTraceCallback(nullptr);
        CommandTest::TearDown();
    }
};

class LegacyWireTraceTest : public WireTraceTest {
  protected:
    void SetUp() override {
        WireTraceTest::SetUp();
        UpgSetProtocolVersion(UPG_PROTOCOL_LEGACY);
    }
};

TEST_F(WireTraceTest, PacketCommandAndStatusReply) {
    const uint32_t s = NextSerial();
    const std::vector<uint8_t> command = ToolCommand(s, 0, "address 0\r");
    const std::vector<uint8_t> reply = StbStatus(s, 0, 7);
    ScriptedPeer peer(pty);
    peer.Expect(command).Send(reply);
    EXPECT_EQ(UPG_OK, Run(peer, [] { return UpgSetAddress(0); }));

    const Trace trace = ReadTrace();
    EXPECT_EQ(trace.toStb, command);
    EXPECT_EQ(trace.fromStb, reply);
    const std::string serial = std::to_string(s);
    EXPECT_EQ(trace.decoded,
              (std::vector<std::string>{
                  "> packet header: command, serial " + serial + ", retry 0, length 10",
                  "> command: \"address 0\"",
                  "< packet header: status, serial " + serial + ", retry 0, length 5",
                  "< status 0 (done), value 0x7",
              }));
    // The input is purged before the command goes out.
    bool purged = false;
    for (const std::string& line : TraceLines()) {
        purged = purged || line.ends_with("   purge input");
    }
    EXPECT_TRUE(purged);
}

TEST_F(WireTraceTest, NoiseBeforeAReplyIsShownAndSkipped) {
    const uint32_t s = NextSerial();
    const std::vector<uint8_t> noisy = Concat({Bytes("\x01HEH"), StbStatus(s, 3, 0)});
    ScriptedPeer peer(pty);
    peer.Expect(ToolCommand(s, 0, "reboot\r")).Send(noisy);
    EXPECT_EQ(UPG_OK, Run(peer, [] { return UpgReboot(); }));

    const Trace trace = ReadTrace();
    EXPECT_EQ(trace.fromStb, noisy);
    ASSERT_EQ(trace.decoded.size(), 4u);
    EXPECT_EQ(trace.decoded[2],
              "< packet header: status, serial " + std::to_string(s) + ", retry 0, length 5");
    EXPECT_EQ(trace.decoded[3], "< status 3 (finished), value 0x0");
}

TEST_F(LegacyWireTraceTest, EchoedCommandLineIsDecodedBothWays) {
    ScriptedPeer peer(pty);
    peer.Echo("reboot\r");
    EXPECT_EQ(UPG_OK, Run(peer, [] { return UpgReboot(); }));
    const Trace trace = ReadTrace();
    EXPECT_EQ(trace.toStb, Bytes("reboot\r"));
    EXPECT_EQ(trace.fromStb, Bytes("reboot\r"));
    EXPECT_EQ(trace.decoded, (std::vector<std::string>{"> command line: \"reboot\"",
                                                       "< command line: \"reboot\""}));
}

}  // namespace
