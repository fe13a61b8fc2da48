#include "tasks/outcome_advice.h"

#include "platform/edition.h"
#include "tasks/port_words.h"
#include "tasks/upgrade_context.h"

namespace {

const TaskStep* StepAt(const TaskPlan& plan, int step) {
    if (step < 0 || static_cast<size_t>(step) >= plan.steps.size()) {
        return nullptr;
    }
    return &plan.steps[static_cast<size_t>(step)];
}

// The boot loader lives at the start of the flash: a whole image sent from address 0 covers
// it, as does a transfer of chunk 0 or of a chunk of the boot loader's kind.
bool PlanRewritesBootLoader(const TaskPlan& plan, const ChunkTable& table) {
    bool fromStart = false;
    for (const TaskStep& step : plan.steps) {
        if (step.kind == TaskStepKind::kAddress) {
            fromStart = step.value == 0;
        }
        if (step.kind != TaskStepKind::kTransfer) {
            continue;
        }
        if (step.chunk < 0) {
            if (fromStart) {
                return true;
            }
        } else if (step.chunk == 0 ||
                   (static_cast<uint32_t>(step.chunk) < table.count &&
                    static_cast<uint32_t>(step.chunk) < CHUNK_TABLE_CAPACITY &&
                    GetChunkKind(table.entries[step.chunk].id) == CHUNK_KIND_BOOT_LOADER)) {
            return true;
        }
    }
    return false;
}

// Before the burn the flash is as it was. Once a step has begun, the STB answered and sits in
// its boot loader, since nothing but a burn is followed by a reboot.
std::vector<std::string> BeforeBurn(const TaskPlan& plan, int step, int result, bool cancelled) {
    const bool dump = plan.operation == TaskOperation::kDump;
    std::vector<std::string> lines;
    if (cancelled) {
        lines.push_back(dump ? kAdviceDumpCancelled : kAdviceUpgradeCancelled);
    }
    if (dump) {
        lines.push_back(kAdviceOnlyRead);
        lines.push_back(kAdviceDumpFiles);
    } else {
        if (!cancelled) {
            lines.push_back(kAdviceNothingWritten);
        }
        lines.push_back(kAdviceOldFirmware);
    }
    if (StepAt(plan, step) != nullptr) {
        lines.push_back(kAdviceWaitsInBootLoader);
    }
    if (!cancelled && UpgIsLineFailure(result)) {
        lines.push_back(kAdviceCheckLine);
    }
    lines.push_back(kAdviceStartAgain);
    return lines;
}

// The boot loader reports how its burn ended; a line that failed meanwhile leaves that unknown,
// and the STB may be burning still.
std::vector<std::string> BurnFailed(const TaskPlan& plan, int result, const ChunkTable& table) {
    std::vector<std::string> lines = {kAdviceBurnFailed, kAdviceMixedFlash};
    lines.push_back(PlanRewritesBootLoader(plan, table) ? kAdviceBootLoaderRewritten
                                                        : kAdviceBootLoaderKept);
    if (UpgIsLineFailure(result)) {
        lines.push_back(kAdviceCheckLine);
        lines.push_back(kAdviceMayStillBurn);
        lines.push_back(kAdviceLeaveOnAWhile);
    }
    lines.push_back(kAdviceStartAgain);
    lines.push_back(kAdviceCannotHelp);
    return lines;
}

// The read-back ends without the reboot, so the STB still runs its boot loader and can be
// written again before a flash in doubt is ever started.
std::vector<std::string> VerifyFailed(int result) {
    const bool differs = result == UPG_ERR_VERIFY;
    std::vector<std::string> lines = {kAdviceBurnReportedSuccess,
                                      differs ? kAdviceVerifyDiffers : kAdviceVerifyUnread,
                                      kAdviceNotRestarted, kAdviceWaitsInBootLoader};
    if (UpgIsLineFailure(result)) {
        lines.push_back(kAdviceCheckLine);
    }
    lines.push_back(kAdviceWriteAgainSwitchedOn);
    if (differs) {
        lines.push_back(kAdviceFlashMayBeFaulty);
    }
    return lines;
}

}  // namespace

OutcomeAdvice AdviseOnOutcome(const TaskPlan& plan, int step, int result, bool cancelled,
                              const ChunkTable& table) {
    OutcomeAdvice advice;
    const TaskStep* reached = StepAt(plan, step);
    const TaskStepKind kind = reached != nullptr ? reached->kind : TaskStepKind::kAddress;
    // Nothing cancels a burn, whatever the flag says; before it, a cancelled run never counts
    // as a success.
    if (plan.operation == TaskOperation::kUpgrade &&
        (kind == TaskStepKind::kBurn || kind == TaskStepKind::kVerify)) {
        cancelled = false;
    }
    if (result == 0 && !cancelled) {
        return advice;
    }
    if (plan.operation == TaskOperation::kUpgrade && kind == TaskStepKind::kBurn) {
        advice.kind = OutcomeCase::kBurnFailed;
        advice.lines = BurnFailed(plan, result, table);
    } else if (plan.operation == TaskOperation::kUpgrade && kind == TaskStepKind::kVerify) {
        advice.kind = OutcomeCase::kVerifyFailed;
        advice.lines = VerifyFailed(result);
    } else {
        advice.kind = cancelled                                ? OutcomeCase::kCancelled
                      : plan.operation == TaskOperation::kDump ? OutcomeCase::kDumpFailed
                                                               : OutcomeCase::kFailedBeforeBurn;
        advice.lines = BeforeBurn(plan, step, result, cancelled);
    }
    return advice;
}

ConnectFacts CurrentConnectFacts() {
    ConnectFacts facts;
    const std::string device = ComDeviceName(g_serial.port);
    facts.portName = device.empty() ? "COM" + std::to_string(g_serial.port) : device;
    facts.baud = g_serial.baud;
    facts.parity = g_serial.parity;
    facts.openError = ComLastOpenError();
    facts.openText = DescribeOpenFailure(g_serial.port, g_serial.baud, g_serial.parity);
    facts.lineFault = DescribeLineFault(g_serial.port);
    return facts;
}

std::vector<std::string> AdviseOnConnect(int result, const ConnectFacts& facts,
                                         AdviceReader reader) {
    std::vector<std::string> lines;
    if (result == UPG_OK || result == UPG_ERR_CANCELLED || result == UPG_ERR_CANCELLED_2) {
        return lines;
    }
    if (!facts.lineFault.empty()) {
        lines.push_back(facts.lineFault);  // it says what happened and what to do
        return lines;
    }
    if (result == UPG_ERR_CONNECT_PORT || result == UPG_ERR_OPEN_PORT) {
        // The system's words name the case and, but for refused settings, what to do; switching
        // the STB off and on cannot help with a port that does not open.
        lines.push_back(!facts.openText.empty() ? facts.openText
                                                : facts.portName + " could not be opened.");
        if (facts.openError == COM_OPEN_SETTINGS) {
            lines.push_back(kAdviceRefusedSettings);
            lines.push_back(kAdviceOtherParity);
            if (reader == AdviceReader::kCommandLine) {
                lines.push_back(kAdviceSettingsOptions);
            } else {
                lines.push_back(kEdition201 ? kAdviceSettingsInFile : kAdviceSettingsOnPage);
            }
        }
        return lines;
    }
    if (result == UPG_ERR_NO_TARGET) {
        lines.push_back("No answer from the STB on " + facts.portName + " within the handshake.");
        lines.push_back(kAdviceCheckLine);
        lines.push_back("Check the line settings: " + std::to_string(facts.baud) +
                        " baud, parity " + ParityName(facts.parity) + ".");
        lines.push_back(kAdviceStartAgain);
        return lines;
    }
    lines.push_back(kAdviceNoTable);
    if (UpgIsLineFailure(result)) {
        lines.push_back(kAdviceCheckLine);
    }
    lines.push_back(kAdviceStartAgain);
    return lines;
}
