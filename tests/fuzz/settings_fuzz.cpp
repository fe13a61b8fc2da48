// The settings file as the user may have edited it: any bytes in "Upgrade.ini".
//
// Properties: the mask holds at most its capacity; saving the serial settings and reading the
// file again gives back what was saved and leaves the expert settings (never written) as they
// were read; a file of any content is read, saved and read again without harm.
#include <string>

#include "tasks/config.h"
#include "tasks/upgrade_context.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/scratch_file.h"

namespace {

struct Read {
    int port, baud, parity, warningLevel, transferFormat2, maskCount;
    uint32_t firstMask;
};

Read LoadInto(CUpgradeContext& context) {
    g_serial.port = 1;
    g_serial.baud = 115200;
    g_serial.parity = 2;
    context.LoadConfig();
    FUZZ_CHECK(context.maskCount >= 0 && context.maskCount <= kMaskCapacity);
    return {g_serial.port,
            g_serial.baud,
            g_serial.parity,
            context.warningLevel,
            context.transferFormat2,
            context.maskCount,
            context.maskCount > 0 ? context.maskIds[0] : 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = WriteScratchFile(data, size, kSettingsFileName);
    SetConfigLocation(path);

    CUpgradeContext first;
    Read read = LoadInto(first);
    // What the connect page would store, then the save on closing.
    g_serial.port = read.port == 7 ? 8 : 7;
    g_serial.baud = 57600;
    g_serial.parity = 1;
    first.SaveConfig();
    int savedPort = g_serial.port;

    CUpgradeContext second;
    Read again = LoadInto(second);
    FUZZ_CHECK(again.port == savedPort && again.baud == 57600 && again.parity == 1);
    FUZZ_CHECK(again.warningLevel == read.warningLevel);
    FUZZ_CHECK(again.transferFormat2 == read.transferFormat2);
    FUZZ_CHECK(again.maskCount == read.maskCount && again.firstMask == read.firstMask);
    SetConfigLocation("");
    return 0;
}
