/*
 * Checks Sha256 against four published vectors. Each vector is fed in pieces of 1, 63, 64, 65 and
 * 100000 bytes, so Update must carry partial blocks between calls. Empty input skips the loop and
 * hashes padding alone.
 */
#include "tasks/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Published test vectors, also fed in uneven pieces so that the buffering across blocks counts.
TEST(Sha256, MatchesTheStandardsVectorsWhateverThePieces) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56: padding spills over
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{100000}}) {
            Sha256 hash;
            for (size_t at = 0; at < c.input.size(); at += piece) {
                // The last piece is cut short: 1000000 bytes by 65 gives 15384 full pieces and one
                // of 40.
                hash.Update(c.input.data() + at, std::min(piece, c.input.size() - at));
            }
            EXPECT_EQ(hash.HexDigest(), c.digest) << c.input.size() << " bytes by " << piece;
        }
    }
}

}  // namespace
