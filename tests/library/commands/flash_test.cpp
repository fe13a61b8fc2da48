// Address, move, burn and reboot in both protocols.
#include "platform/edition.h"
#include "tests/library/commands/command_fixture.h"

namespace {

using Wire = std::vector<uint8_t>;

// A burn report in a data packet: the letter, then its tail.
Wire Report(uint32_t serial, const std::string& text) {
    // Report data packets carry number 1. Only the letter and digits of the text matter to the
    // tool.
    return StbData(serial, 1, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace

using FlashTest = CommandTest;

// Each number is written in decimal: 0xFFFFFFFF gives 4294967295, 0x01FE0100 gives 33423616 and
// 0x10000 gives 65536.
TEST_F(FlashTest, CommandLinesCarryTheirNumbersInDecimal) {
    struct Case {
        const char* line;
        int (*call)();
    };
    const Case cases[] = {
        {"address 0\r", [] { return UpgSetAddress(0); }},
        {"address 4294967295\r", [] { return UpgSetAddress(0xFFFFFFFFu); }},
        {"move 33423616 65536\r", [] { return UpgMove(0x01FE0100, 0x10000); }},
        {"reboot\r", [] { return UpgReboot(); }},
    };
    for (const Case& c : cases) {
        uint32_t s = NextSerial();
        ScriptedPeer peer(pty);
        peer.Expect(ToolCommand(s, 0, c.line)).Send(StbStatus(s, 0, 0));
        EXPECT_EQ(UPG_OK, Run(peer, c.call)) << c.line;
    }
}

TEST_F(FlashTest, BurnReportsAndOutcomes) {
    struct Case {
        const char* what;
        // The count in a "B" report is taken in units of 1024 bytes of this total. The percent is
        // count × 1024 × 100 / total, so "B0512" with 1048576 shows 50.
        int total;
        std::vector<Wire> (*stream)(uint32_t serial);
        // These are the percentages the progress callback must see, in order.
        std::vector<int> progress;
        int result;
    };
    const Case cases[] = {
        {"busy, half, complete",
         1048576,
         [](uint32_t s) {
             // The busy status shows nothing. "B0512xx" reads 512, which shows 50, and status 3
             // ends the burn at 100.
             return std::vector<Wire>{StbStatus(s, 2, 0), Report(s, "B0512xx"), StbStatus(s, 3, 0)};
         },
         {50, 100},
         UPG_OK},
        {"more than the total shows 100, then finished",
         1024,
         [](uint32_t s) {
             // 3 × 1024 bytes of 1024 would be 300 percent, which is capped at 100; "F" then shows
             // 100 again.
             return std::vector<Wire>{Report(s, "B0003"), Report(s, "F")};
         },
         {100, 100},
         UPG_OK},
        {"a total of 0 shows 100",
         0,
         [](uint32_t s) {
             // A total of 0 gives no percentage to compute, so the report shows 100.
             return std::vector<Wire>{Report(s, "B0001"), Report(s, "F")};
         },
         {100, 100},
         UPG_OK},
        {"digits up to the first non-digit",
         102400,
         [](uint32_t s) {
             // Reading stops at '\r', giving 25 × 1024 / 102400 = 25.
             return std::vector<Wire>{Report(s, "B25\r\n"), Report(s, "F")};
         },
         {25, 100},
         UPG_OK},
        {"a report cut short after one digit reads that digit alone",
         10240,
         [](uint32_t s) {
             // Packet 56's data CRC begins with the byte '0': read past the report, it would
             // count as a second digit.
             return std::vector<Wire>{StbData(s, 56, {'B', '5'}), Report(s, "F")};
         },
         {50, 100},
         UPG_OK},
        {"a negative total shows 0",
         -1,
         [](uint32_t s) {
             // With a negative total the report shows 0. "F" still shows 100.
             return std::vector<Wire>{Report(s, "B0512"), Report(s, "F")};
         },
         {0, 100},
         UPG_OK},
        {"an old serial's reports are not this burn's",
         1024,
         [](uint32_t s) {
             // The "E" under serial s − 1 is ignored rather than failing this burn, so only this
             // burn's "F" is shown.
             return std::vector<Wire>{Report(s - 1, "E"), Report(s, "F")};
         },
         {100},
         UPG_OK},
        {"burn failed",
         1024,
         [](uint32_t s) {
             // "B0000" shows 0, then "E" with any tail ends the burn as UPG_ERR_BURN and shows no
             // 100.
             return std::vector<Wire>{Report(s, "B0000"), Report(s, "E1234567")};
         },
         {0},
         UPG_ERR_BURN},
        {"the STB's code",
         1024,
         [](uint32_t s) { return std::vector<Wire>{StbStatus(s, 1, UPG_STB_NOTHING_TO_BURN)}; },
         {},
         UPG_STB_NOTHING_TO_BURN},
        {"a code beyond every code is a plain burn failure",
         1024,
         [](uint32_t s) { return std::vector<Wire>{StbStatus(s, 1, 0x80000000u)}; },
         {},
         UPG_ERR_BURN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Progress is cleared for each case so that SeenProgress holds only this burn's values.
        SeenProgress().clear();
        uint32_t s = NextSerial();
        ScriptedPeer peer(pty);
        // After the burn command is accepted, the whole stream follows unasked. The tool sends
        // nothing more in these cases.
        peer.Expect(ToolCommand(s, 0, "burn\r")).Send(StbStatus(s, 0, 0));
        for (const Wire& w : c.stream(s))
            peer.Send(w);
        int total = c.total;
        EXPECT_EQ(c.result, Run(peer, [&] { return UpgBurn(total, RecordProgress, nullptr); }));
        EXPECT_EQ(c.progress, SeenProgress());
    }
}

// A failure code in answer to the burn command itself is returned before any report is awaited, so
// no progress is shown.
TEST_F(FlashTest, BurnCommandFailureEndsBeforeWaiting) {
    uint32_t s = NextSerial();
    ScriptedPeer peer(pty);
    peer.Expect(ToolCommand(s, 0, "burn\r")).Send(StbStatus(s, 1, UPG_STB_ADDRESS_NOT_INIT));
    EXPECT_EQ(UPG_STB_ADDRESS_NOT_INIT,
              Run(peer, [] { return UpgBurn(100, RecordProgress, nullptr); }));
    EXPECT_TRUE(SeenProgress().empty());
}

// Five reports in a row without a busy status ask the boot loader again (edition 2.0.0 only
// waits). A busy answer means the box is still burning: the wait goes on through further reports
// to the finish, and the reboot goes out only after it.
TEST_F(FlashTest, BusyAnswerToTheRenewedQuestionKeepsWaitingForTheFinish) {
    uint32_t s = NextSerial();
    ScriptedPeer peer(pty);
    peer.Expect(ToolCommand(s, 0, "burn\r")).Send(StbStatus(s, 0, 0));
    for (const char* report : {"B0001", "B0002", "B0003", "B0004", "B0005"})
        peer.Send(Report(s, report));
    // Edition 2.0.1 resends the burn command as attempt 1 under the same serial after five
    // reports, and the box answers busy. Edition 2.0.0 sends nothing here and only waits.
    if constexpr (kEdition201)
        peer.Expect(ToolCommand(s, 1, "burn\r")).Send(StbStatus(s, 2, 0));
    peer.Send(Report(s, "B0006"))
        .Do([](const PtyPair& p, std::string& error) {
            std::vector<uint8_t> early = p.ReadUntilQuiet(300, 300);
            if (!early.empty())
                error = "sent while the box burns: " + HexDump(early);
            return early.empty();
        })
        .Send(Report(s, "B0008"))
        .Send(StbStatus(s, 3, 0))
        .Expect(ToolCommand(s + 1, 0, "reboot\r"))
        .Send(StbStatus(s + 1, 0, 0));
    int burn = -1;
    EXPECT_EQ(UPG_OK, Run(peer, [&] {
                  burn = UpgBurn(10240, RecordProgress, nullptr);
                  return UpgReboot();
              }));
    EXPECT_EQ(UPG_OK, burn);
    // With 10240 bytes, each count of 1 is 10 percent: B0001 to B0006 show 10 to 60, B0008 shows
    // 80 and status 3 shows 100.
    EXPECT_EQ((std::vector<int>{10, 20, 30, 40, 50, 60, 80, 100}), SeenProgress());
}

// A box that stays busy beyond the give-up limit has failed: the burn never ends as a success
// without the boot loader's outcome.
TEST_F(FlashTest, BurnWithoutOutcomeGivesUpAsFailure) {
    // The give-up limit is shortened to 400 for this run. The old value is put back straight after
    // the run so that later tests keep it.
    const uint32_t before = SetBurnGiveUpLimit(400);
    uint32_t s = NextSerial();
    ScriptedPeer peer(pty);
    peer.Expect(ToolCommand(s, 0, "burn\r")).Send(StbStatus(s, 0, 0));
    // Twelve sends 100 apart, every third a busy status and the rest "B0001" reports, keep the box
    // answering for well past the limit without ever giving an outcome.
    for (int i = 0; i < 12; ++i)
        peer.Send(i % 3 == 2 ? StbStatus(s, 2, 0) : Report(s, "B0001")).Pause(100);
    const int result = Run(peer, [] { return UpgBurn(1024 * 1024, RecordProgress, nullptr); });
    SetBurnGiveUpLimit(before);
    // The burn ends in UPG_ERR_TIMEOUT. "B0001" of 1048576 bytes shows 0, so nothing reaches 100.
    EXPECT_EQ(UPG_ERR_TIMEOUT, result);
    for (int percent : SeenProgress())
        EXPECT_LT(percent, 100);
}

using LegacyFlashTest = LegacyTest;

TEST_F(LegacyFlashTest, Burn) {
    struct Case {
        const char* what;
        std::string stream;
        std::vector<int> progress;
        int result;
    };
    // After the echoed "burn\r", 'O' accepts, 'F' finishes, 'E' with a tail fails and 'N' refuses.
    // With 524288 bytes, B0256 shows 256 × 1024 × 100 / 524288 = 50, and B0512 shows 100.
    const Case cases[] = {
        {"half, then finished", std::string("OB0256\r\nF"), {50, 100}, UPG_OK},
        {"noise between reports is skipped", std::string("O\r\nxB0512\r\n..F"), {100, 100}, UPG_OK},
        {"failed", std::string("OE12345678"), {}, UPG_ERR_BURN},
        {"refused", std::string("N"), {}, UPG_ERR_TARGET_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeenProgress().clear();
        ScriptedPeer peer(pty);
        peer.Echo("burn\r").Send(c.stream);
        EXPECT_EQ(c.result, Run(peer, [] { return UpgBurn(524288, RecordProgress, nullptr); }));
        EXPECT_EQ(c.progress, SeenProgress());
    }
}

TEST_F(LegacyFlashTest, RebootWaitsForNothingAfterItsEcho) {
    ScriptedPeer peer(pty);
    // The call succeeds on the echo alone.
    peer.Echo("reboot\r");  // and no acknowledgement: one awaited would time out
    EXPECT_EQ(UPG_OK, Run(peer, [] { return UpgReboot(); }));
}
