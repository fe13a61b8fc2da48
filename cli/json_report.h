// upgrade-cli's --json report: one JSON object on stdout at the end of the run, for scripts.
//
//   command           "info", "ports", "upgrade", "dump", or null when the command line was
//                     not usable
//   exitStatus        the program's exit status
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
//   ports             (ports only) device, byId, port (the COM number, 0 for none), adapter
#pragma once

#include <string>
#include <vector>

#include "library/link/upgrade.h"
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
};

// The report as one line of JSON, followed by a line break.
std::string FormatJsonReport(const JsonReport& report);
