#include "tasks/verify.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "tasks/notify.h"
#include "tasks/zeroed_buffer.h"

namespace {

// The name of the chunk that holds byte `at` of a whole image, from the image's own headers.
std::string ChunkAt(const std::vector<unsigned char>& image, size_t at) {
    size_t position = 0;
    while (position + CHUNK_HEADER_SIZE <= image.size()) {
        const unsigned char* header = image.data() + position;
        const uint32_t next = GetChunkHeaderNext(header);
        if (next == 0 || at < position + next) {
            return std::string(GetChunkHeaderName(header));
        }
        position += next;
    }
    return "whole image";
}

}  // namespace

void ReadBack::KeepImage(uint32_t offset, const unsigned char* data, size_t size) {
    m_ranges.push_back({"", offset, std::vector<unsigned char>(data, data + size)});
}

int ReadBack::KeepChunk(const ChunkTable& table, unsigned index, const unsigned char* slot) {
    int start = 0;
    int size = 0;
    if (GetChunkSlotSpan(&table, index, &start, &size) != 1) {
        return UPG_STB_CHUNK_NOT_FOUND;
    }
    m_ranges.push_back({std::string(ChunkText(table.entries[index].name)),
                        static_cast<uint32_t>(start),
                        std::vector<unsigned char>(slot, slot + size)});
    return 0;
}

int ReadBack::Compare() {
    OnLibraryProgress(nullptr, 0);
    PostTaskText("Verify Flash..", 1);
    std::vector<unsigned char> flash;
    if (!AllocateZeroed(&flash, UPG_DUMP_CAPACITY)) {
        return UPG_ERR_MALLOC_2;
    }
    m_done = 0;
    m_total = 0;
    for (const Range& range : m_ranges) {
        m_total += range.bytes.size();
    }
    const bool wholeFlash = UpgDumpSendsWholeFlash() != 0;
    int length = 0;
    if (wholeFlash) {
        m_part = m_total;
        const int result = UpgDump(flash.data(), &length, OnDumpProgress, nullptr, 0, 0, this);
        if (result != 0) {
            return result;
        }
    }
    for (const Range& range : m_ranges) {
        const unsigned char* read = nullptr;
        const int result = Locate(range, wholeFlash, length, flash.data(), &read);
        if (result != 0) {
            return result;
        }
        if (ReportDifference(range, read)) {
            return UPG_ERR_VERIFY;
        }
    }
    OnLibraryProgress(nullptr, 100);
    PostTaskText("Verify: flash matches what was written.\r\n", 0);
    return 0;
}

// Points *read at the flash bytes behind `range`: within the whole flash that `flash` already
// holds (`length` bytes), or in `flash` after a dump of the range alone.
int ReadBack::Locate(const Range& range, bool wholeFlash, int length, unsigned char* flash,
                     const unsigned char** read) {
    const size_t size = range.bytes.size();
    size_t start = range.offset;
    if (!wholeFlash) {
        m_part = size;
        const int result = UpgDump(flash, &length, OnDumpProgress, nullptr, range.offset,
                                   static_cast<unsigned>(size), this);
        if (result != 0) {
            return result;
        }
        start = 0;
    }
    if (length < 0 || start + size > static_cast<size_t>(length)) {
        return UPG_STB_DUMP_INCOMPLETE;
    }
    if (!wholeFlash) {
        m_done += size;
    }
    *read = flash + start;
    return 0;
}

// Posts where the flash first differs from what `range` sent; false when it does not.
bool ReadBack::ReportDifference(const Range& range, const unsigned char* read) {
    const auto differ = std::mismatch(range.bytes.begin(), range.bytes.end(), read);
    if (differ.first == range.bytes.end()) {
        return false;
    }
    const size_t at = static_cast<size_t>(differ.first - range.bytes.begin());
    const std::string chunk = range.chunk.empty() ? ChunkAt(range.bytes, at) : range.chunk;
    char offset[16];
    std::snprintf(offset, sizeof offset, "0x%08X", static_cast<unsigned>(range.offset + at));
    PostTaskText(
        ("Verify failed: chunk \"" + chunk + "\" differs at flash offset " + offset + ".\r\n")
            .c_str(),
        0);
    return true;
}

void ReadBack::OnDumpProgress(void* context, int percentage) {
    const ReadBack* self = static_cast<const ReadBack*>(context);
    if (self->m_total == 0) {
        return;
    }
    const uint64_t part =
        self->m_part * static_cast<uint64_t>(std::clamp(percentage, 0, 100)) / 100;
    OnLibraryProgress(nullptr, static_cast<int>((self->m_done + part) * 100 / self->m_total));
}
