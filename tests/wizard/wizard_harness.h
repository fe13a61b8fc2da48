// What the wizard's Qt Tests share: a private settings directory, the message boxes and the file
// chooser replaced by recorders, an optional STB simulator on a pseudo-terminal behind COM1, and
// the sheet itself, shown offscreen.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_device_tree.h"
#include "tools/stbsim/stbsim.h"
#include "wizard/qt/qt_wizard.h"
#include "wizard/upgrade_sheet.h"
#include "wizard/wizard_dialogs.h"

class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

// The Qt widgets behind the connect page's controls, under the names its form gives them.
struct ConnectControls {
    QComboBox* comboPort = nullptr;
    QComboBox* comboBaud = nullptr;
    QComboBox* comboParity = nullptr;
    QComboBox* comboOperation = nullptr;
    QLabel* labelDevice = nullptr;
    QLabel* labelOperation = nullptr;
    QLabel* status = nullptr;
    QPlainTextEdit* log = nullptr;
};

class WizardHarness {
  public:
    WizardHarness();
    ~WizardHarness();
    WizardHarness(const WizardHarness&) = delete;
    WizardHarness& operator=(const WizardHarness&) = delete;

    // The devices that port discovery finds: none unless the test adds them before Open.
    FakeDeviceTree& Devices() { return m_devices; }

    // Starts the simulator; COM1 then stands for its pseudo-terminal. False with a message.
    bool StartSimulator(stbsim::StbSimOptions options, std::string* error);
    stbsim::StbSimServer* Simulator() { return m_sim.get(); }
    // Writes the settings file: section "Config" with `config` (lines ending in "\r\n"; by
    // default Port 1, Baud 115200, Parity 2) and COM1 = `device` (the simulator's line when
    // empty), then starts the context (reads it) and builds and shows the sheet.
    void Open(const std::string& device = {}, const std::string& config = kDefaultConfig);
    static constexpr const char* kDefaultConfig = "Port=1\r\nBaud=115200\r\nParity=2\r\n";
    CUpgradeSheet& Sheet() { return *m_sheet; }
    // Destroys the sheet as it stands, without EndSheet (its context ended as the close
    // procedure would end it).
    void DestroySheet();
    // The sheet's dialog, and the Qt widgets behind the sheet's and the pages' controls.
    QDialog& Window();
    QPushButton* Button(WizardButton button);
    QLabel* VersionText();
    ConnectControls Connect();
    QTreeWidget* SelectList();
    QPlainTextEdit* SelectMessage();  // null in edition 2.0.0
    QLabel* OperateLabel();
    QMenu* PopupMenu();
    QLabel* ProcessStatus();
    QProgressBar* Progress();
    QLabel* Percent();
    QLabel* Detail();
    QPlainTextEdit* ProcessLog();
    bool SheetClosed() const { return m_sheet == nullptr || m_sheet->IsEnding(); }

    // A file in the private directory with these bytes; returns its path.
    QString WriteFile(const QString& name, const std::vector<uint8_t>& bytes);
    QString DirPath(const QString& name) const { return m_dir.filePath(name); }

    // The chooser answers with the paths queued here, in order (an empty text: cancelled), and
    // records what it was asked for.
    void QueueChoice(const QString& path) { m_choices.push_back(path); }
    const std::vector<FileChoice>& ChooserCalls() const { return m_chooserCalls; }
    // The texts of the message boxes shown so far.
    const QStringList& Boxes() const { return m_boxes; }
    const std::vector<BoxIcon>& BoxIcons() const { return m_boxIcons; }

    // Clicks a wizard button as the user would.
    void Click(WizardButton button);
    QString ButtonText(WizardButton button);
    bool ButtonEnabled(WizardButton button);
    // Double-clicks row `row` of the select page's list.
    void DoubleClickRow(int row);

    // Waits for `condition`, processing events, up to `timeoutMs`.
    static bool WaitFor(const std::function<bool()>& condition, int timeoutMs);

  private:
    QTemporaryDir m_dir;
    QByteArray m_stateHome;  // XDG_STATE_HOME as it was; null when unset
    FakeDeviceTree m_devices;
    std::unique_ptr<stbsim::StbSimServer> m_sim;
    std::unique_ptr<CUpgradeSheet> m_sheet;
    std::vector<QString> m_choices;
    std::vector<FileChoice> m_chooserCalls;
    QStringList m_boxes;
    std::vector<BoxIcon> m_boxIcons;
};

// The firmware image that fits the simulator's default STB (its own boot loader chunk).
std::vector<uint8_t> DefaultFirmware();
