/*
 * Gives Wine COM ports that stand for pseudo-terminals. NameComPorts writes each port into the
 * prefix's registry once, as a link path from ComPortLink, then stops the server so it maps them
 * on its next start. PointComPort later retargets one link alone, with no registry change or
 * restart. Every external command goes through RunQuietly.
 */
#include "tests/cli/wine_ports.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

extern char** environ;

int RunQuietly(const std::vector<std::string>& words) {
    // A copy, because argv needs writable char pointers into strings that outlive the spawn.
    std::vector<std::string> all = words;
    std::vector<char*> argv;
    for (std::string& word : all) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Returns -1 if the spawn fails, the wait fails, or the child is killed by a signal.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string WinePath(const std::string& path) {
    // For example "/tmp/a" becomes "Z:\tmp\a".
    std::string name = "Z:" + path;
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

std::string ComPortLink(const std::string& linkDir, const std::string& port) {
    std::string name = port;
    // Example: "COM12" becomes "com12". The cast to unsigned char keeps tolower away from negative
    // values.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return linkDir + "/" + name;
}

std::string NameComPorts(const std::string& wineRun, const std::string& wineServer,
                         const std::string& linkDir, const std::vector<std::string>& ports) {
    std::error_code code;
    // A directory that already exists is not an error.
    std::filesystem::create_directories(linkDir, code);
    if (code) {
        return linkDir + ": " + code.message();
    }
    for (const std::string& port : ports) {
        // "/f" overwrites an existing value. The loop stops at the first failing port, and the
        // ports before it stay written.
        if (RunQuietly({wineRun, "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", port, "/t",
                        "REG_SZ", "/d", ComPortLink(linkDir, port), "/f"}) != 0) {
            return "cannot name " + port + " in Wine's registry";
        }
    }
    // The server maps the ports as it starts; cmake/wine-run starts it again, apart from any
    // terminal of ours.
    RunQuietly({wineServer, "-k"});
    // Exit statuses are ignored, so a server that was not running is not a failure.
    RunQuietly({wineServer, "-w"});
    return {};
}

std::string PointComPort(const std::string& linkDir, const std::string& port,
                         const std::string& device) {
    const std::string link = ComPortLink(linkDir, port);
    std::error_code code;
    // An error from remove is dropped, since a missing link is fine. create_symlink then resets
    // code on success.
    std::filesystem::remove(link, code);
    std::filesystem::create_symlink(device, link, code);
    return code ? link + ": " + code.message() : std::string();
}
