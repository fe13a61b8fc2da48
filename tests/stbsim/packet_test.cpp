// The packet-protocol boot loader, driven byte by byte.
#include <gtest/gtest.h>

#include "tests/stbsim/device_harness.h"
#include "tools/stbsim/lzma_decode.h"
#include "tools/stbsim/sim_util.h"

namespace stbsim::testing {
namespace {

// The position drives the value, and i >> 5 shifts the pattern every 32 bytes: seed 3 gives 3 at i
// = 0 and (224 + 3) ^ 1 = 226 at i = 32.
Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = uint8_t((i * 7 + seed) ^ (i >> 5));
    }
    return b;
}

// Sends `data` as numbered pieces of 1024 bytes and expects each acknowledged; the last one
// with status 3.
void SendPieces(DeviceHarness& h, const Bytes& data) {
    // Pieces are numbered from 1 under the serial of the last command, the transfer.
    uint32_t number = 1;
    for (size_t at = 0; at < data.size(); at += 1024, ++number) {
        size_t n = std::min<size_t>(1024, data.size() - at);
        Bytes piece(data.begin() + at, data.begin() + at + n);
        auto reply = ParseWire(h.Send(ToolData(h.serial(), number, piece)));
        ASSERT_EQ(reply.size(), 1u);
        bool last = at + n == data.size();
        // 2500 bytes make pieces of 1024, 1024 and 452. Pieces 1 and 2 must be answered status 0
        // with their own number, piece 3 status 3 with 0.
        EXPECT_EQ(StatusOf(reply[0]), std::make_pair(uint8_t(last ? 3 : 0), last ? 0u : number));
    }
}

TEST(PacketDevice, HandshakeEchoesTheLineAndInvertsTheBanner) {
    DeviceHarness h("gen30");
    h.Handshake();
    EXPECT_EQ(h.Count("handshake"), 1);
    // Stray bytes between packets are dropped without an echo; a renewed comtest still works.
    EXPECT_TRUE(h.Send("xyz\r").empty());
    h.Handshake();
    // A comtest line cut short by a failed echo and ended by the tool's carriage return.
    for (const char* fragment : {"c\r", "co\r", "comtest \r"}) {
        h.Send(fragment);
        h.Handshake();
    }
}

TEST(PacketDevice, VersionAndChunkReplies) {
    DeviceHarness h("RDX01");
    h.Handshake();
    auto version = h.Command("version\r");
    ASSERT_EQ(version.size(), 1u);
    EXPECT_EQ(version[0].type, 1);
    EXPECT_EQ(version[0].serial, 1u);
    ASSERT_EQ(version[0].data.size(), 8u);
    // The version word follows four leading data bytes.
    EXPECT_EQ(ReadBe32(version[0].data.data() + 4), 0x30u);

    auto chunk = h.Command("chunk\r");
    ASSERT_EQ(chunk.size(), 1u);
    const Bytes& d = chunk[0].data;
    // Four leading bytes, the flash type and one more byte, then four chunk entries of 128 bytes
    // each. Entry i starts at 6 + 128 * i with its id, has its version text at +32, and holds 0 at
    // +8 for the last chunk.
    ASSERT_EQ(d.size(), 4u + 2 + 4 * 128);
    EXPECT_EQ(d[4], 3);  // flash type: 1 MiB
    EXPECT_EQ(ReadBe32(d.data() + 6), kBootLoaderId);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data() + 6 + 32)), "RDX01BL_100203");
    EXPECT_EQ(ReadBe32(d.data() + 6 + 128), 0x01FE0100u);
    EXPECT_EQ(ReadBe32(d.data() + 6 + 3 * 128), 0x04FB0100u);
    EXPECT_EQ(ReadBe32(d.data() + 6 + 3 * 128 + 8), 0u);  // the last chunk
}

TEST(PacketDevice, ResentCommandIsAnsweredAgainNotExecutedTwice) {
    DeviceHarness h("gen30");
    ASSERT_EQ(StatusOf(h.Command("address 0\r")[0]), std::make_pair(uint8_t(0), 0u));
    auto first = h.Command("move 3808428048 16384\r");
    ASSERT_EQ(first.size(), 1u);
    // The acknowledgement was lost: the tool sends the same serial again with retry 1.
    auto again = ParseWire(h.Send(ToolCommand(h.serial(), 1, "move 3808428048 16384\r")));
    ASSERT_EQ(again.size(), 1u);
    // The repeat must carry the very bytes of the first answer, under the same serial.
    EXPECT_EQ(again[0].data, first[0].data);
    EXPECT_EQ(again[0].serial, h.serial());
    // One move and one repeat event show the resent command was answered without running again.
    EXPECT_EQ(h.Count("move"), 1);
    EXPECT_EQ(h.Count("repeat"), 1);
    EXPECT_TRUE(h.device().Violations().empty());
}

TEST(PacketDevice, FailureCodesOfTheFlashCommands) {
    struct Case {
        std::vector<std::string> lines;
        uint32_t code;
    } cases[] = {
        {{"transfer 100\r"}, kStbAddressNotInit},
        {{"address 524288\r"}, kStbAddressOverflow},
        {{"address 0\r", "move 1234 0\r"}, kStbChunkNotFound},
        {{"address 0\r", "burn\r"}, kStbNothingToBurn},
        {{"address 0\r", "transfer 524289\r"}, kStbNoBuffer},
        {{"address x\r"}, kStbBadParameter},
        {{"dump 0 524289\r"}, kStbAddressOverflow},
        {{"frobnicate\r"}, kCommandNotRecognised},
    };
    // A fresh device per case keeps earlier commands from carrying over; only the reply to the
    // last line is checked.
    for (const Case& c : cases) {
        DeviceHarness h("gen30");
        std::vector<WirePacket> reply;
        for (const std::string& line : c.lines) {
            reply = h.Command(line);
        }
        ASSERT_EQ(reply.size(), 1u) << c.lines.back();
        // A failure is status 1 with the failure code as the second value.
        EXPECT_EQ(StatusOf(reply[0]), std::make_pair(uint8_t(1), c.code)) << c.lines.back();
    }
}

TEST(PacketDevice, TransferMoveBurnWritesWhatWasSent) {
    StbTiming timing;
    // 32 KiB at 8 KiB per 10 ms step is four steps, so the first report reads 8 and the burn ends
    // well inside the 1000 ms Wait.
    timing.burnStepMs = 10;
    timing.burnKiBPerStep = 8;
    DeviceHarness h("gen30", {}, timing);
    Bytes flash = h.device().Flash();
    // The 16384-byte move keeps the first 0x4000 bytes; the transferred data must land right after
    // them, as expected is built below.
    Bytes boot(flash.begin(), flash.begin() + 0x4000);
    Bytes main = Pattern(0x8000, 3);

    ASSERT_EQ(StatusOf(h.Command("address 0\r")[0]).first, 0);
    ASSERT_EQ(StatusOf(h.Command("move 3808428048 16384\r")[0]).first, 0);
    ASSERT_EQ(StatusOf(h.Command("transfer 32768\r")[0]).first, 0);
    SendPieces(h, main);
    auto burn = h.Command("burn\r");
    ASSERT_EQ(StatusOf(burn[0]), std::make_pair(uint8_t(0), 0u));

    // Progress: a "B" report with the KiB burnt and a busy status per step, then status 3.
    auto reports = ParseWire(h.Wait(1000));
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports[0].type, 1);
    // Report text starts after the four leading data bytes.
    EXPECT_EQ(std::string(reports[0].data.begin() + 4, reports[0].data.begin() + 9), "B0008");
    EXPECT_EQ(StatusOf(reports[1]).first, 2);
    EXPECT_EQ(StatusOf(reports.back()).first, 3);
    for (const WirePacket& p : reports) {
        EXPECT_EQ(p.serial, h.serial());
    }
    Bytes expected = boot;
    expected.insert(expected.end(), main.begin(), main.end());
    Bytes now = h.device().Flash();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), now.begin()));
    // The first byte past the written area must keep its old value.
    EXPECT_EQ(now[expected.size()], flash[expected.size()]);  // beyond staging: untouched

    // Asking again for the burn's outcome under its serial gives status 3, nothing new.
    auto asked = ParseWire(h.Send(ToolCommand(h.serial(), 1, "burn\r")));
    EXPECT_EQ(StatusOf(asked.back()).first, 3);
    // Still one burn event: asking again did not burn again.
    EXPECT_EQ(h.Count("burn"), 1);
    EXPECT_EQ(StatusOf(h.Command("reboot\r")[0]).first, 0);
    EXPECT_EQ(h.device().RebootCount(), 1u);
    EXPECT_TRUE(h.device().Violations().empty());
}

TEST(PacketDevice, LostAcknowledgementIsAnsweredToTheRequest) {
    DeviceHarness h("gen30");
    h.Command("address 0\r");
    h.Command("transfer 2500\r");
    Bytes data = Pattern(2500, 9);
    // Only piece 1 of three is sent.
    h.Send(ToolData(h.serial(), 1, Bytes(data.begin(), data.begin() + 1024)));
    // Asking about packet 1 (held) and packet 2 (not yet there).
    EXPECT_EQ(StatusOf(ParseWire(h.Send(ToolRequest(h.serial(), 1)))[0]),
              std::make_pair(uint8_t(0), 1u));
    // Both requests are answered with status 0 and 1, the one piece held.
    EXPECT_EQ(StatusOf(ParseWire(h.Send(ToolRequest(h.serial(), 2)))[0]),
              std::make_pair(uint8_t(0), 1u));
    // A duplicate of packet 1 is not appended twice.
    h.Send(ToolData(h.serial(), 1, Bytes(data.begin(), data.begin() + 1024)));
    h.Send(ToolData(h.serial(), 2, Bytes(data.begin() + 1024, data.begin() + 2048)));
    auto last = ParseWire(h.Send(ToolData(h.serial(), 3, Bytes(data.begin() + 2048, data.end()))));
    EXPECT_EQ(StatusOf(last[0]).first, 3);
    // A single transfer event whose length and digest cover all 2500 bytes shows the duplicate
    // piece 1 was not added twice.
    ASSERT_EQ(h.Count("transfer"), 1);
    for (const SimEvent& e : h.device().Events()) {
        if (e.kind == "transfer") {
            EXPECT_EQ(e.length, 2500u);
            EXPECT_EQ(e.sha256, Sha256Hex(data));
        }
    }
}

TEST(PacketDevice, CompressedTransferIsDecodedAndItsLengthsChecked) {
    Bytes data = Pattern(5000, 1);
    Bytes packed;
    ASSERT_TRUE(EncodeLzmaAlone(data, &packed));
    {
        DeviceHarness h("gen30");
        h.Command("address 0\r");
        // The compressed form names the uncompressed length first, then the length that is sent.
        auto ok = h.Command("transfer -z 5000 " + std::to_string(packed.size()) + "\r");
        ASSERT_EQ(StatusOf(ok[0]).first, 0);
        SendPieces(h, packed);
        EXPECT_TRUE(h.device().Violations().empty());
        h.Command("burn\r");
        h.Wait(1000);
        // Decoded data must lie at flash offset 0, as set by address 0.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), h.device().Flash().begin()));
    }
    {
        // The announced uncompressed length is wrong: the STB refuses the stream.
        DeviceHarness h("gen30");
        h.Command("address 0\r");
        // Announced one byte short of the real 5000.
        h.Command("transfer -z 4999 " + std::to_string(packed.size()) + "\r");
        uint32_t number = 1;
        Bytes reply;
        // Replies to all pieces but the last are dropped; only the reaction at the end of the
        // stream is checked.
        for (size_t at = 0; at < packed.size(); at += 1024, ++number) {
            Bytes piece(packed.begin() + at, packed.begin() + std::min(packed.size(), at + 1024));
            reply = h.Send(ToolData(h.serial(), number, piece));
        }
        EXPECT_EQ(StatusOf(ParseWire(reply)[0]), std::make_pair(uint8_t(1), kStbBadParameter));
        // The refusal is also recorded as one violation.
        EXPECT_EQ(h.device().Violations().size(), 1u);
    }
}

TEST(PacketDevice, DumpSendsErasedPiecesAsBlankPackets) {
    DeviceHarness h("gen30");
    const Bytes& flash = h.device().Flash();
    uint32_t start = 0xE000, size = 0x1000;  // the user database's end, then erased flash
    ASSERT_EQ(
        StatusOf(h.Command("dump " + std::to_string(start) + " " + std::to_string(size) + "\r")[0])
            .first,
        0);
    // Request 0 answers with the dump's total size at data offset 4.
    auto first = ParseWire(h.Send(ToolRequest(h.serial(), 0)));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(ReadBe32(first[0].data.data() + 4), size);
    Bytes got;
    int blanks = 0;
    // 0x1000 bytes make pieces 1 to 4 of 1024.
    for (uint32_t n = 1; n <= size / 1024; ++n) {
        auto p = ParseWire(h.Send(ToolRequest(h.serial(), n)));
        ASSERT_EQ(p.size(), 1u);
        // Each piece opens with its own number; the data after it is put back together and
        // compared with the flash.
        EXPECT_EQ(ReadBe32(p[0].data.data()), n);
        blanks += p[0].blank;
        got.insert(got.end(), p[0].data.begin() + 4, p[0].data.end());
    }
    EXPECT_EQ(got, Bytes(flash.begin() + start, flash.begin() + start + size));
    // The erased part must come as at least two pieces flagged blank.
    EXPECT_GE(blanks, 2);
    EXPECT_EQ(h.Count("dump"), 1);
}

TEST(PacketDevice, DamagedPacketsAreDroppedAndTheHuntGoesOn) {
    DeviceHarness h("gen30");
    Bytes bad = ToolCommand(1, 0, "address 0\r");
    bad[8] ^= 0x40;  // the serial: header CRC fails
    Bytes badData = ToolCommand(1, 0, "address 0\r");
    badData[20] ^= 0x01;  // data CRC fails
    // Stray bytes come first, so the hunt must skip them before the packets.
    Bytes stream = Text("HHEA");
    stream.insert(stream.end(), bad.begin(), bad.end());
    stream.insert(stream.end(), badData.begin(), badData.end());
    Bytes good = ToolCommand(1, 0, "address 0\r");
    stream.insert(stream.end(), good.begin(), good.end());
    auto reply = ParseWire(h.Send(stream));
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(StatusOf(reply[0]), std::make_pair(uint8_t(0), 0u));
    // Both damaged copies are counted and only the good one is run as a command.
    EXPECT_EQ(h.Count("damaged"), 2);
    EXPECT_EQ(h.Count("command"), 1);
}

TEST(PacketDevice, InjectedFaultsAreRepeatableBySeed) {
    // A run's output and its fault count depend only on the seed: seed 5 twice must match, seed 6
    // must differ.
    auto run = [](uint64_t seed) {
        StbFaults f;
        f.seed = seed;
        f.dropTx = 0.3;
        f.corruptTx = 0.2;
        f.noise = 0.2;
        DeviceHarness h("gen30", f);
        Bytes all;
        for (int i = 0; i < 20; ++i) {
            Bytes r = h.Send(ToolCommand(uint32_t(i + 1), 0, "version\r"));
            all.insert(all.end(), r.begin(), r.end());
        }
        return std::make_pair(all, h.Count("fault"));
    };
    auto a = run(5), b = run(5), c = run(6);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.first, c.first);
    // Over 20 commands at these rates, more than three faults are expected.
    EXPECT_GT(a.second, 3);
}

TEST(PacketDevice, ChosenFailuresAndEarlyDumpEnd) {
    StbFaults f;
    // Address is answered with the chosen code instead of its own outcome.
    f.failCodes["address"] = 0x10001;
    // After one dump piece the STB ends the dump: piece 1 still comes as data (type 1) and the
    // request for piece 2 gets status 3.
    f.dumpEndAfter = 1;
    DeviceHarness h("gen30", f);
    EXPECT_EQ(StatusOf(h.Command("address 0\r")[0]), std::make_pair(uint8_t(1), 0x10001u));
    h.Command("dump 0 4096\r");
    h.Send(ToolRequest(h.serial(), 0));
    EXPECT_EQ(ParseWire(h.Send(ToolRequest(h.serial(), 1)))[0].type, 1);
    EXPECT_EQ(StatusOf(ParseWire(h.Send(ToolRequest(h.serial(), 2)))[0]).first, 3);

    StbFaults burnFault;
    burnFault.burnError = true;
    DeviceHarness b("gen30", burnFault);
    b.Command("address 0\r");
    // A move alone is enough to burn; address alone gives nothing to burn, as in the failure-code
    // cases.
    b.Command("move 3808428048 16384\r");
    b.Command("burn\r");
    auto reports = ParseWire(b.Wait(1000));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().type, 1);
    // The last report's text starts with 'E' at data offset 4.
    EXPECT_EQ(reports.back().data[4], 'E');
    // Asked again, the STB names the failure.
    auto asked = ParseWire(b.Send(ToolCommand(b.serial(), 1, "burn\r")));
    EXPECT_EQ(StatusOf(asked.back()), std::make_pair(uint8_t(1), kBurnFailed));
}

TEST(PacketDevice, MalformedRepliesForRobustnessTests) {
    StbFaults f;
    f.tooManyChunks = true;
    DeviceHarness many("gen30", f);
    // Seventeen 128-byte entries are reported.
    EXPECT_EQ(many.Command("chunk\r")[0].data.size(), 4u + 2 + 17 * 128);
    f = {};
    f.oversizedLength = true;
    DeviceHarness big("gen30", f);
    // Data longer than 2044 bytes.
    EXPECT_GT(big.Command("version\r")[0].data.size(), 2044u);
}

}  // namespace
}  // namespace stbsim::testing
