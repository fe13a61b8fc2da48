// upgrade-cli station from end to end: the built program against several simulated benches of
// boxes at once, each bench on a pseudo-terminal of its own; what the station printed and
// recorded set against what every simulated box saw.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/edition.h"
#include "platform/paths.h"
#include "tests/cli/cli_process.h"
#include "tools/stbsim/stbsim.h"

namespace {

using stbsim::Bytes;
using stbsim::SimEvent;
using stbsim::StbSimOptions;
using stbsim::StbSimServer;

constexpr unsigned kStationMs = 240000;
constexpr unsigned kOutputMs = 60000;

// The record's lines split into fields (no field of these runs holds a comma or a quote).
std::vector<std::vector<std::string>> ReadRecord(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        // A new record begins with a byte order mark, which a reader of UTF-8 drops.
        if (rows.empty()) {
            EXPECT_TRUE(line.starts_with("\xEF\xBB\xBF")) << line;
            if (line.starts_with("\xEF\xBB\xBF")) {
                line.erase(0, 3);
            }
        }
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << line;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> fields;
        for (size_t at = 0;;) {
            const size_t comma = line.find(',', at);
            fields.push_back(line.substr(at, comma - at));
            if (comma == std::string::npos) {
                break;
            }
            at = comma + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}

class Station : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.Create("station-e2e-"));
        m_settings = m_dir.File("settings.ini");
        std::ofstream(m_settings, std::ios::binary) << "[Config]\r\n";
        m_firmware = m_dir.File("fw.bin");
        const Bytes firmware = stbsim::BuildFirmware(StbSimOptions::DefaultProfile(), true);
        std::ofstream(m_firmware, std::ios::binary)
            .write(reinterpret_cast<const char*>(firmware.data()),
                   static_cast<std::streamsize>(firmware.size()));
        m_record = m_dir.File("record.csv");
    }

    StbSimServer& AddBench(StbSimOptions options) {
        m_sims.push_back(std::make_unique<StbSimServer>(std::move(options)));
        std::string error;
        EXPECT_TRUE(m_sims.back()->Start(&error)) << error;
        return *m_sims.back();
    }
    static StbSimOptions Bench(unsigned boxes, unsigned comebackMs = 0, unsigned powerCycleMs = 0) {
        StbSimOptions options;
        options.bench.boxes = boxes;
        options.bench.awayMs = 500;
        options.bench.comebackMs = comebackMs;
        options.bench.powerCycleMs = powerCycleMs;
        return options;
    }

    std::vector<std::string> StationArgs(const std::vector<std::string>& extra) {
        std::string ports;
        for (const auto& sim : m_sims) {
            ports += (ports.empty() ? "" : ",") + sim->SlavePath();
        }
        std::vector<std::string> args = {"--config", m_settings, "station",  m_firmware,
                                         "--ports",  ports,      "--record", m_record};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // The flash a box of the default profile holds once the firmware is written.
    Bytes WrittenFlash() {
        StbSimServer sim(StbSimOptions{});
        std::string error;
        EXPECT_TRUE(sim.Start(&error)) << error;
        std::vector<std::string> args = {"--device", sim.SlavePath(), "--config", m_settings,
                                         "upgrade"};
        if constexpr (kEdition200) {
            args.push_back("--image");
        }
        args.push_back(m_firmware);
        const CliResult r = RunCliProgram(args);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        sim.Stop();
        return sim.Flash();
    }

    // How often each box of a bench was burnt, by box number.
    static std::map<unsigned, int> Burns(const StbSimServer& sim) {
        std::map<unsigned, int> burns;
        for (const SimEvent& e : sim.Events()) {
            if (e.kind == "burn") {
                ++burns[e.box];
            }
        }
        return burns;
    }
    static int Count(const StbSimServer& sim, const std::string& kind, const std::string& text) {
        int n = 0;
        for (const SimEvent& e : sim.Events()) {
            n += e.kind == kind && e.text == text ? 1 : 0;
        }
        return n;
    }

    PlatformPrivateDir m_dir;
    std::string m_settings;
    std::string m_firmware;
    std::string m_record;
    std::vector<std::unique_ptr<StbSimServer>> m_sims;
};

// Three ports with three boxes each. The first bench's boxes are written one after another; on
// the second, box 2 hangs mid-transfer, is switched off and on again and is then written; the
// third bench's boxes hold the firmware already. Every box handled is recorded once, none is
// written twice, and the record matches what the simulators saw.
TEST_F(Station, WritesBoxAfterBoxOnEveryPortAndRecordsEach) {
    const Bytes written = WrittenFlash();
    AddBench(Bench(3));
    StbSimOptions hanging = Bench(3, 0, 1500);
    hanging.bench.boxFaults[2].silentAfter = 3;
    AddBench(hanging);
    StbSimOptions current = Bench(3);
    current.flash = written;
    AddBench(current);
    // 3 written; written, failed, written after the power cycle, written; 3 up to date.
    const CliResult r =
        RunCliProgram(StationArgs({"--verify", "--rest", "3", "--boxes", "10"}), kStationMs);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;  // a box failed
    for (const auto& sim : m_sims) {
        EXPECT_TRUE(sim->Violations().empty());
    }
    EXPECT_EQ(Burns(*m_sims[0]), (std::map<unsigned, int>{{1, 1}, {2, 1}, {3, 1}}));
    EXPECT_EQ(Burns(*m_sims[1]), (std::map<unsigned, int>{{1, 1}, {2, 1}, {3, 1}}));
    EXPECT_EQ(Count(*m_sims[1], "on", "power-cycle"), 1);
    // Edition 2.0.0 cannot compare a whole image (the boot loader and the user database carry
    // no CRC), so it writes those boxes too.
    const int burnt = kEdition200 ? 1 : 0;
    EXPECT_EQ(Burns(*m_sims[2]), kEdition200 ? (std::map<unsigned, int>{{1, 1}, {2, 1}, {3, 1}})
                                             : (std::map<unsigned, int>{}));
    EXPECT_EQ(m_sims[2]->RebootCount(), 3u);  // each released, or written, with a reboot

    const auto rows = ReadRecord(m_record);
    ASSERT_EQ(rows.size(), 11u) << r.out;
    ASSERT_EQ(rows[0].size(), 16u);
    EXPECT_EQ(rows[0][0], "time");
    std::map<std::string, std::map<std::string, int>> outcomes;  // port -> outcome -> count
    for (size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), rows[0].size()) << i;
        ++outcomes[rows[i][1]][rows[i][10]];
        // Before: the boxes of the third bench came written already.
        EXPECT_EQ(rows[i][4],
                  rows[i][1] == m_sims[2]->SlavePath() ? "RDX01BL_100204" : "RDX01BL_100203")
            << i;
        EXPECT_EQ(rows[i][8], "fw.bin");
        EXPECT_EQ(rows[i][9].size(), 64u);
        if (rows[i][10] == "failed") {
            EXPECT_NE(rows[i][13], "0");
        }
    }
    EXPECT_EQ(outcomes[m_sims[0]->SlavePath()],
              (std::map<std::string, int>{{"written and verified", 3}}));
    EXPECT_EQ(outcomes[m_sims[1]->SlavePath()],
              (std::map<std::string, int>{{"written and verified", 3}, {"failed", 1}}));
    EXPECT_EQ(
        outcomes[m_sims[2]->SlavePath()],
        (std::map<std::string, int>{{burnt ? "written and verified" : "already up to date", 3}}));
    EXPECT_NE(r.out.find(burnt ? "station: 9 written, 1 failed, 0 already up to date"
                               : "station: 6 written, 1 failed, 3 already up to date"),
              std::string::npos)
        << r.out;
    // Without a terminal, a plain line per event, each with its port.
    EXPECT_NE(r.out.find(m_sims[0]->SlavePath() + ": a box answered\n"), std::string::npos);
    EXPECT_NE(r.out.find(m_sims[1]->SlavePath() + ": box "), std::string::npos);
}

// The box just written passes through its boot loader as it restarts: the station finds it up
// to date, releases it with a reboot and neither writes nor records it again.
TEST_F(Station, TheBoxJustWrittenIsReleasedWhenItComesBack) {
    if constexpr (kEdition200) {
        GTEST_SKIP() << "edition 2.0.0 never finds a box that holds a whole image";
    }
    // The window outlasts the first rest by far, however slowly a run starts.
    AddBench(Bench(2, 4000));
    const CliResult r = RunCliProgram(StationArgs({"--rest", "1", "--boxes", "2"}), kStationMs);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Burns(*m_sims[0]), (std::map<unsigned, int>{{1, 1}, {2, 1}}));
    EXPECT_GE(Count(*m_sims[0], "on", "comeback"), 1);
    EXPECT_NE(r.out.find("the box just written restarted; released"), std::string::npos) << r.out;
    const auto rows = ReadRecord(m_record);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    EXPECT_EQ(rows[1][10], "written");
    EXPECT_EQ(rows[2][10], "written");
    EXPECT_TRUE(m_sims[0]->Violations().empty());
}

// Ctrl-C while one port transfers and another burns: the transfer is cancelled (the box sees
// it and stays as it was), the burn finishes and its box is rebooted, and a second Ctrl-C says
// that the station waits for the burn.
TEST_F(Station, CtrlCCancelsTransfersAndLetsBurnsFinish) {
    StbSimOptions slowLine = Bench(1);
    slowLine.baud = 115200;  // the transfer lasts well past the Ctrl-C
    StbSimServer& transferring = AddBench(slowLine);
    const Bytes before = transferring.Flash();
    StbSimOptions slowBurn = Bench(1);
    slowBurn.timing.burnStepMs = 500;  // 1 MiB in 64 KiB steps: eight seconds
    StbSimServer& burning = AddBench(slowBurn);
    CliProcess station(StationArgs({"--rest", "1"}));
    ASSERT_TRUE(station.WaitForOutput(burning.SlavePath() + ": burn\n", kOutputMs));
    ASSERT_TRUE(station.WaitForOutput(transferring.SlavePath() + ": transfer", kOutputMs));
    station.Signal(SIGINT);
    ASSERT_TRUE(station.WaitForOutput("SIGINT: no new box is taken", kOutputMs));
    station.Signal(SIGINT);
    const CliResult r = station.Finish(kStationMs);
    EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
    EXPECT_NE(r.out.find("SIGINT: waiting for the burn on " + burning.SlavePath()),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(transferring.WaitForEvent("cancel", 5000));
    EXPECT_EQ(transferring.Flash(), before);
    EXPECT_EQ(Burns(burning), (std::map<unsigned, int>{{1, 1}}));
    EXPECT_EQ(burning.RebootCount(), 1u);
    const auto rows = ReadRecord(m_record);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    std::map<std::string, std::string> outcome;
    for (size_t i = 1; i < rows.size(); ++i) {
        outcome[rows[i][1]] = rows[i][10];
    }
    EXPECT_EQ(outcome[transferring.SlavePath()], "failed");
    EXPECT_EQ(outcome[burning.SlavePath()], "written");
    EXPECT_NE(r.out.find("station: 1 written, 1 failed, 0 already up to date"), std::string::npos)
        << r.out;
}

// A run whose output has ended but whose process does not end (a driver that holds the close
// of a pulled adapter) holds up no other port: while the station waits for it, the two other
// ports' boxes are written and recorded as they come, and Ctrl-C is taken at once. The run is
// killed once its time is up, and its box is recorded as failed.
TEST(StationWatch, ARunThatDoesNotEndHoldsUpNoOtherPort) {
    PlatformPrivateDir dir;
    ASSERT_TRUE(dir.Create("station-watch-"));
    const std::string record = dir.File("record.csv");
    CliProcess station({STATION_FAKE_RUN_PATH}, {"station", record, "slow", "fast1", "fast2"});
    ASSERT_TRUE(station.Started());
    // The slow run closes its output right after this.
    ASSERT_TRUE(station.WaitForOutput("slow: a box answered\n", kOutputMs));
    // A fast run lasts about 0.1 s: eight boxes take well under a second while the slow run's
    // process is waited for (which lasts ten).
    EXPECT_TRUE(station.WaitForOutput(": box 8 written\n", 3000));
    station.Signal(SIGINT);
    EXPECT_TRUE(station.WaitForOutput("SIGINT: no new box is taken", 1000));
    const CliResult r = station.Finish(kStationMs);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;  // the slow run's box failed: killed
    EXPECT_NE(r.out.find("slow: box "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" failed: its run did not end and was killed\n"), std::string::npos)
        << r.out;
    const auto rows = ReadRecord(record);
    ASSERT_GE(rows.size(), 10u) << r.out;
    int slow = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i][1] == "slow") {
            ++slow;
            EXPECT_EQ(rows[i][10], "failed");
        } else {
            EXPECT_EQ(rows[i][10], "written");
        }
    }
    EXPECT_EQ(slow, 1);
}

// A record that cannot be written for a while (a spreadsheet has it open) stops no box: its
// lines wait, which is said once, and go into it in the order of their boxes once it can be
// written; no line is lost.
TEST(StationWatch, ARecordHeldOpenKeepsItsLinesAndStopsNoBox) {
    PlatformPrivateDir dir;
    ASSERT_TRUE(dir.Create("station-held-"));
    const std::string record = dir.File("boxes.csv");
    // A directory in its place: the file cannot be opened until it goes.
    ASSERT_TRUE(std::filesystem::create_directory(record));
    CliProcess station({STATION_FAKE_RUN_PATH}, {"station", record, "fast1", "fast2"});
    ASSERT_TRUE(station.Started());
    EXPECT_TRUE(station.WaitForOutput("close boxes.csv: 1 line waits to be written\n", kOutputMs));
    EXPECT_TRUE(station.WaitForOutput(": box 6 written\n", kOutputMs));
    std::filesystem::remove(record);
    EXPECT_TRUE(station.WaitForOutput(" that waited are written\n", kOutputMs));
    EXPECT_TRUE(station.WaitForOutput(": box 10 written\n", kOutputMs));
    station.Signal(SIGINT);
    const CliResult r = station.Finish(kStationMs);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Said once for the whole wait.
    EXPECT_EQ(r.out.find("close boxes.csv"), r.out.rfind("close boxes.csv")) << r.out;
    // Every box's line, in the order of the boxes.
    std::vector<std::string> ports;
    for (size_t at = 0; (at = r.out.find(": box ", at)) != std::string::npos; ++at) {
        const size_t start = r.out.rfind('\n', at);
        ports.push_back(r.out.substr(start == std::string::npos ? 0 : start + 1,
                                     at - (start == std::string::npos ? 0 : start + 1)));
    }
    const auto rows = ReadRecord(record);
    ASSERT_EQ(rows.size(), ports.size() + 1) << r.out;
    EXPECT_EQ(rows[0][0], "time");
    for (size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(rows[i + 1][1], ports[i]) << i;
        EXPECT_EQ(rows[i + 1][10], "written") << i;
    }
}

// What no box can mend stops the station before any box is switched on.
TEST_F(Station, RefusesWhatNoBoxCanMend) {
    AddBench(Bench(1));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--config", m_settings, "station", m_firmware}, 2, "station needs --ports LIST"},
        {{"--config", m_settings, "--json", "station", m_firmware, "--ports", "3"},
         2,
         "--json is not for station"},
        {{"--config", m_settings, "station", m_firmware, "--ports", "3,COM3"},
         2,
         "--ports: COM3 is named twice"},
        {{"--config", m_settings, "station", m_firmware, "--ports", "300"},
         2,
         "--ports: 300 is not a COM port from 1 to 256"},
        {{"--config", m_settings, "station", m_dir.File("missing.bin"), "--ports", "3"}, 3, ""},
        {{"--config", m_settings, "--cache", m_firmware + "/forms", "station", m_firmware,
          "--ports", "3"},
         2,
         "cannot use the cache directory "},
    };
    for (const Case& c : cases) {
        const CliResult r = RunCliProgram(c.args, kOutputMs);
        EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_TRUE(m_sims[0]->Events().empty() || m_sims[0]->RebootCount() == 0);
}

}  // namespace
