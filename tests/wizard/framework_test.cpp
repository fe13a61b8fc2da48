// What the framework keeps of a page's controls, apart from any toolkit: the rows and selections
// of drop-down lists and list views, tooltips and pop-up menus, what the page hears and when, and
// what the backend is asked to draw. A fake backend records the drawing and reports as a toolkit
// does, including the reports its own drawing causes (Qt's combo announces a new current row as
// it is cleared and filled again).
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "wizard/resources/control_ids.h"
#include "wizard/wizard_framework.h"

// No sheet is made here: the framework's sheets need a backend that this program has not.
WizardBackend& GetWizardBackend() {
    std::abort();
}

namespace {

// A page that writes down what it hears, with what the framework answers at that moment.
class RecordingPage : public CWizardPage {
  public:
    RecordingPage() : CWizardPage(IDD_CONNECT) {}
    WizardPageWindow* window = nullptr;
    std::vector<std::string> heard;

    void OnControl(int id, ControlEvent event, int row, int x, int y) override {
        std::string line = std::to_string(id) + " ";
        switch (event) {
            case ControlEvent::kSelectionChanged:
                // The row's text and data are there when the page hears of the row.
                line += "selected " + std::to_string(row);
                if (row >= 0)
                    line += " " + window->ComboText(id, row) + "=" +
                            std::to_string(window->ComboData(id, row));
                line += " (" + std::to_string(window->ComboSelection(id)) + ")";
                break;
            case ControlEvent::kDoubleClick:
                line += "double-click " + std::to_string(row) + " (" +
                        std::to_string(window->ListSelection(id)) + ")";
                break;
            case ControlEvent::kRightClick:
                line += "right-click " + std::to_string(row) + " at " + std::to_string(x) + "," +
                        std::to_string(y);
                break;
            case ControlEvent::kCommand:
                line += "command";
                break;
        }
        heard.push_back(line);
    }
};

// The toolkit's side: records each drawing, and reports as the toolkit would while it draws.
class FakeWindow : public WizardPageWindow {
  public:
    explicit FakeWindow(RecordingPage& page) : WizardPageWindow(page) { page.window = this; }
    std::set<int> controls = {IDC_PORT, IDC_BAUD, IDC_LIST, IDC_DEVICE};
    std::vector<std::string> drawn;
    int pictures = 3;

    void SetText(int, const std::string&) override {}
    std::string GetText(int) const override { return {}; }
    void Enable(int, bool) override {}
    void Show(int, bool) override {}
    bool IsShown(int) const override { return true; }
    void Focus(int) override {}
    ControlRect Rect(int) const override { return {}; }
    void Move(int, const ControlRect&) override {}
    void CreateLabel(int, const ControlRect&) override {}
    int TextWidth(int, const std::string& text) const override {
        return static_cast<int>(text.size());
    }
    void LogAppend(int, const std::string&) override {}
    void LogScrollToEnd(int) override {}
    void LogAddSaveMenu(int) override {}
    void SetProgress(int, int) override {}
    void ListSetColumns(int, const std::vector<ListColumn>&) override {}
    int ListCellRoom(int, int) const override { return 100; }

  protected:
    bool HasControl(int id) const override { return controls.count(id) != 0; }
    void DrawCombo(int id) override {
        std::string rows;
        for (const ComboItem& item : ComboItems(id))
            rows += item.separator ? "|---" : "|" + item.row.text;
        drawn.push_back("combo " + std::to_string(id) + " " + rows + " @" +
                        std::to_string(ComboSelection(id)));
        // Emptied and filled again, a toolkit's list tells of each current row it passes.
        ReportComboPicked(id, -1);
        ReportComboPicked(id, 0);
    }
    void DrawTip(int id, bool hadTip) override {
        drawn.push_back("tip " + std::to_string(id) + " \"" + Tip(id) + "\"" +
                        (hadTip ? " replaces" : " new"));
    }
    int DrawListPictures(int id, int, uint32_t) override {
        drawn.push_back("pictures " + std::to_string(id));
        return pictures;
    }
    void DrawListRow(int id, int row) override {
        const ListItem* item = ListItemAt(id, row);
        std::string cells;
        for (const std::string& cell : item->cells)
            cells += "|" + cell;
        drawn.push_back("row " + std::to_string(row) + " " + cells + " picture " +
                        std::to_string(item->picture) + " tip \"" + item->tip + "\"");
        ReportListSelected(id, row);
    }
    void DrawListClear(int id) override {
        drawn.push_back("clear " + std::to_string(id));
        ReportListSelected(id, -1);
    }
    void DrawListSelection(int id) override {
        drawn.push_back("selection " + std::to_string(ListSelection(id)));
        ReportListDoubleClicked(id, 0);
    }
    void DrawPopupMenu(const WizardMenu& menu, int menuId, int id, int x, int y) override {
        std::string items;
        for (const auto& [command, text] : menu.commands)
            items += "|" + std::to_string(command) + " " + text;
        drawn.push_back("menu " + std::to_string(menuId) + " " + menu.title + " on " +
                        std::to_string(id) + " at " + std::to_string(x) + "," + std::to_string(y) +
                        " " + items);
    }
};

struct Fixture {
    RecordingPage page;
    FakeWindow window{page};
};

std::string Id(int id) {
    return std::to_string(id) + " ";
}

TEST(WizardPageWindowTest, ComboStoresEveryRowBeforeThePageHearsOfIt) {
    Fixture f;
    WizardPageWindow& ui = f.window;
    ui.ComboAdd(IDC_PORT, {"COM7", "COM7  /dev/ttyUSB0", "/dev/ttyUSB0", 7});
    ui.ComboAddSeparator(IDC_PORT);
    ui.ComboAdd(IDC_PORT, {"COM9", "", "", 9});
    // The first row became the selection, and the page heard of it with its text and data; the
    // reports the drawing caused reached nobody.
    EXPECT_EQ(f.page.heard, (std::vector<std::string>{Id(IDC_PORT) + "selected 0 COM7=7 (0)"}));
    EXPECT_EQ(f.window.drawn.back(), "combo " + Id(IDC_PORT) + "|COM7|---|COM9 @0");
    EXPECT_EQ(ui.ComboCount(IDC_PORT), 3);
    EXPECT_EQ(ui.ComboItems(IDC_PORT)[0].row.longText, "COM7  /dev/ttyUSB0");
    EXPECT_TRUE(ui.ComboItems(IDC_PORT)[1].separator);

    f.page.heard.clear();
    ui.ComboSelect(IDC_PORT, 2);
    ui.ComboSelect(IDC_PORT, 2);                      // no change: nothing heard
    ui.ComboSet(IDC_PORT, 2, {"COM12", "", "", 12});  // the selection stays
    ui.ComboSelect(IDC_PORT, 7);                      // outside the rows: none
    EXPECT_EQ(f.page.heard, (std::vector<std::string>{Id(IDC_PORT) + "selected 2 COM9=9 (2)",
                                                      Id(IDC_PORT) + "selected -1 (-1)"}));
    EXPECT_EQ(ui.ComboText(IDC_PORT, 2), "COM12");
    EXPECT_EQ(ui.ComboData(IDC_PORT, 2), 12);
}

TEST(WizardPageWindowTest, PickedRowsAndSeparators) {
    struct Case {
        const char* name;
        int before;
        int picked;
        std::vector<std::string> heard;  // after the control's id
        int after;
    };
    const Case cases[] = {
        {"a row", 0, 3, {"selected 3 COM9=9 (3)"}, 3},
        {"the row already chosen", 3, 3, {}, 3},
        {"a separator: the row past it", 0, 1, {"selected 2 COM8=8 (2)"}, 2},
        {"the last row a separator: the one before", 0, 4, {"selected 3 COM9=9 (3)"}, 3},
        {"a separator next to the row chosen", 2, 1, {}, 2},
        {"nothing", 3, -1, {"selected -1 (-1)"}, -1},
        {"past the rows", 3, 9, {"selected -1 (-1)"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        WizardPageWindow& ui = f.window;
        ui.ComboAdd(IDC_PORT, {"COM7", "", "", 7});
        ui.ComboAddSeparator(IDC_PORT);
        ui.ComboAdd(IDC_PORT, {"COM8", "", "", 8});
        ui.ComboAdd(IDC_PORT, {"COM9", "", "", 9});
        ui.ComboAddSeparator(IDC_PORT);
        ui.ComboSelect(IDC_PORT, c.before);
        f.page.heard.clear();
        f.window.drawn.clear();
        ui.ReportComboPicked(IDC_PORT, c.picked);
        std::vector<std::string> expected;
        for (const std::string& line : c.heard)
            expected.push_back(Id(IDC_PORT) + line);
        EXPECT_EQ(f.page.heard, expected);
        EXPECT_EQ(ui.ComboSelection(IDC_PORT), c.after);
        // What the list shows is what is kept: a separator the user chose is drawn away.
        if (c.picked != c.after && c.after >= 0) {
            ASSERT_FALSE(f.window.drawn.empty());
            EXPECT_NE(f.window.drawn.back().find("@" + std::to_string(c.after)), std::string::npos)
                << f.window.drawn.back();
        }
    }
}

TEST(WizardPageWindowTest, ListKeepsRowsSelectionAndTips) {
    Fixture f;
    WizardPageWindow& ui = f.window;
    ui.ListSetPictures(IDC_LIST, 130, 0xFF00FF);
    EXPECT_EQ(ui.ListAdd(IDC_LIST, "maincode", 11), 0);
    EXPECT_EQ(ui.ListAdd(IDC_LIST, "logo", 12), 1);
    ui.ListSetCell(IDC_LIST, 1, 1, "logo.bin");
    ui.ListSetRowTip(IDC_LIST, 1, "C:\\fw\\logo.bin");
    ui.ListSetPicture(IDC_LIST, 1, 2);
    ui.ListSetPicture(IDC_LIST, 1, 3);  // the list has three pictures: ignored
    ui.ListSetCell(IDC_LIST, 5, 0, "no such row");
    EXPECT_EQ(f.window.drawn.back(), "row 1 |logo|logo.bin picture 2 tip \"C:\\fw\\logo.bin\"");
    EXPECT_EQ(ui.ListCount(IDC_LIST), 2);
    EXPECT_EQ(ui.ListCell(IDC_LIST, 1, 1), "logo.bin");
    EXPECT_EQ(ui.ListCell(IDC_LIST, 0, 1), "");
    EXPECT_EQ(ui.ListData(IDC_LIST, 1), 12);
    // Drawing rows reported selections; none was the user's.
    EXPECT_EQ(ui.ListSelection(IDC_LIST), -1);

    // The user's click selects; a double-click selects first, then the page hears of it.
    ui.ReportListSelected(IDC_LIST, 0);
    EXPECT_EQ(ui.ListSelection(IDC_LIST), 0);
    ui.ReportListDoubleClicked(IDC_LIST, 1);
    ui.ReportListDoubleClicked(IDC_LIST, -1);  // below the rows: nothing
    ui.ReportListRightClicked(IDC_LIST, 7, 30, 40);
    EXPECT_EQ(f.page.heard, (std::vector<std::string>{Id(IDC_LIST) + "double-click 1 (1)",
                                                      Id(IDC_LIST) + "right-click -1 at 30,40"}));
    ui.ListClear(IDC_LIST);
    EXPECT_EQ(ui.ListCount(IDC_LIST), 0);
    EXPECT_EQ(ui.ListSelection(IDC_LIST), -1);
    EXPECT_EQ(ui.ListItemAt(IDC_LIST, 0), nullptr);
}

TEST(WizardPageWindowTest, TipsAreDrawnOnceEach) {
    Fixture f;
    WizardPageWindow& ui = f.window;
    ui.SetTip(IDC_DEVICE, "");  // nothing to take away
    ui.SetTip(IDC_DEVICE, "/dev/ttyUSB0");
    ui.SetTip(IDC_DEVICE, "/dev/ttyUSB0");
    ui.SetTip(IDC_DEVICE, "/dev/ttyUSB1");
    ui.SetTip(IDC_DEVICE, "");
    ui.SetTip(IDC_DEVICE, "/dev/ttyS0");
    const std::string device = std::to_string(IDC_DEVICE);
    EXPECT_EQ(f.window.drawn, (std::vector<std::string>{
                                  "tip " + device + " \"/dev/ttyUSB0\" new",
                                  "tip " + device + " \"/dev/ttyUSB1\" replaces",
                                  "tip " + device + " \"\" replaces",
                                  "tip " + device + " \"/dev/ttyS0\" new",
                              }));
    EXPECT_EQ(ui.Tip(IDC_DEVICE), "/dev/ttyS0");
}

TEST(WizardPageWindowTest, MenusComeFromTheTemplates) {
    Fixture f;
    WizardPageWindow& ui = f.window;
    ui.TrackPopupMenu(IDR_POPUP_LIST, IDC_LIST, 5, 6);
    ui.TrackPopupMenu(IDR_POPUP_LIST + 1, IDC_LIST, 5, 6);  // no such menu
    ui.TrackPopupMenu(IDR_POPUP_LIST, IDC_LOG, 5, 6);       // no such control on this page
    EXPECT_EQ(f.window.drawn,
              (std::vector<std::string>{"menu " + std::to_string(IDR_POPUP_LIST) + " Pop_List on " +
                                        std::to_string(IDC_LIST) + " at 5,6 |" +
                                        std::to_string(ID_POP_OPEN_FILE) + " Open File|" +
                                        std::to_string(ID_POP_CANCEL_SELECT) + " Cancel Select"}));
    ui.ReportCommand(ID_POP_CANCEL_SELECT);
    EXPECT_EQ(f.page.heard, (std::vector<std::string>{Id(ID_POP_CANCEL_SELECT) + "command"}));
}

TEST(WizardPageWindowTest, ControlsThePageHasNotAreIgnored) {
    Fixture f;
    WizardPageWindow& ui = f.window;
    ui.ComboAdd(IDC_LOG, {"x", "", "", 1});
    ui.ComboSelect(IDC_LOG, 0);
    ui.ListAdd(IDC_LOG, "x", 1);
    ui.ListSelect(IDC_LOG, 0);
    ui.SetTip(IDC_LOG, "tip");
    ui.ReportComboPicked(IDC_LOG, 0);
    EXPECT_TRUE(f.window.drawn.empty());
    EXPECT_TRUE(f.page.heard.empty());
    EXPECT_EQ(ui.ComboCount(IDC_LOG), 0);
    EXPECT_EQ(ui.ComboSelection(IDC_LOG), -1);
    EXPECT_EQ(ui.ComboText(IDC_LOG, 0), "");
    EXPECT_EQ(ui.ListCount(IDC_LOG), 0);
    EXPECT_EQ(ui.ListSelection(IDC_LOG), -1);
    EXPECT_EQ(ui.Tip(IDC_LOG), "");
}

TEST(WizardPageWindowTest, TemplateRowsFillTheTemplatesLists) {
    Fixture f;
    WizardPageWindow& ui = f.window;
    ui.AddTemplateRows();
    EXPECT_EQ(ui.ComboCount(IDC_BAUD), 13);
    EXPECT_EQ(ui.ComboText(IDC_BAUD, 12), "115200");
    EXPECT_EQ(ui.ComboSelection(IDC_BAUD), 0);
    // The operation list is not among this fake page's controls.
    EXPECT_EQ(ui.ComboCount(IDC_OPERATION), 0);
}

}  // namespace
