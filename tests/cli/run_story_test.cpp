// One run told three ways: the task's messages read by the watch, the event stream that the
// watch's changes write, and the station's reading of that stream. At every line the station
// knows what the watch knew when the line was written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/event_stream.h"
#include "cli/json_value.h"
#include "cli/station_port.h"
#include "library/link/upgrade.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "tasks/notify.h"
#include "tasks/task_watch.h"

namespace {

// One posted message of a recorded run, 100 ms after the one before.
struct Recorded {
    unsigned message;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    const char* text = "";
};

// Six steps whose burn and verify each cover 81920 bytes, the two transfers' 65536 + 16384, with
// the move between those transfers; the WM_TASK_STEP numbers 0 to 5 that the recordings post index
// these steps in order.
TaskPlan UpgradePlan() {
    TaskPlan plan;
    plan.steps = {{TaskStepKind::kAddress, -1, 0, 0},   {TaskStepKind::kTransfer, 0, 0, 65536},
                  {TaskStepKind::kMove, 1, 0x20000, 0}, {TaskStepKind::kTransfer, 2, 0, 16384},
                  {TaskStepKind::kBurn, -1, 0, 81920},  {TaskStepKind::kVerify, -1, 0, 81920}};
    return plan;
}

// What an upgrade posts up to its burn: the plan, the line's second handshake, two transfers
// around a move, then the burn's first reports.
std::vector<Recorded> UpToTheBurn() {
    // The step numbers posted here index UpgradePlan's steps: 1 and 3 are the transfers, each
    // preceded by a WIRE message and followed by progress from 0 to 100, and step 4 is the burn,
    // entered just before WM_BURN_BEGIN.
    return {
        {WM_TASK_PLAN},
        {WM_TASK_STATUS, 0, 0, "Sync to serial port..\r\n"},
        {WM_TASK_HANDSHAKE, 0},
        {WM_TASK_STATUS, 0, 0, "Please power on your STB.\r\n"},
        {WM_TASK_HANDSHAKE, 1},
        {WM_TASK_LOG, 2, 1, "Boot loader RDX01BL_100203\r\n"},
        {WM_TASK_STEP, 0},
        {WM_TASK_STEP, 1},
        {WM_TASK_STATUS, 0, 0, "Download Chunk:boot\r\n"},
        {WM_TASK_WIRE, 40000},
        {WM_TASK_PROGRESS, 0},
        {WM_TASK_PROGRESS, 30},
        {WM_TASK_PROGRESS, 75},
        {WM_TASK_PROGRESS, 100},
        {WM_TASK_STEP, 2},
        {WM_TASK_STEP, 3},
        {WM_TASK_STATUS, 0, 0, "Download Chunk:maincodeR1\r\n"},
        {WM_TASK_WIRE, 12000},
        {WM_TASK_PROGRESS, 0},
        {WM_TASK_PROGRESS, 100},
        {WM_TASK_STEP, 4},
        {WM_TASK_PROGRESS, 0},
        {WM_TASK_STATUS, 0, 0, "Burn Flash, DO NOT power off!\r\n"},
        {WM_BURN_BEGIN},
        {WM_TASK_PROGRESS, 40},
    };
}

struct Story {
    const char* name;
    std::vector<Recorded> messages;
    int result;  // the context's status code when the final message comes
    // Whether the watch still says it is burning once the final message is taken; both stories end
    // after the burn has begun.
    bool burnsAtTheEnd;
};

std::vector<Story> Stories() {
    // Each story begins with the same run up to the burn and differs only in how it ends.
    std::vector<Recorded> written = UpToTheBurn();
    written.insert(written.end(), {{WM_TASK_PROGRESS, 100},
                                   {WM_TASK_STEP, 5},
                                   {WM_TASK_STATUS, 0, 0, "Verify flash\r\n"},
                                   {WM_TASK_PROGRESS, 0},
                                   {WM_TASK_PROGRESS, 60},
                                   // The last percentage was dropped: the end makes it whole.
                                   {WM_UPGRADE_DONE, 0, 0}});
    // The failed run ends with the burn's error log and a done message whose wParam is 1; its code
    // reaches the watch as WatchedMessage::result, taken from Story::result.
    std::vector<Recorded> failed = UpToTheBurn();
    failed.insert(failed.end(), {{WM_TASK_LOG, 0, 0, "Burn error!\r\n"}, {WM_UPGRADE_DONE, 1, 0}});
    return {{"written and verified", written, 0, true},
            {"burn failed", failed, UPG_ERR_BURN, true}};
}

// A line that does not parse fails the test, and the default value returned lets the run go on so
// that later checks still report.
JsonValue Parsed(const std::string& line) {
    JsonValue v;
    std::string error;
    EXPECT_TRUE(ParseJson(line, &v, &error)) << error << ": " << line;
    return v;
}

// The lines of `path` from line `from` on.
std::vector<std::string> LinesFrom(const std::string& path, size_t from) {
    // Every line must end in '\n'; a last line without one is reported and dropped rather than
    // read half-written.
    std::string text;
    EXPECT_TRUE(PlatformReadFile(path, &text));
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a line without its end: " << text.substr(at);
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // From at or past the end gives no lines, so passing the count read so far returns only what
    // was written since.
    return from < lines.size() ? std::vector<std::string>(lines.begin() + from, lines.end())
                               : std::vector<std::string>();
}

// Compares what the station rebuilt from the lines with what the watch held; stepKind is compared
// only once a step has begun, since before that the watch's kind belongs to no step.
void ExpectSameState(const TaskWatchView& read, const TaskWatchView& watched,
                     const std::string& line) {
    EXPECT_EQ(read.handshake, watched.handshake) << line;
    EXPECT_EQ(read.step, watched.step) << line;
    if (watched.step >= 0) {
        EXPECT_EQ(read.stepKind, watched.stepKind) << line;
    }
    EXPECT_EQ(read.burnReached, watched.burnReached) << line;
    EXPECT_EQ(read.stepPercent, watched.stepPercent) << line;
    EXPECT_NEAR(read.fraction, watched.fraction, 0.0005) << line;  // written with 3 decimals
    EXPECT_EQ(read.result, watched.result) << line;
}

TEST(RunStory, TheStationReadsWhatTheWatchHeldAtEveryLine) {
    PlatformPrivateDir dir;
    ASSERT_TRUE(dir.Create("run-story"));
    const TaskPlan plan = UpgradePlan();
    ChunkTable table{};
    table.count = 3;
    for (const Story& story : Stories()) {
        SCOPED_TRACE(story.name);
        const std::string path = dir.File("events.jsonl");
        EventStream stream;
        std::string error;
        ASSERT_TRUE(stream.Open(path, "upgrade", &error)) << error;
        TaskWatch watch;
        watch.Begin();
        StationPort port;
        size_t lines = LinesFrom(path, 0).size();  // the format line
        // Each message is taken 100 ms after the one before, and the same clock is handed to both
        // the watch and the port.
        uint64_t nowMs = 0;
        size_t burnLines = 0;
        for (const Recorded& recorded : story.messages) {
            nowMs += 100;
            WatchedMessage message{recorded.message, recorded.wParam, recorded.lParam,
                                   recorded.text};
            message.plan = &plan;
            message.lineRate = 11000;
            message.result = story.result;
            // Take returns what changed; Follow writes lines for those changes alone, so a message
            // that changes nothing writes no line and the inner loop below runs no times.
            const unsigned changes = watch.Take(message, nowMs);
            stream.Follow(watch, changes, "upgrade", "/dev/ttyUSB0", table);
            // Log lines come from the log message itself, not from a change of the watch: a
            // nonzero lParam means wParam is the level, otherwise kTaskLogLevel is used, so the
            // boot loader line logs at 2 and the burn error at kTaskLogLevel.
            if (recorded.message == WM_TASK_LOG) {
                stream.Log(recorded.lParam != 0 ? static_cast<int>(recorded.wParam) : kTaskLogLevel,
                           recorded.text);
            }
            TaskWatchView watched = watch.View();
            // The stream's last line tells the result; what the end writes before it does not.
            watched.result = -1;
            // Each new line is checked on its own, so the station must agree with the watch after
            // every line, not only after a message's last one.
            for (const std::string& line : LinesFrom(path, lines)) {
                port.Take(Parsed(line), nowMs);
                ExpectSameState(port.Watch(), watched, line);
                // Counts the lines read while the port was in its burning phase; the check after
                // the run needs at least one.
                burnLines += port.Phase() == PortPhase::kBurning ? 1 : 0;
                ++lines;
            }
        }
        EXPECT_GT(lines, 20u) << "a line for each message of the watch's";
        EXPECT_TRUE(watch.Ended());
        EXPECT_EQ(watch.Burning(), story.burnsAtTheEnd);
        EXPECT_GT(burnLines, 0u) << "the station saw the burn";

        EventResult result;
        result.command = "upgrade";
        // The exit status and outcome the command would report: 0 and verified for the good story,
        // 1 and failed for the other.
        result.exitStatus = story.result == 0 ? 0 : 1;
        result.outcome = story.result == 0 ? "verified" : "failed";
        result.taskRan = true;
        result.task = "upgrade";
        result.code = watch.Result();
        // The advice and the plan are handed over by pointer into the watch, so the result line is
        // written while the watch still lives, before Close.
        result.advice = &watch.Advise(plan.operation, watch.Result(), false, table);
        result.plan = &watch.Progress();
        stream.Result(result);
        stream.Close();
        // The result adds exactly one line, and that line alone tells the result the station must
        // read.
        const std::vector<std::string> last = LinesFrom(path, lines);
        ASSERT_EQ(last.size(), 1u);
        port.Take(Parsed(last[0]), nowMs);
        // Here the watch's own view is compared, its result included, since this is the line that
        // tells it.
        ExpectSameState(port.Watch(), watch.View(), last[0]);
        EXPECT_EQ(port.Watch().result, story.result);
        if (story.result == 0) {
            // The good story's last progress was 60%; the end brings the fraction to 1.0 and the
            // step to 100.
            EXPECT_DOUBLE_EQ(port.Watch().fraction, 1.0) << "a run that succeeded ends whole";
            EXPECT_EQ(port.Watch().stepPercent, 100);
        }
    }
}

}  // namespace
