// Saving a file that another program holds for a moment, as a virus scanner, the search indexer
// or a synchronised folder does on Windows: the save waits for it, and gives up only after a
// while, leaving the old file as it was.
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/replace_file.h"

namespace {

std::wstring Wide(const std::string& text) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string Contents(const std::string& path) {
    std::string text;
    PlatformReadFile(path, &text);
    return text;
}

// Opens `path` as a program that allows others to read and write it but not to delete or
// rename it, which is what keeps a save's new file from taking its place.
HANDLE Hold(const std::string& path) {
    return CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

class ReplaceHeldFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.Create("replace-held-"));
        m_path = m_dir.File("Upgrade.ini");
        ASSERT_EQ(ReplaceFileResult::kOk, PlatformReplaceFile(m_path, "old", 3));
    }
    PlatformPrivateDir m_dir;
    std::string m_path;
};

TEST_F(ReplaceHeldFileTest, ASaveWaitsForAFileHeldForAMoment) {
    const HANDLE held = Hold(m_path);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        CloseHandle(held);
    });
    std::string error;
    const ReplaceFileResult result = PlatformReplaceFile(m_path, "new", 3, &error);
    release.join();
    EXPECT_EQ(ReplaceFileResult::kOk, result) << error;
    EXPECT_EQ("new", Contents(m_path));
}

TEST_F(ReplaceHeldFileTest, ASaveGivesUpOnAFileHeldForLongAndLeavesItAsItWas) {
    const HANDLE held = Hold(m_path);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    const ReplaceFileResult result = PlatformReplaceFile(m_path, "new", 3, &error);
    const auto waited = std::chrono::steady_clock::now() - start;
    CloseHandle(held);
    EXPECT_EQ(ReplaceFileResult::kCannotWrite, result);
    EXPECT_NE(error.find("Upgrade.ini"), std::string::npos) << error;
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_EQ("old", Contents(m_path));
    // No new file is left beside it.
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(Wide(m_dir.File("*.tmp-*")).c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
}

}  // namespace
