// The check of the lead and the adapter before the first box, with a loopback plug on the line
// (pins 2 and 3 of the DB-9 joined, or the adapter's TX to its RX): patterns that cover every
// byte value go out and must come back unchanged, and the round trips of single bytes and of a
// burst tell how long the adapter holds received bytes before it passes them on.
//
// RunLineCheck does the line's part through the library's serial port; everything else (the
// comparison of what came back, the verdict, the cost of a slow adapter, the texts) is a pure
// function of the figures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct LineCheckSettings {
    int port = 0;  // the port number (1 for COM1)
    int baud = 115200;
    int parity = 0;  // a COM_PARITY_ code
};

// What the check measured.
struct LineCheckFigures {
    bool opened = false;     // the port opened with the settings
    int openError = 0;       // ComLastOpenError() when it did not
    bool cancelled = false;  // the caller asked to stop before the end
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    uint64_t bytesLost = 0;     // sent and never came back
    uint64_t bytesChanged = 0;  // came back as another value
    uint64_t bytesExtra = 0;    // came back, but were never sent (noise on the lead)
    int probes = 0;             // single bytes sent one at a time
    int probesAnswered = 0;     // of them, those that came back (changed or not)
    // The round trip of one byte sent as soon as the one before it came back, from write to
    // arrival; -1 when none came back.
    double roundTripMs = -1;
    int burstBytes = 0;            // the burst's bytes
    double burstRoundTripMs = -1;  // from its write to its last byte back; -1: not all came
    double burstLineMs = 0;        // the time the burst takes on the line at the rate
    double byteLineMs = 0;         // the time one byte takes on the line at the rate
    // How long the adapter holds received bytes before it passes them on: the single byte's
    // round trip less its time on the line; -1 when none came back.
    double latencyMs = -1;
};

enum class LineVerdict {
    kSound,            // every byte came back unchanged and at once
    kSlowAdapter,      // sound, but the adapter holds received bytes for a while
    kTooSlow,          // the adapter holds them longer than the boot loader's answers may take
    kNoLoopback,       // nothing came back
    kBytesLost,        // bytes were lost (and maybe changed too)
    kBytesChanged,     // bytes came back changed, or bytes came that were not sent
    kSettingsRefused,  // the port refused the baud rate or the parity
    kOpenFailed,       // the port did not open for another reason
    kCancelled,
};

// A hold at or above this is said: below it, an adapter passes bytes on as good as at once.
inline constexpr double kLineSlowHoldMs = 3.0;
// A hold at or above this breaks the boot loader's exchanges: the handshake and the packet hunt
// wait 50 ms for a byte.
inline constexpr double kLineTooSlowHoldMs = 40.0;

// The bytes of one pattern that went out, against those that came back: the fewest losses,
// changes and extra bytes that turn the one into the other.
struct EchoComparison {
    uint64_t matched = 0;
    uint64_t lost = 0;
    uint64_t changed = 0;
    uint64_t extra = 0;
};
EchoComparison CompareEcho(const std::vector<uint8_t>& sent, const std::vector<uint8_t>& received);

// The patterns the check sends, each in one write: every byte value in rising order (the
// burst whose round trip is measured), in falling order, the bit patterns that stress a line
// (0x55/0xAA, 0x00/0xFF, walking ones and zeros), and a pseudo-random run longer than a USB
// adapter's packet.
std::vector<std::vector<uint8_t>> LineCheckPatterns();

// The round trip of the single bytes from each probe's time (`byteLineMs` being a byte's own
// time on the line): their median, or their lower quartile when that shows no hold. A late
// wake-up of the program only ever lengthens a probe of a line that passes bytes on at once, so
// such a line shows it in a quarter of its probes however busy the machine; an adapter that
// holds bytes holds each of them, and the median is the hold whatever the odd wake-up did. -1
// for none.
double TypicalRoundTripMs(std::vector<double> roundTrips, double byteLineMs);

// Opens the port with the settings (one stop bit), sends the single bytes and the patterns and
// reads back what comes, each wait bounded (a few hundred ms beyond the bytes' time on the
// line), and closes the port. `cancelled` (may be empty) is asked between steps. Fills *figures
// and returns 0; UPG_ERR_CONNECT_PORT when the port did not open; UPG_ERR_CANCELLED when
// cancelled.
int RunLineCheck(const LineCheckSettings& settings, const std::function<bool()>& cancelled,
                 LineCheckFigures* figures);

// The verdict on the figures.
LineVerdict JudgeLine(const LineCheckFigures& figures);
// The verdict's name in the machine-readable report: "sound", "slowAdapter", "tooSlow",
// "noLoopback", "bytesLost", "bytesChanged", "settingsRefused", "openFailed", "cancelled".
const char* LineVerdictName(LineVerdict verdict);
// Whether the line serves: sound, or only slow.
bool LineServes(LineVerdict verdict);

// What an adapter's hold costs the packet transfers: each 1,024-byte packet waits for its
// 28-byte acknowledgement, which the adapter passes on at the next tick of its timer.
struct LineCost {
    double secondsPerMiB = 0;       // the transfers' time for each MiB sent, with the hold
    double secondsPerMiBAt1Ms = 0;  // the same with the adapter's timer at 1 ms
    double percentSlower = 0;       // the one against the other
};
LineCost EstimateLineCost(int baud, int parity, double holdMs);

// What the adapter of a port costs when its driver keeps a latency timer above 2 ms (read from
// the system's settings of the device, SerialPortInfo::latencyMs): what it does, what it costs
// at `baud` and `parity`, and how to set it (`latencyAdvice`, SerialLatencyAdvice), one
// sentence each; empty for a timer of 2 ms or less, or one the system does not tell.
std::vector<std::string> DescribeAdapterHold(const std::string& device, int latencyMs, int baud,
                                             int parity, const std::string& latencyAdvice);
// The same for port number `port` as it stands now (its device in the port list), or empty.
std::vector<std::string> DescribePortHold(int port, int baud, int parity);

// The report in words: `figures` lines (what was sent and measured) and `verdict` lines (what
// it means and what to do). `device` names the port as the user knows it; `latencyAdvice` is
// the system's advice for an adapter that holds bytes (SerialLatencyAdvice).
struct LineCheckText {
    std::vector<std::string> figures;
    std::vector<std::string> verdict;
};
LineCheckText DescribeLineCheck(const LineCheckFigures& figures, LineVerdict verdict,
                                const LineCheckSettings& settings, const std::string& device,
                                const std::string& latencyAdvice);
