/*
 * Helpers that fill and save the wizard's log pane. Text always goes in at the document's end
 * through its own cursor. Line batches first finish an unfinished last line, and open-failure
 * descriptions pass through DisplayText. A custom context menu, rebuilt on each request, adds a
 * Save Log entry to the standard one. Saving writes the log's text as UTF-8 with a final newline
 * and reports any failure in a message box.
 */
#include "wizard/log_text.h"

#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "platform/replace_file.h"
#include "tasks/front_end_text.h"
#include "tasks/port_words.h"
#include "tasks/upgrade_context.h"
#include "wizard/wizard_dialogs.h"

// A separate cursor is used so that the user's own cursor and selection are left untouched. No
// newline is added here.
void AppendToLog(QPlainTextEdit* log, const QString& text) {
    QTextCursor end(log->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
}

// An empty description adds nothing to the log.
void AppendOpenFailure(QPlainTextEdit* log) {
    const std::string text = DescribeOpenFailure(g_serial.port, g_serial.baud, g_serial.parity);
    if (!text.empty()) {
        AppendToLog(log, QString::fromStdString(DisplayText(text)) + QLatin1Char('\n'));
    }
}

// The whole batch goes in with one insert. If the log does not end in a newline, one is put first:
// "abc" plus ["x"] becomes "abc\nx\n".
void AppendLogLines(QPlainTextEdit* log, const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return;
    }
    QString text;
    for (const std::string& line : lines) {
        text += QString::fromStdString(DisplayText(line)) + QLatin1Char('\n');
    }
    const QString current = log->toPlainText();
    if (!current.isEmpty() && !current.endsWith(QLatin1Char('\n'))) {
        text.prepend(QLatin1Char('\n'));
    }
    AppendToLog(log, text);
}

void ScrollLogToEnd(QPlainTextEdit* log) {
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

// The menu is returned to the caller, who owns it.
QMenu* CreateLogMenu(QPlainTextEdit* log) {
    QMenu* menu = log->createStandardContextMenu();
    menu->addSeparator();
    QAction* save = menu->addAction(QStringLiteral("Save Log..."));
    QObject::connect(save, &QAction::triggered, log, [log] { SaveLog(log); });
    return menu;
}

void AddSaveLogMenu(QPlainTextEdit* log) {
    log->setContextMenuPolicy(Qt::CustomContextMenu);
    // A new menu is built on each request and deletes itself when it closes.
    QObject::connect(log, &QWidget::customContextMenuRequested, log, [log](const QPoint& at) {
        QMenu* menu = CreateLogMenu(log);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(log->viewport()->mapToGlobal(at));
    });
}

void SaveLog(QPlainTextEdit* log) {
    FileChoice choice;
    choice.save = true;
    choice.defaultSuffix = QStringLiteral("txt");
    choice.filters = {QStringLiteral("Text file (*.txt)"), QStringLiteral("All files (*)")};
    const QString path = ChooseFile(log->window(), choice);
    // An empty path means the dialog was cancelled, so nothing is written.
    if (path.isEmpty()) {
        return;
    }
    QString text = log->toPlainText();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) {
        text += QLatin1Char('\n');
    }
    const QByteArray bytes = text.toUtf8();
    std::string error;
    // The path is converted with the file system's encoding; on any result but kOk, the error text
    // is shown to the user.
    if (PlatformReplaceFile(QFile::encodeName(path).toStdString(), bytes.constData(),
                            static_cast<size_t>(bytes.size()), &error) != ReplaceFileResult::kOk) {
        ShowMessageBox(log->window(), QStringLiteral("Can not save the log to %1: %2")
                                          .arg(path, QString::fromStdString(error)));
    }
}
