// The image walk and the select page's rules on a firmware file and a chunk table that the
// fuzzer both chooses. Input: a 2-byte length n, then n bytes of chunk reply (as the STB sends
// it), a byte choosing the row and one choosing the chunk looked for, then the file's bytes.
//
// Properties: a chunk found in an image begins inside the file and its slot is at most 2 MiB; a
// file the rules accept fills only records that lie inside the file and fit the STB's room for
// their chunk; a refused file leaves every record as it was.
#include <cstring>
#include <string>

#include "library/link/upgrade.h"
#include "platform/edition.h"
#include "tasks/select_rules.h"
#include "tasks/upgrade_context.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/scratch_file.h"

namespace {

uint64_t RoomOf(const ChunkInfo& chunk) {
    return chunk.next != 0 ? chunk.next : 16 + uint64_t{chunk.length};
}

void CheckFind(const std::string& path, uint32_t wanted, size_t fileSize) {
    int offset = -1, size = -1;
    char text[17] = {};
    if (FindChunkInImage(path.c_str(), wanted, &offset, &size, text) == 1) {
        FUZZ_CHECK(offset >= 0 && uint64_t(offset) + 128 <= fileSize);
        FUZZ_CHECK(size >= 0 && size <= 0x200000);
    }
    if constexpr (kEdition200)
        CheckImageChain(path.c_str());
}

void CheckRecords(const FileRecord* before, const CUpgradeContext& after, const ChunkTable& table,
                  bool accepted, size_t fileSize) {
    for (int r = 0; r < kFileRecordCount; ++r) {
        const FileRecord& a = after.files[r];
        if (!accepted) {
            FUZZ_CHECK(a.path == before[r].path && a.fileOffset == before[r].fileOffset &&
                       a.length == before[r].length);
            continue;
        }
        if (a.path.empty() || a.path == before[r].path)
            continue;
        FUZZ_CHECK(a.fileOffset >= 0 && a.length >= 0);
        FUZZ_CHECK(uint64_t(a.fileOffset) + uint64_t(a.length) <= fileSize);
        int chunk = r - kChunkRecordBase;
        if (chunk >= 0 && unsigned(chunk) < table.count) {
            // A bare chunk file gets its 128-byte header built in front, a boot loader file
            // goes as it is.
            const ChunkInfo& entry = table.entries[chunk];
            const bool bare = !a.fromImage && GetChunkKind(entry.id) != CHUNK_KIND_BOOT_LOADER;
            uint64_t sent = uint64_t(a.length) + (bare ? CHUNK_HEADER_SIZE : 0);
            FUZZ_CHECK(sent <= RoomOf(entry));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    size_t replyLength = data[0] | size_t{data[1]} << 8;
    if (replyLength > size - 4)
        return 0;
    const uint8_t* reply = data + 2;
    uint8_t rowChoice = data[2 + replyLength];
    uint8_t wantedChoice = data[3 + replyLength];
    const uint8_t* file = data + 4 + replyLength;
    size_t fileSize = size - 4 - replyLength;

    ChunkTable table;
    std::memset(&table, 0, sizeof table);
    if (ParseChunkTable(reply, static_cast<unsigned>(replyLength), &table) != UPG_OK)
        table.count = 0;
    FUZZ_CHECK(table.count <= 16);

    const std::string& path = WriteScratchFile(file, fileSize);
    uint32_t wanted = table.count > 0 ? table.entries[wantedChoice % table.count].id : 0xE3000010u;
    CheckFind(path, wanted, fileSize);

    std::vector<SelectRow> rows = BuildSelectRows(table, 0);
    if (rows.empty())
        return 0;
    int itemData = rows[rowChoice % rows.size()].itemData;
    CUpgradeContext* context = GetContext();
    for (FileRecord& record : context->files)
        record = FileRecord{};
    FileRecord before[kFileRecordCount];
    for (int r = 0; r < kFileRecordCount; ++r)
        before[r] = context->files[r];
    SelectOutcome outcome = SelectFileRules(*context, table, itemData, path);
    CheckRecords(before, *context, table, outcome.accepted, fileSize);
    return 0;
}
