// The command line of upgrade-cli: what the user asked for, read from argv without touching the
// serial port, the settings file or the STB. Scripts rely on this interface, so it stays fixed:
//
//   upgrade-cli [GLOBAL OPTION ...] COMMAND [WORD | OPTION ...]
//
// The global options and each command's words and options (with the editions that have them)
// are declared once, in the tables of options.cpp, which the parser, the help and the manual's
// test read. The global options may also stand among the command's words ("upgrade fw.bin
// --json" is "--json upgrade fw.bin"). "--version" (-V) and "--help" (-h) stand alone; "--" ends
// the options.
#pragma once

#include <string>
#include <vector>

#include "tasks/port_words.h"  // ParseParityName, ParityName

enum class CliCommand {
    kNone,     // --help or --version: nothing to do on the line
    kInfo,     // connect and print what the STB reports
    kPorts,    // list the serial devices that exist; touches no port
    kUpgrade,  // write firmware
    kDump,     // read flash back (edition 2.0.0)
    kCheck,    // compare the STB's chunks with a firmware file; writes nothing
    kStation,  // write one firmware into box after box on several ports
    // with a loopback plug on the port: check the lead and the adapter; touches no STB
    kLineCheck,
};

// What an upgrade or dump writes or reads, as the select page's rows name it.
enum class CliTarget {
    kFirmware,           // edition 2.0.1: one firmware file spread over the chunks
    kImage,              // edition 2.0.0: "All Chunk" (also the whole-flash dump)
    kImageNoBootLoader,  // edition 2.0.0: "All Chunk(No BootLoader)"
    kChunks,             // edition 2.0.0: one file per named chunk
};

// One "ID_OR_NAME=FILE" pair, as the user wrote it.
struct CliChunkFile {
    std::string chunk;  // a chunk id in hexadecimal (0x optional) or a chunk's name
    std::string file;
};

struct CliOptions {
    bool help = false;
    bool version = false;
    std::string device;  // --device: the path that the port stands for in this run
    int port = 0;        // --port: 0 when not given
    int baud = 0;        // --baud: 0 when not given
    int parity = -1;     // --parity as a parity code; -1 when not given
    std::string config;  // --config: the settings file to read; empty: beside the program
    bool quiet = false;  // --quiet: nothing on stdout and no progress line; errors still shown
    bool json = false;   // --json: one JSON report on stdout at the end; the rest to stderr
    std::string trace;   // --trace: the wire trace's file, "-" for stderr; empty: no trace
    std::string events;  // --events: the event stream's file, "-" for stdout; empty: none
    CliCommand command = CliCommand::kNone;
    // check: kFirmware (edition 2.0.1) or kImage (edition 2.0.0, the file "upgrade --image" takes)
    CliTarget target = CliTarget::kFirmware;
    std::string file;                  // kFirmware, kImage, kImageNoBootLoader, whole dump
    std::vector<CliChunkFile> chunks;  // kChunks
    bool verify = false;               // upgrade --verify: read back what was written
    bool unlessCurrent = false;        // upgrade --unless-current: nothing when the STB holds it
    // --stdin-cancel: a line "cancel" or the end of standard input cancels as Ctrl-C does
    bool stdinCancel = false;
    // --cache: the directory of kept compressed forms; empty: none (a station: one of its own)
    std::string cache;
    // --log-dir: the folder of run logs ("off": none); empty: the settings' (tasks/run_log.h)
    std::string logDir;
    // station: --ports LIST, --record FILE, --rest SECONDS (-1: the settings' or 15),
    // --boxes N (0: until stopped); --verify as for upgrade
    std::string ports;
    std::string record;
    int restSeconds = -1;
    int boxes = 0;
};

// The longest rest of a station's port between boxes, in seconds (--rest, the settings'
// "RebootRestSeconds").
inline constexpr int kCliRestLimitSeconds = 3600;
// The most boxes a station may be told to handle (--boxes).
inline constexpr int kCliBoxesLimit = 1000000;

struct CliParseResult {
    bool ok = false;
    CliOptions options;
    std::string error;  // why the command line is not usable (ok false)
};

// Reads the arguments after the program name. A command that this edition does not have is an
// error, as is a missing, repeated or unknown option and a value out of range; a flag (--quiet,
// --json) may be repeated. Options take
// their value as the next argument or after '='; an option followed by another option, by
// nothing, or by the command alone has no value, and the error names it.
CliParseResult ParseCommandLine(const std::vector<std::string>& args);

// The word that names `command` on the command line ("info", "ports", "upgrade", "dump",
// "check", "station", "line-check"); null for kNone.
const char* CliCommandName(CliCommand command);

// An option as the help and the manual name it: "--chunk" with "ID_OR_NAME=FILE".
struct CliOptionWords {
    std::string name;
    std::string value;        // empty for a flag
    bool thisEdition = true;  // false: an option of the other edition
};

// The commands of this edition, in the help's order.
std::vector<CliCommand> CliCommands();
// The file that `command` takes as a word of its own in this edition ("FIRMWARE"); empty: none.
std::string CliCommandArgument(CliCommand command);
// The options of `command` in either edition, in the help's order.
std::vector<CliOptionWords> CliCommandOptions(CliCommand command);
// The global options, in the help's order.
std::vector<CliOptionWords> CliGlobalOptions();

// The usage text for this edition, ending in a line break.
std::string UsageText();
// "upgrade-cli <edition> (upgrade library <version>)", ending in a line break.
std::string VersionText();
