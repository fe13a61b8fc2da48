// Page 0: the serial settings, the Connect button (captioned "Cancel" while the connect task
// runs) and the task's step texts and log. The page never moves the wizard on itself: the sheet
// does when the task reports success.
#pragma once

#include <string>
#include <vector>

#include "tasks/outcome_advice.h"
#include "tasks/port_list.h"
#include "wizard/wizard_framework.h"

class CPageConnect : public CWizardPage {
  public:
    CPageConnect();

    void OnCreate() override;
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    int OnWizardNext() override;
    void OnCancel() override;
    bool PreTranslateMessage(WizardMessage& message) override;
    void OnControl(int id, ControlEvent event, int row, int x, int y) override;
    // After a connect that ended with status `result`: the status line shows the code's text
    // instead of the last step; for a failure the log and a box with the error icon say why and
    // what to do (AdviseOnConnect).
    void ExplainFailure(int result);
    // Back from a run that the user cancelled on the process page: the log shows the advice
    // (that the run was cancelled, what became of the STB, what to do next) and how to start
    // again.
    void NoteCancelledRun(const OutcomeAdvice& advice);

  private:
    void FillPortList();
    void ShowDevice(int index);
    // The COM number of the chosen row; a device without one gets one first. 0: no choice.
    int ChosenPort();

    // A row of the port list as the page filled it; a device without a COM number keeps its
    // stable path until it gets one.
    struct PortRow {
        ComboRow row;
        std::string path;
    };

    std::vector<PortChoice> m_devices;  // the devices that existed when the page was made
    std::vector<PortRow> m_rows;        // the port list's rows, the separator's included
    std::string m_strLog;               // the log's text while the page is not showing
};

// Parity list index <-> parity code: None 0, Even 2, Odd 1, Mark 3, Space 4. -1 for no match.
int ParityCodeOfIndex(int index);
int ParityIndexOfCode(int code);
