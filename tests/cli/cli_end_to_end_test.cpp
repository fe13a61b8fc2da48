// upgrade-cli from end to end, as a user runs it: the built program as a child process, the
// simulated STB on a pseudo-terminal, and what both show afterwards (the program's output and
// exit status, the simulator's flash and event log).
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/json_value.h"
#include "platform/edition.h"
#include "platform/paths.h"
#include "tests/cli/cli_process.h"
#include "tests/support/pty_pair.h"
#include "tools/stbsim/stbsim.h"

namespace {

using stbsim::Bytes;
using stbsim::StbSimOptions;
using stbsim::StbSimServer;

constexpr unsigned kRunMs = 60000;

class CliEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_dir.Create("cli-e2e-")); }

    StbSimServer& StartSim(StbSimOptions options = {}) {
        m_sim = std::make_unique<StbSimServer>(std::move(options));
        std::string error;
        EXPECT_TRUE(m_sim->Start(&error)) << error;
        m_initialFlash = m_sim->Flash();
        return *m_sim;
    }

    std::string WriteFile(const std::string& name, const std::string& contents) {
        const std::string path = m_dir.File(name);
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

    // The global options for the simulator: its device, and settings of the test's own.
    std::vector<std::string> Args(std::vector<std::string> command) {
        std::vector<std::string> args = {"--device",  m_sim->SlavePath(),
                                         "--config",  WriteFile("settings.ini", "[Config]\r\n"),
                                         "--log-dir", m_dir.File("logs")};
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }

    // This edition's way to write the whole firmware file.
    static std::vector<std::string> UpgradeCommand(const std::string& file) {
        if constexpr (kEdition200) {
            return {"upgrade", "--image", file};
        } else {
            return {"upgrade", file};
        }
    }
    static const char* DownloadStep() {
        return kEdition200 ? "Download All Chunk" : "Download Chunk:maincodeR1";
    }

    Bytes FirmwareFor(const StbSimOptions& options) {
        return stbsim::BuildFirmware(options.profile, true);
    }

    // Kinds of events, and command lines, that change the STB.
    std::vector<std::string> WritingEvents() const {
        std::vector<std::string> found;
        for (const stbsim::SimEvent& e : m_sim->Events()) {
            const bool writes = e.kind == "transfer" || e.kind == "move" || e.kind == "burn" ||
                                e.kind == "reboot" ||
                                (e.kind == "command" && e.text != "version" && e.text != "chunk");
            if (writes) {
                found.push_back(e.kind + " " + e.text);
            }
        }
        return found;
    }

    PlatformPrivateDir m_dir;
    std::unique_ptr<StbSimServer> m_sim;
    Bytes m_initialFlash;
};

TEST_F(CliEndToEnd, InfoShowsTheStb) {
    StartSim();
    const std::string trace = m_dir.File("trace.txt");
    const CliResult r = RunCliProgram(Args({"--trace", trace, "info"}), kRunMs);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* part : {"Sync to serial port..\n", " Protocol version: 3.0\n",
                             "Boot loader version: RDX01BL_100203\n",
                             "Flash size: 1048576 bytes (1 MiB)\n", "maincodeR1", "userdb"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("You are running 5817B series") != std::string::npos, kEdition201);
    EXPECT_TRUE(WritingEvents().empty());
    EXPECT_EQ(r.err, "");
    // The trace holds both queries and their answers.
    const std::string traced = ReadFile(trace);
    for (const char* part :
         {">   command: \"version\"\n", ">   command: \"chunk\"\n",
          "<   packet header: data, serial 2, retry 0, length 518\n", "   close\n"}) {
        EXPECT_NE(traced.find(part), std::string::npos) << part << "\n" << traced;
    }
}

// Each run keeps its log: the header with the port, the STB and the firmware file, the texts as
// printed, and the result with the summary at the end.
TEST_F(CliEndToEnd, UpgradeKeepsARunLog) {
    StbSimOptions options;
    StartSim(options);
    const std::string file = WriteFile("fw.bin", FirmwareFor(options));
    const CliResult r = RunCliProgram(Args(UpgradeCommand(file)), kRunMs);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> logs;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.File("logs"))) {
        logs.push_back(entry.path().string());
    }
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = ReadFile(logs[0]);
    for (const std::string& part :
         {std::string("\nProgram: upgrade-cli ") + kEditionText + ", upgrade library ",
          "\nPort: COM1 (" + m_sim->SlavePath() + "), 115200 baud, parity even\n",
          std::string("\nBoot loader: RDX01BL_100203, family: VOR 5817B firmware\n"),
          "\nFirmware: " + file + ", SHA-256 ", std::string("\n") + DownloadStep() + "\n",
          std::string("Burn Flash, DO NOT power off!\n"),
          std::string("\n\nResult: Upgrade Success!\n"), std::string("\nSummary: ")}) {
        EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
    }
    EXPECT_TRUE(log.rfind("Date: 20", 0) == 0) << log;
    EXPECT_EQ(log.find("\n\n\n"), std::string::npos) << log;

    // --log-dir off keeps none.
    StartSim(options);
    std::vector<std::string> args = Args({"info"});
    args.erase(args.begin() + 4, args.begin() + 6);  // the test's own --log-dir
    args.push_back("--log-dir");
    args.push_back("off");
    const CliResult off = RunCliProgram(args, kRunMs);
    EXPECT_EQ(off.exitCode, 0) << off.out << off.err;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.File("logs")), {}), 1);
}

TEST_F(CliEndToEnd, UpgradeWritesTheFirmware) {
    StbSimOptions options;
    StartSim(options);
    const Bytes firmware = FirmwareFor(options);
    const CliResult r = RunCliProgram(Args(UpgradeCommand(WriteFile("fw.bin", firmware))), kRunMs);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Burn Flash, DO NOT power off!\n"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("Upgrade Success!\n")) << r.out;
    EXPECT_TRUE(m_sim->Violations().empty());
    // Every text on lines of its own, none empty. The box is switched on once, for the
    // connect: the upgrade's own handshake finds it answering, and the prompt is not repeated.
    EXPECT_EQ(r.out.find("\n\n"), std::string::npos) << r.out;
    const std::string prompt = "Please power on your STB.\n";
    const size_t first = r.out.find(prompt);
    EXPECT_EQ(first == 0, kEdition201) << r.out;
    EXPECT_EQ(r.out.find(prompt, first == std::string::npos ? 0 : first + 1), std::string::npos)
        << r.out;

    // Every chunk that the firmware replaces now holds the firmware's bytes: in edition 2.0.1
    // the boot loader (the file's is newer) and the main code, the others moved as they were;
    // in edition 2.0.0 the whole image.
    const Bytes flash = m_sim->Flash();
    for (const stbsim::FlashChunk& chunk : stbsim::WalkFlash(firmware)) {
        const bool replaced = kEdition200 || chunk.id == 0xE3000010 || chunk.id == 0x01FE0100;
        const Bytes& expected = replaced ? firmware : m_initialFlash;
        const uint32_t end = chunk.offset + chunk.Slot();
        ASSERT_LE(end, flash.size());
        EXPECT_TRUE(std::equal(flash.begin() + chunk.offset, flash.begin() + end,
                               expected.begin() + chunk.offset,
                               expected.begin() + std::min<size_t>(end, expected.size())))
            << "chunk 0x" << std::hex << chunk.id;
    }
}

// Box after box with --cache: the first run leaves the compressed forms in the directory and the
// next box gets the very same bytes on the line. A form is taken from there: one that the
// directory says does not shrink goes plain. A directory that cannot be made is a usage error.
TEST_F(CliEndToEnd, CacheGivesTheNextBoxTheFormsTheFirstLeft) {
    StbSimOptions options;
    const std::string cache = m_dir.File("forms");
    struct RemoveCache {
        std::string path;
        ~RemoveCache() { std::filesystem::remove_all(path); }
    } removeCache{cache};
    const std::string file = WriteFile("fw.bin", FirmwareFor(options));
    auto upgradeBox = [&](const char* which) {
        SCOPED_TRACE(which);
        StartSim(options);
        std::vector<std::string> args = {"--cache", cache};
        for (const std::string& word : UpgradeCommand(file))
            args.push_back(word);
        const CliResult r = RunCliProgram(Args(args), kRunMs);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(m_sim->Violations().empty());
        std::vector<std::string> transfers;
        for (const stbsim::SimEvent& e : m_sim->Events()) {
            if (e.kind == "transfer")
                transfers.push_back(e.text + " " + std::to_string(e.length) + " " +
                                    std::to_string(e.wireLength) + " " + e.sha256);
        }
        return transfers;
    };
    const std::vector<std::string> first = upgradeBox("first box");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].rfind("compressed ", 0), 0u) << first[0];
    std::vector<std::string> forms;
    for (const auto& entry : std::filesystem::directory_iterator(cache)) {
        if (entry.path().extension() == ".form")
            forms.push_back(entry.path().string());
    }
    EXPECT_EQ(forms.size(), first.size());
    EXPECT_EQ(upgradeBox("second box"), first);

    for (const std::string& form : forms)
        std::ofstream(form, std::ios::binary | std::ios::trunc) << "N";
    for (const std::string& transfer : upgradeBox("forms said not to shrink"))
        EXPECT_EQ(transfer.rfind("plain ", 0), 0u) << transfer;

    StartSim(options);
    const CliResult r =
        RunCliProgram(Args({"--cache", WriteFile("plain-file", "x") + "/forms", "info"}), kRunMs);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot use the cache directory "), std::string::npos) << r.err;
}

TEST_F(CliEndToEnd, RefusedFileWritesNothing) {
    StbSimOptions options;
    StartSim(options);
    const Bytes firmware = FirmwareFor(options);
    const std::string half(firmware.begin(), firmware.begin() + firmware.size() / 2);
    StbSimOptions foreign = options;
    foreign.profile.chunks[0].version = "RDX03BL_100203";
    const std::string noise(4096, '\x5A');
    struct Case {
        std::vector<std::string> command;
        std::string message;  // the refusal's text
        std::string reason;   // the start of the line after it, if any
    };
    std::vector<Case> cases;
    if constexpr (kEdition200) {
        // The logo's slot is 0x20000 bytes: a bare file must leave room for the header.
        cases = {
            {{"upgrade", "--chunk", "logo=" + WriteFile("big.m2v", std::string(0x20000, 'L'))},
             "Select File large than Slave chunk size \n Chunk size: 0x00020000",
             "chunk \"logo\" (id 0x02FD0100): 131,072 bytes (131,200 with the header"},
            {{"upgrade", "--image", WriteFile("empty.bin", "")}, ": the file is empty", ""},
            {{"upgrade", "--chunk", "maincodeR1=" + m_dir.File("missing.bin")},
             "missing.bin can not be opened.",
             ""},
            // Whole images: random, truncated and foreign files never reach the wire.
            {{"upgrade", "--image", WriteFile("noise.bin", noise)}, "Wrong firmware", "chunk 1 "},
            {{"upgrade", "--image-no-boot", WriteFile("half.bin", half)},
             "Wrong firmware",
             "the file ends inside chunk "},
            {{"upgrade", "--image", WriteFile("foreign.bin", FirmwareFor(foreign))},
             "Bootloader version not compatible.",
             "boot loader family \"RDX03BL_\" does not fit the box's \"RDX01BL_\""},
        };
    } else {
        cases = {
            {{"upgrade", WriteFile("half.bin", half)},
             "Wrong firmware",
             "the file ends inside chunk "},
            {{"upgrade", WriteFile("empty.bin", "")}, ": the file is empty", ""},
            {{"upgrade", WriteFile("noise.bin", noise)}, "Wrong firmware", "chunk 1 "},
            {{"upgrade", WriteFile("foreign.bin", FirmwareFor(foreign))},
             "Bootloader version not compatible.",
             "boot loader family \"RDX03BL_\" does not fit the box's \"RDX01BL_\""},
        };
    }
    for (const Case& c : cases) {
        const CliResult r = RunCliProgram(Args(c.command), kRunMs);
        EXPECT_EQ(r.exitCode, 3) << c.command.back() << "\n" << r.out << r.err;
        const std::string expected = c.message + "\n" + (c.reason.empty() ? "" : "upgrade-cli: ");
        const size_t at = r.err.find(expected);
        EXPECT_NE(at, std::string::npos) << c.command.back() << "\n" << r.err;
        if (at != std::string::npos) {
            EXPECT_EQ(r.err.substr(at + expected.size(), c.reason.size()), c.reason) << r.err;
        }
        // A file refused for its contents: what that means and what to do come first.
        if (!c.reason.empty()) {
            const size_t advice = r.err.find(
                "upgrade-cli: Nothing was sent; the STB is unchanged.\nupgrade-cli: Choose the ");
            EXPECT_LT(advice, at) << c.command.back() << "\n" << r.err;
        }
        EXPECT_EQ(r.out.find(c.message), std::string::npos) << r.out;
    }
    EXPECT_EQ(WritingEvents(), std::vector<std::string>{});
    EXPECT_EQ(m_sim->Flash(), m_initialFlash);
}

// The status text ends the log and the exit status is 1 as ever; stderr ends with what became
// of the box and what to do next: before the burn the flash is untouched, after a failed burn
// it is in doubt, the boot loader with it (the firmware replaces it).
TEST_F(CliEndToEnd, StbFailureEndsWithItsTextAndTheAdvice) {
    const struct {
        const char* command;
        uint32_t code;
        const char* text;
        const char* advice;
    } cases[] = {
        {"address", 0x10001, "STB set address  overflow!\n",
         "upgrade-cli: Nothing was written to the flash.\n"
         "upgrade-cli: The STB keeps its old firmware.\n"
         "upgrade-cli: The STB waits in its boot loader.\n"
         "upgrade-cli: Switch the STB off, start again, then switch it on.\n"},
        {"burn", 0x10004, "STB nothing can burn!\n",
         "upgrade-cli: The burn did not succeed.\n"
         "upgrade-cli: The flash may hold a mix of old and new firmware.\n"
         "upgrade-cli: The boot loader was rewritten too: it may be damaged.\n"
         "upgrade-cli: Switch the STB off, start again, then switch it on.\n"
         "upgrade-cli: If the STB does not answer, this program cannot help.\n"},
    };
    for (const auto& c : cases) {
        StbSimOptions options;
        options.faults.failCodes[c.command] = c.code;
        StartSim(options);
        const Bytes firmware = FirmwareFor(options);
        const CliResult r =
            RunCliProgram(Args(UpgradeCommand(WriteFile("fw.bin", firmware))), kRunMs);
        EXPECT_EQ(r.exitCode, 1) << c.command << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.command << "\n" << r.out;
        EXPECT_TRUE(r.out.ends_with("Upgrade Error\n")) << r.out;
        EXPECT_TRUE(r.err.ends_with(c.advice)) << c.command << "\n" << r.err;
        m_sim->Stop();
    }
}

TEST_F(CliEndToEnd, InterruptDuringTransferCancelsIt) {
    StbSimOptions options;
    options.baud = 115200;  // a real line's pace: the transfer lasts long past the signal
    StartSim(options);
    const Bytes firmware = FirmwareFor(options);
    CliProcess cli(Args(UpgradeCommand(WriteFile("fw.bin", firmware))));
    ASSERT_TRUE(cli.WaitForOutput(DownloadStep(), kRunMs));
    cli.Signal(SIGINT);
    const CliResult r = cli.Finish(kRunMs);
    EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string(DownloadStep()) + "\nUser canceled the operate\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("SIGINT: cancelling"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("upgrade-cli: cancelled\n"
                         "upgrade-cli: Upgrade cancelled: the flash was not burnt.\n"),
              std::string::npos)
        << r.err;
    // The library told the STB with a status-4 packet, which ends the transfer there.
    EXPECT_TRUE(m_sim->WaitForEvent("cancel", 5000));
    EXPECT_EQ(m_sim->Flash(), m_initialFlash);
}

TEST_F(CliEndToEnd, TerminateDuringHandshakeCancelsIt) {
    PtyPair silent;  // a line on which no STB ever answers
    ASSERT_TRUE(silent.ok());
    CliProcess cli({"--device", silent.slavePath(), "--config",
                    WriteFile("settings.ini", "[Config]\r\n"), "info"});
    ASSERT_TRUE(cli.WaitForOutput("Sync to serial port..\n", kRunMs));
    cli.Signal(SIGTERM);
    const CliResult r = cli.Finish(kRunMs);
    EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
    EXPECT_NE(r.out.find("User canceled the operate"), std::string::npos) << r.out;
}

TEST_F(CliEndToEnd, InterruptDuringTheBurnDoesNotStopIt) {
    StbSimOptions options;
    options.timing.burnStepMs = 150;  // about 2.4 s for the whole flash
    StartSim(options);
    const Bytes firmware = FirmwareFor(options);
    CliProcess cli(Args(UpgradeCommand(WriteFile("fw.bin", firmware))));
    ASSERT_TRUE(cli.WaitForOutput("Burn Flash, DO NOT power off!", kRunMs));
    cli.Signal(SIGINT);
    const CliResult r = cli.Finish(kRunMs);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot be interrupted"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.ends_with("Upgrade Success!\n")) << r.out;
    EXPECT_EQ(m_sim->RebootCount(), 1u);
    EXPECT_NE(m_sim->Flash(), m_initialFlash);
}

TEST_F(CliEndToEnd, DumpEqualsTheFlash) {
    if constexpr (kEdition201) {
        GTEST_SKIP() << "edition 2.0.1 has no dump";
    }
    StartSim();
    const std::string whole = m_dir.File("flash.bin");
    CliResult r = RunCliProgram(Args({"dump", whole}), kRunMs);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with("Dump Success!\n")) << r.out;
    EXPECT_EQ(ReadFile(whole), std::string(m_initialFlash.begin(), m_initialFlash.end()));

    // A chunk by name and one by id: their payloads (the boot loader whole).
    const std::string logo = m_dir.File("logo.m2v"), boot = m_dir.File("boot.abs");
    r = RunCliProgram(Args({"dump", "--chunk", "logo=" + logo, "E3000010=" + boot}), kRunMs);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<stbsim::FlashChunk> chunks = stbsim::WalkFlash(m_initialFlash);
    ASSERT_GE(chunks.size(), 3u);
    const auto flashText = [&](uint32_t from, uint32_t size) {
        return std::string(m_initialFlash.begin() + from, m_initialFlash.begin() + from + size);
    };
    EXPECT_EQ(ReadFile(boot), flashText(0, chunks[0].Slot()));
    EXPECT_EQ(ReadFile(logo), flashText(chunks[2].offset + 128, chunks[2].Slot() - 128));
}

// A whole-flash dump made by this program is a sound image: written back as "All Chunk" it
// passes the checks and leaves the flash exactly as it was.
TEST_F(CliEndToEnd, WholeFlashDumpWrittenBackIsTheSameFlash) {
    if constexpr (kEdition201) {
        GTEST_SKIP() << "edition 2.0.1 has no dump";
    }
    StartSim();
    const std::string whole = m_dir.File("flash.bin");
    CliResult r = RunCliProgram(Args({"dump", whole}), kRunMs);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    r = RunCliProgram(Args({"upgrade", "--image", whole}), kRunMs);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with("Upgrade Success!\n")) << r.out;
    m_sim->Stop();
    EXPECT_EQ(m_sim->Flash(), m_initialFlash);
    EXPECT_EQ(m_sim->RebootCount(), 1u);
    EXPECT_EQ(m_sim->Violations(), std::vector<std::string>{});
}

// With --verify the written ranges are read back between the burn and the reboot, with each
// generation's own dump: packet dump, legacy block dump, and the oldest loader's whole-flash
// stream (an STB without a version is taken as 1.0 only with TransferFormat2=0).
TEST_F(CliEndToEnd, VerifiedUpgradeReadsBackBeforeTheReboot) {
    for (const char* profile : {"RDX01", "gen21", "oldest"}) {
        StbSimOptions options;
        ASSERT_TRUE(stbsim::BuiltinProfile(profile, &options.profile)) << profile;
        StartSim(options);
        std::vector<std::string> command =
            UpgradeCommand(WriteFile("fw.bin", FirmwareFor(options)));
        command.insert(command.begin() + 1, "--verify");
        std::vector<std::string> args = Args(command);
        if (std::string(profile) == "oldest") {
            args[3] = WriteFile("oldest.ini", "[Config]\r\nTransferFormat2=0\r\n");
        }
        const CliResult r = RunCliProgram(args, kRunMs);
        ASSERT_EQ(r.exitCode, 0) << profile << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("Verify Flash..\nVerify: flash matches what was written.\n"),
                  std::string::npos)
            << profile << "\n"
            << r.out;
        EXPECT_TRUE(r.out.ends_with("Upgrade Success!\n")) << r.out;
        m_sim->Stop();
        EXPECT_EQ(m_sim->RebootCount(), 1u) << profile;
        EXPECT_EQ(m_sim->Violations(), std::vector<std::string>{}) << profile;
        // The read-back comes after the burn and before the reboot.
        std::vector<std::string> order;
        for (const stbsim::SimEvent& e : m_sim->Events()) {
            if (e.kind == "burn" || e.kind == "dump" || e.kind == "reboot") {
                if (order.empty() || order.back() != e.kind) {
                    order.push_back(e.kind);
                }
            }
        }
        EXPECT_EQ(order, (std::vector<std::string>{"burn", "dump", "reboot"})) << profile;
    }
}

// A wrong byte burnt into the main code: the run names the chunk and the offset, fails with
// exit 5 and leaves the box in its boot loader.
TEST_F(CliEndToEnd, VerifyMismatchEndsWithoutAReboot) {
    StbSimOptions options;
    options.faults.burnCorrupt = 0x10345;
    StartSim(options);
    std::vector<std::string> command = UpgradeCommand(WriteFile("fw.bin", FirmwareFor(options)));
    command.insert(command.begin() + 1, "--verify");
    const CliResult r = RunCliProgram(Args(command), kRunMs);
    EXPECT_EQ(r.exitCode, 5) << r.out << r.err;
    EXPECT_NE(
        r.out.find("Verify failed: chunk \"maincodeR1\" differs at flash offset 0x00010345.\n"),
        std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("Upgrade Error\n")) << r.out;
    EXPECT_NE(r.err.find("upgrade-cli: The STB was not restarted.\n"
                         "upgrade-cli: The STB waits in its boot loader.\n"
                         "upgrade-cli: Leave the STB on and write the firmware once more.\n"),
              std::string::npos)
        << r.err;
    m_sim->Stop();
    EXPECT_EQ(m_sim->RebootCount(), 0u);
    EXPECT_EQ(m_sim->Violations(), std::vector<std::string>{});
}

TEST_F(CliEndToEnd, ChunkTheStbDoesNotOfferIsAUsageError) {
    if constexpr (kEdition201) {
        GTEST_SKIP() << "edition 2.0.1 names no chunks";
    }
    StartSim();
    // The logo is masked by the settings, so the select page would not list it.
    const std::string settings = WriteFile("masked.ini", "[Config]\r\nChunkMask=0x02FD0100,\r\n");
    const std::string file = m_dir.File("out.bin");
    for (const char* chunk : {"nosuch", "logo", "0x02FD0100"}) {
        const CliResult r = RunCliProgram({"--device", m_sim->SlavePath(), "--config", settings,
                                           "dump", "--chunk", std::string(chunk) + "=" + file},
                                          kRunMs);
        EXPECT_EQ(r.exitCode, 2) << chunk << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(chunk), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadFile(file), "");
    EXPECT_EQ(WritingEvents(), std::vector<std::string>{});
}

TEST_F(CliEndToEnd, UsageErrorsTouchNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"flash"},
        {"--port", "300", "info"},
        {"--parity", "2", "info"},
        {kEdition200 ? "upgrade" : "dump", "file.bin"},
        {"--config", m_dir.File("missing.ini"), "info"},
        {"upgrade", "--json=1", "file.bin"},
    };
    for (const auto& args : cases) {
        const CliResult r = RunCliProgram(args, kRunMs);
        EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args[0]) << "\n" << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("upgrade-cli: ")) << r.err;
    }
    // A script that asked for the report gets one, wherever --json stands, and nothing else:
    // no run, the command null, the refusal among the errors.
    const std::vector<std::vector<std::string>> asking = {
        {"--json", "upgrade"},
        {"upgrade", "file.bin", "--json", "--image-no-boot", "file.bin"},
        {"--json", "--port", "300", "info"},
    };
    for (const auto& args : asking) {
        const CliResult r = RunCliProgram(args, kRunMs);
        EXPECT_EQ(r.exitCode, 2) << args[0] << "\n" << r.err;
        JsonValue json;
        std::string error;
        ASSERT_TRUE(ParseJson(r.out, &json, &error)) << error << "\n" << r.out;
        EXPECT_TRUE(json["command"].IsNull()) << r.out;
        EXPECT_TRUE(json["result"].IsNull()) << r.out;
        EXPECT_EQ(json["exitStatus"].number, 2) << r.out;
        ASSERT_FALSE(json["errors"].items.empty()) << r.out;
        EXPECT_TRUE(r.err.starts_with("upgrade-cli: " + json["errors"].items[0].text)) << r.err;
    }
    CliResult r = RunCliProgram({"--version"}, kRunMs);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find(kEditionText), 12u) << r.out;
    r = RunCliProgram({"--help"}, kRunMs);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.starts_with("Usage: upgrade-cli")) << r.out;
}

// Files that cannot serve are named before the port is opened: the device named here does not
// exist, so a run that got as far as the port would end with status 1.
TEST_F(CliEndToEnd, FileFaultsEndBeforeThePortIsOpened) {
    const std::string device = m_dir.File("no-such-tty");
    const std::string noise = WriteFile("noise.bin", std::string(4096, '\x5A'));
    struct Case {
        std::vector<std::string> command;
        std::string message;
        std::string reason;
    };
    std::vector<Case> cases = {
        {UpgradeCommand(m_dir.File("firmwre.bin")),
         m_dir.File("firmwre.bin") + " can not be opened.", "no such file"},
        {UpgradeCommand(m_dir.Path()), m_dir.Path() + " can not be opened.", "not a regular file"},
        {UpgradeCommand(WriteFile("empty.bin", "")), ": the file is empty", ""},
        {UpgradeCommand(noise), "Wrong firmware", "chunk 1 "},
    };
    if constexpr (kEdition200) {
        const std::string target = m_dir.File("no-such-dir/flash.bin");
        cases.push_back({{"dump", target},
                         target + " can not be written.",
                         "no directory " + m_dir.File("no-such-dir")});
        cases.push_back({{"upgrade", "--chunk", "logo=" + m_dir.File("logo.m2v")},
                         m_dir.File("logo.m2v") + " can not be opened.",
                         "no such file"});
    }
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--device", device, "--config",
                                         WriteFile("settings.ini", "[Config]\r\n")};
        args.insert(args.end(), c.command.begin(), c.command.end());
        const CliResult r = RunCliProgram(args, kRunMs);
        EXPECT_EQ(r.exitCode, 3) << c.command.back() << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, "") << c.command.back();
        const std::string expected = c.message + "\n" + (c.reason.empty() ? "" : "upgrade-cli: ");
        const size_t at = r.err.find(expected);
        ASSERT_NE(at, std::string::npos) << c.command.back() << "\n" << r.err;
        EXPECT_EQ(r.err.substr(at + expected.size(), c.reason.size()), c.reason) << r.err;
    }
}

TEST_F(CliEndToEnd, QuietPrintsOnlyErrors) {
    StartSim();
    CliResult r = RunCliProgram(Args({"--quiet", "info"}), kRunMs);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    r = RunCliProgram({"--quiet", "--device", m_dir.File("ttyNone"), "--config",
                       WriteFile("settings.ini", "[Config]\r\n"), "info"},
                      kRunMs);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("ttyNone: no such device"), std::string::npos) << r.err;
}

// A file is no serial device: it refuses the line settings, and the advice says what can help
// instead of switching the STB off and on.
TEST_F(CliEndToEnd, RefusedLineSettingsAreAnsweredWithWhatCanHelp) {
    const std::string notAPort = WriteFile("not-a-port", "");
    const CliResult r = RunCliProgram(
        {"--device", notAPort, "--config", WriteFile("settings.ini", "[Config]\r\n"), "info"},
        kRunMs);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Can not connect serial port!\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("not-a-port: the device refused the line settings (115200 baud, parity "
                         "even)"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(
        r.err.ends_with("upgrade-cli: The adapter refused this baud rate or parity.\n"
                        "upgrade-cli: Choose another parity, or another adapter.\n"
                        "upgrade-cli: Set them with --baud and --parity.\n"))
        << r.err;
    EXPECT_EQ(r.err.find("Switch the STB off"), std::string::npos) << r.err;
}

// With --json, stdout holds exactly one JSON object, whatever the run's end; the status lines
// and the log go to stderr.
TEST_F(CliEndToEnd, JsonReportForScripts) {
    const struct {
        const char* what;
        bool missingFile;
        const char* failCommand;  // answered with "STB nothing can burn!"
        int exitStatus;
        size_t jsonAt;  // where --json stands among the command's words
    } cases[] = {
        {"success", false, nullptr, 0, 0},
        {"refusal", true, nullptr, 3, 1},
        {"stb failure", false, "burn", 1, 99},
    };
    for (const auto& c : cases) {
        StbSimOptions options;
        if (c.failCommand != nullptr) {
            options.faults.failCodes[c.failCommand] = 0x10004;
        }
        StartSim(options);
        const std::string firmware =
            c.missingFile ? m_dir.File("missing.bin") : WriteFile("fw.bin", FirmwareFor(options));
        std::vector<std::string> command = UpgradeCommand(firmware);
        command.insert(command.begin() + std::min(c.jsonAt, command.size()), "--json");
        const CliResult r = RunCliProgram(Args(command), kRunMs);
        m_sim->Stop();
        EXPECT_EQ(r.exitCode, c.exitStatus) << c.what << "\n" << r.out << r.err;
        JsonValue json;
        std::string error;
        ASSERT_TRUE(ParseJson(r.out, &json, &error)) << c.what << ": " << error << "\n" << r.out;
        EXPECT_EQ(json["command"].text, "upgrade") << c.what;
        EXPECT_EQ(json["exitStatus"].number, c.exitStatus) << c.what;
        if (c.missingFile) {
            // Refused before the port was opened: nothing ran, the refusal is in the errors.
            EXPECT_TRUE(json["result"].IsNull()) << r.out;
            EXPECT_TRUE(json["protocolVersion"].IsNull()) << r.out;
            ASSERT_FALSE(json["errors"].items.empty()) << r.out;
            EXPECT_NE(json["errors"][0].text.find("missing.bin"), std::string::npos) << r.out;
            EXPECT_TRUE(json["steps"].items.empty()) << r.out;
            EXPECT_TRUE(json["advice"].IsNull()) << r.out;
            continue;
        }
        EXPECT_NE(r.err.find(std::string(DownloadStep()) + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(json["result"]["task"].text, "upgrade") << r.out;
        EXPECT_EQ(json["result"]["code"].number, c.failCommand ? 0x10004 : 0) << r.out;
        EXPECT_EQ(json["result"]["text"].text,
                  c.failCommand ? "STB nothing can burn!" : "Success!");
        // The advice printed on stderr, and what the burn's failure means for the box.
        if (c.failCommand != nullptr) {
            EXPECT_EQ(json["advice"]["case"].text, "burnFailed") << r.out;
            ASSERT_FALSE(json["advice"]["lines"].items.empty()) << r.out;
            for (const JsonValue& line : json["advice"]["lines"].items) {
                EXPECT_NE(r.err.find("upgrade-cli: " + line.text + "\n"), std::string::npos)
                    << line.text;
            }
        } else {
            EXPECT_TRUE(json["advice"].IsNull()) << r.out;
        }
        EXPECT_EQ(json["protocolVersion"].text, "3.0");
        EXPECT_EQ(json["bootLoaderVersion"].text, "RDX01BL_100203");
        EXPECT_EQ(json["flashSize"].number, 1048576);
        EXPECT_EQ(json["chunks"].items.size(), 4u);
        // The steps ran up to the burn; the transfers' wire bytes are what the STB received.
        uint64_t received = 0;
        for (const stbsim::SimEvent& e : m_sim->Events()) {
            received += e.kind == "transfer" ? e.wireLength : 0;
        }
        const JsonValue& steps = json["steps"];
        ASSERT_FALSE(steps.items.empty()) << r.out;
        double wire = 0;
        for (const JsonValue& step : steps.items) {
            EXPECT_TRUE(step["begun"].boolean) << r.out;
            EXPECT_FALSE(step["durationMs"].IsNull()) << r.out;
            wire += step["kind"].text == "transfer" ? step["wireBytes"].number : 0;
        }
        EXPECT_EQ(steps.items.back()["kind"].text, "burn");
        EXPECT_EQ(wire, static_cast<double>(received));
        EXPECT_EQ(json["summary"]["wireBytes"].number, static_cast<double>(received));
    }
}

TEST_F(CliEndToEnd, BadSettingIsAUsageErrorNamingItsPlace) {
    const struct {
        const char* file;
        const char* where;
    } cases[] = {
        {"[Config]\r\nPort=banana\r\n", ", section [Config], key Port: 'banana' is not"},
        {"[config]\r\nparity=7\r\n", ", section [Config], key Parity: '7' is not"},
        {"[Config]\r\nChunkMask=1FE0100,logo,\r\n", ", section [Config], key ChunkMask:"},
    };
    for (const auto& c : cases) {
        const std::string path = WriteFile("bad.ini", c.file);
        const CliResult r =
            RunCliProgram({"--device", m_dir.File("ttyNone"), "--config", path, "info"}, kRunMs);
        EXPECT_EQ(r.exitCode, 2) << c.file << r.out << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("upgrade-cli: settings file " + path + c.where)) << r.err;
    }
}

TEST_F(CliEndToEnd, SettingsFileIsReadAndNeverWritten) {
    StartSim();
    // The port comes from the settings file and stands for the simulator's device there.
    const std::string settings =
        "[Config]\r\nPort=7\r\nBaud=57600\r\n[Ports]\r\nCOM7=" + m_sim->SlavePath() + "\r\n";
    const std::string path = WriteFile("Upgrade.ini", settings);
    const CliResult r = RunCliProgram({"--config", path, "--parity", "none", "info"}, kRunMs);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(path), settings);
}

TEST_F(CliEndToEnd, AKilledRunLeavesNothingInTheTemporaryDirectory) {
    PtyPair silent;  // a line on which no STB ever answers
    ASSERT_TRUE(silent.ok());
    // The program's temporary directory for this run only: whatever it puts there shows.
    PlatformPrivateDir temp;
    ASSERT_TRUE(temp.Create("cli-tmp-"));
    const char* oldTemp = std::getenv("TMPDIR");
    const std::string savedTemp = oldTemp != nullptr ? oldTemp : "";
    setenv("TMPDIR", temp.Path().c_str(), 1);
    CliProcess cli({"--device", silent.slavePath(), "--config",
                    WriteFile("settings.ini", "[Config]\r\n"), "info"});
    oldTemp != nullptr ? setenv("TMPDIR", savedTemp.c_str(), 1) : unsetenv("TMPDIR");
    ASSERT_TRUE(cli.WaitForOutput("Sync to serial port..\n", kRunMs));
    cli.Signal(SIGKILL);
    cli.Finish(kRunMs);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(temp.Path())) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(CliEndToEnd, MissingDeviceIsNamed) {
    const CliResult r = RunCliProgram({"--device", m_dir.File("ttyNone"), "--config",
                                       WriteFile("settings.ini", "[Config]\r\n"), "info"},
                                      kRunMs);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Can not connect serial port!\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("ttyNone: no such device"), std::string::npos) << r.err;
}

}  // namespace
