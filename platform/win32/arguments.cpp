/*
 * Gives the program's arguments after its name, split from the UTF-16 command line and passed
 * through Narrow; argv serves when Windows cannot split it.
 */
#include "platform/arguments.h"

#include "platform/win32/wide.h"

// After windows.h, which wide.h includes: shellapi.h builds on its types.
#include <shellapi.h>

std::vector<std::string> PlatformArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc)
                        : std::vector<std::string>();
    }
    std::vector<std::string> args;
    // Index 0 is the program itself, skipped just as argv[0] is.
    for (int i = 1; i < count; ++i) {
        args.push_back(Narrow(wide[i]));
    }
    LocalFree(wide);
    return args;
}
