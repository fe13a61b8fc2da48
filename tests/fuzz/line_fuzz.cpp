// The library's side of the line against an STB whose every byte the fuzzer chooses: the packet
// receiver, the command exchanges, the queries, transfer, burn, the dumps and the handshake, in
// both protocol generations. Input: an operation byte, a protocol byte, then the STB's script
// (see fake_line.h).
//
// Properties beyond the sanitizers' own checks: a received packet fits its record; a chunk table
// holds at most 16 entries with terminated texts; progress stays within 0..100 and never falls
// back within a transfer or dump; a dump writes nothing past its buffer and reports a length that
// fits it; a status code is never negative; every operation ends within a bounded virtual time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/commands/commands.h"
#include "library/link/packet.h"
#include "library/link/upgrade.h"
#include "tests/fuzz/fake_line.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/transfer_data.h"

namespace {

constexpr int kVersions[] = {0x10, 0x20, 0x21, 0x22, 0x30, 0x31};
// The longest any one operation may wait in all: the 2.0.0 burn's ten minutes, and some.
constexpr uint64_t kLongestRunMs = 15 * 60 * 1000;
constexpr size_t kGuard = 64;
// The serial number before the first command of a run, as the seeds were recorded with.
constexpr uint32_t kFirstSerial = 0x1000;

std::vector<int> g_progress;
void RecordProgress(void* /*context*/, int value) {
    g_progress.push_back(value);
    if (std::getenv("FUZZ_LINE_VERBOSE") != nullptr)
        std::fprintf(stderr, "progress %d\n", value);
}

void IgnoreLog(int, const char*, ...) {}
int NeverCancel(void* /*context*/) {
    return 0;
}

void CheckProgress(bool rising) {
    for (size_t i = 0; i < g_progress.size(); ++i) {
        FUZZ_CHECK(g_progress[i] >= 0 && g_progress[i] <= 100);
        if (rising && i > 0)
            FUZZ_CHECK(g_progress[i] >= g_progress[i - 1]);
    }
}

void CheckTexts(const ChunkTable& table) {
    FUZZ_CHECK(table.count <= 16);
    for (unsigned i = 0; i < table.count && i < 16; ++i) {
        const ChunkInfo& c = table.entries[i];
        FUZZ_CHECK(std::memchr(c.name, 0, sizeof c.name) != nullptr);
        FUZZ_CHECK(std::memchr(c.version, 0, sizeof c.version) != nullptr);
        FUZZ_CHECK(std::memchr(c.extra, 0, sizeof c.extra) != nullptr);
    }
}

int Receive() {
    Packet packet;
    std::memset(&packet, 0xA5, sizeof packet);
    int result = ReceivePacket(&packet, 1000);
    if (result == UPG_OK)
        FUZZ_CHECK(packet.length <= PACKET_MAX_DATA + (packet.blank ? 4u : 0u) ||
                   packet.length <= PACKET_DATA_AREA);
    return result;
}

int Queries() {
    int version = -1;
    ChunkTable table;
    std::memset(&table, 0, sizeof table);
    int result = UpgGetVersionAndChunks(&version, &table);
    CheckTexts(table);
    return result;
}

int Transfer(bool compressible) {
    const int length = 2600;
    std::vector<unsigned char> data(2 * length);
    FillTransferData(data.data(), length, compressible);
    int result = UpgTransfer(data.data(), length, RecordProgress, nullptr, nullptr);
    CheckProgress(true);
    return result;
}

int Dump(unsigned start, unsigned size) {
    std::vector<unsigned char> buffer(UPG_DUMP_CAPACITY + kGuard, 0xA5);
    int length = -1;
    int result = UpgDump(buffer.data(), &length, RecordProgress, nullptr, start, size, nullptr);
    for (size_t i = UPG_DUMP_CAPACITY; i < buffer.size(); ++i)
        FUZZ_CHECK(buffer[i] == 0xA5);
    if (result == UPG_OK)
        FUZZ_CHECK(length >= 0 && length <= UPG_DUMP_CAPACITY);
    CheckProgress(true);
    return result;
}

int Handshake() {
    int version = -1;
    int result = UpgComTest(&version, nullptr, NeverCancel, nullptr);
    if (result == UPG_OK)
        FUZZ_CHECK(version == 0x20 || version == 0x30);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    uint8_t operation = data[0];
    int version = kVersions[data[1] % (sizeof kVersions / sizeof kVersions[0])];
    fuzzline::Reset(data + 2, size - 2);
    g_progress.clear();
    UpgSetLogCallback(IgnoreLog);
    Crc32InitTable();
    UpgSetProtocolVersion(version);
    SetCommandSerial(kFirstSerial);
    if (ComOpen(1, 115200, COM_PARITY_EVEN, 1) != UPG_OK)
        return 0;
    int result = 0;
    switch (operation % 10) {
        case 0:
            result = Receive();
            break;
        case 1:
            result = Queries();
            break;
        case 2:
            result = Transfer(false);
            break;
        case 3:
            result = Transfer(true);
            break;
        case 4:
            result = UpgBurn(0x40000, RecordProgress, nullptr);
            CheckProgress(false);
            break;
        case 5:
            result = Dump(0, 0);
            break;
        case 6:
            result = Dump(0x4000, 0x2000);
            break;
        case 7:
            result = UpgSetAddress(0);
            break;
        case 8:
            result = UpgMove(0xE3000010u, 0x4000);
            break;
        default:
            result = Handshake();
            break;
    }
    ComClose();
    if (std::getenv("FUZZ_LINE_VERBOSE") != nullptr)
        std::fprintf(stderr, "operation %d at version 0x%X: result %d after %llu ms\n",
                     operation % 10, version, result,
                     static_cast<unsigned long long>(fuzzline::Elapsed()));
    FUZZ_CHECK(result >= 0);
    FUZZ_CHECK(fuzzline::Elapsed() <= kLongestRunMs);
    return 0;
}
