// A loopback plug on the line instead of an STB: pins 2 and 3 of the DB-9 joined, so that every
// byte the tool sends comes back to it. The lead may be faulty: the fault dice lose a byte on
// the way out (dropRx) or back (dropTx), change one of its bits (corruptRx, corruptTx), or add a
// stray byte after it (noise), each per byte. No I/O of its own: bytes in, bytes out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/stbsim/faults.h"
#include "tools/stbsim/sim_bytes.h"

namespace stbsim {

class LoopbackLead {
  public:
    explicit LoopbackLead(const StbFaults& faults) : m_faults(faults), m_dice(faults.seed) {}

    // Appends to *out what comes back of `count` bytes sent.
    void Echo(const uint8_t* data, size_t count, Bytes* out);

    // Bytes taken, lost, changed and added so far.
    uint64_t Taken() const { return m_taken; }
    uint64_t Lost() const { return m_lost; }
    uint64_t Changed() const { return m_changed; }
    uint64_t Added() const { return m_added; }

  private:
    StbFaults m_faults;
    FaultDice m_dice;
    uint64_t m_taken = 0;
    uint64_t m_lost = 0;
    uint64_t m_changed = 0;
    uint64_t m_added = 0;
};

}  // namespace stbsim
