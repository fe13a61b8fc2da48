// Whether an STB already holds a firmware file: every chunk that the upgrade would write, set
// against the chunk that the STB's chunk table shows at the same flash offset. A chunk is the
// same when its id, length, slot (`next`) and CRC are; a chunk that carries no CRC, in the
// table or in what would be written, cannot be compared, and an STB with such a chunk among
// those written is never taken as holding the firmware. Chunks that the upgrade leaves as they
// are (the moves; edition 2.0.1's boot loader unless the file's is newer, and the chunks of no
// kind) are not compared.
//
// The comparison (CompareWithBox) is a pure function of the table and the chunks as they would
// be written; ChunksTheUpgradeWrites works those out from the upgrade's plan and the context's
// file records, exactly as the upgrade task builds what it sends, so the answer follows the
// select rules (tasks/select_rules.h) and the plan (tasks/task_plan.h). Used by upgrade-cli's
// "check" and "upgrade --unless-current".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/link/upgrade.h"
#include "tasks/task_plan.h"

class CUpgradeContext;

// One chunk as the upgrade would write it: the numbers of its header as they would stand in
// flash, and its texts.
struct WrittenChunk {
    uint64_t flashOffset = 0;  // where its header lands
    uint32_t id = 0;
    uint32_t length = 0;
    uint32_t next = 0;
    uint32_t crc = CHUNK_NO_CRC;
    char name[CHUNK_TEXT_SIZE] = {};     // NUL-terminated
    char version[CHUNK_TEXT_SIZE] = {};  // NUL-terminated
};

enum class ChunkMatch {
    kSame,     // id, length, slot and CRC are the STB's
    kDiffers,  // one of them is not
    kNoCrc,    // the numbers agree, but the STB's chunk or the written one carries no CRC
    kMissing,  // the STB's table shows no chunk at that flash offset
};

struct ChunkComparison {
    WrittenChunk written;
    int boxIndex = -1;  // the STB's chunk at the same flash offset; -1 for kMissing
    ChunkMatch match = ChunkMatch::kMissing;
    // What differs (kDiffers); the CRC only when both carry one.
    bool idDiffers = false;
    bool lengthDiffers = false;
    bool nextDiffers = false;
    bool crcDiffers = false;
};

struct FirmwareComparison {
    // Every chunk written would be the same as the STB's: it holds the firmware already. Also
    // true when nothing would be written.
    bool current = false;
    std::vector<ChunkComparison> chunks;  // one per chunk written, in the order written
};

// Sets each chunk of `written` against the chunk of `box` that begins at its flash offset (the
// table's chain taken to start at offset 0).
FirmwareComparison CompareWithBox(const ChunkTable& box, const std::vector<WrittenChunk>& written);

// The chunks that the upgrade of `plan` writes, in order, read from the files of the context's
// records: for a whole image every chunk of the file's chain from the plan's address on, as it
// stands in the file; for each chunk transfer the chunk's header as the task builds it (from an
// image: the file's header with the STB's own slot; a bare file: the header built from the
// table entry and sealed over the file's bytes, or the table's own numbers for the boot loader
// and a chunk without CRC). Steps other than transfers write nothing of their own. False with
// *error (naming the file) when a file cannot be read as the checks found it.
bool ChunksTheUpgradeWrites(const CUpgradeContext& context, const ChunkTable& table,
                            const TaskPlan& plan, std::vector<WrittenChunk>* written,
                            std::string* error);

// "same", "differs", "noCrc" or "missing".
const char* ChunkMatchName(ChunkMatch match);

// What the command line prints: the verdict on a line of its own ("The STB already holds this
// firmware." or "The STB does not hold this firmware:"), then one line for each chunk that is
// not the same, naming the chunk, what differs with both values, and its version in the STB
// and in the file, for example
//   chunk "maincodeR1" (id 0x01FE0100): CRC 0x9F1454E8 in the STB, 0x0C1D2E3F in the file;
//   version "1.0.3" in the STB, "1.0.4" in the file
// (one line). Texts from the STB or the file are shown with anything unprintable as '?'.
std::vector<std::string> DescribeComparison(const FirmwareComparison& comparison,
                                            const ChunkTable& box);
