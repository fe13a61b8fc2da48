// The plan of an upgrade or dump: the steps the task will take, in order, with the bytes each
// one moves. The task publishes its plan before it starts (WM_TASK_PLAN) and names each step as
// it begins (WM_TASK_STEP), so that a front end shows where the task stands and how much is left
// from this data alone, never from the texts the task posts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/link/upgrade.h"

class CUpgradeContext;
struct FileRecord;

enum class TaskStepKind : int {
    kAddress,   // the start address `value` is sent
    kTransfer,  // `bytes` are sent: chunk `chunk`'s slot, or the whole image (chunk -1)
    kMove,      // chunk `chunk` is kept where the STB holds it, moved with `value`
    kBurn,      // the STB burns what was staged; `bytes` is the total the burn counts against
    kDump,      // `bytes` are read from flash offset `value`: chunk `chunk`, or the whole flash
                // (chunk -1)
    kVerify,    // after the burn, what was transferred is read back (`bytes` in all) and compared
    kReboot,    // the STB is rebooted and nothing is written (the plan of an STB that already
                // holds the firmware: the context's rebootOnly)
};

struct TaskStep {
    TaskStepKind kind = TaskStepKind::kAddress;
    int chunk = -1;      // index into the chunk table; -1 for the whole image or flash
    uint32_t value = 0;  // the address, the move value or the dump's start
    uint64_t bytes = 0;  // what 100 % of the step's progress stands for; 0 for steps without
};

// What a run does: write firmware into the flash, or read the flash back into files.
enum class TaskOperation {
    kUpgrade,
    kDump,
};

// The operation that a context's `operation` (0 upgrade, 1 data dump) names.
inline TaskOperation PlanOperation(int operation) {
    return operation != 0 ? TaskOperation::kDump : TaskOperation::kUpgrade;
}

struct TaskPlan {
    TaskOperation operation = TaskOperation::kUpgrade;
    std::vector<TaskStep> steps;
};

// The plan for the context's operation and file records against `table`:
//   upgrade, whole image: address, transfer (the file's bytes after the left-out boot loader),
//                         burn of those bytes;
//   upgrade, chunk by chunk: address 0, then a transfer (the slot) for each chunk with a file
//                         and a move for each other chunk, in table order, then the burn of
//                         every transferred record's length plus its slot;
//   dump: the whole flash (its size), or every chunk with a file (its span; 0 and 0 when the
//                         table gives none).
// With the context's verify set, an upgrade ends with the read-back of what it transfers (the
// whole flash when the STB's dump can give nothing less).
// With the context's rebootOnly set, an upgrade's plan is the reboot alone: nothing is written.
// An edition 2.0.0 upgrade without the boot loader and a table with more chunks than it can
// hold have no plan (no steps): the task refuses them before it sends anything.
TaskPlan PlanTask(const CUpgradeContext& context, const ChunkTable& table);

// The whole-image record an upgrade sends, or null in chunk mode; *withoutBootLoader tells
// whether it leaves the boot loader's slot out (edition 2.0.0's "All Chunk(No BootLoader)").
const FileRecord* WholeImageRecord(const CUpgradeContext& context, bool* withoutBootLoader);
