#include "tasks/config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <string>

#include "library/link/upgrade.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "tasks/upgrade_context.h"

namespace {

std::string g_configLocation;  // empty: the lookup decides
bool g_placesSet = false;      // the tests' places instead of this system's
ConfigPlaces g_places;

// The COM numbers that section "Ports" names: read by LoadConfig (index 1..COM_PORT_HIGHEST),
// and those that the interface thread gave a device of its own, which SaveConfig writes. Touched
// only by the interface thread while no task runs.
bool g_portNamed[COM_PORT_HIGHEST + 1] = {};
bool g_portToSave[COM_PORT_HIGHEST + 1] = {};

// One mask element read as the standard unsigned conversion in base 16 does on a 32-bit
// platform: blanks, an optional sign, an optional 0x, then hexadecimal digits; no digits give 0,
// a value beyond 32 bits gives 0xFFFFFFFF, and a minus sign negates the value.
uint32_t ParseHexElement(const std::string& element) {
    size_t i = 0;
    while (i < element.size() && std::isspace(static_cast<unsigned char>(element[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < element.size() && (element[i] == '+' || element[i] == '-')) {
        negative = element[i] == '-';
        ++i;
    }
    const std::string rest = element.substr(i);
    if (rest.empty() || !std::isxdigit(static_cast<unsigned char>(rest[0]))) {
        return 0;  // no digits (strtoull would take a second sign or more blanks)
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long magnitude = std::strtoull(rest.c_str(), &end, 16);
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull) {
        return 0xFFFFFFFFu;
    }
    uint32_t value = static_cast<uint32_t>(magnitude);
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

// Decimal digits after an optional minus sign, the value within min..max.
bool IsDecimalIn(const std::string& text, long long min, long long max) {
    size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (i == text.size() || text.size() - i > 10) {
        return false;
    }
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-') {
        value = -value;
    }
    return value >= min && value <= max;
}

// One chunk id of the mask: hexadecimal digits (0x optional), blanks around them.
bool IsMaskElement(std::string element) {
    while (!element.empty() && std::isspace(static_cast<unsigned char>(element.back()))) {
        element.pop_back();
    }
    size_t i = 0;
    while (i < element.size() && std::isspace(static_cast<unsigned char>(element[i]))) {
        ++i;
    }
    if (element.compare(i, 2, "0x") == 0 || element.compare(i, 2, "0X") == 0) {
        i += 2;
    }
    const size_t digits = element.size() - i;
    if (digits == 0 || digits > 8) {
        return false;
    }
    for (; i < element.size(); ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(element[i]))) {
            return false;
        }
    }
    return true;
}

std::string SettingsFileIn(const std::string& directory) {
    return PlatformJoinPath(PlatformJoinPath(directory, kSettingsSubdirectory), kSettingsFileName);
}

}  // namespace

std::string FindConfigProblem(const std::string& path) {
    IniFile file;
    file.Load(path);
    struct NumberKey {
        const char* key;
        long long min, max;
        const char* meaning;
    };
    static constexpr NumberKey kNumbers[] = {
        {"Port", 1, COM_PORT_HIGHEST, "a port number from 1 to 256"},
        {"Baud", 1, INT_MAX, "a positive number of bits per second"},
        {"Parity", 0, 4, "a parity code from 0 to 4"},
        {"WarningLevel", 0, INT_MAX, "a level of 0 or more"},
        {"TransferFormat2", INT_MIN, INT_MAX, "a number"},
        {"Verify", 0, 1, "0 or 1"},
        {"LogKeep", 1, INT_MAX, "a number of logs of 1 or more"},
    };
    const auto where = [](const char* section, const std::string& key, const std::string& value) {
        return std::string("section [") + section + "], key " + key + ": '" + value + "'";
    };
    for (const NumberKey& n : kNumbers) {
        if (!file.HasKey(kSettingsSection, n.key)) {
            continue;
        }
        const std::string value = file.GetString(kSettingsSection, n.key, "");
        if (!IsDecimalIn(value, n.min, n.max)) {
            return where(kSettingsSection, n.key, value) + " is not " + n.meaning;
        }
    }
    const std::string mask = file.GetString(kSettingsSection, "ChunkMask", "");
    size_t start = 0;
    for (size_t comma = mask.find(','); comma != std::string::npos;
         start = comma + 1, comma = mask.find(',', start)) {
        if (!IsMaskElement(mask.substr(start, comma - start))) {
            return where(kSettingsSection, "ChunkMask", mask) +
                   " is not a list of hexadecimal chunk ids, each followed by a comma";
        }
    }
    return {};
}

std::string GetModuleDirectory() {
    const std::string directory = PlatformProgramDirectory();
    return directory.empty() ? std::string() : PlatformJoinPath(directory, "");
}

ConfigPlaces SystemConfigPlaces() {
    ConfigPlaces places;
    places.programDirectory = PlatformProgramDirectory();
    places.programDirectoryWritable = PlatformCanWriteDirectory(places.programDirectory);
    places.systemDirectory = PlatformSystemConfigDirectory();
    places.userDirectory = PlatformUserConfigDirectory();
    return places;
}

ConfigFiles FindConfigFiles(const ConfigPlaces& places) {
    if (!places.programDirectory.empty()) {
        const std::string beside = PlatformJoinPath(places.programDirectory, kSettingsFileName);
        // Where the system keeps its programs is never a place for a settings file that is not
        // there yet.
        const bool writable = places.programDirectoryWritable &&
                              !PlatformIsSystemProgramDirectory(places.programDirectory);
        if (PlatformPathExists(beside)) {
            // The file beside the program gives the defaults; the user's file, once a save had
            // to go there, wins and is the one written from then on.
            ConfigFiles files{{beside}, beside, {}};
            if (!places.userDirectory.empty()) {
                const std::string user = SettingsFileIn(places.userDirectory);
                files.read.push_back(user);
                if (PlatformPathExists(user)) {
                    files.write = user;
                } else {
                    files.fallback = user;
                }
            }
            return files;
        }
        if (writable) {
            return ConfigFiles{{beside}, beside, {}};
        }
    }
    ConfigFiles files;
    if (!places.systemDirectory.empty()) {
        files.read.push_back(SettingsFileIn(places.systemDirectory));
    }
    if (!places.userDirectory.empty()) {
        files.write = SettingsFileIn(places.userDirectory);
        files.read.push_back(files.write);
    }
    return files;
}

void SetConfigLocation(const std::string& location) {
    g_configLocation = location;
}

void SetConfigPlaces(const ConfigPlaces* places) {
    g_placesSet = places != nullptr;
    g_places = places != nullptr ? *places : ConfigPlaces{};
}

ConfigFiles GetConfigFiles() {
    if (g_configLocation.empty()) {
        return FindConfigFiles(g_placesSet ? g_places : SystemConfigPlaces());
    }
    const bool directory =
        PlatformEndsWithSeparator(g_configLocation) || PlatformIsDirectory(g_configLocation);
    const std::string file =
        directory ? PlatformJoinPath(g_configLocation, kSettingsFileName) : g_configLocation;
    return ConfigFiles{{file}, file, {}};
}

std::string GetConfigPath() {
    return GetConfigFiles().write;
}

std::string ReadConfigString(const std::string& section, const std::string& key,
                             const std::string& def) {
    std::string value = def;
    for (const std::string& path : GetConfigFiles().read) {
        value = IniReadString(path, section, key, value);
    }
    return value;
}

int CUpgradeContext::LoadConfig() {
    std::fill(std::begin(g_portNamed), std::end(g_portNamed), false);
    std::fill(std::begin(g_portToSave), std::end(g_portToSave), false);
    // A missing file, section or key leaves the value as it is; a later file's keys win.
    std::vector<IniFile> files;
    for (const std::string& path : GetConfigFiles().read) {
        files.emplace_back().Load(path);
    }
    const auto readInt = [&files](const char* key, int value) {
        for (const IniFile& file : files) {
            value = file.GetInt(kSettingsSection, key, value);
        }
        return value;
    };
    const auto readString = [&files](const char* section, const std::string& key) {
        std::string value;
        for (const IniFile& file : files) {
            value = file.GetString(section, key, value);
        }
        return value;
    };
    g_serial.port = readInt("Port", g_serial.port);
    g_serial.baud = readInt("Baud", g_serial.baud);
    g_serial.parity = readInt("Parity", g_serial.parity);
    warningLevel = readInt("WarningLevel", warningLevel);
    transferFormat2 = readInt("TransferFormat2", transferFormat2);
    verify = readInt("Verify", 0) != 0 ? 1 : 0;
    ParseChunkMask(readString(kSettingsSection, "ChunkMask").c_str());
    for (int port = 1; port <= COM_PORT_HIGHEST; ++port) {
        const std::string device = readString(kPortsSection, "COM" + std::to_string(port));
        if (!device.empty()) {
            ComSetDeviceName(port, device);
            g_portNamed[port] = true;
        }
    }
    return 1;
}

namespace {

// Writes the serial settings (and the ports named this run) into the file at `path`, keeping its
// other lines. False, with the reason in *why, when the file cannot be read or written.
bool SaveSerialSettings(const std::string& path, std::string* why) {
    IniFile file;
    if (!file.Load(path) && PlatformPathExists(path)) {
        *why = path + ": cannot be read";  // writing it would lose its other lines
        return false;
    }
    file.SetString(kSettingsSection, "Port", std::to_string(g_serial.port));
    file.SetString(kSettingsSection, "Baud", std::to_string(g_serial.baud));
    file.SetString(kSettingsSection, "Parity", std::to_string(g_serial.parity));
    for (int port = 1; port <= COM_PORT_HIGHEST; ++port) {
        if (g_portToSave[port]) {
            file.SetString(kPortsSection, "COM" + std::to_string(port), ComDeviceName(port));
        }
    }
    const std::string directory = PlatformDirectoryOf(path);
    if (!directory.empty() && !PlatformMakeDirectories(directory, why)) {
        return false;
    }
    if (!file.Save(path, why)) {
        if (why->empty()) {
            *why = path + ": cannot be written";
        }
        return false;
    }
    return true;
}

}  // namespace

int CUpgradeContext::SaveConfig(std::string* error) {
    std::string scratch;
    std::string& why = error != nullptr ? *error : scratch;
    why.clear();
    const ConfigFiles files = GetConfigFiles();
    const std::string& path = files.write;
    if (path.empty()) {
        why = "no place for the settings file is known (" + PlatformUnknownConfigDirectoryText() +
              ")";
        return 1;
    }
    if (SaveSerialSettings(path, &why) || files.fallback.empty()) {
        return 1;
    }
    // The file beside the program cannot be written: the user's file takes the settings, and
    // is read after it from now on.
    why.clear();
    SaveSerialSettings(files.fallback, &why);
    return 1;
}

bool IsPortNamedInSettings(int port) {
    return port >= 1 && port <= COM_PORT_HIGHEST && (g_portNamed[port] || g_portToSave[port]);
}

void KeepPortInSettings(int port) {
    if (port >= 1 && port <= COM_PORT_HIGHEST) {
        g_portToSave[port] = true;
    }
}

int CUpgradeContext::ParseChunkMask(const char* text) {
    maskCount = 0;
    if (text == nullptr) {
        return 1;
    }
    const std::string mask(text);
    size_t start = 0;
    for (size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] != ',') {
            continue;
        }
        if (maskCount < kMaskCapacity) {
            maskIds[maskCount++] = ParseHexElement(mask.substr(start, i - start));
        }
        start = i + 1;
    }
    return 1;
}
