#include "tasks/wire_trace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "library/link/upgrade.h"
#include "platform/files.h"

namespace {

// The trace's file, written by the worker through WriteLine; opened and closed by the
// interface thread while no task runs.
std::FILE* g_traceFile = nullptr;
bool g_traceFileOwned = false;  // false for standard error, which is not closed

void WriteLine(const char* line) {
    std::fputs(line, g_traceFile);
    std::fputc('\n', g_traceFile);
}

}  // namespace

bool StartWireTraceFile(const std::string& path, std::string* error) {
    StopWireTraceFile();
    if (path == "-") {
        g_traceFile = stderr;
        g_traceFileOwned = false;
    } else {
        g_traceFile = PlatformOpenFile(path, "w");
        if (g_traceFile == nullptr) {
            *error = "cannot write the trace file " + path + ": " + std::strerror(errno);
            return false;
        }
        g_traceFileOwned = true;
        // Line by line, so that the trace is complete up to a crash or a pulled plug.
        std::setvbuf(g_traceFile, nullptr, _IOLBF, 1 << 16);
    }
    UpgSetTraceCallback(WriteLine);
    return true;
}

void StopWireTraceFile() {
    if (g_traceFile == nullptr) {
        return;
    }
    UpgSetTraceCallback(nullptr);
    if (g_traceFileOwned) {
        std::fclose(g_traceFile);
    } else {
        std::fflush(g_traceFile);
    }
    g_traceFile = nullptr;
}
