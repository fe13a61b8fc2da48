// The packet protocol as the tests read and write it, written apart from the library's and the
// simulator's packet code so that both are checked against an independent reading of the wire:
// "HEAD", type, blank, serial, retry, length (19-byte header with its CRC), the data, the data
// CRC. Every test suite builds and parses packets here.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pty_pair.h"

struct WirePacket {
    uint8_t type = 0;
    uint8_t blank = 0;
    uint32_t serial = 0;
    uint8_t retry = 0;
    // All of the packet's data, as long as its header announces; a blank data packet's bytes
    // after the packet number are 0xFF.
    std::vector<uint8_t> data;
};

// CRC-32/MPEG-2, bit by bit.
uint32_t WireCrc(const uint8_t* bytes, size_t count, uint32_t crc = 0xFFFFFFFFu);
void PutBe32(std::vector<uint8_t>& out, uint32_t value);

// The packet's bytes on the wire. A blank packet carries only the first 4 data bytes while its
// header announces the full length.
std::vector<uint8_t> EncodeWire(const WirePacket& packet);
// A header announcing `announced` bytes, then `onLine` and its CRC, whether they agree or not:
// for packets that are wrong on purpose.
std::vector<uint8_t> FrameWire(uint8_t type, uint8_t blank, uint32_t serial, uint8_t retry,
                               uint32_t announced, const std::vector<uint8_t>& onLine);

// What the tool sends.
std::vector<uint8_t> ToolCommand(uint32_t serial, uint8_t retry, const std::string& line);
std::vector<uint8_t> ToolData(uint32_t serial, uint32_t number, const uint8_t* piece,
                              size_t length);
std::vector<uint8_t> ToolData(uint32_t serial, uint32_t number, const std::vector<uint8_t>& piece);
std::vector<uint8_t> ToolRequest(uint32_t serial, uint32_t number);
std::vector<uint8_t> ToolStatus(uint32_t serial, uint8_t status, uint32_t value);

// What the STB answers.
std::vector<uint8_t> StbStatus(uint32_t serial, uint8_t status, uint32_t value);
std::vector<uint8_t> StbData(uint32_t serial, uint32_t number, const std::vector<uint8_t>& payload);
std::vector<uint8_t> StbBlankData(uint32_t serial, uint32_t number, uint32_t payloadLength);

// The packets in `wire`, which holds whole packets only; stray bytes, a cut packet or a failed
// check fail the test and end the list there.
std::vector<WirePacket> ParseWire(const std::vector<uint8_t>& wire);
// Status byte and value of a status packet; a packet of another kind or size fails the test.
std::pair<uint8_t, uint32_t> StatusOf(const WirePacket& packet);

// Reads one packet from the master side within the limit; false (with a message) when none
// comes or its checks fail.
bool ReadWire(const PtyPair& pty, unsigned timeoutMs, WirePacket* packet, std::string& error);
