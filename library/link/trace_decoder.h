// The decoders of the wire trace: one per direction, each framing its bytes by the phase of the
// exchange that the library announced (TraceExpect) and naming what they are. Internal to the
// wire trace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/link/packet.h"
#include "library/link/wire_trace.h"

using TraceLines = std::vector<std::string>;

// The bytes as text, "." for each that is no printable ASCII character.
std::string TracePrintable(const unsigned char* data, size_t count);

// Packets: hunts for "HEAD" as a receiver does, decodes the header and steps over the data and
// CRC that the header announces, keeping the start of the data to name a command line, a packet
// number or a status.
class PacketTraceDecoder {
  public:
    void Feed(unsigned char byte, TraceLines* lines);

  private:
    void FeedHeader(unsigned char byte, TraceLines* lines);
    void DecodeHeader(TraceLines* lines);
    void DecodeBody(TraceLines* lines);

    unsigned char m_header[PACKET_HEADER_SIZE] = {};
    int m_headerFill = 0;
    unsigned m_type = 0;
    uint32_t m_bodyLength = 0;
    uint32_t m_bodyLeft = 0;
    std::vector<unsigned char> m_body;
};

// One direction of the line. The STB's side names the banner's answer against the banner that
// the tool's side saw go out, which the two share through `banner`.
class TraceDecoder {
  public:
    TraceDecoder(bool toStb, std::string* banner) : m_toStb(toStb), m_banner(banner) {}
    // A new phase (or the same one again): an item under way is named as cut short first.
    void SetPhase(TracePhase phase, uint32_t size, TraceLines* lines);
    void Feed(unsigned char byte, TraceLines* lines);
    // Bytes thrown away unread: an item under way is named as cut short, then the count.
    void Dropped(size_t count, TraceLines* lines);

  private:
    // The length of the item under way (kToReturn: up to a carriage return); 0 when this phase
    // expects nothing more this way.
    uint32_t Need() const;
    void StartItem();
    void Finish(TraceLines* lines);
    void Flush(TraceLines* lines);
    // What the item under way is ("echo", "dump header"), and what a complete one says.
    std::string Kind() const;
    std::string Detail() const;
    std::string BannerAnswer() const;
    bool IsBlankForm() const;

    bool m_toStb;
    std::string* m_banner;
    TracePhase m_phase = TracePhase::kNone;
    uint32_t m_size = 0;
    int m_step = 0;          // the field of a reply of several fields
    uint32_t m_word = 0;     // a length or letter that the next field depends on
    uint32_t m_lastCrc = 0;  // the CRC of the last field, for the CRC field after it
    // The item under way: its byte count, the first bytes of it, its last four bytes, and the
    // CRC of its first m_crcSpan bytes.
    uint32_t m_count = 0;
    std::vector<unsigned char> m_kept;
    uint32_t m_tail = 0;
    uint32_t m_crc = 0;
    uint32_t m_crcSpan = 0;
    size_t m_unexpected = 0;  // bytes this phase did not expect
    PacketTraceDecoder m_packets;
};
