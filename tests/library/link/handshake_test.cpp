#include <algorithm>
#include <string>
#include <vector>

#include "library/link/state.h"
#include "library/link/upgrade.h"
#include "tests/support/port_fixture.h"
#include "tests/support/scripted_peer.h"

namespace {

const std::string kBanner = "@VOR PROTOCOL 3.0+";
const std::string kCommand = "comtest 18\r";

std::string Inverted(const std::string& text) {
    std::string out;
    for (char c : text)
        out += static_cast<char>(255 - static_cast<unsigned char>(c));
    return out;
}

int g_cancelAfter = -1;  // cancel from this poll on; -1 never
int g_polls = 0;
int CancelPoll(void* /*context*/) {
    return (g_cancelAfter >= 0 && g_polls++ >= g_cancelAfter) ? 1 : 0;
}

std::vector<int> g_progress;
void RecordProgress(void* /*context*/, int value) {
    g_progress.push_back(value);
}

// An STB that answers the handshake as often as the tool tries it: it echoes each byte of a
// command line as it comes, and after a whole "comtest 18\r" reads the banner and sends the next
// of `answers`, the last one again for any later attempt. On a loaded machine the tool may give
// up on an attempt that came late and try again; that attempt is answered like the one it
// replaces. The step ends once the line stays quiet after the last answer.
void AnswerHandshakes(ScriptedPeer& peer, std::vector<std::string> answers) {
    peer.Do([answers](const PtyPair& pty, std::string& error) {
        size_t given = 0;
        std::string line;
        for (;;) {
            const bool answered = given >= answers.size();
            const std::vector<uint8_t> byte = pty.Read(1, answered ? 500 : 3000);
            if (byte.empty()) {
                error = answered ? "" : "the tool stopped before every answer was given";
                return answered;
            }
            pty.Write(byte);
            line += static_cast<char>(byte[0]);
            if (byte[0] != '\r')
                continue;
            const bool whole = line == kCommand;
            line.clear();
            if (!whole)
                continue;  // a partial line that the tool ended with a carriage return
            const std::vector<uint8_t> banner = pty.Read(kBanner.size(), 3000);
            if (banner != Bytes(kBanner)) {
                error = "expected the banner, got " + HexDump(banner);
                return false;
            }
            pty.Write(answers[std::min(given, answers.size() - 1)]);
            ++given;
        }
    });
}

class HandshakeTest : public PortTest {
  protected:
    void SetUp() override {
        PortTest::SetUp();
        g_cancelAfter = -1;
        g_polls = 0;
        g_progress.clear();
    }
    // Runs the handshake against `peer`'s script, which must end in a synchronisation; returns
    // the protocol version found.
    int SyncWith(ScriptedPeer& peer) {
        peer.Start();
        int version = -1;
        EXPECT_EQ(UpgComTest(&version, RecordProgress, CancelPoll, nullptr), UPG_OK);
        EXPECT_TRUE(peer.Finish()) << peer.Error();
        return version;
    }
};

TEST_F(HandshakeTest, BannerEchoedUnchangedSelectsTheLegacyProtocol) {
    ScriptedPeer peer(pty);
    AnswerHandshakes(peer, {kBanner});
    EXPECT_EQ(SyncWith(peer), 0x20);
    EXPECT_EQ(g_progress, std::vector<int>{0});
}

TEST_F(HandshakeTest, InvertedBannerSelectsThePacketProtocol) {
    ScriptedPeer peer(pty);
    AnswerHandshakes(peer, {Inverted(kBanner)});
    EXPECT_EQ(SyncWith(peer), 0x30);
}

TEST_F(HandshakeTest, AnEchoThatIsNeitherCountsAsAFailedAttempt) {
    std::string wrong = Inverted(kBanner);
    wrong[5] = 'x';
    ScriptedPeer peer(pty);
    AnswerHandshakes(peer, {wrong, Inverted(kBanner)});
    EXPECT_EQ(SyncWith(peer), 0x30);
}

TEST_F(HandshakeTest, AWrongCommandEchoIsFollowedByACarriageReturn) {
    ScriptedPeer peer(pty);
    peer.Echo("comt").Expect("e").Send("?").Expect("\r");
    peer.Echo(kCommand).Expect(kBanner).Send(kBanner);
    EXPECT_EQ(SyncWith(peer), 0x20);
}

TEST_F(HandshakeTest, CancelOnTheFirstAttemptSendsNothing) {
    g_cancelAfter = 0;
    int version = 77;
    EXPECT_EQ(UpgComTest(&version, RecordProgress, CancelPoll, nullptr), UPG_ERR_CANCELLED);
    EXPECT_EQ(version, 77);
    EXPECT_TRUE(g_progress.empty());
    EXPECT_TRUE(pty.ReadUntilQuiet(150).empty());
}

// Some drivers hand over "NON GENUINE DEVICE FOUND!" in place of what a counterfeit FT232R
// received. The handshake names it and ends at once rather than try for 30 s: the text comes
// whatever the STB sends.
TEST_F(HandshakeTest, ACounterfeitAdaptersTextEndsTheHandshakeAndIsNamed) {
    ScriptedPeer peer(pty);
    peer.Expect("c").Send("NON GENUINE DEVICE FOUND!");
    peer.Start();
    int version = 77;
    EXPECT_EQ(UpgComTest(&version, RecordProgress, CancelPoll, nullptr), UPG_ERR_NO_TARGET);
    EXPECT_TRUE(peer.Finish()) << peer.Error();
    EXPECT_EQ(version, 77);
    EXPECT_EQ(ComLastLineFault(), COM_LINE_COUNTERFEIT);
    EXPECT_EQ(g_progress, std::vector<int>{0});  // one attempt, not two hundred
    // A new open starts with a clean line.
    ComClose();
    ASSERT_EQ(ComOpen(1, 115200, COM_PARITY_NONE, 1), UPG_OK);
    EXPECT_EQ(ComLastLineFault(), COM_LINE_OK);
}

// The text split over two arrivals, behind other bytes, is found too: here in place of the
// banner's answer, which is read in two parts.
TEST_F(HandshakeTest, ACounterfeitTextSplitBetweenTwoArrivalsIsFound) {
    ScriptedPeer peer(pty);
    peer.Echo(kCommand).Expect(kBanner).Send("xxNON GENUINE DE").Pause(60).Send("VICE FOUND!");
    peer.Start();
    int version = 77;
    EXPECT_EQ(UpgComTest(&version, RecordProgress, CancelPoll, nullptr), UPG_ERR_NO_TARGET);
    peer.Finish();
    EXPECT_EQ(ComLastLineFault(), COM_LINE_COUNTERFEIT);
}

// The one slow test: 200 attempts of about 150 ms with no STB on the line.
TEST_F(HandshakeTest, NoAnswerEndsAfter200AttemptsWithProgressEveryFifth) {
    int version = 77;
    EXPECT_EQ(UpgComTest(&version, RecordProgress, CancelPoll, nullptr), UPG_ERR_NO_TARGET);
    EXPECT_EQ(version, 77);
    std::vector<int> expected;
    for (int i = 0; i < 200; i += 5)
        expected.push_back(i);
    EXPECT_EQ(g_progress, expected);
    // Each attempt sent the first command character, then a carriage return.
    std::vector<uint8_t> sent = pty.ReadUntilQuiet(50, 2000);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], 'c');
    EXPECT_EQ(sent[1], '\r');
}

TEST(Dispatch, VersionsFromPacketBoundaryUseThePacketProtocol) {
    struct Case {
        int version;
        bool packet;
    } cases[] = {{0, false}, {0x20, false}, {0x2F, false}, {0x30, true}, {0x31, true}, {-1, true}};
    for (const Case& c : cases) {
        UpgSetProtocolVersion(c.version);
        EXPECT_EQ(UsePacketProtocol(), c.packet) << c.version;
        EXPECT_EQ(LegacyProtocolVersion(), c.version);
    }
    UpgSetProtocolVersion(0);
}

}  // namespace
