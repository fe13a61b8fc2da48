#include "tasks/encoded_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "library/commands/commands.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "tasks/sha256.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Data the encoder shrinks well: a text of words.
Bytes Text(size_t n) {
    static const char* const words[] = {"chunk ", "flash ", "boot ", "loader ", "packet "};
    Bytes out;
    for (uint32_t x = 7; out.size() < n; x = x * 1103515245u + 12345u) {
        const std::string word = words[(x >> 16) % 5];
        out.insert(out.end(), word.begin(), word.end());
    }
    out.resize(n);
    return out;
}

// What CompressData makes of `data` with the whole room: the bytes a transfer sends.
Bytes Sent(const Bytes& data) {
    Bytes buffer = data;
    int size = 0;
    CompressData(buffer.data(), static_cast<int>(data.size()), &size,
                 static_cast<int>(data.size()));
    buffer.resize(static_cast<size_t>(size));
    return buffer;
}

std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(PlatformFilePath(dir)))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Key(const Bytes& data) {
    Sha256 hash;
    const char* encoder = UpgEncoderName();
    hash.Update(encoder, std::strlen(encoder) + 1);
    hash.Update(data.data(), data.size());
    return hash.HexDigest();
}

class EncodedStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.Create("encoded-store-test"));
        UpgSetEncodedStore(nullptr);
        data = Text(50000);
        fresh = Sent(data);
        ASSERT_LT(fresh.size(), data.size());
        store = dir.File("forms");
        std::string error;
        ASSERT_TRUE(OpenEncodedStore(store, &error)) << error;
        form = PlatformJoinPath(store, Key(data) + ".form");
    }
    void TearDown() override {
        CloseEncodedStore();
        std::filesystem::remove_all(PlatformFilePath(store));
    }
    void Put(const std::string& contents) {
        ASSERT_EQ(ReplaceFileResult::kOk,
                  PlatformReplaceFile(form, contents.data(), contents.size()));
    }

    PlatformPrivateDir dir;
    std::string store;
    std::string form;
    Bytes data;
    Bytes fresh;
};

// The first run leaves the form in the directory; a later run (here the same process after the
// store was opened anew) sends exactly those bytes.
TEST_F(EncodedStoreTest, TheFormIsLeftForTheNextRunAndSentAsItIs) {
    EXPECT_EQ(fresh, Sent(data));
    std::string contents;
    ASSERT_TRUE(PlatformReadFile(form, &contents));
    EXPECT_EQ(std::string("F") + std::string(fresh.begin(), fresh.end()), contents);
    CloseEncodedStore();
    std::string error;
    ASSERT_TRUE(OpenEncodedStore(store, &error)) << error;
    EXPECT_EQ(fresh, Sent(data));
    EXPECT_EQ(fresh, Sent(data));
    // One form and no lock file left: the second and third run made nothing new.
    EXPECT_EQ(std::vector<std::string>{Key(data) + ".form"}, Files(store));
}

// A file that another program left damaged or planted costs the encoding, never a wrong byte:
// the data are encoded afresh and the file replaced with the true form.
TEST_F(EncodedStoreTest, ADamagedFileIsReplacedByTheTrueForm) {
    std::string damaged = "F" + std::string(fresh.begin(), fresh.end());
    damaged[damaged.size() / 2] ^= 0x20;
    const std::string cases[] = {damaged, "F", "", "X" + damaged.substr(1), "F" + damaged};
    for (const std::string& contents : cases) {
        SCOPED_TRACE(contents.size());
        Put(contents);
        EXPECT_EQ(fresh, Sent(data));
        std::string now;
        ASSERT_TRUE(PlatformReadFile(form, &now));
        EXPECT_EQ(std::string("F") + std::string(fresh.begin(), fresh.end()), now);
    }
}

// A run that needs the form another run is making waits for that one's instead of encoding the
// same data too: while the other holds the claim nothing is sent; what it leaves is taken (here
// "does not shrink", which the waiting run could not have found by encoding).
TEST_F(EncodedStoreTest, ARunWaitsForTheFormAnotherRunIsMaking) {
    PlatformFileLock other;
    ASSERT_TRUE(other.TryLock(PlatformJoinPath(store, Key(data) + ".lock")));
    auto waiting = std::async(std::launch::async, [this] { return Sent(data); });
    EXPECT_EQ(std::future_status::timeout, waiting.wait_for(std::chrono::milliseconds(300)));
    Put("N");
    other.Unlock();
    EXPECT_EQ(data, waiting.get());
    // The waiting run found the form under the claim and removed the claim's file.
    EXPECT_EQ(std::vector<std::string>{Key(data) + ".form"}, Files(store));
}

}  // namespace
