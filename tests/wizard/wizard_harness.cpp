/*
 * Builds and tears down what the wizard's Qt tests run in, all inside a private temporary
 * directory. The constructor points run logs, port discovery and the settings location there and
 * swaps the message boxes and the file chooser for recorders; the destructor first destroys the
 * sheet, then stops the simulator and puts each hook back. Open writes the settings file and only
 * then starts the context and builds the sheet, so StartSimulator must come first for COM1 to name
 * the simulator's line. The widget accessors find controls on the sheet's pages by control id and
 * need Open to have run.
 */
#include "wizard_harness.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "tasks/config.h"
#include "tasks/upgrade_context.h"
#include "wizard/page_log.h"
#include "wizard/qt/qt_wizard.h"
#include "wizard/resources/control_ids.h"

namespace {

// A test that ends with a task still running stops it before the next one starts.
constexpr unsigned kWorkerStopMs = 15000;

}  // namespace

WizardHarness::WizardHarness() {
    ResetContext();
    WizardRunLog().Reset();
    // Run logs go below the test's directory unless a case's settings name another folder.
    m_stateHome = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", m_dir.filePath(QStringLiteral("state")).toLocal8Bit());
    PlatformSetSerialDiscoveryRoots(m_devices.Roots());
    SetConfigLocation(m_dir.path().toStdString() + "/");
    SetMessageBoxFn([this](const std::string& text, BoxIcon icon) {
        m_boxes.push_back(QString::fromStdString(text));
        m_boxIcons.push_back(icon);
    });
    // Queued paths are handed out front first; with the queue empty the chooser answers with an
    // empty string, the cancelled answer. Each call is recorded either way.
    SetChooseFileFn([this](const FileChoice& choice) {
        m_chooserCalls.push_back(choice);
        if (m_choices.empty())
            return std::string();
        const QString path = m_choices.front();
        m_choices.erase(m_choices.begin());
        // encodeName gives the path in the local file-name encoding that the wizard's std::string
        // paths use.
        return QFile::encodeName(path).toStdString();
    });
}

void WizardHarness::DestroySheet() {
    if (m_sheet != nullptr && !m_sheet->IsEnding()) {
        // The sheet was not closed by the test: end its context as the close procedure would.
        g_cancelRequested = 1;
        // The cancel flag is set first so that the worker has a reason to end within the wait.
        WaitForWorker(kWorkerStopMs);
        GetContext()->CloseContext();
    }
    // The sheet is freed only after its context is closed, so the worker no longer uses it.
    m_sheet.reset();
}

WizardHarness::~WizardHarness() {
    // The sheet goes first, so a task still running stops while the simulator behind its line
    // still answers.
    DestroySheet();
    if (m_sim)
        m_sim->Stop();
    SetMessageBoxFn({});
    SetChooseFileFn({});
    SetConfigLocation({});
    PlatformSetSerialDiscoveryRoots({});
    ResetContext();
    WizardRunLog().Reset();
    // A null m_stateHome means the variable was unset at the start, so it is removed rather than
    // left empty.
    if (m_stateHome.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", m_stateHome);
}

bool WizardHarness::StartSimulator(stbsim::StbSimOptions options, std::string* error) {
    m_sim = std::make_unique<stbsim::StbSimServer>(std::move(options));
    return m_sim->Start(error);
}

void WizardHarness::Open(const std::string& device, const std::string& config) {
    // An explicit device wins, then the simulator's line; with neither, the file reads "COM1="
    // with nothing after it.
    const std::string line = !device.empty() ? device : m_sim ? m_sim->SlavePath() : "";
    QFile ini(m_dir.filePath(QString::fromLatin1(kSettingsFileName)));
    if (ini.open(QIODevice::WriteOnly)) {
        ini.write("[Config]\r\n");
        // Written as given, so `config` must end in "\r\n" or "[Ports]" runs onto its last line.
        ini.write(config.c_str());
        ini.write("[Ports]\r\nCOM1=");
        ini.write(line.c_str());
        ini.write("\r\n");
    }
    ini.close();
    // InitContext reads the file just written, and the sheet is built on that context.
    GetContext()->InitContext();
    m_sheet = std::make_unique<CUpgradeSheet>();
    Window().show();
}

QString WizardHarness::WriteFile(const QString& name, const std::vector<uint8_t>& bytes) {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    return path;
}

// Dereferences m_sheet, as do the other accessors: valid only between Open and DestroySheet.
QDialog& WizardHarness::Window() {
    return *QtSheetDialog(*m_sheet);
}

QPushButton* WizardHarness::Button(WizardButton button) {
    return QtSheetButton(*m_sheet, button);
}

QLabel* WizardHarness::VersionText() {
    return static_cast<QLabel*>(QtSheetLabel(*m_sheet, IDC_VERSION_TEXT));
}

ConnectControls WizardHarness::Connect() {
    const CWizardPage& page = m_sheet->PageConnect();
    ConnectControls c;
    c.comboPort = QtControlAs<QComboBox>(page, IDC_PORT);
    c.comboBaud = QtControlAs<QComboBox>(page, IDC_BAUD);
    c.comboParity = QtControlAs<QComboBox>(page, IDC_PARITY);
    c.comboOperation = QtControlAs<QComboBox>(page, IDC_OPERATION);
    c.labelDevice = QtControlAs<QLabel>(page, IDC_DEVICE);
    c.labelOperation = QtControlAs<QLabel>(page, IDC_OPERATION_LABEL);
    c.status = QtControlAs<QLabel>(page, IDC_STATUS);
    c.log = QtControlAs<QPlainTextEdit>(page, IDC_LOG);
    return c;
}

QTreeWidget* WizardHarness::SelectList() {
    return QtControlAs<QTreeWidget>(m_sheet->PageSelect(), IDC_LIST);
}

QPlainTextEdit* WizardHarness::SelectMessage() {
    return QtControlAs<QPlainTextEdit>(m_sheet->PageSelect(), IDC_MESSAGE);
}

QLabel* WizardHarness::OperateLabel() {
    return QtControlAs<QLabel>(m_sheet->PageSelect(), IDC_OPERATE);
}

QMenu* WizardHarness::PopupMenu() {
    return QtPopupMenu(m_sheet->PageSelect(), IDR_POPUP_LIST);
}

QLabel* WizardHarness::ProcessStatus() {
    return QtControlAs<QLabel>(m_sheet->PageProcess(), IDC_PROCESS_STATUS);
}

QLabel* WizardHarness::Percent() {
    return QtControlAs<QLabel>(m_sheet->PageProcess(), IDC_PERCENT);
}

QProgressBar* WizardHarness::Progress() {
    return QtControlAs<QProgressBar>(m_sheet->PageProcess(), IDC_PROGRESS);
}

QLabel* WizardHarness::Detail() {
    return QtControlAs<QLabel>(m_sheet->PageProcess(), IDC_DETAIL);
}

QPlainTextEdit* WizardHarness::ProcessLog() {
    return QtControlAs<QPlainTextEdit>(m_sheet->PageProcess(), IDC_LOG);
}

void WizardHarness::Click(WizardButton button) {
    QTest::mouseClick(Button(button), Qt::LeftButton);
}

QString WizardHarness::ButtonText(WizardButton button) {
    return Button(button)->text();
}

bool WizardHarness::ButtonEnabled(WizardButton button) {
    return Button(button)->isEnabled();
}

void WizardHarness::DoubleClickRow(int row) {
    QTreeWidget* list = SelectList();
    // The rect is in the viewport's coordinates, which are what mouse events sent to the viewport
    // use.
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    // A double-click is a press, a release and a second press that Qt reads as the double.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

bool WizardHarness::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    // qWaitFor keeps processing events, so signals queued by the worker are delivered while the
    // test waits.
    return QTest::qWaitFor(condition, timeoutMs);
}

std::vector<uint8_t> DefaultFirmware() {
    // Built from the simulator's default profile, so the CRCs and layout match a simulator started
    // with default options.
    return stbsim::BuildFirmware(stbsim::StbSimOptions::DefaultProfile(), false);
}
