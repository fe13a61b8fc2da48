/*
 * Helpers for the Qt backend's plain-text logs. They append text at the end through a cursor of
 * their own, scroll to the last line, and add "Save Log..." under Qt's standard context entries.
 * Saving goes through the sheet found above the log.
 */
#include "wizard/qt/log_text.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "wizard/qt/qt_wizard.h"
#include "wizard/wizard_dialogs.h"

void AppendToLog(QPlainTextEdit* log, const QString& text) {
    // A separate cursor on the document, so the edit's own cursor and selection stay where the
    // user left them.
    QTextCursor end(log->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
}

void ScrollLogToEnd(QPlainTextEdit* log) {
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

QMenu* CreateLogMenu(QPlainTextEdit* log) {
    QMenu* menu = log->createStandardContextMenu();
    menu->addSeparator();
    QAction* save = menu->addAction(QStringLiteral("Save Log..."));
    QObject::connect(save, &QAction::triggered, log, [log] { SaveLog(log); });
    return menu;
}

void AddSaveLogMenu(QPlainTextEdit* log) {
    log->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(log, &QWidget::customContextMenuRequested, log, [log](const QPoint& at) {
        QMenu* menu = CreateLogMenu(log);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(log->viewport()->mapToGlobal(at));
    });
}

void SaveLog(QPlainTextEdit* log) {
    SaveLogText(QtSheetOf(log), log->toPlainText().toStdString());
}
