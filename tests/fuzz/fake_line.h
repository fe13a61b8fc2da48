// The fuzz targets' stand-in for the serial device and the clock, linked in place of the
// platform's own: the STB's side of the line is a script, and time is virtual, so that every
// time-out passes at once and a run is the same on every machine.
//
// A script is a list of records, each a 2-byte little-endian length and that many bytes. The
// first record is on the line when the port opens; each later one arrives when the tool writes
// (one record per write call), as a peer answering what it was sent. With the script used up
// the STB is silent. Waiting for input that does not come, and sleeping, move the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace fuzzline {

using Bytes = std::vector<uint8_t>;

// Starts a run: the script, the clock at a fixed start, nothing written yet.
void Reset(const uint8_t* script, size_t size);
// Milliseconds of virtual time since Reset.
uint64_t Elapsed();
// Everything the tool wrote since Reset, in order.
const Bytes& Written();

// A live peer instead of a script (for recording seeds): `onWrite` gets each write of the tool
// and the virtual time; `poll` is asked, whenever the tool waits, for bytes due by that time.
// What either returns goes on the line. Cleared by Reset.
struct Peer {
    std::function<Bytes(const uint8_t* data, size_t size, uint64_t nowMs)> onWrite;
    std::function<Bytes(uint64_t nowMs)> poll;
};
void SetPeer(Peer peer);

// Splits fuzz input into records for Reset: appends one record of `bytes` to `script`.
void AppendRecord(Bytes* script, const Bytes& bytes);

}  // namespace fuzzline
