#include "tasks/log_lines.h"

namespace {

bool IsBreak(char c) {
    return c == '\r' || c == '\n';
}

// The text without the breaks at its ends, each run of breaks inside it that holds a line feed
// made one "\n"; carriage returns alone stay, for the front end to show as it shows them.
std::string Body(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBreak(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBreak(text[end - 1])) {
        --end;
    }
    std::string body;
    body.reserve(end - begin);
    for (size_t i = begin; i < end;) {
        if (!IsBreak(text[i])) {
            body += text[i++];
            continue;
        }
        size_t run = i;
        bool lineFeed = false;
        while (run < end && IsBreak(text[run])) {
            lineFeed = lineFeed || text[run] == '\n';
            ++run;
        }
        body += lineFeed ? std::string_view("\n") : text.substr(i, run - i);
        i = run;
    }
    return body;
}

}  // namespace

std::string LogLines::Line(std::string_view text) {
    std::string out = End();
    const std::string body = Body(text);
    if (!body.empty()) {
        out += body + "\n";
    }
    return out;
}

std::string LogLines::Log(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const bool leading = IsBreak(text.front());
    const bool trailing = IsBreak(text.back());
    const std::string body = Body(text);
    // Only a text without breaks (a mark) continues an open line; one that carries a break of
    // its own, at either end, stands on a line of its own.
    std::string out;
    if (leading || trailing) {
        out = End();
    }
    if (body.empty()) {
        return out;
    }
    out += body;
    m_open = !trailing;
    if (trailing) {
        out += '\n';
    }
    return out;
}

std::string LogLines::End() {
    if (!m_open) {
        return {};
    }
    m_open = false;
    return "\n";
}

bool EndsInOpenLine(std::string_view text) {
    return !text.empty() && !IsBreak(text.back());
}
