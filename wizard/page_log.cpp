#include "wizard/page_log.h"

#include "tasks/front_end_text.h"
#include "tasks/port_words.h"
#include "tasks/upgrade_context.h"

void AppendOpenFailure(WizardPageWindow& page, int id) {
    std::string text = DescribeOpenFailure(g_serial.port, g_serial.baud, g_serial.parity);
    if (text.empty())
        text = DescribeLineFault(g_serial.port);
    if (!text.empty())
        page.LogAppend(id, DisplayText(text) + "\n");
}

void AppendLogLines(WizardPageWindow& page, int id, const std::vector<std::string>& lines) {
    if (lines.empty())
        return;
    std::string text;
    for (const std::string& line : lines)
        text += DisplayText(line) + "\n";
    const std::string current = page.GetText(id);
    if (!current.empty() && current.back() != '\n')
        text.insert(text.begin(), '\n');
    page.LogAppend(id, text);
}
