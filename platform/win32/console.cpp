// The console on Windows. A console window is given the text as UTF-16 (WriteConsoleW), which
// shows every character whatever the console's code pages; a pipe or a file gets the UTF-8 bytes
// through the C runtime, with the streams in binary mode so that "\n" stays "\n" as on Linux.
// The progress line uses the erase-line sequence where the console takes virtual-terminal
// sequences (Windows 10 on) and spaces over the old line where it refuses them (Windows 7 and 8).
// Ctrl-C, Ctrl-Break and the window being closed reach a console control handler.
#include "platform/console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <mutex>

#include "platform/files.h"
#include "platform/win32/wide.h"

namespace {

// Whether standard error's and standard output's consoles take virtual-terminal sequences; set by
// ConsoleScope.
bool g_virtualTerminal = false;
bool g_virtualTerminalOut = false;

HANDLE Handle(ConsoleStream stream) {
    return GetStdHandle(stream == ConsoleStream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

size_t Columns(std::string_view text) {
    size_t columns = 0;
    for (const char c : text) {
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return columns;
}

}  // namespace

ConsoleScope::ConsoleScope() {
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Texts go to a console as UTF-16 already; the code page serves what other code writes.
    const UINT codePage = GetConsoleOutputCP();
    if (codePage != 0 && codePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        m_outputCodePage = codePage;
    }
    const HANDLE err = Handle(ConsoleStream::kErr);
    DWORD mode = 0;
    if (IsConsole(err) && GetConsoleMode(err, &mode)) {
        g_virtualTerminal = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                            SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    const HANDLE out = Handle(ConsoleStream::kOut);
    if (IsConsole(out) && GetConsoleMode(out, &mode)) {
        g_virtualTerminalOut = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                               SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

// The console outlives the program (the command prompt that started it goes on with its code
// page); the terminal mode is left on, as the prompt turns it on itself where it uses it.
ConsoleScope::~ConsoleScope() {
    if (m_outputCodePage != 0) {
        SetConsoleOutputCP(m_outputCodePage);
    }
}

bool ConsoleIsTerminal(ConsoleStream stream) {
    return IsConsole(Handle(stream));
}

int ConsoleColumns(ConsoleStream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(Handle(stream), &info)) {
        return 0;
    }
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void ConsoleWrite(ConsoleStream stream, std::string_view text) {
    std::FILE* file = stream == ConsoleStream::kOut ? stdout : stderr;
    const HANDLE handle = Handle(stream);
    if (!IsConsole(handle)) {
        // Redirected into a file, the output is a text file as Windows programs write them, with
        // CR LF; a pipe (a program reading the events or the report) gets the bytes as they are.
        const std::string lines =
            GetFileType(handle) == FILE_TYPE_DISK ? PlatformTextFileLines(text) : std::string(text);
        std::fwrite(lines.data(), 1, lines.size(), file);
        std::fflush(file);
        return;
    }
    std::fflush(file);
    const std::wstring wide = Widen(std::string(text));
    const wchar_t* at = wide.data();
    size_t left = wide.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
        if (!WriteConsoleW(handle, at, chunk, &written, nullptr) || written == 0) {
            return;
        }
        at += written;
        left -= written;
    }
}

std::string ConsoleProgressRedraw(std::string_view line, std::string_view shown) {
    if (g_virtualTerminal) {
        return "\r\x1b[K" + std::string(line);
    }
    const size_t columns = Columns(shown);
    if (columns == 0) {
        return "\r" + std::string(line);
    }
    return "\r" + std::string(columns, ' ') + "\r" + std::string(line);
}

std::string ConsoleBlockRedraw(const std::vector<std::string>& lines, size_t shown) {
    if (!g_virtualTerminalOut) {
        return std::string();
    }
    std::string text = "\r";
    if (shown > 0) {
        text += "\x1b[" + std::to_string(shown) + "A";
    }
    for (const std::string& line : lines) {
        text += line + "\x1b[K\n";
    }
    return text + "\x1b[J";  // a block that shrank leaves nothing below it
}

bool ConsoleReadInputLine(std::string* line) {
    line->clear();
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        char c = 0;
        DWORD got = 0;
        if (input == nullptr || input == INVALID_HANDLE_VALUE ||
            !ReadFile(input, &c, 1, &got, nullptr) || got == 0) {
            return !line->empty();
        }
        if (c == '\n') {
            if (!line->empty() && line->back() == '\r') {
                line->pop_back();
            }
            return true;
        }
        *line += c;
    }
}

const char* ConsoleCancelWords() {
    return "Ctrl-C";
}

const char* ConsoleManualName() {
    return "upgrade-cli.txt";
}

// The system calls the handler on a thread it starts for each event. The handler stays
// registered until the process ends and shares a lock with Stop, so that no call reaches the
// owner once Stop has returned; afterwards Ctrl-C and Ctrl-Break are ignored, as the signals stay
// blocked on POSIX.
struct ConsoleCancelWatch::State {
    bool started = false;
};

namespace {

struct Watch {
    std::mutex lock;
    std::function<void(const char*)> onCancel;
    bool active = false;
    bool registered = false;
};

Watch& TheWatch() {
    static Watch watch;
    return watch;
}

const char* EventName(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
            return "Ctrl-C";
        case CTRL_BREAK_EVENT:
            return "Ctrl-Break";
        case CTRL_CLOSE_EVENT:
            return "console window closed";
        case CTRL_LOGOFF_EVENT:
            return "logoff";
        default:
            return "shutdown";
    }
}

BOOL WINAPI OnControl(DWORD type) {
    Watch& watch = TheWatch();
    const bool interrupt = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
    {
        std::lock_guard<std::mutex> guard(watch.lock);
        if (!watch.active) {
            return interrupt ? TRUE : FALSE;
        }
        watch.onCancel(EventName(type));
    }
    if (interrupt) {
        return TRUE;
    }
    // The system ends the process as soon as the handler returns from these, or when its own
    // time is up: waiting gives the run that time to cancel and to end with its status.
    Sleep(INFINITE);
    return TRUE;
}

}  // namespace

ConsoleCancelWatch::ConsoleCancelWatch() : m_state(std::make_unique<State>()) {}

ConsoleCancelWatch::~ConsoleCancelWatch() {
    Stop();
}

bool ConsoleCancelWatch::Start(std::function<void(const char* name)> onCancel) {
    Watch& watch = TheWatch();
    std::lock_guard<std::mutex> guard(watch.lock);
    if (m_state->started) {
        return true;
    }
    if (!watch.registered) {
        // A program started with Ctrl-C ignored (a new process group) takes it again.
        SetConsoleCtrlHandler(nullptr, FALSE);
        if (!SetConsoleCtrlHandler(OnControl, TRUE)) {
            return false;
        }
        watch.registered = true;
    }
    watch.onCancel = std::move(onCancel);
    watch.active = true;
    m_state->started = true;
    return true;
}

void ConsoleCancelWatch::Stop() {
    if (!m_state->started) {
        return;
    }
    Watch& watch = TheWatch();
    std::lock_guard<std::mutex> guard(watch.lock);
    watch.active = false;
    watch.onCancel = nullptr;
    m_state->started = false;
}
