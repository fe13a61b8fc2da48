// Whole runs of the wizard against the STB simulator on a pseudo-terminal: connect, choose a
// file, upgrade (or dump) and finish; Cancel during the transfer; a refused file; the burn that
// nothing can interrupt.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/edition.h"
#include "platform/serial_device.h"
#include "tasks/notify.h"
#include "tasks/upgrade_context.h"
#include "tests/support/pty_pair.h"
#include "wizard_harness.h"

namespace {

constexpr int kConnectMs = 30000;
constexpr int kRunMs = 120000;

// The row that takes a whole firmware file for an upgrade: the firmware row (edition 2.0.1) or
// "All Chunk(No BootLoader)" (edition 2.0.0).
constexpr int kFirmwareRow = kEdition200 ? 1 : 0;

bool StartSim(WizardHarness& h, stbsim::StbSimOptions options = {}) {
    std::string error;
    if (!h.StartSimulator(std::move(options), &error)) {
        qWarning("simulator: %s", error.c_str());
        return false;
    }
    return true;
}

// Connect and wait for the select page.
bool ConnectToSelectPage(WizardHarness& h) {
    h.Click(WizardButton::kNext);
    return h.WaitFor([&] { return h.Sheet().GetActiveIndex() == 1; }, kConnectMs);
}

// Starts the simulator, connects, gives the firmware row the default firmware and presses Next.
bool StartUpgrade(WizardHarness& h, stbsim::StbSimOptions options) {
    if (!StartSim(h, std::move(options)))
        return false;
    const QString firmware = h.WriteFile(QStringLiteral("firmware.bin"), DefaultFirmware());
    h.Open();
    if (!ConnectToSelectPage(h))
        return false;
    h.QueueChoice(firmware);
    h.DoubleClickRow(kFirmwareRow);
    h.Click(WizardButton::kNext);
    return h.Sheet().GetActiveIndex() == 2;
}

// The file a row shows: its whole path is the row's tooltip (the cell shows its name, the folder
// elided to fit).
QString RowFile(WizardHarness& h, int row) {
    return h.SelectList()->topLevelItem(row)->toolTip(1);
}

std::vector<FileRecord> Records() {
    CUpgradeContext* context = GetContext();
    return std::vector<FileRecord>(context->files, context->files + kFileRecordCount);
}

bool SameRecords(const std::vector<FileRecord>& a, const std::vector<FileRecord>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].path != b[i].path || a[i].fileOffset != b[i].fileOffset ||
            a[i].length != b[i].length || a[i].fromImage != b[i].fromImage) {
            return false;
        }
    }
    return true;
}

// While it lives, the process acts as a user without rights to the test's devices: root takes
// the identity of "nobody" (for every thread); anyone else has the device made unreadable.
class WithoutDeviceRights {
  public:
    explicit WithoutDeviceRights(const std::string& device) : m_device(device) {
        if (geteuid() == 0) {
            m_droppedRoot = seteuid(kNobody) == 0;
            m_ok = m_droppedRoot;
        } else {
            m_ok = chmod(device.c_str(), 0) == 0;
        }
    }
    ~WithoutDeviceRights() {
        if (m_droppedRoot) {
            (void)seteuid(0);
        } else if (m_ok) {
            (void)chmod(m_device.c_str(), 0600);
        }
    }
    bool ok() const { return m_ok; }

  private:
    static constexpr uid_t kNobody = 65534;
    std::string m_device;
    bool m_droppedRoot = false;
    bool m_ok = false;
};

}  // namespace

class WizardRunTest : public QObject {
    Q_OBJECT
  private slots:
    void wholeUpgradeRun();
    void secondConnectPressOnlyCancels();
    void openFailureIsNamedInTheLog_data();
    void openFailureIsNamedInTheLog();
    void cancelDuringTransferReturnsToConnectPage();
    void refusedFileLeavesTheRowAsItWas();
    void burnCannotBeInterrupted();
    void dumpRun();
};

void WizardRunTest::wholeUpgradeRun() {
    WizardHarness h;
    QVERIFY(StartSim(h));
    const QString firmware = h.WriteFile(QStringLiteral("firmware.bin"), DefaultFirmware());
    h.Open();
    QVERIFY(ConnectToSelectPage(h));
    QVERIFY2(h.Window().windowTitle().endsWith(QLatin1String(" Protocol version: 3.0")),
             qPrintable(h.Window().windowTitle()));

    CPageSelect& select = h.Sheet().PageSelect();
    QCOMPARE(h.OperateLabel()->text(), QStringLiteral("Operate: Upgrade"));
    if constexpr (kEdition201) {
        QCOMPARE(h.SelectMessage()->toPlainText(), QStringLiteral("You are running 5817B series"));
        QCOMPARE(h.SelectList()->topLevelItemCount(), 1);
        QCOMPARE(h.SelectList()->topLevelItem(0)->text(0), QStringLiteral("VOR 5817B firmware"));
    } else {
        QCOMPARE(h.SelectList()->topLevelItem(0)->text(0), QStringLiteral("All Chunk"));
        QCOMPARE(h.SelectList()->topLevelItem(1)->text(0),
                 QStringLiteral("All Chunk(No BootLoader)"));
    }
    QCOMPARE(select.RowPicture(kFirmwareRow), 0);
    QVERIFY(!h.ButtonEnabled(WizardButton::kNext));
    QVERIFY(h.ButtonEnabled(WizardButton::kBack));

    h.QueueChoice(firmware);
    h.DoubleClickRow(kFirmwareRow);
    QCOMPARE(int(h.ChooserCalls().size()), 1);
    QVERIFY(!h.ChooserCalls()[0].save);
    QCOMPARE(QString::fromStdString(h.ChooserCalls()[0].filters.front()),
             kEdition200 ? QStringLiteral("ABS File(*.abs)") : QStringLiteral("other file(*.bin)"));
    QCOMPARE(h.Boxes(), QStringList());
    QCOMPARE(select.RowPicture(kFirmwareRow), 1);
    QCOMPARE(RowFile(h, kFirmwareRow), firmware);
    QVERIFY(h.ButtonEnabled(WizardButton::kNext));

    // Progress climbs while the data go out; the run ends in the result box.
    int highest = 0;
    QProgressBar* bar = h.Progress();
    QObject::connect(bar, &QProgressBar::valueChanged, bar,
                     [&](int value) { highest = std::max(highest, value); });
    h.Click(WizardButton::kNext);
    QCOMPARE(h.Sheet().GetActiveIndex(), 2);
    QCOMPARE(h.ButtonText(WizardButton::kNext), QStringLiteral("Cancel"));
    QVERIFY(h.WaitFor([&] { return !h.Boxes().isEmpty(); }, kRunMs));
    QCOMPARE(h.Boxes(), QStringList{QStringLiteral("Upgrade Success!")});
    QVERIFY(highest > 0);
    // Under the bar, once the run has ended: what it moved and how long it took.
    const QString summary = h.Detail()->text();
    QVERIFY2(summary.startsWith(QLatin1String("Took ")) && summary.contains(" of data, ") &&
                 summary.contains(" on the line, "),
             qPrintable(summary));
    QVERIFY(!h.ProcessLog()->toPlainText().isEmpty());
    QCOMPARE(h.ButtonText(WizardButton::kNext), QStringLiteral("Finish"));
    QCOMPARE(h.ButtonText(WizardButton::kBack), QStringLiteral("Restart"));
    QCOMPARE(h.Simulator()->RebootCount(), 1u);
    QVERIFY(h.Simulator()->Violations().empty());

    h.Click(WizardButton::kNext);
    QVERIFY(h.WaitFor([&] { return !h.Window().isVisible(); }, 5000));
    QVERIFY(h.SheetClosed());
    // The close procedure saved the serial settings.
    QFile ini(h.DirPath(QStringLiteral("Upgrade.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray settings = ini.readAll();
    QVERIFY2(settings.contains("Port=1"), settings.constData());
    QVERIFY2(settings.contains("COM1="), settings.constData());
}

void WizardRunTest::secondConnectPressOnlyCancels() {
    WizardHarness h;
    stbsim::StbSimOptions options;
    options.faults.replyDelayMs = 60000;  // an STB that stays silent while the user waits
    QVERIFY(StartSim(h, options));
    h.Open();
    h.Click(WizardButton::kNext);
    QCOMPARE(GetContext()->taskState.load(), int(TASK_CONNECTING));
    QCOMPARE(h.ButtonText(WizardButton::kNext), QStringLiteral("Cancel"));
    const ConnectControls ui = h.Connect();
    QVERIFY(h.WaitFor([&] { return !ui.log->toPlainText().isEmpty(); }, kConnectMs));
    const QString logBefore = ui.log->toPlainText();
    // The second press, while the task runs, only asks it to stop: nothing on the page changes.
    h.Click(WizardButton::kNext);
    QCOMPARE(g_cancelRequested.load(), 1);
    QCOMPARE(h.ButtonText(WizardButton::kNext), QStringLiteral("Cancel"));
    QVERIFY(ui.log->toPlainText().startsWith(logBefore));
    // The task ends itself; the wizard stays on the connect page, ready to connect again.
    QVERIFY(h.WaitFor([&] { return h.ButtonText(WizardButton::kNext) == QLatin1String("Connect"); },
                      kConnectMs));
    QCOMPARE(h.Sheet().GetActiveIndex(), 0);
    QCOMPARE(GetContext()->taskState.load(), int(TASK_IDLE));
    QVERIFY(ui.log->isVisibleTo(&h.Window()));
    QVERIFY(h.Boxes().isEmpty());
}

void WizardRunTest::openFailureIsNamedInTheLog_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("explanation");
    QTest::newRow("missing") << "missing"
                             << ": no such device; plug the adapter in, or choose the "
                                "port of a device that exists\n";
    QTest::newRow("in use") << "in use"
                            << ": in use by another program; close that program (a terminal "
                               "program on the same adapter, for one) and connect again\n";
    QTest::newRow("permission")
        << "permission"
        << ": permission denied; the user must be in the group dialout (sudo usermod -aG "
           "dialout \"$USER\", then log out and in again)\n";
}

void WizardRunTest::openFailureIsNamedInTheLog() {
    QFETCH(QString, kind);
    QFETCH(QString, explanation);
    WizardHarness h;
    PtyPair line;
    QVERIFY(line.ok());
    SerialDevice otherProgram;
    std::unique_ptr<WithoutDeviceRights> withoutRights;
    std::string device = line.slavePath();
    if (kind == QLatin1String("missing")) {
        device = h.DirPath(QStringLiteral("ttyNone")).toStdString();
    } else if (kind == QLatin1String("in use")) {
        SerialOpenFailure failure;
        int err = 0;
        QVERIFY(otherProgram.Open(device, SerialLineSettings{}, &failure, &err));
    }
    h.Open(device);
    if (kind == QLatin1String("permission")) {
        withoutRights = std::make_unique<WithoutDeviceRights>(device);
        if (!withoutRights->ok())
            QSKIP("cannot act as a user without rights to the device here");
    }
    h.Click(WizardButton::kNext);
    QVERIFY(h.WaitFor([&] { return h.ButtonText(WizardButton::kNext) == QLatin1String("Connect"); },
                      kConnectMs));
    withoutRights.reset();
    const QString log = h.Connect().log->toPlainText();
    const QString expected = QStringLiteral("Open Serial Port..\nCan not connect serial port!\n") +
                             QString::fromStdString(device) + explanation;
    QVERIFY2(log.endsWith(expected), qPrintable(log));
    QCOMPARE(h.Sheet().GetActiveIndex(), 0);
}

void WizardRunTest::cancelDuringTransferReturnsToConnectPage() {
    WizardHarness h;
    stbsim::StbSimOptions options;
    options.baud = 115200;  // at line speed the transfer lasts long enough to be cancelled
    QVERIFY(StartUpgrade(h, options));
    QVERIFY(h.WaitFor([&] { return h.Progress()->value() > 0; }, kRunMs));
    // Under the bar: the bytes on the line, the rates and the time left, the burn still to come.
    QLabel* detail = h.Detail();
    QVERIFY2(
        h.WaitFor([&] { return detail->text().contains(QLatin1String(" left, then the burn")); },
                  kRunMs),
        qPrintable(detail->text()));
    QVERIFY2(detail->text().contains(QLatin1String(" on the line, ")), qPrintable(detail->text()));
    QVERIFY2(detail->text().contains(QLatin1String(" kB/s of data)")), qPrintable(detail->text()));
    h.Click(WizardButton::kNext);  // "Cancel"
    h.Click(WizardButton::kNext);  // twice only asks twice
    QCOMPARE(h.Sheet().GetActiveIndex(), 2);
    QVERIFY(h.WaitFor([&] { return h.Sheet().GetActiveIndex() == 0; }, kRunMs));
    QVERIFY(h.Boxes().isEmpty());
    QCOMPARE(h.ButtonText(WizardButton::kNext), QStringLiteral("Connect"));
    // The connect page says what happened.
    const ConnectControls connect = h.Connect();
    QVERIFY(connect.log->isVisible());
    QVERIFY2(connect.log->toPlainText().startsWith(
                 QLatin1String("Upgrade cancelled: the flash was not burnt.")),
             qPrintable(connect.log->toPlainText()));
    QCOMPARE(h.Simulator()->RebootCount(), 0u);
    QVERIFY(!h.SheetClosed());
}

void WizardRunTest::refusedFileLeavesTheRowAsItWas() {
    WizardHarness h;
    QVERIFY(StartSim(h));
    const QString firmware = h.WriteFile(QStringLiteral("firmware.bin"), DefaultFirmware());
    std::vector<uint8_t> broken = DefaultFirmware();
    broken[0x10000 + 200] ^= 0x55;  // the main code chunk no longer matches its CRC
    const QString wrong = h.WriteFile(QStringLiteral("broken.bin"), broken);
    const QString empty = h.WriteFile(QStringLiteral("empty.bin"), {});
    const QString missing = h.DirPath(QStringLiteral("missing.bin"));
    h.Open();
    QVERIFY(ConnectToSelectPage(h));
    CPageSelect& select = h.Sheet().PageSelect();

    struct Case {
        QString path;
        bool boxShown;
    };
    // The firmware row, and edition 2.0.0's "All Chunk": both look at the whole file.
    const std::vector<Case> refused = {{wrong, true}, {empty, false}, {missing, true}};

    // Before any file, and after an accepted one: a refused file changes nothing.
    for (bool withFile : {false, true}) {
        if (withFile) {
            h.QueueChoice(firmware);
            h.DoubleClickRow(kFirmwareRow);
            QCOMPARE(select.RowPicture(kFirmwareRow), 1);
        }
        for (const Case& c : refused) {
            const std::vector<FileRecord> before = Records();
            const QString shownBefore = RowFile(h, kFirmwareRow);
            const int boxesBefore = int(h.Boxes().size());
            h.QueueChoice(c.path);
            h.DoubleClickRow(kFirmwareRow);
            QCOMPARE(int(h.Boxes().size()), boxesBefore + (c.boxShown ? 1 : 0));
            if (c.path == wrong) {
                // What it means and what to do, the refusal's text, then why as a paragraph of
                // its own.
                const QStringList paragraphs = h.Boxes().last().split(QStringLiteral("\n\n"));
                QCOMPARE(paragraphs.size(), 3);
                QVERIFY2(paragraphs[0].startsWith(
                             QStringLiteral("This is not a firmware file for this STB.")),
                         qPrintable(paragraphs[0]));
                QCOMPARE(paragraphs[1], QStringLiteral("Wrong firmware"));
                QVERIFY2(paragraphs[2].contains(QStringLiteral(" computed")),
                         qPrintable(paragraphs[2]));
            }
            QCOMPARE(select.RowPicture(kFirmwareRow), withFile ? 1 : 0);
            QCOMPARE(RowFile(h, kFirmwareRow), shownBefore);
            QCOMPARE(h.ButtonEnabled(WizardButton::kNext), withFile);
            QVERIFY2(SameRecords(before, Records()), qPrintable(c.path));
        }
    }
    // A cancelled chooser changes nothing either; "Cancel Select" empties the row and its records.
    h.QueueChoice(QString());
    h.DoubleClickRow(kFirmwareRow);
    QCOMPARE(select.RowPicture(kFirmwareRow), 1);
    select.OnCancelSelect();
    QCOMPARE(select.RowPicture(kFirmwareRow), 0);
    QVERIFY(RowFile(h, kFirmwareRow).isEmpty());
    QVERIFY(!h.ButtonEnabled(WizardButton::kNext));
    for (const FileRecord& r : Records())
        QVERIFY(r.path.empty());
    // Next without a file says so and stays.
    h.Sheet().PressButton(WizardButton::kNext);
    QCOMPARE(h.Boxes().last(), QStringLiteral("Please select file first!"));
    QCOMPARE(h.Sheet().GetActiveIndex(), 1);
    // Enter with Next disabled neither moves on nor opens the chooser.
    const size_t calls = h.ChooserCalls().size();
    h.SelectList()->setFocus();
    QTest::keyClick(h.SelectList(), Qt::Key_Return);
    QCOMPARE(h.Sheet().GetActiveIndex(), 1);
    QCOMPARE(h.ChooserCalls().size(), calls);
}

void WizardRunTest::burnCannotBeInterrupted() {
    WizardHarness h;
    stbsim::StbSimOptions options;
    options.timing.burnStepMs = 150;  // a burn of a couple of seconds
    QVERIFY(StartUpgrade(h, options));
    // WM_BURN_BEGIN locks all three buttons.
    QVERIFY(h.WaitFor([&] { return !h.ButtonEnabled(WizardButton::kNext); }, kRunMs));
    QVERIFY(!h.ButtonEnabled(WizardButton::kBack));
    QVERIFY(!h.ButtonEnabled(WizardButton::kCancel));
    // The burn shows its bytes and, once it has run a while, the time it still needs.
    QLabel* detail = h.Detail();
    QVERIFY2(h.WaitFor([&] { return detail->text().startsWith(QLatin1String("burnt ")); }, kRunMs),
             qPrintable(detail->text()));
    QTest::keyClick(h.ProcessLog(), Qt::Key_Escape);
    h.Window().close();
    QCoreApplication::processEvents();  // the close requests are handled here
    // The state only moves on from the burn, so a burn still running now was running when the
    // requests were handled.
    if (GetContext()->taskState == TASK_BURNING) {
        QVERIFY(h.Window().isVisible());
        QVERIFY(!h.SheetClosed());
    } else {
        qWarning("the burn ended before the close requests were handled");
    }
    QVERIFY(h.WaitFor([&] { return !h.Boxes().isEmpty(); }, kRunMs));
    QCOMPARE(h.Boxes(), QStringList{QStringLiteral("Upgrade Success!")});
    QVERIFY(h.Window().isVisible());
}

void WizardRunTest::dumpRun() {
    if constexpr (kEdition201)
        QSKIP("edition 2.0.1 offers no dump");
    WizardHarness h;
    QVERIFY(StartSim(h));
    const QString target = h.DirPath(QStringLiteral("flash.bin"));
    h.Open();
    h.Connect().comboOperation->setCurrentIndex(1);  // "Data dump"
    QVERIFY(ConnectToSelectPage(h));
    QCOMPARE(h.OperateLabel()->text(), QStringLiteral("Operate: Dump"));
    // "All Chunk" and the chunks; no "All Chunk(No BootLoader)" for a dump.
    QCOMPARE(h.SelectList()->topLevelItem(0)->text(0), QStringLiteral("All Chunk"));
    QCOMPARE(h.SelectList()->topLevelItem(1)->text(0), QStringLiteral("bootloader"));
    h.QueueChoice(target);
    h.DoubleClickRow(0);
    QVERIFY(h.ChooserCalls().back().save);
    QCOMPARE(RowFile(h, 0), target);
    h.Click(WizardButton::kNext);
    QVERIFY(h.WaitFor([&] { return !h.Boxes().isEmpty(); }, kRunMs));
    QCOMPARE(h.Boxes(), QStringList{QStringLiteral("Dump Success!")});
    const QString summary = h.Detail()->text();
    QVERIFY2(summary.startsWith(QLatin1String("Took ")) &&
                 summary.contains(QLatin1String(", 1.05 MB of data, ")),
             qPrintable(summary));
    QFile dump(target);
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QByteArray bytes = dump.readAll();
    const stbsim::Bytes flash = h.Simulator()->Flash();
    QCOMPARE(bytes.size(), qsizetype(flash.size()));
    QVERIFY(std::equal(flash.begin(), flash.end(), reinterpret_cast<const uint8_t*>(bytes.data())));
}

QTEST_MAIN(WizardRunTest)
#include "wizard_run_test.moc"
