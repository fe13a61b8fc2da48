#include "tasks/notify.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "library/link/upgrade.h"
#include "platform/clock.h"
#include "platform/message_channel.h"
#include "tasks/upgrade_context.h"

namespace {

// Library log lines are formatted here first; a longer line is formatted again at its length.
constexpr size_t kLogLineSize = 1024;
// Status texts have room for 255 characters (the table's longest has 49).
constexpr size_t kErrorTextSize = 256;

// The library reports a percentage for every packet: up to 80 a second at 921600 baud, each of
// which would wake the front end. Within a step a new percentage goes out at most this often;
// the step's first one and 0 and 100 always go out, and a percentage equal to the last one
// posted never does.
constexpr uint32_t kProgressIntervalMs = 100;

struct ProgressGate {
    std::mutex mutex;
    bool fresh = true;  // nothing posted yet, or another message came after the last percentage
    int last = 0;
    uint32_t postedAt = 0;
};

ProgressGate& Gate() {
    static ProgressGate gate;
    return gate;
}

// Any other message starts a new run of percentages: the next one goes out as it comes.
void OpenProgressGate() {
    ProgressGate& gate = Gate();
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.fresh = true;
}

bool PassesProgressGate(int percentage) {
    ProgressGate& gate = Gate();
    std::lock_guard<std::mutex> lock(gate.mutex);
    const bool edge = percentage <= 0 || percentage >= 100;
    if (!gate.fresh && (percentage == gate.last ||
                        (!edge && PlatformTicksSince(gate.postedAt) < kProgressIntervalMs))) {
        return false;
    }
    gate.fresh = false;
    gate.last = percentage;
    gate.postedAt = PlatformTickCount();
    return true;
}

void PostText(unsigned number, const char* text, uintptr_t wParam, intptr_t lParam) {
    PostedMessage message;
    message.message = number;
    message.wParam = wParam;
    message.lParam = lParam;
    message.text = text != nullptr ? text : "";
    OpenProgressGate();
    PlatformPostToMainWindow(std::move(message));
}

// A library line carries its level, so that a front end can tell it from the task's own lines.
void PostLibraryLine(const char* text, int level) {
    PostText(WM_TASK_LOG, text, static_cast<uintptr_t>(level), 1);
}

}  // namespace

void PostTaskText(const char* text, int isStatus) {
    PostText(isStatus != 0 ? WM_TASK_STATUS : WM_TASK_LOG, text, 0, 0);
}

void PostErrorText(int code) {
    char buffer[kErrorTextSize] = {};
    if (UpgGetErrorText(code, buffer) == 1) {
        buffer[kErrorTextSize - 1] = '\0';
        PostTaskText(buffer, 0);
    }
}

void PostTaskMessage(unsigned number, uintptr_t wParam, intptr_t lParam) {
    PostedMessage message;
    message.message = number;
    message.wParam = wParam;
    message.lParam = lParam;
    if (number != WM_TASK_PROGRESS)
        OpenProgressGate();
    PlatformPostToMainWindow(std::move(message));
}

void PostProgress(int percentage) {
    PostTaskMessage(WM_TASK_PROGRESS, static_cast<uintptr_t>(percentage), 0);
}

void OnLibraryLog(int level, const char* format, ...) {
    if (format == nullptr ||
        static_cast<unsigned>(level) < static_cast<unsigned>(GetContext()->warningLevel)) {
        return;
    }
    char line[kLogLineSize];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(needed) < sizeof line) {
        va_end(again);
        PostLibraryLine(line, level);
        return;
    }
    std::vector<char> longLine(static_cast<size_t>(needed) + 1);
    std::vsnprintf(longLine.data(), longLine.size(), format, again);
    va_end(again);
    PostLibraryLine(longLine.data(), level);
}

void OnLibraryProgress(void* /*context*/, int percentage) {
    if (PassesProgressGate(percentage))
        PostProgress(percentage);
}

void OnLibraryWireBytes(int bytes) {
    PostTaskMessage(WM_TASK_WIRE, static_cast<uintptr_t>(bytes < 0 ? 0 : bytes), 0);
}

int IsCancelRequested(void* /*context*/) {
    return g_cancelRequested.load();
}
