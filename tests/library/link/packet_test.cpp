/*
 * Drives the packet layer over the pseudo-terminal that PortTest provides: bytes written to pty
 * reach ReceivePacket, and what SendPacket writes is read back from pty. FrameWire builds each
 * wire image, whether it is injected or expected. Receive tests check the return code and, through
 * CollectedLog, the error line logged. Several put a good packet behind a bad one to show that a
 * refusal leaves the receiver able to find the next packet.
 */
#include <cstring>
#include <string>
#include <vector>

#include "library/link/bytes.h"
#include "library/link/packet.h"
#include "library/link/upgrade.h"
#include "tests/support/packet_builder.h"
#include "tests/support/port_fixture.h"
#include "tests/support/scripted_peer.h"

namespace {

using PacketTest = PortTest;

TEST_F(PacketTest, SendWritesHeaderDataAndDataCrc) {
    Packet p{};
    p.type = 2;
    p.serial = 7;
    p.retry = 1;
    p.length = 3;
    std::memcpy(p.data, "xyz", 3);
    ASSERT_EQ(SendPacket(p), UPG_OK);
    // A frame is the 19-byte header, then the data, then a four-byte CRC of the data.
    std::vector<uint8_t> wire = pty.Read(19 + 3 + 4, 500);
    EXPECT_EQ(wire, FrameWire(2, 0, 7, 1, 3, Bytes("xyz")));

    // With no data, the data CRC is the register's start value, so bytes 19 to 22 are all 0xFF.
    Packet empty{};
    ASSERT_EQ(SendPacket(empty), UPG_OK);
    std::vector<uint8_t> tail = pty.Read(23, 500);
    ASSERT_EQ(tail.size(), 23u);
    EXPECT_EQ(std::vector<uint8_t>(tail.begin() + 19, tail.end()),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(PacketTest, TheHuntFindsTheMagicAfterStrayBytesAndFalseStarts) {
    // Prefixes that end in a partial or repeated start of the magic check that the hunt keeps the
    // bytes that begin the real packet; the empty prefix is the plain case.
    for (const std::string& prefix : {std::string("noise\r\n"), std::string("HH"),
                                      std::string("HEH"), std::string("HEAHEA"), std::string("")}) {
        std::vector<uint8_t> line = Bytes(prefix);
        // The prefix already holds the first letters of the magic where it ends in them.
        std::vector<uint8_t> packet = FrameWire(3, 0, 9, 0, 4, Bytes("abcd"));
        line.insert(line.end(), packet.begin(), packet.end());
        ASSERT_TRUE(pty.Write(line));
        Packet p{};
        ASSERT_EQ(ReceivePacket(&p, 500), UPG_OK) << prefix;
        EXPECT_EQ(p.type, 3);
        EXPECT_EQ(p.serial, 9u);
        EXPECT_EQ(p.length, 4u);
        EXPECT_EQ(std::memcmp(p.data, "abcd", 4), 0);
    }
}

// A UART or USB adapter hands a reply over in bursts, and a burst may end anywhere in the
// magic: right after its 'H' as well.
TEST_F(PacketTest, AMagicSplitAcrossTwoBurstsIsFound) {
    // Splits after one, two and three bytes put the burst boundary inside the magic, and the 20 ms
    // pause makes each part a separate arrival.
    for (size_t split : {1u, 2u, 3u}) {
        std::vector<uint8_t> packet = FrameWire(3, 0, 9, 0, 4, Bytes("abcd"));
        ScriptedPeer peer(pty);
        peer.Send(std::vector<uint8_t>(packet.begin(), packet.begin() + split))
            .Pause(20)
            .Send(std::vector<uint8_t>(packet.begin() + split, packet.end()));
        peer.Start();
        Packet p{};
        EXPECT_EQ(ReceivePacket(&p, 500), UPG_OK) << split;
        EXPECT_EQ(p.serial, 9u) << split;
        EXPECT_EQ(std::memcmp(p.data, "abcd", 4), 0) << split;
        EXPECT_TRUE(peer.Finish()) << peer.Error();
    }
}

TEST_F(PacketTest, ABlankDataPacketIsRebuiltWith0xFF) {
    // A blank packet of length 1028 carries only four data bytes on the wire, here a big-endian 5;
    // the receiver keeps the length and fills bytes 4 to 1027 with 0xFF.
    ASSERT_TRUE(pty.Write(FrameWire(1, 1, 4, 0, 1028, {0, 0, 0, 5})));
    Packet p{};
    ASSERT_EQ(ReceivePacket(&p, 500), UPG_OK);
    EXPECT_EQ(p.length, 1028u);
    EXPECT_EQ(p.blank, 1);
    EXPECT_EQ(ReadBe32(p.data), 5u);
    for (int i = 4; i < 1028; ++i)
        ASSERT_EQ(p.data[i], 0xFF) << i;
}

TEST_F(PacketTest, ADamagedHeaderCrcIsRefusedAndTheNextPacketStillArrives) {
    std::vector<uint8_t> bad = FrameWire(0, 0, 1, 0, 2, Bytes("ok"));
    // Byte 17 lies inside the 19-byte header, so only the header CRC check can catch the flipped
    // bit.
    bad[17] ^= 0x01;
    std::vector<uint8_t> line = bad;
    std::vector<uint8_t> good = FrameWire(0, 0, 2, 0, 2, Bytes("ok"));
    line.insert(line.end(), good.begin(), good.end());
    ASSERT_TRUE(pty.Write(line));
    Packet p{};
    EXPECT_EQ(ReceivePacket(&p, 500), UPG_ERR_HEAD_CRC);
    ASSERT_EQ(ReceivePacket(&p, 500), UPG_OK);
    EXPECT_EQ(p.serial, 2u);
    ASSERT_EQ(CollectedLog().size(), 1u);
    EXPECT_EQ(CollectedLog()[0].text, "\r\n->Error:Check packet head CRC error!");
    EXPECT_EQ(CollectedLog()[0].level, 0);
}

TEST_F(PacketTest, ADamagedDataCrcIsCode31) {
    std::vector<uint8_t> bad = FrameWire(0, 0, 1, 0, 2, Bytes("ok"));
    bad.back() ^= 0x80;
    ASSERT_TRUE(pty.Write(bad));
    Packet p{};
    EXPECT_EQ(ReceivePacket(&p, 500), UPG_ERR_DATA_CRC);
    EXPECT_EQ(CollectedLog().back().text, "\r\n->Error:Check packet data CRC error!");
}

TEST_F(PacketTest, LengthsTheRecordCannotHoldAreRefusedBeforeReading) {
    struct Case {
        uint8_t type, blank;
        uint32_t length;
    } cases[] = {{0, 0, 2045}, {1, 0, 0xFFFFFFF0u}, {1, 1, 3}, {1, 1, 4096}};
    for (const Case& c : cases) {
        std::vector<uint8_t> line = FrameWire(c.type, c.blank, 1, 0, c.length, Bytes("abcd"));
        std::vector<uint8_t> good = FrameWire(0, 0, 2, 0, 1, Bytes("z"));
        line.insert(line.end(), good.begin(), good.end());
        ASSERT_TRUE(pty.Write(line));
        Packet p{};
        EXPECT_EQ(ReceivePacket(&p, 500), UPG_ERR_RECEIVE_HEAD) << c.length;
        ASSERT_EQ(ReceivePacket(&p, 500), UPG_OK) << c.length;
        EXPECT_EQ(p.serial, 2u);
    }
}

TEST_F(PacketTest, NothingOnTheLineIsCode27WithoutALogLine) {
    Packet p{};
    // A line that stays empty until the limit is a timeout, so nothing is logged.
    EXPECT_EQ(ReceivePacket(&p, 50), UPG_ERR_NO_PACKET);
    EXPECT_TRUE(CollectedLog().empty());
}

TEST_F(PacketTest, AHeaderCutShortIsCode28) {
    std::vector<uint8_t> cut = FrameWire(0, 0, 1, 0, 0, {});
    // Ten bytes hold the magic but stop short of the full header.
    cut.resize(10);
    ASSERT_TRUE(pty.Write(cut));
    Packet p{};
    EXPECT_EQ(ReceivePacket(&p, 200), UPG_ERR_RECEIVE_HEAD);
    EXPECT_EQ(CollectedLog().back().text, "\r\n->Error:Receive packet head error!");
}

}  // namespace
