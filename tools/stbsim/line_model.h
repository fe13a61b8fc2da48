// One direction of a serial line, paced at its rate, and the receiving hardware that hands the
// bytes on to the program: in UART receive bursts (a burst of 1 is every byte as it lands), in
// USB adapter packets, or all that is on the line at once when its last byte lands. No I/O and no
// clock of its own: the caller says what time it is, so it can be driven directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "tools/stbsim/sim_bytes.h"

namespace stbsim {

enum class HandOver {
    kWhole,    // what is on the line, once the last of it has landed
    kFifo,     // a UART: bursts of `fifoBytes`, or what it holds after 4 idle byte times
    kAdapter,  // a USB adapter: a packet at every tick of a free-running timer, or at 62 bytes
};

struct LineModel {
    unsigned baud = 0;  // 0: no pacing, everything is handed over at once
    unsigned bitsPerByte = 11;
    HandOver handOver = HandOver::kWhole;
    unsigned fifoBytes = 8;
    unsigned adapterLatencyMs = 16;
};

class LineDirection {
  public:
    // `epochUs` is when the adapter's timer ticked first.
    LineDirection(const LineModel& model, uint64_t epochUs);

    // The sender writes these bytes at `nowUs`; they follow whatever is still on the line.
    void Put(const uint8_t* data, size_t count, uint64_t nowUs);
    // When the receiver gets its next bytes; UINT64_MAX when nothing is on the line.
    uint64_t NextHandOverUs() const;
    // Appends the bytes handed over by `nowUs` to *out; returns how many. `handedOverUs`, when
    // given and bytes were taken, receives when the last of them were handed over (by the line's
    // time, which a late caller may have passed already).
    size_t TakeDue(uint64_t nowUs, Bytes* out, uint64_t* handedOverUs = nullptr);
    bool Empty() const { return m_line.empty(); }

    // The adapter's packet size (64 bytes less its two status bytes).
    static constexpr size_t kAdapterPacket = 62;

  private:
    struct OnLine {
        uint8_t byte;
        double landsUs;  // when its stop bit ends
    };
    // When the bytes at the front are handed over, and how many of them.
    void FrontGroup(uint64_t* whenUs, size_t* count) const;
    uint64_t NextTickAtOrAfter(double us) const;

    LineModel m_model;
    uint64_t m_epochUs;
    double m_byteUs;
    double m_lineFreeUs = 0;
    std::deque<OnLine> m_line;
};

}  // namespace stbsim
