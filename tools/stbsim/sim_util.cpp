/*
 * Small shared helpers: a strict decimal parser, a splitter for blank-separated words, a JSON
 * string escaper and the microsecond clock that every paced line and the server use as their one
 * time base.
 */
#include "tools/stbsim/sim_util.h"

#include <chrono>
#include <cstdio>

namespace stbsim {

// The ten-character cap keeps the running value well inside 64 bits, so the range check below can
// catch overflow. For example, "4294967296" passes the cap and is refused there. Leading zeros are
// accepted: "007" gives 7.
bool ParseUnsigned(const std::string& text, uint32_t* value) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFull) {
        return false;
    }
    *value = uint32_t(v);
    return true;
}

// Only the space character separates words, so a tab stays inside a word. Empty input, or input of
// blanks only, gives no words.
std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (c == ' ') {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

std::string JsonEscape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out;
}

// The steady clock is used so that changes to the wall clock cannot stretch or shrink the pacing.
uint64_t SimNowUs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

}  // namespace stbsim
