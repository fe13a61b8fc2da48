/*
 * Answers each front-end question from GetContext()->taskState alone; only RequestCancel writes
 * anything, setting g_cancelRequested while a connect or upgrade task runs.
 */
#include "tasks/front_end_rules.h"

#include "tasks/upgrade_context.h"

CancelAnswer RequestCancel() {
    const int state = GetContext()->taskState;
    if (state == TASK_BURNING)
        return CancelAnswer::kBurning;
    if (state != TASK_CONNECTING && state != TASK_UPGRADING)
        return CancelAnswer::kNoTask;
    g_cancelRequested = 1;
    return CancelAnswer::kCancelling;
}

bool FlashBurning() {
    return GetContext()->taskState == TASK_BURNING;
}

bool ConnectRunning() {
    return GetContext()->taskState == TASK_CONNECTING;
}

bool MayCloseNow() {
    return !FlashBurning();
}
