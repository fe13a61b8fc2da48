/*
 * Formats what the command-line tool prints. TerminalText turns program or STB text into UTF-8 and
 * shows control bytes as "\xNN"; the reports here pass chunk names, versions and device
 * descriptions through it before laying them out. Column, FitLine and FitMessage count columns by
 * UTF-8 lead bytes, so a multibyte character takes one column. FormatInfo builds the info report
 * from the boot version, the flash size and the chunk table, and FormatPortList lays out the
 * detected serial devices.
 */
#include "cli/console_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/edition.h"
#include "tasks/front_end_text.h"
#include "tasks/select_rules.h"

namespace {

void AppendEscape(std::string* out, unsigned char c) {
    char buffer[8];
    // Two uppercase hex digits follow \x, so byte 0x1B becomes "\x1B"; the 8-byte buffer holds the
    // four characters and the terminator.
    std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
    *out += buffer;
}

std::string Hex32(uint32_t value) {
    char buffer[16];
    // Always eight digits, so 0x1A prints as "0x0000001A" and the id, length, next and CRC columns
    // line up.
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(value));
    return buffer;
}

// `text` padded with blanks to `width` columns (counted in characters of the printed text).
std::string Column(const std::string& text, size_t width) {
    size_t columns = 0;
    for (unsigned char c : text) {
        columns += (c & 0xC0) != 0x80;  // UTF-8 continuation bytes take no column
    }
    // A text at or over the width still gets one blank so the next column stays apart: "#" in
    // width 3 becomes "#  ", while an 18-character version in width 17 gets a single blank.
    return columns >= width ? text + " " : text + std::string(width - columns, ' ');
}

}  // namespace

std::string TerminalText(std::string_view text) {
    const std::string utf8 = ProgramTextToUtf8(text);
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The CR of a CR LF pair is dropped and its LF kept; a lone CR falls through to the escape
        // below.
        if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
            continue;  // the LF that follows stands for the pair
        }
        // In UTF-8, U+0080 to U+009F are 0xC2 followed by 0x80 to 0x9F; the pair becomes an escape
        // of its second byte, so U+009B prints as "\x9B", and i moves past that byte.
        if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
            // A C1 control character (U+0080 to U+009F) would drive some terminals.
            AppendEscape(&out, static_cast<unsigned char>(utf8[++i]));
        } else if (c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7F)) {
            out += static_cast<char>(c);
        } else {
            AppendEscape(&out, c);
        }
    }
    return out;
}

std::string_view TrimLineBreaks(std::string_view text) {
    const auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBreak(text[begin])) {
        ++begin;
    }
    // This loop stops at begin, so a text made only of line breaks yields an empty view.
    while (end > begin && isBreak(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::string FormatFlashSize(uint32_t bytes) {
    if (bytes == 0) {
        return "unknown";
    }
    char buffer[64];
    // Whole MiB are preferred over KiB: 8388608 gives "8388608 bytes (8 MiB)", 1572864 gives
    // "1572864 bytes (1536 KiB)", and 1000 gives just "1000 bytes".
    if (bytes % (1024 * 1024) == 0) {
        std::snprintf(buffer, sizeof buffer, "%u bytes (%u MiB)", bytes, bytes / (1024 * 1024));
    } else if (bytes % 1024 == 0) {
        std::snprintf(buffer, sizeof buffer, "%u bytes (%u KiB)", bytes, bytes / 1024);
    } else {
        std::snprintf(buffer, sizeof buffer, "%u bytes", bytes);
    }
    return buffer;
}

namespace {

// `line` cut to the 80 columns of a console, its end replaced by "..." where it was cut.
std::string FitLine(const std::string& line) {
    constexpr size_t kWidth = 80;
    std::string out;
    size_t columns = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const bool start = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        // columns counts the characters started so far, and on the 78th what remains decides. With
        // at most 3 left, the whole line fits in 80 and is returned as it is; otherwise the first
        // 77 characters plus "..." make exactly 80. An 81-character line becomes 77 characters and
        // "...".
        if (start && ++columns > kWidth - 3) {
            size_t rest = 0;
            for (size_t j = i; j < line.size(); ++j) {
                rest += (static_cast<unsigned char>(line[j]) & 0xC0) != 0x80 ? 1 : 0;
            }
            return rest <= 3 ? line : out + "...";
        }
        out += line[i];
    }
    return line;
}

}  // namespace

std::string FitMessage(const std::string& line, size_t width, size_t indent) {
    auto columns = [](const std::string& text) {
        size_t n = 0;
        for (const char c : text) {
            n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        }
        return n;
    };
    // A line that fits, or a width of 0, is returned whole with just its line break.
    if (width == 0 || columns(line) <= width) {
        return line + "\n";
    }
    std::string out, current;
    size_t from = 0;
    // from moves one past each space, so the last word (where space = size) is taken once and the
    // loop ends at size + 1.
    while (from <= line.size()) {
        const size_t space = std::min(line.find(' ', from), line.size());
        const std::string word = line.substr(from, space - from);
        // A word joins the current line if a blank and the word still fit. With width 10, "aaaa
        // bbbb cccc" gives "aaaa bbbb", then the indent and "cccc". A new line always starts with
        // its word, however long that word is.
        if (!current.empty() && columns(current) + 1 + columns(word) > width) {
            out += current + "\n";
            current = std::string(indent, ' ') + word;
        } else {
            current += (current.empty() ? "" : " ") + word;
        }
        from = space + 1;
    }
    return out + current + "\n";
}

std::string FormatChunkTable(const ChunkTable& table) {
    // 80 columns: a masked chunk is marked beside its index and explained below the table.
    std::string out = Column("#", 3) + Column("id", 11) + Column("name", 17) +
                      Column("version", 17) + Column("length", 11) + Column("next", 11) + "CRC\n";
    // A count over the capacity is treated as no chunks at all rather than read past the entries.
    const uint32_t count = table.count <= CHUNK_TABLE_CAPACITY ? table.count : 0;
    bool masked = false;
    for (uint32_t i = 0; i < count; ++i) {
        const ChunkInfo& c = table.entries[i];
        // Any masked chunk adds the footnote, once, below the table.
        masked = masked || c.masked;
        // Names and versions come from the STB and pass through TerminalText before they are
        // padded.
        out += Column(std::to_string(i) + (c.masked ? "*" : ""), 3) + Column(Hex32(c.id), 11) +
               Column(TerminalText(ChunkText(c.name)), 17) +
               Column(TerminalText(ChunkText(c.version)), 17) + Column(Hex32(c.length), 11) +
               Column(Hex32(c.next), 11) + (c.crc == CHUNK_NO_CRC ? "none" : Hex32(c.crc)) + "\n";
    }
    if (masked) {
        out += "* masked by the settings' ChunkMask\n";
    }
    return out;
}

std::string FormatInfo(const ChunkTable& table, int protocolVersion, const char* bootVersion) {
    std::string out = TerminalText(TitleText(static_cast<unsigned>(protocolVersion))) + "\n";
    out += "Boot loader version: " +
           TerminalText({bootVersion, strnlen(bootVersion, CHUNK_TEXT_SIZE)}) + "\n";
    out += "Flash size: " + FormatFlashSize(table.flashSize) + "\n";
    out += "Chunks:\n" + FormatChunkTable(table);
    if constexpr (kEdition201) {
        out += TerminalText(DetectFirmwareFamily(table).message) + "\n";
    }
    return out;
}

std::string FormatPortList(const std::vector<PortChoice>& choices) {
    if (choices.empty()) {
        return "No serial devices found.\n";
    }
    size_t width = 0;
    for (const PortChoice& c : choices) {
        // The longest device path sets the column width, so the adapter descriptions start
        // together.
        width = std::max(width, c.info.device.size());
    }
    std::string text;
    bool unnumbered = false;
    for (const PortChoice& c : OrderPortChoices(choices)) {
        // Port numbers above zero are named and others print "-"; resize pads the name to 7
        // characters, or cuts a longer one.
        std::string port = c.port > 0 ? PortName(c.port) : "-";
        port.resize(7, ' ');
        std::string device = c.info.device;
        device.resize(width + 2, ' ');
        text += FitLine(TerminalText(port + device + DescribeAdapter(c.info))) + "\n";
        if (!c.info.byId.empty()) {
            text += TerminalText(std::string(7, ' ') + "by id: " + c.info.byId) + "\n";
        }
        // Only a port of exactly 0 adds the closing hint.
        unnumbered = unnumbered || c.port == 0;
    }
    if (unnumbered) {
        text +=
            "A device without a COM number is used with --device PATH, or given one in section "
            "\"Ports\" of the settings file.\n";
    }
    return text;
}
