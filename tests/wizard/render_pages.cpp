// Renders each page of the wizard, in the states worth seeing, to PNG files in the build tree
// (UPGRADE_RENDER_DIR), so that the wizard can be looked at without a screen; on a screen scaled
// as QT_SCALE_FACTOR says (ctest runs it at 100 %, 150 % and 200 %), the dots per inch in each
// file's name. Against the STB simulator for the select page; the process page is fed sample
// messages. Each picture's window is checked for clipped texts.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cmath>

#include "platform/edition.h"
#include "tasks/notify.h"
#include "tasks/outcome_advice.h"
#include "tasks/upgrade_context.h"
#include "tests/wizard/picture_run.h"
#include "wizard_harness.h"

namespace {

// The screen's dots per inch: 96 times the scale Qt draws the windows at.
int ScreenDpi(const QWidget* window) {
    return static_cast<int>(std::lround(96 * window->devicePixelRatioF()));
}

QString OutputPath(const QWidget* window, const QString& name) {
    QDir dir(QStringLiteral(UPGRADE_RENDER_DIR));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(QStringLiteral("%1-%2dpi-%3.png")
                            .arg(QLatin1String(kEditionText))
                            .arg(ScreenDpi(window))
                            .arg(name));
}

// What of `root`'s visible texts would not show whole: a label's or a button's text wider or
// taller than its room, a drop-down list whose open list is narrower than its longest row, a list
// whose columns leave room unfilled or scroll sideways. Empty when nothing is clipped.
QStringList ClippedTexts(QWidget* root) {
    QStringList clipped;
    const auto where = [](const QWidget* w) {
        return QStringLiteral("%1 \"%2\"").arg(w->metaObject()->className(), w->objectName());
    };
    // A text that needs more room than its control gives it.
    const auto noteIfTooSmall = [&](const QWidget* w, QSize needed, const QString& text,
                                    QSize room) {
        if (needed.width() > room.width() || needed.height() > room.height())
            clipped << QStringLiteral("%1 needs %2x%3 for \"%4\" in %5x%6")
                           .arg(where(w))
                           .arg(needed.width())
                           .arg(needed.height())
                           .arg(text)
                           .arg(room.width())
                           .arg(room.height());
    };
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty())
            continue;
        const QRect room = label->contentsRect();
        const QRect needed = label->fontMetrics().boundingRect(
            room, static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0),
            label->text());
        noteIfTooSmall(label, needed.size(), label->text(), room.size());
    }
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(root) || button->text().isEmpty())
            continue;
        // The room of the button's label, inside its frame.
        const QSize needed = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        const QSize room = button->size() - QSize(8, 4);
        noteIfTooSmall(button, needed, button->text(), room);
    }
    for (QComboBox* combo : root->findChildren<QComboBox*>()) {
        if (!combo->isVisibleTo(root) || combo->count() == 0)
            continue;
        QAbstractItemView* view = combo->view();
        const int widest = view->sizeHintForColumn(0);
        const int width = std::max(view->minimumWidth(), combo->width());
        if (width < widest)
            clipped << QStringLiteral("%1's open list is %2 wide for rows of %3")
                           .arg(where(combo))
                           .arg(width)
                           .arg(widest);
    }
    for (QTreeWidget* list : root->findChildren<QTreeWidget*>()) {
        if (!list->isVisibleTo(root) || list->columnCount() == 0)
            continue;
        int columns = 0;
        for (int i = 0; i < list->columnCount(); ++i)
            columns += list->columnWidth(i);
        const int room = list->viewport()->width();
        if (columns != room)
            clipped << QStringLiteral("%1's columns are %2 wide in a list of %3")
                           .arg(where(list))
                           .arg(columns)
                           .arg(room);
    }
    return clipped;
}

bool Render(CUpgradeSheet& sheet, const QString& name) {
    QCoreApplication::processEvents();
    QDialog* dialog = QtSheetDialog(sheet);
    if (!dialog->grab().save(OutputPath(dialog, name)))
        return false;
    const QStringList clipped = ClippedTexts(dialog);
    if (!clipped.isEmpty())
        qWarning().noquote() << name << "clips:" << clipped.join(QStringLiteral("; "));
    return clipped.isEmpty();
}

}  // namespace

class RenderPages : public QObject {
    Q_OBJECT
  private slots:
    void connectPage();
    void selectAndProcessPages();
};

void RenderPages::connectPage() {
    WizardHarness h;
    // A machine with an FTDI adapter, an unknown adapter and one built-in port.
    FakeDeviceTree& devices = h.Devices();
    devices.AddUsb("ttyUSB0", "1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3");
    devices.AddById("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "ttyUSB0");
    devices.AddUsb("ttyUSB9", "1-2", "067b", "2303", "Prolific", "USB-Serial", "");
    devices.AddBuiltIn("ttyS0", 4);
    h.Open(devices.DevPath("serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"));
    QVERIFY(Render(h.Sheet(), QStringLiteral("1-connect")));
    // The open port list, as a picture of its own (it is a window of its own).
    QComboBox* ports = h.Connect().comboPort;
    ports->showPopup();
    QCoreApplication::processEvents();
    QWidget* list = ports->view()->window();
    QVERIFY(list->grab().save(OutputPath(list, QStringLiteral("1-connect-port-list"))));
    ports->hidePopup();
    // Connect fails on the adapter's node, which is no terminal; the log says why.
    if constexpr (kEdition200) {
        h.Connect().comboOperation->setCurrentIndex(1);
    }
    h.Click(WizardButton::kNext);
    QVERIFY(h.WaitFor([&] { return h.ButtonText(WizardButton::kNext) == QLatin1String("Connect"); },
                      10000));
    QVERIFY(Render(h.Sheet(), QStringLiteral("2-connect-failed")));
}

void RenderPages::selectAndProcessPages() {
    WizardHarness h;
    std::string error;
    QVERIFY2(h.StartSimulator({}, &error), error.c_str());
    const QString firmware = h.WriteFile(QStringLiteral("firmware.bin"), DefaultFirmware());
    h.Open();
    h.Click(WizardButton::kNext);
    QVERIFY(h.WaitFor([&] { return h.Sheet().GetActiveIndex() == 1; }, 30000));
    QVERIFY(Render(h.Sheet(), QStringLiteral("3-select")));
    h.QueueChoice(firmware);
    h.DoubleClickRow(kEdition200 ? 1 : 0);
    QVERIFY(Render(h.Sheet(), QStringLiteral("4-select-file-chosen")));

    // The process page with a run's messages, without a task behind them.
    h.Sheet().SetActivePage(2);
    const auto wait = [](int ms) {
        QCoreApplication::processEvents();
        if (ms > 0)
            QTest::qWait(ms);
    };
    picture_run::ToTheTransfer(wait);
    QVERIFY(Render(h.Sheet(), QStringLiteral("5-process-running")));
    picture_run::ToTheBurn(wait);
    QVERIFY(Render(h.Sheet(), QStringLiteral("6-process-burning")));
    picture_run::ToTheEnd();
    QVERIFY(h.WaitFor([&] { return !h.Boxes().isEmpty(); }, 5000));
    QVERIFY(Render(h.Sheet(), QStringLiteral("7-process-finished")));
    // Back on the connect page after a run cancelled from the process page.
    h.Sheet().SetActivePage(0);
    h.Sheet().PageConnect().NoteCancelledRun(
        AdviseOnOutcome(GetContext()->plan, 1, UPG_ERR_CANCELLED, true, g_chunkTable));
    QVERIFY(Render(h.Sheet(), QStringLiteral("8-connect-after-cancel")));
}

QTEST_MAIN(RenderPages)
#include "render_pages.moc"
