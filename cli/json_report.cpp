#include "cli/json_report.h"

#include <cstdio>
#include <cstring>

#include "cli/json_writer.h"
#include "platform/edition.h"
#include "tasks/select_rules.h"

namespace {

const char* KindName(TaskStepKind kind) {
    switch (kind) {
        case TaskStepKind::kAddress:
            return "address";
        case TaskStepKind::kTransfer:
            return "transfer";
        case TaskStepKind::kMove:
            return "move";
        case TaskStepKind::kBurn:
            return "burn";
        case TaskStepKind::kDump:
            return "dump";
        case TaskStepKind::kVerify:
            return "verify";
    }
    return "unknown";
}

std::string ResultText(int code) {
    char buffer[256] = {};
    if (UpgGetErrorText(code, buffer) == 0) {
        return {};
    }
    std::string text(buffer, strnlen(buffer, sizeof buffer));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::string Hex32(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(value));
    return buffer;
}

void WriteChunks(JsonWriter& json, const ChunkTable& table) {
    json.Key("chunks").BeginArray();
    for (uint32_t i = 0; i < table.count && i < CHUNK_TABLE_CAPACITY; ++i) {
        const ChunkInfo& c = table.entries[i];
        json.BeginObject()
            .Key("id")
            .String(Hex32(c.id))
            .Key("name")
            .String(ChunkText(c.name))
            .Key("version")
            .String(ChunkText(c.version))
            .Key("length")
            .Number(c.length)
            .Key("next")
            .Number(c.next)
            .Key("crc");
        c.crc == CHUNK_NO_CRC ? json.Null() : json.String(Hex32(c.crc));
        json.Key("masked").Bool(c.masked != 0).EndObject();
    }
    json.EndArray();
}

// Edition 2.0.1 tells the STB's firmware family, as "info" and the select page do.
void WriteFamily(JsonWriter& json, const ChunkTable* table) {
    json.Key("firmwareFamily");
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

void WriteSteps(JsonWriter& json, const PlanProgress& plan) {
    json.Key("steps").BeginArray();
    const std::vector<TaskStep>& steps = plan.Plan().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        const TaskStep& step = steps[i];
        const StepRecord& record = plan.Records()[i];
        json.BeginObject()
            .Key("kind")
            .String(KindName(step.kind))
            .Key("chunk")
            .Number(step.chunk)
            .Key("bytes")
            .Number(step.bytes);
        if (step.kind == TaskStepKind::kTransfer) {
            json.Key("wireBytes");
            record.wireKnown ? json.Number(record.wireBytes) : json.Null();
        }
        json.Key("begun").Bool(record.begun).Key("percent").Number(record.percent);
        json.Key("durationMs");
        if (record.begun && record.endedMs >= record.beganMs) {
            json.Number(record.endedMs - record.beganMs);
        } else {
            json.Null();
        }
        json.EndObject();
    }
    json.EndArray();
    const PlanSummary summary = plan.Summary();
    json.Key("summary")
        .BeginObject()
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

void WriteAdvice(JsonWriter& json, const OutcomeAdvice* advice) {
    json.Key("advice");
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

}  // namespace

std::string FormatJsonReport(const JsonReport& report) {
    JsonWriter json;
    json.BeginObject().Key("command");
    report.command != nullptr ? json.String(report.command) : json.Null();
    json.Key("exitStatus").Number(report.exitStatus);
    json.Key("result");
    if (report.taskRan) {
        json.BeginObject()
            .Key("task")
            .String(report.task != nullptr ? report.task : "")
            .Key("code")
            .Number(report.resultCode)
            .Key("text")
            .String(ResultText(report.resultCode))
            .EndObject();
    } else {
        json.Null();
    }
    json.Key("errors").BeginArray();
    for (const std::string& error : report.errors) {
        json.String(error);
    }
    json.EndArray();
    WriteAdvice(json, report.advice);
    const bool connected = report.connected && report.table != nullptr;
    json.Key("protocolVersion");
    if (connected) {
        json.String(std::to_string(report.protocolVersion / 16) + "." +
                    std::to_string(report.protocolVersion % 16));
    } else {
        json.Null();
    }
    json.Key("bootLoaderVersion");
    connected ? json.String(report.bootLoaderVersion) : json.Null();
    json.Key("flashSize");
    connected ? json.Number(report.table->flashSize) : json.Null();
    WriteFamily(json, connected ? report.table : nullptr);
    if (connected) {
        WriteChunks(json, *report.table);
    } else {
        json.Key("chunks").BeginArray().EndArray();
    }
    if (report.plan != nullptr && !report.plan->Plan().steps.empty()) {
        WriteSteps(json, *report.plan);
    } else {
        json.Key("steps").BeginArray().EndArray().Key("summary").Null();
    }
    if (report.ports != nullptr) {
        WritePorts(json, *report.ports);
    }
    json.EndObject();
    return json.Text() + "\n";
}
