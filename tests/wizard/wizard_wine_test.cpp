// The Windows wizard from Connect to "Upgrade Success!" under Wine, through a real COM port: the
// simulated STB on a pseudo-terminal, the COM port pointed at it through Wine's registry, and the
// wizard's Windows test program (its WholeUpgradeRunThroughAComPort) run on a virtual display,
// where it presses the wizard's buttons itself. What the STB saw is looked at here.
//
// A Linux program: the Windows presets' ctest starts it (tests/wizard/CMakeLists.txt) with
//   UPGRADE_WIZARD_TESTS_EXE    the wizard's Windows test program
//   UPGRADE_WINE_RUN            cmake/wine-run, which names the COM ports in the registry
//   UPGRADE_WINE_DISPLAY_RUN    cmake/wine-display-run, which runs the program on a display
//   UPGRADE_WINEPREFIX          a prefix of the test's own
// and optionally UPGRADE_WINESERVER (the server the scripts use).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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

TEST(WizardUnderWine, WholeUpgradeFromConnectToSuccess) {
    const std::string exe = Env("UPGRADE_WIZARD_TESTS_EXE");
    const std::string wineRun = Env("UPGRADE_WINE_RUN");
    const std::string displayRun = Env("UPGRADE_WINE_DISPLAY_RUN");
    const std::string prefix = Env("UPGRADE_WINEPREFIX");
    ASSERT_FALSE(exe.empty() || wineRun.empty() || displayRun.empty() || prefix.empty())
        << "UPGRADE_WIZARD_TESTS_EXE, UPGRADE_WINE_RUN, UPGRADE_WINE_DISPLAY_RUN and "
           "UPGRADE_WINEPREFIX must be set: run this test through the Windows preset's ctest";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe << ": build the Windows preset first";
    const std::string server = Env("UPGRADE_WINESERVER", "/usr/lib/wine/wineserver64");
    setenv("WINEPREFIX", prefix.c_str(), 1);
    const std::string ports = prefix + ".ports";
    ASSERT_EQ(NameComPorts(wineRun, server, ports, {kPort}), "");

    stbsim::StbSimServer sim{stbsim::StbSimOptions{}};
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    const stbsim::Bytes initialFlash = sim.Flash();
    ASSERT_EQ(PointComPort(ports, kPort, sim.SlavePath()), "");

    PlatformPrivateDir dir;
    ASSERT_TRUE(dir.Create("wizard-wine-"));
    const std::string firmware = dir.File("firmware.bin");
    {
        const stbsim::Bytes image =
            stbsim::BuildFirmware(stbsim::StbSimOptions::DefaultProfile(), false);
        std::ofstream(firmware, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }
    // Wine hands the environment on to the Windows program.
    setenv("UPGRADE_WIZARD_RUN_PORT", std::string(kPort).substr(3).c_str(), 1);
    setenv("UPGRADE_WIZARD_RUN_FIRMWARE", WinePath(firmware).c_str(), 1);
    const CliResult run =
        CliProcess({displayRun, exe}, {"--gtest_filter=*.WholeUpgradeRunThroughAComPort"})
            .Finish(kRunMs);
    // Nothing of the prefix outlives the test, also when the run failed or took too long.
    RunQuietly({server, "-k"});
    sim.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // Ran, not skipped.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out << run.err;

    bool transfer = false;
    bool burn = false;
    for (const stbsim::SimEvent& e : sim.Events()) {
        transfer = transfer || e.kind == "transfer";
        burn = burn || e.kind == "burn";
    }
    EXPECT_TRUE(transfer);
    EXPECT_TRUE(burn);
    EXPECT_EQ(sim.RebootCount(), 1u);
    EXPECT_NE(sim.Flash(), initialFlash);
    EXPECT_EQ(sim.Violations(), std::vector<std::string>{});
}

}  // namespace
