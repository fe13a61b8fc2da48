// The manual page of upgrade-cli against the command line's tables: every command of this
// edition, the file it takes and each of its options are written up under COMMANDS, every
// global option under OPTIONS, and no option the manual gives a command is one the parser
// does not know.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"

namespace {

// The manual's headings of one section: its lines that begin with '*' (a command's or an
// option's words), up to the next section.
std::vector<std::string> Headings(const std::string& manual, const std::string& section) {
    std::vector<std::string> headings;
    const size_t begin = manual.find("\n# " + section + "\n");
    if (begin == std::string::npos) {
        return headings;
    }
    std::istringstream lines(manual.substr(begin + section.size() + 4));
    for (std::string line; std::getline(lines, line) && line.rfind("# ", 0) != 0;) {
        if (!line.empty() && line[0] == '*') {
            headings.push_back(line);
        }
    }
    return headings;
}

// A value's name as the manual sets it: "ID_OR_NAME=FILE" is "_ID_OR_NAME_=_FILE_".
std::string Underlined(const std::string& value) {
    const size_t eq = value.find('=');
    if (eq != std::string::npos) {
        return Underlined(value.substr(0, eq)) + "=" + Underlined(value.substr(eq + 1));
    }
    return "_" + value + "_";
}

// Whether `heading` gives `option` (and its value, when it takes one).
bool Gives(const std::string& heading, const CliOptionWords& option) {
    const std::string name = option.name + "*";
    for (size_t at = heading.find(name); at != std::string::npos; at = heading.find(name, at + 1)) {
        const char before = at > 0 ? heading[at - 1] : ' ';
        if (before != '*' && before != ' ') {
            continue;
        }
        const std::string value = " " + Underlined(option.value);
        if (option.value.empty() || heading.compare(at + name.size(), value.size(), value) == 0) {
            return true;
        }
    }
    return false;
}

class CliManual : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ifstream file(UPGRADE_CLI_MANUAL, std::ios::binary);
        ASSERT_TRUE(file) << UPGRADE_CLI_MANUAL;
        std::ostringstream text;
        text << file.rdbuf();
        m_manual = text.str();
    }
    std::string m_manual;
};

TEST_F(CliManual, WritesUpEveryCommandAndItsOptions) {
    const std::vector<std::string> headings = Headings(m_manual, "COMMANDS");
    ASSERT_FALSE(headings.empty());
    for (CliCommand command : CliCommands()) {
        const std::string word = std::string("*") + CliCommandName(command);
        std::vector<std::string> own;  // the headings of this command
        for (const std::string& heading : headings) {
            if (heading.rfind(word + "*", 0) == 0 || heading.rfind(word + " ", 0) == 0) {
                own.push_back(heading);
            }
        }
        ASSERT_FALSE(own.empty()) << word;
        const std::string argument = CliCommandArgument(command);
        if (!argument.empty()) {
            bool given = false;
            for (const std::string& heading : own) {
                given = given || heading.rfind(word + "* " + Underlined(argument), 0) == 0;
            }
            EXPECT_TRUE(given) << word << " " << argument;
        }
        const std::vector<CliOptionWords> options = CliCommandOptions(command);
        for (const CliOptionWords& option : options) {
            bool given = false;
            for (const std::string& heading : own) {
                given = given || Gives(heading, option);
            }
            EXPECT_TRUE(given || !option.thisEdition) << word << " " << option.name;
        }
        // Every option a heading of the command names is one of its table's.
        for (const std::string& heading : own) {
            for (size_t at = heading.find("--"); at != std::string::npos;
                 at = heading.find("--", at + 2)) {
                const std::string name = heading.substr(at, heading.find('*', at) - at);
                bool known = false;
                for (const CliOptionWords& option : options) {
                    known = known || option.name == name;
                }
                EXPECT_TRUE(known) << heading << ": " << name;
            }
        }
    }
}

TEST_F(CliManual, WritesUpEveryGlobalOption) {
    const std::vector<std::string> headings = Headings(m_manual, "OPTIONS");
    ASSERT_FALSE(headings.empty());
    for (const CliOptionWords& option : CliGlobalOptions()) {
        bool given = false;
        for (const std::string& heading : headings) {
            given = given || Gives(heading, option);
        }
        EXPECT_TRUE(given) << option.name;
    }
}

}  // namespace
