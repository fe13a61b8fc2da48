/*
 * Describes an STB as a profile (generation, boot loader version, flash type, seed and a chain of
 * chunks) and turns it into bytes. LoadProfile tries a built-in name first and only then reads a
 * key = value file, which ValidateProfile must accept. BuildChain lays the chunks end to end: each
 * slot starts with a header (id, length, next, CRC and three 16-byte texts), then seeded payload,
 * with 0xFF in the rest of the slot. BuildFlash pads the factory chain (variant 0) to the flash
 * size, and BuildFirmware builds variant 1 with the factory boot loader copied in. WalkFlash
 * follows the next fields to read such a chain back.
 */
#include "tools/stbsim/profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace stbsim {
namespace {

// `length` counts from header offset 16 (Crc32 covers h + 16 for `length` bytes), so a chunk's
// length can never be less than the header bytes after those first 16; ValidateProfile enforces
// that.
constexpr uint32_t kHeaderTail = kChunkHeaderSize - 16;  // header bytes counted in `length`

// What tells one boot loader family from another: the first 8 characters of the boot loader's
// version (the family's name and "BL_"), which a firmware file's boot loader must share with the
// STB's, and the main code chunk's name.
struct Family {
    const char* bootVersion;
    const char* mainName;
    const char* extra;
};
constexpr Family kRdx01 = {"RDX01BL_100203", "maincodeR1", "RDX01"};
// Another family on the same chunk layout as RDX01: only the family tells their firmware files
// apart, so a firmware of one is refused by the other for its boot loader alone.
constexpr Family kRdx03 = {"RDX03BL_100310", "maincodeC1", "RDX03"};

// A chain of four chunks like every STB of a family carries: boot loader, main code (kind 2),
// logo and user database (no CRC, last in the chain).
std::vector<ChunkSpec> FamilyChain(const Family& family, uint32_t bootSlot, uint32_t mainSlot,
                                   uint32_t logoSlot, uint32_t dbLength) {
    // Each length comes from its slot. For RDX01: boot 0x10000*5/8 - 0x90 = 0x9F70, main
    // 0xC0000*4/5 + 0x230 = 0x99BC9, logo 0x20000/2 + 0x170 = 0x10170. The slots add up to
    // 0xF0000, and the user database takes 16 + 0x2F70 = 0x2F80 more, so the chain ends at
    // 0xF2F80, inside 0x100000.
    std::vector<ChunkSpec> chain(4);
    chain[0] = {kBootLoaderId,           "bootloader", family.bootVersion, "",
                bootSlot * 5 / 8 - 0x90, bootSlot};
    chain[1] = {0x01FE0100,   family.mainName,          "1.0.3",
                family.extra, mainSlot * 4 / 5 + 0x230, mainSlot};
    chain[2] = {0x02FD0100, "logo", "1", "", logoSlot / 2 + 0x170, logoSlot};
    // A next of 0 marks the last chunk: its slot is then 16 + length.
    chain[3] = {0x04FB0100, "userdb", "1", "", dbLength, 0};
    chain[3].crcMode = ChunkSpec::Crc::kNone;
    return chain;
}

// The SplitMix64 steps: each call advances `state` and returns a mixed 64-bit value. The same seed
// always gives the same sequence, so images are reproducible.
uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Payload bytes that look like firmware: short runs and copies of a few byte values, so that
// LZMA has something to find and the blocks are not blank.
void FillPayload(uint8_t* out, size_t count, uint64_t seed) {
    // Each draw makes one run. The low 4 bits give its length (1 to 16), bits 8 to 13 give a value
    // from 0 to 63, and when bit 16 is set, bits 24 to 31 give the value instead. The last run is
    // cut off at `count`.
    uint64_t state = seed;
    size_t i = 0;
    while (i < count) {
        uint64_t r = SplitMix(state);
        size_t run = 1 + (r & 15);
        uint8_t value = uint8_t((r >> 8) & 0x3F);
        if ((r >> 16) & 1) {
            value = uint8_t(r >> 24);
        }
        for (size_t k = 0; k < run && i < count; ++k, ++i) {
            out[i] = value;
        }
    }
}

// Uniformly random payload bytes.
void FillRandom(uint8_t* out, size_t count, uint64_t seed) {
    uint64_t state = seed;
    // One draw fills 8 bytes, lowest byte first; the last draw fills only what is left of `count`.
    for (size_t i = 0; i < count; i += 8) {
        uint64_t r = SplitMix(state);
        for (size_t k = 0; k < 8 && i + k < count; ++k) {
            out[i + k] = uint8_t(r >> (8 * k));
        }
    }
}

// The field must hold 16 bytes: up to 15 characters are copied and a NUL follows, so longer texts
// are cut to 15.
void PutText(uint8_t* field, const std::string& text) {
    size_t n = std::min<size_t>(text.size(), 15);
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

// Raises the last digit of a version text, carrying into the digits before it.
std::string NewerVersion(std::string version) {
    // Walks from the end. A digit 0 to 8 is raised and ends the loop; a 9 turns to 0 and the carry
    // moves left. Examples: "100203" becomes "100204", "100209" becomes "100210". When the carry
    // meets a non-digit or the start of the text, "1" is appended: "v" becomes "v1".
    for (size_t i = version.size(); i-- > 0;) {
        char& c = version[i];
        if (c >= '0' && c < '9') {
            ++c;
            return version;
        }
        if (c == '9') {
            c = '0';
            continue;
        }
        break;
    }
    return version + "1";
}

bool ParseNumber(const std::string& text, uint32_t* value) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    // Base 0 takes decimal, 0x hex and leading-0 octal.
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // The whole text must be the number: a NUL inside the line would otherwise end it early.
    if (errno != 0 || end != text.c_str() + text.size() || v > 0xFFFFFFFFull || text[0] == '-') {
        return false;
    }
    *value = uint32_t(v);
    return true;
}

std::string Trim(const std::string& s) {
    // CR is stripped too, so files with CRLF line ends parse; an all-blank text gives "".
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return "";
    }
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Applies one line before the first [chunk]. The name is taken as written, the generation by its
// text, and every other key needs a 32-bit number. flash-type and second-byte above 255 fall
// through to the unknown-key failure.
bool SetProfileKey(StbProfile& p, const std::string& key, const std::string& value) {
    uint32_t n = 0;
    if (key == "generation") {
        return ParseGeneration(value, &p.generation);
    }
    if (key == "name") {
        p.name = value;
        return true;
    }
    if (!ParseNumber(value, &n)) {
        return false;
    }
    if (key == "version") {
        p.version = n;
    } else if (key == "flash-type" && n <= 255) {
        p.flashType = uint8_t(n);
    } else if (key == "second-byte" && n <= 255) {
        p.secondByte = uint8_t(n);
    } else if (key == "seed") {
        p.seed = n;
    } else {
        return false;
    }
    return true;
}

// Applies one line inside the current [chunk]. Any crc value other than "computed" or "none" must
// be a number and sets a fixed CRC; if it does not parse, the mode is still left at kFixed and
// false is returned.
bool SetChunkKey(ChunkSpec& c, const std::string& key, const std::string& value) {
    if (key == "name") {
        c.name = value;
    } else if (key == "version") {
        c.version = value;
    } else if (key == "extra") {
        c.extra = value;
    } else if (key == "crc") {
        if (value == "computed") {
            c.crcMode = ChunkSpec::Crc::kComputed;
        } else if (value == "none") {
            c.crcMode = ChunkSpec::Crc::kNone;
        } else {
            c.crcMode = ChunkSpec::Crc::kFixed;
            return ParseNumber(value, &c.crc);
        }
    } else if (key == "id") {
        return ParseNumber(value, &c.id);
    } else if (key == "length") {
        return ParseNumber(value, &c.length);
    } else if (key == "next") {
        return ParseNumber(value, &c.next);
    } else {
        return false;
    }
    return true;
}

}  // namespace

// The same texts GenerationName returns, so a generation written out parses back.
bool ParseGeneration(const std::string& text, StbGeneration* generation) {
    if (text == "3.0") {
        *generation = StbGeneration::kPacket30;
    } else if (text == "2.1") {
        *generation = StbGeneration::kLegacy21;
    } else if (text == "2.0") {
        *generation = StbGeneration::kLegacy20;
    } else if (text == "oldest") {
        *generation = StbGeneration::kOldest;
    } else {
        return false;
    }
    return true;
}

const char* GenerationName(StbGeneration generation) {
    switch (generation) {
        case StbGeneration::kPacket30:
            return "3.0";
        case StbGeneration::kLegacy21:
            return "2.1";
        case StbGeneration::kLegacy20:
            return "2.0";
        case StbGeneration::kOldest:
            return "oldest";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

// Maps a flash type code to 512 KiB, 1 MiB or 2 MiB; 0 means an unknown code, which
// ValidateProfile rejects.
uint32_t FlashSizeForType(uint8_t code) {
    switch (code) {
        case 1:
        case 2:
        case 7:
        case 10:
            return 0x80000;
        case 3:
        case 4:
        case 8:
        case 9:
        case 11:
        case 13:
            return 0x100000;
        case 5:
        case 6:
        case 12:
        case 14:
        case 15:
        case 16:
            return 0x200000;
        default:
            return 0;
    }
}

std::vector<std::string> BuiltinProfileNames() {
    return {"RDX01", "RDX03", "gen30", "gen21", "gen20", "oldest"};
}

// *profile is written only on a match, so LoadProfile can fall back to a file with nothing
// changed. Built-ins do not go through ValidateProfile.
bool BuiltinProfile(const std::string& name, StbProfile* profile) {
    StbProfile p;
    p.name = name;
    // RDX01 and RDX03 keep StbProfile's own generation and version and differ only in their
    // family.
    if (name == "RDX01" || name == "RDX03") {
        p.flashType = 3;
        p.chunks =
            FamilyChain(name == "RDX01" ? kRdx01 : kRdx03, 0x10000, 0xC0000, 0x20000, 0x2F70);
        *profile = p;
        return true;
    }
    // The generation profiles all share the RDX01 family on a small chain: 0x4000 + 0x8000 +
    // 0x2000 + 0x380 = 0xE380 bytes in a 0x80000 flash.
    p.flashType = 1;
    p.chunks = FamilyChain(kRdx01, 0x4000, 0x8000, 0x2000, 0x370);
    if (name == "gen30") {
        p.generation = StbGeneration::kPacket30;
        p.version = 0x30;
    } else if (name == "gen21") {
        p.generation = StbGeneration::kLegacy21;
        p.version = 0x21;
    } else if (name == "gen20") {
        p.generation = StbGeneration::kLegacy20;
        p.version = 0;
    } else if (name == "oldest") {
        p.generation = StbGeneration::kOldest;
        p.version = 0;
    } else {
        return false;
    }
    *profile = p;
    return true;
}

bool LoadProfileFile(const std::string& path, StbProfile* profile, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot open profile file " + path;
        return false;
    }
    StbProfile p;
    // The path stands as the name unless a name key sets one.
    p.name = path;
    std::string raw;
    int lineNumber = 0;
    while (std::getline(in, raw)) {
        ++lineNumber;
        // Anything from '#' on is a comment.
        std::string line = Trim(raw.substr(0, raw.find('#')));
        if (line.empty()) {
            continue;
        }
        if (line == "[chunk]") {
            // Every key from here on sets this chunk, until the next [chunk].
            p.chunks.emplace_back();
            continue;
        }
        size_t eq = line.find('=');
        bool ok = eq != std::string::npos;
        if (ok) {
            std::string key = Trim(line.substr(0, eq));
            std::string value = Trim(line.substr(eq + 1));
            ok = p.chunks.empty() ? SetProfileKey(p, key, value)
                                  : SetChunkKey(p.chunks.back(), key, value);
        }
        if (!ok) {
            *error = path + ":" + std::to_string(lineNumber) + ": bad setting '" + line + "'";
            return false;
        }
    }
    // Validation errors get the path put in front; line errors above already carry path:line.
    if (!ValidateProfile(p, error)) {
        *error = path + ": " + *error;
        return false;
    }
    *profile = p;
    return true;
}

bool LoadProfile(const std::string& nameOrPath, StbProfile* profile, std::string* error) {
    if (BuiltinProfile(nameOrPath, profile)) {
        return true;
    }
    return LoadProfileFile(nameOrPath, profile, error);
}

bool ValidateProfile(const StbProfile& p, std::string* error) {
    uint32_t flashSize = FlashSizeForType(p.flashType);
    if (flashSize == 0) {
        *error = "unknown flash type " + std::to_string(p.flashType);
        return false;
    }
    // A chain of more than 16 chunks is refused.
    if (p.chunks.empty() || p.chunks.size() > 16) {
        *error = "a profile needs 1 to 16 chunks";
        return false;
    }
    if (p.generation == StbGeneration::kLegacy21 && (p.version < 0x21 || p.version > 0xFF)) {
        *error = "a 2.1 boot loader reports a version from 0x21 to 0xFF";
        return false;
    }
    // Adds the slots in 64 bits and checks the running end against the flash size after each
    // chunk.
    uint64_t offset = 0;
    for (size_t i = 0; i < p.chunks.size(); ++i) {
        const ChunkSpec& c = p.chunks[i];
        std::string which = "chunk " + std::to_string(i) + ": ";
        bool last = i + 1 == p.chunks.size();
        if (c.name.size() > 15 || c.version.size() > 15 || c.extra.size() > 15) {
            *error = which + "texts hold at most 15 characters";
            return false;
        }
        // Sums in 64 bits: a next below 16 must not wrap round and let any length through.
        if (c.length < kHeaderTail || (c.next != 0 && 16 + uint64_t(c.length) > c.next) ||
            (c.next == 0) != last) {
            *error =
                which + "length must be at least 112 and fit the slot; only the last next is 0";
            return false;
        }
        offset += c.next != 0 ? c.next : 16 + uint64_t(c.length);
        if (offset > flashSize) {
            *error = which + "the chain runs past the flash";
            return false;
        }
    }
    return true;
}

Bytes BuildChain(const StbProfile& p, uint32_t variant, bool incompressible) {
    Bytes chain;
    for (const ChunkSpec& c : p.chunks) {
        // Slot sizes match ValidateProfile's sums; the slot starts as 0xFF, like erased flash.
        uint32_t slot = c.next != 0 ? c.next : 16 + c.length;
        Bytes bytes(slot, 0xFF);
        uint8_t* h = bytes.data();
        WriteBe32(h, c.id);
        WriteBe32(h + 4, c.length);
        WriteBe32(h + 8, c.next);
        PutText(h + 16, c.name);
        PutText(h + 32, c.version);
        PutText(h + 48, c.extra);
        // Mixes the profile seed, the variant and the chunk id, so each chunk gets its own payload
        // and factory and firmware payloads differ.
        uint64_t seed = (uint64_t(p.seed) << 32) ^ (uint64_t(variant) << 56) ^ c.id;
        if (incompressible) {
            // The erased rest of the slot too: it goes with the chunk.
            FillRandom(h + kChunkHeaderSize, slot - kChunkHeaderSize, seed);
        } else {
            // Fills only up to offset 16 + length; the rest of the slot stays 0xFF.
            FillPayload(h + kChunkHeaderSize, c.length - kHeaderTail, seed);
        }
        uint32_t crc = c.crcMode == ChunkSpec::Crc::kNone    ? kNoCrc
                       : c.crcMode == ChunkSpec::Crc::kFixed ? c.crc
                                                             : Crc32(h + 16, c.length);
        WriteBe32(h + 12, crc);
        chain.insert(chain.end(), bytes.begin(), bytes.end());
    }
    return chain;
}

Bytes BuildFlash(const StbProfile& p) {
    Bytes flash = BuildChain(p, 0);
    // The chain is padded with 0xFF up to the profile's flash size.
    flash.resize(FlashSizeForType(p.flashType), 0xFF);
    return flash;
}

Bytes BuildFirmware(const StbProfile& p, bool newerBootLoader, bool incompressible) {
    // Works on a copy, so the caller's profile keeps the old boot loader version.
    StbProfile image = p;
    if (newerBootLoader) {
        for (ChunkSpec& c : image.chunks) {
            if (c.id == kBootLoaderId) {
                c.version = NewerVersion(c.version);
            }
        }
    }
    Bytes firmware = BuildChain(image, 1, incompressible);
    if (!newerBootLoader) {
        // The STB's own boot loader: its chunk comes from the factory chain unchanged.
        Bytes factory = BuildChain(p, 0);
        // Both chains come from the same chunk lengths, so each slot sits at the same offset in
        // the factory chain and the firmware, and the boot loader slot can be copied across byte
        // for byte.
        uint32_t offset = 0;
        for (const ChunkSpec& c : p.chunks) {
            uint32_t slot = c.next != 0 ? c.next : 16 + c.length;
            if (c.id == kBootLoaderId) {
                std::copy(factory.begin() + offset, factory.begin() + offset + slot,
                          firmware.begin() + offset);
            }
            offset += slot;
        }
    }
    return firmware;
}

// Starts at offset 0 and follows next fields for at most `limit` chunks. It stops before a header
// that does not fit, an erased id (all ones) or a slot running past the flash, and after a chunk
// whose next is 0, which is included. The offset is kept in 64 bits so the size checks cannot
// wrap.
std::vector<FlashChunk> WalkFlash(const Bytes& flash, size_t limit) {
    std::vector<FlashChunk> chunks;
    uint64_t offset = 0;
    while (chunks.size() < limit && offset + kChunkHeaderSize <= flash.size()) {
        const uint8_t* h = flash.data() + offset;
        FlashChunk c;
        c.offset = uint32_t(offset);
        c.id = ReadBe32(h);
        c.length = ReadBe32(h + 4);
        c.next = ReadBe32(h + 8);
        c.crc = ReadBe32(h + 12);
        if (c.id == 0xFFFFFFFFu || offset + c.Slot() > flash.size()) {
            break;
        }
        chunks.push_back(c);
        if (c.next == 0) {
            break;
        }
        offset += c.next;
    }
    return chunks;
}

}  // namespace stbsim
