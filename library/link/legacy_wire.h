// Fixed values of the legacy protocol's replies, read by the commands that take the replies and
// by the wire trace that names them. Internal to the library.
#pragma once

#include <cstdint>

#include "library/link/upgrade.h"

// The legacy version reply: first two bytes at or above this are the version marker (the
// version is the marker minus LEGACY_MARKER_BASE), anything below is the table length.
inline constexpr uint32_t LEGACY_VERSION_MARKER = 0xB721;
inline constexpr uint32_t LEGACY_MARKER_BASE = 0xB700;

// The body of an erased block in the legacy block dump: these 8 characters and their CRC.
inline constexpr char LEGACY_BLANK_MARKER[8] = {'B', 'L', 'A', 'N', 'K', 'P', 'C', 'K'};
inline constexpr uint32_t LEGACY_BLANK_FORM = sizeof LEGACY_BLANK_MARKER + 4;

// The check of a block header's number or length from protocol 0x21 on: the CRC of its four
// bytes, least significant first.
inline uint32_t LegacyHeaderCheck(uint32_t value) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return Crc32Update(0xFFFFFFFFu, bytes, 4);
}
