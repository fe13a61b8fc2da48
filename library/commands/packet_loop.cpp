// The head and the failure streak shared by the packet transfer and the packet dump.
#include "library/commands/commands.h"
#include "library/link/state.h"
#include "platform/clock.h"
#include "platform/edition.h"

namespace {

constexpr unsigned kWarnAt = 3;  // failures in a row before a transfer or dump warns

}  // namespace

int GiveUpStalled(const char* operation, uint32_t number) {
    LibraryLog(PACKET_LOOP_LOG_LEVEL, "\r\n->Error:%s packet:%u no progress for %u s, stopped.\r\n",
               operation, number, STALL_LIMIT_MS / 1000);
    SendStatusPacket(STATUS_CANCEL, 0);
    return UPG_ERR_RETRIES;
}

PacketLoop::PacketLoop(const char* operation, const LibraryCallbacks& callbacks)
    : m_operation(operation), m_callbacks(callbacks), m_movedAt(PlatformTickCount()) {}

int PacketLoop::Head(uint32_t number) {
    if (CancelRequested(m_callbacks)) {
        SendStatusPacket(STATUS_CANCEL, 0);
        return UPG_ERR_CANCELLED;
    }
    // A line that failed for good (the adapter gone or stuck, or its driver's counterfeit
    // notice in place of the STB's answers) ends the loop at once: every packet after it would
    // only wait out its answer.
    if (ComLastLineFault() != COM_LINE_OK)
        return UPG_ERR_NO_PACKET;
    if (PlatformTicksSince(m_movedAt) >= STALL_LIMIT_MS)
        return GiveUpStalled(m_operation, number);
    if (m_failures > 0)
        ComPurgeTx();
    return UPG_OK;
}

void PacketLoop::Moved() {
    m_movedAt = PlatformTickCount();
}

void PacketLoop::Failed(uint32_t number) {
    ++m_failures;
    if (m_failures == kWarnAt) {
        LibraryLog(PACKET_LOOP_LOG_LEVEL, "\r\n->Warning:%s packet:%u Error! Retry.", m_operation,
                   number);
    } else if (m_failures > kWarnAt) {
        LibraryLog(PACKET_LOOP_LOG_LEVEL, "%s", ".");
    }
}

void PacketLoop::Good() {
    bool ends = kEdition200 ? m_failures > kWarnAt : m_failures >= kWarnAt;
    if (ends) {
        m_failures = 0;
        LibraryLog(PACKET_LOOP_LOG_LEVEL, "%s", "OK");
    }
}
