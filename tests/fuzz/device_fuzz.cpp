// The simulated boot loader as a state machine: any bytes from the tool, arriving in pieces at
// any times, for each generation. Input: a generation byte, then pieces of [delay byte][length
// byte][bytes].
//
// Properties: the flash keeps its size; a packet-generation STB (without faults) only ever sends
// well-formed packets ("HEAD", header CRC, announced length within the tool's record, data CRC)
// and its banner echo; the event log and violations can be read at every step.
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tools/stbsim/device.h"

namespace {

using namespace stbsim;

const char* const kProfiles[] = {"gen30", "gen21", "gen20", "oldest", "RDX01"};

// Checks the packets in `out` and drops them; bytes before a "HEAD" are the comtest echo, which
// the packet STB sends raw.
void CheckPackets(Bytes& out) {
    for (;;) {
        size_t at = 0;
        while (at + 4 <= out.size() &&
               !(out[at] == 'H' && out[at + 1] == 'E' && out[at + 2] == 'A' && out[at + 3] == 'D'))
            ++at;
        if (at + 19 > out.size())
            return;
        const uint8_t* h = out.data() + at;
        FUZZ_CHECK(Crc32(h + 4, 11) == ReadBe32(h + 15));
        uint32_t length = ReadBe32(h + 11);
        FUZZ_CHECK(length <= 2044);
        size_t wire = h[5] != 0 ? 4 : length;
        if (at + 19 + wire + 4 > out.size())
            return;
        FUZZ_CHECK(Crc32(h + 19, wire) == ReadBe32(h + 19 + wire));
        out.erase(out.begin(), out.begin() + static_cast<long>(at + 19 + wire + 4));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    StbProfile profile;
    BuiltinProfile(kProfiles[data[0] % 5], &profile);
    StbTiming timing;
    StbDevice device(profile, StbFaults{}, timing);
    const size_t flashSize = device.Flash().size();
    bool packet = IsPacketGeneration(profile.generation);
    uint64_t now = 1000;
    Bytes out;
    // The banner comes back inverted as one reply, and the tool's banner may be anything: also
    // bytes that read "HEAD" once inverted. Banner replies are told apart by the handshake
    // events that queue them, and are not checked as packets.
    size_t eventsSeen = 0;
    std::vector<Bytes> banners;
    size_t at = 1;
    while (at + 2 <= size) {
        now += data[at] * 7u;
        size_t n = std::min<size_t>(data[at + 1], size - at - 2);
        device.Receive(data + at + 2, n, now);
        at += 2 + n;
        device.Advance(now);
        for (; eventsSeen < device.Events().size(); ++eventsSeen) {
            const SimEvent& e = device.Events()[eventsSeen];
            if (e.kind == "handshake")
                banners.emplace_back(e.text.begin(), e.text.end());
        }
        Bytes reply;
        while (device.TakeReply(now, &reply)) {
            if (!banners.empty()) {
                Bytes inverted = banners.front();
                for (uint8_t& c : inverted)
                    c = uint8_t(0xFF - c);
                if (reply == inverted) {
                    banners.erase(banners.begin());
                    continue;
                }
            }
            out.insert(out.end(), reply.begin(), reply.end());
        }
        if (packet)
            CheckPackets(out);
        else
            out.clear();
        FUZZ_CHECK(device.Flash().size() == flashSize);
    }
    // Let the timers run out: a burn in progress finishes, repeated outcomes stop.
    for (int i = 0; i < 64 && device.NextDeadline() != UINT64_MAX; ++i) {
        now = std::max(now, device.NextDeadline());
        device.Advance(now);
        Bytes reply;
        while (device.TakeReply(now, &reply)) {
        }
    }
    FUZZ_CHECK(device.Flash().size() == flashSize);
    device.Violations();
    return 0;
}
