// A PNG writer for the Windows wizard's pictures: 8-bit RGB, stored (uncompressed) deflate
// blocks, so that it needs no library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes `rgb` (width * height pixels, 3 bytes each, top row first) to `path`. False when the
// file could not be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
