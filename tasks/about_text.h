// What the wizard's "About upgrade…" box says: the program, its edition and the library's
// version, where this run's settings and run logs are, and the licence. The lines are made from
// the facts alone, so that both front ends and the tests read the same text.
#pragma once

#include <string>
#include <vector>

// The facts the box shows.
struct AboutFacts {
    std::string edition;         // "2.0.1" or "2.0.0"
    std::string libraryVersion;  // the library's version text
    std::string settingsFile;    // the settings file the program saves; empty: none
    std::string logFolder;       // the folder of run logs; empty: none are written
    std::string licenceFile;     // the licence's file as installed with the program
};

// The facts of this run: the build's edition, the library's version, the settings file that
// SaveConfig writes (tasks/config.h), the run logs' folder (tasks/run_log.h) and the licence's
// file: LICENCE.txt beside the program on Windows, the package's copyright file on Linux.
AboutFacts CurrentAboutFacts();

// The box's lines, in order:
//   upgrade
//   Edition 2.0.1, library version 3.0.0d
//   Settings: <file>                      ("Settings: none are saved")
//   Run logs: <folder>                    ("Run logs: none are written")
//   Licence: none chosen yet; ask the maintainers before you give copies to others (<file>)
std::vector<std::string> AboutLines(const AboutFacts& facts);
// The lines joined by "\n".
std::string AboutText(const AboutFacts& facts);
