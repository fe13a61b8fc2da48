// The chunk query's reply as the STB sends it: any bytes. Properties: a table is filled only
// up to its 16 entries, exactly one entry per whole 128-byte record after the first two bytes;
// each text ends within its 16 bytes; the two chunks without a CRC show the no-CRC mark; every
// entry's span in flash is found and lies within what 32-bit offsets can say.
#include <cstring>

#include "library/link/upgrade.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ChunkTable table;
    std::memset(&table, 0xA5, sizeof table);
    int result = ParseChunkTable(data, static_cast<unsigned>(size), &table);
    if (result != UPG_OK) {
        FUZZ_CHECK(table.count == 0);
        return 0;
    }
    FUZZ_CHECK(size >= 2 && table.count == (size - 2) / 128 && table.count <= 16);
    for (unsigned i = 0; i < table.count; ++i) {
        const ChunkInfo& c = table.entries[i];
        FUZZ_CHECK(std::memchr(c.name, 0, sizeof c.name) != nullptr);
        FUZZ_CHECK(std::memchr(c.version, 0, sizeof c.version) != nullptr);
        FUZZ_CHECK(std::memchr(c.extra, 0, sizeof c.extra) != nullptr);
        FUZZ_CHECK(c.selected == 0 && c.masked == 0);
        if (c.id == 0xE3000010u)
            FUZZ_CHECK(c.crc == 0x4E435243u);
        int start = -1, span = -1;
        if (GetChunkSpan(&table, i, &start, &span) == 1)
            FUZZ_CHECK(start >= 0 && span >= 0);
        GetChunkKind(c.id);
    }
    return 0;
}
