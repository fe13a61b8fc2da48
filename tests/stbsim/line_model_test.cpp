// The paced line and the receiving hardware's hand-overs, driven with times of the test's own.
#include "tools/stbsim/line_model.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace stbsim::testing {
namespace {

// One write: count bytes put on the line at atUs.
struct Put {
    uint64_t atUs;
    size_t count;
};
using HandOvers = std::vector<std::pair<uint64_t, size_t>>;  // when, how many bytes

// Puts everything on the line, then takes each hand-over when it falls due.
HandOvers Drive(const LineModel& model, const std::vector<Put>& puts) {
    LineDirection line(model, 0);
    uint8_t value = 0;
    for (const Put& p : puts) {
        std::vector<uint8_t> bytes(p.count);
        // Bytes are numbered on across all puts, so the order check at the end also covers order
        // between writes.
        for (uint8_t& b : bytes)
            b = value++;
        line.Put(bytes.data(), bytes.size(), p.atUs);
    }
    HandOvers seen;
    Bytes out;
    while (!line.Empty()) {
        uint64_t when = line.NextHandOverUs();
        // Nothing may come out one microsecond early; a hand-over at 0 is not checked, as 0 - 1
        // would wrap to the largest uint64_t.
        if (when > 0) {
            EXPECT_EQ(line.TakeDue(when - 1, &out), 0u) << "handed over before " << when;
        }
        // A hand-over is recorded as its time and the count TakeDue returned; the final check
        // expects out to hold every byte taken, in order.
        seen.emplace_back(when, line.TakeDue(when, &out));
    }
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], uint8_t(i)) << "bytes out of order";
    return seen;
}

TEST(LineModel, HandOversFollowTheLineAndTheHardware) {
    // 100 us a byte: 100000 baud at 10 bits; 10 us a byte: 1000000 baud.
    const LineModel whole{100000, 10, HandOver::kWhole, 0, 0};
    // At 100 us a byte, fifo4 with 10 bytes from 0 sees the 4th land at 400 and the 8th at 800;
    // the last two land by 1000 and go out after 4 idle byte times, at 1400.
    const LineModel fifo4{100000, 10, HandOver::kFifo, 4, 0};
    const LineModel fifo1{100000, 10, HandOver::kFifo, 1, 0};
    // At 10 us a byte, adapter1 hands over 62 bytes once they land at 620 and the other 38 at the
    // 1000 us tick; adapter16's ticks fall at 16000 and 32000.
    const LineModel adapter1{1000000, 10, HandOver::kAdapter, 0, 1};
    const LineModel adapter16{1000000, 10, HandOver::kAdapter, 0, 16};
    struct Case {
        const char* what;
        LineModel model;
        std::vector<Put> puts;
        HandOvers expected;
    };
    // Across a tick: 28 bytes from 15900 land 10 by 16000 and go then, the other 18 wait for
    // 32000. With no pacing the put at 7 is handed over at 0.
    const Case cases[] = {
        {"whole: once the last byte lands", whole, {{1000, 5}}, {{1500, 5}}},
        {"whole: a second write follows the first on the line",
         whole,
         {{1000, 2}, {1050, 2}},
         {{1400, 4}}},
        {"fifo: full bursts at the trigger, the rest after 4 idle byte times",
         fifo4,
         {{0, 10}},
         {{400, 4}, {800, 4}, {1400, 2}}},
        {"fifo: a byte within the idle time joins the burst",
         fifo4,
         {{0, 3}, {450, 1}},
         {{550, 4}}},
        {"fifo: a byte after the idle time starts a new one",
         fifo4,
         {{0, 3}, {800, 1}},
         {{700, 3}, {1300, 1}}},
        {"fifo of one: every byte as it lands", fifo1, {{0, 3}}, {{100, 1}, {200, 1}, {300, 1}}},
        {"adapter: a full packet at once, the rest at the tick",
         adapter1,
         {{0, 100}},
         {{620, 62}, {1000, 38}}},
        {"adapter: a short reply waits for the free-running tick",
         adapter16,
         {{5000, 28}},
         {{16000, 28}}},
        {"adapter: a reply across a tick is split there",
         adapter16,
         {{15900, 28}},
         {{16000, 10}, {32000, 18}}},
        {"no pacing: at once", LineModel{0, 10, HandOver::kAdapter, 0, 16}, {{7, 3}}, {{0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Drive(c.model, c.puts), c.expected);
    }
}

// The simulator answers a packet at the time it landed, not when its thread woke to take it:
// a late taker learns that time.
TEST(LineModel, ALateTakerLearnsWhenTheBytesWereHandedOver) {
    LineDirection line(LineModel{100000, 10, HandOver::kFifo, 4, 0}, 0);
    const uint8_t bytes[6] = {};
    line.Put(bytes, sizeof bytes, 0);
    Bytes out;
    uint64_t handedOverUs = 12345;
    // At 399 the fourth byte has not landed, so nothing is due and handedOverUs keeps its earlier
    // value.
    EXPECT_EQ(line.TakeDue(399, &out, &handedOverUs), 0u);
    EXPECT_EQ(handedOverUs, 12345u) << "nothing taken, nothing said";
    // Both bursts come out in one take, and the time reported is that of the later one.
    EXPECT_EQ(line.TakeDue(5000, &out, &handedOverUs), 6u);
    EXPECT_EQ(handedOverUs, 1000u) << "the second burst: 2 bytes landed at 600, idle until 1000";
}

}  // namespace
}  // namespace stbsim::testing
