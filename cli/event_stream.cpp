/*
 * Writes the run's events as one JSON object per line, to standard output when the target is "-"
 * and otherwise to a file. Open must come first: it starts the run clock and writes the format
 * event, and later methods return early while the stream is not open. Begin starts each event with
 * its kind and a non-decreasing time in seconds, the caller adds the event's members, and End
 * writes and flushes it. Follow turns a task watch's change bits into handshake, plan, step,
 * status and progress events. A failed write stops further output to the file but not the run.
 */
#include "cli/event_stream.h"

#include <cerrno>
#include <cstring>

#include "cli/console_text.h"
#include "cli/json_report.h"
#include "platform/console.h"
#include "platform/edition.h"
#include "platform/files.h"

namespace {

// A task's text without the line breaks at its ends, each CR LF inside as LF.
std::string TrimmedText(std::string_view whole) {
    const std::string_view text = TrimLineBreaks(whole);
    const size_t end = text.size();
    std::string out;
    out.reserve(end);
    for (size_t i = 0; i < end; ++i) {
        // Only the CR of a CR LF pair is dropped; a lone CR is kept.
        if (text[i] == '\r' && i + 1 < end && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    return out;
}

// A step's chunk by its name, or null for the whole image or flash.
void WriteChunkName(JsonWriter& json, int chunk, const ChunkTable& table) {
    json.Key("name");
    // A negative chunk (the whole image or flash), or one past the table's count or capacity,
    // gives null instead of an out-of-range read.
    if (chunk >= 0 && static_cast<uint32_t>(chunk) < table.count && chunk < CHUNK_TABLE_CAPACITY) {
        json.String(ChunkText(table.entries[chunk].name));
    } else {
        json.Null();
    }
}

// A rate or time that is negative while not known: null then.
void WriteKnown(JsonWriter& json, const char* key, double value) {
    json.Key(key);
    // Known values are rounded to the nearest whole number, so 12.6 gives 13 and 12.4 gives 12;
    // any negative value is written as null.
    value < 0 ? json.Null() : json.Number(static_cast<uint64_t>(value + 0.5));
}

}  // namespace

bool EventStream::Open(const std::string& target, const char* command, std::string* error) {
    // A stream already open is closed first, so Open can be called again for a new target.
    Close();
    m_target = target;
    m_toStdout = target == "-";
    if (!m_toStdout) {
        m_file = PlatformOpenFile(target, "wb");
        if (m_file == nullptr) {
            *error = "cannot write the events file " + target + ": " + std::strerror(errno);
            return false;
        }
    }
    m_open = true;
    m_failed = false;
    // The deadline is used only through Spent, whose milliseconds stamp each event.
    m_clock = PlatformDeadline(UINT32_MAX);
    // Reset so that the first event after a reopen is not held at the previous run's time.
    m_lastMs = 0;
    JsonWriter json = Begin(EventKindName(EventKind::kFormat));
    json.Key("format")
        .String(kEventsFormatName)
        .Key("version")
        .Number(kEventsFormatVersion)
        .Key("program")
        .String("upgrade-cli")
        .Key("edition")
        .String(kEditionText)
        .Key("library")
        .String(UpgGetLibraryVersion())
        .Key("command");
    // A missing command is written as null, not as an empty string.
    command != nullptr ? json.String(command) : json.Null();
    End(json);
    return true;
}

void EventStream::Close() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_open = false;
}

JsonWriter EventStream::Begin(const char* kind) {
    // The tick count wraps after 49 days; the times never go back within a run all the same.
    const uint32_t ms = m_clock.Spent();
    // Keeping the larger of this and the last time means a wrapped tick count repeats the last
    // time instead of going back. The stamp is in seconds with three decimals: 12345 ms gives
    // 12.345.
    m_lastMs = ms > m_lastMs ? ms : m_lastMs;
    JsonWriter json;
    json.BeginObject().Key("event").String(kind).Key("t").Fixed(m_lastMs / 1000.0, 3);
    return json;
}

void EventStream::End(JsonWriter& json) {
    json.EndObject();
    // While the stream is closed, or after a failed write, events are still built but dropped
    // here.
    if (!m_open || m_failed) {
        return;
    }
    const std::string line = json.Text() + "\n";
    if (m_toStdout) {
        ConsoleWrite(ConsoleStream::kOut, line);
        return;
    }
    // Each line is flushed at once, so a reader following the file sees every event as it is
    // written.
    if (std::fwrite(line.data(), 1, line.size(), m_file) != line.size() ||
        std::fflush(m_file) != 0) {
        // The run goes on: a lost event stream must never cost a box its upgrade.
        m_failed = true;
        ConsoleWrite(ConsoleStream::kErr, "upgrade-cli: cannot write the events file " + m_target +
                                              ": " + std::strerror(errno) +
                                              "; the run goes on without it\n");
    }
}

void EventStream::Follow(const TaskWatch& watch, unsigned changes, const char* task,
                         const std::string& device, const ChunkTable& table) {
    // Each change bit is tested on its own, so one call can emit several events, in this order:
    // handshake, plan, step, status, progress.
    if ((changes & kWatchHandshake) != 0) {
        // The handshake phase picks the event: waiting also names the device, while answered
        // carries only the task.
        watch.Handshake() == HandshakePhase::kWaiting ? Waiting(task, device) : Answered(task);
    }
    if ((changes & kWatchPlan) != 0) {
        Plan(task, watch.Progress().Plan(), table);
    }
    if ((changes & kWatchStep) != 0) {
        Step(watch.StepIndex(), watch.Progress().Plan(), table);
    }
    if ((changes & kWatchStatus) != 0) {
        Status(watch.Status());
    }
    // A successful end (result 0) forces a last progress event even without a percent change, so
    // the stream ends with the final figures.
    if ((changes & kWatchPercent) != 0 || ((changes & kWatchEnded) != 0 && watch.Result() == 0)) {
        Progress(watch.Progress());
    }
}

void EventStream::Waiting(const char* task, const std::string& device) {
    if (!m_open) {
        return;
    }
    JsonWriter json = Begin(EventKindName(EventKind::kWaiting));
    json.Key("task").String(task != nullptr ? task : "").Key("device").String(device);
    End(json);
}

void EventStream::Answered(const char* task) {
    if (!m_open) {
        return;
    }
    JsonWriter json = Begin(EventKindName(EventKind::kAnswered));
    json.Key("task").String(task != nullptr ? task : "");
    End(json);
}

void EventStream::Box(int protocolVersion, std::string_view bootLoaderVersion,
                      const ChunkTable& table) {
    if (!m_open) {
        return;
    }
    JsonWriter json = Begin(EventKindName(EventKind::kBox));
    // The protocol version is split into its high and low nibble, so 0x21 (33) is written as
    // "2.1".
    json.Key("protocolVersion")
        .String(std::to_string(protocolVersion / 16) + "." + std::to_string(protocolVersion % 16))
        .Key("bootLoaderVersion")
        .String(bootLoaderVersion)
        .Key("flashSize")
        .Number(table.flashSize);
    WriteJsonFamily(json, &table);
    WriteJsonChunks(json, table);
    End(json);
}

void EventStream::Plan(const char* task, const TaskPlan& plan, const ChunkTable& table) {
    if (!m_open) {
        return;
    }
    JsonWriter json = Begin(EventKindName(EventKind::kPlan));
    json.Key("task").String(task != nullptr ? task : "").Key("steps").BeginArray();
    for (const TaskStep& step : plan.steps) {
        json.BeginObject()
            .Key("kind")
            .String(StepKindName(step.kind))
            .Key("chunk")
            .Number(step.chunk);
        WriteChunkName(json, step.chunk, table);
        json.Key("bytes").Number(step.bytes).EndObject();
    }
    json.EndArray();
    End(json);
}

void EventStream::Step(size_t index, const TaskPlan& plan, const ChunkTable& table) {
    // An index outside the plan writes nothing.
    if (!m_open || index >= plan.steps.size()) {
        return;
    }
    const TaskStep& step = plan.steps[index];
    JsonWriter json = Begin(EventKindName(EventKind::kStep));
    json.Key("index")
        .Number(static_cast<uint64_t>(index))
        .Key("kind")
        .String(StepKindName(step.kind))
        .Key("chunk")
        .Number(step.chunk);
    WriteChunkName(json, step.chunk, table);
    End(json);
}

void EventStream::Status(std::string_view text) {
    if (!m_open) {
        return;
    }
    JsonWriter json = Begin(EventKindName(EventKind::kStatus));
    json.Key("text").String(TrimmedText(text));
    End(json);
}

void EventStream::Log(int level, std::string_view text) {
    const std::string trimmed = TrimmedText(text);
    // A log text made only of line breaks writes nothing, unlike Status, which writes even an
    // empty text.
    if (!m_open || trimmed.empty()) {
        return;
    }
    JsonWriter json = Begin(EventKindName(EventKind::kLog));
    json.Key("level").Number(level).Key("text").String(trimmed);
    End(json);
}

void EventStream::Error(std::string_view text) {
    if (!m_open) {
        return;
    }
    JsonWriter json = Begin(EventKindName(EventKind::kError));
    json.Key("text").String(text);
    End(json);
}

void EventStream::Progress(const PlanProgress& progress) {
    const int current = progress.Current();
    // A negative current step means no step is running, so no event is written.
    if (!m_open || current < 0) {
        return;
    }
    bool beforeBurn = false;
    const double left = progress.SecondsLeft(&beforeBurn);
    JsonWriter json = Begin(EventKindName(EventKind::kProgress));
    // stepPercent indexes Records by the current step, which the check above keeps non-negative.
    json.Key("step")
        .Number(current)
        .Key("stepPercent")
        .Number(progress.Records()[static_cast<size_t>(current)].percent)
        .Key("fraction")
        .Fixed(progress.Fraction(), 3);
    WriteKnown(json, "lineRate", progress.WireRate());
    WriteKnown(json, "dataRate", progress.DataRate());
    WriteKnown(json, "secondsLeft", left);
    // leftExcludesBurn is true only when a time is known and SecondsLeft reports it as counted
    // before the burn.
    json.Key("leftExcludesBurn").Bool(left >= 0 && beforeBurn);
    End(json);
}

void EventStream::Comparison(const FirmwareComparison& comparison, const ChunkTable& table) {
    if (!m_open) {
        return;
    }
    JsonWriter json = Begin(EventKindName(EventKind::kComparison));
    WriteJsonComparisonMembers(json, comparison, table);
    End(json);
}

void EventStream::Result(const EventResult& result) {
    if (!m_open) {
        return;
    }
    JsonWriter json = Begin(EventKindName(EventKind::kResult));
    json.Key("command");
    result.command != nullptr ? json.String(result.command) : json.Null();
    json.Key("exitStatus").Number(result.exitStatus).Key("outcome");
    result.outcome != nullptr ? json.String(result.outcome) : json.Null();
    json.Key("task");
    // Without a task run, task, code and text are all null; with one, text is the status code's
    // description.
    result.taskRan ? json.String(result.task != nullptr ? result.task : "") : json.Null();
    json.Key("code");
    result.taskRan ? json.Number(result.code) : json.Null();
    json.Key("text");
    result.taskRan ? json.String(StatusCodeText(result.code)) : json.Null();
    WriteJsonAdvice(json, result.advice);
    WriteJsonSummary(json, result.plan);
    End(json);
}
