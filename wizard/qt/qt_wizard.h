// The wizard framework's Qt backend: the sheet as a QDialog with the pages in a stack above the
// three buttons, each page a widget made from its Qt Designer form, whose controls carry their
// template ids in the property "controlId".
//
// Besides the backend, the Qt widgets behind a sheet or a page, for the code that still draws
// with Qt and for the tests that drive the wizard with Qt Test.
#pragma once

class CWizardPage;
class CWizardSheet;
class QDialog;
class QMenu;
class QPushButton;
class QWidget;
enum class WizardButton;

// The sheet's dialog.
QDialog* QtSheetDialog(const CWizardSheet& sheet);
// One of the sheet's three buttons, or null.
QPushButton* QtSheetButton(const CWizardSheet& sheet, WizardButton button);
// A label the sheet made itself, or null.
QWidget* QtSheetLabel(const CWizardSheet& sheet, int id);
// The page's widget.
QWidget* QtPageWidget(const CWizardPage& page);
// The page's popup menu made from menu resource `menuId` (made on the first call), or null.
QMenu* QtPopupMenu(const CWizardPage& page, int menuId);
// The sheet whose dialog holds `widget`, or null.
const CWizardSheet* QtSheetOf(const QWidget* widget);
// The page's control with template id `id`, or null.
QWidget* QtControl(const CWizardPage& page, int id);
template <class T>
T* QtControlAs(const CWizardPage& page, int id) {
    return static_cast<T*>(QtControl(page, id));
}
