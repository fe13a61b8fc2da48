// The wizard on Windows' own controls, under Wine on a virtual display: the sheet comes up on the
// connect page with the templates' controls, Back and Next move the property sheet with the
// framework, the burn refuses every way of closing, a picture of every page is written as a PNG
// file for a person to look at (UPGRADE_RENDER_DIR), and, given the simulator behind a COM port,
// a whole upgrade runs from Connect to its result.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "library/link/upgrade.h"
#include "platform/edition.h"
#include "platform/message_channel.h"
#include "platform/win32/wide.h"
#include "tasks/config.h"
#include "tasks/front_end_text.h"
#include "tasks/notify.h"
#include "tasks/outcome_advice.h"
#include "tasks/upgrade_context.h"
#include "tests/wizard/picture_run.h"
#include "tests/wizard/win32_grab.h"
#include "tests/wizard/win32_window_text.h"
#include "wizard/resources/control_ids.h"
#include "wizard/upgrade_sheet.h"
#include "wizard/win32/win32_wizard.h"
#include "wizard/wizard_dialogs.h"

namespace {

// Lets the sheet's window handle what is queued for it, for about `ms`.
void Pump(unsigned ms = 50) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    } while (std::chrono::steady_clock::now() < end);
}

std::wstring ClassOf(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

// The page the property sheet shows.
HWND ShownPage(HWND sheet) {
    return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

class Win32WizardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("upgrade-wizard-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(m_dir);
        SetConfigLocation(m_dir.string() + "\\");
        // Run logs go below the test's directory.
        SetEnvironmentVariableW(L"LOCALAPPDATA", (m_dir / "state").wstring().c_str());
        SetMessageBoxFn([this](const std::string& text, BoxIcon icon) {
            m_boxes.push_back(text);
            m_boxIcons.push_back(icon);
        });
        SetChooseFileFn([](const FileChoice&) { return std::string(); });
        GetContext()->InitContext();
    }
    void TearDown() override {
        GetContext()->taskState = TASK_IDLE;
        SetMessageBoxFn({});
        SetChooseFileFn({});
        SetConfigLocation({});
        ResetContext();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // Shows the sheet as DoModal does, without its loop.
    static HWND Show(CWizardSheet& sheet) {
        HWND hwnd = Win32SheetWindow(sheet);
        ShowWindow(hwnd, SW_SHOW);
        SetForegroundWindow(hwnd);
        sheet.OnShown();
        Pump(200);
        return hwnd;
    }

    std::filesystem::path m_dir;
    std::vector<std::string> m_boxes;
    std::vector<BoxIcon> m_boxIcons;
};

TEST_F(Win32WizardTest, SheetComesUpOnTheConnectPageWithTheTemplatesControls) {
    CUpgradeSheet sheet;
    HWND hwnd = Show(sheet);
    ASSERT_NE(hwnd, nullptr);
    // Without a display Wine makes no window at all; with one the sheet is on the screen.
    ASSERT_TRUE(IsWindowVisible(hwnd));
    RECT r{};
    GetWindowRect(hwnd, &r);
    EXPECT_GT(r.right - r.left, 400);
    EXPECT_GT(r.bottom - r.top, 250);
    EXPECT_EQ(TextOf(hwnd), TitleText(0));

    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(ShownPage(hwnd), Win32PageWindow(sheet.PageConnect()));
    EXPECT_EQ(TextOf(GetDlgItem(hwnd, ID_WIZBACK)), "< Back");
    EXPECT_EQ(TextOf(GetDlgItem(hwnd, ID_WIZNEXT)), "Connect");
    EXPECT_EQ(TextOf(GetDlgItem(hwnd, IDCANCEL)), "Exit");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(hwnd, IDC_VERSION_TEXT)));

    struct Control {
        CWizardPage* page;
        int id;
        const wchar_t* kind;
        int items;  // a drop-down list's rows from the template, or -1
    };
    std::vector<Control> controls = {
        {&sheet.PageConnect(), IDC_PORT, L"ComboBox", -1},
        {&sheet.PageConnect(), IDC_BAUD, L"ComboBox", 13},
        {&sheet.PageConnect(), IDC_PARITY, L"ComboBox", 5},
        {&sheet.PageConnect(), IDC_OPERATION, L"ComboBox", 2},
        {&sheet.PageConnect(), IDC_LOG, L"Edit", -1},
        {&sheet.PageConnect(), IDC_DEVICE, L"Static", -1},
        {&sheet.PageSelect(), IDC_LIST, L"SysListView32", -1},
        {&sheet.PageSelect(), IDC_OPERATE, L"Static", -1},
        {&sheet.PageProcess(), IDC_PROGRESS, L"msctls_progress32", -1},
        {&sheet.PageProcess(), IDC_PERCENT, L"Static", -1},
        {&sheet.PageProcess(), IDC_LOG, L"Edit", -1},
    };
    if constexpr (!kEdition200)
        controls.push_back({&sheet.PageSelect(), IDC_MESSAGE, L"Edit", -1});
    for (const Control& c : controls) {
        HWND control = Win32Control(*c.page, c.id);
        ASSERT_NE(control, nullptr)
            << "control " << c.id << " of template " << c.page->TemplateId();
        EXPECT_EQ(ClassOf(control), c.kind) << "control " << c.id;
        if (c.items >= 0) {
            EXPECT_EQ(SendMessageW(control, CB_GETCOUNT, 0, 0), c.items) << "control " << c.id;
        }
    }
    // The port list: every COM number, with a row chosen.
    EXPECT_GE(SendMessageW(Win32Control(sheet.PageConnect(), IDC_PORT), CB_GETCOUNT, 0, 0), 1);
    EXPECT_GE(sheet.PageConnect().Controls().ComboSelection(IDC_PORT), 0);
    // The edition's own: 2.0.1 offers the upgrade alone.
    EXPECT_EQ(sheet.PageConnect().Controls().IsShown(IDC_OPERATION), kEdition200);
    EXPECT_TRUE(m_boxes.empty());
}

// Three plain pages, which always let Next and Back move: the property sheet follows the
// framework, whose buttons are the sheet's own.
class CPlainSheet : public CWizardSheet {
  public:
    CPlainSheet() : CWizardSheet("Plain") {
        AddPage(&m_pages[0]);
        AddPage(&m_pages[1]);
        AddPage(&m_pages[2]);
    }

  private:
    CWizardPage m_pages[3] = {CWizardPage(107), CWizardPage(108), CWizardPage(109)};
};

TEST_F(Win32WizardTest, NextAndBackMoveThePropertySheetWithTheFramework) {
    CPlainSheet sheet;
    HWND hwnd = Show(sheet);
    ASSERT_TRUE(IsWindowVisible(hwnd));
    HWND next = GetDlgItem(hwnd, ID_WIZNEXT);
    HWND back = GetDlgItem(hwnd, ID_WIZBACK);
    struct Step {
        HWND button;
        int page;
    };
    for (const Step step :
         {Step{next, 1}, Step{next, 2}, Step{back, 1}, Step{back, 0}, Step{next, 1}}) {
        SendMessageW(step.button, BM_CLICK, 0, 0);
        Pump();
        ASSERT_EQ(sheet.GetActiveIndex(), step.page);
        EXPECT_EQ(ShownPage(hwnd), Win32PageWindow(*sheet.GetPage(step.page)));
        EXPECT_TRUE(IsWindowVisible(Win32PageWindow(*sheet.GetPage(step.page))));
    }
    // A disabled button stays disabled across page changes, and a caption stays.
    sheet.EnableButton(WizardButton::kBack, false);
    sheet.SetButtonText(WizardButton::kNext, "Start");
    sheet.SetActivePage(2);
    Pump();
    EXPECT_FALSE(IsWindowEnabled(back));
    EXPECT_EQ(TextOf(next), "Start");
    // Esc that no page takes asks to close, and the plain sheet closes.
    PostMessageW(Win32PageWindow(*sheet.GetPage(2)), WM_KEYDOWN, VK_ESCAPE, 0);
    UINT_PTR timer = SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR, DWORD) {});
    sheet.DoModal();  // Esc is taken by the sheet's own loop and closes it
    KillTimer(nullptr, timer);
    EXPECT_TRUE(sheet.IsEnding());
    EXPECT_EQ(Win32SheetWindow(sheet), nullptr);
}

// The test's steps, run from inside DoModal's loop.
std::function<void()> g_steps;

TEST_F(Win32WizardTest, TheBurnRefusesEveryWayOfClosing) {
    CUpgradeSheet sheet;
    HWND hwnd = nullptr;
    bool stillOpenDuringBurn = false;
    bool buttonsLocked = false;
    g_steps = [&] {
        hwnd = Win32SheetWindow(sheet);
        sheet.SetActivePage(2);
        sheet.PostMessage(WizardMessage{nullptr, WM_BURN_BEGIN, 0, 0, {}});
        GetContext()->taskState = TASK_BURNING;
        Pump();
        buttonsLocked = !IsWindowEnabled(GetDlgItem(hwnd, ID_WIZBACK)) &&
                        !IsWindowEnabled(GetDlgItem(hwnd, ID_WIZNEXT)) &&
                        !IsWindowEnabled(GetDlgItem(hwnd, IDCANCEL));
        // The close box and Alt+F4, Esc on a control and on the sheet, Cancel pressed anyway.
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        sheet.OnKey(&sheet.PageProcess(), WizardKey::kEscape);
        sheet.OnKey(nullptr, WizardKey::kEscape);
        sheet.PressButton(WizardButton::kCancel);
        Pump(300);
        stillOpenDuringBurn = IsWindowVisible(hwnd) && !sheet.IsEnding();
        GetContext()->taskState = TASK_IDLE;
        // Once the burn is over the close box closes.
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
    };
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        g_steps();
    });
    const UINT_PTR watchdog = SetTimer(nullptr, 0, 20000, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        ADD_FAILURE() << "the sheet did not close";
        GetContext()->taskState = TASK_IDLE;
        PostMessageW(GetForegroundWindow(), WM_CLOSE, 0, 0);
    });
    sheet.DoModal();
    KillTimer(nullptr, timer);
    KillTimer(nullptr, watchdog);
    EXPECT_TRUE(buttonsLocked);
    EXPECT_TRUE(stillOpenDuringBurn);
    EXPECT_TRUE(sheet.IsEnding());
    EXPECT_FALSE(IsWindow(hwnd));
}

// Pumps the sheet's messages until `done`, for up to `ms`.
bool PumpUntil(const std::function<bool()>& done, unsigned ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Pump(20);
    }
    return true;
}

// The screen's dots per inch, as the display's scaling sets them (96 at 100 %).
int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// A picture of `window`, brought to the top and redrawn, as the screen shows it in `rect`: in
// UPGRADE_RENDER_DIR as win32-<edition>-<dpi>dpi-<name>.png. The number of colours in it.
int PictureOf(HWND window, const RECT& rect, const std::string& name) {
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    Pump(300);
    const std::filesystem::path dir = UPGRADE_RENDER_DIR;
    std::filesystem::create_directories(dir);
    const std::string file = "win32-" + std::string(kEditionText) + "-" +
                             std::to_string(ScreenDpi()) + "dpi-" + name + ".png";
    const int colours = GrabScreen(rect, (dir / file).string());
    EXPECT_GE(colours, 0) << file << " could not be written";
    return colours;
}

// The size `text` takes in `control`'s font: on one line, or wrapped at `wrapWidth` (> 0).
SIZE TextSize(HWND control, const std::wstring& text, int wrapWidth, bool prefix) {
    HDC dc = GetDC(control);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT needed{0, 0, wrapWidth, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
              DT_CALCRECT | DT_EXPANDTABS | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE) |
                  (prefix ? 0 : DT_NOPREFIX));
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return {needed.right - needed.left, needed.bottom - needed.top};
}

// What of `root`'s visible texts would not show whole: a label's or a push button's text wider
// or taller than its room, a drop-down list whose open list is narrower than its closed box, a
// list view whose columns leave room unfilled or run past its edge. Empty when nothing is
// clipped.
std::vector<std::string> ClippedTexts(HWND root) {
    std::vector<HWND> children;
    EnumChildWindows(
        root,
        [](HWND child, LPARAM out) {
            reinterpret_cast<std::vector<HWND>*>(out)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    std::vector<std::string> clipped;
    for (HWND child : children) {
        if (!IsWindowVisible(child))
            continue;
        const std::wstring kind = ClassOf(child);
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        const std::string text = TextOf(child);
        const std::string where =
            Narrow(kind) + " " + std::to_string(GetDlgCtrlID(child)) + " \"" + text + "\"";
        RECT room{};
        GetClientRect(child, &room);
        const auto check = [&](SIZE needed, int width, int height) {
            if (needed.cx > width || needed.cy > height)
                clipped.push_back(where + " needs " + std::to_string(needed.cx) + "x" +
                                  std::to_string(needed.cy) + " in " + std::to_string(width) + "x" +
                                  std::to_string(height));
        };
        if (kind == L"Static" && !text.empty()) {
            const LONG type = style & SS_TYPEMASK;
            if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT &&
                type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE)
                continue;
            const bool wraps = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
            check(TextSize(child, Widen(text), wraps ? room.right : 0, (style & SS_NOPREFIX) == 0),
                  room.right, room.bottom);
        } else if (kind == L"Button" && !text.empty()) {
            const LONG type = style & BS_TYPEMASK;
            if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON)
                continue;
            // Inside the button's frame and the focus rectangle's.
            check(TextSize(child, Widen(text), 0, true), room.right - 6, room.bottom - 4);
        } else if (kind == L"ComboBox") {
            const LRESULT dropped = SendMessageW(child, CB_GETDROPPEDWIDTH, 0, 0);
            if (dropped < room.right)
                clipped.push_back(where + ": its open list is " + std::to_string(dropped) +
                                  " wide under a box of " + std::to_string(room.right));
        } else if (kind == L"SysListView32") {
            HWND header = ListView_GetHeader(child);
            const int columns = header == nullptr ? 0 : Header_GetItemCount(header);
            int width = 0;
            for (int i = 0; i < columns; ++i)
                width += ListView_GetColumnWidth(child, i);
            // A list that scrolls has the bar's width less.
            if (columns > 0 && width != room.right)
                clipped.push_back(where + ": its columns are " + std::to_string(width) +
                                  " wide in a list of " + std::to_string(room.right));
        }
    }
    return clipped;
}

// The sheet's client area, as the Qt wizard's pictures show their dialog (no caption, no frame),
// once nothing in it is clipped.
int PictureOfSheet(HWND sheet, const std::string& name) {
    Pump();
    const std::vector<std::string> clipped = ClippedTexts(sheet);
    EXPECT_TRUE(clipped.empty()) << name << " at " << ScreenDpi()
                                 << " dpi clips: " << ::testing::PrintToString(clipped);
    return PictureOf(sheet, ClientOnScreen(sheet), name);
}

// A chunk as the STB reports it: texts NUL-terminated, 0xFF behind.
ChunkInfo Chunk(uint32_t id, const char* name, const char* version, const char* extra) {
    ChunkInfo chunk{};
    chunk.id = id;
    std::memset(chunk.name, 0xFF, sizeof chunk.name);
    std::memset(chunk.version, 0xFF, sizeof chunk.version);
    std::memset(chunk.extra, 0xFF, sizeof chunk.extra);
    std::memcpy(chunk.name, name, std::strlen(name) + 1);
    std::memcpy(chunk.version, version, std::strlen(version) + 1);
    std::memcpy(chunk.extra, extra, std::strlen(extra) + 1);
    chunk.length = CHUNK_HEADER_TAIL + 64;
    return chunk;
}

// The boot loader and the main code of the simulator's STB, as the connect leaves them, and a
// firmware file for it at `path` (of the same chunks, 64 bytes of data each).
void ConnectToAnStbAndWriteItsFirmware(const std::filesystem::path& path) {
    ChunkInfo boot = Chunk(CHUNK_ID_BOOTLOADER, "bootloader", "RDX01BL_100203", "");
    ChunkInfo main = Chunk(0x01FE0100, "maincodeR1", "1.0.3", "RDX01");
    boot.next = 0x100;
    const std::vector<ChunkInfo> chunks = {boot, main};
    g_chunkTable = ChunkTable{};
    g_chunkTable.count = static_cast<uint32_t>(chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i)
        g_chunkTable.entries[i] = chunks[i];
    char* version = GetContext()->bootVersion;
    std::memset(version, 0, sizeof GetContext()->bootVersion);
    std::memcpy(version, boot.version, std::strlen(boot.version));

    Crc32InitTable();
    std::vector<unsigned char> image;
    for (const ChunkInfo& chunk : chunks) {
        std::vector<unsigned char> bytes(CHUNK_HEADER_SIZE + 64, 0x5A);
        EncodeChunkHeader(&chunk, bytes.data());
        SealChunkHeader(bytes.data(), 64);
        if (chunk.next != 0)
            bytes.resize(chunk.next, 0xFF);
        image.insert(image.end(), bytes.begin(), bytes.end());
    }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
}

// Double-clicks `row` of the page's list view, as the list view tells its page.
void DoubleClickRow(CWizardPage& page, int row) {
    NMITEMACTIVATE click{};
    click.hdr.hwndFrom = Win32Control(page, IDC_LIST);
    click.hdr.idFrom = IDC_LIST;
    click.hdr.code = NM_DBLCLK;
    click.iItem = row;
    SendMessageW(Win32PageWindow(page), WM_NOTIFY, IDC_LIST, reinterpret_cast<LPARAM>(&click));
    Pump();
}

// The states of tests/wizard/render_pages.cpp, reached the same way (the buttons pressed, the
// tasks' messages posted) and named alike, at the display's scaling (ctest runs it at 96, 144
// and 192 dots per inch); the select page with the table an STB reports. Nothing in them may be
// clipped. A picture with hardly any colours is a blank window.
TEST_F(Win32WizardTest, PicturesOfEveryPage) {
    CUpgradeSheet sheet;
    HWND hwnd = Show(sheet);
    ASSERT_TRUE(IsWindowVisible(hwnd));
    EXPECT_GT(PictureOfSheet(hwnd, "1-connect"), 8);

    // The open port list, as a picture of its own (it is a window of its own).
    HWND ports = Win32Control(sheet.PageConnect(), IDC_PORT);
    SendMessageW(ports, CB_SHOWDROPDOWN, TRUE, 0);
    Pump(200);
    COMBOBOXINFO list{};
    list.cbSize = sizeof list;
    ASSERT_TRUE(GetComboBoxInfo(ports, &list));
    ASSERT_TRUE(IsWindowVisible(list.hwndList));
    RECT listRect{};
    GetWindowRect(list.hwndList, &listRect);
    EXPECT_GT(PictureOf(list.hwndList, listRect, "1-connect-port-list"), 2);
    SendMessageW(ports, CB_SHOWDROPDOWN, FALSE, 0);
    Pump();

    // Connect fails on a COM number that no device stands behind; the log says why. Chosen as
    // a technician does, in the list.
    WizardPageWindow& connect = sheet.PageConnect().Controls();
    int noDevice = -1;
    for (int row = 0; row < connect.ComboCount(IDC_PORT); ++row) {
        if (connect.ComboData(IDC_PORT, row) == 30)
            noDevice = row;
    }
    ASSERT_GE(noDevice, 0);
    SendMessageW(ports, CB_SETCURSEL, static_cast<WPARAM>(noDevice), 0);
    SendMessageW(Win32PageWindow(sheet.PageConnect()), WM_COMMAND,
                 MAKEWPARAM(IDC_PORT, CBN_SELCHANGE), reinterpret_cast<LPARAM>(ports));
    if constexpr (kEdition200)
        connect.ComboSelect(IDC_OPERATION, 1);
    HWND next = GetDlgItem(hwnd, ID_WIZNEXT);
    SendMessageW(next, BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil(
        [&] { return GetContext()->taskState == TASK_IDLE && TextOf(next) == "Connect"; }, 10000))
        << connect.GetText(IDC_LOG);
    EXPECT_NE(connect.GetText(IDC_LOG).find("Can not connect serial port!"), std::string::npos)
        << connect.GetText(IDC_LOG);
    EXPECT_GT(PictureOfSheet(hwnd, "2-connect-failed"), 8);

    // The select page, as a connect to the simulator's STB leaves it, before and after the
    // firmware's row (edition 2.0.0: a chunk's) is double-clicked; the file in a folder with a
    // long name, as a workshop's are.
    const std::filesystem::path firmware = m_dir / L"Werkstatt M\u00FCller, Filiale Nord" /
                                           L"Kunden und Auftr\u00E4ge 2026" / "fw-5817B.bin";
    ConnectToAnStbAndWriteItsFirmware(firmware);
    GetContext()->operation = 0;
    sheet.SetActivePage(1);
    Pump();
    EXPECT_GT(PictureOfSheet(hwnd, "3-select"), 8);
    SetChooseFileFn([&](const FileChoice&) { return Narrow(firmware.wstring()); });
    CPageSelect& select = sheet.PageSelect();
    const int firmwareRow = kEdition200 ? 1 : 0;
    DoubleClickRow(select, firmwareRow);
    EXPECT_EQ(select.RowPicture(firmwareRow), 1) << ::testing::PrintToString(m_boxes);
    EXPECT_GT(PictureOfSheet(hwnd, "4-select-file-chosen"), 8);
    SetChooseFileFn([](const FileChoice&) { return std::string(); });

    // The process page with a run's messages, without a task behind them: an upgrade that
    // succeeds, whatever the connect above left (edition 2.0.0: a dump).
    GetContext()->operation = 0;
    GetContext()->taskResult = 0;
    sheet.SetActivePage(2);
    const auto wait = [](int ms) { Pump(ms > 0 ? static_cast<unsigned>(ms) : 50); };
    picture_run::ToTheTransfer(wait);
    EXPECT_GT(PictureOfSheet(hwnd, "5-process-running"), 8);
    picture_run::ToTheBurn(wait);
    EXPECT_GT(PictureOfSheet(hwnd, "6-process-burning"), 8);
    // The failed connect above said why in a box of its own.
    const size_t boxesBefore = m_boxes.size();
    picture_run::ToTheEnd();
    ASSERT_TRUE(PumpUntil([&] { return m_boxes.size() > boxesBefore; }, 5000));
    EXPECT_EQ(m_boxes.back(), "Upgrade Success!");
    EXPECT_GT(PictureOfSheet(hwnd, "7-process-finished"), 8);

    // Back on the connect page after a run cancelled from the process page.
    sheet.SetActivePage(0);
    sheet.PageConnect().NoteCancelledRun(
        AdviseOnOutcome(GetContext()->plan, 1, UPG_ERR_CANCELLED, true, g_chunkTable));
    EXPECT_GT(PictureOfSheet(hwnd, "8-connect-after-cancel"), 8);
}

}  // namespace

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The whole wizard against the STB simulator through a COM port, pressed as a technician does
// but by control ids: Connect, the firmware row, Next, and at the end Finish. Run by
// tests/wizard/wizard_wine_test.cpp, which puts the simulator behind the COM port, names the
// port (UPGRADE_WIZARD_RUN_PORT, its number) and the firmware (UPGRADE_WIZARD_RUN_FIRMWARE), and
// looks at what the simulator saw; skipped without them.
TEST_F(Win32WizardTest, WholeUpgradeRunThroughAComPort) {
    const std::string port = Env("UPGRADE_WIZARD_RUN_PORT");
    const std::string firmware = Env("UPGRADE_WIZARD_RUN_FIRMWARE");
    if (port.empty() || firmware.empty())
        GTEST_SKIP() << "needs the simulator behind a COM port: run by wizard_whole_run_under_wine";
    constexpr unsigned kStepMs = 120000;

    // The settings name the port; no parity, which Wine keeps on a pseudo-terminal.
    std::ofstream((m_dir / kSettingsFileName).string(), std::ios::binary)
        << "[Config]\r\nPort=" << port << "\r\nBaud=115200\r\nParity=0\r\n";
    ResetContext();
    GetContext()->InitContext();
    std::vector<std::string> chooserCalls;
    SetChooseFileFn([&](const FileChoice&) {
        chooserCalls.push_back(firmware);
        return firmware;
    });

    CUpgradeSheet sheet;
    HWND hwnd = Show(sheet);
    ASSERT_TRUE(IsWindowVisible(hwnd));
    // Ends a run that a failed step leaves behind, as the close procedure would.
    struct EndRun {
        CUpgradeSheet& sheet;
        ~EndRun() {
            if (!sheet.IsEnding()) {
                g_cancelRequested = 1;
                WaitForWorker(30000);
                GetContext()->CloseContext();
            }
        }
    } endRun{sheet};

    WizardPageWindow& connect = sheet.PageConnect().Controls();
    const int row = connect.ComboSelection(IDC_PORT);
    ASSERT_GE(row, 0);
    EXPECT_EQ(connect.ComboData(IDC_PORT, row), std::stoi(port));
    SendMessageW(GetDlgItem(hwnd, ID_WIZNEXT), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return sheet.GetActiveIndex() == 1; }, kStepMs))
        << "the connect did not reach the select page:\n"
        << connect.GetText(IDC_LOG) << "\nboxes: " << ::testing::PrintToString(m_boxes);
    EXPECT_NE(TextOf(hwnd).find(" Protocol version: "), std::string::npos) << TextOf(hwnd);
    Pump();
    EXPECT_GT(PictureOfSheet(hwnd, "3-select-simulator"), 8);

    // The firmware row (edition 2.0.0: the whole image, "All Chunk"), double-clicked in the list.
    CPageSelect& select = sheet.PageSelect();
    ASSERT_GE(select.Controls().ListCount(IDC_LIST), 1);
    EXPECT_EQ(select.Controls().ListCell(IDC_LIST, 0, 0),
              kEdition200 ? "All Chunk" : "VOR 5817B firmware");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hwnd, ID_WIZNEXT)));
    DoubleClickRow(select, 0);
    EXPECT_EQ(chooserCalls.size(), 1u);
    ASSERT_EQ(select.RowPicture(0), 1) << ::testing::PrintToString(m_boxes);
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(hwnd, ID_WIZNEXT)));
    EXPECT_GT(PictureOfSheet(hwnd, "4-select-file-chosen-simulator"), 8);

    SendMessageW(GetDlgItem(hwnd, ID_WIZNEXT), BM_CLICK, 0, 0);
    Pump();
    ASSERT_EQ(sheet.GetActiveIndex(), 2);
    ASSERT_TRUE(PumpUntil([&] { return !m_boxes.empty(); }, 2 * kStepMs))
        << sheet.PageProcess().Controls().GetText(IDC_LOG);
    EXPECT_EQ(m_boxes, std::vector<std::string>{"Upgrade Success!"})
        << sheet.PageProcess().Controls().GetText(IDC_LOG);
    EXPECT_TRUE(sheet.PageProcess().Finished());
    EXPECT_GT(SendMessageW(Win32Control(sheet.PageProcess(), IDC_PROGRESS), PBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(TextOf(GetDlgItem(hwnd, ID_WIZNEXT)), "Finish");

    // Finish closes the wizard, which saves the port it used.
    SendMessageW(GetDlgItem(hwnd, ID_WIZNEXT), BM_CLICK, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return sheet.IsEnding(); }, 30000));
    std::ifstream in((m_dir / kSettingsFileName).string(), std::ios::binary);
    const std::string settings((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    EXPECT_NE(settings.find("Port=" + port), std::string::npos) << settings;
}

}  // namespace
