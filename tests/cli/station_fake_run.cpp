// A stand-in for the runs that a station starts, and a station that starts it: the station's
// watch over its runs tested without boxes or serial lines.
//   station_fake_run station RECORD PORT...  a station on the ports named (no rest), whose runs
//                                            are this program; its exit status is the station's
//   station_fake_run ... --device PORT ...   a run on PORT as the station starts it: it plays the
//                                            events of a box written and ends. A run on a PORT
//                                            whose name begins with "slow" closes its output
//                                            after its result but does not end for 20 s, and
//                                            does not read its input (the station's cancel).
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/station.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/paths.h"

namespace {

void Line(const std::string& text) {
    const std::string line = text + "\n";
    // One write per line, as the program's event stream writes them.
    (void)!write(1, line.data(), line.size());
}

int Run(const std::string& port) {
    Line(R"({"event":"waiting","t":0.0,"task":"connect","device":")" + port + R"("})");
    Line(R"({"event":"answered","t":0.1,"task":"connect"})");
    Line(R"({"event":"box","t":0.2,"bootLoaderVersion":"RDX01BL_100203","chunks":[]})");
    Line(R"({"event":"step","t":0.3,"index":0,"kind":"transfer"})");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Line(R"({"event":"result","t":0.4,"exitStatus":0,"outcome":"written","code":0,)"
         R"("text":"Success!","summary":{"wireBytes":100}})");
    if (port.rfind("slow", 0) == 0) {
        close(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = PlatformArguments(argc, argv);
    if (args.size() >= 3 && args[0] == "station") {
        const ConsoleScope console;
        StationSettings settings;
        settings.program = PlatformProgramPath();
        settings.firmware = settings.program;  // any file: the runs read none
        settings.record = args[1];
        settings.restMs = 0;
        for (size_t i = 2; i < args.size(); ++i) {
            StationTarget target;
            target.name = target.device = args[i];
            target.openArgs = {"--device", args[i]};
            settings.targets.push_back(target);
        }
        return RunStation(settings);
    }
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--device") {
            return Run(args[i + 1]);
        }
    }
    return 2;
}
