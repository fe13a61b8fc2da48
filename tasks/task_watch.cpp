/*
 * Folds each posted task message into the watch's state and reports what changed as
 * TaskWatchChange bits. A plan message restarts the progress over the new plan and clears the
 * status, and step, wire and percent messages advance that progress. A final message records the
 * result and the cancel flag, which View and Advise read back.
 */
#include "tasks/task_watch.h"

#include "tasks/notify.h"

unsigned TaskWatch::Take(const WatchedMessage& message, uint64_t nowMs) {
    switch (message.message) {
        case WM_TASK_HANDSHAKE:
            m_handshake =
                message.wParam == 0 ? HandshakePhase::kWaiting : HandshakePhase::kAnswered;
            return kWatchHandshake;
        case WM_TASK_PLAN:
            // A plan message without a plan starts the progress over an empty plan.
            m_progress = PlanProgress(message.plan != nullptr ? *message.plan : TaskPlan(), nowMs,
                                      message.lineRate);
            m_planned = true;
            m_status.clear();
            m_statusPercent = 0;
            return kWatchPlan;
        case WM_TASK_STEP:
            m_stepIndex = message.wParam;
            m_stepBegun = true;
            m_progress.Step(message.wParam, nowMs);
            return kWatchStep;
        case WM_TASK_WIRE:
            m_progress.WireBytes(message.wParam);
            return kWatchNothing;
        case WM_TASK_STATUS:
            m_status.assign(message.text);
            m_statusPercent = 0;
            return kWatchStatus;
        case WM_TASK_PROGRESS: {
            const int percent = static_cast<int>(message.wParam);
            // The raw percentage is kept as it came, while the status percentage is clamped: 130
            // gives 100, and -5 gives 0.
            m_lastPercent = static_cast<unsigned>(message.wParam);
            m_statusPercent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
            m_progress.Percent(percent, nowMs);
            return kWatchPercent;
        }
        case WM_BURN_BEGIN:
            m_burning = true;
            return kWatchBurn;
        case WM_UPGRADE_DONE:
        case WM_CONNECT_DONE:
            m_ended = true;
            m_result = message.result;
            // Only WM_UPGRADE_DONE carries the cancel flag, so a connect's end always clears it.
            m_cancelFlag = message.message == WM_UPGRADE_DONE && message.lParam != 0;
            m_progress.Finish(nowMs, message.result == 0);
            return kWatchEnded;
        default:
            return kWatchNothing;
    }
}

const OutcomeAdvice& TaskWatch::Advise(TaskOperation operation, int result, bool cancelled,
                                       const ChunkTable& table) {
    TaskPlan plan = m_progress.Plan();
    plan.operation = operation;  // a task that never started published no plan
    m_advice = AdviseOnOutcome(plan, m_progress.Current(), result, cancelled, table);
    return m_advice;
}

TaskWatchView TaskWatch::View() const {
    TaskWatchView view;
    view.handshake = m_handshake;
    view.step = m_progress.Current();
    const std::vector<TaskStep>& steps = m_progress.Plan().steps;
    // Before the first step (-1), the kind, percentage and burn flag keep their defaults.
    if (view.step >= 0) {
        const size_t at = static_cast<size_t>(view.step);
        view.stepKind = steps[at].kind;
        view.stepPercent = m_progress.Records()[at].percent;
        // The flag turns true when any step from the first to the current one is a burn, so it
        // holds through a verify after it.
        for (size_t i = 0; i <= at; ++i) {
            view.burnReached = view.burnReached || steps[i].kind == TaskStepKind::kBurn;
        }
    }
    view.fraction = m_progress.Fraction();
    view.result = m_ended ? m_result : -1;
    return view;
}
