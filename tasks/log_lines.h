// The tasks' texts made into the lines of a log, once for every log the program keeps (the
// wizard's pages, the command line's output, the run logs). Status texts and the program's own
// lines stand on lines of their own; the library's lines carry their breaks at their ends
// ("\r\n->Warning:download packet:36 Error! Retry."), and its progress marks ("." and "OK") have
// none, so they continue the line of the warning or retry they belong to:
// "->Warning:download packet:36 Error! Retry.....OK". The results are 8-bit texts as the tasks
// gave them, with "\n" for every line break; a run of breaks is one, and no line is blank. A
// carriage return alone within a text (a command line's end) is no break here: each front end
// shows it in its own way.
#pragma once

#include <string>
#include <string_view>

class LogLines {
  public:
    // `open`: the log so far ends in a line that a mark would continue (it holds text and no
    // break after it), as for a log control whose text is known but not how it came about.
    explicit LogLines(bool open = false) : m_open(open) {}

    // A status text, or a line of the program's own: ends an open line, then the text and a
    // break.
    std::string Line(std::string_view text);
    // A log text of the library or a task: a text without a break at either end (a mark)
    // continues an open line; one with a break at its start or end begins on a line of its own.
    // A break at its end ends the text's last line, else that line stays open.
    std::string Log(std::string_view text);
    // "\n" when a line is open (which this ends), else "".
    std::string End();
    // Whether the last line is open.
    bool IsOpen() const { return m_open; }

  private:
    bool m_open;
};

// Whether a log's text (with "\n" breaks) ends in an open line: it is not empty, and its last
// character is no break.
bool EndsInOpenLine(std::string_view text);
