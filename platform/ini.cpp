/*
 * Keeps a settings file as its list of lines, each without its '\n' (a "\r\n" file's lines keep
 * their '\r'), and finds sections and keys by parsing those lines afresh on every lookup instead
 * of keeping an index. A lookup runs FindSection, then FindKey over the lines up to the next
 * header. SetString edits or inserts a single line. Save joins the lines with '\n' and adds the
 * final line ending only when the file had one, so every other byte goes back unchanged. Load
 * comes first; the one-call helpers load, act and, when writing, save in one go.
 */
#include "platform/ini.h"

#include <climits>
#include <cstdlib>
#include "platform/paths.h"
#include "platform/replace_file.h"

namespace {

// The blanks Trim strips include '\r', so a line of a "\r\n" file, which keeps its '\r', parses
// like any other.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string Trim(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first])) {
        ++first;
    }
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

// ASCII only: bytes outside A..Z, UTF-8 ones included, compare exactly, so names match without
// regard to case only in their ASCII letters.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

// "[name]" (blanks allowed around and inside the brackets): true with the name.
bool ParseSectionLine(const std::string& raw, std::string* name) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] != '[') {
        return false;
    }
    // Without a ']' the name runs to the end of the line; with one, anything after it is ignored,
    // so "[Port] ; note" names Port.
    size_t close = line.find(']');
    *name = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
}

// "key = value": true with the key and the raw value text. Comment lines do not count.
bool ParseKeyLine(const std::string& raw, std::string* key, std::string* value) {
    std::string line = Trim(raw);
    // A line starting with '[' is a header and one starting with ';' is a comment, even when it
    // holds an '='.
    if (line.empty() || line[0] == ';' || line[0] == '[') {
        return false;
    }
    // The first '=' splits the line, so "a=b=c" has key "a" and value "b=c".
    size_t equals = line.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    *key = Trim(line.substr(0, equals));
    if (value != nullptr) {
        *value = line.substr(equals + 1);
    }
    return !key->empty();
}

std::string Unquote(const std::string& text) {
    std::string value = Trim(text);
    // One pair only, and only when both ends are quotes: "\"x\"" gives x, while a lone "\"" stays
    // as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

bool IniFile::Load(const std::string& path) {
    // Cleared before reading, so a failed read leaves no lines and the defaults of a new file:
    // "\n" and a final line ending.
    m_lines.clear();
    m_newline = "\n";
    m_finalNewline = true;
    std::string text;
    if (!PlatformReadFile(path, &text)) {
        return false;
    }
    // One "\r\n" anywhere makes the whole file count as CRLF; this decides only what SetString
    // appends to the lines it writes.
    if (text.find("\r\n") != std::string::npos) {
        m_newline = "\r\n";
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Text after the last '\n' is a line without an ending; an empty file gives no lines and
        // keeps m_finalNewline true.
        if (end == std::string::npos) {
            m_lines.push_back({text.substr(start)});
            m_finalNewline = false;
            break;
        }
        m_lines.push_back({text.substr(start, end - start)});
        start = end + 1;
    }
    return true;
}

int IniFile::FindSection(const std::string& section) const {
    std::string name;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (ParseSectionLine(m_lines[i].text, &name) && EqualNoCase(name, section)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int IniFile::FindKey(int header, const std::string& key) const {
    std::string name;
    std::string found;
    // Stops at the next header, so the same key in a later section, or under a repeated header of
    // this section, is not found.
    for (size_t i = static_cast<size_t>(header) + 1; i < m_lines.size(); ++i) {
        if (ParseSectionLine(m_lines[i].text, &name)) {
            break;
        }
        if (ParseKeyLine(m_lines[i].text, &found, nullptr) && EqualNoCase(found, key)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int IniFile::SectionEnd(int header) const {
    std::string name;
    int end = header + 1;
    for (size_t i = static_cast<size_t>(header) + 1; i < m_lines.size(); ++i) {
        if (ParseSectionLine(m_lines[i].text, &name)) {
            break;
        }
        // Comment lines count as content, blank lines do not: with "[A]", "a=1", "", "[B]" the end
        // is 2, so a new key goes before the blank line that separates the sections.
        if (!Trim(m_lines[i].text).empty()) {
            end = static_cast<int>(i) + 1;
        }
    }
    return end;
}

std::string IniFile::GetString(const std::string& section, const std::string& key,
                               const std::string& def) const {
    int header = FindSection(section);
    int line = header < 0 ? -1 : FindKey(header, key);
    if (line < 0) {
        return def;
    }
    std::string name;
    std::string value;
    ParseKeyLine(m_lines[static_cast<size_t>(line)].text, &name, &value);
    return Unquote(value);
}

bool IniFile::HasKey(const std::string& section, const std::string& key) const {
    int header = FindSection(section);
    return header >= 0 && FindKey(header, key) >= 0;
}

int IniFile::GetInt(const std::string& section, const std::string& key, int def) const {
    // Checked first so that a key that is present but empty reads as 0, not as `def`.
    if (!HasKey(section, key)) {
        return def;
    }
    const std::string value = GetString(section, key, std::string());
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    long long number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        number = number * 10 + (value[i] - '0');
        // Capped at INT_MAX + 1 on each digit, so no input overflows the long long and
        // "-2147483648" still reaches INT_MIN; "-99999999999" also gives INT_MIN, and
        // "99999999999" becomes INT_MAX below.
        if (number > static_cast<long long>(INT_MAX) + 1) {
            number = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        number = -number;
    }
    if (number > INT_MAX) {
        number = INT_MAX;
    }
    return static_cast<int>(number);
}

void IniFile::SetString(const std::string& section, const std::string& key,
                        const std::string& value) {
    // Lines of a CRLF file keep their '\r' and Save adds only '\n', so new lines carry the '\r'
    // themselves.
    const std::string cr = m_newline == "\r\n" ? "\r" : "";
    const std::string text = key + "=" + value + cr;
    int header = FindSection(section);
    if (header < 0) {
        // A last line without a line ending gets one before the new section.
        m_lines.push_back({"[" + section + "]" + cr});
        m_lines.push_back({text});
        m_finalNewline = true;
        return;
    }
    int line = FindKey(header, key);
    if (line >= 0) {
        // The whole line is replaced, with the caller's spelling of the key and the value as
        // given, no quotes added.
        m_lines[static_cast<size_t>(line)].text = text;
        return;
    }
    int end = SectionEnd(header);
    if (end == static_cast<int>(m_lines.size())) {
        m_finalNewline = true;  // the new last line ends like the others
    }
    m_lines.insert(m_lines.begin() + end, Line{text});
}

bool IniFile::Save(const std::string& path, std::string* error) const {
    std::string data;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        data += m_lines[i].text;
        // A '\n' follows every line but the last, and the last only when the file ended with one.
        if (i + 1 < m_lines.size() || m_finalNewline) {
            data += '\n';
        }
    }
    return PlatformReplaceFile(path, data.data(), data.size(), error) == ReplaceFileResult::kOk;
}

int IniReadInt(const std::string& path, const std::string& section, const std::string& key,
               int def) {
    IniFile file;
    // A failed Load leaves no lines, so a missing or unreadable file yields `def`.
    file.Load(path);
    return file.GetInt(section, key, def);
}

std::string IniReadString(const std::string& path, const std::string& section,
                          const std::string& key, const std::string& def) {
    IniFile file;
    file.Load(path);
    return file.GetString(section, key, def);
}

bool IniWriteString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value) {
    IniFile file;
    if (!file.Load(path) && PlatformPathExists(path)) {
        return false;  // there, but unreadable: writing would lose its other lines
    }
    file.SetString(section, key, value);
    return file.Save(path);
}
