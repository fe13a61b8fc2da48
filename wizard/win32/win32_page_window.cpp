#include "wizard/win32/win32_page_window.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/edition.h"
#include "platform/win32/wide.h"
#include "wizard/resources/control_ids.h"
#include "wizard/win32/win32_log.h"

namespace {

// A menu command chosen in a popup menu, handed to the page after the menu has closed (wParam:
// the command).
constexpr UINT kMenuCommandMessage = WM_APP + 0x101;

std::wstring ToControlText(const std::string& text) {
    // Edit controls break lines at "\r\n" only.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return Widen(out);
}

std::string FromControlText(const std::wstring& text) {
    std::string out = Narrow(text);
    std::string::size_type at = 0;
    while ((at = out.find("\r\n", at)) != std::string::npos)
        out.erase(at, 1);
    return out;
}

std::wstring WindowText(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
    return text;
}

bool HasClass(HWND hwnd, const wchar_t* name) {
    wchar_t found[64] = {};
    GetClassNameW(hwnd, found, 64);
    return lstrcmpiW(found, name) == 0;
}

COLORREF FromRgb(uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// What a drop-down list's row carries besides the text the closed list shows.
struct ComboExtra {
    std::wstring longText;
    std::wstring tip;
    bool separator = false;
};

class CWin32PageWindow : public WizardPageWindow {
  public:
    explicit CWin32PageWindow(CWizardPage& page) : m_page(page) {}
    // The dialog outlives this object when the sheet is destroyed without EndSheet (the pages
    // first, the sheet's window after them): its controls still notify it as they are torn down,
    // and the dialog procedure passes nothing on without the pointer.
    ~CWin32PageWindow() override {
        if (m_hwnd != nullptr)
            SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
    }
    CWin32PageWindow(const CWin32PageWindow&) = delete;
    CWin32PageWindow& operator=(const CWin32PageWindow&) = delete;

    HWND Handle() const { return m_hwnd; }
    HWND Control(int id) const { return m_hwnd == nullptr ? nullptr : GetDlgItem(m_hwnd, id); }

    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    void SetText(int id, const std::string& text) override {
        if (HWND control = Control(id))
            SetWindowTextW(control, ToControlText(text).c_str());
    }
    std::string GetText(int id) const override {
        HWND control = Control(id);
        return control == nullptr ? std::string() : FromControlText(WindowText(control));
    }
    void Enable(int id, bool enable) override {
        if (HWND control = Control(id))
            EnableWindow(control, enable);
    }
    void Show(int id, bool show) override {
        if (HWND control = Control(id))
            ShowWindow(control, show ? SW_SHOWNA : SW_HIDE);
    }
    bool IsShown(int id) const override {
        HWND control = Control(id);
        return control != nullptr && (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
    }
    void SetTip(int id, const std::string& tip) override;
    void Focus(int id) override {
        if (HWND control = Control(id))
            SetFocus(control);
    }
    ControlRect Rect(int id) const override {
        HWND control = Control(id);
        if (control == nullptr)
            return {};
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(HWND_DESKTOP, m_hwnd, reinterpret_cast<POINT*>(&r), 2);
        return {r.left, r.top, r.right - r.left, r.bottom - r.top};
    }
    void Move(int id, const ControlRect& rect) override {
        if (HWND control = Control(id))
            MoveWindow(control, rect.left, rect.top, rect.width, rect.height, TRUE);
    }
    void CreateLabel(int id, const ControlRect& rect) override {
        HWND label = CreateWindowExW(
            0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, rect.left, rect.top,
            rect.width, rect.height, m_hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
            GetModuleHandleW(nullptr), nullptr);
        SendMessageW(label, WM_SETFONT, SendMessageW(m_hwnd, WM_GETFONT, 0, 0), FALSE);
    }

    int TextWidth(int id, const std::string& text) const override;

    int ComboCount(int id) const override {
        HWND combo = Control(id);
        return combo == nullptr ? 0 : static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    }
    void ComboAdd(int id, const ComboRow& row) override {
        HWND combo = Control(id);
        if (combo == nullptr)
            return;
        const int index =
            static_cast<int>(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"")));
        m_comboExtras[id].resize(static_cast<size_t>(index) + 1);
        ComboSet(id, index, row);
        // The open list is as wide as its longest row.
        WidenDroppedList(combo, id);
        // The first row of an empty list becomes its selection, and the page hears of it.
        if (index == 0)
            ComboSelect(id, 0);
    }
    void ComboAddSeparator(int id) override {
        HWND combo = Control(id);
        if (combo == nullptr)
            return;
        const int index =
            static_cast<int>(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"")));
        m_comboExtras[id].resize(static_cast<size_t>(index) + 1);
        m_comboExtras[id][static_cast<size_t>(index)].separator = true;
    }
    void ComboSet(int id, int row, const ComboRow& value) override {
        HWND combo = Control(id);
        if (combo == nullptr || row < 0 || row >= ComboCount(id))
            return;
        // CB_SETITEMDATA keeps the number; the text is replaced in place.
        const bool selected = ComboSelection(id) == row;
        SendMessageW(combo, CB_DELETESTRING, static_cast<WPARAM>(row), 0);
        const std::wstring text = Widen(value.text);
        SendMessageW(combo, CB_INSERTSTRING, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(text.c_str()));
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(row), value.data);
        if (selected)
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
        ComboExtra& extra = m_comboExtras[id][static_cast<size_t>(row)];
        extra.longText = Widen(value.longText);
        extra.tip = Widen(value.tip);
        extra.separator = false;
    }
    std::string ComboText(int id, int row) const override {
        HWND combo = Control(id);
        if (combo == nullptr || row < 0 || row >= ComboCount(id))
            return {};
        const auto length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(row), 0);
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
        return Narrow(text);
    }
    intptr_t ComboData(int id, int row) const override {
        HWND combo = Control(id);
        if (combo == nullptr || row < 0 || row >= ComboCount(id))
            return 0;
        return static_cast<intptr_t>(
            SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(row), 0));
    }
    int ComboSelection(int id) const override {
        HWND combo = Control(id);
        return combo == nullptr ? -1 : static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    }
    void ComboSelect(int id, int row) override {
        HWND combo = Control(id);
        if (combo == nullptr)
            return;
        if (row < 0 || row >= ComboCount(id))
            row = -1;
        const int before = ComboSelection(id);
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
        // As when the user picks a row: the page hears of every change.
        if (row != before)
            m_page.OnControl(id, ControlEvent::kSelectionChanged, row, 0, 0);
    }

    void LogAppend(int id, const std::string& text) override {
        if (HWND log = Control(id))
            AppendToLog(log, ToControlText(text));
    }
    void LogScrollToEnd(int id) override {
        if (HWND log = Control(id))
            ScrollLogToEnd(log);
    }
    void LogAddSaveMenu(int id) override {
        if (HWND log = Control(id))
            AddSaveLogMenu(log);
    }

    void SetProgress(int id, int value) override {
        if (HWND bar = Control(id))
            SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(value), 0);
    }

    void ListSetColumns(int id, const std::vector<ListColumn>& columns) override;
    void ListSetPictures(int id, int bitmapId, uint32_t maskColour) override;
    void ListClear(int id) override {
        if (HWND list = Control(id))
            ListView_DeleteAllItems(list);
        m_listTips[id].clear();
    }
    int ListAdd(int id, const std::string& text, intptr_t data) override {
        HWND list = Control(id);
        if (list == nullptr)
            return -1;
        std::wstring wide = Widen(text);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
        item.iItem = ListView_GetItemCount(list);
        item.pszText = wide.data();
        item.lParam = data;
        item.iImage = 0;
        return static_cast<int>(
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    }
    int ListCount(int id) const override {
        HWND list = Control(id);
        return list == nullptr ? 0 : ListView_GetItemCount(list);
    }
    void ListSetCell(int id, int row, int column, const std::string& text) override {
        HWND list = Control(id);
        if (list == nullptr || row < 0 || row >= ListCount(id))
            return;
        std::wstring wide = Widen(text);
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = wide.data();
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
    }
    void ListSetRowTip(int id, int row, const std::string& tip) override {
        if (Control(id) == nullptr || row < 0 || row >= ListCount(id))
            return;
        if (tip.empty())
            m_listTips[id].erase(row);
        else
            m_listTips[id][row] = Widen(tip);
    }
    int ListCellRoom(int id, int column) const override;
    std::string ListCell(int id, int row, int column) const override {
        HWND list = Control(id);
        if (list == nullptr || row < 0 || row >= ListCount(id))
            return {};
        std::wstring text(4096, L'\0');
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text.data();
        item.cchTextMax = static_cast<int>(text.size());
        const auto length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                                         reinterpret_cast<LPARAM>(&item));
        text.resize(static_cast<size_t>(length));
        return Narrow(text);
    }
    intptr_t ListData(int id, int row) const override {
        HWND list = Control(id);
        if (list == nullptr || row < 0 || row >= ListCount(id))
            return 0;
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return static_cast<intptr_t>(item.lParam);
    }
    void ListSetPicture(int id, int row, int picture) override {
        HWND list = Control(id);
        if (list == nullptr || row < 0 || row >= ListCount(id) || picture < 0)
            return;
        const auto pictures = m_pictureCounts.find(id);
        if (pictures == m_pictureCounts.end() || picture >= pictures->second)
            return;
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        item.iImage = picture;
        SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    int ListSelection(int id) const override {
        HWND list = Control(id);
        return list == nullptr ? -1 : ListView_GetNextItem(list, -1, LVNI_SELECTED);
    }
    void ListSelect(int id, int row) override {
        HWND list = Control(id);
        if (list == nullptr)
            return;
        ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
        if (row >= 0 && row < ListCount(id)) {
            ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED,
                                  LVIS_SELECTED | LVIS_FOCUSED);
            ListView_EnsureVisible(list, row, FALSE);
        }
    }

    void TrackPopupMenu(int menuId, int id, int x, int y) override;

  private:
    void OnInitDialog(HWND hwnd);
    void WidenDroppedList(HWND combo, int id);
    void DrawComboItem(const DRAWITEMSTRUCT* draw) const;
    const ComboExtra* Extra(int id, int row) const;
    void OnComboSelected(int id);
    bool OnNotify(NMHDR* header);

    CWizardPage& m_page;
    HWND m_hwnd = nullptr;
    HWND m_tips = nullptr;
    std::map<int, std::vector<ComboExtra>> m_comboExtras;
    std::map<int, std::map<int, std::wstring>> m_listTips;  // per list, per row
    std::map<int, int> m_pictureCounts;
    std::map<int, std::wstring> m_tipTexts;  // per control that has its tool: the tool's text
};

void CWin32PageWindow::OnInitDialog(HWND hwnd) {
    m_hwnd = hwnd;
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (HasClass(child, L"Edit")) {
            // A multi-line edit holds 32 KB unless told otherwise: a long log would lose its end.
            SendMessageW(child, EM_SETLIMITTEXT, 0, 0);
        } else if (HasClass(child, PROGRESS_CLASSW)) {
            SendMessageW(child, PBM_SETRANGE32, 0, 100);
        }
    }
    // The drop-down lists' first items (the templates carry none).
    for (const TemplateComboItem& item : kTemplateComboItems) {
        if (Win32TemplateResource(item.templateId) == Win32TemplateResource(m_page.TemplateId()))
            ComboAdd(item.controlId, ComboRow{item.text, {}, {}, 0});
    }
}

void CWin32PageWindow::SetTip(int id, const std::string& tip) {
    HWND control = Control(id);
    if (control == nullptr)
        return;
    if (m_tips == nullptr) {
        m_tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                 WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hwnd, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        SendMessageW(m_tips, TTM_SETMAXTIPWIDTH, 0, 400);
    }
    // Whether the control has its tool is kept apart from the text: an empty text removes the
    // tool, and the next text adds it again, once.
    const auto tool = m_tipTexts.find(id);
    const bool added = tool != m_tipTexts.end();
    TTTOOLINFOW info{};
    info.cbSize = sizeof info;
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = m_hwnd;
    info.uId = reinterpret_cast<UINT_PTR>(control);
    if (tip.empty()) {
        if (added) {
            SendMessageW(m_tips, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
            m_tipTexts.erase(tool);
        }
        return;
    }
    std::wstring& text = m_tipTexts[id];
    text = Widen(tip);
    info.lpszText = text.data();
    SendMessageW(m_tips, added ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW, 0,
                 reinterpret_cast<LPARAM>(&info));
}

void CWin32PageWindow::WidenDroppedList(HWND combo, int id) {
    HDC dc = GetDC(combo);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(combo, WM_GETFONT, 0, 0)));
    int widest = 0;
    const std::vector<ComboExtra>& extras = m_comboExtras[id];
    for (int row = 0; row < ComboCount(id); ++row) {
        std::wstring text = Widen(ComboText(id, row));
        if (row < static_cast<int>(extras.size()) &&
            !extras[static_cast<size_t>(row)].longText.empty())
            text = extras[static_cast<size_t>(row)].longText;
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        widest = std::max(widest, static_cast<int>(size.cx));
    }
    // The row's margin, the list's frame and its scroll bar, which grow with the display's
    // scaling (the system's metric may be the one of 96 dots per inch).
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    const int bar = std::max(GetSystemMetrics(SM_CXVSCROLL), MulDiv(17, dpi, 96));
    SelectObject(dc, old);
    ReleaseDC(combo, dc);
    SendMessageW(combo, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest + MulDiv(10, dpi, 96) + bar),
                 0);
}

const ComboExtra* CWin32PageWindow::Extra(int id, int row) const {
    const auto found = m_comboExtras.find(id);
    if (found == m_comboExtras.end() || row < 0 || row >= static_cast<int>(found->second.size()))
        return nullptr;
    return &found->second[static_cast<size_t>(row)];
}

void CWin32PageWindow::DrawComboItem(const DRAWITEMSTRUCT* draw) const {
    const int id = static_cast<int>(draw->CtlID);
    const int row = static_cast<int>(draw->itemID);
    HDC dc = draw->hDC;
    RECT box = draw->rcItem;
    const ComboExtra* extra = Extra(id, row);
    const bool closed = (draw->itemState & ODS_COMBOBOXEDIT) != 0;
    if (extra != nullptr && extra->separator && !closed) {
        FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
        RECT line = box;
        line.top = (box.top + box.bottom) / 2;
        line.bottom = line.top + 1;
        InflateRect(&line, -2, 0);
        FillRect(dc, &line, GetSysColorBrush(COLOR_GRAYTEXT));
        return;
    }
    const bool selected = (draw->itemState & ODS_SELECTED) != 0;
    const bool disabled = (draw->itemState & ODS_DISABLED) != 0;
    FillRect(dc, &box, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT
                                          : (selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT)));
    if (row >= 0) {
        std::wstring text = Widen(ComboText(id, row));
        if (!closed && extra != nullptr && !extra->longText.empty())
            text = extra->longText;
        box.left += 2;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if ((draw->itemState & ODS_FOCUS) != 0 && closed)
        DrawFocusRect(dc, &draw->rcItem);
}

void CWin32PageWindow::OnComboSelected(int id) {
    HWND combo = Control(id);
    int row = ComboSelection(id);
    // A separator cannot be chosen: the row past it is (or the one before, at the end).
    const ComboExtra* extra = Extra(id, row);
    if (extra != nullptr && extra->separator) {
        row = row + 1 < ComboCount(id) ? row + 1 : row - 1;
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    }
    m_page.OnControl(id, ControlEvent::kSelectionChanged, row, 0, 0);
}

int CWin32PageWindow::TextWidth(int id, const std::string& text) const {
    HWND control = Control(id);
    if (control == nullptr)
        return 0;
    HDC dc = GetDC(control);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    const std::wstring wide = Widen(text);
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return static_cast<int>(size.cx);
}

int CWin32PageWindow::ListCellRoom(int id, int column) const {
    HWND list = Control(id);
    if (list == nullptr)
        return 0;
    // The list view leaves a few pixels on either side of a cell's text, and the picture's
    // width in the first column.
    const int margin = 12;
    int picture = 0;
    if (column == 0) {
        int cx = 0;
        int cy = 0;
        if (HIMAGELIST pictures = ListView_GetImageList(list, LVSIL_SMALL))
            ImageList_GetIconSize(pictures, &cx, &cy);
        picture = cx + 4;
    }
    return ListView_GetColumnWidth(list, column) - margin - picture;
}

void CWin32PageWindow::ListSetColumns(int id, const std::vector<ListColumn>& columns) {
    HWND list = Control(id);
    if (list == nullptr)
        return;
    while (ListView_DeleteColumn(list, 0)) {
    }
    // The widths are given at 96 dots per inch; a display scaled up widens them alike.
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    RECT client{};
    GetClientRect(list, &client);
    int left = client.right;
    for (size_t i = 0; i < columns.size(); ++i) {
        std::wstring heading = Widen(columns[i].heading);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.cx = MulDiv(columns[i].width, dpi, 96);
        // The last column fills the list, so that nothing scrolls sideways.
        if (i + 1 == columns.size() && columns[i].fill)
            column.cx = std::max(0, left);
        left -= column.cx;
        column.pszText = heading.data();
        column.iSubItem = static_cast<int>(i);
        SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
}

void CWin32PageWindow::ListSetPictures(int id, int bitmapId, uint32_t maskColour) {
    HWND list = Control(id);
    if (list == nullptr)
        return;
    HBITMAP strip =
        static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(bitmapId),
                                        IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    BITMAP info{};
    if (strip == nullptr || GetObjectW(strip, sizeof info, &info) == 0 || info.bmHeight <= 0) {
        if (strip != nullptr)
            DeleteObject(strip);
        return;
    }
    const int size = info.bmHeight;
    HIMAGELIST pictures =
        ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, info.bmWidth / size, 0);
    ImageList_AddMasked(pictures, strip, FromRgb(maskColour));
    DeleteObject(strip);
    // The list destroys its small image list with itself (no LVS_SHAREIMAGELISTS).
    HIMAGELIST old = ListView_SetImageList(list, pictures, LVSIL_SMALL);
    if (old != nullptr && old != pictures)
        ImageList_Destroy(old);
    m_pictureCounts[id] = ImageList_GetImageCount(pictures);
}

void CWin32PageWindow::TrackPopupMenu(int menuId, int id, int x, int y) {
    HWND control = Control(id);
    HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(menuId));
    if (control == nullptr || menu == nullptr) {
        if (menu != nullptr)
            DestroyMenu(menu);
        return;
    }
    POINT at{x, y};
    ClientToScreen(control, &at);
    const UINT command = static_cast<UINT>(
        ::TrackPopupMenu(GetSubMenu(menu, 0), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x,
                         at.y, 0, m_hwnd, nullptr));
    DestroyMenu(menu);
    // The page hears of the command once the click that opened the menu has been handled.
    if (command != 0)
        PostMessageW(m_hwnd, kMenuCommandMessage, command, 0);
}

bool CWin32PageWindow::OnNotify(NMHDR* header) {
    const int id = static_cast<int>(header->idFrom);
    if (!HasClass(header->hwndFrom, WC_LISTVIEWW))
        return false;
    switch (header->code) {
        case NM_DBLCLK: {
            const int row = reinterpret_cast<NMITEMACTIVATE*>(header)->iItem;
            if (row >= 0) {
                ListSelect(id, row);
                m_page.OnControl(id, ControlEvent::kDoubleClick, row, 0, 0);
            }
            return true;
        }
        case NM_RCLICK: {
            LVHITTESTINFO hit{};
            hit.pt = reinterpret_cast<NMITEMACTIVATE*>(header)->ptAction;
            const int row = ListView_HitTest(header->hwndFrom, &hit);
            m_page.OnControl(id, ControlEvent::kRightClick, row, hit.pt.x, hit.pt.y);
            return true;
        }
        case LVN_GETINFOTIPW: {
            auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(header);
            const auto rows = m_listTips.find(id);
            if (rows == m_listTips.end())
                return true;
            const auto text = rows->second.find(tip->iItem);
            if (text != rows->second.end() && tip->pszText != nullptr && tip->cchTextMax > 0)
                lstrcpynW(tip->pszText, text->second.c_str(), tip->cchTextMax);
            return true;
        }
        default:
            return false;
    }
}

INT_PTR CALLBACK CWin32PageWindow::DialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    auto* self = reinterpret_cast<CWin32PageWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_INITDIALOG: {
            const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
            self = reinterpret_cast<CWin32PageWindow*>(sheetPage->lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            self->OnInitDialog(hwnd);
            return TRUE;
        }
        case WM_NCDESTROY:
            // The last message the dialog gets: the page window forgets it, so that a handle
            // the system hands out again is never taken for it.
            if (self != nullptr) {
                self->m_hwnd = nullptr;
                self->m_tips = nullptr;
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            }
            return FALSE;
        case WM_MEASUREITEM: {
            // Sent while the dialog makes its drop-down lists, before WM_INITDIALOG: a row is
            // ten dialog units tall.
            auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            RECT row{0, 0, 0, 10};
            MapDialogRect(hwnd, &row);
            measure->itemHeight = static_cast<UINT>(row.bottom);
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        case WM_DRAWITEM:
            if (self != nullptr &&
                reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->CtlType == ODT_COMBOBOX) {
                self->DrawComboItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
                SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            return FALSE;
        case WM_COMMAND:
            if (self != nullptr && HIWORD(wParam) == CBN_SELCHANGE) {
                self->OnComboSelected(LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        case WM_NOTIFY:
            if (self != nullptr && self->OnNotify(reinterpret_cast<NMHDR*>(lParam))) {
                SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
                return TRUE;
            }
            return FALSE;
        default:
            if (self != nullptr && message == kMenuCommandMessage) {
                self->m_page.OnControl(static_cast<int>(wParam), ControlEvent::kCommand, 0, 0, 0);
                return TRUE;
            }
            return FALSE;
    }
}

}  // namespace

int Win32TemplateResource(int templateId) {
    if constexpr (kEdition200) {
        if (templateId == 108 || templateId == 109)
            return templateId + 1000;
    }
    return templateId;
}

Win32PageParts CreateWin32Page(CWizardPage& page) {
    auto window = std::make_unique<CWin32PageWindow>(page);
    PROPSHEETPAGEW sheetPage{};
    sheetPage.dwSize = sizeof sheetPage;
    sheetPage.dwFlags = PSP_DEFAULT;
    sheetPage.hInstance = GetModuleHandleW(nullptr);
    sheetPage.pszTemplate = MAKEINTRESOURCEW(Win32TemplateResource(page.TemplateId()));
    sheetPage.pfnDlgProc = &CWin32PageWindow::DialogProc;
    sheetPage.lParam = reinterpret_cast<LPARAM>(window.get());
    Win32PageParts parts;
    parts.handle = CreatePropertySheetPageW(&sheetPage);
    parts.window = std::move(window);
    return parts;
}

HWND Win32PageWindowHandle(const WizardPageWindow& window) {
    auto* win32 = dynamic_cast<const CWin32PageWindow*>(&window);
    return win32 == nullptr ? nullptr : win32->Handle();
}
