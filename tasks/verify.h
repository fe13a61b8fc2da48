// The read-back after an upgrade (the "Verify" setting): each transfer's bytes are kept as they
// were before any encoding, at the flash offset they were staged at; after the burn they are
// read back with the dump command and compared byte for byte, before the box is rebooted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/link/upgrade.h"

class ReadBack {
  public:
    ReadBack() = default;
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;

    // Keeps a copy of the `size` bytes of a whole image at `data`, staged from flash offset
    // `offset`. A difference in them is named after the chunk that the image's own chain places
    // there.
    void KeepImage(uint32_t offset, const unsigned char* data, size_t size);
    // Keeps a copy of chunk `index`'s whole slot as built at `slot` (the chunk's slot size of
    // bytes), staged where `table` places the slot. Returns 0, or UPG_STB_CHUNK_NOT_FOUND when
    // the table gives the slot no flash offset (nothing is kept).
    int KeepChunk(const ChunkTable& table, unsigned index, const unsigned char* slot);

    // Reads back every kept range in the order kept (one dump each, or one whole-flash dump when
    // the STB can give nothing less) and compares it. Posts "Verify Flash.." as the status and
    // the progress over all ranges, from 0. Returns 0 after posting "Verify: flash matches what
    // was written.", UPG_ERR_VERIFY after posting the chunk and flash offset of the first byte
    // that differs, UPG_ERR_MALLOC_2, UPG_STB_DUMP_INCOMPLETE (the STB delivered less than a
    // range), or the dump's code. The dumps take no cancel: the burn is done, and the outcome is
    // what the user waits for. The caller reboots the box on a match.
    int Compare();

  private:
    struct Range {
        std::string chunk;  // the chunk's name; empty for a whole image
        uint32_t offset = 0;
        std::vector<unsigned char> bytes;
    };

    int Locate(const Range& range, bool wholeFlash, int length, unsigned char* flash,
               const unsigned char** read);
    static bool ReportDifference(const Range& range, const unsigned char* read);
    // The library's progress of the running dump, `context` the ReadBack that runs it: posts the
    // progress of the comparison as a whole.
    static void OnDumpProgress(void* context, int percentage);

    std::vector<Range> m_ranges;
    // The progress of the comparison as a whole, over several dumps.
    uint64_t m_done = 0;   // bytes of the ranges read back before the running dump
    uint64_t m_part = 0;   // bytes that the running dump stands for
    uint64_t m_total = 0;  // bytes of all ranges
};
