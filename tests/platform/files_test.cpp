#include "platform/files.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/paths.h"
#include "platform/system.h"
#include "platform/wall_clock.h"

namespace {

std::string Contents(const std::string& path) {
    std::FILE* f = PlatformOpenFile(path, "rb");
    std::string text;
    if (f != nullptr) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            text.append(buffer, n);
        }
        std::fclose(f);
    }
    return text;
}

TEST(AppendDurably, MakesTheFileThenAddsToItAndNamesAFailure) {
    PlatformPrivateDir dir;
    ASSERT_TRUE(dir.Create("files-test"));
    const std::string path = dir.File("record-Ωmega.csv");
    std::string error;
    ASSERT_TRUE(PlatformAppendDurably(path, "a,b\r\n", &error)) << error;
    ASSERT_TRUE(PlatformAppendDurably(path, std::string("1,\0x\n", 5), &error)) << error;
    EXPECT_EQ(Contents(path), std::string("a,b\r\n1,\0x\n", 10));  // bytes as given
    EXPECT_FALSE(PlatformAppendDurably(dir.File("missing-dir/record.csv"), "x", &error));
    EXPECT_FALSE(error.empty());
}

// A new file is made once: a second maker of the same name gets nothing and the first keeps it.
TEST(CreateNewFile, MakesAFileOnlyWhereNoneIs) {
    PlatformPrivateDir dir;
    ASSERT_TRUE(dir.Create("files-test"));
    const std::string path = dir.File("run-Ωmega.log");
    std::FILE* first = PlatformCreateNewFile(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PlatformCreateNewFile(path), nullptr);
    std::fputs("a\n", first);
    std::fclose(first);
    EXPECT_EQ(Contents(path), "a\n");  // binary: no line end is changed
    EXPECT_EQ(PlatformCreateNewFile(dir.File("missing-dir/run.log")), nullptr);
}

// Text files end their lines as the system's programs expect.
TEST(TextFileLines, EndLinesAsTheSystemDoes) {
    EXPECT_EQ(std::string(PlatformLineEnd()), kPlatformWindows ? "\r\n" : "\n");
    EXPECT_EQ(PlatformTextFileLines("a\nb\r\n\nc"),
              kPlatformWindows ? "a\r\nb\r\n\r\nc" : "a\nb\r\n\nc");
    EXPECT_EQ(PlatformTextFileLines(""), "");
}

// One holder at a time, even within one process; let go by Unlock and by the destructor.
TEST(FileLock, HasOneHolderAtATimeUntilItLetsGo) {
    PlatformPrivateDir dir;
    ASSERT_TRUE(dir.Create("files-test"));
    const std::string path = dir.File("the.lock");
    PlatformFileLock first;
    PlatformFileLock second;
    ASSERT_TRUE(first.TryLock(path));
    EXPECT_TRUE(first.Held());
    EXPECT_FALSE(second.TryLock(path));
    EXPECT_FALSE(second.Held());
    first.Unlock();
    EXPECT_FALSE(first.Held());
    EXPECT_TRUE(second.TryLock(path));
    {
        PlatformFileLock third;
        EXPECT_FALSE(third.TryLock(path));
        second.Unlock();
        EXPECT_TRUE(third.TryLock(path));
    }
    EXPECT_TRUE(first.TryLock(path));
    EXPECT_FALSE(second.TryLock(dir.File("missing-dir/the.lock")));
    // Removed by its holder: the file is gone, and the next holder makes it anew.
    first.UnlockAndRemove();
    EXPECT_FALSE(first.Held());
    EXPECT_FALSE(PlatformPathExists(path));
    EXPECT_TRUE(second.TryLock(path));
}

TEST(WallClock, TellsTheLocalTimeWithItsOffset) {
    const std::string now = PlatformLocalTimeText();
    EXPECT_TRUE(std::regex_match(
        now, std::regex(R"(20\d\d-[01]\d-[0-3]\dT[0-2]\d:[0-5]\d:[0-6]\d[+-][01]\d:[0-5]\d)")))
        << now;
}

}  // namespace
