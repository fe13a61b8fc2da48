#include "wizard/qt/qt_wizard.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>
#include <utility>

#include "platform/edition.h"
#include "ui_page_connect.h"
#include "ui_page_process.h"
#include "ui_page_process_200.h"
#include "ui_page_select.h"
#include "ui_page_select_200.h"
#include "wizard/qt/artwork.h"
#include "wizard/qt/log_text.h"
#include "wizard/resources/control_ids.h"
#include "wizard/wizard_dialogs.h"
#include "wizard/wizard_framework.h"

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// What a drop-down list's rows carry besides the text shown in the closed list.
constexpr int kDataRole = Qt::UserRole;
constexpr int kLongTextRole = Qt::UserRole + 2;  // the row as the open list shows it

// The open list shows each row's long text; the closed list keeps the short one.
class LongTextDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QVariant text = index.data(kLongTextRole);
        if (text.isValid())
            option->text = text.toString();
    }
};

// The event that carries a posted message into the sheet's event loop. Every post goes to the
// dialog, also those addressed to a page, so that Qt's per-receiver order is the posting order
// of all of them.
class CPostedEvent : public QEvent {
  public:
    static QEvent::Type Kind() {
        static const int kind = QEvent::registerEventType();
        return static_cast<QEvent::Type>(kind);
    }
    explicit CPostedEvent(WizardMessage message) : QEvent(Kind()), m_message(std::move(message)) {}
    WizardMessage m_message;
};

uintptr_t KeyCode(const QKeyEvent* key) {
    switch (key->key()) {
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        default:
            return static_cast<uintptr_t>(key->key());
    }
}

// The wizard buttons' size: 50 x 14 dialog units.
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 23;

// Bitmap resource `bitmapId` cut into square pictures, with `maskColour` transparent.
std::vector<QIcon> LoadPictures(int bitmapId, uint32_t maskColour) {
    InitWizardResources();
    QPixmap strip(QStringLiteral(":/pictures/bitmap%1.png").arg(bitmapId));
    if (strip.isNull() || strip.height() == 0)
        return {};
    strip.setMask(strip.createMaskFromColor(
        QColor((maskColour >> 16) & 0xFF, (maskColour >> 8) & 0xFF, maskColour & 0xFF),
        Qt::MaskInColor));
    std::vector<QIcon> pictures;
    const int size = strip.height();
    for (int x = 0; x + size <= strip.width(); x += size)
        pictures.emplace_back(strip.copy(x, 0, size, size));
    return pictures;
}

// Builds the form of dialog template `templateId` on `widget`.
void SetUpForm(int templateId, QWidget* widget) {
    InitWizardResources();
    auto setUp = [widget](auto form) { form.setupUi(widget); };
    switch (templateId) {
        case 107:
            setUp(Ui::PageConnect());
            break;
        case 108:
            if constexpr (kEdition200) {
                setUp(Ui::PageSelect200());
            } else {
                setUp(Ui::PageSelect());
            }
            break;
        case 109:
            if constexpr (kEdition200) {
                setUp(Ui::PageProcess200());
            } else {
                setUp(Ui::PageProcess());
            }
            break;
        default:
            break;
    }
}

class CQtPageWindow : public WizardPageWindow {
  public:
    CQtPageWindow(CWizardPage& page, QWidget* widget) : m_page(page), m_widget(widget) {
        SetUpForm(page.TemplateId(), widget);
        // The controls stand where the layout puts them; the page keeps the layout's size.
        widget->setFixedSize(widget->size());
        for (QWidget* child : widget->findChildren<QWidget*>()) {
            const QVariant id = child->property("controlId");
            if (id.isValid())
                Adopt(id.toInt(), child);
        }
    }

    QWidget* Widget() const { return m_widget; }
    QWidget* Control(int id) const {
        const auto found = m_controls.find(id);
        return found == m_controls.end() ? nullptr : found->second.data();
    }

    void SetText(int id, const std::string& text) override {
        QWidget* control = Control(id);
        if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(FromUtf8(text));
        else if (auto* edit = qobject_cast<QPlainTextEdit*>(control))
            edit->setPlainText(FromUtf8(text));
    }
    std::string GetText(int id) const override {
        QWidget* control = Control(id);
        if (auto* label = qobject_cast<QLabel*>(control))
            return label->text().toStdString();
        if (auto* edit = qobject_cast<QPlainTextEdit*>(control))
            return edit->toPlainText().toStdString();
        if (auto* combo = qobject_cast<QComboBox*>(control))
            return combo->currentText().toStdString();
        return {};
    }
    void Enable(int id, bool enable) override {
        if (QWidget* control = Control(id))
            control->setEnabled(enable);
    }
    void Show(int id, bool show) override {
        if (QWidget* control = Control(id))
            control->setVisible(show);
    }
    bool IsShown(int id) const override {
        QWidget* control = Control(id);
        return control != nullptr && !control->isHidden();
    }
    void SetTip(int id, const std::string& tip) override {
        if (QWidget* control = Control(id))
            control->setToolTip(FromUtf8(tip));
    }
    void Focus(int id) override {
        if (QWidget* control = Control(id))
            control->setFocus(Qt::OtherFocusReason);
    }
    ControlRect Rect(int id) const override {
        QWidget* control = Control(id);
        if (control == nullptr)
            return {};
        const QRect r = control->geometry();
        return {r.x(), r.y(), r.width(), r.height()};
    }
    void Move(int id, const ControlRect& rect) override {
        if (QWidget* control = Control(id))
            control->setGeometry(rect.left, rect.top, rect.width, rect.height);
    }
    void CreateLabel(int id, const ControlRect& rect) override {
        auto* label = new QLabel(m_widget);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setGeometry(rect.left, rect.top, rect.width, rect.height);
        Adopt(id, label);
    }

    int ComboCount(int id) const override {
        auto* combo = qobject_cast<QComboBox*>(Control(id));
        return combo == nullptr ? 0 : combo->count();
    }
    void ComboAdd(int id, const ComboRow& row) override {
        auto* combo = qobject_cast<QComboBox*>(Control(id));
        if (combo == nullptr)
            return;
        combo->addItem(QString());
        ComboSet(id, combo->count() - 1, row);
        // The open list is as wide as its longest row.
        combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 8);
    }
    void ComboAddSeparator(int id) override {
        if (auto* combo = qobject_cast<QComboBox*>(Control(id)))
            combo->insertSeparator(combo->count());
    }
    void ComboSet(int id, int row, const ComboRow& value) override {
        auto* combo = qobject_cast<QComboBox*>(Control(id));
        if (combo == nullptr || row < 0 || row >= combo->count())
            return;
        combo->setItemText(row, FromUtf8(value.text));
        combo->setItemData(row, QVariant::fromValue<qintptr>(value.data), kDataRole);
        combo->setItemData(row, value.longText.empty() ? QVariant() : FromUtf8(value.longText),
                           kLongTextRole);
        combo->setItemData(row, FromUtf8(value.tip), Qt::ToolTipRole);
    }
    std::string ComboText(int id, int row) const override {
        auto* combo = qobject_cast<QComboBox*>(Control(id));
        return combo == nullptr ? std::string() : combo->itemText(row).toStdString();
    }
    intptr_t ComboData(int id, int row) const override {
        auto* combo = qobject_cast<QComboBox*>(Control(id));
        return combo == nullptr ? 0 : combo->itemData(row, kDataRole).value<qintptr>();
    }
    int ComboSelection(int id) const override {
        auto* combo = qobject_cast<QComboBox*>(Control(id));
        return combo == nullptr ? -1 : combo->currentIndex();
    }
    void ComboSelect(int id, int row) override {
        if (auto* combo = qobject_cast<QComboBox*>(Control(id)))
            combo->setCurrentIndex(row);
    }

    void LogAppend(int id, const std::string& text) override {
        if (auto* log = qobject_cast<QPlainTextEdit*>(Control(id)))
            AppendToLog(log, FromUtf8(text));
    }
    void LogScrollToEnd(int id) override {
        if (auto* log = qobject_cast<QPlainTextEdit*>(Control(id)))
            ScrollLogToEnd(log);
    }
    void LogAddSaveMenu(int id) override {
        if (auto* log = qobject_cast<QPlainTextEdit*>(Control(id)))
            AddSaveLogMenu(log);
    }

    void SetProgress(int id, int value) override {
        if (auto* bar = qobject_cast<QProgressBar*>(Control(id)))
            bar->setValue(value);
    }

    void ListSetColumns(int id, const std::vector<ListColumn>& columns) override {
        auto* list = qobject_cast<QTreeWidget*>(Control(id));
        if (list == nullptr)
            return;
        QStringList headings;
        for (const ListColumn& column : columns)
            headings.push_back(FromUtf8(column.heading));
        list->setHeaderLabels(headings);
        for (size_t i = 0; i < columns.size(); ++i)
            list->setColumnWidth(static_cast<int>(i), columns[i].width);
    }
    void ListSetPictures(int id, int bitmapId, uint32_t maskColour) override {
        m_pictures[id] = LoadPictures(bitmapId, maskColour);
    }
    void ListClear(int id) override {
        if (auto* list = qobject_cast<QTreeWidget*>(Control(id)))
            list->clear();
    }
    int ListAdd(int id, const std::string& text, intptr_t data) override {
        auto* list = qobject_cast<QTreeWidget*>(Control(id));
        if (list == nullptr)
            return -1;
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, FromUtf8(text));
        item->setData(0, kDataRole, QVariant::fromValue<qintptr>(data));
        const int row = list->topLevelItemCount() - 1;
        ListSetPicture(id, row, 0);
        return row;
    }
    int ListCount(int id) const override {
        auto* list = qobject_cast<QTreeWidget*>(Control(id));
        return list == nullptr ? 0 : list->topLevelItemCount();
    }
    void ListSetCell(int id, int row, int column, const std::string& text, bool tip) override {
        if (QTreeWidgetItem* item = Item(id, row)) {
            item->setText(column, FromUtf8(text));
            if (tip)
                item->setToolTip(column, FromUtf8(text));
        }
    }
    std::string ListCell(int id, int row, int column) const override {
        QTreeWidgetItem* item = Item(id, row);
        return item == nullptr ? std::string() : item->text(column).toStdString();
    }
    intptr_t ListData(int id, int row) const override {
        QTreeWidgetItem* item = Item(id, row);
        return item == nullptr ? 0 : item->data(0, kDataRole).value<qintptr>();
    }
    void ListSetPicture(int id, int row, int picture) override {
        QTreeWidgetItem* item = Item(id, row);
        const auto pictures = m_pictures.find(id);
        if (item == nullptr || pictures == m_pictures.end() || picture < 0 ||
            picture >= static_cast<int>(pictures->second.size()))
            return;
        item->setIcon(0, pictures->second[static_cast<size_t>(picture)]);
    }
    int ListSelection(int id) const override {
        auto* list = qobject_cast<QTreeWidget*>(Control(id));
        if (list == nullptr)
            return -1;
        const QList<QTreeWidgetItem*> selected = list->selectedItems();
        return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.front());
    }
    void ListSelect(int id, int row) override {
        auto* list = qobject_cast<QTreeWidget*>(Control(id));
        if (list == nullptr)
            return;
        if (QTreeWidgetItem* item = list->topLevelItem(row))
            list->setCurrentItem(item);
        else
            list->clearSelection();
    }

    void TrackPopupMenu(int menuId, int id, int x, int y) override {
        QWidget* control = Control(id);
        QMenu* menu = PopupMenu(menuId);
        if (control == nullptr || menu == nullptr)
            return;
        // A list's points are those of its viewport, where the items are.
        auto* view = qobject_cast<QAbstractItemView*>(control);
        QWidget* area = view != nullptr ? view->viewport() : control;
        menu->popup(area->mapToGlobal(QPoint(x, y)));
    }
    // Menu resource `menuId`'s first submenu, made once; null for a menu the program has not.
    QMenu* PopupMenu(int menuId) {
        const auto found = m_menus.find(menuId);
        if (found != m_menus.end())
            return found->second;
        if (menuId != IDR_POPUP_LIST)
            return nullptr;
        auto* menu = new QMenu(QStringLiteral("Pop_List"), m_widget);
        const std::pair<int, const char*> items[] = {{ID_POP_OPEN_FILE, "Open File"},
                                                     {ID_POP_CANCEL_SELECT, "Cancel Select"}};
        for (const auto& [command, text] : items) {
            QObject::connect(
                menu->addAction(QString::fromLatin1(text)), &QAction::triggered, menu,
                [this, command] { m_page.OnControl(command, ControlEvent::kCommand, 0, 0, 0); });
        }
        m_menus[menuId] = menu;
        return menu;
    }

  private:
    QTreeWidgetItem* Item(int id, int row) const {
        auto* list = qobject_cast<QTreeWidget*>(Control(id));
        return list == nullptr ? nullptr : list->topLevelItem(row);
    }

    // Takes a control under its id and passes on what the user does with it.
    void Adopt(int id, QWidget* control) {
        m_controls[id] = control;
        if (auto* list = qobject_cast<QTreeWidget*>(control)) {
            QObject::connect(list, &QTreeWidget::itemDoubleClicked, list,
                             [this, id, list](QTreeWidgetItem* item) {
                                 list->setCurrentItem(item);
                                 m_page.OnControl(id, ControlEvent::kDoubleClick,
                                                  list->indexOfTopLevelItem(item), 0, 0);
                             });
            QObject::connect(
                list, &QWidget::customContextMenuRequested, list,
                [this, id, list](const QPoint& at) {
                    QTreeWidgetItem* item = list->itemAt(at);
                    const int row = item == nullptr ? -1 : list->indexOfTopLevelItem(item);
                    m_page.OnControl(id, ControlEvent::kRightClick, row, at.x(), at.y());
                });
        }
        if (auto* label = qobject_cast<QLabel*>(control)) {
            // The pages' texts are never markup.
            label->setTextFormat(Qt::PlainText);
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            combo->setItemDelegate(new LongTextDelegate(combo));
            QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [this, id](int row) {
                m_page.OnControl(id, ControlEvent::kSelectionChanged, row, 0, 0);
            });
        }
    }

    CWizardPage& m_page;
    QPointer<QWidget> m_widget;
    std::map<int, QPointer<QWidget>> m_controls;
    std::map<int, std::vector<QIcon>> m_pictures;  // per list: its image list
    std::map<int, QMenu*> m_menus;                 // owned by the page's widget
};

class CQtSheetDialog : public QDialog, public WizardSheetWindow {
  public:
    explicit CQtSheetDialog(CWizardSheet& sheet) : m_sheet(sheet) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        setFont(font);
        m_stack = new QStackedWidget(this);
        auto* rule = new QFrame(this);
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Sunken);

        auto makeButton = [this](const char* name, int id, int which) {
            auto* button = new QPushButton(this);
            button->setObjectName(name);
            button->setProperty("buttonId", id);
            button->setFixedSize(kButtonWidth, kButtonHeight);
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this,
                    [this, which] { m_sheet.PressButton(which); });
            return button;
        };
        m_back = makeButton("buttonBack", ID_WIZBACK, PSBTN_BACK);
        m_next = makeButton("buttonNext", ID_WIZNEXT, PSBTN_NEXT);
        m_cancel = makeButton("buttonCancel", IDCANCEL, PSBTN_CANCEL);

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(0);
        buttons->addStretch(1);
        buttons->addWidget(m_back);
        buttons->addWidget(m_next);
        buttons->addSpacing(12);
        buttons->addWidget(m_cancel);

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 12, 10);
        column->setSpacing(8);
        column->addWidget(m_stack);
        column->addWidget(rule);
        column->addLayout(buttons);
        column->setSizeConstraint(QLayout::SetFixedSize);

        qApp->installEventFilter(this);
    }
    ~CQtSheetDialog() override { qApp->removeEventFilter(this); }

    QPushButton* Button(int buttonId) const {
        switch (buttonId) {
            case ID_WIZBACK:
                return m_back;
            case ID_WIZNEXT:
                return m_next;
            case IDCANCEL:
                return m_cancel;
            default:
                return nullptr;
        }
    }
    const CWizardSheet& Sheet() const { return m_sheet; }
    QWidget* Label(int id) const {
        const auto found = m_labels.find(id);
        return found == m_labels.end() ? nullptr : found->second;
    }

    void SetCaption(const std::string& caption) override { setWindowTitle(FromUtf8(caption)); }
    std::unique_ptr<WizardPageWindow> CreatePage(CWizardPage& page) override {
        auto* widget = new QWidget;
        auto window = std::make_unique<CQtPageWindow>(page, widget);
        m_stack->addWidget(widget);
        m_pages.push_back({widget, &page});
        return window;
    }
    void ShowPage(int index) override {
        if (index >= 0 && index < m_stack->count())
            m_stack->setCurrentIndex(index);
    }
    void SetButtonText(int buttonId, const std::string& text) override {
        if (QPushButton* button = Button(buttonId))
            button->setText(FromUtf8(text));
    }
    void EnableButton(int buttonId, bool enable) override {
        if (QPushButton* button = Button(buttonId))
            button->setEnabled(enable);
    }
    bool IsButtonEnabled(int buttonId) const override {
        QPushButton* button = Button(buttonId);
        return button != nullptr && button->isEnabled();
    }
    void Post(WizardMessage message) override {
        QCoreApplication::postEvent(this, new CPostedEvent(std::move(message)));
    }
    void End() override {
        m_ending = true;
        done(QDialog::Rejected);
    }
    void RunModal() override { exec(); }
    ControlRect ClientRect() const override { return {0, 0, width(), height()}; }
    void CreateLabel(int id, const ControlRect& rect, const std::string& text) override {
        auto* label = new QLabel(FromUtf8(text), this);
        label->setGeometry(rect.left, rect.top, rect.width, rect.height);
        label->show();
        m_labels[id] = label;
    }
    void MoveLabel(int id, const ControlRect& rect) override {
        if (QWidget* label = Label(id))
            label->setGeometry(rect.left, rect.top, rect.width, rect.height);
    }

  protected:
    bool event(QEvent* event) override {
        if (event->type() == CPostedEvent::Kind()) {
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
        if (widget->window() != this)
            return false;
        return m_sheet.OnKey(PageOf(widget), KeyCode(static_cast<QKeyEvent*>(event)));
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
        event->ignore();
        m_sheet.OnCloseBox();
    }

    void reject() override {
        // QDialog's own ways out (Esc that no one intercepted) become a close request.
        if (m_ending) {
            QDialog::reject();
            return;
        }
        m_sheet.PostMessage(WizardMessage{nullptr, WM_CLOSE, 0, 0, {}});
    }

  private:
    CWizardPage* PageOf(QWidget* widget) const {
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
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_cancel = nullptr;
    std::vector<std::pair<QWidget*, CWizardPage*>> m_pages;
    std::map<int, QWidget*> m_labels;
};

class CQtBackend : public WizardBackend {
  public:
    std::unique_ptr<WizardSheetWindow> CreateSheet(CWizardSheet& sheet) override {
        return std::make_unique<CQtSheetDialog>(sheet);
    }
    void MessageBox(const CWizardSheet* owner, const std::string& caption,
                    const std::string& text) override {
        QMessageBox box(QMessageBox::NoIcon, FromUtf8(caption), FromUtf8(text), QMessageBox::Ok,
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
        dialog.setDefaultSuffix(FromUtf8(choice.defaultSuffix));
        if (dialog.exec() != QDialog::Accepted)
            return {};
        const QStringList files = dialog.selectedFiles();
        return files.size() == 1 ? QFile::encodeName(files.front()).toStdString() : std::string();
    }
};

CQtPageWindow* PageWindowOf(const CWizardPage& page) {
    return dynamic_cast<CQtPageWindow*>(&page.Controls());
}

CQtSheetDialog* DialogOf(const CWizardSheet& sheet) {
    return dynamic_cast<CQtSheetDialog*>(&sheet.Window());
}

}  // namespace

WizardBackend& GetWizardBackend() {
    static CQtBackend backend;
    return backend;
}

QDialog* QtSheetDialog(const CWizardSheet& sheet) {
    return DialogOf(sheet);
}

QPushButton* QtSheetButton(const CWizardSheet& sheet, int buttonId) {
    CQtSheetDialog* dialog = DialogOf(sheet);
    return dialog == nullptr ? nullptr : dialog->Button(buttonId);
}

QWidget* QtSheetLabel(const CWizardSheet& sheet, int id) {
    CQtSheetDialog* dialog = DialogOf(sheet);
    return dialog == nullptr ? nullptr : dialog->Label(id);
}

QWidget* QtPageWidget(const CWizardPage& page) {
    CQtPageWindow* window = PageWindowOf(page);
    return window == nullptr ? nullptr : window->Widget();
}

QMenu* QtPopupMenu(const CWizardPage& page, int menuId) {
    CQtPageWindow* window = PageWindowOf(page);
    return window == nullptr ? nullptr : window->PopupMenu(menuId);
}

const CWizardSheet* QtSheetOf(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* dialog = dynamic_cast<const CQtSheetDialog*>(w))
            return &dialog->Sheet();
    }
    return nullptr;
}

QWidget* QtControl(const CWizardPage& page, int id) {
    CQtPageWindow* window = PageWindowOf(page);
    return window == nullptr ? nullptr : window->Control(id);
}
