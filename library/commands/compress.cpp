// Compression of transfer data, in memory. The boot loader decodes the .lzma form: a 13-byte
// header (properties byte, dictionary size, uncompressed length, little-endian) and a raw LZMA1
// stream with literal context bits 0 and literal position bits 2. The header carries the length,
// so the stream ends without an end marker. Any failure leaves the data as they were, and the
// transfer sends them uncompressed.
#include <lzma.h>

#include <algorithm>
#include <string>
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

// The form's header: properties byte, the announced dictionary, the data's length.
void PutHeader(unsigned char* out, size_t length) {
    out[0] = static_cast<unsigned char>((kPositionBits * 5 + kLiteralPositionBits) * 9 +
                                        kLiteralContextBits);
    PutLe(out + 1, kAnnouncedDictionary, 4);
    PutLe(out + 5, length, 8);
}

bool Options(size_t length, lzma_options_lzma* options) {
    if (lzma_lzma_preset(options, LZMA_PRESET_DEFAULT))
        return false;
    options->lc = kLiteralContextBits;
    options->lp = kLiteralPositionBits;
    options->pb = kPositionBits;
    options->nice_len = kNiceLength;
    options->dict_size = WorkingDictionary(length);
    options->ext_flags = 0;  // no end marker: the header gives the length
    options->ext_size_low = static_cast<uint32_t>(length);
    options->ext_size_high = static_cast<uint32_t>(uint64_t{length} >> 32);
    return true;
}

// How an encoding ended: the form made, no room for it, or a failure of the encoder.
enum class Encoded { kMade, kNoRoom, kFailed };

// Encodes `length` bytes of `data` into the form at `out`, which has `room` bytes; the form's size
// in *written. Touches no file and starts no program.
Encoded Encode(const unsigned char* data, size_t length, unsigned char* out, size_t room,
               size_t* written) {
    if (room < kHeaderSize)
        return Encoded::kNoRoom;
    lzma_options_lzma options;
    if (!Options(length, &options))
        return Encoded::kFailed;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    size_t position = kHeaderSize;
    lzma_ret result = lzma_raw_buffer_encode(filters, nullptr, data, length, out, &position, room);
    if (result == LZMA_BUF_ERROR)
        return Encoded::kNoRoom;
    if (result != LZMA_OK)
        return Encoded::kFailed;
    PutHeader(out, length);
    *written = position;
    return Encoded::kMade;
}

// Whether `size` bytes of `form` are a form of `length` bytes of `data` that the boot loader
// takes: this encoder's header for that length, a stream without an end marker that decodes to
// exactly the data, and nothing after it.
bool FormHoldsData(const unsigned char* form, size_t size, const unsigned char* data,
                   size_t length) {
    if (size <= kHeaderSize || size >= length)
        return false;
    unsigned char header[kHeaderSize];
    PutHeader(header, length);
    if (!std::equal(header, header + kHeaderSize, form))
        return false;
    lzma_options_lzma options;
    if (!Options(length, &options))
        return false;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::vector<unsigned char> decoded(length + 1);
    size_t in = 0;
    size_t out = 0;
    if (lzma_raw_buffer_decode(filters, nullptr, form + kHeaderSize, &in, size - kHeaderSize,
                               decoded.data(), &out, decoded.size()) != LZMA_OK)
        return false;
    return in == size - kHeaderSize && out == length &&
           std::equal(data, data + length, decoded.begin());
}

// Set while no transfer runs; used by the worker that transfers.
const UpgEncodedStore* g_store = nullptr;

}  // namespace

int CompressData(unsigned char* data, int length, int* compressed, int capacity) {
    *compressed = length;
    if (length <= 0 || capacity < 0)
        return COMPRESS_UNAVAILABLE;
    // An encoded form that is not smaller than the data gains nothing: the data go as they are.
    const size_t whole = static_cast<size_t>(length - 1);
    size_t room = static_cast<size_t>(std::min(length - 1, capacity));
    // The store keeps what the encoder makes with the whole room; a smaller room is not its case.
    const UpgEncodedStore* store = room == whole && length > 1 ? g_store : nullptr;
    std::vector<unsigned char> encoded(room);
    size_t size = 0;
    bool known = false;
    if (store != nullptr) {
        int kept = store->find(data, length, encoded.data(), static_cast<int>(room));
        if (kept == 0)
            return COMPRESS_UNAVAILABLE;
        if (kept > 0 && static_cast<size_t>(kept) <= room &&
            FormHoldsData(encoded.data(), static_cast<size_t>(kept), data,
                          static_cast<size_t>(length))) {
            size = static_cast<size_t>(kept);
            known = true;
        }
    }
    if (!known) {
        Encoded result = Encode(data, static_cast<size_t>(length), encoded.data(), room, &size);
        if (store != nullptr) {
            int kept = result == Encoded::kMade     ? static_cast<int>(size)
                       : result == Encoded::kNoRoom ? 0
                                                    : -1;
            store->keep(data, length, encoded.data(), kept);
        }
        if (result != Encoded::kMade)
            return COMPRESS_UNAVAILABLE;
    }
    std::copy(encoded.begin(), encoded.begin() + static_cast<long>(size), data);
    *compressed = static_cast<int>(size);
    return UPG_OK;
}

void UpgSetEncodedStore(const UpgEncodedStore* store) {
    g_store = store;
}

const char* UpgEncoderName(void) {
    static const std::string name =
        std::string("lzma1 lc") + std::to_string(kLiteralContextBits) + " lp" +
        std::to_string(kLiteralPositionBits) + " pb" + std::to_string(kPositionBits) + " nice" +
        std::to_string(kNiceLength) + " preset" + std::to_string(LZMA_PRESET_DEFAULT) +
        " dict-by-length" + " liblzma " + lzma_version_string();
    return name.c_str();
}
