#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library/link/serial_port.h"
#include "tasks/plan_progress.h"
#include "tasks/upgrade_task.h"
#include "tests/tasks/sim_fixture.h"

namespace {

using stbsim::Bytes;

class UpgradeTaskTest : public SimTaskTest {
  protected:
    // Connects to a gen30 STB (four chunks: boot loader 0x4000, main code 0x8000, logo 0x2000,
    // user database last) and keeps its factory flash.
    void ConnectTo(const stbsim::StbFaults& faults = {}) {
        ASSERT_TRUE(stbsim::BuiltinProfile("gen30", &m_profile));
        StartSim("gen30", faults);
        m_flash = m_sim->Flash();
        ASSERT_TRUE(Connect());
        ASSERT_EQ(g_chunkTable.count, 4u);
    }
    // Runs the upgrade or dump task to its end and returns its messages.
    std::vector<PostedMessage> Run() {
        EXPECT_EQ(StartUpgradeTask(), 1);
        std::vector<PostedMessage> messages = CollectUntil(WM_UPGRADE_DONE, 120000);
        EXPECT_TRUE(WaitForWorker(10000));
        EXPECT_FALSE(TheSerialPort().IsOpen());
        return messages;
    }
    // The flash commands the STB executed, in order ("transfer" stands for either form).
    std::vector<std::string> FlashCommands() const {
        std::vector<std::string> commands;
        for (const stbsim::SimEvent& e : m_sim->Events()) {
            if (e.kind != "command") {
                continue;
            }
            const std::string word = e.text.substr(0, e.text.find(' '));
            if (word == "transfer") {
                commands.push_back(word);
            } else if (word == "address" || word == "move" || word == "burn" || word == "reboot") {
                commands.push_back(e.text);
            }
        }
        return commands;
    }
    // The plan steps the task announced, in order.
    static std::vector<size_t> StepsBegun(const std::vector<PostedMessage>& messages) {
        std::vector<size_t> steps;
        for (const PostedMessage& m : messages) {
            if (m.message == WM_TASK_STEP) {
                steps.push_back(m.wParam);
            }
        }
        return steps;
    }
    // The flash commands the published plan foretold ("transfer" for either form).
    static std::vector<std::string> PlannedCommands(const TaskPlan& plan) {
        std::vector<std::string> commands;
        for (const TaskStep& step : plan.steps) {
            switch (step.kind) {
                case TaskStepKind::kAddress:
                    commands.push_back("address " + std::to_string(step.value));
                    break;
                case TaskStepKind::kTransfer:
                    commands.push_back("transfer");
                    break;
                case TaskStepKind::kMove:
                    commands.push_back("move " +
                                       std::to_string(g_chunkTable.entries[step.chunk].id) + " " +
                                       std::to_string(step.value));
                    break;
                case TaskStepKind::kBurn:
                    commands.push_back("burn");
                    break;
                case TaskStepKind::kDump:
                case TaskStepKind::kVerify:  // reads back with the dump command
                    commands.push_back("dump");
                    break;
                case TaskStepKind::kReboot:
                    commands.push_back("reboot");
                    break;
            }
        }
        return commands;
    }
    // The plan's progress as a front end follows it from the messages (one millisecond apart).
    static PlanProgress Replay(const std::vector<PostedMessage>& messages, const TaskPlan& plan) {
        PlanProgress progress(plan, 0, ExpectedLineRate(g_serial.baud, g_serial.parity));
        uint64_t now = 0;
        for (const PostedMessage& m : messages) {
            ++now;
            if (m.message == WM_TASK_STEP) {
                progress.Step(m.wParam, now);
            } else if (m.message == WM_TASK_WIRE) {
                progress.WireBytes(m.wParam);
            } else if (m.message == WM_TASK_PROGRESS) {
                progress.Percent(static_cast<int>(m.wParam), now);
            } else if (m.message == WM_UPGRADE_DONE) {
                progress.Finish(now, m.wParam == 0);
            }
        }
        return progress;
    }
    // What the STB received in its transfers: the data after decoding and the bytes that came.
    PlanSummary Received() const {
        PlanSummary received;
        for (const stbsim::SimEvent& e : m_sim->Events()) {
            if (e.kind == "transfer") {
                received.dataBytes += e.length;
                received.wireBytes += e.wireLength;
            }
        }
        return received;
    }
    static std::string Str(const Bytes& bytes, size_t from, size_t count) {
        return std::string(bytes.begin() + static_cast<long>(from),
                           bytes.begin() + static_cast<long>(from + count));
    }
    stbsim::StbProfile m_profile;
    Bytes m_flash;
};

TEST_F(UpgradeTaskTest, ChunkModeSendsEachSelectedSlotAsBuiltAndMovesTheOthers) {
    ConnectTo();
    const Bytes firmware = stbsim::BuildFirmware(m_profile, false);
    const std::string image = WriteFile("firmware.bin", Str(firmware, 0, firmware.size()));
    const std::string userdb(0x200, '\x5A');
    const std::string bare = WriteFile("user.udf", userdb);
    *GetContext()->ChunkRecord(1) = FileRecord{image, 0x4000, 0x8000, 1};
    *GetContext()->ChunkRecord(3) = FileRecord{bare, 0, 0x200, 0};

    std::vector<PostedMessage> messages = Run();
    ASSERT_EQ(messages.back().wParam, 0u) << Texts(messages, WM_TASK_LOG).back();
    EXPECT_EQ(messages.back().lParam, 0);

    EXPECT_EQ(FlashCommands(),
              (std::vector<std::string>{"address 0", "move 3808428048 16384", "transfer",
                                        "move 50135296 8192", "transfer", "burn", "reboot"}));
    EXPECT_EQ(GetContext()->taskResult, 0);
    // The plan came first and foretold every command and byte count, the burn's total among
    // them; each step was announced as it began.
    const TaskPlan& plan = GetContext()->plan;
    EXPECT_EQ(plan.steps.back().bytes, uint64_t{0x8000 + 0x200 + 0x8000 + 0x380});
    ASSERT_EQ(messages.front().message, WM_TASK_PLAN);
    EXPECT_EQ(PlannedCommands(plan),
              (std::vector<std::string>{"address 0", "move 3808428048 16384", "transfer",
                                        "move 50135296 8192", "transfer", "burn"}));
    EXPECT_EQ(plan.steps[2].bytes, 0x8000u);
    EXPECT_EQ(plan.steps[4].bytes, 0x380u);
    EXPECT_EQ(StepsBegun(messages), (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
    // The flash now holds the boot loader and logo as they were, the main code from the
    // image, and the user database behind the STB's own header, 0xFF up to its slot.
    Bytes expected = m_flash;
    std::copy(firmware.begin() + 0x4000, firmware.begin() + 0xC000, expected.begin() + 0x4000);
    std::fill(expected.begin() + 0xE000 + 128, expected.begin() + 0xE380, 0xFF);
    std::copy(userdb.begin(), userdb.end(), expected.begin() + 0xE000 + 128);
    EXPECT_TRUE(m_sim->Flash() == expected);

    std::vector<std::string> status = Texts(messages, WM_TASK_STATUS);
    const std::vector<std::string> tail = {
        "Send Address..",  "Move Chunk:bootloader", "Download Chunk:maincodeR1",
        "Move Chunk:logo", "Download Chunk:userdb", "Burn Flash, DO NOT power off!"};
    std::vector<std::string> expectedTail = tail;
    if (kEdition201) {
        expectedTail.push_back("Rebooting");
    }
    ASSERT_GE(status.size(), expectedTail.size());
    EXPECT_EQ(std::vector<std::string>(status.end() - static_cast<long>(expectedTail.size()),
                                       status.end()),
              expectedTail);
    EXPECT_NE(Find(messages, WM_BURN_BEGIN), nullptr);
}

// The progress a front end shows adds up to what went over the line: each transfer reports the
// bytes it sends, compressed or not, before its first percentage.
TEST_F(UpgradeTaskTest, ProgressTotalsEqualWhatTheStbReceived) {
    ConnectTo();
    const Bytes firmware = stbsim::BuildFirmware(m_profile, true);
    const std::string image = WriteFile("firmware.bin", Str(firmware, 0, firmware.size()));
    *GetContext()->ChunkRecord(0) = FileRecord{image, 0, 0x4000, 1};
    *GetContext()->ChunkRecord(1) = FileRecord{image, 0x4000, 0x8000, 1};
    *GetContext()->ChunkRecord(3) =
        FileRecord{WriteFile("user.udf", std::string(0x200, 'U')), 0, 0x200, 0};

    const std::vector<PostedMessage> messages = Run();
    ASSERT_EQ(messages.back().wParam, 0u) << Texts(messages, WM_TASK_LOG).back();
    const PlanProgress progress = Replay(messages, GetContext()->plan);
    const PlanSummary shown = progress.Summary();
    const PlanSummary received = Received();
    EXPECT_GT(received.wireBytes, 0u);
    EXPECT_LT(received.wireBytes, received.dataBytes);  // some went compressed
    EXPECT_EQ(shown.wireBytes, received.wireBytes);
    EXPECT_EQ(shown.dataBytes, received.dataBytes);
    EXPECT_EQ(progress.WireTotal(), received.wireBytes);
    // The burn counts each chunk's record and its slot.
    EXPECT_EQ(shown.burnBytes, uint64_t{0x4000 + 0x4000 + 0x8000 + 0x8000 + 0x200 + 0x380});
    EXPECT_DOUBLE_EQ(progress.Fraction(), 1.0);
    // Every transfer step knew its wire bytes before its first percentage came.
    const TaskPlan& plan = GetContext()->plan;
    for (size_t i = 0; i < plan.steps.size(); ++i) {
        EXPECT_EQ(progress.Records()[i].wireKnown, plan.steps[i].kind == TaskStepKind::kTransfer)
            << "step " << i;
    }
    int step = -1;
    bool wireKnown = true;
    for (const PostedMessage& m : messages) {
        if (m.message == WM_TASK_STEP) {
            step = static_cast<int>(m.wParam);
            wireKnown = plan.steps[m.wParam].kind != TaskStepKind::kTransfer;
        } else if (m.message == WM_TASK_WIRE) {
            wireKnown = true;
        } else if (m.message == WM_TASK_PROGRESS && step >= 0) {
            EXPECT_TRUE(wireKnown) << "step " << step;
        }
    }
}

TEST_F(UpgradeTaskTest, WholeImageModes) {
    struct Case {
        int record;
        unsigned address;  // where the image's bytes land; edition 2.0.0's second whole-image
                           // row leaves the boot loader's slot out
    };
    std::vector<Case> cases = {{kRecordAllChunks, 0}};
    if (kEdition200) {
        cases.push_back({kRecordAllChunksNoBootLoader, 0x4000});
    }
    for (const Case& c : cases) {
        ConnectTo();
        CollectQueued();
        const Bytes firmware = stbsim::BuildFirmware(m_profile, true);
        CUpgradeContext* context = GetContext();
        for (FileRecord& record : context->files) {
            record = FileRecord();
        }
        context->files[c.record].path = WriteFile("all.bin", Str(firmware, 0, firmware.size()));
        std::vector<PostedMessage> messages = Run();
        ASSERT_EQ(messages.back().wParam, 0u) << c.record;
        EXPECT_EQ(FlashCommands(), (std::vector<std::string>{"address " + std::to_string(c.address),
                                                             "transfer", "burn", "reboot"}))
            << c.record;
        const TaskPlan& plan = context->plan;
        EXPECT_EQ(plan.steps.back().bytes, firmware.size() - c.address);
        EXPECT_EQ(
            PlannedCommands(plan),
            (std::vector<std::string>{"address " + std::to_string(c.address), "transfer", "burn"}));
        ASSERT_EQ(plan.steps.size(), 3u);
        EXPECT_EQ(plan.steps[1].bytes, firmware.size() - c.address);
        EXPECT_EQ(plan.steps[2].bytes, firmware.size() - c.address);
        Bytes expected = m_flash;
        std::copy(firmware.begin() + c.address, firmware.end(), expected.begin() + c.address);
        EXPECT_TRUE(m_sim->Flash() == expected) << c.record;
        m_sim->Stop();
    }
}

TEST_F(UpgradeTaskTest, AnImageLargerThanTheFlashIsRefusedUnsent) {
    g_chunkTable.count = 1;
    g_chunkTable.flashSize = 0x100;
    g_chunkTable.entries[0].next = 0x80;
    const std::string image = WriteFile("all.bin", std::string(0x101, '\x22'));
    EXPECT_EQ(DownloadWholeImage(image, 1), UPG_STB_NO_BUFFER);
    EXPECT_EQ(DownloadWholeImage(image, 0),
              UPG_STB_NO_BUFFER);  // 0x81 bytes from 0x80: past the flash
    EXPECT_EQ(DownloadWholeImage(WriteFile("short.bin", std::string(0x80, 'x')), 0),
              UPG_ERR_READ_FILE_DATA);  // nothing after the boot loader's slot
    EXPECT_EQ(DownloadWholeImage(m_dir.File("missing.bin"), 1), UPG_ERR_FILE_NOT_OPEN);
}

TEST_F(UpgradeTaskTest, AMoveRefusedByTheStbStopsBeforeTheBurn) {
    stbsim::StbFaults faults;
    faults.failCodes["move"] = 0x10003;
    ConnectTo(faults);
    const Bytes firmware = stbsim::BuildFirmware(m_profile, false);
    *GetContext()->ChunkRecord(1) =
        FileRecord{WriteFile("firmware.bin", Str(firmware, 0, firmware.size())), 0x4000, 0x8000, 1};

    std::vector<PostedMessage> messages = Run();
    EXPECT_EQ(messages.back().wParam, 1u);
    EXPECT_EQ(GetContext()->taskResult, UPG_STB_CHUNK_NOT_FOUND);
    EXPECT_EQ(FlashCommands(), (std::vector<std::string>{"address 0", "move 3808428048 16384"}));
    EXPECT_EQ(StepsBegun(messages), (std::vector<size_t>{0, 1}));  // the plan's rest never ran
    EXPECT_EQ(Texts(messages, WM_TASK_LOG).back(), "STB chunk not found!\r\n");
    EXPECT_EQ(Find(messages, WM_BURN_BEGIN), nullptr);
    EXPECT_TRUE(m_sim->Flash() == m_flash);
}

TEST_F(UpgradeTaskTest, AFailedBurnStillReboots) {
    stbsim::StbFaults faults;
    faults.burnError = true;
    ConnectTo(faults);
    const Bytes firmware = stbsim::BuildFirmware(m_profile, false);
    *GetContext()->ChunkRecord(1) =
        FileRecord{WriteFile("firmware.bin", Str(firmware, 0, firmware.size())), 0x4000, 0x8000, 1};

    std::vector<PostedMessage> messages = Run();
    EXPECT_EQ(messages.back().wParam, 1u);
    EXPECT_EQ(GetContext()->taskResult, UPG_ERR_BURN);
    std::vector<std::string> commands = FlashCommands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands.back(), "reboot");
    EXPECT_EQ(m_sim->RebootCount(), 1u);
    std::vector<std::string> status = Texts(messages, WM_TASK_STATUS);
    EXPECT_EQ(status.back(), kEdition201 ? "Rebooting" : "Burn Flash, DO NOT power off!");
}

// A Cancel that comes once nothing can be stopped any more (here as the burn begins) does not
// turn a finished upgrade into a cancelled one: the outcome is reported as it is.
TEST_F(UpgradeTaskTest, ACancelTooLateToStopAnythingLeavesTheOutcomeToShow) {
    stbsim::StbFaults faults;
    faults.replyDelayMs = 50;  // the burn's answer leaves well after the burn begins
    ConnectTo(faults);
    const Bytes firmware = stbsim::BuildFirmware(m_profile, false);
    *GetContext()->ChunkRecord(1) =
        FileRecord{WriteFile("firmware.bin", Str(firmware, 0, firmware.size())), 0x4000, 0x8000, 1};

    ASSERT_EQ(StartUpgradeTask(), 1);
    std::vector<PostedMessage> before = CollectUntil(WM_BURN_BEGIN, 120000);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(before.back().message, WM_BURN_BEGIN);
    g_cancelRequested = 1;
    std::vector<PostedMessage> after = CollectUntil(WM_UPGRADE_DONE, 120000);
    EXPECT_TRUE(WaitForWorker(10000));
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back().message, WM_UPGRADE_DONE);
    EXPECT_EQ(after.back().wParam, 0u);
    EXPECT_EQ(after.back().lParam, 0);
    EXPECT_EQ(m_sim->RebootCount(), 1u);
}

// The STB falls silent in the middle of a transfer (a hung box, a pulled lead). While the
// transfer still asks after its packet, a Cancel ends the task within one exchange and the STB
// is told.
TEST_F(UpgradeTaskTest, ACancelWhileTheStbIsSilentEndsTheTransfer) {
    stbsim::StbFaults faults;
    faults.silentAfter = 5;  // version, chunk, address, move, transfer: the data go unanswered
    ConnectTo(faults);
    const Bytes firmware = stbsim::BuildFirmware(m_profile, false);
    *GetContext()->ChunkRecord(1) =
        FileRecord{WriteFile("firmware.bin", Str(firmware, 0, firmware.size())), 0x4000, 0x8000, 1};
    auto unanswered = [this] {
        size_t n = 0;
        for (const stbsim::SimEvent& e : m_sim->Events())
            n += e.kind == "fault" && e.text.starts_with("silent") ? 1 : 0;
        return n;
    };

    ASSERT_EQ(StartUpgradeTask(), 1);
    // The data packet and one request after it went unanswered: the task is waiting.
    for (int i = 0; i < 2000 && unanswered() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(unanswered(), 2u);
    const auto asked = std::chrono::steady_clock::now();
    g_cancelRequested = 1;
    std::vector<PostedMessage> messages = CollectUntil(WM_UPGRADE_DONE, 60000);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
    EXPECT_TRUE(WaitForWorker(10000));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().wParam, 1u);
    EXPECT_EQ(Texts(messages, WM_TASK_LOG).back(), "User canceled the operate\r\n");
    bool told = false;
    for (const stbsim::SimEvent& e : m_sim->Events())
        told = told || (e.kind == "cancel" && e.text.starts_with("transfer"));
    EXPECT_TRUE(told);
    EXPECT_EQ(FlashCommands(),
              (std::vector<std::string>{"address 0", "move 3808428048 16384", "transfer"}));
}

TEST_F(UpgradeTaskTest, DataLargerThanTheSlotAreRefusedUnsent) {
    ConnectTo();
    const std::string tooLarge(0x2000 - 128 + 1, '\x11');  // header + data one byte over
    *GetContext()->ChunkRecord(2) =
        FileRecord{WriteFile("logo.m2v", tooLarge), 0, static_cast<int>(tooLarge.size()), 0};
    std::vector<PostedMessage> messages = Run();
    EXPECT_EQ(messages.back().wParam, 1u);
    EXPECT_EQ(Texts(messages, WM_TASK_LOG).back(), "STB not enough buffer!\r\n");
    EXPECT_EQ(FlashCommands(), (std::vector<std::string>{"address 0", "move 3808428048 16384",
                                                         "move 33423616 32768"}));
}

TEST_F(UpgradeTaskTest, DumpsEqualTheFlash) {
    ConnectTo();
    CUpgradeContext* context = GetContext();
    context->operation = 1;
    const std::string whole = m_dir.File("flash.bin");
    context->files[kRecordAllChunks].path = whole;
    std::vector<PostedMessage> messages = Run();
    ASSERT_EQ(messages.back().wParam, 0u);
    EXPECT_EQ(Texts(messages, WM_TASK_STATUS).back(), "Dump All Chunk");
    EXPECT_EQ(ReadFile(whole), Str(m_flash, 0, m_flash.size()));
    ASSERT_EQ(context->plan.steps.size(), 1u);
    EXPECT_EQ(context->plan.steps[0].bytes, m_flash.size());

    context->files[kRecordAllChunks].path.clear();
    const std::string main = m_dir.File("main.bin");
    const std::string boot = m_dir.File("boot.abs");
    context->ChunkRecord(0)->path = boot;
    context->ChunkRecord(1)->path = main;
    messages = Run();
    ASSERT_EQ(messages.back().wParam, 0u);
    EXPECT_EQ(Texts(messages, WM_TASK_STATUS).back(), "Dump Chunk: maincodeR1 ");
    EXPECT_EQ(ReadFile(boot), Str(m_flash, 0, 0x4000));  // the boot loader whole
    EXPECT_EQ(ReadFile(main), Str(m_flash, 0x4000 + 128, 0x8000 - 128));
    // Each planned span is what its file received.
    const std::vector<TaskStep>& steps = context->plan.steps;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].value, 0u);
    EXPECT_EQ(steps[0].bytes, 0x4000u);
    EXPECT_EQ(steps[1].value, 0x4000u + 128);
    EXPECT_EQ(steps[1].bytes, 0x8000u - 128);
    EXPECT_EQ(StepsBegun(messages), (std::vector<size_t>{0, 1}));
}

// A main window that asks for a cancel, on the worker's own thread, as soon as the first
// chunk dump has delivered all its data: the cancel falls between two dumps.
class CancelAfterFirstDump : public PlatformMessageQueue {
  public:
    bool Post(PostedMessage message) override {
        if (message.message == WM_TASK_STATUS && message.text.starts_with("Dump Chunk:")) {
            ++m_dumps;
        }
        if (m_dumps == 1 && message.message == WM_TASK_PROGRESS && message.wParam == 100) {
            g_cancelRequested = 1;
        }
        return PlatformMessageQueue::Post(std::move(message));
    }

  private:
    int m_dumps = 0;
};

TEST_F(UpgradeTaskTest, ACancelBetweenChunkDumpsStillStartsTheNextAndIsReported) {
    ConnectTo();
    CancelAfterFirstDump window;
    m_scope.reset();  // the old scope's end would unregister the new window
    m_scope = std::make_unique<PlatformMainWindowScope>(&window);
    CUpgradeContext* context = GetContext();
    context->operation = 1;
    const std::string boot = m_dir.File("boot.abs");
    const std::string main = m_dir.File("main.bin");
    context->ChunkRecord(0)->path = boot;
    context->ChunkRecord(1)->path = main;

    ASSERT_EQ(StartUpgradeTask(), 1);
    std::vector<PostedMessage> messages;
    PostedMessage message;
    while (window.Take(&message, 120000)) {
        messages.push_back(std::move(message));
        if (messages.back().message == WM_UPGRADE_DONE) {
            break;
        }
    }
    ASSERT_TRUE(WaitForWorker(10000));
    m_scope.reset();
    m_scope = std::make_unique<PlatformMainWindowScope>(&m_window);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().message, WM_UPGRADE_DONE);
    EXPECT_EQ(messages.back().wParam, 1u);
    EXPECT_EQ(messages.back().lParam, 1);
    EXPECT_EQ(Texts(messages, WM_TASK_STATUS).back(), "Dump Chunk: maincodeR1 ");
    EXPECT_EQ(Texts(messages, WM_TASK_LOG).back(), "User canceled the operate\r\n");
    EXPECT_EQ(ReadFile(boot), Str(m_flash, 0, 0x4000));
    EXPECT_FALSE(std::ifstream(main).good());
    // The status-4 packet is on the line when the task ends; the STB reads it a little later.
    std::vector<std::string> cancels;
    for (int wait = 0; wait < 500 && cancels.empty(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const stbsim::SimEvent& e : m_sim->Events()) {
            if (e.kind == "cancel") {
                cancels.push_back(e.text);
            }
        }
    }
    EXPECT_EQ(cancels, std::vector<std::string>{"dump cancelled by the tool"});
}

TEST_F(UpgradeTaskTest, AFailedDumpLeavesAnExistingFileAsItWas) {
    stbsim::StbFaults faults;
    faults.dumpEndAfter = 2;
    ConnectTo(faults);
    CUpgradeContext* context = GetContext();
    context->operation = 1;
    const std::string target = WriteFile("flash.bin", "my earlier dump");
    context->files[kRecordAllChunks].path = target;
    std::vector<PostedMessage> messages = Run();
    EXPECT_EQ(messages.back().wParam, 1u);
    EXPECT_EQ(ReadFile(target), "my earlier dump");
    EXPECT_EQ(Texts(messages, WM_TASK_LOG).back(), "STB not dump all data!\r\n");
}

// The oldest boot loader (taken as 1.0 with TransferFormat2=0) announcing a whole dump of no
// bytes, and checking them, gives the library a dump of length 0 without a failure: the task
// must not call that a success, since no file was written.
TEST_F(UpgradeTaskTest, ADumpOfNoBytesIsAFailureAndWritesNoFile) {
    stbsim::StbFaults faults;
    faults.emptyDump = true;
    StartSim("oldest", faults);
    CUpgradeContext* context = GetContext();
    context->transferFormat2 = 0;
    ASSERT_TRUE(Connect());
    context->operation = 1;
    const std::string target = m_dir.File("flash.bin");
    context->files[kRecordAllChunks].path = target;
    std::vector<PostedMessage> messages = Run();
    EXPECT_EQ(messages.back().wParam, 1u);
    EXPECT_EQ(context->taskResult, UPG_ERR_DUMP_LENGTH);
    EXPECT_EQ(Texts(messages, WM_TASK_LOG).back(), "Error dump len\r\n");
    EXPECT_FALSE(std::ifstream(target).good());
}

}  // namespace
