/*
 * Lets the user pick a file for each row of a list built from the chunk table for the current
 * operation. Each activation forgets the context's file records and, for an upgrade, offers again
 * the earlier choices that SelectFileRules still accepts. A double-click or the popup's open entry
 * asks for a file; once the rules accept it, the row shows it and the page remembers it. The
 * popup's cancel entry clears the row and forgets it. m_chosenPath carries the accepted path from
 * SelectFileForRow to ShowRowFile, and Next starts the upgrade task only after a file is chosen.
 */
#include "wizard/page_select.h"

#include "platform/edition.h"
#include "tasks/front_end_text.h"
#include "tasks/select_rules.h"
#include "tasks/upgrade_context.h"
#include "wizard/resources/control_ids.h"
#include "wizard/wizard_dialogs.h"

namespace {

constexpr int kColumnItem = 0;
constexpr int kColumnFile = 1;
constexpr int kItemWidth = 170;
// What a newcomer does first, said until a file is chosen.
constexpr const char* kHintFirmware = "Double-click the row to choose the firmware file.";
constexpr const char* kHintChunks = "Double-click a row to choose its file.";
constexpr const char* kHintDump = "Double-click a row to name the file for its dump.";
constexpr int kFileWidth = kEdition200 ? 300 : 100;
// The row pictures: bitmap 133, green RGB(0, 255, 0) transparent.
constexpr int kRowPictures = 133;
constexpr uint32_t kRowPictureMask = 0x00FF00;

// Null when RecordForItem gives a negative index, for an item with no record of its own.
const FileRecord* RowRecord(const CUpgradeContext& context, int itemData) {
    const int record = RecordForItem(itemData);
    return record < 0 ? nullptr : &context.files[record];
}

}  // namespace

CPageSelect::CPageSelect() : CWizardPage(IDD_SELECT) {}

bool CPageSelect::OnInitDialog() {
    Controls().ListSetColumns(IDC_LIST, {{"Item", kItemWidth}, {"File", kFileWidth, true}});
    Controls().ListSetPictures(IDC_LIST, kRowPictures, kRowPictureMask);
    return true;
}

bool CPageSelect::OnSetActive() {
    CWizardSheet* sheet = GetSheet();
    CUpgradeContext* context = GetContext();
    sheet->EnableButton(WizardButton::kBack, true);
    // Next stays off until ShowRowFile finds a file chosen.
    sheet->EnableButton(WizardButton::kNext, false);
    sheet->EnableButton(WizardButton::kCancel, true);
    sheet->SetButtonText(WizardButton::kBack, "< Back");
    sheet->SetButtonText(WizardButton::kNext, "Next >");
    sheet->SetButtonText(WizardButton::kCancel, "Exit");
    WizardPageWindow& ui = Controls();
    ui.SetText(IDC_OPERATE, context->operation == 0 ? "Operate: Upgrade" : "Operate: Dump");
    ui.Show(IDC_OPERATE, true);
    // Every activation starts from scratch: earlier choices are forgotten.
    context->ResetFileRecords();
    // m_earlier is kept, unlike the context's records and m_chosenPath, so earlier choices can be
    // offered again below.
    m_chosenPath.clear();
    ui.ListClear(IDC_LIST);
    m_pictures.clear();
    if constexpr (kEdition201) {
        ui.SetText(IDC_MESSAGE, DisplayText(DetectFirmwareFamily(g_chunkTable).message));
    }
    for (const SelectRow& row : BuildSelectRows(g_chunkTable, context->operation)) {
        const int added = ui.ListAdd(IDC_LIST, ProgramTextToUtf8(row.text), row.itemData);
        // m_pictures gains its entry before SetRow, which ignores a row past its end; every row
        // starts with picture 0 and no file.
        m_pictures.push_back(0);
        SetRow(added, 0, {});
    }
    // Earlier choices are offered for an upgrade only; Remember keeps none for a dump.
    if (context->operation == 0)
        OfferEarlierChoices();
    ShowHint();
    return true;
}

void CPageSelect::ShowHint() {
    WizardPageWindow& ui = Controls();
    const CUpgradeContext* context = GetContext();
    // Shown only while the list has rows and no file is chosen. A dump gets the dump hint; an
    // upgrade gets the firmware hint in edition 201 and the chunk hint otherwise.
    const bool show = ui.ListCount(IDC_LIST) > 0 && !AnyFileChosen(*context, g_chunkTable);
    const char* hint = context->operation != 0 ? kHintDump
                       : kEdition201           ? kHintFirmware
                                               : kHintChunks;
    ui.SetText(IDC_HINT, show ? hint : "");
    ui.Show(IDC_HINT, show);
}

// -1 when no row carries the item, which makes OfferEarlierChoices skip that choice.
int CPageSelect::RowOfItem(int itemData) const {
    for (int row = 0; row < Controls().ListCount(IDC_LIST); ++row) {
        if (ItemData(row) == itemData)
            return row;
    }
    return -1;
}

void CPageSelect::OfferEarlierChoices() {
    CUpgradeContext* context = GetContext();
    for (const auto& [itemData, path] : m_earlier) {
        const int row = RowOfItem(itemData);
        if (row < 0)
            continue;
        // Silently: a file that does not fit this box is simply not offered.
        if (!SelectFileRules(*context, g_chunkTable, itemData, path).accepted)
            continue;
        // ShowRowFile falls back to m_chosenPath when the record has no path, so it is set before
        // each call.
        m_chosenPath = path;
        ShowRowFile(row, true);
    }
}

void CPageSelect::Remember(int itemData, const std::string& path) {
    if (GetContext()->operation != 0)
        return;
    // A whole-image row takes the place of every other choice.
    if (itemData < 0)
        m_earlier.clear();
    // Forgetting first keeps each item at most once, with its newest path at the end of the list.
    Forget(itemData);
    m_earlier.emplace_back(itemData, path);
}

void CPageSelect::Forget(int itemData) {
    for (auto at = m_earlier.begin(); at != m_earlier.end(); ++at) {
        if (at->first == itemData) {
            m_earlier.erase(at);
            return;
        }
    }
}

int CPageSelect::ItemData(int row) const {
    return static_cast<int>(Controls().ListData(IDC_LIST, row));
}

int CPageSelect::RowPicture(int row) const {
    return row >= 0 && static_cast<size_t>(row) < m_pictures.size() ? m_pictures[row] : -1;
}

// Picture 0 marks a row without a file and 1 a row with one. The cell shows the path shortened by
// ElidePathMiddle to the column's room, and the row's tip shows the whole path; an empty file
// clears both.
void CPageSelect::SetRow(int row, int picture, const std::string& file) {
    if (row < 0 || static_cast<size_t>(row) >= m_pictures.size())
        return;
    WizardPageWindow& ui = Controls();
    ui.ListSetPicture(IDC_LIST, row, picture);
    m_pictures[row] = picture;
    const std::string shown =
        ElidePathMiddle(file, ui.ListCellRoom(IDC_LIST, kColumnFile),
                        [&ui](const std::string& text) { return ui.TextWidth(IDC_LIST, text); });
    ui.ListSetCell(IDC_LIST, row, kColumnFile, shown);
    ui.ListSetRowTip(IDC_LIST, row, file);
}

int CPageSelect::SelectedRow() const {
    const int row = Controls().ListSelection(IDC_LIST);
    return row >= 0 && row < Controls().ListCount(IDC_LIST) ? row : -1;
}

// Gives the item data of the first row whose File cell is not empty.
int CPageSelect::FirstRowWithFile() const {
    for (int row = 0; row < Controls().ListCount(IDC_LIST); ++row) {
        if (!Controls().ListCell(IDC_LIST, row, kColumnFile).empty())
            return ItemData(row);
    }
    // 0 stands both for no such row and for item 0; the caller tests only for a negative item.
    return 0;
}

bool CPageSelect::SelectFileForRow(int row) {
    if (row < 0 || row >= Controls().ListCount(IDC_LIST))
        return false;
    const int itemData = ItemData(row);
    // While a whole-image row shows a file, no other row takes one.
    const int withFile = FirstRowWithFile();
    // Example: a whole-image row with item -1 shows a file, so withFile is -1. A row with item 3
    // is then refused, while the -1 row itself may take a new file.
    if (withFile < 0 && itemData != withFile)
        return false;

    CUpgradeContext* context = GetContext();
    // Items inside the chunk table give their entry's id; whole-image and other items give 0 to
    // ChooseFileFilter.
    const uint32_t chunkId = itemData >= 0 && static_cast<uint32_t>(itemData) < g_chunkTable.count
                                 ? g_chunkTable.entries[itemData].id
                                 : 0;
    std::string extension;
    std::string filter;
    ChooseFileFilter(chunkId, &extension, &filter);
    FileChoice choice;
    // A dump asks for a file to save, an upgrade for one to open.
    choice.save = context->operation == 1;
    choice.defaultSuffix = ProgramTextToUtf8(extension);
    choice.filters = ChooserFilters(filter);
    const std::string path = ChooseFile(GetSheet(), choice);
    // An empty path changes nothing: no box, no record, no row.
    if (path.empty())
        return false;

    const SelectOutcome outcome = SelectFileRules(*context, g_chunkTable, itemData, path);
    // A message is shown even for an accepted file; only a wrong file gets the error icon.
    if (!outcome.message.empty()) {
        // What a wrong file means and what to do first; then the refusal's own text, and why in
        // particular as a paragraph of its own.
        std::string text =
            outcome.reason.empty() ? outcome.message : outcome.message + "\n\n" + outcome.reason;
        text = ProgramTextToUtf8(text);
        if (!outcome.advice.empty())
            text = AdviceParagraph(outcome.advice) + "\n\n" + text;
        ShowMessageBox(GetSheet(), text, outcome.wrongFile ? BoxIcon::kError : BoxIcon::kNone);
    }
    // m_chosenPath changes only on acceptance; the callers hand it to ShowRowFile and Remember.
    if (outcome.accepted)
        m_chosenPath = path;
    return outcome.accepted;
}

void CPageSelect::ShowRowFile(int row, bool chosen) {
    if (row < 0 || row >= Controls().ListCount(IDC_LIST))
        return;
    CUpgradeContext* context = GetContext();
    const int itemData = ItemData(row);
    if (chosen) {
        // A whole-image row takes the place of every other choice.
        if (itemData < 0)
            ClearAllRowFiles(row);
        const FileRecord* record = RowRecord(*context, itemData);
        // The firmware row spreads its file over the chunk records and keeps its own record
        // empty; its File column shows the file that was chosen.
        const std::string shown = record != nullptr && !record->path.empty()
                                      ? ProgramTextToUtf8(record->path)
                                      : m_chosenPath;
        SetRow(row, 1, shown);
    } else {
        // Unchoosing clears the item's record as well as its row.
        ClearItemRecord(*context, g_chunkTable, itemData);
        SetRow(row, 0, {});
    }
    // Next and the hint follow AnyFileChosen after every change.
    GetSheet()->EnableButton(WizardButton::kNext, AnyFileChosen(*context, g_chunkTable));
    ShowHint();
}

void CPageSelect::ClearAllRowFiles(int keepRow) {
    CUpgradeContext* context = GetContext();
    for (int row = 0; row < Controls().ListCount(IDC_LIST); ++row) {
        if (row == keepRow || Controls().ListCell(IDC_LIST, row, kColumnFile).empty())
            continue;
        ClearItemRecord(*context, g_chunkTable, ItemData(row));
        SetRow(row, 0, {});
    }
}

// A row takes a file only when SelectFileForRow accepts one, by the same path as OnOpenFile.
void CPageSelect::OnDoubleClick() {
    const int row = SelectedRow();
    if (row >= 0 && SelectFileForRow(row)) {
        ShowRowFile(row, true);
        Remember(ItemData(row), m_chosenPath);
    }
}

void CPageSelect::OnRightClick(int row, int x, int y) {
    // The menu applies to the row under the pointer; an empty part of the list shows none.
    if (row < 0) {
        Controls().ListSelect(IDC_LIST, -1);
        return;
    }
    Controls().ListSelect(IDC_LIST, row);
    // No menu when the selection did not take, as for a row past the list's end.
    if (SelectedRow() < 0)
        return;
    Controls().TrackPopupMenu(IDR_POPUP_LIST, IDC_LIST, x, y);
}

void CPageSelect::OnOpenFile() {
    const int row = SelectedRow();
    if (row >= 0 && SelectFileForRow(row)) {
        ShowRowFile(row, true);
        Remember(ItemData(row), m_chosenPath);
    }
}

// Clears the selected row's file and drops it from the earlier choices.
void CPageSelect::OnCancelSelect() {
    const int row = SelectedRow();
    if (row >= 0) {
        ShowRowFile(row, false);
        Forget(ItemData(row));
    }
}

int CPageSelect::OnWizardNext() {
    CUpgradeContext* context = GetContext();
    if (!AnyFileChosen(*context, g_chunkTable)) {
        ShowMessageBox(GetSheet(), kTextSelectFileFirst);
        return -1;
    }
    // Without a task the process page would wait for messages that never come.
    if (StartUpgradeTask() == 0)
        return -1;
    return 0;
}

bool CPageSelect::PreTranslateMessage(WizardMessage& message) {
    return PostCloseOnEscape(message);
}

void CPageSelect::OnControl(int id, ControlEvent event, int row, int x, int y) {
    if (id == IDC_LIST && event == ControlEvent::kDoubleClick) {
        OnDoubleClick();
    } else if (id == IDC_LIST && event == ControlEvent::kRightClick) {
        OnRightClick(row, x, y);
    } else if (id == ID_POP_OPEN_FILE && event == ControlEvent::kCommand) {
        OnOpenFile();
    } else if (id == ID_POP_CANCEL_SELECT && event == ControlEvent::kCommand) {
        OnCancelSelect();
    }
}
