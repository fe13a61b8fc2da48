// The driver of the zip's upgrade.exe: starts the program as a technician does and works its
// wizard from another process, by the windows' handles and control ids alone, from Connect to
// "Upgrade Success!" and Finish. Run under Wine on a virtual display by
// tests/wizard/wizard_wine_test.cpp, which unpacks the zip, names the port in the settings file
// beside the program, puts the simulated STB behind it and looks at what the STB saw. It hands
// over through the environment:
//   UPGRADE_ZIP_PROGRAM           the unpacked upgrade.exe
//   UPGRADE_WIZARD_RUN_PORT       the COM number the settings file names
//   UPGRADE_WIZARD_RUN_FIRMWARE   the firmware file to answer the file chooser with
//   UPGRADE_ZIP_PICTURE           where to write a picture of the result (optional)
//
// Messages between processes: Wine carries texts (WM_GETTEXT, WM_SETTEXT), BM_CLICK and the
// property sheet's and list view's messages without pointers, but not those that point into the
// sender's memory, so the firmware row is double-clicked by a mouse message at its place.
#include <gtest/gtest.h>

// Before any header that includes the system's own.
#include "wizard/win32/win32_headers.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/win32/wide.h"
#include "tests/wizard/win32_grab.h"
#include "wizard/resources/control_ids.h"
#include "wizard/wizard_framework.h"

namespace {

// The file chooser's file name box (an Explorer-style chooser's combo box, the old style's edit).
constexpr int kChooserFileName = 0x47C;
constexpr int kChooserOldFileName = 0x480;
// Wine's first start on a fresh display; the connect, transfer and burn on a loaded machine.
constexpr unsigned kStartMs = 60000;
constexpr unsigned kStepMs = 120000;
constexpr unsigned kRunMs = 240000;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A window's text, asked of its own thread: a drop-down list answers with its selected row.
std::string TextOf(HWND hwnd) {
    std::wstring text(65536, L'\0');
    DWORD_PTR length = 0;
    if (hwnd == nullptr ||
        SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                            SMTO_ABORTIFHUNG, 5000, &length) == 0)
        return {};
    text.resize(length);
    return Narrow(text);
}

std::wstring ClassOf(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

// The program's visible top-level windows.
std::vector<HWND> WindowsOf(DWORD process) {
    struct Search {
        DWORD process;
        std::vector<HWND> found;
    } search{process, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner == s->process && IsWindowVisible(hwnd))
                s->found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A dialog of the program's besides the sheet: a message box or the file chooser.
HWND DialogBeside(DWORD process, HWND sheet) {
    for (HWND hwnd : WindowsOf(process)) {
        if (hwnd != sheet && ClassOf(hwnd) == L"#32770")
            return hwnd;
    }
    return nullptr;
}

// A message box's text: its one static control with a text.
std::string BoxText(HWND box) {
    std::string text;
    EnumChildWindows(
        box,
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto* out = reinterpret_cast<std::string*>(data);
            if (ClassOf(hwnd) == L"Static" && out->empty())
                *out = TextOf(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

HWND ChooserFileName(HWND dialog) {
    HWND name = GetDlgItem(dialog, kChooserFileName);
    return name != nullptr ? name : GetDlgItem(dialog, kChooserOldFileName);
}

HWND CurrentPage(HWND sheet) {
    DWORD_PTR page = 0;
    SendMessageTimeoutW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0, SMTO_ABORTIFHUNG, 5000, &page);
    return reinterpret_cast<HWND>(page);
}

// Presses a button of another process's: posted, since a handler may run a modal loop (the file
// chooser, a message box) that this process has to work.
void Press(HWND button) {
    PostMessageW(button, BM_CLICK, 0, 0);
}

bool WaitFor(const std::function<bool()>& done, unsigned ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Sleep(50);
    }
    return true;
}

class UpgradeExeTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (m_process.hProcess == nullptr)
            return;
        // A run that went wrong leaves no program behind on the display.
        if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(m_process.hProcess, 99);
        CloseHandle(m_process.hProcess);
        CloseHandle(m_process.hThread);
    }

    // Starts `program` in its own folder, where its settings file is.
    bool Start(const std::string& program) {
        std::wstring path = Widen(program);
        std::wstring folder = path.substr(0, path.find_last_of(L"\\/"));
        std::wstring commandLine = L"\"" + path + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        return CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              folder.c_str(), &startup, &m_process) != FALSE;
    }
    bool Running() const { return WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT; }
    HWND Dialog() const { return DialogBeside(m_process.dwProcessId, m_sheet); }
    // What the wizard shows, for a step that did not come.
    std::string State() const {
        HWND page = CurrentPage(m_sheet);
        HWND box = Dialog();
        return "caption: " + TextOf(m_sheet) + "\nlog:\n" + TextOf(GetDlgItem(page, IDC_LOG)) +
               "\nbox: " + (box != nullptr ? BoxText(box) : "none") +
               (Running() ? "" : "\nthe program has ended");
    }
    // Waits for `done` while the program runs and shows no dialog but those `allowDialog`.
    bool Await(const std::function<bool()>& done, unsigned ms, bool allowDialog = false) {
        return WaitFor([&] { return done() || !Running() || (!allowDialog && Dialog()); }, ms) &&
               done();
    }

    PROCESS_INFORMATION m_process{};
    HWND m_sheet = nullptr;
};

TEST_F(UpgradeExeTest, FromConnectToUpgradeSuccess) {
    const std::string program = Env("UPGRADE_ZIP_PROGRAM");
    const std::string port = Env("UPGRADE_WIZARD_RUN_PORT");
    const std::string firmware = Env("UPGRADE_WIZARD_RUN_FIRMWARE");
    if (program.empty() || port.empty() || firmware.empty())
        GTEST_SKIP() << "needs the unpacked zip and the simulator behind a COM port: run by "
                        "wizard_zip_run_under_wine";
    ASSERT_TRUE(Start(program)) << program << ": " << GetLastError();

    // The sheet, on the connect page with the settings file's port.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (HWND hwnd : WindowsOf(m_process.dwProcessId)) {
                if (GetDlgItem(hwnd, ID_WIZNEXT) != nullptr)
                    m_sheet = hwnd;
            }
            return m_sheet != nullptr || !Running();
        },
        kStartMs));
    ASSERT_NE(m_sheet, nullptr) << "upgrade.exe showed no wizard";
    HWND next = GetDlgItem(m_sheet, ID_WIZNEXT);
    std::cout << "wizard: " << TextOf(m_sheet) << "\n";
    EXPECT_EQ(TextOf(GetDlgItem(CurrentPage(m_sheet), IDC_PORT)), "COM" + port);
    ASSERT_EQ(TextOf(next), "Connect");

    Press(next);
    ASSERT_TRUE(
        Await([&] { return GetDlgItem(CurrentPage(m_sheet), IDC_LIST) != nullptr; }, kStepMs))
        << "the connect did not reach the select page\n"
        << State();
    EXPECT_NE(TextOf(m_sheet).find(" Protocol version: "), std::string::npos) << TextOf(m_sheet);

    // The firmware row (edition 2.0.0: the whole image), the first, double-clicked where it
    // stands: under the list's header, at its picture.
    HWND list = GetDlgItem(CurrentPage(m_sheet), IDC_LIST);
    ASSERT_GE(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_FALSE(IsWindowEnabled(next));
    RECT header{};
    GetWindowRect(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)), &header);
    PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON,
                 MAKELPARAM(10, header.bottom - header.top + 6));
    HWND chooser = nullptr;
    ASSERT_TRUE(Await(
        [&] {
            chooser = Dialog();
            return chooser != nullptr && ChooserFileName(chooser) != nullptr;
        },
        kStepMs, true))
        << "no file chooser came\n"
        << State();
    std::cout << "file chooser: " << TextOf(chooser) << "\n";
    const std::wstring name = Widen(firmware);
    SendMessageW(ChooserFileName(chooser), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    Press(GetDlgItem(chooser, IDOK));
    ASSERT_TRUE(Await([&] { return !IsWindow(chooser); }, kStepMs, true)) << State();
    ASSERT_TRUE(Await([&] { return IsWindowEnabled(next) != FALSE; }, kStepMs))
        << "the file was not taken\n"
        << State();

    // The upgrade, to its result box.
    Press(next);
    HWND box = nullptr;
    ASSERT_TRUE(Await(
        [&] {
            box = Dialog();
            return box != nullptr && !BoxText(box).empty();
        },
        kRunMs, true))
        << "no result came\n"
        << State();
    const std::string result = BoxText(box);
    std::cout << "result: " << result << "\n";
    EXPECT_EQ(result, "Upgrade Success!") << State();
    const std::string picture = Env("UPGRADE_ZIP_PICTURE");
    if (!picture.empty()) {
        // The sheet with the box over it, as the technician sees them.
        Sleep(300);
        RECT sheetRect{}, boxRect{}, both{};
        GetWindowRect(m_sheet, &sheetRect);
        GetWindowRect(box, &boxRect);
        UnionRect(&both, &sheetRect, &boxRect);
        EXPECT_GT(GrabScreen(both, picture), 8) << picture;
    }
    Press(GetDlgItem(box, IDOK));
    ASSERT_TRUE(Await([&] { return !IsWindow(box); }, kStepMs, true)) << State();

    // Finish ends the program, which saves its settings, with status 0.
    ASSERT_EQ(TextOf(next), "Finish") << State();
    Press(next);
    ASSERT_EQ(WaitForSingleObject(m_process.hProcess, kStepMs), WAIT_OBJECT_0) << State();
    DWORD status = 1;
    GetExitCodeProcess(m_process.hProcess, &status);
    EXPECT_EQ(status, 0u);
}

}  // namespace
