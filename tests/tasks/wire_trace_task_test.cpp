// The wire trace of a whole connect, upgrade and dump against the simulated STB of each protocol
// generation, read against what the STB says it was sent: each command line decoded once with
// its exact text, its echo and answers named as such, data blocks, burn reports and dump
// replies named for what they are, and nothing left over or cut short.
#include <algorithm>
#include <string>
#include <vector>

#include "tasks/upgrade_task.h"
#include "tests/support/trace_reader.h"
#include "tests/tasks/sim_fixture.h"

namespace {

using Lines = std::vector<std::string>;

struct Generation {
    const char* profile;
    int transferFormat2;  // 0 lets an STB that reports no version run as 1.0
};

class WireTraceTaskTest : public SimTaskTest, public ::testing::WithParamInterface<Generation> {
  protected:
    void SetUp() override {
        SimTaskTest::SetUp();
        StartTrace();
    }
    void TearDown() override {
        StopTrace();
        SimTaskTest::TearDown();
    }
    // Runs the upgrade or dump task to its end; true when it succeeded.
    bool Run() {
        EXPECT_EQ(StartUpgradeTask(), 1);
        std::vector<PostedMessage> messages = CollectUntil(WM_UPGRADE_DONE, 120000);
        EXPECT_TRUE(WaitForWorker(10000));
        return !messages.empty() && messages.back().wParam == 0;
    }
    // The command lines the STB took, in order, without their carriage return.
    Lines StbCommands() const {
        Lines commands;
        for (const stbsim::SimEvent& e : m_sim->Events()) {
            if (e.kind == "command")
                commands.push_back(e.text);
        }
        return commands;
    }
    // The logo chunk (8 KiB) sent from a built image, then dumped into a file; true when both
    // succeeded.
    bool UpgradeThenDump(const stbsim::StbProfile& profile) {
        const stbsim::Bytes firmware = stbsim::BuildFirmware(profile, false);
        const std::string image =
            WriteFile("firmware.bin", std::string(firmware.begin(), firmware.end()));
        *GetContext()->ChunkRecord(2) = FileRecord{image, 0xC000, 0x2000, 1};
        if (!Run())
            return false;
        GetContext()->operation = 1;
        *GetContext()->ChunkRecord(2) = FileRecord{m_dir.File("logo.bin"), 0, 0, 0};
        return Run();
    }
    // A connect, an upgrade and a dump against a new simulator of the test's generation, and
    // their trace. The library's limits on the line are tight (an echo within 50 ms), and now
    // and then the simulator's thread is not scheduled in time: the attempt it missed is cut
    // short and tried again, as on a real line. Such a run says nothing of the decoding, so it
    // is made anew, twice at most; the last one is judged whatever it holds.
    Trace RunCleanly(const stbsim::StbProfile& profile, bool* succeeded) {
        constexpr int kRuns = 3;
        for (int run = 1;; ++run) {
            StartSim(GetParam().profile);
            GetContext()->transferFormat2 = GetParam().transferFormat2;
            *succeeded = Connect() && UpgradeThenDump(profile);
            Trace trace = ReadTrace();
            const bool retried =
                std::any_of(trace.decoded.begin(), trace.decoded.end(), [](const std::string& l) {
                    return l.find("cut short") != std::string::npos ||
                           l.find("unexpected") != std::string::npos;
                });
            if (run == kRuns || (*succeeded && !retried))
                return trace;
            TearDown();
            SetUp();
        }
    }
};

// Each decoded line of `kind` in `direction`, quoted.
Lines Quoted(const Trace& trace, char direction, const std::string& kind) {
    Lines texts;
    for (const std::string& text : Decoded(trace, direction, kind + ": \"")) {
        texts.push_back(text.substr(0, text.size() - 1));
    }
    return texts;
}

// The decoded lines of the STB's side that follow each line of `kind` from the tool.
Lines NextFromStb(const Trace& trace, const std::string& kind) {
    Lines next;
    for (size_t i = 0; i < trace.decoded.size(); ++i) {
        if (!trace.decoded[i].starts_with("> " + kind))
            continue;
        size_t j = i + 1;
        while (j < trace.decoded.size() && !trace.decoded[j].starts_with("<"))
            ++j;
        next.push_back(j < trace.decoded.size() ? trace.decoded[j] : "(nothing)");
    }
    return next;
}

bool AllEndWith(const Lines& lines, const std::string& end) {
    return std::all_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.ends_with(end); });
}

TEST_P(WireTraceTaskTest, AnUpgradeAndADumpAreDecodedByTheirExchanges) {
    stbsim::StbProfile profile;
    ASSERT_TRUE(stbsim::BuiltinProfile(GetParam().profile, &profile));
    bool succeeded = false;
    const Trace trace = RunCleanly(profile, &succeeded);
    ASSERT_TRUE(succeeded);
    const Lines commands = StbCommands();
    ASSERT_FALSE(commands.empty());
    const bool packets = profile.generation == stbsim::StbGeneration::kPacket30;

    // Three handshakes (connect, upgrade, dump), each answered as the generation answers.
    EXPECT_EQ(Quoted(trace, '>', "handshake line"), Lines(3, "comtest 18"));
    EXPECT_EQ(Quoted(trace, '<', "handshake echo"), Lines(3, "comtest 18"));
    EXPECT_EQ(Decoded(trace, '<', "banner answer: "),
              Lines(3, packets ? "inverted (protocol 3.0)" : "unchanged (protocol 2.0)"));
    for (const char* wrong : {"unexpected", "cut short"}) {
        for (const std::string& line : trace.decoded)
            EXPECT_EQ(line.find(wrong), std::string::npos) << line;
    }
    if (packets) {
        EXPECT_EQ(Quoted(trace, '>', "command"), commands);
        EXPECT_TRUE(Quoted(trace, '>', "command line").empty());
        EXPECT_FALSE(Decoded(trace, '>', "data: packet number ").empty());
        EXPECT_FALSE(Decoded(trace, '<', "data: packet number ").empty());
        return;
    }

    // Every command line once, with its exact text, and its echo.
    EXPECT_EQ(Quoted(trace, '>', "command line"), commands);
    EXPECT_EQ(Quoted(trace, '<', "echo"), commands);
    // The one-byte answers: one to each line that takes one, and one to each data block.
    size_t answered = 0;
    for (const std::string& command : commands) {
        answered += command.starts_with("address") || command.starts_with("move") ||
                    command.starts_with("transferraw") || command.starts_with("burn");
    }
    const Lines blocks = Decoded(trace, '>', "data block: ");
    EXPECT_EQ(blocks.size(), 8u);  // the logo's 8 KiB
    EXPECT_TRUE(AllEndWith(blocks, " right"));
    EXPECT_EQ(NextFromStb(trace, "data block: "), Lines(blocks.size(), "< answer: \"O\""));
    EXPECT_EQ(Decoded(trace, '<', "answer: ").size(), answered + blocks.size());
    EXPECT_FALSE(Decoded(trace, '<', "burn progress: ").empty());
    EXPECT_EQ(Decoded(trace, '<', "burn finished").size(), 1u);
    EXPECT_EQ(Decoded(trace, '<', "chunk table CRC: ").size(), 1u);
    if (profile.generation == stbsim::StbGeneration::kOldest) {
        // The whole flash in one stream.
        const Lines length = Decoded(trace, '<', "dump length: ");
        ASSERT_EQ(length.size(), 1u);
        EXPECT_EQ(Decoded(trace, '<', "dump data: "), length);
        EXPECT_TRUE(AllEndWith(Decoded(trace, '<', "dump CRC: "), " right"));
        EXPECT_EQ(Decoded(trace, '>', "answer: "), Lines{"\"O\""});
        return;
    }
    // The logo's 8 blocks (its chunk without the header), each asked for, its header and body
    // named, and answered.
    const bool checked = profile.generation == stbsim::StbGeneration::kLegacy21;
    Lines headers;
    for (uint32_t block = 0, left = 0x2000 - 128; left > 0; ++block) {
        const uint32_t length = std::min(left, 1024u);
        left -= length;
        headers.push_back("block " + std::to_string(block) + ", length " + std::to_string(length) +
                          (checked ? ", checks right" : ""));
    }
    EXPECT_EQ(Decoded(trace, '<', "dump header: "), headers);
    EXPECT_EQ(Decoded(trace, '>', "header request: ").size(), 8u);
    EXPECT_EQ(Decoded(trace, '>', "header accepted: ").size(), checked ? 8u : 0u);
    const Lines bodies = Decoded(trace, '<', "dump block: ");
    EXPECT_EQ(bodies.size(), 8u);
    EXPECT_TRUE(AllEndWith(bodies, " right"));
    const Lines answers = Decoded(trace, '>', "block answer: ");
    EXPECT_EQ(answers.size(), 8u);
    EXPECT_TRUE(AllEndWith(answers, " right"));
}

INSTANTIATE_TEST_SUITE_P(Generations, WireTraceTaskTest,
                         ::testing::Values(Generation{"gen30", 1}, Generation{"gen21", 1},
                                           Generation{"gen20", 1}, Generation{"oldest", 0}),
                         [](const ::testing::TestParamInfo<Generation>& info) {
                             return std::string(info.param.profile);
                         });

}  // namespace
