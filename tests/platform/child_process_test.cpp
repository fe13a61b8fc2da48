#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "platform/paths.h"
#include "platform/system.h"

namespace {

constexpr unsigned kEndMs = 10000;

// The peer program, built beside this test.
std::string PeerPath() {
    std::string self = PlatformProgramPath();
    const size_t slash = self.find_last_of(kPlatformWindows ? "\\/" : "/");
    return self.substr(0, slash + 1) + "platform_child_peer" + (kPlatformWindows ? ".exe" : "");
}

// Reads the child's output until it holds `lines` line breaks or the output ends.
std::string ReadLines(ChildProcess& child, int lines) {
    std::string out;
    char buffer[4096];
    while (std::count(out.begin(), out.end(), '\n') < lines) {
        const int n = child.ReadOutput(buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

TEST(ChildProcess, TalksThroughItsInputAndOutputAndGivesItsStatus) {
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start(PeerPath(), {}, &error)) << error;
    EXPECT_GT(child.Id(), 0);
    ASSERT_TRUE(child.WriteInput("echo hello\n"));
    EXPECT_EQ(ReadLines(child, 1), "hello\n");
    // Its standard error goes nowhere, and its output stays clean.
    ASSERT_TRUE(child.WriteInput("noise\n"));
    EXPECT_EQ(ReadLines(child, 1), "ok\n");
    // Far more than a pipe holds, read while it is written.
    ASSERT_TRUE(child.WriteInput("big 300000\n"));
    EXPECT_EQ(ReadLines(child, 1), std::string(300000, 'x') + "\n");
    ASSERT_TRUE(child.WriteInput("exit 6\n"));
    char c;
    EXPECT_EQ(child.ReadOutput(&c, 1), 0);  // its output ends with it
    int status = -1;
    ASSERT_TRUE(child.Wait(kEndMs, &status));
    EXPECT_EQ(status, 6);
    // A child that has ended reads nothing more: writing fails and does not end this program.
    EXPECT_FALSE(child.WriteInput(std::string(200000, 'y')));
}

TEST(ChildProcess, ArgumentsArriveAsTheyWereGiven) {
    const std::vector<std::string> args = {"plain",         "two words",  "",
                                           "quote\"inside", "trailing\\", "back\\\\slash \\\"q\\\"",
                                           "Zürich-日本"};
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start(PeerPath(), args, &error)) << error;
    ASSERT_TRUE(child.WriteInput("args\n"));
    std::string expected;
    for (const std::string& a : args) {
        expected += a + "\n";
    }
    EXPECT_EQ(ReadLines(child, static_cast<int>(args.size())), expected);
}

TEST(ChildProcess, TheEndOfItsInputAndAKillEndIt) {
    {
        ChildProcess child;
        std::string error;
        ASSERT_TRUE(child.Start(PeerPath(), {}, &error)) << error;
        int status = -1;
        EXPECT_FALSE(child.Wait(50, &status));  // still reading
        child.CloseInput();
        ASSERT_TRUE(child.Wait(kEndMs, &status));
        EXPECT_EQ(status, 3);
    }
    {
        ChildProcess child;
        std::string error;
        ASSERT_TRUE(child.Start(PeerPath(), {}, &error)) << error;
        // A reader blocked on its output returns once the child is gone.
        int got = -1;
        std::thread reader([&] {
            char buffer[64];
            got = child.ReadOutput(buffer, sizeof buffer);
        });
        child.Kill();
        int status = -1;
        ASSERT_TRUE(child.Wait(kEndMs, &status));
        EXPECT_EQ(status, 137);
        reader.join();
        EXPECT_EQ(got, 0);
    }
    // The destructor ends and reaps a child that still runs.
    ChildProcess left;
    std::string error;
    ASSERT_TRUE(left.Start(PeerPath(), {}, &error)) << error;
}

// A child that stops reading while its input pipe is full: a write to it gives up instead of
// waiting for ever, and neither Kill nor CloseInput waits for that write meanwhile.
TEST(ChildProcess, AChildThatNeverReadsHoldsUpNeitherItsWriterNorItsKiller) {
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start(PeerPath(), {}, &error)) << error;
    ASSERT_TRUE(child.WriteInput("deaf\n"));
    ASSERT_EQ(ReadLines(child, 1), "deaf\n");
    // Far more than the pipe holds: the writer fills it and then finds no more room.
    auto writer =
        std::async(std::launch::async, [&] { return child.WriteInput(std::string(1 << 20, 'z')); });
    // Give the writer time to fill the pipe, so that the calls below meet it at work.
    writer.wait_for(std::chrono::milliseconds(200));
    auto ender = std::async(std::launch::async, [&] {
        child.CloseInput();
        child.Kill();
    });
    if (ender.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Nothing can free the calls that wait: end the test program with its failure.
        ADD_FAILURE() << "CloseInput and Kill wait for a write to a child that never reads";
        std::fprintf(stderr, "CloseInput and Kill wait for a write to a child that never reads\n");
        std::_Exit(1);
    }
    int status = -1;
    ASSERT_TRUE(child.Wait(kEndMs, &status));
    EXPECT_EQ(status, 137);
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(writer.get());
}

TEST(ChildProcess, AProgramThatIsNotThereIsNamed) {
    ChildProcess child;
    std::string error;
    EXPECT_FALSE(child.Start(PeerPath() + "-missing", {}, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
