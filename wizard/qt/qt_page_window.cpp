/*
 * Implements WizardPageWindow for Qt. Each page's widget gets the Designer form chosen by its
 * template id and edition, and each child with a "controlId" property is recorded under that id.
 * The framework's calls by id (texts, enabling, geometry, logs, progress, lists, combos, tips,
 * menus) look the control up in m_controls and act according to its Qt widget type. Most of them
 * do nothing for an unknown id or an unexpected type. What the user does with lists, combos and
 * menus goes back through connections held by m_receiver into the base class's Report calls. The
 * free functions at the end hand the widget, a control or a popup menu to Qt-specific code.
 */
#include "wizard/qt/qt_page_window.h"

#include <QAbstractItemView>
#include <QBitmap>
#include <QColor>
#include <QComboBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "platform/edition.h"
#include "ui_page_connect.h"
#include "ui_page_process.h"
#include "ui_page_process_200.h"
#include "ui_page_select.h"
#include "ui_page_select_200.h"
#include "wizard/qt/artwork.h"
#include "wizard/qt/log_text.h"
#include "wizard/resources/control_ids.h"

namespace {

// Reads the bytes as UTF-8, as QString::fromStdString does.
QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The row of a drop-down list as the open list shows it, when it differs from the closed list.
constexpr int kLongTextRole = Qt::UserRole + 2;

// The open list shows each row's long text; the closed list keeps the short one.
class LongTextDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    // Fills the option as usual, then replaces the drawn text with the kLongTextRole value when
    // the row has one. The closed combo draws its current text itself, not through the item
    // delegate, so it keeps the short text.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QVariant text = index.data(kLongTextRole);
        if (text.isValid())
            option->text = text.toString();
    }
};

// Bitmap resource `bitmapId` cut into square pictures, with `maskColour` transparent.
std::vector<QIcon> LoadPictures(int bitmapId, uint32_t maskColour) {
    // The compiled-in resources must be registered before a ":/pictures/" path can be opened.
    InitWizardResources();
    QPixmap strip(QStringLiteral(":/pictures/bitmap%1.png").arg(bitmapId));
    // A missing or empty bitmap gives no pictures, so DrawListPictures reports a count of 0.
    if (strip.isNull() || strip.height() == 0)
        return {};
    // maskColour is read as 0xRRGGBB: 0x123456 gives QColor(0x12, 0x34, 0x56), and every pixel of
    // exactly that colour becomes transparent.
    strip.setMask(strip.createMaskFromColor(
        QColor((maskColour >> 16) & 0xFF, (maskColour >> 8) & 0xFF, maskColour & 0xFF),
        Qt::MaskInColor));
    std::vector<QIcon> pictures;
    // The strip's height is each picture's side. A 64 x 16 strip gives four 16 x 16 pictures at x
    // = 0, 16, 32 and 48, and a trailing part narrower than 16 is dropped.
    const int size = strip.height();
    for (int x = 0; x + size <= strip.width(); x += size)
        pictures.emplace_back(strip.copy(x, 0, size, size));
    return pictures;
}

// Builds the form of dialog template `templateId` on `widget` (edition 2.0.0 has forms of its
// own for two of them).
void SetUpForm(int templateId, QWidget* widget) {
    // A template id not listed here builds nothing, so the page has no controls.
    InitWizardResources();
    if (templateId == IDD_CONNECT)
        Ui::PageConnect().setupUi(widget);
    else if (templateId == IDD_SELECT && kEdition200)
        Ui::PageSelect200().setupUi(widget);
    else if (templateId == IDD_SELECT)
        Ui::PageSelect().setupUi(widget);
    else if (templateId == IDD_PROCESS && kEdition200)
        Ui::PageProcess200().setupUi(widget);
    else if (templateId == IDD_PROCESS)
        Ui::PageProcess().setupUi(widget);
}

class CQtPageWindow : public WizardPageWindow {
  public:
    CQtPageWindow(CWizardPage& page, QWidget* widget) : WizardPageWindow(page), m_widget(widget) {
        // The form is built first so that its size can be fixed and its children found right
        // after.
        SetUpForm(page.TemplateId(), widget);
        // The controls stand where the layout puts them; the page keeps the layout's size.
        widget->setFixedSize(widget->size());
        // Only children that carry a controlId property are taken; every other child stays unknown
        // to the framework.
        for (QWidget* child : widget->findChildren<QWidget*>()) {
            const QVariant id = child->property("controlId");
            if (id.isValid())
                Adopt(id.toInt(), child);
        }
        AddTemplateRows();
    }

    QWidget* Widget() const { return m_widget; }
    QWidget* Control(int id) const {
        const auto found = m_controls.find(id);
        // QPointer reads null once its widget is destroyed, so a deleted control counts as absent,
        // as does an id never adopted.
        return found == m_controls.end() ? nullptr : found->second.data();
    }

    // Only labels and plain-text edits take text; any other control type is left as it was.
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
        // For a combo this is the closed list's short text of the current row, not its
        // kLongTextRole text.
        if (auto* combo = qobject_cast<QComboBox*>(control))
            return combo->currentText().toStdString();
        // An unknown id or a control of another type gives an empty string.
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
        // isHidden, not isVisible: a control counts as shown when it is not hidden itself, even
        // while its page is not on screen.
        QWidget* control = Control(id);
        return control != nullptr && !control->isHidden();
    }
    void Focus(int id) override {
        if (QWidget* control = Control(id))
            control->setFocus(Qt::OtherFocusReason);
    }
    // Geometry is in the parent's coordinates, so form controls report it relative to the page
    // widget. An unknown id gives a default ControlRect.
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
    // The new label is word-wrapped, plain-text and top-left aligned. Adopting it lets later calls
    // reach it by id like a form control.
    void CreateLabel(int id, const ControlRect& rect) override {
        auto* label = new QLabel(m_widget);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setGeometry(rect.left, rect.top, rect.width, rect.height);
        Adopt(id, label);
    }

    int TextWidth(int id, const std::string& text) const override {
        QWidget* control = Control(id);
        if (control == nullptr)
            return 0;
        // As wide as a label needs to draw it on one line: the ink of a last glyph (an ellipsis)
        // may stand a pixel past its advance.
        const QFontMetrics metrics = control->fontMetrics();
        const QString shown = FromUtf8(text);
        // The huge rectangle keeps boundingRect from wrapping or clipping the text.
        const QRect drawn = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20),
                                                 Qt::AlignLeft | Qt::TextSingleLine, shown);
        // Takes the widest of three measures. An advance of 100, tight bounds of 101 and a
        // single-line box of 100 give 101.
        return std::max(
            {metrics.horizontalAdvance(shown), metrics.boundingRect(shown).width(), drawn.width()});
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
        // Every column first gets its stated width, the last one included.
        for (size_t i = 0; i < columns.size(); ++i)
            list->setColumnWidth(static_cast<int>(i), columns[i].width);
        // The last column fills the list, so that nothing scrolls sideways.
        const bool fill = !columns.empty() && columns.back().fill;
        list->header()->setStretchLastSection(fill);
        if (fill) {
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // Lets the last section be narrower than the style's minimum when the earlier columns
            // take nearly all the room.
            list->header()->setMinimumSectionSize(0);
            // Stretching alone never narrows a section below the width it had: the width left
            // is given at once.
            const int last = static_cast<int>(columns.size()) - 1;
            // A 400-pixel list with a 1-pixel frame and a first column of 150 leaves 400 - 2 - 150
            // = 248 for the last column. The result never goes below 0.
            int left = list->width() - 2 * list->frameWidth();
            for (int column = 0; column < last; ++column)
                left -= columns[static_cast<size_t>(column)].width;
            list->setColumnWidth(last, std::max(0, left));
        }
    }
    int ListCellRoom(int id, int column) const override {
        auto* list = qobject_cast<QTreeWidget*>(Control(id));
        if (list == nullptr)
            return 0;
        // The delegate's margins on either side of the text, and the picture in the first
        // column.
        const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
        // Only column 0 carries the row picture, so only it loses the icon's width plus another
        // margin.
        const int picture = column == 0 ? list->iconSize().width() + margin : 0;
        QHeaderView* header = list->header();
        int width = header->sectionSize(column);
        // A 400-pixel list with a 1-pixel frame and sections of 150 and 100 before it gives 398 -
        // 250 = 148, before margins and picture are subtracted. The result can be negative.
        if (column == header->count() - 1 && header->stretchLastSection()) {
            // What the stretched section gets once the list is laid out, known before it is.
            width = list->width() - 2 * list->frameWidth();
            for (int other = 0; other < column; ++other)
                width -= header->sectionSize(other);
        }
        return width - margin - picture;
    }
    // Menu `menuId`, made once; null for a menu the templates have not.
    QMenu* PopupMenu(int menuId) {
        // operator[] makes a null entry on the first lookup. For a menuId the templates lack, the
        // entry stays null and the lookup repeats on each call.
        const WizardMenu* model = Menu(menuId);
        QMenu*& menu = m_menus[menuId];
        if (menu != nullptr || model == nullptr)
            return menu;
        menu = new QMenu(FromUtf8(model->title), m_widget);
        for (const auto& [command, text] : model->commands) {
            // Connected through m_receiver, so the menu's actions stop calling into the page once
            // this object is gone.
            QObject::connect(menu->addAction(FromUtf8(text)), &QAction::triggered, &m_receiver,
                             [this, command] { ReportCommand(command); });
        }
        return menu;
    }

  protected:
    bool HasControl(int id) const override { return Control(id) != nullptr; }
    void DrawCombo(int id) override {
        auto* combo = qobject_cast<QComboBox*>(Control(id));
        if (combo == nullptr)
            return;
        // The combo is rebuilt whole from ComboItems on each draw. Separators take row indexes of
        // their own, which is why `row` is read from count() before each add.
        combo->clear();
        for (const ComboItem& item : ComboItems(id)) {
            if (item.separator) {
                combo->insertSeparator(combo->count());
                continue;
            }
            const int row = combo->count();
            combo->addItem(FromUtf8(item.row.text));
            if (!item.row.longText.empty())
                combo->setItemData(row, FromUtf8(item.row.longText), kLongTextRole);
            combo->setItemData(row, FromUtf8(item.row.tip), Qt::ToolTipRole);
        }
        // clear(), the first addItem and setCurrentIndex can each emit currentIndexChanged, so
        // ReportComboPicked is called while the combo is being redrawn.
        combo->setCurrentIndex(ComboSelection(id));
        // The open list is as wide as its longest row.
        combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 8);
    }
    // The tooltip text is the base class's Tip for this id; the bool argument is not used here.
    void DrawTip(int id, bool) override { Control(id)->setToolTip(FromUtf8(Tip(id))); }
    int DrawListPictures(int id, int bitmapId, uint32_t maskColour) override {
        // The pictures are kept per list id and replace any loaded before for that list.
        m_pictures[id] = LoadPictures(bitmapId, maskColour);
        return static_cast<int>(m_pictures[id].size());
    }
    void DrawListRow(int id, int row) override {
        auto* list = qobject_cast<QTreeWidget*>(Control(id));
        const ListItem* model = ListItemAt(id, row);
        if (list == nullptr || model == nullptr)
            return;
        // An existing item at this row is reused. Otherwise a new item is appended at the end,
        // which lands at `row` only when every row before it exists.
        QTreeWidgetItem* item = list->topLevelItem(row);
        if (item == nullptr)
            item = new QTreeWidgetItem(list);
        for (int column = 0; column < list->columnCount(); ++column) {
            const auto cell = static_cast<size_t>(column);
            // Columns past the model's cells get empty text.
            item->setText(column, cell < model->cells.size() ? FromUtf8(model->cells[cell]) : "");
            // The row's tooltip wherever the pointer rests on it.
            item->setToolTip(column, FromUtf8(model->tip));
        }
        const std::vector<QIcon>& pictures = m_pictures[id];
        // An index at or past the number of loaded pictures leaves the item's icon unchanged.
        if (model->picture < static_cast<int>(pictures.size()))
            item->setIcon(0, pictures[static_cast<size_t>(model->picture)]);
    }
    void DrawListClear(int id) override {
        if (auto* list = qobject_cast<QTreeWidget*>(Control(id)))
            list->clear();
    }
    void DrawListSelection(int id) override {
        auto* list = qobject_cast<QTreeWidget*>(Control(id));
        if (list == nullptr)
            return;
        // topLevelItem gives null for -1 or a row past the end, and then the selection is cleared
        // instead. Either change emits itemSelectionChanged, which reports back through Adopt's
        // connection.
        if (QTreeWidgetItem* item = list->topLevelItem(ListSelection(id)))
            list->setCurrentItem(item);
        else
            list->clearSelection();
    }
    void DrawPopupMenu(const WizardMenu&, int menuId, int id, int x, int y) override {
        QWidget* control = Control(id);
        QMenu* menu = PopupMenu(menuId);
        // A list's points are those of its viewport, where the items are.
        auto* view = qobject_cast<QAbstractItemView*>(control);
        // customContextMenuRequested gives an item view's points in its viewport, so they are
        // mapped from there.
        QWidget* area = view != nullptr ? view->viewport() : control;
        // Nothing opens for a menu the templates lack.
        if (menu != nullptr)
            menu->popup(area->mapToGlobal(QPoint(x, y)));
    }

  private:
    // Takes a control under its id and passes on what the user does with it.
    void Adopt(int id, QWidget* control) {
        m_controls[id] = control;
        if (auto* list = qobject_cast<QTreeWidget*>(control)) {
            // An item's top-level row number, or -1 for no item.
            auto rowOf = [list](QTreeWidgetItem* item) {
                return item == nullptr ? -1 : list->indexOfTopLevelItem(item);
            };
            QObject::connect(
                list, &QTreeWidget::itemDoubleClicked, &m_receiver,
                [=, this](QTreeWidgetItem* item) { ReportListDoubleClicked(id, rowOf(item)); });
            // Reports the first selected item's row, or -1 once nothing is selected.
            QObject::connect(list, &QTreeWidget::itemSelectionChanged, &m_receiver, [=, this] {
                const QList<QTreeWidgetItem*> selected = list->selectedItems();
                ReportListSelected(id, selected.isEmpty() ? -1 : rowOf(selected.front()));
            });
            // Emitted only while the list's context menu policy is Qt::CustomContextMenu. A point
            // off every row reports -1.
            QObject::connect(list, &QWidget::customContextMenuRequested, &m_receiver,
                             [=, this](const QPoint& at) {
                                 ReportListRightClicked(id, rowOf(list->itemAt(at)), at.x(),
                                                        at.y());
                             });
        }
        if (auto* label = qobject_cast<QLabel*>(control)) {
            // The pages' texts are never markup.
            label->setTextFormat(Qt::PlainText);
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            // The delegate is parented to the combo, which deletes it.
            combo->setItemDelegate(new LongTextDelegate(combo));
            QObject::connect(combo, &QComboBox::currentIndexChanged, &m_receiver,
                             [this, id](int row) { ReportComboPicked(id, row); });
        }
    }

    // Guarded because the widgets can be destroyed before this object (see m_receiver).
    QPointer<QWidget> m_widget;
    std::map<int, QPointer<QWidget>> m_controls;
    // Kept through DrawListClear, so a cleared list draws its rows with the pictures already
    // loaded.
    std::map<int, std::vector<QIcon>> m_pictures;  // per list: its image list
    std::map<int, QMenu*> m_menus;                 // owned by the page's widget
    // The receiver of every connection that calls the page: its widgets outlive this object
    // when the sheet is destroyed without EndSheet (the pages first, the sheet's window after
    // them), and the connections end with it.
    QObject m_receiver;
};

}  // namespace

// The window does not own `widget`; whoever places it destroys it.
std::unique_ptr<WizardPageWindow> CreateQtPageWindow(CWizardPage& page, QWidget* widget) {
    return std::make_unique<CQtPageWindow>(page, widget);
}

QWidget* QtPageWindowWidget(const WizardPageWindow& window) {
    // dynamic_cast gives null for a window of another backend, so these accessors return null for
    // it.
    auto* qt = dynamic_cast<const CQtPageWindow*>(&window);
    return qt == nullptr ? nullptr : qt->Widget();
}

QWidget* QtPageWindowControl(const WizardPageWindow& window, int id) {
    auto* qt = dynamic_cast<const CQtPageWindow*>(&window);
    return qt == nullptr ? nullptr : qt->Control(id);
}

QMenu* QtPageWindowMenu(WizardPageWindow& window, int menuId) {
    auto* qt = dynamic_cast<CQtPageWindow*>(&window);
    return qt == nullptr ? nullptr : qt->PopupMenu(menuId);
}
