// The station's record: one line per box in a CSV file (RFC 4180: a header line, fields quoted
// where they hold the separator, a quote or a line break, lines ended by CR LF, UTF-8 with a
// byte order mark, by which spreadsheets know the encoding), appended and put on the disk box by
// box, so that a crash or a power cut loses no line written before it. The separator is a comma,
// or a semicolon for spreadsheets whose locale separates lists with one.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

// What became of a box.
enum class BoxOutcome { kWritten, kVerified, kCurrent, kFailed };

// The record's word for an outcome: "written", "written and verified", "already up to date",
// "failed".
const char* BoxOutcomeName(BoxOutcome outcome);

struct BoxRecord {
    std::string time;           // when the box was done: local time with its offset from UTC
    std::string port;           // as the station names it: "COM3", or the device
    std::string device;         // the device that was opened
    std::string adapterSerial;  // the USB adapter's serial number; empty when it gives none
    std::string bootLoaderVersion;
    std::string family;      // the boot loader's family, as its version names it
    uint64_t flashSize = 0;  // bytes; 0 when the box did not tell
    // The box's chunks as it reported them before anything was written: name and version.
    std::vector<std::pair<std::string, std::string>> chunksBefore;
    std::string firmware;  // the firmware file's name
    std::string firmwareSha256;
    BoxOutcome outcome = BoxOutcome::kFailed;
    int statusCode = 0;      // the run's status code (0 for success)
    std::string statusText;  // its text, as the program showed it
    int exitStatus = 0;      // the exit status of the run that handled the box
    double seconds = 0;      // from the box's first answer to its end
    uint64_t lineBytes = 0;  // bytes on the line, both ways
};

// The header line, with its line end.
std::string BoxRecordHeader(char separator = ',');
// What a new record begins with: the UTF-8 byte order mark and the header line.
std::string BoxRecordStart(char separator = ',');
// One box's line, with its line end.
std::string BoxRecordLine(const BoxRecord& record, char separator = ',');

// Appends the box's line to the file at `path`, after the record's start when the file is new
// or empty, and has it put on the disk. False, with the reason in *error, when it could not be
// written.
bool AppendBoxRecord(const std::string& path, const BoxRecord& record, std::string* error,
                     char separator = ',');

// The record as the station keeps it: a line that cannot be written now (a spreadsheet holds
// the file open, the disk is full) waits, with every line after it, and is tried again after a
// pause that grows with each failure; the lines go into the file in the order of their boxes
// once it takes them. Nothing is lost and no box waits for the file. Time comes from the caller.
class StationRecord {
  public:
    explicit StationRecord(std::string path, char separator = ',')
        : m_path(std::move(path)), m_separator(separator) {}

    // Adds the box's line and writes every waiting line at once, unless the file refused the
    // last try and the pause after it has not passed.
    void Add(const BoxRecord& record, uint64_t nowMs);
    // Writes the waiting lines once the pause has passed; at once with `now`.
    void Retry(uint64_t nowMs, bool now = false);

    // Lines that wait to be written, in order, each with its line end.
    const std::deque<std::string>& Waiting() const { return m_waiting; }
    // Why the last try failed; empty after one that succeeded.
    const std::string& Error() const { return m_error; }
    // When the next try is due; meaningful while lines wait.
    uint64_t NextTryMs() const { return m_nextTryMs; }

    // The first and the longest pause after a failed try.
    static constexpr unsigned kFirstPauseMs = 1000;
    static constexpr unsigned kLongestPauseMs = 16000;

  private:
    std::string m_path;
    char m_separator;
    std::deque<std::string> m_waiting;
    std::string m_error;
    uint64_t m_nextTryMs = 0;
    unsigned m_pauseMs = 0;  // after the last failed try; 0 after one that succeeded
};
