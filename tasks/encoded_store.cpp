#include "tasks/encoded_store.h"

#include <cstring>
#include <optional>
#include <utility>

#include "library/link/upgrade.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "tasks/sha256.h"

namespace {

// A file per piece of data, named by the SHA-256 of the encoder's name and the data: "F" and
// the form, or "N" when the data do not shrink.
constexpr char kForm = 'F';
constexpr char kNoGain = 'N';
// How long a run waits for another's form before it makes its own; how often it looks.
constexpr uint32_t kWaitLimitMs = 30000;
constexpr unsigned kLookEveryMs = 20;

// The claim's file goes once the form is in the directory (whoever holds it then removes it),
// so that a store used for many firmware files is left with their forms only.
struct Store {
    explicit Store(std::string path) : dir(std::move(path)) {}
    std::string dir;
    PlatformFileLock claim;  // on the data of the last Find that found nothing
};
std::optional<Store> g_store;

std::string KeyOf(const unsigned char* data, int length) {
    Sha256 hash;
    const char* encoder = UpgEncoderName();
    hash.Update(encoder, std::strlen(encoder) + 1);
    hash.Update(data, static_cast<size_t>(length));
    return hash.HexDigest();
}

std::string FormFile(const std::string& key) {
    return PlatformJoinPath(g_store->dir, key + ".form");
}

// What the file of `key` holds: the form's size (copied into `out`), 0 for no gain, -1 none.
int Read(const std::string& key, unsigned char* out, int room) {
    std::string contents;
    if (!PlatformReadFile(FormFile(key), &contents) || contents.empty())
        return -1;
    if (contents.size() == 1 && contents[0] == kNoGain)
        return 0;
    const size_t size = contents.size() - 1;
    if (contents[0] != kForm || size == 0 || size > static_cast<size_t>(room))
        return -1;
    std::memcpy(out, contents.data() + 1, size);
    return static_cast<int>(size);
}

int Find(const unsigned char* data, int length, unsigned char* out, int room) {
    g_store->claim.Unlock();
    const std::string key = KeyOf(data, length);
    int kept = Read(key, out, room);
    if (kept >= 0)
        return kept;
    // Nothing yet: make it, unless another run is making it; then wait for that one's.
    const std::string lock = PlatformJoinPath(g_store->dir, key + ".lock");
    const PlatformDeadline limit(kWaitLimitMs);
    while (!g_store->claim.TryLock(lock)) {
        if (limit.Passed())
            return -1;
        PlatformSleep(kLookEveryMs);
    }
    kept = Read(key, out, room);
    if (kept >= 0)
        g_store->claim.UnlockAndRemove();  // made while this run waited
    return kept;
}

void Keep(const unsigned char* data, int length, const unsigned char* form, int size) {
    if (size >= 0) {
        std::string contents(1, size > 0 ? kForm : kNoGain);
        contents.append(reinterpret_cast<const char*>(form), static_cast<size_t>(size));
        // A store that cannot be written only costs the next run the encoding.
        if (PlatformReplaceFile(FormFile(KeyOf(data, length)), contents.data(), contents.size()) ==
            ReplaceFileResult::kOk) {
            g_store->claim.UnlockAndRemove();
            return;
        }
    }
    g_store->claim.Unlock();
}

const UpgEncodedStore kStore{Find, Keep};

}  // namespace

bool OpenEncodedStore(const std::string& dir, std::string* error) {
    CloseEncodedStore();
    if (!PlatformMakeDirectories(dir, error))
        return false;
    g_store.emplace(dir);
    UpgSetEncodedStore(&kStore);
    return true;
}

void CloseEncodedStore() {
    UpgSetEncodedStore(nullptr);
    g_store.reset();
}
