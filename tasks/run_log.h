// The log of every run, kept without asking: each run's texts go into a file of their own in a
// folder of logs, opened before the run and written line by line, so that a run that ends in
// any way (the window closed mid-transfer, a crash) leaves its log. The file begins with a
// header (date and time with the UTC offset, program, edition and library version, port and line
// settings; the STB's boot loader and family and the firmware file with its SHA-256 once they are
// known) and ends with a footer (the result, the advice, the summary). The log a user saves from
// the wizard holds the same header and footer. Both front ends use it; text files end their
// lines as the system's programs expect (platform/files.h).
//
// Settings ("Config" section): "LogDir", the folder of run logs ("off": none are written; empty
// or missing: "upgrade/logs" in the user's state directory, platform/paths.h), and "LogKeep", how
// many logs the folder keeps (the oldest beyond that are removed as a run begins; 100 when
// missing).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/log_lines.h"

inline constexpr const char* kLogDirKey = "LogDir";
inline constexpr const char* kLogKeepKey = "LogKeep";
inline constexpr const char* kLogDirOff = "off";
inline constexpr int kDefaultLogKeep = 100;

// The folder of run logs: `chosen` when not empty (the command line's --log-dir), else the
// settings' "LogDir", else the user's state directory's "upgrade/logs". Empty when run logs are
// off ("off") or no folder is known.
std::string RunLogFolder(const std::string& chosen = {});
// How many run logs the folder keeps: the settings' "LogKeep" (at least 1), else 100.
int RunLogKeep();

class RunLog {
  public:
    RunLog() = default;
    ~RunLog() { Close(); }
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Begins a run of `program` ("upgrade", "upgrade-cli"): forgets the last run's header and
    // footer, starts the header with the date, the program and the port's settings (g_serial),
    // and, when `folder` is not empty, makes the folder, opens a new file in it named by the
    // date and time ("upgrade-20261213-094105.log"), writes the header and removes the oldest
    // logs beyond `keep`. False, with the reason in *error, when the file cannot be made; the
    // header and footer are kept all the same, for a saved log.
    bool Begin(const std::string& folder, int keep, const std::string& program,
               std::string* error = nullptr);
    // Header lines learnt during the run, written when they are learnt: the STB's boot loader
    // version and family (after a connect) and the firmware files of the context's records with
    // their SHA-256 (before an upgrade).
    void NoteBox();
    void NoteFirmware();
    // The run's texts: a status text, a log text (tasks/log_lines.h joins the marks), a line of
    // the program's own.
    void Status(std::string_view text);
    void Log(std::string_view text);
    void Line(std::string_view text);
    // The footer: "Result: " and the result text, then each line of advice, then "Summary: "
    // and the summary when there is one. Written at once.
    void End(const std::string& result, const std::vector<std::string>& advice,
             const std::string& summary);
    // Closes the file (the texts still kept for a saved log).
    void Close();
    // Closes the file and forgets the run's header and footer.
    void Reset();

    // The header's and footer's lines so far, with "\n" after each: for a saved log.
    std::string HeaderText() const;
    std::string FooterText() const;
    // `log` (a log control's text, "\n" breaks) framed by the header and footer, as a saved log
    // holds it.
    std::string Framed(const std::string& log) const;
    // The file's path; empty when none is open.
    const std::string& Path() const { return m_path; }

  private:
    void HeaderLine(const std::string& line);
    void Write(const std::string& text);

    std::FILE* m_file = nullptr;
    std::string m_path;
    std::vector<std::string> m_header;
    std::vector<std::string> m_footer;
    LogLines m_lines;
};
