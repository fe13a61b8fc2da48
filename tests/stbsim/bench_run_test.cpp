// A bench of boxes against the built upgrade-cli, run one after another as a station's port
// runs it: which box each run found, what it wrote, and the simulator's record of every box.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/edition.h"
#include "platform/paths.h"
#include "tests/cli/cli_process.h"
#include "tools/stbsim/sim_bytes.h"
#include "tools/stbsim/stbsim.h"

namespace stbsim {
namespace {

// Limit for each upgrade-cli run, passed to RunCliProgram; kEventMs is the limit for each wait on
// the simulator's events.
constexpr unsigned kRunMs = 60000;
constexpr unsigned kEventMs = 20000;

// SetUp writes the settings file and the firmware image; a test must call StartBench before Run,
// Upgrade, Story, Find or WaitFor, since all of them go through m_sim.
class BenchRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.Create("stbsim-bench-"));
        m_settings = m_dir.File("settings.ini");
        // The settings file holds only a [Config] header, with Windows line ends.
        std::ofstream(m_settings, std::ios::binary) << "[Config]\r\n";
        m_firmwarePath = m_dir.File("fw.bin");
        Bytes firmware = BuildFirmware(StbSimOptions::DefaultProfile(), true);
        std::ofstream(m_firmwarePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(firmware.data()),
                   std::streamsize(firmware.size()));
    }

    void StartBench(BenchOptions bench) {
        StbSimOptions options;
        options.bench = std::move(bench);
        // The %d gives each box a flash file of its own; the tests read flash-1.bin and
        // flash-2.bin.
        options.flashOut = m_dir.File("flash-%d.bin");
        options.eventsOut = m_dir.File("events.jsonl");
        m_sim = std::make_unique<StbSimServer>(options);
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;
        // Taken right after Start and before any run, so it is the flash every box arrives with;
        // the tests compare event hashes against it to tell an unwritten box from a written one.
        m_firstFlash = m_sim->Flash();
    }

    CliResult Run(const std::vector<std::string>& command) {
        // Every run is pointed at the simulator's line and the test's settings file; the command's
        // own words follow.
        std::vector<std::string> args = {"--device", m_sim->SlavePath(), "--config", m_settings};
        args.insert(args.end(), command.begin(), command.end());
        return RunCliProgram(args, kRunMs);
    }
    CliResult Upgrade() {
        // The edition decides the upgrade syntax: the image path after --image, or as a bare
        // argument.
        if constexpr (kEdition200) {
            return Run({"upgrade", "--image", m_firmwarePath});
        } else {
            return Run({"upgrade", m_firmwarePath});
        }
    }

    // The boxes' comings and goings and what was burnt, as "box kind text".
    std::vector<std::string> Story() const {
        // Keeps only on, off, empty and burn events, as box, kind and text when there is one: box
        // 1 "on" with text "new" gives "1 on new", a burn without text gives "1 burn".
        std::vector<std::string> story;
        for (const SimEvent& e : m_sim->Events()) {
            if (e.kind == "on" || e.kind == "off" || e.kind == "empty" || e.kind == "burn") {
                story.push_back(std::to_string(e.box) + " " + e.kind +
                                (e.text.empty() ? "" : " " + e.text));
            }
        }
        return story;
    }
    const SimEvent* Find(const std::string& kind, const std::string& text) const {
        // Events are copied into m_events so that the returned pointer stays valid after this
        // call; the next Find replaces the copy and leaves earlier pointers dangling.
        m_events = m_sim->Events();
        auto it = std::find_if(m_events.begin(), m_events.end(),
                               [&](const SimEvent& e) { return e.kind == kind && e.text == text; });
        return it == m_events.end() ? nullptr : &*it;
    }
    // With count 2, WaitFor("on", "new", 2) returns only once a second box has arrived.
    bool WaitFor(const std::string& kind, const std::string& text, size_t count = 1) {
        return m_sim->WaitForEvent(
            [&](const SimEvent& e) { return e.kind == kind && e.text == text; }, kEventMs, count);
    }
    static Bytes ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    PlatformPrivateDir m_dir;
    std::string m_settings;
    std::string m_firmwarePath;
    std::unique_ptr<StbSimServer> m_sim;
    Bytes m_firstFlash;
    mutable std::vector<SimEvent> m_events;
};

// Arguments in the order boxes, away, comeback, power cycle; a zero for comeback or power cycle is
// what the first test passes when it wants neither.
BenchOptions Bench(unsigned boxes, unsigned awayMs, unsigned comebackMs, unsigned powerCycleMs) {
    BenchOptions o;
    o.boxes = boxes;
    o.awayMs = awayMs;
    o.comebackMs = comebackMs;
    o.powerCycleMs = powerCycleMs;
    return o;
}

TEST_F(BenchRun, TwoRunsWriteTwoBoxesOnceEach) {
    StartBench(Bench(2, 300, 0, 0));
    // The second run starts while the line is dead: its handshake calls until box 2 is on.
    for (int run = 1; run <= 2; ++run) {
        const CliResult r = Upgrade();
        ASSERT_EQ(r.exitCode, 0) << "run " << run << "\n" << r.out << r.err;
        EXPECT_TRUE(r.out.ends_with("Upgrade Success!\n")) << r.out;
    }
    // The runs have ended before the last box's off and the bench's empty event, so the story is
    // compared only once "empty" has come.
    ASSERT_TRUE(m_sim->WaitForEvent("empty", kEventMs));
    EXPECT_EQ(Story(), (std::vector<std::string>{"1 on new", "1 burn", "1 off booted", "2 on new",
                                                 "2 burn", "2 off booted", "2 empty"}));
    EXPECT_TRUE(m_sim->Violations().empty());
    // Both boxes came with the first flash and left with the same written one, saved apart.
    const Bytes written = ReadFile(m_dir.File("flash-1.bin"));
    // Same size, different contents: the run changed the flash without resizing it.
    ASSERT_EQ(written.size(), m_firstFlash.size());
    EXPECT_NE(written, m_firstFlash);
    EXPECT_EQ(ReadFile(m_dir.File("flash-2.bin")), written);
    for (const SimEvent& e : m_sim->Events()) {
        if (e.kind == "on" || e.kind == "off") {
            // Each "on" must carry the first flash's hash and each "off" the written flash's hash,
            // for both boxes.
            EXPECT_EQ(e.sha256, Sha256Hex(e.kind == "on" ? m_firstFlash : written)) << e.Json();
        }
        EXPECT_TRUE(e.box == 1 || e.box == 2) << e.Json();
    }
    // The log on disk names the box of every event.
    std::ifstream log(m_dir.File("events.jsonl"));
    std::string line;
    size_t lines = 0;
    // Each log line must name box 1 or box 2, and the line count must equal the number of events,
    // so no event is missing from the log or written twice.
    for (; std::getline(log, line); ++lines) {
        EXPECT_TRUE(line.find(",\"box\":1,") != std::string::npos ||
                    line.find(",\"box\":2,") != std::string::npos)
            << line;
    }
    EXPECT_EQ(lines, m_sim->Events().size());
}

TEST_F(BenchRun, RunInTheComebackWindowFindsTheSameBox) {
    // A 5000 ms comeback window: the info run starts within it, so it meets box 1 coming back with
    // its new flash rather than box 2.
    StartBench(Bench(2, 300, 5000, 0));
    const CliResult written = Upgrade();
    ASSERT_EQ(written.exitCode, 0) << written.out << written.err;
    const CliResult again = Run({"info"});
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    // The box shows the boot loader just written, and is still box 1.
    EXPECT_NE(again.out.find("Boot loader version: RDX01BL_100204\n"), std::string::npos)
        << again.out;
    EXPECT_EQ(m_sim->Box(), 1u);
    EXPECT_EQ(Story(), (std::vector<std::string>{"1 on new", "1 burn", "1 on comeback"}));
    const SimEvent* comeback = Find("on", "comeback");
    ASSERT_NE(comeback, nullptr);
    EXPECT_EQ(comeback->sha256, Sha256Hex(m_sim->Flash()));
    EXPECT_NE(comeback->sha256, Sha256Hex(m_firstFlash));
    EXPECT_TRUE(m_sim->Violations().empty());
}

// Box 1 hangs after the tool's second packet; the run gives up, the bench switches the box off
// and on again, and the next run writes that same box, with its flash as it was.
TEST_F(BenchRun, HungBoxIsPowerCycledAndWrittenByTheNextRun) {
    BenchOptions bench = Bench(2, 300, 0, 3000);
    // The fault is set for box 1 only; silentAfter 2 makes it go silent after the tool's second
    // packet.
    bench.boxFaults[1].silentAfter = 2;
    StartBench(bench);
    const CliResult failed = Upgrade();
    EXPECT_EQ(failed.exitCode, 1) << failed.out << failed.err;
    // The next run must wait for the power cycle's "on"; otherwise it could start while the box is
    // off. The off and on events carry the first flash's hash, so the failed run wrote nothing.
    ASSERT_TRUE(WaitFor("on", "power-cycle"));
    const SimEvent* off = Find("off", "power-cycle");
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->box, 1u);
    EXPECT_EQ(off->sha256, Sha256Hex(m_firstFlash));
    EXPECT_EQ(Find("on", "power-cycle")->sha256, Sha256Hex(m_firstFlash));

    const CliResult r = Upgrade();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Box 2 arrives after box 1 boots; waiting for that second "new" keeps it from being missed in
    // the story below.
    ASSERT_TRUE(WaitFor("on", "new", 2));
    EXPECT_EQ(Story(),
              (std::vector<std::string>{"1 on new", "1 off power-cycle", "1 on power-cycle",
                                        "1 burn", "1 off booted", "2 on new"}));
    EXPECT_TRUE(m_sim->Violations().empty());
}

// Bad bench options are refused with a message and status 2, before any line is opened.
TEST(BenchOptionsOfTheProgram, BadValuesAreRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--bench", "0"}, "bad value '0' for --bench"},
        {{"--bench", "two"}, "bad value 'two' for --bench"},
        {{"--away", "100"}, "need --bench"},
        {{"--box", "1", "--burn-error"}, "need --bench"},
        {{"--bench", "2", "--comeback", "-5"}, "bad value '-5' for --comeback"},
        {{"--bench", "2", "--power-cycle", "1e3"}, "bad value '1e3' for --power-cycle"},
        {{"--bench", "2", "--box", "3", "--burn-error"}, "--box 3: the bench holds 2 boxes"},
        {{"--bench", "2", "--box", "0"}, "bad value '0' for --box"},
        {{"--bench", "2", "--box", "1", "--baud", "9600"}, "--baud concerns the whole bench"},
        {{"--bench", "2", "--box", "1", "--silent-after", "x"}, "bad value 'x' for --silent-after"},
        {{"--bench", "2", "--box"}, "option --box needs a value"},
    };
    for (const Case& c : cases) {
        // The simulator program is started alone with each bad set of options: status 2, a message
        // on stderr starting with "stbsim: ", and nothing on stdout.
        CliProcess sim({STBSIM_PATH}, c.args);
        const CliResult r = sim.Finish(10000);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        // rfind from position 0 matches only at the start, so this checks that stderr begins with
        // the prefix.
        EXPECT_EQ(r.err.rfind("stbsim: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.message;
    }
}

}  // namespace
}  // namespace stbsim
