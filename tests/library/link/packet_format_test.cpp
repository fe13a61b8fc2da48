// The CRC and the packet header's layout, which need no line.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/link/packet.h"
#include "library/link/upgrade.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Starts the register at all ones and applies no final inversion, so an empty input returns
// 0xFFFFFFFF unchanged.
uint32_t Crc(const std::vector<uint8_t>& bytes) {
    return Crc32Update(0xFFFFFFFFu, bytes.data(), static_cast<int>(bytes.size()));
}

TEST(Crc32, CheckValues) {
    Crc32InitTable();
    EXPECT_EQ(Crc(Bytes("123456789")), 0x0376E6E7u);
    EXPECT_EQ(Crc(Bytes("abc")), 0x9B73448Cu);
    EXPECT_EQ(Crc({}), 0xFFFFFFFFu);
    // Chained calls give the same register as one call.
    std::vector<uint8_t> a = Bytes("1234"), b = Bytes("56789");
    // Feeding the register left after the first four bytes into the call for the other five must
    // give the one-pass value, so the CRC can be run piece by piece.
    EXPECT_EQ(Crc32Update(Crc(a), b.data(), 5), 0x0376E6E7u);
}

TEST(PacketHeader, MatchesTheExampleBytes) {
    Crc32InitTable();
    Packet p{};
    p.type = 0;
    p.serial = 1;
    p.length = 8;
    unsigned char header[PACKET_HEADER_SIZE];
    EncodePacketHeader(p, header);
    // Serial 1 and length 8 show up as four-byte big-endian values ending at bytes 9 and 14.
    std::vector<uint8_t> expected = {0x48, 0x45, 0x41, 0x44, 0, 0,    0,    0,    0,   1,
                                     0,    0,    0,    0,    8, 0xF5, 0x52, 0xFE, 0xE9};
    EXPECT_EQ(std::vector<uint8_t>(header, header + PACKET_HEADER_SIZE), expected);
}

}  // namespace
