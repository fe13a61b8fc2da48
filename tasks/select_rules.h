// The rules of choosing what to write or dump, without any user interface: the firmware family
// that the STB's chunk table shows, the rows offered, and the checks of a chosen file, which
// fill the context's file records. They sit in the task layer because both front ends use them:
// the wizard's select page adds the widgets, the file chooser and the message boxes, the command
// line its options and its output.
//
// Texts are 8-bit in the Windows-1252 code page (the acute accent of "can\xB4t" is byte 0xB4);
// a Qt caller converts them with QString::fromLatin1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/link/upgrade.h"
#include "tasks/upgrade_context.h"

// What the chunk table says about the STB's firmware (edition 2.0.1), from the first characters
// of chunk 0's version and chunk 1's name (an empty name when the table has fewer than two
// chunks).
struct FirmwareFamily {
    bool compatible = false;  // false: no row is offered and Next stays disabled
    std::string message;      // the text for the page's message box
    std::string rowText;      // the firmware row's text; empty when not compatible
    std::string series;       // the series the firmware is made for; empty when not compatible
};
FirmwareFamily DetectFirmwareFamily(const ChunkTable& table);

// The item data of the rows that stand for more than one chunk; a row with item data i >= 0
// stands for chunk i of the table. A negative item data is always a whole-image row.
inline constexpr int kRowWholeImage = -1;  // edition 2.0.1: the firmware row; 2.0.0: "All Chunk"
inline constexpr int kRowWholeImageNoBootLoader = -2;  // edition 2.0.0: "All Chunk(No BootLoader)"

// One row of the page's list, with its item data (kRowWholeImage, kRowWholeImageNoBootLoader or
// a chunk index).
struct SelectRow {
    std::string text;
    int itemData = 0;
};
// The rows for the table and operation (0 upgrade, 1 dump). Edition 2.0.1: the firmware row, or
// none for incompatible firmware. Edition 2.0.0: "All Chunk", "All Chunk(No BootLoader)" (upgrade
// only), then every chunk that is not masked and has a record, by its name.
std::vector<SelectRow> BuildSelectRows(const ChunkTable& table, int operation);

// The file record that the row with `itemData` stands for (item data + kChunkRecordBase), or -1
// when there is no such record.
int RecordForItem(int itemData);

// The outcome of a check: whether the file was accepted, the message to show (empty: no
// message) and, for a refusal, why in particular (the chunk, the check and the numbers), shown
// apart from the message: a second paragraph of the message box, a line of its own on the
// command line. Empty when there is nothing to add.
struct SelectOutcome {
    bool accepted = false;
    std::string message;
    std::string reason;
    // The file was refused for its contents: it is not what the row takes. `advice` then says
    // what that means and what to do, in the technician's words, one sentence each
    // (WrongFileAdvice); the front ends show it before the message.
    bool wrongFile = false;
    std::vector<std::string> advice;
};

// The texts the checks show.
inline constexpr const char* kTextWrongFirmware = "Wrong firmware";
inline constexpr const char* kTextBootLoaderIncompatible = "Bootloader version not compatible.";
inline constexpr const char* kTextChunkNotFound = "could not find corresponding chunk.";
inline constexpr const char* kTextSelectFileFirst = "Please select file first!";

// Checks the file at `path`, chosen for the row with `itemData`, and on acceptance fills the
// records in `context` (for an upgrade: path, fileOffset, length, fromImage of every chunk the
// file is written to). A refused file leaves every record as it was. For the dump operation
// the path is stored for the row as it is. For an upgrade:
//   edition 2.0.1: only the firmware row takes a file; the file must be a sound firmware image
//     holding every chunk of the table, of the STB's family, each chunk within the STB's room
//     for it; it is spread over the chunk records (records 0 and those of chunks it does not
//     take end empty).
//   edition 2.0.0: a whole-image row takes a sound firmware image whose first chunk is a boot
//     loader of the STB's family and whose bytes, as they would be sent, fit the STB's flash
//     (without the boot loader: from the end of the STB's boot loader slot, which the image's
//     boot loader slot must match); a chunk row takes a firmware image holding that chunk, or a
//     bare chunk file that fits the chunk's room with the header built in front.
// A file that cannot be opened is refused with a message; an empty file without one.
SelectOutcome SelectFileRules(CUpgradeContext& context, const ChunkTable& table, int itemData,
                              const std::string& path);

// What a file refused for its contents means and what to do: that it is not the firmware (or
// edition 2.0.0's chunk file) for this STB, that nothing was sent, and which firmware to choose,
// by the series of `table` (null: no STB is known yet, as before a connect). `itemData` is the
// row the file was chosen for (kRowWholeImage for the firmware).
std::vector<std::string> WrongFileAdvice(const ChunkTable* table, int itemData);
inline constexpr const char* kAdviceNotFirmware = "This is not a firmware file for this STB.";
inline constexpr const char* kAdviceNotChunkFile = "This is not a file for this chunk of the STB.";
inline constexpr const char* kAdviceNothingSent = "Nothing was sent; the STB is unchanged.";
inline constexpr const char* kAdviceChooseForThisStb = "Choose the firmware made for this STB.";
inline constexpr const char* kAdviceChooseChunkFile =
    "Choose the file made for this chunk of this STB.";

// The row's record emptied (path, fileOffset, length, fromImage); for edition 2.0.1's firmware
// row, which spreads its file over the chunk records, those are emptied too.
void ClearItemRecord(CUpgradeContext& context, const ChunkTable& table, int itemData);

// True when any of the records the page can fill (0 .. count, edition 2.0.0: 0 .. count + 1)
// names a file.
bool AnyFileChosen(const CUpgradeContext& context, const ChunkTable& table);

// The file chooser's default extension and filter ("Name(*.ext)|*.ext|...All File(*.*)|*.*|")
// for a chunk id; 0 stands for a whole-image row.
void ChooseFileFilter(uint32_t chunkId, std::string* extension, std::string* filter);
