// Packet transfers and dumps whose STB stops answering: once nothing has moved forward for the
// stall limit the tool gives up with "Overrun retry times", logs where it stopped and tells the
// STB with the cancel status. Slow by nature: each test waits out the 30 s limit.
#include "platform/clock.h"
#include "tests/library/commands/command_fixture.h"

namespace {

using Wire = std::vector<uint8_t>;

// A peer step: answers the tool's next command packet, which must begin with `prefix`, with
// status 0 under its serial number.
std::function<bool(const PtyPair&, std::string&)> AcceptCommand(const std::string& prefix) {
    return [prefix](const PtyPair& pty, std::string& error) {
        WirePacket command;
        if (!ReadWire(pty, 5000, &command, error))
            return false;
        std::string line(command.data.begin(), command.data.end());
        if (command.type != 0 || line.rfind(prefix, 0) != 0) {
            error = "expected a command \"" + prefix + "...\", got \"" + line + "\"";
            return false;
        }
        return pty.Write(StbStatus(command.serial, 0, 0));
    };
}

// A peer step that stays silent: every packet the tool sends must be `first` (once) or a request
// for packet `number` under serial `s`, until the tool's cancel status ends the step.
std::function<bool(const PtyPair&, std::string&)> SilentUntilCancel(uint32_t s, uint32_t number,
                                                                    uint8_t firstType) {
    return [=](const PtyPair& pty, std::string& error) {
        Wire request;
        PutBe32(request, number);
        for (bool first = true;; first = false) {
            WirePacket packet;
            if (!ReadWire(pty, 10000, &packet, error))
                return false;
            if (packet.serial != s) {
                error = "a packet under another serial number";
                return false;
            }
            if (packet.type == 3)
                return packet.data == Wire{4, 0, 0, 0, 0} || (error = "not a cancel", false);
            bool expected =
                first ? packet.type == firstType : packet.type == 2 && packet.data == request;
            if (!expected) {
                error = "unexpected packet of type " + std::to_string(packet.type);
                return false;
            }
        }
    };
}

// Runs `call` against the peer; *elapsedMs receives how long the call took.
template <typename Call>
int RunTimed(ScriptedPeer& peer, Call call, uint32_t* elapsedMs) {
    peer.Start();
    uint32_t start = PlatformTickCount();
    int result = call();
    *elapsedMs = PlatformTicksSince(start);
    EXPECT_TRUE(peer.Finish()) << peer.Error();
    return result;
}

// The level at which the line that tells why the tool stopped was logged; -1 when none was.
int StallLineLevel() {
    for (const LoggedLine& line : CollectedLog()) {
        if (line.text.find("no progress for") != std::string::npos)
            return line.level;
    }
    return -1;
}

}  // namespace

using StallTest = CommandTest;

TEST_F(StallTest, ATransferWhoseStbFallsSilentAfterTheCommandGivesUp) {
    uint32_t s = NextSerial();
    ScriptedPeer peer(pty);
    peer.Do(AcceptCommand("transfer")).Do(SilentUntilCancel(s, 1, /*data*/ 1));
    Wire data(3000, 0x5A);
    data.resize(2 * data.size());
    uint32_t elapsed = 0;
    int result = RunTimed(
        peer,
        [&] { return UpgTransfer(data.data(), 3000, RecordProgress, CancelWhenAsked, nullptr); },
        &elapsed);
    EXPECT_EQ(UPG_ERR_RETRIES, result);
    // The limit, then at most the exchange in flight.
    EXPECT_GE(elapsed, STALL_LIMIT_MS);
    EXPECT_LT(elapsed, STALL_LIMIT_MS + 10000);
    EXPECT_TRUE(SeenProgress().empty());
    std::string log = LogText();
    std::string last = "\r\n->Error:download packet:1 no progress for 30 s, stopped.\r\n";
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(last, log.substr(log.size() - last.size()));
    EXPECT_NE(std::string::npos, log.find("\r\n->Warning:download packet:1 Error! Retry."));
    EXPECT_EQ(StallLineLevel(), 2);  // the level of the warnings of transfers and dumps
}

TEST_F(StallTest, ADumpWhoseStbFallsSilentMidwayGivesUp) {
    uint32_t s = NextSerial();
    ScriptedPeer peer(pty);
    Wire first(1000, 0x42);
    peer.Expect(ToolCommand(s, 0, "dump 0 0\r"))
        .Send(StbStatus(s, 0, 0))
        .Expect(ToolRequest(s, 0))
        .Send(StbData(s, 0, Be32(3000)))
        .Expect(ToolRequest(s, 1))
        .Send(StbData(s, 1, first))
        .Do(SilentUntilCancel(s, 2, /*request*/ 2));
    std::vector<unsigned char> dest(UPG_DUMP_CAPACITY);
    int length = -1;
    uint32_t elapsed = 0;
    int result = RunTimed(
        peer,
        [&] {
            return UpgDump(dest.data(), &length, RecordProgress, CancelWhenAsked, 0, 0, nullptr);
        },
        &elapsed);
    EXPECT_EQ(UPG_ERR_RETRIES, result);
    // The limit, then at most the exchange in flight.
    EXPECT_GE(elapsed, STALL_LIMIT_MS);
    EXPECT_LT(elapsed, STALL_LIMIT_MS + 10000);
    EXPECT_EQ((std::vector<int>{33}), SeenProgress());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), dest.begin()));
    std::string log = LogText();
    std::string last = "\r\n->Error:dump packet:2 no progress for 30 s, stopped.\r\n";
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(last, log.substr(log.size() - last.size()));
    EXPECT_EQ(StallLineLevel(), 2);  // the level of the warnings of transfers and dumps
}
