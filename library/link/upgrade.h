// The upgrade library's one public header: every entry point, callback type, status code and
// record that the task layer uses. The library is a set of plain functions over process-wide
// state (one serial port, one log callback, one protocol version, one CRC table); it is driven
// by one worker thread at a time, and its callbacks run on that thread.
//
// Every operation returns an int status code: 0 is success, the other codes are the UPG_...
// names below, and UpgGetErrorText gives their texts. Nothing throws; no call hands the caller
// memory to free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------------------------
// Status codes. The numbers are fixed: peers, logs and users know them by number.

enum UpgStatus : int {
    UPG_OK = 0,                          // "Success!"
    UPG_ERR_GENERIC = 1,                 // "Generic error!"
    UPG_ERR_CONNECT_PORT = 2,            // "Can not connect serial port!"
    UPG_ERR_SEND_DATA = 3,               // "Send data error!"
    UPG_ERR_ECHO_MISMATCH = 4,           // "Return command not equal to send command!"
    UPG_ERR_SEND_COMMAND = 5,            // "Send command error!"
    UPG_ERR_CANCELLED = 6,               // "User canceled the operate"
    UPG_ERR_NO_TARGET = 7,               // "Target not connect or target is error status!"
    UPG_ERR_TIMEOUT = 8,                 // "Time out when read data!"
    UPG_ERR_CRC = 9,                     // "CRC check error!"
    UPG_ERR_TARGET_FAILED = 10,          // "Target return error when oprate!"
    UPG_ERR_UNRECOGNISED_REPLY = 11,     // "Target return is not recognize!"
    UPG_ERR_RETRIES = 12,                // "Overrun retry times"
    UPG_ERR_BURN = 13,                   // "Burn error!"
    UPG_ERR_DUMP_LENGTH = 14,            // "Error dump len"
    UPG_ERR_SDRAM_INI = 15,              // "Load sdram ini file error!"
    UPG_ERR_OPEN_PORT = 16,              // "Can not open serial port!"
    UPG_ERR_CANCELLED_2 = 17,            // "User canceled the operate"
    UPG_ERR_OPEN_FILE = 18,              // "Open file error!"
    UPG_ERR_MALLOC = 19,                 // "Malloc memory error!"
    UPG_ERR_READ_FILE = 20,              // "Read file error!"
    UPG_ERR_DUMP = 21,                   // "Dump error!"
    UPG_ERR_COMTEST = 22,                // "Command comtest error!"
    UPG_ERR_READ_DATA = 23,              // "Read data error!"
    UPG_ERR_SEND_HEAD = 24,              // "Send packet head error!"
    UPG_ERR_SEND_PACKET_DATA = 25,       // "Send Packet data error!"
    UPG_ERR_SEND_PACKET_CRC = 26,        // "Send packet data CRC error!"
    UPG_ERR_NO_PACKET = 27,              // "No Packet receive!"
    UPG_ERR_RECEIVE_HEAD = 28,           // "Receive packet head error!"
    UPG_ERR_HEAD_CRC = 29,               // "Check packet head CRC error!"
    UPG_ERR_RECEIVE_DATA = 30,           // "Receive packet data error!"
    UPG_ERR_DATA_CRC = 31,               // "Check packet data CRC error!"
    UPG_ERR_PACKET_UNRECOGNISED = 32,    // "Packet not recognize!"
    UPG_ERR_COMMAND_UNRECOGNISED = 33,   // "Command not recognize!"
    UPG_ERR_STB_COMPRESS = 34,           // "STB compress transfer data error!"
    UPG_ERR_STB_INCOMPLETE = 35,         // "STB not receive all data!"
    UPG_ERR_FILE_NOT_OPEN = 36,          // "File not open!"
    UPG_ERR_READ_FILE_DATA = 37,         // "Read file data error!"
    UPG_ERR_WRITE_FILE_DATA = 38,        // "Write file data error!"
    UPG_ERR_MALLOC_2 = 39,               // "Malloc memory error"
    UPG_ERR_SEND_PACKET = 40,            // "Send Packet Error!Please Check serial port device"
    UPG_COMMAND_EXECUTED = 42,           // "Command Executed" (no text in edition 2.0.0)
    UPG_ERR_VERIFY = 44,                 // "Verify error: the flash differs from what was written!"
    UPG_STB_BAD_PARAMETER = 0x10000,     // "STB check command line parameter error!"
    UPG_STB_ADDRESS_OVERFLOW = 0x10001,  // "STB set address  overflow!"
    UPG_STB_ADDRESS_NOT_INIT = 0x10002,  // "STB address not init!"
    UPG_STB_CHUNK_NOT_FOUND = 0x10003,   // "STB chunk not found!"
    UPG_STB_NOTHING_TO_BURN = 0x10004,   // "STB nothing can burn!"
    UPG_STB_NO_BUFFER = 0x10005,         // "STB not enough buffer!"
    UPG_STB_DUMP_INCOMPLETE = 0x10006,   // "STB not dump all data!"
};

// Protocol versions read major * 16 + minor. At or above UPG_PROTOCOL_PACKET the commands travel
// in "HEAD" packets; below it they are sent raw with echo checks.
inline constexpr int UPG_PROTOCOL_LEGACY = 0x20;
inline constexpr int UPG_PROTOCOL_PACKET = 0x30;

// A packet transfer's data packets carry at most this many bytes of data each.
inline constexpr int UPG_TRANSFER_PIECE = 1024;
// What the line carries for each data packet besides its data, for a front end's estimate of
// the rate: the packet's 19-byte header, its number and its data CRC, then the boot loader's
// acknowledgement (a status packet: header, 5 bytes of data, CRC).
inline constexpr int UPG_TRANSFER_PACKET_FRAMING = 19 + 4 + 4 + (19 + 5 + 4);

// ---------------------------------------------------------------------------------------------
// Callbacks. All run on the thread that called the library.

// One log line; the receiver formats it printf-style and filters by level (0 errors, 2 warnings
// and progress marks). Lines carry their own line breaks.
typedef void (*UpgLogCallback)(int level, const char* format, ...);
// Progress: a percentage 0..100 from transfer, burn and dump; the attempt number from
// UpgComTest. `context` is the pointer the caller gave the call, untouched.
typedef void (*UpgProgressFn)(void* context, int value);
// Polled between attempts and packets: 1 asks to cancel, any other value goes on. `context` is
// the pointer the caller gave the call, untouched.
typedef int (*UpgCancelFn)(void* context);

// ---------------------------------------------------------------------------------------------
// Library front

// The library's version text: "3.0.0d" (edition 2.0.1) or "3.0.0b" (edition 2.0.0).
const char* UpgGetLibraryVersion(void);
// Sets (or, with null, clears) the log callback. Called on the interface thread before any
// worker starts.
void UpgSetLogCallback(UpgLogCallback callback);
// Stores the protocol version used by the dispatching operations, and the legacy module's copy
// (which picks the legacy dump variant). Starts as 0 (legacy side); the legacy copy starts 0x20.
void UpgSetProtocolVersion(int version);
// Copies the text of `code` into `buffer` (callers pass 256 bytes) followed by "\r\n" and returns
// 1; returns 0 and leaves the buffer untouched when the code has no text.
int UpgGetErrorText(int code, char* buffer);
// Whether status `code` says that the line to the STB failed: bytes lost, late or damaged, or no
// answer at all. The port's own open failures, the STB's reports, cancels and the tasks' file
// failures are not; nor is a code without a text.
bool UpgIsLineFailure(int code);

// The comtest handshake: up to 200 attempts of about 150 ms while the STB is switched on. On
// success writes *version (0x20 for a plain banner echo, 0x30 for an inverted one) and returns 0;
// returns UPG_ERR_CANCELLED when `cancel` (not null) returns 1, UPG_ERR_NO_TARGET after 200
// fruitless attempts. `progress` (may be null) sees the attempt number every fifth attempt.
// Both callbacks are given `context`.
int UpgComTest(int* version, UpgProgressFn progress, UpgCancelFn cancel, void* context);

// ---------------------------------------------------------------------------------------------
// Serial port: one port for the whole process.

// Parity codes.
enum ComParity : int {
    COM_PARITY_NONE = 0,
    COM_PARITY_ODD = 1,
    COM_PARITY_EVEN = 2,
    COM_PARITY_MARK = 3,
    COM_PARITY_SPACE = 4,
};

// The ports that are always offered, COM1 to this, present or not (the wizard's list, the
// settings' own port names).
inline constexpr int COM_PORT_COUNT = 32;
// Port numbers run from 1 (COM1) to this, as Windows numbers its ports; those above
// COM_PORT_COUNT are offered when they are present.
inline constexpr int COM_PORT_HIGHEST = 256;

// The device that port number `port` (1 for COM1) stands for: the name set with
// ComSetDeviceName, else the system's fixed table (PlatformDefaultSerialDevice: on Linux
// COM1..COM8 are the USB adapters ttyUSB0..7, COM9..COM16 the CDC-ACM devices ttyACM0..7,
// COM17..COM32 the built-in ports ttyS0..15, and no device above; on Windows COMn is the port
// of that name). Empty for a number outside 1..COM_PORT_HIGHEST without an override.
std::string ComDeviceName(int port);
// Makes port number `port` stand for `path`; an empty path removes the override.
void ComSetDeviceName(int port, const std::string& path);

// Why the last ComOpen failed, so that front ends can say more than "Can not connect serial
// port!". Reset to COM_OPEN_OK by a successful open.
enum ComOpenError : int {
    COM_OPEN_OK = 0,
    COM_OPEN_NO_DEVICE = 1,      // no such device (or no device for that port number)
    COM_OPEN_NO_PERMISSION = 2,  // permission denied: the user may not open the device
    COM_OPEN_IN_USE = 3,         // another program holds the device
    COM_OPEN_SETTINGS = 4,       // the device refused the line settings, or another failure
    COM_OPEN_NO_ANSWER = 5,      // the device behind the port does not answer (Bluetooth, off)
    COM_OPEN_DEVICE_FAILED = 6,  // the adapter reports a fault of its own
};
ComOpenError ComLastOpenError(void);
// The operating system's error code of the last failed open (0 after a successful one), for
// SerialOpenFailureText (platform/serial_device.h).
int ComLastOpenErrno(void);

// What the line itself did, beyond the status code that ended a task, so that front ends can
// name the cause. Set while the port is open, kept after ComClose, reset by ComOpen.
enum ComLineFault : int {
    COM_LINE_OK = 0,
    COM_LINE_GONE = 1,         // the device went away (an adapter pulled out); the port closed
    COM_LINE_STUCK = 2,        // a cancelled read did not end: the driver holds the port
    COM_LINE_COUNTERFEIT = 3,  // the adapter's driver put "NON GENUINE DEVICE FOUND!" in the
                               // received bytes in place of the STB's
};
// Once the device is gone or stuck, every port call fails at once, and the library's waits and
// attempt loops end early.
ComLineFault ComLastLineFault(void);
// The operating system's code that said the device was gone or stuck; 0 otherwise.
int ComLastLineFaultErrno(void);

// Opens port `port` with `baud` (any rate, unchanged), 8 data bits, parity code `parity`
// (checking on exactly when not 0), one stop bit for stopBits 1 and two for any other value,
// raw, no flow control, exclusive. Returns 0, or UPG_ERR_CONNECT_PORT (also for a parity code
// outside 0..4 or a rate of 0 or less, which the line cannot take).
int ComOpen(int port, int baud, int parity, int stopBits);
// Closes the port; always 0, also when it was not open.
int ComClose(void);
// Reads what is queued, at most `max` bytes, without waiting. Returns the count read.
int ComRead(unsigned char* buffer, int max);
// Waits up to limitMs for `count` bytes to be queued, then reads exactly them. Returns 0 when
// they came, 1 when they did not (a partial arrival stays queued). A count of 0 succeeds at once.
int ComReadExact(unsigned char* buffer, int count, unsigned limitMs);
// Writes `count` bytes, waiting at most count + 100 ms for them to be taken. Returns the count
// written, 0 on failure or time-out.
int ComWrite(const unsigned char* data, int count);
// Writes the low byte of `value` alone. Returns 1 or 0.
int ComWriteByte(int value);
// Writes byte by byte, each checked against the STB's echo within limitMs: 0 when all came back,
// UPG_ERR_SEND_DATA (write failed), UPG_ERR_READ_DATA (no echo) or UPG_ERR_ECHO_MISMATCH (wrong
// echo); nothing is sent after the failing byte.
int ComWriteEchoed(const unsigned char* data, int count, unsigned limitMs);
// Discards unread input (or, failing that, pending output): 0 on success, 1 on failure.
int ComPurge(void);
// Discards pending output: 0 on success, 1 on failure.
int ComPurgeTx(void);

// ---------------------------------------------------------------------------------------------
// Wire trace: what went over the line, for finding out why a box misbehaves.

// Receives one trace line, without a line break, on the thread that uses the port.
typedef void (*UpgTraceFn)(const char* line);
// Sets (or, with null, clears) the trace receiver and starts its clock. From then on every byte
// written to or read from the port is reported, at most 16 a line, with the seconds and
// milliseconds since this call, the direction (">" to the STB, "<" from it), hex and printable
// text; under them, on lines of their own, what those bytes are, named by the exchange under way
// (packet headers and bodies; the handshake; legacy command lines, their echoes, one-byte
// answers, version reply, transfer blocks, burn reports, dump lengths, headers, blocks and
// answers; bytes thrown away unread); and the port's open, close and input purges. Off by
// default; while off, the port and each exchange step pay one pointer test. Call it while no
// task runs.
void UpgSetTraceCallback(UpgTraceFn fn);

// ---------------------------------------------------------------------------------------------
// CRC-32/MPEG-2: polynomial 0x04C11DB7, MSB first, start 0xFFFFFFFF, no final XOR.

// Builds the process-wide table; must run before the first Crc32Update. Running it again is
// harmless.
void Crc32InitTable(void);
// The CRC register after `count` bytes, starting from `crc` (0xFFFFFFFF for a fresh CRC).
uint32_t Crc32Update(uint32_t crc, const unsigned char* bytes, int count);

// ---------------------------------------------------------------------------------------------
// Chunk table and firmware image. A chunk is a 128-byte big-endian header followed by its
// payload; `length` counts the bytes after the first 16 header bytes, `next` the distance to the
// next chunk's header (0 for the last chunk).

inline constexpr uint32_t CHUNK_HEADER_SIZE = 128;
// The header bytes after the first 16 (id, length, next, crc): a chunk's `length` counts them.
inline constexpr uint32_t CHUNK_HEADER_TAIL = CHUNK_HEADER_SIZE - 16;
inline constexpr uint32_t CHUNK_TEXT_SIZE = 16;       // name, version and extra text fields
inline constexpr uint32_t CHUNK_NO_CRC = 0x4E435243;  // "NCRC": the chunk carries no CRC
inline constexpr uint32_t CHUNK_ID_BOOTLOADER = 0xE3000010;
inline constexpr uint32_t CHUNK_ID_NO_SLOT = 0x04FB0100;  // sized 16 + length, never a CRC
// The largest flash of any STB (2 MiB): no slot, image or dump is larger.
inline constexpr uint32_t CHUNK_LARGEST_FLASH = 0x200000;
inline constexpr uint32_t CHUNK_MAX_NEXT = CHUNK_LARGEST_FLASH;
inline constexpr int CHUNK_TABLE_CAPACITY = 16;

// A chunk's kind, sorted by the upper 16 bits of its id (GetChunkKind).
enum ChunkKind : int {
    CHUNK_KIND_NONE = 0,         // an id outside the kind table: checked, never written
    CHUNK_KIND_BOOT_LOADER = 1,  // 0xE300: sent as it is, no header built in front
    CHUNK_KIND_MAIN_CODE = 2,    // 0x01FE (edition 2.0.0: 0x02FD): its name must match
    CHUNK_KIND_THIRD = 3,        // 0x08F7 (edition 2.0.0: 0x03FC)
    CHUNK_KIND_FOURTH = 4,       // 0x03FC (edition 2.0.0: 0x04FB)
};

// The room a chunk takes in flash or in an image: `next`, or 16 + `length` for the last chunk
// (`next` 0). 64-bit, so that a hostile length cannot wrap.
inline uint64_t ChunkSlot(uint32_t length, uint32_t next) {
    return next != 0 ? next : 16 + static_cast<uint64_t>(length);
}

// One of a chunk's 16-byte texts up to its NUL, never past the field.
inline std::string_view ChunkText(const char (&field)[CHUNK_TEXT_SIZE]) {
    return std::string_view(field, strnlen(field, CHUNK_TEXT_SIZE));
}

struct ChunkInfo {
    uint32_t id;
    uint32_t length;
    uint32_t next;
    uint32_t crc;
    char name[CHUNK_TEXT_SIZE];     // NUL-terminated; bytes after the NUL are 0xFF
    char version[CHUNK_TEXT_SIZE];  // the same
    char extra[CHUNK_TEXT_SIZE];    // the same; carried along, never interpreted
    int selected;                   // the user gave a file for this chunk
    int masked;                     // listed in the configured chunk mask
};

// A table entry's slot.
inline uint64_t ChunkSlot(const ChunkInfo& chunk) {
    return ChunkSlot(chunk.length, chunk.next);
}

struct ChunkTable {
    uint32_t flashSize;   // bytes, from the flash type code; 0 for an unknown code
    uint32_t secondByte;  // the reply's second byte, unchanged
    uint32_t count;       // entries in use, at most CHUNK_TABLE_CAPACITY
    ChunkInfo entries[CHUNK_TABLE_CAPACITY];
};

// Fills `table` from the chunk reply payload: byte 0 the flash type code, byte 1 stored
// unchanged, then one 128-byte header per chunk (a trailing partial record is ignored). The
// boot loader chunk and 0x04FB0100 (edition 2.0.0: every id with their upper 16 bits) are marked
// as carrying no CRC. Texts that fill all 16 bytes are cut to 15 characters. Returns 0; a payload
// shorter than 2 bytes or describing more than CHUNK_TABLE_CAPACITY chunks is refused with
// UPG_ERR_UNRECOGNISED_REPLY and leaves the table with count 0.
int ParseChunkTable(const unsigned char* payload, unsigned length, ChunkTable* table);
// The kind of a chunk id by its upper 16 bits.
ChunkKind GetChunkKind(uint32_t id);
// Walks the chunk chain of the image file at `path`, checking every chunk (id rule, `next` and
// `length` bounds, CRC, and the last chunk lying within the file), and looks for the chunk
// `wanted` (bit 0 ignored; edition 2.0.0: exact). Returns 1 when the whole chain is sound and the
// chunk is in it (a later match wins), with its file offset, its size (its slot: `next`, or
// 16 + `length` for the last chunk and for 0x04FB0100) and a 16-byte NUL-terminated text (the
// boot loader's `version`, any other chunk's `name`; edition 2.0.0: the boot loader's `version`
// wherever the walk passes it, else empty). Returns 0 for a missing file, a broken chain or no
// such chunk.
int FindChunkInImage(const char* path, uint32_t wanted, int* fileOffset, int* size, char* text);
// Edition 2.0.0: 1 when the image's chain is sound up to its last chunk and has at least two
// chunks, else 0.
int CheckImageChain(const char* path);
// CheckImageChain that also says why a file is no sound image: writes into `reason` (at most
// `size` bytes, always NUL-terminated; may be null) the first fault of the walk with the
// chunk's place in the file counted from 1, its name and id, the rule it breaks and the numbers
// (the CRC in the header and the one computed, the byte at which the file ends). The reason is
// empty for a sound chain. Returns 1 when the chain is sound and has at least two chunks, else 0.
int ExplainImageChain(const char* path, char* reason, unsigned size);
// Builds a 128-byte header from a table entry: 0xFF everywhere, then the four numbers and the
// three 16-byte texts.
void EncodeChunkHeader(const ChunkInfo* entry, unsigned char* out);
// Puts `next` into the header at `header` (bytes 8 to 11), leaving every other byte.
void SetChunkHeaderNext(unsigned char* header, uint32_t next);
// The `next` field of the header at `header` (bytes 8 to 11), as it stands.
uint32_t GetChunkHeaderNext(const unsigned char* header);
// The `name` text of the header at `header` (bytes 16 to 31) up to its NUL, all 16 bytes when
// it has none; a view into `header`.
std::string_view GetChunkHeaderName(const unsigned char* header);
// Seals the chunk at `chunk` whose header is followed by `dataLength` bytes of data: its
// `length` field becomes dataLength + CHUNK_HEADER_TAIL and its `crc` field the CRC over those
// bytes (from header byte 16 on). The buffer must hold CHUNK_HEADER_SIZE + dataLength bytes.
void SealChunkHeader(unsigned char* chunk, uint32_t dataLength);
// Puts the entry's numbers and texts (each up to its NUL) over the first 64 bytes of `out`,
// leaving every other byte as it was.
void OverlayChunkHeader(const ChunkInfo* entry, unsigned char* out);
// The flash offset and size of entry `index` for a dump: its slot, without the 128-byte header
// for every chunk but the boot loader, the chain taken to start at flash offset 0. Returns 1, or
// 0 when index is not below table->count or the span cannot be given (a slot shorter than the
// header, or an offset or size beyond the int range).
int GetChunkSpan(const ChunkTable* table, unsigned index, int* start, int* size);
// The flash offset and size of entry `index`'s whole slot, header included: where a transfer of
// the chunk lands, the chain taken to start at flash offset 0. Returns 1, or 0 (leaving *start
// and *size) when index is not below table->count or the offset or size is beyond the int range.
int GetChunkSlotSpan(const ChunkTable* table, unsigned index, int* start, int* size);

// ---------------------------------------------------------------------------------------------
// Flash operations. Each goes to the packet command when the protocol version is 0x30 or above
// and to the legacy command below it, and returns that command's status code.

// "version" then "chunk" (packet), or "version -r" (legacy): the STB's protocol version and
// its chunk table.
int UpgGetVersionAndChunks(int* version, ChunkTable* table);
// "address %u": where the following transfers and moves are staged.
int UpgSetAddress(unsigned address);
// "move %u %u": stage a chunk the STB already holds (the task passes its id and `next`).
int UpgMove(unsigned first, unsigned second);
// Sends `length` bytes of `data` ("transfer", or "transferraw" for the legacy protocol). The
// packet protocol first encodes the data (LZMA, in memory) and sends the encoded form
// ("transfer -z") whenever it is smaller than the data; it writes that form over the start of
// the buffer, so the buffer's contents are undefined afterwards. `progress` and `cancel` may be
// null; both are given `context`. Returns 0, UPG_ERR_CANCELLED, the command's code or the STB's
// failure code; UPG_ERR_RETRIES when the packet protocol's STB accepted no packet for 30 s (it is
// then told with the cancel status).
int UpgTransfer(unsigned char* data, int length, UpgProgressFn progress, UpgCancelFn cancel,
                void* context);
// Receives the payload bytes a transfer puts on the line: the encoded form's length when it
// travels encoded, else the data's length (packet headers and block checks not counted). Called
// once per UpgTransfer, after the encoding and before the first data byte is sent.
typedef void (*UpgWireBytesFn)(int bytes);
// Sets (or, with null, clears) the receiver of the transfers' wire byte counts. Call it while no
// transfer runs.
void UpgSetWireBytesCallback(UpgWireBytesFn fn);
// A keeper of encoded forms between runs. The same data always encode to the same form, so a
// program that writes one firmware into box after box can keep the form of each transfer and
// spare the encoder (most of an upgrade's processor time) for the boxes after the first. The
// library asks it before it encodes and tells it what the encoder made; whatever it is given
// back is decoded and compared with the data before a byte of it goes on the line, so a damaged
// or stale form is never sent: the data are encoded afresh instead.
struct UpgEncodedStore {
    // `find` copies the form kept for `length` bytes of `data` into `out` (room for `length` - 1
    // bytes) and returns its size; 0 when these data are known not to shrink; -1 when nothing is
    // kept. After -1 the store may hold a claim on these data (so that other programs that need
    // the same form wait for this one's rather than encode them too) until `keep` is called.
    int (*find)(const unsigned char* data, int length, unsigned char* out, int room);
    // Called once after every `find` that gave -1 or a form that did not decode to the data:
    // `size` bytes of `form` are what the encoder made; `size` 0 that the data do not shrink;
    // -1 that the encoder failed for another reason (nothing is learnt, a claim is let go).
    void (*keep)(const unsigned char* data, int length, const unsigned char* form, int size);
};
// Sets (or, with null, clears) the keeper of encoded forms; `store` must outlive its use. Call
// it while no transfer runs.
void UpgSetEncodedStore(const UpgEncodedStore* store);
// The encoder and its settings, named in one line of text: forms kept under another name are
// not this encoder's output. Static storage.
const char* UpgEncoderName(void);
// "burn": the STB writes what was staged; `total` bytes give the progress percentage (100 when
// total is 0). Blocks until the STB reports the outcome. Packet protocol: five 10 s windows
// without a busy status ask the STB again; edition 2.0.0 instead gives up with UPG_ERR_TIMEOUT
// after 10 minutes in all. Legacy: 30 s of silence give UPG_ERR_TIMEOUT. `progress` (may be
// null) is given `context`.
int UpgBurn(int total, UpgProgressFn progress, void* context);
// The room UpgDump needs in its buffer: the largest flash, whatever is asked for.
inline constexpr int UPG_DUMP_CAPACITY = static_cast<int>(CHUNK_LARGEST_FLASH);
// Reads `size` bytes of flash from `start` (0 and 0: the whole flash) into `buffer`, which must
// have room for UPG_DUMP_CAPACITY bytes: the STB announces the total itself, and the oldest
// legacy loader sends its whole flash. *length receives the total. A total, block or packet that
// would not fit is refused with UPG_ERR_DUMP_LENGTH before a byte of it is stored. Packet
// protocol: 30 s without a packet taken end the dump with UPG_ERR_RETRIES, the STB told with
// the cancel status. `progress` and `cancel` may be null; both are given `context`.
int UpgDump(unsigned char* buffer, int* length, UpgProgressFn progress, UpgCancelFn cancel,
            unsigned start, unsigned size, void* context);
// 1 when UpgDump ignores `start` and `size` and sends the whole flash from offset 0 (the oldest
// legacy loader), else 0.
int UpgDumpSendsWholeFlash(void);
// "reboot".
int UpgReboot(void);
