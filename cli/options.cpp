#include "cli/options.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <iterator>
#include <span>

#include "cli/exit_status.h"
#include "library/link/upgrade.h"
#include "platform/console.h"
#include "platform/edition.h"

namespace {

// Decimal digits only, 1..max; false for anything else (signs, blanks, overflow).
bool ParseCount(const std::string& text, int max, int* out) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > max) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

bool IsOption(const std::string& word) {
    return word.size() > 1 && word[0] == '-';
}

// Walks the arguments; an option's value is the text after '=' or the next argument. A "--"
// ends the options: every word after it is taken as it stands.
class ArgReader {
  public:
    explicit ArgReader(const std::vector<std::string>& args) : m_args(args) {}

    bool Done() const { return m_next >= m_args.size(); }
    const std::string& Peek() const { return m_args[m_next]; }
    // The last argument of all; there must be one.
    const std::string& Last() const { return m_args.back(); }
    std::string Take() { return m_args[m_next++]; }

    // Whether the next word is an option; steps over a "--" first, after which none is.
    bool NextIsOption() {
        if (!m_optionsEnded && !Done() && Peek() == "--") {
            m_optionsEnded = true;
            ++m_next;
        }
        return !m_optionsEnded && !Done() && IsOption(Peek());
    }

    // Splits "--name=value" into name and value; a word without '=' has no inline value.
    static void Split(const std::string& word, std::string* name, std::string* value,
                      bool* hasValue) {
        size_t eq = word.find('=');
        *hasValue = word.rfind("--", 0) == 0 && eq != std::string::npos;
        *name = *hasValue ? word.substr(0, eq) : word;
        *value = *hasValue ? word.substr(eq + 1) : std::string();
    }

    // The value of option `name`: the inline one, else the next argument unless that is an
    // option itself (a value that begins with '-' is given after '=').
    bool Value(const std::string& name, bool hasInline, const std::string& inlineValue,
               std::string* out, std::string* error) {
        m_lastSeparate.clear();
        if (hasInline) {
            *out = inlineValue;
        } else if (Done() || IsOption(Peek())) {
            *error = "option " + name + " needs a value";
            return false;
        } else {
            *out = Take();
            m_lastSeparate = name;
        }
        if (out->empty()) {
            *error = "option " + name + " needs a value";
            return false;
        }
        return true;
    }

    // The option whose value was the last word taken, when it came as a word of its own.
    const std::string& LastSeparateValueOption() const { return m_lastSeparate; }

  private:
    const std::vector<std::string>& m_args;
    size_t m_next = 0;
    bool m_optionsEnded = false;
    std::string m_lastSeparate;
};

bool SetDevice(const std::string& value, CliOptions* o, std::string* /*error*/) {
    o->device = value;
    return true;
}

bool SetPort(const std::string& value, CliOptions* o, std::string* error) {
    const int port = ParsePortWord(value);
    if (port <= 0) {
        *error = "--port takes a port number from 1 to " + std::to_string(COM_PORT_HIGHEST) +
                 " (5 or COM5), not '" + value + "'";
        return false;
    }
    o->port = port;
    return true;
}

bool SetBaud(const std::string& value, CliOptions* o, std::string* error) {
    if (!ParseCount(value, INT_MAX, &o->baud)) {
        *error = "--baud takes a positive number of bits per second, not '" + value + "'";
        return false;
    }
    return true;
}

bool SetParity(const std::string& value, CliOptions* o, std::string* error) {
    o->parity = ParseParityName(value);
    if (o->parity < 0) {
        *error = "--parity takes none, odd, even, mark or space, not '" + value + "'";
        return false;
    }
    return true;
}

bool SetConfig(const std::string& value, CliOptions* o, std::string* /*error*/) {
    o->config = value;
    return true;
}

bool SetTrace(const std::string& value, CliOptions* o, std::string* /*error*/) {
    o->trace = value;
    return true;
}

bool SetEvents(const std::string& value, CliOptions* o, std::string* /*error*/) {
    o->events = value;
    return true;
}

bool SetCache(const std::string& value, CliOptions* o, std::string* error) {
    if (value.empty()) {
        *error = "--cache needs a directory";
        return false;
    }
    o->cache = value;
    return true;
}

bool SetLogDir(const std::string& value, CliOptions* o, std::string* error) {
    if (value.empty()) {
        *error = "--log-dir needs a directory";
        return false;
    }
    o->logDir = value;
    return true;
}

// A flag's setter: the flag is on.
template <bool CliOptions::*kFlag>
bool SetFlag(const std::string& /*value*/, CliOptions* o, std::string* /*error*/) {
    o->*kFlag = true;
    return true;
}

// One global option: how it is spelt, how the help lists it, and what it sets. The parser and
// the help read this table alone.
struct GlobalOption {
    const char* name;       // "--device"
    const char* shortName;  // "-h", or null
    const char* value;      // the value's name in the help's list ("PATH"); null: a flag
    // The value as the usage line writes it, where that differs from `value`; else null.
    const char* synopsisValue;
    // The option's bracket in the usage line, counted from 1 in the line's order; options of one
    // bracket are alternatives. 0: not in the usage line.
    int synopsisBracket;
    // The help's description; each '\n' begins a continuation line. Null for --config, whose
    // line names the manual where this system keeps it (OptionList).
    const char* help;
    // Takes the value (empty for a flag); false with the error when it is not one it takes.
    bool (*set)(const std::string& value, CliOptions* o, std::string* error);
};

constexpr GlobalOption kGlobalOptions[] = {
    {"--device", nullptr, "PATH", nullptr, 1,
     "the serial device (default: the settings file's port)", SetDevice},
    {"--port", nullptr, "N", nullptr, 1, "the port COMn: n or COMn, 1 to 256", SetPort},
    {"--baud", nullptr, "N", nullptr, 2, "bits per second (default 115200)", SetBaud},
    {"--parity", nullptr, "P", "none|odd|even|mark|space", 3,
     "none, odd, even (default), mark or space", SetParity},
    {"--config", nullptr, "FILE", nullptr, 4, nullptr, SetConfig},
    {"--quiet", nullptr, nullptr, nullptr, 6,
     "print only errors (stderr); the exit status tells the rest", SetFlag<&CliOptions::quiet>},
    {"--json", nullptr, nullptr, nullptr, 7,
     "print one JSON report on stdout at the end (result, STB, chunks,\n"
     "steps); the status lines and the log go to stderr instead",
     SetFlag<&CliOptions::json>},
    {"--trace", nullptr, "FILE", nullptr, 5,
     "write every byte on the line, with time and decoded packets and\n"
     "command lines, into FILE ('-': stderr)",
     SetTrace},
    {"--events", nullptr, "FILE", nullptr, 8,
     "write the run's events (plan, steps, status, log, progress, STB,\n"
     "result) as JSON lines into FILE as they happen ('-': stdout; the\n"
     "status lines and the log go to stderr instead)",
     SetEvents},
    {"--stdin-cancel", nullptr, nullptr, nullptr, 9,
     "cancel as Ctrl-C does when a line 'cancel' or the end of standard\n"
     "input comes (for a program that drives this one)",
     SetFlag<&CliOptions::stdinCancel>},
    {"--cache", nullptr, "DIR", nullptr, 10,
     "keep the compressed form of the data sent in DIR and send it again\n"
     "for the same data, sparing the time to compress them (box after\n"
     "box with one firmware; a station gives its runs one by itself)",
     SetCache},
    {"--log-dir", nullptr, "DIR", nullptr, 11,
     "keep the run's log in DIR ('off': none; default: the settings\n"
     "file's LogDir, else the user's folder of logs; see upgrade-cli(1))",
     SetLogDir},
    {"--version", "-V", nullptr, nullptr, 0, "show the edition and the library version",
     SetFlag<&CliOptions::version>},
    {"--help", "-h", nullptr, nullptr, 0, "show this text", SetFlag<&CliOptions::help>},
};
constexpr size_t kGlobalOptionCount = sizeof kGlobalOptions / sizeof kGlobalOptions[0];

// The global option that `name` (without any "=value") spells, or null.
const GlobalOption* FindGlobalOption(const std::string& name) {
    for (const GlobalOption& option : kGlobalOptions) {
        if (name == option.name || (option.shortName != nullptr && name == option.shortName)) {
            return &option;
        }
    }
    return nullptr;
}

bool SetStationPorts(const std::string& value, CliOptions* o, std::string* /*error*/) {
    o->ports = value;
    return true;
}

bool SetRecord(const std::string& value, CliOptions* o, std::string* /*error*/) {
    o->record = value;
    return true;
}

bool SetRest(const std::string& value, CliOptions* o, std::string* error) {
    int seconds = 0;
    if (value != "0" && !ParseCount(value, kCliRestLimitSeconds, &seconds)) {
        *error = "--rest takes seconds from 0 to " + std::to_string(kCliRestLimitSeconds) +
                 ", not '" + value + "'";
        return false;
    }
    o->restSeconds = seconds;
    return true;
}

bool SetBoxes(const std::string& value, CliOptions* o, std::string* error) {
    if (!ParseCount(value, kCliBoxesLimit, &o->boxes)) {
        *error = "--boxes takes a positive number, not '" + value + "'";
        return false;
    }
    return true;
}

// The editions that a command, one of its options or a line of the help belongs to.
enum : unsigned { kIn201 = 1u, kIn200 = 2u, kInBoth = kIn201 | kIn200 };
constexpr unsigned kThisEdition = kEdition200 ? kIn200 : kIn201;

enum class CommandOptionKind {
    kFlag,    // sets `flag`; takes no value
    kValue,   // gives its value to `set`
    kTarget,  // names what an upgrade or dump writes or reads (`target`), and its file or files
};

// One option of a command, as the parser takes it and the help and the manual name it.
struct CommandOption {
    const char* name;
    unsigned editions;
    CommandOptionKind kind;
    const char* value;  // the value's name ("FILE"); null for a flag
    bool CliOptions::*flag;
    CliTarget target;
    bool (*set)(const std::string& value, CliOptions* o, std::string* error);
};

constexpr CommandOption Flag(const char* name, bool CliOptions::*flag) {
    return {name, kInBoth, CommandOptionKind::kFlag, nullptr, flag, CliTarget::kFirmware, nullptr};
}

constexpr CommandOption Valued(const char* name, const char* value,
                               bool (*set)(const std::string&, CliOptions*, std::string*)) {
    return {name, kInBoth, CommandOptionKind::kValue, value, nullptr, CliTarget::kFirmware, set};
}

constexpr CommandOption Target(const char* name, const char* value, CliTarget target) {
    return {name, kIn200, CommandOptionKind::kTarget, value, nullptr, target, nullptr};
}

// A line of the help's list of commands: the words as the user writes them and what they do.
struct CommandHelp {
    unsigned editions;
    const char* words;  // null: a note under the command's lines
    const char* help;
};

// One command: its word, its editions, the file it takes, its options and its help.
struct CommandTable {
    CliCommand command;
    const char* name;
    unsigned editions;
    const char* argument;  // the file the command takes as a word of its own; null: none
    unsigned argumentEditions;
    std::span<const CommandOption> options;
    std::span<const CommandHelp> help;
};

constexpr CommandHelp kInfoHelp[] = {
    {kInBoth, "info", "connect and show the STB's boot loader and chunks"},
};
constexpr CommandHelp kPortsHelp[] = {
    {kInBoth, "ports", "list the serial devices and their COM numbers"},
};
constexpr CommandHelp kCheckHelp[] = {
    {kIn201, "check FIRMWARE",
     "connect and tell whether the STB already holds the firmware (as upgrade takes it); writes "
     "nothing"},
    {kIn200, "check FIRMWARE",
     "connect and tell whether the STB already holds the firmware (as upgrade --image takes "
     "it); writes nothing"},
};
constexpr CommandOption kUpgradeOptions[] = {
    Target("--image", "FILE", CliTarget::kImage),
    Target("--image-no-boot", "FILE", CliTarget::kImageNoBootLoader),
    Target("--chunk", "ID_OR_NAME=FILE", CliTarget::kChunks),
    Flag("--verify", &CliOptions::verify),
    Flag("--unless-current", &CliOptions::unlessCurrent),
};
constexpr CommandHelp kUpgradeHelp[] = {
    {kIn200, "upgrade --image FILE", "write a whole image (\"All Chunk\")"},
    {kIn200, "upgrade --image-no-boot FILE", "write a whole image without the boot loader"},
    {kIn200, "upgrade --chunk ID_OR_NAME=FILE ...", "write single chunks"},
    {kIn200, "upgrade --verify ...", "also read the flash back before the reboot"},
    {kIn200, "upgrade --unless-current ...", "only reboot the STB when it already holds it"},
    {kIn201, "upgrade FIRMWARE", "check a firmware file and write it"},
    {kIn201, "upgrade --verify FIRMWARE", "the same, and read the flash back before the reboot"},
    {kIn201, "upgrade --unless-current FIRMWARE",
     "write nothing, only reboot, when the STB holds it"},
};
constexpr CommandOption kDumpOptions[] = {
    Target("--chunk", "ID_OR_NAME=FILE", CliTarget::kChunks),
};
constexpr CommandHelp kDumpHelp[] = {
    {kIn200, "dump FILE", "read the whole flash into FILE"},
    {kIn200, "dump --chunk ID_OR_NAME=FILE ...", "read single chunks"},
    {kIn200, nullptr, "A chunk is named by its id in hexadecimal (0x optional) or by its name."},
};
constexpr CommandOption kStationOptions[] = {
    Valued("--ports", "LIST", SetStationPorts), Flag("--verify", &CliOptions::verify),
    Valued("--record", "FILE", SetRecord),      Valued("--rest", "SECONDS", SetRest),
    Valued("--boxes", "N", SetBoxes),
};
constexpr const char* kStationWords =
    "station FIRMWARE --ports LIST [--verify] [--record FILE] [--rest SECONDS] [--boxes N]";
constexpr CommandHelp kStationHelp[] = {
    {kIn201, kStationWords,
     "write FIRMWARE into box after box on each port of LIST (COM numbers, devices, or all: "
     "every USB serial adapter), a record line per box in FILE"},
    {kIn200, kStationWords,
     "write FIRMWARE (an image) into box after box on each port of LIST (COM numbers, devices, "
     "or all: every USB serial adapter), a record line per box in FILE"},
};
constexpr CommandHelp kLineCheckHelp[] = {
    {kInBoth, "line-check",
     "with a loopback plug on the port (pins 2 and 3 joined): check the lead and the adapter, "
     "and how long the adapter holds received bytes"},
};

// Every command in the help's order. The parser, the help and the manual's test read this
// table alone.
constexpr CommandTable kCommandTables[] = {
    {CliCommand::kInfo, "info", kInBoth, nullptr, 0, {}, kInfoHelp},
    {CliCommand::kPorts, "ports", kInBoth, nullptr, 0, {}, kPortsHelp},
    {CliCommand::kCheck, "check", kInBoth, "FIRMWARE", kInBoth, {}, kCheckHelp},
    {CliCommand::kUpgrade, "upgrade", kInBoth, "FIRMWARE", kIn201, kUpgradeOptions, kUpgradeHelp},
    {CliCommand::kDump, "dump", kIn200, "FILE", kIn200, kDumpOptions, kDumpHelp},
    {CliCommand::kStation, "station", kInBoth, "FIRMWARE", kInBoth, kStationOptions, kStationHelp},
    {CliCommand::kLineCheck, "line-check", kInBoth, nullptr, 0, {}, kLineCheckHelp},
};

// The table of `command`, or null for kNone.
const CommandTable* FindCommand(CliCommand command) {
    for (const CommandTable& table : kCommandTables) {
        if (table.command == command) {
            return &table;
        }
    }
    return nullptr;
}

// The command that `word` names in any edition; kNone when it names none.
CliCommand CommandOfWord(const std::string& word) {
    for (const CommandTable& table : kCommandTables) {
        if (word == table.name) {
            return table.command;
        }
    }
    return CliCommand::kNone;
}

bool IsCommandWord(const std::string& word) {
    return CommandOfWord(word) != CliCommand::kNone;
}

// The option of `command` in this edition that `word` names (with or without "=value"), or null.
const CommandOption* FindCommandOption(CliCommand command, const std::string& word) {
    for (const CommandOption& option : FindCommand(command)->options) {
        if ((option.editions & kThisEdition) != 0 &&
            word.compare(0, word.find('='), option.name) == 0) {
            return &option;
        }
    }
    return nullptr;
}

// The command line as it is read: the words, what they set so far and the options with a value
// that were given (each may be given once).
struct CommandLine {
    explicit CommandLine(const std::vector<std::string>& args) : reader(args) {}
    ArgReader reader;
    CliOptions options;
    std::string error;
    bool given[kGlobalOptionCount] = {};
};

// Takes the global option that the reader stands on.
bool ParseGlobalOption(CommandLine& line) {
    std::string name, inlineValue, value;
    bool hasInline = false;
    ArgReader::Split(line.reader.Take(), &name, &inlineValue, &hasInline);
    const GlobalOption* option = FindGlobalOption(name);
    if (option == nullptr) {
        line.error = "unknown option " + name;
        return false;
    }
    name = option->name;
    if (option->value == nullptr) {
        if (hasInline) {
            line.error = "option " + name + " takes no value";
            return false;
        }
        return option->set(value, &line.options, &line.error);
    }
    if (!line.reader.Value(name, hasInline, inlineValue, &value, &line.error)) {
        return false;
    }
    bool& given = line.given[option - kGlobalOptions];
    if (given) {
        line.error = "option " + name + " given twice";
        return false;
    }
    given = true;
    return option->set(value, &line.options, &line.error);
}

// Takes the global options that stand next, after the command word as before it; false with
// the error when one is not usable. Other options are left to the command.
bool TakeGlobalOptions(CommandLine& line) {
    while (line.reader.NextIsOption()) {
        std::string name, inlineValue;
        bool hasInline = false;
        ArgReader::Split(line.reader.Peek(), &name, &inlineValue, &hasInline);
        if (FindGlobalOption(name) == nullptr) {
            return true;
        }
        if (!ParseGlobalOption(line)) {
            return false;
        }
    }
    return true;
}

bool ParseChunkPair(const std::string& text, CliChunkFile* out, std::string* error) {
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) {
        *error = "--chunk takes ID_OR_NAME=FILE, not '" + text + "'";
        return false;
    }
    out->chunk = text.substr(0, eq);
    out->file = text.substr(eq + 1);
    return true;
}

// Takes a command's flag; false with the error when it is given twice or with a value.
bool TakeFlag(const CommandOption& flag, const std::string& word, CliOptions* o,
              std::string* error) {
    if (word != flag.name) {
        *error = std::string(flag.name) + " takes no value";
        return false;
    }
    if (o->*flag.flag) {
        *error = std::string("option ") + flag.name + " given twice";
        return false;
    }
    o->*flag.flag = true;
    return true;
}

// The words after "upgrade" or "dump" in edition 2.0.0.
bool ParseTargets200(CommandLine& line, CliCommand named) {
    ArgReader& reader = line.reader;
    CliOptions* o = &line.options;
    std::string* error = &line.error;
    const bool upgrade = named == CliCommand::kUpgrade;
    const char* command = CliCommandName(named);
    bool haveTarget = false;
    for (;;) {
        if (!TakeGlobalOptions(line)) {
            return false;
        }
        const bool option = reader.NextIsOption();
        if (reader.Done()) {
            break;
        }
        std::string name, inlineValue, value;
        bool hasInline = false;
        if (option) {
            ArgReader::Split(reader.Take(), &name, &inlineValue, &hasInline);
        } else {
            name = reader.Take();
        }
        if (!option) {
            if (upgrade || haveTarget) {
                *error = "unexpected argument '" + name + "' after " + command;
                return false;
            }
            o->target = CliTarget::kImage;
            o->file = name;
            haveTarget = true;
            continue;
        }
        const CommandOption* known = FindCommandOption(named, name);
        if (known == nullptr || known->kind == CommandOptionKind::kValue) {
            *error = "unknown option " + name + " for " + command;
            return false;
        }
        if (known->kind == CommandOptionKind::kFlag) {
            if (!TakeFlag(*known, hasInline ? name + "=" : name, o, error)) {
                return false;
            }
            continue;
        }
        const CliTarget target = known->target;
        if (haveTarget && !(target == CliTarget::kChunks && o->target == target)) {
            *error = "give one of a whole image or chunk files to " + std::string(command);
            return false;
        }
        if (!reader.Value(name, hasInline, inlineValue, &value, error)) {
            return false;
        }
        o->target = target;
        haveTarget = true;
        if (target != CliTarget::kChunks) {
            o->file = value;
            continue;
        }
        // "--chunk A=F B=G ...": every following pair belongs to it.
        for (;;) {
            CliChunkFile pair;
            if (!ParseChunkPair(value, &pair, error)) {
                return false;
            }
            for (const CliChunkFile& earlier : o->chunks) {
                if (earlier.chunk == pair.chunk) {
                    *error = "chunk '" + pair.chunk + "' given twice";
                    return false;
                }
            }
            o->chunks.push_back(pair);
            if (reader.NextIsOption() || reader.Done()) {
                break;
            }
            value = reader.Take();
        }
    }
    if (!haveTarget) {
        *error = upgrade ? "upgrade needs --image FILE, --image-no-boot FILE or --chunk ID=FILE"
                         : "dump needs FILE or --chunk ID=FILE";
        return false;
    }
    return true;
}

bool ParseUpgrade201(CommandLine& line) {
    ArgReader& reader = line.reader;
    CliOptions* o = &line.options;
    std::string* error = &line.error;
    bool haveFile = false;
    for (;;) {
        if (!TakeGlobalOptions(line)) {
            return false;
        }
        const bool option = reader.NextIsOption();
        if (reader.Done()) {
            break;
        }
        std::string word = reader.Take();
        const CommandOption* flag =
            option ? FindCommandOption(CliCommand::kUpgrade, word) : nullptr;
        if (flag != nullptr && flag->kind == CommandOptionKind::kFlag) {
            if (!TakeFlag(*flag, word, o, error)) {
                return false;
            }
            continue;
        }
        if (option) {
            *error = "option " + word.substr(0, word.find('=')) +
                     " is not in edition 2.0.1; use: upgrade FIRMWARE";
            return false;
        }
        if (haveFile) {
            *error = "unexpected argument '" + word + "' after upgrade FIRMWARE";
            return false;
        }
        o->file = word;
        haveFile = true;
    }
    if (!haveFile) {
        *error = "upgrade needs a FIRMWARE file";
        return false;
    }
    o->target = CliTarget::kFirmware;
    return true;
}

// "check FIRMWARE": the firmware file as "upgrade" takes it in edition 2.0.1, as "upgrade --image"
// takes it in edition 2.0.0; nothing else but global options.
bool ParseCheck(CommandLine& line) {
    ArgReader& reader = line.reader;
    CliOptions* o = &line.options;
    bool haveFile = false;
    for (;;) {
        if (!TakeGlobalOptions(line)) {
            return false;
        }
        const bool option = reader.NextIsOption();
        if (reader.Done()) {
            break;
        }
        const std::string word = reader.Take();
        if (option) {
            line.error = "unknown option " + word.substr(0, word.find('=')) + " for check";
            return false;
        }
        if (haveFile) {
            line.error = "unexpected argument '" + word + "' after check FIRMWARE";
            return false;
        }
        o->file = word;
        haveFile = true;
    }
    if (!haveFile) {
        line.error = "check needs a FIRMWARE file";
        return false;
    }
    o->target = kEdition200 ? CliTarget::kImage : CliTarget::kFirmware;
    return true;
}

// "station FIRMWARE --ports LIST [--verify] [--record FILE] [--rest SECONDS] [--boxes N]".
bool ParseStation(CommandLine& line) {
    ArgReader& reader = line.reader;
    CliOptions* o = &line.options;
    bool haveFile = false;
    bool given[std::size(kStationOptions)] = {};
    for (;;) {
        if (!TakeGlobalOptions(line)) {
            return false;
        }
        const bool option = reader.NextIsOption();
        if (reader.Done()) {
            break;
        }
        if (!option) {
            const std::string word = reader.Take();
            if (haveFile) {
                line.error = "unexpected argument '" + word + "' after station FIRMWARE";
                return false;
            }
            o->file = word;
            haveFile = true;
            continue;
        }
        std::string name, inlineValue, value;
        bool hasInline = false;
        ArgReader::Split(reader.Take(), &name, &inlineValue, &hasInline);
        const CommandOption* known = FindCommandOption(CliCommand::kStation, name);
        if (known == nullptr) {
            line.error = "unknown option " + name + " for station";
            return false;
        }
        if (known->kind == CommandOptionKind::kFlag) {
            if (!TakeFlag(*known, hasInline ? name + "=" : name, o, &line.error)) {
                return false;
            }
            continue;
        }
        if (!reader.Value(name, hasInline, inlineValue, &value, &line.error) ||
            !known->set(value, o, &line.error)) {
            return false;
        }
        bool& twice = given[known - kStationOptions];
        if (twice) {
            line.error = "option " + name + " given twice";
            return false;
        }
        twice = true;
    }
    if (!haveFile) {
        line.error = "station needs a FIRMWARE file";
        return false;
    }
    if (o->ports.empty()) {
        line.error = "station needs --ports LIST (COM numbers, devices, or all)";
        return false;
    }
    // Each port's run is told its port by the station; the station shows what they do.
    const char* refused = !o->device.empty()   ? "--device"
                          : o->port != 0       ? "--port"
                          : o->json            ? "--json"
                          : !o->events.empty() ? "--events"
                          : !o->trace.empty()  ? "--trace"
                          : o->stdinCancel     ? "--stdin-cancel"
                                               : nullptr;
    if (refused != nullptr) {
        line.error = std::string(refused) + " is not for station (give the ports with --ports)";
        return false;
    }
    o->target = kEdition200 ? CliTarget::kImage : CliTarget::kFirmware;
    return true;
}

// "info", "ports" or "line-check": nothing but global options may follow.
bool ParseBareCommand(CommandLine& line, const std::string& command) {
    if (!TakeGlobalOptions(line)) {
        return false;
    }
    if (line.reader.NextIsOption()) {
        const std::string word = line.reader.Peek();
        line.error = "unknown option " + word.substr(0, word.find('=')) + " for " + command;
        return false;
    }
    if (!line.reader.Done()) {
        line.error = "unexpected argument '" + line.reader.Peek() + "' after " + command;
        return false;
    }
    return true;
}

bool ParseCommand(CommandLine& line) {
    const std::string command = line.reader.Take();
    const CliCommand named = CommandOfWord(command);
    line.options.command = named;
    if (named == CliCommand::kInfo || named == CliCommand::kPorts ||
        named == CliCommand::kLineCheck) {
        return ParseBareCommand(line, command);
    }
    if (named == CliCommand::kUpgrade) {
        if constexpr (kEdition200) {
            if (!line.reader.NextIsOption() && !line.reader.Done()) {
                line.error =
                    "edition 2.0.0 has no 'upgrade FIRMWARE'; use --image, "
                    "--image-no-boot or --chunk";
                return false;
            }
            return ParseTargets200(line, named);
        } else {
            return ParseUpgrade201(line);
        }
    }
    if (named == CliCommand::kCheck) {
        return ParseCheck(line);
    }
    if (named == CliCommand::kStation) {
        return ParseStation(line);
    }
    if (named == CliCommand::kDump) {
        if constexpr (kEdition200) {
            return ParseTargets200(line, named);
        } else {
            line.error = "edition 2.0.1 has no dump command";
            return false;
        }
    }
    line.error = "unknown command '" + command + "'";
    return false;
}

// The help's usage line: the program's name, then the global options' brackets in their order,
// then the command, wrapped under the first bracket.
std::string UsageLine() {
    constexpr size_t kWidth = 79;
    const std::string head = "Usage: upgrade-cli ";
    std::vector<std::string> words;
    for (int bracket = 1;; ++bracket) {
        std::string word;
        for (const GlobalOption& option : kGlobalOptions) {
            if (option.synopsisBracket == bracket) {
                const char* value =
                    option.synopsisValue != nullptr ? option.synopsisValue : option.value;
                word += std::string(word.empty() ? "[" : " | ") + option.name +
                        (value != nullptr ? std::string(" ") + value : "");
            }
        }
        if (word.empty()) {
            break;
        }
        words.push_back(word + "]");
    }
    words.push_back("COMMAND ...");
    std::string text = head;
    size_t column = head.size();
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0 && column + 1 + words[i].size() > kWidth) {
            text += "\n" + std::string(head.size(), ' ');
            column = head.size();
        } else if (i > 0) {
            text += ' ';
            ++column;
        }
        text += words[i];
        column += words[i].size();
    }
    return text + "\n";
}

// The help's lines end before this column, so that an 80-column console (the Windows console
// of Windows 7 and 8, many terminals) never wraps them.
constexpr size_t kHelpWidth = 79;

// `text` (lines of the help) within kHelpWidth columns. A line of an entry, a name or command
// and after two spaces its description, takes the lines below it that start at the
// description's column as the rest of its description, and the whole is wrapped at spaces under
// that column; any other line is wrapped under its own indentation.
std::string FitHelp(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t indent = std::min(line.find_first_not_of(' '), line.size());
        const size_t gap = line.find("  ", indent);
        size_t column = indent;
        if (gap != std::string::npos && line.find_first_not_of(' ', gap) != std::string::npos) {
            column = line.find_first_not_of(' ', gap);
        }
        std::string words = line.substr(column);
        const std::string head = line.substr(0, column);
        // The description's next lines, when the line has a description.
        while (column > indent && i + 1 < lines.size() &&
               lines[i + 1].find_first_not_of(' ') == column) {
            words += " " + lines[++i].substr(column);
        }
        std::string current = head;
        size_t from = 0;
        while (from < words.size()) {
            size_t space = std::min(words.find(' ', from), words.size());
            const std::string word = words.substr(from, space - from);
            const bool first = current.size() == column;
            if (!first && current.size() + 1 + word.size() > kHelpWidth) {
                out += current + "\n";
                current = std::string(column, ' ');
            }
            current += (current.size() == column ? "" : " ") + word;
            from = space + 1;
        }
        out += current + "\n";
    }
    return out;
}

// The help's list of commands: each line's words, wrapped under the command's own when they
// pass the line, then its description at kCommandColumn, on a line of its own when the words
// reach that column.
std::string CommandList() {
    constexpr size_t kCommandColumn = 32;
    constexpr size_t kWordsIndent = 10;
    std::string text;
    for (const CommandTable& command : kCommandTables) {
        for (const CommandHelp& entry : command.help) {
            if ((entry.editions & kThisEdition) == 0) {
                continue;
            }
            if (entry.words == nullptr) {
                text += std::string("  ") + entry.help + "\n";
                continue;
            }
            std::string current = "  ";
            const std::string words = entry.words;
            for (size_t from = 0; from < words.size();) {
                const size_t space = std::min(words.find(' ', from), words.size());
                const std::string word = words.substr(from, space - from);
                if (current.size() > 2 && current.size() + 1 + word.size() > kHelpWidth) {
                    text += current + "\n";
                    current = std::string(kWordsIndent, ' ');
                } else if (current.size() > 2) {
                    current += ' ';
                }
                current += word;
                from = space + 1;
            }
            if (current.size() + 2 <= kCommandColumn) {
                current.resize(kCommandColumn, ' ');
            } else {
                current += "\n" + std::string(kCommandColumn, ' ');
            }
            text += current + entry.help + "\n";
        }
    }
    return text;
}

// The help's paragraph of exit statuses, from their table.
std::string ExitStatusText() {
    std::string text = "Exit status:";
    for (const CliExitMeaning& exit : kCliExitMeanings) {
        text += std::string(exit.status == kExitSuccess ? " " : ", ") +
                std::to_string(exit.status) + " " + exit.meaning;
        if (exit.status == kExitCancelled) {
            text += std::string(" (") + ConsoleCancelWords() + ")";
        }
    }
    return text + "; line-check: " + std::to_string(kExitSuccess) + " the line serves, " +
           std::to_string(kExitTaskFailed) + " it is faulty.";
}

// The help's list of the global options: names and value in one column, the description
// beside them.
std::string OptionList() {
    constexpr size_t kNameColumn = 16;
    const std::string indent(2 + kNameColumn, ' ');
    std::string text;
    for (const GlobalOption& option : kGlobalOptions) {
        std::string names = option.shortName != nullptr
                                ? std::string(option.shortName) + ", " + option.name
                                : std::string(option.name);
        if (option.value != nullptr) {
            names += std::string(" ") + option.value;
        }
        names.resize(std::max(names.size() + 1, kNameColumn), ' ');
        // The settings file's line names the manual where this system keeps it.
        std::string help = option.help != nullptr ? std::string(option.help)
                                                  : std::string(
                                                        "the settings file (default: "
                                                        "Upgrade.ini, see ") +
                                                        ConsoleManualName() + ")";
        for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1)) {
            help.insert(at + 1, indent);
        }
        text += "  " + names + help + "\n";
    }
    return text;
}

// The whole command line: global options, the command and its words, with global options among
// them too.
bool ParseWords(CommandLine& line) {
    const CliOptions& o = line.options;
    while (line.reader.NextIsOption()) {
        if (!ParseGlobalOption(line)) {
            return false;
        }
    }
    // "--device info" took the command as the device: the option had no value.
    const std::string& lastValueOption = line.reader.LastSeparateValueOption();
    if (line.reader.Done() && !lastValueOption.empty() && IsCommandWord(line.reader.Last())) {
        line.error = "option " + lastValueOption + " needs a value";
        return false;
    }
    if (!o.help && !o.version) {
        if (line.reader.Done()) {
            line.error = "no command given";
            return false;
        }
        if (!ParseCommand(line)) {
            return false;
        }
    }
    if (!o.device.empty() && o.port != 0) {
        line.error = "give either --device or --port, not both";
        return false;
    }
    if (o.json && o.events == "-") {
        line.error = "--json and --events - both write to standard output; give --events a file";
        return false;
    }
    if ((o.help || o.version) && (o.command != CliCommand::kNone || !line.reader.Done())) {
        line.error = "--help and --version take no command";
        return false;
    }
    return true;
}

}  // namespace

const char* CliCommandName(CliCommand command) {
    const CommandTable* table = FindCommand(command);
    return table != nullptr ? table->name : nullptr;
}

std::vector<CliCommand> CliCommands() {
    std::vector<CliCommand> commands;
    for (const CommandTable& table : kCommandTables) {
        if ((table.editions & kThisEdition) != 0) {
            commands.push_back(table.command);
        }
    }
    return commands;
}

std::string CliCommandArgument(CliCommand command) {
    const CommandTable* table = FindCommand(command);
    return table != nullptr && (table->argumentEditions & kThisEdition) != 0 ? table->argument : "";
}

std::vector<CliOptionWords> CliCommandOptions(CliCommand command) {
    std::vector<CliOptionWords> options;
    if (const CommandTable* table = FindCommand(command)) {
        for (const CommandOption& option : table->options) {
            options.push_back({option.name, option.value != nullptr ? option.value : "",
                               (option.editions & kThisEdition) != 0});
        }
    }
    return options;
}

std::vector<CliOptionWords> CliGlobalOptions() {
    std::vector<CliOptionWords> options;
    for (const GlobalOption& option : kGlobalOptions) {
        options.push_back({option.name, option.value != nullptr ? option.value : "", true});
    }
    return options;
}

CliParseResult ParseCommandLine(const std::vector<std::string>& args) {
    // "/?" and "-?", as Windows users ask a program for its help, are --help wherever an option
    // may stand.
    std::vector<std::string> words = args;
    for (std::string& word : words) {
        if (word == "--") {
            break;
        }
        if (word == "/?" || word == "-?") {
            word = "--help";
        }
    }
    CommandLine line(words);
    CliParseResult result;
    result.ok = ParseWords(line);
    result.options = line.options;
    result.error = line.error;
    return result;
}

std::string UsageText() {
    std::string text = UsageLine() + "\nCommands:\n" + CommandList();
    text += "\nOptions:\n" + OptionList() +
            "  --              end of the options: the words after it are taken as they stand\n"
            "\n" +
            ExitStatusText();
    return FitHelp(text);
}

std::string VersionText() {
    return std::string("upgrade-cli ") + kEditionText + " (upgrade library " +
           UpgGetLibraryVersion() + ")\n";
}
