// The Qt backend's page window: a widget made from the page's Qt Designer form, whose controls
// are found by the property "controlId" that the templates give them, and what the user does
// with them told to the page.
#pragma once

#include <memory>

#include "wizard/wizard_framework.h"

class QMenu;
class QWidget;

// Builds the form of the page's template on `widget` and takes its controls under their ids.
std::unique_ptr<WizardPageWindow> CreateQtPageWindow(CWizardPage& page, QWidget* widget);
// The widget and the controls behind a Qt page window; null for another window or id.
QWidget* QtPageWindowWidget(const WizardPageWindow& window);
QWidget* QtPageWindowControl(const WizardPageWindow& window, int id);
// The page's popup menu from menu resource `menuId` (made on the first call), or null.
QMenu* QtPageWindowMenu(WizardPageWindow& window, int menuId);
