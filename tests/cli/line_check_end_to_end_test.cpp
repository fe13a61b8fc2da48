// upgrade-cli line-check from end to end: the built program against the simulator's loopback
// plug (a sound lead, leads that lose or change bytes, a USB adapter that holds bytes), and
// against a line where nothing comes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/json_value.h"
#include "platform/paths.h"
#include "tests/cli/cli_process.h"
#include "tests/support/pty_pair.h"
#include "tools/stbsim/stbsim.h"

namespace {

using stbsim::StbSimOptions;
using stbsim::StbSimServer;

constexpr unsigned kRunMs = 60000;

class LineCheckEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.Create("line-check-"));
        m_settings = m_dir.File("settings.ini");
        std::ofstream(m_settings, std::ios::binary) << "[Config]\r\n";
    }

    // The check on `device`, with --json when asked; the report parsed into *json.
    CliResult Run(const std::string& device, bool json, JsonValue* report = nullptr) {
        std::vector<std::string> args = {"--device", device, "--config", m_settings};
        if (json) {
            args.push_back("--json");
        }
        args.push_back("line-check");
        const CliResult r = RunCliProgram(args, kRunMs);
        if (report != nullptr) {
            std::string error;
            EXPECT_TRUE(ParseJson(r.out, report, &error)) << error << "\n" << r.out << r.err;
        }
        return r;
    }

    // A loopback plug with these faults and line model.
    StbSimServer& Plug(StbSimOptions options) {
        options.loopback = true;
        m_sim = std::make_unique<StbSimServer>(std::move(options));
        std::string error;
        EXPECT_TRUE(m_sim->Start(&error)) << error;
        return *m_sim;
    }

    // The check with --json up to three times on the plug, the run with the shortest hold: a busy
    // machine only ever lengthens what the probes measure (a late wake-up of the program or of
    // the simulator), so the least of a few runs is the line's own.
    CliResult LeastHeld(JsonValue* report) {
        CliResult best;
        for (int run = 0; run < 3; ++run) {
            JsonValue json;
            CliResult r = Run(m_sim->SlavePath(), true, &json);
            if (run == 0 || json["lineCheck"]["latencyMs"].number <
                                (*report)["lineCheck"]["latencyMs"].number) {
                best = r;
                *report = json;
            }
        }
        return best;
    }

    PlatformPrivateDir m_dir;
    std::string m_settings;
    std::unique_ptr<StbSimServer> m_sim;
};

TEST_F(LineCheckEndToEnd, SoundLeadServes) {
    Plug({});
    JsonValue json;
    const CliResult r = LeastHeld(&json);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string head = "Line check of " + m_sim->SlavePath() +
                             " at 115200 baud, parity even, through a loopback plug.\n"
                             "Bytes sent: 1128 (every value from 0 to 255); came back: 1128; "
                             "lost: 0;\nchanged: 0.\nRound trip of one byte: ";
    // With --json the text goes to stderr, and nothing else does.
    EXPECT_TRUE(r.err.starts_with(head)) << r.err;
    EXPECT_TRUE(
        r.err.ends_with("The lead and the adapter are sound: every byte came back "
                        "unchanged, and the\nadapter passes received bytes on at once.\n"))
        << r.err;
    EXPECT_EQ(json["command"].text, "line-check");
    EXPECT_EQ(json["exitStatus"].number, 0);
    EXPECT_EQ(json["outcome"].text, "sound");
    EXPECT_TRUE(json["result"].IsNull());
    const JsonValue& check = json["lineCheck"];
    EXPECT_EQ(check["verdict"].text, "sound");
    EXPECT_EQ(check["device"].text, m_sim->SlavePath());
    EXPECT_EQ(check["baud"].number, 115200);
    EXPECT_EQ(check["parity"].text, "even");
    EXPECT_EQ(check["bytesSent"].number, 1128);
    EXPECT_EQ(check["bytesReceived"].number, 1128);
    for (const char* zero : {"bytesLost", "bytesChanged", "bytesExtra"}) {
        EXPECT_EQ(check[zero].number, 0) << zero;
    }
    EXPECT_EQ(check["probesAnswered"].number, check["probes"].number);
    EXPECT_EQ(check["burstBytes"].number, 256);
    for (const char* figure : {"roundTripMs", "burstRoundTripMs", "burstLineMs", "latencyMs"}) {
        EXPECT_EQ(check[figure].type, JsonValue::Type::kNumber) << figure;
    }
    EXPECT_EQ(check["text"].items.size(), 4u);

    // Without --json the same text on stdout.
    const CliResult plain = Run(m_sim->SlavePath(), false);
    EXPECT_EQ(plain.exitCode, 0) << plain.out << plain.err;
    EXPECT_TRUE(plain.out.starts_with(head)) << plain.out;
    EXPECT_EQ(plain.err, "");
}

// Faults of the lead, each named, each a faulty line (exit status 1) whose verdict goes to
// stderr also when the figures go to a script.
TEST_F(LineCheckEndToEnd, FaultyLeadsAreNamed) {
    struct Case {
        const char* name;
        void (*set)(StbSimOptions*);
        const char* verdict;
        const char* says;
    };
    const Case cases[] = {
        {"not echoing", [](StbSimOptions* o) { o->faults.dropTx = 1; }, "noLoopback",
         "upgrade-cli: Nothing came back: is the loopback plug on? Join pins 2 and 3 of\n"},
        {"losing bytes",
         [](StbSimOptions* o) {
             o->faults.dropRx = 0.01;
             o->faults.seed = 3;
         },
         "bytesLost", " were lost: the adapter or the lead"},
        {"changing bytes", [](StbSimOptions* o) { o->faults.corruptTx = 0.01; }, "bytesChanged",
         " came back changed: the adapter or the lead"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StbSimOptions options;
        c.set(&options);
        Plug(options);
        JsonValue json;
        const CliResult r = Run(m_sim->SlavePath(), true, &json);
        m_sim->Stop();
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(json["outcome"].text, "failed");
        const JsonValue& check = json["lineCheck"];
        EXPECT_EQ(check["verdict"].text, c.verdict);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        const double sent = check["bytesSent"].number;
        const double lost = check["bytesLost"].number;
        const double changed = check["bytesChanged"].number;
        EXPECT_GT(lost + changed, 0);
        EXPECT_EQ(check["bytesReceived"].number, sent - lost);
        if (std::string(c.verdict) == "noLoopback") {
            // It gives up after a few single bytes, each waited for a bounded while.
            EXPECT_EQ(sent, 3);
            EXPECT_TRUE(check["latencyMs"].IsNull());
        } else {
            EXPECT_EQ(sent, 1128);
            EXPECT_EQ(std::string(c.verdict) == "bytesLost", lost > 0 && changed == 0);
        }
    }
}

TEST_F(LineCheckEndToEnd, NothingOnTheLineIsNoLoopback) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    JsonValue json;
    const CliResult r = Run(pty.slavePath(), true, &json);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(json["lineCheck"]["verdict"].text, "noLoopback");
    EXPECT_EQ(json["lineCheck"]["bytesReceived"].number, 0);
    EXPECT_NE(r.err.find("Nothing came back: is the loopback plug on?"), std::string::npos)
        << r.err;
}

TEST_F(LineCheckEndToEnd, MissingDeviceIsNamed) {
    const std::string missing = m_dir.File("no-such-tty");
    JsonValue json;
    const CliResult r = Run(missing, true, &json);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(json["lineCheck"]["verdict"].text, "openFailed");
    EXPECT_NE(r.err.find("upgrade-cli: " + missing + ": no such device"), std::string::npos)
        << r.err;
}

// A USB adapter whose latency timer is at its usual 16 ms: each byte sent as the one before
// came back waits a whole tick, however busy the machine.
TEST_F(LineCheckEndToEnd, AdapterThatHoldsBytesIsMeasured) {
    StbSimOptions options;
    options.baud = 115200;
    options.adapterLatencyMs = 16;
    Plug(options);
    JsonValue json;
    const CliResult r = LeastHeld(&json);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const JsonValue& check = json["lineCheck"];
    EXPECT_EQ(check["verdict"].text, "slowAdapter") << r.err;
    EXPECT_NEAR(check["latencyMs"].number, 16, 2) << r.err;
    EXPECT_EQ(check["bytesLost"].number + check["bytesChanged"].number, 0);
    // The burst comes back in the adapter's packets of 62 bytes, its tail at a tick.
    EXPECT_GT(check["burstRoundTripMs"].number, check["burstLineMs"].number);
    // "about 16 ms", as measured.
    EXPECT_NE(r.err.find("The lead and the adapter work, but the adapter holds received bytes "
                         "for about\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" ms before it passes them on, which makes every upgrade slower.\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("At 115200 baud, parity even, an upgrade's transfers take about"),
              std::string::npos)
        << r.err;
}

}  // namespace
