/*
 * Implements the wizard's Qt backend. Its dialog stacks the pages' widgets above a rule and the
 * Back, Next and Cancel buttons. Its backend object makes such dialogs and shows message boxes and
 * file choosers for them. The dialog hands button clicks, posted messages, key presses, and show,
 * resize and close events to its CWizardSheet, which decides what follows. An application-wide
 * event filter lets the sheet see keys for its window before its controls do. The free functions
 * at the end reach the dialog, its buttons and labels, and the pages' widgets and menus from
 * framework objects.
 */
#include "wizard/qt/qt_wizard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <map>
#include <utility>
#include <vector>

#include "wizard/qt/qt_page_window.h"
#include "wizard/wizard_dialogs.h"
#include "wizard/wizard_framework.h"

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The event that carries a posted message into the sheet's event loop. Every post goes to the
// dialog, also those addressed to a page, so that Qt's per-receiver order is the posting order
// of all of them.
class CPostedEvent : public QEvent {
  public:
    // Registered on first use and then reused, so every posted event in the process shares one
    // type.
    static QEvent::Type Kind() {
        static const int kind = QEvent::registerEventType();
        return static_cast<QEvent::Type>(kind);
    }
    explicit CPostedEvent(WizardMessage message) : QEvent(Kind()), m_message(std::move(message)) {}
    WizardMessage m_message;
};

// Only Escape and the two Return keys are told apart; every other key is kOther.
WizardKey KeyOf(const QKeyEvent* key) {
    switch (key->key()) {
        case Qt::Key_Escape:
            return WizardKey::kEscape;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return WizardKey::kEnter;
        default:
            return WizardKey::kOther;
    }
}

// The wizard buttons' size: 50 x 14 dialog units.
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 23;

class CQtSheetDialog : public QDialog, public WizardSheetWindow {
  public:
    explicit CQtSheetDialog(CWizardSheet& sheet) : m_sheet(sheet) {
        // The sheet's children, its pages included, inherit this font unless they set their own.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        setFont(font);
        m_stack = new QStackedWidget(this);
        auto* rule = new QFrame(this);
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Sunken);

        // Back, Next and Cancel, in the order of WizardButton.
        const char* names[] = {"buttonBack", "buttonNext", "buttonCancel"};
        for (int i = 0; i < 3; ++i) {
            auto* button = new QPushButton(this);
            button->setObjectName(names[i]);
            button->setFixedSize(kButtonWidth, kButtonHeight);
            // With autoDefault off, a focused button does not take Enter for itself, so Enter
            // reaches the sheet through the event filter.
            button->setAutoDefault(false);
            // Index i is cast to WizardButton, so names[] and m_buttons follow the enum's order.
            connect(button, &QPushButton::clicked, this,
                    [this, i] { m_sheet.PressButton(static_cast<WizardButton>(i)); });
            m_buttons[i] = button;
        }

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(0);
        buttons->addStretch(1);
        buttons->addWidget(m_buttons[0]);
        buttons->addWidget(m_buttons[1]);
        // Back and Next touch (spacing 0), and 12 pixels set Cancel apart.
        buttons->addSpacing(12);
        buttons->addWidget(m_buttons[2]);

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 12, 10);
        column->setSpacing(8);
        column->addWidget(m_stack);
        column->addWidget(rule);
        column->addLayout(buttons);
        // SetFixedSize keeps the dialog at its layout's size hint, so the user cannot resize it.
        column->setSizeConstraint(QLayout::SetFixedSize);

        // Installed on the whole application so that keys for any widget reach eventFilter; the
        // destructor removes it.
        qApp->installEventFilter(this);
    }
    ~CQtSheetDialog() override { qApp->removeEventFilter(this); }

    QPushButton* Button(WizardButton button) const { return m_buttons[static_cast<int>(button)]; }
    const CWizardSheet& Sheet() const { return m_sheet; }
    QWidget* Label(int id) const {
        const auto found = m_labels.find(id);
        return found == m_labels.end() ? nullptr : found->second;
    }

    void SetCaption(const std::string& caption) override { setWindowTitle(FromUtf8(caption)); }
    std::unique_ptr<WizardPageWindow> CreatePage(CWizardPage& page) override {
        auto* widget = new QWidget;
        auto window = CreateQtPageWindow(page, widget);
        m_stack->addWidget(widget);
        // Recorded for PageOf. addWidget reparents the widget to the stack, which then owns it.
        m_pages.push_back({widget, &page});
        return window;
    }
    void ShowPage(int index) override {
        // An index outside the stack leaves the current page as it is.
        if (index >= 0 && index < m_stack->count())
            m_stack->setCurrentIndex(index);
    }
    void SetButtonText(WizardButton which, const std::string& text) override {
        if (QPushButton* button = Button(which))
            button->setText(FromUtf8(text));
    }
    void EnableButton(WizardButton which, bool enable) override {
        if (QPushButton* button = Button(which))
            button->setEnabled(enable);
    }
    bool IsButtonEnabled(WizardButton which) const override {
        QPushButton* button = Button(which);
        return button != nullptr && button->isEnabled();
    }
    void Post(WizardMessage message) override {
        // Qt takes ownership of the event and delivers it to event() later from the loop.
        QCoreApplication::postEvent(this, new CPostedEvent(std::move(message)));
    }
    void End() override {
        // Marks the ending as the sheet's own, so closeEvent and reject let it through instead of
        // asking the sheet again.
        m_ending = true;
        done(QDialog::Rejected);
    }
    // Blocks in the dialog's own event loop until done() ends it.
    void RunModal() override { exec(); }
    ControlRect ClientRect() const override { return {0, 0, width(), height()}; }
    void CreateLabel(int id, const ControlRect& rect, const std::string& text) override {
        auto* label = new QLabel(FromUtf8(text), this);
        label->setGeometry(rect.left, rect.top, rect.width, rect.height);
        // A child added after its parent is shown stays hidden without show().
        label->show();
        m_labels[id] = label;
    }
    void MoveLabel(int id, const ControlRect& rect) override {
        if (QWidget* label = Label(id))
            label->setGeometry(rect.left, rect.top, rect.width, rect.height);
    }
    // A window on Linux has no system menu of its own to add to: the entries make a menu of the
    // sheet's, opened by a right-click on the window where no control has a menu of its own
    // (the pages' texts, the space around them, the buttons' row) and by F1.
    void AddSystemMenuEntry(int command, const std::string& text) override {
        // Made with the first entry; until then right-click and F1 open nothing.
        if (m_windowMenu == nullptr)
            m_windowMenu = new QMenu(this);
        connect(m_windowMenu->addAction(FromUtf8(text)), &QAction::triggered, this,
                [this, command] { m_sheet.OnSystemMenu(command); });
    }

  protected:
    bool event(QEvent* event) override {
        if (event->type() == CPostedEvent::Kind()) {
            // Returning true ends the event's handling here.
            m_sheet.OnPosted(static_cast<CPostedEvent*>(event)->m_message);
            return true;
        }
        return QDialog::event(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Keys meant for the sheet or any control on it pass the chain before the control sees
        // them. Other windows (message boxes, the file chooser, menus) keep their keys.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        // Keys for another top-level window pass on untouched.
        if (widget->window() != this)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // F1 opens the window menu at the sheet's top-left corner, once it has an entry.
        if (key->key() == Qt::Key_F1 && m_windowMenu != nullptr) {
            m_windowMenu->popup(mapToGlobal(QPoint(0, 0)));
            return true;
        }
        // The sheet decides: true swallows the key and false lets the control have it. Widgets
        // under no page, such as the buttons, give a null page.
        return m_sheet.OnKey(PageOf(widget), KeyOf(key));
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        if (m_windowMenu == nullptr) {
            // With no window menu, nothing opens.
            event->ignore();
            return;
        }
        m_windowMenu->popup(event->globalPos());
    }

    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        m_sheet.OnShown();
    }

    void resizeEvent(QResizeEvent* event) override {
        QDialog::resizeEvent(event);
        m_sheet.OnSize(width(), height());
    }

    void closeEvent(QCloseEvent* event) override {
        if (m_ending) {
            event->accept();
            return;
        }
        // The close box never closes the dialog itself. The sheet is told and may call End, which
        // sets m_ending.
        event->ignore();
        m_sheet.OnCloseBox();
    }

    void reject() override {
        // QDialog's own ways out (Esc that no one intercepted) become a close request.
        if (m_ending) {
            QDialog::reject();
            return;
        }
        // Handed on as a kWizardClose message for no page instead of closing the dialog.
        m_sheet.PostMessage(WizardMessage{nullptr, kWizardClose, 0, 0, {}});
    }

  private:
    CWizardPage* PageOf(QWidget* widget) const {
        // Walks up from the widget towards the dialog, and the first ancestor that is a page's
        // widget names its page. A list inside a group box on a page gives that page.
        for (QWidget* w = widget; w != nullptr && w != this; w = w->parentWidget()) {
            for (const auto& [pageWidget, page] : m_pages) {
                if (pageWidget == w)
                    return page;
            }
        }
        return nullptr;
    }

    CWizardSheet& m_sheet;
    bool m_ending = false;
    QStackedWidget* m_stack = nullptr;
    QPushButton* m_buttons[3] = {};
    std::vector<std::pair<QWidget*, CWizardPage*>> m_pages;
    std::map<int, QWidget*> m_labels;
    QMenu* m_windowMenu = nullptr;  // the system menu's stand-in; null until it has an entry
};

class CQtBackend : public WizardBackend {
  public:
    std::unique_ptr<WizardSheetWindow> CreateSheet(CWizardSheet& sheet) override {
        return std::make_unique<CQtSheetDialog>(sheet);
    }
    void MessageBox(const CWizardSheet* owner, const std::string& caption, const std::string& text,
                    BoxIcon icon) override {
        // Only kError gets an icon; any other BoxIcon shows none. Without an owner the box has no
        // parent window.
        QMessageBox box(icon == BoxIcon::kError ? QMessageBox::Critical : QMessageBox::NoIcon,
                        FromUtf8(caption), FromUtf8(text), QMessageBox::Ok,
                        owner == nullptr ? nullptr : QtSheetDialog(*owner));
        box.exec();
    }
    std::string ChooseFile(const CWizardSheet* owner, const FileChoice& choice) override {
        QFileDialog dialog(owner == nullptr ? nullptr : QtSheetDialog(*owner));
        dialog.setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // One file: an existing one to read, or any name to write (an existing file is
        // confirmed before it is overwritten).
        dialog.setFileMode(choice.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        QStringList filters;
        for (const std::string& filter : choice.filters)
            filters.push_back(FromUtf8(filter));
        dialog.setNameFilters(filters);
        // The suffix is added to a typed name that has none.
        dialog.setDefaultSuffix(FromUtf8(choice.defaultSuffix));
        // A cancelled dialog gives an empty string.
        if (dialog.exec() != QDialog::Accepted)
            return {};
        const QStringList files = dialog.selectedFiles();
        // encodeName gives the path in the file system's local 8-bit encoding. Anything but
        // exactly one selected file gives an empty string.
        return files.size() == 1 ? QFile::encodeName(files.front()).toStdString() : std::string();
    }
};

CQtSheetDialog* DialogOf(const CWizardSheet& sheet) {
    // Null when the sheet's window belongs to another backend.
    return dynamic_cast<CQtSheetDialog*>(&sheet.Window());
}

}  // namespace

WizardBackend& GetWizardBackend() {
    // Made on first use; it lasts until the program ends.
    static CQtBackend backend;
    return backend;
}

QDialog* QtSheetDialog(const CWizardSheet& sheet) {
    return DialogOf(sheet);
}

QPushButton* QtSheetButton(const CWizardSheet& sheet, WizardButton button) {
    CQtSheetDialog* dialog = DialogOf(sheet);
    return dialog == nullptr ? nullptr : dialog->Button(button);
}

QWidget* QtSheetLabel(const CWizardSheet& sheet, int id) {
    CQtSheetDialog* dialog = DialogOf(sheet);
    return dialog == nullptr ? nullptr : dialog->Label(id);
}

QWidget* QtPageWidget(const CWizardPage& page) {
    return QtPageWindowWidget(page.Controls());
}

QMenu* QtPopupMenu(const CWizardPage& page, int menuId) {
    return QtPageWindowMenu(page.Controls(), menuId);
}

const CWizardSheet* QtSheetOf(const QWidget* widget) {
    // Walks up the parents to the sheet's dialog; a widget outside any sheet gives null.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* dialog = dynamic_cast<const CQtSheetDialog*>(w))
            return &dialog->Sheet();
    }
    return nullptr;
}

QWidget* QtControl(const CWizardPage& page, int id) {
    return QtPageWindowControl(page.Controls(), id);
}
