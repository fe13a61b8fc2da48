// The sheet and the pages on Windows' own controls, under Wine on a virtual display: the cases of
// sheet_cases.cpp, driven by the messages the system sends for a click, a key, the close box and
// a right-click, with the pop-up menus answered from the keyboard while they track.
#include "wizard/win32/win32_headers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/edition.h"
#include "platform/win32/wide.h"
#include "sheet_cases.h"
#include "tasks/config.h"
#include "tasks/upgrade_context.h"
#include "tests/wizard/win32_window_text.h"
#include "wizard/page_log.h"
#include "wizard/resources/control_ids.h"
#include "wizard/win32/win32_wizard.h"

// Reports the failure at the file and line it is given rather than here, so a message from a
// shared case points at the check that failed.
void ReportSheetFailure(const std::string& what, const char* file, int line) {
    ADD_FAILURE_AT(file, line) << what;
}

namespace {

// A menu item's text as the user reads it: without the mnemonic's marker and the shortcut.
std::string ItemText(HMENU menu, int index) {
    // The buffer holds 256 characters, so longer items come back cut short. Copying stops at a tab
    // and drops every '&', so "&Save\tCtrl+S" gives "Save".
    wchar_t text[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(index), text, 256, MF_BYPOSITION);
    std::wstring plain;
    for (const wchar_t* c = text; *c != 0 && *c != L'\t'; ++c) {
        if (*c != L'&')
            plain += *c;
    }
    return Narrow(plain);
}

// The pop-up menu that tracks at the moment: found by a timer of the thread, which the menu's
// own loop runs, and answered from the keyboard as a user would: Down until the item wanted is
// lit, then Enter; Esc when no item is wanted.
struct MenuWatch {
    // Text of the item to pick. When it is empty, the menu is answered with Esc.
    std::string choose;
    // Filled once, on the first tick that finds the menu.
    MenuSeen seen;
    // Set once a key other than Down has been posted. From then on, later ticks do nothing.
    bool done = false;
    // Down presses so far. AnswerMenu bounds this count so that an item that never lights up ends
    // in Esc.
    int steps = 0;
};
// Points at the watch of the WatchMenu call in progress. It is null outside one, so a stray tick
// returns early.
MenuWatch* g_menuWatch = nullptr;

// Returns the first visible window of this thread with the pop-up menu's class, or null. The
// callback stops the enumeration by returning FALSE once it has stored the handle.
HWND TrackingMenu() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(hwnd, name, 16);
            if (lstrcmpW(name, L"#32768") == 0 && IsWindowVisible(hwnd)) {
                *reinterpret_cast<HWND*>(out) = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Runs on each 30 ms tick while WatchMenu waits, including inside the menu's own loop. It posts
// one key per tick, so whether an item has lit up after a Down is seen on the next tick.
void CALLBACK AnswerMenu(HWND, UINT, UINT_PTR, DWORD) {
    MenuWatch* watch = g_menuWatch;
    HWND window = TrackingMenu();
    if (watch == nullptr || watch->done || window == nullptr)
        return;
    // MN_GETHMENU gives the menu the window shows. Without one, the count is 0, no item can be
    // wanted, and the answer is Esc.
    auto* menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
    const int count = menu == nullptr ? 0 : GetMenuItemCount(menu);
    int wanted = -1;
    // Items are recorded only on the first tick, before any key has moved the highlight.
    // Separators are left out.
    if (!watch->seen.shown) {
        watch->seen.shown = true;
        for (int i = 0; i < count; ++i) {
            if ((GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) == 0)
                watch->seen.items.push_back(ItemText(menu, i));
        }
    }
    // When two items share a text, the later one wins.
    for (int i = 0; i < count && !watch->choose.empty(); ++i) {
        if ((GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) == 0 &&
            ItemText(menu, i) == watch->choose)
            wanted = i;
    }
    UINT key = VK_ESCAPE;
    // At most 2 * count + 2 Downs are sent. With 5 items, the 13th step gives up and sends Esc, so
    // an item that cannot be lit never makes the watch press Down forever.
    if (wanted >= 0 && ++watch->steps <= 2 * count + 2) {
        key = (GetMenuState(menu, static_cast<UINT>(wanted), MF_BYPOSITION) & MF_HILITE) != 0
                  ? VK_RETURN
                  : VK_DOWN;
    }
    // Enter or Esc ends the watch. The menu closes and later ticks return early.
    watch->done = key != VK_DOWN;
    PostMessageW(window, WM_KEYDOWN, key, 1);
    PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

// Counts the key presses that reach a window.
LRESULT CALLBACK CountKeys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                           DWORD_PTR counter) {
    // `counter` is the int that PressKey handed to SetWindowSubclass. Every message still goes on
    // to the window's own procedure.
    if (message == WM_KEYDOWN)
        ++*reinterpret_cast<int*>(counter);
    return DefSubclassProc(hwnd, message, wParam, lParam);
}
// Subclass id that pairs SetWindowSubclass with RemoveWindowSubclass in PressKey.
constexpr UINT_PTR kKeyCounter = 0x4B43;

// The dialogs of a sheet's pages as it is destroyed, and how many notifications of their
// controls they passed on to a page window (the dialog holds its pointer) while it went.
std::vector<HWND> g_pageDialogs;
// Counted by CountPassedOn only between the hooking and the unhooking in DestroySheet.
int g_reachedPages = 0;

// Counts the WM_NOTIFY, WM_COMMAND and WM_DRAWITEM messages sent to a listed dialog while its
// GWLP_USERDATA is still nonzero. Every message is passed on to the next hook, whatever it is.
LRESULT CALLBACK CountPassedOn(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION &&
        (sent->message == WM_NOTIFY || sent->message == WM_COMMAND ||
         sent->message == WM_DRAWITEM) &&
        std::find(g_pageDialogs.begin(), g_pageDialogs.end(), sent->hwnd) != g_pageDialogs.end() &&
        GetWindowLongPtrW(sent->hwnd, GWLP_USERDATA) != 0)
        ++g_reachedPages;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The driver on Windows' controls: the sheet shown as DoModal shows it, its messages pumped by
// the test through the sheet's own handling of keys.
class Win32WizardDriver : public WizardTestDriver {
  public:
    // Each driver gets a directory named by the process id and a per-process run number. Drivers
    // made one after another, as in the row loops below, therefore never share a settings file.
    Win32WizardDriver() {
        static int runs = 0;
        m_dir = std::filesystem::temp_directory_path() /
                ("upgrade-sheet-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(++runs));
        std::filesystem::create_directories(m_dir);
        InitWin32Wizard();
        ResetContext();
        WizardRunLog().Reset();
        // Run logs go below the test's directory unless a case's settings name another folder.
        SetEnvironmentVariableW(L"LOCALAPPDATA", (m_dir / "state").wstring().c_str());
        SetConfigLocation(m_dir.string() + "\\");
        // Boxes are recorded with their icons instead of shown. Each file choice is recorded and
        // returns the oldest queued path, or an empty string when none is queued.
        SetMessageBoxFn([this](const std::string& text, BoxIcon icon) {
            m_boxes.push_back(text);
            m_boxIcons.push_back(icon);
        });
        SetChooseFileFn([this](const FileChoice& choice) {
            m_chooserCalls.push_back(choice);
            if (m_choices.empty())
                return std::string();
            const std::string path = m_choices.front();
            m_choices.pop_front();
            return path;
        });
    }
    // The sheet goes first, while the recorders and the settings location are still in place.
    // Owner permissions are restored so that a settings file made read-only can still be removed.
    // Errors are ignored.
    ~Win32WizardDriver() override {
        DestroySheet();
        SetMessageBoxFn({});
        SetChooseFileFn({});
        SetConfigLocation({});
        ResetContext();
        WizardRunLog().Reset();
        std::error_code ignored;
        std::filesystem::permissions(m_dir / kSettingsFileName, std::filesystem::perms::owner_all,
                                     ignored);
        std::filesystem::remove_all(m_dir, ignored);
    }
    Win32WizardDriver(const Win32WizardDriver&) = delete;
    Win32WizardDriver& operator=(const Win32WizardDriver&) = delete;

    void Open(const std::string& device, const std::string& config) override {
        // The settings file is the case's [Config] lines, then a [Ports] section naming the device
        // as COM1. `config` must end its last line with CRLF, or [Ports] joins that line. When the
        // file cannot be opened, none is written.
        FILE* ini = _wfopen(Widen(DirPath(kSettingsFileName)).c_str(), L"wb");
        if (ini != nullptr) {
            const std::string text = "[Config]\r\n" + config + "[Ports]\r\nCOM1=" + device + "\r\n";
            fwrite(text.data(), 1, text.size(), ini);
            fclose(ini);
        }
        GetContext()->InitContext();
        m_sheet = std::make_unique<CUpgradeSheet>();
        m_hwnd = Win32SheetWindow(*m_sheet);
        // As DoModal shows it, without its loop.
        ShowWindow(m_hwnd, SW_SHOW);
        SetForegroundWindow(m_hwnd);
        m_sheet->OnShown();
        // Pumping for 100 ms lets the sheet's first messages be handled before a case looks at it.
        Pump(100);
    }
    CUpgradeSheet& Sheet() override { return *m_sheet; }
    std::string DirPath(const std::string& name) const override { return (m_dir / name).string(); }
    void QueueChoice(const std::string& path) override { m_choices.push_back(path); }
    std::vector<FileChoice> ChooserCalls() const override { return m_chooserCalls; }
    std::vector<std::string> Boxes() const override { return m_boxes; }
    std::vector<BoxIcon> BoxIcons() const override { return m_boxIcons; }

    std::string Title() override { return TextOf(Window()); }
    bool WindowShown() override { return Window() != nullptr && IsWindowVisible(m_hwnd); }
    std::string ButtonText(WizardButton which) override { return TextOf(Button(which)); }
    bool ButtonEnabled(WizardButton which) override {
        HWND button = Button(which);
        return button != nullptr && IsWindowEnabled(button);
    }
    // Reads WS_VISIBLE on the control alone, not IsWindowVisible. A control set visible therefore
    // counts as shown even while its page is hidden.
    bool ControlShown(const CWizardPage& page, int id) override {
        HWND control = Win32Control(page, id);
        return control != nullptr && (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
    }
    bool ControlEnabled(const CWizardPage& page, int id) override {
        HWND control = Win32Control(page, id);
        return control != nullptr && IsWindowEnabled(control);
    }
    // Climbs from the focused window to its ancestor that is a direct child of the page, so focus
    // inside a child of a control reports that control's id. Returns -1 when focus is on another
    // page or nowhere.
    int FocusedControl(const CWizardPage& page) override {
        HWND pageWindow = Win32PageWindow(page);
        HWND focus = GetFocus();
        while (focus != nullptr && GetParent(focus) != pageWindow)
            focus = GetParent(focus);
        return focus == nullptr ? -1 : GetDlgCtrlID(focus);
    }
    bool LogWraps(const CWizardPage& page, int id) override {
        HWND log = Win32Control(page, id);
        // An edit wraps its lines unless it scrolls sideways.
        const LONG_PTR style = log == nullptr ? 0 : GetWindowLongPtrW(log, GWL_STYLE);
        return log != nullptr && (style & (WS_HSCROLL | ES_AUTOHSCROLL)) == 0;
    }
    // Pumps first so that queued text and scrolling take effect. Then checks that the last
    // character that is not a line break lies vertically inside the client area. An empty log, or
    // one of line breaks only, counts as showing it.
    bool LogShowsLastLine(const CWizardPage& page, int id) override {
        HWND log = Win32Control(page, id);
        if (log == nullptr)
            return false;
        Pump(20);
        const int length = GetWindowTextLengthW(log);
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(log, text.data(), length + 1)));
        size_t last = text.find_last_not_of(L"\r\n");
        if (last == std::wstring::npos)
            return true;
        const LRESULT at = SendMessageW(log, EM_POSFROMCHAR, last, 0);
        // The high word is cast to short so that a position above the top gives a negative y.
        const int y = static_cast<short>(HIWORD(at));
        RECT client{};
        GetClientRect(log, &client);
        return at != -1 && y >= 0 && y < client.bottom;
    }
    int ProgressValue(const CWizardPage& page, int id) override {
        HWND bar = Win32Control(page, id);
        return bar == nullptr ? -1 : static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
    }

    // One entry per matching tool across all tooltip windows of the thread, so a tip registered
    // twice shows up twice. A tool matches when its owner is the page window and its id is the
    // control's handle.
    std::vector<std::string> ControlTips(const CWizardPage& page, int id) override {
        HWND control = Win32Control(page, id);
        HWND pageWindow = Win32PageWindow(page);
        if (control == nullptr)
            return {};
        // Every tool of the control, in whichever tooltip window of the thread (a popup made for
        // a page is owned by the sheet, the page's top-level window).
        struct Search {
            HWND owner;
            HWND control;
            std::vector<std::string> tips;
        } search{pageWindow, control, {}};
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND hwnd, LPARAM out) -> BOOL {
                auto* s = reinterpret_cast<Search*>(out);
                wchar_t name[32] = {};
                GetClassNameW(hwnd, name, 32);
                if (lstrcmpiW(name, TOOLTIPS_CLASSW) != 0)
                    return TRUE;
                const int tools = static_cast<int>(SendMessageW(hwnd, TTM_GETTOOLCOUNT, 0, 0));
                for (int i = 0; i < tools; ++i) {
                    TTTOOLINFOW tool{};
                    tool.cbSize = sizeof tool;
                    if (!SendMessageW(hwnd, TTM_ENUMTOOLSW, static_cast<WPARAM>(i),
                                      reinterpret_cast<LPARAM>(&tool)) ||
                        tool.hwnd != s->owner || tool.uId != reinterpret_cast<UINT_PTR>(s->control))
                        continue;
                    wchar_t text[1024] = {};
                    tool.lpszText = text;
                    // wParam carries the buffer's size in characters.
                    SendMessageW(hwnd, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
                    s->tips.push_back(Narrow(text));
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.tips;
    }
    // Each row as text, with the current row prefixed by '*' and an empty row shown as '---'. Rows
    // of 256 characters or more are not fetched and so also read '---'. Rows "A" and "" with row 0
    // current give {"*A", "---"}.
    std::vector<std::string> ComboRowsShown(const CWizardPage& page, int id) override {
        std::vector<std::string> rows;
        HWND combo = Win32Control(page, id);
        const int count =
            combo == nullptr ? 0 : static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        const int current =
            combo == nullptr ? -1 : static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
        for (int row = 0; row < count; ++row) {
            wchar_t text[256] = {};
            if (SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(row), 0) < 256)
                SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(row),
                             reinterpret_cast<LPARAM>(text));
            const std::string shown = Narrow(text);
            rows.push_back((row == current ? "*" : "") + (shown.empty() ? "---" : shown));
        }
        return rows;
    }
    std::string RowTip(const CWizardPage& page, int id, int row) override {
        HWND list = Win32Control(page, id);
        if (list == nullptr)
            return {};
        // What the list view asks its dialog for when the pointer rests on the row.
        wchar_t text[1024] = {};
        NMLVGETINFOTIPW tip{};
        tip.hdr.hwndFrom = list;
        tip.hdr.idFrom = static_cast<UINT_PTR>(id);
        tip.hdr.code = LVN_GETINFOTIPW;
        tip.pszText = text;
        tip.cchTextMax = 1024;
        tip.iItem = row;
        SendMessageW(Win32PageWindow(page), WM_NOTIFY, static_cast<WPARAM>(id),
                     reinterpret_cast<LPARAM>(&tip));
        return Narrow(text);
    }
    // Measures the text on one line in the label's own font and compares the width with the client
    // width. The old font is selected back before the DC is released.
    bool LabelFits(const CWizardPage& page, int id) override {
        HWND label = Win32Control(page, id);
        if (label == nullptr)
            return false;
        const std::wstring text = Widen(TextOf(label));
        HDC dc = GetDC(label);
        HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(label, dc);
        RECT r{};
        GetClientRect(label, &r);
        return size.cx <= r.right;
    }

    // True only when the columns add up exactly to the client width. Widths 120 and 280 pass in a
    // 400-pixel list, but fail in one of 399 or 401 pixels.
    bool ListColumnsFill(const CWizardPage& page, int id) override {
        HWND list = Win32Control(page, id);
        if (list == nullptr)
            return false;
        HWND header = ListView_GetHeader(list);
        const int columns = header == nullptr ? 0 : Header_GetItemCount(header);
        int width = 0;
        for (int column = 0; column < columns; ++column)
            width += ListView_GetColumnWidth(list, column);
        RECT r{};
        GetClientRect(list, &r);
        return columns > 0 && width == r.right;
    }

    void Click(WizardButton which) override {
        // A disabled button takes no click.
        if (ButtonEnabled(which))
            SendMessageW(Button(which), BM_CLICK, 0, 0);
    }
    // The target is the sheet window when there is no page, the page's dialog for id 0, and
    // otherwise the control, which also takes the focus. Keys are posted, not sent, so they pass
    // through Pump and the sheet's key handling. The result says whether a key-down reached the
    // target's procedure.
    bool PressKey(const CWizardPage* page, int id, TestKey key) override {
        HWND target = page == nullptr ? Window()
                      : id == 0       ? Win32PageWindow(*page)
                                      : Win32Control(*page, id);
        if (target == nullptr)
            return false;
        if (page != nullptr && id != 0)
            SetFocus(target);
        // The key's code and its scan code (Enter on the keypad is the extended one).
        WPARAM code = VK_RETURN;
        LPARAM scan = 0x1C;
        switch (key) {
            case TestKey::kReturn:
                break;
            case TestKey::kKeypadEnter:
                scan = 0x11C;
                break;
            case TestKey::kEscape:
                code = VK_ESCAPE;
                scan = 0x01;
                break;
            case TestKey::kDown:
                code = VK_DOWN;
                scan = 0x150;
                break;
        }
        int presses = 0;
        SetWindowSubclass(target, &CountKeys, kKeyCounter, reinterpret_cast<DWORD_PTR>(&presses));
        // The scan code sits from bit 16 up, above a repeat count of 1.
        PostMessageW(target, WM_KEYDOWN, code, (scan << 16) | 1);
        PostMessageW(target, WM_KEYUP, code, (scan << 16) | 0xC0000001);
        Pump(50);
        // The key may have destroyed the target, as Esc closing the sheet does. The subclass is
        // removed only while the window still exists.
        if (IsWindow(target))
            RemoveWindowSubclass(target, &CountKeys, kKeyCounter);
        return presses > 0;
    }
    // Returns true when the sheet window is gone after the close command, and true at once when
    // there was no window.
    bool CloseBox() override {
        if (Window() == nullptr)
            return true;
        SendMessageW(m_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return !IsWindow(m_hwnd);
    }
    void PickComboRow(const CWizardPage& page, int id, int row) override {
        HWND combo = Win32Control(page, id);
        if (combo == nullptr)
            return;
        // What the list tells its dialog when the user picks a row.
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
        SendMessageW(Win32PageWindow(page), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
        Pump(20);
    }
    void DoubleClickRow(const CWizardPage& page, int id, int row) override {
        HWND list = Win32Control(page, id);
        if (list == nullptr)
            return;
        // What the list view tells its dialog of a double-click on the row.
        NMITEMACTIVATE click{};
        click.hdr.hwndFrom = list;
        click.hdr.idFrom = static_cast<UINT_PTR>(id);
        click.hdr.code = NM_DBLCLK;
        click.iItem = row;
        // The point is on the row, or below the last row for -1, where a real double-click would
        // land.
        click.ptAction = RowPoint(list, row);
        SendMessageW(Win32PageWindow(page), WM_NOTIFY, static_cast<WPARAM>(id),
                     reinterpret_cast<LPARAM>(&click));
        Pump(20);
    }
    MenuSeen RightClickList(const CWizardPage& page, int id, int row,
                            const std::string& choose) override {
        HWND list = Win32Control(page, id);
        if (list == nullptr)
            return {};
        const POINT at = RowPoint(list, row);
        const LPARAM where = MAKELPARAM(at.x, at.y);
        // The release waits in the queue as the press arrives: the list view follows the button
        // until it is released (Wine's does so in the press's handler), then tells its dialog.
        return WatchMenu(choose, [&] {
            PostMessageW(list, WM_RBUTTONUP, 0, where);
            SendMessageW(list, WM_RBUTTONDOWN, MK_RBUTTON, where);
        });
    }
    // The menu is never opened. Its items are read from the system menu, and the chosen entry's
    // command is sent. `chosen` stays 0 when no item matches, so nothing is sent.
    MenuSeen WindowMenu(const std::string& choose) override {
        MenuSeen seen;
        HWND window = Win32SheetWindow(*m_sheet);
        HMENU menu = window == nullptr ? nullptr : GetSystemMenu(window, FALSE);
        if (menu == nullptr)
            return seen;
        seen.shown = true;
        UINT chosen = 0;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            if ((GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) != 0)
                continue;
            seen.items.push_back(ItemText(menu, i));
            if (!choose.empty() && seen.items.back() == choose)
                chosen = GetMenuItemID(menu, i);
        }
        // What the system sends for the entry the user chose.
        if (chosen != 0)
            SendMessageW(window, WM_SYSCOMMAND, chosen, 0);
        return seen;
    }
    // Opens the log's context menu as a right-click at its middle would. WM_CONTEXTMENU carries
    // the point in screen coordinates.
    MenuSeen LogMenu(const CWizardPage& page, int id, const std::string& choose) override {
        HWND log = Win32Control(page, id);
        if (log == nullptr)
            return {};
        RECT r{};
        GetClientRect(log, &r);
        POINT at{r.right / 2, r.bottom / 2};
        ClientToScreen(log, &at);
        return WatchMenu(choose, [&] {
            SendMessageW(log, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(log),
                         MAKELPARAM(at.x, at.y));
        });
    }

    // The condition is checked before each 10 ms pump, so one that is already true returns without
    // pumping. The result is false only once the deadline has passed with the condition still
    // false.
    bool WaitFor(const std::function<bool()>& condition, int timeoutMs) override {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Pump(10);
        }
        return true;
    }
    void Wait(int ms) override { Pump(ms); }
    bool SheetClosed() const override { return m_sheet == nullptr || m_sheet->IsEnding(); }
    // Returns the number of control notifications that reached a page window while the sheet was
    // torn down.
    int DestroySheet() override {
        if (m_sheet != nullptr && !m_sheet->IsEnding()) {
            // The sheet was not closed by the test: end its context as the close procedure
            // would.
            g_cancelRequested = 1;
            WaitForWorker(15000);
            GetContext()->CloseContext();
        }
        // The page objects go before the sheet's window, which takes the pages' dialogs with it:
        // a notification that a dialog still passes on to its page window from then on reaches
        // freed memory.
        g_pageDialogs.clear();
        // The dialogs must be listed before the reset, while the pages can still be asked for
        // them.
        if (m_sheet != nullptr) {
            for (int i = 0; i < m_sheet->GetPageCount(); ++i) {
                if (HWND dialog = Win32PageWindow(*m_sheet->GetPage(i)))
                    g_pageDialogs.push_back(dialog);
            }
        }
        g_reachedPages = 0;
        // A hook on this thread alone, with no module. It sees every message sent to a window
        // procedure while the sheet is reset and the remaining messages are pumped.
        HHOOK hook =
            SetWindowsHookExW(WH_CALLWNDPROC, &CountPassedOn, nullptr, GetCurrentThreadId());
        m_sheet.reset();
        Pump(20);
        UnhookWindowsHookEx(hook);
        g_pageDialogs.clear();
        return g_reachedPages;
    }

  private:
    // The sheet's window while it exists.
    HWND Window() const { return m_hwnd != nullptr && IsWindow(m_hwnd) ? m_hwnd : nullptr; }
    // The property sheet's own button that stands for `which`.
    HWND Button(WizardButton which) const {
        HWND window = Window();
        if (window == nullptr)
            return nullptr;
        switch (which) {
            case WizardButton::kBack:
                return GetDlgItem(window, ID_WIZBACK);
            case WizardButton::kNext:
                return GetDlgItem(window, ID_WIZNEXT);
            case WizardButton::kCancel:
                return GetDlgItem(window, IDCANCEL);
        }
        // Reached only for a value outside the three cases.
        return nullptr;
    }
    // The middle of row `row` of a list view, or a point below its last row for -1.
    static POINT RowPoint(HWND list, int row) {
        RECT r{};
        if (row >= 0 && ListView_GetItemRect(list, row, &r, LVIR_BOUNDS))
            return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        GetClientRect(list, &r);
        return {10, r.bottom - 3};
    }
    // Does what opens a menu with the menu watched; lets the command it chose arrive.
    MenuSeen WatchMenu(const std::string& choose, const std::function<void()>& open) {
        MenuWatch watch;
        watch.choose = choose;
        g_menuWatch = &watch;
        const UINT_PTR timer = SetTimer(nullptr, 0, 30, &AnswerMenu);
        open();
        Pump(100);
        KillTimer(nullptr, timer);
        g_menuWatch = nullptr;
        Pump(30);
        return watch.seen;
    }
    // Lets the windows handle what is queued for them for about `ms`, the sheet's keys first.
    void Pump(unsigned ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (m_sheet != nullptr && Win32SheetTakesMessage(*m_sheet, msg))
                    continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(2);
        } while (std::chrono::steady_clock::now() < end);
    }

    std::filesystem::path m_dir;
    // Null until Open, and again after DestroySheet.
    std::unique_ptr<CUpgradeSheet> m_sheet;
    // The handle from Open. It may outlive its window, so reads go through Window().
    HWND m_hwnd = nullptr;
    // Paths the next file choices return, oldest first.
    std::deque<std::string> m_choices;
    std::vector<FileChoice> m_chooserCalls;
    std::vector<std::string> m_boxes;
    std::vector<BoxIcon> m_boxIcons;
};

using namespace sheet_cases;

TEST(Win32SheetTest, TitleShowsProtocolVersion) {
    // A fresh driver for each row gives each row its own directory, settings and context.
    for (const TitleRow& row : kTitleRows) {
        SCOPED_TRACE(row.name);
        Win32WizardDriver d;
        TitleShowsProtocolVersion(d, row);
    }
}

TEST(Win32SheetTest, ConnectPageStartsFromSettings) {
    Win32WizardDriver d;
    ConnectPageStartsFromSettings(d);
}

TEST(Win32SheetTest, ConnectPageSelectsTheSettings) {
    for (const SettingsRow& row : kSettingsRows) {
        SCOPED_TRACE(row.name);
        Win32WizardDriver d;
        ConnectPageSelectsTheSettings(d, row);
    }
}

TEST(Win32SheetTest, SelectPageShowsTheFamily) {
    if constexpr (kEdition200)
        GTEST_SKIP() << "edition 2.0.0 lists the chunks without a family message";
    for (const FamilyRow& row : kFamilyRows) {
        SCOPED_TRACE(row.name);
        Win32WizardDriver d;
        SelectPageShowsTheFamily(d, row);
    }
}

TEST(Win32SheetTest, SelectPageRowsOfEdition200) {
    if constexpr (kEdition201)
        GTEST_SKIP() << "edition 2.0.1 shows one firmware row";
    Win32WizardDriver d;
    SelectPageRowsOfEdition200(d);
}

TEST(Win32SheetTest, PopupMenuOnlyOverARow) {
    Win32WizardDriver d;
    PopupMenuOnlyOverARow(d);
}

TEST(Win32SheetTest, ChosenFileShowsOnTheRow) {
    Win32WizardDriver d;
    ChosenFileShowsOnTheRow(d);
}

TEST(Win32SheetTest, ChooserShowsTheFilterTexts) {
    for (const FilterRow& row : kFilterRows) {
        SCOPED_TRACE(row.name);
        // This case is called without a driver.
        ChooserShowsTheFilterTexts(row);
    }
}

TEST(Win32SheetTest, EachButtonKeepsItsCaptionAndState) {
    Win32WizardDriver d;
    EachButtonKeepsItsCaptionAndState(d);
}

TEST(Win32SheetTest, EnterWithNextDisabledDoesNothing) {
    Win32WizardDriver d;
    EnterWithNextDisabledDoesNothing(d);
}

TEST(Win32SheetTest, EnterWithNextEnabledPressesNext) {
    Win32WizardDriver d;
    EnterWithNextEnabledPressesNext(d);
}

TEST(Win32SheetTest, EscAndCloseBoxRefusedWhileBurning) {
    Win32WizardDriver d;
    EscAndCloseBoxRefusedWhileBurning(d);
}

TEST(Win32SheetTest, EscAndCloseBoxCloseOtherwise) {
    // Six runs: pages 0 to 2, each closed once by Esc and once by the close box.
    for (int page = 0; page < 3; ++page) {
        for (bool closeBox : {false, true}) {
            SCOPED_TRACE((closeBox ? "close box on page " : "esc on page ") + std::to_string(page));
            Win32WizardDriver d;
            EscAndCloseBoxCloseOtherwise(d, page, closeBox);
        }
    }
}

TEST(Win32SheetTest, ExitClosesThroughConnectPage) {
    Win32WizardDriver d;
    ExitClosesThroughConnectPage(d);
}

TEST(Win32SheetTest, CloseSavesThePortOrSaysWhereItCouldNot) {
    // The second run leaves a read-only settings file, which the destructor makes writable again
    // before removing the directory.
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        Win32WizardDriver d;
        CloseSavesThePortOrSaysWhereItCouldNot(d, readOnly);
    }
}

TEST(Win32SheetTest, PostedMessagesKeepTheirOrder) {
    Win32WizardDriver d;
    PostedMessagesKeepTheirOrder(d);
}

TEST(Win32SheetTest, FailedConnectRestoresConnect) {
    Win32WizardDriver d;
    FailedConnectRestoresConnect(d);
}

TEST(Win32SheetTest, LogSavesAsText) {
    Win32WizardDriver d;
    LogSavesAsText(d);
}

TEST(Win32SheetTest, LogsWrapJoinMarksAndFollowTheNewestLine) {
    Win32WizardDriver d;
    LogsWrapJoinMarksAndFollowTheNewestLine(d);
}

TEST(Win32SheetTest, RunLogKeepsTheRunAndFramesTheSavedLog) {
    Win32WizardDriver d;
    RunLogKeepsTheRunAndFramesTheSavedLog(d);
}

TEST(Win32SheetTest, ProcessPageShowsTaskMessages) {
    Win32WizardDriver d;
    ProcessPageShowsTaskMessages(d);
}

TEST(Win32SheetTest, ProcessPageResultTexts) {
    for (const ResultRow& row : kResultRows) {
        SCOPED_TRACE(row.name);
        Win32WizardDriver d;
        ProcessPageResultTexts(d, row);
    }
}

TEST(Win32SheetTest, ProcessPageResultBoxGivesTheAdvice) {
    for (const AdviceRow& row : kAdviceRows) {
        SCOPED_TRACE(row.name);
        Win32WizardDriver d;
        ProcessPageResultBoxGivesTheAdvice(d, row);
    }
}

TEST(Win32SheetTest, CancelledRunReturnsToConnectPage) {
    Win32WizardDriver d;
    CancelledRunReturnsToConnectPage(d);
}

TEST(Win32SheetTest, ConnectFailureIsExplained) {
    for (const ConnectFailureRow& row : kConnectFailureRows) {
        SCOPED_TRACE(row.name);
        Win32WizardDriver d;
        ConnectFailureIsExplained(d, row);
    }
}

TEST(Win32SheetTest, TaskTextsStandOnLinesOfTheirOwn) {
    Win32WizardDriver d;
    TaskTextsStandOnLinesOfTheirOwn(d);
}

TEST(Win32SheetTest, SelectPageHintAndChosenFile) {
    Win32WizardDriver d;
    SelectPageHintAndChosenFile(d);
}

TEST(Win32SheetTest, RestartOffersTheLastFileAgain) {
    Win32WizardDriver d;
    RestartOffersTheLastFileAgain(d);
}

TEST(Win32SheetTest, WrongFileIsExplained) {
    Win32WizardDriver d;
    WrongFileIsExplained(d);
}

// The system's box, not the recorder: the error icon is the system's own.
HICON g_boxIcon = nullptr;
// Set by the first tick that finds the box, so later ticks leave it alone while it closes.
bool g_boxShown = false;

// On each tick, finds a visible window of this thread with the dialog class. It records the icon
// shown by a visible icon control and posts IDOK to close the box.
void CALLBACK AnswerBox(HWND, UINT, UINT_PTR, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(hwnd, name, 16);
            if (lstrcmpW(name, L"#32770") == 0 && IsWindowVisible(hwnd)) {
                *reinterpret_cast<HWND*>(out) = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&box));
    if (box == nullptr || g_boxShown)
        return;
    g_boxShown = true;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        // With several visible icon controls, the last one's icon is kept. With none, the icon
        // stays null, as the kNone run expects.
        if ((style & SS_TYPEMASK) == SS_ICON && (style & WS_VISIBLE) != 0)
            g_boxIcon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST(Win32SheetTest, ErrorBoxShowsTheSystemsErrorIcon) {
    InitWin32Wizard();
    // No recorder is installed, so ShowMessageBox waits in the system's box until AnswerBox's tick
    // closes it.
    SetMessageBoxFn({});
    for (const BoxIcon icon : {BoxIcon::kError, BoxIcon::kNone}) {
        g_boxIcon = nullptr;
        g_boxShown = false;
        const UINT_PTR timer = SetTimer(nullptr, 0, 30, &AnswerBox);
        ShowMessageBox(nullptr, "The text", icon);
        KillTimer(nullptr, timer);
        EXPECT_TRUE(g_boxShown);
        // 32513: the system's error icon (IDI_ERROR, IDI_HAND).
        EXPECT_EQ(g_boxIcon,
                  icon == BoxIcon::kError ? LoadIconW(nullptr, MAKEINTRESOURCEW(32513)) : nullptr);
    }
}

TEST(Win32SheetTest, AboutBoxFromTheWindowMenu) {
    Win32WizardDriver d;
    sheet_cases::AboutBoxFromTheWindowMenu(d);
}

TEST(Win32SheetTest, TipSetChangedAndTakenAway) {
    Win32WizardDriver d;
    sheet_cases::TipSetChangedAndTakenAway(d);
}

TEST(Win32SheetTest, DropDownListsShowWhatThePageKept) {
    Win32WizardDriver d;
    sheet_cases::DropDownListsShowWhatThePageKept(d);
}

TEST(Win32SheetTest, DestroyedMidPageReachesNoPage) {
    // One run on each of the first two pages, each with its own driver.
    for (const int page : {0, 1}) {
        SCOPED_TRACE(page == 0 ? "connect" : "select");
        Win32WizardDriver d;
        sheet_cases::DestroyedMidPageReachesNoPage(d, page);
    }
}

TEST(Win32SheetTest, FinishCloses) {
    Win32WizardDriver d;
    FinishCloses(d);
}

}  // namespace
