/*
 * Turns the context's file records and the chunk table into the ordered steps of a task plan, with
 * the bytes each step stands for. PlanTask picks one branch: a dump, a reboot alone, a whole image
 * from WholeImageRecord, or chunk by chunk. The helpers append to the same plan, and a verify
 * step, when asked, sums the transfer steps' bytes.
 */
#include "tasks/task_plan.h"

#include <filesystem>
#include <system_error>

#include "platform/edition.h"
#include "platform/files.h"
#include "tasks/upgrade_context.h"

namespace {

// A missing or unreadable file counts as 0 bytes instead of failing the plan.
uint64_t FileBytes(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(PlatformFilePath(path), error);
    return error ? 0 : static_cast<uint64_t>(size);
}

void PlanWholeImage(const FileRecord& image, bool withoutBootLoader, const ChunkTable& table,
                    TaskPlan* plan) {
    // Without the boot loader the transfer starts at chunk 0's next value. For example, next
    // 0x10000 and a 0x50000-byte file plan 0x40000 bytes, while a file no longer than the address
    // plans 0 instead of wrapping the unsigned subtraction.
    const uint32_t address = withoutBootLoader ? table.entries[0].next : 0;
    const uint64_t size = FileBytes(image.path);
    const uint64_t bytes = size > address ? size - address : 0;
    plan->steps.push_back({TaskStepKind::kAddress, -1, address, 0});
    plan->steps.push_back({TaskStepKind::kTransfer, -1, 0, bytes});
    plan->steps.push_back({TaskStepKind::kBurn, -1, 0, bytes});
}

void PlanChunks(const CUpgradeContext& context, const ChunkTable& table, TaskPlan* plan) {
    plan->steps.push_back({TaskStepKind::kAddress, -1, 0, 0});
    uint64_t burnTotal = 0;
    for (uint32_t i = 0; i < table.count; ++i) {
        const ChunkInfo& chunk = table.entries[i];
        const int index = static_cast<int>(i);
        const FileRecord* record = context.ChunkRecord(index);
        if (record != nullptr && !record->path.empty()) {
            const uint64_t slot = ChunkSlot(chunk);
            // Each transferred record adds its length plus its slot, with a negative length
            // counted as 0. For example, length 1000 with slot 4096 adds 5096.
            burnTotal += static_cast<uint64_t>(record->length > 0 ? record->length : 0) + slot;
            plan->steps.push_back({TaskStepKind::kTransfer, index, 0, slot});
        } else {
            // A chunk without a slot of its own is moved with 0.
            const uint32_t value = chunk.id == CHUNK_ID_NO_SLOT ? 0 : chunk.next;
            plan->steps.push_back({TaskStepKind::kMove, index, value, 0});
        }
    }
    plan->steps.push_back({TaskStepKind::kBurn, -1, 0, burnTotal});
}

void PlanDump(const CUpgradeContext& context, const ChunkTable& table, TaskPlan* plan) {
    // A whole-flash dump record wins, and any chunk records are then ignored.
    if (!context.files[kRecordAllChunks].path.empty()) {
        plan->steps.push_back({TaskStepKind::kDump, -1, 0, table.flashSize});
        return;
    }
    for (uint32_t i = 0; i < table.count; ++i) {
        const FileRecord* record = context.ChunkRecord(static_cast<int>(i));
        if (record == nullptr || record->path.empty()) {
            continue;
        }
        int start = 0;
        int size = 0;
        // A span the table cannot give, or a negative one, becomes start 0 and size 0, so the step
        // still appears with nothing to read.
        if (GetChunkSpan(&table, i, &start, &size) != 1 || start < 0 || size < 0) {
            start = 0;
            size = 0;
        }
        plan->steps.push_back({TaskStepKind::kDump, static_cast<int>(i),
                               static_cast<uint32_t>(start), static_cast<uint64_t>(size)});
    }
}

}  // namespace

const FileRecord* WholeImageRecord(const CUpgradeContext& context, bool* withoutBootLoader) {
    *withoutBootLoader = false;
    // Only edition 2.0.0 has the no-boot-loader record, and it is chosen before "All Chunk" when
    // both name a file.
    if constexpr (kEdition200) {
        if (!context.files[kRecordAllChunksNoBootLoader].path.empty()) {
            *withoutBootLoader = true;
            return &context.files[kRecordAllChunksNoBootLoader];
        }
    }
    const FileRecord& all = context.files[kRecordAllChunks];
    return all.path.empty() ? nullptr : &all;
}

TaskPlan PlanTask(const CUpgradeContext& context, const ChunkTable& table) {
    TaskPlan plan;
    plan.operation = PlanOperation(context.operation);
    if (table.count > CHUNK_TABLE_CAPACITY) {
        return plan;
    }
    if (context.operation != 0) {
        PlanDump(context, table, &plan);
        return plan;
    }
    if (context.rebootOnly != 0) {
        plan.steps.push_back({TaskStepKind::kReboot, -1, 0, 0});
        return plan;
    }
    bool withoutBootLoader = false;
    if (const FileRecord* image = WholeImageRecord(context, &withoutBootLoader)) {
        // An empty table gives a no-boot-loader image no steps, since its address comes from chunk
        // 0.
        if (!withoutBootLoader || table.count > 0) {
            PlanWholeImage(*image, withoutBootLoader, table, &plan);
        }
    } else {
        PlanChunks(context, table, &plan);
    }
    if (context.verify != 0 && !plan.steps.empty()) {
        uint64_t bytes = 0;
        for (const TaskStep& step : plan.steps) {
            if (step.kind == TaskStepKind::kTransfer) {
                bytes += step.bytes;
            }
        }
        // When the STB's dump sends the whole flash, verify counts the flash size, or
        // UPG_DUMP_CAPACITY when the table gives none.
        if (UpgDumpSendsWholeFlash() != 0) {
            bytes = table.flashSize != 0 ? table.flashSize : UPG_DUMP_CAPACITY;
        }
        plan.steps.push_back({TaskStepKind::kVerify, -1, 0, bytes});
    }
    return plan;
}
