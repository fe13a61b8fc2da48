// What the front ends say about the line when a task failed on it: both the wizard and the
// command line show DescribeLineFault's line after the task's own result.
#include <string>

#include <gtest/gtest.h>

#include "library/link/upgrade.h"
#include "tasks/port_words.h"
#include "tests/support/port_fixture.h"
#include "tests/support/scripted_peer.h"

namespace {

using PortWordsTest = PortTest;

int NeverCancel(void* /*context*/) {
    return 0;
}

TEST_F(PortWordsTest, AWorkingLineAddsNothing) {
    EXPECT_EQ("", DescribeLineFault(1));
    ComClose();
    EXPECT_EQ("", DescribeLineFault(1));
}

TEST_F(PortWordsTest, AnAdapterPulledOutIsNamedAfterTheTask) {
    pty.CloseMaster();
    unsigned char byte = 0;
    EXPECT_EQ(1, ComReadExact(&byte, 1, 5000));
    ComClose();
    EXPECT_EQ("the adapter on " + pty.slavePath() +
                  " was unplugged (Input/output error); plug it in again, then connect again",
              DescribeLineFault(1));
}

TEST_F(PortWordsTest, ACounterfeitChipIsNamedInsteadOfNoTarget) {
    ScriptedPeer peer(pty);
    peer.Expect("c").Send("NON GENUINE DEVICE FOUND!");
    peer.Start();
    int version = 0;
    EXPECT_EQ(UPG_ERR_NO_TARGET, UpgComTest(&version, nullptr, NeverCancel, nullptr));
    EXPECT_TRUE(peer.Finish()) << peer.Error();
    ComClose();
    EXPECT_EQ("the adapter on " + pty.slavePath() +
                  " has a counterfeit chip: its driver sent \"NON GENUINE DEVICE FOUND!\" in "
                  "place of the STB's answer; use an adapter with a genuine chip",
              DescribeLineFault(1));
}

}  // namespace
