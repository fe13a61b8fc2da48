// The thin wizard framework that the sheet and the pages are written against: a sheet with pages
// in a fixed order and programmatic page selection, three buttons (WizardButton) whose captions
// and enabled states can be set at any time, a pre-translation chain (the active page first, then
// the sheet) that sees keys before the focused control and every message posted to the sheet,
// posting from any thread with the posting order kept, and the pages' controls reached by the
// ids of their dialog templates.
//
// The windows themselves come from a backend (WizardBackend): Qt Widgets in wizard/qt/, the
// system's property sheet in wizard mode on Windows. The sheet and the pages hold no type of
// either; what the lists hold is kept here and drawn by the backend (WizardPageWindow). Texts are
// UTF-8, positions are pixels of the window they are in.
//
// Messages carry the framework's own numbers (a key, a close request, the close box) or those of
// the task messages of tasks/notify.h. A message is addressed to the sheet or to one page; a
// message that nobody handles goes to the addressee's window procedure (the sheet's closes on
// kWizardClose; a page's drops it).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/message_channel.h"

class CWizardPage;
class CWizardSheet;

// The framework's own messages, below the task messages of tasks/notify.h (0x8000 and up).
enum WizardMessageId : unsigned {
    kWizardKeyDown = 1,  // a key on the sheet or a control of it; wParam: the WizardKey
    kWizardClose,        // a request to close the sheet; its window procedure ends it
    kWizardCloseBox,     // the window's close box was clicked (also Alt+F4, the system menu)
};

// The keys the chain tells apart, carried in wParam of kWizardKeyDown.
enum class WizardKey : uintptr_t {
    kOther,
    kEnter,  // Return or the keypad's Enter
    kEscape,
};

// The sheet's three buttons.
enum class WizardButton {
    kBack,
    kNext,
    kCancel,
};

// One message on its way through the chain.
struct WizardMessage {
    CWizardPage* page = nullptr;  // the addressee; null: the sheet
    unsigned message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::string text;  // the text a task message carries

    static WizardMessage From(PostedMessage posted, CWizardPage* page = nullptr);
    // True for a kWizardKeyDown of `key`.
    bool IsKey(WizardKey key) const {
        return message == kWizardKeyDown && wParam == static_cast<uintptr_t>(key);
    }
};

// A rectangle in pixels of the window it is in.
struct ControlRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// A row of a drop-down list: the text the closed list shows, the text the open list shows (empty:
// the same), a tooltip, and a number the page keeps with it.
struct ComboRow {
    std::string text;
    std::string longText;
    std::string tip;
    intptr_t data = 0;
};
// A row as the framework keeps it: a separator is a line between rows, which cannot be chosen.
struct ComboItem {
    ComboRow row;
    bool separator = false;
};

// A column of a list view in report mode.
struct ListColumn {
    std::string heading;
    int width = 0;      // pixels at 96 dots per inch; more on a display scaled up
    bool fill = false;  // the last column only: takes what the others leave of the list's width
};

// A row of a list view: its cells' texts (the first column's first), the number the page keeps
// with it, its picture (an index into the list's pictures) and its tooltip (empty: none).
struct ListItem {
    std::vector<std::string> cells;
    intptr_t data = 0;
    int picture = 0;
    std::string tip;
};

// A pop-up menu: its title and its commands with their texts.
struct WizardMenu {
    std::string title;
    std::vector<std::pair<int, std::string>> commands;
};

// What a control tells its page (WizardPageWindow calls CWizardPage::OnControl).
enum class ControlEvent {
    kSelectionChanged,  // a drop-down list's selection changed (row: the new one, or -1)
    kDoubleClick,       // a list view row was double-clicked (row; it is selected first)
    kRightClick,        // a list view was right-clicked (row under the pointer, or -1; x, y:
                        // the point in the control)
    kCommand,           // a pop-up menu's command (the id is the command's)
};

// The controls of one page, made from its dialog template, addressed by their template ids. A
// call with an id the page has not is ignored (a getter answers empty, -1 or 0).
//
// The drop-down lists' and list views' rows, their selections, the controls' tooltips and the
// pop-up menus are kept here, once for every toolkit: the page reads them back from here, and
// a change is stored before the page hears of it. The backend draws them (the Draw* operations,
// each reading what it draws from here) and reports what the user does (the Report*
// operations); what the toolkit alone knows (texts of labels and logs, states, places, fonts)
// it answers itself.
class WizardPageWindow {
  public:
    explicit WizardPageWindow(CWizardPage& page) : m_page(page) {}
    virtual ~WizardPageWindow() = default;
    WizardPageWindow(const WizardPageWindow&) = delete;
    WizardPageWindow& operator=(const WizardPageWindow&) = delete;

    // Any control: its text (label, edit, group box), enabled and visible states, tooltip,
    // focus, place.
    virtual void SetText(int id, const std::string& text) = 0;
    virtual std::string GetText(int id) const = 0;
    virtual void Enable(int id, bool enable) = 0;
    virtual void Show(int id, bool show) = 0;
    virtual bool IsShown(int id) const = 0;
    // An empty tip takes the control's tooltip away.
    void SetTip(int id, const std::string& tip);
    std::string Tip(int id) const;
    virtual void Focus(int id) = 0;
    virtual ControlRect Rect(int id) const = 0;
    virtual void Move(int id, const ControlRect& rect) = 0;
    // Makes a label of the page's own, plain text, wrapping, at `rect`.
    virtual void CreateLabel(int id, const ControlRect& rect) = 0;
    // How wide `text` is in the control's font, in pixels (0 for an id the page has not).
    virtual int TextWidth(int id, const std::string& text) const = 0;

    // A drop-down list. The first row added to an empty list becomes its selection; the page
    // hears of every change of the selection, by the user or by the page.
    int ComboCount(int id) const;
    void ComboAdd(int id, const ComboRow& row);
    void ComboAddSeparator(int id);
    void ComboSet(int id, int row, const ComboRow& value);
    std::string ComboText(int id, int row) const;
    intptr_t ComboData(int id, int row) const;
    int ComboSelection(int id) const;
    void ComboSelect(int id, int row);  // -1: none
    // Every row of the list, separators included (empty for an id that is no list).
    const std::vector<ComboItem>& ComboItems(int id) const;

    // A multi-line read-only edit used as a log: appends at the end without moving the view;
    // ScrollToEnd brings the last line into view. "Save Log..." in its context menu writes its
    // text into a file the user chooses.
    virtual void LogAppend(int id, const std::string& text) = 0;
    virtual void LogScrollToEnd(int id) = 0;
    virtual void LogAddSaveMenu(int id) = 0;

    // A progress bar (0 to 100).
    virtual void SetProgress(int id, int value) = 0;

    // A list view in report mode with single selection; rows carry a number the page keeps with
    // them and a picture of the list's pictures.
    virtual void ListSetColumns(int id, const std::vector<ListColumn>& columns) = 0;
    // The pictures: bitmap resource `bitmapId` cut into square pictures as wide as it is high,
    // with colour `maskColour` (0xRRGGBB) transparent.
    void ListSetPictures(int id, int bitmapId, uint32_t maskColour);
    void ListClear(int id);
    // Appends a row with `text` in its first column and picture 0; returns its index.
    int ListAdd(int id, const std::string& text, intptr_t data);
    int ListCount(int id) const;
    // A cell's text, as it is shown.
    void ListSetCell(int id, int row, int column, const std::string& text);
    std::string ListCell(int id, int row, int column) const;
    // The row's tooltip, wherever the pointer rests on it (empty: none).
    void ListSetRowTip(int id, int row, const std::string& tip);
    // The room for text in a cell of `column`, in pixels: the column's width less the cell's
    // margins (and the picture's, in the first column).
    virtual int ListCellRoom(int id, int column) const = 0;
    intptr_t ListData(int id, int row) const;
    void ListSetPicture(int id, int row, int picture);
    // The selected row, or -1; ListSelect(-1) clears the selection.
    int ListSelection(int id) const;
    void ListSelect(int id, int row);
    // Row `row` of the list, or null.
    const ListItem* ListItemAt(int id, int row) const;

    // Pops up menu resource `menuId` at point (x, y) of control `id`; its commands reach the page
    // as ControlEvent::kCommand with the command's id.
    void TrackPopupMenu(int menuId, int id, int x, int y);
    // The pop-up menu `menuId` of the templates, or null.
    static const WizardMenu* Menu(int menuId);

    // Adds the rows that the template's drop-down lists start with; the backend calls it once
    // the page's controls exist.
    void AddTemplateRows();

    // What the backend reports of the user: a row of a drop-down list picked (a separator
    // picks the row past it); a list view's selection changed; a list view's row double-clicked
    // (it is selected first); a list view right-clicked at (x, y) over a row (-1: none); a
    // command of a pop-up menu chosen. Reports that the backend's own drawing causes are ignored.
    void ReportComboPicked(int id, int row);
    void ReportListSelected(int id, int row);
    void ReportListDoubleClicked(int id, int row);
    void ReportListRightClicked(int id, int row, int x, int y);
    void ReportCommand(int command);

  protected:
    CWizardPage& Page() const { return m_page; }
    // Whether the page has control `id` (a drop-down list, a list view or any other).
    virtual bool HasControl(int id) const = 0;
    // Draws drop-down list `id` as it is kept: every row, and the selection.
    virtual void DrawCombo(int id) = 0;
    // Draws the tooltip of control `id` as it is kept (`hadTip`: the control showed one before).
    virtual void DrawTip(int id, bool hadTip) = 0;
    // Loads the pictures of list view `id`; returns how many there are.
    virtual int DrawListPictures(int id, int bitmapId, uint32_t maskColour) = 0;
    // Draws row `row` of list view `id` as it is kept; a row past the drawn ones is appended.
    virtual void DrawListRow(int id, int row) = 0;
    // Takes every row of list view `id` away.
    virtual void DrawListClear(int id) = 0;
    // Draws the selection of list view `id` as it is kept.
    virtual void DrawListSelection(int id) = 0;
    // Pops up `menu` at point (x, y) of control `id`; the command chosen is reported.
    virtual void DrawPopupMenu(const WizardMenu& menu, int menuId, int id, int x, int y) = 0;

  private:
    struct Combo {
        std::vector<ComboItem> items;
        int selection = -1;
    };
    struct List {
        std::vector<ListItem> items;
        int selection = -1;
        int pictures = 0;
    };
    // Runs a drawing of the backend's; the reports it causes are not the user's.
    template <class Draw>
    void Drawing(Draw draw) {
        ++m_drawing;
        draw();
        --m_drawing;
    }
    void SelectCombo(int id, int row);
    ListItem* ItemOf(int id, int row);

    CWizardPage& m_page;
    std::map<int, Combo> m_combos;
    std::map<int, List> m_lists;
    std::map<int, std::string> m_tips;
    int m_drawing = 0;
};

// The sheet's window: the pages above the Back, Next and Cancel buttons.
class WizardSheetWindow {
  public:
    virtual ~WizardSheetWindow() = default;

    virtual void SetCaption(const std::string& caption) = 0;
    // Makes the page's window from its dialog template and takes it into the sheet.
    virtual std::unique_ptr<WizardPageWindow> CreatePage(CWizardPage& page) = 0;
    virtual void ShowPage(int index) = 0;
    virtual void SetButtonText(WizardButton button, const std::string& text) = 0;
    virtual void EnableButton(WizardButton button, bool enable) = 0;
    virtual bool IsButtonEnabled(WizardButton button) const = 0;
    // Queues a message behind every message queued before; callable from any thread.
    virtual void Post(WizardMessage message) = 0;
    // Closes the window; RunModal returns.
    virtual void End() = 0;
    virtual void RunModal() = 0;
    // The sheet's inner size, and a label of the sheet's own at a place of it.
    virtual ControlRect ClientRect() const = 0;
    virtual void CreateLabel(int id, const ControlRect& rect, const std::string& text) = 0;
    virtual void MoveLabel(int id, const ControlRect& rect) = 0;
    // Adds an entry to the window's own menu: the system menu where the system gives windows
    // one, else a menu the window opens on a right-click outside the pages' controls and on F1.
    // `command` is below 0xF000 and a multiple of 16; choosing the entry calls
    // CWizardSheet::OnSystemMenu with it.
    virtual void AddSystemMenuEntry(int command, const std::string& text) = 0;
};

struct FileChoice;
enum class BoxIcon;

// Makes sheet windows and shows the modal boxes; the backend the build links in.
class WizardBackend {
  public:
    virtual ~WizardBackend() = default;
    virtual std::unique_ptr<WizardSheetWindow> CreateSheet(CWizardSheet& sheet) = 0;
    // A modal box with an OK button and `icon` over `owner` (null: none).
    virtual void MessageBox(const CWizardSheet* owner, const std::string& caption,
                            const std::string& text, BoxIcon icon) = 0;
    // The chooser for one file over `owner`; its path, or empty when cancelled.
    virtual std::string ChooseFile(const CWizardSheet* owner, const FileChoice& choice) = 0;
};
WizardBackend& GetWizardBackend();

// A path shown in `room` pixels (`width` measures a text): whole when it fits; else its file
// name whole with as much of the folder before it as fits, cut in the middle with an ellipsis
// ("C:\Werk…ller\fw.bin"); the ellipsis and the name when not even one character of the folder
// fits. Texts are UTF-8, cut between characters only.
std::string ElidePathMiddle(const std::string& path, int room,
                            const std::function<int(const std::string&)>& width);

// A page: made from dialog template `templateId`, with the hooks the sheet calls.
class CWizardPage {
  public:
    explicit CWizardPage(int templateId) : m_templateId(templateId) {}
    virtual ~CWizardPage() = default;
    CWizardPage(const CWizardPage&) = delete;
    CWizardPage& operator=(const CWizardPage&) = delete;

    int TemplateId() const { return m_templateId; }
    // The sheet the page was added to (set by CWizardSheet::AddPage).
    CWizardSheet* GetSheet() const { return m_sheet; }
    // True once the page has been shown (its OnInitDialog ran).
    bool IsCreated() const { return m_created; }
    // The page's controls; valid once the page was added to a sheet.
    WizardPageWindow& Controls() const { return *m_window; }

    // Once, when the page's window has been made (as it is added to the sheet).
    virtual void OnCreate() {}
    // Once, before the page is first shown.
    virtual bool OnInitDialog() { return true; }
    // Each time the page becomes the active one.
    virtual bool OnSetActive() { return true; }
    // Each time another page replaces it.
    virtual bool OnKillActive() { return true; }
    // Next and Back: 0 moves to the following (previous) page, -1 stays.
    virtual int OnWizardNext() { return 0; }
    virtual int OnWizardBack() { return 0; }
    // The wizard's Cancel button was pressed; told to every page created so far.
    virtual void OnCancel() {}
    // Sees the page's keys and the messages addressed to it before anything else. True: handled,
    // not passed on.
    virtual bool PreTranslateMessage(WizardMessage& message);
    // A control of the page tells what the user did with it.
    virtual void OnControl(int /*id*/, ControlEvent /*event*/, int /*row*/, int /*x*/, int /*y*/) {}

  protected:
    // Esc: posts kWizardClose to the sheet, so that its close procedure decides. True for Esc.
    bool PostCloseOnEscape(const WizardMessage& message);

  private:
    friend class CWizardSheet;
    const int m_templateId;
    CWizardSheet* m_sheet = nullptr;
    std::unique_ptr<WizardPageWindow> m_window;
    bool m_created = false;
};

// The sheet: the pages above the Back, Next and Cancel buttons. It is a main window of the
// message channel: Post may be called from any thread.
class CWizardSheet : public PlatformMainWindow {
  public:
    explicit CWizardSheet(const std::string& caption);
    ~CWizardSheet() override;
    CWizardSheet(const CWizardSheet&) = delete;
    CWizardSheet& operator=(const CWizardSheet&) = delete;

    // Appends a page (fixed order, index 0 first) and makes its window. The sheet does not own
    // the page: the pages are members of the derived sheet.
    void AddPage(CWizardPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CWizardPage* GetPage(int index) const;
    // Makes page `index` the active one (OnKillActive on the old one, OnInitDialog the first
    // time, OnSetActive). False, and nothing changes, for an index outside the pages.
    bool SetActivePage(int index);
    CWizardPage* GetActivePage() const;
    int GetActiveIndex() const { return m_active; }

    void SetWindowText(const std::string& caption);
    // Sets a button's caption.
    virtual void SetButtonText(WizardButton button, const std::string& text);
    // Enables or disables a button. Returns 1 when the button was disabled before, else 0.
    virtual int EnableButton(WizardButton button, bool enable);
    bool IsButtonEnabled(WizardButton button) const;
    // Presses a button as a click would, enabled or not.
    void PressButton(WizardButton button);

    // Posts a message to the sheet (page null) or to a page, behind every message posted before.
    // Callable from any thread.
    void PostMessage(WizardMessage message);
    // Hands a message to the sheet's window procedure at once, without the chain.
    void SendMessage(WizardMessage message);
    // Runs a message addressed to a page through the chain (the page, then the sheet) and, when
    // nobody handles it, the window procedure, at once.
    void DeliverToPage(WizardMessage& message) { Deliver(message); }
    // PlatformMainWindow: a task message for the sheet.
    bool Post(PostedMessage message) override;

    // Shows the sheet and returns when it has closed.
    void DoModal();
    // Ends the dialog (DoModal returns); the only way the sheet closes.
    void EndSheet();
    bool IsEnding() const { return m_ending; }

    // The sheet's window; for the backend's own helpers.
    WizardSheetWindow& Window() const { return *m_window; }

    // What the backend reports. A posted message arrives; a key reaches a control of `page`
    // (null: of the sheet itself) and is handled when the chain returns true; the close box was
    // clicked; the window is shown; its size changed.
    void OnPosted(WizardMessage& message) { Deliver(message); }
    bool OnKey(CWizardPage* page, WizardKey key);
    void OnCloseBox();
    void OnShown();
    virtual void OnSize(int /*width*/, int /*height*/) {}
    // An entry of the window's own menu was chosen (WizardSheetWindow::AddSystemMenuEntry).
    virtual void OnSystemMenu(int /*command*/) {}

  protected:
    // The sheet's part of the chain, after the page's. True: handled.
    virtual bool PreTranslateMessage(WizardMessage& message);
    // The window procedure for messages nobody handled. The sheet's closes on kWizardClose.
    virtual void WindowProc(WizardMessage& message);
    // kWizardClose: ends the sheet.
    virtual void OnClose();
    // Once, when the sheet is first shown: activates page 0.
    virtual bool OnInitDialog();

  private:
    void Deliver(WizardMessage& message);
    bool RunChain(WizardMessage& message);

    std::unique_ptr<WizardSheetWindow> m_window;
    std::vector<CWizardPage*> m_pages;
    int m_active = -1;
    bool m_initialised = false;
    bool m_ending = false;
};
