/*
 * Works out which chunk headers an upgrade plan would write to flash, each with its flash offset,
 * and compares them with the STB's chunk table. ChunksTheUpgradeWrites walks the plan's transfer
 * steps in order. A single chunk's header comes from ChunkTransfer, rebuilt as the upgrade would
 * build its slot. A whole image's headers come from WholeImageChunks, which follows the image's
 * chain. CompareWithBox pairs each written header with the box entry whose slot starts at the same
 * offset and sorts the pair into a match kind. DescribeComparison turns those results into report
 * lines.
 */
#include "tasks/firmware_compare.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "tasks/upgrade_context.h"
#include "tasks/zeroed_buffer.h"

namespace {

// Reads big-endian: the bytes 12 34 56 78 give 0x12345678.
uint32_t ReadBe32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// A header text (16 bytes) up to its NUL, at most 15 characters.
void TakeText(char (&out)[CHUNK_TEXT_SIZE], const unsigned char* field) {
    size_t length = 0;
    // The text ends at the first NUL or after 15 bytes, whichever comes first; the output is
    // always NUL-terminated.
    while (length < CHUNK_TEXT_SIZE - 1 && field[length] != 0) {
        ++length;
    }
    std::memset(out, 0, sizeof out);
    std::memcpy(out, field, length);
}

// The header holds id, length, next and crc as big-endian words at offsets 0, 4, 8 and 12, the
// name text at 16 and the version text at 32.
WrittenChunk FromHeader(const unsigned char* header, uint64_t flashOffset) {
    WrittenChunk chunk;
    chunk.flashOffset = flashOffset;
    chunk.id = ReadBe32(header);
    chunk.length = ReadBe32(header + 4);
    chunk.next = ReadBe32(header + 8);
    chunk.crc = ReadBe32(header + 12);
    TakeText(chunk.name, header + 16);
    TakeText(chunk.version, header + 32);
    return chunk;
}

// A table entry goes through EncodeChunkHeader, so its fields come out exactly as they would from
// a header read out of a file.
WrittenChunk FromEntry(const ChunkInfo& entry, uint64_t flashOffset) {
    unsigned char header[CHUNK_HEADER_SIZE];
    EncodeChunkHeader(&entry, header);
    return FromHeader(header, flashOffset);
}

// An open file, closed on every way out.
class ReadFile {
  public:
    explicit ReadFile(const std::string& path) : m_file(PlatformOpenFile(path, "rb")) {}
    ~ReadFile() {
        if (m_file != nullptr) {
            std::fclose(m_file);
        }
    }
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;
    bool IsOpen() const { return m_file != nullptr; }
    // The file position is left at the end of the file; ReadAt always seeks before it reads.
    long long Length() {
        if (std::fseek(m_file, 0, SEEK_END) != 0) {
            return -1;
        }
        return std::ftell(m_file);
    }
    bool ReadAt(uint64_t offset, unsigned char* out, size_t count) {
        // Offsets above 0x7FFFFFFF are refused because fseek takes a long. A short read also gives
        // false.
        if (offset > 0x7FFFFFFF || std::fseek(m_file, static_cast<long>(offset), SEEK_SET) != 0) {
            return false;
        }
        return std::fread(out, 1, count, m_file) == count;
    }

  private:
    std::FILE* m_file;
};

std::string CannotRead(const std::string& path) {
    return path + ": the file cannot be read as it was checked";
}

// A whole image goes to the flash as it stands in the file, from `address` on (the end of the
// STB's boot loader slot without the boot loader, else 0): every chunk of its chain from there.
bool WholeImageChunks(const std::string& path, uint64_t address, std::vector<WrittenChunk>* out,
                      std::string* error) {
    ReadFile file(path);
    const long long size = file.IsOpen() ? file.Length() : -1;
    if (size < 0) {
        *error = CannotRead(path);
        return false;
    }
    // The image goes to flash exactly as it stands in the file, so a header's position in the file
    // is also its flash offset.
    uint64_t pos = 0;
    for (;;) {
        unsigned char header[CHUNK_HEADER_SIZE];
        // The whole header must lie inside the file; a chain that points past the end is reported
        // as unreadable.
        if (pos + CHUNK_HEADER_SIZE > static_cast<uint64_t>(size) ||
            !file.ReadAt(pos, header, sizeof header)) {
            *error = CannotRead(path);
            return false;
        }
        const WrittenChunk chunk = FromHeader(header, pos);
        // Chunks before `address` are still walked for their next links but are not recorded. With
        // address 0x10000, a boot loader at 0 is skipped and the chunk at 0x10000 is kept.
        if (pos >= address) {
            out->push_back(chunk);
        }
        // A next of 0 ends the chain; any other value is the distance to the following header.
        if (chunk.next == 0) {
            return true;
        }
        pos += chunk.next;
    }
}

// Chunk `index`'s slot as BuildChunkSlot (tasks/upgrade_task.cpp) makes it, as far as its
// header goes.
bool ChunkTransfer(const CUpgradeContext& context, const ChunkTable& table, int index,
                   std::vector<WrittenChunk>* out, std::string* error) {
    const FileRecord* record = context.ChunkRecord(index);
    int start = 0;
    int size = 0;
    // The slot's start in flash comes from GetChunkSlotSpan, which must return 1; without it there
    // is no offset to compare at.
    if (record == nullptr || record->path.empty() ||
        GetChunkSlotSpan(&table, static_cast<unsigned>(index), &start, &size) != 1) {
        *error = "chunk " + std::to_string(index) + " has no file to compare";
        return false;
    }
    const ChunkInfo& entry = table.entries[index];
    const uint64_t offset = static_cast<uint64_t>(start);
    ReadFile file(record->path);
    if (!file.IsOpen()) {
        *error = CannotRead(record->path);
        return false;
    }
    // A chunk taken from an image keeps its own header, but its next is replaced by the table's
    // value, because the chunk goes into the STB's slot.
    if (record->fromImage != 0) {
        // The file's own header, with the STB's slot for it.
        unsigned char header[CHUNK_HEADER_SIZE];
        if (record->fileOffset < 0 ||
            !file.ReadAt(static_cast<uint64_t>(record->fileOffset), header, sizeof header)) {
            *error = CannotRead(record->path);
            return false;
        }
        SetChunkHeaderNext(header, entry.next);
        out->push_back(FromHeader(header, offset));
        return true;
    }
    // A bare boot loader file keeps the table's numbers over its own; any other bare file gets
    // the table's header built in front, sealed over the file's bytes unless the chunk carries
    // no CRC.
    if (GetChunkKind(entry.id) == CHUNK_KIND_BOOT_LOADER || entry.crc == CHUNK_NO_CRC) {
        out->push_back(FromEntry(entry, offset));
        return true;
    }
    if (record->length < 0 || record->fileOffset < 0) {
        *error = CannotRead(record->path);
        return false;
    }
    // The buffer is sized for the header plus the file's bytes, so that SealChunkHeader can work
    // over the data that follows the header.
    std::vector<unsigned char> slot;
    const size_t length = static_cast<size_t>(record->length);
    if (!AllocateZeroed(&slot, CHUNK_HEADER_SIZE + length)) {
        *error = record->path + ": no memory to read the file";
        return false;
    }
    EncodeChunkHeader(&entry, slot.data());
    if (!file.ReadAt(static_cast<uint64_t>(record->fileOffset), slot.data() + CHUNK_HEADER_SIZE,
                     length)) {
        *error = CannotRead(record->path);
        return false;
    }
    // The CRC table is built before SealChunkHeader sets the header's fields over the `length`
    // data bytes.
    Crc32InitTable();
    SealChunkHeader(slot.data(), static_cast<uint32_t>(length));
    out->push_back(FromHeader(slot.data(), offset));
    return true;
}

// A text for a line of the report: anything unprintable as '?'.
std::string Printable(const char* text) {
    std::string out;
    // At most CHUNK_TEXT_SIZE characters are read, even when no NUL comes first.
    for (size_t i = 0; i < CHUNK_TEXT_SIZE && text[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return out;
}

std::string Hex32(uint32_t value) {
    char text[16];
    // Eight hex digits with zero padding: 0x1A2B gives "0x00001A2B".
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

std::string CrcText(uint32_t crc) {
    return crc == CHUNK_NO_CRC ? "none" : Hex32(crc);
}

std::string Both(const std::string& what, const std::string& box, const std::string& file) {
    return what + " " + box + " in the STB, " + file + " in the file";
}

std::string DescribeChunk(const ChunkComparison& c, const ChunkTable& box) {
    const WrittenChunk& w = c.written;
    std::string line = "chunk \"" + Printable(w.name) + "\" (id " + Hex32(w.id) + "): ";
    // entry is null only when no box slot was found. CompareWithBox sets the match kinds used
    // below only after it has found one.
    const ChunkInfo* entry = c.boxIndex >= 0 ? &box.entries[c.boxIndex] : nullptr;
    switch (c.match) {
        case ChunkMatch::kMissing: {
            char offset[32];
            std::snprintf(offset, sizeof offset, "0x%08llX",
                          static_cast<unsigned long long>(w.flashOffset));
            return line + "the STB has no chunk at flash offset " + offset + "; version \"" +
                   Printable(w.version) + "\" in the file";
        }
        case ChunkMatch::kNoCrc:
            // Names the STB's side when the box entry has no CRC, and otherwise the file's side.
            line += std::string(entry->crc == CHUNK_NO_CRC ? "the STB's" : "the file's") +
                    " carries no CRC, so it cannot be compared";
            break;
        case ChunkMatch::kDiffers: {
            std::vector<std::string> parts;
            if (c.idDiffers) {
                parts.push_back(Both("id", Hex32(entry->id), Hex32(w.id)));
            }
            if (c.lengthDiffers) {
                parts.push_back(
                    Both("length", std::to_string(entry->length), std::to_string(w.length)));
            }
            if (c.nextDiffers) {
                parts.push_back(Both("slot", std::to_string(entry->next), std::to_string(w.next)));
            }
            if (c.crcDiffers || (!c.idDiffers && !c.lengthDiffers && !c.nextDiffers)) {
                parts.push_back(Both("CRC", CrcText(entry->crc), CrcText(w.crc)));
            }
            for (size_t i = 0; i < parts.size(); ++i) {
                line += (i > 0 ? ", " : "") + parts[i];
            }
            break;
        }
        case ChunkMatch::kSame:
            line += "the same";
            break;
    }
    return line + "; version \"" + Printable(entry->version) + "\" in the STB, \"" +
           Printable(w.version) + "\" in the file";
}

}  // namespace

FirmwareComparison CompareWithBox(const ChunkTable& box, const std::vector<WrittenChunk>& written) {
    FirmwareComparison result;
    result.current = true;
    // The box's count is capped at the table's capacity, so the loop stays inside entries.
    const uint32_t count = box.count < CHUNK_TABLE_CAPACITY ? box.count : CHUNK_TABLE_CAPACITY;
    for (const WrittenChunk& w : written) {
        ChunkComparison c;
        c.written = w;
        // Slots are added up from offset 0. With slots of 0x10000 and 0x20000, the entries start
        // at 0, 0x10000 and 0x30000, and a written chunk at 0x30000 pairs with the third. A
        // written offset that no entry starts at leaves boxIndex unset.
        uint64_t offset = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (offset == w.flashOffset) {
                c.boxIndex = static_cast<int>(i);
                break;
            }
            offset += ChunkSlot(box.entries[i]);
        }
        if (c.boxIndex >= 0) {
            const ChunkInfo& entry = box.entries[c.boxIndex];
            // CRCs are compared only when both sides carry one. If the other fields are equal and
            // either CRC is missing, the result is kNoCrc rather than kSame.
            const bool bothCrc = entry.crc != CHUNK_NO_CRC && w.crc != CHUNK_NO_CRC;
            c.idDiffers = entry.id != w.id;
            c.lengthDiffers = entry.length != w.length;
            c.nextDiffers = entry.next != w.next;
            c.crcDiffers = bothCrc && entry.crc != w.crc;
            if (c.idDiffers || c.lengthDiffers || c.nextDiffers || c.crcDiffers) {
                c.match = ChunkMatch::kDiffers;
            } else {
                c.match = bothCrc ? ChunkMatch::kSame : ChunkMatch::kNoCrc;
            }
        }
        // current stays true only while every written chunk is kSame; an empty written list leaves
        // it true.
        result.current = result.current && c.match == ChunkMatch::kSame;
        result.chunks.push_back(c);
    }
    return result;
}

bool ChunksTheUpgradeWrites(const CUpgradeContext& context, const ChunkTable& table,
                            const TaskPlan& plan, std::vector<WrittenChunk>* written,
                            std::string* error) {
    // Cleared at the start; after a failure it may still hold the chunks gathered before the
    // failing step.
    written->clear();
    if (plan.operation != TaskOperation::kUpgrade) {
        *error = "a dump writes nothing";
        return false;
    }
    for (const TaskStep& step : plan.steps) {
        if (step.kind != TaskStepKind::kTransfer) {
            continue;
        }
        if (step.chunk >= 0) {
            if (!ChunkTransfer(context, table, step.chunk, written, error)) {
                return false;
            }
            continue;
        }
        // As SendWholeImage: without the boot loader, from the end of the STB's boot loader slot.
        bool withoutBootLoader = false;
        // WholeImageRecord also reports whether the image is sent without its boot loader.
        const FileRecord* image = WholeImageRecord(context, &withoutBootLoader);
        // Skipping the boot loader needs the STB's boot loader entry, because its next gives the
        // start address.
        if (image == nullptr || (withoutBootLoader && table.count == 0)) {
            *error = "the plan sends an image that no record names";
            return false;
        }
        // If entries[0].next is 0x10000, the image's chunks are taken from flash offset 0x10000
        // on.
        const uint64_t address = withoutBootLoader ? table.entries[0].next : 0;
        if (!WholeImageChunks(image->path, address, written, error)) {
            return false;
        }
    }
    return true;
}

const char* ChunkMatchName(ChunkMatch match) {
    switch (match) {
        case ChunkMatch::kSame:
            return "same";
        case ChunkMatch::kDiffers:
            return "differs";
        case ChunkMatch::kNoCrc:
            return "noCrc";
        case ChunkMatch::kMissing:
            return "missing";
    }
    // Reached only for a value outside the four enumerators.
    return "missing";
}

std::vector<std::string> DescribeComparison(const FirmwareComparison& comparison,
                                            const ChunkTable& box) {
    std::vector<std::string> lines;
    lines.push_back(comparison.current ? "The STB already holds this firmware."
                                       : "The STB does not hold this firmware:");
    for (const ChunkComparison& c : comparison.chunks) {
        // The summary line comes first; after it, only chunks that are not the same get a line.
        if (c.match != ChunkMatch::kSame) {
            lines.push_back(DescribeChunk(c, box));
        }
    }
    return lines;
}
