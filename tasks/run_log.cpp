/*
 * Writes each run's log file. Begin builds the header and opens a fresh file, the Note methods add
 * header lines learnt mid-run, Status, Log and Line pass the run's texts through the LogLines
 * joiner, and End writes the footer. Every write goes through Write, which does nothing without an
 * open file, so with logs off the header and footer are still collected for Framed and a saved
 * log.
 */
#include "tasks/run_log.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "library/link/upgrade.h"
#include "platform/edition.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/wall_clock.h"
#include "tasks/config.h"
#include "tasks/front_end_text.h"
#include "tasks/port_words.h"
#include "tasks/select_rules.h"
#include "tasks/sha256.h"
#include "tasks/upgrade_context.h"

namespace {

constexpr const char* kLogPrefix = "upgrade-";
constexpr const char* kLogSuffix = ".log";

// "2026-12-13T09:41:05+01:00" as "20261213-094105", for a file name that sorts by time.
std::string Stamp(const std::string& time) {
    std::string stamp;
    // Only the first 19 characters, the date and time, are read, so the UTC offset never reaches
    // the name; digits are kept and the 'T' becomes '-'.
    for (size_t i = 0; i < time.size() && i < 19; ++i) {
        if (std::isdigit(static_cast<unsigned char>(time[i]))) {
            stamp += time[i];
        } else if (time[i] == 'T') {
            stamp += '-';
        }
    }
    return stamp;
}

bool IsRunLogName(const std::string& name) {
    return name.starts_with(kLogPrefix) && name.ends_with(kLogSuffix);
}

// Removes the oldest run logs in `folder` (by name, which holds the time) until `keep` are left.
void Prune(const std::string& folder, int keep) {
    namespace fs = std::filesystem;
    std::error_code code;
    std::vector<fs::path> logs;
    for (fs::directory_iterator it(PlatformFilePath(folder), code), end; !code && it != end;
         it.increment(code)) {
        if (it->is_regular_file(code) && IsRunLogName(it->path().filename().string())) {
            logs.push_back(it->path());
        }
    }
    // The names carry the fixed-width time stamp, so sorting the paths puts the oldest first.
    std::sort(logs.begin(), logs.end());
    // With keep 100 (Begin passes 99) the 99 newest stay and the new file makes 100; a keep of 0
    // or less still leaves one.
    const size_t kept = static_cast<size_t>(std::max(keep, 1));
    for (size_t i = 0; logs.size() > kept && i < logs.size() - kept; ++i) {
        fs::remove(logs[i], code);
    }
}

std::string PortText() {
    const std::string device = ComDeviceName(g_serial.port);
    std::string port = PortName(g_serial.port);
    // The device path is added only when it says more than the port's name.
    if (!device.empty() && device != port) {
        port += " (" + ProgramTextToUtf8(device) + ")";
    }
    return port + ", " + std::to_string(g_serial.baud) + " baud, parity " +
           ParityName(g_serial.parity);
}

}  // namespace

std::string RunLogFolder(const std::string& chosen) {
    const std::string folder =
        !chosen.empty() ? chosen : ReadConfigString(kSettingsSection, kLogDirKey, "");
    // A chosen folder of "off" also turns logs off, since `chosen` is taken before this test.
    if (folder == kLogDirOff) {
        return {};
    }
    if (!folder.empty()) {
        return folder;
    }
    const std::string state = PlatformUserStateDirectory();
    return state.empty() ? std::string()
                         : PlatformJoinPath(PlatformJoinPath(state, kSettingsSubdirectory), "logs");
}

int RunLogKeep() {
    const std::string text = ReadConfigString(kSettingsSection, kLogKeepKey, "");
    int keep = 0;
    for (char c : text) {
        // Any non-digit, a sign or space included, gives the default; stopping above 100000000
        // keeps keep * 10 + 9 within int.
        if (!std::isdigit(static_cast<unsigned char>(c)) || keep > 100000000) {
            return kDefaultLogKeep;
        }
        keep = keep * 10 + (c - '0');
    }
    // An empty or zero value also gives the default.
    return keep >= 1 ? keep : kDefaultLogKeep;
}

bool RunLog::Begin(const std::string& folder, int keep, const std::string& program,
                   std::string* error) {
    // Reset closes any file still open from an earlier run before the new header starts.
    Reset();
    const std::string time = PlatformLocalTimeText();
    m_header.push_back("Date: " + time);
    m_header.push_back("Program: " + program + " " + kEditionText + ", upgrade library " +
                       UpgGetLibraryVersion());
    m_header.push_back("Port: " + PortText());
    if (folder.empty()) {
        return true;
    }
    std::string why;
    if (!PlatformMakeDirectories(folder, &why)) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    }
    Prune(folder, keep - 1);  // room for this run's
    // Runs that begin within one second (a station's) take the next free name.
    const std::string stamp = Stamp(time);
    std::string path;
    // Tries the plain stamp, then "-2" up to "-99"; when all fail, `path` holds the last name
    // tried, which the error reports.
    for (int n = 1; n < 100 && m_file == nullptr; ++n) {
        const std::string name =
            kLogPrefix + stamp + (n > 1 ? "-" + std::to_string(n) : "") + kLogSuffix;
        path = PlatformJoinPath(folder, name);
        m_file = PlatformCreateNewFile(path);
    }
    if (m_file == nullptr) {
        if (error != nullptr) {
            *error = path + ": cannot be written";
        }
        return false;
    }
    m_path = path;
    Write(HeaderText());
    return true;
}

void RunLog::NoteBox() {
    const CUpgradeContext* context = GetContext();
    // strnlen bounds the copy by the field's size, since the version may fill the field without a
    // terminating NUL.
    const std::string boot(context->bootVersion,
                           strnlen(context->bootVersion, sizeof context->bootVersion));
    const FirmwareFamily family = DetectFirmwareFamily(g_chunkTable);
    HeaderLine("Boot loader: " + (boot.empty() ? std::string("unknown") : ProgramTextToUtf8(boot)) +
               ", family: " +
               (family.compatible ? ProgramTextToUtf8(family.rowText) : std::string("unknown")));
}

void RunLog::NoteFirmware() {
    const CUpgradeContext* context = GetContext();
    std::vector<std::string> seen;
    for (const FileRecord& record : context->files) {
        // CheckFirmwareFile gives several chunk records one image path, so each path is written
        // once.
        if (record.path.empty() || std::find(seen.begin(), seen.end(), record.path) != seen.end()) {
            continue;
        }
        seen.push_back(record.path);
        std::string sha;
        // For a dump the records name files to be written, so no hash is taken of them.
        if (context->operation != 0) {
            HeaderLine("Dump file: " + ProgramTextToUtf8(record.path));
        } else if (Sha256OfFile(record.path, &sha)) {
            HeaderLine("Firmware: " + ProgramTextToUtf8(record.path) + ", SHA-256 " + sha);
        } else {
            HeaderLine("Firmware: " + ProgramTextToUtf8(record.path) + ", cannot be read");
        }
    }
}

void RunLog::Status(std::string_view text) {
    Write(ProgramTextToUtf8(m_lines.Line(text)));
}

void RunLog::Log(std::string_view text) {
    Write(ProgramTextToUtf8(m_lines.Log(text)));
}

void RunLog::Line(std::string_view text) {
    Write(ProgramTextToUtf8(m_lines.Line(text)));
}

void RunLog::End(const std::string& result, const std::vector<std::string>& advice,
                 const std::string& summary) {
    m_footer.clear();
    m_footer.push_back("Result: " + result);
    for (const std::string& line : advice) {
        m_footer.push_back(ProgramTextToUtf8(line));
    }
    if (!summary.empty()) {
        m_footer.push_back("Summary: " + summary);
    }
    // The text from m_lines.End() goes ahead of the footer, as it goes ahead of each late header
    // line in HeaderLine.
    Write(m_lines.End() + FooterText());
}

void RunLog::Close() {
    if (m_file != nullptr) {
        Write(m_lines.End());
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_path.clear();
}

void RunLog::Reset() {
    Close();
    m_header.clear();
    m_footer.clear();
    m_lines = LogLines();
}

std::string RunLog::HeaderText() const {
    std::string text;
    for (const std::string& line : m_header) {
        text += line + "\n";
    }
    // A non-empty header ends with a blank line; FooterText mirrors this with a blank line before
    // the footer.
    return text.empty() ? text : text + "\n";
}

std::string RunLog::FooterText() const {
    std::string text;
    for (const std::string& line : m_footer) {
        text += line + "\n";
    }
    return text.empty() ? text : "\n" + text;
}

std::string RunLog::Framed(const std::string& log) const {
    std::string body = log;
    // A log text whose last line has no break gets one, so the footer's blank line stays a line of
    // its own.
    if (EndsInOpenLine(body)) {
        body += '\n';
    }
    return HeaderText() + body + FooterText();
}

void RunLog::HeaderLine(const std::string& line) {
    m_header.push_back(line);
    Write(m_lines.End() + line + "\n");
}

void RunLog::Write(const std::string& text) {
    if (m_file == nullptr || text.empty()) {
        return;
    }
    // Text is converted to the system's line ends, and the flush after each write lets an
    // interrupted run leave what it wrote so far.
    const std::string lines = PlatformTextFileLines(text);
    std::fwrite(lines.data(), 1, lines.size(), m_file);
    std::fflush(m_file);
}
