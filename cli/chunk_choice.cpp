/*
 * Turns the command line's files into choices for the upgrade context, and checks those files
 * before any STB is reached. CheckFilesBeforeConnect runs first and needs only the options. It
 * tests that files to be read exist, are regular, readable and not empty, that a whole image is a
 * sound chunk chain, and that files to be written can be made. ChooseFiles runs once the STB's
 * chunk table is known. PickRows maps the target, or each chunk named through ResolveChunk, to a
 * row the select page would offer, and each pick then goes to the page's own select rules.
 * Refusals keep the Choice's default kRefused, except a command line that names no offered row,
 * which gives kUsage.
 */
#include "cli/chunk_choice.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "platform/edition.h"
#include "platform/files.h"
#include "tasks/select_rules.h"

namespace {

// Leaves result at its default kRefused, so each refusal built through this helper reports
// kRefused with the given message and reason.
Choice Refused(std::string message, std::string reason) {
    Choice choice;
    choice.message = std::move(message);
    choice.reason = std::move(reason);
    return choice;
}

// A file the upgrade reads: there, a regular file, readable and not empty.
bool CheckReadable(const std::string& path, Choice* choice) {
    // The error_code overloads keep a failing status call from throwing; such a failure reads as a
    // missing file and is refused as "no such file".
    std::error_code code;
    const std::filesystem::path file = PlatformFilePath(path);
    const std::filesystem::file_status status = std::filesystem::status(file, code);
    std::string why;
    if (!std::filesystem::exists(status)) {
        why = "no such file";
    } else if (!std::filesystem::is_regular_file(status)) {
        why = "not a regular file";
    } else if (!std::ifstream(file, std::ios::binary)) {
        why = "the file cannot be read";
    }
    if (!why.empty()) {
        *choice = Refused(path + " can not be opened.", why);
        return false;
    }
    // Only a size actually read as zero refuses: if file_size fails it sets code, and the file
    // passes.
    if (std::filesystem::file_size(file, code) == 0 && !code) {
        *choice = Refused(path + ": the file is empty", "");
        return false;
    }
    return true;
}

// A whole firmware image: a sound chain of chunks with their CRCs.
bool CheckImage(const std::string& path, Choice* choice) {
    // Zeroed so the reason is a terminated string even if the chain check writes nothing into it.
    char why[256] = {};
    // ExplainImageChain reports a sound chain by returning 1; any other value refuses, with its
    // explanation as the reason and the whole-image row's advice.
    if (ExplainImageChain(path.c_str(), why, sizeof why) != 1) {
        *choice = Refused(kTextWrongFirmware, why);
        choice->advice = WrongFileAdvice(nullptr, kRowWholeImage);
        return false;
    }
    return true;
}

// A file the dump writes: it can be created (or an existing one written) where it is named. A
// file made only to find that out is removed again.
bool CheckWritable(const std::string& path, Choice* choice) {
    std::error_code code;
    const std::filesystem::path file = PlatformFilePath(path);
    // Whether the file was there decides below whether the probe file is removed; an existing path
    // that is not a regular file is refused without being opened.
    const bool existed = std::filesystem::exists(file, code);
    if (existed && !std::filesystem::is_regular_file(file, code)) {
        *choice = Refused(path + " can not be written.", "not a regular file");
        return false;
    }
    // Append mode creates a missing file but leaves an existing one's contents as they are, so the
    // probe never truncates a file the user already has.
    const bool writable = static_cast<bool>(std::ofstream(file, std::ios::binary | std::ios::app));
    // Only a file this probe created is removed, whether or not the open succeeded.
    if (!existed) {
        std::filesystem::remove(file, code);
    }
    if (!writable) {
        // The directory is tested through the platform path, but the message names the parent as
        // the user wrote it, or "." when there is none: "img/a.bin" with no img gives "no
        // directory img".
        const std::filesystem::path dir = file.parent_path();
        const std::string parent = std::filesystem::path(path).parent_path().string();
        const std::string where = parent.empty() ? "." : parent;
        *choice = Refused(path + " can not be written.",
                          std::filesystem::is_directory(dir.empty() ? "." : dir, code)
                              ? "no file can be written in the directory " + where
                              : "no directory " + where);
        return false;
    }
    return true;
}

// Hexadecimal digits, at most 8 of them, after an optional "0x".
bool ParseChunkId(const std::string& text, uint32_t* id) {
    // rfind at position 0 tests only for a prefix, so a "0x" later in the text does not count.
    size_t start = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 2 : 0;
    // Eight hex digits fill 32 bits exactly, so the shifts below lose nothing; an empty text or a
    // bare "0x" is refused. "0x1A2B" gives 0x00001A2B, and nine digits such as "123456789" are
    // refused.
    if (text.size() == start || text.size() - start > 8) {
        return false;
    }
    uint32_t value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return false;
        }
        // Each digit shifts the value one nibble left: "1A" gives 0x1, then 0x1A = 26.
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    *id = value;
    return true;
}

bool HasHexPrefix(const std::string& text) {
    return text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
}

// Every chunk index whose id (byName false) or name (byName true) matches.
std::vector<int> Matches(const ChunkTable& table, const std::string& text, bool byName) {
    std::vector<int> found;
    uint32_t id = 0;
    // An id that does not parse matches nothing, so the caller sees an empty list as "no such
    // chunk".
    if (!byName && !ParseChunkId(text, &id)) {
        return found;
    }
    // The loop is also bounded by the table's capacity, so a count larger than the entries array
    // cannot read past it.
    for (uint32_t i = 0; i < table.count && i < CHUNK_TABLE_CAPACITY; ++i) {
        const ChunkInfo& c = table.entries[i];
        // Names are compared as ChunkText renders them, and ids numerically, so "1a" and
        // "0x0000001A" name the same chunk.
        const bool match = byName ? text == ChunkText(c.name) : c.id == id;
        if (match) {
            found.push_back(static_cast<int>(i));
        }
    }
    return found;
}

// A chunk index counts only if the select page would list it for this operation; rows are matched
// on itemData against the chunk index.
bool OfferedRow(const std::vector<SelectRow>& rows, int itemData) {
    for (const SelectRow& row : rows) {
        if (row.itemData == itemData) {
            return true;
        }
    }
    return false;
}

// The rows the command line's files go to, with their files.
bool PickRows(const CliOptions& options, const ChunkTable& table, int operation,
              std::vector<std::pair<int, std::string>>* picks, std::string* error) {
    // Whole-image targets take a single row for options.file and return before the chunk list is
    // looked at.
    switch (options.target) {
        case CliTarget::kFirmware:
        case CliTarget::kImage:
            picks->push_back({kRowWholeImage, options.file});
            return true;
        case CliTarget::kImageNoBootLoader:
            picks->push_back({kRowWholeImageNoBootLoader, options.file});
            return true;
        case CliTarget::kChunks:
            break;
    }
    // The rows are built for the operation, so the check below offers exactly what the page would
    // for a dump or for an upgrade.
    const std::vector<SelectRow> rows = BuildSelectRows(table, operation);
    for (const CliChunkFile& pair : options.chunks) {
        const int index = ResolveChunk(table, pair.chunk, error);
        if (index < 0) {
            return false;
        }
        // Two command-line names that resolve to the same chunk, such as its name and its id, are
        // refused rather than giving that chunk two files.
        for (const auto& earlier : *picks) {
            if (earlier.first == index) {
                *error = "chunk " + std::to_string(index) + " is named twice";
                return false;
            }
        }
        if (!OfferedRow(rows, index)) {
            *error = "chunk '" + pair.chunk + "' cannot be chosen (it is masked by the " +
                     "settings' ChunkMask, or has no file record)";
            return false;
        }
        picks->push_back({index, pair.file});
    }
    return true;
}

}  // namespace

// A "0x" prefix forces an id lookup. Otherwise a name match wins, and the text is tried as a bare
// id only when no name fits: "10" picks a chunk named "10" if there is one, else the chunk with id
// 0x10.
int ResolveChunk(const ChunkTable& table, const std::string& text, std::string* error) {
    std::vector<int> found;
    if (HasHexPrefix(text)) {
        found = Matches(table, text, false);
    } else {
        found = Matches(table, text, true);
        if (found.empty()) {
            found = Matches(table, text, false);
        }
    }
    // Exactly one match is needed; zero or several give -1 and a message.
    if (found.size() == 1) {
        return found[0];
    }
    if (found.empty()) {
        *error = "the STB has no chunk '" + text + "'";
    } else {
        *error =
            "the STB has several chunks '" + text + "'; the command line cannot tell them apart";
    }
    return -1;
}

Choice ChooseFiles(const CliOptions& options, CUpgradeContext& context, const ChunkTable& table) {
    Choice choice;
    // Dump is operation 1 and every other command is 0; both the rows and the select rules read
    // this value.
    context.operation = options.command == CliCommand::kDump ? 1 : 0;
    // Verify is only switched on here, so a verify already set on the context is not cleared.
    if (options.verify) {
        context.verify = 1;
    }
    // The records are emptied before any pick, as the page does when shown, so records from an
    // earlier choice cannot mix with these.
    context.ResetFileRecords();
    if constexpr (kEdition201) {
        const FirmwareFamily family = DetectFirmwareFamily(table);
        choice.notice = family.message;
        // An incompatible family stops before any row is picked; the result stays kRefused, and
        // the family's message is kept as the notice.
        if (!family.compatible) {
            choice.message = "No firmware can be chosen for this STB.";
            return choice;
        }
    }
    std::vector<std::pair<int, std::string>> picks;
    // A name that resolves to no offered row is a usage error (kUsage), unlike a file the rules
    // refuse.
    if (!PickRows(options, table, context.operation, &picks, &choice.message)) {
        choice.result = ChoiceResult::kUsage;
        return choice;
    }
    // Picks are offered in command-line order, and the first refusal ends the choice with the
    // earlier picks left in the records.
    for (const auto& [itemData, path] : picks) {
        const SelectOutcome outcome = SelectFileRules(context, table, itemData, path);
        if (!outcome.accepted) {
            // A refusal without a message of its own is reported as an empty file.
            choice.message =
                outcome.message.empty() ? path + ": the file is empty" : outcome.message;
            choice.reason = outcome.reason;
            choice.advice = outcome.advice;
            return choice;
        }
    }
    // Even with every pick accepted, at least one record must be filled; otherwise the page's
    // "select a file first" text is returned.
    if (!AnyFileChosen(context, table)) {
        choice.message = kTextSelectFileFirst;
        return choice;
    }
    choice.result = ChoiceResult::kAccepted;
    return choice;
}

Choice CheckFilesBeforeConnect(const CliOptions& options) {
    Choice choice;
    // Dump targets are files to write, and upgrade and check read theirs; any other command has
    // nothing to check and is accepted.
    if (options.command == CliCommand::kDump) {
        const bool whole = options.target != CliTarget::kChunks;
        if (whole && !CheckWritable(options.file, &choice)) {
            return choice;
        }
        for (const CliChunkFile& pair : options.chunks) {
            if (!CheckWritable(pair.file, &choice)) {
                return choice;
            }
        }
    } else if (options.command == CliCommand::kUpgrade || options.command == CliCommand::kCheck) {
        if (options.target != CliTarget::kChunks) {
            // Readability is checked first, so the chain check only sees an existing, regular,
            // non-empty file.
            if (!CheckReadable(options.file, &choice) || !CheckImage(options.file, &choice)) {
                return choice;
            }
        }
        for (const CliChunkFile& pair : options.chunks) {
            if (!CheckReadable(pair.file, &choice)) {
                return choice;
            }
        }
    }
    choice.result = ChoiceResult::kAccepted;
    return choice;
}
