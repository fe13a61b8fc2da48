// The plan an upgrade or dump task publishes, worked out from the file records and the chunk
// table alone (the task's run against the simulated STB checks it against the wire).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/edition.h"
#include "tests/tasks/task_fixture.h"

namespace {

ChunkInfo Entry(uint32_t id, uint32_t length, uint32_t next) {
    ChunkInfo c{};
    c.id = id;
    c.length = length;
    c.next = next;
    return c;
}

// Boot loader, main code, logo, and a user database last (16 + length).
ChunkTable Table() {
    ChunkTable t{};
    t.flashSize = 0x100000;
    t.count = 4;
    t.entries[0] = Entry(CHUNK_ID_BOOTLOADER, 0x9F70, 0x10000);
    t.entries[1] = Entry(0x01FE0100, 0x99BC9, 0xC0000);
    t.entries[2] = Entry(0x02FD0100, 0x10170, 0x20000);
    t.entries[3] = Entry(CHUNK_ID_NO_SLOT, 0x2F70, 0);
    return t;
}

struct Expected {
    TaskStepKind kind;
    int chunk;
    uint32_t value;
    uint64_t bytes;
};

void ExpectSteps(const TaskPlan& plan, const std::vector<Expected>& expected) {
    ASSERT_EQ(plan.steps.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const TaskStep& s = plan.steps[i];
        EXPECT_EQ(static_cast<int>(s.kind), static_cast<int>(expected[i].kind)) << "step " << i;
        EXPECT_EQ(s.chunk, expected[i].chunk) << "step " << i;
        EXPECT_EQ(s.value, expected[i].value) << "step " << i;
        EXPECT_EQ(s.bytes, expected[i].bytes) << "step " << i;
    }
}

using K = TaskStepKind;

class TaskPlanTest : public TaskTest {};

TEST_F(TaskPlanTest, ChunkModeTransfersTheChosenChunksAndMovesTheOthers) {
    ChunkTable table = Table();
    table.entries[2].id = CHUNK_ID_NO_SLOT;  // not chosen: moved with 0, whatever its `next`
    CUpgradeContext context;
    *context.ChunkRecord(1) = FileRecord{"fw.bin", 0x10000, 0xC0000, 1};
    *context.ChunkRecord(3) = FileRecord{"user.udf", 0, 0x2F80, 0};
    ExpectSteps(PlanTask(context, table),
                {{K::kAddress, -1, 0, 0},
                 {K::kMove, 0, 0x10000, 0},
                 {K::kTransfer, 1, 0, 0xC0000},
                 {K::kMove, 2, 0, 0},
                 {K::kTransfer, 3, 0, 0x2F70 + 16},  // the last chunk's slot
                 {K::kBurn, -1, 0, 0xC0000 + 0xC0000 + 0x2F80 + 0x2F80}});
}

TEST_F(TaskPlanTest, WholeImageSendsTheFileAfterWhatItLeavesOut) {
    const ChunkTable table = Table();
    const std::string image = WriteFile("all.bin", std::string(0x30000, '\x33'));
    CUpgradeContext context;
    context.files[kRecordAllChunks].path = image;
    ExpectSteps(
        PlanTask(context, table),
        {{K::kAddress, -1, 0, 0}, {K::kTransfer, -1, 0, 0x30000}, {K::kBurn, -1, 0, 0x30000}});
    if constexpr (kEdition200) {
        context.files[kRecordAllChunksNoBootLoader].path = image;
        ExpectSteps(PlanTask(context, table), {{K::kAddress, -1, 0x10000, 0},
                                               {K::kTransfer, -1, 0, 0x20000},
                                               {K::kBurn, -1, 0, 0x20000}});
        // Without a boot loader chunk there is nothing to leave out: no plan, nothing sent.
        EXPECT_TRUE(PlanTask(context, ChunkTable{}).steps.empty());
    }
}

TEST_F(TaskPlanTest, DumpsTheWholeFlashOrEachChosenChunkSpan) {
    const ChunkTable table = Table();
    CUpgradeContext context;
    context.operation = 1;
    context.files[kRecordAllChunks].path = "flash.bin";
    ExpectSteps(PlanTask(context, table), {{K::kDump, -1, 0, 0x100000}});

    context.files[kRecordAllChunks].path.clear();
    context.ChunkRecord(0)->path = "boot.abs";
    context.ChunkRecord(2)->path = "logo.m2v";
    ExpectSteps(PlanTask(context, table), {{K::kDump, 0, 0, 0x10000},  // the boot loader whole
                                           {K::kDump, 2, 0xD0000 + 128, 0x20000 - 128}});
}

}  // namespace
