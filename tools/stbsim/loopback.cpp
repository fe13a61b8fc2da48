#include "tools/stbsim/loopback.h"

namespace stbsim {

void LoopbackLead::Echo(const uint8_t* data, size_t count, Bytes* out) {
    for (size_t i = 0; i < count; ++i) {
        ++m_taken;
        // Each wire of the lead has its own dice: the way out, then the way back.
        if (m_dice.Roll(m_faults.dropRx) || m_dice.Roll(m_faults.dropTx)) {
            ++m_lost;
            continue;
        }
        uint8_t byte = data[i];
        for (double p : {m_faults.corruptRx, m_faults.corruptTx}) {
            if (m_dice.Roll(p)) {
                byte ^= uint8_t(1u << m_dice.Below(8));
            }
        }
        if (byte != data[i]) {
            ++m_changed;
        }
        out->push_back(byte);
        if (m_dice.Roll(m_faults.noise)) {
            out->push_back(uint8_t(m_dice.Below(256)));
            ++m_added;
        }
    }
}

}  // namespace stbsim
