/*
 * Tests for the chunk tables and chunk images of an upgrade. ChunkTableTest feeds hand-built
 * header records to ParseChunkTable and checks the decoded fields, the flash size taken from the
 * first byte, the edition-dependent CRC and kind rules, header encoding and overlay, and
 * GetChunkSpan's offsets. ImageTest builds whole image files with BuildImage from FixtureChunk
 * lists, writes each to the same file in a private directory, and runs FindChunkInImage,
 * CheckImageChain and ExplainImageChain on it. Several expectations branch on kEdition200, so the
 * same tests cover both editions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "library/link/bytes.h"
#include "library/link/upgrade.h"
#include "platform/edition.h"
#include "platform/paths.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One chunk of a fixture image. `next` of kAutoNext is the chunk's own size (16 + length),
// rounded up to `pad`; the last chunk of an image gets 0 unless stated.
constexpr uint32_t kAutoNext = 0xFFFFFFFF;
// One chunk for a BuildImage chain; fields left out take their defaults, so {id} alone is a chunk
// with no payload, a right CRC and an automatic next.
struct FixtureChunk {
    uint32_t id;
    uint32_t payload = 0;  // bytes after the 128-byte header
    uint32_t next = kAutoNext;
    bool withCrc = true;
    std::string name = "";
    std::string version = "";
};

// Returns one CHUNK_HEADER_SIZE header record: id, length, next and crc big-endian at offsets 0,
// 4, 8 and 12, then name and version as 16-byte text fields at 16 and 32; every byte not written
// stays 0xFF.
Bytes Header(uint32_t id, uint32_t length, uint32_t next, uint32_t crc, const std::string& name,
             const std::string& version) {
    Bytes h(CHUNK_HEADER_SIZE, 0xFF);
    WriteBe32(h.data(), id);
    WriteBe32(h.data() + 4, length);
    WriteBe32(h.data() + 8, next);
    WriteBe32(h.data() + 12, crc);
    // The text goes in with its NUL when it fits; a text of 16 or more characters fills the field
    // with no NUL, which ParsesHeadersFlashSizeAndTexts uses for the version.
    std::memcpy(h.data() + 16, name.c_str(), std::min<size_t>(name.size() + 1, 16));
    std::memcpy(h.data() + 32, version.c_str(), std::min<size_t>(version.size() + 1, 16));
    return h;
}

// The chain as an image: each chunk's payload is a counting pattern, its CRC right (or NCRC),
// its slot padded with 0xFF to `next`.
Bytes BuildImage(const std::vector<FixtureChunk>& chunks) {
    // The CRC table is set up before Crc32Update is used below.
    Crc32InitTable();
    Bytes image;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const FixtureChunk& c = chunks[i];
        // length counts from byte 16 of the header: with a 128-byte header and 200 payload bytes
        // it is 312.
        uint32_t length = CHUNK_HEADER_SIZE - 16 + c.payload;
        uint32_t next = c.next;
        // The automatic next is the chunk's own size plus 32 bytes of 0xFF, so a 200-byte payload
        // gives 16 + 312 + 32 = 360, the bootSlot of FindsEachChunkOfASoundChain; the last chunk
        // gets 0 and no padding.
        if (next == kAutoNext)
            next = i + 1 == chunks.size() ? 0 : 16 + length + 32;
        Bytes chunk = Header(c.id, length, next, 0, c.name, c.version);
        for (uint32_t b = 0; b < c.payload; ++b)
            chunk.push_back(static_cast<unsigned char>(b * 7));
        // The CRC covers the length bytes from offset 16, so the id, length, next and crc fields
        // lie outside it; the header was built with crc 0 and the field is written only now.
        uint32_t crc =
            c.withCrc ? Crc32Update(0xFFFFFFFFu, chunk.data() + 16, length) : CHUNK_NO_CRC;
        WriteBe32(chunk.data() + 12, crc);
        // A next smaller than the chunk does not cut it; the broken-chain cases rely on the whole
        // chunk staying in the file while its header claims a short slot.
        if (next > chunk.size())
            chunk.resize(next, 0xFF);
        image.insert(image.end(), chunk.begin(), chunk.end());
    }
    return image;
}

// Gives each test a private directory; Write always uses the same file name and truncates, so each
// call replaces the image before it.
class ImageTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_dir.Create("chunk-test-")); }
    std::string Write(const Bytes& image) {
        std::string path = m_dir.File("image.bin");
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
        return path;
    }
    struct Found {
        int result;
        int offset;
        int size;
        std::string text;
    };
    // Runs FindChunkInImage and gathers its outputs; offset and size start at -1, and the text is
    // kept only when the call returns 1.
    Found Find(const std::string& path, uint32_t wanted) {
        Found f{0, -1, -1, ""};
        char text[16];
        // Filling the buffer with 'x' lets the check below show that the call wrote a terminated
        // text instead of leaving the buffer as it was.
        std::memset(text, 'x', sizeof text);
        f.result = FindChunkInImage(path.c_str(), wanted, &f.offset, &f.size, text);
        if (f.result == 1) {
            EXPECT_NE(nullptr, std::memchr(text, 0, sizeof text));
            f.text = text;
        }
        return f;
    }
    PlatformPrivateDir m_dir;
};

// Boot loader, a kind-2 chunk, 0x04FB0100 without CRC, and a last chunk with `next` 0.
std::vector<FixtureChunk> SoundChain() {
    // Offsets in this chain: boot at 0 with slot 360, main at 360 with slot 0x1000, the no-CRC
    // chunk at 0x1168 with slot 0x400, and the last chunk at 0x1568, ending the file.
    return {
        {CHUNK_ID_BOOTLOADER, 200, kAutoNext, true, "boot", "B1.07"},
        {0x01FE0100, 1500, 0x1000, true, "main", "M2.00"},
        {CHUNK_ID_NO_SLOT, 40, 0x400, false, "conf", "C1"},
        {0x03FC0100, 3000, 0, true, "last", "L9"},
    };
}

}  // namespace

TEST(ChunkTableTest, ParsesHeadersFlashSizeAndTexts) {
    Bytes payload = {5, 0x42};
    Bytes a = Header(0x01FE0100, 0x1234, 0x10000, 0xAABBCCDD, "abc", "0123456789ABCDEF");
    // Bytes 48 and 49 put the text "x" in the third text field, read back as extra.
    a[48] = 'x';
    a[49] = 0;
    Bytes b = Header(CHUNK_ID_BOOTLOADER, 0x70, 0x8000, 0x11111111, "boot", "v1");
    Bytes c = Header(CHUNK_ID_NO_SLOT, 0x70, 0, 0x22222222, "c", "");
    for (const Bytes* h : {&a, &b, &c})
        payload.insert(payload.end(), h->begin(), h->end());
    payload.resize(payload.size() + 100, 0);  // a trailing partial record

    ChunkTable table;
    // Filling the table with 0xAB shows that the parse sets each field checked below, rather than
    // finding it already zero.
    std::memset(&table, 0xAB, sizeof table);
    ASSERT_EQ(UPG_OK,
              ParseChunkTable(payload.data(), static_cast<unsigned>(payload.size()), &table));
    // The first payload byte, 5, is the flash type code; FlashTypeCodes maps 5 to 0x200000.
    EXPECT_EQ(0x200000u, table.flashSize);
    EXPECT_EQ(0x42u, table.secondByte);
    ASSERT_EQ(3u, table.count);
    const ChunkInfo& e = table.entries[0];
    EXPECT_EQ(0x01FE0100u, e.id);
    EXPECT_EQ(0x1234u, e.length);
    EXPECT_EQ(0x10000u, e.next);
    EXPECT_EQ(0xAABBCCDDu, e.crc);
    EXPECT_EQ(0, e.selected);
    EXPECT_EQ(0, e.masked);
    // Three characters, the NUL, then 0xFF.
    EXPECT_EQ(0, std::memcmp(e.name, "abc\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 16));
    // A text filling all 16 bytes is cut to 15 characters.
    EXPECT_STREQ("0123456789ABCDE", e.version);
    EXPECT_STREQ("x", e.extra);
    // The two chunks without a CRC, whatever the STB sent.
    EXPECT_EQ(CHUNK_NO_CRC, table.entries[1].crc);
    EXPECT_EQ(CHUNK_NO_CRC, table.entries[2].crc);

    unsigned char out[CHUNK_HEADER_SIZE];
    EncodeChunkHeader(&e, out);
    EXPECT_EQ(0x01FE0100u, ReadBe32(out));
    EXPECT_EQ(0xAABBCCDDu, ReadBe32(out + 12));
    EXPECT_EQ(0, std::memcmp(out + 16, e.name, 16));  // the 0xFF after the NUL passed on
    EXPECT_EQ(0, std::memcmp(out + 32, "0123456789ABCDE", 16));
    for (size_t i = 64; i < CHUNK_HEADER_SIZE; ++i)
        ASSERT_EQ(0xFF, out[i]) << i;
}

TEST(ChunkTableTest, EditionDecidesWhichIdsCarryNoCrc) {
    // Same prefix as the two special ids, other low bits.
    Bytes payload = {0, 0};
    for (uint32_t id : {0x04FB0200u, 0xE3000020u, 0x01FE0100u}) {
        Bytes h = Header(id, 0x70, 0, 0x12345678, "n", "v");
        payload.insert(payload.end(), h.begin(), h.end());
    }
    ChunkTable table{};
    ASSERT_EQ(UPG_OK,
              ParseChunkTable(payload.data(), static_cast<unsigned>(payload.size()), &table));
    // In edition 200 the first two ids lose their CRC although their low bits differ from the
    // special ids; in the other edition they keep the 0x12345678 that was sent, and 0x01FE0100
    // keeps it in both.
    uint32_t prefixCrc = kEdition200 ? CHUNK_NO_CRC : 0x12345678u;
    EXPECT_EQ(prefixCrc, table.entries[0].crc);
    EXPECT_EQ(prefixCrc, table.entries[1].crc);
    EXPECT_EQ(0x12345678u, table.entries[2].crc);
}

// Codes 1 to 16 map to 512 KiB, 1 MiB or 2 MiB, while 0, 17 and 255 give 0; a two-byte payload
// holds only the prefix, so no entry is parsed.
TEST(ChunkTableTest, FlashTypeCodes) {
    struct Case {
        unsigned char code;
        uint32_t size;
    };
    const Case cases[] = {{0, 0},         {1, 0x80000},   {2, 0x80000},   {3, 0x100000},
                          {4, 0x100000},  {5, 0x200000},  {6, 0x200000},  {7, 0x80000},
                          {8, 0x100000},  {9, 0x100000},  {10, 0x80000},  {11, 0x100000},
                          {12, 0x200000}, {13, 0x100000}, {14, 0x200000}, {15, 0x200000},
                          {16, 0x200000}, {17, 0},        {255, 0}};
    for (const Case& c : cases) {
        unsigned char payload[2] = {c.code, 0};
        ChunkTable table{};
        ASSERT_EQ(UPG_OK, ParseChunkTable(payload, 2, &table));
        EXPECT_EQ(c.size, table.flashSize) << int(c.code);
        EXPECT_EQ(0u, table.count);
    }
}

// The payload is two prefix bytes followed by whole header records; the table holds at most 16 of
// them.
TEST(ChunkTableTest, RefusesPayloadsTheTableCannotHold) {
    Bytes payload(2 + CHUNK_HEADER_SIZE * 17, 0);
    ChunkTable table{};
    table.count = 5;
    // A payload shorter than the two-byte prefix is refused, and a refusal resets count to 0 even
    // though it held 5 before.
    EXPECT_EQ(UPG_ERR_UNRECOGNISED_REPLY, ParseChunkTable(payload.data(), 1, &table));
    EXPECT_EQ(0u, table.count);
    table.count = 5;
    // Seventeen records are one more than the table can hold.
    EXPECT_EQ(UPG_ERR_UNRECOGNISED_REPLY,
              ParseChunkTable(payload.data(), static_cast<unsigned>(payload.size()), &table));
    EXPECT_EQ(0u, table.count);
    // Sixteen records fit exactly.
    EXPECT_EQ(UPG_OK, ParseChunkTable(payload.data(), 2 + CHUNK_HEADER_SIZE * 16, &table));
    EXPECT_EQ(16u, table.count);
}

// Each id carries both editions' expected kinds and kEdition200 picks the column, so 0x01FE0100 is
// kind 2 in one edition and 0 in the other, the 0xE300 ids are kind 1 in both, and 0x01FF0100 is 0
// in both.
TEST(ChunkTableTest, KindsByIdPrefix) {
    struct Case {
        uint32_t id;
        int kind;
        int kind200;
    };
    const Case cases[] = {
        {0xE3000010, 1, 1}, {0xE300FFFF, 1, 1}, {0x01FE0100, 2, 0}, {0x02FD0100, 0, 2},
        {0x08F70100, 3, 0}, {0x03FC0100, 4, 3}, {0x04FB0100, 0, 4}, {0x01FF0100, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kEdition200 ? c.kind200 : c.kind, GetChunkKind(c.id)) << std::hex << c.id;
    }
}

TEST(ChunkTableTest, OverlayKeepsBytesAfterEachTextAndPastTheTexts) {
    ChunkInfo entry;
    std::memset(&entry, 0xFF, sizeof entry);
    entry.id = 0xE3000010;
    entry.length = 0x7F70;
    entry.next = 0x8000;
    entry.crc = CHUNK_NO_CRC;
    std::strcpy(entry.name, "boot");
    std::strcpy(entry.version, "B1.07");
    std::strcpy(entry.extra, "");
    unsigned char out[CHUNK_HEADER_SIZE];
    std::memset(out, 0x5A, sizeof out);
    // Unlike EncodeChunkHeader, the overlay writes each text only up to its NUL and leaves byte 64
    // onward as it was; the 0x5A filler shows which bytes it left alone, and the entry's 0xFF
    // after each NUL must not appear.
    OverlayChunkHeader(&entry, out);
    EXPECT_EQ(0xE3000010u, ReadBe32(out));
    EXPECT_EQ(0x7F70u, ReadBe32(out + 4));
    EXPECT_EQ(0x8000u, ReadBe32(out + 8));
    EXPECT_EQ(CHUNK_NO_CRC, ReadBe32(out + 12));
    EXPECT_EQ(0, std::memcmp(out + 16, "boot\0\x5A", 6));
    EXPECT_EQ(0, std::memcmp(out + 32, "B1.07\0\x5A", 7));
    EXPECT_EQ(0, std::memcmp(out + 48, "\0\x5A", 2));
    for (size_t i = 64; i < CHUNK_HEADER_SIZE; ++i)
        ASSERT_EQ(0x5A, out[i]) << i;
}

TEST(ChunkTableTest, SpanOfAnEntry) {
    ChunkTable table{};
    table.count = 4;
    // The entries lie back to back from offset 0, each starting at the one before plus its next:
    // 0, 0x10000, 0x30000 and 0x38000.
    table.entries[0] = {CHUNK_ID_BOOTLOADER, 0xFFF0, 0x10000, 0, {}, {}, {}, 0, 0};
    table.entries[1] = {0x01FE0100, 0x100, 0x20000, 0, {}, {}, {}, 0, 0};
    table.entries[2] = {0x03FC0100, 0x100, 0x8000, 0, {}, {}, {}, 0, 0};
    table.entries[3] = {0x08F70100, 0x1F0, 0, 0, {}, {}, {}, 0, 0};
    struct Case {
        unsigned index;
        int result, start, size;
    };
    // Only the boot loader chunk spans its whole slot; other entries start after the 0x80-byte
    // header and end at their slot's end, so entry 2 gives 0x30000 + 0x80 and 0x8000 - 0x80, and
    // index 4, past count, returns 0 with both outputs still -1.
    const Case cases[] = {
        {0, 1, 0, 0x10000},             // the boot loader chunk whole, header included
        {2, 1, 0x30080, 0x7F80},        // payload only
        {3, 1, 0x38080, 0x200 - 0x80},  // the last chunk's slot is 16 + length
        {4, 0, -1, -1},
    };
    for (const Case& c : cases) {
        int start = -1, size = -1;
        EXPECT_EQ(c.result, GetChunkSpan(&table, c.index, &start, &size)) << c.index;
        EXPECT_EQ(c.start, start) << c.index;
        EXPECT_EQ(c.size, size) << c.index;
    }
    // A hostile table: a slot shorter than a header, or offsets past the int range.
    table.entries[1].next = 0x40;
    // With next 0x40, entry 1's slot cannot hold a header, so that entry is refused.
    int start = -1, size = -1;
    EXPECT_EQ(0, GetChunkSpan(&table, 1, &start, &size));
    // With next 0xFFFFFFF0, entry 2 would start at 0x10000 + 0xFFFFFFF0, beyond the int range, so
    // the entry after the bad one is refused.
    table.entries[1].next = 0xFFFFFFF0;
    EXPECT_EQ(0, GetChunkSpan(&table, 2, &start, &size));
}

TEST_F(ImageTest, FindsEachChunkOfASoundChain) {
    Bytes image = BuildImage(SoundChain());
    std::string path = Write(image);
    // The header's 16 fixed bytes, its other 112 bytes, the 200 payload bytes and 32 bytes of
    // padding make 360.
    const uint32_t bootSlot = 16 + 112 + 200 + 32;
    struct Case {
        uint32_t wanted;
        int offset;
        int size;
        const char* text;
    };
    // The no-CRC chunk and the last chunk are reported as 16 + length, not by their next; for the
    // no-CRC chunk that is 168, although it takes 0x400 bytes in the file.
    const Case cases[] = {
        {CHUNK_ID_BOOTLOADER, 0, bootSlot, "B1.07"},  // the boot loader's version
        {0x01FE0100, bootSlot, 0x1000, "main"},
        {CHUNK_ID_NO_SLOT, bootSlot + 0x1000, 16 + 112 + 40, "conf"},  // 16 + length
        {0x03FC0100, bootSlot + 0x1400, 16 + 112 + 3000, "last"},      // last: 16 + length
    };
    for (const Case& c : cases) {
        Found f = Find(path, c.wanted);
        ASSERT_EQ(1, f.result) << std::hex << c.wanted;
        EXPECT_EQ(c.offset, f.offset) << std::hex << c.wanted;
        EXPECT_EQ(c.size, f.size) << std::hex << c.wanted;
        if constexpr (kEdition200) {
            EXPECT_EQ("B1.07", f.text);  // always the boot loader's version
        } else {
            EXPECT_EQ(c.text, f.text);
        }
    }
    // The last chunk's reported slot ends exactly at the end of the file.
    EXPECT_EQ(image.size(), size_t(bootSlot + 0x1400 + 16 + 112 + 3000));
    // An id that is not in the chain is not found.
    EXPECT_EQ(0, Find(path, 0x08F70100).result);
    EXPECT_EQ(kEdition200 ? 0 : 1, Find(path, 0x01FE0101).result);  // bit 0 ignored in 2.0.1
    EXPECT_EQ(1, CheckImageChain(path.c_str()));
}

TEST_F(ImageTest, AnyBrokenChunkRefusesTheWholeImage) {
    struct Case {
        const char* what;
        std::vector<FixtureChunk> chain;
        size_t cut = 0;  // bytes cut off the end of the file
        long flip = -1;  // offset of a payload byte to change
        const char* reason = "";
    };
    // With a boot payload of 10 the second chunk starts at 170 (0xAA), so 300 payload bytes end it
    // at 598, and the flip at 0x0F0 lands in its CRC-covered bytes; in the last case the 0x400
    // slot ends the file at 1,194, where a third header is expected.
    const Case cases[] = {
        {"second id fails the id rule",
         {{CHUNK_ID_BOOTLOADER}, {0x01FF0100, 10}},
         0,
         -1,
         "chunk 2 (id 0x01FF0100): the id's two high bytes do not add up to 0xFF"},
        {"next beyond 2 MiB",
         {{CHUNK_ID_BOOTLOADER, 0, 0x200010}, {0x01FE0100}},
         0,
         -1,
         "chunk 1 (id 0xE3000010): its slot of 2,097,168 bytes is larger than the 2,097,152 of "
         "the largest flash"},
        {"length beyond next - 16",
         {{CHUNK_ID_BOOTLOADER, 100, 200}, {0x01FE0100}},
         0,
         -1,
         "chunk 1 (id 0xE3000010): 228 bytes do not fit its slot of 200"},
        {"next below 16",
         {{CHUNK_ID_BOOTLOADER, 0, 8}, {0x01FE0100}},
         0,
         -1,
         "chunk 1 (id 0xE3000010): 128 bytes do not fit its slot of 8"},
        {"wrong CRC",
         {{CHUNK_ID_BOOTLOADER, 10}, {0x01FE0100, 300, kAutoNext, true, "main"}},
         0,
         0x0F0,
         "chunk 2 (\"main\", id 0x01FE0100): CRC 0x? in the header, 0x? computed"},
        {"truncated last chunk",
         {{CHUNK_ID_BOOTLOADER, 10}, {0x01FE0100, 300}},
         1,
         -1,
         "the file ends inside chunk 2 (id 0x01FE0100) at byte 597; the chunk ends at byte 598"},
        {"truncated last chunk without CRC",
         {{CHUNK_ID_BOOTLOADER, 10}, {0x01FE0100, 300, kAutoNext, false}},
         1,
         -1,
         "the file ends inside chunk 2 (id 0x01FE0100) at byte 597; the chunk ends at byte 598"},
        {"chain runs past the end",
         {{CHUNK_ID_BOOTLOADER, 10}, {0x01FE0100, 10, 0x400}},
         0,
         -1,
         "the file ends inside chunk 3's header at byte 1,194 (the header needs bytes 1,194 to "
         "1,322)"},
    };
    for (const Case& c : cases) {
        Bytes image = BuildImage(c.chain);
        // cut takes bytes off the end, so a cut of 1 ends the 598-byte chain at byte 597.
        image.resize(image.size() - c.cut);
        if (c.flip >= 0)
            image[c.flip] ^= 1;
        std::string path = Write(image);
        // The boot loader chunk comes before each fault and is sound, yet the search still refuses
        // it, because the whole chain is checked first.
        EXPECT_EQ(0, Find(path, CHUNK_ID_BOOTLOADER).result) << c.what;
        EXPECT_EQ(0, CheckImageChain(path.c_str())) << c.what;
        char reason[256];
        EXPECT_EQ(0, ExplainImageChain(path.c_str(), reason, sizeof reason)) << c.what;
        std::string expected = c.reason;
        if (c.flip >= 0) {
            // The header's CRC and the one of the damaged payload.
            const size_t at = 0xAA;  // the second chunk's header
            Crc32InitTable();
            char header[16], computed[16];
            // The expected CRCs are computed from the damaged image, so the reason can be compared
            // word for word without writing the values down here.
            std::snprintf(header, sizeof header, "0x%08X", ReadBe32(image.data() + at + 12));
            std::snprintf(computed, sizeof computed, "0x%08X",
                          Crc32Update(0xFFFFFFFFu, image.data() + at + 16,
                                      static_cast<int>(ReadBe32(image.data() + at + 4))));
            expected.replace(expected.find("0x?"), 3, header);
            expected.replace(expected.find("0x?"), 3, computed);
        }
        EXPECT_EQ(expected, reason) << c.what;
    }
    // A missing file and an empty path are refused just like a broken chain.
    EXPECT_EQ(0, Find(m_dir.File("missing.bin"), CHUNK_ID_BOOTLOADER).result);
    EXPECT_EQ(0, Find("", CHUNK_ID_BOOTLOADER).result);
    // Without a text buffer the call returns 0, even on the sound chain.
    int offset = 0, size = 0;
    EXPECT_EQ(0, FindChunkInImage(Write(BuildImage(SoundChain())).c_str(), CHUNK_ID_BOOTLOADER,
                                  &offset, &size, nullptr));
}

TEST_F(ImageTest, AChunkWithoutCrcIsNotRead) {
    // Its payload differs from what any CRC would say; the walk does not look at it.
    std::vector<FixtureChunk> chain = {
        {CHUNK_ID_BOOTLOADER, 0}, {0x01FE0100, 500, 0x400, false}, {0x03FC0100, 10}};
    Bytes image = BuildImage(chain);
    // CHUNK_HEADER_SIZE + 0x100 + 200 is byte 584, inside the second chunk's payload: that chunk
    // starts at 160 (16 + 112 + 32 after the payload-less boot chunk), and its payload runs from
    // 288.
    image[CHUNK_HEADER_SIZE + 0x100 + 200] ^= 0xFF;
    EXPECT_EQ(1, Find(Write(image), 0x03FC0100).result);
}

TEST_F(ImageTest, ChainCheckWantsMoreThanOneChunk) {
    // A single chunk is refused even when it is sound; the two-chunk image at the end passes.
    EXPECT_EQ(0, CheckImageChain(Write(BuildImage({{CHUNK_ID_BOOTLOADER, 10}})).c_str()));
    char reason[256];
    EXPECT_EQ(0, ExplainImageChain(Write(BuildImage({{CHUNK_ID_BOOTLOADER, 10}})).c_str(), reason,
                                   sizeof reason));
    EXPECT_STREQ("the chain holds a single chunk; an image holds at least two", reason);
    EXPECT_EQ(0, ExplainImageChain(m_dir.File("missing.bin").c_str(), reason, sizeof reason));
    EXPECT_STREQ("the file cannot be opened", reason);
    // A sound chain returns 1 and leaves an empty reason, even with a buffer of only 8 bytes.
    EXPECT_EQ(1, ExplainImageChain(Write(BuildImage(SoundChain())).c_str(), reason, 8));
    EXPECT_STREQ("", reason);
    EXPECT_EQ(1, CheckImageChain(
                     Write(BuildImage({{CHUNK_ID_BOOTLOADER, 10}, {0x01FE0100, 10}})).c_str()));
}
