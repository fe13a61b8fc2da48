// The system's headers as the Win32 backend includes them. They name the wide or narrow function
// by macros (PostMessage, SendMessage, MessageBox) that would rename the framework's members of
// the same names; the backend calls the wide functions by their own names, and so do the
// common controls' message macros.
#pragma once

#define SNDMSG ::SendMessageW

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>

#undef MessageBox
#undef PostMessage
#undef SendMessage

// The property sheet's Back and Next buttons in wizard mode, by their control ids; the system's
// headers leave them to the program.
#ifndef ID_WIZBACK
#define ID_WIZBACK 0x3023
#define ID_WIZNEXT 0x3024
#endif
