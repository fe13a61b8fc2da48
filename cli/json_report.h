// upgrade-cli's --json report: one JSON object on stdout at the end of the run, for scripts.
//
//   command           "info", "ports", "upgrade", "dump", "check", or null when the command
//                     line was not usable
//   exitStatus        the program's exit status
//   outcome           what the run came to, in a word (OutcomeWord in cli/session.cpp): "written",
//                     "verified", "current", "dumped", "connected", "listed", "sound"
//                     (line-check), "differs", "failed", "usage", "refused", "cancelled",
//                     "verifyFailed"
//   result            the last task that ran: {"task": "connect", "upgrade" or "dump", "code":
//                     the status code that ended it, "text": its text}, or null when none ran
//                     (a usage error, a refusal before the connect)
//   errors            the messages printed on stderr, in order, without "upgrade-cli: "
//   advice            after an upgrade or dump that did not succeed, what became of the STB and
//                     what to do next: {"case": "cancelled", "failedBeforeBurn", "burnFailed",
//                     "verifyFailed" or "dumpFailed", "lines": the lines printed on stderr};
//                     null otherwise
//   protocolVersion   "3.0" (major.minor), null before a connect
//   bootLoaderVersion the boot loader chunk's version text, null before a connect
//   flashSize         bytes, null before a connect
//   firmwareFamily    edition 2.0.1: the STB's firmware family as "info" tells it: {"compatible":
//                     whether this program writes its firmware, "firmware": the firmware's
//                     name ("VOR 5817B firmware", empty when not compatible), "text": the
//                     family's message}; null before a connect and in edition 2.0.0
//   chunks            the STB's chunk table: id ("0x01FE0100"), name, version, length, next,
//                     crc ("0x9F1454E8", null for a chunk without CRC), masked (true or false)
//   steps             the plan of the upgrade or dump: kind ("address", "transfer", "move",
//                     "burn", "dump", "verify"), chunk (-1 for the whole image or flash),
//                     bytes, wireBytes (transfers, once sent), begun, percent and durationMs
//                     (null when the step did not run)
//   summary           durationMs, dataBytes, wireBytes, burnBytes of the upgrade or dump, or null
//   comparison        (check, upgrade --unless-current) the STB's chunks against the firmware
//                     file: {"current": whether the STB holds it, "chunks": one per chunk the
//                     upgrade writes: flashOffset, match ("same", "differs", "noCrc",
//                     "missing"), differs (of "id", "length", "next", "crc"), box (the STB's
//                     chunk there: index, id, name, version, length, next, crc; null when
//                     missing) and file (the chunk as written: id, name, version, length, next,
//                     crc)}; null when no comparison was made
//   ports             (ports only) device, byId, port (the COM number, 0 for none), adapter
//   lineCheck         (line-check only) the check's figures and verdict (WriteJsonLineCheck in
//                     cli/line_check_command.h)
#pragma once

#include <string>
#include <vector>

#include "cli/event_names.h"  // StepKindName
#include "cli/json_writer.h"
#include "cli/line_check_command.h"
#include "library/link/upgrade.h"
#include "tasks/firmware_compare.h"
#include "tasks/outcome_advice.h"
#include "tasks/plan_progress.h"
#include "tasks/port_list.h"

struct JsonReport {
    const char* command = nullptr;  // null: the command line was not usable
    int exitStatus = 0;
    bool taskRan = false;
    const char* task = nullptr;
    int resultCode = 0;
    std::vector<std::string> errors;
    const OutcomeAdvice* advice = nullptr;  // null or kNone: no advice
    bool connected = false;
    int protocolVersion = 0;
    std::string bootLoaderVersion;
    const ChunkTable* table = nullptr;   // with connected
    const PlanProgress* plan = nullptr;  // the upgrade's or dump's, when one ran
    const std::vector<PortChoice>* ports = nullptr;
    const char* outcome = nullptr;                   // null: written as null
    const FirmwareComparison* comparison = nullptr;  // with connected
    const LineCheckRun* lineCheck = nullptr;         // line-check
};

// The report as one line of JSON, followed by a line break.
std::string FormatJsonReport(const JsonReport& report);

// Parts of the report that the event stream (cli/event_stream.h) writes alike: each writes its
// key and value into the open object.
void WriteJsonChunks(JsonWriter& json, const ChunkTable& table);      // "chunks"
void WriteJsonFamily(JsonWriter& json, const ChunkTable* table);      // "firmwareFamily"
void WriteJsonAdvice(JsonWriter& json, const OutcomeAdvice* advice);  // "advice"
void WriteJsonSummary(JsonWriter& json, const PlanProgress* plan);    // "summary"
void WriteJsonComparison(JsonWriter& json, const FirmwareComparison* comparison,
                         const ChunkTable& table);  // "comparison"
// The comparison's members ("current", "chunks") into the open object.
void WriteJsonComparisonMembers(JsonWriter& json, const FirmwareComparison& comparison,
                                const ChunkTable& table);
// The text of status code `code` without its line break; empty when it has none.
std::string StatusCodeText(int code);
// "0x01FE0100".
std::string JsonHex32(uint32_t value);
