/*
 * Keeps one process-wide line state that the clock and SerialDevice functions below share: a
 * script cursor, a queue of bytes waiting to be read, a log of every write, a virtual millisecond
 * clock and an optional peer. Open and each Write add to the queue, either from the next script
 * record or from the peer's reply. Read, BytesQueued and PurgeInput drain or inspect the queue.
 * Sleeping, and waiting on an empty queue, move the clock through Advance.
 */
#include "tests/fuzz/fake_line.h"

#include <algorithm>
#include <deque>
#include <string>

#include "platform/clock.h"
#include "platform/serial_device.h"

namespace fuzzline {
namespace {

// Far from 0, so that a wrap of the 32-bit tick shows up within a long run.
constexpr uint64_t kStartMs = 0xFFFF0000u;

struct Line {
    const uint8_t* script = nullptr;
    size_t size = 0;
    size_t position = 0;
    std::deque<uint8_t> input;
    Bytes written;
    uint64_t nowMs = kStartMs;
    Peer peer;
};

Line& TheLine() {
    static Line line;
    return line;
}

// The next record of the script onto the line; false when the script is used up.
bool ReleaseRecord() {
    Line& l = TheLine();
    if (l.position + 2 > l.size)
        return false;
    // Little-endian 2-byte length: the bytes 0x05 0x01 give 0x105, that is 261.
    size_t length = l.script[l.position] | size_t{l.script[l.position + 1]} << 8;
    l.position += 2;
    // A length beyond what remains is cut to the rest of the script, so a cut-off input still puts
    // its tail on the line.
    length = std::min(length, l.size - l.position);
    l.input.insert(l.input.end(), l.script + l.position, l.script + l.position + length);
    l.position += length;
    return true;
}

void Advance(unsigned ms) {
    Line& l = TheLine();
    l.nowMs += ms;
    if (l.peer.poll) {
        // The peer gets time since Reset, the same measure Elapsed returns, not the raw clock.
        Bytes due = l.peer.poll(l.nowMs - kStartMs);
        l.input.insert(l.input.end(), due.begin(), due.end());
    }
}

}  // namespace

void Reset(const uint8_t* script, size_t size) {
    Line& l = TheLine();
    // Assigning a fresh Line also drops the peer and the written log, so SetPeer has to come after
    // Reset, never before.
    l = Line{};
    l.script = script;
    l.size = size;
}

uint64_t Elapsed() {
    return TheLine().nowMs - kStartMs;
}

const Bytes& Written() {
    return TheLine().written;
}

void SetPeer(Peer peer) {
    TheLine().peer = std::move(peer);
}

void AppendRecord(Bytes* script, const Bytes& bytes) {
    size_t n = std::min<size_t>(bytes.size(), 0xFFFF);
    script->push_back(static_cast<uint8_t>(n));
    script->push_back(static_cast<uint8_t>(n >> 8));
    script->insert(script->end(), bytes.begin(), bytes.begin() + static_cast<long>(n));
}

}  // namespace fuzzline

// ---------------------------------------------------------------------------------------------
// The platform's clock and serial device, as the library sees them.

uint32_t PlatformTickCount() {
    // Only the low 32 bits are kept, so starting from kStartMs the tick wraps to 0 after 65536 ms
    // of virtual time.
    return static_cast<uint32_t>(fuzzline::TheLine().nowMs);
}

void PlatformSleep(unsigned ms) {
    fuzzline::Advance(ms);
}

struct SerialDevice::Device {};

SerialDevice::SerialDevice() = default;

SerialDevice::~SerialDevice() {
    Close();
}

bool SerialDevice::Open(const std::string&, const SerialLineSettings&, SerialOpenFailure* failure,
                        int* systemError) {
    *failure = SerialOpenFailure::kNone;
    *systemError = 0;
    m_device = std::make_unique<Device>();
    // With a live peer nothing is waiting at open. Without one, the first record holds the STB's
    // opening bytes.
    if (!fuzzline::TheLine().peer.onWrite)
        fuzzline::ReleaseRecord();
    return true;
}

void SerialDevice::Close() {
    m_device.reset();
}

int SerialDevice::Write(const unsigned char* data, int count, unsigned) {
    if (!m_device || count <= 0)
        return 0;
    fuzzline::Line& l = fuzzline::TheLine();
    l.written.insert(l.written.end(), data, data + count);
    if (l.peer.onWrite) {
        fuzzline::Bytes reply =
            l.peer.onWrite(data, static_cast<size_t>(count), fuzzline::Elapsed());
        l.input.insert(l.input.end(), reply.begin(), reply.end());
    } else {
        // Exactly one record is released per call, however many bytes were written.
        fuzzline::ReleaseRecord();
    }
    return count;
}

int SerialDevice::BytesQueued() {
    return !m_device ? 0 : static_cast<int>(fuzzline::TheLine().input.size());
}

int SerialDevice::Read(unsigned char* buffer, int max) {
    fuzzline::Line& l = fuzzline::TheLine();
    // A closed device reads nothing, and n = 0 leaves any queued bytes in place.
    int n = !m_device ? 0 : std::min(max, static_cast<int>(l.input.size()));
    std::copy(l.input.begin(), l.input.begin() + n, buffer);
    l.input.erase(l.input.begin(), l.input.begin() + n);
    return n;
}

bool SerialDevice::WaitForInput(unsigned ms) {
    // Only a closed port or an empty queue costs virtual time, so a wait that finds bytes returns
    // at once and leaves the clock unchanged.
    if (!m_device || fuzzline::TheLine().input.empty())
        fuzzline::Advance(ms);
    return m_device != nullptr && !fuzzline::TheLine().input.empty();
}

bool SerialDevice::PurgeInput() {
    if (!m_device)
        return false;
    fuzzline::TheLine().input.clear();
    return true;
}

bool SerialDevice::PurgeOutput() {
    // Write logs its bytes at once and holds nothing back, so there is no output to discard.
    return m_device != nullptr;
}
