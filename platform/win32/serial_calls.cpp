/*
 * Builds the serial call table from the real Win32 functions, and holds the one shared table the
 * device calls through.
 */
#include "platform/win32/serial_calls.h"

SerialCalls RealSerialCalls() {
    // Filled by position, so this order must match the order of the fields in SerialCalls.
    return SerialCalls{CreateFileW,     CloseHandle,        GetCommState,        SetCommState,
                       SetCommTimeouts, EscapeCommFunction, ClearCommError,      PurgeComm,
                       ReadFile,        WriteFile,          GetOverlappedResult, CancelIoEx};
}

SerialCalls& Win32SerialCalls() {
    static SerialCalls calls = RealSerialCalls();
    return calls;
}
