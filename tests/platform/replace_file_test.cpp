// Replacing a file whole and reading it back, on either system, also under a name that is not
// ASCII.
#include "platform/replace_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

// The path named by UTF-8 text, as the platform's paths are.
fs::path Utf8Path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

class ReplaceFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_dir.Create("replace-test-")); }
    void TearDown() override {
        // A read-only file of a test is removed as well.
        for (const fs::directory_entry& entry : fs::directory_iterator(Utf8Path(m_dir.Path()))) {
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        }
    }

    // What the C++ library reads at `path`, apart from the platform.
    static std::string Contents(const std::string& path) {
        std::ifstream in(Utf8Path(path), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void Put(const std::string& path, const std::string& text) const {
        std::ofstream(Utf8Path(path), std::ios::binary) << text;
    }
    // The names in the directory as the file system holds them (UTF-8), sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(Utf8Path(m_dir.Path()))) {
            const std::u8string name = entry.path().filename().u8string();
            names.emplace_back(name.begin(), name.end());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static ReplaceFileResult Replace(const std::string& path, const std::string& text,
                                     std::string* error = nullptr) {
        return PlatformReplaceFile(path, text.data(), text.size(), error);
    }

    PlatformPrivateDir m_dir;
};

TEST_F(ReplaceFileTest, AnExistingFileIsReplacedWholeByANewOne) {
    const std::string path = m_dir.File("Upgrade.ini");
    Put(path, "[Config]\nPort=3\nBaud=115200\n");
    // A second name of the old file: it keeps the old bytes when a new file takes the name, and
    // would show the new ones had the old file been written over in place.
    fs::create_hard_link(Utf8Path(path), Utf8Path(m_dir.File("old.ini")));

    EXPECT_EQ(ReplaceFileResult::kOk, Replace(path, "[Config]\nPort=4\n"));
    EXPECT_EQ("[Config]\nPort=4\n", Contents(path));  // nothing of the longer old file is left
    EXPECT_EQ("[Config]\nPort=3\nBaud=115200\n", Contents(m_dir.File("old.ini")));
    EXPECT_EQ((std::vector<std::string>{"Upgrade.ini", "old.ini"}), Names());

    std::string read;
    ASSERT_TRUE(PlatformReadFile(path, &read));
    EXPECT_EQ("[Config]\nPort=4\n", read);
}

TEST_F(ReplaceFileTest, ANewFileIsMadeAndEveryByteValueKept) {
    std::string bytes;
    for (int i = 0; i < 70000; ++i) {  // more than one read's buffer
        bytes += static_cast<char>(i * 7 % 256);
    }
    const std::string path = m_dir.File("dump.bin");
    EXPECT_EQ(ReplaceFileResult::kOk, Replace(path, bytes));
    std::string read;
    ASSERT_TRUE(PlatformReadFile(path, &read));
    EXPECT_TRUE(read == bytes);
    EXPECT_EQ(ReplaceFileResult::kOk, Replace(path, ""));
    ASSERT_TRUE(PlatformReadFile(path, &read));
    EXPECT_EQ("", read);
    EXPECT_EQ(std::vector<std::string>{"dump.bin"}, Names());
}

TEST_F(ReplaceFileTest, AReadOnlyFileIsLeftAloneAndTheErrorNamesIt) {
    const std::string path = m_dir.File("Upgrade.ini");
    Put(path, "[Config]\nPort=3\n");
    fs::permissions(Utf8Path(path),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    std::string error;
    EXPECT_EQ(ReplaceFileResult::kCannotCreate, Replace(path, "[Config]\nPort=4\n", &error));
    EXPECT_EQ(0u, error.rfind(path + ": ", 0)) << error;
    EXPECT_EQ("[Config]\nPort=3\n", Contents(path));
    EXPECT_EQ(std::vector<std::string>{"Upgrade.ini"}, Names());
}

TEST_F(ReplaceFileTest, NoFileInAMissingDirectoryAndNothingToRead) {
    const std::string path = PlatformJoinPath(m_dir.File("missing"), "Upgrade.ini");
    std::string error;
    EXPECT_EQ(ReplaceFileResult::kCannotCreate, Replace(path, "x", &error));
    EXPECT_FALSE(error.empty());
    std::string read = "stale";
    EXPECT_FALSE(PlatformReadFile(path, &read));
    EXPECT_EQ("", read);
    EXPECT_TRUE(Names().empty());
}

// Technicians name their dumps in their own languages: the name reaches the file system as it
// was given (UTF-8 above the platform), whatever the system's code page.
TEST_F(ReplaceFileTest, ANameThatIsNotAsciiIsWrittenAndReadBackAsGiven) {
    const std::string folder = "Sicherung \xC3\xA4\xC3\xB6\xC3\xBC";  // "Sicherung äöü"
    const std::string name =
        "\xCE\xB4\xCE\xBF\xCE\xBA\xCE\xB9\xCE\xBC\xCE\xAE-"  // "δοκιμή-"
        "\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x93\xA1.bin";     // "日本-📡.bin"
    const std::string dir = m_dir.File(folder);
    ASSERT_TRUE(PlatformMakeDirectories(dir));
    EXPECT_TRUE(PlatformIsDirectory(dir));
    const std::string path = PlatformJoinPath(dir, name);
    EXPECT_EQ(ReplaceFileResult::kOk, Replace(path, "flash"));
    EXPECT_TRUE(PlatformPathExists(path));
    std::string read;
    ASSERT_TRUE(PlatformReadFile(path, &read));
    EXPECT_EQ("flash", read);

    EXPECT_EQ(std::vector<std::string>{folder}, Names());
    std::vector<std::string> inside;
    for (const fs::directory_entry& entry : fs::directory_iterator(Utf8Path(dir))) {
        const std::u8string found = entry.path().filename().u8string();
        inside.emplace_back(found.begin(), found.end());
    }
    EXPECT_EQ(std::vector<std::string>{name}, inside);
    EXPECT_EQ("flash", Contents(path));
    fs::remove_all(Utf8Path(dir));
}

}  // namespace
