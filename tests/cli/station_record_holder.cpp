// Holds a file open as a spreadsheet that shows it does: shared with no other writer (nor
// reader: share mode 0), made when it is not there. Writes "held" once it holds the file and
// lets it go when its standard input ends. The station's record test starts it (Windows only).
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: station_record_holder FILE\n", stderr);
        return 2;
    }
    // The test gives a path in its own temporary directory: ASCII, the same in the ANSI code
    // page of argv and in UTF-8.
    const int size = MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, nullptr, 0);
    std::wstring path(static_cast<size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, path.data(), size);
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
    }
    CloseHandle(file);
    return 0;
}
