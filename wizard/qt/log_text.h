// The Qt backend's logs: plain-text edits that take the pages' texts at their end and offer
// "Save Log..." in their context menu.
#pragma once

#include <QString>

class QMenu;
class QPlainTextEdit;

// Appends `text` at the end of the log without moving its view.
void AppendToLog(QPlainTextEdit* log, const QString& text);
// Scrolls the log down so that its last line is in view.
void ScrollLogToEnd(QPlainTextEdit* log);

// Gives the log a context menu with "Save Log..." under the standard entries.
void AddSaveLogMenu(QPlainTextEdit* log);
// The log's context menu, owned by the caller: the standard entries, then "Save Log...".
QMenu* CreateLogMenu(QPlainTextEdit* log);
// Asks for a file and writes the log into it as UTF-8 text, replacing it whole (a failure
// leaves an existing file as it was); a failure is shown in a message box.
void SaveLog(QPlainTextEdit* log);
