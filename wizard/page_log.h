// The pages' logs: the tasks' texts as lines (the library's marks on the line of their warning
// or retry), the tasks' advice and the port's open failure appended in the log's words, and the
// run's log kept in the folder of run logs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tasks/run_log.h"
#include "wizard/wizard_framework.h"

// When the last open of the configured port failed, or its line failed while open (an adapter
// pulled out or stuck, a counterfeit chip), appends a line to log `id` that names the case and
// what to do (the command line's words); nothing otherwise.
void AppendOpenFailure(WizardPageWindow& page, int id);
// Appends each of `lines` (the program's 8-bit texts) to log `id` as a line of its own, starting
// on a new line.
void AppendLogLines(WizardPageWindow& page, int id, const std::vector<std::string>& lines);
// Appends a task's status text (`status`: a line of its own) or log text (tasks/log_lines.h) to
// log `id`, and brings its newest line into view.
void AppendTaskText(WizardPageWindow& page, int id, std::string_view text, bool status);

// The wizard's run log: begun as Connect starts a run, written by the sheet as the tasks'
// texts arrive, ended with the result; its header and footer frame a saved log.
RunLog& WizardRunLog();
// Begins the run log of a new run (the settings' folder and count).
void BeginWizardRunLog();
