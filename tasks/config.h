// The settings file "Upgrade.ini". Its section "Config" holds "Port", "Baud" and "Parity" (read
// at start-up, written back on close) and "WarningLevel", "TransferFormat2" and "ChunkMask" (read
// only); its section "Ports" may map "COM1" ... "COM32" to device paths (handed to
// ComSetDeviceName; SaveConfig adds the key of a port that KeepPortInSettings named, and never
// changes or removes one). The reading and writing functions are members of CUpgradeContext
// (LoadConfig, SaveConfig, ParseChunkMask; tasks/upgrade_context.h).
//
// Where the file lives: a program that finds "Upgrade.ini" beside itself reads it as its
// defaults and then the user's file, "upgrade/Upgrade.ini" in the user's settings directory,
// whose keys win. It writes the file beside itself; when that cannot be written (a read-only
// file, a write-protected stick, a folder under the system's programs) it writes the user's file
// instead without a word, and once the user's file is there it writes that one. A program that
// may write its own directory and finds no file there makes one there (a portable copy, the
// build tree). An installed program whose directory it may not write reads the defaults for
// every user, "upgrade/Upgrade.ini" in the system's shared settings directory, and then the
// user's file, whose keys win; it writes the user's file (platform/paths.h names the
// directories). The directories that hold the system's programs never count as writable, so
// that a run with the administrator's rights leaves no settings file there for every other user
// to trip over.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kSettingsFileName = "Upgrade.ini";
inline constexpr const char* kSettingsSection = "Config";
inline constexpr const char* kPortsSection = "Ports";
// The directory below the shared and the user's settings directories that holds the file.
inline constexpr const char* kSettingsSubdirectory = "upgrade";

// The program's directory with a trailing separator, or empty when it cannot be found out.
std::string GetModuleDirectory();

// The places the settings file is looked for in.
struct ConfigPlaces {
    std::string programDirectory;           // the program's own directory; empty when unknown
    bool programDirectoryWritable = false;  // whether this process may create files there
    std::string systemDirectory;            // every user's settings; empty when unknown
    std::string userDirectory;              // this user's settings; empty when unknown
};

// The settings files of one run.
struct ConfigFiles {
    std::vector<std::string> read;  // read in this order; a key in a later file wins
    std::string write;              // the file SaveConfig changes; empty when there is none
    std::string fallback;           // written instead when `write` cannot be; empty for none
};

// This system's places: the running program's directory and whether it may be written, the
// shared settings directory and the user's.
ConfigPlaces SystemConfigPlaces();
// The lookup rule above applied to `places` (it looks whether "Upgrade.ini" is in the program's
// directory).
ConfigFiles FindConfigFiles(const ConfigPlaces& places);

// Makes LoadConfig and SaveConfig read and write one file named by `location`: "Upgrade.ini" in
// it when it names a directory (an existing one, or any path that ends in a separator), else the
// file itself. An empty text goes back to the lookup. For the command line's --config and for
// tests. Call it before InitContext.
void SetConfigLocation(const std::string& location);
// Makes the lookup use `places` instead of this system's (tests); null goes back.
void SetConfigPlaces(const ConfigPlaces* places);
// The files of this run: the set location's, else the lookup's.
ConfigFiles GetConfigFiles();
// The file SaveConfig writes (GetConfigFiles().write).
std::string GetConfigPath();
// The value of `key` in `section` as LoadConfig reads values: through the files of this run, a
// later file's key winning; `def` when none has the key.
std::string ReadConfigString(const std::string& section, const std::string& key,
                             const std::string& def);

// Whether section "Ports" names port `port`: read from the settings file by LoadConfig, or
// kept for SaveConfig by KeepPortInSettings.
bool IsPortNamedInSettings(int port);
// Has SaveConfig write port `port`'s device name (ComDeviceName) into section "Ports".
void KeepPortInSettings(int port);

// What is wrong with a value that LoadConfig would read from the settings file at `path`, as
// "section [Config], key Port: 'banana' is not a port number from 1 to 256"; empty when every
// value is sound (a missing file, section or key is sound). LoadConfig itself reads any text,
// as its leading digits; a front end that would rather refuse to run asks here first.
std::string FindConfigProblem(const std::string& path);
