// The bench of boxes, driven directly: bytes in, replies out, time advanced by hand.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/stbsim/device_harness.h"
#include "tools/stbsim/box_bench.h"
#include "tools/stbsim/sim_bytes.h"

namespace stbsim::testing {
namespace {

const std::string kBanner = "@VOR PROTOCOL 3.0+";

class BenchHarness {
  public:
    explicit BenchHarness(const BenchOptions& options, StbFaults faults = {},
                          const std::string& profile = "gen30")
        : m_bench(Profile(profile), faults, StbTiming{}, Bytes{}, options, m_now) {}

    Bytes Send(const Bytes& bytes) {
        m_bench.Receive(bytes.data(), bytes.size(), m_now);
        return Wait(0);
    }
    // Advances the clock through the bench's own deadlines; returns what fell due.
    Bytes Wait(uint64_t ms) {
        Bytes all, reply;
        const uint64_t end = m_now + ms;
        for (;;) {
            m_now = std::min(end, std::max(m_now, m_bench.NextDeadline()));
            m_bench.Advance(m_now);
            while (m_bench.TakeReply(m_now, &reply)) {
                all.insert(all.end(), reply.begin(), reply.end());
            }
            if (m_now >= end) {
                return all;
            }
        }
    }
    // True when the box on the line answers the 3.0 handshake.
    bool Handshake() {
        if (Send(Text("comtest 18\r")) != Text("comtest 18\r")) {
            return false;
        }
        Bytes reply = Send(Text(kBanner));
        return reply.size() == kBanner.size() && reply[0] == uint8_t(0xFF - '@');
    }
    std::vector<WirePacket> Command(const std::string& line) {
        return ParseWire(Send(ToolCommand(++m_serial, 0, line)));
    }
    // Writes `data` at flash offset 0 and burns it, as a tool would, and waits for the burn.
    void Burn(const Bytes& data) {
        ASSERT_EQ(StatusOf(Command("address 0\r")[0]).first, 0);
        ASSERT_EQ(StatusOf(Command("transfer " + std::to_string(data.size()) + "\r")[0]).first, 0);
        ASSERT_EQ(StatusOf(ParseWire(Send(ToolData(m_serial, 1, data)))[0]).first, 3);
        Command("burn\r");
        Wait(100);
    }
    // "kind text" of the bench's own events and of the handshakes, reboots and burns, with
    // their box numbers: the story of the bench.
    std::vector<std::string> Story() const {
        std::vector<std::string> story;
        for (const SimEvent& e : m_bench.Events()) {
            if (e.kind == "on" || e.kind == "off" || e.kind == "empty" || e.kind == "reboot" ||
                e.kind == "burn" || e.kind == "handshake") {
                story.push_back(std::to_string(e.box) + " " + e.kind +
                                (e.kind == "handshake" || e.text.empty() ? "" : " " + e.text));
            }
        }
        return story;
    }
    // The flash digest of the last event of `kind` and `text`.
    std::string Digest(const std::string& kind, const std::string& text) const {
        const std::vector<SimEvent>& events = m_bench.Events();
        auto it = std::find_if(events.rbegin(), events.rend(),
                               [&](const SimEvent& e) { return e.kind == kind && e.text == text; });
        return it == events.rend() ? "" : it->sha256;
    }

    StbBench& bench() { return m_bench; }

  private:
    uint64_t m_now = 1000;
    uint32_t m_serial = 0;
    StbBench m_bench;
};

BenchOptions Bench(unsigned boxes, unsigned awayMs, unsigned comebackMs = 0,
                   unsigned powerCycleMs = 0) {
    BenchOptions o;
    o.boxes = boxes;
    o.awayMs = awayMs;
    o.comebackMs = comebackMs;
    o.powerCycleMs = powerCycleMs;
    return o;
}

TEST(StbBench, BoxesFollowEachOtherAndTheLineIsDeadBetweenThem) {
    BenchHarness h(Bench(2, 500));
    const Bytes first = h.bench().Flash();
    ASSERT_TRUE(h.Handshake());
    h.Burn(Bytes(1024, 0x5A));
    const Bytes written = h.bench().Flash();
    ASSERT_NE(written, first);
    // The reboot is answered, then the box is gone: nothing answers, not even the echo.
    auto reply = h.Command("reboot\r");
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(StatusOf(reply[0]).first, 0);
    h.Wait(1);
    EXPECT_TRUE(h.Send(Text("comtest 18\r")).empty());
    h.Wait(450);
    EXPECT_TRUE(h.Send(Text("comtest 18\r")).empty());
    // Bytes sent into the dead line are lost: the next box hears a clean handshake.
    h.Wait(100);
    EXPECT_EQ(h.bench().Box(), 2u);
    EXPECT_EQ(h.bench().Flash(), first);
    ASSERT_TRUE(h.Handshake());
    h.Command("reboot\r");
    h.Wait(1000);
    EXPECT_FALSE(h.Handshake());
    EXPECT_EQ(h.Story(), (std::vector<std::string>{"1 on new", "1 handshake", "1 burn", "1 reboot",
                                                   "1 off booted", "2 on new", "2 handshake",
                                                   "2 reboot", "2 off booted", "2 empty"}));
    EXPECT_EQ(h.Digest("off", "booted"), Sha256Hex(first));  // box 2 left as it came
    EXPECT_EQ(h.bench().RebootCount(), 2u);
    EXPECT_TRUE(h.bench().Violations().empty());
    // Each box's flash is due for saving as it reboots and as it leaves.
    unsigned box = 0;
    Bytes flash;
    std::vector<unsigned> saved;
    while (h.bench().TakeFlashToSave(&box, &flash)) {
        saved.push_back(box);
        EXPECT_EQ(flash, box == 1 ? written : first) << box;
    }
    EXPECT_EQ(saved, (std::vector<unsigned>{1, 1, 2, 2}));
}

TEST(StbBench, ComebackWindowKeepsTheSameBoxOrLetsItGo) {
    BenchHarness h(Bench(2, 300, 1000));
    ASSERT_TRUE(h.Handshake());
    h.Burn(Bytes(1024, 0x33));
    const Bytes written = h.bench().Flash();
    h.Command("reboot\r");
    // In the window the same box answers, with the flash just written.
    h.Wait(600);
    ASSERT_TRUE(h.Handshake());
    EXPECT_EQ(h.bench().Box(), 1u);
    EXPECT_EQ(h.bench().Flash(), written);
    // Released with a reboot, nobody calls in the window: the box has booted and left.
    h.Command("reboot\r");
    h.Wait(999);
    EXPECT_EQ(h.bench().Box(), 1u);
    h.Wait(2);
    EXPECT_TRUE(h.Send(Text("c")).empty());
    h.Wait(300);
    EXPECT_EQ(h.bench().Box(), 2u);
    ASSERT_TRUE(h.Handshake());
    EXPECT_EQ(h.Story(), (std::vector<std::string>{"1 on new", "1 handshake", "1 burn", "1 reboot",
                                                   "1 on comeback", "1 handshake", "1 reboot",
                                                   "1 off booted", "2 on new", "2 handshake"}));
    EXPECT_EQ(h.Digest("on", "comeback"), Sha256Hex(written));
    EXPECT_EQ(h.Digest("off", "booted"), Sha256Hex(written));
}

// A box that goes silent mid-way is left in its boot loader; after the silence it is switched
// off and on again: the same box, its flash as it was, and its own fault gone.
TEST(StbBench, SilentBoxIsPowerCycledWithItsFlash) {
    BenchOptions options = Bench(2, 300, 0, 2000);
    StbFaults silent;
    silent.silentAfter = 4;  // address, transfer, its data, burn; the next goes unanswered
    options.boxFaults[1] = silent;
    BenchHarness h(options);
    // Nobody has called the box yet: it is not power-cycled however long it waits.
    h.Wait(5000);
    ASSERT_TRUE(h.Handshake());
    h.Burn(Bytes(1024, 0x77));
    const Bytes burnt = h.bench().Flash();
    EXPECT_TRUE(h.Command("version\r").empty());
    h.Wait(1999);
    EXPECT_EQ(h.Story().back(), "1 burn");
    h.Wait(1);
    EXPECT_EQ(h.Story().back(), "1 on power-cycle");
    EXPECT_EQ(h.bench().Box(), 1u);
    EXPECT_EQ(h.bench().Flash(), burnt);
    EXPECT_EQ(h.Digest("off", "power-cycle"), Sha256Hex(burnt));
    EXPECT_EQ(h.Digest("on", "power-cycle"), Sha256Hex(burnt));
    // Switched on again it answers everything: the fault was the box's first session only.
    ASSERT_TRUE(h.Handshake());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(h.Command("version\r").size(), 1u) << i;
    }
    EXPECT_TRUE(h.bench().Violations().empty());
}

TEST(StbBench, ReplyDelayedByAFaultLeavesBeforeTheBoxGoes) {
    StbFaults late;
    late.replyDelayMs = 200;
    BenchHarness h(Bench(1, 100), late);
    h.Send(ToolCommand(1, 0, "reboot\r"));
    auto reply = ParseWire(h.Wait(250));
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(StatusOf(reply[0]).first, 0);
    EXPECT_EQ(h.Story(),
              (std::vector<std::string>{"1 on new", "1 reboot", "1 off booted", "1 empty"}));
}

TEST(StbBench, WithoutABenchTheBoxStaysAndItsLogIsTheDevices) {
    BenchHarness h(BenchOptions{});
    DeviceHarness plain("gen30");
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(h.Handshake());
        plain.Handshake();
        EXPECT_EQ(h.Command("reboot\r").size(), 1u);
        plain.Command("reboot\r");
        h.Wait(60000);
    }
    // The same lines but for the time.
    auto untimed = [](const SimEvent& e) {
        const std::string json = e.Json();
        return json.substr(json.find(','));
    };
    ASSERT_EQ(h.bench().Events().size(), plain.device().Events().size());
    for (size_t i = 0; i < plain.device().Events().size(); ++i) {
        EXPECT_EQ(untimed(h.bench().Events()[i]), untimed(plain.device().Events()[i])) << i;
    }
    h.bench().Finish(70000);
    unsigned box = 1;
    Bytes flash;
    int saves = 0;
    while (h.bench().TakeFlashToSave(&box, &flash)) {
        EXPECT_EQ(box, 0u);
        ++saves;
    }
    EXPECT_EQ(saves, 3);  // at each reboot and at the end
}

TEST(StbBench, FlashFileOfEachBox) {
    struct Case {
        const char* pattern;
        unsigned box;
        const char* path;
    } cases[] = {
        {"flash.bin", 0, "flash.bin"},
        {"flash.bin", 3, "flash-3.bin"},
        {"out/box-%d/flash-%d.bin", 12, "out/box-12/flash-12.bin"},
        {"out.d/flash", 2, "out.d/flash-2"},
        {".flash", 1, ".flash-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BoxFlashPath(c.pattern, c.box), c.path) << c.pattern;
    }
}

}  // namespace
}  // namespace stbsim::testing
