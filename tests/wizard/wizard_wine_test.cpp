// The Windows wizard from Connect to "Upgrade Success!" under Wine, through a real COM port: the
// simulated STB on a pseudo-terminal, the COM port pointed at it through Wine's registry, and a
// Windows program run on a virtual display that presses the wizard's buttons. What the STB saw
// is looked at here. Two ways:
//   - the wizard's Windows test program (its WholeUpgradeRunThroughAComPort) makes the sheet in
//     its own process and presses its buttons itself;
//   - the zip that scripts/package makes, packed from the Windows build and unpacked into a
//     folder of its own, whose settings file beside upgrade.exe names the port: a driver program
//     (tests/wizard/win32_zip_driver.cpp) starts that upgrade.exe and works it from outside.
//
// A Linux program: the Windows presets' ctest starts it (tests/wizard/CMakeLists.txt) with
//   UPGRADE_WIZARD_TESTS_EXE    the wizard's Windows test program
//   UPGRADE_ZIP_DRIVER_EXE      the driver of the zip's upgrade.exe
//   UPGRADE_WINDOWS_BUILD       the Windows build, whose CPackConfig.cmake packs the zip
//   UPGRADE_CPACK, UPGRADE_CMAKE  the programs that pack and unpack it
//   UPGRADE_RENDER_DIR          where the picture of the zip's run goes
//   UPGRADE_WINE_RUN            cmake/wine-run, which names the COM ports in the registry
//   UPGRADE_WINE_DISPLAY_RUN    cmake/wine-display-run, which runs the program on a display
//   UPGRADE_WINEPREFIX          a prefix of the tests' own
// and optionally UPGRADE_WINESERVER (the server the scripts use).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/edition.h"
#include "platform/paths.h"
#include "tests/cli/cli_process.h"
#include "tests/cli/wine_ports.h"
#include "tools/stbsim/stbsim.h"

namespace {

// Making a fresh prefix, the connect, the transfer and the burn on a loaded machine.
constexpr unsigned kRunMs = 480000;
// A two-digit port, which Windows opens only by its "\\.\" name.
const char* const kPort = "COM12";

std::string Env(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The simulator behind COM12 of the tests' prefix, and a firmware file for it.
class WizardUnderWine : public ::testing::Test {
  protected:
    void SetUp() override {
        m_displayRun = Env("UPGRADE_WINE_DISPLAY_RUN");
        const std::string wineRun = Env("UPGRADE_WINE_RUN");
        const std::string prefix = Env("UPGRADE_WINEPREFIX");
        ASSERT_FALSE(wineRun.empty() || m_displayRun.empty() || prefix.empty())
            << "UPGRADE_WINE_RUN, UPGRADE_WINE_DISPLAY_RUN and UPGRADE_WINEPREFIX must be set: "
               "run this test through the Windows preset's ctest";
        m_server = Env("UPGRADE_WINESERVER", "/usr/lib/wine/wineserver64");
        setenv("WINEPREFIX", prefix.c_str(), 1);
        const std::string ports = prefix + ".ports";
        ASSERT_EQ(NameComPorts(wineRun, m_server, ports, {kPort}), "");

        std::string error;
        ASSERT_TRUE(m_sim.Start(&error)) << error;
        m_initialFlash = m_sim.Flash();
        ASSERT_EQ(PointComPort(ports, kPort, m_sim.SlavePath()), "");

        ASSERT_TRUE(m_dir.Create("wizard-wine-"));
        m_firmware = m_dir.File("firmware.bin");
        const stbsim::Bytes image =
            stbsim::BuildFirmware(stbsim::StbSimOptions::DefaultProfile(), false);
        std::ofstream(m_firmware, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        // Wine hands the environment on to the Windows program.
        setenv("UPGRADE_WIZARD_RUN_PORT", std::string(kPort).substr(3).c_str(), 1);
        setenv("UPGRADE_WIZARD_RUN_FIRMWARE", WinePath(m_firmware).c_str(), 1);
    }

    // Runs the Windows test program `exe` on a display, its test `filter` alone. Nothing of the
    // prefix outlives it, also when the run failed or took too long.
    CliResult RunOnDisplay(const std::string& exe, const std::string& filter) {
        CliResult run =
            CliProcess({m_displayRun, exe}, {"--gtest_filter=" + filter}).Finish(kRunMs);
        RunQuietly({m_server, "-k"});
        m_sim.Stop();
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        // Ran, not skipped.
        EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out << run.err;
        return run;
    }

    // The STB took the firmware, burnt it and was rebooted once, by the rules.
    void ExpectUpgraded() {
        bool transfer = false;
        bool burn = false;
        for (const stbsim::SimEvent& e : m_sim.Events()) {
            transfer = transfer || e.kind == "transfer";
            burn = burn || e.kind == "burn";
        }
        EXPECT_TRUE(transfer);
        EXPECT_TRUE(burn);
        EXPECT_EQ(m_sim.RebootCount(), 1u);
        EXPECT_NE(m_sim.Flash(), m_initialFlash);
        EXPECT_EQ(m_sim.Violations(), std::vector<std::string>{});
    }

    std::string m_displayRun;
    std::string m_server;
    stbsim::StbSimServer m_sim{stbsim::StbSimOptions{}};
    stbsim::Bytes m_initialFlash;
    PlatformPrivateDir m_dir;
    std::string m_firmware;
};

TEST_F(WizardUnderWine, WholeUpgradeFromConnectToSuccess) {
    const std::string exe = Env("UPGRADE_WIZARD_TESTS_EXE");
    ASSERT_FALSE(exe.empty()) << "UPGRADE_WIZARD_TESTS_EXE must be set";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe << ": build the Windows preset first";
    RunOnDisplay(exe, "*.WholeUpgradeRunThroughAComPort");
    ExpectUpgraded();
}

// Sets `key` of the settings text (lines "key=value", "\r\n" ends) to `value`.
void SetSetting(std::string& settings, const std::string& key, const std::string& value) {
    const size_t at = settings.find("\n" + key + "=");
    ASSERT_NE(at, std::string::npos) << key << " is not in the settings file:\n" << settings;
    const size_t end = std::min(settings.find("\r\n", at + 1), settings.size());
    settings.replace(at + 1, end - at - 1, key + "=" + value);
}

TEST_F(WizardUnderWine, TheZipsUpgradeExeFromConnectToSuccess) {
    const std::string driver = Env("UPGRADE_ZIP_DRIVER_EXE");
    const std::string build = Env("UPGRADE_WINDOWS_BUILD");
    const std::string cpack = Env("UPGRADE_CPACK");
    const std::string cmake = Env("UPGRADE_CMAKE");
    ASSERT_FALSE(driver.empty() || build.empty() || cpack.empty() || cmake.empty())
        << "UPGRADE_ZIP_DRIVER_EXE, UPGRADE_WINDOWS_BUILD, UPGRADE_CPACK and UPGRADE_CMAKE must "
           "be set";
    ASSERT_TRUE(std::filesystem::exists(driver)) << driver << ": build the Windows preset first";

    // The zip as scripts/package makes it, from this build, unpacked as a technician does.
    const std::string packed = m_dir.File("cpack");
    ASSERT_EQ(
        RunQuietly({cpack, "-G", "ZIP", "--config", build + "/CPackConfig.cmake", "-B", packed}), 0)
        << "cpack could not pack the zip of " << build << " (is every program built?)";
    const std::string name = std::string("upgrade-") + kEditionText + "-windows-x64";
    const std::string zip = packed + "/" + name + ".zip";
    ASSERT_TRUE(std::filesystem::exists(zip)) << zip;
    ASSERT_EQ(RunQuietly({cmake, "-E", "chdir", m_dir.Path(), cmake, "-E", "tar", "xf", zip}), 0);
    const std::string folder = m_dir.File(name);
    const std::string program = folder + "/upgrade.exe";
    ASSERT_TRUE(std::filesystem::exists(program)) << "the zip holds no " << name << "/upgrade.exe";

    // The settings file beside the program names the port; no parity, which Wine keeps on a
    // pseudo-terminal.
    const std::string ini = folder + "/Upgrade.ini";
    std::string settings = ReadFile(ini);
    SetSetting(settings, "Port", std::string(kPort).substr(3));
    SetSetting(settings, "Parity", "0");
    std::ofstream(ini, std::ios::binary) << settings;

    setenv("UPGRADE_ZIP_PROGRAM", WinePath(program).c_str(), 1);
    const std::string pictures = Env("UPGRADE_RENDER_DIR");
    if (!pictures.empty()) {
        std::filesystem::create_directories(pictures);
        const std::string picture =
            pictures + "/win32-" + kEditionText + "-9-upgrade-exe-from-the-zip.png";
        setenv("UPGRADE_ZIP_PICTURE", WinePath(picture).c_str(), 1);
    }
    const CliResult run = RunOnDisplay(driver, "*.FromConnectToUpgradeSuccess");
    EXPECT_NE(run.out.find("result: Upgrade Success!"), std::string::npos) << run.out;
    ExpectUpgraded();
    // Finish saved the settings beside the program, with the port it used.
    EXPECT_NE(ReadFile(ini).find("Port=" + std::string(kPort).substr(3)), std::string::npos)
        << ReadFile(ini);
}

}  // namespace
