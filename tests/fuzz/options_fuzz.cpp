// The command line of upgrade-cli: any list of arguments (input split at NUL bytes).
// Properties: parsing is deterministic; an accepted command line has its values in range (a
// port 0..COM_PORT_HIGHEST or a device, a baud rate 0 or positive, a parity code -1..4) and names
// what its command needs (every chunk pair a chunk and a file); a refused one says why.
#include <string>
#include <vector>

#include "cli/options.h"
#include "library/link/upgrade.h"  // COM_PORT_HIGHEST
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty())
        args.push_back(current);

    CliParseResult result = ParseCommandLine(args);
    CliParseResult again = ParseCommandLine(args);
    FUZZ_CHECK(result.ok == again.ok && result.error == again.error);
    if (!result.ok) {
        FUZZ_CHECK(!result.error.empty());
        return 0;
    }
    const CliOptions& o = result.options;
    FUZZ_CHECK(o.baud >= 0);
    FUZZ_CHECK(o.parity >= -1 && o.parity <= 4);
    FUZZ_CHECK(o.port >= 0 && o.port <= COM_PORT_HIGHEST);
    FUZZ_CHECK(o.device.empty() || o.port == 0);
    if (o.parity >= 0)
        FUZZ_CHECK(ParseParityName(ParityName(o.parity)) == o.parity);
    // A file named by an empty word is taken as given: the file check refuses it before the
    // port is opened, as any file that cannot be read.
    if ((o.command == CliCommand::kUpgrade || o.command == CliCommand::kDump) &&
        o.target == CliTarget::kChunks) {
        FUZZ_CHECK(!o.chunks.empty());
        for (const CliChunkFile& pair : o.chunks)
            FUZZ_CHECK(!pair.chunk.empty() && !pair.file.empty());
    }
    return 0;
}
