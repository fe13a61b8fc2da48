#include "wizard/upgrade_sheet.h"

#include "library/link/upgrade.h"
#include "platform/edition.h"
#include "tasks/about_text.h"
#include "tasks/front_end_rules.h"
#include "tasks/front_end_text.h"
#include "tasks/notify.h"
#include "tasks/outcome_advice.h"
#include "tasks/port_words.h"
#include "tasks/upgrade_context.h"
#include "wizard/page_log.h"
#include "wizard/resources/control_ids.h"
#include "wizard/wizard_dialogs.h"

namespace {

// A task's final message arrives as its worker closes the port and returns the task state to
// idle; the sheet waits that moment out so that the pages see an idle state and a new task can
// start at once.
constexpr unsigned kWorkerEndWaitMs = 2000;

void WaitForTaskEnd() {
    WaitForWorker(kWorkerEndWaitMs);
}

bool IsTaskMessageForPage(unsigned message) {
    return message == WM_TASK_STATUS || message == WM_TASK_LOG || message == WM_TASK_PROGRESS ||
           message == WM_UPGRADE_DONE || message == WM_BURN_BEGIN || message == WM_TASK_PLAN ||
           message == WM_TASK_STEP || message == WM_TASK_WIRE;
}

}  // namespace

CUpgradeSheet::CUpgradeSheet() : CWizardSheet(ApplicationCaption()), m_channel(this) {
    AddPages();
    Window().AddSystemMenuEntry(kAboutCommand, kAboutEntry);
}

CUpgradeSheet::~CUpgradeSheet() = default;

void CUpgradeSheet::AddPages() {
    AddPage(&m_pageConnect);
    AddPage(&m_pageSelect);
    AddPage(&m_pageProcess);
}

void CUpgradeSheet::ShowProtocolVersion(unsigned version) {
    SetWindowText(TitleText(version));
}

bool CUpgradeSheet::OnInitDialog() {
    const bool result = CWizardSheet::OnInitDialog();
    ShowProtocolVersion(0);
    const ControlRect client = Window().ClientRect();
    Window().CreateLabel(IDC_VERSION_TEXT, VersionTextRect(client.width, client.height),
                         std::string("Upgrade Library Version: ") + UpgGetLibraryVersion());
    m_versionShown = true;
    return result;
}

void CUpgradeSheet::OnSize(int width, int height) {
    if (m_versionShown)
        Window().MoveLabel(IDC_VERSION_TEXT, VersionTextRect(width, height));
}

void CUpgradeSheet::OnSystemMenu(int command) {
    if (command == kAboutCommand)
        ShowMessageBox(this, AboutText(CurrentAboutFacts()));
}

ControlRect CUpgradeSheet::VersionTextRect(int width, int height) {
    // Two pixels above the bottom edge, 15 pixels tall, over the left half of the sheet.
    const int left = 2;
    const int top = height - 17;
    const int bottom = height - 2;
    const int right = left + (width - left) / 2;
    return {left, top, right - left, bottom - top};
}

bool CUpgradeSheet::PreTranslateMessage(WizardMessage& message) {
    const bool toSheet = message.page == nullptr;
    if (toSheet && IsTaskMessageForPage(message.message)) {
        // Handed to the page that is showing at once, in the order the task posted: everything
        // before WM_CONNECT_DONE has reached the connect page when the sheet moves on. A page
        // that declines a task message drops it (it is not routed a second time).
        if (message.message == WM_UPGRADE_DONE) {
            WaitForTaskEnd();
        }
        if (message.message == WM_TASK_STATUS) {
            WizardRunLog().Status(message.text);
        } else if (message.message == WM_TASK_LOG) {
            WizardRunLog().Log(message.text);
        }
        message.page = GetActivePage();
        if (message.page != nullptr) {
            DeliverToPage(message);
        }
        // A run cancelled from the process page has gone back to the connect page.
        if (message.message == WM_UPGRADE_DONE && message.lParam != 0 && GetActiveIndex() == 0) {
            m_pageConnect.NoteCancelledRun(m_pageProcess.Advice());
        }
        return true;
    }
    if (message.message == kWizardCloseBox) {
        PostMessage(WizardMessage{nullptr, kWizardClose, 0, 0, {}});
        return true;
    }
    if (message.IsKey(WizardKey::kEscape)) {
        PostMessage(WizardMessage{nullptr, kWizardClose, 0, 0, {}});
        return true;
    }
    if (message.IsKey(WizardKey::kEnter)) {
        // Enter presses Next when it can be pressed, and never reaches the focused control.
        if (IsButtonEnabled(WizardButton::kNext))
            PressButton(WizardButton::kNext);
        return true;
    }
    if (toSheet && message.message == WM_CONNECT_DONE) {
        WaitForTaskEnd();
        if (GetContext()->taskResult == 0) {
            WizardRunLog().NoteBox();
            ShowProtocolVersion(static_cast<unsigned>(GetContext()->protocolVersion));
            SetActivePage(1);
        } else {
            EndFailedConnect();
            // The caption first: the box that explains waits for OK.
            SetButtonText(WizardButton::kNext, "Connect");
            m_pageConnect.ExplainFailure(GetContext()->taskResult);
        }
        return true;
    }
    return CWizardSheet::PreTranslateMessage(message);
}

void CUpgradeSheet::EndFailedConnect() {
    char text[256] = {};
    const int code = GetContext()->taskResult;
    std::string result =
        UpgGetErrorText(code, text) == 1 ? std::string(text) : "error " + std::to_string(code);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
        result.pop_back();
    WizardRunLog().End(ProgramTextToUtf8(result),
                       AdviseOnConnect(code, CurrentConnectFacts(), AdviceReader::kWizard), {});
    WizardRunLog().Close();
}

void CUpgradeSheet::OnClose() {
    if (!MayCloseNow())
        return;
    CUpgradeContext* context = GetContext();
    std::string saveError;
    context->CloseContext(&saveError);
    if (!WizardRunLog().Path().empty()) {
        // Closed before the run came to its result (mid-transfer, or after a connect): the log
        // says so, after everything the run wrote.
        WizardRunLog().End("the program was closed before the run ended", {}, {});
        WizardRunLog().Close();
    }
    if (!saveError.empty()) {
        // The port chosen in this run would be forgotten without a word otherwise.
        ShowMessageBox(this, "The settings could not be saved: " + ProgramTextToUtf8(saveError));
    }
    CWizardSheet::OnClose();
}
