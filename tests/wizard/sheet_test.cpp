// The sheet and the pages on the Qt backend: the cases of sheet_cases.cpp, driven through Qt Test
// with real key and mouse events on the offscreen platform, and the cases that only Qt's widgets
// can tell (the version text's place in the font, the port list from a fake device tree).
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "platform/edition.h"
#include "sheet_cases.h"
#include "tasks/upgrade_context.h"
#include "wizard/qt/log_text.h"
#include "wizard/qt/qt_page_window.h"
#include "wizard/resources/control_ids.h"
#include "wizard_harness.h"

void ReportSheetFailure(const std::string& what, const char* file, int line) {
    QTest::qFail(what.c_str(), file, line);
}

namespace {

// Whether the connect page's device line shows `whole`: all of it, or as much of its start as its
// label has room for, with an ellipsis (the tooltip has it whole).
bool ShowsDevice(const QLabel* label, const QString& whole) {
    // Example: whole "Device: /dev/ttyS0, built-in serial port" shown as "Device: /dev/tt…"
    // passes, since the text before the ellipsis starts the whole. The shown text must be longer
    // than the ellipsis plus 8 characters, so a label cut down to a bare "Device:…" does not count
    // as showing the device.
    const QString shown = label->text();
    const QString ellipsis(QChar(0x2026));
    return shown == whole || (shown.endsWith(ellipsis) && shown.size() > ellipsis.size() + 8 &&
                              whole.startsWith(shown.chopped(ellipsis.size())));
}

// Counts the key presses that reach a widget.
class KeyCounter : public QObject {
  public:
    // Number of KeyPress events the filter has seen; key releases are not counted.
    int presses = 0;
    // Returning false lets every event go on to the watched widget, so counting never changes what
    // the key does.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            ++presses;
        return false;
    }
};

// Entry texts in menu order, without separators, so cases compare only the names a user can
// choose.
std::vector<std::string> ItemTexts(const QMenu* menu) {
    std::vector<std::string> items;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            items.push_back(action->text().toStdString());
    }
    return items;
}

// Triggers the first entry whose text equals `choose`. An empty `choose`, or one that matches no
// entry, triggers nothing and reports nothing.
void Trigger(const QMenu* menu, const std::string& choose) {
    for (QAction* action : menu->actions()) {
        if (!choose.empty() && action->text().toStdString() == choose) {
            action->trigger();
            return;
        }
    }
}

// What a menu that a click should have popped up shows; the entry `choose` is then chosen.
MenuSeen Popped(QMenu* menu, const std::string& choose) {
    // When the menu is not visible, nothing is chosen and `items` stays empty. The menu is hidden
    // before the entry is triggered, so it is already closed when the entry's handler runs.
    MenuSeen seen;
    seen.shown = menu->isVisible();
    if (seen.shown) {
        seen.items = ItemTexts(menu);
        menu->hide();
        Trigger(menu, choose);
    }
    return seen;
}

// The driver on Qt Widgets: Qt Test's clicks and keys on the widgets behind the controls.
class QtWizardDriver : public WizardTestDriver {
  public:
    // Lets the Qt-only test functions reach the harness behind the shared driver, for checks the
    // shared cases cannot make.
    WizardHarness& Harness() { return m_h; }

    // The overrides from here down to Boxes forward to the harness. They convert between
    // std::string and QString at this boundary.
    void Open(const std::string& device, const std::string& config) override {
        m_h.Open(device, config);
    }
    CUpgradeSheet& Sheet() override { return m_h.Sheet(); }
    std::string DirPath(const std::string& name) const override {
        return m_h.DirPath(QString::fromStdString(name)).toStdString();
    }
    void QueueChoice(const std::string& path) override {
        m_h.QueueChoice(QString::fromStdString(path));
    }
    std::vector<FileChoice> ChooserCalls() const override { return m_h.ChooserCalls(); }
    std::vector<std::string> Boxes() const override {
        std::vector<std::string> boxes;
        for (const QString& box : m_h.Boxes())
            boxes.push_back(box.toStdString());
        return boxes;
    }

    std::vector<BoxIcon> BoxIcons() const override { return m_h.BoxIcons(); }

    std::string Title() override { return m_h.Window().windowTitle().toStdString(); }
    bool WindowShown() override { return m_h.Window().isVisible(); }
    std::string ButtonText(WizardButton button) override {
        return m_h.ButtonText(button).toStdString();
    }
    bool ButtonEnabled(WizardButton button) override { return m_h.ButtonEnabled(button); }
    // isVisibleTo the window, rather than isVisible, asks whether the control would show whenever
    // the window does. The answer then does not depend on the window itself being on screen.
    bool ControlShown(const CWizardPage& page, int id) override {
        QWidget* control = QtControl(page, id);
        return control != nullptr && control->isVisibleTo(&m_h.Window());
    }
    bool ControlEnabled(const CWizardPage& page, int id) override {
        QWidget* control = QtControl(page, id);
        return control != nullptr && control->isEnabled();
    }
    // Focus may sit on a child inside a control. The walk climbs from the focus widget through its
    // parents to the first one with a "controlId" property that the page maps to that same widget.
    // It returns -1 when there is no focus or no such control.
    int FocusedControl(const CWizardPage& page) override {
        for (QWidget* w = m_h.Window().focusWidget(); w != nullptr; w = w->parentWidget()) {
            const QVariant id = w->property("controlId");
            if (id.isValid() && QtControl(page, id.toInt()) == w)
                return id.toInt();
        }
        return -1;
    }
    // -1 when the id names no progress bar on the page.
    int ProgressValue(const CWizardPage& page, int id) override {
        auto* bar = QtControlAs<QProgressBar>(page, id);
        return bar == nullptr ? -1 : bar->value();
    }

    // Empty when the control is missing or has no tooltip; otherwise exactly one entry.
    std::vector<std::string> ControlTips(const CWizardPage& page, int id) override {
        QWidget* control = QtControl(page, id);
        if (control == nullptr || control->toolTip().isEmpty())
            return {};
        return {control->toolTip().toStdString()};
    }
    // Empty when the list or the row is missing. The row has one tip only when every column shares
    // column 0's tip; otherwise the marker "(cells differ)" is returned in its place.
    std::string RowTip(const CWizardPage& page, int id, int row) override {
        auto* list = QtControlAs<QTreeWidget>(page, id);
        QTreeWidgetItem* item = list == nullptr ? nullptr : list->topLevelItem(row);
        if (item == nullptr)
            return {};
        // The same tip over every cell of the row.
        const QString tip = item->toolTip(0);
        for (int column = 1; column < list->columnCount(); ++column) {
            if (item->toolTip(column) != tip)
                return "(cells differ)";
        }
        return tip.toStdString();
    }
    // Example: items "COM1" and "" with index 0 current give {"*COM1", "---"}. The current row is
    // starred and an empty row is shown as "---".
    std::vector<std::string> ComboRowsShown(const CWizardPage& page, int id) override {
        std::vector<std::string> rows;
        auto* combo = QtControlAs<QComboBox>(page, id);
        for (int row = 0; combo != nullptr && row < combo->count(); ++row) {
            const std::string text = combo->itemText(row).toStdString();
            rows.push_back((row == combo->currentIndex() ? "*" : "") +
                           (text.empty() ? "---" : text));
        }
        return rows;
    }
    // Compares the text's pixel advance in the label's own font with the width inside its margins.
    // Elision and word wrap are not taken into account.
    bool LabelFits(const CWizardPage& page, int id) override {
        auto* label = QtControlAs<QLabel>(page, id);
        return label != nullptr && label->fontMetrics().horizontalAdvance(label->text()) <=
                                       label->contentsRect().width();
    }

    // Pending events are processed first so that layout and header resizing have run before
    // measuring. Example: sections of 200 and 120 fill a 320-pixel viewport exactly; 200 and 110
    // do not.
    bool ListColumnsFill(const CWizardPage& page, int id) override {
        auto* list = QtControlAs<QTreeWidget>(page, id);
        if (list == nullptr)
            return false;
        QCoreApplication::processEvents();
        int width = 0;
        for (int column = 0; column < list->columnCount(); ++column)
            width += list->header()->sectionSize(column);
        return width == list->viewport()->width();
    }

    void Click(WizardButton button) override { m_h.Click(button); }
    // The target is the window when no page is given, the page's widget for id 0, and otherwise
    // the control. Only a control is given focus first. Returns false when the target is missing
    // or no key press reached it.
    bool PressKey(const CWizardPage* page, int id, TestKey key) override {
        QWidget* target = page == nullptr ? &m_h.Window()
                          : id == 0       ? QtPageWidget(*page)
                                          : QtControl(*page, id);
        if (target == nullptr)
            return false;
        if (page != nullptr && id != 0)
            target->setFocus();
        // The filter lives on this stack frame, so it is removed below before it goes out of
        // scope.
        KeyCounter counter;
        target->installEventFilter(&counter);
        switch (key) {
            case TestKey::kReturn:
                QTest::keyClick(target, Qt::Key_Return);
                break;
            case TestKey::kKeypadEnter:
                QTest::keyClick(target, Qt::Key_Enter);
                break;
            case TestKey::kEscape:
                QTest::keyClick(target, Qt::Key_Escape);
                break;
            case TestKey::kDown:
                QTest::keyClick(target, Qt::Key_Down);
                break;
        }
        target->removeEventFilter(&counter);
        // keyClick sends a press and a release; only the press is counted. The result tells
        // whether the key reached the target at all, not what it did there.
        return counter.presses > 0;
    }
    // close returns false when the window refuses to close, so the result shows whether the close
    // box was accepted.
    bool CloseBox() override { return m_h.Window().close(); }
    // Sets the row directly, as code would, rather than through the popup. Missing combos are
    // ignored.
    void PickComboRow(const CWizardPage& page, int id, int row) override {
        if (auto* combo = QtControlAs<QComboBox>(page, id))
            combo->setCurrentIndex(row);
    }
    // Does nothing when the list or the row is missing.
    void DoubleClickRow(const CWizardPage& page, int id, int row) override {
        auto* list = QtControlAs<QTreeWidget>(page, id);
        if (list == nullptr || list->topLevelItem(row) == nullptr)
            return;
        // visualItemRect is in viewport coordinates, so both clicks go to the viewport rather than
        // to the list.
        const QPoint at = list->visualItemRect(list->topLevelItem(row)).center();
        // A double-click is a press, a release and a second press that Qt reads as the double.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    MenuSeen RightClickList(const CWizardPage& page, int id, int row,
                            const std::string& choose) override {
        // Returns an empty MenuSeen, with shown false, when the list or the popup menu is missing.
        auto* list = QtControlAs<QTreeWidget>(page, id);
        QMenu* menu = QtPopupMenu(page, IDR_POPUP_LIST);
        if (list == nullptr || menu == nullptr)
            return {};
        QWidget* viewport = list->viewport();
        // Over a row the click lands on its centre. For a negative or missing row it goes to (10,
        // height - 3) in the viewport.
        const QPoint at = row >= 0 && list->topLevelItem(row) != nullptr
                              ? list->visualItemRect(list->topLevelItem(row)).center()
                              : QPoint(10, viewport->height() - 3);
        // A right-click as the platform delivers it: the press selects, then the menu is asked
        // for.
        QTest::mouseClick(viewport, Qt::RightButton, {}, at);
        // sendEvent delivers the context menu request synchronously, so the menu is already up, or
        // not, when Popped looks at it.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &event);
        return Popped(menu, choose);
    }
    MenuSeen WindowMenu(const std::string& choose) override {
        QDialog& window = m_h.Window();
        // The window menu is the dialog's direct child QMenu. Right-clicks go to the active page's
        // window widget, or to the dialog itself when no page is active.
        auto* menu = window.findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
        CWizardPage* page = m_h.Sheet().GetActivePage();
        QWidget* area = page == nullptr ? &window : QtPageWindowWidget(page->Controls());
        if (menu == nullptr || area == nullptr)
            return {};
        // A right-click on the page where it has no control: the page passes it to the window.
        const QPoint at(2, 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, area->mapToGlobal(at));
        QCoreApplication::sendEvent(area, &event);
        return Popped(menu, choose);
    }
    // Builds the menu with the same CreateLogMenu the log uses and reads it without popping it up,
    // so `shown` is true whenever the log exists. The unique_ptr deletes the menu on return, after
    // Trigger has run the chosen entry.
    MenuSeen LogMenu(const CWizardPage& page, int id, const std::string& choose) override {
        MenuSeen seen;
        auto* log = QtControlAs<QPlainTextEdit>(page, id);
        if (log == nullptr)
            return seen;
        std::unique_ptr<QMenu> menu(CreateLogMenu(log));
        seen.shown = true;
        seen.items = ItemTexts(menu.get());
        Trigger(menu.get(), choose);
        return seen;
    }

    // Wrapping counts only when a wrap mode is set and the horizontal scrollbar has no range,
    // meaning no line runs past the width.
    bool LogWraps(const CWizardPage& page, int id) override {
        auto* log = QtControlAs<QPlainTextEdit>(page, id);
        return log != nullptr && log->lineWrapMode() != QPlainTextEdit::NoWrap &&
               log->horizontalScrollBar()->maximum() == 0;
    }
    // Events are processed so that scrolling done after the last append has been applied. A log
    // short enough to need no scrolling gives false, so the cases that use this need enough lines
    // to scroll.
    bool LogShowsLastLine(const CWizardPage& page, int id) override {
        auto* log = QtControlAs<QPlainTextEdit>(page, id);
        if (log == nullptr)
            return false;
        QCoreApplication::processEvents();
        const QScrollBar* bar = log->verticalScrollBar();
        return bar->maximum() > 0 && bar->value() == bar->maximum();
    }

    bool WaitFor(const std::function<bool()>& condition, int timeoutMs) override {
        return WizardHarness::WaitFor(condition, timeoutMs);
    }
    // qWait keeps processing events while it waits, so posted messages and timers run during the
    // pause.
    void Wait(int ms) override { QTest::qWait(ms); }
    bool SheetClosed() const override { return m_h.SheetClosed(); }
    // Always reports 0 on this backend.
    int DestroySheet() override {
        m_h.DestroySheet();
        return 0;
    }

  private:
    // Owned by the driver. Each test function builds its own driver, so every test starts from a
    // fresh harness.
    WizardHarness m_h;
};

// Fills a _data function with one row per table entry, named by the entry's `name`. The "row"
// column holds the entry's index. The matching test function fetches that index and reads the same
// table, so both must be given the same table.
template <class Rows>
void AddRows(const Rows& rows) {
    QTest::addColumn<int>("row");
    for (size_t i = 0; i < rows.size(); ++i)
        QTest::newRow(rows[i].name) << static_cast<int>(i);
}

}  // namespace

// Qt Test runs each private slot as a test function. A slot ending in _data supplies the rows for
// the slot of the same name without that suffix.
class SheetTest : public QObject {
    Q_OBJECT
  private slots:
    void logSavesAsText();
    void logsWrapJoinMarksAndFollowTheNewestLine();
    void runLogKeepsTheRunAndFramesTheSavedLog();
    void titleShowsProtocolVersion_data();
    void titleShowsProtocolVersion();
    void versionTextSitsBottomLeftClearOfButtons();
    void connectPageStartsFromSettings();
    void connectPageListsTheDevicesThatExistFirst();
    void connectPageListsAPortAboveThirtyTwo();
    void connectPageSelectsTheSettings_data();
    void connectPageSelectsTheSettings();
    void selectPageShowsTheFamily_data();
    void selectPageShowsTheFamily();
    void selectPageRowsOfEdition200();
    void popupMenuOnlyOverARow();
    void chosenFileShowsOnTheRow();
    void chooserShowsTheFilterTexts_data();
    void chooserShowsTheFilterTexts();
    void eachButtonKeepsItsCaptionAndState();
    void enterWithNextDisabledDoesNothing();
    void enterWithNextEnabledPressesNext();
    void escAndCloseBoxRefusedWhileBurning();
    void escAndCloseBoxCloseOtherwise_data();
    void escAndCloseBoxCloseOtherwise();
    void exitClosesThroughConnectPage();
    void closeSavesThePortOrSaysWhereItCouldNot_data();
    void closeSavesThePortOrSaysWhereItCouldNot();
    void postedMessagesKeepTheirOrder();
    void failedConnectRestoresConnect();
    void processPageShowsTaskMessages();
    void processPageResultTexts_data();
    void processPageResultTexts();
    void processPageResultBoxGivesTheAdvice_data();
    void processPageResultBoxGivesTheAdvice();
    void cancelledRunReturnsToConnectPage();
    void finishCloses();
    void connectFailureIsExplained_data();
    void connectFailureIsExplained();
    void taskTextsStandOnLinesOfTheirOwn();
    void selectPageHintAndChosenFile();
    void restartOffersTheLastFileAgain();
    void wrongFileIsExplained();
    void tipSetChangedAndTakenAway();
    void dropDownListsShowWhatThePageKept();
    void aboutBoxFromTheWindowMenu();
    void aboutMenuOnF1();
    void destroyedMidPageReachesNoPage_data();
    void destroyedMidPageReachesNoPage();
    void errorBoxShowsTheSystemsErrorIcon();
};

// Most functions below run one shared case against a fresh Qt driver; the ones that differ are
// commented where they do.
void SheetTest::logSavesAsText() {
    QtWizardDriver d;
    sheet_cases::LogSavesAsText(d);
}

void SheetTest::logsWrapJoinMarksAndFollowTheNewestLine() {
    QtWizardDriver d;
    sheet_cases::LogsWrapJoinMarksAndFollowTheNewestLine(d);
}

void SheetTest::runLogKeepsTheRunAndFramesTheSavedLog() {
    QtWizardDriver d;
    sheet_cases::RunLogKeepsTheRunAndFramesTheSavedLog(d);
}

void SheetTest::titleShowsProtocolVersion_data() {
    AddRows(sheet_cases::kTitleRows);
}

// `row` indexes the same table that titleShowsProtocolVersion_data passed to AddRows.
void SheetTest::titleShowsProtocolVersion() {
    QFETCH(int, row);
    QtWizardDriver d;
    sheet_cases::TitleShowsProtocolVersion(d, sheet_cases::kTitleRows[row]);
}

void SheetTest::versionTextSitsBottomLeftClearOfButtons() {
    WizardHarness h;
    h.Open("/nonexistent");
    QLabel* text = h.VersionText();
    // The expected version string depends only on kEdition200.
    QCOMPARE(text->text(), QStringLiteral("Upgrade Library Version: ") +
                               QLatin1String(kEdition200 ? "3.0.0b" : "3.0.0d"));
    const QRect r = text->geometry();
    const QRect sheet = h.Window().rect();
    // Example in a 500x400 window: left at 2, bottom() + 1 equal to 398 (QRect::bottom is top +
    // height - 1), and right edge below 252.
    QCOMPARE(r.left(), 2);
    QCOMPARE(r.bottom() + 1, sheet.height() - 2);
    QVERIFY(r.right() < sheet.width() / 2 + 2);
    for (WizardButton which : {WizardButton::kBack, WizardButton::kNext, WizardButton::kCancel}) {
        const QRect button = h.Button(which)->geometry();
        // On failure, the message gives the overlapping button's geometry and the window size.
        QVERIFY2(!r.intersects(button), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                       .arg(button.x())
                                                       .arg(button.y())
                                                       .arg(button.width())
                                                       .arg(button.height())
                                                       .arg(sheet.width())
                                                       .arg(sheet.height())));
    }
    // The whole text fits its rectangle.
    QVERIFY(text->fontMetrics().horizontalAdvance(text->text()) <= r.width());
}

// Each device is built in the fake tree before Open, so the connect page lists them from the
// start.
void SheetTest::connectPageListsTheDevicesThatExistFirst() {
    WizardHarness h;
    FakeDeviceTree& devices = h.Devices();
    devices.AddUsb("ttyUSB0", "1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3");
    devices.AddById("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "ttyUSB0");
    devices.AddUsb("ttyUSB9", "1-2", "067b", "2303", "Prolific", "USB-Serial", "");
    devices.AddById("usb-Prolific_USB-Serial-if00-port0", "ttyUSB9");
    devices.AddBuiltIn("ttyS0", 4);
    devices.AddBuiltIn("ttyS1", 0);  // no UART: not a device that exists
    const std::string ftdiById =
        devices.DevPath("serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    const QString prolificById =
        QString::fromStdString(devices.DevPath("serial/by-id/usb-Prolific_USB-Serial-if00-port0"));
    h.Open(ftdiById, "Port=17\r\n");  // COM1 stands for the FTDI adapter by its by-id name
    const ConnectControls ui = h.Connect();

    // Expected rows: COM1 and COM17 for devices that exist, ttyUSB9 by its own name because no COM
    // number stands for it, an empty row, then COM2 to COM32 without 17. Example count: 4 + 30 =
    // 34 rows. ttyS1, added with UART 0, gets no row of its own.
    QStringList rows;
    for (int i = 0; i < ui.comboPort->count(); ++i)
        rows.push_back(ui.comboPort->itemText(i));
    QStringList expected = {QStringLiteral("COM1"), QStringLiteral("COM17"),
                            QStringLiteral("ttyUSB9"), QString()};
    for (int port = 2; port <= 32; ++port) {
        if (port != 17)
            expected.push_back(QStringLiteral("COM%1").arg(port));
    }
    QCOMPARE(rows, expected);
    // The open list names each device and its adapter.
    QCOMPARE(ui.comboPort->itemData(0, Qt::UserRole + 2).toString(),
             QStringLiteral("COM1  %1  FTDI FT232R USB UART, serial A1B2C3 (0403:6001)")
                 .arg(QString::fromStdString(devices.DevPath("ttyUSB0"))));
    // The settings' Port=17 makes COM17 current, and the label names ttyS0 for it.
    QCOMPARE(ui.comboPort->currentText(), QStringLiteral("COM17"));
    QVERIFY2(
        ShowsDevice(ui.labelDevice, QStringLiteral("Device: %1, built-in serial port")
                                        .arg(QString::fromStdString(devices.DevPath("ttyS0")))),
        qPrintable(ui.labelDevice->text()));

    // A device that no COM number stands for gets the first free one, kept by its by-id name.
    ui.comboPort->setCurrentIndex(2);
    QVERIFY2(
        ShowsDevice(ui.labelDevice, QStringLiteral("Device: %1, gets a COM number on Connect")
                                        .arg(QString::fromStdString(devices.DevPath("ttyUSB9")))),
        qPrintable(ui.labelDevice->text()));
    // The tooltip leads with the by-id path, the name under which the device will be kept.
    QCOMPARE(ui.comboPort->toolTip(),
             prolificById + QStringLiteral("\nProlific USB-Serial (067b:2303)"));
    // Next tries to connect. The wait ends when the Next button reads "Connect" again.
    h.Click(WizardButton::kNext);
    QVERIFY(h.WaitFor([&] { return h.ButtonText(WizardButton::kNext) == QLatin1String("Connect"); },
                      10000));
    // COM1 is taken, so the first free number is 2. It is then used as the port, shown on the row,
    // and mapped to the by-id path.
    QCOMPARE(g_serial.port, 2);
    QCOMPARE(ui.comboPort->itemText(2), QStringLiteral("COM2"));
    QCOMPARE(QString::fromStdString(ComDeviceName(2)), prolificById);
    // Cancel closes the sheet, which writes Upgrade.ini. Both the COM2 mapping and Port=2 must be
    // there, each ending in CR LF.
    h.Click(WizardButton::kCancel);
    QVERIFY(h.WaitFor([&] { return h.SheetClosed(); }, 5000));
    QFile ini(h.DirPath(QStringLiteral("Upgrade.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QString settings = QString::fromUtf8(ini.readAll());
    QVERIFY2(settings.contains(QStringLiteral("COM2=") + prolificById + QStringLiteral("\r\n")),
             qPrintable(settings));
    QVERIFY2(settings.contains(QStringLiteral("Port=2\r\n")), qPrintable(settings));
}

// A device whose COM number is above the 32 always offered, as Windows numbers ports on a PC
// that has seen many adapters: listed among the devices with its adapter, and chosen from the
// settings.
void SheetTest::connectPageListsAPortAboveThirtyTwo() {
    WizardHarness h;
    FakeDeviceTree& devices = h.Devices();
    devices.AddUsb("ttyUSB0", "1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3");
    devices.AddUsb("ttyUSB9", "1-2", "067b", "2303", "Prolific", "USB-Serial", "");
    // This device is mapped under its own device path, not a by-id name.
    const std::string prolific = devices.DevPath("ttyUSB9");
    // The first section "Ports" is the one read: COM1 keeps the fixed table's device.
    h.Open(devices.DevPath("ttyUSB0"), "Port=200\r\n[Ports]\r\nCOM200=" + prolific + "\r\n");
    const ConnectControls ui = h.Connect();
    QStringList rows;
    for (int i = 0; i < ui.comboPort->count(); ++i)
        rows.push_back(ui.comboPort->itemText(i));
    // Example: COM1, COM200 and the empty row, followed by the 31 numbers COM2 to COM32, give 34
    // rows. COM200 is not repeated among them.
    QCOMPARE(rows.mid(0, 3),
             (QStringList{QStringLiteral("COM1"), QStringLiteral("COM200"), QString()}));
    QCOMPARE(rows.size(), 3 + 31);  // and COM2 to COM32
    QCOMPARE(ui.comboPort->currentText(), QStringLiteral("COM200"));
    QVERIFY2(
        ShowsDevice(ui.labelDevice, QStringLiteral("Device: %1, Prolific USB-Serial (067b:2303)")
                                        .arg(QString::fromStdString(prolific))),
        qPrintable(ui.labelDevice->text()));
    // The tooltip gives the whole device path on the first line and the adapter on the second.
    QCOMPARE(ui.labelDevice->toolTip(), QString::fromStdString(prolific) +
                                            QStringLiteral("\nProlific USB-Serial (067b:2303)"));
}

void SheetTest::connectPageStartsFromSettings() {
    QtWizardDriver d;
    sheet_cases::ConnectPageStartsFromSettings(d);
    // ReportSheetFailure records a failure without leaving the shared case. The check here stops
    // the extra checks from running on a sheet that has already failed.
    if (QTest::currentTestFailed())
        return;
    // No device on this machine but the fake tree's, which has none: the COM numbers alone, and
    // each row's tooltip names the device its COM number stands for.
    const ConnectControls ui = d.Harness().Connect();
    // Only the numbers COM1 to COM32 are listed. Row 0's tooltip is the device given to Open, and
    // row 31's is the name ComDeviceName gives COM32.
    QCOMPARE(ui.comboPort->count(), 32);
    QCOMPARE(ui.comboPort->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("/nonexistent"));
    QCOMPARE(ui.comboPort->itemData(31, Qt::ToolTipRole).toString(),
             QString::fromStdString(ComDeviceName(32)));
}

void SheetTest::connectPageSelectsTheSettings_data() {
    AddRows(sheet_cases::kSettingsRows);
}

void SheetTest::connectPageSelectsTheSettings() {
    QFETCH(int, row);
    QtWizardDriver d;
    sheet_cases::ConnectPageSelectsTheSettings(d, sheet_cases::kSettingsRows[row]);
}

void SheetTest::selectPageShowsTheFamily_data() {
    // A QSKIP in a _data function skips every row of the matching test function for this edition.
    if constexpr (kEdition200)
        QSKIP("edition 2.0.0 lists the chunks without a family message");
    AddRows(sheet_cases::kFamilyRows);
}

void SheetTest::selectPageShowsTheFamily() {
    QFETCH(int, row);
    QtWizardDriver d;
    sheet_cases::SelectPageShowsTheFamily(d, sheet_cases::kFamilyRows[row]);
}

void SheetTest::selectPageRowsOfEdition200() {
    // Skipped in edition 2.0.1 for the reason given in the message.
    if constexpr (kEdition201)
        QSKIP("edition 2.0.1 shows one firmware row");
    QtWizardDriver d;
    sheet_cases::SelectPageRowsOfEdition200(d);
}

void SheetTest::popupMenuOnlyOverARow() {
    QtWizardDriver d;
    sheet_cases::PopupMenuOnlyOverARow(d);
    // Stops here when the shared case has already failed, as in connectPageStartsFromSettings.
    if (QTest::currentTestFailed())
        return;
    // The menu is the resource's submenu, under its name.
    QCOMPARE(d.Harness().PopupMenu()->title(), QStringLiteral("Pop_List"));
}

void SheetTest::chosenFileShowsOnTheRow() {
    QtWizardDriver d;
    sheet_cases::ChosenFileShowsOnTheRow(d);
}

void SheetTest::chooserShowsTheFilterTexts_data() {
    AddRows(sheet_cases::kFilterRows);
}

// No driver and no sheet: this case checks the chooser's filters alone.
void SheetTest::chooserShowsTheFilterTexts() {
    QFETCH(int, row);
    sheet_cases::ChooserShowsTheFilterTexts(sheet_cases::kFilterRows[row]);
}

void SheetTest::eachButtonKeepsItsCaptionAndState() {
    QtWizardDriver d;
    sheet_cases::EachButtonKeepsItsCaptionAndState(d);
}

void SheetTest::enterWithNextDisabledDoesNothing() {
    QtWizardDriver d;
    sheet_cases::EnterWithNextDisabledDoesNothing(d);
}

void SheetTest::enterWithNextEnabledPressesNext() {
    QtWizardDriver d;
    sheet_cases::EnterWithNextEnabledPressesNext(d);
}

void SheetTest::escAndCloseBoxRefusedWhileBurning() {
    QtWizardDriver d;
    sheet_cases::EscAndCloseBoxRefusedWhileBurning(d);
}

void SheetTest::escAndCloseBoxCloseOtherwise_data() {
    // Six rows: Esc and the close box on each of pages 0, 1 and 2.
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("closeBox");
    for (int page = 0; page < 3; ++page) {
        QTest::addRow("esc on page %d", page) << page << false;
        QTest::addRow("close box on page %d", page) << page << true;
    }
}

void SheetTest::escAndCloseBoxCloseOtherwise() {
    QFETCH(int, page);
    QFETCH(bool, closeBox);
    QtWizardDriver d;
    sheet_cases::EscAndCloseBoxCloseOtherwise(d, page, closeBox);
}

void SheetTest::exitClosesThroughConnectPage() {
    QtWizardDriver d;
    sheet_cases::ExitClosesThroughConnectPage(d);
}

void SheetTest::closeSavesThePortOrSaysWhereItCouldNot_data() {
    // Each row runs the case once with Upgrade.ini writable and once read-only.
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("writable") << false;
    QTest::newRow("read-only") << true;
}

void SheetTest::closeSavesThePortOrSaysWhereItCouldNot() {
    QFETCH(bool, readOnly);
    QtWizardDriver d;
    sheet_cases::CloseSavesThePortOrSaysWhereItCouldNot(d, readOnly);
}

void SheetTest::postedMessagesKeepTheirOrder() {
    QtWizardDriver d;
    sheet_cases::PostedMessagesKeepTheirOrder(d);
}

void SheetTest::failedConnectRestoresConnect() {
    QtWizardDriver d;
    sheet_cases::FailedConnectRestoresConnect(d);
}

void SheetTest::processPageShowsTaskMessages() {
    QtWizardDriver d;
    sheet_cases::ProcessPageShowsTaskMessages(d);
}

void SheetTest::processPageResultTexts_data() {
    AddRows(sheet_cases::kResultRows);
}

void SheetTest::processPageResultTexts() {
    QFETCH(int, row);
    QtWizardDriver d;
    sheet_cases::ProcessPageResultTexts(d, sheet_cases::kResultRows[row]);
}

void SheetTest::processPageResultBoxGivesTheAdvice_data() {
    AddRows(sheet_cases::kAdviceRows);
}

void SheetTest::processPageResultBoxGivesTheAdvice() {
    QFETCH(int, row);
    QtWizardDriver d;
    sheet_cases::ProcessPageResultBoxGivesTheAdvice(d, sheet_cases::kAdviceRows[row]);
}

void SheetTest::cancelledRunReturnsToConnectPage() {
    QtWizardDriver d;
    sheet_cases::CancelledRunReturnsToConnectPage(d);
}

void SheetTest::finishCloses() {
    QtWizardDriver d;
    sheet_cases::FinishCloses(d);
}

void SheetTest::connectFailureIsExplained_data() {
    AddRows(sheet_cases::kConnectFailureRows);
}

void SheetTest::connectFailureIsExplained() {
    QFETCH(int, row);
    QtWizardDriver d;
    sheet_cases::ConnectFailureIsExplained(d, sheet_cases::kConnectFailureRows[row]);
}

void SheetTest::taskTextsStandOnLinesOfTheirOwn() {
    QtWizardDriver d;
    sheet_cases::TaskTextsStandOnLinesOfTheirOwn(d);
}

void SheetTest::selectPageHintAndChosenFile() {
    QtWizardDriver d;
    sheet_cases::SelectPageHintAndChosenFile(d);
}

void SheetTest::restartOffersTheLastFileAgain() {
    QtWizardDriver d;
    sheet_cases::RestartOffersTheLastFileAgain(d);
}

void SheetTest::wrongFileIsExplained() {
    QtWizardDriver d;
    sheet_cases::WrongFileIsExplained(d);
}

void SheetTest::aboutBoxFromTheWindowMenu() {
    QtWizardDriver d;
    sheet_cases::AboutBoxFromTheWindowMenu(d);
}

// F1 opens the same menu as the right-click, where a Linux user looks for help.
void SheetTest::aboutMenuOnF1() {
    WizardHarness h;
    h.Open("/nonexistent");
    // Fails at once if the dialog has no direct child menu, since nothing else here would reach
    // it.
    auto* menu = h.Window().findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(menu != nullptr);
    QVERIFY(!menu->isVisible());
    // The key goes to the port combo, which has focus on the connect page. The menu must be
    // visible straight after, with only the about entry.
    QTest::keyClick(h.Connect().comboPort, Qt::Key_F1);
    QVERIFY(menu->isVisible());
    QCOMPARE(ItemTexts(menu), std::vector<std::string>{CUpgradeSheet::kAboutEntry});
    menu->hide();
}

void SheetTest::tipSetChangedAndTakenAway() {
    QtWizardDriver d;
    sheet_cases::TipSetChangedAndTakenAway(d);
}

void SheetTest::dropDownListsShowWhatThePageKept() {
    QtWizardDriver d;
    sheet_cases::DropDownListsShowWhatThePageKept(d);
}

void SheetTest::destroyedMidPageReachesNoPage_data() {
    // Only the connect page (0) and the select page (1) are tested for destruction.
    QTest::addColumn<int>("page");
    QTest::newRow("connect") << 0;
    QTest::newRow("select") << 1;
}

void SheetTest::destroyedMidPageReachesNoPage() {
    QFETCH(int, page);
    QtWizardDriver d;
    sheet_cases::DestroyedMidPageReachesNoPage(d, page);
}

// The backend's own box, not the recorder: the error icon is the toolkit's.
void SheetTest::errorBoxShowsTheSystemsErrorIcon() {
    WizardHarness h;
    // With the box function cleared, ShowMessageBox opens a real QMessageBox, which the timer
    // below finds.
    SetMessageBoxFn({});
    for (const BoxIcon icon : {BoxIcon::kError, BoxIcon::kNone}) {
        bool shown = false;
        // Starts at Information, which is neither expected value, so a box never read cannot match
        // by chance.
        QMessageBox::Icon seen = QMessageBox::Information;
        QTimer timer;
        // ShowMessageBox blocks in the box's own event loop. The timer fires inside that loop
        // every 10 ms until a modal box exists, then records its icon and accepts it so the call
        // returns.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            shown = true;
            seen = box->icon();
            box->accept();
        });
        timer.start(10);
        ShowMessageBox(nullptr, "The text", icon);
        QVERIFY(shown);
        // kError must give the Critical icon and kNone no icon at all.
        QCOMPARE(seen, icon == BoxIcon::kError ? QMessageBox::Critical : QMessageBox::NoIcon);
    }
}

// QTEST_MAIN creates the QApplication and runs every test slot. The .moc include is needed because
// a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(SheetTest)
#include "sheet_test.moc"
