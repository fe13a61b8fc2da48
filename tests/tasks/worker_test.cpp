/*
 * Tests the connect worker against a pseudo-terminal with no STB on the far end, so the handshake
 * never finishes and runs stop only on cancel, close or a failed open. Each test starts the task,
 * gathers the messages it posts to the main window, and checks the status texts, log lines, final
 * wParam, port state and context state. The flag g_cancelRequested and the serial settings are
 * process-wide values shared with the worker. A last test checks that the context stays the same
 * object across close and reset, and that reset restores its start values.
 */
#include <string>

#include "library/link/serial_port.h"
#include "library/link/state.h"
#include "tasks/connect_task.h"
#include "tasks/notify.h"
#include "tests/support/pty_pair.h"
#include "tests/tasks/task_fixture.h"

namespace {

// A line with no STB on it: the handshake keeps trying until it is cancelled.
class WorkerTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        ASSERT_TRUE(m_pty.ok());
        // Port 3 is mapped to the pty's slave end, and g_serial is pointed at port 3, so the task
        // opens that device.
        ComSetDeviceName(3, m_pty.slavePath());
        g_serial.port = 3;
    }
    // Waits until the handshake has begun.
    std::vector<PostedMessage> UntilSync() {
        std::vector<PostedMessage> messages;
        while (true) {
            std::vector<PostedMessage> some = CollectUntil(WM_TASK_STATUS, 10000);
            // An empty batch, or one not ending in a status message, means the wait ended without
            // the sync status; what was gathered so far is returned.
            if (some.empty() || some.back().message != WM_TASK_STATUS) {
                return messages;
            }
            for (PostedMessage& m : some) {
                messages.push_back(std::move(m));
            }
            // Stops at the sync status: the handshake has begun, and a cancel now lands inside it.
            if (messages.back().text == "Sync to serial port..") {
                return messages;
            }
        }
    }
    PtyPair m_pty;
};

TEST_F(WorkerTest, OneWorkerAtATimeAndCancelDuringTheHandshake) {
    ASSERT_EQ(StartConnectTask(), 1);
    // The first call has already claimed the single worker slot, so both further starts are
    // refused even before that worker runs.
    EXPECT_EQ(StartConnectTask(), 0);  // claimed before the worker runs
    EXPECT_EQ(StartUpgradeTask(), 0);
    EXPECT_EQ(GetContext()->taskState.load(), TASK_CONNECTING);
    std::vector<PostedMessage> messages = UntilSync();
    ASSERT_FALSE(messages.empty());
    // The worker polls this flag during the handshake; setting it ends the run with a cancel and
    // WM_CONNECT_DONE.
    g_cancelRequested = 1;
    for (PostedMessage& m : CollectUntil(WM_CONNECT_DONE)) {
        messages.push_back(std::move(m));
    }
    ASSERT_TRUE(WaitForWorker(10000));
    std::vector<std::string> status = Texts(messages, WM_TASK_STATUS);
    std::vector<std::string> expected = {"Open Serial Port..", "Sync to serial port.."};
    // On edition 201 the run first asks for the STB to be powered on.
    if (kEdition201) {
        expected.insert(expected.begin(), "Please power on your STB.");
    }
    EXPECT_EQ(status, expected);
    EXPECT_EQ(Texts(messages, WM_TASK_LOG),
              std::vector<std::string>{"User canceled the operate\r\n"});
    // A wParam of 0 on WM_CONNECT_DONE marks a run that did not connect.
    EXPECT_EQ(messages.back().wParam, 0u);
    EXPECT_FALSE(TheSerialPort().IsOpen());
    EXPECT_EQ(GetContext()->taskState.load(), TASK_IDLE);
    EXPECT_EQ(GetContext()->protocolVersion, 0);
    // A new request runs the whole task again.
    ASSERT_EQ(StartConnectTask(), 1);
    messages = UntilSync();
    EXPECT_EQ(Texts(messages, WM_TASK_STATUS), expected);
    g_cancelRequested = 1;
    CollectUntil(WM_CONNECT_DONE);
}

TEST_F(WorkerTest, ClosingStopsARunningWorkerAndSavesTheSettings) {
    GetContext()->InitContext();
    ASSERT_EQ(StartConnectTask(), 1);
    UntilSync();
    // Set just before closing, so the settings file CloseContext writes is expected to hold
    // Port=3.
    g_serial.port = 3;
    GetContext()->CloseContext();  // asks the worker to stop and waits for it
    EXPECT_EQ(ReadFile(SettingsPath()), "[Config]\nPort=3\nBaud=115200\nParity=2\n");
    // A zero timeout passes only because the worker had already ended when CloseContext returned.
    EXPECT_TRUE(WaitForWorker(0));
    EXPECT_FALSE(TheSerialPort().IsOpen());
}

TEST_F(WorkerTest, APortThatDoesNotExist) {
    ComSetDeviceName(3, m_dir.File("no-such-tty"));
    // The worker's procedure runs on the test thread, so all its messages are already queued when
    // it returns and CollectQueued can take them without waiting.
    ConnectThreadProc(nullptr);
    std::vector<PostedMessage> messages = CollectQueued();
    ASSERT_FALSE(messages.empty());
    std::vector<std::string> expected = {"Open Serial Port.."};
    if (kEdition201) {
        expected.insert(expected.begin(), "Please power on your STB.");
    }
    EXPECT_EQ(Texts(messages, WM_TASK_STATUS), expected);
    EXPECT_EQ(Texts(messages, WM_TASK_LOG),
              std::vector<std::string>{"Can not connect serial port!\r\n"});
    EXPECT_EQ(messages.back().message, WM_CONNECT_DONE);
    EXPECT_EQ(messages.back().wParam, 0u);
    EXPECT_EQ(GetContext()->taskResult, UPG_ERR_CONNECT_PORT);
    EXPECT_EQ(GetContext()->taskState.load(), TASK_IDLE);
}

// The context is one object for the whole run: closing keeps it (with its values), and a reset
// brings it and the process-wide values beside it back to their start values in place.
TEST_F(TaskTest, TheContextStaysOneObjectAndAResetRestoresTheStartValues) {
    CUpgradeContext* context = GetContext();
    context->InitContext();
    context->operation = 1;
    context->warningLevel = 7;
    context->maskCount = 1;
    context->files[3].path = "chosen.bin";
    context->taskResult = UPG_ERR_BURN;
    g_serial = SerialSettings{9, 57600, COM_PARITY_NONE};
    g_cancelRequested = 1;
    g_chunkTable.count = 2;
    ComSetDeviceName(9, "/dev/somewhere");
    UpgSetProtocolVersion(0x30);

    context->CloseContext();
    EXPECT_EQ(GetContext(), context);
    EXPECT_EQ(context->files[3].path, "chosen.bin");

    // The reset also clears the device-name override set above and the library's protocol version.
    ResetContext();
    EXPECT_EQ(GetContext(), context);
    EXPECT_EQ(context->operation, 0);
    // The warning level's start value depends on the edition: 0 on edition 200, otherwise 1.
    EXPECT_EQ(context->warningLevel, kEdition200 ? 0 : 1);
    EXPECT_EQ(context->maskCount, 0);
    EXPECT_EQ(context->files[3].path, "");
    EXPECT_EQ(context->taskResult, 0);
    EXPECT_EQ(g_serial.port, 1);
    EXPECT_EQ(g_serial.baud, 115200);
    EXPECT_EQ(g_serial.parity, COM_PARITY_EVEN);
    EXPECT_EQ(g_cancelRequested.load(), 0);
    EXPECT_EQ(g_chunkTable.count, 0u);
    EXPECT_EQ(ComDeviceName(9), "/dev/ttyACM0");  // the fixed table's again
    EXPECT_EQ(LibraryProtocolVersion(), 0);
}

}  // namespace
