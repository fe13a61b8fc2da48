/*
 * Runs the connect task. It opens the serial port and waits for the boot loader's handshake, reads
 * the protocol version and the chunk table into g_chunkTable, marks the chunks that the mask
 * names, and keeps the boot loader's version text. It then settles on one protocol version for the
 * rest of the run and hands it to the library.
 */
#include "tasks/connect_task.h"

#include <cstring>

#include "library/link/upgrade.h"
#include "platform/clock.h"
#include "platform/edition.h"
#include "tasks/notify.h"
#include "tasks/upgrade_context.h"

namespace {

constexpr unsigned kPauseBeforeQueryMs = 100;

// Marks each chunk whose id is listed in the mask.
void MarkMaskedChunks(const CUpgradeContext& context) {
    // Both limits apply, so a count from the box that is larger than the table's capacity never
    // reads past the entries array.
    for (uint32_t i = 0; i < g_chunkTable.count && i < CHUNK_TABLE_CAPACITY; ++i) {
        for (int m = 0; m < context.maskCount && m < kMaskCapacity; ++m) {
            if (g_chunkTable.entries[i].id == context.maskIds[m]) {
                g_chunkTable.entries[i].masked = 1;
                break;
            }
        }
    }
}

// bootVersion: the boot loader chunk's version text, cut to 15 characters; left empty when the
// table has no chunk.
void StoreBootVersion(CUpgradeContext& context) {
    // Clearing the buffer first leaves an empty string when the table has no chunks, and keeps the
    // copied text NUL-terminated.
    std::memset(context.bootVersion, 0, sizeof context.bootVersion);
    if (g_chunkTable.count == 0) {
        return;
    }
    const char* version = g_chunkTable.entries[0].version;
    size_t length = 0;
    // Stopping one byte short keeps the last byte as NUL; a 16-byte buffer keeps at most 15
    // characters.
    while (length < sizeof context.bootVersion - 1 && version[length] != '\0') {
        ++length;
    }
    std::memcpy(context.bootVersion, version, length);
}

}  // namespace

int OpenAndSync() {
    CUpgradeContext* context = GetContext();
    if constexpr (kEdition201) {
        PostTaskText("Please power on your STB.", 1);
    }
    PostTaskText("Open Serial Port..", 1);
    int result = ComOpen(g_serial.port, g_serial.baud, g_serial.parity, 1);
    if (result != 0) {
        return result;
    }
    PostTaskText("Sync to serial port..", 1);
    PostTaskMessage(WM_TASK_HANDSHAKE, 0, 0);
    int version = 0;
    result = UpgComTest(&version, nullptr, IsCancelRequested, nullptr);
    if (result == 0) {
        PostTaskMessage(WM_TASK_HANDSHAKE, 1, 0);
    }
    // ConnectThreadProc resets protocolVersion to 0 first, so there the handshake's version is
    // always taken. A caller that has already set a version keeps it.
    if (context->protocolVersion == 0) {
        context->protocolVersion = version;
        UpgSetProtocolVersion(version);
    }
    return result;
}

unsigned ConnectThreadProc(void* /*parameter*/) {
    CUpgradeContext* context = GetContext();
    context->taskState = TASK_CONNECTING;
    context->protocolVersion = 0;
    Crc32InitTable();

    int result = OpenAndSync();
    if (result == 0) {
        PlatformSleep(kPauseBeforeQueryMs);
        PostTaskText("Get Client protocol version  & chunk", 1);
        // The query overwrites the version that the handshake took.
        result = UpgGetVersionAndChunks(&context->protocolVersion, &g_chunkTable);
        if (result == 0) {
            MarkMaskedChunks(*context);
        }
    }
    if (result != 0) {
        PostErrorText(result);
    } else {
        StoreBootVersion(*context);
        // When neither the handshake nor the query gave a version, the TransferFormat2 setting
        // picks one of two fixed values.
        if (context->protocolVersion == 0) {
            context->protocolVersion = context->transferFormat2 != 0 ? 0x20 : 0x10;
        }
        UpgSetProtocolVersion(context->protocolVersion);
    }
    context->taskResult = result;
    PostTaskMessage(WM_CONNECT_DONE, result == 0 ? 1 : 0, 0);
    // The port is closed before the state turns idle, so that a task started at once never has
    // its freshly opened port closed under it.
    ComClose();
    context->taskState = TASK_IDLE;
    return 1;
}
