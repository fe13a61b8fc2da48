// Showing the tasks' texts: 8-bit texts with "\r\n" line breaks, in plain-text widgets.
#pragma once

#include <QString>
#include <string>
#include <vector>

class QMenu;
class QPlainTextEdit;

// Appends `text` at the end of the log without moving its view.
void AppendToLog(QPlainTextEdit* log, const QString& text);
// When the last open of the configured port failed, appends a line that names the case and
// what to do (the command line's words); nothing otherwise.
void AppendOpenFailure(QPlainTextEdit* log);
// Appends each of `lines` (the program's 8-bit texts) as a line of its own, starting on a new
// line.
void AppendLogLines(QPlainTextEdit* log, const std::vector<std::string>& lines);
// Scrolls the log down so that its last line is in view.
void ScrollLogToEnd(QPlainTextEdit* log);

// Gives the log a context menu with "Save Log..." under the standard entries.
void AddSaveLogMenu(QPlainTextEdit* log);
// The log's context menu, owned by the caller: the standard entries, then "Save Log...".
QMenu* CreateLogMenu(QPlainTextEdit* log);
// Asks for a file and writes the log into it as UTF-8 text, replacing it whole (a failure
// leaves an existing file as it was); a failure is shown in a message box.
void SaveLog(QPlainTextEdit* log);
