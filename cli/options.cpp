#include "cli/options.h"

#include <climits>
#include <cstddef>

#include "library/link/upgrade.h"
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

constexpr CliCommand kCommands[] = {CliCommand::kInfo, CliCommand::kPorts, CliCommand::kUpgrade,
                                    CliCommand::kDump};

// The command that `word` names; kNone when it names none.
CliCommand CommandOfWord(const std::string& word) {
    for (CliCommand command : kCommands) {
        if (word == CliCommandName(command))
            return command;
    }
    return CliCommand::kNone;
}

bool IsCommandWord(const std::string& word) {
    return CommandOfWord(word) != CliCommand::kNone;
}

// Walks the arguments; an option's value is the text after '=' or the next argument. A "--"
// ends the options: every word after it is taken as it stands.
class ArgReader {
  public:
    explicit ArgReader(const std::vector<std::string>& args) : m_args(args) {}

    bool Done() const { return m_next >= m_args.size(); }
    const std::string& Peek() const { return m_args[m_next]; }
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

bool ParseGlobalOption(ArgReader& reader, CliOptions* o, std::string* error) {
    std::string name, inlineValue, value;
    bool hasInline = false;
    ArgReader::Split(reader.Take(), &name, &inlineValue, &hasInline);
    if (name == "-h") {
        name = "--help";
    } else if (name == "-V") {
        name = "--version";
    }
    if (name == "--help" || name == "--version" || name == "--quiet" || name == "--json") {
        if (hasInline) {
            *error = "option " + name + " takes no value";
            return false;
        }
        (name == "--help"      ? o->help
         : name == "--version" ? o->version
         : name == "--quiet"   ? o->quiet
                               : o->json) = true;
        return true;
    }
    const bool known = name == "--device" || name == "--port" || name == "--baud" ||
                       name == "--parity" || name == "--config" || name == "--trace";
    if (!known) {
        *error = "unknown option " + name;
        return false;
    }
    if (!reader.Value(name, hasInline, inlineValue, &value, error)) {
        return false;
    }
    auto once = [&](bool given) {
        if (given) {
            *error = "option " + name + " given twice";
        }
        return !given;
    };
    if (name == "--device") {
        if (!once(!o->device.empty()))
            return false;
        o->device = value;
    } else if (name == "--port") {
        if (!once(o->port != 0))
            return false;
        if (!ParseCount(value, COM_PORT_COUNT, &o->port)) {
            *error = "--port takes a port number from 1 to 32, not '" + value + "'";
            return false;
        }
    } else if (name == "--baud") {
        if (!once(o->baud != 0))
            return false;
        if (!ParseCount(value, INT_MAX, &o->baud)) {
            *error = "--baud takes a positive number of bits per second, not '" + value + "'";
            return false;
        }
    } else if (name == "--parity") {
        if (!once(o->parity >= 0))
            return false;
        o->parity = ParseParityName(value);
        if (o->parity < 0) {
            *error = "--parity takes none, odd, even, mark or space, not '" + value + "'";
            return false;
        }
    } else if (name == "--trace") {
        if (!once(!o->trace.empty()))
            return false;
        o->trace = value;
    } else {
        if (!once(!o->config.empty()))
            return false;
        o->config = value;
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

// "--verify" among the words of an upgrade; false with the error when it is given twice or with
// a value.
bool TakeVerify(const std::string& word, CliOptions* o, std::string* error) {
    if (word != "--verify") {
        *error = "--verify takes no value";
        return false;
    }
    if (o->verify) {
        *error = "option --verify given twice";
        return false;
    }
    o->verify = true;
    return true;
}

bool IsVerify(const std::string& word) {
    return word.compare(0, word.find('='), "--verify") == 0;
}

// The words after "upgrade" or "dump" in edition 2.0.0.
bool ParseTargets200(ArgReader& reader, bool upgrade, CliOptions* o, std::string* error) {
    const char* command = upgrade ? "upgrade" : "dump";
    bool haveTarget = false;
    for (;;) {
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
        if (upgrade && IsVerify(name)) {
            if (!TakeVerify(hasInline ? name + "=" : name, o, error)) {
                return false;
            }
            continue;
        }
        const bool image = upgrade && (name == "--image" || name == "--image-no-boot");
        if (!image && name != "--chunk") {
            *error = "unknown option " + name + " for " + command;
            return false;
        }
        const CliTarget target = name == "--chunk"   ? CliTarget::kChunks
                                 : name == "--image" ? CliTarget::kImage
                                                     : CliTarget::kImageNoBootLoader;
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

bool ParseUpgrade201(ArgReader& reader, CliOptions* o, std::string* error) {
    bool haveFile = false;
    for (;;) {
        const bool option = reader.NextIsOption();
        if (reader.Done()) {
            break;
        }
        std::string word = reader.Take();
        if (option && IsVerify(word)) {
            if (!TakeVerify(word, o, error)) {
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

bool ParseCommand(ArgReader& reader, CliOptions* o, std::string* error) {
    const std::string command = reader.Take();
    const CliCommand named = CommandOfWord(command);
    if (named == CliCommand::kInfo || named == CliCommand::kPorts) {
        o->command = named;
        reader.NextIsOption();
        if (!reader.Done()) {
            *error = "unexpected argument '" + reader.Peek() + "' after " + command;
            return false;
        }
        return true;
    }
    if (named == CliCommand::kUpgrade) {
        o->command = CliCommand::kUpgrade;
        if constexpr (kEdition200) {
            if (!reader.NextIsOption() && !reader.Done()) {
                *error =
                    "edition 2.0.0 has no 'upgrade FIRMWARE'; use --image, "
                    "--image-no-boot or --chunk";
                return false;
            }
            return ParseTargets200(reader, true, o, error);
        } else {
            return ParseUpgrade201(reader, o, error);
        }
    }
    if (named == CliCommand::kDump) {
        o->command = CliCommand::kDump;
        if constexpr (kEdition200) {
            return ParseTargets200(reader, false, o, error);
        } else {
            *error = "edition 2.0.1 has no dump command";
            return false;
        }
    }
    *error = "unknown command '" + command + "'";
    return false;
}

}  // namespace

const char* CliCommandName(CliCommand command) {
    switch (command) {
        case CliCommand::kInfo:
            return "info";
        case CliCommand::kPorts:
            return "ports";
        case CliCommand::kUpgrade:
            return "upgrade";
        case CliCommand::kDump:
            return "dump";
        case CliCommand::kNone:
            break;
    }
    return nullptr;
}

CliParseResult ParseCommandLine(const std::vector<std::string>& args) {
    CliParseResult result;
    CliOptions& o = result.options;
    ArgReader reader(args);
    while (reader.NextIsOption()) {
        if (!ParseGlobalOption(reader, &o, &result.error)) {
            return result;
        }
    }
    // "--device info" took the command as the device: the option had no value.
    const std::string& lastValueOption = reader.LastSeparateValueOption();
    if (reader.Done() && !lastValueOption.empty() && args.size() > 0 &&
        IsCommandWord(args.back())) {
        result.error = "option " + lastValueOption + " needs a value";
        return result;
    }
    if (!o.device.empty() && o.port != 0) {
        result.error = "give either --device or --port, not both";
        return result;
    }
    if (o.help || o.version) {
        if (!reader.Done()) {
            result.error = "--help and --version take no command";
            return result;
        }
        result.ok = true;
        return result;
    }
    if (reader.Done()) {
        result.error = "no command given";
        return result;
    }
    result.ok = ParseCommand(reader, &o, &result.error);
    return result;
}

std::string UsageText() {
    std::string text =
        "Usage: upgrade-cli [--device PATH | --port N] [--baud N]\n"
        "                   [--parity none|odd|even|mark|space] [--config FILE]\n"
        "                   [--trace FILE] [--quiet] [--json] COMMAND ...\n"
        "\n"
        "Commands:\n"
        "  info                          connect and show the STB's boot loader and chunks\n"
        "  ports                         list the serial devices and their COM numbers\n";
    if constexpr (kEdition200) {
        text +=
            "  upgrade --image FILE          write a whole image (\"All Chunk\")\n"
            "  upgrade --image-no-boot FILE  write a whole image without the boot loader\n"
            "  upgrade --chunk ID_OR_NAME=FILE ...\n"
            "                                write single chunks\n"
            "  upgrade --verify ...          also read the flash back before the reboot\n"
            "  dump FILE                     read the whole flash into FILE\n"
            "  dump --chunk ID_OR_NAME=FILE ...\n"
            "                                read single chunks\n"
            "  A chunk is named by its id in hexadecimal (0x optional) or by its name.\n";
    } else {
        text += "  upgrade FIRMWARE              check a firmware file and write it\n";
        text +=
            "  upgrade --verify FIRMWARE     the same, and read the flash back before the reboot\n";
    }
    text +=
        "\n"
        "Options:\n"
        "  --device PATH   the serial device (default: the settings file's port)\n"
        "  --port N        the port number COMn, 1 to 32\n"
        "  --baud N        bits per second (default 115200)\n"
        "  --parity P      none, odd, even (default), mark or space\n"
        "  --config FILE   the settings file (default: Upgrade.ini, see upgrade-cli(1))\n"
        "  --quiet         print only errors (stderr); the exit status tells the rest\n"
        "  --json          print one JSON report on stdout at the end (result, STB, chunks,\n"
        "                  steps); the status lines and the log go to stderr instead\n"
        "  --trace FILE    write every byte on the line, with time and decoded packets and\n"
        "                  command lines, into FILE ('-': stderr)\n"
        "  -V, --version   show the edition and the library version\n"
        "  -h, --help      show this text\n"
        "  --              end of the options: the words after it are taken as they stand\n"
        "\n"
        "Exit status: 0 success, 1 the task failed, 2 usage error, 3 the file was refused,\n"
        "4 cancelled (SIGINT or SIGTERM), 5 the flash read back (--verify) differs from what\n"
        "was written.\n";
    return text;
}

std::string VersionText() {
    return std::string("upgrade-cli ") + kEditionText + " (upgrade library " +
           UpgGetLibraryVersion() + ")\n";
}
