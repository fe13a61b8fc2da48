// What upgrade-cli prints: texts made safe for a terminal, the log's lines, the info report, the
// progress line and the chunk names of the command line.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cli/chunk_choice.h"
#include "cli/console_text.h"
#include "cli/progress.h"
#include "platform/edition.h"

namespace {

void SetText(char (&field)[16], const char* text) {
    std::memset(field, 0xFF, sizeof field);
    std::strncpy(field, text, 15);
    field[std::strlen(text) < 15 ? std::strlen(text) : 15] = '\0';
}

ChunkInfo Entry(uint32_t id, const char* name, const char* version, uint32_t length, uint32_t next,
                uint32_t crc) {
    ChunkInfo c{};
    c.id = id;
    c.length = length;
    c.next = next;
    c.crc = crc;
    SetText(c.name, name);
    SetText(c.version, version);
    SetText(c.extra, "");
    return c;
}

// A small table like an RDX01 box: boot loader, main code, logo, user database.
ChunkTable Table() {
    ChunkTable t{};
    t.flashSize = 0x100000;
    t.count = 4;
    t.entries[0] = Entry(0xE3000010, "bootloader", "RDX01BL_100203", 0x9F70, 0x10000, CHUNK_NO_CRC);
    t.entries[1] = Entry(0x01FE0100, "maincodeR1", "1.0.3", 0x99BC9, 0xC0000, 0x9F1454E8);
    t.entries[2] = Entry(0x02FD0100, "logo", "1", 0x10170, 0x20000, 0x56CD223A);
    t.entries[3] = Entry(0x04FB0100, "userdb", "1", 0x2F70, 0, CHUNK_NO_CRC);
    return t;
}

TEST(CliText, TerminalTextKeepsLinesAndDefusesControls) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"Rebooting", "Rebooting"},
        {"\r\n->Warning:download packet:3 Error! Retry.",
         "\n->Warning:download packet:3 Error! Retry."},
        {"Time out when read data!\r\n", "Time out when read data!\n"},
        {"a\rb", "a\\x0Db"},              // a lone CR would overwrite the line
        {"\x1b[2Jlogo", "\\x1B[2Jlogo"},  // a chunk name may not drive the terminal
        {"We can\xB4t auto detect", "We can\xC2\xB4t auto detect"},  // Latin-1 to UTF-8
        {"fw-\xC3\xA9t\xC3\xA9.bin", "fw-\xC3\xA9t\xC3\xA9.bin"},    // a UTF-8 name as it is
        {"\xE2\x82.bin", "\xC3\xA2\xE2\x80\x9A.bin"},  // a broken sequence as Windows-1252
        {std::string("x\0y", 3), "x\\x00y"},
        {"\xC2\x9B"
         "31m",
         "\\x9B31m"},                       // C1 controls too, also in UTF-8
        {"\x81\x9B", "\\x81\xE2\x80\xBA"},  // Windows-1252's unassigned byte; its 0x9B
        {"tab\tkept", "tab\tkept"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TerminalText(c.in), c.out) << c.in;
    }
}

// Each status text and each log text stands on its own line(s), whatever line breaks the task
// or the library gave it, and no empty line comes between them.
TEST(CliText, EveryTextStandsOnItsOwnLines) {
    struct Text {
        bool status;
        const char* text;
    };
    const struct {
        const char* what;
        std::vector<Text> texts;
        const char* expected;
    } cases[] = {
        {"a status text, then a log text without line breaks",
         {{true, "Download Chunk:maincodeR1"}, {false, "User canceled the operate\r\n"}},
         "Download Chunk:maincodeR1\nUser canceled the operate\n"},
        {"a log text that ends in a line break, then a status text",
         {{true, "Verify Flash.."},
          {false, "Verify: flash matches what was written.\r\n"},
          {true, "Rebooting"}},
         "Verify Flash..\nVerify: flash matches what was written.\nRebooting\n"},
        {"the library's lines begin with their break; its marks carry none",
         {{true, "Open Serial Port.."},
          {false, "\r\n->Warning:dump packet:1 Error! Retry."},
          {false, "."},
          {false, "OK"},
          {true, "Sync to serial port.."}},
         "Open Serial Port..\n->Warning:dump packet:1 Error! Retry..OK\nSync to serial port..\n"},
        {"breaks at both ends, doubled, in LF or lone-CR form, and texts of breaks alone",
         {{false, "\r\n\r\nfirst\r\n\r\nsecond\n\n"},
          {false, "\r\n"},
          {false, ""},
          {true, "\n\rthird\r"},
          {false, "a\rb"}},
         "first\nsecond\nthird\na\\x0Db\n"},
        {"a text that ends without a break is ended by the next line",
         {{false, "\r\n->Warning:download packet:3 Error! Retry."}, {false, "."}},
         "->Warning:download packet:3 Error! Retry..\n"},
        {"a multi-line text keeps its own lines",
         {{false, "We can\xB4t auto detect firmware.\r\nProbably you are running 5817C series"}},
         "We can\xC2\xB4t auto detect firmware.\nProbably you are running 5817C series\n"},
    };
    for (const auto& c : cases) {
        LogText log;
        std::string out;
        for (const Text& t : c.texts) {
            out += t.status ? log.Status(t.text) : log.Log(t.text);
        }
        out += log.End();
        EXPECT_EQ(out, c.expected) << c.what;
        EXPECT_EQ(log.Line("Upgrade Success!"), "Upgrade Success!\n");
    }
}

TEST(CliText, InfoReportsTheTable) {
    ChunkTable table = Table();
    table.entries[2].masked = 1;
    const std::string info = FormatInfo(table, 0x30, "RDX01BL_100203");
    for (const char* part :
         {" Protocol version: 3.0\n", "Boot loader version: RDX01BL_100203\n",
          "Flash size: 1048576 bytes (1 MiB)\n",
          "#  id         name             version          length     next       CRC\n",
          "0  0xE3000010 bootloader       RDX01BL_100203   0x00009F70 0x00010000 none\n",
          "2* 0x02FD0100 logo             1                0x00010170 0x00020000 0x56CD223A\n",
          "3  0x04FB0100 userdb", "* masked by the settings' ChunkMask\n"}) {
        EXPECT_NE(info.find(part), std::string::npos) << part << "\nin\n" << info;
    }
    // Within the 80 columns of a Windows console, a chunk of the longest name and version too.
    std::memset(table.entries[1].name, 'N', 16);
    std::memset(table.entries[1].version, 'V', 16);
    std::istringstream lines(FormatInfo(table, 0x30, "RDX01BL_100203"));
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_EQ(info.find("You are running 5817B series") != std::string::npos, kEdition201) << info;
    EXPECT_EQ(FormatFlashSize(0), "unknown");
    EXPECT_EQ(FormatFlashSize(0x80000), "524288 bytes (512 KiB)");
}

TEST(CliText, InfoSurvivesAHostileTable) {
    ChunkTable table = Table();
    std::memset(table.entries[1].name, 'A', 16);  // no terminator at all
    table.entries[2].name[0] = '\x1b';
    std::string info = FormatInfo(table, 0x30, "RDX01BL_100203");
    EXPECT_NE(info.find("AAAAAAAAAAAAAAAA "), std::string::npos) << info;
    EXPECT_EQ(info.find('\x1b'), std::string::npos);
    table.count = 1000;  // more than the table holds: no entry is printed, nothing is read
    info = FormatChunkTable(table);
    EXPECT_EQ(info.find("bootloader"), std::string::npos) << info;
}

TEST(CliText, PortsListEachDeviceWithItsComNumber) {
    PortChoice ftdi;
    ftdi.port = 1;
    ftdi.info = {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_A1-if00-port0", "FTDI", "FT232R", "A1",
                 "0403:6001"};
    PortChoice unnumbered;
    unnumbered.info = {"/dev/ttyUSB12", "", "", "Hostile\x1b[2J", "", "067b:2303"};
    PortChoice builtIn;
    builtIn.port = 17;
    builtIn.info.device = "/dev/ttyS0";
    EXPECT_EQ(FormatPortList({ftdi, unnumbered, builtIn}),
              "COM1   /dev/ttyUSB0   FTDI FT232R, serial A1 (0403:6001)\n"
              "       by id: /dev/serial/by-id/usb-FTDI_A1-if00-port0\n"
              "COM17  /dev/ttyS0     built-in serial port\n"
              "-      /dev/ttyUSB12  Hostile\\x1B[2J (067b:2303)\n"
              "A device without a COM number is used with --device PATH, or given one in section "
              "\"Ports\" of the settings file.\n");
    EXPECT_EQ(FormatPortList({builtIn}), "COM17  /dev/ttyS0  built-in serial port\n");
    // An adapter's long name is cut to the console's 80 columns, and says so.
    PortChoice wordy = ftdi;
    wordy.info.byId.clear();
    wordy.info.product = "USB to RS-232 serial converter cable with a very long product name";
    const std::string line = FormatPortList({wordy});
    EXPECT_EQ(line.size(), 81u) << line;
    EXPECT_TRUE(line.ends_with("...\n")) << line;
    EXPECT_TRUE(line.starts_with("COM1   /dev/ttyUSB0  FTDI USB to RS-232")) << line;
    EXPECT_EQ(FormatPortList({}), "No serial devices found.\n");
}

TEST(CliChunks, NamesAndIdsOfTheCommandLine) {
    ChunkTable table = Table();
    table.entries[3].id = 0x00000ABC;
    SetText(table.entries[3].name, "abc");  // a name that reads as hexadecimal
    const struct {
        const char* text;
        int index;
    } cases[] = {
        {"logo", 2}, {"0x02FD0100", 2},   {"02fd0100", 2},   {"0XE3000010", 0},
        {"abc", 3},  {"0xabc", 3},        {"bootloade", -1}, {"LOGO", -1},
        {"0x", -1},  {"0x123456789", -1}, {"0xE300001", -1},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(ResolveChunk(table, c.text, &error), c.index) << c.text;
        EXPECT_EQ(error.empty(), c.index >= 0) << c.text << ": " << error;
    }
    SetText(table.entries[2].name, "userdb");
    SetText(table.entries[3].name, "userdb");
    std::string error;
    EXPECT_EQ(ResolveChunk(table, "userdb", &error), -1);
    EXPECT_NE(error.find("several"), std::string::npos) << error;
}

TEST(CliProgress, LineShowsPercentDetailAndStep) {
    EXPECT_EQ(
        FormatProgressLine("Download Chunk:logo", 50, "10.5 kB/s (74.0 kB/s data) 0:42 left", 99),
        "[##########          ]  50%  10.5 kB/s (74.0 kB/s data) 0:42 left  Download Chunk:logo");
    EXPECT_EQ(FormatProgressLine("Sync to serial port..", 0, "", 79),
              "[                    ]   0%  Sync to serial port..");
    EXPECT_EQ(FormatProgressLine("x", 250, "", 79), "[####################] 100%  x");
    const std::string cut = FormatProgressLine("Dump Chunk: \xE9t\xE9 ", 5, "", 33);
    EXPECT_EQ(cut, "[#                   ]   5%  Dump");
    EXPECT_EQ(FormatProgressLine("Dump Chunk: \xE9t\xE9", 5, "", 36),
              "[#                   ]   5%  Dump Ch");
    EXPECT_EQ(FormatProgressLine("\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9", 0, "", 31),
              "[                    ]   0%  \xC3\xA9\xC3\xA9");
}

// The bar shows the whole plan by the time its steps take: the transfer at the line's rate, the
// burn at its own. Here the transfer's 100 000 wire bytes take 10 s, and the burn 5 s at the rate
// assumed until it is measured, which it keeps.
TEST(CliProgress, BarAndRatesFollowThePlan) {
    const uint64_t burn = static_cast<uint64_t>(kAssumedBurnBytesPerSecond * 5);
    TaskPlan plan;
    plan.steps = {{TaskStepKind::kAddress, -1, 0, 0},
                  {TaskStepKind::kMove, 0, 0x10000, 0},
                  {TaskStepKind::kTransfer, 1, 0, 400000},
                  {TaskStepKind::kBurn, -1, 0, burn}};
    ProgressLine line(plan, 0, 10000);
    EXPECT_FALSE(line.Visible());
    line.Step(1, 0);
    line.Status("Move Chunk:bootloader");
    EXPECT_EQ(line.Render(79), "[                    ]   0%  Move Chunk:bootloader");
    line.Step(2, 1000);
    line.Status("Download Chunk:maincodeR1");
    line.WireBytes(100000);
    line.Percent(0, 2000);
    line.Percent(50, 7000);  // 50 000 wire bytes (200 000 of data) in 5 s
    EXPECT_EQ(line.Render(99),
              "[######              ]  33%  10.0 kB/s (40.0 kB/s data) 0:05 left + burn  "
              "Download Chunk:maincodeR1");
    line.Percent(100, 12000);
    line.Step(3, 12500);
    line.Percent(0, 12500);  // the burn resets the bar before its status text
    line.Status("Burn Flash, DO NOT power off!");
    EXPECT_EQ(line.Render(79), "[#############       ]  66%  Burn Flash, DO NOT power off!");
    line.Percent(50, 15000);
    EXPECT_EQ(line.Render(79),
              "[################    ]  83%  0:03 left  Burn Flash, DO NOT power off!");
    line.Finish(17500, true);
    EXPECT_EQ(line.Render(79).substr(0, 27), "[####################] 100%");
    EXPECT_EQ(line.Plan().Summary().wireBytes, 100000u);
    EXPECT_EQ(line.Plan().Summary().dataBytes, 400000u);

    // Without a plan (the connect task) the bar is the step's own percentage.
    ProgressLine connect;
    connect.Status("Sync to serial port..");
    connect.Percent(40, 100);
    EXPECT_EQ(connect.Render(79), "[########            ]  40%  Sync to serial port..");
}

// A long message on an 80-column console: broken at spaces, the lines after the first under
// its text; a word longer than the width stands alone; elsewhere (width 0) left whole.
TEST(CliText, MessagesFitTheConsole) {
    const std::string line =
        "upgrade-cli: COM5 is in use by another program; close that program (a terminal program "
        "on the same adapter, for one) and connect again";
    const std::string fitted = FitMessage(line, 79, 13);
    EXPECT_EQ(fitted,
              "upgrade-cli: COM5 is in use by another program; close that program (a terminal\n"
              "             program on the same adapter, for one) and connect again\n");
    EXPECT_EQ(FitMessage(line, 0, 13), line + "\n");
    EXPECT_EQ(FitMessage("upgrade-cli: short", 79, 13), "upgrade-cli: short\n");
    const std::string path(100, 'x');
    EXPECT_EQ(FitMessage("upgrade-cli: " + path + " is missing", 79, 13),
              "upgrade-cli:\n             " + path + "\n             is missing\n");
}

}  // namespace
