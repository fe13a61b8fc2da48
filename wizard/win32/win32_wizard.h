// The wizard framework's Win32 backend: the sheet is comctl32's property sheet in wizard mode,
// modeless with a message loop of its own (which gives the sheet and the active page the keys
// before the focused control), each page a property sheet page made from its dialog resource.
// The sheet takes the Back, Next and Cancel buttons and its close box for itself, so that the
// framework alone decides which page shows and when the window closes.
//
// Besides the backend, the windows behind a sheet or a page, for the program's start and for
// the tests that drive the wizard by its windows.
#pragma once

#include "wizard/win32/win32_headers.h"

class CWizardPage;
class CWizardSheet;

// Registers the common controls the pages use; call once before a sheet is made.
void InitWin32Wizard();
// The sheet's window (null before its first page is added, or once it has closed).
HWND Win32SheetWindow(const CWizardSheet& sheet);
// The page's dialog window, and a control of it by its template id.
HWND Win32PageWindow(const CWizardPage& page);
HWND Win32Control(const CWizardPage& page, int id);
// The sheet whose window holds `hwnd`, or null.
const CWizardSheet* Win32SheetOf(HWND hwnd);
// What the sheet's own loop does with a message before it translates and dispatches it, for a
// loop of another (a test's, or a program's around a sheet it has not run): the keys meant for
// the sheet pass the framework's chain, then the property sheet's dialog keys. True: the sheet
// took it, and the loop neither translates nor dispatches it.
bool Win32SheetTakesMessage(const CWizardSheet& sheet, MSG& msg);
