// Dumps: the packet dump, the legacy whole dump and the legacy block dump, with the bounds that
// keep a hostile reply from writing past the caller's buffer.
#include <cstring>

#include "platform/edition.h"
#include "tests/library/commands/command_fixture.h"

namespace {

using Wire = std::vector<uint8_t>;

// Produces repeatable filler bytes from a linear congruential sequence; each byte is bits 16 to 23
// of the next state, so the same seed always gives the same bytes.
Wire Noise(size_t n, uint32_t seed) {
    Wire out(n);
    for (auto& b : out)
        b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    return out;
}

// A buffer with a guard area after `capacity` bytes: whatever is written there is an overrun.
struct Destination {
    // The guard area is 64 bytes of 0xA5 after `capacity`; the tests pass only `capacity` to the
    // code under test as the buffer size.
    explicit Destination(int capacity) : capacity(capacity), bytes(capacity + 64, 0xA5) {}
    bool GuardIntact() const {
        for (size_t i = capacity; i < bytes.size(); ++i) {
            if (bytes[i] != 0xA5)
                return false;
        }
        return true;
    }
    int capacity;
    Wire bytes;
};

// The packet dump's exchange: for each step, the packet number the tool asks for and the
// STB's answer.
struct DumpStep {
    uint32_t request;
    Wire answer;
};

// One block of the legacy block dump: the tool asks for its header ("H") and its body ("G"),
// then answers it.
void ServeBlock(ScriptedPeer& peer, const Wire& header, const Wire& body, const Wire& answer) {
    // The script expects these in strict order: the header request, the header, the body request,
    // the body, and then the tool's answer.
    peer.Expect("H").Send(header).Expect("G").Send(body).Expect(answer);
}

}  // namespace

using DumpTest = CommandTest;

TEST_F(DumpTest, PacketDumpAsksPacketByPacket) {
    Wire first = Noise(1024, 1);
    uint32_t s = NextSerial();
    ScriptedPeer peer(pty);
    // Request 1 is first answered with packet 2, so the tool must ask for 1 again. The blank
    // answer for packet 2 must then fill its 1024 bytes with 0xFF.
    std::vector<DumpStep> steps = {
        {0, StbData(s, 0, Be32(2048))},
        {1, StbData(s, 2, first)},  // not the one asked for: asked again
        {1, StbData(s, 1, first)},
        {2, StbBlankData(s, 2, 1024)},  // erased flash
    };
    // The start and size reach the STB as decimal text in the command line.
    peer.Expect(ToolCommand(s, 0, "dump 4096 2048\r")).Send(StbStatus(s, 0, 0));
    for (const DumpStep& step : steps)
        peer.Expect(ToolRequest(s, step.request)).Send(step.answer);
    Destination dest(4096);
    int length = -1;
    EXPECT_EQ(UPG_OK, Run(peer, [&] {
                  return CmdDump(dest.bytes.data(), dest.capacity, &length,
                                 LibraryCallbacks{RecordProgress, CancelWhenAsked}, 4096, 2048);
              }));
    // The length is the 2048 total the STB announced in packet 0, not the 4096 capacity.
    EXPECT_EQ(2048, length);
    // There is one report per data packet: 1024 of 2048 bytes gives 50, then 100.
    EXPECT_EQ((std::vector<int>{50, 100}), SeenProgress());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), dest.bytes.begin()));
    EXPECT_TRUE(std::all_of(dest.bytes.begin() + 1024, dest.bytes.begin() + 2048,
                            [](uint8_t b) { return b == 0xFF; }));
    // A single wrong packet number is retried silently; the warning comes only at the third
    // failure, as the test further down checks.
    EXPECT_EQ("", LogText());  // one failure: no warning yet
}

// The STB sends more than it announced: the dump is the announced length, and the progress
// does not run past 100.
TEST_F(DumpTest, APacketPastTheAnnouncedLengthEndsTheDumpThere) {
    Wire data = Noise(1500, 7);
    uint32_t s = NextSerial();
    ScriptedPeer peer(pty);
    peer.Expect(ToolCommand(s, 0, "dump 0 0\r")).Send(StbStatus(s, 0, 0));
    peer.Expect(ToolRequest(s, 0)).Send(StbData(s, 0, Be32(1024)));
    peer.Expect(ToolRequest(s, 1)).Send(StbData(s, 1, data));
    Destination dest(4096);
    int length = -1;
    EXPECT_EQ(UPG_OK, Run(peer, [&] {
                  return CmdDump(dest.bytes.data(), dest.capacity, &length,
                                 LibraryCallbacks{RecordProgress, CancelWhenAsked}, 0, 0);
              }));
    // Packet 1 carries 1500 bytes, but only the announced 1024 count, so progress reports 100
    // once.
    EXPECT_EQ(1024, length);
    EXPECT_EQ((std::vector<int>{100}), SeenProgress());
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1024, dest.bytes.begin()));
    EXPECT_TRUE(dest.GuardIntact());
}

TEST_F(DumpTest, PacketDumpEndings) {
    struct Case {
        const char* what;
        // Steps are built per case from that case's serial number.
        std::vector<DumpStep> (*steps)(uint32_t s);
        int capacity;
        int result;
    };
    const Case cases[] = {
        {"an empty dump",
         [](uint32_t s) {
             // A total of 0 is refused as a generic error.
             return std::vector<DumpStep>{{0, StbData(s, 0, Be32(0))}};
         },
         4096, UPG_ERR_GENERIC},
        {"the STB stops early",
         [](uint32_t s) {
             // A status arrives where packet 2 was asked for, after only 1024 of the 2048
             // announced bytes.
             return std::vector<DumpStep>{{0, StbData(s, 0, Be32(2048))},
                                          {1, StbData(s, 1, Wire(1024, 1))},
                                          {2, StbStatus(s, 3, 0)}};
         },
         4096, UPG_STB_DUMP_INCOMPLETE},
        {"the STB's code",
         [](uint32_t s) {
             return std::vector<DumpStep>{{0, StbStatus(s, 1, UPG_STB_CHUNK_NOT_FOUND)}};
         },
         4096, UPG_STB_CHUNK_NOT_FOUND},
        {"a code beyond every code is a plain dump failure",
         [](uint32_t s) {
             // An STB code outside the known codes becomes UPG_ERR_DUMP instead of being passed
             // through.
             return std::vector<DumpStep>{{0, StbStatus(s, 1, 0xFFFFFFFFu)}};
         },
         4096, UPG_ERR_DUMP},
        {"a total beyond the buffer",
         [](uint32_t s) {
             // 4097 is one byte over the 4096 capacity. It is refused before any data packet is
             // asked for, which is why the script has no further steps.
             return std::vector<DumpStep>{{0, StbData(s, 0, Be32(4097))}};
         },
         4096, UPG_ERR_DUMP_LENGTH},
        {"packets beyond the buffer",
         [](uint32_t s) {
             // The announced 1500 fits the buffer, but the two packets carry 2000 bytes. The guard
             // check proves the second packet is refused without writing past byte 1500.
             return std::vector<DumpStep>{{0, StbData(s, 0, Be32(1500))},
                                          {1, StbData(s, 1, Wire(1000, 1))},
                                          {2, StbData(s, 2, Wire(1000, 2))}};
         },
         1500, UPG_ERR_DUMP_LENGTH},
    };
    // Every case starts with the same whole dump command ("dump 0 0"). The guard is checked
    // whatever the result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t s = NextSerial();
        ScriptedPeer peer(pty);
        peer.Expect(ToolCommand(s, 0, "dump 0 0\r")).Send(StbStatus(s, 0, 0));
        for (const DumpStep& step : c.steps(s))
            peer.Expect(ToolRequest(s, step.request)).Send(step.answer);
        Destination dest(c.capacity);
        int length = -1;
        EXPECT_EQ(c.result, Run(peer, [&] {
                      return CmdDump(dest.bytes.data(), dest.capacity, &length,
                                     LibraryCallbacks{RecordProgress, CancelWhenAsked}, 0, 0);
                  }));
        EXPECT_TRUE(dest.GuardIntact());
    }
}

TEST_F(DumpTest, PacketDumpWarnsAtTheThirdFailureAndCancelTellsTheStb) {
    uint32_t s = NextSerial();
    ScriptedPeer peer(pty);
    peer.Expect(ToolCommand(s, 0, "dump 0 0\r")).Send(StbStatus(s, 0, 0));
    peer.Expect(ToolRequest(s, 0)).Send(StbData(s, 0, Be32(3000)));
    // Four status answers to request 1 are failures before packet 1 finally comes; the log must
    // show one warning line for packet 1, closed by "OK".
    for (int i = 0; i < 4; ++i)
        peer.Expect(ToolRequest(s, 1)).Send(StbStatus(s, 0, 0));
    peer.Expect(ToolRequest(s, 1)).Send(StbData(s, 1, Wire(1000, 7)));
    // After the first progress report the cancel callback fires, and the tool must send the STB
    // this status before returning UPG_ERR_CANCELLED.
    peer.Expect(ToolStatus(s, 4, 0));
    CancelAfterProgress(1);
    Destination dest(UPG_DUMP_CAPACITY);
    int length = -1;
    EXPECT_EQ(UPG_ERR_CANCELLED, Run(peer, [&] {
                  return CmdDump(dest.bytes.data(), dest.capacity, &length,
                                 LibraryCallbacks{RecordProgress, CancelWhenAsked}, 0, 0);
              }));
    // The length already holds the announced 3000, although the dump stopped after 1000 bytes.
    EXPECT_EQ(3000, length);
    // 1000 of 3000 bytes truncates to 33.
    EXPECT_EQ((std::vector<int>{33}), SeenProgress());
    EXPECT_EQ("\r\n->Warning:dump packet:1 Error! Retry..OK", LogText());
}

class LegacyDumpTest : public CommandTest {
  protected:
    LegacyDumpTest() : CommandTest(0x21) {}
    // The header as a 0x21 boot loader sends it: number, length and their checks.
    static Wire BlockHeader(uint32_t number, uint32_t length) {
        return Concat(
            {Be32(number), Be32(length), Be32(HeaderCheck(number)), Be32(HeaderCheck(length))});
    }
    // The check is WireCrc over the value's little-endian bytes, although the header carries the
    // values big-endian.
    static uint32_t HeaderCheck(uint32_t v) {
        uint8_t le[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return WireCrc(le, 4);
    }
    // A block body is its contents followed by their WireCrc, big-endian.
    static Wire Body(const Wire& contents) {
        return Concat({contents, Be32(WireCrc(contents.data(), contents.size()))});
    }
    // An answer is the letter, then the block number big-endian, then the WireCrc of those five
    // bytes: nine bytes in all.
    static Wire Answer(char letter, uint32_t number) {
        Wire a = Concat({{uint8_t(letter)}, Be32(number)});
        return Concat({a, Be32(WireCrc(a.data(), 5))});
    }
    // A blank block is the text BLANKPCK plus a check. The default check is the one WireConstants
    // asserts for that text; any other value makes a blank that fails its check.
    static Wire Blank(uint32_t crc = 0x8FA51470) { return Concat({Bytes("BLANKPCK"), Be32(crc)}); }
};

TEST_F(LegacyDumpTest, WireConstants) {
    // These pin the values the helpers rely on: the blank form's check, the header check of 1, and
    // one complete answer.
    EXPECT_EQ(0x8FA51470u, WireCrc(Bytes("BLANKPCK").data(), 8));
    EXPECT_EQ(Be32(0x1B6947CC), Be32(HeaderCheck(1)));
    EXPECT_EQ((Wire{0x4F, 0x00, 0x00, 0x00, 0x01, 0xFF, 0x11, 0x89, 0x67}), Answer('O', 1));
}

TEST_F(LegacyDumpTest, BlocksBlankBlocksAndAShortLastBlock) {
    Wire block0 = Noise(1024, 3);
    Wire last = Noise(5, 4);  // shorter than the blank form
    ScriptedPeer peer(pty);
    // The 2053 bytes come as blocks of 1024, 1024 and 5.
    peer.Echo("dump 0 2053\r");  // size given at 0x21: no total is sent
    ServeBlock(peer, BlockHeader(0, 1024), Body(block0), Answer('O', 0));
    // A blank block with a wrong check, then again with the right one.
    ServeBlock(peer, BlockHeader(1, 1024), Blank(0x12345678), Answer('E', 1));
    // After the "E" answer the STB sends block 1 again, and the correct blank then fills 1024
    // bytes with 0xFF.
    ServeBlock(peer, BlockHeader(1, 1024), Blank(), Answer('O', 1));
    ServeBlock(peer, BlockHeader(2, 5), Body(last), Answer('O', 2));
    Destination dest(4096);
    int length = -1;
    EXPECT_EQ(UPG_OK, Run(peer, [&] {
                  return UpgDump(dest.bytes.data(), &length, RecordProgress, CancelWhenAsked, 0,
                                 2053, nullptr);
              }));
    EXPECT_EQ(2053, length);
    // The reports are truncated percentages of 2053: 1024 bytes gives 49, 2048 gives 99, and the
    // end gives 100. The blank that failed its check adds no report.
    EXPECT_EQ((std::vector<int>{49, 99, 100}), SeenProgress());
    EXPECT_TRUE(std::equal(block0.begin(), block0.end(), dest.bytes.begin()));
    EXPECT_TRUE(std::all_of(dest.bytes.begin() + 1024, dest.bytes.begin() + 2048,
                            [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::equal(last.begin(), last.end(), dest.bytes.begin() + 2048));
}

TEST_F(LegacyDumpTest, AHeaderFailingItsCheckIsAskedForAgain) {
    Wire bad = BlockHeader(0, 16);
    // This flips a bit in the last byte of the length's check, so the header fails its check.
    bad[15] ^= 1;
    Wire contents = Noise(16, 5);
    ScriptedPeer peer(pty);
    peer.Echo("dump 0 16\r")
        .Expect("H")
        .Send(bad)
        .Expect("HH")  // the answer to the header, then the new request
        .Send(BlockHeader(0, 16))
        .Expect("G")
        .Send(Body(contents))
        .Expect(Answer('O', 0));
    Destination dest(64);
    int length = -1;
    EXPECT_EQ(UPG_OK, Run(peer, [&] {
                  // RawDumpBlocks is called directly for a single block of 16 bytes at start 0.
                  return RawDumpBlocks(dest.bytes.data(), dest.capacity, &length,
                                       LibraryCallbacks{RecordProgress, CancelWhenAsked}, 0, 16);
              }));
    EXPECT_TRUE(std::equal(contents.begin(), contents.end(), dest.bytes.begin()));
}

TEST_F(LegacyDumpTest, RepliesBeyondTheBuffersAreRefused) {
    struct Case {
        const char* what;
        unsigned size;
        Wire total;  // sent after the line when the size is 0
        Wire header;
        int capacity;
    };
    // Each case goes beyond the destination. 4097 is over 4096, and 0xFFFFFFFF is read as
    // negative. A 1025-byte block is over the 1024 block size. Block 3 starts at 3072 and ends at
    // 4096, past the 3500 capacity.
    const Case cases[] = {
        {"a total beyond the buffer", 0, Be32(4097), {}, 4096},
        {"a negative total", 0, Be32(0xFFFFFFFF), {}, 4096},
        {"a block longer than 1024", 4096, {}, BlockHeader(0, 1025), 4096},
        {"a block placed past the buffer", 3000, {}, BlockHeader(3, 1024), 3500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer(pty);
        peer.Echo("dump 0 " + std::to_string(c.size) + "\r").Send(c.total);
        // In the header cases the tool still asks for the body with "G", and the script ends
        // there, so the refusal comes before any body is sent.
        if (!c.header.empty())
            peer.Expect("H").Send(c.header).Expect("G");
        Destination dest(c.capacity);
        int length = -1;
        EXPECT_EQ(UPG_ERR_DUMP_LENGTH, Run(peer, [&] {
                      return RawDumpBlocks(dest.bytes.data(), dest.capacity, &length,
                                           LibraryCallbacks{RecordProgress, CancelWhenAsked}, 0,
                                           c.size);
                  }));
        EXPECT_TRUE(dest.GuardIntact());
        // The port is purged between cases so that what is left of a refused exchange cannot reach
        // the next case's script.
        ComPurge();
    }
}

// Blocks that add nothing to the dump: one sent again (as when the STB lost our answer) and one
// placed past the announced length. Neither may make the dump look complete: the dump goes on
// until every block has come.
TEST_F(LegacyDumpTest, ABlockSentAgainOrPastTheLengthDoesNotCompleteTheDump) {
    Wire block0 = Noise(1024, 8), block1 = Noise(1024, 9);
    struct Case {
        const char* what;
        uint32_t extra;  // the number of the block sent before the last one
    };
    // Block 0 again repeats data already held, and block 2 lies past 2048. In both cases the tool
    // answers "O" and must keep waiting for block 1.
    const Case cases[] = {{"block 0 again", 0}, {"a block past the length", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list is cleared per case because the fixture's SetUp runs only once for the whole
        // loop.
        SeenProgress().clear();
        ScriptedPeer peer(pty);
        peer.Echo("dump 0 2048\r");
        ServeBlock(peer, BlockHeader(0, 1024), Body(block0), Answer('O', 0));
        ServeBlock(peer, BlockHeader(c.extra, 1024), Body(c.extra == 0 ? block0 : Noise(1024, 10)),
                   Answer('O', c.extra));
        ServeBlock(peer, BlockHeader(1, 1024), Body(block1), Answer('O', 1));
        Destination dest(4096);
        int length = -1;
        EXPECT_EQ(UPG_OK, Run(peer, [&] {
                      return RawDumpBlocks(dest.bytes.data(), dest.capacity, &length,
                                           LibraryCallbacks{RecordProgress, CancelWhenAsked}, 0,
                                           2048);
                  }));
        EXPECT_EQ(2048, length);
        // Only blocks 0 and 1 move the progress, to 50 and then 100; the extra block reports
        // nothing.
        EXPECT_EQ((std::vector<int>{50, 100}), SeenProgress());
        EXPECT_TRUE(std::equal(block0.begin(), block0.end(), dest.bytes.begin()));
        EXPECT_TRUE(std::equal(block1.begin(), block1.end(), dest.bytes.begin() + 1024));
        ComPurge();
    }
}

TEST_F(LegacyDumpTest, VersionTwoZeroReadsTheTotalAndNoHeaderChecks) {
    // This overrides the fixture's 0x21 for this test only.
    UpgSetProtocolVersion(0x20);
    Wire contents = Noise(100, 6);
    ScriptedPeer peer(pty);
    // At 0x20 the header is just the number and length, with no checks, and comes in one stream
    // with the body, so the tool never asks with "G".
    peer.Echo("dump 0 4096\r")
        .Send(Be32(100))  // the total wins over the size asked for
        .Expect("H")
        .Send(Concat({Be32(0), Be32(100), Body(contents)}))
        .Expect(Answer('O', 0));
    Destination dest(4096);
    int length = -1;
    EXPECT_EQ(UPG_OK, Run(peer, [&] {
                  return UpgDump(dest.bytes.data(), &length, RecordProgress, CancelWhenAsked, 0,
                                 4096, nullptr);
              }));
    // The total of 100 sets the length, although 4096 was asked for.
    EXPECT_EQ(100, length);
}

TEST_F(LegacyDumpTest, WholeDumpOfTheOldestLoaders) {
    // The 0x10 loaders answer a bare "dump" with a length, then, after the tool's "O", the whole
    // contents with an optional check.
    UpgSetProtocolVersion(0x10);
    Wire contents = Noise(3000, 8);
    Wire check = Be32(WireCrc(contents.data(), contents.size()));
    struct Case {
        const char* what;
        Wire length;
        Wire after;  // sent after the tool's "O"
        int result;
    };
    // 0x80000000 has its top bit set and is refused as negative. A missing check is accepted, but
    // a wrong check fails the read.
    const Case cases[] = {
        {"with its check", Be32(3000), Concat({contents, check}), UPG_OK},
        {"without its check", Be32(3000), contents, UPG_OK},
        {"a wrong check", Be32(3000), Concat({contents, Be32(0)}), UPG_ERR_READ_DATA},
        {"a negative length", Be32(0x80000000), {}, UPG_ERR_DUMP_LENGTH},
        {"a length beyond the buffer", Be32(UPG_DUMP_CAPACITY + 1), {}, UPG_ERR_DUMP_LENGTH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeenProgress().clear();
        ScriptedPeer peer(pty);
        peer.Echo("dump\r").Send(c.length);
        // The cases refused on their length get no "O" from the tool, so the script sends nothing
        // more.
        if (!c.after.empty())
            peer.Expect("O").Send(c.after);
        Destination dest(UPG_DUMP_CAPACITY);
        int length = -1;
        EXPECT_EQ(c.result, Run(peer, [&] {
                      return UpgDump(dest.bytes.data(), &length, RecordProgress, CancelWhenAsked, 0,
                                     0, nullptr);
                  }));
        EXPECT_TRUE(dest.GuardIntact());
        if (c.result == UPG_OK) {
            EXPECT_EQ(3000, length);
            EXPECT_TRUE(std::equal(contents.begin(), contents.end(), dest.bytes.begin()));
            // The tool reports 0 before any data. Then 1024 and 2048 of 3000 bytes truncate to 34
            // and 68, and the end gives 100.
            EXPECT_EQ((std::vector<int>{0, 34, 68, 100}), SeenProgress());
        }
    }
}
