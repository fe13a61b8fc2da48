/*
 * Decides whether a file chosen for a row of the select list suits the STB's chunk table and, when
 * it does, fills the context's file records that the upgrade reads. BuildSelectRows makes the
 * rows, each with an itemData that is a chunk's index for chunk rows; a negative itemData is
 * treated as a whole-image row, and RecordForItem maps either to a record. SelectFileRules routes
 * through CheckSelectedFile to the edition's check (kEdition201 picks at compile time) and adds
 * WrongFileAdvice when a refusal is about the file's contents.
 */
#include "tasks/select_rules.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/edition.h"
#include "platform/files.h"

namespace {

// The first `count` characters of a 16-byte text field equal `prefix` (which has `count`).
bool StartsWith(const char* field, const char* prefix, size_t count) {
    return std::strncmp(field, prefix, count) == 0;
}

std::string Format(const char* format, uint32_t a) {
    char text[160];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

std::string Format(const char* format, const char* a, uint32_t b) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string Format(const char* format, uint32_t a, uint32_t b) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// A refusal not about the file's contents: wrongFile stays false, so no advice is added.
SelectOutcome Refuse(std::string message, std::string reason = "") {
    return SelectOutcome{false, std::move(message), std::move(reason), false, {}};
}

// A refusal for the file's contents: it is not what the row takes (WrongFileAdvice follows).
SelectOutcome RefuseFile(std::string message, std::string reason) {
    SelectOutcome outcome = Refuse(std::move(message), std::move(reason));
    outcome.wrongFile = true;
    return outcome;
}

// A number with its thousands grouped by commas: 65,536.
std::string Grouped(uint64_t value) {
    std::string digits = std::to_string(value);
    // Commas go in from the right: 1234567 gives 1234,567 and then 1,234,567.
    for (size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

// A header text for a reason: up to its NUL, at most `count` bytes, anything unprintable as '?'.
std::string Printable(const char* field, size_t count) {
    std::string text;
    for (size_t i = 0; i < count && field[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        // Bytes of a text buffer that FindChunkInImage left at their 0xFF preset show as '?'.
        text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return text;
}

// "chunk "maincodeR1" (id 0x01FE0100)": an STB chunk as a reason names it.
std::string ChunkLabel(const ChunkInfo& chunk) {
    return Format("chunk \"%s\" (id 0x%08X)", Printable(chunk.name, 15).c_str(), chunk.id);
}

// Sizes come in grouped decimal, as in "...: 70,000 bytes do not fit the slot of 65,536".
std::string SizeReason(const ChunkInfo& chunk, uint64_t size, uint64_t room) {
    return ChunkLabel(chunk) + ": " + Grouped(size) + " bytes do not fit the slot of " +
           Grouped(room);
}

// The boot loader family: the first 8 characters of the boot loader's version.
std::string FamilyReason(const char* file, const char* box) {
    return "boot loader family \"" + Printable(file, 8) + "\" does not fit the box's \"" +
           Printable(box, 8) + "\"";
}

// Why FindChunkInImage found no chunk `id` in the file: a broken chain, or no such chunk.
std::string NotFoundReason(const std::string& path, const ChunkInfo& chunk) {
    // ExplainImageChain leaves why empty when the chain is sound, and then the only explanation
    // left is that the chunk is absent.
    char why[256] = {};
    ExplainImageChain(path.c_str(), why, sizeof why);
    if (why[0] != '\0') {
        return why;
    }
    return "the file holds no " + ChunkLabel(chunk);
}

// Names the chunk id and the slot's size in hex, the size cut to 32 bits for the message.
std::string ChunkSizeText(uint32_t id, uint64_t room) {
    return Format(
        "Select bin File chunk size large than Slave chunk size \n Chunk 0x%08X \n Chunk size: "
        "0x%08X",
        id, static_cast<uint32_t>(room));
}

std::string NoRecordText() {
    return Format("The STB has more chunks than this tool can write (at most %u).",
                  static_cast<uint32_t>(kChunksWithRecords));
}

// The file's length in bytes, or -1 when it cannot be opened.
long long FileLength(const std::string& path) {
    // Opening at the end (ios::ate) makes tellg the file's length without reading it.
    std::ifstream in(PlatformFilePath(path), std::ios::binary | std::ios::ate);
    if (!in) {
        return -1;
    }
    return static_cast<long long>(in.tellg());
}

// Edition 2.0.1: the firmware row. The whole file is checked first and the records are written
// only when every chunk passed, so that a refused file leaves the earlier choice intact.
SelectOutcome CheckFirmwareFile(CUpgradeContext& context, const ChunkTable& table,
                                const std::string& path) {
    // More chunks than records would leave some without one, so the file is refused before any
    // check.
    if (table.count > static_cast<uint32_t>(kChunksWithRecords)) {
        return Refuse(NoRecordText());
    }
    // Local records, indexed like the table; a record whose path stays empty means the chunk is
    // not to be written.
    FileRecord records[kFileRecordCount];
    for (uint32_t i = 0; i < table.count; ++i) {
        const ChunkInfo& chunk = table.entries[i];
        char text[CHUNK_TEXT_SIZE];
        std::memset(text, 0xFF, sizeof text);
        int offset = 0;
        int size = 0;
        if (FindChunkInImage(path.c_str(), chunk.id, &offset, &size, text) != 1) {
            return RefuseFile(kTextWrongFirmware, NotFoundReason(path, chunk));
        }
        FileRecord& record = records[i];
        record.fileOffset = offset;
        record.length = size;
        const uint64_t room = ChunkSlot(chunk);
        const bool tooLarge = size < 0 || static_cast<uint64_t>(size) > room;
        const ChunkKind kind = GetChunkKind(chunk.id);
        if (kind == CHUNK_KIND_BOOT_LOADER) {
            // The first 8 bytes of the version name the boot loader family; a mismatch refuses the
            // whole file.
            if (std::memcmp(text, context.bootVersion, 8) != 0) {
                return RefuseFile(kTextBootLoaderIncompatible,
                                  FamilyReason(text, context.bootVersion));
            }
            // The file's boot loader is written only when it is newer than the STB's.
            if (std::memcmp(context.bootVersion + 8, text + 8, 6) >= 0) {
                continue;
            }
            // A boot loader is size-checked only when it will be written; one skipped above (its
            // bytes 8 to 13 not above the STB's) is never weighed.
            if (tooLarge) {
                return RefuseFile(ChunkSizeText(chunk.id, room),
                                  SizeReason(chunk, static_cast<uint32_t>(size), room));
            }
        } else {
            // A main code chunk whose table name has 9 or more characters needs the file's chunk
            // text to start with that name.
            const size_t nameLength = ChunkText(chunk.name).size();
            if (kind == CHUNK_KIND_MAIN_CODE && nameLength >= 9 &&
                std::memcmp(text, chunk.name, nameLength) != 0) {
                return RefuseFile(
                    kTextWrongFirmware,
                    ChunkLabel(chunk) + ": the file's is named \"" + Printable(text, 15) + "\"");
            }
            if (tooLarge) {
                return RefuseFile(ChunkSizeText(chunk.id, room),
                                  SizeReason(chunk, static_cast<uint32_t>(size), room));
            }
            if (kind == CHUNK_KIND_NONE) {
                continue;  // passed, but not written
            }
        }
        record.path = path;
        record.fromImage = 1;
    }
    // The all-chunks record is cleared so that only the per-chunk records describe this choice.
    context.files[kRecordAllChunks] = FileRecord();
    for (uint32_t i = 0; i < table.count; ++i) {
        // Records whose path stayed empty are reset whole, dropping an offset and length set
        // before a skip; this also clears a chunk's earlier choice.
        FileRecord taken = records[i].path.empty() ? FileRecord() : records[i];
        *context.ChunkRecord(static_cast<int>(i)) = taken;
    }
    return SelectOutcome{true, "", "", false, {}};
}

// Edition 2.0.0: a chunk row takes the chunk out of a firmware image, or a bare chunk file.
SelectOutcome CheckChunkFile(CUpgradeContext& context, const ChunkTable& table, int index,
                             const std::string& path, long long fileLength) {
    FileRecord* target = context.ChunkRecord(index);
    // Refused when ChunkRecord has no record for the index, or the index lies outside the table.
    if (target == nullptr || index < 0 || static_cast<uint32_t>(index) >= table.count) {
        return Refuse(NoRecordText());
    }
    const ChunkInfo& chunk = table.entries[index];
    const uint64_t room = ChunkSlot(chunk);
    // A file whose chunk chain checks out is taken as a firmware image and the chunk is cut from
    // it; any other file is taken as a bare chunk.
    if (CheckImageChain(path.c_str()) == 1) {
        char text[CHUNK_TEXT_SIZE];
        std::memset(text, 0xFF, sizeof text);
        int offset = 0;
        int size = 0;
        if (FindChunkInImage(path.c_str(), chunk.id, &offset, &size, text) != 1) {
            return RefuseFile(kTextChunkNotFound, NotFoundReason(path, chunk));
        }
        if (size < 0 || static_cast<uint64_t>(size) > room) {
            return RefuseFile(
                Format("Select bin File chunk size large than Slave chunk size \n Chunk size: "
                       "0x%08X",
                       static_cast<uint32_t>(room)),
                SizeReason(chunk, static_cast<uint32_t>(size), room));
        }
        // The first 8 bytes of the found chunk's text must match the STB's boot loader family,
        // whatever the chunk's kind.
        if (std::memcmp(text, context.bootVersion, 8) != 0) {
            return RefuseFile(kTextBootLoaderIncompatible, FamilyReason(text, context.bootVersion));
        }
        *target = FileRecord{path, offset, size, 1};
        return SelectOutcome{true, "", "", false, {}};
    }
    // A bare file gets the 128-byte header built in front, except a boot loader file.
    const uint64_t length = static_cast<uint64_t>(fileLength);
    // For a 1,000-byte file of any other chunk the slot must hold 1,000 plus CHUNK_HEADER_SIZE
    // bytes; a boot loader file is weighed as it is.
    const uint64_t withHeader =
        GetChunkKind(chunk.id) == CHUNK_KIND_BOOT_LOADER ? length : length + CHUNK_HEADER_SIZE;
    // The 0x7FFFFFFF bound lets the length be stored in the record's int below.
    if (withHeader > room || fileLength > 0x7FFFFFFF) {
        std::string why = ChunkLabel(chunk) + ": " + Grouped(length) + " bytes";
        if (withHeader != length) {
            why += " (" + Grouped(withHeader) + " with the header built in front)";
        }
        return RefuseFile(Format("Select File large than Slave chunk size \n Chunk size: 0x%08X",
                                 static_cast<uint32_t>(room)),
                          why + " do not fit the slot of " + Grouped(room));
    }
    *target = FileRecord{path, 0, static_cast<int>(fileLength), 0};
    return SelectOutcome{true, "", "", false, {}};
}

// Edition 2.0.0: a whole-image row. The file goes to the flash as it is (without the boot
// loader: from the end of the STB's boot loader slot on), so it must be a sound image with a
// boot loader of the STB's family (by the id rule only the first chunk can be one), and what is
// sent must fit the flash.
SelectOutcome CheckWholeImage(CUpgradeContext& context, const ChunkTable& table, int itemData,
                              const std::string& path, long long fileLength) {
    char why[256] = {};
    // Anything but 1 from ExplainImageChain refuses the file with the reason it wrote into why.
    if (ExplainImageChain(path.c_str(), why, sizeof why) != 1) {
        return RefuseFile(kTextWrongFirmware, why);
    }
    char text[CHUNK_TEXT_SIZE];
    std::memset(text, 0xFF, sizeof text);
    int offset = 0;
    int size = 0;
    if (FindChunkInImage(path.c_str(), CHUNK_ID_BOOTLOADER, &offset, &size, text) != 1) {
        return RefuseFile(
            kTextBootLoaderIncompatible,
            Format("the image holds no boot loader chunk (id 0x%08X)", CHUNK_ID_BOOTLOADER));
    }
    if (std::memcmp(text, context.bootVersion, 8) != 0) {
        return RefuseFile(kTextBootLoaderIncompatible, FamilyReason(text, context.bootVersion));
    }
    const bool withoutBootLoader = itemData == kRowWholeImageNoBootLoader;
    // Without the boot loader, sending starts at the end of the STB's first slot
    // (entries[0].next); with it, at 0.
    const uint64_t address = withoutBootLoader && table.count > 0 ? table.entries[0].next : 0;
    // The image's boot loader must fill exactly that slot: with a slot ending at 65,536, a
    // 65,536-byte boot loader passes and a 32,768-byte one is refused.
    if (withoutBootLoader && (table.count == 0 || static_cast<uint64_t>(size) != address)) {
        return RefuseFile(kTextWrongFirmware, "the image's boot loader slot of " + Grouped(size) +
                                                  " bytes differs from the box's of " +
                                                  Grouped(address) +
                                                  ": the rest would land in the wrong place");
    }
    // The chain's second chunk lies past the boot loader slot, so something is left to send.
    const uint64_t length = static_cast<uint64_t>(fileLength);
    // A flash size of 0 in the table falls back to CHUNK_LARGEST_FLASH.
    const uint64_t flash = table.flashSize != 0 ? table.flashSize : CHUNK_LARGEST_FLASH;
    if (length > flash) {
        return RefuseFile(Format("Select File large than Slave chunk size \n Chunk size: 0x%08X",
                                 static_cast<uint32_t>(flash > address ? flash - address : 0)),
                          Grouped(length - address) + " bytes from flash byte " + Grouped(address) +
                              " do not fit the flash of " + Grouped(flash));
    }
    context.files[RecordForItem(itemData)] = FileRecord{path, 0, 0, 0};
    return SelectOutcome{true, "", "", false, {}};
}

}  // namespace

FirmwareFamily DetectFirmwareFamily(const ChunkTable& table) {
    // With fewer than two chunks, the missing fields read from this zeroed array, so their prefix
    // tests fail.
    static const char kEmpty[CHUNK_TEXT_SIZE] = {};
    const char* version = table.count >= 1 ? table.entries[0].version : kEmpty;
    const char* name = table.count >= 2 ? table.entries[1].name : kEmpty;
    // The family comes from prefixes of the first chunk's version and, for one prefix, of the
    // second chunk's name.
    if (StartsWith(version, "RDX01", 5)) {
        return {true, "You are running 5817B series", "VOR 5817B firmware", "5817B series"};
    }
    if (StartsWith(version, "RDX03", 5)) {
        if (StartsWith(name, "maincodeC", 9)) {
            return {true, "You are running 5817C series", "VOR 5817C firmware", "5817C series"};
        }
        if (StartsWith(name, "maincodeB", 9)) {
            return {true, "You are running 5817B DVR series", "VOR 5817B DVR firmware",
                    "5817B DVR series"};
        }
        // This family still counts as compatible: the text asks the user to tell the two series
        // apart, and the row names both.
        return {true,
                "We can\xB4t auto detect firmware.\r\nProbably you are running 5817C series "
                "but\r\nif you press menu and you have DVR Management option\r\nyou are running "
                "5817B DVR series otherwise\r\nyou are running 5817C series",
                "VOR 5817 firmware", "5817C or 5817B DVR series"};
    }
    // An unknown version gives an incompatible family with empty row and series texts, which
    // BuildSelectRows and WrongFileAdvice test for.
    return {false,
            "You are running incompatible firmware.\r\nYou can\xB4t update your STB with this "
            "tool.",
            "", ""};
}

std::vector<SelectRow> BuildSelectRows(const ChunkTable& table, int operation) {
    std::vector<SelectRow> rows;
    // Edition 2.0.1 offers a single firmware row, and none at all when the family is incompatible.
    if constexpr (kEdition201) {
        FirmwareFamily family = DetectFirmwareFamily(table);
        if (family.compatible) {
            rows.push_back({family.rowText, kRowWholeImage});
        }
        (void)operation;
    } else {
        rows.push_back({"All Chunk", kRowWholeImage});
        // The no-boot-loader row appears only for an upgrade (operation 0), not for a dump.
        if (operation == 0) {
            rows.push_back({"All Chunk(No BootLoader)", kRowWholeImageNoBootLoader});
        }
        // Chunk rows stop at kChunksWithRecords and leave out masked chunks; each row's itemData
        // is its table index, so masked chunks leave gaps in the numbers.
        for (uint32_t i = 0; i < table.count && i < static_cast<uint32_t>(kChunksWithRecords);
             ++i) {
            const ChunkInfo& chunk = table.entries[i];
            if (chunk.masked == 0) {
                rows.push_back({std::string(ChunkText(chunk.name)), static_cast<int>(i)});
            }
        }
    }
    return rows;
}

int RecordForItem(int itemData) {
    // Example: itemData 2 maps to record kChunkRecordBase + 2; any result outside the
    // kFileRecordCount records gives -1.
    const int record = itemData + kChunkRecordBase;
    return (record < 0 || record >= kFileRecordCount) ? -1 : record;
}

namespace {
SelectOutcome CheckSelectedFile(CUpgradeContext& context, const ChunkTable& table, int itemData,
                                const std::string& path);
}  // namespace

std::vector<std::string> WrongFileAdvice(const ChunkTable* table, int itemData) {
    // Chunk rows get chunk-file advice; whole-image rows name the detected series when there is
    // one.
    if (itemData >= 0) {
        return {kAdviceNotChunkFile, kAdviceNothingSent, kAdviceChooseChunkFile};
    }
    // Without a table, or for an incompatible family, series is empty and the generic advice is
    // used.
    const std::string series = table != nullptr ? DetectFirmwareFamily(*table).series : "";
    return {kAdviceNotFirmware, kAdviceNothingSent,
            series.empty() ? std::string(kAdviceChooseForThisStb)
                           : "Choose the firmware for the " + series + "."};
}

SelectOutcome SelectFileRules(CUpgradeContext& context, const ChunkTable& table, int itemData,
                              const std::string& path) {
    SelectOutcome outcome = CheckSelectedFile(context, table, itemData, path);
    // Advice is added only for refusals about the file's contents, which RefuseFile marks.
    if (outcome.wrongFile) {
        outcome.advice = WrongFileAdvice(&table, itemData);
    }
    return outcome;
}

namespace {

SelectOutcome CheckSelectedFile(CUpgradeContext& context, const ChunkTable& table, int itemData,
                                const std::string& path) {
    const int record = RecordForItem(itemData);
    if (record < 0) {
        return Refuse(NoRecordText());
    }
    // For a dump the path names the file to be written, so it is recorded without any check.
    if (context.operation != 0) {
        context.files[record] = FileRecord{path, 0, 0, 0};  // a dump's target
        return SelectOutcome{true, "", "", false, {}};
    }
    const long long length = FileLength(path);
    if (length < 0) {
        return Refuse(path + " can not be opened.");
    }
    if (length == 0) {
        return Refuse("");
    }
    if constexpr (kEdition201) {
        if (itemData >= 0) {
            return Refuse("");  // only the firmware row takes a file
        }
        return CheckFirmwareFile(context, table, path);
    } else {
        if (itemData < 0) {
            return CheckWholeImage(context, table, itemData, path, length);
        }
        return CheckChunkFile(context, table, itemData, path, length);
    }
}

}  // namespace

void ClearItemRecord(CUpgradeContext& context, const ChunkTable& table, int itemData) {
    const int record = RecordForItem(itemData);
    if (record >= 0) {
        context.files[record] = FileRecord();
    }
    // In edition 2.0.1 the firmware row's choice lives in the per-chunk records CheckFirmwareFile
    // wrote, so those are cleared as well.
    if (kEdition201 && itemData == kRowWholeImage) {
        for (uint32_t i = 0; i < table.count; ++i) {
            if (FileRecord* chunkRecord = context.ChunkRecord(static_cast<int>(i))) {
                *chunkRecord = FileRecord();
            }
        }
    }
}

bool AnyFileChosen(const CUpgradeContext& context, const ChunkTable& table) {
    // The scan covers the records below kChunkRecordBase, which negative itemData values map to,
    // and one per table chunk, capped at the last record.
    int last = static_cast<int>(table.count) + kChunkRecordBase - 1;
    if (last > kFileRecordCount - 1) {
        last = kFileRecordCount - 1;
    }
    for (int i = 0; i <= last; ++i) {
        if (!context.files[i].path.empty()) {
            return true;
        }
    }
    return false;
}

void ChooseFileFilter(uint32_t chunkId, std::string* extension, std::string* filter) {
    // The chunk id picks a default extension and a filter of description|pattern pairs, each
    // closed by '|', and every filter ends with an all-files pair; in edition 2.0.0 an id of 0
    // also gets the boot loader's filter.
    if (chunkId == 0x02FD0100 || chunkId == 0x02FD0200 || chunkId == 0x02FD0300) {
        *extension = "m2v";
        *filter = "Logo file(*.m2v)|*.m2v|";
    } else if (chunkId == 0x03FC0100) {
        *extension = "ddf";
        *filter = "default db(*.ddf)|*.ddf|";
    } else if (chunkId == CHUNK_ID_NO_SLOT) {
        *extension = "udf";
        *filter = "user db(*.udf)|*.udf|";
    } else if (chunkId == CHUNK_ID_BOOTLOADER || (kEdition200 && chunkId == 0)) {
        *extension = "abs";
        *filter = "ABS File(*.abs)|*.abs|";
    } else {
        *extension = "bin";
        *filter = "other file(*.bin)|*.bin|";
    }
    *filter += "All File(*.*)|*.*|";
}
