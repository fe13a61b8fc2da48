/*
 * Tests the settings code: reading and writing the INI file through the context's InitContext,
 * LoadConfig, SaveConfig and CloseContext, value and chunk-mask parsing, FindConfigProblem's
 * messages, and the choice of files. Each TaskTest works in its own directory m_dir, which
 * SetConfigLocation points the settings code at. ConfigLookupTest clears that location and instead
 * passes program, system and user directories made inside m_dir to FindConfigFiles or
 * SetConfigPlaces, restoring both in TearDown. The expected files show that a save rewrites
 * changed keys in place, appends missing ones at the end of their section and keeps every other
 * line.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/edition.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "tasks/config.h"
#include "tests/support/environment.h"
#include "tests/tasks/task_fixture.h"

namespace {

namespace fs = std::filesystem;

// The system's own words for the places the lookup asks it about.
constexpr const char* kUserDirectoryVariable = kPlatformWindows ? "APPDATA" : "XDG_CONFIG_HOME";
// Stands for a program directory a normal user cannot write: %ProgramFiles%, or its usual value
// when unset, on Windows, and /usr/bin elsewhere.
std::string SystemProgramDirectory() {
    if constexpr (kPlatformWindows) {
        const char* dir = std::getenv("ProgramFiles");
        return dir != nullptr ? dir : "C:\\Program Files";
    }
    return "/usr/bin";
}

// `relative` ("home/.config/upgrade") inside `dir`, spelt with the system's separators as the
// settings code spells the paths it makes; a final "/" becomes a final separator.
std::string In(const PlatformPrivateDir& dir, const std::string& relative) {
    std::string path = dir.Path();
    size_t start = 0;
    for (size_t slash = relative.find('/'); slash != std::string::npos;
         start = slash + 1, slash = relative.find('/', start)) {
        path = PlatformJoinPath(path, relative.substr(start, slash - start));
    }
    return PlatformJoinPath(path, relative.substr(start));
}

// Only the owner's write bit is removed or added; the other permission bits stay.
void SetReadOnly(const std::string& path, bool readOnly) {
    const fs::perms write = fs::perms::owner_write;
    fs::permissions(path, write, readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

using ConfigTest = TaskTest;

// With no settings file the defaults apply, and CloseContext saves only the Config section's three
// serial keys, including the changed port.
TEST_F(ConfigTest, DefaultsWithoutAFileAndTheFileWrittenOnClose) {
    CUpgradeContext* context = GetContext();
    context->InitContext();
    EXPECT_EQ(g_serial.port, 1);
    EXPECT_EQ(g_serial.baud, 115200);
    EXPECT_EQ(g_serial.parity, 2);
    // The default warning level depends on the edition compiled in.
    EXPECT_EQ(context->warningLevel, kEdition200 ? 0 : 1);
    EXPECT_EQ(context->transferFormat2, 1);
    EXPECT_EQ(context->maskCount, 0);
    g_serial.port = 4;
    context->CloseContext();
    EXPECT_EQ(ReadFile(SettingsPath()), "[Config]\nPort=4\nBaud=115200\nParity=2\n");
}

TEST_F(ConfigTest, ReadsEveryKeyAndSavingKeepsTheOtherLines) {
    const std::string original =
        "; my settings\r\n"
        "[config]\r\n"
        "port=5\r\n"
        "WarningLevel=3\r\n"
        "Baud=57600\r\n"
        "TransferFormat2=0\r\n"
        "Verify=1\r\n"
        "ChunkMask=1FE0100,8F70100,\r\n"
        "\r\n"
        "[Ports]\r\n"
        "COM5=/dev/serial/by-id/usb-stb\r\n";
    WriteFile("Upgrade.ini", original);
    CUpgradeContext* context = GetContext();
    context->InitContext();
    EXPECT_EQ(g_serial.port, 5);
    EXPECT_EQ(g_serial.baud, 57600);
    EXPECT_EQ(g_serial.parity, 2);  // missing: the default stays
    EXPECT_EQ(context->warningLevel, 3);
    EXPECT_EQ(context->transferFormat2, 0);
    EXPECT_EQ(context->verify, 1);
    ASSERT_EQ(context->maskCount, 2);
    EXPECT_EQ(context->maskIds[0], 0x01FE0100u);
    EXPECT_EQ(context->maskIds[1], 0x08F70100u);
    // The [Ports] section maps COM numbers to device names.
    EXPECT_EQ(ComDeviceName(5), "/dev/serial/by-id/usb-stb");

    g_serial.port = 6;
    g_serial.parity = 1;
    context->CloseContext();
    // The expected file is the original with port=5 rewritten in the key's own spelling Port=6,
    // and Parity=1 inserted after the section's last key, before its blank line. The CR LF
    // endings, the comment, the lower-case section name and [Ports] all stay.
    std::string expected = original;
    expected.replace(expected.find("port=5"), 6, "Port=6");
    expected.replace(expected.find("\r\n\r\n[Ports]"), 0, "\r\nParity=1");
    EXPECT_EQ(ReadFile(SettingsPath()), expected);
}

// Values read as their leading digits: "12abc" gives 12, "fast" gives 0, and " 1 " with spaces
// gives 1.
TEST_F(ConfigTest, ValuesThatAreNotNumbersReadAsTheirLeadingDigits) {
    WriteFile("Upgrade.ini", "[Config]\nPort=12abc\nBaud=fast\nParity= 1 \n");
    GetContext()->LoadConfig();
    EXPECT_EQ(g_serial.port, 12);
    EXPECT_EQ(g_serial.baud, 0);
    EXPECT_EQ(g_serial.parity, 1);
}

TEST_F(ConfigTest, ChunkMaskElements) {
    struct Case {
        const char* text;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"1FE0100,8F70100,", {0x01FE0100, 0x08F70100}},
        {"1FE0100", {}},
        {",,0x3FC0100,", {0, 0, 0x03FC0100}},
        {"", {}},
        {" 04fb0100,zz,1FE0100", {0x04FB0100, 0}},
        {"123456789,-1,", {0xFFFFFFFF, 0xFFFFFFFF}},
        {"-2,+10,--3,", {0xFFFFFFFE, 0x10, 0}},
        {"1,2,3,4,5,6,7,8,9,A,B,C,D,E,F,10,11,12,",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0x10}},
    };
    // The cases show the rules. An id counts only when a comma follows it, so a lone "1FE0100" is
    // dropped. Empty or non-hex items read as 0, and a leading 0x, sign or space is accepted. An
    // id beyond 32 bits or -1 gives 0xFFFFFFFF, and at most 16 ids are kept.
    CUpgradeContext* context = GetContext();
    for (const Case& c : cases) {
        context->ParseChunkMask(c.text);
        // Only the first maskCount ids are read; each ParseChunkMask call replaces the previous
        // list, as the empty cases after non-empty ones show.
        std::vector<uint32_t> ids(context->maskIds, context->maskIds + context->maskCount);
        EXPECT_EQ(ids, c.ids) << '"' << c.text << '"';
    }
}

// An empty problem means sound, and unknown sections such as [Ports] raise none. Section and key
// are named in their canonical case even when written as "[config]" or "PORT = 257", with the
// value quoted trimmed. The check is stricter than reading: an empty mask item or an id beyond 32
// bits is a problem here, though ParseChunkMask reads them as 0 and 0xFFFFFFFF.
TEST_F(ConfigTest, ProblemNamesTheSectionTheKeyAndTheValue) {
    const struct {
        const char* file;
        const char* problem;  // empty: sound
    } cases[] = {
        {"", ""},
        {"[Config]\nPort=32\nBaud=57600\nParity=0\nWarningLevel=3\nTransferFormat2=-1\n"
         "ChunkMask= 1FE0100,0x8f70100 ,trailing text\n[Ports]\nCOM3=anything\n",
         ""},
        {"[Config]\nPort=banana\n",
         "section [Config], key Port: 'banana' is not a port number from 1 to 256"},
        {"[Config]\nPort=256\n", ""},  // Windows numbers ports up to COM256
        {"[config]\nPORT = 257\n",
         "section [Config], key Port: '257' is not a port number from 1 to 256"},
        {"[Config]\nPort=\n", "section [Config], key Port: '' is not a port number from 1 to 256"},
        {"[Config]\nBaud=0\n",
         "section [Config], key Baud: '0' is not a positive number of bits per second"},
        {"[Config]\nBaud=99999999999\n",
         "section [Config], key Baud: '99999999999' is not a positive number of bits per "
         "second"},
        {"[Config]\nParity=even\n",
         "section [Config], key Parity: 'even' is not a parity code from 0 to 4"},
        {"[Config]\nWarningLevel=-1\n",
         "section [Config], key WarningLevel: '-1' is not a level of 0 or more"},
        {"[Config]\nTransferFormat2=yes\n",
         "section [Config], key TransferFormat2: 'yes' is not a number"},
        {"[Config]\nVerify=1\n", ""},
        {"[Config]\nVerify=2\n", "section [Config], key Verify: '2' is not 0 or 1"},
        {"[Config]\nChunkMask=1FE0100,,\n",
         "section [Config], key ChunkMask: '1FE0100,,' is not a list of hexadecimal chunk ids, "
         "each followed by a comma"},
        {"[Config]\nChunkMask=123456789,\n",
         "section [Config], key ChunkMask: '123456789,' is not a list of hexadecimal chunk ids, "
         "each followed by a comma"},
    };
    for (const auto& c : cases) {
        // WriteFile rewrites the same Upgrade.ini for each case and returns its path.
        EXPECT_EQ(FindConfigProblem(WriteFile("Upgrade.ini", c.file)), c.problem) << c.file;
    }
    // A file that does not exist raises no problem.
    EXPECT_EQ(FindConfigProblem(m_dir.File("missing.ini")), "");
}

// A save to a read-only file leaves it untouched and reports an error beginning with the file's
// path. Once the write bit is back, the same save succeeds and empties the error.
TEST_F(ConfigTest, AReadOnlySettingsFileIsLeftAsItWasAndTheSaveSaysSo) {
    const std::string path = WriteFile("Upgrade.ini", "[Config]\nPort=3\n");
    SetReadOnly(path, true);
    GetContext()->LoadConfig();
    g_serial.port = 9;
    std::string error;
    GetContext()->SaveConfig(&error);
    EXPECT_EQ(ReadFile(path), "[Config]\nPort=3\n");
    EXPECT_TRUE(error.starts_with(path + ": ")) << error;
    SetReadOnly(path, false);
    GetContext()->SaveConfig(&error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadFile(path), "[Config]\nPort=9\nBaud=115200\nParity=2\n");
}

// The cases show that a directory, existing or ending in a separator, means Upgrade.ini inside it,
// while any other path is taken as the file itself. Both read and write then name that one file.
TEST_F(ConfigTest, TheLocationNamesADirectoryOrAFile) {
    const std::string directory = GetModuleDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_TRUE(PlatformEndsWithSeparator(directory)) << directory;
    const struct Case {
        std::string location;
        std::string file;
    } cases[] = {
        {m_dir.Path(), m_dir.File("Upgrade.ini")},
        {In(m_dir, "/"), m_dir.File("Upgrade.ini")},
        {m_dir.File("bench.ini"), m_dir.File("bench.ini")},  // need not exist yet
        {In(m_dir, "new/"), In(m_dir, "new/Upgrade.ini")},
    };
    for (const Case& c : cases) {
        SetConfigLocation(c.location);
        const ConfigFiles files = GetConfigFiles();
        EXPECT_EQ(files.read, std::vector<std::string>{c.file}) << c.location;
        EXPECT_EQ(files.write, c.file) << c.location;
    }
    // None: the lookup, which keeps the file beside this test program in its build tree.
    SetConfigLocation("");
    EXPECT_EQ(GetConfigPath(), directory + "Upgrade.ini");
    // Restores the test's own directory so the fixture's later saves land there.
    SetConfigLocation(m_dir.Path());
}

// The lookup without a set location, over directories of the test's own: the program's, the
// system's (standing for /etc) and the user's settings directory.
class ConfigLookupTest : public ConfigTest {
  protected:
    // Clearing the location makes the settings code use the lookup; each test passes its places to
    // FindConfigFiles or installs them with SetConfigPlaces.
    void SetUp() override {
        ConfigTest::SetUp();
        SetConfigLocation("");
        for (const char* name : {"bin", "etc", "home"}) {
            std::filesystem::create_directories(m_dir.File(name));
        }
        m_places.programDirectory = m_dir.File("bin");
        // By default the program directory counts as not writable, as for an installed copy.
        m_places.programDirectoryWritable = false;
        m_places.systemDirectory = m_dir.File("etc");
        m_places.userDirectory = In(m_dir, "home/.config");
    }
    void TearDown() override {
        // Uninstalls the places first, so the save on close no longer consults directories that
        // are about to be removed.
        SetConfigPlaces(nullptr);
        SetConfigLocation(m_dir.Path());  // the close saves into the test's directory
        ConfigTest::TearDown();
        std::filesystem::remove_all(m_dir.File("bin"));
        std::filesystem::remove_all(m_dir.File("etc"));
        std::filesystem::remove_all(m_dir.File("home"));
    }
    std::string Beside() const { return In(m_dir, "bin/Upgrade.ini"); }
    std::string System() const { return In(m_dir, "etc/upgrade/Upgrade.ini"); }
    std::string User() const { return In(m_dir, "home/.config/upgrade/Upgrade.ini"); }
    void Put(const std::string& path, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    ConfigPlaces m_places;
};

// The cases give three outcomes. A writable program directory gives the portable file beside it,
// unless it is the system's own program directory. Otherwise the system file and then the user's
// are read, and the user's is written; without a user directory, only the system file is read and
// nothing is written.
TEST_F(ConfigLookupTest, BesideTheProgramWhenThereOrWritableElseSystemAndUser) {
    const struct Case {
        const char* name;
        bool fileBeside;
        bool writable;
        bool noUserDirectory;
        bool systemProgramDirectory;
        bool portable;  // the file beside the program; else /etc's and the user's
    } cases[] = {
        {"writable directory", false, true, false, false, true},
        {"installed", false, false, false, false, false},
        {"installed, no home", false, false, true, false, false},
        {"the system's program directory, writable by root", false, true, false, true, false},
    };
    for (const Case& c : cases) {
        ConfigPlaces places = m_places;
        places.programDirectoryWritable = c.writable;
        if (c.noUserDirectory) {
            places.userDirectory.clear();
        }
        if (c.systemProgramDirectory) {
            places.programDirectory = SystemProgramDirectory();
        }
        // Each case starts with no file beside the program, so earlier cases cannot change the
        // outcome.
        std::filesystem::remove(Beside());
        if (c.fileBeside) {
            Put(Beside(), "[Config]\n");
        }
        const ConfigFiles files = FindConfigFiles(places);
        if (c.portable) {
            EXPECT_EQ(files.read, std::vector<std::string>{Beside()}) << c.name;
            EXPECT_EQ(files.write, Beside()) << c.name;
        } else if (c.noUserDirectory) {
            EXPECT_EQ(files.read, std::vector<std::string>{System()}) << c.name;
            EXPECT_EQ(files.write, "") << c.name;
        } else {
            EXPECT_EQ(files.read, (std::vector<std::string>{System(), User()})) << c.name;
            EXPECT_EQ(files.write, User()) << c.name;
        }
    }
}

// A settings file beside the program gives the defaults; the user's file, read after it, wins;
// the file beside is written, or the user's file once it exists.
TEST_F(ConfigLookupTest, AFileBesideTheProgramIsReadFirstThenTheUsers) {
    Put(Beside(), "[Config]\n");
    // Once a file stands beside the program, whether its directory is writable makes no difference
    // to the lookup.
    for (const bool writable : {false, true}) {
        ConfigPlaces places = m_places;
        places.programDirectoryWritable = writable;
        std::filesystem::remove(User());
        ConfigFiles files = FindConfigFiles(places);
        EXPECT_EQ(files.read, (std::vector<std::string>{Beside(), User()})) << writable;
        EXPECT_EQ(files.write, Beside()) << writable;
        // fallback names the user's file as the save target when the file beside cannot be
        // written. It is empty once the user's file exists, since writes then go there.
        EXPECT_EQ(files.fallback, User()) << writable;
        Put(User(), "[Config]\n");
        files = FindConfigFiles(places);
        EXPECT_EQ(files.read, (std::vector<std::string>{Beside(), User()})) << writable;
        EXPECT_EQ(files.write, User()) << writable;
        EXPECT_EQ(files.fallback, "") << writable;
    }
    // Without a user directory only the file beside is read and written.
    m_places.userDirectory.clear();
    const ConfigFiles alone = FindConfigFiles(m_places);
    EXPECT_EQ(alone.read, std::vector<std::string>{Beside()});
    EXPECT_EQ(alone.write, Beside());
}

// The zip's read-only settings file beside the program: the save goes to the user's file without
// an error, and the next start remembers the port while the other keys still come from beside.
TEST_F(ConfigLookupTest, AReadOnlyFileBesideTheProgramSavesToTheUsersFile) {
    const std::string shipped = "[Config]\nPort=3\nWarningLevel=2\n";
    Put(Beside(), shipped);
    SetReadOnly(Beside(), true);
    m_places.programDirectoryWritable = true;
    SetConfigPlaces(&m_places);
    CUpgradeContext* context = GetContext();
    context->LoadConfig();
    EXPECT_EQ(g_serial.port, 3);
    g_serial.port = 9;
    // The error starts out non-empty, so the check below shows SaveConfig emptying it.
    std::string error = "unset";
    context->SaveConfig(&error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadFile(Beside()), shipped);
    // The user's file gets the default serial keys with the new port, not WarningLevel from the
    // file beside.
    EXPECT_EQ(ReadFile(User()), "[Config]\nPort=9\nBaud=115200\nParity=2\n");

    // Changing these in memory first means the reload must bring the port back from the user's
    // file and WarningLevel from the file beside.
    g_serial.port = 1;
    context->warningLevel = 0;
    context->LoadConfig();
    EXPECT_EQ(g_serial.port, 9);
    EXPECT_EQ(context->warningLevel, 2);
    // Writable again, the file beside stays as shipped: the user's file now holds the port.
    SetReadOnly(Beside(), false);
    g_serial.port = 12;
    context->SaveConfig(&error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadFile(Beside()), shipped);
    context->LoadConfig();
    EXPECT_EQ(g_serial.port, 12);
}

TEST_F(ConfigLookupTest, UserKeysWinOverTheSystemsAndOnlyTheUsersFileIsWritten) {
    const std::string system =
        "[Config]\nPort=3\nBaud=57600\nChunkMask=1FE0100,\n[Ports]\nCOM2=/dev/sys2\n"
        "COM3=/dev/sys3\nCOM200=/dev/sys200\n";
    Put(System(), system);
    Put(User(), "[config]\nport=5\nWarningLevel=3\n[ports]\nCOM3=/dev/mine\n");
    SetConfigPlaces(&m_places);
    CUpgradeContext* context = GetContext();
    context->LoadConfig();
    EXPECT_EQ(g_serial.port, 5);
    EXPECT_EQ(g_serial.baud, 57600);
    EXPECT_EQ(g_serial.parity, 2);
    EXPECT_EQ(context->warningLevel, 3);
    EXPECT_EQ(context->maskCount, 1);
    EXPECT_EQ(ComDeviceName(2), "/dev/sys2");
    EXPECT_EQ(ComDeviceName(3), "/dev/mine");
    EXPECT_EQ(ComDeviceName(200), "/dev/sys200");                // ports above COM32 are named too
    // ReadConfigString ignores case in section and key and sees the merged files; a key found in
    // neither gives the default passed in.
    EXPECT_EQ(ReadConfigString("config", "baud", ""), "57600");  // the system's only
    EXPECT_EQ(ReadConfigString("Config", "Port", ""), "5");
    EXPECT_EQ(ReadConfigString("Config", "TraceFile", "none"), "none");

    g_serial.port = 7;
    std::string error;
    context->SaveConfig(&error);
    EXPECT_EQ(error, "");
    // The user's file keeps its own spelling and lines. Port is rewritten in place, and the
    // missing Baud and Parity are appended to the section with their merged values, Baud from the
    // system file; the system file's ChunkMask is not copied.
    EXPECT_EQ(ReadFile(User()),
              "[config]\nPort=7\nWarningLevel=3\nBaud=57600\nParity=2\n[ports]\nCOM3=/dev/mine\n");
    EXPECT_EQ(ReadFile(System()), system);
    EXPECT_FALSE(std::filesystem::exists(Beside()));
}

// The system's own places: the program's directory as the system gives it, writable here (a
// build tree, as a portable copy), and the settings directories its variables name: on Windows
// %APPDATA%\upgrade\Upgrade.ini for the user and %ProgramData%\upgrade\Upgrade.ini for the
// defaults.
TEST_F(ConfigLookupTest, TheSystemsOwnPlacesGiveThePortableFileElseTheSettingsDirectories) {
    const std::string user = m_dir.File("user"), shared = m_dir.File("shared");
    const char sep = kPlatformWindows ? '\\' : '/';
    const std::string userFile = user + sep + "upgrade" + sep + "Upgrade.ini";
    const std::string sharedFile = kPlatformWindows ? shared + "\\upgrade\\Upgrade.ini"
                                                    : std::string("/etc/upgrade/Upgrade.ini");
    // The variables are set only around the SystemConfigPlaces call; leaving the scope restores
    // them.
    ConfigPlaces places;
    {
        const ScopedEnvironment setUser(kUserDirectoryVariable, user.c_str());
        // Outside Windows, ProgramData is irrelevant: the shared file is /etc/upgrade/Upgrade.ini.
        const ScopedEnvironment setShared("ProgramData", kPlatformWindows ? shared.c_str() : "");
        places = SystemConfigPlaces();
    }
    EXPECT_EQ(places.programDirectory, PlatformProgramDirectory());
    // The test runs from its build tree, which is writable, so the system's own places give the
    // portable file.
    EXPECT_TRUE(places.programDirectoryWritable);
    const ConfigFiles portable = FindConfigFiles(places);
    const std::string beside = PlatformJoinPath(places.programDirectory, "Upgrade.ini");
    EXPECT_EQ(portable.read, std::vector<std::string>{beside});
    EXPECT_EQ(portable.write, beside);

    // Installed: the directory may not be written and holds no settings file.
    places.programDirectory = m_dir.File("bin");
    places.programDirectoryWritable = false;
    const ConfigFiles installed = FindConfigFiles(places);
    EXPECT_EQ(installed.read, (std::vector<std::string>{sharedFile, userFile}));
    EXPECT_EQ(installed.write, userFile);
}

TEST_F(ConfigLookupTest, TheUsersDirectoryIsMadeOnSaveOrTheFailureNamesIt) {
    // The variable that names the user's settings directory; nothing of it exists yet.
    {
        const ScopedEnvironment set(kUserDirectoryVariable, m_dir.File("home/xdg").c_str());
        // Only userDirectory is taken from the system's places; the other places stay the test's.
        m_places.userDirectory = SystemConfigPlaces().userDirectory;
    }
    ASSERT_EQ(m_places.userDirectory, m_dir.File("home/xdg"));
    SetConfigPlaces(&m_places);
    g_serial.port = 4;
    std::string error;
    // SaveConfig makes the missing home/xdg/upgrade directories before writing the file.
    GetContext()->SaveConfig(&error);
    EXPECT_EQ(error, "");
    const std::string user = m_dir.File("home/xdg/upgrade/Upgrade.ini");
    EXPECT_EQ(ReadFile(user), "[Config]\nPort=4\nBaud=115200\nParity=2\n");
    if constexpr (!kPlatformWindows) {
        // Windows gives the new directory the access list of the user's own directory above it.
        EXPECT_EQ(fs::status(m_dir.File("home/xdg/upgrade")).permissions() & fs::perms::all,
                  fs::perms::owner_all);
    }

    // A directory that cannot be made: a file stands where it would go.
    Put(m_dir.File("home/file"), "");
    // A regular file stands where the user directory should be, so making its upgrade subdirectory
    // fails, and the error must name that path.
    m_places.userDirectory = m_dir.File("home/file");
    SetConfigPlaces(&m_places);
    GetContext()->SaveConfig(&error);
    EXPECT_NE(error.find(PlatformJoinPath(m_dir.File("home/file"), "upgrade")), std::string::npos)
        << error;
}

}  // namespace
