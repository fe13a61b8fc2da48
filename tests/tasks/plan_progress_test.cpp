// Progress over a whole plan, fed the task's messages with made-up arrival times.
#include <gtest/gtest.h>

#include <string>

#include "tasks/plan_progress.h"

namespace {

using K = TaskStepKind;

// Address, a 100 000-byte transfer, a move, a 50 000-byte transfer, and a burn of 300 000.
TaskPlan UpgradePlan() {
    TaskPlan plan;
    plan.steps = {{K::kAddress, -1, 0, 0},
                  {K::kTransfer, 1, 0, 100000},
                  {K::kMove, 2, 0x2000, 0},
                  {K::kTransfer, 3, 0, 50000},
                  {K::kBurn, -1, 0, 300000}};
    return plan;
}

TEST(PlanProgress, UpgradeWeighsWireBytesAndEstimatesTheTimeLeft) {
    PlanProgress p(UpgradePlan(), 0);
    p.Percent(30, 0);  // before the first step: not the plan's
    EXPECT_EQ(p.Current(), -1);
    EXPECT_EQ(FormatPlanProgress(p), "");
    p.Step(0, 0);
    p.Step(1, 100);
    p.WireBytes(20000);  // compressed to a fifth
    p.Percent(0, 1000);  // the clock starts here, after the encoding
    p.Percent(50, 2000);
    EXPECT_DOUBLE_EQ(p.WireRate(), 10000);
    EXPECT_DOUBLE_EQ(p.DataRate(), 50000);
    // The second transfer is guessed at the first one's ratio: 10 000 wire bytes.
    EXPECT_EQ(p.WireTotal(), 30000u);
    EXPECT_DOUBLE_EQ(p.Fraction(), 10000.0 / (20000 + 10000 + 300000));
    bool beforeBurn = false;
    EXPECT_DOUBLE_EQ(p.SecondsLeft(&beforeBurn), 2.0);
    EXPECT_TRUE(beforeBurn);
    EXPECT_EQ(FormatPlanProgress(p),
              "10.0 kB of 30.0 kB on the line, 10.0 kB/s (50.0 kB/s of data), 0:02 left, then "
              "the burn");

    p.Percent(100, 3000);
    p.Step(2, 3500);  // the step took 3.4 s, of which 1.4 s not moving bytes
    EXPECT_DOUBLE_EQ(p.SecondsLeft(&beforeBurn), 1.0 + 1.4);
    p.Step(3, 3600);
    p.WireBytes(25000);  // this one compresses worse than guessed
    p.Percent(0, 4000);
    p.Percent(100, 6500);
    EXPECT_EQ(p.WireTotal(), 45000u);
    EXPECT_DOUBLE_EQ(p.WireRate(), 45000.0 / 4.5);
    p.Step(4, 7000);
    EXPECT_EQ(FormatPlanProgress(p), "burnt 0 B of 300 kB");
    p.Percent(0, 7000);
    p.Percent(10, 7100);  // too short to tell the burn's rate
    EXPECT_LT(p.SecondsLeft(&beforeBurn), 0);
    p.Percent(40, 7500);  // 120 000 bytes in 0.5 s
    EXPECT_DOUBLE_EQ(p.BurnRate(), 240000);
    EXPECT_DOUBLE_EQ(p.SecondsLeft(&beforeBurn), 0.75);
    EXPECT_FALSE(beforeBurn);
    EXPECT_EQ(FormatPlanProgress(p), "burnt 120 kB of 300 kB, 0:01 left");

    p.Finish(8000, true);
    EXPECT_DOUBLE_EQ(p.Fraction(), 1.0);
    const PlanSummary s = p.Summary();
    EXPECT_EQ(s.durationMs, 8000u);
    EXPECT_EQ(s.dataBytes, 150000u);
    EXPECT_EQ(s.wireBytes, 45000u);
    EXPECT_EQ(s.burnBytes, 300000u);
    EXPECT_EQ(FormatPlanSummary(s),
              "0:08, 150 kB of data, 45.0 kB on the line, 18.8 kB/s in effect");
}

TEST(PlanProgress, AFailedRunCountsWhatMovedAndTheBurnThatNeverCame) {
    PlanProgress p(UpgradePlan(), 1000);
    p.Step(0, 1000);
    p.Step(1, 1000);
    p.WireBytes(40000);
    p.Percent(0, 1000);
    p.Percent(50, 3000);
    p.Step(99, 3000);  // not in the plan: ignored
    EXPECT_EQ(p.Current(), 1);
    p.Finish(4000, false);
    p.Percent(100, 5000);  // nothing counts after the end
    const PlanSummary s = p.Summary();
    EXPECT_EQ(s.durationMs, 3000u);
    EXPECT_EQ(s.dataBytes, 50000u);
    EXPECT_EQ(s.wireBytes, 20000u);
    EXPECT_EQ(s.burnBytes, 0u);
    bool beforeBurn = true;
    EXPECT_EQ(p.SecondsLeft(&beforeBurn), 0);
}

TEST(PlanProgress, DumpsCountTheirBytesOnce) {
    TaskPlan plan;
    plan.operation = 1;
    plan.steps = {{K::kDump, 0, 0, 0x10000}, {K::kDump, 2, 0xD0080, 0x20000 - 128}};
    PlanProgress p(plan, 0);
    p.Step(0, 0);
    p.WireBytes(5);  // only transfers report wire bytes
    p.Percent(0, 0);
    p.Percent(100, 1000);
    p.Step(1, 1000);
    p.Percent(0, 1000);
    p.Percent(50, 2000);
    EXPECT_EQ(p.WireDone(), 0x10000u + (0x20000 - 128) / 2);
    EXPECT_EQ(FormatPlanProgress(p), "131 kB of 196 kB, 65.5 kB/s, 0:01 left");
    p.Finish(2500, true);
    EXPECT_EQ(p.Summary().dataBytes, 0x10000u + 0x20000 - 128);
    EXPECT_EQ(p.Summary().wireBytes, p.Summary().dataBytes);
}

// The read-back after the burn moves bytes at the line's rate, and its time counts as such.
TEST(PlanProgress, ReadBackAfterTheBurnCountsAsBytesOnTheLine) {
    TaskPlan plan;
    plan.steps = {
        {K::kTransfer, -1, 0, 20000}, {K::kBurn, -1, 0, 20000}, {K::kVerify, -1, 0, 20000}};
    PlanProgress p(plan, 0);
    p.Step(0, 0);
    p.WireBytes(20000);
    p.Percent(0, 0);
    p.Percent(100, 2000);  // 10 000 B/s
    p.Step(1, 2000);
    p.Percent(0, 2000);
    p.Percent(50, 3000);  // 10 000 B/s of burn
    bool beforeBurn = true;
    EXPECT_DOUBLE_EQ(p.SecondsLeft(&beforeBurn), 1.0 + 2.0);
    EXPECT_FALSE(beforeBurn);
    p.Step(2, 4000);
    p.Percent(0, 4000);
    p.Percent(50, 5000);
    EXPECT_EQ(FormatPlanProgress(p),
              "30.0 kB of 40.0 kB on the line, 10.0 kB/s (10.0 kB/s of data), 0:01 left");
    p.Finish(6000, true);
    EXPECT_EQ(p.Summary().dataBytes, 40000u);
    EXPECT_EQ(p.Summary().wireBytes, 40000u);
}

TEST(PlanProgress, ByteCountsAndDurationsRead) {
    const struct {
        double bytes;
        const char* text;
    } counts[] = {{0, "0 B"},          {999, "999 B"},       {1000, "1.00 kB"},
                  {10500, "10.5 kB"},  {786432, "786 kB"},   {999499, "999 kB"},
                  {999500, "1.00 MB"}, {1048576, "1.05 MB"}, {2.5e9, "2.50 GB"}};
    for (const auto& c : counts) {
        EXPECT_EQ(FormatByteCount(c.bytes), c.text) << c.bytes;
    }
    const struct {
        double seconds;
        const char* text;
    } durations[] = {{-3, "0:00"}, {0.4, "0:00"}, {42, "0:42"}, {725, "12:05"}, {3723, "1:02:03"}};
    for (const auto& d : durations) {
        EXPECT_EQ(FormatDuration(d.seconds), d.text) << d.seconds;
    }
}

}  // namespace
