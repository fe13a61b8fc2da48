// The station's pure parts: what a port makes of its run's event stream, what the station then
// does with the port, the record's lines and how they wait for a file held open, and the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/event_names.h"
#include "cli/event_stream.h"
#include "cli/json_value.h"
#include "cli/station_policy.h"
#include "cli/station_port.h"
#include "cli/station_record.h"
#include "cli/station_view.h"
#include "library/link/upgrade.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/system.h"

namespace {

// A line that does not parse fails the test, and the default value returned lets the case go on so
// that its other checks still report.
JsonValue Event(const std::string& line) {
    JsonValue v;
    std::string error;
    EXPECT_TRUE(ParseJson(line, &v, &error)) << error << ": " << line;
    return v;
}

// A box with three chunks, the last with an empty name; the record still keeps it by its id, which
// the check of chunksBefore[2] below relies on.
const char* const kBox =
    R"({"event":"box","t":1.2,"protocolVersion":"3.0","bootLoaderVersion":"RDX01BL_100203",)"
    R"("flashSize":1048576,"chunks":[{"id":"0x0000E300","name":"boot","version":"RDX01BL_100203"},)"
    R"({"id":"0x000001FE","name":"maincodeR1","version":"v1"},{"id":"0x00000042","name":"",)"
    R"("version":"x"}]})";

struct RunCase {
    const char* name;
    std::vector<std::string> events;
    int exitStatus;  // the process's own
    bool box;
    BoxOutcome outcome;
    // The exit status the record keeps can differ from the process's: a crashed run that printed
    // success keeps the result's 0, and a run that died without a result keeps the process's 139.
    int recordedExit;
    const char* statusText;
    // What the port reports when no box answered; empty whenever a box did.
    const char* trouble;
};

TEST(StationPort, MakesOfEachRunWhatBecameOfItsBox) {
    const std::string waiting = R"({"event":"waiting","t":0.1,"task":"connect","device":"COM3"})";
    const std::string answered = R"({"event":"answered","t":1.0,"task":"connect"})";
    // Builds a result line; every one carries the same summary, so only the exit status, outcome,
    // code and text vary between cases.
    auto result = [](int exit, const char* outcome, int code, const char* text) {
        return std::string(R"({"event":"result","t":9.5,"exitStatus":)") + std::to_string(exit) +
               R"(,"outcome":")" + outcome + R"(","code":)" + std::to_string(code) +
               R"(,"text":")" + text + R"(","summary":{"wireBytes":123456}})";
    };
    // Where no box answered, the trouble is the error event's text when there is one and otherwise
    // the result's text.
    const RunCase cases[] = {
        {"written and verified",
         {waiting, answered, kBox, R"({"event":"step","t":2,"index":0,"kind":"transfer"})",
          R"({"event":"step","t":5,"index":1,"kind":"burn"})",
          R"({"event":"step","t":7,"index":2,"kind":"verify"})",
          result(0, "verified", 0, "Success!")},
         0,
         true,
         BoxOutcome::kVerified,
         0,
         "Success!",
         ""},
        {"written",
         {waiting, answered, kBox, result(0, "written", 0, "Success!")},
         0,
         true,
         BoxOutcome::kWritten,
         0,
         "Success!",
         ""},
        {"already up to date",
         {waiting, answered, kBox, result(0, "current", 0, "Success!")},
         0,
         true,
         BoxOutcome::kCurrent,
         0,
         "Success!",
         ""},
        {"failed mid-transfer",
         {waiting, answered, kBox, result(1, "failed", 27, "No Packet receive!")},
         1,
         true,
         BoxOutcome::kFailed,
         1,
         "No Packet receive!",
         ""},
        {"a run that died after the box answered",
         {waiting, answered, kBox},
         139,
         true,
         BoxOutcome::kFailed,
         139,
         "the run ended without its result (exit status 139)",
         ""},
        {"a result that says success from a run that crashed",
         {waiting, answered, kBox, result(0, "written", 0, "Success!")},
         134,
         true,
         BoxOutcome::kFailed,
         0,
         "Success!",
         ""},
        {"no box within the handshake",
         {waiting, result(1, "failed", 7, "Target not connect or target is error status!")},
         1,
         false,
         BoxOutcome::kFailed,
         0,
         "",
         "Target not connect or target is error status!"},
        {"the port would not open",
         {waiting, R"({"event":"error","t":0.2,"text":"there is no COM9"})",
          result(1, "failed", 2, "Can not connect serial port!")},
         1,
         false,
         BoxOutcome::kFailed,
         0,
         "",
         "there is no COM9"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        StationPort port;
        // Each event comes 1 s after the one before, from 2000, and the run ends 500 ms after the
        // last; with four events the end is at 5500 and the seconds from the second event at 3000
        // are 2.5.
        uint64_t now = 1000;
        for (const std::string& line : c.events) {
            port.Take(Event(line), now += 1000);
        }
        const RunEnd end = port.Finish(c.exitStatus, now + 500);
        EXPECT_EQ(end.box, c.box);
        EXPECT_EQ(end.trouble, c.trouble);
        EXPECT_EQ(port.Phase(), PortPhase::kIdle);  // ready for the next run
        // Without a box there is no record to check.
        if (!c.box) {
            continue;
        }
        EXPECT_EQ(BoxOutcomeName(end.record.outcome), std::string(BoxOutcomeName(c.outcome)));
        EXPECT_EQ(end.record.exitStatus, c.recordedExit);
        EXPECT_EQ(end.record.statusText, c.statusText);
        EXPECT_EQ(end.record.bootLoaderVersion, "RDX01BL_100203");
        // The family is the leading part of the boot loader version: 'RDX01BL_' from
        // 'RDX01BL_100203'.
        EXPECT_EQ(end.record.family, "RDX01BL_");
        EXPECT_EQ(end.record.flashSize, 1048576u);
        ASSERT_EQ(end.record.chunksBefore.size(), 3u);
        EXPECT_EQ(end.record.chunksBefore[2].first, "0x00000042");  // a chunk without a name
        // From the box's first answer (the second event) to the end.
        EXPECT_DOUBLE_EQ(end.record.seconds, (now + 500 - 3000) / 1000.0);
    }
}

// The stream's words and the station's: every event and step kind is read back as the kind it
// was written for.
TEST(EventNames, EveryKindIsReadBackAsWritten) {
    // Relies on kUnknown being the last EventKind, so every value below it is a kind whose name
    // must read back as that kind.
    for (int k = 0; k < static_cast<int>(EventKind::kUnknown); ++k) {
        const EventKind kind = static_cast<EventKind>(k);
        EXPECT_STRNE(EventKindName(kind), "unknown") << k;
        EXPECT_EQ(EventKindOf(EventKindName(kind)), kind) << EventKindName(kind);
    }
    // A name no kind has reads as kUnknown rather than failing.
    EXPECT_EQ(EventKindOf("something-new"), EventKind::kUnknown);
    for (TaskStepKind kind :
         {TaskStepKind::kAddress, TaskStepKind::kTransfer, TaskStepKind::kMove, TaskStepKind::kBurn,
          TaskStepKind::kDump, TaskStepKind::kVerify, TaskStepKind::kReboot}) {
        // read starts at kAddress, so a StepKindOf that returned true without writing would be
        // caught for every kind but kAddress.
        TaskStepKind read = TaskStepKind::kAddress;
        EXPECT_TRUE(StepKindOf(StepKindName(kind), &read)) << StepKindName(kind);
        EXPECT_EQ(read, kind) << StepKindName(kind);
    }
    // A name that is no step kind returns false and leaves the output as it was.
    TaskStepKind unchanged = TaskStepKind::kMove;
    EXPECT_FALSE(StepKindOf("polish", &unchanged));
    EXPECT_EQ(unchanged, TaskStepKind::kMove);
}

// What the stream's writer puts out for a plan's steps, the station's reader follows: each step
// line moves the port into the phase of its kind.
TEST(EventNames, TheStationFollowsTheWritersSteps) {
    PlatformPrivateDir dir;
    ASSERT_TRUE(dir.Create("event-names"));
    const std::string path = dir.File("events.jsonl");
    TaskPlan plan;
    for (TaskStepKind kind : {TaskStepKind::kAddress, TaskStepKind::kTransfer, TaskStepKind::kBurn,
                              TaskStepKind::kVerify, TaskStepKind::kReboot}) {
        TaskStep step;
        step.kind = kind;
        step.chunk = -1;
        plan.steps.push_back(step);
    }
    ChunkTable table{};
    {
        EventStream stream;
        std::string error;
        ASSERT_TRUE(stream.Open(path, "upgrade", &error)) << error;
        stream.Waiting("connect", "/dev/x");
        stream.Answered("connect");
        stream.Plan("upgrade", plan, table);
        for (size_t i = 0; i < plan.steps.size(); ++i) {
            stream.Step(i, plan, table);
        }
        stream.Close();
    }
    std::string text;
    ASSERT_TRUE(PlatformReadFile(path, &text));
    // Nine lines: the format line that Open writes, which leaves the port idle, then waiting,
    // answered, the plan (which changes no phase) and one line for each of the five steps; address
    // and transfer both show as writing.
    const PortPhase expected[] = {
        PortPhase::kIdle,       PortPhase::kWaiting,   PortPhase::kConnecting,
        PortPhase::kConnecting, PortPhase::kWriting,   PortPhase::kWriting,
        PortPhase::kBurning,    PortPhase::kVerifying, PortPhase::kRebooting};
    StationPort port;
    size_t line = 0;
    // line counts the lines read; the ASSERT_LT catches a stream longer than expected, and the
    // check after the loop one that is shorter.
    for (size_t at = 0; at < text.size(); ++line) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        port.Take(Event(text.substr(at, end - at)), 0);
        ASSERT_LT(line, std::size(expected));
        EXPECT_EQ(port.Phase(), expected[line]) << text.substr(at, end - at);
        at = end + 1;
    }
    EXPECT_EQ(line, std::size(expected));
}

// The one progress event sets the fraction and the line rate; neither the later steps nor the
// unknown event clear them, as the checks after the loop require.
TEST(StationPort, FollowsThePhasesOfARun) {
    StationPort port;
    const std::pair<const char*, PortPhase> steps[] = {
        {R"({"event":"waiting","t":0,"task":"connect","device":"x"})", PortPhase::kWaiting},
        {R"({"event":"answered","t":1,"task":"connect"})", PortPhase::kConnecting},
        {R"({"event":"step","t":2,"index":0,"kind":"address"})", PortPhase::kWriting},
        {R"({"event":"progress","t":2.5,"step":0,"fraction":0.25,"lineRate":10500})",
         PortPhase::kWriting},
        {R"({"event":"step","t":3,"index":1,"kind":"burn"})", PortPhase::kBurning},
        {R"({"event":"step","t":4,"index":2,"kind":"verify"})", PortPhase::kVerifying},
        {R"({"event":"step","t":5,"index":3,"kind":"reboot"})", PortPhase::kRebooting},
        // Unknown kinds and members are for later versions of the stream: passed over.
        {R"({"event":"something-new","t":6,"x":[1,{"y":null}]})", PortPhase::kRebooting},
    };
    for (const auto& [line, phase] : steps) {
        port.Take(Event(line), 0);
        EXPECT_EQ(port.Phase(), phase) << line;
    }
    EXPECT_DOUBLE_EQ(port.Fraction(), 0.25);
    EXPECT_DOUBLE_EQ(port.LineRate(), 10500);
    EXPECT_LT(port.SecondsLeft(), 0);  // not given: not known
}

TEST(StationRecord, QuotesWhatNeedsItAndWritesTheHeaderOnce) {
    BoxRecord r;
    r.time = "2026-12-13T09:41:05+01:00";
    r.port = "COM3";
    r.device = "/dev/ttyUSB0";
    r.adapterSerial = "A1B2C3";
    r.bootLoaderVersion = "RDX01BL_100203";
    r.family = "RDX01BL_";
    r.flashSize = 1048576;
    // A chunk name with a comma and a version with quotes put the chunks field in quotes, with
    // each inner quote doubled.
    r.chunksBefore = {{"boot", "RDX01BL_100203"}, {"main,code", "v\"1\""}};
    r.firmware = "fw Zürich.bin";
    r.firmwareSha256 = std::string(64, 'a');
    r.outcome = BoxOutcome::kFailed;
    r.statusCode = 27;
    // The CRLF inside the text is kept as it is, within quotes.
    r.statusText = "line one\r\nline two";
    r.exitStatus = 1;
    // The seconds are written with one decimal: 12.34 becomes 12.3.
    r.seconds = 12.34;
    r.lineBytes = 99;
    EXPECT_EQ(BoxRecordLine(r),
              "2026-12-13T09:41:05+01:00,COM3,/dev/ttyUSB0,A1B2C3,RDX01BL_100203,RDX01BL_,1048576,"
              "\"boot=RDX01BL_100203; main,code=v\"\"1\"\"\",fw Zürich.bin," +
                  std::string(64, 'a') + ",failed,27,\"line one\r\nline two\",1,12.3,99\r\n");
    const std::string header = BoxRecordHeader();
    // Counts the header's separators; a line with no quoted field must have the same count, so
    // each field has its column.
    const long fields = std::count(header.begin(), header.end(), ',');
    r.chunksBefore.clear();
    r.statusText = "Success!";
    const std::string plain = BoxRecordLine(r);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), ','), fields);

    PlatformPrivateDir dir;
    ASSERT_TRUE(dir.Create("station-record"));
    const std::string path = dir.File("record.csv");
    std::string error;
    // The first append to a new file writes the start (byte order mark and header) before its
    // line; the second adds only its line.
    ASSERT_TRUE(AppendBoxRecord(path, r, &error)) << error;
    r.outcome = BoxOutcome::kVerified;
    ASSERT_TRUE(AppendBoxRecord(path, r, &error)) << error;
    std::FILE* f = PlatformOpenFile(path, "rb");
    ASSERT_NE(f, nullptr);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    r.outcome = BoxOutcome::kFailed;
    const std::string first = BoxRecordLine(r);
    r.outcome = BoxOutcome::kVerified;
    // A new record begins with the byte order mark by which a spreadsheet knows UTF-8.
    EXPECT_EQ(text, "\xEF\xBB\xBF" + BoxRecordHeader() + first + BoxRecordLine(r));
    // A directory that does not exist makes the append fail.
    EXPECT_FALSE(AppendBoxRecord(dir.File("no-such-dir/record.csv"), r, &error));
}

// For a spreadsheet whose locale separates lists with semicolons: the same record with ';', and
// a field that holds one quoted.
TEST(StationRecord, ASemicolonSeparatesTheFieldsWhereTheSettingsAskForIt) {
    BoxRecord r;
    r.port = "COM3";
    r.chunksBefore = {{"boot", "1"}, {"main", "2"}};
    r.firmware = "fw,1.bin";
    r.statusText = "Success!";
    const std::string line = BoxRecordLine(r, ';');
    // Fields not set are empty and numbers zero, with the outcome failed; the chunks, joined with
    // '; ', are quoted when ';' separates, and a comma still quotes 'fw,1.bin'.
    EXPECT_EQ(line, ";COM3;;;;;;\"boot=1; main=2\";\"fw,1.bin\";;failed;0;Success!;0;0.0;0\r\n");
    const std::string header = BoxRecordHeader(';');
    EXPECT_TRUE(header.starts_with("time;port;device;")) << header;
    EXPECT_EQ(header.find(','), std::string::npos) << header;
    EXPECT_EQ(BoxRecordStart(';'), "\xEF\xBB\xBF" + header);
}

struct PolicyCase {
    const char* name;
    bool box;
    BoxOutcome outcome;
    int statusCode;       // the record's (without a box: the status that ended the run)
    int recordExit;       // the exit status the record gives
    const char* trouble;  // without a box
    int exitStatus;       // the process's own
    bool cancelSent;
    PortHistory before;
    RunVerdict verdict;
    PortPhase phase;
    uint64_t startAfterMs;  // the next run's start, from now
    // Whether the box's run counts as cancelled; only a cancel the station sent makes it so.
    bool cancelled;
    // The port's history once the decision is made.
    PortHistory after;
};

// What the station does with a port after a run: now is 100 s, the rest 15 s.
TEST(StationPolicy, DecidesWhatFollowsEachRun) {
    constexpr uint64_t kNow = 100000;
    constexpr unsigned kRest = 15000;
    const PortHistory none;
    const PortHistory justWritten{kNow - 20000, 0};  // within the rest and the grace
    // One millisecond past the rest plus the grace, so a box found up to date here is not the one
    // just written.
    const PortHistory longAgo{kNow - kRest - kSameBoxGraceMs - 1, 0};
    // Both written 20 s ago, with three and with four releases already; they show how the rest
    // grows and where it stops.
    const PortHistory released3{kNow - 20000, 3};
    const PortHistory released4{kNow - 20000, 4};
    // The rest after a release is kRest times 2 to the power of the releases, at most 4:
    // justWritten goes to 1 release and 2 × 15 s, released3 to 4 and 16 × 15 s, and released4
    // stays at 4; a failed box keeps lastWrittenMs but clears the releases.
    const PolicyCase cases[] = {
        {"a usage error stops the station", false, BoxOutcome::kFailed, 0, 0, "unknown option", 2,
         false, none, RunVerdict::kStop, PortPhase::kTrouble, 0, false, none},
        {"a refused file stops the station", false, BoxOutcome::kFailed, 0, 0, "refused", 3, false,
         none, RunVerdict::kStop, PortPhase::kTrouble, 0, false, none},
        {"no box answered: call again at once", false, BoxOutcome::kFailed, UPG_ERR_NO_TARGET, 0,
         "Target not connect or target is error status!", 1, false, justWritten,
         RunVerdict::kCallAgain, PortPhase::kWaiting, 0, false, justWritten},
        {"the port failed: tried again after a pause", false, BoxOutcome::kFailed, 2, 0,
         "there is no COM9", 1, false, none, RunVerdict::kTrouble, PortPhase::kTrouble,
         kTroubleRetryMs, false, none},
        {"the stop cancelled the call", false, BoxOutcome::kFailed, 0, 0, "cancelled", 4, true,
         none, RunVerdict::kCallAgain, PortPhase::kWaiting, 0, false, none},
        {"cancelled without the station's stop is the port's trouble", false, BoxOutcome::kFailed,
         0, 0, "cancelled", 4, false, none, RunVerdict::kTrouble, PortPhase::kTrouble,
         kTroubleRetryMs, false, none},
        {"a run that ended well without a box", false, BoxOutcome::kFailed, 0, 0, "", 0, false,
         none, RunVerdict::kCallAgain, PortPhase::kWaiting, 0, false, none},
        {"a box written: rest", true, BoxOutcome::kWritten, 0, 0, "", 0, false, released3,
         RunVerdict::kBox, PortPhase::kResting, kRest, false, PortHistory{kNow, 0}},
        {"a box verified: rest", true, BoxOutcome::kVerified, 0, 0, "", 0, false, none,
         RunVerdict::kBox, PortPhase::kResting, kRest, false, PortHistory{kNow, 0}},
        {"the box just written comes back: released, the rest doubled", true, BoxOutcome::kCurrent,
         0, 0, "", 0, false, justWritten, RunVerdict::kReleased, PortPhase::kResting, 2 * kRest,
         false, PortHistory{kNow, 1}},
        {"released once more: the rest doubled again", true, BoxOutcome::kCurrent, 0, 0, "", 0,
         false, released3, RunVerdict::kReleased, PortPhase::kResting, 16 * kRest, false,
         PortHistory{kNow, 4}},
        {"the doubling ends at sixteen rests", true, BoxOutcome::kCurrent, 0, 0, "", 0, false,
         released4, RunVerdict::kReleased, PortPhase::kResting, 16 * kRest, false,
         PortHistory{kNow, 4}},
        {"up to date long after the last box: a box of its own", true, BoxOutcome::kCurrent, 0, 0,
         "", 0, false, longAgo, RunVerdict::kBox, PortPhase::kResting, kRest, false, longAgo},
        {"up to date on a port that wrote none", true, BoxOutcome::kCurrent, 0, 0, "", 0, false,
         none, RunVerdict::kBox, PortPhase::kResting, kRest, false, none},
        {"a failed box: the port waits for the next after a moment", true, BoxOutcome::kFailed, 27,
         1, "", 1, false, released3, RunVerdict::kBox, PortPhase::kWaiting, kAfterFailureMs, false,
         PortHistory{released3.lastWrittenMs, 0}},
        {"a box the stop cancelled", true, BoxOutcome::kFailed, 21, 4, "", 4, true, none,
         RunVerdict::kBox, PortPhase::kWaiting, kAfterFailureMs, true, none},
        {"a box cancelled without the station's stop failed", true, BoxOutcome::kFailed, 21, 4, "",
         4, false, none, RunVerdict::kBox, PortPhase::kWaiting, kAfterFailureMs, false, none},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunEnd end;
        end.box = c.box;
        end.record.outcome = c.outcome;
        end.record.statusCode = c.statusCode;
        end.record.exitStatus = c.recordExit;
        end.trouble = c.trouble;
        PortHistory history = c.before;
        const AfterRun after =
            DecideAfterRun(end, c.exitStatus, c.cancelSent, kNow, kRest, &history);
        EXPECT_EQ(after.verdict, c.verdict);
        EXPECT_EQ(after.phase, c.phase);
        // A stop gives no next start to check.
        if (c.verdict != RunVerdict::kStop) {
            EXPECT_EQ(after.nextStartMs, kNow + c.startAfterMs);
        }
        EXPECT_EQ(after.cancelled, c.cancelled);
        EXPECT_EQ(history.lastWrittenMs, c.after.lastWrittenMs);
        EXPECT_EQ(history.releases, c.after.releases);
    }
}

// Something that keeps the record file from being written, as a spreadsheet that has it open
// does: on Windows a process that holds it open without sharing it (what Excel does to a CSV
// file it shows), elsewhere a directory in the file's place.
class RecordHolder {
  public:
    // On Windows the holder is a separate program beside the test's own; the constructor waits
    // until it prints 'held', so the file is held before any line is added.
    explicit RecordHolder(const std::string& path) : m_path(path) {
        if constexpr (kPlatformWindows) {
            std::string self = PlatformProgramPath();
            // Keeps this program's directory, whichever separator ends it, and names the holder
            // there.
            self = self.substr(0, self.find_last_of("\\/") + 1) + "station_record_holder.exe";
            std::string error;
            EXPECT_TRUE(m_holder.Start(self, {path}, &error)) << error;
            std::string said;
            char buffer[64];
            while (said.find("held") == std::string::npos) {
                const int n = m_holder.ReadOutput(buffer, sizeof buffer);
                // The holder's output ending before 'held' means it could not take the file; the
                // test is failed and goes on.
                if (n <= 0) {
                    ADD_FAILURE() << "the holder did not take the file: " << said;
                    break;
                }
                said.append(buffer, static_cast<size_t>(n));
            }
        } else {
            // A directory in the file's place keeps the file from being opened until it is
            // removed.
            EXPECT_TRUE(std::filesystem::create_directory(PlatformFilePath(path)));
        }
    }
    void Release() {
        if constexpr (kPlatformWindows) {
            // Closing its input ends the holder's read loop, after which it closes the file;
            // waiting for its exit makes sure the file is free before the test goes on.
            m_holder.CloseInput();
            int status = -1;
            EXPECT_TRUE(m_holder.Wait(10000, &status));
            EXPECT_EQ(status, 0);
        } else {
            EXPECT_TRUE(std::filesystem::remove(PlatformFilePath(m_path)));
        }
    }

  private:
    std::string m_path;
    ChildProcess m_holder;
};

// Reads at most 64 KiB; a file that cannot be opened reads as empty.
std::string FileText(const std::string& path) {
    std::FILE* f = PlatformOpenFile(path, "rb");
    if (f == nullptr) {
        return "";
    }
    std::string text(1 << 16, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    return text;
}

// While the file is held, each box's line waits and the next try comes after a pause that
// grows; once the file is free, the lines go into it in their order, after its header.
TEST(StationRecord, LinesWaitWhileTheFileIsHeldAndGoInInOrder) {
    PlatformPrivateDir dir;
    ASSERT_TRUE(dir.Create("station-held"));
    const std::string path = dir.File("boxes.csv");
    StationRecord record(path);
    BoxRecord r;
    r.port = "COM3";
    r.statusText = "Success!";
    std::vector<std::string> lines;
    auto add = [&](uint64_t nowMs, BoxOutcome outcome) {
        r.outcome = outcome;
        r.time = std::to_string(nowMs);
        lines.push_back(BoxRecordLine(r));
        // The expected line is built from the same record just before Add, so the waiting lines
        // can be compared with it byte for byte.
        record.Add(r, nowMs);
    };
    RecordHolder holder(path);
    // The holder already has the file, so the first line waits and Error tells why.
    add(0, BoxOutcome::kWritten);
    ASSERT_EQ(record.Waiting().size(), 1u);
    EXPECT_FALSE(record.Error().empty());
    // The pauses after the failed tries: 1 s, doubled each time, at most 16 s.
    uint64_t now = 0;
    // Each round adds a box 1 ms before the try is due, which leaves the due time as it was, then
    // retries at the due time and fails again: now runs 1000, 3000, 7000, 15000, 31000 and 47000.
    for (unsigned pause : {1000u, 2000u, 4000u, 8000u, 16000u, 16000u}) {
        SCOPED_TRACE(pause);
        ASSERT_EQ(record.NextTryMs(), now + pause);
        // A box done before the pause has passed waits without a try.
        add(now + pause - 1, BoxOutcome::kFailed);
        EXPECT_EQ(record.NextTryMs(), now + pause);
        now += pause;
        record.Retry(now);
    }
    // Seven lines wait, the first and one from each round, in the order they were added.
    EXPECT_EQ(record.Waiting().size(), lines.size());
    EXPECT_EQ(std::vector<std::string>(record.Waiting().begin(), record.Waiting().end()), lines);
    holder.Release();
    // Not before the pause has passed, unless asked.
    record.Retry(now + 1);
    EXPECT_EQ(record.Waiting().size(), lines.size());
    // The second argument forces a try before the pause has passed; it writes every waiting line
    // and clears the error.
    record.Retry(now + 1, true);
    EXPECT_TRUE(record.Waiting().empty());
    EXPECT_TRUE(record.Error().empty());
    // Later lines go at once, after the header that was written once.
    add(now + 2, BoxOutcome::kCurrent);
    EXPECT_TRUE(record.Waiting().empty());
    // The file holds the start once, then every line in order, the last box's line among them,
    // since add puts each line in lines.
    std::string expected = BoxRecordStart();
    for (const std::string& line : lines) {
        expected += line;
    }
    EXPECT_EQ(FileText(path), expected);
}

TEST(StationTable, FitsTheTerminalAndShowsEachPort) {
    PortView writing;
    writing.name = "COM3";
    writing.adapter = "FTDI FT232R USB UART, serial A1B2C3 (0403:6001)";
    writing.phase = PortPhase::kWriting;
    writing.fraction = 0.61;
    writing.lineRate = 10480;
    writing.secondsLeft = 41;
    writing.family = "RDX01BL_";
    writing.counts = {3, 1, 2};
    writing.last = "written and verified";
    PortView waiting;
    waiting.name = "/dev/ttyUSB1";
    waiting.adapter = "Prolific Ωmega";
    waiting.phase = PortPhase::kWaiting;
    waiting.last = "failed: No Packet receive!";
    // Each width must be kept, counted in UTF-8 characters: bytes of the form 10xxxxxx continue a
    // character and are not counted, so 'Ω' counts once.
    for (size_t width : {size_t{200}, size_t{79}, size_t{40}}) {
        const std::vector<std::string> lines = StationTable({writing, waiting}, width);
        // A header line and one line for each port.
        ASSERT_EQ(lines.size(), 3u);
        for (const std::string& line : lines) {
            size_t columns = 0;
            for (const char ch : line) {
                columns += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 ? 1 : 0;
            }
            EXPECT_LE(columns, width) << line;
        }
        // At every width each port's line begins with its name.
        EXPECT_EQ(lines[1].rfind("COM3", 0), 0u);
    }
    const std::vector<std::string> wide = StationTable({writing, waiting}, 200);
    // The fraction 0.61 shows as six of the bar's ten cells and as 61%.
    EXPECT_NE(wide[1].find("writing   [######----]  61%"), std::string::npos) << wide[1];
    // A line rate of 10480 bytes a second shows as 10.5 kB/s, and 41 seconds left as 0:41.
    EXPECT_NE(wide[1].find("10.5 kB/s"), std::string::npos) << wide[1];
    EXPECT_NE(wide[1].find("0:41"), std::string::npos) << wide[1];
    EXPECT_NE(wide[1].find("written and verified"), std::string::npos) << wide[1];
    EXPECT_NE(wide[2].find("waiting for a box"), std::string::npos) << wide[2];
    EXPECT_NE(wide[1].find("FTDI"), std::string::npos) << wide[1];
    EXPECT_NE(wide[1].find("RDX01BL_"), std::string::npos) << wide[1];
    // At 80 columns (the Windows console's width) the adapter, the family and the bar give way;
    // each port's state and figures stay whole, and its last box as far as there is room.
    const std::vector<std::string> narrow = StationTable({writing, waiting}, 80);
    EXPECT_EQ(narrow[0].find("ADAPTER"), std::string::npos) << narrow[0];
    EXPECT_NE(narrow[1].find("writing    61%"), std::string::npos) << narrow[1];
    EXPECT_NE(narrow[1].find("10.5 kB/s  0:41"), std::string::npos) << narrow[1];
    EXPECT_NE(narrow[1].find("  written and verif"), std::string::npos) << narrow[1];
    EXPECT_NE(narrow[2].find("waiting for a box"), std::string::npos) << narrow[2];
    EXPECT_NE(narrow[2].find("  failed: No Packet"), std::string::npos) << narrow[2];
}

}  // namespace
