/*
 * Builds the CSV record's text and appends it to the file. Field quotes a field only where needed,
 * and BoxRecordLine joins a BoxRecord's sixteen fields, in the header's order, with the separator.
 * AppendLines puts the byte order mark and header in front when the file is missing or empty, then
 * hands the text to PlatformAppendDurably. StationRecord keeps lines that could not be written and
 * retries them, all together and in order, after a pause that doubles with each failure.
 */
#include "cli/station_record.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace {

// A field as RFC 4180 writes it: quoted, with its quotes doubled, when it holds the separator
// (or a comma, which a reader may take for one), a quote or a line break; as it stands otherwise.
std::string Field(const std::string& text, char separator) {
    // Example with ';' as separator: a;b becomes "a;b", and say "hi" becomes "say ""hi"""; a comma
    // is quoted even when the separator is a semicolon.
    if (text.find_first_of(std::string(",\"\r\n") + separator) == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string Chunks(const std::vector<std::pair<std::string, std::string>>& chunks) {
    std::string text;
    for (const auto& [name, version] : chunks) {
        // Chunks join as name=version pairs separated by "; ", so they fill one field, which Field
        // then quotes for its semicolons.
        text += (text.empty() ? "" : "; ") + name + "=" + version;
    }
    return text;
}

}  // namespace

const char* BoxOutcomeName(BoxOutcome outcome) {
    switch (outcome) {
        case BoxOutcome::kWritten:
            return "written";
        case BoxOutcome::kVerified:
            return "written and verified";
        case BoxOutcome::kCurrent:
            return "already up to date";
        case BoxOutcome::kFailed:
            break;
    }
    return "failed";
}

std::string BoxRecordHeader(char separator) {
    std::string header =
        "time,port,device,adapter_serial,bootloader_version,family,flash_size,chunks_before,"
        "firmware,firmware_sha256,outcome,status_code,status_text,exit_status,seconds,"
        "line_bytes\r\n";
    // The header is written with commas and they are swapped for the separator; no header name
    // holds a comma of its own.
    std::replace(header.begin(), header.end(), ',', separator);
    return header;
}

std::string BoxRecordStart(char separator) {
    return "\xEF\xBB\xBF" + BoxRecordHeader(separator);
}

std::string BoxRecordLine(const BoxRecord& r, char separator) {
    char seconds[32];
    // Seconds are written with one decimal, e.g. 12.34 as 12.3.
    std::snprintf(seconds, sizeof seconds, "%.1f", r.seconds);
    // A flash size of 0 leaves its field empty, but a status code, an exit status or line bytes of
    // 0 are written as 0.
    const std::vector<std::string> fields = {
        r.time,
        r.port,
        r.device,
        r.adapterSerial,
        r.bootLoaderVersion,
        r.family,
        r.flashSize > 0 ? std::to_string(r.flashSize) : std::string(),
        Chunks(r.chunksBefore),
        r.firmware,
        r.firmwareSha256,
        BoxOutcomeName(r.outcome),
        std::to_string(r.statusCode),
        r.statusText,
        std::to_string(r.exitStatus),
        seconds,
        std::to_string(r.lineBytes),
    };
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        line += (i == 0 ? std::string() : std::string(1, separator)) + Field(fields[i], separator);
    }
    return line + "\r\n";
}

namespace {

// Appends `lines` to the file, after the record's start when the file is new or empty.
bool AppendLines(const std::string& path, const std::string& lines, char separator,
                 std::string* error) {
    std::error_code ec;
    // A missing file sets ec instead of throwing, and counts as fresh like an empty one, so the
    // header is written exactly when the file has nothing yet.
    const auto size = std::filesystem::file_size(PlatformFilePath(path), ec);
    const bool fresh = ec || size == 0;
    return PlatformAppendDurably(path, (fresh ? BoxRecordStart(separator) : "") + lines, error);
}

}  // namespace

bool AppendBoxRecord(const std::string& path, const BoxRecord& record, std::string* error,
                     char separator) {
    return AppendLines(path, BoxRecordLine(record, separator), separator, error);
}

void StationRecord::Add(const BoxRecord& record, uint64_t nowMs) {
    // The line is formatted at once with the separator fixed at construction, so the record's
    // later changes do not reach it.
    m_waiting.push_back(BoxRecordLine(record, m_separator));
    Retry(nowMs);
}

void StationRecord::Retry(uint64_t nowMs, bool now) {
    // With m_pauseMs at 0 (no failure since the last success) every call tries; after a failure
    // only `now` or a passed pause does.
    if (m_waiting.empty() || (!now && m_pauseMs != 0 && nowMs < m_nextTryMs)) {
        return;
    }
    // All waiting lines go in one append, so they reach the file in the order of their boxes or
    // not at all.
    std::string lines;
    for (const std::string& line : m_waiting) {
        lines += line;
    }
    std::string error;
    if (!AppendLines(m_path, lines, m_separator, &error)) {
        m_error = error.empty() ? "cannot be written" : error;
        // The pause grows 1000, 2000, 4000, 8000, 16000 ms and then stays at 16000; the lines stay
        // waiting.
        m_pauseMs = m_pauseMs == 0 ? kFirstPauseMs : std::min(m_pauseMs * 2, kLongestPauseMs);
        m_nextTryMs = nowMs + m_pauseMs;
        return;
    }
    m_waiting.clear();
    m_error.clear();
    m_pauseMs = 0;
}
