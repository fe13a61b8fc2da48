// What became of the STB when an upgrade or dump ended without success, and what the technician
// does next. Both front ends show these lines after the result text: the command line on
// stderr, the wizard as the result box's second paragraph and in its log. The advice follows
// from the data the task hands over (its plan, the step it had reached, the status code that
// ended it), never from the texts it posted.
//
// Texts are plain ASCII sentences, each short enough for a line of the wizard's log.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "library/link/upgrade.h"
#include "tasks/task_plan.h"

enum class OutcomeCase {
    kNone,              // a success: nothing to add
    kCancelled,         // cancelled before the burn: the flash is as it was
    kFailedBeforeBurn,  // an upgrade failed before the burn: the flash is as it was
    kBurnFailed,        // the burn began and did not succeed: the flash is in doubt
    kVerifyFailed,      // the burn reported success; the read-back failed or differs
    kDumpFailed,        // a dump failed: the flash was only read
};

struct OutcomeAdvice {
    OutcomeCase kind = OutcomeCase::kNone;
    std::vector<std::string> lines;  // in the order shown; empty for kNone
};

// The texts, each one line.
inline constexpr const char* kAdviceUpgradeCancelled =
    "Upgrade cancelled: the flash was not burnt.";
inline constexpr const char* kAdviceDumpCancelled = "Dump cancelled.";
inline constexpr const char* kAdviceNothingWritten = "Nothing was written to the flash.";
inline constexpr const char* kAdviceOldFirmware = "The STB keeps its old firmware.";
inline constexpr const char* kAdviceWaitsInBootLoader = "The STB waits in its boot loader.";
inline constexpr const char* kAdviceOnlyRead =
    "The flash was only read: nothing was written to it.";
inline constexpr const char* kAdviceDumpFiles =
    "A file is written only when its dump ends in full.";
inline constexpr const char* kAdviceCheckLine = "Check the lead to the STB and the serial adapter.";
inline constexpr const char* kAdviceStartAgain =
    "Switch the STB off, start again, then switch it on.";
inline constexpr const char* kAdviceBurnFailed = "The burn did not succeed.";
inline constexpr const char* kAdviceMixedFlash =
    "The flash may hold a mix of old and new firmware.";
inline constexpr const char* kAdviceBootLoaderRewritten =
    "The boot loader was rewritten too: it may be damaged.";
inline constexpr const char* kAdviceBootLoaderKept = "The boot loader was not rewritten.";
inline constexpr const char* kAdviceMayStillBurn = "The STB may still be burning.";
inline constexpr const char* kAdviceLeaveOnAWhile =
    "Leave it on a few minutes before you switch it off.";
inline constexpr const char* kAdviceCannotHelp =
    "If the STB does not answer, this program cannot help.";
inline constexpr const char* kAdviceBurnReportedSuccess = "The burn reported success.";
inline constexpr const char* kAdviceVerifyDiffers =
    "The flash read back differs from what was written.";
inline constexpr const char* kAdviceVerifyUnread = "The flash could not be read back to check it.";
inline constexpr const char* kAdviceNotRestarted = "The STB was not restarted.";
inline constexpr const char* kAdviceWriteAgainSwitchedOn =
    "Leave the STB on and write the firmware once more.";
inline constexpr const char* kAdviceFlashMayBeFaulty =
    "If it differs again, the STB's flash may be faulty.";
// The longest a line may be: what the wizard's log shows without scrolling sideways.
inline constexpr size_t kAdviceLineMax = 55;

// The advice for an upgrade or dump that ended with status `result`:
//   plan       the plan the task published (a plan without steps, with the operation, when the
//              task never started);
//   step       the index of the plan step that ran last (the last WM_TASK_STEP), -1 when none
//              began (the port or the handshake failed);
//   cancelled  the run was cancelled (WM_UPGRADE_DONE's lParam), whatever `result` says; a
//              flag that came once the burn had begun changes nothing;
//   table      the chunk table the plan's chunk indexes refer to.
// The burn has begun once the step reached is the burn or the read-back after it.
OutcomeAdvice AdviseOnOutcome(const TaskPlan& plan, int step, int result, bool cancelled,
                              const ChunkTable& table);
