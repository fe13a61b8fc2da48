// Address, move, burn and reboot in both protocols. The burn is a command followed by a stream
// of progress reports ("B" with the KiB burnt, "F" finished, "E" failed) that ends with its
// outcome.
#include <cstdio>
#include <cstring>

#include "library/commands/commands.h"
#include "library/link/bytes.h"
#include "library/link/state.h"
#include "library/link/wire_trace.h"
#include "platform/clock.h"
#include "platform/edition.h"

namespace {

constexpr unsigned kAddressLimitMs = 1000;
constexpr unsigned kMoveLimitMs = 10000;
constexpr unsigned kBurnLimitMs = 2000;
constexpr unsigned kRebootLimitMs = 1000;
// The packet burn waits in windows of this; five windows without a busy status ask again.
constexpr unsigned kBurnWindowMs = 10000;
constexpr int kBurnEvents = 5;
constexpr int kBurnAttempts = 5;  // resends of the renewed question
// Neither edition waits longer than this for the outcome of a burn in all.
constexpr uint32_t kBurnGiveUpMs = 10u * 60u * 1000u;
constexpr unsigned kRawBurnAckLimitMs = 1000;
// The legacy burn: silence this long ends it; a report's tail must follow within a second.
constexpr unsigned kRawBurnSilenceMs = 30000;
constexpr unsigned kRawReportLimitMs = 1000;
constexpr int kRawProgressTail = 6;
constexpr int kRawErrorTail = 8;

enum class BurnStep { kGoOn, kBusy, kDone, kFailed };

// One packet of the burn's stream. *result is set for kDone and kFailed.
BurnStep ReadBurnPacket(const Packet& packet, int total, const LibraryCallbacks& callbacks,
                        int* result) {
    uint8_t status = 0;
    uint32_t value = 0;
    if (ReadStatusReply(packet, &status, &value)) {
        if (status == STATUS_FINISHED) {
            ReportProgress(callbacks, 100);
            *result = UPG_OK;
            return BurnStep::kDone;
        }
        if (status == STATUS_FAILED) {
            *result = FailureCode(value, UPG_ERR_BURN);
            return BurnStep::kFailed;
        }
        return status == STATUS_BUSY ? BurnStep::kBusy : BurnStep::kGoOn;
    }
    if (packet.type != PACKET_DATA || packet.length < 5)
        return BurnStep::kGoOn;
    const unsigned char* payload = packet.data + 4;
    switch (payload[0]) {
        case 'B': {
            // The four digits. The record holds the data CRC right after the data, so a report
            // shorter than its digits is read only as far as it goes.
            unsigned char digits[4] = {};
            uint32_t after = packet.length - 5;
            std::memcpy(digits, payload + 1, after < sizeof digits ? after : sizeof digits);
            ReportProgress(callbacks, BurnPercent(digits, total));
            return BurnStep::kGoOn;
        }
        case 'F':
            ReportProgress(callbacks, 100);
            *result = UPG_OK;
            return BurnStep::kDone;
        case 'E':
            *result = UPG_ERR_BURN;
            return BurnStep::kFailed;
        default:
            return BurnStep::kGoOn;
    }
}

// Waits up to limitMs for a packet of the burn's serial: silence, a damaged packet or another
// command's packet go on like an unknown report.
BurnStep AwaitBurnPacket(unsigned limitMs, int total, const LibraryCallbacks& callbacks,
                         int* result) {
    Packet packet;
    if (ReceivePacket(&packet, limitMs) != UPG_OK || packet.serial != CommandSerial()) {
        return BurnStep::kGoOn;
    }
    return ReadBurnPacket(packet, total, callbacks, result);
}

// The whole wait for the burn's outcome is bounded: a box that neither finishes nor fails in
// this time is given up as failed, never taken as burnt.
uint32_t g_burnGiveUpMs = kBurnGiveUpMs;

// The renewed question: the burn command resent under its serial as a retry, up to five times,
// without log lines. The burn's own stream may come ahead of the answer and is read as such; a
// busy answer means the box is still burning. Returns kGoOn when no answer came (*result then
// holds the last failure).
BurnStep AskBurnAgain(const PlatformDeadline& giveUp, int total, const LibraryCallbacks& callbacks,
                      int* result) {
    ComPurge();
    *result = UPG_ERR_NO_PACKET;
    for (int attempt = 0; attempt < kBurnAttempts; ++attempt) {
        int sent = SendCommandPacket("burn\r", 1);
        if (sent != UPG_OK) {
            *result = sent;
            continue;
        }
        const PlatformDeadline asked(kBurnLimitMs);
        for (uint32_t left = kBurnLimitMs; left > 0; left = asked.Left()) {
            const unsigned limit = giveUp.Left(left);
            if (limit == 0)
                return BurnStep::kGoOn;
            Packet packet;
            int received = ReceivePacket(&packet, limit);
            if (received != UPG_OK || packet.serial != CommandSerial()) {
                *result = received != UPG_OK ? received : UPG_ERR_PACKET_UNRECOGNISED;
                // A line that failed for good answers no question: asking on would only spin
                // until the limit.
                if (ComLastLineFault() != COM_LINE_OK)
                    return BurnStep::kGoOn;
                continue;
            }
            uint8_t status = 0;
            uint32_t value = 0;
            if (ReadStatusReply(packet, &status, &value) && status == STATUS_DONE) {
                ReportProgress(callbacks, 100);  // the command is done: nothing left to burn
                *result = UPG_OK;
                return BurnStep::kDone;
            }
            BurnStep step = ReadBurnPacket(packet, total, callbacks, result);
            if (step != BurnStep::kGoOn)
                return step;
        }
    }
    return BurnStep::kGoOn;
}

// Waits for the burn's outcome. Five events in a row without a busy status ask again; a busy
// answer to that question means the burn goes on, and the wait starts over.
int AwaitBurn(int total, const LibraryCallbacks& callbacks) {
    const PlatformDeadline giveUp(g_burnGiveUpMs);
    for (;;) {
        int result = UPG_OK;
        for (int events = 0; events < kBurnEvents; ++events) {
            const unsigned window = giveUp.Left(kBurnWindowMs);
            if (window == 0)
                return UPG_ERR_TIMEOUT;
            BurnStep step = AwaitBurnPacket(window, total, callbacks, &result);
            if (step == BurnStep::kDone || step == BurnStep::kFailed)
                return result;
            if (ComLastLineFault() != COM_LINE_OK)
                return UPG_ERR_NO_PACKET;
            if (step == BurnStep::kBusy)
                events = -1;
        }
        if (giveUp.Passed())
            return UPG_ERR_TIMEOUT;
        BurnStep answer = AskBurnAgain(giveUp, total, callbacks, &result);
        if (answer == BurnStep::kDone || answer == BurnStep::kFailed)
            return result;
        if (answer != BurnStep::kBusy)
            return giveUp.Passed() ? UPG_ERR_TIMEOUT : result;
    }
}

// Edition 2.0.0: waits window after window for the outcome, never asking again.
int AwaitBurn200(int total, const LibraryCallbacks& callbacks) {
    const PlatformDeadline giveUp(g_burnGiveUpMs);
    for (;;) {
        const unsigned window = giveUp.Left(kBurnWindowMs);
        if (window == 0)
            return UPG_ERR_TIMEOUT;
        int result = UPG_OK;
        BurnStep step = AwaitBurnPacket(window, total, callbacks, &result);
        if (step == BurnStep::kDone || step == BurnStep::kFailed)
            return result;
        if (ComLastLineFault() != COM_LINE_OK)
            return UPG_ERR_NO_PACKET;
    }
}

}  // namespace

uint32_t SetBurnGiveUpLimit(uint32_t limitMs) {
    uint32_t before = g_burnGiveUpMs;
    g_burnGiveUpMs = limitMs;
    return before;
}

int BurnPercent(const unsigned char* digits, int total) {
    if (total == 0)
        return 100;
    int kib = 0;
    for (int i = 0; i < 4 && digits[i] >= '0' && digits[i] <= '9'; ++i) {
        kib = kib * 10 + (digits[i] - '0');
    }
    // At most 9999 KiB: the product stays within 32 bits.
    int percent = kib * 1024 * 100 / total;
    return percent < 0 ? 0 : (percent > 100 ? 100 : percent);
}

int CmdAddress(unsigned address) {
    char line[256];
    std::snprintf(line, sizeof line, "address %u\r", address);
    return ExecCommand(line, kAddressLimitMs, nullptr);
}

int RawAddress(unsigned address) {
    char line[256];
    std::snprintf(line, sizeof line, "address %u\r", address);
    return RawCommand(line, kAddressLimitMs);
}

int CmdMove(unsigned first, unsigned second) {
    char line[256];
    std::snprintf(line, sizeof line, "move %u %u\r", first, second);
    return ExecCommand(line, kMoveLimitMs, nullptr);
}

int RawMove(unsigned first, unsigned second) {
    char line[256];
    std::snprintf(line, sizeof line, "move %u %u\r", first, second);
    return RawCommand(line, kMoveLimitMs);
}

int CmdBurn(int total, const LibraryCallbacks& callbacks) {
    int result = ExecCommand("burn\r", kBurnLimitMs, nullptr);
    if (result != UPG_OK)
        return result;
    if constexpr (kEdition200)
        return AwaitBurn200(total, callbacks);
    return AwaitBurn(total, callbacks);
}

int RawBurn(int total, const LibraryCallbacks& callbacks) {
    int result = RawCommand("burn\r", kRawBurnAckLimitMs);
    if (result != UPG_OK)
        return result;
    TraceExpect(TracePhase::kBurnReports);
    for (;;) {
        unsigned char letter = 0;
        if (ComReadExact(&letter, 1, kRawBurnSilenceMs) != 0)
            return UPG_ERR_TIMEOUT;
        unsigned char tail[kRawErrorTail];
        if (letter == 'B') {
            if (ComReadExact(tail, kRawProgressTail, kRawReportLimitMs) != 0) {
                return UPG_ERR_TIMEOUT;
            }
            ReportProgress(callbacks, BurnPercent(tail, total));
        } else if (letter == 'F') {
            ReportProgress(callbacks, 100);
            return UPG_OK;
        } else if (letter == 'E') {
            if (ComReadExact(tail, kRawErrorTail, kRawReportLimitMs) != 0)
                return UPG_ERR_TIMEOUT;
            return UPG_ERR_BURN;
        }
    }
}

int CmdReboot() {
    return ExecCommand("reboot\r", kRebootLimitMs, nullptr);
}

int RawReboot() {
    return RawSendLine("reboot\r", false);
}

int UpgSetAddress(unsigned address) {
    return UsePacketProtocol() ? CmdAddress(address) : RawAddress(address);
}

int UpgMove(unsigned first, unsigned second) {
    return UsePacketProtocol() ? CmdMove(first, second) : RawMove(first, second);
}

int UpgBurn(int total, UpgProgressFn progress, void* context) {
    const LibraryCallbacks callbacks{progress, nullptr, context};
    return UsePacketProtocol() ? CmdBurn(total, callbacks) : RawBurn(total, callbacks);
}

int UpgReboot() {
    return UsePacketProtocol() ? CmdReboot() : RawReboot();
}
