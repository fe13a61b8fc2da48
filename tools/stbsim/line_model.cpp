/*
 * Paces the bytes written to one direction of a serial line and decides when the receiver gets
 * them. Put stamps each byte with the time its stop bit ends, back to back after the line frees.
 * FrontGroup picks the leading group that the hand-over mode releases and when. NextHandOverUs and
 * TakeDue both rely on it, and TakeDue removes groups until the next one is due after the caller's
 * time, which is the only clock.
 */
#include "tools/stbsim/line_model.h"

#include <algorithm>
#include <cmath>

namespace stbsim {
namespace {

// A UART hands over what its receive FIFO holds once the line has been idle this many byte
// times.
constexpr double kFifoIdleBytes = 4;

uint64_t CeilUs(double us) {
    return uint64_t(std::ceil(us));
}

}  // namespace

// At 115200 baud with 11 bits a byte takes about 95.5 µs; baud 0 makes it 0.
LineDirection::LineDirection(const LineModel& model, uint64_t epochUs)
    : m_model(model),
      m_epochUs(epochUs),
      m_byteUs(model.baud > 0 ? 1e6 * model.bitsPerByte / model.baud : 0) {
    // Both are kept at 1 or more: a FIFO of 0 could never fill, and a latency of 0 would divide by
    // zero in NextTickAtOrAfter.
    m_model.fifoBytes = std::max(1u, m_model.fifoBytes);
    m_model.adapterLatencyMs = std::max(1u, m_model.adapterLatencyMs);
}

void LineDirection::Put(const uint8_t* data, size_t count, uint64_t nowUs) {
    for (size_t i = 0; i < count; ++i) {
        // A byte starts when the line frees or when it is written, whichever is later.
        m_lineFreeUs = std::max(m_lineFreeUs, double(nowUs)) + m_byteUs;
        m_line.push_back({data[i], m_lineFreeUs});
    }
}

uint64_t LineDirection::NextTickAtOrAfter(double us) const {
    double periodUs = 1000.0 * m_model.adapterLatencyMs;
    // Ticks fall on the epoch plus whole periods; with epoch 0 and 16 ms, 20000 µs maps to 32000.
    if (us <= double(m_epochUs)) {
        return m_epochUs;
    }
    return m_epochUs + uint64_t(std::ceil((us - double(m_epochUs)) / periodUs) * periodUs);
}

void LineDirection::FrontGroup(uint64_t* whenUs, size_t* count) const {
    *whenUs = UINT64_MAX;
    *count = 0;
    if (m_line.empty()) {
        return;
    }
    if (m_model.baud == 0) {
        *whenUs = 0;
        *count = m_line.size();
        return;
    }
    switch (m_model.handOver) {
        case HandOver::kWhole:
            *whenUs = CeilUs(m_line.back().landsUs);
            *count = m_line.size();
            return;
        case HandOver::kFifo:
            for (size_t i = 0; i < m_line.size(); ++i) {
                double idleEnds = m_line[i].landsUs + kFifoIdleBytes * m_byteUs;
                // A full FIFO releases when its last byte lands; otherwise a gap over 4 byte
                // times, or the end of the line, releases what is held once the idle time passes.
                if (i + 1 == m_model.fifoBytes) {
                    *whenUs = CeilUs(m_line[i].landsUs);
                    *count = i + 1;
                    return;
                }
                if (i + 1 == m_line.size() || m_line[i + 1].landsUs > idleEnds) {
                    *whenUs = CeilUs(idleEnds);
                    *count = i + 1;
                    return;
                }
            }
            return;
        case HandOver::kAdapter: {
            uint64_t tick = NextTickAtOrAfter(m_line.front().landsUs);
            size_t landed = 0;
            // The first byte has landed by its own tick, so at least one is counted; 62 landed
            // bytes release at once, before the tick.
            while (landed < m_line.size() && m_line[landed].landsUs <= double(tick)) {
                ++landed;
            }
            if (landed >= kAdapterPacket) {
                *whenUs = CeilUs(m_line[kAdapterPacket - 1].landsUs);
                *count = kAdapterPacket;
            } else {
                *whenUs = tick;
                *count = landed;
            }
            return;
        }
    }
}

uint64_t LineDirection::NextHandOverUs() const {
    uint64_t when = 0;
    size_t count = 0;
    FrontGroup(&when, &count);
    return when;
}

size_t LineDirection::TakeDue(uint64_t nowUs, Bytes* out, uint64_t* handedOverUs) {
    size_t taken = 0;
    for (;;) {
        uint64_t when = 0;
        size_t count = 0;
        FrontGroup(&when, &count);
        if (count == 0 || when > nowUs) {
            return taken;
        }
        for (size_t i = 0; i < count; ++i) {
            out->push_back(m_line[i].byte);
        }
        if (handedOverUs != nullptr) {
            *handedOverUs = when;
        }
        // The loop goes on, so every group due by nowUs is taken in one call.
        m_line.erase(m_line.begin(), m_line.begin() + std::ptrdiff_t(count));
        taken += count;
    }
}

}  // namespace stbsim
