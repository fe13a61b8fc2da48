/*
 * Builds and parses the framed packets of the wire protocol for tests. A frame is 'HEAD', a type
 * byte, a blank flag, a serial, a retry byte, the announced data length and a CRC of the 11 bytes
 * after 'HEAD', which makes 19 header bytes; the line data and their CRC follow. All numbers are
 * big-endian. Builders go through EncodeWire and FrameWire. ParseWire and ReadWire go back through
 * DecodeHeader and TakeData, which expand a blank data packet's short line form into full data.
 */
#include "tests/support/packet_builder.h"

#include <gtest/gtest.h>

// A bitwise CRC, most significant bit first, with polynomial 0x04C11DB7, no reflection and no
// final inversion; the caller gives the start value, and zero bytes return it unchanged.
uint32_t WireCrc(const uint8_t* bytes, size_t count, uint32_t crc) {
    for (size_t i = 0; i < count; ++i) {
        crc ^= static_cast<uint32_t>(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

void PutBe32(std::vector<uint8_t>& out, uint32_t value) {
    // Big-endian, so 0x01FE0100 is appended as 01 FE 01 00.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

namespace {

constexpr size_t kHeaderSize = 19;
constexpr size_t kCrcSize = 4;

uint32_t GetBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

std::vector<uint8_t> Numbered(uint32_t number, const uint8_t* piece, size_t length) {
    std::vector<uint8_t> data;
    PutBe32(data, number);
    data.insert(data.end(), piece, piece + length);
    return data;
}

std::vector<uint8_t> StatusBody(uint8_t status, uint32_t value) {
    std::vector<uint8_t> data{status};
    PutBe32(data, value);
    return data;
}

// A header's fields, with the number of data bytes that follow it on the wire: a blank data
// packet carries only its packet number.
struct WireHeader {
    WirePacket packet;
    uint32_t announced = 0;
    uint32_t onWire = 0;
};

bool DecodeHeader(const uint8_t* h, WireHeader* header, std::string& error) {
    if (h[0] != 'H' || h[1] != 'E' || h[2] != 'A' || h[3] != 'D') {
        error = "no packet header: [" + HexDump(std::vector<uint8_t>(h, h + kHeaderSize)) + "]";
        return false;
    }
    if (GetBe32(h + 15) != WireCrc(h + 4, 11)) {
        error = "bad header CRC";
        return false;
    }
    header->packet.type = h[4];
    header->packet.blank = h[5];
    header->packet.serial = GetBe32(h + 6);
    header->packet.retry = h[10];
    header->announced = GetBe32(h + 11);
    const bool blank = header->packet.blank && header->packet.type == 1;
    // Only a blank data packet (type 1) is shortened on the line, to its 4-byte packet number. An
    // announced length of 1028 gives onWire 4, while 4 or less is sent as is.
    header->onWire = blank && header->announced > 4 ? 4 : header->announced;
    return true;
}

// The data that followed the header and their CRC into the packet.
bool TakeData(WireHeader& header, const uint8_t* rest, WirePacket* packet, std::string& error) {
    // The data CRC follows the onWire bytes directly.
    if (GetBe32(rest + header.onWire) != WireCrc(rest, header.onWire)) {
        error = "bad packet data";
        return false;
    }
    *packet = header.packet;
    packet->data.assign(rest, rest + header.onWire);
    // Padding with 0xFF restores a blank packet to its announced length, so 1028 gives 4 number
    // bytes plus 1024 bytes of 0xFF; for other packets the sizes already match.
    packet->data.resize(header.announced, 0xFF);
    return true;
}

}  // namespace

std::vector<uint8_t> FrameWire(uint8_t type, uint8_t blank, uint32_t serial, uint8_t retry,
                               uint32_t announced, const std::vector<uint8_t>& onLine) {
    std::vector<uint8_t> out = {'H', 'E', 'A', 'D', type, blank};
    PutBe32(out, serial);
    out.push_back(retry);
    PutBe32(out, announced);
    PutBe32(out, WireCrc(out.data() + 4, 11));
    out.insert(out.end(), onLine.begin(), onLine.end());
    PutBe32(out, WireCrc(onLine.data(), onLine.size()));
    return out;
}

std::vector<uint8_t> EncodeWire(const WirePacket& packet) {
    // A blank packet sends only its first 4 data bytes, so its data must hold at least 4, while
    // the full size is still announced.
    size_t sent = packet.blank ? 4 : packet.data.size();
    return FrameWire(packet.type, packet.blank, packet.serial, packet.retry,
                     static_cast<uint32_t>(packet.data.size()),
                     {packet.data.begin(), packet.data.begin() + static_cast<long>(sent)});
}

std::vector<uint8_t> ToolCommand(uint32_t serial, uint8_t retry, const std::string& line) {
    // The WirePacket fields go in the order type, blank, serial, retry, data.
    return EncodeWire({0, 0, serial, retry, std::vector<uint8_t>(line.begin(), line.end())});
}

std::vector<uint8_t> ToolData(uint32_t serial, uint32_t number, const uint8_t* piece,
                              size_t length) {
    return EncodeWire({1, 0, serial, 0, Numbered(number, piece, length)});
}

std::vector<uint8_t> ToolData(uint32_t serial, uint32_t number, const std::vector<uint8_t>& piece) {
    return ToolData(serial, number, piece.data(), piece.size());
}

std::vector<uint8_t> ToolRequest(uint32_t serial, uint32_t number) {
    return EncodeWire({2, 0, serial, 0, Numbered(number, nullptr, 0)});
}

std::vector<uint8_t> ToolStatus(uint32_t serial, uint8_t status, uint32_t value) {
    // Both status builders produce identical frames: type 3 with a 5-byte body.
    return EncodeWire({3, 0, serial, 0, StatusBody(status, value)});
}

std::vector<uint8_t> StbStatus(uint32_t serial, uint8_t status, uint32_t value) {
    return EncodeWire({3, 0, serial, 0, StatusBody(status, value)});
}

std::vector<uint8_t> StbData(uint32_t serial, uint32_t number,
                             const std::vector<uint8_t>& payload) {
    return EncodeWire({1, 0, serial, 0, Numbered(number, payload.data(), payload.size())});
}

std::vector<uint8_t> StbBlankData(uint32_t serial, uint32_t number, uint32_t payloadLength) {
    std::vector<uint8_t> data = Numbered(number, nullptr, 0);
    // The data are the 4-byte number plus payloadLength bytes of 0xFF, which is exactly what the
    // decoder rebuilds from the short form.
    data.resize(4 + payloadLength, 0xFF);
    return EncodeWire({1, 1, serial, 0, data});
}

std::vector<WirePacket> ParseWire(const std::vector<uint8_t>& wire) {
    std::vector<WirePacket> packets;
    size_t at = 0;
    std::string error;
    // Walks frames laid end to end. The first stray, broken or cut frame records a non-fatal
    // failure and ends the walk, returning the packets decoded before it.
    while (at < wire.size()) {
        WireHeader header;
        if (wire.size() - at < kHeaderSize) {
            ADD_FAILURE() << "stray bytes at " << at << " of " << wire.size();
            break;
        }
        if (!DecodeHeader(wire.data() + at, &header, error)) {
            ADD_FAILURE() << error << " at " << at << " of " << wire.size();
            break;
        }
        at += kHeaderSize;
        if (wire.size() - at < header.onWire + kCrcSize) {
            ADD_FAILURE() << "cut packet at " << at << " of " << wire.size();
            break;
        }
        if (!TakeData(header, wire.data() + at, &packets.emplace_back(), error)) {
            // The slot added for the failed packet is dropped, so it is not returned.
            packets.pop_back();
            ADD_FAILURE() << error << " at " << at << " of " << wire.size();
            break;
        }
        at += header.onWire + kCrcSize;
    }
    return packets;
}

std::pair<uint8_t, uint32_t> StatusOf(const WirePacket& packet) {
    EXPECT_EQ(packet.type, 3);
    EXPECT_EQ(packet.data.size(), 5u);
    // A wrong size yields status 0xFF and value 0 after the failure is recorded.
    if (packet.data.size() != 5) {
        return {0xFF, 0};
    }
    return {packet.data[0], GetBe32(packet.data.data() + 1)};
}

bool ReadWire(const PtyPair& pty, unsigned timeoutMs, WirePacket* packet, std::string& error) {
    std::vector<uint8_t> bytes = pty.Read(kHeaderSize, timeoutMs);
    WireHeader header;
    if (bytes.size() != kHeaderSize) {
        error = "no packet header: [" + HexDump(bytes) + "]";
        return false;
    }
    if (!DecodeHeader(bytes.data(), &header, error))
        return false;
    // The header is read first so the data length is known, then exactly the data and their CRC.
    std::vector<uint8_t> rest = pty.Read(header.onWire + kCrcSize, timeoutMs);
    if (rest.size() != header.onWire + kCrcSize) {
        error = "bad packet data";
        return false;
    }
    return TakeData(header, rest.data(), packet, error);
}
