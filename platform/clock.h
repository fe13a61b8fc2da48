// Millisecond ticks, sleeping and time limits. The tick counter is unsigned 32-bit and wraps; an
// elapsed time is always the unsigned difference of two readings, which stays right across the
// wrap.
#pragma once

#include <cstdint>

// Milliseconds from an arbitrary start, monotonic, wrapping at 2^32.
uint32_t PlatformTickCount();
// Sleeps at least `ms` milliseconds.
void PlatformSleep(unsigned ms);
// Milliseconds since `start` (a PlatformTickCount value), correct across the wrap.
inline uint32_t PlatformTicksSince(uint32_t start) {
    return PlatformTickCount() - start;
}

// A time limit that starts when it is made: every wait on the line that may take several steps
// keeps one and asks it how much time is left for the next step, instead of keeping the start
// and doing the arithmetic itself.
class PlatformDeadline {
  public:
    explicit PlatformDeadline(uint32_t limitMs)
        : m_start(PlatformTickCount()), m_limitMs(limitMs) {}

    // Milliseconds since it was made.
    uint32_t Spent() const { return PlatformTicksSince(m_start); }
    // Milliseconds left, at most `atMost`; 0 once the limit has passed.
    uint32_t Left(uint32_t atMost = UINT32_MAX) const {
        const uint32_t spent = Spent();
        const uint32_t left = spent < m_limitMs ? m_limitMs - spent : 0;
        return left < atMost ? left : atMost;
    }
    bool Passed() const { return Left() == 0; }

  private:
    uint32_t m_start;
    uint32_t m_limitMs;
};
