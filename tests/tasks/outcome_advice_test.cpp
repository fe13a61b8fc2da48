// What the front ends tell the technician after a run, worked out from the plan, the step the
// task had reached and its status code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tasks/outcome_advice.h"

#include "platform/edition.h"

namespace {

using K = TaskStepKind;
using Lines = std::vector<std::string>;

// Builds the one table every advice case is judged with: a flash of 0x100000 bytes and three
// entries, with the boot loader first. The value initialisation leaves every field not set here at
// zero, such as the last entry's next.
ChunkTable Table() {
    ChunkTable t{};
    t.flashSize = 0x100000;
    t.count = 3;
    t.entries[0].id = CHUNK_ID_BOOTLOADER;
    t.entries[0].next = 0x10000;
    t.entries[1].id = 0x01FE0100;
    t.entries[1].next = 0xC0000;
    t.entries[2].id = 0x02FD0100;
    return t;
}

// Chunk by chunk: address, the boot loader moved or sent, the main code sent, the logo moved,
// the burn, and the read-back when asked for.
TaskPlan ChunkPlan(bool bootLoader, bool verify = false) {
    // Each step gives its kind, the chunk it concerns (-1 when it concerns none), then two values.
    // The burn's 0xD0000 is 0x10000 plus 0xC0000, the boot loader's value plus the main code's,
    // whether the boot loader is sent or moved.
    TaskPlan plan;
    plan.steps = {
        {K::kAddress, -1, 0, 0},
        bootLoader ? TaskStep{K::kTransfer, 0, 0, 0x10000} : TaskStep{K::kMove, 0, 0x10000, 0},
        {K::kTransfer, 1, 0, 0xC0000},
        {K::kMove, 2, 0, 0},
        {K::kBurn, -1, 0, 0xD0000}};
    // The read-back is appended last, so it exists as index 5 only in plans built with verify set,
    // and kVerifyStep is used with those alone.
    if (verify) {
        plan.steps.push_back({K::kVerify, -1, 0, 0xD0000});
    }
    return plan;
}

// A whole image from `address` on (0: with the boot loader).
TaskPlan ImagePlan(uint32_t address) {
    // Three steps, so the burn is index 2, the step the image cases report. An address of 0 makes
    // the advice say the boot loader was rewritten, and 0x10000 that it was kept.
    TaskPlan plan;
    plan.steps = {
        {K::kAddress, -1, address, 0}, {K::kTransfer, -1, 0, 0xF0000}, {K::kBurn, -1, 0, 0xF0000}};
    return plan;
}

TaskPlan DumpPlan() {
    TaskPlan plan;
    // The operation makes the advice that of a dump, which starts from kAdviceOnlyRead. ChunkPlan
    // and ImagePlan leave the operation as constructed.
    plan.operation = TaskOperation::kDump;
    // Two dumps, of chunks 1 and 2, at indices 0 and 1. Their values sum to 0x10080 + 0xBFF80 =
    // 0xD0000 and 0xD0080 + 0x1FF80 = 0xF0000.
    plan.steps = {{K::kDump, 1, 0x10080, 0xBFF80}, {K::kDump, 2, 0xD0080, 0x1FF80}};
    return plan;
}

// Indices into ChunkPlan's steps: 0 the address, 1 the boot loader, 2 the main code, 3 the logo, 4
// the burn and, with verify, 5 the read-back. A step of -1 is the handshake, before any step
// began.
constexpr int kBurnStep = 4;
constexpr int kVerifyStep = 5;

TEST(OutcomeAdvice, FollowsThePlanStepAndCode) {
    const struct {
        const char* name;
        TaskPlan plan;
        // The index of the step the task had reached. At -1 the advice leaves out
        // kAdviceWaitsInBootLoader, which every case with a begun step before the burn includes,
        // as does every dump.
        int step;
        int result;
        // Before the burn, the cancel flag gives kCancelled even with a result of 0, as in the
        // case at step 3. At the burn, a result of 0 still counts as success and a failure code as
        // a failed burn, so in these cases the flag does not turn a burn into a cancel.
        bool cancelled;
        // kVerifyFailed splits on the code. UPG_ERR_VERIFY gives kAdviceVerifyDiffers and
        // kAdviceFlashMayBeFaulty, while a read-back that could not finish gives
        // kAdviceVerifyUnread.
        OutcomeCase kind;
        // Compared in order. In these cases kAdviceCheckLine is added just for codes
        // UpgIsLineFailure accepts. A burn lost to such a code also gets kAdviceMayStillBurn and
        // kAdviceLeaveOnAWhile, while a failure the STB reports, such as UPG_ERR_BURN, does not.
        Lines lines;
    } cases[] = {
        {"success", ChunkPlan(false), kBurnStep, 0, false, OutcomeCase::kNone, {}},
        {"dump success", DumpPlan(), 1, 0, false, OutcomeCase::kNone, {}},
        {"cancel during a transfer",
         ChunkPlan(false),
         2,
         UPG_ERR_CANCELLED,
         true,
         OutcomeCase::kCancelled,
         {kAdviceUpgradeCancelled, kAdviceOldFirmware, kAdviceWaitsInBootLoader,
          kAdviceStartAgain}},
        {"cancel during the handshake",
         ChunkPlan(false),
         -1,
         UPG_ERR_CANCELLED,
         true,
         OutcomeCase::kCancelled,
         {kAdviceUpgradeCancelled, kAdviceOldFirmware, kAdviceStartAgain}},
        {"cancel reported without its code",
         ChunkPlan(false),
         3,
         0,
         true,
         OutcomeCase::kCancelled,
         {kAdviceUpgradeCancelled, kAdviceOldFirmware, kAdviceWaitsInBootLoader,
          kAdviceStartAgain}},
        {"a cancel flag during a burn that succeeded",
         ChunkPlan(false),
         kBurnStep,
         0,
         true,
         OutcomeCase::kNone,
         {}},
        {"STB refuses the address",
         ChunkPlan(false),
         0,
         UPG_STB_ADDRESS_OVERFLOW,
         false,
         OutcomeCase::kFailedBeforeBurn,
         {kAdviceNothingWritten, kAdviceOldFirmware, kAdviceWaitsInBootLoader, kAdviceStartAgain}},
        {"file gone before its transfer",
         ChunkPlan(true),
         1,
         UPG_ERR_FILE_NOT_OPEN,
         false,
         OutcomeCase::kFailedBeforeBurn,
         {kAdviceNothingWritten, kAdviceOldFirmware, kAdviceWaitsInBootLoader, kAdviceStartAgain}},
        {"line lost during a transfer",
         ChunkPlan(true),
         2,
         UPG_ERR_SEND_PACKET,
         false,
         OutcomeCase::kFailedBeforeBurn,
         {kAdviceNothingWritten, kAdviceOldFirmware, kAdviceWaitsInBootLoader, kAdviceCheckLine,
          kAdviceStartAgain}},
        {"no answer to the handshake",
         ChunkPlan(false),
         -1,
         UPG_ERR_NO_TARGET,
         false,
         OutcomeCase::kFailedBeforeBurn,
         {kAdviceNothingWritten, kAdviceOldFirmware, kAdviceCheckLine, kAdviceStartAgain}},
        {"port cannot be opened",
         ChunkPlan(false),
         -1,
         UPG_ERR_CONNECT_PORT,
         false,
         OutcomeCase::kFailedBeforeBurn,
         {kAdviceNothingWritten, kAdviceOldFirmware, kAdviceStartAgain}},
        {"STB reports a failed burn, boot loader moved",
         ChunkPlan(false),
         kBurnStep,
         UPG_ERR_BURN,
         false,
         OutcomeCase::kBurnFailed,
         {kAdviceBurnFailed, kAdviceMixedFlash, kAdviceBootLoaderKept, kAdviceStartAgain,
          kAdviceCannotHelp}},
        {"line lost during the burn, boot loader sent",
         ChunkPlan(true),
         kBurnStep,
         UPG_ERR_RETRIES,
         false,
         OutcomeCase::kBurnFailed,
         {kAdviceBurnFailed, kAdviceMixedFlash, kAdviceBootLoaderRewritten, kAdviceCheckLine,
          kAdviceMayStillBurn, kAdviceLeaveOnAWhile, kAdviceStartAgain, kAdviceCannotHelp}},
        {"a cancel flag does not stop a burn",
         ChunkPlan(false),
         kBurnStep,
         UPG_STB_NOTHING_TO_BURN,
         true,
         OutcomeCase::kBurnFailed,
         {kAdviceBurnFailed, kAdviceMixedFlash, kAdviceBootLoaderKept, kAdviceStartAgain,
          kAdviceCannotHelp}},
        {"whole image with the boot loader",
         ImagePlan(0),
         2,
         UPG_ERR_BURN,
         false,
         OutcomeCase::kBurnFailed,
         {kAdviceBurnFailed, kAdviceMixedFlash, kAdviceBootLoaderRewritten, kAdviceStartAgain,
          kAdviceCannotHelp}},
        {"whole image without the boot loader",
         ImagePlan(0x10000),
         2,
         UPG_ERR_TIMEOUT,
         false,
         OutcomeCase::kBurnFailed,
         {kAdviceBurnFailed, kAdviceMixedFlash, kAdviceBootLoaderKept, kAdviceCheckLine,
          kAdviceMayStillBurn, kAdviceLeaveOnAWhile, kAdviceStartAgain, kAdviceCannotHelp}},
        {"read-back differs",
         ChunkPlan(false, true),
         kVerifyStep,
         UPG_ERR_VERIFY,
         false,
         OutcomeCase::kVerifyFailed,
         {kAdviceBurnReportedSuccess, kAdviceVerifyDiffers, kAdviceNotRestarted,
          kAdviceWaitsInBootLoader, kAdviceWriteAgainSwitchedOn, kAdviceFlashMayBeFaulty}},
        {"line lost during the read-back",
         ChunkPlan(false, true),
         kVerifyStep,
         UPG_ERR_RETRIES,
         false,
         OutcomeCase::kVerifyFailed,
         {kAdviceBurnReportedSuccess, kAdviceVerifyUnread, kAdviceNotRestarted,
          kAdviceWaitsInBootLoader, kAdviceCheckLine, kAdviceWriteAgainSwitchedOn}},
        {"read-back ended early by the STB",
         ChunkPlan(false, true),
         kVerifyStep,
         UPG_STB_DUMP_INCOMPLETE,
         false,
         OutcomeCase::kVerifyFailed,
         {kAdviceBurnReportedSuccess, kAdviceVerifyUnread, kAdviceNotRestarted,
          kAdviceWaitsInBootLoader, kAdviceWriteAgainSwitchedOn}},
        {"dump ended early by the STB",
         DumpPlan(),
         1,
         UPG_STB_DUMP_INCOMPLETE,
         false,
         OutcomeCase::kDumpFailed,
         {kAdviceOnlyRead, kAdviceDumpFiles, kAdviceWaitsInBootLoader, kAdviceStartAgain}},
        {"line lost during a dump",
         DumpPlan(),
         0,
         UPG_ERR_NO_PACKET,
         false,
         OutcomeCase::kDumpFailed,
         {kAdviceOnlyRead, kAdviceDumpFiles, kAdviceWaitsInBootLoader, kAdviceCheckLine,
          kAdviceStartAgain}},
        {"dump cancelled",
         DumpPlan(),
         0,
         UPG_ERR_CANCELLED,
         true,
         OutcomeCase::kCancelled,
         {kAdviceDumpCancelled, kAdviceOnlyRead, kAdviceDumpFiles, kAdviceWaitsInBootLoader,
          kAdviceStartAgain}},
    };
    // The same table goes with every plan. Whether the boot loader is said to be rewritten or kept
    // follows from the plan: a transfer of chunk 0, or an image from address 0, rewrites it.
    const ChunkTable table = Table();
    for (const auto& c : cases) {
        const OutcomeAdvice advice = AdviseOnOutcome(c.plan, c.step, c.result, c.cancelled, table);
        // Compared as int so that a mismatch prints the two numbers.
        EXPECT_EQ(static_cast<int>(advice.kind), static_cast<int>(c.kind)) << c.name;
        EXPECT_EQ(advice.lines, c.lines) << c.name;
    }
}

// A plan that was never published (the command line cancelled before the task started) or a
// step index the plan does not hold counts as no step begun.
TEST(OutcomeAdvice, WithoutAPlanNoStepBegan) {
    // A plan with no steps, so step 3 lies outside it. The advice is then that of a cancel at the
    // handshake, without kAdviceWaitsInBootLoader.
    TaskPlan none;
    none.operation = TaskOperation::kUpgrade;
    const OutcomeAdvice advice = AdviseOnOutcome(none, 3, UPG_ERR_CANCELLED, true, Table());
    EXPECT_EQ(advice.kind, OutcomeCase::kCancelled);
    EXPECT_EQ(advice.lines,
              (Lines{kAdviceUpgradeCancelled, kAdviceOldFirmware, kAdviceStartAgain}));
}

TEST(OutcomeAdvice, TextsAreShortPlainSentences) {
    const std::vector<const char*> texts = {
        kAdviceUpgradeCancelled, kAdviceDumpCancelled,       kAdviceNothingWritten,
        kAdviceOldFirmware,      kAdviceWaitsInBootLoader,   kAdviceOnlyRead,
        kAdviceDumpFiles,        kAdviceCheckLine,           kAdviceStartAgain,
        kAdviceBurnFailed,       kAdviceMixedFlash,          kAdviceBootLoaderRewritten,
        kAdviceBootLoaderKept,   kAdviceMayStillBurn,        kAdviceLeaveOnAWhile,
        kAdviceCannotHelp,       kAdviceBurnReportedSuccess, kAdviceVerifyDiffers,
        kAdviceVerifyUnread,     kAdviceNotRestarted,        kAdviceWriteAgainSwitchedOn,
        kAdviceFlashMayBeFaulty};
    // Each advice text must fit kAdviceLineMax characters, end with a full stop, and hold no
    // exclamation mark or line break, so each shows as one line.
    for (const char* text : texts) {
        const std::string line = text;
        EXPECT_EQ(line.find('!'), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(line.back(), '.') << line;
        EXPECT_LE(line.size(), kAdviceLineMax) << line;
    }
}

// A connect that failed: why in the technician's words, and what can help. A port that refused
// the line settings is answered with what to choose instead and where, never with switching the
// STB off and on.
TEST(ConnectAdvice, FitsTheFailure) {
    ConnectFacts facts;
    facts.portName = "COM5";
    facts.baud = 115200;
    facts.parity = COM_PARITY_EVEN;
    // Where the line settings are changed depends on the edition: kEdition201 names Upgrade.ini,
    // and the others this page. The command line reader gets its options instead.
    const std::string where = kEdition201
                                  ? "Change Baud or Parity in Upgrade.ini, section [Config]."
                                  : "Set them in Bits Rate and Parity on this page.";
    struct Case {
        const char* name;
        int result;
        // The port's own open failure; its text, openText, is passed on unchanged as the advice's
        // first line.
        int openError;
        std::string openText;
        // Of these cases, a refused setting is the only one whose advice differs by reader: the
        // wizard gets `where`, and the command line gets the --baud and --parity options.
        AdviceReader reader;
        Lines lines;
    } cases[] = {
        {"no such port",
         UPG_ERR_CONNECT_PORT,
         COM_OPEN_NO_DEVICE,
         "there is no COM5: is the adapter plugged in and its driver installed? See Device Manager",
         AdviceReader::kWizard,
         {"there is no COM5: is the adapter plugged in and its driver installed? See Device "
          "Manager"}},
        {"port in use",
         UPG_ERR_CONNECT_PORT,
         COM_OPEN_IN_USE,
         "COM5 is in use by another program; close that program",
         AdviceReader::kCommandLine,
         {"COM5 is in use by another program; close that program"}},
        {"settings refused, wizard",
         UPG_ERR_CONNECT_PORT,
         COM_OPEN_SETTINGS,
         "COM5: the device refused the line settings (115200 baud, parity even): bad",
         AdviceReader::kWizard,
         {"COM5: the device refused the line settings (115200 baud, parity even): bad",
          "The adapter refused this baud rate or parity.",
          "Choose another parity, or another adapter.", where}},
        {"settings refused, command line",
         UPG_ERR_CONNECT_PORT,
         COM_OPEN_SETTINGS,
         "COM5: the device refused the line settings (115200 baud, parity even): bad",
         AdviceReader::kCommandLine,
         {"COM5: the device refused the line settings (115200 baud, parity even): bad",
          "The adapter refused this baud rate or parity.",
          "Choose another parity, or another adapter.", "Set them with --baud and --parity."}},
        {"no answer",
         UPG_ERR_NO_TARGET,
         COM_OPEN_OK,
         "",
         AdviceReader::kWizard,
         {"No answer from the STB on COM5 within the handshake.",
          "Check the lead to the STB and the serial adapter.",
          "Check the line settings: 115200 baud, parity even.",
          "Switch the STB off, start again, then switch it on."}},
        {"chunks lost on the line",
         UPG_ERR_NO_PACKET,
         COM_OPEN_OK,
         "",
         AdviceReader::kWizard,
         {"The STB answered, but its chunks could not be read.",
          "Check the lead to the STB and the serial adapter.",
          "Switch the STB off, start again, then switch it on."}},
        {"chunks refused by the STB",
         UPG_STB_DUMP_INCOMPLETE,
         COM_OPEN_OK,
         "",
         AdviceReader::kWizard,
         {"The STB answered, but its chunks could not be read.",
          "Switch the STB off, start again, then switch it on."}},
        {"cancelled", UPG_ERR_CANCELLED, COM_OPEN_OK, "", AdviceReader::kWizard, {}},
        {"success", UPG_OK, COM_OPEN_OK, "", AdviceReader::kWizard, {}},
    };
    for (const Case& c : cases) {
        // facts keeps the port, baud and parity across cases; each case sets only the open error
        // and its text.
        facts.openError = c.openError;
        facts.openText = c.openText;
        EXPECT_EQ(AdviseOnConnect(c.result, facts, c.reader), c.lines) << c.name;
    }
    // The connect texts are held to the same length limit as the outcome texts, including
    // kAdviceNoTable, which no case above reaches.
    for (const char* text : {kAdviceRefusedSettings, kAdviceOtherParity, kAdviceSettingsInFile,
                             kAdviceSettingsOnPage, kAdviceSettingsOptions, kAdviceNoTable}) {
        EXPECT_LE(std::string(text).size(), kAdviceLineMax) << text;
    }
}

TEST(OutcomeAdvice, LineFailuresAreTheCodesOfALostOrDamagedLine) {
    // The codes counted as a failure of the line, the kind for which the outcome cases above add
    // kAdviceCheckLine.
    for (int code :
         {UPG_ERR_SEND_PACKET, UPG_ERR_NO_TARGET, UPG_ERR_TIMEOUT, UPG_ERR_RETRIES,
          UPG_ERR_ECHO_MISMATCH, UPG_ERR_READ_DATA, UPG_ERR_NO_PACKET, UPG_ERR_DATA_CRC}) {
        EXPECT_TRUE(UpgIsLineFailure(code)) << code;
    }
    // The port's own failures have their own explanation; the STB's and the files' are not the
    // line's.
    for (int code : {UPG_OK, UPG_ERR_CONNECT_PORT, UPG_ERR_OPEN_PORT, UPG_ERR_CANCELLED,
                     UPG_ERR_BURN, UPG_ERR_TARGET_FAILED, UPG_ERR_FILE_NOT_OPEN, UPG_ERR_VERIFY,
                     UPG_STB_NOTHING_TO_BURN, UPG_STB_DUMP_INCOMPLETE}) {
        EXPECT_FALSE(UpgIsLineFailure(code)) << code;
    }
}

}  // namespace
