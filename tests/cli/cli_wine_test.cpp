// upgrade-cli.exe from end to end under Wine, through a real COM port: the simulated STB on a
// pseudo-terminal, the COM port pointed at it through Wine's registry, and the Windows program
// run as a technician runs it. Where the run is the same on both systems, the Linux program of
// the same edition runs against a second simulator of its own and everything the two show must
// be the same bytes: standard output, the exit status, the STB's event log and its flash.
//
// A Linux program: the Windows presets' ctest starts it (tests/cli/CMakeLists.txt) with
//   UPGRADE_CLI_EXE        the upgrade-cli.exe under test
//   UPGRADE_WINE_RUN       cmake/wine-run, which makes the prefix and starts its server
//   UPGRADE_WINEPREFIX     a prefix of the test's own (its registry names the COM ports)
// and optionally UPGRADE_WINE and UPGRADE_WINESERVER (the loader and server cmake/wine-run uses).
//
// The COM ports are links that each test points at its simulator's pseudo-terminal
// (tests/cli/wine_ports.h).
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/edition.h"
#include "platform/paths.h"
#include "tests/cli/cli_process.h"
#include "tests/cli/wine_ports.h"
#include "tools/stbsim/stbsim.h"

namespace {

using stbsim::Bytes;
using stbsim::StbSimOptions;
using stbsim::StbSimServer;

constexpr unsigned kRunMs = 120000;

std::string Env(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// The suite's Wine: the program, its prefix and the links its COM ports name.
struct Wine {
    std::string exe;
    std::string loader;
    std::string ports;  // the directory of the links
    std::string problem;
};

Wine& TheWine() {
    static Wine wine;
    return wine;
}

// The COM ports the tests use: a two-digit one, which Windows opens only by its "\\.\" name, a
// one-digit one, and one above COM32, as a PC that has seen many adapters numbers them.
const char* const kPorts[] = {"COM12", "COM3", "COM40"};

// The link that Wine's registry names for `port` ("COM12": ".../com12").
std::string LinkFor(const std::string& port) {
    return ComPortLink(TheWine().ports, port);
}

void SetUpWine() {
    Wine& wine = TheWine();
    wine.exe = Env("UPGRADE_CLI_EXE");
    const std::string wineRun = Env("UPGRADE_WINE_RUN");
    const std::string prefix = Env("UPGRADE_WINEPREFIX");
    if (wine.exe.empty() || wineRun.empty() || prefix.empty()) {
        wine.problem =
            "UPGRADE_CLI_EXE, UPGRADE_WINE_RUN and UPGRADE_WINEPREFIX must name the program, "
            "cmake/wine-run and the prefix: run this test through the Windows preset's ctest";
        return;
    }
    if (!std::filesystem::exists(wine.exe)) {
        wine.problem = "no program " + wine.exe + ": build the Windows preset first";
        return;
    }
    wine.loader = Env("UPGRADE_WINE", "/usr/lib/wine/wine64");
    const std::string server = Env("UPGRADE_WINESERVER", "/usr/lib/wine/wineserver64");
    wine.ports = prefix + ".ports";
    // cmake/wine-run and the programs started here share the prefix and Wine's quiet settings.
    setenv("UPGRADE_WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    wine.problem = NameComPorts(wineRun, server, wine.ports,
                                std::vector<std::string>(std::begin(kPorts), std::end(kPorts)));
    if (!wine.problem.empty()) {
        return;
    }
    if (RunQuietly({wineRun, wine.exe, "--version"}) != 0) {
        wine.problem = "upgrade-cli.exe --version fails under Wine";
    }
}

class CliUnderWine : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { SetUpWine(); }

    void SetUp() override {
        ASSERT_EQ(TheWine().problem, "");
        ASSERT_TRUE(m_dir.Create("cli-wine-"));
    }

    // A simulator for the Windows program, on `port`, and one for the Linux program.
    void StartSims(const StbSimOptions& options, const char* port = "COM12") {
        for (std::unique_ptr<StbSimServer>* sim : {&m_winSim, &m_linuxSim}) {
            *sim = std::make_unique<StbSimServer>(options);
            std::string error;
            ASSERT_TRUE((*sim)->Start(&error)) << error;
        }
        m_initialFlash = m_winSim->Flash();
        const std::string link = LinkFor(port);
        std::error_code code;
        std::filesystem::remove(link, code);
        std::filesystem::create_symlink(m_winSim->SlavePath(), link, code);
        ASSERT_FALSE(code) << link << ": " << code.message();
        m_port = std::string(port).substr(3);
    }

    std::string WriteFile(const std::string& name, const std::string& contents) {
        const std::string path = m_dir.File(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    std::string WriteFile(const std::string& name, const Bytes& bytes) {
        return WriteFile(name, std::string(bytes.begin(), bytes.end()));
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The Windows program on the test's COM port, its files named the Windows way. Both programs
    // run without parity: Wine refuses even parity on a pseudo-terminal now and then
    // (SetCommState fails with error 87; Linux keeps no parity on a pty anyway), and none is
    // what both take alike.
    std::vector<std::string> WindowsArgs(const std::vector<std::string>& command) {
        std::vector<std::string> args = {
            "--port", m_port,     "--parity",
            "none",   "--config", WinePath(WriteFile("settings.ini", "[Config]\r\n"))};
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }
    std::vector<std::string> LinuxArgs(const std::vector<std::string>& command) {
        std::vector<std::string> args = {"--device", m_linuxSim->SlavePath(),
                                         "--parity", "none",
                                         "--config", WriteFile("settings.ini", "[Config]\r\n")};
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }
    static std::vector<std::string> Windows() { return {TheWine().loader, TheWine().exe}; }

    // The Windows and the Linux program, each on its simulator; `windowsFile` and `linuxFile`
    // take the place of "FILE" in `command`.
    void RunBoth(const std::vector<std::string>& command, const std::string& linuxFile = {},
                 const std::string& windowsFile = {}) {
        std::vector<std::string> onWindows = command, onLinux = command;
        std::replace(onWindows.begin(), onWindows.end(), std::string("FILE"), windowsFile);
        std::replace(onLinux.begin(), onLinux.end(), std::string("FILE"), linuxFile);
        m_windows = CliProcess(Windows(), WindowsArgs(onWindows)).Finish(kRunMs);
        m_linux = CliProcess(LinuxArgs(onLinux)).Finish(kRunMs);
        m_winSim->Stop();
        m_linuxSim->Stop();
    }

    // What the two runs showed and did, which must be the same.
    void ExpectTheSame() {
        EXPECT_EQ(m_windows.exitCode, m_linux.exitCode) << m_windows.err << "\n" << m_linux.err;
        EXPECT_EQ(m_windows.out, m_linux.out);
        EXPECT_EQ(EventLog(*m_winSim), EventLog(*m_linuxSim));
        EXPECT_TRUE(m_winSim->Flash() == m_linuxSim->Flash());
        EXPECT_EQ(m_winSim->Violations(), std::vector<std::string>{});
    }

    static std::vector<std::string> EventLog(const StbSimServer& sim) {
        std::vector<std::string> log;
        for (const stbsim::SimEvent& e : sim.Events()) {
            log.push_back(e.kind + " " + e.text);
        }
        return log;
    }

    static std::vector<std::string> UpgradeCommand(bool verify) {
        std::vector<std::string> command = {"upgrade"};
        if (verify) {
            command.push_back("--verify");
        }
        if constexpr (kEdition200) {
            command.push_back("--image");
        }
        command.push_back("FILE");
        return command;
    }

    PlatformPrivateDir m_dir;
    std::unique_ptr<StbSimServer> m_winSim;
    std::unique_ptr<StbSimServer> m_linuxSim;
    Bytes m_initialFlash;
    std::string m_port;
    CliResult m_windows;
    CliResult m_linux;
};

TEST_F(CliUnderWine, InfoAndItsJsonReportAreLinuxs) {
    StartSims({});
    RunBoth({"info"});
    EXPECT_EQ(m_windows.exitCode, 0) << m_windows.out << m_windows.err;
    EXPECT_NE(m_windows.out.find("Boot loader version: RDX01BL_100203\n"), std::string::npos)
        << m_windows.out;
    EXPECT_EQ(m_windows.err, "");
    ExpectTheSame();

    StartSims({}, "COM3");
    RunBoth({"--json", "info"});
    EXPECT_EQ(m_windows.exitCode, 0) << m_windows.out << m_windows.err;
    EXPECT_TRUE(m_windows.out.starts_with("{\"command\":\"info\",\"exitStatus\":0,"))
        << m_windows.out;
    ExpectTheSame();
}

// A verified upgrade from a file whose name is not ASCII, in both editions, with the packet
// loader of today and with a legacy loader that takes command lines.
TEST_F(CliUnderWine, VerifiedUpgradeIsLinuxsByteForByte) {
    for (const char* profile : {"RDX01", "gen21"}) {
        SCOPED_TRACE(profile);
        StbSimOptions options;
        ASSERT_TRUE(stbsim::BuiltinProfile(profile, &options.profile));
        StartSims(options);
        const std::string file = WriteFile(std::string("Zürich-日本-") + profile + "/fw ñ.bin",
                                           stbsim::BuildFirmware(options.profile, true));
        RunBoth(UpgradeCommand(true), file, WinePath(file));
        EXPECT_EQ(m_windows.exitCode, 0) << m_windows.out << m_windows.err;
        EXPECT_NE(m_windows.out.find("Verify: flash matches what was written.\n"),
                  std::string::npos)
            << m_windows.out;
        EXPECT_TRUE(m_windows.out.ends_with("Upgrade Success!\n")) << m_windows.out;
        EXPECT_NE(m_winSim->Flash(), m_initialFlash);
        EXPECT_EQ(m_winSim->RebootCount(), 1u);
        ExpectTheSame();
    }
}

TEST_F(CliUnderWine, DumpIntoANameThatIsNotAsciiIsLinuxs) {
    if constexpr (kEdition201) {
        GTEST_SKIP() << "edition 2.0.1 has no dump";
    }
    StartSims({});
    const std::string windowsDump = m_dir.File("Dump-Ωmega.bin");
    const std::string linuxDump = m_dir.File("linux.bin");
    m_windows = CliProcess(Windows(), WindowsArgs({"dump", WinePath(windowsDump)})).Finish(kRunMs);
    m_linux = CliProcess(LinuxArgs({"dump", linuxDump})).Finish(kRunMs);
    m_winSim->Stop();
    m_linuxSim->Stop();
    ASSERT_EQ(m_windows.exitCode, 0) << m_windows.out << m_windows.err;
    EXPECT_TRUE(m_windows.out.ends_with("Dump Success!\n")) << m_windows.out;
    EXPECT_EQ(ReadFile(windowsDump), std::string(m_initialFlash.begin(), m_initialFlash.end()));
    ExpectTheSame();
}

TEST_F(CliUnderWine, CtrlCDuringTheTransferCancelsIt) {
    StbSimOptions options;
    options.baud = 115200;  // a real line's pace: the transfer lasts long past the Ctrl-C
    StartSims(options, "COM3");
    const std::string file = WriteFile("fw.bin", stbsim::BuildFirmware(options.profile, true));
    std::vector<std::string> command = UpgradeCommand(false);
    command.back() = WinePath(file);
    CliProcess cli(Windows(), WindowsArgs(command));
    const char* step = kEdition200 ? "Download All Chunk" : "Download Chunk:maincodeR1";
    ASSERT_TRUE(cli.WaitForOutput(step, kRunMs));
    // Wine hands SIGINT to the program's console control handler as Ctrl-C.
    cli.Signal(SIGINT);
    const CliResult r = cli.Finish(kRunMs);
    EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string(step) + "\nUser canceled the operate\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("upgrade-cli: Ctrl-C: cancelling\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("upgrade-cli: cancelled\n"
                         "upgrade-cli: Upgrade cancelled: the flash was not burnt.\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(m_winSim->WaitForEvent("cancel", 5000));
    EXPECT_EQ(m_winSim->Flash(), m_initialFlash);
}

TEST_F(CliUnderWine, PortsListsTheComPorts) {
    const CliResult r = CliProcess(Windows(), {"ports"}).Finish(kRunMs);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* port : kPorts) {
        EXPECT_NE(r.out.find(std::string(port) + " "), std::string::npos) << port << "\n" << r.out;
    }
}

TEST_F(CliUnderWine, AComPortThatDoesNotExistIsNamed) {
    const CliResult r =
        CliProcess(Windows(), {"--port", "9", "--config",
                               WinePath(WriteFile("settings.ini", "[Config]\r\n")), "info"})
            .Finish(kRunMs);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Can not connect serial port!\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("there is no COM9"), std::string::npos) << r.err;
}

// line-check through COM12 with the simulator's loopback plug: a sound lead serves, and a lead
// that loses bytes is named, the same words as on Linux.
TEST_F(CliUnderWine, LineCheckNamesASoundLeadAndALossyOne) {
    for (const double drop : {0.0, 0.01}) {
        SCOPED_TRACE(drop);
        StbSimOptions options;
        options.loopback = true;
        options.faults.dropTx = drop;
        StartSims(options);
        m_windows = CliProcess(Windows(), WindowsArgs({"line-check"})).Finish(kRunMs);
        m_linux = CliProcess(LinuxArgs({"line-check"})).Finish(kRunMs);
        m_winSim->Stop();
        m_linuxSim->Stop();
        EXPECT_EQ(m_windows.exitCode, drop == 0 ? 0 : 1) << m_windows.out << m_windows.err;
        EXPECT_EQ(m_windows.exitCode, m_linux.exitCode) << m_linux.out << m_linux.err;
        EXPECT_NE(m_windows.out.find("Line check of COM12 at 115200 baud, parity none, through a "
                                     "loopback plug.\nBytes sent: 1128 (every value from 0 to "
                                     "255);"),
                  std::string::npos)
            << m_windows.out;
        if (drop == 0) {
            // The hold the probes measure through Wine's server is not the point here.
            EXPECT_NE(m_windows.out.find("came back: 1128; lost: 0;\nchanged: 0.\n"),
                      std::string::npos)
                << m_windows.out << m_windows.err;
        } else {
            // The same dice on both lines lose the same bytes.
            EXPECT_NE(m_windows.err.find(" were lost: the adapter or the lead"), std::string::npos)
                << m_windows.err;
            EXPECT_EQ(m_windows.err, m_linux.err);
        }
    }
}

}  // namespace

namespace {

// The station on Windows: one upgrade-cli.exe per COM port, started by the station itself, on
// two benches of two boxes each; every box written once and recorded.
TEST_F(CliUnderWine, StationWritesTheBoxesOfTwoComPorts) {
    std::vector<std::unique_ptr<StbSimServer>> sims;
    for (const char* port : {"COM12", "COM40"}) {
        StbSimOptions options;
        options.bench.boxes = 2;
        options.bench.awayMs = 500;
        options.bench.powerCycleMs = 0;
        sims.push_back(std::make_unique<StbSimServer>(options));
        std::string error;
        ASSERT_TRUE(sims.back()->Start(&error)) << error;
        const std::string link = LinkFor(port);
        std::error_code code;
        std::filesystem::remove(link, code);
        std::filesystem::create_symlink(sims.back()->SlavePath(), link, code);
        ASSERT_FALSE(code) << link << ": " << code.message();
    }
    const std::string firmware =
        WriteFile("fw.bin", stbsim::BuildFirmware(StbSimOptions::DefaultProfile(), true));
    const std::string record = m_dir.File("record.csv");
    const CliResult r =
        CliProcess(Windows(), {"--parity", "none", "--config",
                               WinePath(WriteFile("settings.ini", "[Config]\r\n")), "station",
                               WinePath(firmware), "--ports", "12,com40", "--record",
                               WinePath(record), "--rest", "1", "--boxes", "4"})
            .Finish(kRunMs);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("station: 4 written, 0 failed, 0 already up to date"), std::string::npos)
        << r.out;
    for (const auto& sim : sims) {
        int burns = 0;
        for (const stbsim::SimEvent& e : sim->Events()) {
            burns += e.kind == "burn" ? 1 : 0;
        }
        EXPECT_EQ(burns, 2);
        EXPECT_EQ(sim->Violations(), std::vector<std::string>{});
    }
    const std::string text = ReadFile(record);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;
    // The port of each box's line: its second field.
    std::map<std::string, int> boxes;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        const size_t first = line.find(',');
        ++boxes[line.substr(first + 1, line.find(',', first + 1) - first - 1)];
    }
    EXPECT_EQ(boxes, (std::map<std::string, int>{{"COM12", 2}, {"COM40", 2}})) << text;
}

}  // namespace
