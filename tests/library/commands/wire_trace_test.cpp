// The wire trace of short exchanges: every byte both ways in the hex columns, and each thing on
// the line decoded once, in order, by the exchange it belongs to: packet headers and bodies;
// the handshake; legacy command lines and their echoes, one-byte answers, the version reply,
// transfer blocks and burn reports.
#include <cstdio>

#include "tests/library/commands/command_fixture.h"
#include "tests/support/trace_reader.h"

namespace {

using Wire = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

class WireTraceTest : public CommandTest {
  protected:
    explicit WireTraceTest(int version = UPG_PROTOCOL_PACKET) : CommandTest(version) {}
    void SetUp() override {
        CommandTest::SetUp();
        StartTrace();
    }
    void TearDown() override {
        StopTrace();
        CommandTest::TearDown();
    }
};

class LegacyWireTraceTest : public WireTraceTest {
  protected:
    LegacyWireTraceTest() : WireTraceTest(0x21) {}
};

// Echoes `line` as the boot loader does, with `after` in the same write as the last echoed byte:
// a real line hands over an answer that follows the echo at once in the same read.
void EchoThen(ScriptedPeer& peer, const std::string& line, const Wire& after) {
    peer.Echo(line.substr(0, line.size() - 1))
        .Do([last = Bytes(line.substr(line.size() - 1)), after](const PtyPair& pty,
                                                                std::string& error) {
            if (pty.Read(1, 3000) != last) {
                error = "the last byte of the line did not come";
                return false;
            }
            return pty.Write(Concat({last, after}));
        });
}

std::string Crc(const Wire& bytes) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", WireCrc(bytes.data(), bytes.size()));
    return text;
}

TEST_F(WireTraceTest, PacketCommandAndStatusReply) {
    const uint32_t s = NextSerial();
    const Wire command = ToolCommand(s, 0, "address 0\r");
    const Wire reply = StbStatus(s, 0, 7);
    ScriptedPeer peer(pty);
    peer.Expect(command).Send(reply);
    EXPECT_EQ(UPG_OK, Run(peer, [] { return UpgSetAddress(0); }));

    const Trace trace = ReadTrace();
    EXPECT_EQ(trace.toStb, command);
    EXPECT_EQ(trace.fromStb, reply);
    const std::string serial = std::to_string(s);
    EXPECT_EQ(trace.decoded,
              (Lines{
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
    const Wire noisy = Concat({Bytes("\x01HEH"), StbStatus(s, 3, 0)});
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

// The handshake's banner is no command line, and the line sent after the handshake is one.
TEST_F(LegacyWireTraceTest, HandshakeThenVersionReply) {
    const Wire table = {5, 0};
    ScriptedPeer peer(pty);
    peer.Echo("comtest 18\r")
        .Expect("@VOR PROTOCOL 3.0+")
        .Send("@VOR PROTOCOL 3.0+")
        .Echo("version -r\r")
        .Send(Concat({{0xB7, 0x21, 0x00, 0x02}, table, Be32(WireCrc(table.data(), 2))}));
    int version = 0;
    ChunkTable chunks;
    Run(peer, [&] {
        EXPECT_EQ(UpgComTest(&version, nullptr, CancelWhenAsked, nullptr), UPG_OK);
        return UpgGetVersionAndChunks(&version, &chunks);
    });
    EXPECT_EQ(ReadTrace().decoded, (Lines{
                                       "> handshake line: \"comtest 18\"",
                                       "< handshake echo: \"comtest 18\"",
                                       "> banner: \"@VOR PROTOCOL 3.0+\"",
                                       "< banner answer: unchanged (protocol 2.0)",
                                       "> command line: \"version -r\"",
                                       "< echo: \"version -r\"",
                                       "< version marker: 0xB721, protocol version 0x21",
                                       "< chunk table length: 2 bytes",
                                       "< chunk table: 2 bytes",
                                       "< chunk table CRC: " + Crc(table) + " right",
                                   }));
}

// The answer that comes in one read with the end of the echo is named apart from it.
TEST_F(LegacyWireTraceTest, AnAnswerThatCameWithTheEchoIsNamedApart) {
    ScriptedPeer peer(pty);
    EchoThen(peer, "move 1 2\r", Bytes("O"));
    EXPECT_EQ(UPG_OK, Run(peer, [] { return UpgMove(1, 2); }));
    const Trace trace = ReadTrace();
    EXPECT_EQ(trace.fromStb, Bytes("move 1 2\rO"));
    EXPECT_EQ(trace.decoded, (Lines{
                                 "> command line: \"move 1 2\"",
                                 "< echo: \"move 1 2\"",
                                 "< answer: \"O\"",
                             }));
}

// Data that read like text (carriage returns among letters) are data blocks, never command
// lines; a damaged block is named again when it is sent again.
TEST_F(LegacyWireTraceTest, TransferBlocksAndTheirAnswers) {
    Wire data;
    while (data.size() < 1500) {
        for (char c : std::string("wY\rq?\r"))
            data.push_back(static_cast<uint8_t>(c));
    }
    data.resize(1500);
    const Wire first(data.begin(), data.begin() + 1024);
    const Wire last(data.begin() + 1024, data.end());
    ScriptedPeer peer(pty);
    EchoThen(peer, "transferraw 1500\r", Bytes("O"));
    peer.Expect(Concat({first, Be32(WireCrc(first.data(), first.size()))}))
        .Send("E")
        .Expect(Concat({first, Be32(WireCrc(first.data(), first.size()))}))
        .Send("O")
        .Expect(Concat({last, Be32(WireCrc(last.data(), last.size()))}))
        .Send("O");
    EXPECT_EQ(UPG_OK, Run(peer, [&] {
                  return UpgTransfer(data.data(), 1500, RecordProgress, CancelWhenAsked, nullptr);
              }));
    const std::string block = "> data block: 1024 bytes, CRC " + Crc(first) + " right";
    EXPECT_EQ(ReadTrace().decoded, (Lines{
                                       "> command line: \"transferraw 1500\"",
                                       "< echo: \"transferraw 1500\"",
                                       "< answer: \"O\"",
                                       block,
                                       "< answer: \"E\"",
                                       block,
                                       "< answer: \"O\"",
                                       "> data block: 476 bytes, CRC " + Crc(last) + " right",
                                       "< answer: \"O\"",
                                   }));
}

// The burn's reports, with a stray byte between them that the tool skips.
TEST_F(LegacyWireTraceTest, BurnReports) {
    ScriptedPeer peer(pty);
    EchoThen(peer, "burn\r", Bytes("O"));
    peer.Send(Concat({Bytes("B0012"), {0, 0}, Bytes("\nB0024"), {0, 0}, Bytes("F")}));
    EXPECT_EQ(UPG_OK, Run(peer, [] { return UpgBurn(48 * 1024, RecordProgress, nullptr); }));
    EXPECT_EQ(ReadTrace().decoded, (Lines{
                                       "> command line: \"burn\"",
                                       "< echo: \"burn\"",
                                       "< answer: \"O\"",
                                       "< burn progress: 0012 KiB",
                                       "< skipped: 0x0A",
                                       "< burn progress: 0024 KiB",
                                       "< burn finished",
                                   }));
}

// A line whose echo goes wrong is named as far as it came, once the next exchange begins; the
// bytes that came after the wrong echo were never read and are counted where the purge of the
// next line throws them away.
TEST_F(LegacyWireTraceTest, AWrongEchoIsCutShortAndUnreadBytesAreCounted) {
    ScriptedPeer peer(pty);
    peer.Echo("addr").Expect("e").Send("x??").Echo("address 0\r").Send("O");
    Run(peer, [] {
        EXPECT_EQ(UpgSetAddress(0), UPG_ERR_SEND_COMMAND);
        return UpgSetAddress(0);
    });
    EXPECT_EQ(ReadTrace().decoded, (Lines{
                                       "< echo cut short: \"addrx\"",
                                       "< dropped unread: 2 bytes",
                                       "> command line cut short: \"addre\"",
                                       "> command line: \"address 0\"",
                                       "< echo: \"address 0\"",
                                       "< answer: \"O\"",
                                   }));
}

}  // namespace
