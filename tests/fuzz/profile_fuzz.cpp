// The simulator's profile file: any bytes. Properties: a profile that is accepted passes the
// check the simulator relies on, and the flash and firmware built from it are sound chains: each
// chunk found where the profile puts it, every slot inside the flash.
#include <string>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/scratch_file.h"
#include "tools/stbsim/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace stbsim;
    const std::string& path = WriteScratchFile(data, size, "input.profile");
    StbProfile profile;
    std::string error;
    if (!LoadProfileFile(path, &profile, &error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(ValidateProfile(profile, &error));
    uint32_t flashSize = FlashSizeForType(profile.flashType);
    Bytes flash = BuildFlash(profile);
    FUZZ_CHECK(flash.size() == flashSize);
    std::vector<FlashChunk> found = WalkFlash(flash);
    FUZZ_CHECK(found.size() == profile.chunks.size());
    uint64_t offset = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        FUZZ_CHECK(found[i].offset == offset && found[i].id == profile.chunks[i].id);
        FUZZ_CHECK(found[i].offset + uint64_t{found[i].Slot()} <= flashSize);
        offset += found[i].Slot();
    }
    Bytes firmware = BuildFirmware(profile, true);
    FUZZ_CHECK(firmware.size() == offset);
    return 0;
}
