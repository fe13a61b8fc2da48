/*
 * Checks the INI reader and writer against files written byte for byte into a fresh private
 * directory per test. Reads ignore the case of section and key names and fall back to the caller's
 * default only when a key or section is absent. Writes change only the line or section concerned,
 * and a save replaces the file whole while keeping its link and mode. The IniTest fixture must
 * create its directory in SetUp before m_path is set. ReadFile and WriteFile work in binary, so
 * the CRLF and LF endings in the samples pass through unchanged.
 */
#include "platform/ini.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/system.h"

namespace {

namespace fs = std::filesystem;

// Whole file, raw bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates, and uses binary so that "\r\n" in a sample is not translated on Windows.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class IniTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // m_path names a file that does not exist yet, so each test starts without one.
        ASSERT_TRUE(m_dir.Create("ini-test-"));
        m_path = m_dir.File("Upgrade.ini");
    }
    // The names in the directory, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_dir.Path())) {
            names.push_back(entry.path().filename().string());
        }
        // Sorted, so the comparison does not depend on the order the directory is listed in.
        std::sort(names.begin(), names.end());
        return names;
    }
    PlatformPrivateDir m_dir;
    std::string m_path;
};

// CRLF endings throughout, with one rule of parsing per line: a leading comment, spaces around
// '=', trailing non-digits, an empty value, an overflowing number, a quoted value, a padded value,
// and a blank line that ends [config].
const char* const kSample =
    "; settings\r\n"
    "[config]\r\n"
    "PORT = 5\r\n"
    "Baud=57600abc\r\n"
    "Parity=\r\n"
    "Neg = -3\r\n"
    "Big=99999999999\r\n"
    "Text = \"  quoted  \"\r\n"
    "Plain =  spaced value  \r\n"
    "\r\n"
    "[Other]\r\n"
    "Port=9\r\n";

// The default 77 shows only where a key or section is missing. A present key never yields it:
// "57600abc" gives 57600, the empty Parity gives 0, the quoted text gives 0, and 99999999999 is
// held to 2147483647.
TEST_F(IniTest, ReadsValuesWithoutRegardToCase) {
    WriteFile(m_path, kSample);
    IniFile file;
    ASSERT_TRUE(file.Load(m_path));
    struct Case {
        const char* section;
        const char* key;
        int expected;
    } cases[] = {
        {"Config", "Port", 5},   {"CONFIG", "port", 5},     {"Config", "Baud", 57600},
        {"Config", "Parity", 0}, {"Config", "Neg", -3},     {"Config", "Big", 2147483647},
        {"Config", "Text", 0},   {"Config", "Missing", 77}, {"Other", "Port", 9},
        {"Nowhere", "Port", 77},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file.GetInt(c.section, c.key, 77), c.expected) << c.section << "/" << c.key;
    }
    // Quotes are stripped and the spaces inside them kept; an unquoted value is trimmed at both
    // ends; an empty value stays empty rather than becoming the default.
    EXPECT_EQ(file.GetString("Config", "Text", "d"), "  quoted  ");
    EXPECT_EQ(file.GetString("Config", "Plain", "d"), "spaced value");
    EXPECT_EQ(file.GetString("Config", "Parity", "d"), "");
    EXPECT_EQ(file.GetString("Config", "None", "d"), "d");
}

TEST_F(IniTest, MissingFileGivesDefaults) {
    IniFile file;
    // Load fails, yet the object still answers with defaults; IniReadString and IniReadInt read
    // the path directly and do the same.
    EXPECT_FALSE(file.Load(m_path));
    EXPECT_EQ(file.GetInt("Config", "Port", 1), 1);
    EXPECT_EQ(IniReadString(m_path, "Config", "ChunkMask", ""), "");
    EXPECT_EQ(IniReadInt(m_path, "Config", "Baud", 115200), 115200);
}

TEST_F(IniTest, WritingChangesOnlyTheLineConcerned) {
    WriteFile(m_path, kSample);
    ASSERT_TRUE(IniWriteString(m_path, "CONFIG", "port", "7"));
    ASSERT_TRUE(IniWriteString(m_path, "Config", "Stop", "1"));
    std::string expected = kSample;
    // The whole line is rewritten with the key spelt as the caller gave it and no spaces: "PORT =
    // 5" becomes "port=7".
    expected.replace(expected.find("PORT = 5"), 8, "port=7");
    // Inserting at the CRLF that ends the Plain line puts "Stop=1" after the last key of [config],
    // ahead of the blank line, with the file's own CRLF ending.
    expected.replace(expected.find("\r\n\r\n[Other]"), 0, "\r\nStop=1");
    EXPECT_EQ(ReadFile(m_path), expected);
}

TEST_F(IniTest, WritingCreatesFileSectionAndKey) {
    ASSERT_TRUE(IniWriteString(m_path, "Config", "Port", "1"));
    ASSERT_TRUE(IniWriteString(m_path, "Config", "Baud", "115200"));
    // A file made from nothing gets LF endings and the keys in the order written.
    EXPECT_EQ(ReadFile(m_path), "[Config]\nPort=1\nBaud=115200\n");

    WriteFile(m_path, "[Ports]\nCOM1=/dev/ttyS0");  // no line ending at the end
    ASSERT_TRUE(IniWriteString(m_path, "Config", "Port", "2"));
    // The last line lacked an ending, so one is added before the new [Config] section.
    EXPECT_EQ(ReadFile(m_path), "[Ports]\nCOM1=/dev/ttyS0\n[Config]\nPort=2\n");
    ASSERT_TRUE(IniWriteString(m_path, "Ports", "COM2", "/dev/ttyS1"));
    // A key new to an existing section goes after that section's last key, before the next
    // section.
    EXPECT_EQ(ReadFile(m_path), "[Ports]\nCOM1=/dev/ttyS0\nCOM2=/dev/ttyS1\n[Config]\nPort=2\n");
}

TEST_F(IniTest, ReadOnlyFileIsLeftAlone) {
    WriteFile(m_path, "[Config]\nPort=3\n");
    const fs::perms write =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(m_path, write, fs::perm_options::remove);
    EXPECT_FALSE(IniWriteString(m_path, "Config", "Port", "4"));
    EXPECT_EQ(ReadFile(m_path), "[Config]\nPort=3\n");
    // Write permission is restored so the directory can be removed with the file in it.
    fs::permissions(m_path, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(IniTest, SaveReplacesTheFileWholeAndKeepsModeAndLink) {
    // Where the system lets a test make symbolic links (Windows asks for a privilege), the file
    // is saved through one, which stays a link; the file it names keeps its mode.
    const bool link = !kPlatformWindows;
    // Without a link, the real file is m_path itself.
    const std::string real = link ? m_dir.File("real.ini") : m_path;
    WriteFile(real, "[Config]\nWarningLevel=0\n");
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    if (link) {
        fs::permissions(real, mode);
        // m_path becomes a link to real.ini; the save must write through it to real.ini and leave
        // the link in place.
        fs::create_symlink(real, m_path);
    }
    // A second name of the old file keeps the old bytes once a new file was renamed over it.
    fs::create_hard_link(real, m_dir.File("old.ini"));

    ASSERT_TRUE(IniWriteString(m_path, "Config", "Port", "6"));

    EXPECT_EQ(ReadFile(real), "[Config]\nWarningLevel=0\nPort=6\n");
    // old.ini still holds the old bytes, so the save made a new file and renamed it over the old
    // one instead of rewriting in place.
    EXPECT_EQ(ReadFile(m_dir.File("old.ini")), "[Config]\nWarningLevel=0\n");
    // Removed so that the listing below shows only what the save left.
    fs::remove(m_dir.File("old.ini"));
    if (link) {
        EXPECT_TRUE(fs::is_symlink(m_path));
        EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, mode);
        // No temporary file is left beside it.
        EXPECT_EQ(Names(), (std::vector<std::string>{"Upgrade.ini", "real.ini"}));
    } else {
        // Only the saved file remains; no temporary file is left beside it.
        EXPECT_EQ(Names(), (std::vector<std::string>{"Upgrade.ini"}));
    }
}

}  // namespace
