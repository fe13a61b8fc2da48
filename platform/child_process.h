// Another program run as a child of this one: its standard input and output on pipes of ours,
// its standard error thrown away, and none of the user's cancel from the keyboard or the terminal
// (on POSIX it runs in a process group of its own, on Windows without a console), so that only
// this program decides when a child is told to stop, through its input. Each child is a process
// of its own: a fault in one cannot touch another or this program.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ChildProcess {
  public:
    ChildProcess();
    // Closes the pipes; a child still running is ended (killed) and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` (a path; UTF-8) with `args` (without the program's name). False, with
    // the reason in *error, when it could not be started. Only once per object.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               std::string* error);

    // Blocks until the child writes something; the count of bytes put into `buffer` (at most
    // `max`), or 0 once its output has ended (it closed it, or ended). May run on a thread of
    // its own beside the other calls.
    int ReadOutput(char* buffer, int max);

    // Writes `text` to the child's input. False when the child no longer takes it: it has ended
    // or closed its input, or its input stayed full for a second (part of `text` may then have
    // gone). Kill and CloseInput do not wait for a write that waits for room.
    bool WriteInput(std::string_view text);
    // Ends the child's input: it reads the end of its input.
    void CloseInput();

    // Waits up to `limitMs` for the child to end. True, with its exit status in *status (the
    // status it gave, 0..255; 128 + the signal's number when a POSIX signal ended it), once it
    // has; false while it still runs.
    bool Wait(unsigned limitMs, int* status);

    // Ends the child at once, without asking.
    void Kill();

    // The system's number for the child's process; 0 before it started.
    long Id() const;

    struct Process;

  private:
    std::unique_ptr<Process> m_process;
};
