#include "wizard/page_connect.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QStyledItemDelegate>
#include <algorithm>

#include "library/link/upgrade.h"
#include "platform/edition.h"
#include "tasks/front_end_rules.h"
#include "tasks/front_end_text.h"
#include "tasks/notify.h"
#include "tasks/upgrade_context.h"
#include "ui_page_connect.h"
#include "wizard/log_text.h"
#include "wizard/wizard_dialogs.h"

namespace {

// What the port list's rows carry besides the text shown in the closed list.
constexpr int kPortRole = Qt::UserRole;          // the COM number; 0 for a device without one
constexpr int kPathRole = Qt::UserRole + 1;      // a device without a COM number: its path
constexpr int kLongTextRole = Qt::UserRole + 2;  // the row as the open list shows it

// The open list shows each row's long text (COM number, device, adapter); the closed list keeps
// the short one.
class PortRowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QVariant text = index.data(kLongTextRole);
        if (text.isValid())
            option->text = text.toString();
    }
};

QString LongText(const QString& head, const PortChoice& device) {
    return QStringLiteral("%1  %2  %3")
        .arg(head, QString::fromStdString(device.info.device),
             QString::fromStdString(DescribeAdapter(device.info)));
}
constexpr int kParityCodes[] = {COM_PARITY_NONE, COM_PARITY_EVEN, COM_PARITY_ODD, COM_PARITY_MARK,
                                COM_PARITY_SPACE};
constexpr int kParityItems = static_cast<int>(sizeof kParityCodes / sizeof kParityCodes[0]);

QString DeviceOf(int port) {
    const std::string device = ComDeviceName(port);
    return device.empty() ? QStringLiteral("no device") : QString::fromStdString(device);
}

}  // namespace

int ParityCodeOfIndex(int index) {
    return index >= 0 && index < kParityItems ? kParityCodes[index] : -1;
}

int ParityIndexOfCode(int code) {
    for (int i = 0; i < kParityItems; ++i) {
        if (kParityCodes[i] == code)
            return i;
    }
    return -1;
}

CPageConnect::CPageConnect() : m_ui(std::make_unique<Ui::PageConnect>()) {
    m_ui->setupUi(this);
    // The controls stand where the layout puts them; the page keeps the layout's size.
    setFixedSize(size());
    m_ui->status->setTextFormat(Qt::PlainText);
    m_ui->status->hide();
    m_ui->log->hide();
    AddSaveLogMenu(m_ui->log);
    if constexpr (kEdition200) {
        m_ui->status->setText(QStringLiteral("Open Serial port"));
    } else {
        // Only the port can be chosen; the operation is always "Upgrade".
        m_ui->comboBaud->setEnabled(false);
        m_ui->comboParity->setEnabled(false);
        m_ui->labelOperation->hide();
        m_ui->comboOperation->hide();
    }
    m_ui->comboPort->setItemDelegate(new PortRowDelegate(m_ui->comboPort));
    connect(m_ui->comboPort, &QComboBox::currentIndexChanged, this,
            [this](int index) { ShowDevice(index); });
}

CPageConnect::~CPageConnect() = default;

// The devices that exist come first in the front ends' order (OrderPortChoices), each with its
// device and adapter, then the other COM numbers in order.
void CPageConnect::FillPortList() {
    QComboBox* list = m_ui->comboPort;
    m_devices = OrderPortChoices(ListPortChoices());
    std::vector<bool> listed(COM_PORT_COUNT + 1, false);
    for (const PortChoice& device : m_devices) {
        const QString name = QString::fromStdString(PortRowName(device));
        list->addItem(name, device.port);
        const int row = list->count() - 1;
        if (device.port > 0) {
            list->setItemData(row, LongText(name, device), kLongTextRole);
            list->setItemData(row, DeviceOf(device.port), Qt::ToolTipRole);
            listed[device.port] = true;
        } else {
            const QString path = QString::fromStdString(StablePath(device.info));
            list->setItemData(row, path, kPathRole);
            list->setItemData(row, LongText(QStringLiteral("new"), device), kLongTextRole);
            list->setItemData(row, path, Qt::ToolTipRole);
        }
    }
    if (!m_devices.empty())
        list->insertSeparator(list->count());
    for (int port = 1; port <= COM_PORT_COUNT; ++port) {
        if (listed[port])
            continue;
        list->addItem(QString::fromStdString(PortName(port)), port);
        list->setItemData(list->count() - 1, DeviceOf(port), Qt::ToolTipRole);
    }
    // The open list is as wide as its longest row.
    list->view()->setMinimumWidth(list->view()->sizeHintForColumn(0) + 8);
}

void CPageConnect::ShowDevice(int index) {
    // The closed list keeps the COM names; beside it stands the device the number means here.
    // A device that exists shows its node and adapter (its full path in the tooltip).
    QString text, tip;
    if (index >= 0) {
        const int port = m_ui->comboPort->itemData(index, kPortRole).toInt();
        const QString path =
            port > 0 ? DeviceOf(port) : m_ui->comboPort->itemData(index, kPathRole).toString();
        text = tip = path;
        for (const PortChoice& device : m_devices) {
            if (port > 0 ? device.port != port : StablePath(device.info) != path.toStdString())
                continue;
            const QString adapter = QString::fromStdString(DescribeAdapter(device.info));
            text = QString::fromStdString(device.info.device) + QStringLiteral(", ") +
                   (port > 0 ? adapter : QStringLiteral("gets a COM number on Connect"));
            tip = path + QLatin1Char('\n') + adapter;
        }
    }
    m_ui->labelDevice->setText(index < 0 ? QString() : QStringLiteral("Device: ") + text);
    m_ui->comboPort->setToolTip(tip);
    m_ui->labelDevice->setToolTip(tip);
}

int CPageConnect::ChosenPort() {
    QComboBox* list = m_ui->comboPort;
    const int index = list->currentIndex();
    if (index < 0)
        return 0;
    int port = list->itemData(index, kPortRole).toInt();
    if (port > 0)
        return port;
    // A device that no COM number stood for gets one, kept in the settings' "Ports".
    port = AssignPortNumber(list->itemData(index, kPathRole).toString().toStdString(), m_devices);
    if (port > 0) {
        list->setItemText(index, QString::fromStdString(PortName(port)));
        list->setItemData(index, port, kPortRole);
        list->setItemData(index, DeviceOf(port), Qt::ToolTipRole);
        ShowDevice(index);
    }
    return port;
}

bool CPageConnect::OnInitDialog() {
    QComboBox* port = m_ui->comboPort;
    FillPortList();
    // A port number outside the list leaves it without a selection.
    port->setCurrentIndex(g_serial.port > 0 ? port->findData(g_serial.port, kPortRole) : -1);
    ShowDevice(port->currentIndex());

    QComboBox* baud = m_ui->comboBaud;
    baud->setCurrentIndex(-1);
    for (int i = 0; i < baud->count(); ++i) {
        if (baud->itemText(i).toInt() == g_serial.baud) {
            baud->setCurrentIndex(i);
            break;
        }
    }
    m_ui->comboParity->setCurrentIndex(ParityIndexOfCode(g_serial.parity));
    m_ui->comboOperation->setCurrentIndex(0);
    // The focus starts on the page's first control, the port list.
    port->setFocus(Qt::OtherFocusReason);
    return true;
}

bool CPageConnect::OnSetActive() {
    CWizardSheet* sheet = GetSheet();
    sheet->EnableButton(ID_WIZBACK, false);
    sheet->EnableButton(ID_WIZNEXT, true);
    sheet->EnableButton(IDCANCEL, true);
    sheet->SetButtonText(ID_WIZBACK, QStringLiteral("< Back"));
    sheet->SetButtonText(ID_WIZNEXT, QStringLiteral("Connect"));
    sheet->SetButtonText(IDCANCEL, QStringLiteral("Exit"));
    if constexpr (kEdition200) {
        m_ui->status->hide();
    } else {
        m_ui->status->show();
        m_ui->status->setText(QStringLiteral("Power off your STB"));
    }
    m_ui->log->hide();
    m_ui->log->setPlainText(m_strLog);
    return true;
}

bool CPageConnect::OnKillActive() {
    m_strLog = m_ui->log->toPlainText();
    return true;
}

int CPageConnect::OnWizardNext() {
    CUpgradeContext* context = GetContext();
    // "Cancel" while the connect runs.
    if (ConnectRunning()) {
        RequestCancel();
        return -1;
    }
    GetSheet()->SetButtonText(ID_WIZNEXT, QStringLiteral("Cancel"));
    // No selection keeps the value from the settings file or an earlier run.
    if (const int port = ChosenPort(); port > 0)
        g_serial.port = port;
    if (m_ui->comboBaud->currentIndex() >= 0)
        g_serial.baud = m_ui->comboBaud->currentText().toInt();
    if (m_ui->comboParity->currentIndex() >= 0) {
        g_serial.parity = ParityCodeOfIndex(m_ui->comboParity->currentIndex());
    }
    if (m_ui->comboOperation->currentIndex() >= 0) {
        context->operation = m_ui->comboOperation->currentIndex();
    }
    m_ui->status->setText(QString());
    m_ui->status->show();
    m_ui->log->setPlainText(QString());
    m_ui->log->show();
    StartConnectTask();
    return -1;
}

void CPageConnect::ExplainFailure() {
    AppendOpenFailure(m_ui->log);
}

void CPageConnect::NoteCancelledRun(const OutcomeAdvice& advice) {
    // Short lines: the log does not wrap.
    m_ui->log->setPlainText(QString());
    AppendLogLines(m_ui->log, advice.lines);
    AppendToLog(m_ui->log, QStringLiteral("Press Connect to start again.\n"));
    m_ui->log->show();
}

void CPageConnect::OnCancel() {
    GetSheet()->SendMessage(WizardMessage{nullptr, WM_CLOSE, 0, 0, {}});
}

bool CPageConnect::PreTranslateMessage(WizardMessage& message) {
    if (PostCloseOnEscape(message)) {
        return true;
    }
    if (message.page != this)
        return false;
    if (message.message == WM_TASK_STATUS) {
        const QString text = QString::fromStdString(DisplayText(message.text));
        m_ui->status->setText(text);
        AppendToLog(m_ui->log, text + QLatin1Char('\n'));
        return true;
    }
    if (message.message == WM_TASK_LOG) {
        AppendToLog(m_ui->log, QString::fromStdString(DisplayText(message.text)));
        return true;
    }
    return false;
}
