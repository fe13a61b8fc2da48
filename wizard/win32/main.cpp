// The program `upgrade` on Windows: the wizard on the system's own property sheet.
#include "wizard/upgrade_app.h"
#include "wizard/win32/win32_wizard.h"

int main() {
    InitWin32Wizard();
    CUpgradeApp app;
    app.InitInstance();
    return app.ExitInstance();
}
