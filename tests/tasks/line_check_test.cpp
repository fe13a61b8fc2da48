// The check of the lead and the adapter: what came back against what was sent, the verdict on
// the figures, the cost of an adapter that holds bytes, and the words for each verdict.
#include "tasks/line_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "library/link/upgrade.h"

namespace {

std::vector<uint8_t> Ascending(int count) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<uint8_t>(i));
    }
    return bytes;
}

TEST(LineCheck, EchoComparisonCountsEachFaultOnce) {
    const std::vector<uint8_t> sent = Ascending(10);
    struct Case {
        const char* name;
        std::vector<uint8_t> received;
        EchoComparison expected;  // matched, lost, changed, extra
    };
    const Case cases[] = {
        {"all back", sent, {10, 0, 0, 0}},
        {"nothing back", {}, {0, 10, 0, 0}},
        {"one lost in the middle", {0, 1, 2, 3, 5, 6, 7, 8, 9}, {9, 1, 0, 0}},
        {"the tail lost", {0, 1, 2, 3, 4, 5}, {6, 4, 0, 0}},
        {"one changed", {0, 1, 2, 3, 4 ^ 0x10, 5, 6, 7, 8, 9}, {9, 0, 1, 0}},
        {"one stray byte", {0, 1, 2, 0xEE, 3, 4, 5, 6, 7, 8, 9}, {10, 0, 0, 1}},
        {"lost and changed", {0, 2, 3, 4, 5, 6, 7, 8, 0x99}, {8, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EchoComparison got = CompareEcho(sent, c.received);
        EXPECT_EQ(got.matched, c.expected.matched);
        EXPECT_EQ(got.lost, c.expected.lost);
        EXPECT_EQ(got.changed, c.expected.changed);
        EXPECT_EQ(got.extra, c.expected.extra);
    }
}

TEST(LineCheck, PatternsCoverEveryByteValueAndOutgrowAnAdaptersPacket) {
    std::set<uint8_t> values;
    size_t longest = 0;
    for (const std::vector<uint8_t>& pattern : LineCheckPatterns()) {
        values.insert(pattern.begin(), pattern.end());
        longest = std::max(longest, pattern.size());
    }
    EXPECT_EQ(values.size(), 256u);
    EXPECT_GT(longest, 62u);
    EXPECT_EQ(LineCheckPatterns()[0], Ascending(256));  // the burst
}

TEST(LineCheck, TypicalRoundTripIgnoresTheOddWakeUp) {
    EXPECT_EQ(TypicalRoundTripMs({}, 0.1), -1);
    // An adapter's timer: every probe held a tick, give or take a wake-up.
    EXPECT_DOUBLE_EQ(TypicalRoundTripMs({16, 16, 15, 17, 16, 16, 90, 0}, 0.1), 16);
    // A line that passes bytes on at once, on a busy machine.
    EXPECT_DOUBLE_EQ(TypicalRoundTripMs({0, 5, 1, 0, 12, 9, 0, 4}, 0.1), 0);
    // At 300 baud a byte takes 36.7 ms on the line, and that is no hold.
    EXPECT_DOUBLE_EQ(TypicalRoundTripMs({37, 38, 37, 37}, 36.7), 37);
    EXPECT_DOUBLE_EQ(TypicalRoundTripMs({2}, 0.1), 2);
}

LineCheckFigures SoundFigures() {
    LineCheckFigures f;
    f.opened = true;
    f.bytesSent = f.bytesReceived = 1124;
    f.probes = f.probesAnswered = 20;
    f.roundTripMs = 0.4;
    f.latencyMs = 0.3;
    return f;
}

TEST(LineCheck, VerdictOnTheFigures) {
    struct Case {
        const char* name;
        void (*change)(LineCheckFigures*);
        LineVerdict verdict;
        bool serves;
    };
    const Case cases[] = {
        {"sound", [](LineCheckFigures*) {}, LineVerdict::kSound, true},
        {"a hold just below the slow one", [](LineCheckFigures* f) { f->latencyMs = 2.9; },
         LineVerdict::kSound, true},
        {"the default latency timer", [](LineCheckFigures* f) { f->latencyMs = 15.9; },
         LineVerdict::kSlowAdapter, true},
        {"a hold the boot loader cannot wait for", [](LineCheckFigures* f) { f->latencyMs = 40; },
         LineVerdict::kTooSlow, false},
        {"nothing came back",
         [](LineCheckFigures* f) {
             f->bytesReceived = 0;
             f->bytesLost = 3;
             f->latencyMs = f->roundTripMs = -1;
         },
         LineVerdict::kNoLoopback, false},
        {"bytes lost", [](LineCheckFigures* f) { f->bytesLost = 1; }, LineVerdict::kBytesLost,
         false},
        {"lost before changed and slow",
         [](LineCheckFigures* f) {
             f->bytesLost = 2;
             f->bytesChanged = 5;
             f->latencyMs = 16;
         },
         LineVerdict::kBytesLost, false},
        {"bytes changed", [](LineCheckFigures* f) { f->bytesChanged = 1; },
         LineVerdict::kBytesChanged, false},
        {"stray bytes", [](LineCheckFigures* f) { f->bytesExtra = 1; }, LineVerdict::kBytesChanged,
         false},
        {"the settings refused",
         [](LineCheckFigures* f) {
             *f = LineCheckFigures();
             f->openError = COM_OPEN_SETTINGS;
         },
         LineVerdict::kSettingsRefused, false},
        {"no such device",
         [](LineCheckFigures* f) {
             *f = LineCheckFigures();
             f->openError = COM_OPEN_NO_DEVICE;
         },
         LineVerdict::kOpenFailed, false},
        {"cancelled", [](LineCheckFigures* f) { f->cancelled = true; }, LineVerdict::kCancelled,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineCheckFigures f = SoundFigures();
        c.change(&f);
        EXPECT_EQ(JudgeLine(f), c.verdict) << LineVerdictName(JudgeLine(f));
        EXPECT_EQ(LineServes(JudgeLine(f)), c.serves);
    }
}

// The acknowledgement waits for the adapter's next tick: at 921600 baud a packet and its
// acknowledgement take 12.9 ms on the line, so a 16 ms timer makes each take 16 ms, where 1 ms
// makes it 13 (the bench measured 0.76 of the line against 0.87).
TEST(LineCheck, CostOfAnAdapterThatHoldsBytes) {
    const LineCost fast = EstimateLineCost(921600, COM_PARITY_EVEN, 16);
    EXPECT_NEAR(fast.secondsPerMiB, 1024 * 0.016, 1e-9);
    EXPECT_NEAR(fast.secondsPerMiBAt1Ms, 1024 * 0.013, 1e-9);
    EXPECT_NEAR(fast.percentSlower, 23.1, 0.1);
    // At 115200 a packet takes 103 ms: seven ticks of 16 ms against 104 of 1 ms.
    const LineCost slow = EstimateLineCost(115200, COM_PARITY_EVEN, 16);
    EXPECT_NEAR(slow.secondsPerMiB, 1024 * 0.112, 1e-9);
    EXPECT_NEAR(slow.secondsPerMiBAt1Ms, 1024 * 0.104, 1e-9);
    // No hold costs nothing.
    EXPECT_NEAR(EstimateLineCost(115200, COM_PARITY_NONE, 0).percentSlower, 0, 1.0);
}

TEST(LineCheck, EachVerdictInATechniciansWords) {
    const LineCheckSettings settings{5, 115200, COM_PARITY_EVEN};
    const std::string advice = "Set the latency timer.";
    LineCheckFigures f = SoundFigures();
    f.burstBytes = 256;
    f.burstRoundTripMs = 25;
    f.burstLineMs = 24.4;
    LineCheckText text = DescribeLineCheck(f, JudgeLine(f), settings, "COM5", advice);
    EXPECT_EQ(text.figures,
              (std::vector<std::string>{
                  "Line check of COM5 at 115200 baud, parity even, through a loopback plug.",
                  "Bytes sent: 1124 (every value from 0 to 255); came back: 1124; lost: 0; "
                  "changed: 0.",
                  "Round trip of one byte: 0.4 ms; of 256 bytes: 25 ms (24 ms on the line)."}));
    EXPECT_EQ(text.verdict, (std::vector<std::string>{
                                "The lead and the adapter are sound: every byte came back "
                                "unchanged, and the adapter passes received bytes on at once."}));

    f.latencyMs = 15.9;
    text = DescribeLineCheck(f, JudgeLine(f), settings, "COM5", advice);
    EXPECT_EQ(text.verdict,
              (std::vector<std::string>{
                  "The lead and the adapter work, but the adapter holds received bytes for "
                  "about 16 ms before it passes them on, which makes every upgrade slower.",
                  "At 115200 baud, parity even, an upgrade's transfers take about 8 % longer "
                  "than with 1 ms: 8.2 s more for each MiB sent (114.7 s instead of 106.5 s).",
                  advice}));

    f = SoundFigures();
    f.bytesLost = 61;
    f.bytesChanged = 3;
    f.bytesReceived = 1066;
    text = DescribeLineCheck(f, JudgeLine(f), settings, "COM5", advice);
    EXPECT_EQ(text.verdict.front(),
              "Of 1124 bytes sent, 61 were lost and 3 came back changed: the adapter or the lead "
              "is faulty.");

    LineCheckFigures refused;
    refused.openError = COM_OPEN_SETTINGS;
    text = DescribeLineCheck(refused, JudgeLine(refused), settings, "COM5", advice);
    EXPECT_TRUE(text.figures.empty());
    EXPECT_EQ(text.verdict, (std::vector<std::string>{
                                "The adapter cannot take 115200 baud, parity even: choose the "
                                "settings the box uses, or use another adapter."}));
}

// A driver's latency timer above 2 ms, as Windows keeps it for an FTDI adapter (16 ms by
// default), is said with its cost and what to do; 1 and 2 ms, or a timer not known, say nothing.
TEST(AdapterHold, ATimerAboveTwoMillisecondsIsSaidWithItsCost) {
    const std::vector<std::string> lines =
        DescribeAdapterHold("COM5", 16, 115200, COM_PARITY_EVEN, "Set it to 1 ms.");
    ASSERT_EQ(lines.size(), 2u);
    const LineCost cost = EstimateLineCost(115200, COM_PARITY_EVEN, 16);
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.0f", cost.percentSlower);
    EXPECT_EQ(lines[0],
              std::string("The adapter on COM5 holds received bytes for up to 16 ms before "
                          "it passes them on (its latency timer): an upgrade's transfers "
                          "take about ") +
                  percent + " % longer than with 1 ms.");
    EXPECT_GT(cost.percentSlower, 1.0);
    EXPECT_EQ(lines[1], "Set it to 1 ms.");
    for (int timer : {-1, 0, 1, 2}) {
        EXPECT_TRUE(DescribeAdapterHold("COM5", timer, 115200, COM_PARITY_EVEN, "x").empty())
            << timer;
    }
}

}  // namespace
