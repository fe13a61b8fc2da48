// Whether an STB already holds a firmware file: the comparison on its own, over tables and
// written chunks made by hand, and what the upgrade would write, worked out through the select
// rules and the plan from firmware files that the simulator's profile code builds.
#include "tasks/firmware_compare.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/edition.h"
#include "platform/paths.h"
#include "tasks/select_rules.h"
#include "tasks/task_plan.h"
#include "tasks/upgrade_context.h"
#include "tools/stbsim/profile.h"

namespace {

using stbsim::Bytes;
using stbsim::ChunkSpec;
using stbsim::StbProfile;

constexpr uint32_t kBoot = 0xE3000010;
constexpr uint32_t kMain = kEdition200 ? 0x02FD0100 : 0x01FE0100;  // kind 2 in each edition
constexpr uint32_t kLogo = kEdition200 ? 0x03FC0100 : 0x08F70100;  // kind 3 in each edition
constexpr uint32_t kUserDb = 0x04FB0100;

// A small STB: boot loader 0x4000, main code 0x8000, logo 0x2000, user database last.
StbProfile Stb() {
    StbProfile p;
    p.flashType = 1;
    p.chunks = {
        {kBoot, "bootloader", "RDX01BL_100203", "", 0x2700, 0x4000},
        {kMain, "maincodeR1", "1.0.3", "RDX01", 0x6000, 0x8000},
        {kLogo, "logo", "1", "", 0x1100, 0x2000},
        {kUserDb, "userdb", "1", "", 0x370, 0},
    };
    p.chunks[3].crcMode = ChunkSpec::Crc::kNone;
    return p;
}

// The chunk table of an STB whose flash begins with `flash`: its headers as they stand.
ChunkTable TableOf(const Bytes& flash, uint8_t flashType = 1) {
    Bytes payload = {flashType, 0};
    for (const stbsim::FlashChunk& c : stbsim::WalkFlash(flash)) {
        payload.insert(payload.end(), flash.begin() + c.offset,
                       flash.begin() + c.offset + stbsim::kChunkHeaderSize);
    }
    ChunkTable table{};
    EXPECT_EQ(ParseChunkTable(payload.data(), static_cast<unsigned>(payload.size()), &table), 0);
    return table;
}

// Where chunk `index` of `table` begins in flash.
uint64_t OffsetOf(const ChunkTable& table, uint32_t index) {
    uint64_t offset = 0;
    for (uint32_t i = 0; i < index; ++i) {
        offset += ChunkSlot(table.entries[i]);
    }
    return offset;
}

// Chunk `index` of `table` as an upgrade would write it unchanged.
WrittenChunk AsInTable(const ChunkTable& table, uint32_t index) {
    const ChunkInfo& entry = table.entries[index];
    WrittenChunk w;
    w.flashOffset = OffsetOf(table, index);
    w.id = entry.id;
    w.length = entry.length;
    w.next = entry.next;
    w.crc = entry.crc;
    std::memcpy(w.name, entry.name, sizeof w.name);
    std::memcpy(w.version, entry.version, sizeof w.version);
    w.name[CHUNK_TEXT_SIZE - 1] = w.version[CHUNK_TEXT_SIZE - 1] = '\0';
    return w;
}

std::vector<std::string> Matches(const FirmwareComparison& comparison) {
    std::vector<std::string> names;
    for (const ChunkComparison& c : comparison.chunks) {
        names.push_back(std::string(c.written.name) + "=" + ChunkMatchName(c.match));
    }
    return names;
}

// ---------------------------------------------------------------------------------------------
// The comparison

TEST(CompareWithBox, EachChunkWrittenAgainstTheStbs) {
    const ChunkTable box = TableOf(stbsim::BuildFlash(Stb()));
    ASSERT_EQ(box.count, 4u);
    ASSERT_NE(box.entries[1].crc, CHUNK_NO_CRC);
    ASSERT_EQ(box.entries[0].crc, CHUNK_NO_CRC);  // the boot loader keeps none
    ChunkTable boxWithoutCrc = box;
    boxWithoutCrc.entries[1].crc = CHUNK_NO_CRC;

    const WrittenChunk main = AsInTable(box, 1);
    const WrittenChunk logo = AsInTable(box, 2);
    WrittenChunk otherCrc = main;
    otherCrc.crc ^= 0x00010000;
    WrittenChunk shorter = main;
    shorter.length -= 4;
    WrittenChunk otherId = main;
    otherId.id ^= 1;  // edition 2.0.1 finds a chunk in the file with bit 0 ignored
    WrittenChunk otherSlot = main;
    otherSlot.next += 0x1000;
    WrittenChunk fileWithoutCrc = main;
    fileWithoutCrc.crc = CHUNK_NO_CRC;
    WrittenChunk newerBootLoader = AsInTable(box, 0);
    std::strcpy(newerBootLoader.version, "RDX01BL_100204");
    newerBootLoader.crc = 0x12345678;  // the file's boot loader carries one; the STB's table not
    WrittenChunk beyond = main;        // a chunk the file has and the STB lacks
    beyond.flashOffset = OffsetOf(box, 4);
    std::strcpy(beyond.name, "extra");
    WrittenChunk between = main;  // not where any of the STB's chunks begins
    between.flashOffset += 0x100;

    const struct Case {
        const char* what;
        const ChunkTable& table;
        std::vector<WrittenChunk> written;
        bool current;
        ChunkMatch match;  // of the last chunk written
        std::vector<std::string> differs;
    } cases[] = {
        {"holds it", box, {main, logo}, true, ChunkMatch::kSame, {}},
        {"nothing written", box, {}, true, ChunkMatch::kSame, {}},
        {"CRC differs", box, {logo, otherCrc}, false, ChunkMatch::kDiffers, {"crc"}},
        {"length differs", box, {shorter}, false, ChunkMatch::kDiffers, {"length"}},
        {"id differs", box, {otherId}, false, ChunkMatch::kDiffers, {"id"}},
        {"slot differs", box, {otherSlot}, false, ChunkMatch::kDiffers, {"next"}},
        {"no CRC in the file", box, {fileWithoutCrc}, false, ChunkMatch::kNoCrc, {}},
        {"no CRC in the STB", boxWithoutCrc, {main}, false, ChunkMatch::kNoCrc, {}},
        {"no CRC, and the length differs",
         boxWithoutCrc,
         {shorter},
         false,
         ChunkMatch::kDiffers,
         {"length"}},
        {"the boot loader written", box, {newerBootLoader, main}, false, ChunkMatch::kSame, {}},
        {"a chunk the STB lacks", box, {main, beyond}, false, ChunkMatch::kMissing, {}},
        {"not at a chunk of the STB", box, {between}, false, ChunkMatch::kMissing, {}},
    };
    for (const Case& c : cases) {
        const FirmwareComparison result = CompareWithBox(c.table, c.written);
        EXPECT_EQ(result.current, c.current) << c.what;
        ASSERT_EQ(result.chunks.size(), c.written.size()) << c.what;
        if (c.written.empty()) {
            continue;
        }
        const ChunkComparison& last = result.chunks.back();
        EXPECT_EQ(ChunkMatchName(last.match), std::string(ChunkMatchName(c.match))) << c.what;
        std::vector<std::string> differs;
        if (last.idDiffers)
            differs.push_back("id");
        if (last.lengthDiffers)
            differs.push_back("length");
        if (last.nextDiffers)
            differs.push_back("next");
        if (last.crcDiffers)
            differs.push_back("crc");
        EXPECT_EQ(differs, c.differs) << c.what;
        EXPECT_EQ(last.boxIndex < 0, last.match == ChunkMatch::kMissing) << c.what;
    }
    // The boot loader: the STB's table carries no CRC for it, so it cannot be compared.
    const FirmwareComparison boot = CompareWithBox(box, {newerBootLoader, main});
    EXPECT_EQ(Matches(boot), (std::vector<std::string>{"bootloader=noCrc", "maincodeR1=same"}));
    EXPECT_EQ(boot.chunks[0].boxIndex, 0);
}

TEST(CompareWithBox, TheReportNamesEachChunkThatDiffersWithBothVersions) {
    const ChunkTable box = TableOf(stbsim::BuildFlash(Stb()));
    WrittenChunk main = AsInTable(box, 1);
    main.crc = 0x0C1D2E3F;
    std::strcpy(main.version, "1.0.4");
    WrittenChunk userDb = AsInTable(box, 3);
    WrittenChunk beyond = AsInTable(box, 2);
    beyond.flashOffset = 0x7F000;
    std::strcpy(beyond.name, "extra\x01");
    const FirmwareComparison result =
        CompareWithBox(box, {main, AsInTable(box, 2), userDb, beyond});
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08X", box.entries[1].crc);
    char logoId[16];
    std::snprintf(logoId, sizeof logoId, "0x%08X", kLogo);
    char mainId[16];
    std::snprintf(mainId, sizeof mainId, "0x%08X", kMain);
    EXPECT_EQ(DescribeComparison(result, box),
              (std::vector<std::string>{
                  "The STB does not hold this firmware:",
                  "chunk \"maincodeR1\" (id " + std::string(mainId) + "): CRC " + crc +
                      " in the STB, 0x0C1D2E3F in the file; version \"1.0.3\" in the STB, "
                      "\"1.0.4\" in the file",
                  "chunk \"userdb\" (id 0x04FB0100): the STB's carries no CRC, so it cannot be "
                  "compared; version \"1\" in the STB, \"1\" in the file",
                  "chunk \"extra?\" (id " + std::string(logoId) +
                      "): the STB has no chunk at flash offset 0x0007F000; version \"1\" in "
                      "the file",
              }));
    EXPECT_EQ(DescribeComparison(CompareWithBox(box, {AsInTable(box, 1)}), box),
              std::vector<std::string>{"The STB already holds this firmware."});
}

// ---------------------------------------------------------------------------------------------
// What the upgrade writes, through the select rules and the plan

class WrittenChunksTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_dir.Create("firmware-compare-")); }

    // What a connect to an STB whose flash begins with `flash` leaves.
    void Connect(const Bytes& flash) {
        g_chunkTable = TableOf(flash);
        m_table = g_chunkTable;
        std::memset(m_context.bootVersion, 0, sizeof m_context.bootVersion);
        const char* version = m_table.entries[0].version;
        std::memcpy(m_context.bootVersion, version, strnlen(version, 15));
    }
    std::string Write(const Bytes& bytes) {
        const std::string path = m_dir.File("file" + std::to_string(m_files++) + ".bin");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // The upgrade of `itemData`'s row with `path`, compared with the STB.
    FirmwareComparison Compare(int itemData, const std::string& path) {
        m_context.ResetFileRecords();
        const SelectOutcome outcome = SelectFileRules(m_context, m_table, itemData, path);
        EXPECT_TRUE(outcome.accepted) << outcome.message << " " << outcome.reason;
        const TaskPlan plan = PlanTask(m_context, m_table);
        std::vector<WrittenChunk> written;
        std::string error;
        EXPECT_TRUE(ChunksTheUpgradeWrites(m_context, m_table, plan, &written, &error)) << error;
        return CompareWithBox(m_table, written);
    }

    PlatformPrivateDir m_dir;
    CUpgradeContext m_context;
    ChunkTable m_table{};
    int m_files = 0;
};

TEST_F(WrittenChunksTest, Edition201WritesTheChunksOfItsKindsAndANewerBootLoader) {
    if constexpr (kEdition200) {
        GTEST_SKIP() << "edition 2.0.0 has no firmware row";
    }
    const Bytes firmware = stbsim::BuildFirmware(Stb(), false);
    const std::string file = Write(firmware);
    // The factory flash: the main code and the logo differ; the boot loader is the STB's own
    // and the user database of no kind, so neither is written.
    Connect(stbsim::BuildFlash(Stb()));
    FirmwareComparison result = Compare(kRowWholeImage, file);
    EXPECT_FALSE(result.current);
    EXPECT_EQ(Matches(result), (std::vector<std::string>{"maincodeR1=differs", "logo=differs"}));
    EXPECT_TRUE(result.chunks[0].crcDiffers);

    // A flash that holds the firmware.
    Connect(firmware);
    result = Compare(kRowWholeImage, file);
    EXPECT_TRUE(result.current);
    EXPECT_EQ(Matches(result), (std::vector<std::string>{"maincodeR1=same", "logo=same"}));

    // A newer boot loader is written, and the STB's table gives no CRC to compare it with.
    result = Compare(kRowWholeImage, Write(stbsim::BuildFirmware(Stb(), true)));
    EXPECT_FALSE(result.current);
    EXPECT_EQ(Matches(result),
              (std::vector<std::string>{"bootloader=noCrc", "maincodeR1=same", "logo=same"}));

    // A main code chunk without a CRC in flash and file alike: never taken as the same.
    StbProfile noCrc = Stb();
    noCrc.chunks[1].crcMode = ChunkSpec::Crc::kNone;
    const Bytes noCrcFirmware = stbsim::BuildFirmware(noCrc, false);
    Connect(noCrcFirmware);
    result = Compare(kRowWholeImage, Write(noCrcFirmware));
    EXPECT_FALSE(result.current);
    EXPECT_EQ(Matches(result), (std::vector<std::string>{"maincodeR1=noCrc", "logo=same"}));

    // A file with a chunk that the STB lacks: the upgrade writes only the STB's chunks.
    StbProfile more = Stb();
    more.chunks.insert(more.chunks.begin() + 3,
                       ChunkSpec{0x03FC0100, "extra", "2", "", 0x700, 0x800});
    Connect(firmware);
    result = Compare(kRowWholeImage, Write(stbsim::BuildFirmware(more, false)));
    EXPECT_TRUE(result.current);
    EXPECT_EQ(Matches(result), (std::vector<std::string>{"maincodeR1=same", "logo=same"}));
}

TEST_F(WrittenChunksTest, Edition200WritesTheWholeImageOrTheChunksGiven) {
    if constexpr (kEdition201) {
        GTEST_SKIP() << "edition 2.0.1 writes the firmware row only";
    }
    const Bytes firmware = stbsim::BuildFirmware(Stb(), false);
    const std::string file = Write(firmware);
    Connect(firmware);
    // "All Chunk": every chunk of the image, the boot loader and the user database among them,
    // and the STB's table gives neither a CRC: a whole image is never taken as held.
    FirmwareComparison result = Compare(kRowWholeImage, file);
    EXPECT_FALSE(result.current);
    EXPECT_EQ(Matches(result), (std::vector<std::string>{"bootloader=noCrc", "maincodeR1=same",
                                                         "logo=same", "userdb=noCrc"}));
    // Without the boot loader: from the end of its slot.
    result = Compare(kRowWholeImageNoBootLoader, file);
    EXPECT_EQ(Matches(result),
              (std::vector<std::string>{"maincodeR1=same", "logo=same", "userdb=noCrc"}));
    EXPECT_EQ(result.chunks[0].written.flashOffset, 0x4000u);

    // Chunks from the image: their own headers.
    result = Compare(1, file);
    EXPECT_TRUE(result.current);
    EXPECT_EQ(Matches(result), std::vector<std::string>{"maincodeR1=same"});
    // A bare chunk file gets the table's header, sealed over its bytes: the logo's own payload
    // makes the same chunk, one byte more does not.
    const stbsim::FlashChunk logo = stbsim::WalkFlash(firmware)[2];
    const Bytes payload(firmware.begin() + logo.offset + 128,
                        firmware.begin() + logo.offset + 16 + logo.length);
    result = Compare(2, Write(payload));
    EXPECT_TRUE(result.current);
    Bytes longer = payload;
    longer.push_back(0x00);
    result = Compare(2, Write(longer));
    EXPECT_FALSE(result.current);
    EXPECT_TRUE(result.chunks[0].lengthDiffers);
    EXPECT_TRUE(result.chunks[0].crcDiffers);
    // A bare boot loader keeps the STB's numbers, and has no CRC to compare.
    result = Compare(0, Write(Bytes(0x3000, 0x5A)));
    EXPECT_EQ(Matches(result), std::vector<std::string>{"bootloader=noCrc"});

    // An image with a chunk where the STB has another, and one past the STB's chain.
    StbProfile more = Stb();
    more.chunks.insert(more.chunks.begin() + 3,
                       ChunkSpec{0x01FE0100, "extra", "2", "", 0x700, 0x800});
    result = Compare(kRowWholeImageNoBootLoader, Write(stbsim::BuildFirmware(more, false)));
    EXPECT_EQ(Matches(result), (std::vector<std::string>{"maincodeR1=same", "logo=same",
                                                         "extra=differs", "userdb=missing"}));
}

// upgrade --unless-current: an STB that holds the firmware gets a plan of the reboot alone,
// whatever the records name; a dump is never affected.
TEST_F(WrittenChunksTest, AnStbThatHoldsTheFirmwareIsOnlyRebooted) {
    const Bytes firmware = stbsim::BuildFirmware(Stb(), false);
    Connect(firmware);
    m_context.ResetFileRecords();
    ASSERT_TRUE(SelectFileRules(m_context, m_table, kRowWholeImage, Write(firmware)).accepted);
    m_context.verify = 1;
    ASSERT_GT(PlanTask(m_context, m_table).steps.size(), 1u);
    m_context.rebootOnly = 1;
    const TaskPlan plan = PlanTask(m_context, m_table);
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_EQ(plan.steps[0].kind, TaskStepKind::kReboot);
    EXPECT_EQ(plan.steps[0].bytes, 0u);
    std::vector<WrittenChunk> written;
    std::string error;
    EXPECT_TRUE(ChunksTheUpgradeWrites(m_context, m_table, plan, &written, &error)) << error;
    EXPECT_TRUE(written.empty());
    m_context.operation = 1;
    EXPECT_NE(PlanTask(m_context, m_table).steps[0].kind, TaskStepKind::kReboot);
}

}  // namespace
