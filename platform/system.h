// Which system this build runs on, for the few places whose expectations are facts of one
// system (the platform's tests, mostly). Branch on it with `if constexpr`, as on the edition, so
// that both branches compile in every build. Code above platform/ asks the platform's functions
// instead.
#pragma once

#ifdef _WIN32
inline constexpr bool kPlatformWindows = true;
#else
inline constexpr bool kPlatformWindows = false;
#endif
