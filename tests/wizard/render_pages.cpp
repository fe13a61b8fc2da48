// Renders each page of the wizard, in the states worth seeing, to PNG files in the build tree
// (UPGRADE_RENDER_DIR), so that the wizard can be looked at without a screen. Against the STB
// simulator for the select page; the process page is fed sample messages.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QTest>

#include "platform/edition.h"
#include "tasks/notify.h"
#include "tasks/outcome_advice.h"
#include "tasks/upgrade_context.h"
#include "tests/wizard/picture_run.h"
#include "wizard_harness.h"

namespace {

QString OutputPath(const QString& name) {
    QDir dir(QStringLiteral(UPGRADE_RENDER_DIR));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(kEditionText), name));
}

bool Render(CUpgradeSheet& sheet, const QString& name) {
    QCoreApplication::processEvents();
    return QtSheetDialog(sheet)->grab().save(OutputPath(name));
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
    QVERIFY(
        ports->view()->window()->grab().save(OutputPath(QStringLiteral("1-connect-port-list"))));
    ports->hidePopup();
    // Connect fails on the adapter's node, which is no terminal; the log says why.
    if constexpr (kEdition200) {
        h.Connect().comboOperation->setCurrentIndex(1);
    }
    h.Click(ID_WIZNEXT);
    QVERIFY(h.WaitFor([&] { return h.ButtonText(ID_WIZNEXT) == QLatin1String("Connect"); }, 10000));
    QVERIFY(Render(h.Sheet(), QStringLiteral("2-connect-failed")));
}

void RenderPages::selectAndProcessPages() {
    WizardHarness h;
    std::string error;
    QVERIFY2(h.StartSimulator({}, &error), error.c_str());
    const QString firmware = h.WriteFile(QStringLiteral("firmware.bin"), DefaultFirmware());
    h.Open();
    h.Click(ID_WIZNEXT);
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
