// The Win32 serial device against a driver of the test's own, through the table of Win32 calls
// the device makes (platform/win32/serial_calls.h): what real drivers do and no pseudo-terminal
// under Wine can show. A pulled adapter fails the calls with one of several codes, depending on
// driver and Windows version; some drivers ignore a cancel; some report equal XON and XOFF
// characters, which SetCommState refuses; a Bluetooth port whose device is off times out.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/serial_device.h"
#include "platform/win32/serial_calls.h"

namespace {

const HANDLE kHandle = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x4D2));

// What the fake driver does. One test at a time; reset by the fixture.
struct FakeDriver {
    DWORD openError = 0;      // CreateFile fails with it
    DWORD setStateError = 0;  // SetCommState fails with it
    DWORD clearError = 0;     // ClearCommError fails with it
    DWORD writeError = 0;     // WriteFile fails with it at once
    DWORD readError = 0;      // a pending read ends with it; 0: it ends only through a cancel
    bool honoursCancel = true;
    bool equalXonXoff = true;  // GetCommState reports XON and XOFF as 0, as some drivers do
    DCB applied{};
    int closes = 0;
    int callsAfterClose = 0;
    bool open = false;
    OVERLAPPED* pending = nullptr;
    bool aborted = false;
};
FakeDriver g_driver;

void Touch() {
    if (!g_driver.open)
        ++g_driver.callsAfterClose;
}

HANDLE WINAPI FakeCreateFile(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    if (g_driver.openError != 0) {
        SetLastError(g_driver.openError);
        return INVALID_HANDLE_VALUE;
    }
    g_driver.open = true;
    return kHandle;
}

BOOL WINAPI FakeCloseHandle(HANDLE handle) {
    EXPECT_EQ(kHandle, handle);
    ++g_driver.closes;
    g_driver.open = false;
    return TRUE;
}

BOOL WINAPI FakeGetCommState(HANDLE, LPDCB dcb) {
    Touch();
    dcb->BaudRate = 9600;
    dcb->XonChar = g_driver.equalXonXoff ? 0 : 0x11;
    dcb->XoffChar = g_driver.equalXonXoff ? 0 : 0x13;
    return TRUE;
}

BOOL WINAPI FakeSetCommState(HANDLE, LPDCB dcb) {
    Touch();
    g_driver.applied = *dcb;
    if (g_driver.setStateError != 0) {
        SetLastError(g_driver.setStateError);
        return FALSE;
    }
    if (dcb->XonChar == dcb->XoffChar) {  // as Windows' serial drivers refuse it
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI FakeSetCommTimeouts(HANDLE, LPCOMMTIMEOUTS) {
    Touch();
    return TRUE;
}

BOOL WINAPI FakeEscapeCommFunction(HANDLE, DWORD) {
    Touch();
    return TRUE;
}

BOOL WINAPI FakeClearCommError(HANDLE, LPDWORD errors, LPCOMSTAT status) {
    Touch();
    if (g_driver.clearError != 0) {
        SetLastError(g_driver.clearError);
        return FALSE;
    }
    *errors = 0;
    *status = COMSTAT{};
    return TRUE;
}

BOOL WINAPI FakePurgeComm(HANDLE, DWORD) {
    Touch();
    return TRUE;
}

// Nothing is ever queued: every read the device starts is its one-byte wait for input, which
// stays pending.
BOOL WINAPI FakeReadFile(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED o) {
    Touch();
    g_driver.pending = o;
    g_driver.aborted = false;
    if (g_driver.readError != 0)
        SetEvent(o->hEvent);  // the driver ends it at once, with the error
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL WINAPI FakeWriteFile(HANDLE, LPCVOID, DWORD count, LPDWORD written, LPOVERLAPPED) {
    Touch();
    if (g_driver.writeError != 0) {
        SetLastError(g_driver.writeError);
        return FALSE;
    }
    *written = count;
    return TRUE;
}

BOOL WINAPI FakeGetOverlappedResult(HANDLE, LPOVERLAPPED o, LPDWORD moved, BOOL wait) {
    Touch();
    *moved = 0;
    const bool ended = WaitForSingleObject(o->hEvent, 0) == WAIT_OBJECT_0;
    if (!ended && wait) {
        // A driver that ignores the cancel keeps the read until a byte comes: here, long past
        // any limit the test allows.
        Sleep(30000);
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    }
    if (!ended) {
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    SetLastError(g_driver.aborted ? ERROR_OPERATION_ABORTED : g_driver.readError);
    return FALSE;
}

BOOL WINAPI FakeCancelIoEx(HANDLE, LPOVERLAPPED o) {
    Touch();
    if (g_driver.honoursCancel && o != nullptr && o == g_driver.pending) {
        g_driver.aborted = true;
        SetEvent(o->hEvent);
    }
    return TRUE;
}

class SerialDeviceSeamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_driver = FakeDriver{};
        Win32SerialCalls() = SerialCalls{
            FakeCreateFile,      FakeCloseHandle,        FakeGetCommState,        FakeSetCommState,
            FakeSetCommTimeouts, FakeEscapeCommFunction, FakeClearCommError,      FakePurgeComm,
            FakeReadFile,        FakeWriteFile,          FakeGetOverlappedResult, FakeCancelIoEx};
    }
    void TearDown() override { Win32SerialCalls() = RealSerialCalls(); }

    bool Open(SerialDevice& port, SerialOpenFailure* failure, int* error) {
        return port.Open("COM5", SerialLineSettings{115200, 0, 1}, failure, error);
    }

    // After the device is gone: every call fails at once and none reaches the driver.
    void ExpectEveryCallFails(SerialDevice& port) {
        const int before = g_driver.callsAfterClose;
        const unsigned char byte = 0x55;
        unsigned char buffer[4] = {};
        EXPECT_EQ(0, port.Write(&byte, 1, 100));
        EXPECT_EQ(0, port.BytesQueued());
        EXPECT_EQ(0, port.Read(buffer, 4));
        EXPECT_FALSE(port.PurgeInput());
        EXPECT_FALSE(port.PurgeOutput());
        EXPECT_FALSE(port.WaitForInput(1));
        EXPECT_EQ(before, g_driver.callsAfterClose);
    }
};

TEST_F(SerialDeviceSeamTest, APulledAdapterMarksTheDeviceGoneWithItsCodeAndClosesIt) {
    // The codes a pulled adapter gives, depending on driver and Windows version;
    // ERROR_OPERATION_ABORTED too, when it was not our cancel that ended the read.
    const std::vector<DWORD> codes = {ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_GEN_FAILURE,
                                      ERROR_DEVICE_NOT_CONNECTED, ERROR_OPERATION_ABORTED};
    enum class Where { kPendingRead, kQueueQuery, kWrite };
    for (Where where : {Where::kPendingRead, Where::kQueueQuery, Where::kWrite}) {
        for (DWORD code : codes) {
            SCOPED_TRACE(testing::Message()
                         << "code " << code << ", place " << static_cast<int>(where));
            g_driver = FakeDriver{};
            SerialDevice port;
            SerialOpenFailure failure = SerialOpenFailure::kNone;
            int error = 0;
            ASSERT_TRUE(Open(port, &failure, &error));
            const unsigned char byte = 0x55;
            switch (where) {
                case Where::kPendingRead:
                    g_driver.readError = code;
                    EXPECT_FALSE(port.WaitForInput(100));
                    break;
                case Where::kQueueQuery:
                    g_driver.clearError = code;
                    EXPECT_EQ(0, port.BytesQueued());
                    break;
                case Where::kWrite:
                    g_driver.writeError = code;
                    EXPECT_EQ(0, port.Write(&byte, 1, 100));
                    break;
            }
            EXPECT_EQ(SerialFault::kGone, port.Fault());
            EXPECT_EQ(static_cast<int>(code), port.FaultError());
            EXPECT_FALSE(port.IsOpen());
            EXPECT_EQ(1, g_driver.closes);  // let go at once: the adapter keeps its COM number
            ExpectEveryCallFails(port);
            port.Close();
            EXPECT_EQ(1, g_driver.closes);
            // Opened again, the device works and the fault is forgotten.
            g_driver = FakeDriver{};
            ASSERT_TRUE(Open(port, &failure, &error));
            EXPECT_EQ(SerialFault::kNone, port.Fault());
            EXPECT_EQ(0, port.FaultError());
        }
    }
}

TEST_F(SerialDeviceSeamTest, AWaitThatOurOwnCancelEndsIsNoFault) {
    SerialDevice port;
    SerialOpenFailure failure = SerialOpenFailure::kNone;
    int error = 0;
    ASSERT_TRUE(Open(port, &failure, &error));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(port.WaitForInput(20));
    EXPECT_EQ(SerialFault::kNone, port.Fault());
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(0, g_driver.closes);
}

TEST_F(SerialDeviceSeamTest, ACancelTheDriverIgnoresLeavesThePortStuckAndTheReadAlive) {
    g_driver.honoursCancel = false;
    OVERLAPPED* kept = nullptr;
    {
        SerialDevice port;
        SerialOpenFailure failure = SerialOpenFailure::kNone;
        int error = 0;
        ASSERT_TRUE(Open(port, &failure, &error));
        const uint32_t start = PlatformTickCount();
        EXPECT_FALSE(port.WaitForInput(50));
        port.Close();
        // The wait, the cancel's bounded wait and the close; far below the driver's 30 s, and
        // loose enough for a loaded machine.
        EXPECT_LT(PlatformTicksSince(start), 10000u);
        EXPECT_EQ(SerialFault::kStuck, port.Fault());
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(1, g_driver.closes);
        ExpectEveryCallFails(port);
        kept = g_driver.pending;
    }
    // The driver ends the read after all, long after the device went: the block and its event
    // are still there for it to write into.
    ASSERT_NE(nullptr, kept);
    kept->Internal = 0;
    kept->InternalHigh = 1;
    EXPECT_NE(FALSE, SetEvent(kept->hEvent));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(kept->hEvent, 0));
}

TEST_F(SerialDeviceSeamTest, OpeningSetsXonAndXoffWhateverTheDriverReports) {
    SerialDevice port;
    SerialOpenFailure failure = SerialOpenFailure::kNone;
    int error = 0;
    EXPECT_TRUE(Open(port, &failure, &error)) << static_cast<int>(failure) << " " << error;
    EXPECT_EQ(0x11, g_driver.applied.XonChar);
    EXPECT_EQ(0x13, g_driver.applied.XoffChar);
    EXPECT_FALSE(g_driver.applied.fOutX);
    EXPECT_FALSE(g_driver.applied.fInX);
}

TEST_F(SerialDeviceSeamTest, EachOpenFailureIsNamedForWhatItIs) {
    struct Case {
        DWORD openError;
        DWORD setStateError;
        SerialOpenFailure expected;
    };
    const std::vector<Case> cases = {
        {ERROR_FILE_NOT_FOUND, 0, SerialOpenFailure::kNoDevice},
        {ERROR_ACCESS_DENIED, 0, SerialOpenFailure::kInUse},
        // A Bluetooth port opens its link to the device at open or as it is set up.
        {ERROR_SEM_TIMEOUT, 0, SerialOpenFailure::kNoAnswer},
        {0, ERROR_SEM_TIMEOUT, SerialOpenFailure::kNoAnswer},
        {ERROR_GEN_FAILURE, 0, SerialOpenFailure::kDeviceFailed},
        {0, ERROR_GEN_FAILURE, SerialOpenFailure::kDeviceFailed},
        {0, ERROR_INVALID_PARAMETER, SerialOpenFailure::kSettings},
    };
    for (const Case& c : cases) {
        g_driver = FakeDriver{};
        g_driver.openError = c.openError;
        g_driver.setStateError = c.setStateError;
        SerialDevice port;
        SerialOpenFailure failure = SerialOpenFailure::kNone;
        int error = 0;
        EXPECT_FALSE(Open(port, &failure, &error));
        EXPECT_EQ(c.expected, failure) << c.openError << " " << c.setStateError;
        EXPECT_EQ(static_cast<int>(c.openError != 0 ? c.openError : c.setStateError), error);
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(c.openError != 0 ? 0 : 1, g_driver.closes);  // a handle it had is closed
    }
}

}  // namespace
