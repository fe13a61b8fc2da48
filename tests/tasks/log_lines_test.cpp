/*
 * Tests how LogLines joins a task's texts into a log of whole lines. Status texts go through Line
 * and always stand as a line of their own. Log texts go through Log and may leave a line open, so
 * retry marks such as "." and a closing "OK" continue it. Leading breaks add no blank line and a
 * run of breaks becomes one "\n", while a lone "\r" inside a command's retry line is kept. End
 * closes a line left open, and EndsInOpenLine lets a fresh LogLines carry on an existing log.
 */
#include "tasks/log_lines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One text as a task posts it: a status text (or a line of the program's own), or a log text.
struct Text {
    bool line;
    const char* text;
};

// Feeds the texts through one LogLines in order and concatenates what each call returns. With end
// set, End then closes any line still open, which is why every expected log in the cases ends with
// "\n".
std::string Joined(const std::vector<Text>& texts, bool end = true) {
    LogLines lines;
    std::string out;
    for (const Text& t : texts) {
        out += t.line ? lines.Line(t.text) : lines.Log(t.text);
    }
    return end ? out + lines.End() : out;
}

TEST(LogLinesTest, MarksContinueTheLineOfTheirWarningOrRetry) {
    const struct Case {
        const char* name;
        std::vector<Text> texts;
        // The log expected once every text is joined and End has run.
        const char* log;
    } cases[] = {
        {"a transfer's retries",
         {{true, "Download Chunk:main"},
          {false, "\r\n->Warning:download packet:36 Error! Retry."},
          {false, "."},
          {false, "."},
          {false, "OK"},
          {true, "Burn.."}},
         "Download Chunk:main\n->Warning:download packet:36 Error! Retry...OK\nBurn..\n"},
        {"a box that fell silent, then the task's error text",
         {{false, "\r\n->Warning:download packet:7 Error! Retry."},
          {false, "."},
          {false, "."},
          {false, "\r\n->Error:download packet:7 no progress for 10 s, stopped.\r\n"},
          {false, "Time out when read data!\r\n"}},
         "->Warning:download packet:7 Error! Retry...\n"
         "->Error:download packet:7 no progress for 10 s, stopped.\nTime out when read data!\n"},
        {"a command's retry, whose error text and command line carry breaks of their own",
         {{false, "\r\n->Error:Time out when read data!\r\n in execute command:version\r Retry."},
          {false, "."},
          {false, "OK"}},
         "->Error:Time out when read data!\n in execute command:version\r Retry..OK\n"},
        {"no blank lines between a status and a log text that begins with a break",
         {{true, "Sync to serial port.."}, {false, "\r\n->Warning: retry 1\r\n"}, {true, "Next"}},
         "Sync to serial port..\n->Warning: retry 1\nNext\n"},
        {"a task's text after the marks begins a line of its own",
         {{false, "\r\n->Warning:dump packet:4 Error! Retry."},
          {false, "."},
          {false, "Time out when read data!\r\n"}},
         "->Warning:dump packet:4 Error! Retry..\nTime out when read data!\n"},
        {"a mark after an ended line starts a line",
         {{false, "Burn error!\r\n"}, {false, "."}},
         "Burn error!\n.\n"},
        {"texts of breaks only end an open line and add none",
         {{false, "\r\n"}, {false, "a"}, {false, "\r\n"}, {false, "\n\r\n"}, {true, ""}},
         "a\n"},
        {"a run of breaks within a text is one break",
         {{false, "\r\n\r\nfirst\r\n\r\nsecond\n\n"}, {true, "\n\rthird\r"}},
         "first\nsecond\nthird\n"},
        {"texts without breaks make one line",
         {{false, "0 "}, {false, "1 "}, {true, "last step"}},
         "0 1 \nlast step\n"},
    };
    // The cases share one loop, so the case's name is printed with a failure.
    for (const Case& c : cases) {
        EXPECT_EQ(Joined(c.texts), c.log) << c.name;
    }
}

TEST(LogLinesTest, TheOpenLineIsKnownAndEndedOnce) {
    LogLines lines;
    EXPECT_FALSE(lines.IsOpen());
    // No line is open yet, so the leading break adds nothing. The text ends without a break, which
    // leaves its line open for a mark.
    EXPECT_EQ(lines.Log("\r\n->Warning:dump packet:2 Error! Retry."),
              "->Warning:dump packet:2 Error! Retry.");
    EXPECT_TRUE(lines.IsOpen());
    // End gives the open line its break once and returns an empty string after that, so a line is
    // never ended twice.
    EXPECT_EQ(lines.End(), "\n");
    EXPECT_EQ(lines.End(), "");
    // A log whose text is known: a mark continues its open last line.
    LogLines again(EndsInOpenLine("Set address..\n->Warning: retry"));
    EXPECT_EQ(again.Log("."), ".");
    // After an ended last line the mark still comes back bare, because the log already ends in a
    // break. A following Line first ends the mark's line, then writes its own, giving "\nx\n".
    LogLines closed(EndsInOpenLine("Set address..\n"));
    EXPECT_EQ(closed.Log("."), ".");
    EXPECT_EQ(closed.Line("x"), "\nx\n");
    // An empty log holds no open line.
    EXPECT_FALSE(EndsInOpenLine(""));
}

}  // namespace
