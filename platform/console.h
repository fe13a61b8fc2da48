// The console of a command-line program: whether its output goes to a terminal and how wide
// that is, writing UTF-8 text to it, redrawing a progress line in place, and the user's cancel
// (an interrupt from the keyboard, a request to end, the terminal or window going away) turned
// into calls on a thread that is not the program's. The POSIX backend (platform/posix/) and the
// Win32 backend (platform/win32/) say in their sources what their system offers for each.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class ConsoleStream { kOut, kErr };

// Sets the console up for the program's run and puts it back as it was when the scope ends.
// Create one on the main thread before anything is written. Bytes written to a pipe or a file
// are then the same on every system (no line-end translation); a terminal shows UTF-8 text.
class ConsoleScope {
  public:
    ConsoleScope();
    ~ConsoleScope();
    ConsoleScope(const ConsoleScope&) = delete;
    ConsoleScope& operator=(const ConsoleScope&) = delete;

  private:
    unsigned m_outputCodePage = 0;  // what to restore; 0 when nothing was changed
};

// True when the stream is a terminal (a console window on Windows).
bool ConsoleIsTerminal(ConsoleStream stream);
// The width in columns of the terminal behind the stream, or 0 when it is not known.
int ConsoleColumns(ConsoleStream stream);
// Writes `text` (UTF-8) and flushes the stream. A pipe receives exactly these bytes; a file
// receives them with the line ends of a text file (PlatformTextFileLines).
void ConsoleWrite(ConsoleStream stream, std::string_view text);

// What to write to standard error, a terminal, so that `line` (UTF-8, no line break, narrower
// than the terminal) takes the place of the progress line `shown` that is on the terminal now
// (empty when none is). An empty `line` clears the line and leaves the cursor at its start.
std::string ConsoleProgressRedraw(std::string_view line, std::string_view shown);

// What to write to standard output, a terminal, so that `lines` (UTF-8, each narrower than the
// terminal, no line breaks) take the place of the `shown` lines drawn there before, with the
// cursor left at the start of the line below them. Empty when this console cannot move its
// cursor back up (a Windows console without virtual-terminal sequences): the caller then writes
// plain lines instead.
std::string ConsoleBlockRedraw(const std::vector<std::string>& lines, size_t shown);

// Reads one line of standard input into *line, without its line end, straight from the system
// (no stream buffer that the program's exit would touch), so that a thread of its own may block
// in it for as long as the program runs. False at the end of the input or on an error.
bool ConsoleReadInputLine(std::string* line);

// The user's usual ways of cancelling a run, as the help's list of exit statuses names them in
// a few words ("SIGINT or SIGTERM").
const char* ConsoleCancelWords();

// Where the command line's full manual is, as its help names it: a manual page (Linux) or the
// text file beside the program (Windows, which has no man).
const char* ConsoleManualName();

// Turns the user's cancel into calls of `onCancel(name)`, where `name` says in a word or two what
// came ("SIGINT", "Ctrl-C", ...). The calls come on a thread of their own, one at a time, never
// after Stop has returned; nothing but the watch sees the cancel. Start must run on the main
// thread before any other thread exists. A closed output pipe ends no run. Where the system ends
// the program once the call returns (a console window being closed), the call's thread waits
// instead, so that the program can end its run as it does after any cancel.
class ConsoleCancelWatch {
  public:
    ConsoleCancelWatch();
    ~ConsoleCancelWatch();
    ConsoleCancelWatch(const ConsoleCancelWatch&) = delete;
    ConsoleCancelWatch& operator=(const ConsoleCancelWatch&) = delete;

    // False when the cancel cannot be taken over (nothing is started then).
    bool Start(std::function<void(const char* name)> onCancel);
    // Stops the calls. What the system was told stays as it is (POSIX: the signals stay blocked).
    void Stop();

    struct State;

  private:
    std::unique_ptr<State> m_state;
};
