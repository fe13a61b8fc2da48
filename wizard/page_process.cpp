#include "wizard/page_process.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStringList>

#include <algorithm>

#include "platform/edition.h"
#include "tasks/front_end_rules.h"
#include "tasks/front_end_text.h"
#include "tasks/notify.h"
#include "tasks/upgrade_context.h"
#include "ui_page_process.h"
#include "ui_page_process_200.h"
#include "wizard/artwork.h"
#include "wizard/log_text.h"
#include "wizard/wizard_dialogs.h"

namespace {

// The advice as one paragraph, for the result box.
QString AdviceParagraph(const OutcomeAdvice& advice) {
    QStringList sentences;
    for (const std::string& line : advice.lines)
        sentences.push_back(QString::fromStdString(ProgramTextToUtf8(line)));
    return sentences.join(QLatin1Char(' '));
}

}  // namespace

CPageProcess::CPageProcess() {
    InitWizardResources();
    // Both editions' forms have the same controls, in other places.
    auto take = [this](auto& form) {
        form.setupUi(this);
        m_status = form.status;
        m_progress = form.progress;
        m_percent = form.percent;
        m_log = form.log;
    };
    if constexpr (kEdition200) {
        Ui::PageProcess200 form;
        take(form);
    } else {
        Ui::PageProcess form;
        take(form);
    }
    // The controls stand where the layout puts them; the page keeps the layout's size.
    setFixedSize(size());
    m_status->setTextFormat(Qt::PlainText);
    AddSaveLogMenu(m_log);
    PlaceDetail();
}

// Two lines under the bar; the log gives up the room it needs and keeps its bottom edge.
void CPageProcess::PlaceDetail() {
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("detail"));
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const int lineHeight = m_status->height();
    const int top = m_progress->geometry().bottom() + 1 + 3;
    m_detail->setGeometry(m_status->x(), top, m_status->width(), 2 * lineHeight + 2);
    const QRect log = m_log->geometry();
    const int logTop = std::max(log.top(), m_detail->geometry().bottom() + 1 + 4);
    m_log->setGeometry(log.left(), logTop, log.width(), log.bottom() + 1 - logTop);
}

void CPageProcess::ShowDetail() {
    m_detail->setText(QString::fromStdString(FormatPlanProgress(m_plan)));
}

CPageProcess::~CPageProcess() = default;

void CPageProcess::EnableAllButtons(bool enable) {
    GetSheet()->EnableButton(ID_WIZBACK, enable);
    GetSheet()->EnableButton(ID_WIZNEXT, enable);
    GetSheet()->EnableButton(IDCANCEL, enable);
}

bool CPageProcess::OnSetActive() {
    CWizardSheet* sheet = GetSheet();
    m_finished = false;
    m_status->setText(QString());
    m_detail->setText(QString());
    m_plan = PlanProgress();
    m_log->setPlainText(QString());
    sheet->EnableButton(ID_WIZBACK, false);
    sheet->EnableButton(ID_WIZNEXT, true);
    sheet->EnableButton(IDCANCEL, true);
    sheet->SetButtonText(ID_WIZBACK, QStringLiteral("< Back"));
    sheet->SetButtonText(ID_WIZNEXT, QStringLiteral("Cancel"));
    sheet->SetButtonText(IDCANCEL, QStringLiteral("Exit"));
    m_progress->setValue(0);
    m_percent->setText(QStringLiteral("0%"));
    return true;
}

int CPageProcess::OnWizardNext() {
    // "Cancel" while the task runs (refused during the burn, when the button is locked anyway);
    // "Finish" once the run has ended.
    if (m_finished || RequestCancel() == CancelAnswer::kNoTask)
        GetSheet()->PostMessage(WizardMessage{nullptr, WM_CLOSE, 0, 0, {}});
    return -1;
}

int CPageProcess::OnWizardBack() {
    GetSheet()->SetActivePage(0);
    return -1;
}

void CPageProcess::OnUpgradeDone(const WizardMessage& message) {
    m_plan.Finish(m_clock.Spent(), message.wParam == 0);
    m_detail->setText(m_plan.HasBytes()
                          ? QString::fromStdString("Took " + FormatPlanSummary(m_plan.Summary()))
                          : QString());
    const CUpgradeContext* context = GetContext();
    TaskPlan plan = m_plan.Plan();
    plan.operation = context->operation;  // also when no plan came
    m_advice = AdviseOnOutcome(plan, m_plan.Current(), context->taskResult, message.lParam != 0,
                               g_chunkTable);
    if (message.lParam != 0) {
        // A cancelled run goes straight back to the connect page, which shows the advice.
        GetSheet()->SetActivePage(0);
        return;
    }
    m_finished = true;
    if (message.wParam != 0) {
        // The port may have gone, or been taken, since the connect.
        AppendOpenFailure(m_log);
    }
    if (!m_advice.lines.empty()) {
        AppendLogLines(m_log, m_advice.lines);
        if constexpr (kEdition201)
            ScrollLogToEnd(m_log);
    }
    EnableAllButtons(true);
    GetSheet()->SetButtonText(ID_WIZBACK, QStringLiteral("Restart"));
    GetSheet()->SetButtonText(ID_WIZNEXT, QStringLiteral("Finish"));
    GetSheet()->SetButtonText(IDCANCEL, QStringLiteral("Exit"));
    QString text = QString::fromStdString(ResultText(context->operation, context->taskResult != 0));
    if (!m_advice.lines.empty())
        text += QStringLiteral("\n\n") + AdviceParagraph(m_advice);
    ShowMessageBox(window(), text);
}

bool CPageProcess::PreTranslateMessage(WizardMessage& message) {
    if (PostCloseOnEscape(message)) {
        return true;
    }
    if (message.page != this)
        return false;
    switch (message.message) {
        case WM_TASK_STATUS: {
            const QString text = QString::fromStdString(DisplayText(message.text));
            m_status->setText(text);
            // Every status text after the first starts on a new line.
            AppendToLog(m_log, m_log->document()->isEmpty() ? text : QLatin1Char('\n') + text);
            return true;
        }
        case WM_TASK_LOG:
            AppendToLog(m_log, QString::fromStdString(DisplayText(message.text)));
            if constexpr (kEdition201)
                ScrollLogToEnd(m_log);
            return true;
        case WM_TASK_PROGRESS: {
            const unsigned percentage = static_cast<unsigned>(message.wParam);
            m_progress->setValue(static_cast<int>(percentage > 100 ? 100 : percentage));
            m_percent->setText(QStringLiteral("%1%").arg(percentage));
            m_plan.Percent(static_cast<int>(percentage > 100 ? 100 : percentage), m_clock.Spent());
            ShowDetail();
            return true;
        }
        case WM_TASK_PLAN:
            m_plan = PlanProgress(GetContext()->plan, m_clock.Spent(),
                                  ExpectedLineRate(g_serial.baud, g_serial.parity));
            return true;
        case WM_TASK_STEP:
            m_plan.Step(message.wParam, m_clock.Spent());
            ShowDetail();
            return true;
        case WM_TASK_WIRE:
            m_plan.WireBytes(message.wParam);
            return true;
        case WM_UPGRADE_DONE:
            OnUpgradeDone(message);
            return true;
        case WM_BURN_BEGIN:
            EnableAllButtons(false);
            return true;
        default:
            return false;
    }
}
