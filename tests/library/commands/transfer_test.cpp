// Transfers in both protocols, and the compression of packet transfers: the encoded form checked
// by a strict decoder of our own, as the boot loader reads it.
#include <lzma.h>

#include <algorithm>
#include <cstdlib>

#include "platform/edition.h"
#include "tests/library/commands/command_fixture.h"

namespace {

using Wire = std::vector<uint8_t>;

// Sets an environment variable for a scope.
class EnvOverride {
  public:
    EnvOverride(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        setenv(name, value.c_str(), 1);
    }
    ~EnvOverride() { m_had ? setenv(m_name, m_old.c_str(), 1) : unsetenv(m_name); }

  private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// Bytes no encoder can shorten, the same in every run.
Wire Noise(size_t n) {
    Wire out(n);
    uint32_t x = 12345;
    for (auto& b : out)
        b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    return out;
}

// Bytes any encoder shortens.
Wire Text(size_t n) {
    std::string pattern = "chunk payload 0123456789 abcdefghij ";
    Wire out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(pattern[(i * 7 / 5) % pattern.size()]);
    return out;
}

// Packet transfers of noise, which no encoder shrinks, so that the data go uncompressed.
class TransferTest : public CommandTest {
  protected:
    // The transfer line accepted, then each piece of `data` (from `first` on) acknowledged.
    void ExpectPieces(ScriptedPeer& peer, uint32_t s, const Wire& data, uint32_t first = 1) {
        for (uint32_t n = first; (n - 1) * 1024 < data.size(); ++n) {
            size_t offset = (n - 1) * 1024;
            size_t piece = std::min<size_t>(1024, data.size() - offset);
            peer.Expect(ToolData(s, n, data.data() + offset, piece)).Send(StbStatus(s, 0, n));
        }
    }
    static int Transfer(Wire data) {
        int length = static_cast<int>(data.size());
        return UpgTransfer(data.data(), length, RecordProgress, CancelWhenAsked, nullptr);
    }
};

}  // namespace

// What one call's callbacks saw, reached through the context the call was given alone.
struct CallbackProbe {
    std::vector<int> progress;
    int polls = 0;
    static void Progress(void* context, int value) {
        static_cast<CallbackProbe*>(context)->progress.push_back(value);
    }
    static int Cancel(void* context) {
        ++static_cast<CallbackProbe*>(context)->polls;
        return 0;
    }
};

// Two runs, each with a context of its own: each sees its own progress and polls, and nothing
// of the other's, so that no run's state needs to live in the process.
TEST_F(TransferTest, EachCallGivesItsCallbacksTheContextItWasGiven) {
    CallbackProbe first, second;
    const struct {
        size_t bytes;
        CallbackProbe* probe;
        std::vector<int> progress;
    } runs[] = {{2500, &first, {40, 81, 100}}, {1024, &second, {100}}};
    for (const auto& run : runs) {
        Wire data = Noise(run.bytes);
        const uint32_t s = NextSerial();
        ScriptedPeer peer(pty);
        peer.Expect(ToolCommand(s, 0, "transfer " + std::to_string(run.bytes) + "\r"))
            .Send(StbStatus(s, 0, 0));
        ExpectPieces(peer, s, data);
        EXPECT_EQ(UPG_OK, Run(peer, [&] {
                      return UpgTransfer(data.data(), static_cast<int>(data.size()),
                                         CallbackProbe::Progress, CallbackProbe::Cancel, run.probe);
                  }));
    }
    EXPECT_EQ(first.progress, runs[0].progress);
    EXPECT_EQ(second.progress, runs[1].progress);
    EXPECT_GE(first.polls, 3);  // a poll before each of the three pieces
    EXPECT_GE(second.polls, 1);
}

TEST_F(TransferTest, PiecesOf1024WithProgress) {
    Wire data = Noise(2500);
    uint32_t s = NextSerial();
    ScriptedPeer peer(pty);
    peer.Expect(ToolCommand(s, 0, "transfer 2500\r")).Send(StbStatus(s, 0, 0));
    ExpectPieces(peer, s, data);
    EXPECT_EQ(UPG_OK, Run(peer, [&] { return Transfer(data); }));
    EXPECT_EQ((std::vector<int>{40, 81, 100}), SeenProgress());
    EXPECT_EQ("", LogText());
}

TEST_F(TransferTest, ALostAcknowledgementIsAskedForAStaleOneResends) {
    Wire data = Noise(2500);
    uint32_t s = NextSerial();
    ScriptedPeer peer(pty);
    peer.Expect(ToolCommand(s, 0, "transfer 2500\r"))
        .Send(StbStatus(s, 0, 0))
        .Expect(ToolData(s, 1, data.data(), 1024))  // its acknowledgement is lost
        .Expect(ToolRequest(s, 1), 3000)
        .Send(StbStatus(s, 0, 1))
        .Expect(ToolData(s, 2, data.data() + 1024, 1024))
        .Send(StbStatus(s, 0, 1))  // names the previous packet: the same data again
        .Expect(ToolData(s, 2, data.data() + 1024, 1024))
        .Send(StbStatus(s, 0, 2))
        .Expect(ToolData(s, 3, data.data() + 2048, 452))
        .Send(StbStatus(s, 3, 0));  // complete
    EXPECT_EQ(UPG_OK, Run(peer, [&] { return Transfer(data); }));
    EXPECT_EQ((std::vector<int>{40, 81, 100}), SeenProgress());
}

TEST_F(TransferTest, WarningAtTheThirdFailureThenOk) {
    Wire data = Noise(2100);
    uint32_t s = NextSerial();
    ScriptedPeer peer(pty);
    peer.Expect(ToolCommand(s, 0, "transfer 2100\r")).Send(StbStatus(s, 0, 0));
    // Three failures on packet 1: another serial, a passing failure value, a data packet.
    peer.Expect(ToolData(s, 1, data.data(), 1024))
        .Send(StbStatus(s - 1, 0, 1))
        .Expect(ToolRequest(s, 1))
        .Send(StbStatus(s, 1, UPG_ERR_CRC))
        .Expect(ToolRequest(s, 1))
        .Send(StbData(s, 1, {}))
        .Expect(ToolRequest(s, 1))
        .Send(StbStatus(s, 0, 1));
    // One more on packet 2.
    peer.Expect(ToolData(s, 2, data.data() + 1024, 1024))
        .Send(StbStatus(s, 2, 0))
        .Expect(ToolRequest(s, 2))
        .Send(StbStatus(s, 0, 2));
    ExpectPieces(peer, s, data, 3);
    EXPECT_EQ(UPG_OK, Run(peer, [&] { return Transfer(data); }));
    std::string warning = "\r\n->Warning:download packet:1 Error! Retry.";
    // Edition 2.0.1 ends the streak at three failures, 2.0.0 only past three.
    EXPECT_EQ(kEdition200 ? warning + ".OK" : warning + "OK", LogText());
    for (const LoggedLine& line : CollectedLog())
        EXPECT_EQ(2, line.level);
}

TEST_F(TransferTest, EndsOnCancelAndOnTheStbsCode) {
    Wire data = Noise(2500);
    uint32_t s = NextSerial();
    ScriptedPeer peer(pty);
    peer.Expect(ToolCommand(s, 0, "transfer 2500\r"))
        .Send(StbStatus(s, 0, 0))
        .Expect(ToolData(s, 1, data.data(), 1024))
        .Send(StbStatus(s, 0, 1))
        .Expect(ToolStatus(s, 4, 0));  // the STB is told
    CancelAfterProgress(1);
    EXPECT_EQ(UPG_ERR_CANCELLED, Run(peer, [&] { return Transfer(data); }));
    EXPECT_EQ(Concat({ToolCommand(s, 0, "transfer 2500\r"), ToolData(s, 1, data.data(), 1024),
                      ToolStatus(s, 4, 0)}),
              peer.Received());

    CancelAfterProgress(100);
    s = NextSerial();
    ScriptedPeer failing(pty);
    failing.Expect(ToolCommand(s, 0, "transfer 2500\r"))
        .Send(StbStatus(s, 0, 0))
        .Expect(ToolData(s, 1, data.data(), 1024))
        .Send(StbStatus(s, 1, UPG_STB_NO_BUFFER));
    EXPECT_EQ(UPG_STB_NO_BUFFER, Run(failing, [&] { return Transfer(data); }));
}

// Incompressible data come out of any encoder a little longer than they went in: only an encoded
// form shorter than the data is sent, anything else leaves the data to go plain.
using LegacyTransferTest = LegacyTest;

TEST_F(LegacyTransferTest, BlocksWithTheirChecksAndTheAnswers) {
    Wire data = Noise(1500);
    Wire first =
        Concat({Wire(data.begin(), data.begin() + 1024), Be32(WireCrc(data.data(), 1024))});
    Wire second =
        Concat({Wire(data.begin() + 1024, data.end()), Be32(WireCrc(data.data() + 1024, 476))});
    struct Case {
        const char* what;
        std::string firstAnswers;  // one per sending of the first block
        int result;
        std::vector<int> progress;
    };
    const Case cases[] = {
        {"four damaged, then accepted", "EEEEO", UPG_OK, {68, 100}},
        {"five damaged", "EEEEE", UPG_ERR_RETRIES, {}},
        {"an answer of neither kind", "EX", UPG_ERR_UNRECOGNISED_REPLY, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeenProgress().clear();
        ScriptedPeer peer(pty);
        peer.Echo("transferraw 1500\r").Send("O");
        for (char answer : std::string(c.firstAnswers)) {
            peer.Expect(first).Send(std::string(1, answer));
        }
        if (c.result == UPG_OK)
            peer.Expect(second).Send("O");
        EXPECT_EQ(c.result, Run(peer, [&] {
                      return UpgTransfer(data.data(), 1500, RecordProgress, CancelWhenAsked,
                                         nullptr);
                  }));
        EXPECT_EQ(c.progress, SeenProgress());
    }
}

TEST_F(LegacyTransferTest, CancelTellsTheStbNothing) {
    Wire data = Noise(2048);
    ScriptedPeer peer(pty);
    peer.Echo("transferraw 2048\r")
        .Send("O")
        .Expect(Concat({Wire(data.begin(), data.begin() + 1024), Be32(WireCrc(data.data(), 1024))}))
        .Send("O");
    CancelAfterProgress(1);
    EXPECT_EQ(UPG_ERR_CANCELLED, Run(peer, [&] {
                  return UpgTransfer(data.data(), 2048, RecordProgress, CancelWhenAsked, nullptr);
              }));
    EXPECT_EQ(size_t{17 + 1028}, peer.Received().size());
}

namespace {

// The encoded form as the boot loader reads it: the 13-byte header, then a raw LZMA1 stream
// that must yield exactly the length the header gives and end there, without an end marker.
struct Decoded {
    bool ok = false;
    std::string problem;
    unsigned lc = 0, lp = 0, pb = 0;
    uint32_t dictionary = 0;
    uint64_t length = 0;
    Wire data;
};

Decoded DecodeKnownLength(const Wire& form) {
    Decoded d;
    if (form.size() < 13) {
        d.problem = "shorter than the header";
        return d;
    }
    d.lc = form[0] % 9;
    d.lp = form[0] / 9 % 5;
    d.pb = form[0] / 45;
    for (int i = 0; i < 4; ++i)
        d.dictionary |= uint32_t{form[1 + i]} << (8 * i);
    for (int i = 0; i < 8; ++i)
        d.length |= uint64_t{form[5 + i]} << (8 * i);
    if (d.length > (1u << 24)) {
        d.problem = "no plausible length in the header";
        return d;
    }
    lzma_options_lzma options{};
    options.dict_size = d.dictionary;
    options.lc = d.lc;
    options.lp = d.lp;
    options.pb = d.pb;
    options.ext_flags = 0;  // an end marker is an error
    lzma_set_ext_size(options, d.length);
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) {
        d.problem = "decoder refused the header";
        return d;
    }
    d.data.resize(d.length + 64);
    stream.next_in = form.data() + 13;
    stream.avail_in = form.size() - 13;
    stream.next_out = d.data.data();
    stream.avail_out = d.data.size();
    lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    d.data.resize(d.data.size() - stream.avail_out);
    size_t left = stream.avail_in;
    lzma_end(&stream);
    if (ret != LZMA_STREAM_END)
        d.problem = "stream refused: liblzma result " + std::to_string(ret);
    else if (left != 0)
        d.problem = std::to_string(left) + " bytes after the stream's end";
    else if (d.data.size() != d.length)
        d.problem = "decoded " + std::to_string(d.data.size()) + " bytes";
    d.ok = d.problem.empty();
    return d;
}

// The .lzma form as a classic encoder writes it with an end marker, and with the unknown-size
// value or the real length in its header.
Wire FormWithEndMarker(const Wire& data, bool knownLength) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT);
    options.lc = 0;
    options.lp = 2;
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(LZMA_OK, lzma_alone_encoder(&stream, &options));
    Wire out(data.size() * 2 + 1024);
    stream.next_in = data.data();
    stream.avail_in = data.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    EXPECT_EQ(LZMA_STREAM_END, lzma_code(&stream, LZMA_FINISH));
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    if (knownLength) {
        for (int i = 0; i < 8; ++i)
            out[5 + i] = static_cast<uint8_t>(uint64_t{data.size()} >> (8 * i));
    }
    return out;
}

}  // namespace

TEST(Compression, TheFormHasTheBootLoadersHeaderAndDecodesWithItsLengthKnown) {
    struct Case {
        const char* what;
        Wire data;
    };
    Wire mixed = Text(70000);
    Wire noise = Noise(3000);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    const Case cases[] = {
        {"a short text", Text(200)},
        {"one packet's worth", Text(2500)},
        {"past the working dictionary's first step", mixed},
        {"a chunk of erased flash", Wire(0x40000, 0xFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wire buffer = c.data;
        int length = static_cast<int>(c.data.size());
        int compressed = -1;
        ASSERT_EQ(UPG_OK, CompressData(buffer.data(), length, &compressed, length));
        ASSERT_GT(compressed, 13);
        ASSERT_LT(compressed, length);
        Decoded d = DecodeKnownLength(Wire(buffer.begin(), buffer.begin() + compressed));
        EXPECT_TRUE(d.ok) << d.problem;
        EXPECT_EQ(0x6C, buffer[0]);
        EXPECT_EQ((std::vector<unsigned>{0, 2, 2}), (std::vector<unsigned>{d.lc, d.lp, d.pb}));
        EXPECT_EQ(0x800000u, d.dictionary);
        EXPECT_EQ(c.data.size(), d.length);
        EXPECT_TRUE(d.data == c.data);
    }
}

// The strict decoding above is what makes the previous test mean something: a stream that
// carries an end marker, or a header that does not give the length, is refused by it.
TEST(Compression, AStreamWithAnEndMarkerIsRefusedByThatDecoding) {
    Wire data = Text(2500);
    Decoded known = DecodeKnownLength(FormWithEndMarker(data, true));
    EXPECT_FALSE(known.ok);
    Decoded unknown = DecodeKnownLength(FormWithEndMarker(data, false));
    EXPECT_FALSE(unknown.ok);
}

// The form is used when it fits the room the caller gives, to the byte.
TEST(Compression, TheFormIsUsedOnlyWhenItFitsTheRoom) {
    const Wire data = Text(3000);
    Wire buffer = data;
    int fits = -1;
    ASSERT_EQ(UPG_OK, CompressData(buffer.data(), 3000, &fits, 3000));
    buffer = data;
    int compressed = -1;
    EXPECT_EQ(UPG_OK, CompressData(buffer.data(), 3000, &compressed, fits));
    EXPECT_EQ(fits, compressed);
    buffer = data;
    EXPECT_EQ(COMPRESS_UNAVAILABLE, CompressData(buffer.data(), 3000, &compressed, fits - 1));
    EXPECT_EQ(3000, compressed);
    EXPECT_EQ(data, buffer);
}

TEST(Compression, DataTheEncoderCannotShrinkStayAsTheyWere) {
    struct Case {
        const char* what;
        Wire data;
        int capacity;
    };
    const Case cases[] = {
        {"noise", Noise(3000), 6000},
        {"a single byte", Wire{0x42}, 2},
        {"nothing", Wire{}, 0},
        {"a form longer than the room", Text(5000), 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wire buffer = c.data;
        int length = static_cast<int>(c.data.size());
        int compressed = -1;
        EXPECT_EQ(COMPRESS_UNAVAILABLE,
                  CompressData(buffer.data(), length, &compressed, c.capacity));
        EXPECT_EQ(length, compressed);
        EXPECT_EQ(c.data, buffer);
    }
}

using EncodedTransferTest = CommandTest;

// The transfer sends the form, and needs neither a temporary directory nor a program to make
// it: with TMPDIR pointing nowhere and an empty PATH the data still go encoded.
TEST_F(EncodedTransferTest, SendsTheFormWithNothingOutsideTheProcess) {
    EnvOverride tmp("TMPDIR", "/nonexistent/upgrade-test");
    EnvOverride path("PATH", "/nonexistent/upgrade-test");
    const Wire data = Text(2500);
    Wire form = data;
    int formLength = 0;
    ASSERT_EQ(UPG_OK, CompressData(form.data(), 2500, &formLength, 2500));
    form.resize(static_cast<size_t>(formLength));

    uint32_t s = NextSerial();
    ScriptedPeer peer(pty);
    peer.Expect(ToolCommand(s, 0, "transfer -z 2500 " + std::to_string(formLength) + "\r"))
        .Send(StbStatus(s, 0, 0));
    for (uint32_t n = 1; (n - 1) * 1024 < form.size(); ++n) {
        size_t offset = (n - 1) * 1024;
        size_t piece = std::min<size_t>(1024, form.size() - offset);
        peer.Expect(ToolData(s, n, form.data() + offset, piece)).Send(StbStatus(s, 0, n));
    }
    Wire buffer = data;
    EXPECT_EQ(UPG_OK, Run(peer, [&] {
                  return UpgTransfer(buffer.data(), 2500, RecordProgress, CancelWhenAsked, nullptr);
              }));
    EXPECT_EQ(100, SeenProgress().back());
}

namespace {

// A keeper of encoded forms in memory, as a program writing box after box keeps them on disk:
// one entry, what the library asked and told it, and what it hands back.
struct FakeStore {
    Wire data;      // the data of the entry
    int kept = -1;  // what `find` answers for them: -1 nothing, 0 no gain, else the size
    Wire form;      // the form it hands back
    int finds = 0;
    std::vector<int> keeps;  // the sizes `keep` was told
};
FakeStore* g_fake = nullptr;

int FakeFind(const unsigned char* data, int length, unsigned char* out, int room) {
    ++g_fake->finds;
    if (g_fake->kept < 0 ||
        !std::equal(data, data + length, g_fake->data.begin(), g_fake->data.end()))
        return -1;
    std::copy_n(g_fake->form.begin(), std::min<size_t>(g_fake->form.size(), size_t(room)), out);
    return g_fake->kept;
}

void FakeKeep(const unsigned char* data, int length, const unsigned char* form, int size) {
    g_fake->keeps.push_back(size);
    if (size < 0)
        return;
    g_fake->data.assign(data, data + length);
    g_fake->kept = size;
    g_fake->form.assign(form, form + size);
}

const UpgEncodedStore kFakeStore{FakeFind, FakeKeep};

class EncodedStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_fake = &store;
        UpgSetEncodedStore(&kFakeStore);
    }
    void TearDown() override {
        UpgSetEncodedStore(nullptr);
        g_fake = nullptr;
    }
    // CompressData over a copy of `data` with the whole room: the bytes it would send.
    static Wire Sent(const Wire& data, int capacity = -1) {
        Wire buffer = data;
        int length = static_cast<int>(data.size());
        int compressed = -1;
        CompressData(buffer.data(), length, &compressed, capacity < 0 ? length : capacity);
        buffer.resize(static_cast<size_t>(compressed));
        return buffer;
    }
    FakeStore store;
};

}  // namespace

// The first box's transfer encodes and keeps the form; the next one takes the same bytes from
// the store without encoding, and data that do not shrink are remembered as such.
TEST_F(EncodedStoreTest, TheSecondTransferSendsTheKeptFormWithoutEncoding) {
    const Wire data = Text(70000);
    UpgSetEncodedStore(nullptr);
    const Wire fresh = Sent(data);
    UpgSetEncodedStore(&kFakeStore);
    ASSERT_LT(fresh.size(), data.size());

    EXPECT_EQ(fresh, Sent(data));
    EXPECT_EQ(std::vector<int>{static_cast<int>(fresh.size())}, store.keeps);
    EXPECT_EQ(fresh, Sent(data));
    EXPECT_EQ(2, store.finds);
    EXPECT_EQ(1u, store.keeps.size()) << "the second transfer encoded again";

    const Wire noise = Noise(3000);
    EXPECT_EQ(noise, Sent(noise));
    EXPECT_EQ(0, store.keeps.back());
    EXPECT_EQ(noise, Sent(noise));
    EXPECT_EQ(2u, store.keeps.size());

    // A room smaller than the data's is not the store's case: it is neither asked nor told.
    const int finds = store.finds;
    EXPECT_EQ(data, Sent(data, 20));
    EXPECT_EQ(finds, store.finds);
}

// Whatever the store hands back goes on the line only when it is this encoder's form of exactly
// these data; otherwise the data are encoded afresh, and the fresh form is what is sent and kept.
TEST_F(EncodedStoreTest, AFormThatDoesNotHoldTheDataIsNeverSent) {
    const Wire data = Text(70000);
    UpgSetEncodedStore(nullptr);
    const Wire fresh = Sent(data);
    const Wire other = Sent(Text(60000));
    UpgSetEncodedStore(&kFakeStore);

    Wire flipped = fresh;
    flipped[fresh.size() / 2] ^= 0x10;
    Wire trailing = fresh;
    trailing.push_back(0);
    Wire otherLength = fresh;
    otherLength[5] ^= 1;
    Wire endMarker = FormWithEndMarker(data, true);
    ASSERT_LT(endMarker.size(), data.size());
    struct Case {
        const char* what;
        Wire form;
        int size;
    };
    const Case cases[] = {
        {"a byte changed", flipped, static_cast<int>(fresh.size())},
        {"cut short", fresh, static_cast<int>(fresh.size()) - 1},
        {"a byte after the stream", trailing, static_cast<int>(trailing.size())},
        {"a header with another length", otherLength, static_cast<int>(fresh.size())},
        {"the form of other data", other, static_cast<int>(other.size())},
        {"a stream with an end marker", endMarker, static_cast<int>(endMarker.size())},
        {"only a header", Wire(fresh.begin(), fresh.begin() + 13), 13},
        {"a size beyond the room", fresh, static_cast<int>(data.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store = FakeStore{};
        store.data = data;
        store.kept = c.size;
        store.form = c.form;
        EXPECT_EQ(fresh, Sent(data));
        EXPECT_EQ(std::vector<int>{static_cast<int>(fresh.size())}, store.keeps);
        EXPECT_EQ(fresh, store.form);
    }
}
