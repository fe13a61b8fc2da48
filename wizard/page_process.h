// Page 2: the running task's step, its progress and log, Cancel while the data go out, every
// button locked while the flash is burnt, and at the end the result box and "Restart",
// "Finish" and "Exit".
#pragma once

#include "platform/clock.h"
#include "tasks/outcome_advice.h"
#include "tasks/task_watch.h"
#include "wizard/wizard_framework.h"

class CPageProcess : public CWizardPage {
  public:
    CPageProcess();

    void OnCreate() override;
    bool OnSetActive() override;
    int OnWizardNext() override;
    int OnWizardBack() override;
    bool PreTranslateMessage(WizardMessage& message) override;

    // True once the run has ended (its result shown) and until the page is shown again.
    bool Finished() const { return m_watch.Ended() && !m_watch.CancelFlag(); }
    // What became of the STB after the last run and what to do next; none after a success.
    const OutcomeAdvice& Advice() const { return m_watch.Advice(); }

  private:
    void OnUpgradeDone(const WizardMessage& message);
    void EnableAllButtons(bool enable);
    // Under the bar: the bytes moved of the plan's, the rates and the time left while the task
    // runs; what it moved and how long it took once it has ended.
    void PlaceDetail();
    void ShowDetail();

    TaskWatch m_watch;                           // the run as the task's messages tell it
    const PlatformDeadline m_clock{UINT32_MAX};  // the progress times: Spent()
};
