#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Sets (or, for null, unsets) an environment variable for one scope and puts the old value back.
class EnvOverride {
  public:
    EnvOverride(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvOverride() {
        if (m_had) {
            setenv(m_name.c_str(), m_old.c_str(), 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }

  private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

struct TmpDirOverride : EnvOverride {
    explicit TmpDirOverride(const char* value) : EnvOverride("TMPDIR", value) {}
};

}  // namespace

TEST(PathsTest, ProgramDirectoryHoldsThisTestProgram) {
    std::string dir = PlatformProgramDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ('/', dir.front());
    EXPECT_TRUE(Exists(PlatformJoinPath(dir, "platform_paths_test")));
}

TEST(PathsTest, TemporaryDirectoryComesFromTmpdirElseTmp) {
    {
        TmpDirOverride set("/var/tmp");
        EXPECT_EQ("/var/tmp", PlatformTempDirectory());
    }
    {
        TmpDirOverride empty("");
        EXPECT_EQ("/tmp", PlatformTempDirectory());
    }
    {
        TmpDirOverride unset(nullptr);
        EXPECT_EQ("/tmp", PlatformTempDirectory());
    }
}

TEST(PathsTest, JoinUsesOneSeparator) {
    EXPECT_EQ("a/b", PlatformJoinPath("a", "b"));
    EXPECT_EQ("a/b", PlatformJoinPath("a/", "b"));
    EXPECT_EQ("b", PlatformJoinPath("", "b"));
}

TEST(PathsTest, PrivateDirIsOwnerOnlyAndRemovesItselfAndItsFiles) {
    char base[] = "/tmp/paths-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(base));
    TmpDirOverride set(base);
    std::string path;
    {
        PlatformPrivateDir dir;
        ASSERT_TRUE(dir.Create("upg-"));
        path = dir.Path();
        EXPECT_EQ(0u, path.rfind(std::string(base) + "/upg-", 0));
        struct stat info {};
        ASSERT_EQ(0, stat(path.c_str(), &info));
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(0700u, info.st_mode & 0777u);
        std::ofstream(dir.File("a.bin")) << "x";
        std::ofstream(dir.File("b.bin")) << "y";
        EXPECT_TRUE(Exists(dir.File("a.bin")));
    }
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(0, rmdir(base));  // nothing else was left behind
}

TEST(PathsTest, PrivateDirFailsCleanlyWhenTheTemporaryDirectoryIsMissing) {
    TmpDirOverride set("/nonexistent-dir-for-paths-test");
    PlatformPrivateDir dir;
    EXPECT_FALSE(dir.Create("upg-"));
    EXPECT_TRUE(dir.Path().empty());
}

TEST(PathsTest, UserConfigDirectoryFromXdgConfigHomeElseHome) {
    const struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/x/config", "/home/u", "/x/config"},
        {nullptr, "/home/u", "/home/u/.config"},
        {"", "/home/u", "/home/u/.config"},
        {"relative/config", "/home/u/", "/home/u/.config"},  // only an absolute value counts
    };
    for (const Case& c : cases) {
        EnvOverride xdg("XDG_CONFIG_HOME", c.xdg);
        EnvOverride home("HOME", c.home);
        EXPECT_EQ(c.expected, PlatformUserConfigDirectory()) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(PathsTest, MakeDirectoriesCreatesOwnerOnlyParentsAndNamesWhatFailed) {
    PlatformPrivateDir base;
    ASSERT_TRUE(base.Create("paths-mkdir-"));
    const std::string deep = base.File("a/b/c");
    EXPECT_TRUE(PlatformMakeDirectories(deep));
    EXPECT_TRUE(PlatformMakeDirectories(deep + "/"));  // there already
    EXPECT_TRUE(PlatformCanWriteDirectory(deep));
    struct stat info {};
    ASSERT_EQ(0, stat(base.File("a").c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 0777u);

    std::ofstream(base.File("file")) << "x";
    std::string error;
    EXPECT_FALSE(PlatformMakeDirectories(base.File("file/sub"), &error));
    EXPECT_EQ("cannot create " + base.File("file/sub") + ": Not a directory", error);
    EXPECT_FALSE(PlatformMakeDirectories(base.File("file"), &error));
    EXPECT_FALSE(PlatformCanWriteDirectory(base.File("file")));
    EXPECT_FALSE(PlatformCanWriteDirectory(base.File("missing")));
    std::filesystem::remove_all(base.File("a"));
}
