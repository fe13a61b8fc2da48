// The bench of boxes: which box is on the line, when it restarts, leaves or is power-cycled,
// and the one event log of them all.
#include "tools/stbsim/box_bench.h"

#include <algorithm>

namespace stbsim {

StbBench::StbBench(const StbProfile& profile, const StbFaults& faults, const StbTiming& timing,
                   Bytes flash, const BenchOptions& bench, uint64_t nowMs)
    : m_profile(profile),
      m_faults(faults),
      m_timing(timing),
      m_firstFlash(flash.empty() ? BuildFlash(profile) : std::move(flash)),
      m_options(bench),
      m_nowMs(nowMs) {
    if (Bench()) {
        SwitchOnNext(nowMs);
    } else {
        PowerOn(m_faults, m_firstFlash);
    }
}

void StbBench::Receive(const uint8_t* data, size_t count, uint64_t nowMs) {
    m_nowMs = std::max(m_nowMs, nowMs);
    if (!Live()) {
        return;  // no box listens: the bytes are lost
    }
    m_lastInputMs = nowMs;
    m_device->Receive(data, count, nowMs);
    Collect();
}

void StbBench::Advance(uint64_t nowMs) {
    m_nowMs = std::max(m_nowMs, nowMs);
    if (m_state == State::kOn || m_state == State::kWindow || m_state == State::kRestarting) {
        m_device->Advance(nowMs);
        Collect();
    }
    switch (m_state) {
        case State::kOn:
            if (MayPowerCycle() && nowMs - m_lastInputMs >= m_options.powerCycleMs) {
                PowerCycle(nowMs);
            }
            return;
        case State::kRestarting:
            if (!m_device->Sending()) {
                Restart(nowMs);
            }
            return;
        case State::kWindow:
            if (nowMs >= m_untilMs) {
                Leave("booted", nowMs);
            }
            return;
        case State::kAway:
            if (nowMs >= m_untilMs) {
                SwitchOnNext(nowMs);
            }
            return;
        case State::kEmpty:
            return;
    }
}

bool StbBench::TakeReply(uint64_t nowMs, Bytes* reply) {
    if (m_state == State::kAway || m_state == State::kEmpty) {
        return false;
    }
    return m_device->TakeReply(nowMs, reply);
}

uint64_t StbBench::NextDeadline() const {
    uint64_t t = UINT64_MAX;
    if (m_state == State::kOn || m_state == State::kWindow || m_state == State::kRestarting) {
        t = m_device->NextDeadline();
    }
    switch (m_state) {
        case State::kOn:
            if (MayPowerCycle()) {
                t = std::min<uint64_t>(t, m_lastInputMs + m_options.powerCycleMs);
            }
            break;
        case State::kRestarting:
            if (!m_device->Sending()) {
                t = m_nowMs;
            }
            break;
        case State::kWindow:
        case State::kAway:
            t = std::min(t, m_untilMs);
            break;
        case State::kEmpty:
            break;
    }
    return t;
}

void StbBench::Finish(uint64_t nowMs) {
    if (m_finished) {
        return;
    }
    m_finished = true;
    if (!Bench()) {
        m_saves.emplace_back(0, m_device->Flash());
    } else if (m_state != State::kAway && m_state != State::kEmpty) {
        Log(nowMs, "off", "stopped", true);
        m_saves.emplace_back(m_box, m_device->Flash());
    }
}

bool StbBench::TakeFlashToSave(unsigned* box, Bytes* flash) {
    if (m_saves.empty()) {
        return false;
    }
    *box = m_saves.front().first;
    *flash = std::move(m_saves.front().second);
    m_saves.erase(m_saves.begin());
    return true;
}

std::vector<std::string> StbBench::Violations() const {
    std::vector<std::string> texts;
    for (const SimEvent& e : m_events) {
        if (e.kind == "violation") {
            texts.push_back(e.text);
        }
    }
    return texts;
}

bool StbBench::Live() const {
    return m_state == State::kOn || m_state == State::kWindow;
}

// Only a box that a tool has spoken to and left in its boot loader: a box nobody has called
// yet, or one that is burning its flash, is not touched.
bool StbBench::MayPowerCycle() const {
    return Bench() && m_options.powerCycleMs > 0 && m_greeted && !m_device->Burning();
}

// A boot loader starting: a new device on the given flash. Each draws its faults from a seed
// of its own, so that boxes do not repeat each other's faults and a run can be repeated.
void StbBench::PowerOn(const StbFaults& faults, Bytes flash) {
    if (m_device) {
        m_rebootsBefore += m_device->RebootCount();
    }
    StbFaults drawn = faults;
    drawn.seed += m_powerOns++;
    m_device = std::make_unique<StbDevice>(m_profile, drawn, m_timing, std::move(flash));
    m_collected = 0;
    m_rebootsSeen = 0;
    m_greeted = false;
    m_lastInputMs = m_nowMs;
}

void StbBench::SwitchOnNext(uint64_t now) {
    ++m_box;
    auto own = m_options.boxFaults.find(m_box);
    PowerOn(own == m_options.boxFaults.end() ? m_faults : own->second, m_firstFlash);
    m_state = State::kOn;
    Log(now, "on", "new", true);
}

// The reboot's reply has left: the boot loader starts again on the flash as it now is, and
// either answers for the comeback window or has booted the firmware at once.
void StbBench::Restart(uint64_t now) {
    if (m_options.comebackMs == 0) {
        Leave("booted", now);
        return;
    }
    PowerOn(m_faults, m_device->Flash());
    m_state = State::kWindow;
    m_untilMs = now + m_options.comebackMs;
}

void StbBench::Leave(const std::string& why, uint64_t now) {
    Log(now, "off", why, true);
    m_saves.emplace_back(m_box, m_device->Flash());
    if (m_box >= m_options.boxes) {
        m_state = State::kEmpty;
        Log(now, "empty", "", false);
        return;
    }
    m_state = State::kAway;
    m_untilMs = now + m_options.awayMs;
}

void StbBench::PowerCycle(uint64_t now) {
    Log(now, "off", "power-cycle", true);
    m_saves.emplace_back(m_box, m_device->Flash());
    PowerOn(m_faults, m_device->Flash());
    m_state = State::kOn;
    Log(now, "on", "power-cycle", true);
}

// Copies the device's new events into the bench's log, and follows them: a handshake in the
// comeback window keeps the box; a reboot restarts it.
void StbBench::Collect() {
    const std::vector<SimEvent>& events = m_device->Events();
    for (; m_collected < events.size(); ++m_collected) {
        SimEvent e = events[m_collected];
        if (Bench()) {
            e.box = m_box;
            if (e.kind == "handshake" && m_state == State::kWindow) {
                m_state = State::kOn;
                Log(e.timeMs, "on", "comeback", true);
            }
            if (e.kind == "handshake") {
                m_greeted = true;
            }
        }
        m_events.push_back(std::move(e));
    }
    if (m_device->RebootCount() == m_rebootsSeen) {
        return;
    }
    m_rebootsSeen = m_device->RebootCount();
    m_saves.emplace_back(m_box, m_device->Flash());
    if (Bench() && m_state != State::kRestarting) {
        m_state = State::kRestarting;
    }
}

void StbBench::Log(uint64_t now, const std::string& kind, const std::string& text, bool digest) {
    SimEvent e{now, kind, text};
    e.box = m_box;
    if (digest) {
        e.sha256 = Sha256Hex(m_device->Flash());
    }
    m_events.push_back(std::move(e));
}

std::string BoxFlashPath(const std::string& pattern, unsigned box) {
    if (box == 0) {
        return pattern;
    }
    const std::string number = std::to_string(box);
    if (size_t at = pattern.find("%d"); at != std::string::npos) {
        std::string path = pattern;
        for (; at != std::string::npos; at = path.find("%d", at + number.size())) {
            path.replace(at, 2, number);
        }
        return path;
    }
    const size_t slash = pattern.find_last_of('/');
    size_t dot = pattern.find_last_of('.');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= nameStart) {
        dot = pattern.size();  // no extension (a leading dot names a hidden file)
    }
    return pattern.substr(0, dot) + "-" + number + pattern.substr(dot);
}

}  // namespace stbsim
