#include "tasks/upgrade_task.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "library/link/upgrade.h"
#include "platform/clock.h"
#include "platform/edition.h"
#include "platform/replace_file.h"
#include "tasks/connect_task.h"
#include "tasks/notify.h"
#include "tasks/task_plan.h"
#include "tasks/upgrade_context.h"

namespace {

constexpr unsigned kPauseBeforeChunkMs = 100;
constexpr unsigned kPauseAfterChunkMs = 500;
constexpr unsigned kPauseAfterImageMs = 1000;
constexpr unsigned char kFill = 0xFF;

std::string NameOf(const ChunkInfo& chunk) {
    return std::string(ChunkText(chunk.name));
}

void PostStatus(const std::string& text) {
    PostTaskText(text.c_str(), 1);
}

uint32_t GetBe32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// What an upgrade with verify transferred: the bytes as they were sent (before any encoding)
// and the flash offset they were staged at. A whole image is one range named after nothing; its
// own chunk chain names the chunk at a given offset.
struct WrittenRange {
    std::string chunk;  // empty for a whole image
    uint32_t offset = 0;
    std::vector<unsigned char> bytes;
};
std::vector<WrittenRange> g_written;
bool g_keepWritten = false;

void KeepWritten(std::string chunk, uint32_t offset, const unsigned char* data, size_t size) {
    if (g_keepWritten) {
        g_written.push_back(
            {std::move(chunk), offset, std::vector<unsigned char>(data, data + size)});
    }
}

// The name of the chunk that holds byte `at` of a whole image, from the image's own headers.
std::string ChunkAt(const std::vector<unsigned char>& image, size_t at) {
    size_t position = 0;
    while (position + CHUNK_HEADER_SIZE <= image.size()) {
        const uint32_t next = GetBe32(image.data() + position + 8);
        if (next == 0 || at < position + next) {
            const char* name = reinterpret_cast<const char*>(image.data() + position + 16);
            return std::string(name, strnlen(name, 16));
        }
        position += next;
    }
    return "whole image";
}

// Progress of the read-back as a whole, over several dumps.
uint64_t g_verifyDone = 0;
uint64_t g_verifyPart = 0;
uint64_t g_verifyTotal = 0;

void OnVerifyProgress(int percentage) {
    if (g_verifyTotal == 0) {
        return;
    }
    const uint64_t part =
        g_verifyPart * static_cast<uint64_t>(std::clamp(percentage, 0, 100)) / 100;
    OnLibraryProgress(static_cast<int>((g_verifyDone + part) * 100 / g_verifyTotal));
}

// Closes the file on every way out.
class InputFile {
  public:
    explicit InputFile(const std::string& path) : m_file(std::fopen(path.c_str(), "rb")) {}
    ~InputFile() { Close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    bool IsOpen() const { return m_file != nullptr; }
    // The file's length, or -1.
    long long Length() {
        if (std::fseek(m_file, 0, SEEK_END) != 0) {
            return -1;
        }
        return std::ftell(m_file);
    }
    // Reads exactly `count` bytes from `offset`.
    bool ReadAt(long long offset, unsigned char* out, size_t count) {
        if (std::fseek(m_file, static_cast<long>(offset), SEEK_SET) != 0) {
            return false;
        }
        return std::fread(out, 1, count, m_file) == count;
    }
    void Close() {
        if (m_file != nullptr) {
            std::fclose(m_file);
            m_file = nullptr;
        }
    }

  private:
    std::FILE* m_file;
};

// A zeroed buffer, or false when there is no memory for it.
bool Allocate(std::vector<unsigned char>* buffer, size_t size) {
    try {
        buffer->assign(size, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

int RunDump(const CUpgradeContext& context, const TaskPlan& plan) {
    // Every chosen chunk is dumped even when an earlier one failed; the first failure is the
    // task's result, so that a missing file is never reported as success. After a cancel each
    // following dump is still started and ends at its first poll, so that a cancel that came
    // between two dumps is reported, not taken for a whole run.
    int result = 0;
    for (size_t i = 0; i < plan.steps.size(); ++i) {
        const TaskStep& step = plan.steps[i];
        PostTaskMessage(WM_TASK_STEP, i, 0);
        const int status = step.chunk < 0
                               ? DumpAllChunks(context.files[kRecordAllChunks].path)
                               : DumpOneChunk(step.chunk, context.ChunkRecord(step.chunk)->path);
        if (result == 0) {
            result = status;
        }
    }
    return result;
}

void Reboot() {
    UpgReboot();
    if constexpr (kEdition201) {
        PostTaskText("Rebooting", 1);
    }
}

// Reads back every range the upgrade transferred and compares it byte for byte. On a match the
// box is rebooted; on a mismatch or a failed read it is left in its boot loader, ready for
// another try.
int Verify() {
    OnLibraryProgress(0);
    PostTaskText("Verify Flash..", 1);
    std::vector<unsigned char> flash;
    if (!Allocate(&flash, CHUNK_LARGEST_FLASH)) {
        return UPG_ERR_MALLOC_2;
    }
    const bool wholeFlash = UpgDumpSendsWholeFlash() != 0;
    g_verifyDone = 0;
    g_verifyTotal = 0;
    for (const WrittenRange& range : g_written) {
        g_verifyTotal += range.bytes.size();
    }
    int length = 0;
    if (wholeFlash) {
        g_verifyPart = g_verifyTotal;
        const int result = UpgDump(flash.data(), &length, OnVerifyProgress, nullptr, 0, 0);
        if (result != 0) {
            return result;
        }
    }
    for (const WrittenRange& range : g_written) {
        const unsigned char* read = flash.data();
        if (wholeFlash) {
            if (length < 0 || range.offset + range.bytes.size() > static_cast<size_t>(length)) {
                return UPG_STB_DUMP_INCOMPLETE;
            }
            read += range.offset;
        } else {
            g_verifyPart = range.bytes.size();
            const int result = UpgDump(flash.data(), &length, OnVerifyProgress, nullptr,
                                       range.offset, static_cast<unsigned>(range.bytes.size()));
            if (result != 0) {
                return result;
            }
            if (length < 0 || static_cast<size_t>(length) < range.bytes.size()) {
                return UPG_STB_DUMP_INCOMPLETE;
            }
            g_verifyDone += range.bytes.size();
        }
        const auto differ = std::mismatch(range.bytes.begin(), range.bytes.end(), read);
        if (differ.first != range.bytes.end()) {
            const size_t at = static_cast<size_t>(differ.first - range.bytes.begin());
            const std::string chunk = range.chunk.empty() ? ChunkAt(range.bytes, at) : range.chunk;
            char offset[16];
            std::snprintf(offset, sizeof offset, "0x%08X",
                          static_cast<unsigned>(range.offset + at));
            PostTaskText(("Verify failed: chunk \"" + chunk + "\" differs at flash offset " +
                          offset + ".\r\n")
                             .c_str(),
                         0);
            return UPG_ERR_VERIFY;
        }
    }
    OnLibraryProgress(100);
    PostTaskText("Verify: flash matches what was written.\r\n", 0);
    Reboot();
    return 0;
}

int Burn(CUpgradeContext& context) {
    OnLibraryProgress(0);
    PostTaskText("Burn Flash, DO NOT power off!", 1);
    // The state turns first, so that a close request that follows the message is refused.
    context.taskState = TASK_BURNING;
    PostTaskMessage(WM_BURN_BEGIN, 0, 0);
    int result = UpgBurn(g_burnTotal, OnLibraryProgress);
    if (result == 0 && g_keepWritten) {
        return 0;  // the read-back reboots the box when the flash holds what was sent
    }
    Reboot();  // also after a failed burn, so that the STB restarts
    return result;
}

// Marks the chunks that have a file and starts the burn total with their records' lengths;
// each transfer adds its slot.
void SelectChunks(const CUpgradeContext& context) {
    g_burnTotal = 0;
    for (uint32_t i = 0; i < g_chunkTable.count; ++i) {
        ChunkInfo& chunk = g_chunkTable.entries[i];
        const FileRecord* record = context.ChunkRecord(static_cast<int>(i));
        chunk.selected = (record != nullptr && !record->path.empty()) ? 1 : 0;
        if (chunk.selected) {
            g_burnTotal += record->length;
        }
    }
}

int RunUpgradeStep(CUpgradeContext& context, const TaskStep& step) {
    switch (step.kind) {
        case TaskStepKind::kAddress:
            PostTaskText("Send Address..", 1);
            return UpgSetAddress(step.value);
        case TaskStepKind::kTransfer: {
            int result;
            if (step.chunk < 0) {
                bool withoutBootLoader = false;
                const FileRecord* image = WholeImageRecord(context, &withoutBootLoader);
                result = DownloadWholeImage(image->path, withoutBootLoader ? 0 : 1);
                PlatformSleep(kPauseAfterImageMs);
            } else {
                PostStatus("Download Chunk:" + NameOf(g_chunkTable.entries[step.chunk]));
                result = DownloadOneChunk(step.chunk);
                PlatformSleep(kPauseAfterChunkMs);
            }
            return result;
        }
        case TaskStepKind::kMove: {
            const ChunkInfo& chunk = g_chunkTable.entries[step.chunk];
            PostStatus("Move Chunk:" + NameOf(chunk));
            return UpgMove(chunk.id, step.value);
        }
        case TaskStepKind::kBurn:
            return Burn(context);
        case TaskStepKind::kVerify:
            return Verify();
        case TaskStepKind::kDump:
            break;
    }
    return UPG_STB_CHUNK_NOT_FOUND;
}

int RunUpgrade(CUpgradeContext& context, const TaskPlan& plan) {
    g_burnTotal = 0;
    g_written.clear();
    g_keepWritten = false;
    if (plan.steps.empty()) {
        return UPG_STB_CHUNK_NOT_FOUND;  // no boot loader slot to leave out
    }
    g_keepWritten = plan.steps.back().kind == TaskStepKind::kVerify;
    bool withoutBootLoader = false;
    if (WholeImageRecord(context, &withoutBootLoader) == nullptr) {
        SelectChunks(context);
    }
    // The steps run in the plan's order; the first failure ends the upgrade.
    for (size_t i = 0; i < plan.steps.size(); ++i) {
        PostTaskMessage(WM_TASK_STEP, i, 0);
        const int result = RunUpgradeStep(context, plan.steps[i]);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

}  // namespace

unsigned UpgradeThreadProc(void* /*parameter*/) {
    Crc32InitTable();
    CUpgradeContext* context = GetContext();
    context->taskState = TASK_UPGRADING;
    context->plan = PlanTask(*context, g_chunkTable);
    PostTaskMessage(WM_TASK_PLAN, 0, 0);
    UpgSetWireBytesCallback(OnLibraryWireBytes);

    int result = OpenAndSync();
    if (result == 0) {
        result = context->operation != 0 ? RunDump(*context, context->plan)
                                         : RunUpgrade(*context, context->plan);
    }
    if (result != 0) {
        PostErrorText(result);
    }
    // Reported as cancelled only when the cancel is what ended it: a Cancel that came too late
    // to stop anything (the last transfer was done, or the burn ran) leaves the outcome to show.
    bool cancelled = g_cancelRequested != 0 && result == UPG_ERR_CANCELLED;
    context->taskResult = result;
    PostTaskMessage(WM_UPGRADE_DONE, result != 0 ? 1 : 0, cancelled ? 1 : 0);
    ComClose();  // before the state turns idle: a task started next opens the port anew
    context->taskState = TASK_IDLE;
    return 1;
}

int DownloadWholeImage(const std::string& file, int withBootLoader) {
    PostTaskText("Download All Chunk", 1);
    InputFile input(file);
    if (!input.IsOpen()) {
        return UPG_ERR_FILE_NOT_OPEN;
    }
    long long n = input.Length();
    long long offset = 0;
    if (withBootLoader == 0) {
        if (g_chunkTable.count == 0) {
            return UPG_STB_CHUNK_NOT_FOUND;
        }
        offset = g_chunkTable.entries[0].next;
    }
    if (n <= offset) {
        return UPG_ERR_READ_FILE_DATA;  // nothing to send after the boot loader's slot
    }
    n -= offset;
    const uint32_t flash = g_chunkTable.flashSize;
    if ((flash != 0 && static_cast<unsigned long long>(offset + n) > flash) ||
        n > static_cast<long long>(CHUNK_LARGEST_FLASH)) {
        return UPG_STB_NO_BUFFER;  // larger than the STB's flash: never sent cut
    }
    g_burnTotal = static_cast<int>(n);
    std::vector<unsigned char> buffer;
    // Twice the data: the packet transfer may compress the data in place.
    if (!Allocate(&buffer, 2 * static_cast<size_t>(n))) {
        return UPG_ERR_MALLOC_2;
    }
    if (!input.ReadAt(offset, buffer.data(), static_cast<size_t>(n))) {
        return UPG_ERR_READ_FILE_DATA;
    }
    input.Close();
    KeepWritten("", static_cast<uint32_t>(offset), buffer.data(), static_cast<size_t>(n));
    return UpgTransfer(buffer.data(), static_cast<int>(n), OnLibraryProgress, IsCancelRequested);
}

int DownloadOneChunk(int index) {
    CUpgradeContext* context = GetContext();
    const FileRecord* record = context->ChunkRecord(index);
    if (index < 0 || static_cast<uint32_t>(index) >= g_chunkTable.count || record == nullptr) {
        return UPG_ERR_FILE_NOT_OPEN;
    }
    const ChunkInfo& chunk = g_chunkTable.entries[index];
    const uint64_t slot = ChunkSlot(chunk);
    g_burnTotal += static_cast<int>(slot);

    // A boot loader file is sent as it is; any other bare file gets its header built in front.
    const bool bootLoader = GetChunkKind(chunk.id) == CHUNK_KIND_BOOT_LOADER;
    const bool buildHeader = record->fromImage == 0 && !bootLoader;
    const bool setLengthAndCrc = buildHeader && chunk.crc != CHUNK_NO_CRC;
    const uint64_t dataAt = buildHeader ? CHUNK_HEADER_SIZE : 0;
    if (record->length < 0 || record->fileOffset < 0) {
        return UPG_ERR_READ_FILE_DATA;
    }
    // The data (with the header built in front) must fit the slot: nothing is ever sent cut,
    // and every header write below stays inside the buffer.
    if (slot < CHUNK_HEADER_SIZE || slot > CHUNK_MAX_NEXT ||
        dataAt + static_cast<uint64_t>(record->length) > slot) {
        return UPG_STB_NO_BUFFER;
    }
    std::vector<unsigned char> buffer;
    // Twice the slot: the packet transfer may compress the data in place.
    if (!Allocate(&buffer, 2 * static_cast<size_t>(slot))) {
        return UPG_ERR_MALLOC_2;
    }
    std::fill(buffer.begin(), buffer.begin() + static_cast<long>(slot), kFill);

    InputFile input(record->path);
    if (!input.IsOpen()) {
        return UPG_ERR_FILE_NOT_OPEN;
    }
    if (buildHeader) {
        EncodeChunkHeader(&chunk, buffer.data());
    }
    if (!input.ReadAt(record->fileOffset, buffer.data() + dataAt,
                      static_cast<size_t>(record->length))) {
        return UPG_ERR_READ_FILE_DATA;
    }
    input.Close();

    if (record->fromImage != 0) {
        SetChunkHeaderNext(buffer.data(), chunk.next);  // the STB's own slot for it
    } else if (bootLoader) {
        OverlayChunkHeader(&chunk, buffer.data());
    }
    if (setLengthAndCrc) {
        SealChunkHeader(buffer.data(), static_cast<uint32_t>(record->length));
    }
    if (g_keepWritten) {
        int start = 0;
        int size = 0;
        if (GetChunkSpan(&g_chunkTable, static_cast<unsigned>(index), &start, &size) != 1) {
            return UPG_STB_CHUNK_NOT_FOUND;
        }
        const uint32_t at = static_cast<uint32_t>(start) -
                            (chunk.id != CHUNK_ID_BOOTLOADER ? CHUNK_HEADER_SIZE : 0);
        KeepWritten(NameOf(chunk), at, buffer.data(), static_cast<size_t>(slot));
    }
    PlatformSleep(kPauseBeforeChunkMs);
    return UpgTransfer(buffer.data(), static_cast<int>(slot), OnLibraryProgress, IsCancelRequested);
}

int DumpAllChunks(const std::string& file) {
    PostTaskText("Dump All Chunk", 1);
    return DumpToFile(file, 0, 0);
}

int DumpOneChunk(int index, const std::string& file) {
    if (index < 0 || static_cast<uint32_t>(index) >= g_chunkTable.count) {
        return UPG_STB_CHUNK_NOT_FOUND;
    }
    PostStatus("Dump Chunk: " + NameOf(g_chunkTable.entries[index]) + " ");
    int start = 0;
    int size = 0;
    if (GetChunkSpan(&g_chunkTable, static_cast<unsigned>(index), &start, &size) != 1) {
        return UPG_STB_CHUNK_NOT_FOUND;
    }
    if (start < 0 || size <= 0) {
        return UPG_ERR_DUMP_LENGTH;
    }
    return DumpToFile(file, static_cast<unsigned>(start), static_cast<unsigned>(size));
}

int DumpToFile(const std::string& file, unsigned start, unsigned size) {
    if (size > CHUNK_LARGEST_FLASH) {
        return UPG_ERR_DUMP_LENGTH;
    }
    std::vector<unsigned char> buffer;
    if (!Allocate(&buffer, CHUNK_LARGEST_FLASH)) {
        return UPG_ERR_MALLOC_2;
    }
    int length = 0;
    int result = UpgDump(buffer.data(), &length, OnLibraryProgress, IsCancelRequested, start, size);
    if (result != 0 || length <= 0) {
        return result;  // a dump without data writes no file
    }
    if (static_cast<unsigned>(length) > CHUNK_LARGEST_FLASH) {
        return UPG_ERR_DUMP_LENGTH;
    }
    switch (PlatformReplaceFile(file, buffer.data(), static_cast<size_t>(length))) {
        case ReplaceFileResult::kOk:
            return 0;
        case ReplaceFileResult::kCannotCreate:
            return UPG_ERR_FILE_NOT_OPEN;
        case ReplaceFileResult::kCannotWrite:
            break;
    }
    return UPG_ERR_WRITE_FILE_DATA;
}
