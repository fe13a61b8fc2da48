/*
 * Checks the rules for a file chosen on the selection page. They cover which firmware family the
 * box's chunk table shows, which rows the page offers, and what SelectFileRules accepts or refuses
 * for each row in each edition. The tests describe a small STB profile and use the simulator's
 * builders to turn it into both the flash its chunk table is read from and firmware images. They
 * then choose files against that table. An accepted choice fills the context's file records. A
 * refused one keeps the earlier choice and returns a message, a reason and advice for the
 * technician.
 */
#include "tasks/select_rules.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/edition.h"
#include "platform/paths.h"
#include "tools/stbsim/profile.h"

namespace {

using stbsim::Bytes;
using stbsim::ChunkSpec;
using stbsim::StbProfile;

constexpr uint32_t kBoot = 0xE3000010;
constexpr uint32_t kMain = 0x01FE0100;                             // kind 2 in edition 2.0.1
// The logo's id depends on the edition, so the 2.0.1-only refusal below names the id 0x08F70100.
constexpr uint32_t kLogo = kEdition200 ? 0x02FD0100 : 0x08F70100;  // kind 2 or 3
constexpr uint32_t kUserDb = 0x04FB0100;

// A small STB: boot loader 0x4000, main code 0x8000, logo 0x2000, user database last.
StbProfile Stb(const std::string& bootVersion = "RDX01BL_100203",
               const std::string& mainName = "maincodeR1") {
    StbProfile p;
    p.flashType = 1;
    // The fields are id, name, version, family text, length and slot (next). The slots lie back to
    // back: boot loader at 0, main code at 0x4000, logo at 0xC000, user database at 0xE000. The
    // last chunk has a slot of 0, and its room counts as length + 16 = 0x380.
    p.chunks = {
        {kBoot, "bootloader", bootVersion, "", 0x2700, 0x4000},
        {kMain, mainName, "1.0.3", "RDX01", 0x6000, 0x8000},
        {kLogo, "logo", "1", "", 0x1100, 0x2000},
        {kUserDb, "userdb", "1", "", 0x370, 0},
    };
    p.chunks[3].crcMode = ChunkSpec::Crc::kNone;
    return p;
}

// The chunk table the STB reports: its headers as they stand in its flash.
ChunkTable TableOf(const StbProfile& profile) {
    const Bytes flash = stbsim::BuildFlash(profile);
    // The payload starts with the flash type and a zero byte, followed by each chunk's header
    // copied from where it sits in the built flash. Parsing it must return 0.
    Bytes payload = {profile.flashType, 0};
    for (const stbsim::FlashChunk& c : stbsim::WalkFlash(flash)) {
        payload.insert(payload.end(), flash.begin() + c.offset,
                       flash.begin() + c.offset + stbsim::kChunkHeaderSize);
    }
    ChunkTable table{};
    EXPECT_EQ(ParseChunkTable(payload.data(), static_cast<unsigned>(payload.size()), &table), 0);
    return table;
}

class SelectRulesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.Create("select-rules-"));
        Connect(Stb());
    }
    // What a connect leaves: the table and the boot loader's version text.
    void Connect(const StbProfile& stb) {
        m_table = TableOf(stb);
        // Zeroed first so that a shorter version leaves no bytes of the box connected before; at
        // most 15 characters are copied.
        std::memset(m_context.bootVersion, 0, sizeof m_context.bootVersion);
        const char* version = m_table.entries[0].version;
        std::memcpy(m_context.bootVersion, version, strnlen(version, 15));
    }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string path = m_dir.File(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string Image(const StbProfile& profile, bool newerBootLoader = false) {
        // Each image gets a new numbered file, so earlier paths held in the records stay valid.
        return Write("image" + std::to_string(m_images++) + ".bin",
                     stbsim::BuildFirmware(profile, newerBootLoader));
    }
    SelectOutcome Choose(int itemData, const std::string& path) {
        // itemData is the row's value: kRowWholeImage, kRowWholeImageNoBootLoader, or a chunk's
        // index.
        return SelectFileRules(m_context, m_table, itemData, path);
    }
    const FileRecord& Record(int chunk) { return *m_context.ChunkRecord(chunk); }

    PlatformPrivateDir m_dir;
    CUpgradeContext m_context;
    ChunkTable m_table{};
    int m_images = 0;
};

std::string SizeText(uint32_t id, uint32_t room) {
    char text[160];
    // The refusal text for a chunk over its room, with id and room as 8 hex digits; for example,
    // SizeText(kUserDb, 0x380) ends in "Chunk 0x04FB0100 \n Chunk size: 0x00000380".
    std::snprintf(text, sizeof text,
                  "Select bin File chunk size large than Slave chunk size \n Chunk 0x%08X \n "
                  "Chunk size: 0x%08X",
                  id, room);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Firmware family

TEST(FirmwareFamily, DetectedFromTheBootVersionAndTheSecondChunksName) {
    const std::string cant = "We can\xB4t auto detect firmware.";
    // The family is read from the boot version's prefix and the second chunk's name. RDX01 means
    // 5817B whatever the name. RDX03 with maincodeC means 5817C, and with a name starting
    // maincodeB it means 5817B DVR. Any other name, or a table of one chunk, leaves it undetected,
    // though still compatible under the plain 5817 row. RDX02, or a lower-case prefix, is
    // incompatible and gets no row.
    struct Case {
        const char* bootVersion;
        const char* mainName;
        uint32_t count;
        std::string messageStart;
        std::string row;
    } cases[] = {
        {"RDX01BL_100203", "anything", 4, "You are running 5817B series", "VOR 5817B firmware"},
        {"RDX03BL_100203", "maincodeC", 4, "You are running 5817C series", "VOR 5817C firmware"},
        {"RDX03BL_100203", "maincodeBxyz", 4, "You are running 5817B DVR series",
         "VOR 5817B DVR firmware"},
        {"RDX03BL_100203", "maincodeb", 4, cant, "VOR 5817 firmware"},
        // A table of one chunk has no second name; the stale entry behind it is not read.
        {"RDX03BL_100203", "maincodeC", 1, cant, "VOR 5817 firmware"},
        {"RDX02BL_100203", "maincodeC", 4, "You are running incompatible firmware.", ""},
        {"rdx01", "maincodeC", 4, "You are running incompatible firmware.", ""},
    };
    for (const Case& c : cases) {
        ChunkTable table = TableOf(Stb(c.bootVersion, c.mainName));
        table.count = c.count;
        FirmwareFamily family = DetectFirmwareFamily(table);
        EXPECT_EQ(family.message.substr(0, c.messageStart.size()), c.messageStart)
            << c.bootVersion << " " << c.mainName;
        EXPECT_EQ(family.rowText, c.row) << c.bootVersion << " " << c.mainName;
        // A family is compatible exactly when it has a row to offer.
        EXPECT_EQ(family.compatible, !c.row.empty());
    }
    EXPECT_EQ(DetectFirmwareFamily(TableOf(Stb("RDX02"))).message,
              "You are running incompatible firmware.\r\nYou can\xB4t update your STB with this "
              "tool.");
}

TEST(FirmwareFamily, RowsOfThePage) {
    ChunkTable table = TableOf(Stb());
    // The masked logo is left out of the chunk rows. Rows carry -1 and -2 for the whole-image rows
    // and the chunk's index otherwise. A dump (operation 1) has no row without the boot loader.
    table.entries[2].masked = 1;
    std::vector<std::string> upgrade;
    for (const SelectRow& row : BuildSelectRows(table, 0)) {
        upgrade.push_back(row.text + "=" + std::to_string(row.itemData));
    }
    std::vector<std::string> dump;
    for (const SelectRow& row : BuildSelectRows(table, 1)) {
        dump.push_back(row.text + "=" + std::to_string(row.itemData));
    }
    if constexpr (kEdition201) {
        EXPECT_EQ(upgrade, std::vector<std::string>{"VOR 5817B firmware=-1"});
        EXPECT_TRUE(BuildSelectRows(TableOf(Stb("RDX02")), 0).empty());
    } else {
        EXPECT_EQ(upgrade, (std::vector<std::string>{"All Chunk=-1", "All Chunk(No BootLoader)=-2",
                                                     "bootloader=0", "maincodeR1=1", "userdb=3"}));
        EXPECT_EQ(dump, (std::vector<std::string>{"All Chunk=-1", "bootloader=0", "maincodeR1=1",
                                                  "userdb=3"}));
    }
}

// ---------------------------------------------------------------------------------------------
// Edition 2.0.1: the firmware row

class FirmwareRowTest : public SelectRulesTest {
  protected:
    void SetUp() override {
        if constexpr (kEdition200) {
            GTEST_SKIP() << "edition 2.0.0 has no firmware row";
        }
        SelectRulesTest::SetUp();
    }
};

TEST_F(FirmwareRowTest, AcceptedImageIsSpreadOverTheChunkRecords) {
    const std::string image = Image(Stb());
    SelectOutcome outcome = Choose(kRowWholeImage, image);
    ASSERT_TRUE(outcome.accepted) << outcome.message;
    EXPECT_EQ(outcome.message, "");
    EXPECT_TRUE(m_context.files[0].path.empty());
    // Equal boot loader: not written. Main code: taken from the image. Logo (kind 3) taken.
    // User database (kind 0): passed the tests, not written.
    const struct {
        bool taken;
        int offset;
        int length;
    } expected[] = {{false, 0, 0}, {true, 0x4000, 0x8000}, {true, 0xC000, 0x2000}, {false, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Record(i).path, expected[i].taken ? image : "") << i;
        EXPECT_EQ(Record(i).fileOffset, expected[i].offset) << i;
        EXPECT_EQ(Record(i).length, expected[i].length) << i;
        EXPECT_EQ(Record(i).fromImage, expected[i].taken ? 1 : 0) << i;
    }
    EXPECT_TRUE(AnyFileChosen(m_context, m_table));
    // Clearing the firmware row empties every record it filled, so no file counts as chosen any
    // more.
    ClearItemRecord(m_context, m_table, kRowWholeImage);
    EXPECT_FALSE(AnyFileChosen(m_context, m_table));
}

TEST_F(FirmwareRowTest, ANewerBootLoaderIsWrittenToo) {
    // Built with a newer boot loader, so record 0 takes it from the image, its whole slot of
    // 0x4000 from offset 0.
    const std::string image = Image(Stb(), true);
    ASSERT_TRUE(Choose(kRowWholeImage, image).accepted);
    EXPECT_EQ(Record(0).path, image);
    EXPECT_EQ(Record(0).length, 0x4000);
    // An older boot loader of the same family is left as it is, like an equal one.
    Connect(Stb("RDX01BL_100204"));
    ASSERT_TRUE(Choose(kRowWholeImage, Image(Stb())).accepted);
    EXPECT_EQ(Record(0).path, "");
}

TEST_F(FirmwareRowTest, RefusedFiles) {
    StbProfile noLogo = Stb();
    noLogo.chunks.erase(noLogo.chunks.begin() + 2);
    StbProfile otherName = Stb("RDX01BL_100203", "maincodeR2");
    StbProfile otherFamily = Stb("RDX03BL_100203");
    StbProfile bigMain = Stb();
    bigMain.chunks[1].next = 0x9000;
    StbProfile bigLast = Stb();
    bigLast.chunks[3].length = 0x371;
    StbProfile bigBoot = Stb();
    bigBoot.chunks[0].next = 0x5000;
    Bytes notAnImage(4096, 0x42);
    struct Case {
        const char* what;
        std::string path;
        std::string message;
        std::string reason;
    } cases[] = {
        {"not an image", Write("junk.bin", notAnImage), kTextWrongFirmware,
         "chunk 1 (\"BBBBBBBBBBBBBBB\", id 0x42424242): its slot of 1,111,638,594 bytes is "
         "larger than the 2,097,152 of the largest flash"},
        {"lacks a chunk", Image(noLogo), kTextWrongFirmware,
         "the file holds no chunk \"logo\" (id 0x08F70100)"},
        {"main code of another name", Image(otherName), kTextWrongFirmware,
         "chunk \"maincodeR1\" (id 0x01FE0100): the file's is named \"maincodeR2\""},
        {"boot loader of another family", Image(otherFamily), kTextBootLoaderIncompatible,
         "boot loader family \"RDX03BL_\" does not fit the box's \"RDX01BL_\""},
        {"main code over its slot", Image(bigMain), SizeText(kMain, 0x8000),
         "chunk \"maincodeR1\" (id 0x01FE0100): 36,864 bytes do not fit the slot of 32,768"},
        {"last chunk over length + 16", Image(bigLast), SizeText(kUserDb, 0x380),
         "chunk \"userdb\" (id 0x04FB0100): 897 bytes do not fit the slot of 896"},
        {"newer boot loader over its slot", Image(bigBoot, true), SizeText(kBoot, 0x4000),
         "chunk \"bootloader\" (id 0xE3000010): 20,480 bytes do not fit the slot of 16,384"},
        {"empty file", Write("empty.bin", {}), "", ""},
    };
    // An earlier accepted choice stays as it was through every refusal.
    const std::string good = Image(Stb());
    // Accepted first, so each refusal below can be checked to keep records 1 and 2 as this choice
    // set them.
    ASSERT_TRUE(Choose(kRowWholeImage, good).accepted);
    for (const Case& c : cases) {
        SelectOutcome outcome = Choose(kRowWholeImage, c.path);
        EXPECT_FALSE(outcome.accepted) << c.what;
        EXPECT_EQ(outcome.message, c.message) << c.what;
        EXPECT_EQ(outcome.reason, c.reason) << c.what;
        // A file refused for its contents is explained in the technician's words first.
        const std::vector<std::string> advice =
            c.message.empty()
                ? std::vector<std::string>{}
                : std::vector<std::string>{"This is not a firmware file for this STB.",
                                           "Nothing was sent; the STB is unchanged.",
                                           "Choose the firmware for the 5817B series."};
        EXPECT_EQ(outcome.wrongFile, !c.message.empty()) << c.what;
        EXPECT_EQ(outcome.advice, advice) << c.what;
        EXPECT_EQ(Record(1).path, good) << c.what;
        EXPECT_EQ(Record(1).fileOffset, 0x4000) << c.what;
        EXPECT_EQ(Record(2).length, 0x2000) << c.what;
    }
    SelectOutcome missing = Choose(kRowWholeImage, m_dir.File("no-such-file.bin"));
    EXPECT_FALSE(missing.accepted);
    // The refusal of a file that cannot be read names its path.
    EXPECT_NE(missing.message.find("no-such-file.bin"), std::string::npos);
    // A file that cannot be read is no wrong file.
    EXPECT_FALSE(missing.wrongFile);
    EXPECT_TRUE(missing.advice.empty());
    // Only the firmware row takes a file.
    EXPECT_EQ(Choose(1, good).accepted, false);
}

// The firmware to choose is named by the series the box's chunk table shows; before a box is
// known, or for one of no known series, the advice names none.
TEST(WrongFileAdvice, NamesTheSeriesOfTheBox) {
    struct Case {
        const char* version;
        const char* name;
        const char* choose;
    } cases[] = {
        {"RDX01BL_1", "maincodeR1", "Choose the firmware for the 5817B series."},
        {"RDX03BL_1", "maincodeC", "Choose the firmware for the 5817C series."},
        {"RDX03BL_1", "maincodeB", "Choose the firmware for the 5817B DVR series."},
        {"RDX03BL_1", "maincodeX", "Choose the firmware for the 5817C or 5817B DVR series."},
        {"RDX02BL_1", "maincodeC", "Choose the firmware made for this STB."},
    };
    for (const Case& c : cases) {
        ChunkTable table{};
        table.count = 2;
        // Only the boot version and the second chunk's name are set, which is all the advice
        // reads. RDX03 with an unknown name names both series it could be.
        std::memcpy(table.entries[0].version, c.version, std::strlen(c.version) + 1);
        std::memcpy(table.entries[1].name, c.name, std::strlen(c.name) + 1);
        EXPECT_EQ(WrongFileAdvice(&table, kRowWholeImage),
                  (std::vector<std::string>{"This is not a firmware file for this STB.",
                                            "Nothing was sent; the STB is unchanged.", c.choose}))
            << c.version << " " << c.name;
    }
    // Without a table, the last line names no series.
    EXPECT_EQ(WrongFileAdvice(nullptr, kRowWholeImage).back(),
              "Choose the firmware made for this STB.");
}

TEST_F(FirmwareRowTest, ShortMainCodeNamesAreNotCompared) {
    // A name of 8 characters is not compared with the image's, so "mainXXXX" passes against
    // "maincode".
    Connect(Stb("RDX01BL_100203", "maincode"));  // 8 characters
    ASSERT_TRUE(Choose(kRowWholeImage, Image(Stb("RDX01BL_100203", "mainXXXX"))).accepted);
}

TEST_F(FirmwareRowTest, ATableWithMoreChunksThanRecordsIsRefused) {
    StbProfile many = Stb();
    many.flashType = 5;
    // The user database is no longer last, so it gets a slot. Extra chunks with ids 0x100 apart
    // fill the table to 16, and the last of them gets a slot of 0.
    many.chunks[3].next = 0x400;
    for (uint32_t i = 0; many.chunks.size() < 16; ++i) {
        ChunkSpec extra{0x03FC0100 + i * 0x100, "extra", "1", "", 0x200, 0x400};
        many.chunks.push_back(extra);
    }
    many.chunks.back().next = 0;
    Connect(many);
    ASSERT_EQ(m_table.count, 16u);
    SelectOutcome outcome = Choose(kRowWholeImage, Image(many));
    EXPECT_FALSE(outcome.accepted);
    // One chunk more than there are records: refused with the limit named, and no record filled.
    EXPECT_NE(outcome.message.find("at most 15"), std::string::npos) << outcome.message;
    for (const FileRecord& record : m_context.files) {
        EXPECT_TRUE(record.path.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Edition 2.0.0: whole-image rows, a chunk from an image, a bare chunk file

class ChunkRowTest : public SelectRulesTest {
  protected:
    void SetUp() override {
        if constexpr (kEdition201) {
            GTEST_SKIP() << "edition 2.0.1 has no chunk rows";
        }
        SelectRulesTest::SetUp();
    }
};

TEST_F(ChunkRowTest, WholeImageRowsTakeSoundImagesOfTheBoxsFamily) {
    const std::string image = Image(Stb());
    ASSERT_TRUE(Choose(kRowWholeImage, image).accepted);
    EXPECT_EQ(m_context.files[kRecordAllChunks].path, image);
    ASSERT_TRUE(Choose(kRowWholeImageNoBootLoader, image).accepted);
    EXPECT_EQ(m_context.files[kRecordAllChunksNoBootLoader].path, image);
    // A boot loader slot of another size: the whole image brings its own chain, but without
    // the boot loader the rest would land at the wrong place.
    StbProfile bigBoot = Stb();
    bigBoot.chunks[0].next = 0x5000;
    // The whole image brings its own slot chain, so a boot loader slot of another size is accepted
    // on row -1 but refused on row -2, as the next test shows.
    EXPECT_TRUE(Choose(kRowWholeImage, Image(bigBoot)).accepted);
}

TEST_F(ChunkRowTest, WholeImageRowsRefuseWhatWouldBrickTheBox) {
    Bytes random(1000);
    // A linear congruential sequence seeded with 7, taking the top byte of each step, gives the
    // same bytes on every run.
    uint64_t x = 7;
    for (uint8_t& b : random) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        b = static_cast<uint8_t>(x >> 56);
    }
    Bytes truncated = stbsim::BuildFirmware(Stb(), false);
    truncated.resize(1000);
    Bytes large = stbsim::BuildFirmware(Stb(), false);
    // 0x80001 is 524,289 bytes. On row -2 the first 16,384 bytes of boot loader slot are skipped,
    // so 507,905 bytes are measured against a room of 0x80000 - 0x4000 = 0x7C000.
    large.resize(0x80001, 0xFF);  // one byte past the 512 KiB flash
    StbProfile noBoot = Stb();
    noBoot.chunks.erase(noBoot.chunks.begin());
    StbProfile bigBoot = Stb();
    bigBoot.chunks[0].next = 0x5000;
    const std::string tooLarge = "Select File large than Slave chunk size \n Chunk size: ";
    struct Case {
        const char* what;
        int row;
        std::string path;
        std::string message;
        std::string reasonStart;
    } cases[] = {
        {"random bytes", -1, Write("random.bin", random), kTextWrongFirmware, "chunk 1 "},
        {"truncated", -1, Write("cut.bin", truncated), kTextWrongFirmware,
         "the file ends inside chunk 1 (\"bootloader\", id 0xE3000010) at byte 1,000; the "
         "chunk ends at byte 10,000"},
        {"another family", -2, Image(Stb("RDX03BL_100203")), kTextBootLoaderIncompatible,
         "boot loader family \"RDX03BL_\" does not fit the box's \"RDX01BL_\""},
        {"no boot loader", -1, Image(noBoot), kTextBootLoaderIncompatible,
         "the image holds no boot loader chunk (id 0xE3000010)"},
        {"boot loader slot of another size", -2, Image(bigBoot), kTextWrongFirmware,
         "the image's boot loader slot of 20,480 bytes differs from the box's of 16,384"},
        {"larger than the flash", -1, Write("large.bin", large), tooLarge + "0x00080000",
         "524,289 bytes from flash byte 0 do not fit the flash of 524,288"},
        {"larger than the flash past the boot loader", -2, Write("large.bin", large),
         tooLarge + "0x0007C000",
         "507,905 bytes from flash byte 16,384 do not fit the flash of 524,288"},
    };
    const std::string good = Image(Stb());
    ASSERT_TRUE(Choose(kRowWholeImage, good).accepted);
    ASSERT_TRUE(Choose(kRowWholeImageNoBootLoader, good).accepted);
    for (const Case& c : cases) {
        SelectOutcome outcome = Choose(c.row, c.path);
        EXPECT_FALSE(outcome.accepted) << c.what;
        EXPECT_EQ(outcome.message, c.message) << c.what;
        EXPECT_EQ(outcome.reason.substr(0, c.reasonStart.size()), c.reasonStart)
            << c.what << ": " << outcome.reason;
        // The box is RDX01, so every refusal here advises the 5817B series.
        EXPECT_EQ(outcome.advice,
                  (std::vector<std::string>{"This is not a firmware file for this STB.",
                                            "Nothing was sent; the STB is unchanged.",
                                            "Choose the firmware for the 5817B series."}))
            << c.what;
        // RecordForItem maps the row to its record, which still holds the good image.
        EXPECT_EQ(m_context.files[RecordForItem(c.row)].path, good) << c.what;
    }
}

TEST_F(ChunkRowTest, AChunkFromAnImage) {
    const std::string image = Image(Stb());
    ASSERT_TRUE(Choose(2, image).accepted);
    EXPECT_EQ(Record(2).path, image);
    // The logo is taken from the image at its slot's offset, 0x4000 + 0x8000 = 0xC000.
    EXPECT_EQ(Record(2).fileOffset, 0xC000);
    EXPECT_EQ(Record(2).length, 0x2000);
    EXPECT_EQ(Record(2).fromImage, 1);

    StbProfile noLogo = Stb();
    noLogo.chunks.erase(noLogo.chunks.begin() + 2);
    StbProfile bigLogo = Stb();
    bigLogo.chunks[2].next = 0x2100;
    struct Case {
        const char* what;
        std::string path;
        std::string message;
    } cases[] = {
        {"lacks the chunk", Image(noLogo), kTextChunkNotFound},
        {"over the slot", Image(bigLogo),
         "Select bin File chunk size large than Slave chunk size \n Chunk size: 0x00002000"},
        {"another family", Image(Stb("RDX03BL_100203")), kTextBootLoaderIncompatible},
    };
    for (const Case& c : cases) {
        SelectOutcome outcome = Choose(2, c.path);
        EXPECT_FALSE(outcome.accepted) << c.what;
        EXPECT_EQ(outcome.message, c.message) << c.what;
        // A chunk row gets advice about the chunk, unlike the whole-image rows.
        EXPECT_EQ(outcome.advice,
                  (std::vector<std::string>{"This is not a file for this chunk of the STB.",
                                            "Nothing was sent; the STB is unchanged.",
                                            "Choose the file made for this chunk of this STB."}))
            << c.what;
        EXPECT_EQ(Record(2).path, image) << c.what;  // the earlier choice stays
    }
}

TEST_F(ChunkRowTest, ABareChunkFileMustFitWithItsHeader) {
    const std::string tooLargeText = "Select File large than Slave chunk size \n Chunk size: ";
    struct Case {
        int chunk;
        size_t length;
        bool accepted;
        std::string message;
    } cases[] = {
        {2, 0x2000 - 128, true, ""},
        {2, 0x2000 - 127, false, tooLargeText + "0x00002000"},
        {3, 0x380 - 128, true, ""},  // the last chunk's room is its length + 16
        {3, 0x380 - 127, false, tooLargeText + "0x00000380"},
        {0, 0x4000, true, ""},  // a boot loader file gets no header in front
        {0, 0x4001, false, tooLargeText + "0x00004000"},
    };
    for (const Case& c : cases) {
        const std::string path = Write("bare.bin", Bytes(c.length, 0x33));
        SelectOutcome outcome = Choose(c.chunk, path);
        EXPECT_EQ(outcome.accepted, c.accepted) << c.chunk << " " << c.length;
        EXPECT_EQ(outcome.message, c.message) << c.chunk << " " << c.length;
        if (c.accepted) {
            // A bare file is recorded whole: its own length, offset 0, and not from an image.
            EXPECT_EQ(Record(c.chunk).length, static_cast<int>(c.length));
            EXPECT_EQ(Record(c.chunk).fromImage, 0);
            EXPECT_EQ(Record(c.chunk).fileOffset, 0);
        }
    }
}

TEST_F(ChunkRowTest, ADumpStoresTheTargetForAnyRow) {
    m_context.operation = 1;
    const std::string target = m_dir.File("does-not-exist-yet.bin");
    // For a dump the path is where bytes will be written, so a file that does not exist yet is
    // stored for a whole-image row and for a chunk row alike.
    ASSERT_TRUE(Choose(kRowWholeImage, target).accepted);
    EXPECT_EQ(m_context.files[kRecordAllChunks].path, target);
    ASSERT_TRUE(Choose(1, target).accepted);
    EXPECT_EQ(Record(1).path, target);
}

TEST(FileFilter, ByChunkId) {
    struct Case {
        uint32_t id;
        const char* extension;
        const char* filter;
    } cases[] = {
        {0x02FD0200, "m2v", "Logo file(*.m2v)|*.m2v|"},
        {0x03FC0100, "ddf", "default db(*.ddf)|*.ddf|"},
        {0x04FB0100, "udf", "user db(*.udf)|*.udf|"},
        {0xE3000010, "abs", "ABS File(*.abs)|*.abs|"},
        {0x01FE0100, "bin", "other file(*.bin)|*.bin|"},
        {0, kEdition200 ? "abs" : "bin",
         kEdition200 ? "ABS File(*.abs)|*.abs|" : "other file(*.bin)|*.bin|"},
    };
    for (const Case& c : cases) {
        std::string extension;
        std::string filter;
        ChooseFileFilter(c.id, &extension, &filter);
        EXPECT_EQ(extension, c.extension);
        // Every filter ends with the all-files entry after the chunk's own.
        EXPECT_EQ(filter, std::string(c.filter) + "All File(*.*)|*.*|");
    }
}

}  // namespace
