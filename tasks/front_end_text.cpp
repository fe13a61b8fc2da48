/*
 * Turns the tasks' 8-bit texts into UTF-8 one byte at a time. Each valid UTF-8 sequence that
 * Utf8SequenceAt finds is kept, and any other byte's Windows-1252 code point is encoded with
 * AppendUtf8; DisplayText folds line breaks on top of that. The rest builds the title and result
 * strings and orders and names the serial ports the lists offer.
 */
#include "tasks/front_end_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/edition.h"

namespace {

// Writes one to three bytes, never four, which is enough because the only caller passes
// Windows1252CodePoint values, all below 0x10000; for example 0xE9 gives 0xC3 0xA9.
void AppendUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out += static_cast<char>(0xC0 | (cp >> 6));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | (cp >> 12));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// A byte that is no UTF-8, read as Windows-1252: Latin-1 but for 0x80 to 0x9F, where the code
// page has the euro sign, the typographic quotes and dashes.
uint32_t Windows1252CodePoint(unsigned char c) {
    static constexpr uint16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // Bytes below 0x80 or from 0xA0 up return their own value, as in Latin-1; for example 0xB4
    // gives U+00B4.
    return c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c;
}

size_t Utf8SequenceAt(std::string_view text, size_t i, uint32_t* codePoint) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t value = 0;
    uint32_t lowest = 0;
    // Only these lead bytes can start a shortest form: 0xC0 and 0xC1 could only begin overlong
    // two-byte forms, and continuation bytes begin nothing.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as no sequence, so the caller reads its
    // lead byte as Windows-1252.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // Catches overlong and out-of-range forms that got past the lead-byte test: E0 80 80 decodes
    // to 0, below 0x800, and F4 90 80 80 decodes to 0x110000.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    if (codePoint != nullptr)
        *codePoint = value;
    return length;
}

const char* TitleBanner() {
    return kEdition200 ? "Upgrade Tool Version:2.0.0b. 2007-11-16" : "VOR Tarvik 5.2   14-05-2008";
}

std::string TitleText(unsigned protocolVersion) {
    std::string title = TitleBanner();
    // A version byte of 0x21 reads as major 2, minor 1; 0 means no version and leaves the banner
    // alone.
    if (protocolVersion != 0) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, " Protocol version: %u.%u", protocolVersion >> 4,
                      protocolVersion & 0x0F);
        title += buffer;
    }
    return title;
}

std::string ResultText(int operation, bool failed) {
    return std::string(operation == 0 ? "Upgrade " : "Dump ") + (failed ? "Error" : "Success!");
}

std::string ProgramTextToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        if (const size_t length = Utf8SequenceAt(text, i, nullptr); length != 0) {
            out.append(text.substr(i, length));
            // The loop's own ++i then steps past the sequence's last byte.
            i += length - 1;
            continue;
        }
        AppendUtf8(&out, Windows1252CodePoint(c));
    }
    return out;
}

std::string DisplayText(std::string_view text) {
    const std::string utf8 = ProgramTextToUtf8(text);
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '\r') {
            out += utf8[i];
        } else if (i + 1 >= utf8.size() || utf8[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

std::vector<PortChoice> OrderPortChoices(std::vector<PortChoice> choices) {
    std::stable_sort(choices.begin(), choices.end(), [](const PortChoice& a, const PortChoice& b) {
        // Numbered before unnumbered; the numbered by number; the rest keep their order.
        if ((a.port > 0) != (b.port > 0))
            return a.port > 0;
        // Two unnumbered devices compare equal, so stable_sort keeps their order: ports 5, none,
        // 2, none come out as 2, 5, then the two unnumbered ones as found.
        return a.port > 0 && a.port < b.port;
    });
    return choices;
}

std::string PortName(int port) {
    return "COM" + std::to_string(port);
}

std::string PortRowName(const PortChoice& choice) {
    if (choice.port > 0)
        return PortName(choice.port);
    const std::string& device = choice.info.device;
    const size_t slash = device.find_last_of('/');
    // A device name without '/' is returned whole.
    return slash == std::string::npos ? device : device.substr(slash + 1);
}
