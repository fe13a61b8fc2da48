/*
 * Exercises the Com serial functions against a pseudo-terminal: PortTest opens the port on its
 * slave side, and the tests write or read the master side through pty, or run a ScriptedPeer for
 * timed and echoed replies. They cover exact and queued reads, echoed writes, purging, the fault
 * kept once the other end goes away, open failures with their reasons, the port-to-device map and
 * the termios settings an open leaves. Tests without the fixture point a port number at a device
 * with ComSetDeviceName and clear the name afterwards.
 */
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "library/link/serial_port.h"
#include "library/link/upgrade.h"
#include "platform/clock.h"
#include "tests/support/port_fixture.h"
#include "tests/support/scripted_peer.h"

namespace {

using SerialPortTest = PortTest;

TEST_F(SerialPortTest, ReadExactOfNothingSucceedsAtOnceAndConsumesNothing) {
    ASSERT_TRUE(pty.Write("xy"));
    PlatformSleep(20);
    unsigned char buffer[4] = {};
    uint32_t start = PlatformTickCount();
    // A zero-byte request returns 0 at once rather than waiting out its 500 ms, and leaves xy for
    // the next read.
    EXPECT_EQ(ComReadExact(buffer, 0, 500), 0);
    EXPECT_LT(PlatformTicksSince(start), 100u);
    EXPECT_EQ(ComReadExact(buffer, 2, 200), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "xy");
}

TEST_F(SerialPortTest, ReadExactTakesOnlyWhatWasAskedAndLeavesTheRest) {
    ASSERT_TRUE(pty.Write("abcdef"));
    unsigned char buffer[8] = {};
    ASSERT_EQ(ComReadExact(buffer, 4, 500), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "abcd");
    ASSERT_EQ(ComReadExact(buffer, 2, 500), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "ef");
}

TEST_F(SerialPortTest, PartialArrivalFailsAndStaysQueued) {
    ASSERT_TRUE(pty.Write("abc"));
    unsigned char buffer[8] = {};
    // Only three of the four bytes come within 100 ms, so the read returns 1; those three stay
    // queued, and the next read completes with the late d.
    EXPECT_EQ(ComReadExact(buffer, 4, 100), 1);
    ASSERT_TRUE(pty.Write("d"));
    ASSERT_EQ(ComReadExact(buffer, 4, 500), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "abcd");
}

TEST_F(SerialPortTest, ComReadTakesWhatIsQueuedWithoutWaiting) {
    unsigned char buffer[8] = {};
    // ComRead returns how many bytes it took, here 0 from an empty queue without waiting; once
    // three have arrived it takes two, then the one left.
    EXPECT_EQ(ComRead(buffer, 8), 0);
    ASSERT_TRUE(pty.Write("abc"));
    PlatformSleep(20);
    EXPECT_EQ(ComRead(buffer, 2), 2);
    EXPECT_EQ(ComRead(buffer, 8), 1);
    EXPECT_EQ(buffer[0], 'c');
}

TEST_F(SerialPortTest, WriteEchoedStopsAfterTheWrongEcho) {
    ScriptedPeer peer(pty);
    // The peer echoes 1, reads 2 and answers X; the write stops there, so 3 to 5 never reach the
    // line.
    peer.Echo("1").Expect("2").Send("X");
    peer.Start();
    const unsigned char data[] = {'1', '2', '3', '4', '5'};
    EXPECT_EQ(ComWriteEchoed(data, 5, 200), UPG_ERR_ECHO_MISMATCH);
    ASSERT_TRUE(peer.Finish(100)) << peer.Error();
    EXPECT_EQ(peer.Received(), Bytes("12"));
}

TEST_F(SerialPortTest, WriteEchoedWithoutEchoIsAReadError) {
    const unsigned char data[] = {'a', 'b'};
    // With no echo the first byte times out after 30 ms, and the rest is never written.
    EXPECT_EQ(ComWriteEchoed(data, 2, 30), UPG_ERR_READ_DATA);
    EXPECT_EQ(pty.ReadUntilQuiet(50), Bytes("a"));
    EXPECT_EQ(ComWriteEchoed(data, 0, 30), UPG_OK);
}

TEST_F(SerialPortTest, PurgeDiscardsUnreadInput) {
    ASSERT_TRUE(pty.Write("stale"));
    PlatformSleep(20);
    EXPECT_EQ(ComPurge(), 0);
    unsigned char buffer[8];
    EXPECT_EQ(ComRead(buffer, 8), 0);

    // Also the start of an arrival that a read waited for in vain.
    ASSERT_TRUE(pty.Write("abc"));
    // The failed read leaves abc queued, as the partial-arrival test shows; the purge drops those
    // too, so the next byte read is d.
    EXPECT_EQ(ComReadExact(buffer, 4, 100), 1);
    EXPECT_EQ(ComPurge(), 0);
    ASSERT_TRUE(pty.Write("d"));
    ASSERT_EQ(ComReadExact(buffer, 1, 500), 0);
    EXPECT_EQ(buffer[0], 'd');
}

// The rest of a reply lands after the read began to wait: the wait ends when it comes.
TEST_F(SerialPortTest, ReadExactWaitsForTheRestOfASplitArrival) {
    ScriptedPeer peer(pty);
    peer.Send("ab").Pause(30).Send("cd");
    peer.Start();
    unsigned char buffer[8] = {};
    // Success within the 2000 ms limit shows the read goes on waiting after the first part instead
    // of returning what it has.
    ASSERT_EQ(ComReadExact(buffer, 4, 2000), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "abcd");
    EXPECT_TRUE(peer.Finish()) << peer.Error();
}

TEST_F(SerialPortTest, ASecondOpenOfTheSameDeviceIsRefusedAsInUse) {
    SerialDevice other;
    SerialOpenFailure failure = SerialOpenFailure::kNone;
    int err = 0;
    // The fixture already has this path open, so a second device on it is refused with kInUse.
    EXPECT_FALSE(other.Open(pty.slavePath(), SerialLineSettings{}, &failure, &err));
    EXPECT_EQ(failure, SerialOpenFailure::kInUse);
}

// An adapter pulled out, or a peer program that ends: the line is named gone, with the
// system's code, and every later call fails at once instead of waiting out its limit.
TEST_F(SerialPortTest, ALineWhoseOtherEndClosesIsGoneAndFailsAtOnce) {
    EXPECT_EQ(ComLastLineFault(), COM_LINE_OK);
    pty.CloseMaster();
    unsigned char buffer[4] = {};
    // Closing the master makes the slave read fail with EIO, and the read returns at once though
    // its limit is 60 s.
    EXPECT_EQ(ComReadExact(buffer, 1, 60000), 1);
    EXPECT_EQ(ComLastLineFault(), COM_LINE_GONE);
    EXPECT_EQ(ComLastLineFaultErrno(), EIO);
    const uint32_t start = PlatformTickCount();
    EXPECT_EQ(ComReadExact(buffer, 1, 60000), 1);
    // Once the line is gone, write returns 0 and read and purge return 1 without waiting.
    EXPECT_EQ(ComWrite(buffer, 4), 0);
    EXPECT_EQ(ComPurge(), 1);
    EXPECT_EQ(ComLastLineFault(), COM_LINE_GONE);  // what the device said first is kept
    EXPECT_LT(PlatformTicksSince(start), 30000u);  // not the 60 s limit
    ComClose();
    EXPECT_EQ(ComLastLineFault(), COM_LINE_GONE);  // for the front end, after the task
}

TEST_F(SerialPortTest, AWriteToALineWhoseOtherEndClosedNamesItGone) {
    pty.CloseMaster();
    const unsigned char data[] = {1, 2, 3};
    EXPECT_EQ(ComWrite(data, 3), 0);
    EXPECT_EQ(ComLastLineFault(), COM_LINE_GONE);
}

TEST(SerialPortClosed, OperationsOnAClosedPortFail) {
    ComClose();
    // Closing an already closed port still succeeds, while the other calls return their failure
    // values.
    EXPECT_EQ(ComClose(), UPG_OK);
    unsigned char buffer[4];
    EXPECT_EQ(ComWrite(buffer, 4), 0);
    EXPECT_EQ(ComRead(buffer, 4), 0);
    EXPECT_EQ(ComReadExact(buffer, 1, 5), 1);
    EXPECT_EQ(ComPurge(), 1);
    EXPECT_EQ(ComPurgeTx(), 1);
}

TEST(SerialPortOpen, AMissingDeviceIsCode2WithItsReason) {
    ComSetDeviceName(3, "/dev/no-such-serial-device");
    // A missing path fails as NO_DEVICE, while /dev/null opens but rejects the line settings, so
    // it fails as SETTINGS.
    EXPECT_EQ(ComOpen(3, 115200, 0, 1), UPG_ERR_CONNECT_PORT);
    EXPECT_EQ(ComLastOpenError(), COM_OPEN_NO_DEVICE);
    ComSetDeviceName(3, "");
    ComSetDeviceName(3, "/dev/null");  // not a serial device
    EXPECT_EQ(ComOpen(3, 115200, 0, 1), UPG_ERR_CONNECT_PORT);
    EXPECT_EQ(ComLastOpenError(), COM_OPEN_SETTINGS);
    ComSetDeviceName(3, "");
}

TEST(SerialPortOpen, PortNumbersMapToDevices) {
    struct Case {
        int port;
        const char* device;
    } cases[] = {{1, "/dev/ttyUSB0"},
                 {8, "/dev/ttyUSB7"},
                 {9, "/dev/ttyACM0"},
                 {16, "/dev/ttyACM7"},
                 {17, "/dev/ttyS0"},
                 {32, "/dev/ttyS15"},
                 {0, ""},
                 {33, ""}};
    // Ports 1 to 8 map to ttyUSB0 to 7, 9 to 16 to ttyACM0 to 7, and 17 to 32 to ttyS0 to 15; port
    // 12, for example, is ttyACM3, and 0 and 33 get no device.
    for (const Case& c : cases)
        EXPECT_EQ(ComDeviceName(c.port), c.device) << c.port;
    ComSetDeviceName(5, "/dev/ttyAMA0");
    EXPECT_EQ(ComDeviceName(5), "/dev/ttyAMA0");
    ComSetDeviceName(5, "");
    EXPECT_EQ(ComDeviceName(5), "/dev/ttyUSB4");
}

TEST(SerialPortOpen, ParityCodesAndRatesTheLineCannotTakeAreRefused) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ComSetDeviceName(2, pty.slavePath());
    struct Case {
        int baud;
        int parity;
    } cases[] = {{115200, 5}, {115200, -1}, {0, 0}, {-9600, 2}};
    // Parity codes 5 and -1 and rates 0 and -9600 fail as SETTINGS, while the open with parity 4
    // below succeeds on the same pty.
    for (const Case& c : cases) {
        EXPECT_EQ(ComOpen(2, c.baud, c.parity, 1), UPG_ERR_CONNECT_PORT)
            << c.baud << " " << c.parity;
        EXPECT_EQ(ComLastOpenError(), COM_OPEN_SETTINGS);
    }
    EXPECT_EQ(ComOpen(2, 115200, 4, 1), UPG_OK);  // the device itself is fine
    ComClose();
    ComSetDeviceName(2, "");
}

// The line settings as the driver holds them after an open.
struct LineCase {
    // Parity and stop-bit codes passed to ComOpen; parityFlags, twoStopBits and inputCheck are the
    // termios bits expected to follow from them.
    int parity;
    int stopBits;
    tcflag_t parityFlags;
    bool twoStopBits;
    bool inputCheck;
};

class SerialLineSettingsTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(SerialLineSettingsTest, OpenAppliesParityAndStopBits) {
    const LineCase& c = GetParam();
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ComSetDeviceName(2, pty.slavePath());
    ASSERT_EQ(ComOpen(2, 57600, c.parity, c.stopBits), UPG_OK);
    termios tio{};
    // The settings are read from the slave descriptor while the port is still open, before
    // ComClose.
    ASSERT_EQ(tcgetattr(pty.slaveFd(), &tio), 0);
    ComClose();
    ComSetDeviceName(2, "");
    // A pseudo-terminal's driver always clears PARENB; the odd and stick bits stay as set.
    EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), c.parityFlags & ~static_cast<tcflag_t>(PARENB));
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ((tio.c_iflag & INPCK) != 0, c.inputCheck);
    // Whatever the parity and stop bits, an open gives eight data bits, no software or hardware
    // flow control, and non-canonical input without echo.
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
}

// Code 0 leaves parity off, 1 is odd, 2 even, and 3 and 4 set stick parity with and without
// PARODD; stop-bit code 1 gives one stop bit, while 0, 2 and 7 all set CSTOPB, and INPCK is set
// whenever parity is on.
INSTANTIATE_TEST_SUITE_P(Codes, SerialLineSettingsTest,
                         ::testing::Values(LineCase{0, 1, 0, false, false},
                                           LineCase{1, 1, PARENB | PARODD, false, true},
                                           LineCase{2, 0, PARENB, true, true},
                                           LineCase{3, 2, PARENB | PARODD | CMSPAR, true, true},
                                           LineCase{4, 7, PARENB | CMSPAR, true, true}));

}  // namespace
