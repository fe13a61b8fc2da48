// Trace lines look like this ("seconds.milliseconds since the trace began", ">" to the STB, "<"
// from it; at most 16 bytes a line, then what those bytes complete, decoded):
//
//      0.012 > 48 45 41 44 00 00 00 00 00 01 00 00 00 00 08 8E 2B 1C 0F  HEAD...........+..
//      0.012 >   packet header: command, serial 1, retry 0, length 8
//
// Each direction has its own decoder: it hunts for "HEAD" as a receiver does, decodes the
// header, steps over the data and CRC that the header announces (keeping the start of it to
// name a command line, a packet number or a status), and outside packets it collects printable
// text up to a carriage return, as the legacy protocol's command lines and their echoes come.
#include "library/link/wire_trace.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "library/link/bytes.h"
#include "library/link/packet.h"
#include "platform/clock.h"

UpgTraceFn g_traceFn = nullptr;

namespace {

constexpr int kBytesPerLine = 16;
// Printable runs longer than this are data, not a command line.
constexpr size_t kLongestCommandLine = 80;
// The start of a packet's data that is kept for its decoded line.
constexpr size_t kBodyKept = 64;

uint32_t g_traceStartMs = 0;

const char* PacketTypeName(unsigned type) {
    switch (type) {
        case 0:
            return "command";
        case 1:
            return "data";
        case 2:
            return "request";
        case 3:
            return "status";
        default:
            return "unknown type";
    }
}

const char* StatusName(unsigned status) {
    switch (status) {
        case 0:
            return "done";
        case 1:
            return "failed";
        case 2:
            return "busy";
        case 3:
            return "finished";
        case 4:
            return "cancel";
        default:
            return "unknown";
    }
}

std::string Printable(const unsigned char* data, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : '.';
    }
    return text;
}

class StreamDecoder {
  public:
    // Feeds one byte; appends what it completes to `lines`.
    void Feed(unsigned char byte, std::vector<std::string>* lines) {
        if (m_bodyLeft > 0) {
            if (m_body.size() < kBodyKept && m_body.size() < m_bodyLength) {
                m_body.push_back(byte);
            }
            if (--m_bodyLeft == 0) {
                DecodeBody(lines);
            }
            return;
        }
        FeedText(byte, lines);
        FeedHeader(byte, lines);
    }

  private:
    void FeedText(unsigned char byte, std::vector<std::string>* lines) {
        if (byte == '\r') {
            if (m_text.size() >= 2 && std::isalpha(static_cast<unsigned char>(m_text[0]))) {
                lines->push_back("command line: \"" + m_text + "\"");
            }
            m_text.clear();
        } else if (byte >= 0x20 && byte < 0x7F && m_text.size() < kLongestCommandLine) {
            m_text += static_cast<char>(byte);
        } else {
            m_text.clear();
        }
    }

    void FeedHeader(unsigned char byte, std::vector<std::string>* lines) {
        static const char kMagic[] = "HEAD";
        if (m_headerFill < 4) {
            m_header[m_headerFill] = byte;
            m_headerFill = byte == static_cast<unsigned char>(kMagic[m_headerFill])
                               ? m_headerFill + 1
                           : byte == 'H' ? 1
                                         : 0;
            return;
        }
        m_header[m_headerFill++] = byte;
        if (m_headerFill == PACKET_HEADER_SIZE) {
            m_headerFill = 0;
            DecodeHeader(lines);
        }
    }

    void DecodeHeader(std::vector<std::string>* lines) {
        m_text.clear();  // "HEAD" and the header were no command line
        m_type = m_header[4];
        const bool blank = m_header[5] != 0;
        const uint32_t serial = ReadBe32(m_header + 6);
        const unsigned retry = m_header[10];
        const uint32_t length = ReadBe32(m_header + 11);
        const bool crcOk = Crc32Update(0xFFFFFFFFu, m_header + 4, 11) == ReadBe32(m_header + 15);
        char line[160];
        std::snprintf(line, sizeof line, "packet header: %s%s, serial %u, retry %u, length %u%s",
                      PacketTypeName(m_type), blank ? " (blank)" : "", serial, retry, length,
                      crcOk ? "" : ", header CRC wrong");
        lines->push_back(line);
        // A header that cannot be right announces nothing to step over.
        if (!crcOk || length > PACKET_MAX_DATA) {
            return;
        }
        m_bodyLength = blank ? 4 : length;
        m_bodyLeft = m_bodyLength + 4;  // the data CRC follows the data
        m_body.clear();
    }

    void DecodeBody(std::vector<std::string>* lines) {
        char line[160];
        if (m_type == 0) {
            std::string command(m_body.begin(), m_body.end());
            while (!command.empty() && (command.back() == '\r' || command.back() == '\0')) {
                command.pop_back();
            }
            lines->push_back("command: \"" + Printable(m_body.data(), command.size()) + "\"");
        } else if (m_type == 3 && m_body.size() >= 5) {
            std::snprintf(line, sizeof line, "status %u (%s), value 0x%X", m_body[0],
                          StatusName(m_body[0]), ReadBe32(m_body.data() + 1));
            lines->push_back(line);
        } else if ((m_type == 1 || m_type == 2) && m_body.size() >= 4) {
            std::snprintf(line, sizeof line, "%s: packet number %u", PacketTypeName(m_type),
                          ReadBe32(m_body.data()));
            lines->push_back(line);
        }
    }

    std::string m_text;
    unsigned char m_header[PACKET_HEADER_SIZE] = {};
    int m_headerFill = 0;
    unsigned m_type = 0;
    uint32_t m_bodyLength = 0;
    uint32_t m_bodyLeft = 0;
    std::vector<unsigned char> m_body;
};

StreamDecoder g_toStb;
StreamDecoder g_fromStb;

std::string Stamp(bool toStb) {
    const uint32_t ms = PlatformTicksSince(g_traceStartMs);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%6u.%03u %c ", ms / 1000, ms % 1000, toStb ? '>' : '<');
    return stamp;
}

}  // namespace

void UpgSetTraceCallback(UpgTraceFn fn) {
    Crc32InitTable();  // the decoder checks header CRCs
    g_toStb = StreamDecoder();
    g_fromStb = StreamDecoder();
    g_traceStartMs = PlatformTickCount();
    g_traceFn = fn;
}

void TraceBytes(bool toStb, const unsigned char* data, int count) {
    const std::string stamp = Stamp(toStb);
    std::vector<std::string> decoded;
    StreamDecoder& decoder = toStb ? g_toStb : g_fromStb;
    for (int start = 0; start < count; start += kBytesPerLine) {
        const int n = count - start < kBytesPerLine ? count - start : kBytesPerLine;
        std::string hex;
        char pair[4];
        for (int i = 0; i < kBytesPerLine; ++i) {
            if (i < n) {
                std::snprintf(pair, sizeof pair, "%02X ", data[start + i]);
                hex += pair;
            } else {
                hex += "   ";
            }
        }
        g_traceFn((stamp + hex + " " + Printable(data + start, static_cast<size_t>(n))).c_str());
        for (int i = 0; i < n; ++i) {
            decoder.Feed(data[start + i], &decoded);
        }
    }
    for (const std::string& line : decoded) {
        g_traceFn((stamp + "  " + line).c_str());
    }
}

void TraceNote(const std::string& text) {
    const uint32_t ms = PlatformTicksSince(g_traceStartMs);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%6u.%03u   ", ms / 1000, ms % 1000);
    g_traceFn((stamp + text).c_str());
}
