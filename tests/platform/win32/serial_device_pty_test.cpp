// The Win32 serial device on a real line: COM12, which Wine maps (its registry,
// HKLM\Software\Wine\Ports) to a pseudo-terminal whose other side tests/platform/win32/pty_peer.py
// holds. The peer answers each frame (two bytes of length, high byte first, then the payload)
// with one write of the same frame, every payload byte inverted. ctest runs this program through
// the peer; alone it finds no COM12.
//
// COM12 on purpose: a port above COM9 opens only as \\.\COM12, which the device must add itself.
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/serial_device.h"

namespace {

constexpr char kPort[] = "COM12";
// Limits for what the peer does at once; far above what it takes, so that a loaded machine
// never fails a test. Nothing is timed from above more tightly than this.
constexpr unsigned kAnswerLimitMs = 10000;

std::string Frame(const std::string& payload) {
    std::string frame;
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xFF);
    return frame + payload;
}

std::string Answer(const std::string& payload) {
    std::string inverted;
    for (char c : payload) {
        inverted += static_cast<char>(~static_cast<unsigned char>(c));
    }
    return Frame(inverted);
}

class SerialDevicePtyTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(Open()); }

    bool Open() {
        SerialOpenFailure failure = SerialOpenFailure::kNone;
        int error = 0;
        // No parity: a pseudo-terminal has no parity bit. Linux drops it from the line's
        // settings, and refuses it when asked for it again on a second open.
        const SerialLineSettings settings{115200, 0, 1};
        const bool open = m_port.Open(kPort, settings, &failure, &error);
        EXPECT_TRUE(open) << SerialOpenFailureText(failure, kPort, error,
                                                   "115200 baud, parity none");
        return open;
    }

    bool Send(const std::string& bytes) {
        const int count = static_cast<int>(bytes.size());
        return m_port.Write(reinterpret_cast<const unsigned char*>(bytes.data()), count, 5000) ==
               count;
    }

    // Waits until at least `count` bytes are queued, or the limit passed; the count queued.
    int WaitUntilQueued(int count) {
        const PlatformDeadline deadline(kAnswerLimitMs);
        while (m_port.BytesQueued() < count && !deadline.Passed()) {
            m_port.WaitForInput(deadline.Left());
            if (m_port.BytesQueued() < count) {
                PlatformSleep(10);  // the rest of a reply the driver hands over in parts
            }
        }
        return m_port.BytesQueued();
    }

    std::string Take(int max) {
        std::string bytes(static_cast<size_t>(max), '\0');
        const int got = m_port.Read(reinterpret_cast<unsigned char*>(bytes.data()), max);
        bytes.resize(static_cast<size_t>(got > 0 ? got : 0));
        return bytes;
    }

    // Sends a frame and reads its whole answer.
    std::string Exchange(const std::string& payload) {
        if (!Send(Frame(payload))) {
            return "(not sent)";
        }
        const int size = static_cast<int>(payload.size()) + 2;
        WaitUntilQueued(size);
        return Take(size);
    }

    SerialDevice m_port;
};

TEST_F(SerialDevicePtyTest, EveryByteValueCrossesTheLineBothWaysUnchanged) {
    // Flow-control characters, line ends, NUL and the bytes above 127 included.
    std::string payload;
    for (int i = 0; i < 256; ++i) {
        payload += static_cast<char>(i);
    }
    const std::string answer = Exchange(payload);
    EXPECT_TRUE(answer == Answer(payload)) << answer.size() << " bytes came back";
    EXPECT_EQ(0, m_port.BytesQueued());
    EXPECT_TRUE(Exchange("\x11\x13\r\n\r") == Answer("\x11\x13\r\n\r"));
}

TEST_F(SerialDevicePtyTest, BytesQueuedCountsWhatCameAndAReadTakesNoMoreThanAsked) {
    ASSERT_TRUE(Send(Frame("0123456789")));
    ASSERT_EQ(12, WaitUntilQueued(12));
    const std::string answer = Answer("0123456789");
    EXPECT_EQ(answer.substr(0, 5), Take(5));
    EXPECT_EQ(7, m_port.BytesQueued());
    // Input that is there already: true at once, and nothing is taken.
    EXPECT_TRUE(m_port.WaitForInput(kAnswerLimitMs));
    EXPECT_EQ(7, m_port.BytesQueued());
    EXPECT_EQ(answer.substr(5), Take(100));
    EXPECT_EQ(0, m_port.BytesQueued());
    EXPECT_EQ("", Take(100));  // nothing queued: gives nothing and does not wait for more
}

TEST_F(SerialDevicePtyTest, AWaitForInputEndsAtItsLimitWhenNothingComesAndEarlyWhenSomethingDoes) {
    const uint32_t start = PlatformTickCount();
    EXPECT_FALSE(m_port.WaitForInput(300));
    // The clock's granularity (a tick of Windows' timer) below; nothing is timed from above.
    EXPECT_GE(PlatformTicksSince(start), 280u);
    EXPECT_EQ(0, m_port.BytesQueued());

    ASSERT_TRUE(Send(Frame("x")));
    const uint32_t sent = PlatformTickCount();
    EXPECT_TRUE(m_port.WaitForInput(60000));
    EXPECT_LT(PlatformTicksSince(sent), 30000u);  // the answer ended the wait, not its limit
    EXPECT_EQ(3, WaitUntilQueued(3));
    EXPECT_EQ(Answer("x"), Take(3));
}

TEST_F(SerialDevicePtyTest, PurgeInputDropsWhatCameAndTheLineGoesOn) {
    ASSERT_TRUE(Send(Frame("discard me")));
    ASSERT_EQ(12, WaitUntilQueued(12));
    EXPECT_TRUE(m_port.PurgeInput());
    EXPECT_EQ(0, m_port.BytesQueued());
    EXPECT_FALSE(m_port.WaitForInput(200));
    EXPECT_EQ("", Take(100));
    EXPECT_TRUE(m_port.PurgeOutput());
    EXPECT_TRUE(Exchange("after") == Answer("after"));
}

TEST_F(SerialDevicePtyTest, ClosingReleasesThePortAndItOpensAgain) {
    EXPECT_TRUE(Exchange("first") == Answer("first"));
    m_port.Close();
    EXPECT_FALSE(m_port.IsOpen());
    const unsigned char byte = 0x55;
    EXPECT_EQ(0, m_port.Write(&byte, 1, 100));
    EXPECT_EQ(0, m_port.BytesQueued());
    EXPECT_FALSE(m_port.WaitForInput(50));
    EXPECT_FALSE(m_port.PurgeInput());
    ASSERT_TRUE(Open());
    EXPECT_TRUE(Exchange("second") == Answer("second"));
}

}  // namespace
