// The exit statuses of upgrade-cli, which scripts and the station rely on, with what each means
// as the help tells it: one table for the program, the station and the help.
#pragma once

// The statuses; a run ends with one of them.
enum CliExit : int {
    kExitSuccess = 0,
    kExitTaskFailed = 1,  // the task's status text was printed
    kExitUsage = 2,
    kExitRefused = 3,       // the select rules refused the file; their message was printed
    kExitCancelled = 4,     // the user cancelled (SIGINT, SIGTERM, SIGHUP; Ctrl-C, Ctrl-Break, ...)
    kExitVerifyFailed = 5,  // the flash read back after the burn differs from what was written
    kExitDiffers = 6,       // check: the STB does not hold the firmware (or cannot be compared)
};

struct CliExitMeaning {
    CliExit status;
    const char* meaning;  // the help's words; the cancel's are followed by the system's events
};

// Every status in order, with its meaning.
inline constexpr CliExitMeaning kCliExitMeanings[] = {
    {kExitSuccess, "success"},
    {kExitTaskFailed, "the task failed"},
    {kExitUsage, "usage error"},
    {kExitRefused, "the file was refused"},
    {kExitCancelled, "cancelled"},
    {kExitVerifyFailed, "the flash read back (--verify) differs from what was written"},
    {kExitDiffers, "check: the STB does not hold the firmware"},
};
