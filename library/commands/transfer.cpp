// The transfer of one block of image data: numbered data packets of up to 1024 bytes, each
// acknowledged by a status packet, with asking after a failure; or, under the legacy protocol,
// raw blocks each followed by its CRC and answered by one byte.
#include <cstdio>

#include "library/commands/commands.h"
#include "library/link/bytes.h"
#include "library/link/state.h"
#include "library/link/wire_trace.h"

namespace {

constexpr unsigned kTransferLimitMs = 1000;
constexpr unsigned kAckLimitMs = 1500;
constexpr unsigned kRawAckLimitMs = 1000;
constexpr unsigned kRawBlockLimitMs = 10000;
constexpr int kRawBlockAttempts = 5;

// Set while no transfer runs; read by the worker that transfers.
UpgWireBytesFn g_wireBytesFn = nullptr;

void ReportWireBytes(int bytes) {
    if (g_wireBytesFn != nullptr)
        g_wireBytesFn(bytes);
}

// Sends `length` bytes in numbered packets after the transfer line was accepted.
int SendPackets(const unsigned char* data, uint32_t length, const LibraryCallbacks& callbacks) {
    uint32_t sent = 0;
    uint32_t number = 1;
    bool asking = false;
    PacketLoop loop("download", callbacks);
    while (sent < length) {
        int head = loop.Head(number);
        if (head != UPG_OK)
            return head;
        uint32_t piece = length - sent < TRANSFER_PIECE ? length - sent : TRANSFER_PIECE;
        int sendResult =
            asking ? SendRequestPacket(number) : SendDataPacket(number, data + sent, piece);
        if (sendResult != UPG_OK)
            return UPG_ERR_SEND_PACKET;

        Packet reply;
        uint8_t status = 0;
        uint32_t value = 0;
        bool answered = ReceivePacket(&reply, kAckLimitMs) == UPG_OK &&
                        reply.serial == CommandSerial() && ReadStatusReply(reply, &status, &value);
        if (answered && status == STATUS_DONE) {
            asking = false;
            if (value == number) {
                sent += piece;
                ++number;
                loop.Moved();
                // Below 2^32 / 100 bytes the product stays within 32 bits.
                ReportProgress(callbacks, static_cast<int>(uint64_t{sent} * 100 / length));
            }
            loop.Good();
            continue;
        }
        if (answered && status == STATUS_FINISHED) {
            ReportProgress(callbacks, 100);
            return UPG_OK;
        }
        if (answered && status == STATUS_FAILED && value >= STB_FAILURE_BASE) {
            return FailureCode(value, UPG_ERR_GENERIC);
        }
        asking = true;
        loop.Failed(number);
    }
    return UPG_OK;
}

}  // namespace

int CmdTransfer(unsigned char* data, int length, const LibraryCallbacks& callbacks) {
    if (length < 0)
        return UPG_ERR_GENERIC;
    int sendLength = length;
    char line[256];
    // Only an encoded form shorter than the data is worth sending: the encoder refuses anything
    // longer than this room and leaves the data as they were, so they go plain.
    int room = length > 0 ? length - 1 : 0;
    if (CompressData(data, length, &sendLength, room) == UPG_OK) {
        std::snprintf(line, sizeof line, "transfer -z %d %d\r", length, sendLength);
    } else {
        sendLength = length;
        std::snprintf(line, sizeof line, "transfer %d\r", length);
    }
    ReportWireBytes(sendLength);
    int result = ExecCommand(line, kTransferLimitMs, nullptr);
    if (result != UPG_OK)
        return result;
    return SendPackets(data, static_cast<uint32_t>(sendLength), callbacks);
}

int RawTransfer(const unsigned char* data, int length, const LibraryCallbacks& callbacks) {
    if (length < 0)
        return UPG_ERR_GENERIC;
    char line[256];
    std::snprintf(line, sizeof line, "transferraw %d\r", length);
    ReportWireBytes(length);
    int result = RawCommand(line, kRawAckLimitMs);
    if (result != UPG_OK)
        return result;

    int sent = 0;
    int failures = 0;
    while (sent < length && failures < kRawBlockAttempts) {
        if (CancelRequested(callbacks))
            return UPG_ERR_CANCELLED;
        int piece = length - sent < TRANSFER_PIECE ? length - sent : TRANSFER_PIECE;
        unsigned char check[4];
        WriteBe32(check, Crc32Update(0xFFFFFFFFu, data + sent, piece));
        TraceExpect(TracePhase::kDataBlock, static_cast<uint32_t>(piece));
        if (ComWrite(data + sent, piece) != piece || ComWrite(check, 4) != 4) {
            return UPG_ERR_SEND_DATA;
        }
        unsigned char answer = 0;
        if (ComReadExact(&answer, 1, kRawBlockLimitMs) != 0)
            return UPG_ERR_TIMEOUT;
        if (answer == 'O') {
            sent += piece;
            failures = 0;
            ReportProgress(callbacks, static_cast<int>(int64_t{sent} * 100 / length));
        } else if (answer == 'E') {
            ++failures;
        } else {
            return UPG_ERR_UNRECOGNISED_REPLY;
        }
    }
    return failures >= kRawBlockAttempts ? UPG_ERR_RETRIES : UPG_OK;
}

void UpgSetWireBytesCallback(UpgWireBytesFn fn) {
    g_wireBytesFn = fn;
}

int UpgTransfer(unsigned char* data, int length, UpgProgressFn progress, UpgCancelFn cancel,
                void* context) {
    const LibraryCallbacks callbacks{progress, cancel, context};
    if (UsePacketProtocol())
        return CmdTransfer(data, length, callbacks);
    return RawTransfer(data, length, callbacks);
}
