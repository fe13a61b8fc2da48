// Progress over a whole plan, fed the task's messages with made-up arrival times.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tasks/plan_progress.h"
#include "tasks/plan_progress_text.h"

namespace {

using K = TaskStepKind;

// A line of 115200 baud, 8E1.
const double kLine = ExpectedLineRate(115200, COM_PARITY_EVEN);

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
    PlanProgress p(UpgradePlan(), 0, kLine);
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
    // By time: 1 s done of the transfers' 2 s + 1 s at the measured rate and the burn's time.
    EXPECT_DOUBLE_EQ(p.Fraction(), 1.0 / (2 + 1 + 300000 / kAssumedBurnBytesPerSecond));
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
    PlanProgress p(UpgradePlan(), 1000, kLine);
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
    plan.operation = TaskOperation::kDump;
    plan.steps = {{K::kDump, 0, 0, 0x10000}, {K::kDump, 2, 0xD0080, 0x20000 - 128}};
    PlanProgress p(plan, 0, kLine);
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
    PlanProgress p(plan, 0, kLine);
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

TEST(PlanProgress, LineRateFromBaudAndFraming) {
    // 1,024 payload bytes in 1,079 on the line, at 11 or 10 bits a byte.
    EXPECT_DOUBLE_EQ(ExpectedLineRate(115200, COM_PARITY_EVEN), 115200.0 / 11 * 1024 / 1079);
    EXPECT_DOUBLE_EQ(ExpectedLineRate(921600, COM_PARITY_NONE), 921600.0 / 10 * 1024 / 1079);
    EXPECT_DOUBLE_EQ(ExpectedLineRate(0, COM_PARITY_EVEN), kLine);
}

// One step of a run played against the plan: its bytes flow from its start at `rate` bytes a
// second (its second half at `laterRate`, when given); a transfer puts `wire` bytes on the line.
struct Played {
    TaskStep step;
    double rate = 0;
    uint64_t wire = 0;
    double laterRate = 0;
};

struct Sample {
    double seconds;
    double fraction;
};

// Feeds the task's messages for `run` as they would come, a percentage for every 1 %, and
// notes the share done after each.
std::vector<Sample> Play(const std::vector<Played>& run) {
    TaskPlan plan;
    for (const Played& played : run) {
        plan.steps.push_back(played.step);
    }
    PlanProgress p(plan, 0, kLine);
    std::vector<Sample> samples;
    double seconds = 0;
    for (size_t i = 0; i < run.size(); ++i) {
        const Played& played = run[i];
        const auto now = [&] { return static_cast<uint64_t>(std::llround(seconds * 1000)); };
        p.Step(i, now());
        if (played.step.kind == K::kTransfer) {
            p.WireBytes(played.wire);
        }
        if (played.rate <= 0) {
            continue;  // a step without bytes and without percentages
        }
        const double bytes = played.step.kind == K::kTransfer
                                 ? static_cast<double>(played.wire)
                                 : static_cast<double>(played.step.bytes);
        for (int percent = 0; percent <= 100; ++percent) {
            if (percent > 0) {
                const bool later = percent > 50 && played.laterRate > 0;
                seconds += bytes / 100 / (later ? played.laterRate : played.rate);
            }
            p.Percent(percent, now());
            samples.push_back({seconds, p.Fraction()});
        }
    }
    p.Finish(static_cast<uint64_t>(std::llround(seconds * 1000)), true);
    samples.push_back({seconds, p.Fraction()});
    return samples;
}

// The bar's share follows the time of the run, whatever bytes its steps move: a compressed
// transfer is not a sliver beside a burn of many times its bytes, a long burn is not a jump.
// It never goes backwards and never passes 1, and ends at 1.
TEST(PlanProgress, ShareMovesEvenlyThroughTheRun) {
    const double burn = kAssumedBurnBytesPerSecond;
    const double slowBurn = 8000;  // a box whose flash burns far slower than assumed
    const struct {
        const char* what;
        std::vector<Played> run;
        size_t evenFrom;  // the step from which on the estimates hold
    } cases[] = {
        {"a compressed transfer beside a burn of twice its data",
         {{{K::kAddress, -1, 0, 0}},
          {{K::kTransfer, 1, 0, 786432}, kLine, 108733},
          {{K::kBurn, -1, 0, 1572864}, burn}},
         0},
        // The main code is guessed at the boot loader's ratio until it says how it travels.
        {"chunks: a plain boot loader, moves, a compressed main code",
         {{{K::kAddress, -1, 0, 0}},
          {{K::kTransfer, 0, 0, 65536}, kLine, 65536},
          {{K::kMove, 1, 0x10000, 0}},
          {{K::kTransfer, 2, 0, 786432}, kLine, 108733},
          {{K::kMove, 3, 0, 0}},
          {{K::kBurn, -1, 0, 65536 + 40816 + 786432 + 629705}, burn}},
         3},
        {"a dump of two chunks",
         {{{K::kDump, 0, 0, 65536}, kLine}, {{K::kDump, 2, 0xD0080, 130944}, kLine}},
         0},
        {"an upgrade read back after the burn",
         {{{K::kTransfer, -1, 0, 1048576}, kLine, 151000},
          {{K::kBurn, -1, 0, 1048576}, burn},
          {{K::kVerify, -1, 0, 1048576}, kLine}},
         0},
        {"a long burn: even once its rate is measured",
         {{{K::kTransfer, 1, 0, 786432}, kLine, 108733}, {{K::kBurn, -1, 0, 1572864}, slowBurn}},
         1},
        {"a line that slows down half way",
         {{{K::kTransfer, 1, 0, 786432}, kLine, 108733, kLine / 4},
          {{K::kBurn, -1, 0, 1572864}, burn}},
         2},
    };
    for (const auto& c : cases) {
        const std::vector<Sample> samples = Play(c.run);
        ASSERT_FALSE(samples.empty()) << c.what;
        double last = 0;
        for (const Sample& s : samples) {
            EXPECT_GE(s.fraction, last) << c.what << " at " << s.seconds << " s";
            EXPECT_LE(s.fraction, 1.0) << c.what;
            last = s.fraction;
        }
        EXPECT_DOUBLE_EQ(samples.back().fraction, 1.0) << c.what;
        if (c.evenFrom >= c.run.size()) {
            continue;
        }
        // From half a second into step evenFrom, the share left runs down with the time left.
        double start = 0;
        for (size_t i = 0; i < c.evenFrom; ++i) {
            const Played& p = c.run[i];
            const double bytes = p.step.kind == K::kTransfer ? p.wire : p.step.bytes;
            start += p.rate > 0 ? bytes / p.rate : 0;
        }
        start += c.evenFrom > 0 ? 0.5 : 0;
        const double end = samples.back().seconds;
        const Sample* from = nullptr;
        for (const Sample& s : samples) {
            if (s.seconds < start) {
                continue;
            }
            from = from != nullptr ? from : &s;
            const double expected = from->fraction + (1 - from->fraction) *
                                                         (s.seconds - from->seconds) /
                                                         (end - from->seconds);
            EXPECT_NEAR(s.fraction, expected, 0.01) << c.what << " at " << s.seconds << " s";
        }
    }
}

// A percentage that repeats or goes back, a step begun before the last one reached 100, and a
// run that fails: the share stays where it was and never runs past 1.
TEST(PlanProgress, ShareNeverGoesBackOrBeyondTheWhole) {
    PlanProgress p(UpgradePlan(), 0, kLine);
    std::vector<double> shares;
    const auto note = [&] { shares.push_back(p.Fraction()); };
    p.Step(1, 0);
    p.WireBytes(20000);
    for (int percent : {0, 40, 40, 20, 60}) {
        p.Percent(percent, 500 + 10 * static_cast<uint64_t>(percent));
        note();
    }
    p.Step(3, 2000);  // the first transfer never said 100
    note();
    p.WireBytes(90000);  // worse than the first one's ratio
    p.Percent(0, 2000);
    p.Percent(100, 2100);  // a moment for many bytes: the measured rate leaps
    note();
    p.Step(4, 2200);
    p.Percent(0, 2200);
    p.Percent(150, 2300);  // out of range: taken as 100
    note();
    p.Finish(3000, false);
    note();
    for (size_t i = 1; i < shares.size(); ++i) {
        EXPECT_GE(shares[i], shares[i - 1]) << i;
    }
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);
    EXPECT_GT(shares[1], 0.0);  // 40 % of the first transfer counts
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
