// The sheet's and the pages' behaviour without an STB, written once against the framework and run
// on both backends: by the Qt Test program on Qt Widgets (sheet_test.cpp) and by a GoogleTest
// program on Windows' own controls under Wine (win32_sheet_test.cpp). A case reaches the pages'
// controls through WizardPageWindow by their template ids and the sheet through its own calls;
// what only the toolkit can do (a click, a key, the close box, a menu, what the window shows) goes
// through a WizardTestDriver, which each program implements on its toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "wizard/upgrade_sheet.h"
#include "wizard/wizard_dialogs.h"

// The keys a test presses.
enum class TestKey { kReturn, kKeypadEnter, kEscape, kDown };

// What a pop-up menu showed: whether one showed at all, and its items' texts (separators left
// out).
struct MenuSeen {
    bool shown = false;
    std::vector<std::string> items;
};

// The wizard on one toolkit, as a test drives it: a private settings directory, the message boxes
// and the file chooser replaced by recorders, and the sheet, shown.
class WizardTestDriver {
  public:
    virtual ~WizardTestDriver() = default;

    // Writes the settings file: section "Config" with `config` (lines ending in "\r\n") and COM1 =
    // `device`, then starts the context (reads it) and builds and shows the sheet.
    virtual void Open(const std::string& device, const std::string& config = kDefaultConfig) = 0;
    static constexpr const char* kDefaultConfig = "Port=1\r\nBaud=115200\r\nParity=2\r\n";
    virtual CUpgradeSheet& Sheet() = 0;
    // A path in the private directory (where the settings file is) in the system's own form.
    virtual std::string DirPath(const std::string& name) const = 0;

    // The chooser answers with the paths queued here, in order (an empty text: cancelled), and
    // records what it was asked for; the texts of the message boxes shown so far.
    virtual void QueueChoice(const std::string& path) = 0;
    virtual std::vector<FileChoice> ChooserCalls() const = 0;
    virtual std::vector<std::string> Boxes() const = 0;
    // The icon each of those boxes was asked for, in the same order.
    virtual std::vector<BoxIcon> BoxIcons() const = 0;

    // The window as the user sees it: its title, whether it is on the screen, a wizard button's
    // caption and state, a control's states, the control of the page that has the focus (its
    // id, or -1), a progress bar's position.
    virtual std::string Title() = 0;
    virtual bool WindowShown() = 0;
    virtual std::string ButtonText(WizardButton button) = 0;
    virtual bool ButtonEnabled(WizardButton button) = 0;
    virtual bool ControlShown(const CWizardPage& page, int id) = 0;
    virtual bool ControlEnabled(const CWizardPage& page, int id) = 0;
    virtual int FocusedControl(const CWizardPage& page) = 0;
    virtual int ProgressValue(const CWizardPage& page, int id) = 0;
    // The tooltips the toolkit keeps for control `id`, a text each (none when it shows none).
    virtual std::vector<std::string> ControlTips(const CWizardPage& page, int id) = 0;
    // The tooltip the toolkit shows over row `row` of list view `id`.
    virtual std::string RowTip(const CWizardPage& page, int id, int row) = 0;
    // The rows of drop-down list `id` as the toolkit holds them: a separator or a row without
    // text as "---", the current row with "*" before it.
    virtual std::vector<std::string> ComboRowsShown(const CWizardPage& page, int id) = 0;
    // Whether a label shows `text` whole in its width, and whether a list view's cell does,
    // in the toolkit's own font.
    virtual bool LabelFits(const CWizardPage& page, int id) = 0;
    // Whether the columns of list view `id` together fill its width exactly.
    virtual bool ListColumnsFill(const CWizardPage& page, int id) = 0;

    // What the user does: clicks a wizard button; presses a key on control `id` of `page` (id 0:
    // on the page itself; page null: on the sheet's window) and tells whether the control saw it;
    // clicks the close box and tells whether the window closed at once; picks row `row` of a
    // drop-down list; double-clicks row `row` of a list view.
    virtual void Click(WizardButton button) = 0;
    virtual bool PressKey(const CWizardPage* page, int id, TestKey key) = 0;
    virtual bool CloseBox() = 0;
    virtual void PickComboRow(const CWizardPage& page, int id, int row) = 0;
    virtual void DoubleClickRow(const CWizardPage& page, int id, int row) = 0;
    // Right-clicks list view `id` over row `row` (-1: below the last row); when a pop-up menu
    // shows, chooses its item `choose` (empty: dismisses it).
    virtual MenuSeen RightClickList(const CWizardPage& page, int id, int row,
                                    const std::string& choose) = 0;
    // Opens the window's own menu (the system menu on Windows; on Linux the sheet's menu, from a
    // right-click on the page outside its controls) and chooses its item `choose`.
    virtual MenuSeen WindowMenu(const std::string& choose) = 0;
    // Opens the context menu of log `id` and chooses its item `choose`.
    virtual MenuSeen LogMenu(const CWizardPage& page, int id, const std::string& choose) = 0;
    // Whether log `id` wraps long lines at its width (no sideways scrolling), and whether its
    // last line is in view.
    virtual bool LogWraps(const CWizardPage& page, int id) = 0;
    virtual bool LogShowsLastLine(const CWizardPage& page, int id) = 0;

    // Lets the window handle what is queued for it until `condition` holds, up to `timeoutMs`;
    // and for `ms` whatever happens.
    virtual bool WaitFor(const std::function<bool()>& condition, int timeoutMs) = 0;
    virtual void Wait(int ms) = 0;
    // The sheet has gone through its close procedure.
    virtual bool SheetClosed() const = 0;
    // Destroys the sheet as it stands, without EndSheet, as a program unwinding past it would,
    // and lets the window handle what is queued for it. Returns how many of the controls'
    // notifications reached a page window that was already destroyed, as far as the toolkit can
    // tell (Qt cannot: AddressSanitizer tells there).
    virtual int DestroySheet() = 0;
};

// A check that failed, told to the test framework of the program (each program defines it) at the
// place of the check; the case then returns.
void ReportSheetFailure(const std::string& what, const char* file, int line);

namespace sheet_detail {

inline std::string Printed(const std::string& value) {
    return '"' + value + '"';
}
inline std::string Printed(const char* value) {
    return Printed(std::string(value));
}
inline std::string Printed(bool value) {
    return value ? "true" : "false";
}
template <class T>
std::string Printed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
inline std::string Printed(const std::vector<std::string>& values) {
    std::string out = "{";
    for (size_t i = 0; i < values.size(); ++i)
        out += (i == 0 ? "" : ", ") + Printed(values[i]);
    return out + "}";
}

template <class A, class B>
bool Equal(const A& actual, const B& expected, const char* actualText, const char* expectedText,
           std::string* failure) {
    if (actual == expected)
        return true;
    *failure = std::string(actualText) + " is " + Printed(actual) + ", expected " + expectedText +
               " = " + Printed(expected);
    return false;
}

}  // namespace sheet_detail

#define SHEET_CHECK(condition)                                                   \
    do {                                                                         \
        if (!(condition)) {                                                      \
            ReportSheetFailure("'" #condition "' is false", __FILE__, __LINE__); \
            return;                                                              \
        }                                                                        \
    } while (0)
#define SHEET_CHECK2(condition, message)                                                       \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            ReportSheetFailure("'" #condition "' is false: " + std::string(message), __FILE__, \
                               __LINE__);                                                      \
            return;                                                                            \
        }                                                                                      \
    } while (0)
#define SHEET_CHECK_EQ(actual, expected)                                                      \
    do {                                                                                      \
        std::string sheetFailure_;                                                            \
        if (!sheet_detail::Equal((actual), (expected), #actual, #expected, &sheetFailure_)) { \
            ReportSheetFailure(sheetFailure_, __FILE__, __LINE__);                            \
            return;                                                                           \
        }                                                                                     \
    } while (0)

// The cases. Those with a table take one row of it; each program runs every row.
namespace sheet_cases {

struct TitleRow {
    const char* name;
    unsigned version;
    const char* suffix;
};
extern const std::vector<TitleRow> kTitleRows;
void TitleShowsProtocolVersion(WizardTestDriver& d, const TitleRow& row);

void ConnectPageStartsFromSettings(WizardTestDriver& d);

struct SettingsRow {
    const char* name;
    int port;
    int baud;
    int parity;
    const char* selected;  // port, baud and parity shown; "-": no selection
};
extern const std::vector<SettingsRow> kSettingsRows;
void ConnectPageSelectsTheSettings(WizardTestDriver& d, const SettingsRow& row);

struct FamilyRow {
    const char* name;
    const char* version;  // of chunk 0
    const char* chunk;    // the name of chunk 1
    const char* message;
    const char* row;  // empty: no row
};
// Edition 2.0.1's: 2.0.0 lists the chunks without a family message.
extern const std::vector<FamilyRow> kFamilyRows;
void SelectPageShowsTheFamily(WizardTestDriver& d, const FamilyRow& row);
// Edition 2.0.0's.
void SelectPageRowsOfEdition200(WizardTestDriver& d);

void PopupMenuOnlyOverARow(WizardTestDriver& d);
void ChosenFileShowsOnTheRow(WizardTestDriver& d);

struct FilterRow {
    const char* name;
    uint32_t chunkId;
    const char* own;
};
extern const std::vector<FilterRow> kFilterRows;
void ChooserShowsTheFilterTexts(const FilterRow& row);

// Each of the three buttons takes its own caption and state, and EnableButton tells the state
// before.
void EachButtonKeepsItsCaptionAndState(WizardTestDriver& d);
void EnterWithNextDisabledDoesNothing(WizardTestDriver& d);
void EnterWithNextEnabledPressesNext(WizardTestDriver& d);
void EscAndCloseBoxRefusedWhileBurning(WizardTestDriver& d);
void EscAndCloseBoxCloseOtherwise(WizardTestDriver& d, int page, bool closeBox);
void ExitClosesThroughConnectPage(WizardTestDriver& d);
void CloseSavesThePortOrSaysWhereItCouldNot(WizardTestDriver& d, bool readOnly);
void PostedMessagesKeepTheirOrder(WizardTestDriver& d);
void FailedConnectRestoresConnect(WizardTestDriver& d);
void LogSavesAsText(WizardTestDriver& d);
void LogsWrapJoinMarksAndFollowTheNewestLine(WizardTestDriver& d);
void RunLogKeepsTheRunAndFramesTheSavedLog(WizardTestDriver& d);
void ProcessPageShowsTaskMessages(WizardTestDriver& d);

struct ResultRow {
    const char* name;
    int operation;
    int failed;
    const char* text;
};
extern const std::vector<ResultRow> kResultRows;
void ProcessPageResultTexts(WizardTestDriver& d, const ResultRow& row);

struct AdviceRow {
    const char* name;
    int step;
    int result;
    std::vector<std::string> advice;
};
extern const std::vector<AdviceRow> kAdviceRows;
void ProcessPageResultBoxGivesTheAdvice(WizardTestDriver& d, const AdviceRow& row);

void CancelledRunReturnsToConnectPage(WizardTestDriver& d);

// A connect that fails: how the port failed, or that the STB never answered.
enum class ConnectFailure { kNoDevice, kSettingsRefused, kNoAnswer };
struct ConnectFailureRow {
    const char* name;
    ConnectFailure failure;
};
extern const std::vector<ConnectFailureRow> kConnectFailureRows;
void ConnectFailureIsExplained(WizardTestDriver& d, const ConnectFailureRow& row);
void TaskTextsStandOnLinesOfTheirOwn(WizardTestDriver& d);
void SelectPageHintAndChosenFile(WizardTestDriver& d);
void RestartOffersTheLastFileAgain(WizardTestDriver& d);
void WrongFileIsExplained(WizardTestDriver& d);
void FinishCloses(WizardTestDriver& d);

// The sheet destroyed without EndSheet on page `page` (0: connect, its drop-down list focused;
// 1: select, its list filled, a row chosen): the controls torn down after the page objects reach
// none of them.
void DestroyedMidPageReachesNoPage(WizardTestDriver& d, int page);
void DropDownListsShowWhatThePageKept(WizardTestDriver& d);
// A control's tooltip set, changed, taken away and set again: one tip at most, the last text.
void TipSetChangedAndTakenAway(WizardTestDriver& d);
// "About upgrade…" in the window's menu: a box with the program, the edition, the library's
// version, the settings file, the run logs' folder and the licence.
void AboutBoxFromTheWindowMenu(WizardTestDriver& d);

}  // namespace sheet_cases
