// A bench of boxes on one line, as a production station sees it: boxes are switched on one
// after another, each a simulated boot loader (StbDevice) with a flash of its own. Like the
// device it has no I/O of its own: bytes in through Receive, replies out through TakeReply,
// time through the `nowMs` arguments; the server (stbsim.h) puts it on the line.
//
// With BenchOptions::boxes 0 it is one box that stays on through every reboot, as the
// simulator has always served, and its log is the device's log unchanged. With boxes N > 0:
//
//   - box 1 is on from the start. After a reboot command the box restarts: with comebackMs
//     its boot loader answers for that long (a handshake in the window keeps the same box, with
//     the flash just written); otherwise, or when the window passes, the box has booted its
//     firmware and leaves. The line is then dead (no answer, input lost) for awayMs, and the
//     next box, with the first flash, is switched on. After box N has left the line stays dead.
//   - a box that a tool greeted and then left in its boot loader (the tool gave up) is
//     switched off and on again after powerCycleMs without a byte: the same box and flash.
//   - a box's own faults (boxFaults) hold until it first restarts (reboot or power cycle);
//     then it has the bench-wide faults. Every power-on draws its faults afresh, so counts such
//     as silentAfter start again with it.
//
// Every event carries its box number; "on" (text "new", "comeback" or "power-cycle") and
// "off" (text "booted", "power-cycle" or "stopped") carry the SHA-256 of the box's flash, and
// "empty" says the last box has left.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/stbsim/device.h"

namespace stbsim {

struct BenchOptions {
    unsigned boxes = 0;       // 0: one box that never leaves
    unsigned awayMs = 2000;   // the dead line between one box leaving and the next
    unsigned comebackMs = 0;  // after a reboot the same box answers for this long (0: not)
    // Silence after which a greeted box is switched off and on again (0: never). The default
    // outlasts upgrade-cli's longest wait for an answer (10 s for a move), so that a run still
    // waiting is not taken for one that gave up, and is shorter than a station's 15 s rest.
    unsigned powerCycleMs = 12000;
    std::map<unsigned, StbFaults> boxFaults;  // box number -> its own faults
};

class StbBench {
  public:
    // `flash` empty: the profile's factory flash; every new box starts from it.
    StbBench(const StbProfile& profile, const StbFaults& faults, const StbTiming& timing,
             Bytes flash, const BenchOptions& bench, uint64_t nowMs);

    void Receive(const uint8_t* data, size_t count, uint64_t nowMs);
    void Advance(uint64_t nowMs);
    bool TakeReply(uint64_t nowMs, Bytes* reply);
    uint64_t NextDeadline() const;
    // The run ends: the box on the line is recorded as leaving and its flash is due for saving
    // (without a bench: the flash is due). Once only; later calls do nothing.
    void Finish(uint64_t nowMs);
    // A flash to be saved since the last call: the box's number (0 without a bench) and its
    // contents. Due at every reboot, whenever a box leaves or is power-cycled, and at Finish.
    bool TakeFlashToSave(unsigned* box, Bytes* flash);

    // The flash of the box on the line, or of the last one after it left.
    const Bytes& Flash() const { return m_device->Flash(); }
    const std::vector<SimEvent>& Events() const { return m_events; }
    std::vector<std::string> Violations() const;
    unsigned RebootCount() const { return m_rebootsBefore + m_device->RebootCount(); }
    // The number of the box last switched on (0 without a bench).
    unsigned Box() const { return m_box; }

  private:
    enum class State {
        kOn,          // the box answers
        kRestarting,  // rebooted: its last replies leave, input is lost
        kWindow,      // its boot loader answers again after the reboot, for comebackMs
        kAway,        // no box: the line is dead until the next is switched on
        kEmpty,       // the last box has left
    };

    bool Bench() const { return m_options.boxes > 0; }
    bool Live() const;
    bool MayPowerCycle() const;
    void PowerOn(const StbFaults& faults, Bytes flash);
    void SwitchOnNext(uint64_t now);
    void Restart(uint64_t now);
    void Leave(const std::string& why, uint64_t now);
    void PowerCycle(uint64_t now);
    void Collect();
    void Log(uint64_t now, const std::string& kind, const std::string& text, bool digest);

    StbProfile m_profile;
    StbFaults m_faults;
    StbTiming m_timing;
    Bytes m_firstFlash;
    BenchOptions m_options;

    std::unique_ptr<StbDevice> m_device;
    unsigned m_powerOns = 0;     // devices made so far: each draws its faults from its own seed
    size_t m_collected = 0;      // events of m_device already copied
    unsigned m_rebootsSeen = 0;  // reboots of m_device already noticed
    unsigned m_rebootsBefore = 0;
    unsigned m_box = 0;
    State m_state = State::kOn;
    bool m_greeted = false;  // a handshake since the box was switched on
    uint64_t m_nowMs = 0;
    uint64_t m_lastInputMs = 0;
    uint64_t m_untilMs = 0;  // end of the comeback window or of the dead line
    bool m_finished = false;
    std::vector<SimEvent> m_events;
    std::vector<std::pair<unsigned, Bytes>> m_saves;
};

// Where --flash-out puts box `box`'s flash: the pattern with "%d" replaced by the box number,
// or without "%d", "-N" before the file's extension. Box 0 (no bench): the pattern itself.
std::string BoxFlashPath(const std::string& pattern, unsigned box);

}  // namespace stbsim
