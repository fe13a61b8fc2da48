/*
 * Builds the --json report as one JSON object through JsonWriter, and supplies the pieces (chunks,
 * firmware family, advice, summary, comparison) that the event stream also writes.
 * FormatJsonReport writes the members in a fixed order. Each helper writes its own key and then
 * its value, so the caller must already have an object open. Members that need a connection become
 * null, or an empty array for chunks, unless the report is marked connected and also has a table.
 * Steps and summary need a plan with at least one step, while ports and lineCheck appear only when
 * given.
 */
#include "cli/json_report.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "cli/json_writer.h"
#include "platform/edition.h"
#include "tasks/select_rules.h"

// A zero return from UpgGetErrorText is taken as no text for the code. The zeroed buffer and
// strnlen keep the copy within the 256 bytes even when the text fills them without a terminator.
std::string StatusCodeText(int code) {
    char buffer[256] = {};
    if (UpgGetErrorText(code, buffer) == 0) {
        return {};
    }
    std::string text(buffer, strnlen(buffer, sizeof buffer));
    // Every trailing CR and LF is stripped, so "text\r\n" becomes "text".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Eight zero-padded upper-case hex digits after 0x, so 256 becomes "0x00000100". That is 10
// characters plus the terminator, which fits in 16 bytes.
std::string JsonHex32(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(value));
    return buffer;
}

void WriteJsonChunks(JsonWriter& json, const ChunkTable& table) {
    json.Key("chunks").BeginArray();
    // The loop stops at the smaller of count and CHUNK_TABLE_CAPACITY, so a count larger than the
    // array never reads past entries.
    for (uint32_t i = 0; i < table.count && i < CHUNK_TABLE_CAPACITY; ++i) {
        const ChunkInfo& c = table.entries[i];
        json.BeginObject()
            .Key("id")
            .String(JsonHex32(c.id))
            .Key("name")
            .String(ChunkText(c.name))
            .Key("version")
            .String(ChunkText(c.version))
            .Key("length")
            .Number(c.length)
            .Key("next")
            .Number(c.next)
            .Key("crc");
        // A crc equal to CHUNK_NO_CRC is written as null instead of a hex string. masked is
        // written as true for any nonzero value.
        c.crc == CHUNK_NO_CRC ? json.Null() : json.String(JsonHex32(c.crc));
        json.Key("masked").Bool(c.masked != 0).EndObject();
    }
    json.EndArray();
}

namespace {

// One chunk's numbers and texts, as the table shows it or as it would be written.
void WriteChunkFields(JsonWriter& json, uint32_t id, std::string_view name,
                      std::string_view version, uint32_t length, uint32_t next, uint32_t crc) {
    // Writes the same members as WriteJsonChunks except masked, into an object the caller opens
    // and closes, so box and file entries line up with the chunk table's entries.
    json.Key("id")
        .String(JsonHex32(id))
        .Key("name")
        .String(name)
        .Key("version")
        .String(version)
        .Key("length")
        .Number(length)
        .Key("next")
        .Number(next)
        .Key("crc");
    crc == CHUNK_NO_CRC ? json.Null() : json.String(JsonHex32(crc));
}

}  // namespace

void WriteJsonComparison(JsonWriter& json, const FirmwareComparison* comparison,
                         const ChunkTable& table) {
    json.Key("comparison");
    // With no comparison the key still appears, as null. The table is only needed to resolve each
    // chunk's boxIndex.
    if (comparison == nullptr) {
        json.Null();
        return;
    }
    json.BeginObject();
    WriteJsonComparisonMembers(json, *comparison, table);
    json.EndObject();
}

void WriteJsonComparisonMembers(JsonWriter& json, const FirmwareComparison& comparison,
                                const ChunkTable& table) {
    json.Key("current").Bool(comparison.current).Key("chunks").BeginArray();
    for (const ChunkComparison& c : comparison.chunks) {
        const WrittenChunk& w = c.written;
        json.BeginObject()
            .Key("flashOffset")
            .Number(w.flashOffset)
            .Key("match")
            .String(ChunkMatchName(c.match))
            .Key("differs")
            .BeginArray();
        // The four flags become the "differs" array in this fixed order, listing only those that
        // are set. For example, lengthDiffers and crcDiffers give ["length","crc"], and no flag
        // gives [].
        const std::pair<bool, const char*> fields[] = {{c.idDiffers, "id"},
                                                       {c.lengthDiffers, "length"},
                                                       {c.nextDiffers, "next"},
                                                       {c.crcDiffers, "crc"}};
        for (const auto& [differs, field] : fields) {
            if (differs) {
                json.String(field);
            }
        }
        json.EndArray().Key("box");
        // A negative boxIndex, or one at or beyond table.count, writes "box": null, which is how a
        // missing chunk shows.
        if (c.boxIndex >= 0 && static_cast<uint32_t>(c.boxIndex) < table.count) {
            const ChunkInfo& b = table.entries[c.boxIndex];
            json.BeginObject().Key("index").Number(c.boxIndex);
            WriteChunkFields(json, b.id, ChunkText(b.name), ChunkText(b.version), b.length, b.next,
                             b.crc);
            json.EndObject();
        } else {
            json.Null();
        }
        json.Key("file").BeginObject();
        WriteChunkFields(json, w.id, ChunkText(w.name), ChunkText(w.version), w.length, w.next,
                         w.crc);
        json.EndObject().EndObject();
    }
    json.EndArray();
}

// Edition 2.0.1 tells the STB's firmware family, as "info" and the select page do.
void WriteJsonFamily(JsonWriter& json, const ChunkTable* table) {
    json.Key("firmwareFamily");
    // The key is always written, and is null when the kEdition201 flag is off or no table is
    // given.
    if (!kEdition201 || table == nullptr) {
        json.Null();
        return;
    }
    const FirmwareFamily family = DetectFirmwareFamily(*table);
    json.BeginObject()
        .Key("compatible")
        .Bool(family.compatible)
        .Key("firmware")
        .String(family.rowText)
        .Key("text")
        .String(family.message)
        .EndObject();
}

namespace {

void WriteSteps(JsonWriter& json, const PlanProgress& plan) {
    json.Key("steps").BeginArray();
    // Records() is indexed alongside steps, so it must hold a record for every step of the plan.
    const std::vector<TaskStep>& steps = plan.Plan().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        const TaskStep& step = steps[i];
        const StepRecord& record = plan.Records()[i];
        json.BeginObject()
            .Key("kind")
            .String(StepKindName(step.kind))
            .Key("chunk")
            .Number(step.chunk)
            .Key("bytes")
            .Number(step.bytes);
        // Only transfer steps carry "wireBytes", and it stays null until the record marks it
        // known.
        if (step.kind == TaskStepKind::kTransfer) {
            json.Key("wireBytes");
            record.wireKnown ? json.Number(record.wireBytes) : json.Null();
        }
        json.Key("begun").Bool(record.begun).Key("percent").Number(record.percent);
        json.Key("durationMs");
        // A step that never began, or whose end time is before its begin time, gets null. Began
        // 1200 and ended 3450 gives 2250.
        if (record.begun && record.endedMs >= record.beganMs) {
            json.Number(record.endedMs - record.beganMs);
        } else {
            json.Null();
        }
        json.EndObject();
    }
    json.EndArray();
    // The summary follows the steps, so both keys appear whenever the plan has steps.
    WriteJsonSummary(json, &plan);
}

}  // namespace

void WriteJsonSummary(JsonWriter& json, const PlanProgress* plan) {
    json.Key("summary");
    // This is the same test FormatJsonReport uses to choose WriteSteps, so an empty plan gives
    // "summary": null either way.
    if (plan == nullptr || plan->Plan().steps.empty()) {
        json.Null();
        return;
    }
    const PlanSummary summary = plan->Summary();
    json.BeginObject()
        .Key("durationMs")
        .Number(summary.durationMs)
        .Key("dataBytes")
        .Number(summary.dataBytes)
        .Key("wireBytes")
        .Number(summary.wireBytes)
        .Key("burnBytes")
        .Number(summary.burnBytes)
        .EndObject();
}

namespace {

void WritePorts(JsonWriter& json, const std::vector<PortChoice>& ports) {
    json.Key("ports").BeginArray();
    for (const PortChoice& p : ports) {
        json.BeginObject()
            .Key("device")
            .String(p.info.device)
            .Key("byId")
            .String(p.info.byId)
            .Key("port")
            .Number(p.port)
            .Key("adapter")
            .String(DescribeAdapter(p.info))
            .EndObject();
    }
    json.EndArray();
}

// kNone, and any value outside the listed cases, fall through to "none".
const char* AdviceCaseName(OutcomeCase kind) {
    switch (kind) {
        case OutcomeCase::kCancelled:
            return "cancelled";
        case OutcomeCase::kFailedBeforeBurn:
            return "failedBeforeBurn";
        case OutcomeCase::kBurnFailed:
            return "burnFailed";
        case OutcomeCase::kVerifyFailed:
            return "verifyFailed";
        case OutcomeCase::kDumpFailed:
            return "dumpFailed";
        case OutcomeCase::kNone:
            break;
    }
    return "none";
}

}  // namespace

void WriteJsonAdvice(JsonWriter& json, const OutcomeAdvice* advice) {
    json.Key("advice");
    // A kNone advice is treated like no advice. Otherwise the lines are written in their stored
    // order.
    if (advice == nullptr || advice->kind == OutcomeCase::kNone) {
        json.Null();
        return;
    }
    json.BeginObject().Key("case").String(AdviceCaseName(advice->kind)).Key("lines").BeginArray();
    for (const std::string& line : advice->lines) {
        json.String(line);
    }
    json.EndArray().EndObject();
}

std::string FormatJsonReport(const JsonReport& report) {
    JsonWriter json;
    json.BeginObject().Key("command");
    // Null command and outcome pointers are written as JSON null rather than as empty strings.
    report.command != nullptr ? json.String(report.command) : json.Null();
    json.Key("exitStatus").Number(report.exitStatus);
    json.Key("outcome");
    report.outcome != nullptr ? json.String(report.outcome) : json.Null();
    json.Key("result");
    // The result object appears only when a task ran. A null task name is written as an empty
    // string, and text may be empty when the code has no text.
    if (report.taskRan) {
        json.BeginObject()
            .Key("task")
            .String(report.task != nullptr ? report.task : "")
            .Key("code")
            .Number(report.resultCode)
            .Key("text")
            .String(StatusCodeText(report.resultCode))
            .EndObject();
    } else {
        json.Null();
    }
    json.Key("errors").BeginArray();
    for (const std::string& error : report.errors) {
        json.String(error);
    }
    json.EndArray();
    WriteJsonAdvice(json, report.advice);
    // A set connected flag with a null table counts as not connected, so report.table is only
    // dereferenced when it exists.
    const bool connected = report.connected && report.table != nullptr;
    json.Key("protocolVersion");
    if (connected) {
        // The version byte is split into its high and low four bits, so 48 (0x30) gives "3.0" and
        // 49 gives "3.1".
        json.String(std::to_string(report.protocolVersion / 16) + "." +
                    std::to_string(report.protocolVersion % 16));
    } else {
        json.Null();
    }
    json.Key("bootLoaderVersion");
    connected ? json.String(report.bootLoaderVersion) : json.Null();
    json.Key("flashSize");
    connected ? json.Number(report.table->flashSize) : json.Null();
    WriteJsonFamily(json, connected ? report.table : nullptr);
    if (connected) {
        WriteJsonChunks(json, *report.table);
    } else {
        // chunks is never null: before a connect it is an empty array.
        json.Key("chunks").BeginArray().EndArray();
    }
    if (report.plan != nullptr && !report.plan->Plan().steps.empty()) {
        WriteSteps(json, *report.plan);
    } else {
        // The same two keys WriteSteps would write, in the same order, so the report's shape does
        // not depend on whether a plan ran.
        json.Key("steps").BeginArray().EndArray().Key("summary").Null();
    }
    if (connected) {
        WriteJsonComparison(json, report.comparison, *report.table);
    } else {
        json.Key("comparison").Null();
    }
    // Unlike the members above, ports and lineCheck are left out entirely when absent rather than
    // written as null.
    if (report.ports != nullptr) {
        WritePorts(json, *report.ports);
    }
    if (report.lineCheck != nullptr) {
        WriteJsonLineCheck(json, *report.lineCheck);
    }
    json.EndObject();
    // The line break ends the single-line report.
    return json.Text() + "\n";
}
