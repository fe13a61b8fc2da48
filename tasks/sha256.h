// SHA-256, for naming exactly which firmware file a box was given (the station's record).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
  public:
    Sha256();
    void Update(const void* data, size_t count);
    // The digest of everything given, as 64 lower-case hexadecimal digits. Ends the hashing.
    std::string HexDigest();

  private:
    void Block(const uint8_t* block);

    std::array<uint32_t, 8> m_state;
    std::array<uint8_t, 64> m_buffer{};
    size_t m_buffered = 0;
    uint64_t m_length = 0;  // bytes given
};

// The SHA-256 of the file at `path` (UTF-8), read in pieces; false when it cannot be read.
bool Sha256OfFile(const std::string& path, std::string* hex);
