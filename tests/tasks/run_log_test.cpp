/*
 * Checks the run log that a task keeps on disk. RunLog::Begin opens a new file in a folder and
 * removes the oldest logs beyond a kept count. NoteFirmware, Status and Log then add lines as they
 * arrive, End adds the result, advice and summary, and Close ends the file. Framed and HeaderText
 * give the same header and footer around a log saved from the window's text. RunLogFolder and
 * RunLogKeep read the folder and count from the settings, where a folder chosen by the caller
 * overrides them.
 */
#include "tasks/run_log.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/edition.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "tasks/config.h"
#include "tests/support/environment.h"
#include "tests/tasks/task_fixture.h"

namespace {

namespace fs = std::filesystem;

// Text as a Windows program writes it: CR LF at each line's end; LF elsewhere.
std::string AsWritten(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A CR goes before every LF only on Windows, so "a\nb" becomes "a\r\nb" there and stays as
        // it is elsewhere.
        if (c == '\n' && kPlatformWindows)
            out += '\r';
        out += c;
    }
    return out;
}

std::vector<std::string> RunLogsIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so the tests can index the names; names built from a time stamp then sort oldest
    // first.
    std::sort(names.begin(), names.end());
    return names;
}

using RunLogTest = TaskTest;

// A run's log: the header first, then the texts as lines with the marks joined to their
// warning, then the footer; each line on the disk as it is written.
TEST_F(RunLogTest, HeaderTextsAndFooterWrittenLineByLine) {
    const std::string folder = m_dir.File("logs");
    const std::string firmware = WriteFile("fw.bin", "abc");
    g_serial.port = 5;
    // The port number and its device name are what the header shows as "COM5 (bench-adapter)".
    ComSetDeviceName(5, "bench-adapter");
    GetContext()->files[kRecordAllChunks].path = firmware;
    RunLog log;
    std::string error;
    ASSERT_TRUE(log.Begin(folder, 10, "upgrade-cli", &error)) << error;
    ASSERT_FALSE(log.Path().empty());
    EXPECT_EQ(PlatformDirectoryOf(log.Path()), folder);
    log.NoteFirmware();
    // The 0xB4 byte given here comes out in the file as U+00B4 in UTF-8, as the expected body
    // shows.
    log.Status("Download Chunk:\xB4main\xB4");
    // The leading "\r\n" starts a new line, while the "." marks and the later "OK" carry on that
    // same warning line.
    log.Log("\r\n->Warning:download packet:36 Error! Retry.");
    log.Log(".");
    log.Log(".");
    // Flushed as it goes: a run that ends here (the window closed) leaves all of it.
    std::string sofar = ReadFile(log.Path());
    EXPECT_NE(sofar.find(AsWritten("\n->Warning:download packet:36 Error! Retry..")),
              std::string::npos)
        << sofar;
    log.Log("OK");
    log.End("Upgrade Success!", {"The STB restarts with the new firmware."}, "3 B in 1 s");
    log.Close();

    const std::string header = "Program: upgrade-cli " + std::string(kEditionText) +
                               ", upgrade library " + UpgGetLibraryVersion() +
                               "\nPort: COM5 (bench-adapter), 115200 baud, parity even\n";
    // The file's tail: the firmware line with the SHA-256 of the three bytes written to fw.bin,
    // then the texts, result, advice and summary.
    const std::string body =
        "\nFirmware: " + firmware +
        ", SHA-256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"
        "Download Chunk:\u00B4main\u00B4\n->Warning:download packet:36 Error! Retry...OK\n"
        "\nResult: Upgrade Success!\nThe STB restarts with the new firmware.\n"
        "Summary: 3 B in 1 s\n";
    const std::vector<std::string> names = RunLogsIn(folder);
    ASSERT_EQ(names.size(), 1u);
    const std::string file = ReadFile(PlatformJoinPath(folder, names[0]));
    // Only the start of the Date line is checked, since the time changes from run to run.
    EXPECT_TRUE(file.starts_with("Date: 20")) << file;
    EXPECT_NE(file.find(AsWritten(header)), std::string::npos) << file;
    EXPECT_TRUE(file.ends_with(AsWritten(body))) << file;
    // The CR LF that the warning brings must not be doubled into CR CR LF when LF becomes CR LF.
    EXPECT_EQ(file.find("\r\r"), std::string::npos);
    if constexpr (!kPlatformWindows) {
        EXPECT_EQ(file.find('\r'), std::string::npos);
    }

    // A saved log holds the same header and footer around the log's text.
    const std::string saved = log.Framed("Download Chunk:x\n->Warning: retry.");
    EXPECT_TRUE(saved.starts_with(log.HeaderText())) << saved;
    EXPECT_NE(log.HeaderText().find("\nFirmware: " + firmware), std::string::npos);
    EXPECT_TRUE(
        saved.ends_with("->Warning: retry.\n\nResult: Upgrade Success!\n"
                        "The STB restarts with the new firmware.\nSummary: 3 B in 1 s\n"))
        << saved;
}

TEST_F(RunLogTest, TheOldestLogsBeyondTheSettingAreRemoved) {
    const std::string folder = m_dir.File("logs");
    fs::create_directories(folder);
    // Four older logs plus a file of another name: with a keep of 3, Begin removes the two oldest,
    // so two old logs and the new one remain, and notes.txt is left alone.
    const std::vector<std::string> old = {
        "upgrade-20250101-000000.log", "upgrade-20250102-000000.log", "upgrade-20250103-000000.log",
        "upgrade-20250104-000000.log"};
    for (const std::string& name : old)
        std::ofstream(fs::path(folder) / name) << "old\n";
    std::ofstream(fs::path(folder) / "notes.txt") << "mine\n";
    RunLog log;
    ASSERT_TRUE(log.Begin(folder, 3, "upgrade"));
    const std::vector<std::string> names = RunLogsIn(folder);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "notes.txt");
    EXPECT_EQ(names[1], old[2]);
    EXPECT_EQ(names[2], old[3]);
    EXPECT_TRUE(names[3].starts_with("upgrade-20")) << names[3];
    // Two runs within one second get a log each.
    RunLog second;
    // Begun in the same second as the first log, so the name has to differ by more than the time
    // stamp.
    ASSERT_TRUE(second.Begin(folder, 10, "upgrade"));
    EXPECT_NE(second.Path(), log.Path());
    EXPECT_FALSE(second.Path().empty());
}

TEST_F(RunLogTest, TheFolderAndTheCountFromTheSettings) {
    const char* stateVariable = kPlatformWindows ? "LOCALAPPDATA" : "XDG_STATE_HOME";
    const std::string state = m_dir.File("state");
    // Sets the platform's state folder for this test only; the default log folder is built under
    // it.
    const ScopedEnvironment set(stateVariable, state.c_str());
    const std::string byDefault = PlatformJoinPath(PlatformJoinPath(state, "upgrade"), "logs");
    const struct Case {
        std::string settings;
        std::string chosen;
        std::string folder;
        int keep;
    } cases[] = {
        {"[Config]\n", "", byDefault, 100},
        {"[Config]\nLogDir=off\nLogKeep=5\n", "", "", 5},
        {"[Config]\nLogDir=" + m_dir.File("mine") + "\nLogKeep=0\n", "", m_dir.File("mine"), 100},
        {"[Config]\nLogDir=off\nLogKeep=x\n", m_dir.File("cli"), m_dir.File("cli"), 100},
        {"[Config]\n", "off", "", 100},
    };
    for (const Case& c : cases) {
        WriteFile("Upgrade.ini", c.settings);
        EXPECT_EQ(RunLogFolder(c.chosen), c.folder) << c.settings << c.chosen;
        EXPECT_EQ(RunLogKeep(), c.keep) << c.settings;
    }
    // With the folder off, the header and footer are still kept for a saved log.
    RunLog log;
    // With no folder, Begin still succeeds and makes no file, but the header and footer are kept
    // for Framed.
    EXPECT_TRUE(log.Begin("", 1, "upgrade"));
    EXPECT_EQ(log.Path(), "");
    log.End("Upgrade Error", {"Nothing was written to the flash."}, "");
    EXPECT_TRUE(log.Framed("x").ends_with(
        "x\n\nResult: Upgrade Error\nNothing was written to the flash.\n"));
    // A folder that cannot be made: the reason.
    WriteFile("file", "");
    std::string error;
    // "logs" under a plain file cannot be created, so Begin returns false and fills in the error.
    EXPECT_FALSE(log.Begin(PlatformJoinPath(m_dir.File("file"), "logs"), 1, "upgrade", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
