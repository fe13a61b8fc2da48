/*
 * Writes into a page's log: advice and port-failure lines each start a fresh line, task texts go
 * through LogLines, and each append scrolls to the end. It also keeps the wizard's single run log,
 * made on first use.
 */
#include "wizard/page_log.h"

#include "tasks/front_end_text.h"
#include "tasks/log_lines.h"
#include "tasks/port_words.h"
#include "tasks/upgrade_context.h"

// The line fault is asked only when there is no open failure, so at most one line is added.
void AppendOpenFailure(WizardPageWindow& page, int id) {
    std::string text = DescribeOpenFailure(g_serial.port, g_serial.baud, g_serial.parity);
    if (text.empty())
        text = DescribeLineFault(g_serial.port);
    if (!text.empty())
        AppendLogLines(page, id, {text});
}

void AppendLogLines(WizardPageWindow& page, int id, const std::vector<std::string>& lines) {
    if (lines.empty())
        return;
    std::string text;
    for (const std::string& line : lines)
        text += DisplayText(line) + "\n";
    const std::string current = page.GetText(id);
    // A last line without a line break gets one first.
    if (!current.empty() && current.back() != '\n')
        text.insert(text.begin(), '\n');
    page.LogAppend(id, text);
    page.LogScrollToEnd(id);
}

void AppendTaskText(WizardPageWindow& page, int id, std::string_view text, bool status) {
    LogLines lines(EndsInOpenLine(page.GetText(id)));
    const std::string joined = status ? lines.Line(text) : lines.Log(text);
    if (joined.empty())
        return;
    page.LogAppend(id, DisplayText(joined));
    page.LogScrollToEnd(id);
}

RunLog& WizardRunLog() {
    static RunLog log;
    return log;
}

void BeginWizardRunLog() {
    // A folder that cannot be written leaves the run without a file; the header and footer are
    // still kept for a saved log.
    WizardRunLog().Begin(RunLogFolder(), RunLogKeep(), "upgrade");
}
