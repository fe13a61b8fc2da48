// One run of a task as its posted messages tell it: the plan and where the run stands over it,
// the step reached, the handshake's phase, whether the flash burns, the status code that ended
// the task and what the technician is told then. The wizard's process page and the command line
// feed it each message they take, with the time it came, and show what it holds; the event
// stream writes what each message changed. Pure: no clock and no global of its own, so that a
// test can play any run at it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "library/link/upgrade.h"
#include "tasks/outcome_advice.h"
#include "tasks/plan_progress.h"
#include "tasks/task_plan.h"

enum class HandshakePhase {
    kNone,      // no handshake yet in this task
    kWaiting,   // the port is open and the handshake waits for the STB's answer
    kAnswered,  // the STB answered
};

// What a message changed; TaskWatch::Take returns an OR of these.
enum TaskWatchChange : unsigned {
    kWatchNothing = 0,
    kWatchHandshake = 1u << 0,  // the handshake began waiting, or the STB answered
    kWatchPlan = 1u << 1,       // the plan was published
    kWatchStep = 1u << 2,       // a plan step began (StepIndex)
    kWatchStatus = 1u << 3,     // a status text came (Status)
    kWatchPercent = 1u << 4,    // a percentage came
    kWatchBurn = 1u << 5,       // the burn began: nothing can be cancelled until the end
    kWatchEnded = 1u << 6,      // the task's final message came (Result)
};

// One posted message (tasks/notify.h) with what the context holds when it comes.
struct WatchedMessage {
    unsigned message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::string_view text;
    // WM_TASK_PLAN: the plan the task published, and the payload bytes a second its line is
    // expected to carry (ExpectedLineRate).
    const TaskPlan* plan = nullptr;
    double lineRate = 0;
    // WM_UPGRADE_DONE, WM_CONNECT_DONE: the status code that ended the task.
    int result = -1;
};

// What the event stream carries of a run, and so what a reader of the stream can know of it:
// the watch's own view, and the station's reading of the lines the stream wrote.
struct TaskWatchView {
    HandshakePhase handshake = HandshakePhase::kNone;
    int step = -1;  // the plan step that runs; -1 before the first
    TaskStepKind stepKind = TaskStepKind::kAddress;
    bool burnReached = false;  // the step reached is the burn, or one after it
    int stepPercent = 0;       // the running step's percentage, 0..100
    double fraction = 0;       // the share of the plan done, 0..1
    int result = -1;           // the status code that ended the task; -1 while it runs
};

class TaskWatch {
  public:
    // A new task starts: everything of the last one is forgotten.
    void Begin() { *this = TaskWatch(); }
    // Takes one message that came at `nowMs`; returns what it changed (TaskWatchChange).
    unsigned Take(const WatchedMessage& message, uint64_t nowMs);
    // What became of the STB (AdviseOnOutcome) for the plan of `operation` (the context's, also
    // when no plan came), the step reached and `result`; `cancelled` as the front end counts a
    // cancel. Kept for Advice().
    const OutcomeAdvice& Advise(TaskOperation operation, int result, bool cancelled,
                                const ChunkTable& table);

    const PlanProgress& Progress() const { return m_progress; }
    HandshakePhase Handshake() const { return m_handshake; }
    // The index the last WM_TASK_STEP named (also one beyond the plan, which the progress
    // ignores); meaningful once a step began.
    size_t StepIndex() const { return m_stepIndex; }
    bool StepBegun() const { return m_stepBegun; }
    // The upgrade or dump opens the line and repeats the handshake between its plan and its
    // first step, posting the connect's texts once more while the STB already answers.
    bool Rehandshaking() const { return m_planned && !m_stepBegun; }
    // The burn began (WM_BURN_BEGIN); it stays so after the task's end.
    bool Burning() const { return m_burning; }
    // The last status text since the plan, and the percentage that came after it (0..100; 0
    // until one came).
    const std::string& Status() const { return m_status; }
    int StatusPercent() const { return m_statusPercent; }
    // The last percentage as it came.
    unsigned LastPercent() const { return m_lastPercent; }
    bool Ended() const { return m_ended; }
    // The final message's lParam: the cancel flag was set.
    bool CancelFlag() const { return m_cancelFlag; }
    // The status code that ended the task; -1 while none came.
    int Result() const { return m_result; }
    const OutcomeAdvice& Advice() const { return m_advice; }
    TaskWatchView View() const;

  private:
    PlanProgress m_progress;
    HandshakePhase m_handshake = HandshakePhase::kNone;
    size_t m_stepIndex = 0;
    bool m_stepBegun = false;
    bool m_planned = false;
    bool m_burning = false;
    std::string m_status;
    int m_statusPercent = 0;
    unsigned m_lastPercent = 0;
    bool m_ended = false;
    bool m_cancelFlag = false;
    int m_result = -1;
    OutcomeAdvice m_advice;
};
