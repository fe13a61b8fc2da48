#include "cli/station.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "cli/chunk_choice.h"
#include "cli/event_names.h"
#include "cli/exit_status.h"
#include "cli/json_value.h"
#include "cli/options.h"
#include "cli/station_policy.h"
#include "cli/station_port.h"
#include "cli/station_record.h"
#include "cli/station_view.h"
#include "library/link/upgrade.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/edition.h"
#include "platform/files.h"
#include "platform/message_channel.h"
#include "platform/paths.h"
#include "platform/wall_clock.h"
#include "tasks/config.h"
#include "tasks/port_list.h"
#include "tasks/port_words.h"
#include "tasks/sha256.h"
#include "tasks/upgrade_context.h"

namespace {

// The settings file's section and key for the rest after each box.
constexpr const char* kStationSection = "Station";
constexpr const char* kRestKey = "RebootRestSeconds";
constexpr const char* kSeparatorKey = "RecordSeparator";

// Messages to the station's loop.
constexpr unsigned kLine = 1;    // a line of a run's output: wParam the port, lParam its run
constexpr unsigned kEnd = 2;     // a run's output ended
constexpr unsigned kCancel = 3;  // the user's cancel: text says how

// The table is drawn at most this often.
constexpr unsigned kRedrawMs = 250;
// A run whose output ended gets this long to end before it is killed, and then this long to
// go; it is looked at this often meanwhile, between the other ports' messages.
constexpr unsigned kRunEndMs = 10000;
constexpr unsigned kKilledEndMs = 5000;
constexpr unsigned kEndingPollMs = 10;
// A line longer than this is no event of ours: dropped whole.
constexpr size_t kLongestLine = 1 << 20;

struct Slot {
    StationTarget target;
    StationPort port;
    std::unique_ptr<ChildProcess> child;
    std::thread reader;
    intptr_t run = 0;      // which run of the port the messages belong to
    bool running = false;  // from the start of a run until it has ended (or was left)
    bool ending = false;   // the run's output has ended: its process is waited for
    bool killed = false;   // the station killed it, as it did not end in time
    uint64_t endByMs = 0;  // while ending: when it is killed, or when a killed one is left
    bool cancelSent = false;
    bool waitSaid = false;  // the plain line for the wait for a box was written
    uint64_t nextStartMs = 0;
    PortHistory history;
    PortCounts counts;
    std::string last;  // what became of the port's last box, or its trouble
};

class Station {
  public:
    explicit Station(const StationSettings& settings) : m_settings(settings) {}
    int Run();

  private:
    uint64_t Now() const { return m_clock.Spent(); }
    void Start(size_t index);
    void Handle(const PostedMessage& message);
    void OutputEnded(size_t index);
    void PollEnding(size_t index);
    void Finished(size_t index, int status);
    void Record(const BoxRecord& record);
    // Tries the waiting lines of the record (first adding `add`'s line), once their pause has
    // passed or at once when `last`, and says what became of them.
    void KeepRecord(bool last, const BoxRecord* add = nullptr);
    bool Ending() const;
    void OnCancel(const std::string& how);
    void Say(const std::string& port, const std::string& text);
    void Draw(bool force);
    bool Busy() const;
    PortView View(const Slot& slot) const;

    const StationSettings& m_settings;
    std::vector<Slot> m_slots;
    PlatformMessageQueue m_queue;
    const PlatformDeadline m_clock{UINT32_MAX};
    std::string m_sha256;
    std::string m_firmwareName;
    bool m_stopping = false;
    bool m_cancelledBox = false;
    bool m_failedBox = false;
    std::unique_ptr<StationRecord> m_record;
    bool m_recordWaitSaid = false;  // the record's wait was said since it was last written
    // Runs that did not end even when killed: left to the system, never waited for.
    std::vector<std::unique_ptr<ChildProcess>> m_leftBehind;
    bool m_fatal = false;
    int m_boxesSeen = 0;
    bool m_table = ConsoleIsTerminal(ConsoleStream::kOut);
    size_t m_shown = 0;  // lines of the table on the terminal
    uint64_t m_drawnMs = 0;
    std::atomic<int> m_cancels{0};
    ConsoleCancelWatch m_cancel;  // last: its calls stop before anything they touch goes
};

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Station::Say(const std::string& port, const std::string& text) {
    if (m_table && m_shown > 0) {
        // Above the table: the table is drawn again below the line.
        ConsoleWrite(ConsoleStream::kOut, ConsoleBlockRedraw({}, m_shown));
        m_shown = 0;
    }
    ConsoleWrite(ConsoleStream::kOut, (port.empty() ? "" : port + ": ") + text + "\n");
}

bool Station::Ending() const {
    for (const Slot& slot : m_slots) {
        if (slot.ending) {
            return true;
        }
    }
    return false;
}

bool Station::Busy() const {
    for (const Slot& slot : m_slots) {
        if (slot.running) {
            return true;
        }
    }
    return false;
}

void Station::Start(size_t index) {
    Slot& slot = m_slots[index];
    std::vector<std::string> args = {"--events", "-", "--quiet", "--stdin-cancel"};
    args.insert(args.end(), m_settings.globals.begin(), m_settings.globals.end());
    args.insert(args.end(), slot.target.openArgs.begin(), slot.target.openArgs.end());
    args.push_back("upgrade");
    if constexpr (kEdition200) {
        args.push_back("--image");  // the whole image, as the station's FIRMWARE is one
    }
    args.insert(args.end(), {m_settings.firmware, "--unless-current"});
    if (m_settings.verify) {
        args.push_back("--verify");
    }
    slot.child = std::make_unique<ChildProcess>();
    std::string error;
    if (!slot.child->Start(m_settings.program, args, &error)) {
        slot.child.reset();
        slot.port.SetPhase(PortPhase::kTrouble);
        slot.last = "cannot start " + m_settings.program + ": " + error;
        slot.nextStartMs = Now() + kTroubleRetryMs;
        Say(slot.target.name, slot.last);
        return;
    }
    slot.running = true;
    slot.ending = false;
    slot.killed = false;
    slot.cancelSent = false;
    slot.port = StationPort();
    slot.port.SetPhase(PortPhase::kWaiting);
    const intptr_t run = ++slot.run;
    ChildProcess* child = slot.child.get();
    slot.reader = std::thread([this, child, index, run] {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const int n = child->ReadOutput(buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            pending.append(buffer, static_cast<size_t>(n));
            size_t at;
            while ((at = pending.find('\n')) != std::string::npos) {
                m_queue.Post({kLine, index, run, pending.substr(0, at)});
                pending.erase(0, at + 1);
            }
            if (pending.size() > kLongestLine) {
                m_queue.Post({kLine, index, run, pending.substr(0, 200)});
                pending.clear();
            }
        }
        m_queue.Post({kEnd, index, run, std::string()});
    });
}

void Station::Handle(const PostedMessage& message) {
    if (message.message == kCancel) {
        OnCancel(message.text);
        return;
    }
    if (message.wParam >= m_slots.size()) {
        return;
    }
    Slot& slot = m_slots[message.wParam];
    if (!slot.running || message.lParam != slot.run) {
        return;
    }
    if (message.message == kEnd) {
        OutputEnded(message.wParam);
        return;
    }
    JsonValue event;
    std::string error;
    if (!ParseJson(message.text, &event, &error) || event.type != JsonValue::Type::kObject ||
        event["event"].type != JsonValue::Type::kString) {
        slot.port.TakeGarbage(message.text);
        return;
    }
    const double before = slot.port.Fraction();
    const bool rehandshaking = slot.port.Rehandshaking();
    slot.port.Take(event, Now());
    if (!m_table) {
        // Until a box answers, a run only calls: its wait is said once for every stretch of
        // runs that find no box, and what went wrong with the port once the run has ended.
        const bool waiting = EventKindOf(event["event"].text) == EventKind::kWaiting;
        if ((!slot.port.HasBox() && (!waiting || slot.waitSaid)) || rehandshaking) {
            return;
        }
        slot.waitSaid = slot.waitSaid || waiting;
        const std::string line = PlainEventLine(event, before);
        if (!line.empty()) {
            Say(slot.target.name, line);
        }
    }
}

void Station::OutputEnded(size_t index) {
    Slot& slot = m_slots[index];
    if (slot.reader.joinable()) {
        slot.reader.join();  // it has posted its last message
    }
    slot.ending = true;
    slot.killed = false;
    slot.endByMs = Now() + kRunEndMs;
    PollEnding(index);
}

// A run ends soon after its output as a rule; one that does not (a driver that holds its close
// of a pulled adapter) is waited for here, between the other ports' messages, never in one
// blocking wait that would stop the station: killed once its time is up, and left to the
// system if even the kill does not end it in time.
void Station::PollEnding(size_t index) {
    Slot& slot = m_slots[index];
    int status = 255;
    if (slot.child->Wait(0, &status)) {
        Finished(index, status);
        return;
    }
    const uint64_t now = Now();
    if (now < slot.endByMs) {
        return;
    }
    if (!slot.killed) {
        slot.child->Kill();
        slot.killed = true;
        slot.endByMs = now + kKilledEndMs;
        return;
    }
    Say(slot.target.name, "its run (process " + std::to_string(slot.child->Id()) +
                              ") does not end even when killed; the port goes on without it");
    m_leftBehind.push_back(std::move(slot.child));
    Finished(index, 255);
}

void Station::Finished(size_t index, int status) {
    Slot& slot = m_slots[index];
    slot.child.reset();
    slot.running = false;
    slot.ending = false;
    const uint64_t now = Now();
    RunEnd end = slot.port.Finish(status, now);
    const AfterRun after =
        DecideAfterRun(end, status, slot.cancelSent, now, m_settings.restMs, &slot.history);
    slot.port.SetPhase(after.phase);
    slot.nextStartMs = after.nextStartMs;
    switch (after.verdict) {
        case RunVerdict::kStop:
            slot.last = end.trouble;
            Say(slot.target.name, end.trouble + "; the station stops");
            m_fatal = true;
            m_stopping = true;
            OnCancel("");
            return;
        case RunVerdict::kTrouble:
            slot.waitSaid = false;
            if (slot.last != end.trouble) {
                Say(slot.target.name, end.trouble);
            }
            slot.last = end.trouble;
            return;
        case RunVerdict::kCallAgain:
            return;
        case RunVerdict::kReleased:
            slot.waitSaid = false;
            slot.last = "the box just written restarted; released";
            Say(slot.target.name, slot.last);
            return;
        case RunVerdict::kBox:
            break;
    }
    slot.waitSaid = false;
    BoxRecord& r = end.record;
    if (slot.killed && r.outcome == BoxOutcome::kFailed) {
        r.statusText = "its run did not end and was killed";
    }
    ++m_boxesSeen;
    r.time = PlatformLocalTimeText();
    r.port = slot.target.name;
    r.device = slot.target.device;
    r.adapterSerial = slot.target.serial;
    r.firmware = m_firmwareName;
    r.firmwareSha256 = m_sha256;
    switch (r.outcome) {
        case BoxOutcome::kWritten:
        case BoxOutcome::kVerified:
            ++slot.counts.done;
            break;
        case BoxOutcome::kCurrent:
            ++slot.counts.current;
            break;
        case BoxOutcome::kFailed:
            ++slot.counts.failed;
            (after.cancelled ? m_cancelledBox : m_failedBox) = true;
            break;
    }
    slot.last = BoxOutcomeName(r.outcome);
    if (r.outcome == BoxOutcome::kFailed && !r.statusText.empty()) {
        slot.last += ": " + r.statusText;
    }
    Say(slot.target.name, "box " + std::to_string(m_boxesSeen) + " " + slot.last);
    Record(r);
    if (m_settings.boxes > 0 && m_boxesSeen >= m_settings.boxes && !m_stopping) {
        m_stopping = true;
        OnCancel("");
    }
}

void Station::Record(const BoxRecord& record) {
    if (!m_record) {
        return;
    }
    KeepRecord(false, &record);
}

// A record that a spreadsheet holds open must not stop the boxes: its lines wait, which is said
// once on the screen, and go into the file in order once it takes them again.
void Station::KeepRecord(bool last, const BoxRecord* add) {
    if (!m_record) {
        return;
    }
    const size_t before = m_record->Waiting().size();
    if (add != nullptr) {
        m_record->Add(*add, Now());
    } else {
        m_record->Retry(Now(), last);
    }
    const size_t waiting = m_record->Waiting().size();
    const std::string name = BaseName(m_settings.record);
    if (waiting == 0) {
        if (m_recordWaitSaid && before > 0) {
            Say("", name + ": the " + std::to_string(before) +
                        (before == 1 ? " line that waited is written"
                                     : " lines that waited are written"));
        }
        m_recordWaitSaid = false;
        return;
    }
    if (last) {
        // Said with the lines themselves, so that none is lost with the station.
        std::string text =
            "cannot write the record " + m_settings.record + ": " + m_record->Error() + "; its " +
            std::to_string(waiting) +
            (waiting == 1 ? " line that waits follows:" : " lines that wait follow:");
        for (const std::string& line : m_record->Waiting()) {
            text += "\n" + line.substr(0, line.size() - 2);  // without its CR LF
        }
        Say("", text);
        return;
    }
    if (!m_recordWaitSaid) {
        m_recordWaitSaid = true;
        Say("", "close " + name + ": " + std::to_string(waiting) +
                    (waiting == 1 ? " line waits to be written" : " lines wait to be written"));
    }
}

// The user's stop (`how` names it) takes no new box and cancels every run but those whose box
// burns, is read back or reboots; the stop after the boxes asked for (`how` empty) cancels only
// the runs that wait for a box.
void Station::OnCancel(const std::string& how) {
    const int count = how.empty() ? 1 : ++m_cancels;
    m_stopping = true;
    std::vector<std::string> burning;
    for (Slot& slot : m_slots) {
        if (slot.ending) {
            continue;  // its output has ended: it ends by itself, or is killed
        }
        if (!slot.running) {
            if (slot.port.Phase() == PortPhase::kResting ||
                slot.port.Phase() == PortPhase::kWaiting ||
                slot.port.Phase() == PortPhase::kTrouble) {
                slot.port.SetPhase(PortPhase::kIdle);
            }
            continue;
        }
        const PortPhase phase = slot.port.Phase();
        if (phase == PortPhase::kBurning || phase == PortPhase::kVerifying ||
            phase == PortPhase::kRebooting) {
            burning.push_back(slot.target.name);
            continue;  // the burn finishes; the run then reboots the box and ends by itself
        }
        if (how.empty() && slot.port.HasBox()) {
            continue;  // the stop after the boxes asked for: a box at work is finished
        }
        if (!slot.cancelSent) {
            slot.cancelSent = true;
            slot.child->WriteInput("cancel\n");
        }
    }
    if (how.empty()) {
        return;
    }
    std::string text = how + ": no new box is taken";
    if (count > 1 && burning.empty()) {
        text = how + ": stopping; waiting for the runs at work to end";
    } else if (count > 1) {
        text = how + ": waiting for the burn on";
        for (const std::string& name : burning) {
            text += " " + name;
        }
        text += " to finish; a box must not lose power while it burns";
    } else if (!burning.empty()) {
        text += "; transfers are cancelled, burns finish";
    }
    Say("", text);
}

PortView Station::View(const Slot& slot) const {
    PortView view;
    view.name = slot.target.name;
    view.adapter = slot.target.adapter;
    view.phase = slot.port.Phase();
    view.fraction = slot.port.Fraction();
    view.lineRate = slot.port.LineRate();
    view.secondsLeft = slot.port.SecondsLeft();
    view.family = slot.port.Family();
    view.last = slot.last;
    view.counts = slot.counts;
    const uint64_t now = Now();
    if (!slot.running && slot.nextStartMs > now && view.phase == PortPhase::kResting) {
        view.secondsLeft = static_cast<double>(slot.nextStartMs - now) / 1000.0;
    }
    return view;
}

void Station::Draw(bool force) {
    if (!m_table) {
        return;
    }
    const uint64_t now = Now();
    if (!force && now - m_drawnMs < kRedrawMs) {
        return;
    }
    m_drawnMs = now;
    std::vector<PortView> views;
    for (const Slot& slot : m_slots) {
        views.push_back(View(slot));
    }
    const int columns = ConsoleColumns(ConsoleStream::kOut);
    const std::vector<std::string> lines =
        StationTable(views, columns > 1 ? static_cast<size_t>(columns - 1) : 79);
    const std::string redraw = ConsoleBlockRedraw(lines, m_shown);
    if (redraw.empty()) {
        m_table = false;  // a console that cannot redraw in place gets plain lines
        return;
    }
    ConsoleWrite(ConsoleStream::kOut, redraw);
    m_shown = lines.size();
}

int Station::Run() {
    if (!Sha256OfFile(m_settings.firmware, &m_sha256)) {
        ConsoleWrite(ConsoleStream::kErr,
                     "upgrade-cli: cannot read the firmware file " + m_settings.firmware + "\n");
        return 1;
    }
    m_firmwareName = BaseName(m_settings.firmware);
    if (!m_settings.record.empty()) {
        m_record = std::make_unique<StationRecord>(m_settings.record, m_settings.recordSeparator);
    }
    for (const StationTarget& target : m_settings.targets) {
        m_slots.emplace_back();
        m_slots.back().target = target;
    }
    m_cancel.Start([this](const char* name) { m_queue.Post({kCancel, 0, 0, name}); });
    Say("", "station: " + m_firmwareName + " (SHA-256 " + m_sha256.substr(0, 16) + "...) on " +
                std::to_string(m_slots.size()) + (m_slots.size() == 1 ? " port" : " ports") +
                "; switch a box on at any port; " + ConsoleCancelWords() +
                " stops after the boxes at work");
    for (;;) {
        const uint64_t now = Now();
        for (size_t i = 0; i < m_slots.size() && !m_stopping; ++i) {
            if (!m_slots[i].running && now >= m_slots[i].nextStartMs) {
                Start(i);
            }
        }
        if (m_stopping && !Busy()) {
            break;
        }
        PostedMessage message;
        if (m_queue.Take(&message, Ending() ? kEndingPollMs : kRedrawMs)) {
            Handle(message);
        }
        for (size_t i = 0; i < m_slots.size(); ++i) {
            if (m_slots[i].ending) {
                PollEnding(i);
            }
        }
        KeepRecord(false);
        Draw(false);
    }
    Draw(true);
    m_cancel.Stop();
    KeepRecord(true);
    for (std::unique_ptr<ChildProcess>& child : m_leftBehind) {
        child.release();  // its destructor would wait for it for ever
    }
    PortCounts total;
    for (const Slot& slot : m_slots) {
        total.done += slot.counts.done;
        total.failed += slot.counts.failed;
        total.current += slot.counts.current;
    }
    Say("", "station: " + std::to_string(total.done) + " written, " + std::to_string(total.failed) +
                " failed, " + std::to_string(total.current) + " already up to date" +
                (m_settings.record.empty() ? "" : "; record: " + m_settings.record));
    const bool recordWaits = m_record && !m_record->Waiting().empty();
    if (m_failedBox || recordWaits || m_fatal) {
        return 1;
    }
    return m_cancelledBox ? 4 : 0;
}

}  // namespace

int RunStation(const StationSettings& settings) {
    Station station(settings);
    return station.Run();
}

int RunStationCommand(const CliOptions& options) {
    auto usage = [](const std::string& text) {
        ConsoleWrite(ConsoleStream::kErr, "upgrade-cli: " + text + "\n");
        return static_cast<int>(kExitUsage);
    };
    StationSettings settings;
    if (!options.config.empty()) {
        std::error_code code;
        if (!std::filesystem::is_regular_file(PlatformFilePath(options.config), code)) {
            return usage("settings file " + options.config + ": no such file");
        }
        SetConfigLocation(options.config);
        settings.globals = {"--config", options.config};
    }
    for (const std::string& path : GetConfigFiles().read) {
        const std::string problem = FindConfigProblem(path);
        if (!problem.empty()) {
            return usage("settings file " + path + ", " + problem);
        }
    }
    // The settings' port names ("Ports") for the table, as every run reads them.
    GetContext()->InitContext();
    if (options.baud != 0) {
        settings.globals.insert(settings.globals.end(), {"--baud", std::to_string(options.baud)});
    }
    if (options.parity >= 0) {
        settings.globals.insert(settings.globals.end(), {"--parity", ParityName(options.parity)});
    }
    if (options.quiet) {
        settings.globals.push_back("--quiet");
    }
    int rest = options.restSeconds;
    if (rest < 0) {
        const std::string text = ReadConfigString(kStationSection, kRestKey, "15");
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || value < 0 || value > kCliRestLimitSeconds) {
            return usage("settings file " + GetConfigPath() + ", section [" + kStationSection +
                         "], key " + kRestKey + ": '" + text +
                         "' is not a number of seconds from 0 to " +
                         std::to_string(kCliRestLimitSeconds));
        }
        rest = static_cast<int>(value);
    }
    settings.restMs = static_cast<unsigned>(rest) * 1000u;
    settings.firmware = options.file;
    settings.verify = options.verify;
    settings.record = options.record;
    const std::string separator = ReadConfigString(kStationSection, kSeparatorKey, ",");
    if (separator != "," && separator != ";") {
        return usage("settings file " + GetConfigPath() + ", section [" + kStationSection +
                     "], key " + kSeparatorKey + ": '" + separator + "' is not ',' or ';'");
    }
    settings.recordSeparator = separator[0];
    settings.boxes = options.boxes;
    settings.program = PlatformProgramPath();
    if (settings.program.empty()) {
        ConsoleWrite(ConsoleStream::kErr, "upgrade-cli: cannot find its own program file\n");
        return kExitTaskFailed;
    }
    std::string error;
    if (!ResolveStationPorts(options.ports, &settings.targets, &error)) {
        return usage(error);
    }
    // A file that every run would refuse is refused once, before any box is switched on.
    CliOptions each = options;
    each.command = CliCommand::kUpgrade;
    const Choice early = CheckFilesBeforeConnect(each);
    if (early.result != ChoiceResult::kAccepted) {
        ConsoleWrite(ConsoleStream::kErr, "upgrade-cli: " + early.message + "\n");
        if (!early.reason.empty()) {
            ConsoleWrite(ConsoleStream::kErr, "upgrade-cli: " + early.reason + "\n");
        }
        return kExitRefused;
    }
    // Every run sends the same data: the first run that needs a compressed form makes it and
    // the others take it, which spares each box the compressor's time. Without a directory of
    // its own the runs compress for themselves.
    PlatformPrivateDir forms;
    if (!options.cache.empty()) {
        // Said once here rather than by every run.
        if (!PlatformMakeDirectories(options.cache, &error)) {
            return usage("cannot use the cache directory " + options.cache + ": " + error);
        }
        settings.globals.insert(settings.globals.end(), {"--cache", options.cache});
    } else if (forms.Create("upgrade-station-")) {
        settings.globals.insert(settings.globals.end(), {"--cache", forms.Path()});
    }
    return RunStation(settings);
}

bool ResolveStationPorts(const std::string& list, std::vector<StationTarget>* targets,
                         std::string* error) {
    const std::vector<PortChoice> present = ListPortChoices();
    auto fromChoice = [](const PortChoice& c) {
        StationTarget t;
        t.device = c.info.device;
        t.adapter = DescribeAdapter(c.info);
        t.serial = c.info.serial;
        if (c.port > 0) {
            t.name = "COM" + std::to_string(c.port);
            t.openArgs = {"--port", std::to_string(c.port)};
        } else {
            t.name = c.info.device;
            t.openArgs = {"--device", c.info.device};
        }
        return t;
    };
    std::set<std::string> seen;
    if (list == "all") {
        for (const PortChoice& c : present) {
            if (!c.info.usbId.empty()) {
                targets->push_back(fromChoice(c));
            }
        }
        if (targets->empty()) {
            *error = "--ports all: no USB serial adapter is present";
            return false;
        }
        return true;
    }
    size_t at = 0;
    while (at <= list.size()) {
        const size_t comma = std::min(list.find(',', at), list.size());
        std::string word = list.substr(at, comma - at);
        at = comma + 1;
        if (word.empty()) {
            continue;
        }
        const int port = ParsePortWord(word);
        StationTarget t;
        if (port >= 0) {
            if (port == 0) {
                *error = "--ports: " + word + " is not a COM port from 1 to 256";
                return false;
            }
            t.name = "COM" + std::to_string(port);
            t.openArgs = {"--port", std::to_string(port)};
            for (const PortChoice& c : present) {
                if (c.port == port) {
                    t = fromChoice(c);
                }
            }
        } else {
            t.name = word;
            t.device = word;
            t.openArgs = {"--device", word};
            for (const PortChoice& c : present) {
                if (c.info.device == word || (!c.info.byId.empty() && c.info.byId == word)) {
                    t.adapter = DescribeAdapter(c.info);
                    t.serial = c.info.serial;
                }
            }
        }
        if (!seen.insert(t.name).second) {
            *error = "--ports: " + t.name + " is named twice";
            return false;
        }
        targets->push_back(t);
    }
    if (targets->empty()) {
        *error = "--ports: no port named";
        return false;
    }
    return true;
}
