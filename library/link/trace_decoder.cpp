/*
 * Turns the raw bytes of each line direction into named trace lines. A TraceDecoder frames its
 * direction by the phase the library announces through SetPhase. Need gives the length of the item
 * under way from the phase, the direction, the field step and the bytes already seen. Feed
 * collects bytes into that item, and Finish names it through Kind and Detail, then moves m_step to
 * the reply's next field. In the packet phase every byte goes instead to a PacketTraceDecoder,
 * which hunts for a header and steps over the body it announces. Partial items and unexpected
 * bytes are reported when the phase changes or input is dropped.
 */
#include "library/link/trace_decoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "library/link/bytes.h"
#include "library/link/legacy_wire.h"

namespace {

// The item under way ends at a carriage return.
constexpr uint32_t kToReturn = UINT32_MAX;
// The start of a legacy item that is kept for its decoded line; the rest is counted and checked.
constexpr size_t kItemKept = 256;
// The start of a packet's data that is kept for its decoded line.
constexpr size_t kBodyKept = 64;
// The tool's answer to one dump block: a letter, a four-byte block number, and a four-byte CRC
// over those first five bytes (see Detail).
constexpr uint32_t kBlockAnswerSize = 9;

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

// One byte as a letter in quotes, or in hex when it is no letter.
std::string ByteText(unsigned char byte) {
    char text[16];
    if (byte >= 0x20 && byte < 0x7F) {
        std::snprintf(text, sizeof text, "\"%c\"", byte);
    } else {
        std::snprintf(text, sizeof text, "0x%02X", byte);
    }
    return text;
}

// mingw-w64's C++ library formats with its own C99 printf (%zu included), which the compiler's
// check knows by another name than the system C library's.
#ifdef __MINGW_PRINTF_FORMAT
#define TRACE_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define TRACE_PRINTF_FORMAT printf
#endif
std::string Format(const char* format, ...) __attribute__((format(TRACE_PRINTF_FORMAT, 1, 2)));
// vsnprintf cuts a line longer than the 160-byte buffer rather than overflowing it. The format
// attribute lets the compiler check the arguments.
std::string Format(const char* format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

// A CRC that came on the line against the one computed over what it covers.
std::string CrcText(uint32_t sent, uint32_t computed) {
    // The sent value in hex, then whether it matches, e.g. "0x1234ABCD right".
    return Format("0x%08X %s", sent, sent == computed ? "right" : "wrong");
}

}  // namespace

// The result has exactly count characters, one per byte.
std::string TracePrintable(const unsigned char* data, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : '.';
    }
    return text;
}

// --- packets -----------------------------------------------------------------------------------

void PacketTraceDecoder::Feed(unsigned char byte, TraceLines* lines) {
    // Inside a body, m_bodyLeft counts the data and its 4-byte CRC. Only the data's first
    // kBodyKept bytes are stored, never the CRC, and the last byte triggers the body's line.
    if (m_bodyLeft > 0) {
        if (m_body.size() < kBodyKept && m_body.size() < m_bodyLength) {
            m_body.push_back(byte);
        }
        if (--m_bodyLeft == 0) {
            DecodeBody(lines);
        }
        return;
    }
    FeedHeader(byte, lines);
}

void PacketTraceDecoder::FeedHeader(unsigned char byte, TraceLines* lines) {
    static const char kMagic[] = "HEAD";
    // While m_headerFill is below 4 it counts how much of "HEAD" has matched. A wrong byte
    // restarts the hunt at 1 when it is itself an 'H', else at 0, so "HHEAD" is still found.
    if (m_headerFill < 4) {
        m_header[m_headerFill] = byte;
        m_headerFill = byte == static_cast<unsigned char>(kMagic[m_headerFill]) ? m_headerFill + 1
                       : byte == 'H'                                            ? 1
                                                                                : 0;
        return;
    }
    // After the magic, bytes fill the header up to PACKET_HEADER_SIZE; then hunting starts again
    // from 0.
    m_header[m_headerFill++] = byte;
    if (m_headerFill == PACKET_HEADER_SIZE) {
        m_headerFill = 0;
        DecodeHeader(lines);
    }
}

// Header layout as read here: byte 4 type, 5 blank flag, 6 to 9 serial, 10 retry, 11 to 14 length,
// the numbers big-endian, and 15 to 18 the CRC over bytes 4 to 14.
void PacketTraceDecoder::DecodeHeader(TraceLines* lines) {
    m_type = m_header[4];
    const bool blank = m_header[5] != 0;
    const uint32_t serial = ReadBe32(m_header + 6);
    const unsigned retry = m_header[10];
    const uint32_t length = ReadBe32(m_header + 11);
    const bool crcOk = Crc32Update(0xFFFFFFFFu, m_header + 4, 11) == ReadBe32(m_header + 15);
    lines->push_back(Format("packet header: %s%s, serial %u, retry %u, length %u%s",
                            PacketTypeName(m_type), blank ? " (blank)" : "", serial, retry, length,
                            crcOk ? "" : ", header CRC wrong"));
    // A header that cannot be right announces nothing to step over.
    if (!crcOk || length > PACKET_MAX_DATA) {
        // No body is stepped over, so the bytes that follow are searched for "HEAD" again.
        return;
    }
    // A blank packet carries 4 bytes of data whatever its length field says. For example, length
    // 1024 with the blank flag gives 4 data bytes plus the 4-byte CRC, so 8 bytes to step over.
    m_bodyLength = blank ? 4 : length;
    m_bodyLeft = m_bodyLength + 4;  // the data CRC follows the data
    m_body.clear();
}

// Only the kept start of the body is decoded. Status, data and request bodies shorter than their
// fields, and bodies of other types, give no line.
void PacketTraceDecoder::DecodeBody(TraceLines* lines) {
    if (m_type == 0) {
        std::string command(m_body.begin(), m_body.end());
        while (!command.empty() && (command.back() == '\r' || command.back() == '\0')) {
            command.pop_back();
        }
        lines->push_back("command: \"" + TracePrintable(m_body.data(), command.size()) + "\"");
    } else if (m_type == 3 && m_body.size() >= 5) {
        lines->push_back(Format("status %u (%s), value 0x%X", m_body[0], StatusName(m_body[0]),
                                ReadBe32(m_body.data() + 1)));
    } else if ((m_type == 1 || m_type == 2) && m_body.size() >= 4) {
        lines->push_back(
            Format("%s: packet number %u", PacketTypeName(m_type), ReadBe32(m_body.data())));
    }
}

// --- one direction by phase ----------------------------------------------------------------

void TraceDecoder::SetPhase(TracePhase phase, uint32_t size, TraceLines* lines) {
    // Announcing packets again must not reset the packet decoder mid-packet. Any other call
    // flushes the item under way and starts the new phase at step 0.
    if (phase == TracePhase::kPackets && m_phase == TracePhase::kPackets) {
        return;  // a packet may still be under way
    }
    Flush(lines);
    m_phase = phase;
    m_size = size;
    m_step = 0;
    m_word = 0;
    m_packets = PacketTraceDecoder();
    StartItem();
    // On the STB side, an empty dump finishes its zero-byte data item at once and moves to step 1,
    // so the next four bytes are read as the CRC.
    if (phase == TracePhase::kDumpData && size == 0 && !m_toStb) {
        Finish(lines);  // no data: the CRC comes next
    }
}

void TraceDecoder::Feed(unsigned char byte, TraceLines* lines) {
    if (m_phase == TracePhase::kPackets) {
        m_packets.Feed(byte, lines);
        return;
    }
    // A byte the phase does not expect is only counted; Flush reports the count.
    if (Need() == 0) {
        ++m_unexpected;
        return;
    }
    ++m_count;
    if (m_kept.size() < kItemKept) {
        m_kept.push_back(byte);
    }
    // m_tail keeps the last four bytes big-endian, so a trailing CRC or a 2-byte field can be read
    // straight from it.
    m_tail = (m_tail << 8) | byte;
    // For blocks the CRC stops before the trailing CRC bytes; for other items it covers the whole
    // item.
    if (m_count <= m_crcSpan) {
        m_crc = Crc32Update(m_crc, &byte, 1);
    }
    // Need is asked again after the byte because it can depend on it, as with a burn report's
    // first letter or a dump block's first bytes.
    const uint32_t need = Need();
    if (need == kToReturn ? byte == '\r' : m_count >= need) {
        Finish(lines);
    }
}

void TraceDecoder::Dropped(size_t count, TraceLines* lines) {
    Flush(lines);
    m_packets = PacketTraceDecoder();  // the packet it was in is gone
    lines->push_back(Format("dropped unread: %zu bytes", count));
}

uint32_t TraceDecoder::Need() const {
    const bool tool = m_toStb;
    switch (m_phase) {
        case TracePhase::kNone:
        case TracePhase::kPackets:
            return 0;
        case TracePhase::kHandshake:
        case TracePhase::kCommandLine:
            return kToReturn;
        case TracePhase::kLineDrop:
            return tool ? 1 : 0;
        case TracePhase::kBanner:
            return m_step == 0 ? m_size : 0;
        case TracePhase::kAnswer:
            return 1;
        case TracePhase::kVersionReply: {
            // STB-side fields in order: a 2-byte marker or length, a 2-byte length, the chunk
            // table of m_word bytes, then its 4-byte CRC.
            const uint32_t fields[] = {2, 2, m_word, 4};
            return !tool && m_step < 4 ? fields[m_step] : 0;
        }
        case TracePhase::kDataBlock:
            // The tool sends m_size data bytes plus a 4-byte CRC; the STB answers with one byte.
            return tool ? m_size + 4 : 1;
        case TracePhase::kBurnReports:
            if (tool)
                return 0;
            if (m_count == 0)
                return 1;
            // After the first byte, 'B' starts a 7-byte progress report, 'E' a 9-byte failure, and
            // any other byte is an item of its own.
            return m_kept[0] == 'B' ? 7 : m_kept[0] == 'E' ? 9 : 1;
        case TracePhase::kDumpLength:
            return !tool && m_step == 0 ? 4 : 0;
        case TracePhase::kDumpData:
            // STB side: m_size data bytes at step 0, a 4-byte CRC at step 1, then nothing.
            return tool || m_step > 1 ? 0 : m_step == 0 ? m_size : 4;
        case TracePhase::kDumpHeader:
            return tool ? 1 : m_step == 0 ? m_size : 0;
        case TracePhase::kDumpBlock: {
            if (tool)
                return kBlockAnswerSize;
            if (m_step > 0)
                return 0;
            // The STB's block is first read up to the shorter of the plain form (m_size data plus
            // CRC) and LEGACY_BLANK_FORM. IsBlankForm then decides which form it is, and that
            // fixes the item's final length.
            const uint32_t first = std::min(m_size + 4, LEGACY_BLANK_FORM);
            return m_count < first ? first : IsBlankForm() ? LEGACY_BLANK_FORM : m_size + 4;
        }
    }
    return 0;
}

void TraceDecoder::StartItem() {
    m_count = 0;
    m_kept.clear();
    m_tail = 0;
    m_crc = 0xFFFFFFFFu;
    // Blocks carry their CRC after their data.
    const bool block = (m_phase == TracePhase::kDataBlock && m_toStb) ||
                       (m_phase == TracePhase::kDumpBlock && !m_toStb);
    // UINT32_MAX lets the CRC run over the whole item, which Finish saves in m_lastCrc for a CRC
    // field that follows.
    m_crcSpan = block ? m_size : UINT32_MAX;
}

// Names the complete item and moves on to the next field of the reply.
void TraceDecoder::Finish(TraceLines* lines) {
    // Kind and Detail read the item's state, so they run before StartItem clears it.
    const std::string detail = Detail();
    lines->push_back(detail.empty() ? Kind() : Kind() + ": " + detail);
    const uint32_t value = m_phase == TracePhase::kVersionReply ? m_tail & 0xFFFF : m_tail;
    switch (m_phase) {
        case TracePhase::kBanner:
            // The tool side stores the banner it sent, and the STB side's BannerAnswer compares
            // against it. The tool's banner must therefore finish before the answer does.
            if (m_toStb)
                m_banner->assign(m_kept.begin(), m_kept.end());
            m_step = 1;
            break;
        case TracePhase::kVersionReply:
            if (m_step == 0 || m_step == 1) {
                m_word = value;
                // A first field at or above LEGACY_VERSION_MARKER is a marker, and step 1 then
                // reads the length. A smaller first field is already the length, and step 2
                // follows. Either way m_word ends as the chunk table's length.
                m_step = m_step == 0 && value >= LEGACY_VERSION_MARKER ? 1 : 2;
            } else {
                // After the chunk table, its CRC is held for the CRC field that Detail checks at
                // step 3.
                m_lastCrc = m_crc;
                ++m_step;
            }
            break;
        case TracePhase::kDumpData:
            m_lastCrc = m_crc;
            ++m_step;
            break;
        case TracePhase::kDumpLength:
        case TracePhase::kDumpHeader:
        case TracePhase::kDumpBlock:
            // On the STB side nothing more is expected after one item, while the tool side may
            // send again.
            m_step = m_toStb ? 0 : 1;
            break;
        default:
            break;  // these phases may repeat their item
    }
    StartItem();
    // A chunk table of no bytes is complete at once.
    if (m_phase == TracePhase::kVersionReply && m_step == 2 && m_word == 0) {
        Finish(lines);
    }
}

void TraceDecoder::Flush(TraceLines* lines) {
    // Reports a partial item, then the count of unexpected bytes, then starts an empty item;
    // m_step is left as it was.
    if (m_count > 0) {
        const uint32_t need = Need();
        const std::string kind = Kind();
        if (need == kToReturn) {
            lines->push_back(kind + " cut short: \"" +
                             TracePrintable(m_kept.data(), m_kept.size()) + "\"");
        } else {
            lines->push_back(Format("%s cut short: %u of %u bytes", kind.c_str(), m_count, need));
        }
    }
    if (m_unexpected > 0) {
        lines->push_back(Format("unexpected: %zu bytes", m_unexpected));
    }
    m_unexpected = 0;
    StartItem();
}

std::string TraceDecoder::Kind() const {
    const bool tool = m_toStb;
    const unsigned char first = m_kept.empty() ? 0 : m_kept[0];
    switch (m_phase) {
        case TracePhase::kNone:
        case TracePhase::kPackets:
            return "bytes";
        case TracePhase::kHandshake:
            return tool ? "handshake line" : "handshake echo";
        case TracePhase::kCommandLine:
            return tool ? "command line" : "echo";
        case TracePhase::kLineDrop:
            return "carriage return";
        case TracePhase::kBanner:
            return tool ? "banner" : "banner answer";
        case TracePhase::kAnswer:
            return "answer";
        case TracePhase::kVersionReply:
            // Before two bytes arrive, a marker cannot be told from a length.
            if (m_step == 0 && m_count < 2)
                return "version reply";
            if (m_step == 0 && (m_tail & 0xFFFF) >= LEGACY_VERSION_MARKER)
                return "version marker";
            return m_step <= 1   ? "chunk table length"
                   : m_step == 2 ? "chunk table"
                                 : "chunk table CRC";
        case TracePhase::kDataBlock:
            return tool ? "data block" : "answer";
        case TracePhase::kBurnReports:
            return first == 'B'   ? "burn progress"
                   : first == 'F' ? "burn finished"
                   : first == 'E' ? "burn failed"
                                  : "skipped";
        case TracePhase::kDumpLength:
            return "dump length";
        case TracePhase::kDumpData:
            return m_step == 0 ? "dump data" : "dump CRC";
        case TracePhase::kDumpHeader:
            if (!tool)
                return "dump header";
            return first == 'H' ? "header request" : first == 'G' ? "header accepted" : "answer";
        case TracePhase::kDumpBlock:
            return tool ? "block answer" : "dump block";
    }
    return "bytes";
}

std::string TraceDecoder::Detail() const {
    const bool tool = m_toStb;
    const unsigned char* kept = m_kept.data();
    switch (m_phase) {
        case TracePhase::kHandshake:
        case TracePhase::kCommandLine:
            // The carriage return that ended the line is left out of the text.
            return "\"" + TracePrintable(kept, m_kept.size() - (m_kept.back() == '\r' ? 1 : 0)) +
                   "\"";
        case TracePhase::kLineDrop:
            return "drops the partial line";
        case TracePhase::kBanner:
            return tool ? "\"" + TracePrintable(kept, m_kept.size()) + "\"" : BannerAnswer();
        case TracePhase::kVersionReply: {
            const uint32_t value = m_tail & 0xFFFF;
            if (m_step == 0 && value >= LEGACY_VERSION_MARKER)
                return Format("0x%04X, protocol version 0x%02X", value, value - LEGACY_MARKER_BASE);
            if (m_step <= 1)
                return Format("%u bytes", value);
            // Detail runs before Finish advances m_step. At step 2 it gives the table's size; at
            // step 3 it checks the received CRC against the table's CRC saved in m_lastCrc.
            return m_step == 2 ? Format("%u bytes", m_count) : CrcText(m_tail, m_lastCrc);
        }
        case TracePhase::kDataBlock:
            return tool ? Format("%u bytes, CRC ", m_size) + CrcText(m_tail, m_crc)
                        : ByteText(kept[0]);
        case TracePhase::kBurnReports:
            if (kept[0] == 'B')
                return TracePrintable(kept + 1, 4) + " KiB";
            return kept[0] == 'F' || kept[0] == 'E' ? "" : ByteText(kept[0]);
        case TracePhase::kDumpLength:
            // Read as signed, so a negative length shows as one.
            return Format("%d bytes", static_cast<int32_t>(m_tail));
        case TracePhase::kDumpData:
            return m_step == 0 ? Format("%u bytes", m_count) : CrcText(m_tail, m_lastCrc);
        case TracePhase::kDumpHeader: {
            if (tool)
                return ByteText(kept[0]);
            const uint32_t number = ReadBe32(kept);
            const uint32_t length = ReadBe32(kept + 4);
            std::string text = Format("block %u, length %u", number, length);
            // Headers of at least 16 bytes also carry a check word for the block number and one
            // for the length.
            if (m_size >= 16) {
                const bool right = ReadBe32(kept + 8) == LegacyHeaderCheck(number) &&
                                   ReadBe32(kept + 12) == LegacyHeaderCheck(length);
                text += right ? ", checks right" : ", checks wrong";
            }
            return text;
        }
        case TracePhase::kDumpBlock:
            if (tool) {
                return ByteText(kept[0]) + Format(", block %u, CRC ", ReadBe32(kept + 1)) +
                       CrcText(ReadBe32(kept + 5), Crc32Update(0xFFFFFFFFu, kept, 5));
            }
            // In the blank form, the CRC sits at bytes 8 to 11 and covers the first 8.
            if (IsBlankForm()) {
                return "blank, CRC " +
                       CrcText(ReadBe32(kept + 8), Crc32Update(0xFFFFFFFFu, kept, 8));
            }
            return Format("%u bytes, CRC ", m_size) + CrcText(m_tail, m_crc);
        default:
            return ByteText(kept[0]);  // one-byte answers
    }
}

std::string TraceDecoder::BannerAnswer() const {
    // The answer must have the banner's length. Each byte then either equals the byte sent or is
    // 255 minus it; for example, 0x41 sent and 0xBE back counts as inverted.
    if (m_kept.size() != m_banner->size())
        return "not the banner";
    bool same = true;
    bool inverted = true;
    for (size_t i = 0; i < m_kept.size(); ++i) {
        const unsigned char sent = static_cast<unsigned char>((*m_banner)[i]);
        same = same && m_kept[i] == sent;
        inverted = inverted && m_kept[i] == static_cast<unsigned char>(255 - sent);
    }
    return same       ? "unchanged (protocol 2.0)"
           : inverted ? "inverted (protocol 3.0)"
                      : "neither the banner nor its inverse";
}

// Whether the start of a dump block's body is the blank form, by as much of it as the body has.
bool TraceDecoder::IsBlankForm() const {
    // The marker is compared over no more bytes than the block's first read holds. When fewer
    // bytes than that are kept, the result is false.
    const size_t first = std::min<size_t>(m_size + 4, LEGACY_BLANK_FORM);
    const size_t marker = std::min<size_t>(first, sizeof LEGACY_BLANK_MARKER);
    return m_kept.size() >= marker && std::memcmp(m_kept.data(), LEGACY_BLANK_MARKER, marker) == 0;
}
