// The Win32 calls the serial device makes, as a table of function pointers that holds the real
// calls by default. A test fills it with calls of its own, so that it can give the device the
// error codes real drivers return (a pulled adapter, a cancel a driver ignores) that no
// pseudo-terminal under Wine can give. Win32 backend only; nothing above platform/ sees it.
#pragma once

#include <windows.h>

struct SerialCalls {
    HANDLE(WINAPI* createFile)
    (LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL(WINAPI* closeHandle)(HANDLE);  // the device's handle only; events are ours
    BOOL(WINAPI* getCommState)(HANDLE, LPDCB);
    BOOL(WINAPI* setCommState)(HANDLE, LPDCB);
    BOOL(WINAPI* setCommTimeouts)(HANDLE, LPCOMMTIMEOUTS);
    BOOL(WINAPI* escapeCommFunction)(HANDLE, DWORD);
    BOOL(WINAPI* clearCommError)(HANDLE, LPDWORD, LPCOMSTAT);
    BOOL(WINAPI* purgeComm)(HANDLE, DWORD);
    BOOL(WINAPI* readFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* writeFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* getOverlappedResult)(HANDLE, LPOVERLAPPED, LPDWORD, BOOL);
    BOOL(WINAPI* cancelIoEx)(HANDLE, LPOVERLAPPED);
};

// The table the serial device calls through. A test may change its entries while no device is
// open and must put the real calls back (RealSerialCalls) before it ends.
SerialCalls& Win32SerialCalls();
// The real Win32 calls.
SerialCalls RealSerialCalls();

// The longest the device waits for a cancelled operation to end. A driver that ignores the
// cancel (some Bluetooth serial ports, old clone-chip drivers) keeps it pending until a byte
// comes; the device then counts as stuck, and the operation's block and buffer are left alive.
inline constexpr unsigned kSerialCancelLimitMs = 500;
