// Page 1: the rows the STB's chunk table offers (edition 2.0.1: one firmware row; edition
// 2.0.0: the whole-image rows and one row per chunk), the file chooser behind a double-click or
// the popup menu, the checks of the chosen file (tasks/select_rules.h) and Next, which starts
// the upgrade or dump task.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "wizard/wizard_framework.h"

class CPageSelect : public CWizardPage {
  public:
    CPageSelect();

    bool OnInitDialog() override;
    bool OnSetActive() override;
    int OnWizardNext() override;
    bool PreTranslateMessage(WizardMessage& message) override;
    void OnControl(int id, ControlEvent event, int row, int x, int y) override;

    // The first selected row, or -1.
    int SelectedRow() const;
    // Asks for a file for the row and checks it; true when the row now has a file.
    bool SelectFileForRow(int row);
    // Shows the row as chosen (check mark, its file) or clears it (sheet picture, no file, its
    // record emptied), then enables Next when any record names a file.
    void ShowRowFile(int row, bool chosen);
    // Clears every row that shows a file, but `keepRow`, and their records.
    void ClearAllRowFiles(int keepRow = -1);
    // The item data of the first row that shows a file; 0 when none does.
    int FirstRowWithFile() const;

    // The list's handlers: a double-click, a right-click on row `row` (-1: no row) at a point
    // of the list, and the popup menu's two commands.
    void OnDoubleClick();
    void OnRightClick(int row, int x, int y);
    void OnOpenFile();
    void OnCancelSelect();

    // The row's picture: 0 no file, 1 file chosen; -1 for no such row.
    int RowPicture(int row) const;

  private:
    // Shows `file` on the row: its name whole, the folder elided in the middle to fit the
    // column, the whole path as the row's tooltip.
    void SetRow(int row, int picture, const std::string& file);
    int ItemData(int row) const;
    int RowOfItem(int itemData) const;
    // The hint under the list, shown while there is a row but no file is chosen.
    void ShowHint();
    // The files chosen before, for the box just connected: each checked afresh against its
    // table and, when it passes, chosen again.
    void OfferEarlierChoices();
    void Remember(int itemData, const std::string& path);
    void Forget(int itemData);

    std::string m_chosenPath;     // the file the last accepted choice named
    std::vector<int> m_pictures;  // each row's picture
    // The upgrade's accepted choices (item data, path), kept from box to box so that boxes of
    // one model need one choice. A dump's targets are never offered again: a second dump would
    // overwrite the first one's file.
    std::vector<std::pair<int, std::string>> m_earlier;
};
