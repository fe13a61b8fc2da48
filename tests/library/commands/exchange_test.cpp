// The command exchange: counters, attempts, reply checks and log lines of the three packet
// procedures, and the legacy send step.
#include "platform/edition.h"
#include "tests/library/commands/command_fixture.h"

namespace {

using Wire = std::vector<uint8_t>;
using Replies = std::vector<Wire> (*)(uint32_t serial);

// Builds the exact text logged for the first failed attempt: the library's text for `code`, then
// the command line with its carriage return, then " Retry.". The tests expect each later failed
// attempt to add one dot and a success after failures to add "OK". Five failures therefore log
// this line and "....", and two failures then a success log it and ".OK".
std::string ErrorLine(int code, const char* line) {
    char text[256] = "";
    UpgGetErrorText(code, text);
    return std::string("\r\n->Error:") + text + " in execute command:" + line + " Retry.";
}

// Expects `line` once per reply, as a new command and then as its resends, and answers each.
void ExpectAttempts(ScriptedPeer& peer, uint32_t serial, const char* line,
                    const std::vector<Wire>& replies) {
    // Reply i answers attempt i, so the number of replies is the number of attempts the tool must
    // make. Attempt 0 is the new command and attempts 1 and up are resends under the same serial.
    // Each reply is sent as soon as its packet has arrived.
    for (size_t i = 0; i < replies.size(); ++i) {
        peer.Expect(ToolCommand(serial, static_cast<uint8_t>(i), line)).Send(replies[i]);
    }
}

}  // namespace

using ExchangeTest = CommandTest;

// The first command's reply is lost, so the tool resends it under serial s as attempt 1. The next
// command takes serial s + 1 and starts again at attempt 0, which leaves the retry counter at 0.
TEST_F(ExchangeTest, ResendKeepsTheSerialAndCountsRetriesANewCommandStartsAgain) {
    uint32_t s = NextSerial();
    ScriptedPeer peer(pty);
    peer.Expect(ToolCommand(s, 0, "address 5\r"))  // unanswered: the tool waits out its limit
        .Expect(ToolCommand(s, 1, "address 5\r"))
        .Send(StbStatus(s, 0, 0))
        .Expect(ToolCommand(s + 1, 0, "address 6\r"))
        .Send(StbStatus(s + 1, 0, 0));
    // The second command runs only if the first succeeded, and -1 stands for a first failure, so a
    // failed "address 5" cannot be hidden by a successful "address 6".
    EXPECT_EQ(UPG_OK, Run(peer, [] { return CmdAddress(5) == UPG_OK ? CmdAddress(6) : -1; }));
    EXPECT_EQ(s + 1, CommandSerial());
    EXPECT_EQ(0, CommandRetry());
    // The lost reply's error line, then "OK" once the retry succeeded; nothing for the second.
    EXPECT_EQ(ErrorLine(UPG_ERR_NO_PACKET, "address 5\r") + "OK", LogText());
    // Both the error line and "OK" are logged at level 0.
    for (const LoggedLine& line : CollectedLog())
        EXPECT_EQ(0, line.level);
}

TEST_F(ExchangeTest, CommandAttemptsRepliesAndLogLines) {
    struct Case {
        const char* what;
        // The replies depend on the serial because each case takes a fresh one from NextSerial,
        // and replies must name it to count.
        Replies replies;  // by attempt, each sent at once
        int result;
        std::string log;
    };
    const std::string unrecognised = ErrorLine(UPG_ERR_PACKET_UNRECOGNISED, "reboot\r");
    // By the cases, status 0 (done), 2 (busy) and 3 (finished) succeed. An STB failure code, or a
    // value beyond every code, ends the command at once. A small failure value, a value of 0, a
    // foreign serial, a short status or a data packet each fails one attempt, and five failures
    // end the command.
    const Case cases[] = {
        {"done at once", [](uint32_t s) { return std::vector<Wire>{StbStatus(s, 0, 0)}; }, UPG_OK,
         ""},
        {"busy counts as done", [](uint32_t s) { return std::vector<Wire>{StbStatus(s, 2, 0)}; },
         UPG_OK, ""},
        {"previous serial, short status, then finished",
         [](uint32_t s) {
             // Two failed attempts and then a success, so the log is the error line, one dot, then
             // "OK".
             return std::vector<Wire>{StbStatus(s - 1, 0, 0),
                                      EncodeWire({3, 0, s, 0, {0, 0, 0, 0}}), StbStatus(s, 3, 0)};
         },
         UPG_OK, unrecognised + ".OK"},
        {"an STB failure code ends at once",
         [](uint32_t s) { return std::vector<Wire>{StbStatus(s, 1, UPG_STB_CHUNK_NOT_FOUND)}; },
         UPG_STB_CHUNK_NOT_FOUND, ""},
        {"a small failure value is retried, then returned",
         [](uint32_t s) { return std::vector<Wire>(5, StbStatus(s, 1, UPG_ERR_CRC)); }, UPG_ERR_CRC,
         ErrorLine(UPG_ERR_CRC, "reboot\r") + "...."},
        {"a failure value of 0 is no success",
         [](uint32_t s) { return std::vector<Wire>(5, StbStatus(s, 1, 0)); }, UPG_ERR_GENERIC,
         ErrorLine(UPG_ERR_GENERIC, "reboot\r") + "...."},
        {"a failure value beyond every code ends at once as a plain failure",
         [](uint32_t s) { return std::vector<Wire>{StbStatus(s, 1, 0xFFFFFFFFu)}; },
         UPG_ERR_GENERIC, ""},
        {"a data reply is no answer",
         [](uint32_t s) {
             // A data packet in place of a status fails each of the five attempts, and the last
             // one returns UPG_ERR_PACKET_UNRECOGNISED.
             return std::vector<Wire>(5, StbData(s, 0, {1, 2, 3}));
         },
         UPG_ERR_PACKET_UNRECOGNISED, unrecognised + "...."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is cleared for each case so that LogText holds only this case's lines.
        CollectedLog().clear();
        uint32_t s = NextSerial();
        std::vector<Wire> replies = c.replies(s);
        ScriptedPeer peer(pty);
        ExpectAttempts(peer, s, "reboot\r", replies);
        EXPECT_EQ(c.result, Run(peer, [] { return CmdReboot(); }));
        EXPECT_EQ(c.log, LogText());
        // No attempt beyond the script's.
        EXPECT_EQ(replies.size() * ToolCommand(s, 0, "reboot\r").size(), peer.Received().size());
    }
}

// Status 3 without data does not answer the version query. The tool then asks again as a new
// command, serial s + i with attempt 0, five times. On edition 2.0.0 the result is
// UPG_ERR_PACKET_UNRECOGNISED, otherwise UPG_COMMAND_EXECUTED, and neither logs anything.
TEST_F(ExchangeTest, QueryOnExecutedWithoutDataAsksUnderANewSerialEachTime) {
    uint32_t s = NextSerial();
    ScriptedPeer peer(pty);
    for (uint32_t i = 0; i < 5; ++i) {
        peer.Expect(ToolCommand(s + i, 0, "version\r")).Send(StbStatus(s + i, 3, 0));
    }
    int version = -1;
    int expected = kEdition200 ? UPG_ERR_PACKET_UNRECOGNISED : UPG_COMMAND_EXECUTED;
    EXPECT_EQ(expected, Run(peer, [&] { return CmdVersion(&version); }));
    EXPECT_EQ(-1, version);
    EXPECT_EQ("", LogText());
}

// Unlike status 3, status 0 makes the tool resend under the same serial (attempts 0 to 4), and it
// logs the error line plus four dots.
TEST_F(ExchangeTest, QueryAnsweredOnlyByStatusZeroNeverSucceeds) {
    uint32_t s = NextSerial();
    ScriptedPeer peer(pty);
    ExpectAttempts(peer, s, "version\r", std::vector<Wire>(5, StbStatus(s, 0, 0)));
    int version = -1;
    EXPECT_EQ(UPG_ERR_PACKET_UNRECOGNISED, Run(peer, [&] { return CmdVersion(&version); }));
    EXPECT_EQ(ErrorLine(UPG_ERR_PACKET_UNRECOGNISED, "version\r") + "....", LogText());
}

// The first STB failure code ends the query with no resend and no log line.
TEST_F(ExchangeTest, QueryStopsAtAnStbFailureCode) {
    uint32_t s = NextSerial();
    ScriptedPeer peer(pty);
    peer.Expect(ToolCommand(s, 0, "chunk\r")).Send(StbStatus(s, 1, UPG_STB_NO_BUFFER));
    ChunkTable table{};
    EXPECT_EQ(UPG_STB_NO_BUFFER, Run(peer, [&] { return CmdChunk(&table); }));
    EXPECT_EQ("", LogText());
}

using LegacyExchangeTest = LegacyTest;

// The legacy line goes out byte by byte against its echo. Once 'e' is echoed as 'x', the call
// fails with UPG_ERR_SEND_COMMAND and sends no further byte.
TEST_F(LegacyExchangeTest, AWrongEchoEndsTheLineAtOnce) {
    ScriptedPeer peer(pty);
    peer.Echo("addr").Expect("e").Send("x");
    EXPECT_EQ(UPG_ERR_SEND_COMMAND, Run(peer, [] { return RawAddress(7); }));
    EXPECT_EQ(Bytes("addre"), peer.Received());  // nothing after the failing byte
}

TEST_F(LegacyExchangeTest, Acknowledgements) {
    struct Case {
        const char* answer;
        int result;
    };
    // After the echoed line, one answer byte decides the result: 'O' succeeds, 'X' is a target
    // failure, and silence times out.
    const Case cases[] = {{"O", UPG_OK}, {"X", UPG_ERR_TARGET_FAILED}, {"", UPG_ERR_TIMEOUT}};
    for (const Case& c : cases) {
        ScriptedPeer peer(pty);
        peer.Echo("address 1\r").Send(c.answer);
        EXPECT_EQ(c.result, Run(peer, [] { return RawAddress(1); })) << c.answer;
    }
}
