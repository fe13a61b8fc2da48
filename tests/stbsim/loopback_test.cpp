// The loopback plug: what goes out comes back, unless the lead's dice lose, change or add bytes,
// and the same seed gives the same faults.
#include "tools/stbsim/loopback.h"

#include <gtest/gtest.h>

#include <bitset>

namespace stbsim {
namespace {

Bytes Sent() {
    Bytes bytes;
    for (int i = 0; i < 1000; ++i) {
        bytes.push_back(uint8_t(i * 7));
    }
    return bytes;
}

Bytes Echo(const StbFaults& faults, LoopbackLead* lead = nullptr) {
    LoopbackLead own(faults);
    LoopbackLead& used = lead != nullptr ? *lead : own;
    const Bytes sent = Sent();
    Bytes back;
    used.Echo(sent.data(), sent.size(), &back);
    return back;
}

TEST(Loopback, SoundLeadEchoesEveryByte) {
    EXPECT_EQ(Echo({}), Sent());
}

TEST(Loopback, FaultsLoseChangeOrAddBytesAndAreCounted) {
    StbFaults all;
    all.dropTx = 1;
    EXPECT_TRUE(Echo(all).empty());

    StbFaults changing;
    changing.corruptRx = 1;
    LoopbackLead lead(changing);
    const Bytes back = Echo(changing, &lead);
    const Bytes sent = Sent();
    ASSERT_EQ(back.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(std::bitset<8>(back[i] ^ sent[i]).count(), 1u) << i;
    }
    EXPECT_EQ(lead.Changed(), sent.size());

    StbFaults some;
    some.dropRx = 0.05;
    some.noise = 0.02;
    some.seed = 9;
    LoopbackLead counted(some);
    const Bytes first = Echo(some, &counted);
    EXPECT_GT(counted.Lost(), 0u);
    EXPECT_GT(counted.Added(), 0u);
    EXPECT_EQ(first.size(), sent.size() - counted.Lost() + counted.Added());
    EXPECT_EQ(Echo(some), first);  // the same seed, the same faults
    some.seed = 10;
    EXPECT_NE(Echo(some), first);
}

}  // namespace
}  // namespace stbsim
