// The rules both front ends follow: the user's cancel and the close of the program by task
// state, and the texts they show alike (title, result, the port list, 8-bit texts as UTF-8).
#include "tasks/front_end_rules.h"

#include <gtest/gtest.h>

#include "tasks/front_end_text.h"
#include "tasks/upgrade_context.h"

namespace {

class FrontEndRulesTest : public ::testing::Test {
  protected:
    void TearDown() override {
        GetContext()->taskState = TASK_IDLE;
        g_cancelRequested = 0;
    }
};

TEST_F(FrontEndRulesTest, CancelAndCloseByTaskState) {
    const struct {
        TaskState state;
        CancelAnswer answer;
        int flag;  // the cancel flag after the request
        bool mayClose;
        bool burning;
        bool connecting;
    } cases[] = {
        {TASK_IDLE, CancelAnswer::kNoTask, 0, true, false, false},
        {TASK_CONNECTING, CancelAnswer::kCancelling, 1, true, false, true},
        {TASK_UPGRADING, CancelAnswer::kCancelling, 1, true, false, false},
        {TASK_BURNING, CancelAnswer::kBurning, 0, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        GetContext()->taskState = c.state;
        g_cancelRequested = 0;
        EXPECT_EQ(MayCloseNow(), c.mayClose);
        EXPECT_EQ(FlashBurning(), c.burning);
        EXPECT_EQ(ConnectRunning(), c.connecting);
        EXPECT_EQ(g_cancelRequested, 0) << "asking whether to close cancels nothing";
        EXPECT_EQ(RequestCancel(), c.answer);
        EXPECT_EQ(g_cancelRequested, c.flag);
        // A request repeated (the task clears the flag as it starts) answers alike.
        g_cancelRequested = 0;
        EXPECT_EQ(RequestCancel(), c.answer);
        EXPECT_EQ(g_cancelRequested, c.flag);
        EXPECT_EQ(MayCloseNow(), c.mayClose) << "a cancel request does not change the close rule";
    }
}

TEST(FrontEndText, TitleAndResult) {
    const std::string banner = TitleBanner();
    EXPECT_EQ(TitleText(0x30), banner + " Protocol version: 3.0");
    EXPECT_EQ(TitleText(0x21), banner + " Protocol version: 2.1");
    EXPECT_EQ(TitleText(0xFF), banner + " Protocol version: 15.15");
    EXPECT_EQ(TitleText(0), banner);
    EXPECT_EQ(ResultText(0, false), "Upgrade Success!");
    EXPECT_EQ(ResultText(0, true), "Upgrade Error");
    EXPECT_EQ(ResultText(1, false), "Dump Success!");
    EXPECT_EQ(ResultText(1, true), "Dump Error");
}

// Valid UTF-8 passes; anything else is Windows-1252, byte by byte.
TEST(FrontEndText, ProgramTextToUtf8) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain ASCII\r\n", "plain ASCII\r\n"},
        {"fw-\xC3\xA9t\xC3\xA9-\xE2\x82\xAC.bin",
         "fw-\xC3\xA9t\xC3\xA9-\xE2\x82\xAC.bin"},                   // UTF-8
        {"\xF0\x9F\x93\xA1", "\xF0\x9F\x93\xA1"},                    // beyond 16 bits
        {"We can\xB4t auto detect", "We can\xC2\xB4t auto detect"},  // Latin-1 byte
        {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},                  // Windows-1252 quotes
        {"\x80\x81", "\xE2\x82\xAC\xC2\x81"},                        // euro; unassigned stays
        {"\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},                        // a sequence cut short
        {"\xE2\x82x", "\xC3\xA2\xE2\x80\x9Ax"},                      // broken inside
        {"\xC0\x80", "\xC3\x80\xE2\x82\xAC"},                        // overlong
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},            // surrogate
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramTextToUtf8(c.in), c.out) << c.in;
    EXPECT_EQ(DisplayText("a\r\nb\rc\n\xB4"), "a\nb\nc\n\xC2\xB4");
}

TEST(FrontEndText, PortOrderAndNames) {
    PortChoice com17, unnumberedA, com1, unnumberedB;
    com17.port = 17;
    com17.info.device = "/dev/ttyS0";
    unnumberedA.info.device = "/dev/ttyUSB12";
    com1.port = 1;
    com1.info.device = "/dev/ttyUSB0";
    unnumberedB.info.device = "/dev/ttyACM0";
    const std::vector<PortChoice> ordered =
        OrderPortChoices({com17, unnumberedA, com1, unnumberedB});
    std::vector<std::string> names;
    for (const PortChoice& c : ordered)
        names.push_back(PortRowName(c));
    EXPECT_EQ(names, (std::vector<std::string>{"COM1", "COM17", "ttyUSB12", "ttyACM0"}));
    PortChoice bare;
    bare.info.device = "COM3";
    EXPECT_EQ(PortRowName(bare), "COM3");
    EXPECT_EQ(PortName(32), "COM32");
}

}  // namespace
