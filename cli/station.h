// upgrade-cli station: the same firmware into box after box on several serial ports at once. Each
// port has an upgrade-cli of its own (so that one box's fault cannot touch another's), run as
// "upgrade FIRMWARE --unless-current" with its event stream on a pipe and told to stop through
// its standard input; the station reads the streams, shows every port, keeps the record and
// starts the next run on a port once its box is done and the port has rested for the box's
// restart.
#pragma once

#include <string>
#include <vector>

struct CliOptions;

// One port of the station: how the user named it and how its run is told to open it.
struct StationTarget {
    std::string name;                   // "COM3", or the device as given
    std::string device;                 // the device it opens, where known
    std::string adapter;                // the adapter in words, where known
    std::string serial;                 // the USB adapter's serial number, where known
    std::vector<std::string> openArgs;  // "--port", "3" or "--device", "/dev/ttyUSB0"
};

struct StationSettings {
    std::string program;  // the upgrade-cli to run for each port
    std::string firmware;
    std::vector<StationTarget> targets;
    // options every run gets: --baud, --parity, --config, --cache
    std::vector<std::string> globals;
    bool verify = false;
    std::string record;          // the CSV file; empty: none
    char recordSeparator = ',';  // or ';', for spreadsheets whose lists are separated so
    unsigned restMs = 15000;     // after a box is done, for its restart
    int boxes = 0;               // end after this many boxes in all; 0: until stopped
};

// "upgrade-cli station": reads the settings and the ports, checks the firmware file as every
// port's run will, then runs the station; the exit status as RunStation's, 2 for a command
// line or setting it cannot use, 3 for a firmware file the checks refuse.
int RunStationCommand(const CliOptions& options);

// Runs the station until the user stops it (or `boxes` are done); the exit status: 0 when no
// box failed, 1 when one did (or the record could not be written), 4 when the stop cancelled a
// box at work and none failed otherwise.
int RunStation(const StationSettings& settings);

// The ports of "--ports LIST": COM numbers ("3", "COM3"), devices, or "all" (every USB serial
// adapter present). False with *error when the list names nothing usable.
bool ResolveStationPorts(const std::string& list, std::vector<StationTarget>* targets,
                         std::string* error);
