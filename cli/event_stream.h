// upgrade-cli's event stream (--events FILE): one JSON object per line as the run goes, each
// written whole and flushed at once, so that a program reading a pipe (a station driving one
// upgrade-cli per serial port) sees every event as it happens. docs/events.md is the contract:
// every kind, its members, and how the format's version changes.
//
// Every line begins with "event" (its kind) and "t" (seconds since the run began, with
// milliseconds, never decreasing). The first line is kind "format" and names the format and its
// version; the last is kind "result". Texts go through cli/json_writer, so any byte a box or a
// file name holds still makes valid JSON. Written on the main thread only.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/json_writer.h"
#include "library/link/upgrade.h"
#include "platform/clock.h"
#include "tasks/firmware_compare.h"
#include "tasks/outcome_advice.h"
#include "tasks/plan_progress.h"
#include "tasks/task_watch.h"

inline constexpr const char* kEventsFormatName = "upgrade-events";
inline constexpr int kEventsFormatVersion = 1;

// The level of a log line of the task's own (the text of the status code that ended it, the
// read-back's result): above every level of the library's lines, which no WarningLevel hides.
inline constexpr int kTaskLogLevel = 3;

// What the "result" line holds.
struct EventResult {
    const char* command = nullptr;  // null: the command line was not usable
    int exitStatus = 0;
    const char* outcome = nullptr;  // see OutcomeWord in cli/session.cpp
    bool taskRan = false;           // a task ran: task, code and text are known
    const char* task = nullptr;
    int code = 0;
    const OutcomeAdvice* advice = nullptr;
    const PlanProgress* plan = nullptr;  // the upgrade's or dump's, for the summary
};

class EventStream {
  public:
    EventStream() = default;
    ~EventStream() { Close(); }
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // Opens `target` ("-": standard output), starts the clock and writes the "format" line for
    // `command` (null when the command line was not usable). False with *error when the file
    // cannot be written.
    bool Open(const std::string& target, const char* command, std::string* error);
    bool IsOpen() const { return m_open; }
    // Flushes and closes the file (standard output stays open).
    void Close();

    // Writes what one message changed in `watch` (`changes`, TaskWatchChange) of the run of
    // `task` ("connect", "upgrade", "dump") on `device`: the handshake's wait or the STB's
    // answer, the plan, the step that began, a status text, where the run stands; and at the end
    // of a task that succeeded, its progress at the whole, since the last percentages may have
    // been dropped while the window was behind.
    void Follow(const TaskWatch& watch, unsigned changes, const char* task,
                const std::string& device, const ChunkTable& table);
    // The handshake of `task` ("connect", "upgrade", "dump") begins waiting for the STB on
    // `device`, and the STB answered it.
    void Waiting(const char* task, const std::string& device);
    void Answered(const char* task);
    // What the STB reported once connected.
    void Box(int protocolVersion, std::string_view bootLoaderVersion, const ChunkTable& table);
    // The plan that `task` published, and step `index` of it beginning.
    void Plan(const char* task, const TaskPlan& plan, const ChunkTable& table);
    void Step(size_t index, const TaskPlan& plan, const ChunkTable& table);
    // A status text, a log line of `level` (the library's level, or kTaskLogLevel), one of the
    // program's error messages as printed on stderr.
    void Status(std::string_view text);
    void Log(int level, std::string_view text);
    void Error(std::string_view text);
    // Where the run stands over its plan.
    void Progress(const PlanProgress& progress);
    // The STB's chunks set against the firmware file.
    void Comparison(const FirmwareComparison& comparison, const ChunkTable& table);
    // The last line.
    void Result(const EventResult& result);

  private:
    // A new line of `kind`, with its time.
    JsonWriter Begin(const char* kind);
    // Ends the object and writes the line.
    void End(JsonWriter& json);

    bool m_open = false;
    bool m_toStdout = false;
    bool m_failed = false;  // a write failed: the run goes on without the stream
    std::string m_target;
    std::FILE* m_file = nullptr;
    PlatformDeadline m_clock{UINT32_MAX};
    uint32_t m_lastMs = 0;
};
