#include "tasks/upgrade_task.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "library/link/upgrade.h"
#include "platform/clock.h"
#include "platform/edition.h"
#include "platform/files.h"
#include "platform/replace_file.h"
#include "tasks/connect_task.h"
#include "tasks/notify.h"
#include "tasks/task_plan.h"
#include "tasks/upgrade_context.h"
#include "tasks/verify.h"
#include "tasks/zeroed_buffer.h"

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

// Closes the file on every way out.
class InputFile {
  public:
    explicit InputFile(const std::string& path) : m_file(PlatformOpenFile(path, "rb")) {}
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

// DownloadWholeImage, keeping what it sends in `readBack` when there is one.
int SendWholeImage(const std::string& file, int withBootLoader, ReadBack* readBack) {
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
    std::vector<unsigned char> buffer;
    // Twice the data: the packet transfer may compress the data in place.
    if (!AllocateZeroed(&buffer, 2 * static_cast<size_t>(n))) {
        return UPG_ERR_MALLOC_2;
    }
    if (!input.ReadAt(offset, buffer.data(), static_cast<size_t>(n))) {
        return UPG_ERR_READ_FILE_DATA;
    }
    input.Close();
    if (readBack != nullptr) {
        readBack->KeepImage(static_cast<uint32_t>(offset), buffer.data(), static_cast<size_t>(n));
    }
    return UpgTransfer(buffer.data(), static_cast<int>(n), OnLibraryProgress, IsCancelRequested,
                       nullptr);
}

// Builds the slot of `chunk` in `out` from its record: `slot` bytes, 0xFF after the data, in a
// buffer of twice that room for the transfer. Status: 0, UPG_ERR_READ_FILE_DATA, UPG_STB_NO_BUFFER,
// UPG_ERR_MALLOC_2 or UPG_ERR_FILE_NOT_OPEN.
int BuildChunkSlot(const ChunkInfo& chunk, const FileRecord& record, uint64_t slot,
                   std::vector<unsigned char>* out) {
    // A boot loader file is sent as it is; any other bare file gets its header built in front.
    const bool bootLoader = GetChunkKind(chunk.id) == CHUNK_KIND_BOOT_LOADER;
    const bool buildHeader = record.fromImage == 0 && !bootLoader;
    const bool setLengthAndCrc = buildHeader && chunk.crc != CHUNK_NO_CRC;
    const uint64_t dataAt = buildHeader ? CHUNK_HEADER_SIZE : 0;
    if (record.length < 0 || record.fileOffset < 0) {
        return UPG_ERR_READ_FILE_DATA;
    }
    // The data (with the header built in front) must fit the slot: nothing is ever sent cut,
    // and every header write below stays inside the buffer.
    if (slot < CHUNK_HEADER_SIZE || slot > CHUNK_MAX_NEXT ||
        dataAt + static_cast<uint64_t>(record.length) > slot) {
        return UPG_STB_NO_BUFFER;
    }
    // Twice the slot: the packet transfer may compress the data in place.
    if (!AllocateZeroed(out, 2 * static_cast<size_t>(slot))) {
        return UPG_ERR_MALLOC_2;
    }
    std::fill(out->begin(), out->begin() + static_cast<long>(slot), kFill);

    InputFile input(record.path);
    if (!input.IsOpen()) {
        return UPG_ERR_FILE_NOT_OPEN;
    }
    if (buildHeader) {
        EncodeChunkHeader(&chunk, out->data());
    }
    if (!input.ReadAt(record.fileOffset, out->data() + dataAt,
                      static_cast<size_t>(record.length))) {
        return UPG_ERR_READ_FILE_DATA;
    }
    input.Close();

    if (record.fromImage != 0) {
        SetChunkHeaderNext(out->data(), chunk.next);  // the STB's own slot for it
    } else if (bootLoader) {
        OverlayChunkHeader(&chunk, out->data());
    }
    if (setLengthAndCrc) {
        SealChunkHeader(out->data(), static_cast<uint32_t>(record.length));
    }
    return 0;
}

// DownloadOneChunk, keeping the slot it sends in `readBack` when there is one.
int SendOneChunk(int index, ReadBack* readBack) {
    CUpgradeContext* context = GetContext();
    const FileRecord* record = context->ChunkRecord(index);
    if (index < 0 || static_cast<uint32_t>(index) >= g_chunkTable.count || record == nullptr) {
        return UPG_ERR_FILE_NOT_OPEN;
    }
    const ChunkInfo& chunk = g_chunkTable.entries[index];
    const uint64_t slot = ChunkSlot(chunk);

    std::vector<unsigned char> buffer;
    const int built = BuildChunkSlot(chunk, *record, slot, &buffer);
    if (built != 0) {
        return built;
    }
    if (readBack != nullptr) {
        const int kept =
            readBack->KeepChunk(g_chunkTable, static_cast<unsigned>(index), buffer.data());
        if (kept != 0) {
            return kept;
        }
    }
    PlatformSleep(kPauseBeforeChunkMs);
    return UpgTransfer(buffer.data(), static_cast<int>(slot), OnLibraryProgress, IsCancelRequested,
                       nullptr);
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
        const FileRecord* record =
            step.chunk < 0 ? &context.files[kRecordAllChunks] : context.ChunkRecord(step.chunk);
        const int status = record == nullptr ? UPG_STB_CHUNK_NOT_FOUND
                           : step.chunk < 0  ? DumpAllChunks(record->path)
                                             : DumpOneChunk(step.chunk, record->path);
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

// On a match the box is rebooted; on a mismatch or a failed read it is left in its boot loader,
// ready for another try.
int VerifyAndReboot(ReadBack& readBack) {
    const int result = readBack.Compare();
    if (result == 0) {
        Reboot();
    }
    return result;
}

// `total`: the bytes the plan's burn step gives, for the progress of the burn.
int Burn(CUpgradeContext& context, uint64_t total, bool readBackFollows) {
    OnLibraryProgress(nullptr, 0);
    PostTaskText("Burn Flash, DO NOT power off!", 1);
    // The state turns first, so that a close request that follows the message is refused.
    context.taskState = TASK_BURNING;
    PostTaskMessage(WM_BURN_BEGIN, 0, 0);
    int result =
        UpgBurn(static_cast<int>(std::min<uint64_t>(total, INT_MAX)), OnLibraryProgress, nullptr);
    if (result == 0 && readBackFollows) {
        return 0;  // the read-back reboots the box when the flash holds what was sent
    }
    Reboot();  // also after a failed burn, so that the STB restarts
    return result;
}

// Marks the chunks that have a file.
void SelectChunks(const CUpgradeContext& context) {
    for (uint32_t i = 0; i < g_chunkTable.count; ++i) {
        ChunkInfo& chunk = g_chunkTable.entries[i];
        const FileRecord* record = context.ChunkRecord(static_cast<int>(i));
        chunk.selected = (record != nullptr && !record->path.empty()) ? 1 : 0;
    }
}

// `readBack` keeps what the transfers send when the plan ends with the read-back, else is null.
int RunUpgradeStep(CUpgradeContext& context, const TaskStep& step, ReadBack* readBack) {
    switch (step.kind) {
        case TaskStepKind::kAddress:
            PostTaskText("Send Address..", 1);
            return UpgSetAddress(step.value);
        case TaskStepKind::kTransfer: {
            int result;
            if (step.chunk < 0) {
                bool withoutBootLoader = false;
                const FileRecord* image = WholeImageRecord(context, &withoutBootLoader);
                result = SendWholeImage(image->path, withoutBootLoader ? 0 : 1, readBack);
                PlatformSleep(kPauseAfterImageMs);
            } else {
                PostStatus("Download Chunk:" + NameOf(g_chunkTable.entries[step.chunk]));
                result = SendOneChunk(step.chunk, readBack);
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
            return Burn(context, step.bytes, readBack != nullptr);
        case TaskStepKind::kVerify:
            if (readBack != nullptr) {
                return VerifyAndReboot(*readBack);
            }
            break;
        case TaskStepKind::kReboot:
            Reboot();  // as after a burn: the same command, its status not taken as the result
            return 0;
        case TaskStepKind::kDump:
            break;
    }
    return UPG_STB_CHUNK_NOT_FOUND;
}

int RunUpgrade(CUpgradeContext& context, const TaskPlan& plan) {
    if (plan.steps.empty()) {
        return UPG_STB_CHUNK_NOT_FOUND;  // no boot loader slot to leave out
    }
    ReadBack readBack;
    ReadBack* const keep = plan.steps.back().kind == TaskStepKind::kVerify ? &readBack : nullptr;
    bool withoutBootLoader = false;
    if (WholeImageRecord(context, &withoutBootLoader) == nullptr) {
        SelectChunks(context);
    }
    // The steps run in the plan's order; the first failure ends the upgrade.
    for (size_t i = 0; i < plan.steps.size(); ++i) {
        PostTaskMessage(WM_TASK_STEP, i, 0);
        const int result = RunUpgradeStep(context, plan.steps[i], keep);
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
    return SendWholeImage(file, withBootLoader, nullptr);
}

int DownloadOneChunk(int index) {
    return SendOneChunk(index, nullptr);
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
    if (!AllocateZeroed(&buffer, CHUNK_LARGEST_FLASH)) {
        return UPG_ERR_MALLOC_2;
    }
    int length = 0;
    int result =
        UpgDump(buffer.data(), &length, OnLibraryProgress, IsCancelRequested, start, size, nullptr);
    if (result != 0) {
        return result;
    }
    if (length <= 0) {
        return UPG_ERR_DUMP_LENGTH;  // a dump without data writes no file and is no success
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
