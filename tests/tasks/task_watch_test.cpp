// The watch over one task: what each posted message changes, and what it holds when the task
// ends, whatever the front end that feeds it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tasks/notify.h"
#include "tasks/task_watch.h"

namespace {

using K = TaskStepKind;

TaskPlan Plan() {
    TaskPlan plan;
    plan.steps = {{K::kAddress, -1, 0, 0},
                  {K::kTransfer, 0, 0, 0x10000},
                  {K::kBurn, -1, 0, 0x10000},
                  {K::kVerify, -1, 0, 0x10000}};
    return plan;
}

struct Sent {
    unsigned message;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    const char* text = "";
};

// Plays `messages` at a new watch, 50 ms apart; the final message carries `result`.
TaskWatch Played(const std::vector<Sent>& messages, int result,
                 std::vector<unsigned>* changes = nullptr) {
    static const TaskPlan plan = Plan();
    TaskWatch watch;
    watch.Begin();
    uint64_t nowMs = 0;
    for (const Sent& sent : messages) {
        WatchedMessage message{sent.message, sent.wParam, sent.lParam, sent.text};
        message.plan = &plan;
        message.lineRate = 11000;
        message.result = result;
        const unsigned changed = watch.Take(message, nowMs += 50);
        if (changes != nullptr) {
            changes->push_back(changed);
        }
    }
    return watch;
}

TEST(TaskWatch, EachMessageChangesItsPart) {
    std::vector<unsigned> changes;
    const TaskWatch watch = Played({{WM_TASK_PLAN},
                                    {WM_TASK_HANDSHAKE, 0},
                                    {WM_TASK_STATUS, 0, 0, "Please power on your STB.\r\n"},
                                    {WM_TASK_HANDSHAKE, 1},
                                    {WM_TASK_STEP, 1},
                                    {WM_TASK_WIRE, 50000},
                                    {WM_TASK_PROGRESS, 40},
                                    {WM_BURN_BEGIN},
                                    {WM_TASK_LOG, 0, 0, "x\r\n"},
                                    {WM_UPGRADE_DONE, 1, 0}},
                                   UPG_ERR_TIMEOUT, &changes);
    const std::vector<unsigned> expected = {
        kWatchPlan,    kWatchHandshake, kWatchStatus, kWatchHandshake, kWatchStep,
        kWatchNothing, kWatchPercent,   kWatchBurn,   kWatchNothing,   kWatchEnded};
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(watch.Handshake(), HandshakePhase::kAnswered);
    EXPECT_EQ(watch.Progress().Current(), 1);
    EXPECT_EQ(watch.Progress().Records()[1].wireBytes, 50000u);
    EXPECT_EQ(watch.Status(), "Please power on your STB.\r\n");
    EXPECT_TRUE(watch.Ended());
    EXPECT_EQ(watch.Result(), UPG_ERR_TIMEOUT);
}

// The upgrade repeats the connect's handshake between its plan and its first step; a connect
// has no plan and never repeats it.
TEST(TaskWatch, TheHandshakeIsRepeatedBetweenThePlanAndTheFirstStep) {
    EXPECT_FALSE(Played({}, 0).Rehandshaking());
    EXPECT_FALSE(Played({{WM_TASK_HANDSHAKE, 0}, {WM_TASK_STATUS, 0, 0, "s"}}, 0).Rehandshaking());
    EXPECT_TRUE(Played({{WM_TASK_PLAN}, {WM_TASK_HANDSHAKE, 1}}, 0).Rehandshaking());
    EXPECT_FALSE(Played({{WM_TASK_PLAN}, {WM_TASK_STEP, 0}}, 0).Rehandshaking());
    // An index beyond the plan still ends the handshake, and the progress ignores it.
    const TaskWatch beyond = Played({{WM_TASK_PLAN}, {WM_TASK_STEP, 9}}, 0);
    EXPECT_FALSE(beyond.Rehandshaking());
    EXPECT_EQ(beyond.StepIndex(), 9u);
    EXPECT_EQ(beyond.Progress().Current(), -1);
}

// The progress line's own percentage starts again with each status text and with the plan; the
// percentage as it came is kept for the wizard's figure.
TEST(TaskWatch, ThePercentageAfterTheStatus) {
    struct Case {
        const char* name;
        std::vector<Sent> messages;
        int statusPercent;
        unsigned lastPercent;
    } cases[] = {
        {"none yet", {{WM_TASK_STATUS, 0, 0, "a"}}, 0, 0},
        {"after the status", {{WM_TASK_STATUS, 0, 0, "a"}, {WM_TASK_PROGRESS, 35}}, 35, 35},
        {"a new status", {{WM_TASK_PROGRESS, 35}, {WM_TASK_STATUS, 0, 0, "b"}}, 0, 35},
        {"the plan", {{WM_TASK_STATUS, 0, 0, "a"}, {WM_TASK_PROGRESS, 35}, {WM_TASK_PLAN}}, 0, 35},
        {"beyond the whole", {{WM_TASK_PROGRESS, 250}}, 100, 250},
    };
    for (const Case& c : cases) {
        const TaskWatch watch = Played(c.messages, 0);
        EXPECT_EQ(watch.StatusPercent(), c.statusPercent) << c.name;
        EXPECT_EQ(watch.LastPercent(), c.lastPercent) << c.name;
    }
    EXPECT_TRUE(Played({{WM_TASK_STATUS, 0, 0, "a"}, {WM_TASK_PLAN}}, 0).Status().empty());
}

// What the end holds: the burn once begun, the cancel flag, the result and the advice that
// follows from the step reached.
TEST(TaskWatch, TheEndOfARun) {
    const std::vector<Sent> toTransfer = {{WM_TASK_PLAN}, {WM_TASK_STEP, 0}, {WM_TASK_STEP, 1}};
    std::vector<Sent> toBurn = toTransfer;
    toBurn.insert(toBurn.end(), {{WM_TASK_STEP, 2}, {WM_BURN_BEGIN}, {WM_TASK_PROGRESS, 50}});
    struct Case {
        const char* name;
        std::vector<Sent> messages;
        uintptr_t failed;
        intptr_t cancelFlag;
        int result;
        bool burning;
        OutcomeCase advice;
    } cases[] = {
        {"cancelled in the transfer", toTransfer, 1, 1, UPG_ERR_CANCELLED, false,
         OutcomeCase::kCancelled},
        {"failed in the transfer", toTransfer, 1, 0, UPG_ERR_TIMEOUT, false,
         OutcomeCase::kFailedBeforeBurn},
        {"failed in the burn", toBurn, 1, 0, UPG_ERR_BURN, true, OutcomeCase::kBurnFailed},
        // A cancel flag that came once the burn had begun changes nothing.
        {"flag set during the burn", toBurn, 1, 1, UPG_ERR_BURN, true, OutcomeCase::kBurnFailed},
        {"burnt", toBurn, 0, 0, 0, true, OutcomeCase::kNone},
    };
    const ChunkTable table{};
    for (const Case& c : cases) {
        std::vector<Sent> messages = c.messages;
        messages.push_back({WM_UPGRADE_DONE, c.failed, c.cancelFlag});
        TaskWatch watch = Played(messages, c.result);
        EXPECT_TRUE(watch.Ended()) << c.name;
        EXPECT_EQ(watch.Burning(), c.burning) << c.name;
        EXPECT_EQ(watch.CancelFlag(), c.cancelFlag != 0) << c.name;
        EXPECT_EQ(watch.Result(), c.result) << c.name;
        EXPECT_EQ(
            watch.Advise(TaskOperation::kUpgrade, watch.Result(), watch.CancelFlag(), table).kind,
            c.advice)
            << c.name;
        EXPECT_EQ(watch.Advice().kind, c.advice) << c.name;
        EXPECT_EQ(watch.View().burnReached, c.burning) << c.name;
        watch.Begin();
        EXPECT_FALSE(watch.Burning()) << c.name;
        EXPECT_EQ(watch.Result(), -1) << c.name;
        EXPECT_EQ(watch.Advice().kind, OutcomeCase::kNone) << c.name;
    }
    // A run that succeeded counts every step that began as done.
    std::vector<Sent> whole = toBurn;
    whole.insert(whole.end(), {{WM_TASK_STEP, 3}, {WM_TASK_PROGRESS, 10}, {WM_UPGRADE_DONE, 0, 0}});
    EXPECT_DOUBLE_EQ(Played(whole, 0).View().fraction, 1.0);
}

}  // namespace
