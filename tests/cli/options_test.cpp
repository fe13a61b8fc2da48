// The command line of upgrade-cli: what is accepted in each edition, and what is a usage error.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "library/link/upgrade.h"
#include "platform/console.h"
#include "platform/edition.h"

namespace {

CliParseResult Parse(const std::vector<std::string>& args) {
    return ParseCommandLine(args);
}

TEST(CliOptions, GlobalOptionsInBothSpellings) {
    // Mixes the "--opt value" and "--opt=value" spellings. A lone "-" is taken as the value of
    // --trace, not as an option.
    CliParseResult r = Parse({"--device", "/dev/ttyUSB3", "--baud=57600", "--parity", "odd",
                              "--config=my.ini", "--trace", "-", "info"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.device, "/dev/ttyUSB3");
    // With --device given, the port stays 0.
    EXPECT_EQ(r.options.port, 0);
    EXPECT_EQ(r.options.baud, 57600);
    EXPECT_EQ(r.options.parity, COM_PARITY_ODD);
    EXPECT_EQ(r.options.config, "my.ini");
    EXPECT_EQ(r.options.trace, "-");
    EXPECT_EQ(r.options.command, CliCommand::kInfo);

    r = Parse({"--port", "32", "info"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.port, 32);
    EXPECT_EQ(r.options.baud, 0);     // not given: the settings file's value stays
    EXPECT_EQ(r.options.parity, -1);  // likewise
}

// A port as a Windows user writes it: the number alone or COMn in any case, up to COM256.
TEST(CliOptions, PortsAsWindowsNumbersThem) {
    const struct {
        const char* word;
        int port;  // 0: refused
    } cases[] = {{"5", 5},      {"COM5", 5},  {"com5", 5},     {"Com40", 40},
                 {"40", 40},    {"256", 256}, {"COM256", 256}, {"257", 0},
                 {"COM257", 0}, {"0", 0},     {"COM0", 0},     {"05", 0},
                 {"COM", 0},    {"COM5x", 0}, {"COMX", 0},     {"/dev/ttyUSB0", 0},
                 {"1000", 0}};
    // Traced: "05" is refused though 5 is valid, so a leading zero is not allowed. "257", "COM0"
    // and "1000" fall outside 1 to 256. "COMX" has no digits and "COM5x" has text after them. A
    // device path is no port word.
    for (const auto& c : cases) {
        const CliParseResult r = Parse({"--port", c.word, "info"});
        EXPECT_EQ(r.ok, c.port != 0) << c.word << ": " << r.error;
        if (c.port != 0) {
            EXPECT_EQ(r.options.port, c.port) << c.word;
        } else if (*c.word == '\0') {
            // An empty value is refused as every option's is, before it is read as a port.
            EXPECT_EQ(r.error, "option --port needs a value");
        } else {
            // For every refused word the error quotes the word as it was given.
            EXPECT_EQ(r.error, std::string("--port takes a port number from 1 to 256 (5 or COM5), "
                                           "not '") +
                                   c.word + "'");
        }
    }
    EXPECT_EQ(ParsePortWord("/dev/ttyUSB0"), -1);  // no port word: a device
    EXPECT_EQ(ParsePortWord("COM300"), 0);         // a port word out of range
}

TEST(CliOptions, ParityNamesAndCodes) {
    const struct {
        const char* name;
        int code;
    } cases[] = {{"none", COM_PARITY_NONE},
                 {"odd", COM_PARITY_ODD},
                 {"even", COM_PARITY_EVEN},
                 {"mark", COM_PARITY_MARK},
                 {"space", COM_PARITY_SPACE}};
    // Each name maps to its COM_PARITY_ code and back, so ParityName undoes ParseParityName on
    // these five.
    for (const auto& c : cases) {
        EXPECT_EQ(ParseParityName(c.name), c.code) << c.name;
        EXPECT_STREQ(ParityName(c.code), c.name);
    }
    // Names are matched without regard to case; a numeric code or a longer word gives -1.
    EXPECT_EQ(ParseParityName("EVEN"), COM_PARITY_EVEN);
    EXPECT_EQ(ParseParityName("Mark"), COM_PARITY_MARK);
    EXPECT_EQ(ParseParityName("2"), -1);
    EXPECT_EQ(ParseParityName("evens"), -1);
}

// The help fits the 80 columns of a Windows console (and of many terminals) without a wrap.
TEST(CliOptions, HelpFitsEightyColumns) {
    const std::string help = UsageText();
    size_t lines = 0;
    // Walks the help one line at a time; lines counts them.
    for (size_t at = 0; at < help.size(); ++lines) {
        const size_t end = help.find('\n', at);
        // Every line, the last included, must end in '\n'; without it the walk would have no line
        // end to measure from.
        ASSERT_NE(end, std::string::npos) << "the help ends without a line end";
        // At most 79 characters before each newline, so no line fills all 80 columns.
        EXPECT_LE(end - at, 79u) << help.substr(at, end - at);
        at = end + 1;
    }
    // More than 30 lines, so a help text cut short cannot pass the width check trivially.
    EXPECT_GT(lines, 30u);
    // Wrapped descriptions stay under their column.
    EXPECT_NE(help.find("\n  --json          print one JSON report on stdout at the end"),
              std::string::npos)
        << help;
}

TEST(CliOptions, HelpAndVersionStandAlone) {
    EXPECT_TRUE(Parse({"--help"}).options.help);
    EXPECT_TRUE(Parse({"-h"}).options.help);
    EXPECT_TRUE(Parse({"--version"}).options.version);
    EXPECT_TRUE(Parse({"-V"}).options.version);
    // Help and version refuse any command word, and --version takes no value.
    EXPECT_FALSE(Parse({"--help", "info"}).ok);
    EXPECT_FALSE(Parse({"-V", "info"}).ok);
    EXPECT_FALSE(Parse({"--version=1"}).ok);
    // Windows' way of asking for the help, wherever an option may stand; after "--" the words
    // are taken as they stand.
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"/?"}, {"-?"}, {"--port", "3", "/?"}}) {
        const CliParseResult result = Parse(words);
        EXPECT_TRUE(result.ok && result.options.help) << words.back() << ": " << result.error;
    }
    // "/?" followed by a command is refused, as --help with a command is.
    EXPECT_FALSE(Parse({"/?", "info"}).ok);
    // After "--", "/?" is an ordinary word and does not set help.
    EXPECT_FALSE(Parse({"--", "/?"}).options.help);
    // The help names the manual where this system keeps it.
    EXPECT_NE(UsageText().find(std::string("see ") + ConsoleManualName() + ")"), std::string::npos);
    // The version text must name both the edition and the library's version string.
    const std::string version = VersionText();
    EXPECT_NE(version.find(kEditionText), std::string::npos) << version;
    EXPECT_NE(version.find(UpgGetLibraryVersion()), std::string::npos) << version;
}

// Each line must fail with a message. The lines cover: no words at all, an unknown command or
// option, an option without a value or with an empty one, --device with --port, a port or baud out
// of range or not a number, an option given twice, a bad parity, a stray word after info, and
// upgrade with nothing to write.
TEST(CliOptions, UsageErrorsOfEveryEdition) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"--bogus", "info"},
        {"--device"},
        {"--device", "", "info"},
        {"--device", "/dev/a", "--port", "2", "info"},
        {"--port", "0", "info"},
        {"--port", "257", "info"},
        {"--port", "-1", "info"},
        {"--port", "1x", "info"},
        {"--baud", "0", "info"},
        {"--baud", "99999999999", "info"},
        {"--baud", "1", "--baud", "2", "info"},
        {"--parity", "sometimes", "info"},
        {"info", "extra"},
        {"info", "--bogus"},
        {"upgrade"},
    };
    for (const auto& args : cases) {
        const CliParseResult r = Parse(args);
        // The brackets make an empty argument visible in the failure message.
        std::string joined;
        for (const std::string& a : args) {
            joined += "[" + a + "]";
        }
        EXPECT_FALSE(r.ok) << joined;
        EXPECT_FALSE(r.error.empty()) << joined;
    }
}

// This edition's way to write the whole firmware file.
std::vector<std::string> UpgradeWords() {
    return kEdition201 ? std::vector<std::string>{"upgrade", "fw.bin"}
                       : std::vector<std::string>{"upgrade", "--image", "fw.bin"};
}

// a is taken by value, so the join builds a new list and leaves the caller's list as it was.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every member that the command line sets.
void ExpectSameOptions(const CliOptions& a, const CliOptions& b, const std::string& what) {
    EXPECT_EQ(a.device, b.device) << what;
    EXPECT_EQ(a.port, b.port) << what;
    EXPECT_EQ(a.baud, b.baud) << what;
    EXPECT_EQ(a.parity, b.parity) << what;
    EXPECT_EQ(a.config, b.config) << what;
    EXPECT_EQ(a.quiet, b.quiet) << what;
    EXPECT_EQ(a.json, b.json) << what;
    EXPECT_EQ(a.trace, b.trace) << what;
    EXPECT_EQ(a.help, b.help) << what;
    EXPECT_EQ(a.version, b.version) << what;
    EXPECT_EQ(a.command, b.command) << what;
    EXPECT_EQ(a.target, b.target) << what;
    EXPECT_EQ(a.file, b.file) << what;
    EXPECT_EQ(a.verify, b.verify) << what;
    EXPECT_EQ(a.unlessCurrent, b.unlessCurrent) << what;
    EXPECT_EQ(a.events, b.events) << what;
    // Chunk pairs are compared by count only.
    EXPECT_EQ(a.chunks.size(), b.chunks.size()) << what;
}

// The global options mean the same before the command word, after it and among its words.
TEST(CliOptions, GlobalOptionsAlsoFollowTheCommandWord) {
    const std::vector<std::vector<std::string>> options = {
        {"--json"},
        {"--quiet", "--json"},
        {"--device", "/dev/ttyUSB3", "--baud=57600"},
        {"--port=4", "--parity", "odd", "--config", "my.ini", "--trace", "-"},
        {"--events", "-", "--quiet"},
        {"--events=run.jsonl", "--json"},
    };
    const std::vector<std::string> upgrade = UpgradeWords();
    for (const auto& given : options) {
        std::string what;
        for (const std::string& word : given) {
            what += word + " ";
        }
        // The reference parse, with the options ahead of the command.
        const CliParseResult before = Parse(Join(given, upgrade));
        ASSERT_TRUE(before.ok) << what << before.error;
        // The same options placed after all the words, between the command word and its file, and
        // after an added --verify.
        const std::vector<std::vector<std::string>> others = {
            Join(upgrade, given),
            Join(Join({upgrade[0]}, given), {upgrade.begin() + 1, upgrade.end()}),
            Join(Join(upgrade, {"--verify"}), given),
        };
        for (const auto& args : others) {
            const CliParseResult after = Parse(args);
            ASSERT_TRUE(after.ok) << what << after.error;
            // The copy takes verify from the parse under test, since only the third list adds
            // --verify; every other member must match the reference.
            CliOptions expected = before.options;
            expected.verify = after.options.verify;
            ExpectSameOptions(after.options, expected, what);
        }
        // info and ports take no file, so for them only the positions before and after the command
        // word are compared.
        for (const char* command : {"info", "ports"}) {
            const CliParseResult head = Parse(Join(given, {command}));
            const CliParseResult tail = Parse(Join({command}, given));
            ASSERT_TRUE(head.ok && tail.ok) << what << head.error << tail.error;
            ExpectSameOptions(tail.options, head.options, what + command);
        }
    }
}

// A refused command line is refused wherever its options stand.
TEST(CliOptions, GlobalOptionsAfterTheCommandAreCheckedAsBefore) {
    const std::vector<std::string> upgrade = UpgradeWords();
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {Join(upgrade, {"--json=1"}), "option --json takes no value"},
        {Join(upgrade, {"--baud"}), "option --baud needs a value"},
        {Join(upgrade, {"--baud", "--quiet"}), "option --baud needs a value"},
        {Join({"--port", "1"}, Join(upgrade, {"--port", "2"})), "option --port given twice"},
        {{"info", "--parity", "sometimes"},
         "--parity takes none, odd, even, mark or space, not 'sometimes'"},
        {Join(upgrade, {"--device", "/dev/a", "--port", "2"}),
         "give either --device or --port, not both"},
        {{"info", "--help"}, "--help and --version take no command"},
        {{"ports", "-V"}, "--help and --version take no command"},
        {{"info", "--bogus=1"}, "unknown option --bogus for info"},
    };
    // Each error must be exactly the one given. "--baud --quiet" is refused as --baud needing a
    // value, because a word beginning with '-' is not taken as a value.
    for (const auto& c : cases) {
        const CliParseResult r = Parse(c.args);
        EXPECT_FALSE(r.ok) << c.error;
        EXPECT_EQ(r.error, c.error);
    }
    // A command's own options stay its own, and "--" still ends every option.
    if constexpr (kEdition201) {
        // In 2.0.1, --image after the file is refused, with a hint at the form this edition takes.
        EXPECT_EQ(Parse({"upgrade", "fw.bin", "--image", "a"}).error,
                  "option --image is not in edition 2.0.1; use: upgrade FIRMWARE");
        // After "--", "--json" is the firmware file, and the json flag stays off.
        const CliParseResult r = Parse({"upgrade", "--", "--json"});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.file, "--json");
        EXPECT_FALSE(r.options.json);
    } else {
        // In 2.0.0, --image belongs to upgrade, so dump refuses it as unknown.
        EXPECT_EQ(Parse({"dump", "flash.bin", "--image", "a"}).error,
                  "unknown option --image for dump");
        // 2.0.0 needs a target option after upgrade, so 2.0.1's bare-file form is refused.
        EXPECT_FALSE(Parse({"--json", "upgrade", "fw.bin"}).ok);  // 2.0.1's form
    }
}

// The help lists the options that the parser takes, each with the value it names, and the
// parser takes every one of them before and after the command word.
TEST(CliOptions, HelpAndParserKnowTheSameOptions) {
    const std::string usage = UsageText();
    // The option lines are read from the help's "Options:" list.
    const size_t list = usage.find("\nOptions:\n");
    ASSERT_NE(list, std::string::npos) << usage;
    const std::map<std::string, std::string> samples = {
        {"PATH", "/dev/ttyUSB0"}, {"N", "3"}, {"P", "odd"}, {"FILE", "x.ini"}, {"DIR", "forms"}};
    std::set<std::string> listed;
    // Skips "\nOptions:\n", which is 10 characters long, to reach the first option line.
    size_t at = list + 10;
    // Each option line begins "  -"; the list ends at the first line that does not.
    while (at < usage.size() && usage.compare(at, 3, "  -") == 0) {
        const size_t end = usage.find('\n', at);
        std::istringstream words(usage.substr(at, end - at));
        std::string name, value;
        words >> name;
        if (name.back() == ',') {
            words >> name;  // "-V, --version": the long name
        }
        // The next word is the value placeholder when it is one of the samples' keys. Otherwise it
        // is the description's first word, and the option takes no value.
        words >> value;
        at = end + 1;
        // A continuation line of a wrapped description begins with three spaces.
        while (usage.compare(at, 3, "   ") == 0) {
            at = usage.find('\n', at) + 1;  // a continuation line
        }
        // The "--" entry ends the options and is no option to try.
        if (name == "--") {
            continue;
        }
        listed.insert(name);
        const bool takesValue = samples.count(value) != 0;
        std::vector<std::string> option = {name};
        const bool standsAlone = name == "--help" || name == "--version";
        if (takesValue) {
            option.push_back(samples.at(value));
        }
        // The usage line names every option but the two that stand alone.
        const std::string synopsis = "[" + name + (takesValue ? " " : "]");
        const bool inSynopsis = usage.substr(0, list).find(synopsis) != std::string::npos ||
                                usage.substr(0, list).find("| " + name + " ") != std::string::npos;
        // --help and --version are the only listed options left out of the usage line.
        EXPECT_EQ(inSynopsis, !standsAlone) << name;
        // Tries the option alone, before info and after info. --help and --version parse only when
        // alone; every other option parses only with a command.
        for (const auto& args : {option, Join(option, {"info"}), Join({"info"}, option)}) {
            const CliParseResult r = Parse(args);
            const bool alone = args.size() == option.size();
            EXPECT_EQ(r.ok, standsAlone == alone) << name << " " << args.size() << r.error;
        }
        if (!standsAlone) {
            // With "=1" and info, each option that takes a value parses, except --parity, since
            // "1" is no parity name; options without values refuse "=1".
            EXPECT_EQ(Parse(Join({name + "=1"}, {"info"})).ok, takesValue && name != "--parity")
                << name;
        }
    }
    // These options must be in the list.
    for (const char* name : {"--device", "--port", "--parity", "--json", "--trace", "--help"}) {
        EXPECT_EQ(listed.count(name), 1u) << name << "\n" << usage;
    }
    // Before the command word, an unknown option's error names no command; after it, as with
    // "--bogus=1" above, the error adds "for info".
    EXPECT_EQ(Parse({"--verbose", "info"}).error, "unknown option --verbose");
}

TEST(CliOptions, AnOptionWithoutItsValueIsNamed) {
    const struct {
        std::vector<std::string> args;
        const char* option;
    } cases[] = {
        {{"--device"}, "--device"},
        {{"--device", "info"}, "--device"},  // not a device called "info"
        {{"--port", "3", "--config", "upgrade"}, "--config"},
        {{"--device", "--baud", "9600", "info"}, "--device"},
        {{"--baud", "--parity", "odd", "info"}, "--baud"},
        {{"--parity", "-h"}, "--parity"},
        {{"--config=", "info"}, "--config"},
    };
    // In each case the next word is a command name, another option, "-h", or the empty text after
    // '='. None of these is taken as a value, so the error names the option as needing one.
    for (const auto& c : cases) {
        const CliParseResult r = Parse(c.args);
        EXPECT_FALSE(r.ok) << c.option;
        EXPECT_EQ(r.error, std::string("option ") + c.option + " needs a value");
    }
    // A value that begins with '-' is given after '='.
    const CliParseResult r = Parse({"--device=-odd", "info"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.device, "-odd");
}

TEST(CliOptions, DoubleDashEndsTheOptions) {
    // "--" between the options and the command word ends the options and leaves the command as it
    // is.
    CliParseResult r = Parse({"--port", "2", "--", "info"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.command, CliCommand::kInfo);
    EXPECT_FALSE(Parse({"--", "--port", "2", "info"}).ok);  // "--port" is no command

    if constexpr (kEdition201) {
        r = Parse({"upgrade", "--", "-fw.bin"});
    } else {
        r = Parse({"dump", "--", "-fw.bin"});
    }
    ASSERT_TRUE(r.ok) << r.error;
    // After "--", a word beginning with '-' is taken as the file.
    EXPECT_EQ(r.options.file, "-fw.bin");
    if constexpr (kEdition200) {
        // After "--" a word that looks like an option is one more chunk pair.
        r = Parse({"upgrade", "--chunk", "logo=a", "--", "--image=b"});
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.options.chunks.size(), 2u);
        // "--image=b" is split at '=', giving the chunk "--image" with the file "b".
        EXPECT_EQ(r.options.chunks[1].chunk, "--image");
    }
}

TEST(CliOptions, CommandsOfThisEdition) {
    if constexpr (kEdition201) {
        // In 2.0.1, upgrade takes the firmware file as a bare word and sets the target kFirmware.
        CliParseResult r = Parse({"upgrade", "fw.bin"});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.command, CliCommand::kUpgrade);
        EXPECT_EQ(r.options.target, CliTarget::kFirmware);
        EXPECT_EQ(r.options.file, "fw.bin");
        // The 2.0.0 commands are usage errors here.
        for (const auto& args :
             std::vector<std::vector<std::string>>{{"dump", "flash.bin"},
                                                   {"upgrade", "--image", "a.bin"},
                                                   {"upgrade", "--image-no-boot", "a.bin"},
                                                   {"upgrade", "--chunk", "logo=a.m2v"},
                                                   {"upgrade", "fw.bin", "more.bin"}}) {
            // upgrade takes exactly one FIRMWARE file, so a second word is refused too.
            EXPECT_FALSE(Parse(args).ok) << args[0] << " " << args[1];
        }
    } else {
        // In 2.0.0, upgrade takes one of --image, --image-no-boot or --chunk, and each sets its
        // own CliTarget.
        CliParseResult r = Parse({"upgrade", "--image-no-boot", "img.abs"});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.target, CliTarget::kImageNoBootLoader);
        EXPECT_EQ(r.options.file, "img.abs");

        // One --chunk may be followed by several NAME=FILE pairs, and --chunk=PAIR adds one more;
        // the pairs are kept in the order given.
        r = Parse({"upgrade", "--chunk", "logo=l.m2v", "0x04FB0100=u.udf", "--chunk=e3000010=b"});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.target, CliTarget::kChunks);
        ASSERT_EQ(r.options.chunks.size(), 3u);
        EXPECT_EQ(r.options.chunks[0].chunk, "logo");
        EXPECT_EQ(r.options.chunks[0].file, "l.m2v");
        EXPECT_EQ(r.options.chunks[1].chunk, "0x04FB0100");
        EXPECT_EQ(r.options.chunks[2].file, "b");

        // dump with a file sets the target kImage; with --chunk, kChunks.
        r = Parse({"dump", "flash.bin"});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.command, CliCommand::kDump);
        EXPECT_EQ(r.options.target, CliTarget::kImage);

        r = Parse({"dump", "--chunk", "maincode=m.bin"});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.target, CliTarget::kChunks);

        // Refused in 2.0.0: the bare file, two targets together, a pair without '=' or with an
        // empty side, the same chunk twice, dump without a file or with two, and dump with
        // --image.
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"upgrade", "fw.bin"},  // 2.0.1's form
                 {"upgrade", "--image", "a", "--image-no-boot", "b"},
                 {"upgrade", "--image", "a", "--chunk", "logo=b"},
                 {"upgrade", "--chunk", "logo"},
                 {"upgrade", "--chunk", "=file"},
                 {"upgrade", "--chunk", "logo="},
                 {"upgrade", "--chunk", "logo=a", "logo=b"},
                 {"dump"},
                 {"dump", "a", "b"},
                 {"dump", "a", "--chunk", "logo=b"},
                 {"dump", "--image", "a"}}) {
            EXPECT_FALSE(Parse(args).ok) << args[0] << " " << args[1];
        }
    }
}

// line-check is in both editions and takes the global options only.
TEST(CliOptions, LineCheckTakesTheLineSettingsOnly) {
    // Global options may stand before and after line-check alike. "COM12" gives port 12, and
    // "none" gives parity code 0.
    CliParseResult r = Parse({"--port", "COM12", "line-check", "--parity", "none", "--json"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.command, CliCommand::kLineCheck);
    EXPECT_EQ(r.options.port, 12);
    EXPECT_EQ(r.options.parity, 0);
    EXPECT_TRUE(r.options.json);
    EXPECT_STREQ(CliCommandName(CliCommand::kLineCheck), "line-check");
    const struct {
        std::vector<std::string> args;
        const char* error;
    } refused[] = {
        {{"line-check", "fw.bin"}, "unexpected argument 'fw.bin' after line-check"},
        {{"line-check", "--verify"}, "unknown option --verify for line-check"},
        {{"--device", "line-check"}, "option --device needs a value"},
    };
    // line-check takes no file and no upgrade flag. A command name after --device is never taken
    // as its value.
    for (const auto& c : refused) {
        r = Parse(c.args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(CliOptions, VerifyIsAnUpgradeFlagGivenOnce) {
    // The whole-firmware target of each edition.
    const std::vector<std::string> target = kEdition201
                                                ? std::vector<std::string>{"fw.bin"}
                                                : std::vector<std::string>{"--image", "fw.bin"};
    std::vector<std::string> before = {"upgrade", "--verify"};
    before.insert(before.end(), target.begin(), target.end());
    std::vector<std::string> after = {"upgrade"};
    after.insert(after.end(), target.begin(), target.end());
    after.push_back("--verify");
    // --verify may come before the target or after it.
    for (const auto& args : {before, after}) {
        const CliParseResult r = Parse(args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.options.verify);
        EXPECT_EQ(r.options.file, "fw.bin");
    }
    std::vector<std::string> plain = {"upgrade"};
    plain.insert(plain.end(), target.begin(), target.end());
    EXPECT_FALSE(Parse(plain).options.verify);

    std::vector<std::string> twice = before;
    twice.push_back("--verify");
    EXPECT_EQ(Parse(twice).error, "option --verify given twice");
    // A command's own flag reports "--verify takes no value" without the "option" prefix that
    // global options such as --json get.
    std::vector<std::string> valued = {"upgrade", "--verify=1"};
    valued.insert(valued.end(), target.begin(), target.end());
    EXPECT_EQ(Parse(valued).error, "--verify takes no value");
    // upgrade with only --verify has no target and is refused, and info has no --verify.
    EXPECT_FALSE(Parse({"upgrade", "--verify"}).ok);
    EXPECT_FALSE(Parse({"info", "--verify"}).ok);
}

TEST(CliOptions, UnlessCurrentIsAnUpgradeFlagGivenOnce) {
    const std::vector<std::string> target = kEdition201
                                                ? std::vector<std::string>{"fw.bin"}
                                                : std::vector<std::string>{"--image", "fw.bin"};
    // --unless-current combines with --verify and, like it, may stand before or after the target.
    for (const auto& args : {Join(Join({"upgrade", "--unless-current"}, target), {"--verify"}),
                             Join(Join({"upgrade"}, target), {"--unless-current"})}) {
        const CliParseResult r = Parse(args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.options.unlessCurrent);
        EXPECT_EQ(r.options.file, "fw.bin");
    }
    EXPECT_FALSE(Parse(Join({"upgrade"}, target)).options.unlessCurrent);
    EXPECT_EQ(Parse(Join({"upgrade", "--unless-current", "--unless-current"}, target)).error,
              "option --unless-current given twice");
    EXPECT_EQ(Parse(Join({"upgrade", "--unless-current=1"}, target)).error,
              "--unless-current takes no value");
    EXPECT_FALSE(Parse({"info", "--unless-current"}).ok);
    // check does not take --unless-current; it is refused as unknown for check.
    EXPECT_EQ(Parse({"check", "fw.bin", "--unless-current"}).error,
              "unknown option --unless-current for check");
    // In 2.0.0, --unless-current also goes with --chunk pairs, and dump refuses it.
    if constexpr (kEdition200) {
        const CliParseResult r =
            Parse({"upgrade", "--unless-current", "--chunk", "logo=l.m2v", "maincode=m.bin"});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.options.unlessCurrent);
        EXPECT_EQ(r.options.chunks.size(), 2u);
        EXPECT_FALSE(Parse({"dump", "--unless-current", "flash.bin"}).ok);
    }
}

// check takes the firmware file as this edition's whole-firmware upgrade does.
TEST(CliOptions, CheckTakesOneFirmwareFile) {
    // --json and --quiet may stand before or after check's words.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"check", "fw.bin"}, {"--json", "check", "fw.bin"}, {"check", "fw.bin", "--quiet"}}) {
        const CliParseResult r = Parse(args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.command, CliCommand::kCheck);
        EXPECT_EQ(r.options.file, "fw.bin");
        // check's target is each edition's whole-firmware one: kImage in 2.0.0 and kFirmware in
        // 2.0.1.
        EXPECT_EQ(r.options.target, kEdition200 ? CliTarget::kImage : CliTarget::kFirmware);
    }
    EXPECT_STREQ(CliCommandName(CliCommand::kCheck), "check");
    // "--" lets the file name begin with '-'.
    EXPECT_EQ(Parse({"check", "--", "-fw.bin"}).options.file, "-fw.bin");
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"check"}, "check needs a FIRMWARE file"},
        {{"check", "a.bin", "b.bin"}, "unexpected argument 'b.bin' after check FIRMWARE"},
        {{"check", "--verify", "a.bin"}, "unknown option --verify for check"},
        {{"check", "--image", "a.bin"}, "unknown option --image for check"},
    };
    for (const auto& c : cases) {
        const CliParseResult r = Parse(c.args);
        EXPECT_FALSE(r.ok) << c.error;
        EXPECT_EQ(r.error, c.error);
    }
}

// The event stream may go to standard output, which the --json report takes too.
TEST(CliOptions, EventsTakeAFileOrStandardOutput) {
    CliParseResult r = Parse({"--events", "-", "info"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.events, "-");
    r = Parse({"info", "--events=run.jsonl", "--json"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.events, "run.jsonl");
    EXPECT_TRUE(r.options.json);
    // --json and "--events -" would both write to standard output, so the pair is refused; a named
    // events file alongside --json is accepted.
    EXPECT_EQ(Parse({"--events", "-", "--json", "info"}).error,
              "--json and --events - both write to standard output; give --events a file");
    EXPECT_EQ(Parse({"--events", "a", "--events", "b", "info"}).error,
              "option --events given twice");
    EXPECT_EQ(Parse({"--events", "info"}).error, "option --events needs a value");
}

TEST(CliOptions, UsageNamesOnlyThisEditionsCommands) {
    const std::string usage = UsageText();
    EXPECT_NE(usage.find("info"), std::string::npos);
    // dump appears in the usage only in 2.0.0 and "upgrade FIRMWARE" only in 2.0.1, while check
    // and upgrade --unless-current appear in both.
    EXPECT_EQ(usage.find("dump FILE") != std::string::npos, kEdition200) << usage;
    EXPECT_EQ(usage.find("upgrade FIRMWARE") != std::string::npos, kEdition201) << usage;
    EXPECT_NE(usage.find("check FIRMWARE"), std::string::npos) << usage;
    EXPECT_NE(usage.find("upgrade --unless-current"), std::string::npos) << usage;
    // The usage text also describes exit status 6 for check.
    EXPECT_NE(usage.find("6 check: the STB does not hold the firmware"), std::string::npos)
        << usage;
}

}  // namespace
