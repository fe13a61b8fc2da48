// Children on POSIX: posix_spawn with the pipes in place of standard input and output, standard
// error on /dev/null, a process group of the child's own (a Ctrl-C at the terminal reaches only
// this program) and the signals as a newly started program has them: none blocked, none ignored
// (this program blocks the cancel signals for its watch thread and ignores SIGPIPE, and both
// would be inherited).
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include "platform/clock.h"

extern char** environ;

namespace {

// How long a write to the child's input waits for room in a full pipe before it gives up.
constexpr unsigned kInputRoomMs = 1000;

}  // namespace

struct ChildProcess::Process {
    pid_t pid = 0;
    int input = -1;   // our end of the child's standard input
    int output = -1;  // our end of the child's standard output
    std::mutex lock;  // guards pid, status and input between the threads; never held while
                      // a call waits on the child
    bool reaped = false;
    int status = 0;

    // Reaps the child when it has ended; with `block`, waits for that.
    bool Reap(bool block) {
        if (reaped) {
            return true;
        }
        int raw = 0;
        pid_t got;
        do {
            got = waitpid(pid, &raw, block ? 0 : WNOHANG);
        } while (got < 0 && errno == EINTR);
        if (got != pid) {
            return false;
        }
        reaped = true;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : 255;
        return true;
    }
};

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
    if (!m_process) {
        return;
    }
    CloseInput();
    Kill();
    {
        std::lock_guard<std::mutex> guard(m_process->lock);
        m_process->Reap(true);
    }
    if (m_process->output >= 0) {
        close(m_process->output);
    }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         std::string* error) {
    if (m_process) {
        *error = "already started";
        return false;
    }
    // A child that has ended, or a parent writing to it after it ended, must not end this
    // program: a write to its input then fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    // Our end only: the child reads its input as any program does, blocking.
    if (fcntl(in[1], F_SETFL, O_NONBLOCK) != 0) {
        *error = std::strerror(errno);
        close(in[0]);
        close(in[1]);
        return false;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        close(in[0]);
        close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) {
        sigaddset(&defaults, s);
    }
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int result = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(in[0]);
    close(out[1]);
    if (result != 0) {
        *error = std::strerror(result);
        close(in[1]);
        close(out[0]);
        return false;
    }
    m_process = std::make_unique<Process>();
    m_process->pid = pid;
    m_process->input = in[1];
    m_process->output = out[0];
    return true;
}

int ChildProcess::ReadOutput(char* buffer, int max) {
    if (!m_process || max <= 0) {
        return 0;
    }
    for (;;) {
        const ssize_t n = read(m_process->output, buffer, static_cast<size_t>(max));
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno != EINTR) {
            return 0;
        }
    }
}

bool ChildProcess::WriteInput(std::string_view text) {
    if (!m_process) {
        return false;
    }
    // Our end of the pipe does not block, so that the lock is never held while the child makes
    // us wait: a child that stops reading then holds up neither Kill nor CloseInput. A full pipe
    // is waited on without the lock, for a limited time.
    PlatformDeadline room(kInputRoomMs);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n;
        int error;
        {
            std::lock_guard<std::mutex> guard(m_process->lock);
            if (m_process->input < 0) {
                return false;
            }
            n = write(m_process->input, text.data() + done, text.size() - done);
            error = errno;
        }
        if (n > 0) {
            done += static_cast<size_t>(n);
            room = PlatformDeadline(kInputRoomMs);
        } else if (n < 0 && error == EINTR) {
            continue;
        } else if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK) && !room.Passed()) {
            PlatformSleep(1);
        } else {
            return false;
        }
    }
    return true;
}

void ChildProcess::CloseInput() {
    if (!m_process) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_process->lock);
    if (m_process->input >= 0) {
        close(m_process->input);
        m_process->input = -1;
    }
}

bool ChildProcess::Wait(unsigned limitMs, int* status) {
    if (!m_process) {
        return false;
    }
    const PlatformDeadline deadline(limitMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_process->lock);
            if (m_process->Reap(false)) {
                *status = m_process->status;
                return true;
            }
        }
        if (deadline.Passed()) {
            return false;
        }
        PlatformSleep(deadline.Left(10));
    }
}

void ChildProcess::Kill() {
    if (!m_process) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_process->lock);
    if (!m_process->reaped) {
        kill(m_process->pid, SIGKILL);
    }
}

long ChildProcess::Id() const {
    return m_process ? static_cast<long>(m_process->pid) : 0;
}
