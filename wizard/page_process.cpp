/*
 * Shows a running task on the process page. Each message addressed to the page reaches the
 * TaskWatch, with the clock's spent time, before the switch updates the status line, log, bar,
 * percent and detail label. The burn message locks every button. The end message closes the run
 * log, then sends a cancelled run back to page 0 or shows the advice, a result box and the
 * Restart, Finish and Exit buttons.
 */
#include "wizard/page_process.h"

#include <algorithm>

#include "platform/edition.h"
#include "tasks/front_end_rules.h"
#include "tasks/front_end_text.h"
#include "tasks/line_check.h"
#include "tasks/notify.h"
#include "tasks/plan_progress_text.h"
#include "tasks/upgrade_context.h"
#include "wizard/page_log.h"
#include "wizard/resources/control_ids.h"
#include "wizard/wizard_dialogs.h"

CPageProcess::CPageProcess() : CWizardPage(IDD_PROCESS) {}

void CPageProcess::OnCreate() {
    // PlaceDetail makes the detail label that OnSetActive, ShowDetail and OnUpgradeDone write to.
    Controls().LogAddSaveMenu(IDC_LOG);
    PlaceDetail();
}

// Two lines under the bar; the log gives up the room it needs and keeps its bottom edge.
void CPageProcess::PlaceDetail() {
    WizardPageWindow& ui = Controls();
    const ControlRect status = ui.Rect(IDC_PROCESS_STATUS);
    const ControlRect bar = ui.Rect(IDC_PROGRESS);
    // Example: a bar at top 100 and 14 high, with a status label 13 high, gives a label at 117
    // that is 28 high. A log whose top is 120 moves to 149 and loses 29 of height, so its bottom
    // stays where it was.
    const int top = bar.top + bar.height + 3;
    const ControlRect detail{status.left, top, status.width, 2 * status.height + 2};
    ui.CreateLabel(IDC_DETAIL, detail);
    const ControlRect log = ui.Rect(IDC_LOG);
    const int logTop = std::max(log.top, detail.top + detail.height + 4);
    ui.Move(IDC_LOG, {log.left, logTop, log.width, log.top + log.height - logTop});
}

void CPageProcess::ShowDetail() {
    Controls().SetText(IDC_DETAIL, FormatPlanProgress(m_watch.Progress()));
}

void CPageProcess::EnableAllButtons(bool enable) {
    GetSheet()->EnableButton(WizardButton::kBack, enable);
    GetSheet()->EnableButton(WizardButton::kNext, enable);
    GetSheet()->EnableButton(WizardButton::kCancel, enable);
}

bool CPageProcess::OnSetActive() {
    CWizardSheet* sheet = GetSheet();
    WizardPageWindow& ui = Controls();
    ui.SetText(IDC_PROCESS_STATUS, {});
    ui.SetText(IDC_DETAIL, {});
    m_watch.Begin();
    ui.SetText(IDC_LOG, {});
    // An adapter that holds received bytes slows the transfer: said before the run's lines.
    AppendLogLines(ui, IDC_LOG, DescribePortHold(g_serial.port, g_serial.baud, g_serial.parity));
    sheet->EnableButton(WizardButton::kBack, false);
    sheet->EnableButton(WizardButton::kNext, true);
    sheet->EnableButton(WizardButton::kCancel, true);
    sheet->SetButtonText(WizardButton::kBack, "< Back");
    sheet->SetButtonText(WizardButton::kNext, "Cancel");
    sheet->SetButtonText(WizardButton::kCancel, "Exit");
    ui.SetProgress(IDC_PROGRESS, 0);
    ui.SetText(IDC_PERCENT, "0%");
    // The select page has chosen the files and started the task.
    WizardRunLog().NoteFirmware();
    return true;
}

int CPageProcess::OnWizardNext() {
    // "Cancel" while the task runs (refused during the burn, when the button is locked anyway);
    // "Finish" once the run has ended.
    if (Finished() || RequestCancel() == CancelAnswer::kNoTask)
        GetSheet()->PostMessage(WizardMessage{nullptr, kWizardClose, 0, 0, {}});
    return -1;
}

int CPageProcess::OnWizardBack() {
    // Restart goes straight to page 0, the connect page, not back one step.
    GetSheet()->SetActivePage(0);
    return -1;
}

void CPageProcess::OnUpgradeDone(const WizardMessage& message) {
    const PlanProgress& progress = m_watch.Progress();
    // With no bytes counted there is no summary, and the detail label is cleared.
    const std::string summary =
        progress.HasBytes() ? FormatPlanSummary(progress.Summary()) : std::string();
    WizardPageWindow& ui = Controls();
    ui.SetText(IDC_DETAIL, summary.empty() ? std::string() : "Took " + summary);
    const CUpgradeContext* context = GetContext();
    const OutcomeAdvice& advice = m_watch.Advise(
        PlanOperation(context->operation), context->taskResult, m_watch.CancelFlag(), g_chunkTable);
    // The run log ends with "cancelled" or the result text, where a non-zero taskResult means
    // failure, and is then closed before the page reacts.
    WizardRunLog().End(m_watch.CancelFlag()
                           ? std::string("cancelled")
                           : ResultText(context->operation, context->taskResult != 0),
                       advice.lines, summary);
    WizardRunLog().Close();
    if (m_watch.CancelFlag()) {
        // A cancelled run goes straight back to the connect page, which shows the advice.
        GetSheet()->SetActivePage(0);
        return;
    }
    // A non-zero wParam on the end message puts the port's open failure ahead of the advice lines.
    if (message.wParam != 0) {
        // The port may have gone, or been taken, since the connect.
        AppendOpenFailure(ui, IDC_LOG);
    }
    AppendLogLines(ui, IDC_LOG, advice.lines);
    EnableAllButtons(true);
    GetSheet()->SetButtonText(WizardButton::kBack, "Restart");
    GetSheet()->SetButtonText(WizardButton::kNext, "Finish");
    GetSheet()->SetButtonText(WizardButton::kCancel, "Exit");
    std::string text = ResultText(context->operation, context->taskResult != 0);
    if (!advice.lines.empty())
        text += "\n\n" + AdviceParagraph(advice.lines);
    // The error icon marks a non-zero taskResult; a success shows no icon.
    ShowMessageBox(GetSheet(), text, context->taskResult != 0 ? BoxIcon::kError : BoxIcon::kNone);
}

bool CPageProcess::PreTranslateMessage(WizardMessage& message) {
    // Escape is checked before the page test, so it is handled whichever page the message names.
    if (PostCloseOnEscape(message)) {
        return true;
    }
    if (message.page != this)
        return false;
    const WatchedMessage watched =
        WatchTaskMessage(message.message, message.wParam, message.lParam, message.text);
    // Each message reaches the watch first, including the ones the switch ignores, so LastPercent
    // and Progress already include it below.
    m_watch.Take(watched, m_clock.Spent());
    switch (message.message) {
        case WM_TASK_STATUS: {
            WizardPageWindow& ui = Controls();
            const std::string text = DisplayText(message.text);
            ui.SetText(IDC_PROCESS_STATUS, text);
            AppendTaskText(ui, IDC_LOG, message.text, true);
            return true;
        }
        case WM_TASK_LOG:
            AppendTaskText(Controls(), IDC_LOG, message.text, false);
            return true;
        case WM_TASK_PROGRESS: {
            const unsigned percentage = m_watch.LastPercent();
            // The bar is capped at 100 while the text keeps the watch's value: 103 gives a full
            // bar and "103%".
            Controls().SetProgress(IDC_PROGRESS,
                                   static_cast<int>(percentage > 100 ? 100 : percentage));
            Controls().SetText(IDC_PERCENT, std::to_string(percentage) + "%");
            ShowDetail();
            return true;
        }
        // Plan and wire messages only feed the watch.
        case WM_TASK_PLAN:
        case WM_TASK_WIRE:
            return true;
        case WM_TASK_STEP:
            ShowDetail();
            return true;
        case WM_UPGRADE_DONE:
            OnUpgradeDone(message);
            return true;
        // Locked until the end message: no Cancel, Back or Exit while the flash is burnt.
        case WM_BURN_BEGIN:
            EnableAllButtons(false);
            return true;
        default:
            return false;
    }
}
