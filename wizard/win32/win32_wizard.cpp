#include "wizard/win32/win32_wizard.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/wide.h"
#include "wizard/win32/win32_page_window.h"
#include "wizard/wizard_dialogs.h"
#include "wizard/wizard_framework.h"

namespace {

// Tells the sheet's thread that posted messages wait in its queue.
constexpr UINT kPostedMessage = WM_APP + 0x100;
constexpr UINT_PTR kSheetSubclass = 1;
constexpr wchar_t kSheetProperty[] = L"upgrade.wizard.sheet";
// The wizard's hidden Finish button: pressing it is pressing Next.
constexpr int kFinishButton = 0x3025;

// The property sheet's control behind each of the framework's buttons, in the order of
// WizardButton.
constexpr int kButtonControls[] = {ID_WIZBACK, ID_WIZNEXT, IDCANCEL};
int ButtonControlId(WizardButton button) {
    return kButtonControls[static_cast<int>(button)];
}

WizardKey KeyOf(WPARAM virtualKey) {
    switch (virtualKey) {
        case VK_RETURN:
            return WizardKey::kEnter;
        case VK_ESCAPE:
            return WizardKey::kEscape;
        default:
            return WizardKey::kOther;
    }
}

class CWin32Sheet;

CWin32Sheet* SheetOfWindow(HWND hwnd) {
    HWND root = hwnd == nullptr ? nullptr : GetAncestor(hwnd, GA_ROOT);
    return root == nullptr ? nullptr : static_cast<CWin32Sheet*>(GetPropW(root, kSheetProperty));
}

// Makes the sheet's window hidden at first: it shows when the program runs it, once every page
// is in it.
int CALLBACK SheetCallback(HWND, UINT message, LPARAM lParam) {
    if (message == PSCB_PRECREATE && lParam != 0) {
        auto* words = reinterpret_cast<WORD*>(lParam);
        // DLGTEMPLATEEX begins with version 1 and 0xFFFF; its style follows the help id and the
        // extended style. A DLGTEMPLATE begins with its style.
        auto* style = words[0] == 1 && words[1] == 0xFFFF
                          ? reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(lParam) + 12)
                          : reinterpret_cast<DWORD*>(lParam);
        *style &= ~static_cast<DWORD>(WS_VISIBLE);
        *style |= WS_MINIMIZEBOX;
    }
    return 0;
}

class CWin32Sheet : public WizardSheetWindow {
  public:
    explicit CWin32Sheet(CWizardSheet& sheet) : m_sheet(sheet) {}
    ~CWin32Sheet() override {
        if (m_hwnd != nullptr)
            DestroySheetWindow();
    }

    CWizardSheet& Sheet() const { return m_sheet; }
    HWND Handle() const { return m_hwnd; }

    void SetCaption(const std::string& caption) override {
        m_caption = Widen(caption);
        if (m_hwnd != nullptr)
            SetWindowTextW(m_hwnd, m_caption.c_str());
    }
    std::unique_ptr<WizardPageWindow> CreatePage(CWizardPage& page) override;
    void ShowPage(int index) override;
    void SetButtonText(WizardButton which, const std::string& text) override {
        m_buttonTexts[which] = Widen(text);
        if (HWND button = Button(ButtonControlId(which)))
            SetWindowTextW(button, m_buttonTexts[which].c_str());
    }
    void EnableButton(WizardButton which, bool enable) override {
        m_buttonStates[which] = enable;
        if (HWND button = Button(ButtonControlId(which)))
            EnableWindow(button, enable);
    }
    bool IsButtonEnabled(WizardButton which) const override {
        const auto found = m_buttonStates.find(which);
        return found == m_buttonStates.end() || found->second;
    }
    void Post(WizardMessage message) override {
        std::lock_guard<std::mutex> lock(m_postMutex);
        m_posted.push_back(std::move(message));
        if (m_hwnd != nullptr && !m_wakePending)
            m_wakePending = PostMessageW(m_hwnd, kPostedMessage, 0, 0) != FALSE;
    }
    void End() override {
        m_ending = true;
        if (m_hwnd != nullptr)
            DestroySheetWindow();
    }
    void RunModal() override;
    // A message of the loop, before it is translated and dispatched. True: taken.
    bool TakesMessage(MSG& msg);
    ControlRect ClientRect() const override {
        RECT r{};
        if (m_hwnd != nullptr)
            GetClientRect(m_hwnd, &r);
        return {0, 0, r.right, r.bottom};
    }
    void CreateLabel(int id, const ControlRect& rect, const std::string& text) override {
        if (m_hwnd == nullptr)
            return;
        HWND label = CreateWindowExW(
            0, L"STATIC", Widen(text).c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
            rect.left, rect.top, rect.width, rect.height, m_hwnd,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
        SendMessageW(label, WM_SETFONT, SendMessageW(m_hwnd, WM_GETFONT, 0, 0), FALSE);
        m_labels[id] = label;
        MoveLabel(id, rect);
    }
    void MoveLabel(int id, const ControlRect& rect) override {
        const auto found = m_labels.find(id);
        if (found == m_labels.end())
            return;
        // The place is given for a font at 96 dots per inch: on a display scaled up the label
        // grows to its font's line, upwards from the same bottom edge, and to its text's width.
        HWND label = found->second;
        HDC dc = GetDC(label);
        HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        const int length = GetWindowTextLengthW(label);
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(label, text.data(), length + 1)));
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(label, dc);
        const int height = std::max<int>(rect.height, metrics.tmHeight);
        const int width = std::max<int>(rect.width, size.cx);
        MoveWindow(label, rect.left, rect.top + rect.height - height, width, height, TRUE);
    }
    void AddSystemMenuEntry(int command, const std::string& text) override {
        m_menuEntries.push_back({command, Widen(text)});
        if (m_hwnd != nullptr)
            AppendSystemMenuEntry(m_hwnd, m_menuEntries.back(), m_menuEntries.size() == 1);
    }

  private:
    HWND Button(int buttonId) const {
        return m_hwnd == nullptr ? nullptr : GetDlgItem(m_hwnd, buttonId);
    }
    void CreateSheetWindow(HPROPSHEETPAGE first);
    // Appends an entry to the window's system menu, below a line when it is the first.
    static void AppendSystemMenuEntry(HWND hwnd, const std::pair<int, std::wstring>& entry,
                                      bool first);
    void DestroySheetWindow();
    // The property sheet sets its buttons and title as it changes pages; the framework's win.
    void ApplyButtonsAndCaption();
    CWizardPage* PageOf(HWND hwnd) const;
    // A message of the loop that the sheet takes before the dialog's keyboard handling. True:
    // handled.
    bool PreTranslate(const MSG& msg);
    void DeliverPosted();
    static LRESULT CALLBACK SheetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR, DWORD_PTR data);

    CWizardSheet& m_sheet;
    HWND m_hwnd = nullptr;
    bool m_ending = false;
    std::wstring m_caption;
    std::map<WizardButton, std::wstring> m_buttonTexts;
    std::map<WizardButton, bool> m_buttonStates;
    std::map<int, HWND> m_labels;
    std::vector<std::pair<int, std::wstring>>
        m_menuEntries;  // the system menu's own: command, text
    std::vector<std::pair<CWizardPage*, WizardPageWindow*>> m_pages;

    std::mutex m_postMutex;
    std::deque<WizardMessage> m_posted;  // freed with the window when never delivered
    bool m_wakePending = false;
};

void CWin32Sheet::CreateSheetWindow(HPROPSHEETPAGE first) {
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_WIZARD | PSH_MODELESS | PSH_USECALLBACK | PSH_USEICONID;
    header.hInstance = GetModuleHandleW(nullptr);
    header.pszIcon = MAKEINTRESOURCEW(1);
    header.pszCaption = m_caption.c_str();
    header.nPages = 1;
    header.phpage = &first;
    header.pfnCallback = &SheetCallback;
    const INT_PTR made = PropertySheetW(&header);
    if (made == 0 || made == -1)
        return;
    HWND hwnd = reinterpret_cast<HWND>(made);
    ShowWindow(hwnd, SW_HIDE);
    SetPropW(hwnd, kSheetProperty, this);
    SetWindowSubclass(hwnd, &CWin32Sheet::SheetProc, kSheetSubclass,
                      reinterpret_cast<DWORD_PTR>(this));
    for (size_t i = 0; i < m_menuEntries.size(); ++i)
        AppendSystemMenuEntry(hwnd, m_menuEntries[i], i == 0);
    std::lock_guard<std::mutex> lock(m_postMutex);
    m_hwnd = hwnd;
    if (!m_posted.empty())
        m_wakePending = PostMessageW(m_hwnd, kPostedMessage, 0, 0) != FALSE;
}

void CWin32Sheet::AppendSystemMenuEntry(HWND hwnd, const std::pair<int, std::wstring>& entry,
                                        bool first) {
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    if (menu == nullptr)
        return;
    if (first)
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(entry.first), entry.second.c_str());
}

void CWin32Sheet::DestroySheetWindow() {
    HWND hwnd = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_postMutex);
        std::swap(hwnd, m_hwnd);
    }
    RemoveWindowSubclass(hwnd, &CWin32Sheet::SheetProc, kSheetSubclass);
    RemovePropW(hwnd, kSheetProperty);
    DestroyWindow(hwnd);
}

std::unique_ptr<WizardPageWindow> CWin32Sheet::CreatePage(CWizardPage& page) {
    Win32PageParts parts = CreateWin32Page(page);
    if (parts.handle == nullptr)
        return std::move(parts.window);
    if (m_hwnd == nullptr) {
        CreateSheetWindow(parts.handle);
    } else {
        PropSheet_AddPage(m_hwnd, parts.handle);
    }
    m_pages.push_back({&page, parts.window.get()});
    // A page's dialog is made the first time it is selected: selecting it now gives the page
    // its controls before the framework hands them to it.
    if (m_hwnd != nullptr) {
        PropSheet_SetCurSel(m_hwnd, nullptr, static_cast<int>(m_pages.size()) - 1);
        ApplyButtonsAndCaption();
    }
    return std::move(parts.window);
}

void CWin32Sheet::ShowPage(int index) {
    if (m_hwnd == nullptr || index < 0 || index >= static_cast<int>(m_pages.size()))
        return;
    PropSheet_SetCurSel(m_hwnd, nullptr, index);
    ApplyButtonsAndCaption();
}

void CWin32Sheet::ApplyButtonsAndCaption() {
    SetWindowTextW(m_hwnd, m_caption.c_str());
    for (const WizardButton which :
         {WizardButton::kBack, WizardButton::kNext, WizardButton::kCancel}) {
        HWND button = Button(ButtonControlId(which));
        if (button == nullptr)
            continue;
        ShowWindow(button, SW_SHOWNA);
        const auto text = m_buttonTexts.find(which);
        if (text != m_buttonTexts.end())
            SetWindowTextW(button, text->second.c_str());
        EnableWindow(button, IsButtonEnabled(which));
    }
    // Next stands where Finish would: the framework's pages never finish the sheet.
    if (HWND finish = Button(kFinishButton))
        ShowWindow(finish, SW_HIDE);
}

CWizardPage* CWin32Sheet::PageOf(HWND hwnd) const {
    for (HWND w = hwnd; w != nullptr && w != m_hwnd; w = GetParent(w)) {
        for (const auto& [page, window] : m_pages) {
            if (Win32PageWindowHandle(*window) == w)
                return page;
        }
    }
    return nullptr;
}

bool CWin32Sheet::PreTranslate(const MSG& msg) {
    if (m_hwnd == nullptr || msg.message != WM_KEYDOWN ||
        (msg.hwnd != m_hwnd && !IsChild(m_hwnd, msg.hwnd)))
        return false;
    // Keys meant for the sheet or any control on it pass the chain before the control sees
    // them; other windows (message boxes, the file chooser, menus) keep their keys.
    const WizardKey key = KeyOf(msg.wParam);
    if (m_sheet.OnKey(PageOf(msg.hwnd), key))
        return true;
    if (key == WizardKey::kEscape) {
        // Esc that nobody took asks to close, as the close box does.
        m_sheet.PostMessage(WizardMessage{nullptr, kWizardClose, 0, 0, {}});
        return true;
    }
    return false;
}

void CWin32Sheet::RunModal() {
    if (m_hwnd == nullptr)
        return;
    ShowWindow(m_hwnd, SW_SHOW);
    SetForegroundWindow(m_hwnd);
    m_sheet.OnShown();
    MSG msg;
    while (m_hwnd != nullptr) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // WM_QUIT belongs to the program's own loop, if any.
            if (got == 0)
                PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (TakesMessage(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool CWin32Sheet::TakesMessage(MSG& msg) {
    return PreTranslate(msg) || (m_hwnd != nullptr && PropSheet_IsDialogMessage(m_hwnd, &msg));
}

void CWin32Sheet::DeliverPosted() {
    // One at a time and from the front, so that a handler that runs a modal loop (a message
    // box) lets the messages behind it through in their order.
    {
        std::lock_guard<std::mutex> lock(m_postMutex);
        m_wakePending = false;
    }
    for (;;) {
        WizardMessage message;
        {
            std::lock_guard<std::mutex> lock(m_postMutex);
            if (m_posted.empty() || m_hwnd == nullptr)
                return;
            message = std::move(m_posted.front());
            m_posted.pop_front();
        }
        m_sheet.OnPosted(message);
    }
}

LRESULT CALLBACK CWin32Sheet::SheetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<CWin32Sheet*>(data);
    switch (message) {
        case kPostedMessage:
            self->DeliverPosted();
            return 0;
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED) {
                switch (LOWORD(wParam)) {
                    case ID_WIZBACK:
                        self->m_sheet.PressButton(WizardButton::kBack);
                        return 0;
                    case ID_WIZNEXT:
                    case kFinishButton:
                        self->m_sheet.PressButton(WizardButton::kNext);
                        return 0;
                    case IDCANCEL:
                        self->m_sheet.PressButton(WizardButton::kCancel);
                        return 0;
                    default:
                        break;
                }
            }
            break;
        case WM_SYSCOMMAND:
            // The system's own commands are 0xF000 and above; the low four bits are the
            // system's.
            for (const auto& [command, text] : self->m_menuEntries) {
                if ((wParam & 0xFFF0) == static_cast<WPARAM>(command)) {
                    self->m_sheet.OnSystemMenu(command);
                    return 0;
                }
            }
            break;
        case WM_CLOSE:
            // The close box, Alt+F4 and the system menu: the framework decides.
            if (!self->m_ending)
                self->m_sheet.OnCloseBox();
            return 0;
        case WM_SIZE: {
            const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
            self->m_sheet.OnSize(LOWORD(lParam), HIWORD(lParam));
            return result;
        }
        default:
            break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

// A chooser filter "Description (*.a *.b)" as the Win32 chooser takes it: the description, then
// the patterns separated by ";" ("*" is "*.*" there).
void AppendFilter(std::wstring& out, const std::string& entry) {
    std::string patterns = "*";
    const size_t open = entry.rfind('(');
    const size_t close = entry.rfind(')');
    if (open != std::string::npos && close != std::string::npos && close > open)
        patterns = entry.substr(open + 1, close - open - 1);
    std::string joined;
    size_t begin = 0;
    while (begin < patterns.size()) {
        size_t end = patterns.find(' ', begin);
        if (end == std::string::npos)
            end = patterns.size();
        std::string pattern = patterns.substr(begin, end - begin);
        if (pattern == "*")
            pattern = "*.*";
        if (!pattern.empty())
            joined += (joined.empty() ? "" : ";") + pattern;
        begin = end + 1;
    }
    out += Widen(entry);
    out += L'\0';
    out += Widen(joined);
    out += L'\0';
}

class CWin32Backend : public WizardBackend {
  public:
    std::unique_ptr<WizardSheetWindow> CreateSheet(CWizardSheet& sheet) override {
        return std::make_unique<CWin32Sheet>(sheet);
    }
    void MessageBox(const CWizardSheet* owner, const std::string& caption, const std::string& text,
                    BoxIcon icon) override {
        MessageBoxW(owner == nullptr ? nullptr : Win32SheetWindow(*owner), Widen(text).c_str(),
                    Widen(caption).c_str(), MB_OK | (icon == BoxIcon::kError ? MB_ICONERROR : 0));
    }
    std::string ChooseFile(const CWizardSheet* owner, const FileChoice& choice) override {
        std::wstring filters;
        for (const std::string& entry : choice.filters)
            AppendFilter(filters, entry);
        filters += L'\0';
        std::wstring path(32768, L'\0');
        const std::wstring suffix = Widen(choice.defaultSuffix);
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = owner == nullptr ? nullptr : Win32SheetWindow(*owner);
        dialog.lpstrFilter = filters.c_str();
        dialog.nFilterIndex = 1;
        dialog.lpstrFile = path.data();
        dialog.nMaxFile = static_cast<DWORD>(path.size());
        dialog.lpstrDefExt = suffix.empty() ? nullptr : suffix.c_str();
        // One file: an existing one to read, or any name to write (an existing file is
        // confirmed before it is overwritten).
        dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
        dialog.Flags |= choice.save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST;
        const BOOL chosen = choice.save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
        if (!chosen)
            return {};
        path.resize(wcslen(path.c_str()));
        return Narrow(path);
    }
};

}  // namespace

WizardBackend& GetWizardBackend() {
    static CWin32Backend backend;
    return backend;
}

void InitWin32Wizard() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);
}

HWND Win32SheetWindow(const CWizardSheet& sheet) {
    auto* window = dynamic_cast<const CWin32Sheet*>(&sheet.Window());
    return window == nullptr ? nullptr : window->Handle();
}

HWND Win32PageWindow(const CWizardPage& page) {
    return Win32PageWindowHandle(page.Controls());
}

HWND Win32Control(const CWizardPage& page, int id) {
    HWND window = Win32PageWindow(page);
    return window == nullptr ? nullptr : GetDlgItem(window, id);
}

bool Win32SheetTakesMessage(const CWizardSheet& sheet, MSG& msg) {
    auto* window = dynamic_cast<CWin32Sheet*>(&sheet.Window());
    return window != nullptr && window->TakesMessage(msg);
}

const CWizardSheet* Win32SheetOf(HWND hwnd) {
    CWin32Sheet* sheet = SheetOfWindow(hwnd);
    return sheet == nullptr ? nullptr : &sheet->Sheet();
}
