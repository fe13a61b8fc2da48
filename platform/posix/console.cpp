// The console on POSIX: the terminal's facts from isatty and TIOCGWINSZ, the progress line
// redrawn with a carriage return and the erase-line sequence, and SIGINT, SIGTERM and SIGHUP
// taken by a thread that waits for them with sigwait.
#include "platform/console.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>

#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int Descriptor(ConsoleStream stream) {
    return stream == ConsoleStream::kOut ? STDOUT_FILENO : STDERR_FILENO;
}

sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

const char* SignalName(int number) {
    return number == SIGINT ? "SIGINT" : number == SIGTERM ? "SIGTERM" : "SIGHUP";
}

}  // namespace

// A terminal takes UTF-8 and the C library translates no line ends: nothing to set up.
ConsoleScope::ConsoleScope() = default;
ConsoleScope::~ConsoleScope() = default;

bool ConsoleIsTerminal(ConsoleStream stream) {
    return isatty(Descriptor(stream)) == 1;
}

int ConsoleColumns(ConsoleStream stream) {
    winsize size{};
    if (ioctl(Descriptor(stream), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

void ConsoleWrite(ConsoleStream stream, std::string_view text) {
    std::FILE* file = stream == ConsoleStream::kOut ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

std::string ConsoleProgressRedraw(std::string_view line, std::string_view /*shown*/) {
    return "\r\x1b[K" + std::string(line);
}

std::string ConsoleBlockRedraw(const std::vector<std::string>& lines, size_t shown) {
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
    for (;;) {
        char c = 0;
        const ssize_t n = read(0, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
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
    return "SIGINT or SIGTERM";
}

const char* ConsoleManualName() {
    return "upgrade-cli(1)";
}

// The signals are blocked in the thread that starts the watch and so in every thread it starts
// afterwards; the watcher sleeps in sigwait until one comes. Stop wakes it with one of the
// watched signals sent to the watcher thread alone, which it then takes as the order to end.
struct ConsoleCancelWatch::State {
    std::function<void(const char*)> onCancel;
    std::atomic<bool> stop{false};
    std::thread thread;

    void Run() {
        const sigset_t set = WatchedSignals();
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0 || stop)
                return;
            onCancel(SignalName(signal));
        }
    }
};

ConsoleCancelWatch::ConsoleCancelWatch() : m_state(std::make_unique<State>()) {}

ConsoleCancelWatch::~ConsoleCancelWatch() {
    Stop();
}

bool ConsoleCancelWatch::Start(std::function<void(const char* name)> onCancel) {
    State& state = *m_state;
    if (state.thread.joinable()) {
        return true;
    }
    sigset_t set = WatchedSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        return false;
    }
    // A closed output pipe ends no burn.
    std::signal(SIGPIPE, SIG_IGN);
    state.onCancel = std::move(onCancel);
    state.stop = false;
    state.thread = std::thread([&state] { state.Run(); });
    return true;
}

void ConsoleCancelWatch::Stop() {
    State& state = *m_state;
    if (state.thread.joinable()) {
        state.stop = true;
        pthread_kill(state.thread.native_handle(), SIGTERM);
        state.thread.join();
    }
}
