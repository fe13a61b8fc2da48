// The process page's pictures, alike on both toolkits: a run's messages without a task behind
// them, posted to the sheet as the worker posts them. A plan of one compressed transfer and the
// burn, each half done a moment after it began, so that the line under the bar has its rates and
// time left. `wait` lets the window handle what is posted for that many milliseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/message_channel.h"
#include "tasks/notify.h"
#include "tasks/task_plan.h"
#include "tasks/upgrade_context.h"

namespace picture_run {

inline void Post(unsigned message, const char* text, uintptr_t wParam = 0) {
    PostedMessage m;
    m.message = message;
    m.wParam = wParam;
    if (text != nullptr)
        m.text = text;
    PlatformPostToMainWindow(std::move(m));
}

// Up to the transfer at 42 %, a packet sent again in the log.
inline void ToTheTransfer(const std::function<void(int)>& wait) {
    TaskPlan plan;
    plan.steps = {{TaskStepKind::kAddress, -1, 0, 0},
                  {TaskStepKind::kTransfer, 1, 0, 786432},
                  {TaskStepKind::kBurn, -1, 0, 1572864}};
    GetContext()->plan = plan;
    Post(WM_TASK_PLAN, nullptr);
    Post(WM_TASK_STATUS, "Open Serial Port..");
    Post(WM_TASK_STATUS, "Sync to serial port..");
    Post(WM_TASK_STEP, nullptr, 0);
    Post(WM_TASK_STATUS, "Send Address..");
    Post(WM_TASK_STEP, nullptr, 1);
    Post(WM_TASK_STATUS, "Download Chunk:maincodeR1");
    Post(WM_TASK_WIRE, nullptr, 108733);
    Post(WM_TASK_PROGRESS, nullptr, 10);
    Post(WM_TASK_LOG, "\r\n->Warning: packet 12 sent again\r\n");
    wait(400);
    Post(WM_TASK_PROGRESS, nullptr, 42);
    wait(0);
}

// The transfer done, up to the burn at 75 %.
inline void ToTheBurn(const std::function<void(int)>& wait) {
    Post(WM_TASK_PROGRESS, nullptr, 100);
    Post(WM_TASK_STEP, nullptr, 2);
    Post(WM_TASK_PROGRESS, nullptr, 0);
    Post(WM_BURN_BEGIN, nullptr);
    Post(WM_TASK_STATUS, "Burn Flash, DO NOT power off!");
    Post(WM_TASK_PROGRESS, nullptr, 20);
    wait(400);
    Post(WM_TASK_PROGRESS, nullptr, 75);
    wait(0);
}

// The burn done, the reboot and the end of a run that succeeded (its result box follows).
inline void ToTheEnd() {
    Post(WM_TASK_PROGRESS, nullptr, 100);
    Post(WM_TASK_STATUS, "Reboot STB..");
    Post(WM_UPGRADE_DONE, nullptr, 0);
}

}  // namespace picture_run
