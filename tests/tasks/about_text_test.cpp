// The About box's lines: what each fact becomes, and what stands when a fact is unknown.
#include "tasks/about_text.h"

#include <gtest/gtest.h>

#include "library/link/upgrade.h"
#include "platform/edition.h"
#include "platform/system.h"

namespace {

// With every fact set, the result is five lines in a fixed order, and the licence line ends with
// the licence file's path in parentheses.
TEST(AboutText, NamesEveryFactOnALineOfItsOwn) {
    AboutFacts facts;
    facts.edition = "2.0.1";
    facts.libraryVersion = "3.0.0d";
    facts.settingsFile = "C:\\Werkstatt Müller\\Upgrade.ini";
    facts.logFolder = "C:\\Users\\tech\\AppData\\Local\\upgrade\\logs";
    facts.licenceFile = "C:\\Werkstatt Müller\\LICENCE.txt";
    const std::vector<std::string> expected = {
        "upgrade",
        "Edition 2.0.1, library version 3.0.0d",
        "Settings: C:\\Werkstatt Müller\\Upgrade.ini",
        "Run logs: C:\\Users\\tech\\AppData\\Local\\upgrade\\logs",
        "Licence: none chosen yet; ask the maintainers before you give copies to others "
        "(C:\\Werkstatt Müller\\LICENCE.txt)",
    };
    EXPECT_EQ(AboutLines(facts), expected);
    // AboutText is the same lines joined by single newlines, with none after the last.
    EXPECT_EQ(AboutText(facts), expected[0] + "\n" + expected[1] + "\n" + expected[2] + "\n" +
                                    expected[3] + "\n" + expected[4]);
}

// Only edition and library version are set here: empty paths give the "none" wordings, and the
// licence line carries no path.
TEST(AboutText, SaysWhatIsNotThere) {
    AboutFacts facts;
    facts.edition = "2.0.0";
    facts.libraryVersion = "3.0.0b";
    const std::vector<std::string> lines = AboutLines(facts);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "Settings: none are saved");
    EXPECT_EQ(lines[3], "Run logs: none are written");
    EXPECT_EQ(lines[4],
              "Licence: none chosen yet; ask the maintainers before you give copies to others");
}

// The current facts carry the compiled-in edition, the linked library's version and a licence path
// ending in the platform package's file name.
TEST(AboutText, CurrentFactsAreThisBuildsAndThisRuns) {
    const AboutFacts facts = CurrentAboutFacts();
    EXPECT_EQ(facts.edition, kEditionText);
    EXPECT_EQ(facts.libraryVersion, UpgGetLibraryVersion());
    // The licence's file as the package installs it.
    const std::string name = kPlatformWindows ? "LICENCE.txt" : "copyright";
    // The size check comes first, so the substr below cannot start before the string.
    ASSERT_GE(facts.licenceFile.size(), name.size());
    EXPECT_EQ(facts.licenceFile.substr(facts.licenceFile.size() - name.size()), name);
}

}  // namespace
