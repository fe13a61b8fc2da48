// Ticks from the performance counter (GetTickCount moves in steps of the timer interrupt,
// 15.6 ms by default, too coarse for the line's 1 ms limits).
#include <windows.h>

#include "platform/clock.h"

uint32_t PlatformTickCount() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Whole seconds and the rest apart, so that the product cannot overflow.
    const LONGLONG seconds = now.QuadPart / frequency;
    const LONGLONG rest = now.QuadPart % frequency;
    return static_cast<uint32_t>(seconds * 1000 + rest * 1000 / frequency);
}

void PlatformSleep(unsigned ms) {
    // Sleep may end up to a timer interval early or late; "at least" is kept by sleeping again.
    const uint32_t start = PlatformTickCount();
    for (uint32_t spent = 0; spent < ms; spent = PlatformTicksSince(start))
        Sleep(ms - spent);
}
