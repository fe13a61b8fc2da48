/*
 * Runs the upgrade program once: sets up the upgrade context, opens the wire trace file named in
 * the settings if there is one, runs the wizard sheet modally, then stops the trace.
 */
#include "wizard/upgrade_app.h"

#include "tasks/config.h"
#include "tasks/front_end_text.h"
#include "tasks/upgrade_context.h"
#include "tasks/wire_trace_file.h"
#include "wizard/upgrade_sheet.h"
#include "wizard/wizard_dialogs.h"

bool CUpgradeApp::InitInstance() {
    GetContext()->InitContext();
    // "TraceFile" writes everything that goes over the line into that file.
    const std::string trace = ReadConfigString(kSettingsSection, kTraceFileKey, "");
    std::string error;
    // An empty setting starts no trace; a trace that fails to open is reported in a box, and the
    // wizard runs anyway.
    if (!trace.empty() && !StartWireTraceFile(trace, &error)) {
        ShowMessageBox(nullptr, ProgramTextToUtf8(error));
    }
    CUpgradeSheet sheet;
    sheet.DoModal();
    StopWireTraceFile();
    return false;
}

int CUpgradeApp::ExitInstance() {
    return 0;
}
