// The system's places and the spelling of paths, on either system: the facts that differ sit in
// rows per system.
#include "platform/paths.h"

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system.h"
#include "tests/support/environment.h"

namespace {

namespace fs = std::filesystem;

// Environment variables for one case: a null value removes the variable.
using Variables = std::vector<std::pair<const char*, const char*>>;

class Environment {
  public:
    // One ScopedEnvironment per variable lives as long as this object. Because they are held
    // through unique_ptr, each scope object stays in place while the vector grows.
    explicit Environment(const Variables& variables) {
        for (const auto& [name, value] : variables) {
            m_scopes.push_back(std::make_unique<ScopedEnvironment>(name, value));
        }
    }

  private:
    std::vector<std::unique_ptr<ScopedEnvironment>> m_scopes;
};

// Text for failure messages; a null value shows as "(unset)", e.g. "TMP=(unset) TEMP=C:\Temp\other
// ".
std::string Describe(const Variables& variables) {
    std::string text;
    for (const auto& [name, value] : variables) {
        text += std::string(name) + "=" + (value != nullptr ? value : "(unset)") + " ";
    }
    return text;
}

// The test binary must be named platform_paths_test (with ".exe" on Windows) for the last check to
// hold.
TEST(PathsTest, ProgramDirectoryHoldsThisTestProgram) {
    const std::string dir = PlatformProgramDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(fs::path(dir).is_absolute()) << dir;
    EXPECT_FALSE(PlatformEndsWithSeparator(dir)) << dir;
    const std::string program =
        kPlatformWindows ? "platform_paths_test.exe" : "platform_paths_test";
    EXPECT_TRUE(PlatformPathExists(PlatformJoinPath(dir, program))) << dir;
}

// On Windows a trailing separator is dropped and TEMP is used when TMP is unset; on POSIX an empty
// or unset TMPDIR falls back to /tmp.
TEST(PathsTest, TemporaryDirectoryComesFromTheSystemsVariables) {
    struct Case {
        Variables variables;
        std::string expected;
    };
    const std::vector<Case> cases =
        kPlatformWindows
            ? std::vector<Case>{
                  {{{"TMP", "C:\\Temp\\upg"}}, "C:\\Temp\\upg"},
                  {{{"TMP", "C:\\Temp\\upg\\"}}, "C:\\Temp\\upg"},  // no trailing separator
                  {{{"TMP", nullptr}, {"TEMP", "C:\\Temp\\other"}}, "C:\\Temp\\other"},
              }
            : std::vector<Case>{
                  {{{"TMPDIR", "/var/tmp"}}, "/var/tmp"},
                  {{{"TMPDIR", ""}}, "/tmp"},
                  {{{"TMPDIR", nullptr}}, "/tmp"},
              };
    for (const Case& c : cases) {
        // Constructed inside the loop body, so a case's variables are scoped to its own pass.
        Environment set(c.variables);
        EXPECT_EQ(c.expected, PlatformTempDirectory()) << Describe(c.variables);
    }
}

// On POSIX the user directory is XDG_CONFIG_HOME only when that is absolute, otherwise HOME plus
// ".config". A HOME of "/home/u/" still gives "/home/u/.config", with no doubled separator. On
// Windows both directories are empty when their variables are unset.
TEST(PathsTest, SettingsDirectoriesComeFromTheSystemsVariables) {
    struct Case {
        Variables variables;
        std::string user;
        std::string system;
    };
    const std::vector<Case> cases =
        kPlatformWindows
            ? std::vector<Case>{
                  {{{"APPDATA", "C:\\Users\\u\\AppData\\Roaming"}, {"ProgramData", "D:\\Data"}},
                   "C:\\Users\\u\\AppData\\Roaming",
                   "D:\\Data"},
                  {{{"APPDATA", nullptr}, {"ProgramData", nullptr}}, "", ""},
              }
            : std::vector<Case>{
                  {{{"XDG_CONFIG_HOME", "/x/config"}, {"HOME", "/home/u"}}, "/x/config", "/etc"},
                  {{{"XDG_CONFIG_HOME", nullptr}, {"HOME", "/home/u"}}, "/home/u/.config", "/etc"},
                  {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config", "/etc"},
                  // Only an absolute value counts.
                  {{{"XDG_CONFIG_HOME", "relative/config"}, {"HOME", "/home/u/"}},
                   "/home/u/.config",
                   "/etc"},
              };
    for (const Case& c : cases) {
        Environment set(c.variables);
        EXPECT_EQ(c.user, PlatformUserConfigDirectory()) << Describe(c.variables);
        EXPECT_EQ(c.system, PlatformSystemConfigDirectory()) << Describe(c.variables);
    }
}

// On Windows the match ignores letter case, the kind of separator and a trailing one, and counts
// subdirectories. "Program Files Extra" fails, so the prefix must end at a separator. On POSIX
// only the listed directories themselves count: /usr/bin/upgrade is not one.
TEST(PathsTest, TheSystemsProgramDirectoriesAreKnown) {
    struct Case {
        const char* dir;
        bool system;
    };
    // Windows says through its variables where the programs are; the case is the same one here.
    const Environment set(Variables{{"ProgramFiles", "C:\\Program Files"}});
    const std::vector<Case> cases =
        kPlatformWindows ? std::vector<Case>{
                               {"C:\\Program Files\\upgrade", true},
                               {"c:/program files/Upgrade/", true},
                               {"C:\\Program Files", true},
                               {"C:\\Program Files Extra\\upgrade", false},
                               {"D:\\tools\\upgrade", false},
                               {"", false},
                           }
                         : std::vector<Case>{
                               {"/usr/bin", true},       {"/usr/bin/", true},
                               {"/usr/local/bin", true}, {"/bin", true},
                               {"/opt/upgrade", false},  {"/usr/bin/upgrade", false},
                               {"", false},
                           };
    for (const Case& c : cases) {
        EXPECT_EQ(c.system, PlatformIsSystemProgramDirectory(c.dir)) << c.dir;
    }
}

// A separator is added only when the directory lacks one; Windows keeps a '/' it was given, and an
// empty directory gives the name alone.
TEST(PathsTest, PathsAreSpeltWithTheSystemsSeparator) {
    struct Join {
        const char* dir;
        const char* name;
        const char* joined;
    };
    struct Parent {
        const char* path;
        const char* dir;
        bool endsWithSeparator;
    };
    const std::vector<Join> joins =
        kPlatformWindows ? std::vector<Join>{{"a", "b", "a\\b"},
                                             {"a\\", "b", "a\\b"},
                                             {"a/", "b", "a/b"},
                                             {"C:\\", "b", "C:\\b"},
                                             {"", "b", "b"}}
                         : std::vector<Join>{{"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"", "b", "b"}};
    for (const Join& j : joins) {
        EXPECT_EQ(j.joined, PlatformJoinPath(j.dir, j.name)) << j.dir << " + " << j.name;
    }
    const std::vector<Parent> parents = kPlatformWindows
                                            ? std::vector<Parent>{{"C:\\a\\b.ini", "C:\\a", false},
                                                                  {"C:\\b.ini", "C:\\", false},
                                                                  {"C:/a/b.ini", "C:/a", false},
                                                                  {"C:\\a\\", "C:\\a", true},
                                                                  {"a/", "a", true},
                                                                  {"b.ini", "", false}}
                                            : std::vector<Parent>{{"/a/b.ini", "/a", false},
                                                                  {"/b.ini", "/", false},
                                                                  {"/a/", "/a", true},
                                                                  {"a\\b.ini", "", false},
                                                                  {"b.ini", "", false}};
    // The last component is cut off: a root keeps its separator ("/" or "C:\"), and a path ending
    // in a separator loses only that. POSIX treats '\' as an ordinary character, so "a\b.ini" has
    // no directory.
    for (const Parent& p : parents) {
        EXPECT_EQ(p.dir, PlatformDirectoryOf(p.path)) << p.path;
        EXPECT_EQ(p.endsWithSeparator, PlatformEndsWithSeparator(p.path)) << p.path;
    }
}

// A temporary directory of the test's own, named through the system's variable for it.
class ScopedTemporaryDirectory {
  public:
    // Sets the variable PlatformTempDirectory reads, so a PlatformPrivateDir made while this lives
    // is created under dir.
    explicit ScopedTemporaryDirectory(const std::string& dir)
        : m_variable(kPlatformWindows ? "TMP" : "TMPDIR", dir.c_str()) {}

  private:
    ScopedEnvironment m_variable;
};

TEST(PathsTest, PrivateDirIsOwnerOnlyAndRemovesItselfAndItsFiles) {
    PlatformPrivateDir base;
    ASSERT_TRUE(base.Create("paths-test-"));
    std::string path;
    {
        ScopedTemporaryDirectory set(base.Path());
        PlatformPrivateDir dir;
        ASSERT_TRUE(dir.Create("upg-"));
        path = dir.Path();
        // rfind at position 0 checks a prefix: the new directory's name starts with "upg-" inside
        // base.
        EXPECT_EQ(0u, path.rfind(base.File("upg-"), 0)) << path;
        EXPECT_TRUE(PlatformIsDirectory(path));
        if constexpr (!kPlatformWindows) {
            // Windows gives it the access list of the user's temporary directory.
            EXPECT_EQ(fs::perms::owner_all, fs::status(path).permissions() & fs::perms::all);
        }
        std::ofstream(dir.File("a.bin")) << "x";
        std::ofstream(dir.File("b.bin")) << "y";
        EXPECT_TRUE(PlatformPathExists(dir.File("a.bin")));
    }
    // Leaving the scope removed the directory together with both files in it.
    EXPECT_FALSE(PlatformPathExists(path));
    EXPECT_TRUE(fs::is_empty(base.Path()));  // nothing else was left behind
}

TEST(PathsTest, PrivateDirFailsCleanlyWhenTheTemporaryDirectoryIsMissing) {
    PlatformPrivateDir base;
    ASSERT_TRUE(base.Create("paths-test-"));
    // base/missing was never created, so Create must fail.
    ScopedTemporaryDirectory set(base.File("missing"));
    PlatformPrivateDir dir;
    EXPECT_FALSE(dir.Create("upg-"));
    // A failed Create leaves no path behind.
    EXPECT_TRUE(dir.Path().empty());
}

TEST(PathsTest, MakeDirectoriesCreatesOwnerOnlyParentsAndNamesWhatFailed) {
    PlatformPrivateDir base;
    ASSERT_TRUE(base.Create("paths-mkdir-"));
    const std::string deep = base.File("a/b/c");
    EXPECT_TRUE(PlatformMakeDirectories(deep));
    // A path that exists already, even with a trailing separator, counts as success.
    EXPECT_TRUE(PlatformMakeDirectories(PlatformJoinPath(deep, "")));  // there already
    EXPECT_TRUE(PlatformIsDirectory(deep));
    EXPECT_TRUE(PlatformCanWriteDirectory(deep));
    if constexpr (!kPlatformWindows) {
        // The parent "a", made on the way, is owner-only too, not just the last directory.
        EXPECT_EQ(fs::perms::owner_all, fs::status(base.File("a")).permissions() & fs::perms::all);
    }

    std::ofstream(base.File("file")) << "x";
    std::string error;
    EXPECT_FALSE(PlatformMakeDirectories(base.File("file/sub"), &error));
    // The error names the path that failed, then the system's reason; on POSIX that reason is the
    // strerror text.
    const std::string cannot = "cannot create " + base.File("file/sub") + ": ";
    if constexpr (kPlatformWindows) {
        EXPECT_EQ(0u, error.rfind(cannot, 0)) << error;
        EXPECT_GT(error.size(), cannot.size()) << error;  // and what the system said
    } else {
        EXPECT_EQ(cannot + "Not a directory", error);
    }
    // An existing file at the path is not a directory, so it fails.
    EXPECT_FALSE(PlatformMakeDirectories(base.File("file"), &error));
    EXPECT_FALSE(PlatformCanWriteDirectory(base.File("file")));
    EXPECT_FALSE(PlatformCanWriteDirectory(base.File("missing")));
    EXPECT_FALSE(PlatformIsDirectory(base.File("file")));
    EXPECT_TRUE(PlatformPathExists(base.File("file")));
    fs::remove_all(base.File("a"));
}

}  // namespace
