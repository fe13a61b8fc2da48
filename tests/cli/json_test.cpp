// The --json report: the writer's escaping, and the report's fields as a script reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/json_report.h"
#include "cli/json_value.h"
#include "cli/json_writer.h"
#include "platform/edition.h"

namespace {

// Parses a report the way a script would. A failed parse is recorded with EXPECT rather than
// ASSERT, so the test goes on and the caller gets a null JsonValue, whose lookups then fail their
// own checks; the failure message carries the parser's error and the whole text.
JsonValue Parse(const std::string& text) {
    JsonValue value;
    std::string error;
    EXPECT_TRUE(ParseJson(text, &value, &error)) << error << "\n" << text;
    return value;
}

TEST(CliJson, StringsAreAsciiWhateverTheBytes) {
    const struct {
        std::string bytes;
        const char* literal;
        // For valid UTF-8 this equals the input bytes; in the other cases it is the UTF-8 of the
        // characters each single byte was escaped as.
        std::string read;  // what a JSON reader makes of it, in UTF-8
    } cases[] = {
        {"plain", "\"plain\"", "plain"},
        {"a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c"},
        {"\r\n\t", "\"\\r\\n\\t\"", "\r\n\t"},
        {std::string("\x00\x01\x1F\x7F", 4), "\"\\u0000\\u0001\\u001f\\u007f\"",
         std::string("\x00\x01\x1F\x7F", 4)},
        {"caf\xC3\xA9", "\"caf\\u00e9\"", "caf\xC3\xA9"},                // UTF-8
        {"\xF0\x9F\x93\xA1", "\"\\ud83d\\udce1\"", "\xF0\x9F\x93\xA1"},  // beyond 16 bits
        {"t\xE9l\xE9", "\"t\\u00e9l\\u00e9\"", "t\xC3\xA9l\xC3\xA9"},    // not UTF-8
        {"\xC0\x80", "\"\\u00c0\\u20ac\"", "\xC3\x80\xE2\x82\xAC"},      // overlong
        {"\xED\xA0\x80", "\"\\u00ed\\u00a0\\u20ac\"", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // surrogate
        {"\xE2\x82", "\"\\u00e2\\u201a\"", "\xC3\xA2\xE2\x80\x9A"},
        {"\x93q\x94\x81", "\"\\u201cq\\u201d\\u0081\"",
         "\xE2\x80\x9Cq\xE2\x80\x9D\xC2\x81"},  // Windows-1252                     // cut short
    };
    for (const auto& c : cases) {
        const std::string literal = JsonQuote(c.bytes);
        EXPECT_EQ(literal, c.literal);
        // Every character of the literal must be printable ASCII, 0x20 through 0x7E, so control
        // bytes, 0x7F and every 8-bit byte can appear only as escapes.
        for (char ch : literal) {
            EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 &&
                        static_cast<unsigned char>(ch) < 0x7F)
                << literal;
        }
        // Reading the literal back must give the expected UTF-8, which checks that the escapes are
        // well formed and not only that they match the table.
        EXPECT_EQ(Parse(literal).text, c.read) << literal;
    }
}

TEST(CliJson, WriterSeparatesNestedValues) {
    JsonWriter json;
    json.BeginObject().Key("a").BeginArray().Number(1).Null().BeginObject().EndObject();
    json.BeginArray().EndArray().EndArray().Key("b").Bool(false).Key("c").Number(uint64_t{1} << 40);
    json.EndObject();
    // Traced: the array under "a" holds 1, null, an empty object and an empty array, each
    // separated by a comma. "b" and "c" follow with their colons, and 1 << 40 is written in full
    // as 1099511627776, not in exponent form.
    EXPECT_EQ(json.Text(), "{\"a\":[1,null,{},[]],\"b\":false,\"c\":1099511627776}");
}

TEST(CliJson, FixedNumbersHaveTheirDecimalsWhateverTheLocale) {
    JsonWriter json;
    // Traced: 1.2344 at 3 decimals gives 1.234; 0 gives 0.000; 12.0 at 0 decimals gives 12 with no
    // decimal point; 0.9996 at 3 decimals carries up to 1.000.
    json.BeginArray().Fixed(1.2344, 3).Fixed(0, 3).Fixed(12.0, 0).Fixed(0.9996, 3);
    // -0.25 at 1 decimal must give -0.3, a half rounded away from zero. -0.0001 rounds to 0.000
    // with no minus sign, and the infinite value, which JSON cannot hold, becomes null.
    json.Fixed(-0.25, 1).Fixed(-0.0001, 3).Fixed(1.0 / 0.0, 2).Fixed(3.5, 1).EndArray();
    EXPECT_EQ(json.Text(), "[1.234,0.000,12,1.000,-0.3,0.000,null,3.5]");
}

// Builds a one-entry chunk table for the report tests; every field not set here stays zero from
// the value-initialisation.
ChunkTable OneChunkTable() {
    ChunkTable table{};
    table.flashSize = 0x100000;
    table.count = 1;
    ChunkInfo& c = table.entries[0];
    c.id = 0x01FE0100;
    c.length = 0x99BC9;
    c.next = 0;
    const char name[] = "m\xE4in\"code";  // an 8-bit name with a quote
    // sizeof name counts the terminating NUL, so std::copy carries it into c.name.
    std::copy(name, name + sizeof name, c.name);
    // Copies six characters: the five of the version and its NUL.
    std::copy("1.0.3", "1.0.3" + 6, c.version);
    return table;
}

TEST(CliJson, ReportOfAnUpgradeThatRan) {
    const ChunkTable table = OneChunkTable();
    TaskPlan plan;
    plan.steps = {{TaskStepKind::kAddress, -1, 0, 0},
                  {TaskStepKind::kTransfer, 0, 0, 1000},
                  {TaskStepKind::kBurn, -1, 0, 2000}};
    // The plan has three steps: address, transfer of 1000 bytes and burn of 2000 bytes. The calls
    // below feed the progress times in milliseconds, and the step durations expected further down
    // are differences between these times.
    PlanProgress progress(plan, 0, ExpectedLineRate(115200, COM_PARITY_EVEN));
    progress.Step(0, 0);
    progress.Step(1, 10);
    progress.WireBytes(300);
    progress.Percent(100, 500);
    progress.Step(2, 600);
    progress.Percent(40, 900);
    // Finish at 1000 closes the burn step, which last reported 40 percent.
    progress.Finish(1000, false);

    JsonReport report;
    report.command = "upgrade";
    report.exitStatus = 1;
    report.taskRan = true;
    report.task = "upgrade";
    report.resultCode = UPG_STB_NOTHING_TO_BURN;
    report.errors = {"one", "two"};
    OutcomeAdvice advice;
    advice.kind = OutcomeCase::kBurnFailed;
    advice.lines = {"first.", "second."};
    // The advice, the table and the plan are held by pointer, so the locals they point to must
    // outlive FormatJsonReport.
    report.advice = &advice;
    report.connected = true;
    report.protocolVersion = 0x30;
    report.bootLoaderVersion = "RDX01BL_100203";
    report.table = &table;
    report.plan = &progress;
    const std::string text = FormatJsonReport(report);
    // The report must end in "}\n", and that newline must be its only one, so a script can read it
    // from stdout as a single line.
    ASSERT_TRUE(text.ends_with("}\n"));
    EXPECT_EQ(text.find('\n'), text.size() - 1);  // one line
    const JsonValue json = Parse(text);
    EXPECT_EQ(json["command"].text, "upgrade");
    EXPECT_EQ(json["exitStatus"].number, 1);
    EXPECT_EQ(json["result"]["task"].text, "upgrade");
    // code is the numeric value of UPG_STB_NOTHING_TO_BURN, and text is that code's message.
    EXPECT_EQ(json["result"]["code"].number, 0x10004);
    EXPECT_EQ(json["result"]["text"].text, "STB nothing can burn!");
    ASSERT_EQ(json["errors"].items.size(), 2u);
    EXPECT_EQ(json["errors"][1].text, "two");
    EXPECT_EQ(json["advice"]["case"].text, "burnFailed");
    ASSERT_EQ(json["advice"]["lines"].items.size(), 2u);
    EXPECT_EQ(json["advice"]["lines"][1].text, "second.");
    // The protocol version is written as text; for 0x30 it must read "3.0".
    EXPECT_EQ(json["protocolVersion"].text, "3.0");
    EXPECT_EQ(json["bootLoaderVersion"].text, "RDX01BL_100203");
    EXPECT_EQ(json["flashSize"].number, 0x100000);
    ASSERT_EQ(json["chunks"].items.size(), 1u);
    EXPECT_EQ(json["chunks"][0]["id"].text, "0x01FE0100");
    // The quote survives escaping, and the name's 8-bit byte comes back from the parser as a
    // two-byte UTF-8 sequence.
    EXPECT_EQ(json["chunks"][0]["name"].text, "m\xC3\xA4in\"code");
    EXPECT_EQ(json["chunks"][0]["length"].number, 0x99BC9);
    const JsonValue& steps = json["steps"];
    ASSERT_EQ(steps.items.size(), 3u);
    EXPECT_EQ(steps[0]["kind"].text, "address");
    // The 300 wire bytes were counted while step 1 ran and belong to it. Step 0 gets no wireBytes
    // member at all, rather than a zero.
    EXPECT_FALSE(steps[0].Has("wireBytes"));
    EXPECT_EQ(steps[1]["kind"].text, "transfer");
    EXPECT_EQ(steps[1]["bytes"].number, 1000);
    EXPECT_EQ(steps[1]["wireBytes"].number, 300);
    // 590 = 600 − 10: step 1 began at 10 and ended when step 2 began at 600.
    EXPECT_EQ(steps[1]["durationMs"].number, 590);
    EXPECT_EQ(steps[2]["percent"].number, 40);
    // 400 = 1000 − 600, from step 2's start to Finish; its percent is the last one reported, 40.
    EXPECT_EQ(steps[2]["durationMs"].number, 400);
    EXPECT_EQ(json["summary"]["wireBytes"].number, 300);
    EXPECT_EQ(json["summary"]["dataBytes"].number, 1000);
    // burnBytes 800 is 40 percent of the burn step's 2000 bytes; dataBytes 1000 is the transfer
    // step's byte count.
    EXPECT_EQ(json["summary"]["burnBytes"].number, 800);
    // The ports member is left out of this upgrade report altogether, whereas the members listed
    // in ReportBeforeAnyTaskHasNulls stay present as null.
    EXPECT_FALSE(json.Has("ports"));
}

// What "info" prints as text is in the report too: each chunk's CRC and masked flag, and in
// edition 2.0.1 the firmware family.
TEST(CliJson, InfoReportHoldsWhatTheTextShows) {
    ChunkTable table{};
    table.flashSize = 0x100000;
    table.count = 3;
    const struct {
        uint32_t id, crc;
        const char *name, *version;
    } chunks[] = {{0xE3000010, CHUNK_NO_CRC, "bootloader", "RDX01BL_100203"},
                  {0x01FE0100, 0x9F1454E8, "maincodeR1", "1.0.3"},
                  {0x02FD0100, 0x56CD223A, "logo", "1"}};
    // Fills three entries: a boot loader without a CRC and two chunks with CRCs. snprintf bounds
    // each string by its field and NUL-terminates it.
    for (size_t i = 0; i < 3; ++i) {
        ChunkInfo& c = table.entries[i];
        c.id = chunks[i].id;
        c.crc = chunks[i].crc;
        std::snprintf(c.name, sizeof c.name, "%s", chunks[i].name);
        std::snprintf(c.version, sizeof c.version, "%s", chunks[i].version);
    }
    // Only the third entry is masked, so the test can see that the flag is reported per chunk.
    table.entries[2].masked = 1;
    JsonReport report;
    report.command = "info";
    report.taskRan = true;
    report.task = "connect";
    report.connected = true;
    report.protocolVersion = 0x30;
    report.table = &table;
    const JsonValue json = Parse(FormatJsonReport(report));
    const JsonValue& listed = json["chunks"];
    ASSERT_EQ(listed.items.size(), 3u);
    // CHUNK_NO_CRC is reported as null rather than as a hex string.
    EXPECT_TRUE(listed[0]["crc"].IsNull());
    EXPECT_EQ(listed[1]["crc"].text, "0x9F1454E8");
    EXPECT_EQ(listed[2]["crc"].text, "0x56CD223A");
    EXPECT_FALSE(listed[0]["masked"].boolean);
    EXPECT_FALSE(listed[1]["masked"].boolean);
    EXPECT_TRUE(listed[2]["masked"].boolean);
    EXPECT_EQ(listed[1]["id"].text, "0x01FE0100");  // the members before stay as they were
    const JsonValue& family = json["firmwareFamily"];
    // The firmware family is filled in only in edition 2.0.1; in the other edition it reads as
    // null.
    if constexpr (kEdition201) {
        EXPECT_TRUE(family["compatible"].boolean);
        EXPECT_EQ(family["firmware"].text, "VOR 5817B firmware");
        EXPECT_EQ(family["text"].text, "You are running 5817B series");
    } else {
        EXPECT_TRUE(family.IsNull());
    }
}

// check and upgrade --unless-current: the STB's chunks against the file, each with both sides.
TEST(CliJson, ReportOfACheck) {
    ChunkTable table = OneChunkTable();
    // The box's CRC differs from the file's 0x12345678, which is what makes this chunk differ.
    table.entries[0].crc = 0x9F1454E8;
    WrittenChunk written;
    written.id = 0x01FE0100;
    written.length = 0x99BC9;
    written.crc = 0x12345678;
    std::copy("maincode", "maincode" + 9, written.name);
    std::copy("1.0.4", "1.0.4" + 6, written.version);
    // The report holds a pointer to comparison, so comparison must stay alive until
    // FormatJsonReport returns.
    const FirmwareComparison comparison = CompareWithBox(table, {written});
    JsonReport report;
    report.command = "check";
    report.exitStatus = 6;
    report.outcome = "differs";
    report.connected = true;
    report.table = &table;
    report.comparison = &comparison;
    const JsonValue json = Parse(FormatJsonReport(report));
    EXPECT_EQ(json["outcome"].text, "differs");
    const JsonValue& c = json["comparison"];
    EXPECT_FALSE(c["current"].boolean);
    ASSERT_EQ(c["chunks"].items.size(), 1u);
    const JsonValue& chunk = c["chunks"][0];
    EXPECT_EQ(chunk["match"].text, "differs");
    EXPECT_EQ(chunk["flashOffset"].number, 0);
    ASSERT_EQ(chunk["differs"].items.size(), 1u);
    // Only "crc" is listed, though the names and versions of the two sides also differ.
    EXPECT_EQ(chunk["differs"][0].text, "crc");
    // index is the chunk's position in the box's table.
    EXPECT_EQ(chunk["box"]["index"].number, 0);
    EXPECT_EQ(chunk["box"]["crc"].text, "0x9F1454E8");
    EXPECT_EQ(chunk["box"]["version"].text, "1.0.3");
    EXPECT_EQ(chunk["box"]["name"].text, "m\xC3\xA4in\"code");  // Windows-1252, as the wizard
    EXPECT_EQ(chunk["file"]["crc"].text, "0x12345678");
    EXPECT_EQ(chunk["file"]["version"].text, "1.0.4");
    EXPECT_EQ(chunk["file"]["name"].text, "maincode");

    // A chunk the STB lacks: no box; a chunk without CRC: null.
    written.flashOffset = 0x100;
    // With the written chunk moved to offset 0x100, the test expects it to pair with no chunk of
    // the box, so it is reported missing with a null box; CHUNK_NO_CRC on the file side gives a
    // null crc.
    written.crc = CHUNK_NO_CRC;
    const FirmwareComparison missing = CompareWithBox(table, {written});
    report.comparison = &missing;
    const JsonValue other = Parse(FormatJsonReport(report));
    EXPECT_EQ(other["comparison"]["chunks"][0]["match"].text, "missing");
    EXPECT_TRUE(other["comparison"]["chunks"][0]["box"].IsNull());
    EXPECT_TRUE(other["comparison"]["chunks"][0]["file"]["crc"].IsNull());
}

TEST(CliJson, ReportBeforeAnyTaskHasNulls) {
    JsonReport report;  // nothing known yet
    report.exitStatus = 2;
    report.errors = {"unknown option --x"};
    const JsonValue json = Parse(FormatJsonReport(report));
    // Each of these keys must be present with a null value, not left out, so a script can read it
    // without first checking that it exists.
    for (const char* key :
         {"command", "outcome", "result", "advice", "protocolVersion", "bootLoaderVersion",
          "flashSize", "firmwareFamily", "summary", "comparison"}) {
        EXPECT_TRUE(json.Has(key)) << key;
        EXPECT_TRUE(json[key].IsNull()) << key;
    }
    // chunks and steps are empty arrays rather than null, so a script can loop over them without a
    // check.
    EXPECT_TRUE(json["chunks"].items.empty());
    EXPECT_TRUE(json["steps"].items.empty());
    EXPECT_EQ(json["errors"][0].text, "unknown option --x");
}

}  // namespace
