#include "cli/json_writer.h"

#include <cmath>
#include <cstdio>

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

// A byte that is no UTF-8, read as Windows-1252 as the wizard shows 8-bit texts; the five
// bytes that code page leaves undefined stand for themselves.
uint32_t Windows1252(unsigned char c) {
    static constexpr uint16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c;
}

// The length of the valid UTF-8 sequence at `text[i]` (2 to 4) and its code point, or 0 when
// the bytes there are no such sequence (overlong forms and surrogates included).
size_t Utf8Sequence(std::string_view text, size_t i, uint32_t* cp) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t value = 0;
    uint32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *cp = value;
    return length;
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
            const size_t length = Utf8Sequence(text, i, &cp);
            if (length == 0) {
                AppendEscape(&out, Windows1252(c));
            } else {
                AppendCodePoint(&out, cp);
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
    decimals = decimals < 0 ? 0 : decimals > 9 ? 9 : decimals;
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) {
        scale *= 10;
    }
    // Whole numbers, so that no locale puts a comma in; values beyond 2^53 lose nothing here.
    const double scaled = std::fabs(value) * static_cast<double>(scale);
    const uint64_t units = scaled >= 9.2e18 ? static_cast<uint64_t>(9.2e18)
                                            : static_cast<uint64_t>(std::llround(scaled));
    if (value < 0 && units != 0) {
        m_out += '-';
    }
    m_out += std::to_string(units / static_cast<uint64_t>(scale));
    if (decimals > 0) {
        std::string fraction = std::to_string(units % static_cast<uint64_t>(scale));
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
