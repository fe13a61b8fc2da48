/*
 * Gathers what this run knows about itself (the build's edition, the library's version, the
 * settings file, the run-log folder and the installed licence file) into AboutFacts, then turns
 * those facts into the about box's fixed lines. CurrentAboutFacts is the only part that asks the
 * system anything; AboutLines and AboutText depend only on the facts they are given, so the same
 * facts always give the same text.
 */
#include "tasks/about_text.h"

#include "library/link/upgrade.h"
#include "platform/edition.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "tasks/config.h"
#include "tasks/run_log.h"

namespace {

// The licence's file as the packages install it: the portable folder and the MSI put
// LICENCE.txt beside the programs; the Debian package puts its copyright file under
// share/doc/upgrade beside the bin folder.
std::string LicenceFile() {
    const std::string programs = PlatformProgramDirectory();
    // With no known program directory there is no licence path, and AboutLines then shows no
    // parenthesis.
    if (programs.empty())
        return {};
    if constexpr (kPlatformWindows) {
        return PlatformJoinPath(programs, "LICENCE.txt");
    } else {
        std::string path = PlatformDirectoryOf(programs);
        for (const char* part : {"share", "doc", "upgrade", "copyright"})
            path = PlatformJoinPath(path, part);
        return path;
    }
}

}  // namespace

AboutFacts CurrentAboutFacts() {
    AboutFacts facts;
    facts.edition = kEditionText;
    facts.libraryVersion = UpgGetLibraryVersion();
    facts.settingsFile = GetConfigPath();
    facts.logFolder = RunLogFolder();
    facts.licenceFile = LicenceFile();
    return facts;
}

std::vector<std::string> AboutLines(const AboutFacts& facts) {
    std::string licence =
        "Licence: none chosen yet; ask the maintainers before you give copies to others";
    if (!facts.licenceFile.empty())
        licence += " (" + facts.licenceFile + ")";
    return {
        "upgrade",
        "Edition " + facts.edition + ", library version " + facts.libraryVersion,
        facts.settingsFile.empty() ? "Settings: none are saved" : "Settings: " + facts.settingsFile,
        facts.logFolder.empty() ? "Run logs: none are written" : "Run logs: " + facts.logFolder,
        licence,
    };
}

std::string AboutText(const AboutFacts& facts) {
    std::string text;
    for (const std::string& line : AboutLines(facts))
        text += (text.empty() ? "" : "\n") + line;
    return text;
}
