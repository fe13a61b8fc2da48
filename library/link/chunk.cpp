// The chunk table and the firmware image rules. A chunk is a 128-byte big-endian header (id,
// length, next, crc, then three 16-byte texts) followed by its payload; an image file is the
// same chain of chunks as the flash, byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "library/link/bytes.h"
#include "library/link/upgrade.h"
#include "platform/edition.h"
#include "platform/files.h"

namespace {

constexpr uint32_t kTextOffsets[3] = {16, 32, 48};
constexpr uint32_t kTextSize = CHUNK_TEXT_SIZE;
constexpr uint32_t kCrcReadStep = 1024;

// Flash size by flash type code; codes past the table give 0.
uint32_t FlashSizeOf(unsigned code) {
    constexpr uint32_t k512K = 0x80000, k1M = 0x100000, k2M = CHUNK_LARGEST_FLASH;
    static constexpr uint32_t kSizes[] = {0,   k512K, k512K, k1M, k1M, k2M, k2M, k512K, k1M,
                                          k1M, k512K, k1M,   k2M, k1M, k2M, k2M, k2M};
    return code < sizeof kSizes / sizeof kSizes[0] ? kSizes[code] : 0;
}

// Copies a header text up to and including its NUL; a text that fills all 16 bytes is cut to
// 15 characters so that it always ends within its field. The bytes after the NUL keep what
// `out` held.
void CopyText(char* out, const unsigned char* text) {
    for (uint32_t i = 0; i < kTextSize; ++i) {
        if (i == kTextSize - 1) {
            out[i] = '\0';
            return;
        }
        out[i] = static_cast<char>(text[i]);
        if (text[i] == 0)
            return;
    }
}

// The chunks that the boot loader keeps no CRC for.
bool CarriesNoCrc(uint32_t id) {
    if constexpr (kEdition200) {
        uint32_t prefix = id >> 16;
        return prefix == (CHUNK_ID_NO_SLOT >> 16) || prefix == (CHUNK_ID_BOOTLOADER >> 16);
    }
    return id == CHUNK_ID_NO_SLOT || id == CHUNK_ID_BOOTLOADER;
}

struct ImageChunk {
    uint64_t pos;
    uint32_t id;
    uint32_t length;
    uint32_t next;
    unsigned char header[CHUNK_HEADER_SIZE];
};

// An open image file, closed on every way out.
class ImageFile {
  public:
    explicit ImageFile(const char* path) : m_file(PlatformOpenFile(path, "rb")) {
        if (m_file != nullptr && std::fseek(m_file, 0, SEEK_END) == 0) {
            long size = std::ftell(m_file);
            if (size >= 0)
                m_size = static_cast<uint64_t>(size);
        }
    }
    ~ImageFile() {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    bool ok() const { return m_file != nullptr; }
    uint64_t size() const { return m_size; }
    bool ReadAt(uint64_t pos, unsigned char* out, size_t count) {
        if (pos > static_cast<uint64_t>(std::numeric_limits<long>::max()))
            return false;
        if (std::fseek(m_file, static_cast<long>(pos), SEEK_SET) != 0)
            return false;
        return std::fread(out, 1, count, m_file) == count;
    }

  private:
    std::FILE* m_file;
    uint64_t m_size = 0;
};

// The CRC of `length` bytes from `pos`, read a step at a time; false on a short read.
bool ContentCrc(ImageFile& file, uint64_t pos, uint32_t length, uint32_t* crc) {
    unsigned char step[kCrcReadStep];
    uint32_t value = 0xFFFFFFFFu;
    while (length > 0) {
        uint32_t n = length < kCrcReadStep ? length : kCrcReadStep;
        if (!file.ReadAt(pos, step, n))
            return false;
        value = Crc32Update(value, step, static_cast<int>(n));
        pos += n;
        length -= n;
    }
    *crc = value;
    return true;
}

// Why a walk stopped. The numbers that the reason quotes go with it.
enum class Fault {
    kNone,
    kNoFile,        // the file cannot be opened
    kEndsInHeader,  // a = the file's length
    kReadFailed,    // a = the byte the read began at
    kIdRule,        // the id's two high bytes do not add up to 0xFF
    kNextTooLarge,  // a = next
    kLengthOverNext,
    kEndsInChunk,  // a = the file's length, b = where the chunk ends
    kCrc,          // a = the header's CRC, b = the computed one
    kSingleChunk,
};

struct WalkFault {
    Fault fault = Fault::kNone;
    int index = 0;
    ImageChunk chunk{};
    uint64_t a = 0;
    uint64_t b = 0;
};

// Checks one chunk against the chain rules and its CRC; on a fault fills `why`.
bool ChunkIsSound(ImageFile& file, const ImageChunk& chunk, int index, WalkFault* why) {
    uint32_t top = chunk.id >> 24;
    uint32_t second = (chunk.id >> 16) & 0xFF;
    why->fault = Fault::kNone;
    if (index > 0 && top + second != 0xFF) {
        why->fault = Fault::kIdRule;
    } else if (chunk.next > CHUNK_MAX_NEXT) {
        why->fault = Fault::kNextTooLarge;
        why->a = chunk.next;
    } else if (chunk.next != 0 && 16 + static_cast<uint64_t>(chunk.length) > chunk.next) {
        why->fault = Fault::kLengthOverNext;
    }
    if (why->fault != Fault::kNone)
        return false;
    uint64_t end = chunk.pos + 16 + static_cast<uint64_t>(chunk.length);
    bool inFile = end <= file.size();
    uint32_t crc = ReadBe32(chunk.header + 12);
    // The last chunk must lie within the file even without a CRC: its slot is what a caller
    // reads from the file and sends.
    if (!inFile && (chunk.next == 0 || crc != CHUNK_NO_CRC)) {
        why->fault = Fault::kEndsInChunk;
        why->a = file.size();
        why->b = end;
        return false;
    }
    if (crc == CHUNK_NO_CRC)
        return true;
    uint32_t actual = 0;
    if (!ContentCrc(file, chunk.pos + 16, chunk.length, &actual)) {
        why->fault = Fault::kReadFailed;
        why->a = chunk.pos + 16;
        return false;
    }
    if (actual != crc) {
        why->fault = Fault::kCrc;
        why->a = crc;
        why->b = actual;
        return false;
    }
    return true;
}

// Walks the chain of the image at `path`, handing each sound chunk to `visit` in order. Returns
// the number of chunks when the chain is sound up to a chunk whose `next` is 0, else -1 with
// the fault in *why (may be null).
template <typename Visit>
int WalkImage(const char* path, Visit visit, WalkFault* why = nullptr) {
    WalkFault local;
    WalkFault* fault = why != nullptr ? why : &local;
    *fault = WalkFault{};
    if (path == nullptr || path[0] == '\0') {
        fault->fault = Fault::kNoFile;
        return -1;
    }
    ImageFile file(path);
    if (!file.ok()) {
        fault->fault = Fault::kNoFile;
        return -1;
    }
    Crc32InitTable();
    ImageChunk& chunk = fault->chunk;
    for (int index = 0;; ++index) {
        fault->index = index;
        if (chunk.pos + CHUNK_HEADER_SIZE > file.size()) {
            fault->fault = Fault::kEndsInHeader;
            fault->a = file.size();
            return -1;
        }
        if (!file.ReadAt(chunk.pos, chunk.header, CHUNK_HEADER_SIZE)) {
            fault->fault = Fault::kReadFailed;
            fault->a = chunk.pos;
            return -1;
        }
        chunk.id = ReadBe32(chunk.header);
        chunk.length = ReadBe32(chunk.header + 4);
        chunk.next = ReadBe32(chunk.header + 8);
        if (!ChunkIsSound(file, chunk, index, fault))
            return -1;
        visit(chunk);
        if (chunk.next == 0)
            return index + 1;
        chunk.pos += chunk.next;
    }
}

// A number with its thousands grouped by commas: 1,048,576.
std::string Grouped(uint64_t value) {
    std::string digits = std::to_string(value);
    for (size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

std::string Hex32(uint64_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value & 0xFFFFFFFFu));
    return text;
}

// "chunk 2 ("maincode", id 0x01FE0100)": the chunk's place in the file counted from 1, its name
// when the header holds a printable one, and its id.
std::string ChunkLabel(int index, const ImageChunk& chunk) {
    std::string name;
    for (uint32_t i = 0; i < kTextSize - 1; ++i) {
        unsigned char c = chunk.header[kTextOffsets[0] + i];
        if (c == 0)
            break;
        if (c < 0x20 || c > 0x7E) {
            name.clear();
            break;
        }
        name.push_back(static_cast<char>(c));
    }
    std::string label = "chunk " + std::to_string(index + 1) + " (";
    if (!name.empty())
        label += "\"" + name + "\", ";
    return label + "id " + Hex32(chunk.id) + ")";
}

std::string DescribeFault(const WalkFault& f) {
    const std::string chunk = ChunkLabel(f.index, f.chunk);
    const std::string header = "chunk " + std::to_string(f.index + 1) + "'s header";
    switch (f.fault) {
        case Fault::kNone:
            return "";
        case Fault::kNoFile:
            return "the file cannot be opened";
        case Fault::kEndsInHeader:
            return "the file ends inside " + header + " at byte " + Grouped(f.a) +
                   " (the header needs bytes " + Grouped(f.chunk.pos) + " to " +
                   Grouped(f.chunk.pos + CHUNK_HEADER_SIZE) + ")";
        case Fault::kReadFailed:
            return "the file cannot be read at byte " + Grouped(f.a);
        case Fault::kIdRule:
            return chunk + ": the id's two high bytes do not add up to 0xFF";
        case Fault::kNextTooLarge:
            return chunk + ": its slot of " + Grouped(f.a) + " bytes is larger than the " +
                   Grouped(CHUNK_MAX_NEXT) + " of the largest flash";
        case Fault::kLengthOverNext:
            return chunk + ": " + Grouped(16 + static_cast<uint64_t>(f.chunk.length)) +
                   " bytes do not fit its slot of " + Grouped(f.chunk.next);
        case Fault::kEndsInChunk:
            return "the file ends inside " + chunk + " at byte " + Grouped(f.a) +
                   "; the chunk ends at byte " + Grouped(f.b);
        case Fault::kCrc:
            return chunk + ": CRC " + Hex32(f.a) + " in the header, " + Hex32(f.b) + " computed";
        case Fault::kSingleChunk:
            return "the chain holds a single chunk; an image holds at least two";
    }
    return "";
}

// A 16-byte header text for the caller, always NUL-terminated within its 16 bytes.
void TakeText(char* out, const unsigned char* text) {
    std::memcpy(out, text, kTextSize);
    if (std::memchr(out, 0, kTextSize) == nullptr)
        out[kTextSize - 1] = '\0';
}

bool SameChunk(uint32_t id, uint32_t wanted) {
    if constexpr (kEdition200)
        return id == wanted;
    return (id | 1u) == (wanted | 1u);
}

// Where entry `index`'s slot begins: the sum of the slots before it. 64-bit, so that hostile
// slots cannot wrap.
uint64_t SlotOffset(const ChunkTable* table, unsigned index) {
    uint64_t offset = 0;
    for (unsigned i = 0; i < index; ++i) {
        offset += ChunkSlot(table->entries[i]);
    }
    return offset;
}

// Hands out a span whose offset and size both fit an int; 0 (leaving both) otherwise, else 1.
int IntSpan(uint64_t offset, uint64_t size, int* start, int* length) {
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int>::max());
    if (offset > limit || size > limit)
        return 0;
    *start = static_cast<int>(offset);
    *length = static_cast<int>(size);
    return 1;
}

}  // namespace

int ParseChunkTable(const unsigned char* payload, unsigned length, ChunkTable* table) {
    table->count = 0;
    if (payload == nullptr || length < 2)
        return UPG_ERR_UNRECOGNISED_REPLY;
    unsigned count = (length - 2) / CHUNK_HEADER_SIZE;
    if (count > static_cast<unsigned>(CHUNK_TABLE_CAPACITY))
        return UPG_ERR_UNRECOGNISED_REPLY;

    table->flashSize = FlashSizeOf(payload[0]);
    table->secondByte = payload[1];
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* header = payload + 2 + CHUNK_HEADER_SIZE * i;
        ChunkInfo& entry = table->entries[i];
        std::memset(&entry, 0xFF, sizeof entry);
        entry.id = ReadBe32(header);
        entry.length = ReadBe32(header + 4);
        entry.next = ReadBe32(header + 8);
        entry.crc = CarriesNoCrc(entry.id) ? CHUNK_NO_CRC : ReadBe32(header + 12);
        CopyText(entry.name, header + kTextOffsets[0]);
        CopyText(entry.version, header + kTextOffsets[1]);
        CopyText(entry.extra, header + kTextOffsets[2]);
        entry.selected = 0;
        entry.masked = 0;
    }
    table->count = count;
    return UPG_OK;
}

ChunkKind GetChunkKind(uint32_t id) {
    // Kinds 1 to 4 in order, by the upper 16 bits of the id.
    static constexpr uint32_t kKinds[] = {0xE300, 0x01FE, 0x08F7, 0x03FC};
    static constexpr uint32_t kKinds200[] = {0xE300, 0x02FD, 0x03FC, 0x04FB};
    const uint32_t* kinds = kEdition200 ? kKinds200 : kKinds;
    for (int i = 0; i < 4; ++i) {
        if ((id >> 16) == kinds[i])
            return static_cast<ChunkKind>(i + 1);
    }
    return CHUNK_KIND_NONE;
}

int FindChunkInImage(const char* path, uint32_t wanted, int* fileOffset, int* size, char* text) {
    if (text == nullptr)
        return 0;
    if constexpr (kEdition200)
        text[0] = '\0';
    bool found = false;
    bool fits = true;
    int chunks = WalkImage(path, [&](const ImageChunk& chunk) {
        if constexpr (kEdition200) {
            if (chunk.id == CHUNK_ID_BOOTLOADER)
                TakeText(text, chunk.header + kTextOffsets[1]);
        }
        if (!SameChunk(chunk.id, wanted))
            return;
        if constexpr (kEdition201) {
            int field = chunk.id == CHUNK_ID_BOOTLOADER ? 1 : 0;
            TakeText(text, chunk.header + kTextOffsets[field]);
        }
        // The last chunk's slot is 16 + length, not its `next` of 0; 0x04FB0100 is sized so
        // wherever it stands.
        uint64_t slot = ChunkSlot(chunk.length, chunk.id == CHUNK_ID_NO_SLOT ? 0 : chunk.next);
        uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int>::max());
        fits = chunk.pos <= limit && slot <= limit;
        *fileOffset = static_cast<int>(chunk.pos);
        *size = static_cast<int>(slot);
        found = true;
    });
    return chunks > 0 && found && fits ? 1 : 0;
}

int CheckImageChain(const char* path) {
    int chunks = WalkImage(path, [](const ImageChunk&) {});
    return chunks >= 2 ? 1 : 0;
}

int ExplainImageChain(const char* path, char* reason, unsigned size) {
    WalkFault fault;
    int chunks = WalkImage(
        path, [](const ImageChunk&) {}, &fault);
    if (chunks == 1) {
        fault.fault = Fault::kSingleChunk;
    }
    if (reason != nullptr && size > 0) {
        std::snprintf(reason, size, "%s", DescribeFault(fault).c_str());
    }
    return chunks >= 2 ? 1 : 0;
}

void EncodeChunkHeader(const ChunkInfo* entry, unsigned char* out) {
    std::memset(out, 0xFF, CHUNK_HEADER_SIZE);
    WriteBe32(out, entry->id);
    WriteBe32(out + 4, entry->length);
    WriteBe32(out + 8, entry->next);
    WriteBe32(out + 12, entry->crc);
    std::memcpy(out + kTextOffsets[0], entry->name, kTextSize);
    std::memcpy(out + kTextOffsets[1], entry->version, kTextSize);
    std::memcpy(out + kTextOffsets[2], entry->extra, kTextSize);
}

void SetChunkHeaderNext(unsigned char* header, uint32_t next) {
    WriteBe32(header + 8, next);
}

uint32_t GetChunkHeaderNext(const unsigned char* header) {
    return ReadBe32(header + 8);
}

std::string_view GetChunkHeaderName(const unsigned char* header) {
    const char* name = reinterpret_cast<const char*>(header + kTextOffsets[0]);
    return std::string_view(name, strnlen(name, kTextSize));
}

void SealChunkHeader(unsigned char* chunk, uint32_t dataLength) {
    const uint32_t covered = dataLength + CHUNK_HEADER_TAIL;
    WriteBe32(chunk + 4, covered);
    WriteBe32(chunk + 12, Crc32Update(0xFFFFFFFFu, chunk + 16, static_cast<int>(covered)));
}

void OverlayChunkHeader(const ChunkInfo* entry, unsigned char* out) {
    WriteBe32(out, entry->id);
    WriteBe32(out + 4, entry->length);
    WriteBe32(out + 8, entry->next);
    WriteBe32(out + 12, entry->crc);
    const char* texts[3] = {entry->name, entry->version, entry->extra};
    for (int t = 0; t < 3; ++t) {
        for (uint32_t i = 0; i < kTextSize; ++i) {
            out[kTextOffsets[t] + i] = static_cast<unsigned char>(texts[t][i]);
            if (texts[t][i] == '\0')
                break;
        }
    }
}

int GetChunkSlotSpan(const ChunkTable* table, unsigned index, int* start, int* size) {
    if (index >= table->count || index >= static_cast<unsigned>(CHUNK_TABLE_CAPACITY))
        return 0;
    return IntSpan(SlotOffset(table, index), ChunkSlot(table->entries[index]), start, size);
}

int GetChunkSpan(const ChunkTable* table, unsigned index, int* start, int* size) {
    if (index >= table->count || index >= static_cast<unsigned>(CHUNK_TABLE_CAPACITY))
        return 0;
    uint64_t offset = SlotOffset(table, index);
    const ChunkInfo& entry = table->entries[index];
    uint64_t slot = ChunkSlot(entry);
    if (entry.id != CHUNK_ID_BOOTLOADER) {
        // The dump covers the payload without the header.
        if (slot < CHUNK_HEADER_SIZE)
            return 0;
        offset += CHUNK_HEADER_SIZE;
        slot -= CHUNK_HEADER_SIZE;
    }
    return IntSpan(offset, slot, start, size);
}
