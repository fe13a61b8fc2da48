#include "cli/console.h"

#include <csignal>

#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

bool ConsoleIsTerminal(int stream) {
    return isatty(stream == 1 ? 1 : 2) == 1;
}

int ConsoleColumns(int stream) {
    winsize size{};
    if (ioctl(stream == 1 ? 1 : 2, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

bool ConsoleSignalWatch::Start(std::function<void(int)> onSignal) {
    if (m_thread.joinable()) {
        return true;
    }
    sigset_t set = WatchedSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        return false;
    }
    std::signal(SIGPIPE, SIG_IGN);
    m_onSignal = std::move(onSignal);
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

// The watcher sleeps until a signal comes; Stop wakes it with one of the watched signals sent
// to the watcher thread alone, which it then takes as the order to end.
void ConsoleSignalWatch::Stop() {
    if (m_thread.joinable()) {
        m_stop = true;
        pthread_kill(m_thread.native_handle(), SIGTERM);
        m_thread.join();
    }
}

void ConsoleSignalWatch::Run() {
    const sigset_t set = WatchedSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0 || m_stop)
            return;
        m_onSignal(signal);
    }
}
