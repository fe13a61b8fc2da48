// The data the line target transfers, the same in the seeds: text that LZMA shrinks, or bytes
// that it cannot.
#pragma once

#include <cstdint>

inline void FillTransferData(unsigned char* data, int length, bool compressible) {
    uint32_t x = 12345;
    for (int i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<unsigned char>(compressible ? "firmware "[i % 9] : x >> 16);
    }
}
