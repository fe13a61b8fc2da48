// The built-in boot loader families as the select rules see them: a box takes the firmware made
// for its own profile and refuses, for its boot loader's family alone, the firmware made for a
// box of another family. This is what `stbsim --profile RDX03` rehearses.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/edition.h"
#include "tasks/select_rules.h"
#include "tests/stbsim/device_harness.h"
#include "tools/stbsim/profile.h"

namespace stbsim::testing {
namespace {

class FamilyTest : public ::testing::Test {
  protected:
    // What a connect to the simulated box leaves: the chunk table as its "chunk" reply reports
    // it, read by the library's parser, and the boot loader chunk's version text.
    void Connect(const std::string& profile) {
        DeviceHarness h(profile);
        h.Handshake();
        const std::vector<WirePacket> reply = h.Command("chunk\r");
        ASSERT_EQ(reply.size(), 1u);
        const Bytes& data = reply[0].data;  // the packet number, then the table
        ASSERT_GT(data.size(), 4u);
        m_table = ChunkTable{};
        ASSERT_EQ(ParseChunkTable(data.data() + 4, unsigned(data.size() - 4), &m_table), 0);
        ASSERT_GE(m_table.count, 1u);
        std::memset(m_context.bootVersion, 0, sizeof m_context.bootVersion);
        std::memcpy(m_context.bootVersion, m_table.entries[0].version,
                    strnlen(m_table.entries[0].version, 15));
        for (FileRecord& record : m_context.files) {
            record = FileRecord();  // nothing chosen yet
        }
    }
    // `stbsim make-firmware --profile PROFILE`, written to a file.
    std::string Firmware(const std::string& profile) {
        StbProfile p;
        EXPECT_TRUE(BuiltinProfile(profile, &p)) << profile;
        const Bytes image = BuildFirmware(p, false);
        const std::string path = ::testing::TempDir() + "family-" + profile + ".bin";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        return path;
    }

    ChunkTable m_table{};
    CUpgradeContext m_context;
};

TEST_F(FamilyTest, EachBoxTakesItsOwnFirmwareAndRefusesTheOtherFamilys) {
    const struct {
        const char* box;
        const char* firmware;
        bool accepted;
        const char* reason;
    } cases[] = {
        {"RDX01", "RDX01", true, ""},
        {"RDX03", "RDX03", true, ""},
        {"RDX03", "RDX01", false,
         "boot loader family \"RDX01BL_\" does not fit the box's \"RDX03BL_\""},
        {"RDX01", "RDX03", false,
         "boot loader family \"RDX03BL_\" does not fit the box's \"RDX01BL_\""},
        // The small boxes are of the RDX01 family.
        {"gen30", "RDX03", false,
         "boot loader family \"RDX03BL_\" does not fit the box's \"RDX01BL_\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " box, " + c.firmware + " firmware");
        Connect(c.box);
        if constexpr (kEdition201) {
            // The family is one the page offers a row for: the refusal comes from the file.
            const FirmwareFamily family = DetectFirmwareFamily(m_table);
            EXPECT_TRUE(family.compatible) << family.message;
        }
        const SelectOutcome outcome =
            SelectFileRules(m_context, m_table, kRowWholeImage, Firmware(c.firmware));
        EXPECT_EQ(outcome.accepted, c.accepted) << outcome.message << "\n" << outcome.reason;
        EXPECT_EQ(outcome.message, c.accepted ? "" : kTextBootLoaderIncompatible);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_EQ(AnyFileChosen(m_context, m_table), c.accepted);
    }
}

TEST_F(FamilyTest, Rdx03HasRdx01sLayoutInAnotherFamily) {
    StbProfile rdx01, rdx03;
    ASSERT_TRUE(BuiltinProfile("RDX01", &rdx01));
    ASSERT_TRUE(BuiltinProfile("RDX03", &rdx03));
    // Same chunks and slots, so that only the family tells the two firmware files apart.
    ASSERT_EQ(rdx03.chunks.size(), rdx01.chunks.size());
    for (size_t i = 0; i < rdx01.chunks.size(); ++i) {
        EXPECT_EQ(rdx03.chunks[i].id, rdx01.chunks[i].id) << i;
        EXPECT_EQ(rdx03.chunks[i].length, rdx01.chunks[i].length) << i;
        EXPECT_EQ(rdx03.chunks[i].next, rdx01.chunks[i].next) << i;
    }
    EXPECT_EQ(rdx03.flashType, rdx01.flashType);
    EXPECT_EQ(rdx03.generation, rdx01.generation);
    Connect("RDX03");
    if constexpr (kEdition201) {
        const FirmwareFamily family = DetectFirmwareFamily(m_table);
        EXPECT_EQ(family.message, "You are running 5817C series");
        EXPECT_EQ(family.rowText, "VOR 5817C firmware");
    }
}

}  // namespace
}  // namespace stbsim::testing
