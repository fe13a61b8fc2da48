// The pages' logs: the tasks' advice and the port's open failure appended in the log's words.
#pragma once

#include <string>
#include <vector>

#include "wizard/wizard_framework.h"

// When the last open of the configured port failed, or its line failed while open (an adapter
// pulled out or stuck, a counterfeit chip), appends a line to log `id` that names the case and
// what to do (the command line's words); nothing otherwise.
void AppendOpenFailure(WizardPageWindow& page, int id);
// Appends each of `lines` (the program's 8-bit texts) to log `id` as a line of its own, starting
// on a new line.
void AppendLogLines(WizardPageWindow& page, int id, const std::vector<std::string>& lines);
