/*
 * Keeps each page's control state (drop-down rows, list rows, selections, tooltips) in maps and
 * has the backend draw it through the Draw* hooks, inside Drawing so the reports those drawings
 * cause are dropped. CWizardSheet holds its pages in order, switches the active one through the
 * page hooks, and routes keys and posted messages through the chain: the addressed page, then the
 * sheet, then WindowProc. Closing always goes through a posted kWizardClose, which reaches OnClose
 * and EndSheet, and m_ending makes later close requests do nothing. ElidePathMiddle fits a path
 * into a pixel width by a binary search on how many folder characters it keeps.
 */
#include "wizard/wizard_framework.h"

#include <utility>
#include <vector>

#include "wizard/resources/control_ids.h"

WizardMessage WizardMessage::From(PostedMessage posted, CWizardPage* page) {
    WizardMessage m;
    m.page = page;
    m.message = posted.message;
    m.wParam = posted.wParam;
    m.lParam = posted.lParam;
    m.text = std::move(posted.text);
    return m;
}

namespace {

// Returned by reference for an id without a drop-down list, so ComboItems can always hand out a
// reference that stays valid.
const std::vector<ComboItem> kNoComboItems;

bool InRange(int index, size_t count) {
    // The negative check comes before the cast; otherwise -1 would turn into a huge unsigned
    // number.
    return index >= 0 && static_cast<size_t>(index) < count;
}

}  // namespace

void WizardPageWindow::SetTip(int id, const std::string& tip) {
    if (!HasControl(id))
        return;
    // operator[] makes an empty entry for a new id, so an empty tip on a control that never had
    // one returns early at the next check.
    std::string& kept = m_tips[id];
    if (kept == tip)
        return;
    // Read before the overwrite, so DrawTip knows whether it is replacing a shown tooltip or
    // adding the first.
    const bool hadTip = !kept.empty();
    kept = tip;
    Drawing([&] { DrawTip(id, hadTip); });
}

std::string WizardPageWindow::Tip(int id) const {
    const auto found = m_tips.find(id);
    return found == m_tips.end() ? std::string() : found->second;
}

int WizardPageWindow::ComboCount(int id) const {
    return static_cast<int>(ComboItems(id).size());
}

const std::vector<ComboItem>& WizardPageWindow::ComboItems(int id) const {
    const auto found = m_combos.find(id);
    return found == m_combos.end() ? kNoComboItems : found->second.items;
}

void WizardPageWindow::ComboAdd(int id, const ComboRow& row) {
    if (!HasControl(id))
        return;
    Combo& combo = m_combos[id];
    combo.items.push_back({row, false});
    Drawing([&] { DrawCombo(id); });
    // Only a real row added to an empty list selects itself, and the page hears of it through
    // SelectCombo.
    if (combo.items.size() == 1)
        SelectCombo(id, 0);
}

void WizardPageWindow::ComboAddSeparator(int id) {
    if (!HasControl(id))
        return;
    // A separator is never selected automatically, even when it is the first item.
    m_combos[id].items.push_back({{}, true});
    Drawing([&] { DrawCombo(id); });
}

void WizardPageWindow::ComboSet(int id, int row, const ComboRow& value) {
    const auto found = m_combos.find(id);
    if (found == m_combos.end() || !InRange(row, found->second.items.size()))
        return;
    // Overwriting the item clears its separator flag; the selection stays and the page is not
    // told.
    found->second.items[static_cast<size_t>(row)] = {value, false};
    Drawing([&] { DrawCombo(id); });
}

std::string WizardPageWindow::ComboText(int id, int row) const {
    const std::vector<ComboItem>& items = ComboItems(id);
    return InRange(row, items.size()) ? items[static_cast<size_t>(row)].row.text : std::string();
}

intptr_t WizardPageWindow::ComboData(int id, int row) const {
    const std::vector<ComboItem>& items = ComboItems(id);
    return InRange(row, items.size()) ? items[static_cast<size_t>(row)].row.data : 0;
}

int WizardPageWindow::ComboSelection(int id) const {
    const auto found = m_combos.find(id);
    return found == m_combos.end() ? -1 : found->second.selection;
}

void WizardPageWindow::ComboSelect(int id, int row) {
    if (!HasControl(id))
        return;
    SelectCombo(id, row);
}

// The selection is stored and drawn first; then the page hears of it, when it changed.
void WizardPageWindow::SelectCombo(int id, int row) {
    // operator[] can create the entry; both callers reach it only for a control the page has, or
    // for a list already kept.
    Combo& combo = m_combos[id];
    // A row outside the items becomes "none": row 5 of 3 items gives -1, which does nothing when
    // nothing was selected.
    if (!InRange(row, combo.items.size()))
        row = -1;
    if (row == combo.selection)
        return;
    combo.selection = row;
    Drawing([&] { DrawCombo(id); });
    m_page.OnControl(id, ControlEvent::kSelectionChanged, row, 0, 0);
}

void WizardPageWindow::ReportComboPicked(int id, int row) {
    const auto found = m_combos.find(id);
    if (m_drawing > 0 || found == m_combos.end())
        return;
    const std::vector<ComboItem>& items = found->second.items;
    // A separator cannot be chosen: the row past it is (or the one before, at the end).
    if (InRange(row, items.size()) && items[static_cast<size_t>(row)].separator) {
        // With rows A, separator, B, picking row 1 gives row 2; with rows A and a separator,
        // picking row 1 gives row 0.
        row = InRange(row + 1, items.size()) ? row + 1 : row - 1;
        // The list shows the separator chosen until it is drawn again.
        if (row == found->second.selection)
            Drawing([&] { DrawCombo(id); });
    }
    SelectCombo(id, row);
}

void WizardPageWindow::ListSetPictures(int id, int bitmapId, uint32_t maskColour) {
    if (!HasControl(id))
        return;
    List& list = m_lists[id];
    // The count the backend returns is the upper bound that ListSetPicture checks; every row is
    // then drawn again with the new pictures.
    Drawing([&] { list.pictures = DrawListPictures(id, bitmapId, maskColour); });
    for (int row = 0; row < ListCount(id); ++row)
        Drawing([&] { DrawListRow(id, row); });
}

void WizardPageWindow::ListClear(int id) {
    if (!HasControl(id))
        return;
    List& list = m_lists[id];
    list.items.clear();
    // The page is not told of this selection change.
    list.selection = -1;
    Drawing([&] { DrawListClear(id); });
}

int WizardPageWindow::ListAdd(int id, const std::string& text, intptr_t data) {
    if (!HasControl(id))
        return -1;
    List& list = m_lists[id];
    // A new row has picture 0, no data cells past its text and no tip; DrawListRow appends it
    // because its index is past the rows drawn so far.
    list.items.push_back({{text}, data, 0, {}});
    const int row = static_cast<int>(list.items.size()) - 1;
    Drawing([&] { DrawListRow(id, row); });
    return row;
}

int WizardPageWindow::ListCount(int id) const {
    const auto found = m_lists.find(id);
    return found == m_lists.end() ? 0 : static_cast<int>(found->second.items.size());
}

const ListItem* WizardPageWindow::ListItemAt(int id, int row) const {
    const auto found = m_lists.find(id);
    if (found == m_lists.end() || !InRange(row, found->second.items.size()))
        return nullptr;
    return &found->second.items[static_cast<size_t>(row)];
}

ListItem* WizardPageWindow::ItemOf(int id, int row) {
    // A writable view through the const lookup, so both share its bounds checks.
    return const_cast<ListItem*>(ListItemAt(id, row));
}

void WizardPageWindow::ListSetCell(int id, int row, int column, const std::string& text) {
    ListItem* item = ItemOf(id, row);
    if (item == nullptr || column < 0)
        return;
    // Cells grow on demand: column 3 on a row with one cell gives four cells, with cells 1 and 2
    // empty.
    if (item->cells.size() <= static_cast<size_t>(column))
        item->cells.resize(static_cast<size_t>(column) + 1);
    item->cells[static_cast<size_t>(column)] = text;
    Drawing([&] { DrawListRow(id, row); });
}

std::string WizardPageWindow::ListCell(int id, int row, int column) const {
    const ListItem* item = ListItemAt(id, row);
    if (item == nullptr || !InRange(column, item->cells.size()))
        return {};
    return item->cells[static_cast<size_t>(column)];
}

void WizardPageWindow::ListSetRowTip(int id, int row, const std::string& tip) {
    if (ListItem* item = ItemOf(id, row)) {
        item->tip = tip;
        Drawing([&] { DrawListRow(id, row); });
    }
}

intptr_t WizardPageWindow::ListData(int id, int row) const {
    const ListItem* item = ListItemAt(id, row);
    return item == nullptr ? 0 : item->data;
}

void WizardPageWindow::ListSetPicture(int id, int row, int picture) {
    ListItem* item = ItemOf(id, row);
    // Until ListSetPictures has run, the count is 0 and every picture is refused.
    if (item == nullptr || picture < 0 || picture >= m_lists[id].pictures)
        return;
    item->picture = picture;
    Drawing([&] { DrawListRow(id, row); });
}

int WizardPageWindow::ListSelection(int id) const {
    const auto found = m_lists.find(id);
    return found == m_lists.end() ? -1 : found->second.selection;
}

void WizardPageWindow::ListSelect(int id, int row) {
    const auto found = m_lists.find(id);
    if (found == m_lists.end())
        return;
    // Unlike SelectCombo, this stores and draws the selection without telling the page.
    found->second.selection = InRange(row, found->second.items.size()) ? row : -1;
    Drawing([&] { DrawListSelection(id); });
}

void WizardPageWindow::ReportListSelected(int id, int row) {
    const auto found = m_lists.find(id);
    if (m_drawing == 0 && found != m_lists.end())
        found->second.selection = InRange(row, found->second.items.size()) ? row : -1;
}

void WizardPageWindow::ReportListDoubleClicked(int id, int row) {
    if (m_drawing > 0 || ListItemAt(id, row) == nullptr)
        return;
    // The selection is stored and drawn before the page hears of the double click, so the handler
    // can read it with ListSelection.
    ListSelect(id, row);
    m_page.OnControl(id, ControlEvent::kDoubleClick, row, 0, 0);
}

void WizardPageWindow::ReportListRightClicked(int id, int row, int x, int y) {
    if (m_drawing > 0 || !HasControl(id))
        return;
    // A click off the rows is still reported, with row -1, as long as the control exists.
    m_page.OnControl(id, ControlEvent::kRightClick, ListItemAt(id, row) == nullptr ? -1 : row, x,
                     y);
}

const WizardMenu* WizardPageWindow::Menu(int menuId) {
    // Built once, on the first call, by grouping the template table by menu id; commands keep the
    // table's order, and the title comes from the menu's last row. The map is static, so the
    // returned pointers stay valid.
    static const std::map<int, WizardMenu> menus = [] {
        std::map<int, WizardMenu> made;
        for (const TemplateMenuItem& item : kTemplateMenuItems) {
            WizardMenu& menu = made[item.menuId];
            menu.title = item.title;
            menu.commands.emplace_back(item.command, item.text);
        }
        return made;
    }();
    const auto found = menus.find(menuId);
    return found == menus.end() ? nullptr : &found->second;
}

void WizardPageWindow::TrackPopupMenu(int menuId, int id, int x, int y) {
    const WizardMenu* menu = Menu(menuId);
    if (menu != nullptr && HasControl(id))
        DrawPopupMenu(*menu, menuId, id, x, y);
}

void WizardPageWindow::AddTemplateRows() {
    for (const TemplateComboItem& item : kTemplateComboItems) {
        // Goes through ComboAdd, so each list's first row becomes its selection and the page hears
        // of it.
        if (item.templateId == m_page.TemplateId())
            ComboAdd(item.controlId, ComboRow{item.text, {}, {}, 0});
    }
}

void WizardPageWindow::ReportCommand(int command) {
    // The command's id arrives where a control's id would be.
    m_page.OnControl(command, ControlEvent::kCommand, 0, 0, 0);
}

bool CWizardPage::PreTranslateMessage(WizardMessage&) {
    // By default a page passes every message on to the sheet.
    return false;
}

bool CWizardPage::PostCloseOnEscape(const WizardMessage& message) {
    if (!message.IsKey(WizardKey::kEscape) || m_sheet == nullptr) {
        return false;
    }
    // The close is posted rather than done, so it waits behind earlier messages and the sheet's
    // own chain and OnClose decide.
    m_sheet->PostMessage(WizardMessage{nullptr, kWizardClose, 0, 0, {}});
    return true;
}

CWizardSheet::CWizardSheet(const std::string& caption)
    : m_window(GetWizardBackend().CreateSheet(*this)) {
    m_window->SetCaption(caption);
    m_window->SetButtonText(WizardButton::kBack, "< Back");
    m_window->SetButtonText(WizardButton::kNext, "Next >");
    m_window->SetButtonText(WizardButton::kCancel, "Cancel");
}

CWizardSheet::~CWizardSheet() = default;

void CWizardSheet::AddPage(CWizardPage* page) {
    // The sheet link and the page's place are set before CreatePage, and OnCreate runs after it,
    // so Controls() is valid in OnCreate.
    page->m_sheet = this;
    m_pages.push_back(page);
    page->m_window = m_window->CreatePage(*page);
    page->OnCreate();
}

CWizardPage* CWizardSheet::GetPage(int index) const {
    if (index < 0 || index >= GetPageCount())
        return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

CWizardPage* CWizardSheet::GetActivePage() const {
    return GetPage(m_active);
}

bool CWizardSheet::SetActivePage(int index) {
    CWizardPage* next = GetPage(index);
    if (next == nullptr)
        return false;
    // Order: the old page leaves, the new one is set up the first time only, and becomes active
    // and shown before OnSetActive. Activating the active page again calls OnKillActive and
    // OnSetActive on that same page.
    if (CWizardPage* current = GetActivePage())
        current->OnKillActive();
    if (!next->m_created) {
        next->m_created = true;
        next->OnInitDialog();
    }
    m_active = index;
    m_window->ShowPage(index);
    next->OnSetActive();
    return true;
}

void CWizardSheet::SetWindowText(const std::string& caption) {
    m_window->SetCaption(caption);
}

void CWizardSheet::SetButtonText(WizardButton button, const std::string& text) {
    m_window->SetButtonText(button, text);
}

int CWizardSheet::EnableButton(WizardButton button, bool enable) {
    // Read before the change, so the result reports the old state.
    const int wasDisabled = m_window->IsButtonEnabled(button) ? 0 : 1;
    m_window->EnableButton(button, enable);
    return wasDisabled;
}

bool CWizardSheet::IsButtonEnabled(WizardButton button) const {
    return m_window->IsButtonEnabled(button);
}

void CWizardSheet::PressButton(WizardButton button) {
    CWizardPage* page = GetActivePage();
    if (page == nullptr)
        return;
    switch (button) {
        case WizardButton::kNext:
            if (page->OnWizardNext() == 0)
                SetActivePage(m_active + 1);
            break;
        case WizardButton::kBack:
            if (page->OnWizardBack() == 0)
                SetActivePage(m_active - 1);
            break;
        case WizardButton::kCancel:
            // The pages decide what Cancel means; the sheet itself closes only through OnClose.
            for (CWizardPage* p : m_pages) {
                // Pages never shown are skipped, so OnCancel only reaches pages whose OnInitDialog
                // ran.
                if (p->m_created)
                    p->OnCancel();
            }
            break;
    }
}

void CWizardSheet::PostMessage(WizardMessage message) {
    m_window->Post(std::move(message));
}

bool CWizardSheet::Post(PostedMessage message) {
    // A task message is always addressed to the sheet.
    PostMessage(WizardMessage::From(std::move(message)));
    return true;
}

void CWizardSheet::SendMessage(WizardMessage message) {
    // Skips the chain, so PreTranslateMessage overrides never see it.
    WindowProc(message);
}

void CWizardSheet::DoModal() {
    // Blocks in the backend's loop until End is called.
    m_window->RunModal();
}

bool CWizardSheet::PreTranslateMessage(WizardMessage& message) {
    // Without a sheet of its own above it, the close box means "close".
    if (message.message == kWizardCloseBox) {
        // A posted close, not a direct one, so it waits its turn in the queue and reaches OnClose
        // through WindowProc.
        PostMessage(WizardMessage{nullptr, kWizardClose, 0, 0, {}});
        return true;
    }
    return false;
}

void CWizardSheet::WindowProc(WizardMessage& message) {
    // Once the sheet is ending, a close request still queued has nothing left to close.
    if (message.page == nullptr && message.message == kWizardClose && !m_ending)
        OnClose();
}

void CWizardSheet::OnClose() {
    EndSheet();
}

void CWizardSheet::EndSheet() {
    // Set before End, so any kWizardClose still queued is dropped in WindowProc.
    m_ending = true;
    m_window->End();
}

bool CWizardSheet::OnInitDialog() {
    return SetActivePage(0);
}

bool CWizardSheet::RunChain(WizardMessage& message) {
    // The page's hook runs only for a message addressed to a page.
    if (message.page != nullptr && message.page->PreTranslateMessage(message))
        return true;
    return PreTranslateMessage(message);
}

void CWizardSheet::Deliver(WizardMessage& message) {
    if (!RunChain(message))
        WindowProc(message);
}

bool CWizardSheet::OnKey(CWizardPage* page, WizardKey key) {
    // A key on a control of the active page passes that page and then the sheet; a key on the
    // sheet's own controls (the buttons) or on another page passes the sheet alone.
    if (page != GetActivePage())
        page = nullptr;
    // The key travels in wParam, which is what IsKey compares.
    WizardMessage message{page, kWizardKeyDown, static_cast<uintptr_t>(key), 0, {}};
    return RunChain(message);
}

void CWizardSheet::OnCloseBox() {
    // The window's close box: the chain decides, and the sheet closes only through OnClose.
    WizardMessage click{nullptr, kWizardCloseBox, 0, 0, {}};
    Deliver(click);
}

void CWizardSheet::OnShown() {
    // Only the first showing activates page 0; later ones change nothing.
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
}

namespace {

// Where each character of a UTF-8 text begins, and its end.
std::vector<size_t> CharacterStarts(const std::string& text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character; the rest start one, so "aé" gives
        // starts 0 and 1 and the end 3.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

}  // namespace

std::string ElidePathMiddle(const std::string& path, int room,
                            const std::function<int(const std::string&)>& width) {
    if (width(path) <= room)
        return path;
    // Either separator counts, and the last one splits the folder from the name.
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos)
        return path;  // a name alone: nothing to leave out
    const std::string folder = path.substr(0, cut);
    const std::string name = path.substr(cut);  // with its separator
    const std::string ellipsis = "\u2026";
    const std::vector<size_t> starts = CharacterStarts(folder);
    // The extra entry in starts is the end marker, not a character.
    const size_t characters = starts.size() - 1;
    // `kept` characters of the folder: the first half from its start, the rest from its end.
    auto shown = [&](size_t kept) {
        // The head takes the odd character: for "C:\dir" and 3 kept, head "C:" and tail "r" give
        // "C:…r\fw.bin".
        const size_t head = (kept + 1) / 2;
        const size_t tail = kept - head;
        return folder.substr(0, starts[head]) + ellipsis +
               folder.substr(starts[characters - tail]) + name;
    };
    // The text grows with every character kept: the most that fit, by halving.
    size_t low = 0;
    size_t high = characters;  // the whole folder does not fit with the ellipsis either
    while (low < high) {
        // Rounding up makes low = middle move forward; without it the loop could stop moving. Kept
        // 0 is the fallback, the ellipsis and the name, even when that does not fit either.
        const size_t middle = (low + high + 1) / 2;
        if (width(shown(middle)) <= room)
            low = middle;
        else
            high = middle - 1;
    }
    return shown(low);
}
