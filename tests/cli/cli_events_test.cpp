// upgrade-cli's event stream (--events), "check" and "upgrade --unless-current" from end to end:
// the built program as a child process against the simulated STB on a pseudo-terminal, each
// event line parsed on its own and set against what the simulator's log says the box saw.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/json_value.h"
#include "platform/edition.h"
#include "platform/paths.h"
#include "tests/cli/cli_process.h"
#include "tests/support/pty_pair.h"
#include "tools/stbsim/stbsim.h"

namespace {

using stbsim::Bytes;
using stbsim::StbSimOptions;
using stbsim::StbSimServer;

constexpr unsigned kRunMs = 60000;

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The lines of an event stream, each parsed on its own.
struct Events {
    std::vector<JsonValue> lines;

    // The events of `kind`, in order.
    std::vector<const JsonValue*> OfKind(const std::string& kind) const {
        std::vector<const JsonValue*> found;
        for (const JsonValue& e : lines) {
            if (e["event"].text == kind) {
                found.push_back(&e);
            }
        }
        return found;
    }
    // Where the first event of `kind` (with `task`, when given) stands; -1 when there is none.
    int IndexOf(const std::string& kind, const std::string& task = "") const {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i]["event"].text == kind && (task.empty() || lines[i]["task"].text == task)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    const JsonValue& Result() const { return lines.back(); }
};

// Reads a stream as a reader of the contract does: every line one JSON object with "event" and
// "t", t never decreasing, the format first, the result last with the exit status.
Events ReadEvents(const std::string& text, int exitStatus) {
    Events events;
    size_t at = 0;
    double lastT = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        EXPECT_NE(end, std::string::npos) << "the last line has no line break: " << text.substr(at);
        const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        JsonValue value;
        std::string error;
        EXPECT_TRUE(ParseJson(line, &value, &error)) << error << "\n" << line;
        EXPECT_EQ(value.type, JsonValue::Type::kObject) << line;
        EXPECT_FALSE(value["event"].text.empty()) << line;
        EXPECT_EQ(value["t"].type, JsonValue::Type::kNumber) << line;
        EXPECT_GE(value["t"].number, lastT) << line;
        lastT = value["t"].number;
        events.lines.push_back(value);
    }
    EXPECT_GE(events.lines.size(), 2u) << text;
    if (events.lines.size() < 2) {
        events.lines.resize(2);
        return events;
    }
    const JsonValue& format = events.lines.front();
    EXPECT_EQ(format["event"].text, "format") << text;
    EXPECT_EQ(format["format"].text, "upgrade-events");
    EXPECT_EQ(format["version"].number, 1);
    EXPECT_EQ(format["edition"].text, kEditionText);
    EXPECT_EQ(format["t"].number, 0);
    EXPECT_EQ(events.Result()["event"].text, "result") << text;
    EXPECT_EQ(events.Result()["exitStatus"].number, exitStatus) << text;
    EXPECT_EQ(events.OfKind("format").size(), 1u);
    EXPECT_EQ(events.OfKind("result").size(), 1u);
    return events;
}

class CliEvents : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_dir.Create("cli-events-")); }

    StbSimServer& StartSim(StbSimOptions options = {}) {
        if (m_sim) {
            m_sim->Stop();
        }
        m_sim = std::make_unique<StbSimServer>(std::move(options));
        std::string error;
        EXPECT_TRUE(m_sim->Start(&error)) << error;
        m_initialFlash = m_sim->Flash();
        return *m_sim;
    }
    // A simulator whose flash holds `firmware` (the rest erased), as "stbsim --flash-in" starts.
    StbSimServer& StartSimHolding(StbSimOptions options, const Bytes& firmware) {
        options.flash = firmware;
        options.flash.resize(stbsim::FlashSizeForType(options.profile.flashType), 0xFF);
        return StartSim(std::move(options));
    }

    std::string WriteFile(const std::string& name, const Bytes& bytes) {
        const std::string path = m_dir.File(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string Settings() {
        const std::string path = m_dir.File("settings.ini");
        std::ofstream(path, std::ios::binary) << "[Config]\r\n";
        return path;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> Args(std::vector<std::string> command) {
        std::vector<std::string> args = {"--device", m_sim->SlavePath(), "--config", Settings()};
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }
    static std::vector<std::string> UpgradeCommand(const std::string& file) {
        if constexpr (kEdition200) {
            return {"upgrade", "--image", file};
        } else {
            return {"upgrade", file};
        }
    }
    // Command lines and events that change the STB, as the simulator logged them.
    std::vector<std::string> WritingEvents() const {
        std::vector<std::string> found;
        for (const stbsim::SimEvent& e : m_sim->Events()) {
            const bool writes = e.kind == "transfer" || e.kind == "move" || e.kind == "burn" ||
                                e.kind == "reboot" ||
                                (e.kind == "command" && e.text != "version" && e.text != "chunk");
            if (writes) {
                found.push_back(e.kind + " " + e.text);
            }
        }
        return found;
    }
    size_t SimEventCount(const std::string& kind) const {
        const std::vector<stbsim::SimEvent> events = m_sim->Events();
        return static_cast<size_t>(
            std::count_if(events.begin(), events.end(),
                          [&](const stbsim::SimEvent& e) { return e.kind == kind; }));
    }

    PlatformPrivateDir m_dir;
    std::unique_ptr<StbSimServer> m_sim;
    Bytes m_initialFlash;
};

// The whole run in order: the format, the handshake waiting and answered, what the box
// reported, the plan, the upgrade's own handshake, each step as it begins with its status, the
// progress and the result; every step that sends is one the simulator received.
TEST_F(CliEvents, StreamOfAnUpgrade) {
    StbSimOptions options;
    StartSim(options);
    const Bytes firmware = stbsim::BuildFirmware(options.profile, true);
    const std::string eventsFile = m_dir.File("events.jsonl");
    const CliResult r = RunCliProgram(
        Args(Join({"--events", eventsFile}, UpgradeCommand(WriteFile("fw.bin", firmware)))),
        kRunMs);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Events events = ReadEvents(ReadFile(eventsFile), 0);
    EXPECT_EQ(events.lines.front()["command"].text, "upgrade");

    // The states a station tells apart, in their order.
    const std::vector<int> order = {events.IndexOf("waiting", "connect"),
                                    events.IndexOf("answered", "connect"),
                                    events.IndexOf("box"),
                                    events.IndexOf("plan"),
                                    events.IndexOf("waiting", "upgrade"),
                                    events.IndexOf("answered", "upgrade"),
                                    events.IndexOf("step"),
                                    static_cast<int>(events.lines.size()) - 1};
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_GE(order[i], 0) << i;
        if (i > 0) {
            EXPECT_LT(order[i - 1], order[i]) << i;
        }
    }
    EXPECT_EQ(events.lines[static_cast<size_t>(order[0])]["device"].text, m_sim->SlavePath());

    // The box as the simulator holds it.
    const JsonValue& box = events.lines[static_cast<size_t>(events.IndexOf("box"))];
    EXPECT_EQ(box["protocolVersion"].text, "3.0");
    EXPECT_EQ(box["bootLoaderVersion"].text, "RDX01BL_100203");
    const std::vector<stbsim::FlashChunk> chunks = stbsim::WalkFlash(m_initialFlash);
    ASSERT_EQ(box["chunks"].items.size(), chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "0x%08X", chunks[i].id);
        EXPECT_EQ(box["chunks"][i]["id"].text, id);
    }

    // Each step of the plan begins once, in order, and its status text follows.
    const JsonValue& plan = *events.OfKind("plan").front();
    EXPECT_EQ(plan["task"].text, "upgrade");
    const std::vector<const JsonValue*> steps = events.OfKind("step");
    ASSERT_EQ(steps.size(), plan["steps"].items.size());
    size_t transfers = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ((*steps[i])["index"].number, static_cast<double>(i));
        EXPECT_EQ((*steps[i])["kind"].text, plan["steps"][i]["kind"].text);
        EXPECT_EQ((*steps[i])["chunk"].number, plan["steps"][i]["chunk"].number);
        transfers += (*steps[i])["kind"].text == "transfer" ? 1 : 0;
    }
    EXPECT_EQ(steps.back()->members.at("kind").text, "burn");
    EXPECT_EQ(transfers, SimEventCount("transfer"));
    EXPECT_EQ(SimEventCount("burn"), 1u);
    EXPECT_EQ(SimEventCount("reboot"), 1u);

    // The status texts are stdout's lines.
    std::set<std::string> statuses;
    for (const JsonValue* status : events.OfKind("status")) {
        statuses.insert((*status)["text"].text);
        EXPECT_NE(r.out.find((*status)["text"].text + "\n"), std::string::npos)
            << (*status)["text"].text;
    }
    EXPECT_EQ(statuses.count("Burn Flash, DO NOT power off!"), 1u);

    // The share of the plan only grows, up to the whole.
    double fraction = 0;
    const std::vector<const JsonValue*> progress = events.OfKind("progress");
    ASSERT_FALSE(progress.empty());
    for (const JsonValue* p : progress) {
        EXPECT_GE((*p)["fraction"].number, fraction);
        EXPECT_LE((*p)["fraction"].number, 1.0);
        fraction = (*p)["fraction"].number;
        for (const char* key :
             {"step", "stepPercent", "lineRate", "dataRate", "secondsLeft", "leftExcludesBurn"}) {
            EXPECT_TRUE(p->Has(key)) << key;
        }
    }
    EXPECT_EQ(fraction, 1.0);

    const JsonValue& result = events.Result();
    EXPECT_EQ(result["command"].text, "upgrade");
    EXPECT_EQ(result["outcome"].text, "written");
    EXPECT_EQ(result["task"].text, "upgrade");
    EXPECT_EQ(result["code"].number, 0);
    EXPECT_EQ(result["text"].text, "Success!");
    EXPECT_TRUE(result["advice"].IsNull());
    uint64_t received = 0;
    for (const stbsim::SimEvent& e : m_sim->Events()) {
        received += e.kind == "transfer" ? e.wireLength : 0;
    }
    EXPECT_EQ(result["summary"]["wireBytes"].number, static_cast<double>(received));
}

// "--events -": standard output carries the events alone, the status lines and the log go to
// standard error; --json beside it is refused, as both would take standard output.
TEST_F(CliEvents, StreamOnStandardOutput) {
    StbSimOptions options;
    StartSim(options);
    const std::string fw = WriteFile("fw.bin", stbsim::BuildFirmware(options.profile, true));
    CliResult r = RunCliProgram(Args(Join({"--events", "-"}, UpgradeCommand(fw))), kRunMs);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Events events = ReadEvents(r.out, 0);
    EXPECT_NE(r.err.find("Upgrade Success!\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Burn Flash, DO NOT power off!\n"), std::string::npos) << r.err;

    r = RunCliProgram(Args({"--events", "-", "--json", "info"}), kRunMs);
    EXPECT_EQ(r.exitCode, 2);
    // The report a script asked for keeps standard output to itself.
    JsonValue report;
    std::string error;
    ASSERT_TRUE(ParseJson(r.out, &report, &error)) << error << "\n" << r.out;
    EXPECT_EQ(report["outcome"].text, "usage");
    EXPECT_NE(r.err.find("--json and --events - both write to standard output"), std::string::npos)
        << r.err;

    // With a file, --json and the events go side by side.
    const std::string eventsFile = m_dir.File("info.jsonl");
    r = RunCliProgram(Args({"--events", eventsFile, "--json", "info"}), kRunMs);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_TRUE(ParseJson(r.out, &report, &error)) << error << "\n" << r.out;
    EXPECT_EQ(report["outcome"].text, "connected");
    const Events info = ReadEvents(ReadFile(eventsFile), 0);
    EXPECT_EQ(info.Result()["outcome"].text, "connected");
    EXPECT_EQ(info.Result()["task"].text, "connect");
    EXPECT_EQ(info.OfKind("box").size(), 1u);
    EXPECT_TRUE(info.OfKind("plan").empty());
}

TEST_F(CliEvents, StreamOfADump) {
    if constexpr (kEdition201) {
        GTEST_SKIP() << "edition 2.0.1 has no dump";
    }
    StartSim();
    const std::string whole = m_dir.File("flash.bin");
    const CliResult r = RunCliProgram(Args({"--events", "-", "dump", whole}), kRunMs);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Events events = ReadEvents(r.out, 0);
    EXPECT_EQ(events.lines.front()["command"].text, "dump");
    const JsonValue& plan = *events.OfKind("plan").front();
    EXPECT_EQ(plan["task"].text, "dump");
    ASSERT_EQ(plan["steps"].items.size(), 1u);
    EXPECT_EQ(plan["steps"][0]["kind"].text, "dump");
    EXPECT_EQ(plan["steps"][0]["bytes"].number, static_cast<double>(m_initialFlash.size()));
    EXPECT_EQ(events.IndexOf("waiting", "dump") > events.IndexOf("plan"), true);
    EXPECT_EQ(events.OfKind("step").size(), 1u);
    EXPECT_EQ(SimEventCount("dump"), 1u);
    EXPECT_EQ(events.Result()["outcome"].text, "dumped");
    EXPECT_EQ(events.Result()["task"].text, "dump");
    EXPECT_EQ(events.Result()["summary"]["dataBytes"].number,
              static_cast<double>(m_initialFlash.size()));
    EXPECT_EQ(ReadFile(whole), std::string(m_initialFlash.begin(), m_initialFlash.end()));
    for (const char* kind : {"transfer", "move", "burn", "reboot"}) {
        EXPECT_EQ(SimEventCount(kind), 0u) << kind;
    }
}

// A run that fails tells it in the stream as on stderr: the task's own log line with the status
// code's text, the program's errors and, in the result, the advice.
TEST_F(CliEvents, StreamOfAFailingRun) {
    StbSimOptions options;
    options.faults.failCodes["burn"] = 0x10004;  // "STB nothing can burn!"
    StartSim(options);
    const std::string fw = WriteFile("fw.bin", stbsim::BuildFirmware(options.profile, true));
    const std::string eventsFile = m_dir.File("fail.jsonl");
    CliResult r = RunCliProgram(Args(Join({"--events", eventsFile}, UpgradeCommand(fw))), kRunMs);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    Events events = ReadEvents(ReadFile(eventsFile), 1);
    const JsonValue& result = events.Result();
    EXPECT_EQ(result["outcome"].text, "failed");
    EXPECT_EQ(result["code"].number, 0x10004);
    EXPECT_EQ(result["text"].text, "STB nothing can burn!");
    EXPECT_EQ(result["advice"]["case"].text, "burnFailed");
    for (const JsonValue& line : result["advice"]["lines"].items) {
        EXPECT_NE(r.err.find("upgrade-cli: " + line.text + "\n"), std::string::npos) << line.text;
    }
    bool logged = false;
    for (const JsonValue* log : events.OfKind("log")) {
        logged = logged ||
                 ((*log)["text"].text == "STB nothing can burn!" && (*log)["level"].number == 3);
    }
    EXPECT_TRUE(logged);
    ASSERT_FALSE(events.OfKind("step").empty());
    EXPECT_EQ(events.OfKind("step").back()->members.at("kind").text, "burn");

    // A file the checks refuse after the connect: the refusal's lines are errors, nothing ran
    // past the connect.
    StbSimOptions foreign = options;
    foreign.profile.chunks[0].version = "RDX03BL_100203";
    StartSim();
    r = RunCliProgram(
        Args(Join({"--events", eventsFile},
                  UpgradeCommand(
                      WriteFile("foreign.bin", stbsim::BuildFirmware(foreign.profile, false))))),
        kRunMs);
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    events = ReadEvents(ReadFile(eventsFile), 3);
    EXPECT_EQ(events.Result()["outcome"].text, "refused");
    EXPECT_EQ(events.Result()["task"].text, "connect");
    std::vector<std::string> errors;
    for (const JsonValue* e : events.OfKind("error")) {
        errors.push_back((*e)["text"].text);
    }
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "Bootloader version not compatible.",
                          "boot loader family \"RDX03BL_\" does not fit the box's \"RDX01BL_\""}));
    EXPECT_TRUE(events.OfKind("plan").empty());
    EXPECT_EQ(WritingEvents(), std::vector<std::string>{});

    // A command line that cannot be used still gives a station its two lines and the reason.
    r = RunCliProgram({"--events", eventsFile, "--port", "300", "info"}, kRunMs);
    EXPECT_EQ(r.exitCode, 2);
    events = ReadEvents(ReadFile(eventsFile), 2);
    ASSERT_EQ(events.lines.size(), 3u);
    EXPECT_TRUE(events.lines.front()["command"].IsNull());
    EXPECT_EQ(events.lines[1]["event"].text, "error");
    EXPECT_EQ(events.Result()["outcome"].text, "usage");
    EXPECT_TRUE(events.Result()["task"].IsNull());
}

// A reader on a pipe sees each event as it is written: here it waits for the transfer's step,
// then cancels; the stream ends with the cancel's result.
TEST_F(CliEvents, StreamOfACancelledRun) {
    StbSimOptions options;
    options.baud = 115200;  // a real line's pace: the transfer lasts long past the signal
    StartSim(options);
    const std::string fw = WriteFile("fw.bin", stbsim::BuildFirmware(options.profile, true));
    CliProcess cli(Args(Join({"--events", "-"}, UpgradeCommand(fw))));
    const std::string download = kEdition200 ? "Download All Chunk" : "Download Chunk:maincodeR1";
    ASSERT_TRUE(cli.WaitForOutput("\"event\":\"status\",", kRunMs));
    ASSERT_TRUE(cli.WaitForOutput("\"text\":\"" + download + "\"}", kRunMs));
    cli.Signal(SIGINT);
    const CliResult r = cli.Finish(kRunMs);
    EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
    const Events events = ReadEvents(r.out, 4);
    const JsonValue& result = events.Result();
    EXPECT_EQ(result["outcome"].text, "cancelled");
    EXPECT_EQ(result["advice"]["case"].text, "cancelled");
    bool said = false;
    for (const JsonValue* e : events.OfKind("error")) {
        said = said || (*e)["text"].text == "SIGINT: cancelling";
    }
    EXPECT_TRUE(said);
    EXPECT_TRUE(m_sim->WaitForEvent("cancel", 5000));
    EXPECT_EQ(SimEventCount("burn"), 0u);
    EXPECT_EQ(m_sim->Flash(), m_initialFlash);

    // Waiting for a box that never answers: the station sees "waiting" at once.
    PtyPair silent;
    ASSERT_TRUE(silent.ok());
    CliProcess wait(
        {"--device", silent.slavePath(), "--config", Settings(), "--events", "-", "info"});
    ASSERT_TRUE(wait.WaitForOutput("\"event\":\"waiting\"", kRunMs));
    wait.Signal(SIGTERM);
    const CliResult w = wait.Finish(kRunMs);
    EXPECT_EQ(w.exitCode, 4);
    const Events waited = ReadEvents(w.out, 4);
    EXPECT_EQ(waited.OfKind("answered").size(), 0u);
    EXPECT_EQ(waited.Result()["outcome"].text, "cancelled");
}

// ---------------------------------------------------------------------------------------------
// check

// An STB whose flash a previous upgrade wrote, one started with the firmware in its flash (as
// "stbsim --flash-in" does), one whose main code differs, and one whose main code carries no CRC.
TEST_F(CliEvents, CheckTellsWhetherTheStbHoldsTheFirmware) {
    StbSimOptions options;
    StartSim(options);
    const Bytes firmware = stbsim::BuildFirmware(options.profile, false);
    const std::string fw = WriteFile("fw.bin", firmware);

    // The factory flash: the main code differs.
    CliResult r = RunCliProgram(Args({"--json", "check", fw}), kRunMs);
    EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
    JsonValue json;
    std::string error;
    ASSERT_TRUE(ParseJson(r.out, &json, &error)) << error << "\n" << r.out;
    EXPECT_EQ(json["command"].text, "check");
    EXPECT_EQ(json["outcome"].text, "differs");
    EXPECT_EQ(json["result"]["task"].text, "connect");
    EXPECT_FALSE(json["comparison"]["current"].boolean);
    EXPECT_NE(r.err.find(std::string(kEdition201 ? "The STB does not hold this firmware:\n" : "") +
                         "chunk \"maincodeR1\" (id 0x01FE0100): CRC 0x"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; version \"1.0.3\" in the STB, \"1.0.3\" in the file\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(WritingEvents(), std::vector<std::string>{});

    if constexpr (kEdition201) {
        // Written by an upgrade: the STB holds it now. check writes nothing and leaves the STB
        // in its boot loader.
        ASSERT_EQ(RunCliProgram(Args(UpgradeCommand(fw)), kRunMs).exitCode, 0);
        const size_t reboots = m_sim->RebootCount();
        const size_t before = m_sim->Events().size();
        const std::string eventsFile = m_dir.File("check.jsonl");
        r = RunCliProgram(Args({"--events", eventsFile, "check", fw}), kRunMs);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(r.out.ends_with("The STB already holds this firmware.\n")) << r.out;
        EXPECT_EQ(m_sim->RebootCount(), reboots);
        const std::vector<stbsim::SimEvent> all = m_sim->Events();
        for (size_t i = before; i < all.size(); ++i) {
            EXPECT_TRUE(
                all[i].kind == "handshake" ||
                (all[i].kind == "command" && (all[i].text == "version" || all[i].text == "chunk")))
                << all[i].kind << " " << all[i].text;
        }
        const Events events = ReadEvents(ReadFile(eventsFile), 0);
        EXPECT_EQ(events.Result()["outcome"].text, "current");
        const std::vector<const JsonValue*> comparisons = events.OfKind("comparison");
        ASSERT_EQ(comparisons.size(), 1u);
        EXPECT_TRUE((*comparisons[0])["current"].boolean);
        EXPECT_EQ((*comparisons[0])["chunks"].items.size(), 1u);  // the main code alone
        EXPECT_EQ((*comparisons[0])["chunks"][0]["match"].text, "same");

        // Started with the firmware in its flash.
        StartSimHolding(options, firmware);
        r = RunCliProgram(Args({"check", fw}), kRunMs);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(WritingEvents(), std::vector<std::string>{});
    } else {
        // Edition 2.0.0 checks the whole image, as "upgrade --image" writes it: the boot
        // loader and the user database are among its chunks, and no STB keeps their CRC.
        StartSimHolding(options, firmware);
        r = RunCliProgram(Args({"--json", "check", fw}), kRunMs);
        EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
        ASSERT_TRUE(ParseJson(r.out, &json, &error)) << error << "\n" << r.out;
        std::vector<std::string> matches;
        for (const JsonValue& c : json["comparison"]["chunks"].items) {
            matches.push_back(c["file"]["name"].text + "=" + c["match"].text);
        }
        EXPECT_EQ(matches, (std::vector<std::string>{"bootloader=noCrc", "maincodeR1=same",
                                                     "logo=same", "userdb=noCrc"}));
        EXPECT_NE(r.err.find("chunk \"bootloader\" (id 0xE3000010): the STB's carries no CRC, "
                             "so it cannot be compared"),
                  std::string::npos)
            << r.err;
    }

    // A main code chunk without a CRC: such an STB is never taken as holding the firmware.
    StbSimOptions noCrc;
    noCrc.profile.chunks[1].crcMode = stbsim::ChunkSpec::Crc::kNone;
    const Bytes noCrcFirmware = stbsim::BuildFirmware(noCrc.profile, false);
    StartSimHolding(noCrc, noCrcFirmware);
    r = RunCliProgram(Args({"check", WriteFile("nocrc.bin", noCrcFirmware)}), kRunMs);
    EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
    EXPECT_NE(r.out.find("chunk \"maincodeR1\" (id 0x01FE0100): the STB's carries no CRC, so it "
                         "cannot be compared; version \"1.0.3\" in the STB, \"1.0.3\" in the "
                         "file\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(WritingEvents(), std::vector<std::string>{});

    // The checks of the file are the upgrade's: another family is refused, with status 3.
    StbSimOptions foreign;
    foreign.profile.chunks[0].version = "RDX03BL_100203";
    StartSim();
    r = RunCliProgram(
        Args({"check", WriteFile("foreign.bin", stbsim::BuildFirmware(foreign.profile, false))}),
        kRunMs);
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("Bootloader version not compatible."), std::string::npos) << r.err;
    // And a missing file before the port is opened.
    r = RunCliProgram(Args({"check", m_dir.File("missing.bin")}), kRunMs);
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_EQ(r.out, "");
}

// ---------------------------------------------------------------------------------------------
// upgrade --unless-current

TEST_F(CliEvents, UnlessCurrentOnlyRebootsAnStbThatHoldsTheFirmware) {
    StbSimOptions options;
    const Bytes firmware = stbsim::BuildFirmware(options.profile, false);
    const std::string fw = WriteFile("fw.bin", firmware);
    // Edition 2.0.0 writes a whole image every time (its boot loader cannot be compared); a
    // chunk taken from the image can be.
    const std::vector<std::string> command =
        kEdition201 ? std::vector<std::string>{"upgrade", "--unless-current", fw}
                    : std::vector<std::string>{"upgrade", "--unless-current", "--chunk",
                                               "maincodeR1=" + fw};

    StartSimHolding(options, firmware);
    const std::string eventsFile = m_dir.File("current.jsonl");
    CliResult r = RunCliProgram(Args(Join({"--json", "--events", eventsFile}, command)), kRunMs);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Nothing is sent but the reboot.
    EXPECT_EQ(WritingEvents(), (std::vector<std::string>{"command reboot", "reboot "}));
    m_sim->Stop();
    EXPECT_EQ(m_sim->Flash(), m_initialFlash);
    EXPECT_EQ(m_sim->Violations(), std::vector<std::string>{});
    EXPECT_NE(r.err.find("The STB already holds this firmware.\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Upgrade Success! Nothing was written: the STB already held this "
                         "firmware.\n"),
              std::string::npos)
        << r.err;
    JsonValue json;
    std::string error;
    ASSERT_TRUE(ParseJson(r.out, &json, &error)) << error << "\n" << r.out;
    EXPECT_EQ(json["outcome"].text, "current");
    EXPECT_EQ(json["exitStatus"].number, 0);
    EXPECT_TRUE(json["comparison"]["current"].boolean);
    ASSERT_EQ(json["steps"].items.size(), 1u);
    EXPECT_EQ(json["steps"][0]["kind"].text, "reboot");
    const Events events = ReadEvents(ReadFile(eventsFile), 0);
    EXPECT_EQ(events.Result()["outcome"].text, "current");
    EXPECT_LT(events.IndexOf("comparison"), events.IndexOf("plan"));
    ASSERT_EQ(events.OfKind("step").size(), 1u);
    EXPECT_EQ(events.OfKind("step")[0]->members.at("kind").text, "reboot");

    // The factory flash differs: the upgrade writes as it would without the flag.
    StartSim(options);
    r = RunCliProgram(Args(Join({"--json"}, command)), kRunMs);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_TRUE(ParseJson(r.out, &json, &error)) << error << "\n" << r.out;
    EXPECT_EQ(json["outcome"].text, "written");
    EXPECT_FALSE(json["comparison"]["current"].boolean);
    EXPECT_EQ(SimEventCount("transfer"), 1u);
    EXPECT_EQ(SimEventCount("burn"), 1u);
    EXPECT_NE(m_sim->Flash(), m_initialFlash);

    // A main code chunk without a CRC cannot be compared: it is written.
    StbSimOptions noCrc;
    noCrc.profile.chunks[1].crcMode = stbsim::ChunkSpec::Crc::kNone;
    const Bytes noCrcFirmware = stbsim::BuildFirmware(noCrc.profile, false);
    StartSimHolding(noCrc, noCrcFirmware);
    const std::string noCrcFile = WriteFile("nocrc.bin", noCrcFirmware);
    r = RunCliProgram(
        Args(kEdition201
                 ? std::vector<std::string>{"--json", "upgrade", "--unless-current", noCrcFile}
                 : std::vector<std::string>{"--json", "upgrade", "--unless-current", "--chunk",
                                            "maincodeR1=" + noCrcFile}),
        kRunMs);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_TRUE(ParseJson(r.out, &json, &error)) << error << "\n" << r.out;
    EXPECT_EQ(json["outcome"].text, "written");
    EXPECT_EQ(json["comparison"]["chunks"][0]["match"].text, "noCrc");
    EXPECT_EQ(SimEventCount("burn"), 1u);
}

}  // namespace
