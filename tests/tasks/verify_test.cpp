// The read-back's own edges against the simulated STB: where each kept range lies in the flash,
// which chunk a difference is named after, and that what was kept is what was sent, whatever
// the transfer did to its buffer afterwards.
#include <algorithm>
#include <string>
#include <vector>

#include "tasks/connect_task.h"
#include "tasks/verify.h"
#include "tests/tasks/sim_fixture.h"

namespace {

using stbsim::Bytes;

// A gen30 STB: boot loader slot 0x4000 at 0, main code 0x8000 at 0x4000, logo 0x2000 at
// 0xC000, user database last at 0xE000 (16 + its length: 0x380).
class ReadBackTest : public SimTaskTest {
  protected:
    void SetUp() override {
        SimTaskTest::SetUp();
        StartSim("gen30");
        m_flash = m_sim->Flash();
        ASSERT_TRUE(Connect());
        ASSERT_EQ(g_chunkTable.count, 4u);
        ASSERT_EQ(ChunkSlot(g_chunkTable.entries[3]), kChainEnd - 0xE000);
        ASSERT_EQ(OpenAndSync(), 0);
        CollectQueued();
    }
    void TearDown() override {
        ComClose();
        SimTaskTest::TearDown();
    }
    static constexpr uint32_t kChainEnd = 0xE380;  // where the user database's slot ends
    Bytes m_flash;
};

// What the transfers sent, as kept: chunks by index, or a whole image from an offset.
struct Kept {
    std::vector<unsigned> chunks;  // kept in this order; the others count as moved
    int imageFrom = -1;            // >= 0: the image from this flash offset to the chain's end
};

TEST_F(ReadBackTest, NamesTheFirstDifferingByteOfEachRange) {
    struct Case {
        const char* what;
        Kept kept;
        int differsAt;         // flash offset of the byte sent otherwise than it is; -1 none
        const char* expected;  // the read-back's log line
    };
    const Case cases[] = {
        {"a chunk after a moved one", {{1}}, -1, "Verify: flash matches what was written.\r\n"},
        {"first byte of a chunk's slot, its header",
         {{1}},
         0x4000,
         "Verify failed: chunk \"maincodeR1\" differs at flash offset 0x00004000.\r\n"},
        {"last byte of a chunk's slot",
         {{1}},
         0xBFFF,
         "Verify failed: chunk \"maincodeR1\" differs at flash offset 0x0000BFFF.\r\n"},
        {"the last chunk, sized 16 + length, behind the boot loader",
         {{0, 3}},
         0xE37F,
         "Verify failed: chunk \"userdb\" differs at flash offset 0x0000E37F.\r\n"},
        {"whole image: the last byte of one chunk",
         {{}, 0},
         0xBFFF,
         "Verify failed: chunk \"maincodeR1\" differs at flash offset 0x0000BFFF.\r\n"},
        {"whole image: the first byte of the next",
         {{}, 0},
         0xC000,
         "Verify failed: chunk \"logo\" differs at flash offset 0x0000C000.\r\n"},
        {"whole image without the boot loader: its chain from where it lands",
         {{}, 0x4000},
         0xC000,
         "Verify failed: chunk \"logo\" differs at flash offset 0x0000C000.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes sent = m_flash;
        if (c.differsAt >= 0) {
            sent[static_cast<size_t>(c.differsAt)] ^= 0x01;
        }
        ReadBack readBack;
        for (unsigned index : c.kept.chunks) {
            int start = 0;
            int size = 0;
            ASSERT_EQ(GetChunkSlotSpan(&g_chunkTable, index, &start, &size), 1);
            ASSERT_EQ(readBack.KeepChunk(g_chunkTable, index, sent.data() + start), 0);
        }
        if (c.kept.imageFrom >= 0) {
            const uint32_t from = static_cast<uint32_t>(c.kept.imageFrom);
            readBack.KeepImage(from, sent.data() + from, kChainEnd - from);
        }
        const int result = readBack.Compare();
        EXPECT_EQ(result, c.differsAt == -1 ? 0 : UPG_ERR_VERIFY);
        const std::vector<PostedMessage> messages = CollectQueued();
        EXPECT_EQ(Texts(messages, WM_TASK_STATUS), std::vector<std::string>{"Verify Flash.."});
        EXPECT_EQ(Texts(messages, WM_TASK_LOG), std::vector<std::string>{c.expected});
        // The progress runs once from 0 over all ranges and never back.
        int last = -1;
        for (const PostedMessage& m : messages) {
            if (m.message == WM_TASK_PROGRESS) {
                EXPECT_GE(static_cast<int>(m.wParam), last);
                EXPECT_LE(m.wParam, 100u);
                last = static_cast<int>(m.wParam);
            }
        }
        if (result == 0) {
            EXPECT_EQ(last, 100);
        }
    }
    EXPECT_TRUE(m_sim->Flash() == m_flash);  // a read-back writes nothing
}

// The packet transfer writes the encoded form over the start of its buffer: the read-back
// compares with what was kept before, not with what the buffer holds afterwards.
TEST_F(ReadBackTest, KeepsACopyOfWhatWasSentBeforeTheTransferEncodesIt) {
    Bytes buffer(m_flash.begin() + 0x4000, m_flash.begin() + 0xC000);
    Bytes image(m_flash.begin(), m_flash.begin() + kChainEnd);
    ReadBack readBack;
    ASSERT_EQ(readBack.KeepChunk(g_chunkTable, 1, buffer.data()), 0);
    readBack.KeepImage(0, image.data(), image.size());
    std::fill(buffer.begin(), buffer.begin() + 0x100, 0x5D);
    std::fill(image.begin(), image.end(), 0x5D);
    EXPECT_EQ(readBack.Compare(), 0);
}

// A table whose slots run past what a dump can address keeps nothing and says so.
TEST(ReadBackKeepTest, AChunkTheTableGivesNoPlaceIsRefused) {
    ChunkTable table{};
    table.count = 2;
    table.entries[0] = {CHUNK_ID_BOOTLOADER, 0, 0xFFFFFFF0, CHUNK_NO_CRC, {}, {}, {}, 0, 0};
    table.entries[1] = {0x01FE0100, 0x100, 0x4000, 0, {}, {}, {}, 0, 0};
    const unsigned char slot[0x4000] = {};
    ReadBack readBack;
    EXPECT_EQ(readBack.KeepChunk(table, 1, slot), UPG_STB_CHUNK_NOT_FOUND);
    EXPECT_EQ(readBack.KeepChunk(table, 2, slot), UPG_STB_CHUNK_NOT_FOUND);
}

}  // namespace
