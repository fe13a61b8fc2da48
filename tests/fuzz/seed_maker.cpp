// Writes seed corpora from real exchanges: the library against the simulated boot loader, each
// operation in each generation. The line target gets the STB's answers, recorded per write of
// the tool as it replays them; the device target what the tool sent; the chunk table and image
// targets the chunk reply and firmware of each built-in profile. Run by hand after the protocol
// changes:
//   build/fuzz/tests/fuzz/fuzz_seed_maker tests/fuzz/corpus
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "library/commands/commands.h"
#include "library/link/upgrade.h"
#include "tests/fuzz/fake_line.h"
#include "tests/fuzz/transfer_data.h"
#include "tools/stbsim/device.h"

namespace {

using fuzzline::Bytes;

void IgnoreLog(int, const char*, ...) {}
int NeverCancel(void* /*context*/) {
    return 0;
}

// The simulator behind the fake line; records what it sends once recording is on.
class Recorder {
  public:
    Recorder(const stbsim::StbProfile& profile, const stbsim::StbFaults& faults)
        : m_device(profile, faults) {
        fuzzline::Reset(nullptr, 0);
        fuzzline::SetPeer({[this](const uint8_t* d, size_t n, uint64_t now) {
                               m_device.Receive(d, n, now);
                               Bytes reply = Due(now);
                               if (m_recording)
                                   m_records.push_back(reply);
                               return reply;
                           },
                           [this](uint64_t now) {
                               Bytes reply = Due(now);
                               if (m_recording && !reply.empty())
                                   m_records.back().insert(m_records.back().end(), reply.begin(),
                                                           reply.end());
                               return reply;
                           }});
    }
    void StartRecording() {
        m_recording = true;
        m_records.assign(1, Bytes{});  // the record that is on the line when the port opens
    }
    Bytes Script() const {
        Bytes script;
        for (const Bytes& r : m_records)
            fuzzline::AppendRecord(&script, r);
        return script;
    }

  private:
    Bytes Due(uint64_t now) {
        m_device.Advance(now);
        Bytes all, reply;
        while (m_device.TakeReply(now, &reply))
            all.insert(all.end(), reply.begin(), reply.end());
        return all;
    }
    stbsim::StbDevice m_device;
    bool m_recording = false;
    std::vector<Bytes> m_records;
};

// The serial number before the line target's first command.
constexpr uint32_t kFirstSerial = 0x1000;

struct Generation {
    const char* profile;
    uint8_t versionIndex;  // into the line target's version table
    int version;
};

void Write(const std::string& path, std::initializer_list<Bytes> parts) {
    std::ofstream out(path, std::ios::binary);
    for (const Bytes& part : parts)
        out.write(reinterpret_cast<const char*>(part.data()), static_cast<long>(part.size()));
}

// The device target's input: the generation, then the tool's bytes in pieces 1 ms apart.
Bytes DeviceInput(uint8_t generation, const Bytes& written) {
    Bytes input{generation};
    for (size_t at = 0; at < written.size(); at += 255) {
        size_t n = std::min<size_t>(255, written.size() - at);
        input.push_back(1);
        input.push_back(static_cast<uint8_t>(n));
        input.insert(input.end(), written.begin() + static_cast<long>(at),
                     written.begin() + static_cast<long>(at + n));
    }
    return input;
}

// The chunk reply of a profile's factory flash and a firmware image for it, as the image target
// reads them: the reply's length, the reply, the row and chunk choices, the file.
void WriteImageSeeds(const std::string& root, const char* name, bool withImage) {
    stbsim::StbProfile profile;
    stbsim::BuiltinProfile(name, &profile);
    Bytes flash = stbsim::BuildFlash(profile);
    Bytes reply{profile.flashType, profile.secondByte};
    for (const stbsim::FlashChunk& c : stbsim::WalkFlash(flash))
        reply.insert(reply.end(), flash.begin() + c.offset, flash.begin() + c.offset + 128);
    Write(root + "/chunk_table/" + name, {reply});
    Bytes length{static_cast<uint8_t>(reply.size()), static_cast<uint8_t>(reply.size() >> 8)};
    if (withImage)
        Write(root + "/image/" + name,
              {length, reply, Bytes{0, 1}, stbsim::BuildFirmware(profile, true)});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seed_maker CORPUS-ROOT\n");
        return 2;
    }
    const std::string root = argv[1];
    WriteImageSeeds(root, "gen30", true);
    WriteImageSeeds(root, "RDX01", false);
    UpgSetLogCallback(IgnoreLog);
    Crc32InitTable();
    const Generation generations[] = {
        {"gen30", 4, 0x30}, {"gen21", 2, 0x21}, {"gen20", 1, 0x20}, {"oldest", 0, 0x10}};
    // Operation numbers as the line target reads them.
    const struct {
        uint8_t op;
        const char* name;
    } operations[] = {{1, "queries"}, {2, "transfer"}, {3, "transfer-z"}, {4, "burn"},
                      {6, "dump"},    {7, "address"},  {8, "move"},       {9, "handshake"}};
    for (const Generation& g : generations) {
        for (const auto& o : operations) {
            stbsim::StbProfile profile;
            stbsim::BuiltinProfile(g.profile, &profile);
            stbsim::StbFaults faults;
            if (std::string(g.profile) == "oldest")
                faults.dumpEndAfter = 4;  // it would send its whole flash
            Recorder recorder(profile, faults);
            SetCommandSerial(0);
            UpgSetProtocolVersion(g.version);
            ComOpen(1, 115200, 2, 1);
            int version = 0;
            std::vector<unsigned char> buffer(UPG_DUMP_CAPACITY);
            if (o.op != 9) {
                UpgComTest(&version, nullptr, NeverCancel, nullptr);
                UpgSetProtocolVersion(g.version);
            }
            if (o.op == 2 || o.op == 3 || o.op == 8)
                UpgSetAddress(0);
            if (o.op == 4) {  // something staged to burn
                UpgSetAddress(0x4000);
                UpgTransfer(buffer.data(), 0x1000, nullptr, nullptr, nullptr);
            }
            ComClose();
            // The recording covers the operation only, as the line target runs it: from the
            // port's opening, with the serial numbers starting where the target starts them.
            recorder.StartRecording();
            SetCommandSerial(kFirstSerial);
            ComOpen(1, 115200, 2, 1);
            ChunkTable table{};
            int length = 0;
            int result = 0;
            switch (o.op) {
                case 1:
                    result = UpgGetVersionAndChunks(&version, &table);
                    break;
                case 2:
                case 3: {
                    const int n = 2600;
                    FillTransferData(buffer.data(), n, o.op == 3);
                    result = UpgTransfer(buffer.data(), n, nullptr, nullptr, nullptr);
                    break;
                }
                case 4:
                    result = UpgBurn(0x40000, nullptr, nullptr);
                    break;
                case 6:
                    result =
                        UpgDump(buffer.data(), &length, nullptr, nullptr, 0x4000, 0x2000, nullptr);
                    break;
                case 7:
                    result = UpgSetAddress(0);
                    break;
                case 8:
                    result = UpgMove(0xE3000010u, 0x4000);
                    break;
                case 9:
                    result = UpgComTest(&version, nullptr, NeverCancel, nullptr);
                    break;
            }
            ComClose();
            if (result != UPG_OK)
                std::printf("%s %s: ends with %d\n", o.name, g.profile, result);
            const std::string name = std::string(o.name) + "-" + g.profile;
            Write(root + "/line/" + name, {Bytes{o.op, g.versionIndex}, recorder.Script()});
            Write(root + "/device/" + name,
                  {DeviceInput(static_cast<uint8_t>(&g - generations), fuzzline::Written())});
        }
    }
    return 0;
}
