/*
 * Builds one JSON value as ASCII text in m_out: each Begin, Key or value call appends to it, and
 * BeforeValue decides first whether a comma is needed. m_first holds one flag per open container;
 * Open pushes it and Close pops it. m_afterKey makes the value that follows a Key skip the comma.
 * Callers must pair every Begin with its End and give each object member its Key.
 */
#include "cli/json_writer.h"

#include <cmath>
#include <cstdio>

#include "tasks/front_end_text.h"

namespace {

void AppendEscape(std::string* out, uint32_t unit) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(unit));
    *out += buffer;
}

void AppendCodePoint(std::string* out, uint32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        AppendEscape(out, 0xD800 + (cp >> 10));
        AppendEscape(out, 0xDC00 + (cp & 0x3FF));
    } else {
        AppendEscape(out, cp);
    }
}

}  // namespace

std::string JsonQuote(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            AppendEscape(&out, c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            uint32_t cp = 0;
            // A length of 0 means no valid UTF-8 sequence starts at i, so the lone byte is read as
            // Windows-1252.
            const size_t length = Utf8SequenceAt(text, i, &cp);
            if (length == 0) {
                AppendEscape(&out, Windows1252CodePoint(c));
            } else {
                AppendCodePoint(&out, cp);
                // Less one because the loop's ++i steps over the sequence's last byte.
                i += length - 1;
            }
        }
    }
    return out + "\"";
}

void JsonWriter::BeforeValue() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first.empty()) {
        // Only a container's second and later elements get a comma; at the top level m_first is
        // empty and nothing is added.
        if (!m_first.back()) {
            m_out += ',';
        }
        m_first.back() = false;
    }
}

JsonWriter& JsonWriter::Open(char bracket) {
    BeforeValue();
    m_out += bracket;
    m_first.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
    m_out += bracket;
    m_first.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginObject() {
    return Open('{');
}

JsonWriter& JsonWriter::EndObject() {
    return Close('}');
}

JsonWriter& JsonWriter::BeginArray() {
    return Open('[');
}

JsonWriter& JsonWriter::EndArray() {
    return Close(']');
}

JsonWriter& JsonWriter::Key(std::string_view name) {
    BeforeValue();
    m_out += JsonQuote(name) + ':';
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
    BeforeValue();
    m_out += JsonQuote(text);
    return *this;
}

JsonWriter& JsonWriter::Number(int64_t value) {
    BeforeValue();
    m_out += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Number(uint64_t value) {
    BeforeValue();
    m_out += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Fixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        return Null();
    }
    BeforeValue();
    // Capped at 9 so that scale, at most 10^9, stays far inside int64_t.
    decimals = decimals < 0 ? 0 : decimals > 9 ? 9 : decimals;
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) {
        scale *= 10;
    }
    // Whole numbers, so that no locale puts a comma in; values beyond 2^53 lose nothing here.
    const double scaled = std::fabs(value) * static_cast<double>(scale);
    // The cap keeps llround inside the range of long long. Example: Fixed(-1.25, 3) scales to 1250
    // and writes "-", "1", then "." and "250".
    const uint64_t units = scaled >= 9.2e18 ? static_cast<uint64_t>(9.2e18)
                                            : static_cast<uint64_t>(std::llround(scaled));
    // A negative value that rounds to zero loses its sign: -0.001 with 2 decimals gives "0.00",
    // not "-0.00".
    if (value < 0 && units != 0) {
        m_out += '-';
    }
    m_out += std::to_string(units / static_cast<uint64_t>(scale));
    if (decimals > 0) {
        std::string fraction = std::to_string(units % static_cast<uint64_t>(scale));
        // The fraction is padded with leading zeros to exactly `decimals` digits: 0.05 with 2
        // decimals gives units 5, written as "0.05".
        m_out += '.' + std::string(static_cast<size_t>(decimals) - fraction.size(), '0') + fraction;
    }
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    BeforeValue();
    m_out += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    m_out += "null";
    return *this;
}
