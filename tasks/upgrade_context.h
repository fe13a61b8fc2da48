// The state that the user interface and the worker tasks share: the one upgrade context, the
// task states, the process-wide serial settings, cancel flag and chunk table, and the starting
// and stopping of the one worker thread.
//
// Threads: at most two, the user-interface thread and one worker. The worker writes taskState,
// taskResult, protocolVersion, bootVersion and the chunk table's flags; the
// interface thread reads them only after the task's final message (WM_CONNECT_DONE,
// WM_UPGRADE_DONE) has arrived. The worker writes the plan before it posts WM_TASK_PLAN and not
// again during the task; the interface thread reads it after that message.
// The interface thread writes operation, the serial settings and the file records only while no
// task runs. The cancel flag and the task state are atomics, written by both.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "library/link/upgrade.h"
#include "platform/edition.h"
#include "tasks/task_plan.h"

struct WatchedMessage;

enum TaskState : int {
    TASK_IDLE = 0,        // no worker runs
    TASK_CONNECTING = 1,  // the connect task runs
    TASK_UPGRADING = 2,   // the upgrade or dump task runs, before the burn
    TASK_BURNING = 3,     // the burn runs: nothing may cancel it or close the program
};

// One file choice. An empty path means the record names no file.
struct FileRecord {
    std::string path;
    int fileOffset = 0;           // where the data to send begin in the file
    int length = 0;               // bytes to read from the file
    unsigned char fromImage = 0;  // 1: the bytes begin with the chunk's own 128-byte header
};

// Which record serves which purpose.
//   edition 2.0.1: record 0 the whole image (left empty by the select rules: an upgrade then
//                  goes chunk by chunk), record i + 1 chunk i;
//   edition 2.0.0: record 0 the whole image without the boot loader, record 1 the whole image
//                  with it (also the whole-flash dump), record i + 2 chunk i.
inline constexpr int kFileRecordCount = 16;
inline constexpr int kRecordAllChunks = kEdition200 ? 1 : 0;
inline constexpr int kRecordAllChunksNoBootLoader = 0;  // edition 2.0.0 only
inline constexpr int kChunkRecordBase = kEdition200 ? 2 : 1;
// Chunks beyond this many have no record: 15 (2.0.1) or 14 (2.0.0).
inline constexpr int kChunksWithRecords = kFileRecordCount - kChunkRecordBase;
inline constexpr int kMaskCapacity = 16;

// The serial line's settings, read from and saved to the settings file.
struct SerialSettings {
    int port = 1;                  // serial port number, COMn (settings "Port")
    int baud = 115200;             // bits per second (settings "Baud")
    int parity = COM_PARITY_EVEN;  // parity code (settings "Parity")
};

class CUpgradeContext {
  public:
    CUpgradeContext();
    virtual ~CUpgradeContext() = default;
    CUpgradeContext(const CUpgradeContext&) = delete;
    CUpgradeContext& operator=(const CUpgradeContext&) = delete;

    // Start-up: LoadConfig, then registers OnLibraryLog with the library. Returns 1.
    int InitContext();
    // Reads the settings file (tasks/config.h) into g_serial, warningLevel, transferFormat2 and the
    // mask, and hands the "Ports" entries to ComSetDeviceName. A missing file, section or key
    // leaves the value as it was. Returns 1.
    int LoadConfig();
    // Writes "Port", "Baud" and "Parity" into the settings file (GetConfigPath), keeping every
    // other line, and creates the file's directory when it is missing; the file is replaced
    // whole, so a crash leaves the old or the new file. A read-only or unreadable file is left
    // as it was. A failure does not stop the program: *error (when given) then names the file
    // and the reason, and is emptied otherwise. Returns 1.
    int SaveConfig(std::string* error = nullptr);
    // Reads the "ChunkMask" text: hexadecimal ids, each followed by a comma (text after the last
    // comma is ignored); ids beyond the 16th are ignored. Returns 1.
    int ParseChunkMask(const char* text);
    // Empties records 0 .. count (edition 2.0.0: 0 .. count + 1) for the current chunk table,
    // never beyond the last record. Returns 1.
    int ResetFileRecords();
    // The record of chunk i, or null when chunk i has no record.
    FileRecord* ChunkRecord(int chunk);
    const FileRecord* ChunkRecord(int chunk) const;
    // The program closes: asks a running worker to stop and waits for it up to 10 s, saves the
    // settings and takes the log callback back from the library; the context keeps its values
    // (ResetContext starts afresh). Where the worker has not ended by then, the settings are
    // saved and the process ends (exit code 0): a thread cannot be ended by force here. A worker
    // that is burning the flash is waited for as long as the burn lasts. *saveError (when
    // given) receives SaveConfig's failure text, empty when the settings were saved.
    void CloseContext(std::string* saveError = nullptr);

    int operation = 0;  // 0 upgrade, 1 data dump
    int maskCount = 0;
    uint32_t maskIds[kMaskCapacity] = {};
    int protocolVersion = 0;  // the STB's protocol version, major * 16 + minor; 0 before a connect
    FileRecord files[kFileRecordCount];
    std::atomic<int> taskState{TASK_IDLE};
    int warningLevel = kEdition200 ? 0 : 1;  // library log lines below this level are dropped
    int verify = 0;  // non-zero: an upgrade reads back what it wrote before the reboot ("Verify")
    // Non-zero: an upgrade writes nothing and only reboots the STB, which already holds what the
    // records name (upgrade-cli's "upgrade --unless-current"; see tasks/firmware_compare.h).
    int rebootOnly = 0;
    int transferFormat2 = 1;  // non-zero: an STB that reports no version speaks 0x20, else 0x10
    char bootVersion[CHUNK_TEXT_SIZE] =
        {};              // version text of the STB's boot loader chunk, NUL-terminated
    int taskResult = 0;  // the status code that ended the last task, 0 success
    TaskPlan plan;       // the steps of the last upgrade or dump task
};

// The one context, a static object: the same one for the whole run.
CUpgradeContext* GetContext();
// A message the task posted, as TaskWatch takes it: the plan and the line's expected rate come
// with the plan's message, the status code with the message that ends the task. The task writes
// each into the context just before it posts that message, so each is read with its own message
// only, never while the worker may be writing it.
WatchedMessage WatchTaskMessage(unsigned message, uintptr_t wParam, intptr_t lParam,
                                std::string_view text);
// Back to the state at program start: the context as new, the serial settings, cancel flag, burn
// total and chunk table at their start values, the library's protocol version unknown and no
// port named. For the tests, between two of them; no worker may run.
void ResetContext();

// Start the connect task (ConnectThreadProc) or the upgrade or dump task (UpgradeThreadProc) on
// a new worker thread. Return 0 and start nothing while a task runs; the task state is claimed
// here, before the thread runs, so two quick requests never start two workers. Return 1.
int StartConnectTask();
int StartUpgradeTask();
// Waits up to `timeoutMs` for the last worker started to end; true when none runs (any more).
// For the command line and the tests; the wizard waits for the final message instead.
bool WaitForWorker(unsigned timeoutMs);

// Process-wide values.
extern SerialSettings g_serial;             // the serial line's settings
extern std::atomic<int> g_cancelRequested;  // 1 when the user asked to cancel the running task
extern ChunkTable g_chunkTable;             // the STB's chunks, filled by the connect task
