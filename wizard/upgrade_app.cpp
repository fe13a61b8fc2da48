#include "wizard/upgrade_app.h"

#include <QString>

#include "tasks/config.h"
#include "tasks/upgrade_context.h"
#include "tasks/wire_trace_file.h"
#include "wizard/upgrade_sheet.h"
#include "wizard/wizard_dialogs.h"

bool CUpgradeApp::InitInstance() {
    GetContext()->InitContext();
    // "TraceFile" writes everything that goes over the line into that file.
    const std::string trace = ReadConfigString(kSettingsSection, kTraceFileKey, "");
    std::string error;
    if (!trace.empty() && !StartWireTraceFile(trace, &error)) {
        ShowMessageBox(nullptr, QString::fromLocal8Bit(error.c_str()));
    }
    CUpgradeSheet sheet;
    sheet.exec();
    StopWireTraceFile();
    return false;
}

int CUpgradeApp::ExitInstance() {
    return 0;
}
