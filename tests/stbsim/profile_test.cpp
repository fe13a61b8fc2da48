// Profiles, their files, and the flash and firmware images they yield.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tools/stbsim/lzma_decode.h"
#include "tools/stbsim/profile.h"

namespace stbsim {
namespace {

using namespace std::string_literals;

// TempDir ends with a separator, so the name is appended directly; the temporary ofstream closes
// at the end of the statement, so the text is on disk before the path is returned.
std::string WriteTemp(const std::string& name, const std::string& text) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << text;
    return path;
}

// Every chunk of a chain: the id rule, the CRC, the next chain link.
void ExpectSoundChain(const Bytes& image, size_t chunks) {
    // Each chunk opens with a 16-byte header of four big-endian words (id, length, next, crc), and
    // its payload follows; next is the distance to the following header, or 0 for the last chunk.
    size_t offset = 0, n = 0;
    for (;;) {
        // Each slot must hold at least 128 bytes from its header on; a failed ASSERT returns only
        // from this helper, so the calling test goes on.
        ASSERT_LE(offset + 128, image.size());
        const uint8_t* h = image.data() + offset;
        uint32_t id = ReadBe32(h), length = ReadBe32(h + 4), next = ReadBe32(h + 8),
                 crc = ReadBe32(h + 12);
        if (n > 0) {
            // Each id after the first must have top two bytes that add up to 0xFF, as in
            // 0x01FE0100, where 0x01 + 0xFE = 0xFF.
            EXPECT_EQ(((id >> 24) + ((id >> 16) & 0xFF)), 0xFFu) << std::hex << id;
        }
        // A crc word of kNoCrc skips the check; otherwise the CRC covers exactly length payload
        // bytes after the header.
        if (crc != kNoCrc) {
            EXPECT_EQ(Crc32(h + 16, length), crc) << std::hex << id;
        }
        ++n;
        if (next == 0) {
            // The last chunk must end the image exactly, with no bytes after its payload.
            EXPECT_EQ(offset + 16 + length, image.size());
            break;
        }
        // Header and payload together must fit in the slot that next spans.
        EXPECT_LE(length, next - 16);
        offset += next;
    }
    EXPECT_EQ(n, chunks);
}

TEST(Profile, BuiltinsAreValidAndYieldSoundImages) {
    for (const std::string& name : BuiltinProfileNames()) {
        StbProfile p;
        ASSERT_TRUE(BuiltinProfile(name, &p)) << name;
        std::string error;
        EXPECT_TRUE(ValidateProfile(p, &error)) << name << ": " << error;
        Bytes flash = BuildFlash(p);
        EXPECT_EQ(flash.size(), FlashSizeForType(p.flashType));
        EXPECT_EQ(WalkFlash(flash).size(), p.chunks.size());
        ExpectSoundChain(BuildFirmware(p, false), p.chunks.size());
        ExpectSoundChain(BuildFirmware(p, true), p.chunks.size());
    }
}

TEST(Profile, FirmwareCarriesNewContentsAndOptionallyANewerBootLoader) {
    StbProfile p;
    ASSERT_TRUE(BuiltinProfile("RDX01", &p));
    Bytes flash = BuildFlash(p), same = BuildFirmware(p, false), newer = BuildFirmware(p, true);
    // The first chunk's next is the size of the boot slot. Firmware without the newer boot loader
    // keeps that slot byte for byte as the flash has it, while the slot after it differs.
    uint32_t boot = p.chunks[0].next;
    EXPECT_TRUE(std::equal(same.begin(), same.begin() + boot, flash.begin()));
    EXPECT_FALSE(std::equal(same.begin() + boot, same.begin() + 2 * boot, flash.begin() + boot));
    // Byte 32 is 16 bytes into the boot loader's payload, and it is read there as NUL-terminated
    // text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(newer.data() + 32)), "RDX01BL_100204");
}

// The benchmark's plain transfers rest on this: the same chain, but payloads the encoder cannot
// shrink, where the usual firmware shrinks several times over.
TEST(Profile, IncompressibleFirmwareIsSoundAndDoesNotShrink) {
    StbProfile p;
    ASSERT_TRUE(BuiltinProfile("gen30", &p));
    // The third argument asks for payloads that cannot be compressed; the chain and the total size
    // must still match the usual firmware.
    Bytes usual = BuildFirmware(p, false), random = BuildFirmware(p, false, true);
    ExpectSoundChain(random, p.chunks.size());
    ASSERT_EQ(usual.size(), random.size());
    // The main chunk's slot, as a transfer sends it.
    uint32_t boot = p.chunks[0].next, main = boot + p.chunks[1].next;
    // main is the end offset of the second slot, so [boot, main) is the main chunk's slot with its
    // header. The boot slot must be equal in both images.
    EXPECT_TRUE(std::equal(usual.begin(), usual.begin() + boot, random.begin()));
    Bytes usualMain(usual.begin() + boot, usual.begin() + main);
    Bytes randomMain(random.begin() + boot, random.begin() + main);
    Bytes encoded;
    ASSERT_TRUE(EncodeLzmaAlone(usualMain, &encoded));
    // The usual slot must encode to under a third of its size, so a 30000-byte slot may give at
    // most 9999 bytes.
    EXPECT_LT(encoded.size() * 3, usualMain.size());
    ASSERT_TRUE(EncodeLzmaAlone(randomMain, &encoded));
    EXPECT_GE(encoded.size(), randomMain.size());
}

TEST(Profile, FileIsReadAndCheckedAndBadFilesAreRefused) {
    std::string good =
        WriteTemp("good.profile",
                  "# a 2.1 box\n"
                  "generation = 2.1\nversion = 0x22\nflash-type = 1\n"
                  "[chunk]\nid = 0xE3000010\nname = bootloader\nversion = RDX01BL_100000\n"
                  "length = 0x1000\nnext = 0x2000\n"
                  "[chunk]\nid = 0x01FE0100\nname = maincodeR1\nlength = 0x200\nnext = 0\n"
                  "crc = none\n");
    StbProfile p;
    std::string error;
    ASSERT_TRUE(LoadProfileFile(good, &p, &error)) << error;
    // "generation = 2.1" maps to kLegacy21 and "crc = none" maps to kNone; numbers with a 0x
    // prefix are read as hex.
    EXPECT_EQ(p.generation, StbGeneration::kLegacy21);
    EXPECT_EQ(p.version, 0x22u);
    ASSERT_EQ(p.chunks.size(), 2u);
    EXPECT_EQ(p.chunks[1].crcMode, ChunkSpec::Crc::kNone);

    // The s suffix keeps the NULs inside that entry, because a plain literal would end the text at
    // its first NUL.
    const std::string bad[] = {
        "generation = 4.0\n[chunk]\nid = 1\nnext = 0\n",                      // unknown generation
        "flash-type = 0\n[chunk]\nid = 1\nnext = 0\n",                        // no flash size
        "[chunk]\nid = 1\nlength = 0x100\nnext = 0x80\n[chunk]\nnext = 0\n",  // length past slot
        "[chunk]\nid = 1\nnext = 0x100000\n[chunk]\nnext = 0\n",              // past a 1 MiB flash
        "[chunk]\nid = 1\nnext = 8\n[chunk]\nnext = 0\n",                     // slot below 16
        "[chunk]\nid = 1\nnext = 15\n[chunk]\nnext = 0\n",                    // slot below 16
        "[chunk]\nid = 1\nnext = 127\n[chunk]\nnext = 0\n",                   // no room for header
        "[chunk]\nid = 1\0\0\nnext = 0\n"s,                                   // NULs after a number
        "[chunk]\nid = 1\nname = a-name-much-too-long\nnext = 0\n",           // text too long
        "[chunk]\nid = one\n",                                                // not a number
        "",                                                                   // no chunks
    };
    // Each bad text overwrites the same file, because WriteTemp's ofstream truncates it, and each
    // must be refused with an error message.
    for (const std::string& text : bad) {
        std::string path = WriteTemp("bad.profile", text);
        EXPECT_FALSE(LoadProfileFile(path, &p, &error)) << text;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(LoadProfileFile(::testing::TempDir() + "missing.profile", &p, &error));
}

TEST(Profile, CrcAndSha256CheckValues) {
    // The expected values fit CRC-32/MPEG-2: most significant bit first, an all-ones start and no
    // final inversion, so empty input returns the start value.
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x0376E6E7u);
    EXPECT_EQ(Crc32(nullptr, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>("BLANKPCK"), 8), 0x8FA51470u);
    // The empty message and "abc" are the standard SHA-256 test messages.
    EXPECT_EQ(Sha256Hex(nullptr, 0),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex(reinterpret_cast<const uint8_t*>("abc"), 3),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the padding spills into a second block.
    const char* two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Sha256Hex(reinterpret_cast<const uint8_t*>(two), 56),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
}  // namespace stbsim
