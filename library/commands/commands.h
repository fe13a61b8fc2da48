// The boot loader's commands in both generations: the packet protocol's exchanges (Cmd...)
// and the legacy raw commands (Raw...). The Upg... entry points of upgrade.h dispatch to them.
// Internal to the library.
#pragma once

#include <cstdint>

#include "library/link/packet.h"
#include "library/link/upgrade.h"

// ---------------------------------------------------------------------------------------------
// Packet types and status bytes of the packet protocol.

inline constexpr uint8_t PACKET_COMMAND = 0;
inline constexpr uint8_t PACKET_DATA = 1;     // 4-byte packet number, then the payload
inline constexpr uint8_t PACKET_REQUEST = 2;  // 4-byte packet number
inline constexpr uint8_t PACKET_STATUS = 3;   // status byte, then a 32-bit value

inline constexpr uint8_t STATUS_DONE = 0;      // done; in a transfer: that packet is accepted
inline constexpr uint8_t STATUS_FAILED = 1;    // the value is a status code
inline constexpr uint8_t STATUS_BUSY = 2;      // burning
inline constexpr uint8_t STATUS_FINISHED = 3;  // executed, transfer or burn complete, dump ended
inline constexpr uint8_t STATUS_CANCEL = 4;    // sent by the tool: the user cancelled

// Codes of 0x10000 and above in a status-1 reply are the STB's own failures.
inline constexpr uint32_t STB_FAILURE_BASE = 0x10000;
// A status-1 value as a result: the STB's code, or `plain` for a value of 0 (which would read as
// success) and for one beyond every code (which would read as a negative result).
int FailureCode(uint32_t value, int plain);
// Compression could not be used (the encoder failed, or its output is not smaller).
inline constexpr int COMPRESS_UNAVAILABLE = 41;
// The buffer a query reply is copied into.
inline constexpr int QUERY_REPLY_SIZE = PACKET_DATA_AREA;
// Transfer and dump pieces.
inline constexpr int TRANSFER_PIECE = UPG_TRANSFER_PIECE;
static_assert(UPG_TRANSFER_PACKET_FRAMING ==
                  PACKET_HEADER_SIZE + 4 + 4 + (PACKET_HEADER_SIZE + 5 + 4),
              "the framing that front ends reckon with is the packets' own");

// ---------------------------------------------------------------------------------------------
// Exchange counters. Every packet the tool sends carries them; a reply counts only when it bears
// the current serial number. They live for the whole process and are never reset.

uint32_t CommandSerial();
uint8_t CommandRetry();
// Sets the counters so that the next command carries serial + 1: for replaying recorded
// exchanges, whose replies name the serial numbers of the recording.
void SetCommandSerial(uint32_t serial);

// ---------------------------------------------------------------------------------------------
// Packet builders: each sends one packet with the current counters and returns SendPacket's
// code. SendCommandPacket first starts a new command (serial + 1, retry 0), or with isRetry
// counts one more resend of the current one (retry + 1).

int SendCommandPacket(const char* line, int isRetry);
int SendDataPacket(uint32_t number, const unsigned char* data, uint32_t length);
int SendRequestPacket(uint32_t number);
int SendStatusPacket(uint8_t status, uint32_t value);

// A status reply's status byte and value; false for any other packet or one shorter than 5
// bytes.
bool ReadStatusReply(const Packet& packet, uint8_t* status, uint32_t* value);

// Sends `line` and waits up to limitMs for a status reply of its serial number, up to 5
// attempts. Status 0, 2 or 3 succeed (0); status 1 with an STB failure code ends at once with
// that code; anything else is retried and the last code returned. Logs an error line for the
// first failed attempt, "." for later ones and "OK" when a retry succeeded. *status (may be null)
// receives the last status byte seen.
int ExecCommand(const char* line, unsigned limitMs, uint8_t* status);
// ExecCommand that only resends the current command (same serial, rising retry count) and logs
// nothing: asks the boot loader again about a command it already has.
int ExecCommandQuiet(const char* line, unsigned limitMs, uint8_t* status);
// Sends `line` and waits for a data reply of its serial number, up to 5 attempts; copies the
// reply's data (packet number included) into `reply` (QUERY_REPLY_SIZE bytes) with its length
// in *length. A status-3 reply sends the line again as a new command; when the attempts run out
// on it the result is UPG_COMMAND_EXECUTED (edition 2.0.0: UPG_ERR_PACKET_UNRECOGNISED).
int ExecQuery(const char* line, unsigned limitMs, uint8_t* status, int* length,
              unsigned char* reply);

// The legacy send step: optional 100 ms pause, purge, then the line byte by byte against the
// boot loader's echo (200 ms per byte). 0, or UPG_ERR_SEND_COMMAND.
int RawSendLine(const char* line, bool pause);
// Reads the one-byte acknowledgement within limitMs: 0 for "O", UPG_ERR_TARGET_FAILED for any
// other byte, UPG_ERR_TIMEOUT for none.
int RawReadAck(unsigned limitMs);
// RawSendLine with the pause, then RawReadAck.
int RawCommand(const char* line, unsigned ackLimitMs);

// A packet transfer or dump that has not moved forward for this long gives up rather than ask an
// STB that hangs, or a pulled lead, for ever.
inline constexpr uint32_t STALL_LIMIT_MS = 30000;
// The level of a transfer's or dump's own log lines: its warnings, marks and why it stopped.
inline constexpr int PACKET_LOOP_LOG_LEVEL = 2;
// Ends a stalled transfer or dump: logs which packet it stopped at, tells the STB with the cancel
// status and returns UPG_ERR_RETRIES.
int GiveUpStalled(const char* operation, uint32_t number);

// The progress and cancel callbacks of one call, with the caller's context that both are given.
// Either may be null.
struct LibraryCallbacks {
    UpgProgressFn progress = nullptr;
    UpgCancelFn cancel = nullptr;
    void* context = nullptr;
};

// What every pass of a packet transfer or dump ("download" or "dump" in its log lines) shares:
// the cancel poll, the limit on passes without progress, the purge while failures are pending,
// and the failure streak (a warning at the third failure in a row, then a dot for each further
// one; a good packet then ends the streak with an "OK" line, edition 2.0.0 only once it is past
// three).
class PacketLoop {
  public:
    PacketLoop(const char* operation, const LibraryCallbacks& callbacks);
    // The head of the pass for packet `number`: UPG_OK to go on; UPG_ERR_CANCELLED after telling
    // the STB with the cancel status; or GiveUpStalled's code once nothing has moved forward for
    // STALL_LIMIT_MS. Purges the output while failures are pending.
    int Head(uint32_t number);
    // The transfer or dump moved forward: the stall limit counts from now.
    void Moved();
    // The exchange for packet `number` failed.
    void Failed(uint32_t number);
    // A packet was good: ends a failure streak.
    void Good();

  private:
    const char* m_operation;
    LibraryCallbacks m_callbacks;
    unsigned m_failures = 0;
    uint32_t m_movedAt;
};

// ---------------------------------------------------------------------------------------------
// Callbacks may be null: no progress is shown, and nothing cancels.

inline void ReportProgress(const LibraryCallbacks& callbacks, int percent) {
    if (callbacks.progress != nullptr)
        callbacks.progress(callbacks.context, percent);
}
inline bool CancelRequested(const LibraryCallbacks& callbacks) {
    return callbacks.cancel != nullptr && callbacks.cancel(callbacks.context) == 1;
}

// ---------------------------------------------------------------------------------------------
// The commands.

int CmdVersion(int* version);
int CmdChunk(ChunkTable* table);
int RawVersion(int* version, ChunkTable* table);

int CmdAddress(unsigned address);
int RawAddress(unsigned address);
int CmdMove(unsigned first, unsigned second);
int RawMove(unsigned first, unsigned second);
// The burn's progress: `total` bytes were staged; each "B" report gives the KiB burnt so far.
// The packet burn ends with the boot loader's outcome: finished (0), failed (its code), or
// UPG_ERR_TIMEOUT when no outcome came within the give-up limit (10 minutes). A busy answer
// to the renewed question is never an outcome.
int CmdBurn(int total, const LibraryCallbacks& callbacks);
int RawBurn(int total, const LibraryCallbacks& callbacks);
int CmdReboot();
int RawReboot();
// The percentage of a "B" report's four digit bytes against `total`, 0 to 100; 100 for a total
// of 0.
int BurnPercent(const unsigned char* digits, int total);
// Sets the packet burn's give-up limit in milliseconds and returns the one before (tests
// shorten it).
uint32_t SetBurnGiveUpLimit(uint32_t limitMs);

// Packet transfer of `length` bytes, offered to the encoder first: the buffer may come back
// holding the compressed form (always shorter than `length`), so its contents are undefined
// afterwards.
int CmdTransfer(unsigned char* data, int length, const LibraryCallbacks& callbacks);
int RawTransfer(const unsigned char* data, int length, const LibraryCallbacks& callbacks);

// Puts the encoded form of `length` bytes at the start of `data` with its size in *compressed,
// when it is smaller than the data and no longer than `capacity`. Returns 0, or
// COMPRESS_UNAVAILABLE; then `data` and *compressed (= length) are as on entry.
int CompressData(unsigned char* data, int length, int* compressed, int capacity);

// The dumps write at most `capacity` bytes into `buffer`. *length receives the total.
int CmdDump(unsigned char* buffer, int capacity, int* length, const LibraryCallbacks& callbacks,
            unsigned start, unsigned size);
int RawDump(unsigned char* buffer, int capacity, int* length, const LibraryCallbacks& callbacks,
            unsigned start, unsigned size);
int RawDumpAll(unsigned char* buffer, int capacity, int* length, const LibraryCallbacks& callbacks);
int RawDumpBlocks(unsigned char* buffer, int capacity, int* length,
                  const LibraryCallbacks& callbacks, unsigned start, unsigned size);
