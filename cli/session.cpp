#include "cli/session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli/chunk_choice.h"
#include "cli/console_text.h"
#include "cli/event_stream.h"
#include "cli/json_report.h"
#include "cli/line_check_command.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/station.h"
#include "library/link/upgrade.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/message_channel.h"
#include "tasks/config.h"
#include "tasks/encoded_store.h"
#include "tasks/firmware_compare.h"
#include "tasks/front_end_rules.h"
#include "tasks/front_end_text.h"
#include "tasks/line_check.h"
#include "tasks/notify.h"
#include "tasks/outcome_advice.h"
#include "tasks/plan_progress_text.h"
#include "tasks/port_words.h"
#include "tasks/run_log.h"
#include "tasks/task_watch.h"
#include "tasks/upgrade_context.h"
#include "tasks/wire_trace_file.h"

namespace {

// The cancel watch's message: the user cancelled (text: how, as "SIGINT").
constexpr unsigned kWmCliCancel = kWmApp + 200;
// How long the main loop waits for a message before it looks at a pending cancel request again.
constexpr unsigned kPollMs = 100;
// Without a cancel request the wait only looks for a worker that ended without its result, and
// a long one leaves the processor alone during a transfer.
constexpr unsigned kIdlePollMs = 1000;
// As the wizard's close: a worker that has not stopped this long after the cancel request is
// left behind, and the program ends.
constexpr uint32_t kCancelGiveUpMs = 10000;
// The worker ends right after its final message; this only guards against a hang.
constexpr unsigned kWorkerEndMs = 30000;
// The progress line's width in characters where the terminal does not say.
constexpr size_t kProgressWidth = 79;

// One column short of the terminal's width, so that the line never wraps.
size_t ProgressWidth() {
    const int columns = ConsoleColumns(ConsoleStream::kErr);
    return columns > 1 ? static_cast<size_t>(columns - 1) : kProgressWidth;
}

// Every message Error printed, for the --json report. Written and read on the main thread.
std::vector<std::string> g_errors;
// The --events stream; written on the main thread only.
EventStream g_events;
// The run's log in the folder of run logs (tasks/run_log.h); written on the main thread only.
RunLog g_runLog;

// A message on stderr: on a console, within its width (80 columns at most), the lines after
// the first under the text; whole elsewhere, for the programs that read it.
void Message(const std::string& text) {
    constexpr int kWidestConsole = 80;
    const std::string line = "upgrade-cli: " + TerminalText(text);
    size_t width = 0;
    if (ConsoleIsTerminal(ConsoleStream::kErr)) {
        const int columns = ConsoleColumns(ConsoleStream::kErr);
        width = static_cast<size_t>(
            (columns > 1 && columns < kWidestConsole ? columns : kWidestConsole) - 1);
    }
    ConsoleWrite(ConsoleStream::kErr, FitMessage(line, width, std::string("upgrade-cli: ").size()));
}

void Error(const std::string& text) {
    g_errors.push_back(text);
    g_events.Error(text);
    g_runLog.Line(text);
    Message(text);
}

// Whether a command line that could not be used asked for the report: scripts that name
// --json read one object on stdout whatever happened, so they get one for a usage error too.
bool AsksForJson(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") {
            return false;
        }
        if (arg == "--json") {
            return true;
        }
    }
    return false;
}

// The --events target that a command line which could not be used names ("--events FILE" or
// "--events=FILE" before any "--"), so that a station still reads why; empty when none.
std::string EventsTargetOf(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") {
            break;
        }
        if (args[i] == "--events" && i + 1 < args.size()) {
            return args[i + 1];
        }
        if (args[i].rfind("--events=", 0) == 0) {
            return args[i].substr(9);
        }
    }
    return {};
}

// A refused file: the refusal's text, then its particulars on a line of their own.
// A line of advice on stderr, for the technician: not an error of the run's record.
void Advise(const std::string& text) {
    Message(text);
}

void ReportRefusal(const Choice& choice) {
    // What it means and what to do first, the technical reason after it.
    for (const std::string& line : choice.advice) {
        Advise(line);
    }
    Error(choice.message);
    if (!choice.reason.empty()) {
        Error(choice.reason);
    }
}

// Points the settings reader at the file named by --config, after making sure it can be read;
// the command line never writes settings.
bool UseSettingsFile(const std::string& path, std::string* error) {
    std::error_code code;
    const std::filesystem::path file = PlatformFilePath(path);
    if (!std::filesystem::is_regular_file(file, code)) {
        *error = "settings file " + path + ": " +
                 (std::filesystem::exists(file, code) ? "not a regular file" : "no such file");
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) {
        *error = "settings file " + path + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    SetConfigLocation(path);
    return true;
}

class Session {
  public:
    explicit Session(const CliOptions& options) : m_options(options) {}
    ~Session() { FlushOpenLine(); }
    int Run();
    // Runs and ends the run log with the outcome.
    int RunAndLog() {
        const int status = Run();
        EndRunLog(status);
        return status;
    }
    // The --json report of the run that ended with exit status `status`.
    std::string Report(int status) const;
    // The --events stream's last line for that run.
    void ReportEvent(int status) const;

  private:
    struct Outcome {
        bool finished = false;  // the final message came
        uintptr_t wParam = 0;
        intptr_t lParam = 0;
    };

    int Connect();
    int Choose();
    int Work();
    int Check();
    int CompareWithFile();
    // What the run that ended with `status` came to, in a word; null when nothing ran.
    const char* OutcomeWord(int status) const;
    Outcome RunTask(bool connect);
    void Handle(const PostedMessage& message);
    void OnCancel(const std::string& name);
    void AssertCancel();
    // After a failed task: why the connect failed and what to do (connect), or why the
    // upgrade's own opening of the line failed.
    void ExplainFailure(bool connect) const;
    // Where the status lines and the log go: stdout, or stderr when stdout carries the report or
    // the event stream.
    ConsoleStream TextStream() const {
        return m_options.json || m_options.events == "-" ? ConsoleStream::kErr
                                                         : ConsoleStream::kOut;
    }
    void ReportSummary();
    void ReportAdvice(int operation, bool cancelled);
    void BeginRunLog();
    // Writes the run log's footer for the run that ended with exit status `status`.
    void EndRunLog(int status);
    // The log's texts, to the output and the run log alike.
    void OutStatus(std::string_view text);
    void OutLog(std::string_view text);
    void OutLine(const std::string& text);
    void Out(const std::string& text);
    void FlushOpenLine();
    void DrawProgress();
    void ClearProgress();

    const CliOptions& m_options;
    PlatformMessageQueue m_queue;
    PlatformMainWindowScope m_window{&m_queue};
    std::atomic<bool> m_signalled{false};
    bool m_cancelPending = false;
    PlatformDeadline m_cancelGiveUp{kCancelGiveUpMs};  // set again by the cancel request
    LogText m_log;
    // The last task as its messages tell it: its plan and progress, the burn, its status code
    // and the advice given after it.
    TaskWatch m_watch;
    bool m_taskRuns = false;  // the progress line is drawn while a task runs
    bool m_connected = false;
    const char* m_task = nullptr;  // the last task started: "connect", "upgrade" or "dump"
    std::vector<PortChoice> m_ports;
    // The STB's chunks against the firmware file (check, upgrade --unless-current).
    FirmwareComparison m_comparison;
    bool m_compared = false;
    bool m_rebootOnly = false;  // the upgrade only rebooted the STB, which held the firmware
    LineCheckRun m_lineCheck;   // line-check's figures and verdict
    bool m_progressOnTerminal = ConsoleIsTerminal(ConsoleStream::kErr);
    const PlatformDeadline m_run{UINT32_MAX};  // the progress line's clock: Spent()
    std::string m_progressShown;
    std::string m_openLine;       // stdout text after its last line break, not yet written
    std::string m_resultText;     // the result text printed, for the run log's footer
    ConsoleCancelWatch m_cancel;  // last: its calls stop before anything they touch goes
};

int Session::Run() {
    bool started = m_cancel.Start([this](const char* name) {
        m_signalled = true;
        m_queue.Post(PostedMessage{kWmCliCancel, 0, 0, name});
    });
    if (!started) {
        Error("cannot take over the interrupt signals");
        return kExitTaskFailed;
    }
    if (m_options.stdinCancel) {
        // A program that drives this one (the station) cancels through standard input; the end
        // of it (the driver went away) cancels too. The thread waits in the read as long as the
        // program runs and posts through the channel, which drops a post once the run is over.
        std::thread([] {
            std::string line;
            while (ConsoleReadInputLine(&line) && line != "cancel") {
            }
            PlatformPostToMainWindow(PostedMessage{kWmCliCancel, 0, 0, "standard input"});
        }).detach();
    }
    if (!m_options.events.empty()) {
        std::string error;
        if (!g_events.Open(m_options.events, CliCommandName(m_options.command), &error)) {
            Error(error);
            return kExitUsage;
        }
    }
    if (!m_options.config.empty()) {
        std::string error;
        if (!UseSettingsFile(m_options.config, &error)) {
            Error(error);
            return kExitUsage;
        }
    }
    for (const std::string& path : GetConfigFiles().read) {
        const std::string problem = FindConfigProblem(path);
        if (!problem.empty()) {
            Error("settings file " + path + ", " + problem);
            return kExitUsage;
        }
    }
    CUpgradeContext* context = GetContext();
    context->InitContext();
    if (m_options.port != 0) {
        g_serial.port = m_options.port;
    }
    if (!m_options.device.empty()) {
        ComSetDeviceName(g_serial.port, m_options.device);
    }
    if (m_options.baud != 0) {
        g_serial.baud = m_options.baud;
    }
    if (m_options.parity >= 0) {
        g_serial.parity = m_options.parity;
    }
    if (!m_options.trace.empty()) {
        std::string error;
        if (!StartWireTraceFile(m_options.trace, &error)) {
            Error(error);
            return kExitUsage;
        }
    }
    if (!m_options.cache.empty()) {
        std::string error;
        if (!OpenEncodedStore(m_options.cache, &error)) {
            Error("cannot use the cache directory " + m_options.cache + ": " + error);
            return kExitUsage;
        }
    }
    if (m_options.command == CliCommand::kLineCheck) {
        const LineCheckOutput output{[this](const std::string& text) { Out(text); }, Error,
                                     [this] { return m_signalled.load(); }};
        return RunLineCheckCommand(output, &m_lineCheck);
    }
    if (m_options.command == CliCommand::kPorts) {
        m_ports = ListPortChoices();
        Out(FormatPortList(m_ports));
        return kExitSuccess;
    }
    BeginRunLog();
    // Files that cannot serve are named before the user switches a box on.
    const Choice early = CheckFilesBeforeConnect(m_options);
    if (early.result != ChoiceResult::kAccepted) {
        ReportRefusal(early);
        return kExitRefused;
    }
    const int connected = Connect();
    if (connected != kExitSuccess || m_options.command == CliCommand::kInfo) {
        return connected;
    }
    return m_options.command == CliCommand::kCheck ? Check() : Work();
}

int Session::Connect() {
    const Outcome outcome = RunTask(true);
    if (m_signalled || m_cancelPending) {
        Error("cancelled");
        if (m_options.command == CliCommand::kUpgrade || m_options.command == CliCommand::kDump) {
            ReportAdvice(m_options.command == CliCommand::kDump ? 1 : 0, true);
        }
        return kExitCancelled;
    }
    if (!outcome.finished || outcome.wParam != 1) {
        ExplainFailure(true);
        return kExitTaskFailed;
    }
    CUpgradeContext* context = GetContext();
    m_connected = true;
    g_events.Box(context->protocolVersion,
                 std::string_view(context->bootVersion,
                                  strnlen(context->bootVersion, sizeof context->bootVersion)),
                 g_chunkTable);
    g_runLog.NoteBox();
    // An adapter that holds received bytes slows every transfer: said once, with what to do.
    for (const std::string& line :
         DescribePortHold(g_serial.port, g_serial.baud, g_serial.parity)) {
        Advise(line);
    }
    if (m_options.command == CliCommand::kInfo) {
        Out(FormatInfo(g_chunkTable, context->protocolVersion, context->bootVersion));
    } else {
        OutLine(TitleText(static_cast<unsigned>(context->protocolVersion)));
    }
    return kExitSuccess;
}

// The files against the STB's chunk table, as the select page takes them: kExitSuccess once
// they are chosen, else the exit status, its message printed.
int Session::Choose() {
    CUpgradeContext* context = GetContext();
    const Choice choice = ChooseFiles(m_options, *context, g_chunkTable);
    if (!choice.notice.empty()) {
        OutLine(choice.notice);
    }
    if (choice.result == ChoiceResult::kUsage) {
        Error(choice.message);
        return kExitUsage;
    }
    if (choice.result == ChoiceResult::kRefused) {
        ReportRefusal(choice);
        return kExitRefused;
    }
    return kExitSuccess;
}

int Session::Work() {
    CUpgradeContext* context = GetContext();
    if (const int chosen = Choose(); chosen != kExitSuccess) {
        return chosen;
    }
    if (m_options.unlessCurrent) {
        // After the chunk table was read, before anything is sent: an STB that holds the
        // firmware is only rebooted. One that cannot be compared is written.
        const int compared = CompareWithFile();
        if (compared != kExitSuccess) {
            return compared;
        }
        context->rebootOnly = m_comparison.current ? 1 : 0;
    }
    if (m_signalled) {
        Error("cancelled");
        ReportAdvice(context->operation, true);
        return kExitCancelled;
    }
    g_runLog.NoteFirmware();
    const Outcome outcome = RunTask(false);
    if (outcome.finished && outcome.wParam == 0) {
        m_rebootOnly = context->rebootOnly != 0;
        m_resultText =
            ResultText(context->operation, false) +
            (m_rebootOnly ? " Nothing was written: the STB already held this firmware." : "");
        Out(m_log.Line(m_resultText));
        ReportSummary();
        return kExitSuccess;
    }
    // Once the burn has begun nothing was cancelled, whatever the flag says.
    if (!m_watch.Burning() && (outcome.lParam != 0 || m_cancelPending)) {
        Error("cancelled");
        ReportAdvice(context->operation, true);
        return kExitCancelled;
    }
    m_resultText = ResultText(context->operation, true);
    Out(m_log.Line(m_resultText));
    ExplainFailure(false);
    ReportSummary();
    ReportAdvice(context->operation, false);
    return m_watch.Result() == UPG_ERR_VERIFY ? kExitVerifyFailed : kExitTaskFailed;
}

// check: the upgrade's own choice and plan, compared with the STB's chunks; nothing is sent, and
// the STB stays in its boot loader.
int Session::Check() {
    if (const int chosen = Choose(); chosen != kExitSuccess) {
        return chosen;
    }
    if (m_signalled) {
        Error("cancelled");
        return kExitCancelled;
    }
    const int compared = CompareWithFile();
    if (compared != kExitSuccess) {
        return compared;
    }
    return m_comparison.current ? kExitSuccess : kExitDiffers;
}

// Sets what the upgrade chosen in the context would write against the STB's chunk table, and
// prints the verdict. kExitSuccess, or kExitRefused when a file cannot be read as it was checked.
int Session::CompareWithFile() {
    CUpgradeContext* context = GetContext();
    const TaskPlan plan = PlanTask(*context, g_chunkTable);
    std::vector<WrittenChunk> written;
    std::string error;
    if (plan.steps.empty() ||
        !ChunksTheUpgradeWrites(*context, g_chunkTable, plan, &written, &error)) {
        Error(error.empty() ? "the firmware file cannot be compared with this STB" : error);
        return kExitRefused;
    }
    m_comparison = CompareWithBox(g_chunkTable, written);
    m_compared = true;
    g_events.Comparison(m_comparison, g_chunkTable);
    for (const std::string& line : DescribeComparison(m_comparison, g_chunkTable)) {
        OutLine(line);
    }
    return kExitSuccess;
}

const char* Session::OutcomeWord(int status) const {
    switch (status) {
        case kExitSuccess:
            break;
        case kExitTaskFailed:
            return "failed";
        case kExitUsage:
            return "usage";
        case kExitRefused:
            return "refused";
        case kExitCancelled:
            return "cancelled";
        case kExitVerifyFailed:
            return "verifyFailed";
        case kExitDiffers:
            return "differs";
        default:
            return "failed";
    }
    switch (m_options.command) {
        case CliCommand::kPorts:
            return "listed";
        case CliCommand::kInfo:
            return "connected";
        case CliCommand::kCheck:
            return kOutcomeCurrent;
        case CliCommand::kLineCheck:
            return "sound";
        case CliCommand::kDump:
            return "dumped";
        case CliCommand::kUpgrade: {
            if (m_rebootOnly) {
                return kOutcomeCurrent;
            }
            const std::vector<TaskStep>& steps = m_watch.Progress().Plan().steps;
            return !steps.empty() && steps.back().kind == TaskStepKind::kVerify ? kOutcomeVerified
                                                                                : kOutcomeWritten;
        }
        case CliCommand::kStation:  // runs apart (cli/station.cpp)
        case CliCommand::kNone:
            break;
    }
    return nullptr;
}

Session::Outcome Session::RunTask(bool connect) {
    Outcome outcome;
    m_watch.Begin();
    m_task = connect ? "connect" : GetContext()->operation == 0 ? "upgrade" : "dump";
    if (!(connect ? StartConnectTask() : StartUpgradeTask())) {
        Error("a task is still running");
        return outcome;
    }
    m_taskRuns = true;
    const unsigned final = connect ? WM_CONNECT_DONE : WM_UPGRADE_DONE;
    for (;;) {
        PostedMessage message;
        if (m_queue.Take(&message, m_cancelPending ? kPollMs : kIdlePollMs)) {
            if (message.message == final) {
                outcome = {true, message.wParam, message.lParam};
                Handle(message);
                break;
            }
            Handle(message);
        } else if (WaitForWorker(0) && m_queue.Size() == 0) {
            Error("the task ended without its result");
            break;
        }
        AssertCancel();
        if (m_cancelPending && !m_watch.Burning() && m_cancelGiveUp.Passed()) {
            ClearProgress();
            FlushOpenLine();
            Error("the task did not stop within 10 s of the cancel request; leaving it");
            // A task left running has no result of its own to report.
            m_watch.Begin();
            ReportEvent(kExitCancelled);
            g_events.Close();
            std::_Exit(kExitCancelled);
        }
    }
    m_taskRuns = false;
    ClearProgress();
    if (!WaitForWorker(kWorkerEndMs)) {
        Error("the task did not end after its result");
    }
    return outcome;
}

void Session::Handle(const PostedMessage& message) {
    const WatchedMessage watched =
        WatchTaskMessage(message.message, message.wParam, message.lParam, message.text);
    const unsigned changes = m_watch.Take(watched, m_run.Spent());
    g_events.Follow(m_watch, changes, m_task,
                    (changes & kWatchHandshake) != 0 ? ComDeviceName(g_serial.port) : std::string(),
                    g_chunkTable);
    switch (message.message) {
        case WM_TASK_STATUS:
            // The upgrade or dump opens the line and syncs again before its first plan step,
            // posting the connect's texts once more ("Please power on your STB." among them)
            // while the box already answers: the log has them from the connect, the progress
            // line shows them.
            if (!m_watch.Rehandshaking()) {
                OutStatus(message.text);
            }
            DrawProgress();
            break;
        case WM_TASK_LOG:
            g_events.Log(message.lParam != 0 ? static_cast<int>(message.wParam) : kTaskLogLevel,
                         message.text);
            OutLog(message.text);
            break;
        case WM_TASK_PROGRESS:
            DrawProgress();
            break;
        case WM_BURN_BEGIN:
            if (m_cancelPending) {
                m_cancelPending = false;
                Error("the burn has begun and cannot be interrupted; please wait for its end");
            }
            break;
        case kWmCliCancel:
            m_signalled = true;
            OnCancel(message.text);
            break;
        default:
            break;
    }
}

void Session::OnCancel(const std::string& name) {
    if (m_watch.Burning() || FlashBurning()) {
        ClearProgress();
        Error(name + ": the flash is being burnt; the burn cannot be interrupted, please wait");
        DrawProgress();
        return;
    }
    if (!m_cancelPending) {
        m_cancelPending = true;
        m_cancelGiveUp = PlatformDeadline(kCancelGiveUpMs);
        ClearProgress();
        Error(name + ": cancelling");
        DrawProgress();
    }
    AssertCancel();
}

// RequestCancel sets the flag while the connect or the upgrade runs. A task clears the
// flag as it starts, so a request that came just before is set again here.
void Session::AssertCancel() {
    if (!m_cancelPending || m_watch.Burning()) {
        return;
    }
    RequestCancel();
}

void Session::ExplainFailure(bool connect) const {
    const int result = m_watch.Result();
    if (result < 0) {
        return;  // the task never reported
    }
    const ConnectFacts facts = CurrentConnectFacts();
    const std::vector<std::string> lines =
        AdviseOnConnect(result, facts, AdviceReader::kCommandLine);
    if (connect) {
        // Why is the run's error; what to do follows it.
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i == 0) {
                Error(lines[i]);
            } else {
                Advise(lines[i]);
            }
        }
    } else if (!lines.empty() && (result == UPG_ERR_CONNECT_PORT || result == UPG_ERR_NO_TARGET ||
                                  !facts.lineFault.empty())) {
        // The upgrade's own opening of the line, or a line that failed under it: why; what
        // became of the STB follows.
        Error(lines.front());
    }
}

// What the run moved and how long it took, on stderr beside the progress line, so that stdout
// stays the log the wizard would show.
void Session::ReportSummary() {
    const PlanProgress& progress = m_watch.Progress();
    if (m_options.quiet || !progress.HasBytes()) {
        return;
    }
    FlushOpenLine();
    ConsoleWrite(ConsoleStream::kErr, "Summary: " + FormatPlanSummary(progress.Summary()) + "\n");
}

// What became of the STB and what to do next, on stderr after the result, also with --quiet:
// the technician needs it whatever a script asked for.
void Session::ReportAdvice(int operation, bool cancelled) {
    const OutcomeAdvice& advice =
        m_watch.Advise(PlanOperation(operation), cancelled ? UPG_ERR_CANCELLED : m_watch.Result(),
                       cancelled, g_chunkTable);
    FlushOpenLine();
    std::string text;
    for (const std::string& line : advice.lines) {
        text += "upgrade-cli: " + TerminalText(line) + "\n";
    }
    ConsoleWrite(ConsoleStream::kErr, text);
}

std::string Session::Report(int status) const {
    JsonReport report;
    report.command = CliCommandName(m_options.command);
    report.exitStatus = status;
    report.taskRan = m_watch.Result() != -1;
    report.task = m_task;
    report.resultCode = m_watch.Result();
    report.errors = g_errors;
    report.advice = &m_watch.Advice();
    const CUpgradeContext* context = GetContext();
    report.connected = m_connected;
    report.protocolVersion = context->protocolVersion;
    report.bootLoaderVersion.assign(context->bootVersion,
                                    strnlen(context->bootVersion, sizeof context->bootVersion));
    report.table = &g_chunkTable;
    report.plan = &m_watch.Progress();
    if (m_options.command == CliCommand::kPorts) {
        report.ports = &m_ports;
    }
    report.outcome = OutcomeWord(status);
    report.comparison = m_compared ? &m_comparison : nullptr;
    report.lineCheck = m_lineCheck.ran ? &m_lineCheck : nullptr;
    return FormatJsonReport(report);
}

void Session::ReportEvent(int status) const {
    EventResult result;
    result.command = CliCommandName(m_options.command);
    result.exitStatus = status;
    result.outcome = OutcomeWord(status);
    result.taskRan = m_watch.Result() != -1;
    result.task = m_task;
    result.code = m_watch.Result();
    result.advice = &m_watch.Advice();
    result.plan = &m_watch.Progress();
    g_events.Result(result);
}

void Session::Out(const std::string& text) {
    if (text.empty() || m_options.quiet) {
        return;
    }
    ClearProgress();
    m_openLine += text;
    // The progress line on the terminal would overwrite a line still open on stdout, so such a
    // line is written once it is complete; the progress line names its step meanwhile.
    const size_t lastBreak = m_openLine.rfind('\n');
    const size_t count = !m_progressOnTerminal            ? m_openLine.size()
                         : lastBreak == std::string::npos ? 0
                                                          : lastBreak + 1;
    ConsoleWrite(TextStream(), std::string_view(m_openLine).substr(0, count));
    m_openLine.erase(0, count);
    DrawProgress();
}

void Session::OutStatus(std::string_view text) {
    g_runLog.Status(text);
    Out(m_log.Status(text));
}

void Session::OutLog(std::string_view text) {
    g_runLog.Log(text);
    Out(m_log.Log(text));
}

void Session::OutLine(const std::string& text) {
    g_runLog.Line(text);
    Out(m_log.Line(text));
}

void Session::BeginRunLog() {
    std::string error;
    if (!g_runLog.Begin(RunLogFolder(m_options.logDir), RunLogKeep(), "upgrade-cli", &error)) {
        Error("the run's log cannot be kept: " + error);
    }
}

void Session::EndRunLog(int status) {
    std::string result = m_resultText;
    if (result.empty()) {
        const char* word = OutcomeWord(status);
        result = "exit status " + std::to_string(status) +
                 (word != nullptr ? std::string(" (") + word + ")" : std::string());
    }
    const PlanProgress& progress = m_watch.Progress();
    const std::string summary =
        progress.HasBytes() ? FormatPlanSummary(progress.Summary()) : std::string();
    g_runLog.End(result, m_watch.Advice().lines, summary);
    g_runLog.Close();
}

void Session::FlushOpenLine() {
    if (!m_options.quiet) {
        m_openLine += m_log.End();
    }
    ConsoleWrite(TextStream(), m_openLine);
    m_openLine.clear();
}

void Session::DrawProgress() {
    if (!m_progressOnTerminal || m_options.quiet || !m_taskRuns || m_watch.Status().empty()) {
        return;
    }
    const std::string line = RenderProgressLine(m_watch.Progress(), m_watch.Status(),
                                                m_watch.StatusPercent(), ProgressWidth());
    if (line != m_progressShown) {
        ConsoleWrite(ConsoleStream::kErr, ConsoleProgressRedraw(line, m_progressShown));
        m_progressShown = line;
    }
}

void Session::ClearProgress() {
    if (!m_progressShown.empty()) {
        ConsoleWrite(ConsoleStream::kErr, ConsoleProgressRedraw({}, m_progressShown));
        m_progressShown.clear();
    }
}

}  // namespace

int RunCli(const std::vector<std::string>& args) {
    const ConsoleScope console;
    const CliParseResult parsed = ParseCommandLine(args);
    if (!parsed.ok) {
        // A station reads why from its events file; standard output stays the --json report's
        // when both ask for it.
        const std::string events = EventsTargetOf(args);
        if (!events.empty() && !(events == "-" && AsksForJson(args))) {
            std::string error;
            g_events.Open(events, nullptr, &error);
        }
        Error(parsed.error);
        ConsoleWrite(ConsoleStream::kErr, "Try 'upgrade-cli --help'.\n");
        if (AsksForJson(args)) {
            JsonReport report;
            report.exitStatus = kExitUsage;
            report.outcome = "usage";
            report.errors = g_errors;
            ConsoleWrite(ConsoleStream::kOut, FormatJsonReport(report));
        }
        EventResult result;
        result.exitStatus = kExitUsage;
        result.outcome = "usage";
        g_events.Result(result);
        g_events.Close();
        return kExitUsage;
    }
    if (parsed.options.help || parsed.options.version) {
        ConsoleWrite(ConsoleStream::kOut, parsed.options.help ? UsageText() : VersionText());
        return kExitSuccess;
    }
    if (parsed.options.command == CliCommand::kStation) {
        return RunStationCommand(parsed.options);
    }
    int status = kExitUsage;
    std::string report;
    {
        Session session(parsed.options);
        status = session.RunAndLog();
        if (parsed.options.json) {
            report = session.Report(status);
        }
        session.ReportEvent(status);
    }
    g_events.Close();
    StopWireTraceFile();
    CloseEncodedStore();
    if (!report.empty()) {
        ConsoleWrite(ConsoleStream::kOut, report);
    }
    return status;
}
