/*
 * Builds the Win32 property sheet pages and the windows that serve them. CreateWin32Page makes a
 * sheet page from the page's dialog template and hands it a CWin32PageWindow; the dialog procedure
 * picks that window up at WM_INITDIALOG and keeps it in the dialog's user data. The window carries
 * out the framework's requests on controls found by id, and it draws the owner-drawn combo boxes
 * and fills the list views from the page's model. It reports picks, clicks, double clicks and
 * popup menu commands back through the framework's Report calls. A menu command reaches the page
 * through a posted message after the menu has closed.
 */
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

// Adds a '\r' before each '\n' that lacks one and leaves existing pairs alone: "a\nb\r\nc" becomes
// "a\r\nb\r\nc".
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

// Undoes ToControlText by dropping the '\r' of each "\r\n", so texts read back from a control use
// "\n" only.
std::string FromControlText(const std::wstring& text) {
    std::string out = Narrow(text);
    std::string::size_type at = 0;
    while ((at = out.find("\r\n", at)) != std::string::npos)
        out.erase(at, 1);
    return out;
}

std::wstring WindowText(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    // The buffer has room for the terminating null, and it is cut back to the count GetWindowTextW
    // actually copied, which can be shorter than the length it reported.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
    return text;
}

// Compares class names without regard to case. Names longer than 63 characters are cut short by
// the 64-character buffer.
bool HasClass(HWND hwnd, const wchar_t* name) {
    wchar_t found[64] = {};
    GetClassNameW(hwnd, found, 64);
    return lstrcmpiW(found, name) == 0;
}

// Splits a 0xRRGGBB value into the channels that RGB takes: 0x123456 becomes RGB(0x12, 0x34,
// 0x56).
COLORREF FromRgb(uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The Win32 side of one wizard page. Each request finds its control by template id and does
// nothing, or returns an empty or zero result, when the dialog does not exist yet or the control
// is absent.
class CWin32PageWindow : public WizardPageWindow {
  public:
    explicit CWin32PageWindow(CWizardPage& page) : WizardPageWindow(page) {}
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
    // Answers null before WM_INITDIALOG and after WM_NCDESTROY, which is what makes every request
    // a no-op outside the dialog's life.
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
        // Tests the control's own WS_VISIBLE style, so a control counts as shown even while the
        // page itself is hidden.
        return control != nullptr && (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
    }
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
        // Turns the screen rectangle into the dialog's client coordinates, treating the RECT as
        // two POINTs, so that the result can be passed straight back to Move.
        MapWindowPoints(HWND_DESKTOP, m_hwnd, reinterpret_cast<POINT*>(&r), 2);
        return {r.left, r.top, r.right - r.left, r.bottom - r.top};
    }
    void Move(int id, const ControlRect& rect) override {
        if (HWND control = Control(id))
            MoveWindow(control, rect.left, rect.top, rect.width, rect.height, TRUE);
    }
    void CreateLabel(int id, const ControlRect& rect) override {
        // The id passed as the menu handle becomes the child's control id, which lets Control(id)
        // and the other requests find the new label.
        HWND label = CreateWindowExW(
            0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, rect.left, rect.top,
            rect.width, rect.height, m_hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
            GetModuleHandleW(nullptr), nullptr);
        // Gives the label the dialog's font; otherwise it would draw in the system font.
        SendMessageW(label, WM_SETFONT, SendMessageW(m_hwnd, WM_GETFONT, 0, 0), FALSE);
    }

    int TextWidth(int id, const std::string& text) const override;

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
    int ListCellRoom(int id, int column) const override;

  protected:
    bool HasControl(int id) const override { return Control(id) != nullptr; }
    void DrawCombo(int id) override;
    void DrawTip(int id, bool hadTip) override;
    int DrawListPictures(int id, int bitmapId, uint32_t maskColour) override;
    void DrawListRow(int id, int row) override;
    void DrawListClear(int id) override { ListView_DeleteAllItems(Control(id)); }
    void DrawListSelection(int id) override {
        HWND list = Control(id);
        const int row = ListSelection(id);
        // Row -1 clears the selected state on every row before the chosen row, if any, is
        // selected, focused and scrolled into view.
        ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
        if (row >= 0) {
            ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED,
                                  LVIS_SELECTED | LVIS_FOCUSED);
            ListView_EnsureVisible(list, row, FALSE);
        }
    }
    void DrawPopupMenu(const WizardMenu& menu, int menuId, int id, int x, int y) override;

  private:
    void OnInitDialog(HWND hwnd);
    void WidenDroppedList(HWND combo, int id);
    void DrawComboItem(const DRAWITEMSTRUCT* draw) const;
    bool OnNotify(NMHDR* header);

    HWND m_hwnd = nullptr;
    HWND m_tips = nullptr;
};

void CWin32PageWindow::OnInitDialog(HWND hwnd) {
    // The handle is stored before anything else, because AddTemplateRows below reaches the
    // controls through Control(id).
    m_hwnd = hwnd;
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        // The check applies to every child of the Edit class, single-line ones included.
        if (HasClass(child, L"Edit")) {
            // A multi-line edit holds 32 KB unless told otherwise: a long log would lose its end.
            SendMessageW(child, EM_SETLIMITTEXT, 0, 0);
        } else if (HasClass(child, PROGRESS_CLASSW)) {
            // A range of 0 to 100 makes the values given to SetProgress percentages.
            SendMessageW(child, PBM_SETRANGE32, 0, 100);
        }
    }
    // The drop-down lists' first items (the templates carry none).
    AddTemplateRows();
}

void CWin32PageWindow::DrawTip(int id, bool hadTip) {
    // One tooltip control serves the whole page. It is made on the first tip and dropped at
    // WM_NCDESTROY together with the dialog.
    if (m_tips == nullptr) {
        m_tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                 WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hwnd, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        SendMessageW(m_tips, TTM_SETMAXTIPWIDTH, 0, 400);
    }
    // The tooltip control keeps a copy of the text. An empty text removes the control's tool,
    // and the next text adds it again, once.
    std::wstring text = Widen(Tip(id));
    TTTOOLINFOW info{};
    info.cbSize = sizeof info;
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = m_hwnd;
    info.uId = reinterpret_cast<UINT_PTR>(Control(id));
    info.lpszText = text.data();
    // The choice of message: an empty tip deletes the tool, a control that already had one gets
    // its text updated, and any other control gets a new tool.
    const UINT message = text.empty() ? TTM_DELTOOLW : hadTip ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW;
    SendMessageW(m_tips, message, 0, reinterpret_cast<LPARAM>(&info));
}

void CWin32PageWindow::DrawCombo(int id) {
    HWND combo = Control(id);
    // Every redraw rebuilds the list from the model's rows, then selects the model's choice; a
    // selection of -1 leaves the box empty.
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const ComboItem& item : ComboItems(id)) {
        const std::wstring text = Widen(item.row.text);
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(ComboSelection(id)), 0);
    // The open list is as wide as its longest row.
    WidenDroppedList(combo, id);
}

void CWin32PageWindow::WidenDroppedList(HWND combo, int id) {
    HDC dc = GetDC(combo);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(combo, WM_GETFONT, 0, 0)));
    int widest = 0;
    // A row's long text, when it has one, is what the open list shows, so it is the one that is
    // measured.
    for (const ComboItem& item : ComboItems(id)) {
        const std::wstring text =
            Widen(item.row.longText.empty() ? item.row.text : item.row.longText);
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
    // Example at 96 dots per inch, with a widest row of 120 pixels and a 17-pixel scroll bar: 120
    // + 10 + 17 = 147 pixels.
    SendMessageW(combo, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest + MulDiv(10, dpi, 96) + bar),
                 0);
}

void CWin32PageWindow::DrawComboItem(const DRAWITEMSTRUCT* draw) const {
    const int id = static_cast<int>(draw->CtlID);
    const int row = static_cast<int>(draw->itemID);
    HDC dc = draw->hDC;
    RECT box = draw->rcItem;
    const std::vector<ComboItem>& items = ComboItems(id);
    // An empty combo box is drawn with an item id of -1; item is then null, and only the
    // background and focus are drawn.
    const ComboItem* item = row >= 0 && row < static_cast<int>(items.size())
                                ? &items[static_cast<size_t>(row)]
                                : nullptr;
    const bool closed = (draw->itemState & ODS_COMBOBOXEDIT) != 0;
    // A separator is a grey line across the middle of its row in the open list. In the closed box
    // it is drawn like an ordinary row.
    if (item != nullptr && item->separator && !closed) {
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
    if (item != nullptr) {
        const std::wstring text =
            Widen(closed || item->row.longText.empty() ? item->row.text : item->row.longText);
        box.left += 2;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    // The focus rectangle is drawn only in the closed box, over the full item rectangle rather
    // than the one indented for the text.
    if ((draw->itemState & ODS_FOCUS) != 0 && closed)
        DrawFocusRect(dc, &draw->rcItem);
}

int CWin32PageWindow::TextWidth(int id, const std::string& text) const {
    HWND control = Control(id);
    if (control == nullptr)
        return 0;
    // Measures with the control's own font, which has to be selected into the DC, so that the
    // width matches what the control shows.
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
        // Example: a 100-pixel first column with 16-pixel pictures leaves 100 - 12 - (16 + 4) = 64
        // pixels; a list without an image list leaves 84.
        picture = cx + 4;
    }
    return ListView_GetColumnWidth(list, column) - margin - picture;
}

void CWin32PageWindow::ListSetColumns(int id, const std::vector<ListColumn>& columns) {
    HWND list = Control(id);
    if (list == nullptr)
        return;
    // Deletes column 0 until none is left, so that a second call replaces the columns instead of
    // adding to them.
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
        // Example at 144 dots per inch: a width of 100 becomes 150 pixels.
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

int CWin32PageWindow::DrawListPictures(int id, int bitmapId, uint32_t maskColour) {
    HWND list = Control(id);
    HBITMAP strip =
        static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(bitmapId),
                                        IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    BITMAP info{};
    // The strip holds square pictures side by side, each as tall as the bitmap. A strip that
    // cannot be loaded or has no height yields 0 pictures and leaves the list's image list
    // unchanged.
    if (strip == nullptr || GetObjectW(strip, sizeof info, &info) == 0 || info.bmHeight <= 0) {
        if (strip != nullptr)
            DeleteObject(strip);
        return 0;
    }
    const int size = info.bmHeight;
    HIMAGELIST pictures =
        ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, info.bmWidth / size, 0);
    // Pixels of the mask colour become transparent. The image list keeps its own copy, so the
    // strip can be deleted right after.
    ImageList_AddMasked(pictures, strip, FromRgb(maskColour));
    DeleteObject(strip);
    // The list destroys its small image list with itself (no LVS_SHAREIMAGELISTS).
    HIMAGELIST old = ListView_SetImageList(list, pictures, LVSIL_SMALL);
    // Destroys the image list from an earlier call, which the list view hands back when it is
    // replaced.
    if (old != nullptr && old != pictures)
        ImageList_Destroy(old);
    return ImageList_GetImageCount(pictures);
}

void CWin32PageWindow::DrawListRow(int id, int row) {
    HWND list = Control(id);
    const ListItem* model = ListItemAt(id, row);
    if (model == nullptr)
        return;
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = model->picture;
    // Updates a row that already exists and inserts one that does not: with three rows, row 2 is
    // set and row 3 is inserted. Only the picture is set here, and the cells' texts follow column
    // by column.
    SendMessageW(list, row < ListView_GetItemCount(list) ? LVM_SETITEMW : LVM_INSERTITEMW, 0,
                 reinterpret_cast<LPARAM>(&item));
    for (size_t column = 0; column < model->cells.size(); ++column) {
        std::wstring text = Widen(model->cells[column]);
        LVITEMW cell{};
        cell.iSubItem = static_cast<int>(column);
        cell.pszText = text.data();
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&cell));
    }
}

void CWin32PageWindow::DrawPopupMenu(const WizardMenu& model, int, int id, int x, int y) {
    HMENU menu = CreatePopupMenu();
    for (const auto& [command, text] : model.commands)
        AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(command), Widen(text).c_str());
    POINT at{x, y};
    // The position is given in the list's client coordinates and turned into screen coordinates
    // for the menu.
    ClientToScreen(Control(id), &at);
    const UINT command = static_cast<UINT>(::TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, m_hwnd, nullptr));
    DestroyMenu(menu);
    // The page hears of the command once the click that opened the menu has been handled.
    if (command != 0)
        PostMessageW(m_hwnd, kMenuCommandMessage, command, 0);
}

bool CWin32PageWindow::OnNotify(NMHDR* header) {
    const int id = static_cast<int>(header->idFrom);
    // Only list views' notifications are handled; the rest go back to the dialog's default
    // handling.
    if (!HasClass(header->hwndFrom, WC_LISTVIEWW))
        return false;
    switch (header->code) {
        case NM_DBLCLK:
            ReportListDoubleClicked(id, reinterpret_cast<NMITEMACTIVATE*>(header)->iItem);
            return true;
        case NM_RCLICK: {
            LVHITTESTINFO hit{};
            hit.pt = reinterpret_cast<NMITEMACTIVATE*>(header)->ptAction;
            // The hit test gives -1 when the click is not on a row, and the page hears that
            // together with the point in the list's coordinates.
            ReportListRightClicked(id, ListView_HitTest(header->hwndFrom, &hit), hit.pt.x,
                                   hit.pt.y);
            return true;
        }
        case LVN_ITEMCHANGED:
            // Only changes of state count, and what is reported is the first selected row, which
            // is -1 when none is selected.
            if ((reinterpret_cast<NMLISTVIEW*>(header)->uChanged & LVIF_STATE) != 0)
                ReportListSelected(id, ListView_GetNextItem(header->hwndFrom, -1, LVNI_SELECTED));
            return true;
        case LVN_GETINFOTIPW: {
            auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(header);
            const ListItem* item = ListItemAt(id, tip->iItem);
            if (item != nullptr && tip->pszText != nullptr && tip->cchTextMax > 0)
                lstrcpynW(tip->pszText, Widen(item->tip).c_str(), tip->cchTextMax);
            return true;
        }
        default:
            return false;
    }
}

INT_PTR CALLBACK CWin32PageWindow::DialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    // Null until WM_INITDIALOG stores the pointer and again after WM_NCDESTROY or the window's
    // destructor clears it, so every branch below checks it.
    auto* self = reinterpret_cast<CWin32PageWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_INITDIALOG: {
            // For a property sheet page, WM_INITDIALOG carries the page's PROPSHEETPAGEW, whose
            // lParam is the window that CreateWin32Page put there.
            const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
            self = reinterpret_cast<CWin32PageWindow*>(sheetPage->lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            self->OnInitDialog(hwnd);
            // Returning TRUE lets the system give the focus to the first control that takes it.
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
            // Converts 10 dialog units into pixels for the dialog's font, so that the rows scale
            // with the font.
            MapDialogRect(hwnd, &row);
            measure->itemHeight = static_cast<UINT>(row.bottom);
            // A dialog procedure returns its result through DWLP_MSGRESULT, and returning TRUE
            // tells the system the message was handled.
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
            // Only a change of selection is reported, as the combo box's id and the index of its
            // new row.
            if (self != nullptr && HIWORD(wParam) == CBN_SELCHANGE) {
                const auto combo = reinterpret_cast<HWND>(lParam);
                self->ReportComboPicked(LOWORD(wParam),
                                        static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)));
                return TRUE;
            }
            return FALSE;
        case WM_NOTIFY:
            if (self != nullptr && self->OnNotify(reinterpret_cast<NMHDR*>(lParam))) {
                // Answers 0 to the notifications that OnNotify handled; the list view then goes on
                // with its default behaviour where one exists.
                SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
                return TRUE;
            }
            return FALSE;
        default:
            if (self != nullptr && message == kMenuCommandMessage) {
                self->ReportCommand(static_cast<int>(wParam));
                return TRUE;
            }
            return FALSE;
    }
}

}  // namespace

int Win32TemplateResource(int templateId) {
    // Only in the 2.0.0 edition, the listed templates map to their variants: IDD_SELECT, 108,
    // becomes 1108, while IDD_CONNECT, 107, stays as it is.
    if constexpr (kEdition200) {
        for (const int variant : kTemplatesWith200Variant) {
            if (templateId == variant)
                return templateId + kTemplateOffset200;
        }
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
    // The sheet hands this pointer back in WM_INITDIALOG. The window is kept in the returned
    // parts, so the pointer stays valid after this function returns.
    sheetPage.lParam = reinterpret_cast<LPARAM>(window.get());
    Win32PageParts parts;
    parts.handle = CreatePropertySheetPageW(&sheetPage);
    parts.window = std::move(window);
    return parts;
}

HWND Win32PageWindowHandle(const WizardPageWindow& window) {
    // A page window of another backend gives null.
    auto* win32 = dynamic_cast<const CWin32PageWindow*>(&window);
    return win32 == nullptr ? nullptr : win32->Handle();
}
