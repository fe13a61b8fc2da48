// Compression of transfer data, in memory. The boot loader decodes the .lzma form: a 13-byte
// header (properties byte, dictionary size, uncompressed length, little-endian) and a raw LZMA1
// stream with literal context bits 0 and literal position bits 2. The header carries the length,
// so the stream ends without an end marker. Any failure leaves the data as they were, and the
// transfer sends them uncompressed.
#include <lzma.h>

#include <algorithm>
#include <vector>

#include "library/commands/commands.h"

namespace {

constexpr uint32_t kLiteralContextBits = 0;
constexpr uint32_t kLiteralPositionBits = 2;
constexpr uint32_t kPositionBits = 2;
// The dictionary size the header announces: the one boot loaders have always been sent.
constexpr uint32_t kAnnouncedDictionary = 1u << 23;
constexpr uint32_t kNiceLength = 128;
constexpr size_t kHeaderSize = 13;

// The dictionary the encoder works with: no larger than the data need (it never refers further
// back than the data reach), so that a small transfer does not allocate for 8 MiB. Any stream
// made with it decodes with the larger dictionary the header announces.
uint32_t WorkingDictionary(size_t length) {
    uint32_t size = LZMA_DICT_SIZE_MIN;
    while (size < length && size < kAnnouncedDictionary)
        size *= 2;
    return size;
}

void PutLe(unsigned char* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

int EncodeLzma(const unsigned char* data, size_t length, unsigned char* out, size_t room,
               size_t* written) {
    if (room < kHeaderSize)
        return COMPRESS_UNAVAILABLE;
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT))
        return COMPRESS_UNAVAILABLE;
    options.lc = kLiteralContextBits;
    options.lp = kLiteralPositionBits;
    options.pb = kPositionBits;
    options.nice_len = kNiceLength;
    options.dict_size = WorkingDictionary(length);
    options.ext_flags = 0;  // no end marker: the header gives the length
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    size_t position = kHeaderSize;
    if (lzma_raw_buffer_encode(filters, nullptr, data, length, out, &position, room) != LZMA_OK)
        return COMPRESS_UNAVAILABLE;
    out[0] = static_cast<unsigned char>((kPositionBits * 5 + kLiteralPositionBits) * 9 +
                                        kLiteralContextBits);
    PutLe(out + 1, kAnnouncedDictionary, 4);
    PutLe(out + 5, length, 8);
    *written = position;
    return UPG_OK;
}

int CompressData(unsigned char* data, int length, int* compressed, int capacity) {
    *compressed = length;
    if (length <= 0 || capacity < 0)
        return COMPRESS_UNAVAILABLE;
    // An encoded form that is not smaller than the data gains nothing: the data go as they are.
    size_t room = static_cast<size_t>(std::min(length - 1, capacity));
    std::vector<unsigned char> encoded(room);
    size_t size = 0;
    if (EncodeLzma(data, static_cast<size_t>(length), encoded.data(), room, &size) != UPG_OK)
        return COMPRESS_UNAVAILABLE;
    std::copy(encoded.begin(), encoded.begin() + static_cast<long>(size), data);
    *compressed = static_cast<int>(size);
    return UPG_OK;
}
