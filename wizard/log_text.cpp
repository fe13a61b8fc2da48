#include "wizard/log_text.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "tasks/port_words.h"
#include "tasks/upgrade_context.h"
#include "wizard/wizard_dialogs.h"

QString DisplayText(const std::string& text) {
    QString out = FromProgramText(text);
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

void AppendToLog(QPlainTextEdit* log, const QString& text) {
    QTextCursor end(log->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
}

void AppendOpenFailure(QPlainTextEdit* log) {
    const std::string text = DescribeOpenFailure(g_serial.port, g_serial.baud, g_serial.parity);
    if (!text.empty()) {
        AppendToLog(log, DisplayText(text) + QLatin1Char('\n'));
    }
}

void ScrollLogToEnd(QPlainTextEdit* log) {
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}
