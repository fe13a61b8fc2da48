// stbsim: a simulated STB boot loader on a pseudo-terminal. See --help.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/stbsim/relay.h"
#include "tools/stbsim/stbsim.h"

namespace {

using namespace stbsim;

// Printed to stdout by --help, and appended to the error for an unknown option or a stray
// make-firmware argument.
const char kUsage[] =
    "Usage:\n"
    "  stbsim [OPTIONS]                      serve one simulated STB\n"
    "  stbsim --loopback [LINE OPTIONS] [--seed N] [--drop-rx P] [--drop-tx P]\n"
    "         [--corrupt-rx P] [--corrupt-tx P] [--noise P]\n"
    "                                        a loopback plug, not an STB: what the\n"
    "                                        tool sends comes back (line-check)\n"
    "  stbsim make-firmware [--profile P] [--newer-bootloader] [--incompressible] OUT\n"
    "                                        write a firmware image file for profile P\n"
    "                                        (--incompressible: random payloads)\n"
    "  stbsim list-profiles                  name the built-in profiles\n"
    "  stbsim relay [LINE OPTIONS]           join two new pseudo-terminals by the paced line:\n"
    "                                        prints the tool's side, then the far side; the\n"
    "                                        hardware model acts on bytes towards the tool\n"
    "\n"
    "The first line written to stdout is the device to open as the serial port (the\n"
    "pseudo-terminal's slave, or the --device path). The simulator serves until it gets\n"
    "SIGINT or SIGTERM, or until the idle time-out runs out.\n"
    "\n"
    "STB:\n"
    "  --profile NAME|FILE   built-in profile (RDX01, RDX03, gen30, gen21, gen20, oldest;\n"
    "                        default RDX01) or a profile file (key = value lines, see\n"
    "                        stbsim(1))\n"
    "  --flash-in FILE       flash contents to start with (the profile's flash size)\n"
    "  --flash-out FILE      write the flash at every reboot and at exit\n"
    "  --events FILE         write the event log as JSON lines\n"
    "Line:\n"
    "  --device PATH         serve this serial device instead of a new pseudo-terminal\n"
    "  --baud N              pace the line at N baud (default: no pacing)\n"
    "  --bits-per-byte N     bits per byte for the pacing (11 for 8E1, the default; 10 for 8N1)\n"
    "  --fifo N              with --baud: bytes reach the tool in a UART's bursts of N bytes,\n"
    "                        or after 4 idle byte times (default: each reply once it has\n"
    "                        landed whole; 1: every byte as it lands)\n"
    "  --adapter-latency-ms L  with --baud: bytes reach the tool as from a USB adapter, in\n"
    "                        packets of up to 62 bytes at every tick of a free-running L ms\n"
    "                        timer, or as soon as 62 bytes wait\n"
    "  --idle-timeout S      stop after S seconds without a byte from the tool (default 600,\n"
    "                        0 never)\n"
    "  --burn-step-ms N      time per 64 KiB of the simulated burn (default 5)\n"
    "  --loopback            a loopback plug instead of an STB: what the tool sends\n"
    "                        comes back over the line model. Per byte, with P each:\n"
    "                        --drop-rx, --drop-tx lose it, --corrupt-rx, --corrupt-tx\n"
    "                        change a bit of it, --noise adds a stray byte after it\n"
    "Faults (probabilities 0..1, per packet or legacy data block):\n"
    "  --seed N              seed of the fault generator (default 1)\n"
    "  --drop-rx P  --drop-tx P        lose packets from / to the tool\n"
    "  --corrupt-rx P  --corrupt-tx P  damage one byte of a packet or data block\n"
    "  --noise P             stray bytes before a reply packet\n"
    "  --block-error P       answer a good legacy transfer block with \"E\"\n"
    "  --delay MS            send every reply MS milliseconds late\n"
    "  --fail CMD=CODE       answer command CMD (address, move, transfer, burn, reboot,\n"
    "                        version, chunk, dump) with STB failure CODE (legacy: \"E\")\n"
    "  --dump-end-after N    end every dump after N packets or blocks\n"
    "  --silent-after N      send no packet after the tool's Nth, as a hung STB (3.0)\n"
    "  --burn-error          fail the burn half way with an \"E\" report\n"
    "  --drop-busy           lose the busy statuses that a packet burn sends with its reports\n"
    "  --burn-corrupt OFFSET burn a wrong byte (inverted) at flash OFFSET (decimal or 0x hex)\n"
    "  --malformed KIND      oversized-length, too-many-chunks or empty-dump replies\n"
    "Bench (boxes switched on one after another; see stbsim(1)):\n"
    "  --bench N             serve N boxes: after a reboot the box leaves, the line is dead\n"
    "                        for a while, then the next box is on; dead after the last one\n"
    "  --away MS             the dead line between two boxes (default 2000)\n"
    "  --comeback MS         after a reboot the same box answers for MS (default 0: not)\n"
    "  --power-cycle MS      switch a box left in its boot loader off and on again after MS\n"
    "                        without a byte (default 12000, 0 never)\n"
    "  --box N               the fault options after it are box N's own, until its first\n"
    "                        restart (before any --box: every box's)\n"
    "  --flash-out FILE      on a bench: one file per box, %d in FILE replaced by the box\n"
    "                        number, or -N put before the extension\n";

// Written only by OnSignal. main's wait loop reads it, and RunRelay gets its address; volatile
// sig_atomic_t is the type a handler may set.
volatile sig_atomic_t g_signalled = 0;
// Only raises the flag; shutting down happens in main once the wait loop sees it.
void OnSignal(int) {
    g_signalled = 1;
}

// Takes a probability. end != text refuses an empty text, *end refuses trailing characters, and
// NaN fails both range tests. "0.25" is taken; "1.5" and "0.2x" are refused. *value is written
// even on failure, but callers use it only on true.
bool ParseDouble(const char* text, double* value) {
    char* end = nullptr;
    errno = 0;
    *value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && *value >= 0 && *value <= 1;
}

// Base 0, so "0x10" is 16 and "010" is 8. A leading '-' is refused because strtoul would wrap "-1"
// to the largest value. The 32-bit ceiling lets callers cast to unsigned without losing bits.
bool ParseCount(const char* text, unsigned long* value) {
    char* end = nullptr;
    errno = 0;
    *value = std::strtoul(text, &end, 0);
    return errno == 0 && end != text && *end == '\0' && text[0] != '-' && *value <= 0xFFFFFFFFul;
}

// Status 2 is for a bad command line or setup; main returns 1 only for protocol violations.
int Fail(const std::string& message) {
    std::cerr << "stbsim: " << message << "\n";
    return 2;
}

// Reads the whole file as raw bytes. An empty file gives empty Bytes and true; only a failed open
// gives false.
bool ReadFile(const std::string& path, Bytes* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int MakeFirmware(int argc, char** argv) {
    std::string profileName = "RDX01", out;
    bool newer = false, incompressible = false;
    // argv[1] is "make-firmware", so parsing starts at 2. The first word that does not start with
    // '-' becomes the output. A second one, or --profile with no value after it, falls through to
    // the usage error.
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--profile" && i + 1 < argc) {
            profileName = argv[++i];
        } else if (a == "--newer-bootloader") {
            newer = true;
        } else if (a == "--incompressible") {
            incompressible = true;
        } else if (a.size() > 0 && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            return Fail("make-firmware: unexpected argument '" + a + "'\n" + kUsage);
        }
    }
    if (out.empty()) {
        return Fail("make-firmware: name the output file");
    }
    StbProfile profile;
    std::string error;
    if (!LoadProfile(profileName, &profile, &error)) {
        return Fail(error);
    }
    Bytes image = BuildFirmware(profile, newer, incompressible);
    // If the open failed, the stream is already in a failed state and flush reports false, so the
    // single check covers both opening and writing.
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    if (!file.flush()) {
        return Fail("cannot write " + out);
    }
    std::cout << out << ": " << image.size() << " bytes for profile " << profile.name << "\n";
    return 0;
}

// Parses a fault option `a` with its value `v` into *f. 1 when taken, 0 when `a` is not a
// fault option, else the exit status after a message.
int ParseFaultOption(const std::string& a, const char* v, StbFaults* f) {
    unsigned long n = 0;
    double p = 0;
    bool ok = true;
    if (a == "--seed") {
        // && short-circuits, so the comma expression stores the value only after ParseCount
        // succeeds and then yields true; the branches below use the same pattern.
        ok = ParseCount(v, &n) && (f->seed = n, true);
    } else if (a == "--delay") {
        ok = ParseCount(v, &n) && (f->replyDelayMs = unsigned(n), true);
    } else if (a == "--dump-end-after") {
        // Values stay below 0x7FFFFFFF so the int cast cannot go negative.
        ok = ParseCount(v, &n) && n < 0x7FFFFFFF && (f->dumpEndAfter = int(n), true);
    } else if (a == "--burn-corrupt") {
        char* end = nullptr;
        errno = 0;
        // Parsed here rather than with ParseCount so the offset can be given in 0x hex and checked
        // against 31 bits: "0x1000" is 4096.
        const unsigned long long at = std::strtoull(v, &end, 0);
        ok = *v != '\0' && *v != '-' && end != nullptr && *end == '\0' && errno == 0 &&
             at < 0x80000000ULL && (f->burnCorrupt = int64_t(at), true);
    } else if (a == "--silent-after") {
        ok = ParseCount(v, &n) && n < 0x7FFFFFFF && (f->silentAfter = int(n), true);
    } else if (a == "--fail") {
        ok = ParseFailRule(v, f);
    } else if (a == "--malformed") {
        std::string kind = v;
        bool* flag = kind == "oversized-length"  ? &f->oversizedLength
                     : kind == "too-many-chunks" ? &f->tooManyChunks
                     : kind == "empty-dump"      ? &f->emptyDump
                                                 : nullptr;
        // The assignment yields true, so ok holds exactly when the kind matched one of the three
        // names.
        ok = flag != nullptr && (*flag = true);
    } else if (double* target = a == "--drop-rx"       ? &f->dropRx
                                : a == "--drop-tx"     ? &f->dropTx
                                : a == "--corrupt-rx"  ? &f->corruptRx
                                : a == "--corrupt-tx"  ? &f->corruptTx
                                : a == "--noise"       ? &f->noise
                                : a == "--block-error" ? &f->blockError
                                                       : nullptr) {
        ok = ParseDouble(v, &p) && (*target = p, true);
    } else {
        // Not consumed, so the caller goes on to the serving options with the same value.
        return 0;
    }
    return ok ? 1 : Fail("bad value '" + std::string(v) + "' for " + a);
}

// The bench's options, checked once all are read.
int CheckBench(const StbSimOptions& o, bool benchTimes) {
    // Without --bench, any bench-only option is an error: "--away 500" alone fails.
    if (o.bench.boxes == 0) {
        return benchTimes ? Fail("--away, --comeback, --power-cycle and --box need --bench") : 0;
    }
    for (const auto& [box, faults] : o.bench.boxFaults) {
        // Box numbers start at 1, so "--bench 3 --box 4" fails here.
        if (box > o.bench.boxes) {
            return Fail("--box " + std::to_string(box) + ": the bench holds " +
                        std::to_string(o.bench.boxes) + " boxes");
        }
    }
    return 0;
}

// A loopback plug serves no STB: of the options, only the line's and the lead's faults apply.
int CheckLoopback(const StbSimOptions& o, int argc, char** argv) {
    if (!o.loopback) {
        return 0;
    }
    const std::string kLeadOptions[] = {
        "--loopback",           "--device",       "--baud", "--bits-per-byte", "--fifo",
        "--adapter-latency-ms", "--idle-timeout", "--seed", "--drop-rx",       "--drop-tx",
        "--corrupt-rx",         "--corrupt-tx",   "--noise"};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Words that do not start with "--" are skipped as values. Every other "--" option must be
        // in the list, so "--loopback --profile gen21" fails.
        if (a.rfind("--", 0) != 0) {
            continue;  // a value
        }
        if (std::find(std::begin(kLeadOptions), std::end(kLeadOptions), a) ==
            std::end(kLeadOptions)) {
            return Fail(a +
                        " concerns an STB; a --loopback lead takes the line options, --seed, "
                        "--drop-rx, --drop-tx, --corrupt-rx, --corrupt-tx and --noise");
        }
    }
    return 0;
}

// Parses the serving options into *o; returns 0, or the exit status after a message. Fault
// options after "--box N" are box N's own; before any "--box", every box's.
int ParseServeOptions(int argc, char** argv, StbSimOptions* o) {
    o->idleTimeoutMs = 600 * 1000;
    std::string flashIn;
    // Fault options land here, in every box's faults, until a --box points this at one box's own.
    StbFaults* faults = &o->faults;
    unsigned box = 0;  // the box whose faults follow (0: every box)
    bool benchTimes = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // -1 tells main the usage was printed, and main exits with 0.
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return -1;
        }
        // The options without a value are checked before a value is taken. --burn-error and
        // --drop-busy go to the faults currently selected.
        if (a == "--burn-error") {
            faults->burnError = true;
            continue;
        }
        if (a == "--drop-busy") {
            faults->dropBusy = true;
            continue;
        }
        if (a == "--loopback") {
            o->loopback = true;
            continue;
        }
        // Every other word, unknown ones included, takes the next word as its value; a lone last
        // option fails here.
        if (i + 1 >= argc) {
            return Fail("option " + a + " needs a value");
        }
        const char* v = argv[++i];
        // Fault options are tried first, so they are taken after --box as well. 1 means taken; any
        // other nonzero value is an exit status already reported.
        if (int taken = ParseFaultOption(a, v, faults); taken != 0) {
            if (taken != 1) {
                return taken;
            }
            continue;
        }
        // After a --box, only fault options and further --box are accepted.
        if (box != 0 && a != "--box") {
            return Fail(a + " concerns the whole bench: give it before --box");
        }
        unsigned long n = 0;
        std::string error;
        bool ok = true;
        if (a == "--profile") {
            // A later --profile replaces the earlier one.
            ok = LoadProfile(v, &o->profile, &error);
            if (!ok) {
                return Fail(error);
            }
        } else if (a == "--device") {
            o->devicePath = v;
        } else if (a == "--flash-in") {
            flashIn = v;
        } else if (a == "--flash-out") {
            o->flashOut = v;
        } else if (a == "--events") {
            o->eventsOut = v;
        } else if (a == "--baud") {
            // A baud of 0 means no pacing, which is the default.
            ok = ParseCount(v, &n) && (o->baud = unsigned(n), true);
        } else if (a == "--bits-per-byte") {
            ok = ParseCount(v, &n) && n >= 7 && n <= 12 && (o->bitsPerByte = unsigned(n), true);
        } else if (a == "--fifo") {
            ok = ParseCount(v, &n) && n >= 1 && n <= 4096 && (o->fifo = unsigned(n), true);
        } else if (a == "--adapter-latency-ms") {
            ok = ParseCount(v, &n) && n >= 1 && n <= 255 &&
                 (o->adapterLatencyMs = unsigned(n), true);
        } else if (a == "--idle-timeout") {
            // Capping seconds below 4000000 keeps n * 1000 within 32 bits (3999999 * 1000 =
            // 3999999000); 0 keeps the simulator running until a signal.
            ok = ParseCount(v, &n) && n < 4000000 && (o->idleTimeoutMs = unsigned(n * 1000), true);
        } else if (a == "--burn-step-ms") {
            ok = ParseCount(v, &n) && (o->timing.burnStepMs = unsigned(n), true);
        } else if (a == "--bench") {
            ok =
                ParseCount(v, &n) && n >= 1 && n <= 1000000 && (o->bench.boxes = unsigned(n), true);
        } else if (unsigned* ms = a == "--away"          ? &o->bench.awayMs
                                  : a == "--comeback"    ? &o->bench.comebackMs
                                  : a == "--power-cycle" ? &o->bench.powerCycleMs
                                                         : nullptr) {
            // At most one day in milliseconds; giving any of these marks a bench option for
            // CheckBench.
            ok = ParseCount(v, &n) && n <= 86400000 && (*ms = unsigned(n), true);
            benchTimes = true;
        } else if (a == "--box") {
            ok = ParseCount(v, &n) && n >= 1 && n <= 1000000;
            if (ok) {
                box = unsigned(n);
                // A box's faults start from every box's; a box named twice goes on.
                faults = &o->bench.boxFaults.try_emplace(box, o->faults).first->second;
                benchTimes = true;
            }
        } else {
            return Fail("unknown option " + a + "\n" + kUsage);
        }
        if (!ok) {
            return Fail("bad value '" + std::string(v) + "' for " + a);
        }
    }
    // These checks wait for the whole line, since options may come in any order.
    if ((o->fifo > 0 || o->adapterLatencyMs > 0) && o->baud == 0) {
        return Fail("--fifo and --adapter-latency-ms model a paced line: give --baud too");
    }
    if (o->fifo > 0 && o->adapterLatencyMs > 0) {
        return Fail("--fifo and --adapter-latency-ms model different hardware: give one");
    }
    if (int status = CheckBench(*o, benchTimes); status != 0) {
        return status;
    }
    if (int status = CheckLoopback(*o, argc, argv); status != 0) {
        return status;
    }
    // The flash is read last, so a bad command line fails before any file is touched.
    if (!flashIn.empty() && !ReadFile(flashIn, &o->flash)) {
        return Fail("cannot read " + flashIn);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Subcommands are recognised only as argv[1], before any option parsing.
    if (argc > 1 && std::string(argv[1]) == "make-firmware") {
        return MakeFirmware(argc, argv);
    }
    if (argc > 1 && std::string(argv[1]) == "list-profiles") {
        for (const std::string& name : BuiltinProfileNames()) {
            std::cout << name << "\n";
        }
        return 0;
    }
    // For relay, argv is shifted by one so "relay" stands where the program name stood, and
    // parsing from index 1 skips it.
    bool relay = argc > 1 && std::string(argv[1]) == "relay";
    StbSimOptions options;
    if (int status = relay ? ParseServeOptions(argc - 1, argv + 1, &options)
                           : ParseServeOptions(argc, argv, &options);
        status != 0) {
        // -1 means the usage was printed, so the exit status is 0.
        return status < 0 ? 0 : status;
    }
    if (relay && options.loopback) {
        return Fail("a relay joins two programs; --loopback is a plug on one");
    }
    // Handlers are installed only once parsing has succeeded. With SIGPIPE ignored, a write to a
    // closed peer returns an error instead of ending the process.
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    signal(SIGPIPE, SIG_IGN);
    if (relay) {
        return RunRelay(options.TowardsTool(), &g_signalled);
    }
    StbSimServer server(options);
    std::string error;
    if (!server.Start(&error)) {
        return Fail(error);
    }
    // endl flushes, so a script reading the first line of a piped stdout gets the device at once.
    std::cout << server.SlavePath() << std::endl;
    if (options.loopback) {
        std::cerr << "stbsim: a loopback plug, serving " << server.SlavePath() << "\n";
    } else {
        std::cerr << "stbsim: profile " << options.profile.name << " ("
                  << GenerationName(options.profile.generation) << "), serving "
                  << server.SlavePath() << "\n";
    }
    if (options.bench.boxes > 0) {
        std::cerr << "stbsim: a bench of " << options.bench.boxes << " boxes, "
                  << options.bench.awayMs << " ms away between two\n";
    }
    // Polls every 50 ms, so a signal or a server that has stopped running is noticed within about
    // that time.
    while (!g_signalled && server.Running()) {
        usleep(50 * 1000);
    }
    // Stop comes before Violations is read, so the list covers the whole run.
    server.Stop();
    std::vector<std::string> violations = server.Violations();
    for (const std::string& v : violations) {
        std::cerr << "stbsim: protocol violation: " << v << "\n";
    }
    // Exits with 1 when any protocol violation was logged, else 0.
    return violations.empty() ? 0 : 1;
}
