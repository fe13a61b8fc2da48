#include "wizard/page_connect.h"

#include <cstdlib>
#include <functional>
#include <string>

#include "library/link/upgrade.h"
#include "platform/edition.h"
#include "tasks/front_end_rules.h"
#include "tasks/front_end_text.h"
#include "tasks/notify.h"
#include "tasks/port_words.h"
#include "tasks/upgrade_context.h"
#include "wizard/page_log.h"
#include "wizard/resources/control_ids.h"
#include "wizard/wizard_dialogs.h"

namespace {

std::string LongText(const std::string& head, const PortChoice& device) {
    return head + "  " + device.info.device + "  " + DescribeAdapter(device.info);
}
constexpr int kParityCodes[] = {COM_PARITY_NONE, COM_PARITY_EVEN, COM_PARITY_ODD, COM_PARITY_MARK,
                                COM_PARITY_SPACE};
constexpr int kParityItems = static_cast<int>(sizeof kParityCodes / sizeof kParityCodes[0]);

std::string DeviceOf(int port) {
    const std::string device = ComDeviceName(port);
    return device.empty() ? "no device" : device;
}

// A row of the port list for COM number `port`.
ComboRow NumberRow(int port, const std::string& longText) {
    return ComboRow{PortName(port), longText, DeviceOf(port), port};
}

// `text` shown in `room` pixels (`width` measures a text): whole when it fits; else cut between
// two characters with an ellipsis at its end.
std::string ElideEnd(std::string text, int room,
                     const std::function<int(const std::string&)>& width) {
    if (width(text) <= room)
        return text;
    const std::string ellipsis = "\u2026";
    while (!text.empty() && width(text + ellipsis) > room) {
        // The last character, with the continuation bytes of its UTF-8.
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
            text.pop_back();
        if (!text.empty())
            text.pop_back();
    }
    return text + ellipsis;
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

CPageConnect::CPageConnect() : CWizardPage(IDD_CONNECT) {}

void CPageConnect::OnCreate() {
    WizardPageWindow& ui = Controls();
    ui.Show(IDC_STATUS, false);
    ui.Show(IDC_LOG, false);
    ui.LogAddSaveMenu(IDC_LOG);
    if constexpr (kEdition200) {
        ui.SetText(IDC_STATUS, "Open Serial port");
    } else {
        // Only the port can be chosen; the operation is always "Upgrade".
        ui.Enable(IDC_BAUD, false);
        ui.Enable(IDC_PARITY, false);
        ui.Show(IDC_OPERATION_LABEL, false);
        ui.Show(IDC_OPERATION, false);
    }
}

void CPageConnect::OnControl(int id, ControlEvent event, int row, int, int) {
    if (id == IDC_PORT && event == ControlEvent::kSelectionChanged)
        ShowDevice(row);
}

// The devices that exist come first in the front ends' order (OrderPortChoices), each with its
// device and adapter, then the other COM numbers in order.
void CPageConnect::FillPortList() {
    WizardPageWindow& ui = Controls();
    m_devices = OrderPortChoices(ListPortChoices());
    m_rows.clear();
    // A present device may have a number above the 32 always offered (Windows numbers ports up
    // to COM256): it is listed among the devices, with its adapter.
    std::vector<bool> listed(COM_PORT_HIGHEST + 1, false);
    for (const PortChoice& device : m_devices) {
        const std::string name = PortRowName(device);
        if (device.port > 0) {
            m_rows.push_back({NumberRow(device.port, LongText(name, device)), {}});
            listed[device.port] = true;
        } else {
            const std::string path = StablePath(device.info);
            m_rows.push_back({ComboRow{name, LongText("new", device), path, 0}, path});
        }
        ui.ComboAdd(IDC_PORT, m_rows.back().row);
    }
    if (!m_devices.empty()) {
        ui.ComboAddSeparator(IDC_PORT);
        m_rows.emplace_back();
    }
    for (int port = 1; port <= COM_PORT_COUNT; ++port) {
        if (listed[port])
            continue;
        m_rows.push_back({NumberRow(port, {}), {}});
        ui.ComboAdd(IDC_PORT, m_rows.back().row);
    }
}

void CPageConnect::ShowDevice(int index) {
    // The closed list keeps the COM names; beside it stands the device the number means here.
    // A device that exists shows its node and adapter (its full path in the tooltip).
    WizardPageWindow& ui = Controls();
    std::string text, tip;
    if (index >= 0) {
        const int port = static_cast<int>(ui.ComboData(IDC_PORT, index));
        const std::string path = port > 0 || static_cast<size_t>(index) >= m_rows.size()
                                     ? DeviceOf(port)
                                     : m_rows[index].path;
        text = tip = path;
        for (const PortChoice& device : m_devices) {
            if (port > 0 ? device.port != port : StablePath(device.info) != path)
                continue;
            const std::string adapter = DescribeAdapter(device.info);
            text =
                device.info.device + ", " + (port > 0 ? adapter : "gets a COM number on Connect");
            tip = path + "\n" + adapter;
        }
    }
    // On one line: an adapter's long description is cut at the label's end (the tooltip has it).
    ui.SetText(IDC_DEVICE, index < 0 ? std::string()
                                     : ElideEnd("Device: " + text, ui.Rect(IDC_DEVICE).width,
                                                [&ui](const std::string& shown) {
                                                    return ui.TextWidth(IDC_DEVICE, shown);
                                                }));
    ui.SetTip(IDC_PORT, tip);
    ui.SetTip(IDC_DEVICE, tip);
}

int CPageConnect::ChosenPort() {
    WizardPageWindow& ui = Controls();
    const int index = ui.ComboSelection(IDC_PORT);
    if (index < 0)
        return 0;
    int port = static_cast<int>(ui.ComboData(IDC_PORT, index));
    if (port > 0 || static_cast<size_t>(index) >= m_rows.size() || m_rows[index].path.empty())
        return port;
    // A device that no COM number stood for gets one, kept in the settings' "Ports".
    PortRow& row = m_rows[index];
    port = AssignPortNumber(row.path, m_devices);
    if (port > 0) {
        // The open list keeps showing the device as it was found.
        row.row = NumberRow(port, row.row.longText);
        ui.ComboSet(IDC_PORT, index, row.row);
        ShowDevice(index);
    }
    return port;
}

bool CPageConnect::OnInitDialog() {
    WizardPageWindow& ui = Controls();
    FillPortList();
    // A port number outside the list leaves it without a selection. The device line follows
    // the selection (OnControl), the first row's since it was added.
    int selected = -1;
    for (int row = 0; g_serial.port > 0 && row < ui.ComboCount(IDC_PORT); ++row) {
        if (ui.ComboData(IDC_PORT, row) == g_serial.port) {
            selected = row;
            break;
        }
    }
    ui.ComboSelect(IDC_PORT, selected);

    int baud = -1;
    for (int i = 0; i < ui.ComboCount(IDC_BAUD); ++i) {
        if (std::atoi(ui.ComboText(IDC_BAUD, i).c_str()) == g_serial.baud) {
            baud = i;
            break;
        }
    }
    ui.ComboSelect(IDC_BAUD, baud);
    ui.ComboSelect(IDC_PARITY, ParityIndexOfCode(g_serial.parity));
    ui.ComboSelect(IDC_OPERATION, 0);
    // The focus starts on the page's first control, the port list.
    ui.Focus(IDC_PORT);
    return true;
}
bool CPageConnect::OnSetActive() {
    CWizardSheet* sheet = GetSheet();
    WizardPageWindow& ui = Controls();
    sheet->EnableButton(WizardButton::kBack, false);
    sheet->EnableButton(WizardButton::kNext, true);
    sheet->EnableButton(WizardButton::kCancel, true);
    sheet->SetButtonText(WizardButton::kBack, "< Back");
    sheet->SetButtonText(WizardButton::kNext, "Connect");
    sheet->SetButtonText(WizardButton::kCancel, "Exit");
    if constexpr (kEdition200) {
        ui.Show(IDC_STATUS, false);
    } else {
        ui.Show(IDC_STATUS, true);
        ui.SetText(IDC_STATUS, "Power off your STB");
    }
    ui.Show(IDC_LOG, false);
    ui.SetText(IDC_LOG, m_strLog);
    return true;
}

bool CPageConnect::OnKillActive() {
    m_strLog = Controls().GetText(IDC_LOG);
    return true;
}

int CPageConnect::OnWizardNext() {
    CUpgradeContext* context = GetContext();
    // "Cancel" while the connect runs.
    if (ConnectRunning()) {
        RequestCancel();
        return -1;
    }
    WizardPageWindow& ui = Controls();
    GetSheet()->SetButtonText(WizardButton::kNext, "Cancel");
    // No selection keeps the value from the settings file or an earlier run.
    if (const int port = ChosenPort(); port > 0)
        g_serial.port = port;
    if (const int baud = ui.ComboSelection(IDC_BAUD); baud >= 0)
        g_serial.baud = std::atoi(ui.ComboText(IDC_BAUD, baud).c_str());
    if (const int parity = ui.ComboSelection(IDC_PARITY); parity >= 0)
        g_serial.parity = ParityCodeOfIndex(parity);
    if (const int operation = ui.ComboSelection(IDC_OPERATION); operation >= 0)
        context->operation = operation;
    ui.SetText(IDC_STATUS, {});
    ui.Show(IDC_STATUS, true);
    ui.SetText(IDC_LOG, {});
    ui.Show(IDC_LOG, true);
    BeginWizardRunLog();
    StartConnectTask();
    return -1;
}

void CPageConnect::ExplainFailure(int result) {
    WizardPageWindow& ui = Controls();
    char text[256] = {};
    std::string status = UpgGetErrorText(result, text) == 1 ? DisplayText(text) : std::string();
    while (!status.empty() && status.back() == '\n')
        status.pop_back();
    // The step the task had reached is over: the status line says how it ended.
    ui.SetText(IDC_STATUS, status);
    const std::vector<std::string> advice =
        AdviseOnConnect(result, CurrentConnectFacts(), AdviceReader::kWizard);
    if (advice.empty())
        return;
    AppendLogLines(ui, IDC_LOG, advice);
    ShowMessageBox(
        GetSheet(),
        status.empty() ? AdviceParagraph(advice) : status + "\n\n" + AdviceParagraph(advice),
        BoxIcon::kError);
}

void CPageConnect::NoteCancelledRun(const OutcomeAdvice& advice) {
    WizardPageWindow& ui = Controls();
    ui.SetText(IDC_LOG, {});
    AppendLogLines(ui, IDC_LOG, advice.lines);
    ui.LogAppend(IDC_LOG, "Press Connect to start again.\n");
    ui.Show(IDC_LOG, true);
}

void CPageConnect::OnCancel() {
    GetSheet()->SendMessage(WizardMessage{nullptr, kWizardClose, 0, 0, {}});
}

bool CPageConnect::PreTranslateMessage(WizardMessage& message) {
    if (PostCloseOnEscape(message)) {
        return true;
    }
    if (message.page != this)
        return false;
    if (message.message == WM_TASK_STATUS) {
        const std::string text = DisplayText(message.text);
        Controls().SetText(IDC_STATUS, text);
        AppendTaskText(Controls(), IDC_LOG, message.text, true);
        return true;
    }
    if (message.message == WM_TASK_LOG) {
        AppendTaskText(Controls(), IDC_LOG, message.text, false);
        return true;
    }
    return false;
}
