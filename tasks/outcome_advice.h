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
inline constexpr const char* kAdviceRefusedSettings =
    "The adapter refused this baud rate or parity.";
inline constexpr const char* kAdviceOtherParity = "Choose another parity, or another adapter.";
// Where the baud rate and parity are chosen: the settings file in edition 2.0.1, whose wizard
// greys its lists; the lists on the connect page in 2.0.0; the options on the command line.
inline constexpr const char* kAdviceSettingsInFile =
    "Change Baud or Parity in Upgrade.ini, section [Config].";
inline constexpr const char* kAdviceSettingsOnPage =
    "Set them in Bits Rate and Parity on this page.";
inline constexpr const char* kAdviceSettingsOptions = "Set them with --baud and --parity.";
inline constexpr const char* kAdviceNoTable = "The STB answered, but its chunks could not be read.";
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

// Who reads the advice on a connect that failed: where the line settings are chosen differs.
enum class AdviceReader { kWizard, kCommandLine };

// What a failed connect knows of the port it tried: the port's name as the user knows it (its
// device, or "COM<n>"), the line settings, which way its open failed (ComOpenError) and the
// system's words for that failure with what to do (DescribeOpenFailure; empty after a good open).
struct ConnectFacts {
    std::string portName;
    int baud = 0;
    int parity = 0;
    int openError = 0;
    std::string openText;
    // What the line showed while the port was open (the adapter pulled out or stuck, or a
    // counterfeit chip; DescribeLineFault), which names the failure better than its code.
    std::string lineFault;
};
// The facts of the configured port (g_serial) and its last open; call it after the task that
// opened the port has reported.
ConnectFacts CurrentConnectFacts();

// The advice on a connect, or the opening of the line by an upgrade or dump, that ended with
// status `result`: why, in the technician's words, and what to do, one line each, shown after the
// status code's own text. Empty for success and for a cancel, which is no failure.
//   UPG_ERR_CONNECT_PORT  the port did not open: the system's words for the case; for line
//                         settings the adapter refused, what to choose instead and where;
//   UPG_ERR_NO_TARGET     no answer within the handshake: the port, the lead, the settings,
//                         and to switch the STB on while the program waits;
//   any other code        the STB answered but its chunks could not be read.
std::vector<std::string> AdviseOnConnect(int result, const ConnectFacts& facts,
                                         AdviceReader reader);
