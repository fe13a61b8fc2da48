// The Win32 backend's page window: a property sheet page made from the page's dialog resource,
// whose controls are the template's own under their ids, and what the user does with them told
// to the page.
#pragma once

#include "wizard/win32/win32_headers.h"

#include <memory>

#include "wizard/wizard_framework.h"

// The dialog resource of a page's template in this edition (the 2.0.0 variants are numbered
// 1000 higher, where one exists).
int Win32TemplateResource(int templateId);

// A page for the sheet: its property sheet page (owned by the sheet once added) and the page
// window the framework holds. The window's controls exist once the sheet has made the page.
struct Win32PageParts {
    HPROPSHEETPAGE handle = nullptr;
    std::unique_ptr<WizardPageWindow> window;
};
Win32PageParts CreateWin32Page(CWizardPage& page);

// The dialog window behind a Win32 page window, or null.
HWND Win32PageWindowHandle(const WizardPageWindow& window);
