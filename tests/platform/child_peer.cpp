// The child that the child-process tests start: it answers lines on its standard input.
//   "echo TEXT"  writes TEXT and a line break to standard output
//   "args"       writes each of its arguments on a line of its own
//   "noise"      writes to standard error, which its parent throws away, then "ok"
//   "big N"      writes N bytes of 'x' and a line break
//   "exit N"     ends with status N
//   "deaf"       never reads its input again, and runs until it is killed
// At the end of its input it ends with status 3.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "platform/arguments.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    ConsoleScope console;  // binary streams: "\n" stays "\n" on every system
    const std::vector<std::string> args = PlatformArguments(argc, argv);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("echo ", 0) == 0) {
            std::cout << line.substr(5) << "\n" << std::flush;
        } else if (line == "args") {
            for (const std::string& a : args) {
                std::cout << a << "\n";
            }
            std::cout << std::flush;
        } else if (line == "noise") {
            std::cerr << "noise on standard error\n" << std::flush;
            std::cout << "ok\n" << std::flush;
        } else if (line.rfind("big ", 0) == 0) {
            std::cout << std::string(std::strtoul(line.c_str() + 4, nullptr, 10), 'x') << "\n"
                      << std::flush;
        } else if (line == "deaf") {
            std::cout << "deaf\n" << std::flush;
            for (;;) {
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
        } else if (line.rfind("exit ", 0) == 0) {
            return std::atoi(line.c_str() + 5);
        }
    }
    return 3;
}
