// Children on Windows: CreateProcessW with inheritable pipe ends as standard input and output,
// standard error on NUL, and no console (DETACHED_PROCESS, in a process group of its own), so
// that neither Ctrl-C, Ctrl-Break nor the closing of this program's console window reaches it.
// The command line is quoted as the C runtime splits it again.
#include "platform/child_process.h"

#include <windows.h>

#include <mutex>

#include "platform/clock.h"
#include "platform/win32/wide.h"

namespace {

// How long a write to the child's input waits for room in a full pipe before it gives up.
constexpr unsigned kInputRoomMs = 1000;

// Inheritable handles exist only while one child is being created, so that no other child
// started at the same time inherits them.
std::mutex g_startLock;

// `arg` as one argument of a command line that CommandLineToArgvW and the C runtime read back
// unchanged: quoted when it holds a space, a tab or a quote, or is empty; backslashes doubled
// where they stand before a quote.
std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

void CloseIfOpen(HANDLE* h) {
    if (*h != nullptr && *h != INVALID_HANDLE_VALUE) {
        CloseHandle(*h);
    }
    *h = nullptr;
}

}  // namespace

struct ChildProcess::Process {
    HANDLE process = nullptr;
    DWORD id = 0;
    HANDLE input = nullptr;   // our end of the child's standard input
    HANDLE output = nullptr;  // our end of the child's standard output
    std::mutex lock;          // guards input between the threads; never held while a call
                              // waits on the child
};

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
    if (!m_process) {
        return;
    }
    CloseInput();
    Kill();
    WaitForSingleObject(m_process->process, INFINITE);
    CloseIfOpen(&m_process->output);
    CloseIfOpen(&m_process->process);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         std::string* error) {
    if (m_process) {
        *error = "already started";
        return false;
    }
    std::wstring commandLine = Quoted(Widen(program));
    for (const std::string& a : args) {
        commandLine += L' ' + Quoted(Widen(a));
    }
    std::lock_guard<std::mutex> guard(g_startLock);
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    HANDLE null = INVALID_HANDLE_VALUE;
    auto fail = [&](DWORD code) {
        CloseIfOpen(&inRead);
        CloseIfOpen(&inWrite);
        CloseIfOpen(&outRead);
        CloseIfOpen(&outWrite);
        CloseIfOpen(&null);
        *error = SystemErrorText(code);
        return false;
    };
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0) ||
        !CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        return fail(GetLastError());
    }
    // Our ends stay ours, and ours of the input never waits for the child.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    DWORD noWait = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    if (!SetNamedPipeHandleState(inWrite, &noWait, nullptr, nullptr)) {
        return fail(GetLastError());
    }
    null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) {
        return fail(GetLastError());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = null;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                        &info)) {
        return fail(GetLastError());
    }
    CloseHandle(info.hThread);
    CloseIfOpen(&inRead);
    CloseIfOpen(&outWrite);
    CloseIfOpen(&null);
    m_process = std::make_unique<Process>();
    m_process->process = info.hProcess;
    m_process->id = info.dwProcessId;
    m_process->input = inWrite;
    m_process->output = outRead;
    return true;
}

int ChildProcess::ReadOutput(char* buffer, int max) {
    if (!m_process || max <= 0) {
        return 0;
    }
    DWORD got = 0;
    if (!ReadFile(m_process->output, buffer, static_cast<DWORD>(max), &got, nullptr)) {
        return 0;  // ERROR_BROKEN_PIPE: the child closed its output or ended
    }
    return static_cast<int>(got);
}

bool ChildProcess::WriteInput(std::string_view text) {
    if (!m_process) {
        return false;
    }
    // Our end of the pipe does not wait (PIPE_NOWAIT): a full pipe takes nothing and the write
    // returns at once, so that the lock is never held while the child makes us wait and a
    // child that stops reading holds up no CloseInput. A full pipe is waited on without the
    // lock, for a limited time.
    PlatformDeadline room(kInputRoomMs);
    size_t done = 0;
    while (done < text.size()) {
        DWORD wrote = 0;
        BOOL ok;
        {
            std::lock_guard<std::mutex> guard(m_process->lock);
            if (m_process->input == nullptr) {
                return false;
            }
            ok = WriteFile(m_process->input, text.data() + done,
                           static_cast<DWORD>(text.size() - done), &wrote, nullptr);
        }
        if (!ok) {
            return false;  // ERROR_NO_DATA, ERROR_BROKEN_PIPE: the child's end is closed
        }
        if (wrote > 0) {
            done += wrote;
            room = PlatformDeadline(kInputRoomMs);
        } else if (room.Passed()) {
            return false;
        } else {
            PlatformSleep(1);
        }
    }
    return true;
}

void ChildProcess::CloseInput() {
    if (!m_process) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_process->lock);
    CloseIfOpen(&m_process->input);
}

bool ChildProcess::Wait(unsigned limitMs, int* status) {
    if (!m_process || WaitForSingleObject(m_process->process, limitMs) != WAIT_OBJECT_0) {
        return false;
    }
    DWORD code = 255;
    GetExitCodeProcess(m_process->process, &code);
    *status = code <= 255 ? static_cast<int>(code) : 255;
    return true;
}

void ChildProcess::Kill() {
    if (m_process && WaitForSingleObject(m_process->process, 0) != WAIT_OBJECT_0) {
        TerminateProcess(m_process->process, 137);  // as a POSIX kill reads: 128 + 9
    }
}

long ChildProcess::Id() const {
    return m_process ? static_cast<long>(m_process->id) : 0;
}
