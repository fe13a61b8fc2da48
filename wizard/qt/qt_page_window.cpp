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

    int TextWidth(int id, const std::string& text) const override {
        QWidget* control = Control(id);
        if (control == nullptr)
            return 0;
        // As wide as a label needs to draw it on one line: the ink of a last glyph (an ellipsis)
        // may stand a pixel past its advance.
        const QFontMetrics metrics = control->fontMetrics();
        const QString shown = FromUtf8(text);
        const QRect drawn = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20),
                                                 Qt::AlignLeft | Qt::TextSingleLine, shown);
        return std::max(
            {metrics.horizontalAdvance(shown), metrics.boundingRect(shown).width(), drawn.width()});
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
        // The last column fills the list, so that nothing scrolls sideways.
        const bool fill = !columns.empty() && columns.back().fill;
        list->header()->setStretchLastSection(fill);
        if (fill) {
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            list->header()->setMinimumSectionSize(0);
            // Stretching alone never narrows a section below the width it had: the width left
            // is given at once.
            const int last = static_cast<int>(columns.size()) - 1;
            int left = list->width() - 2 * list->frameWidth();
            for (int column = 0; column < last; ++column)
                left -= columns[static_cast<size_t>(column)].width;
            list->setColumnWidth(last, std::max(0, left));
        }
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
    void ListSetCell(int id, int row, int column, const std::string& text) override {
        if (QTreeWidgetItem* item = Item(id, row))
            item->setText(column, FromUtf8(text));
    }
    void ListSetRowTip(int id, int row, const std::string& tip) override {
        QTreeWidgetItem* item = Item(id, row);
        if (item == nullptr)
            return;
        for (int column = 0; column < item->treeWidget()->columnCount(); ++column)
            item->setToolTip(column, FromUtf8(tip));
    }
    int ListCellRoom(int id, int column) const override {
        auto* list = qobject_cast<QTreeWidget*>(Control(id));
        if (list == nullptr)
            return 0;
        // The delegate's margins on either side of the text, and the picture in the first
        // column.
        const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
        const int picture = column == 0 ? list->iconSize().width() + margin : 0;
        QHeaderView* header = list->header();
        int width = header->sectionSize(column);
        if (column == header->count() - 1 && header->stretchLastSection()) {
            // What the stretched section gets once the list is laid out, known before it is.
            width = list->width() - 2 * list->frameWidth();
            for (int other = 0; other < column; ++other)
                width -= header->sectionSize(other);
        }
        return width - margin - picture;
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
                menu->addAction(QString::fromLatin1(text)), &QAction::triggered, &m_receiver,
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
            QObject::connect(list, &QTreeWidget::itemDoubleClicked, &m_receiver,
                             [this, id, list](QTreeWidgetItem* item) {
                                 list->setCurrentItem(item);
                                 m_page.OnControl(id, ControlEvent::kDoubleClick,
                                                  list->indexOfTopLevelItem(item), 0, 0);
                             });
            QObject::connect(
                list, &QWidget::customContextMenuRequested, &m_receiver,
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
            QObject::connect(combo, &QComboBox::currentIndexChanged, &m_receiver,
                             [this, id](int row) {
                                 m_page.OnControl(id, ControlEvent::kSelectionChanged, row, 0, 0);
                             });
        }
    }

    CWizardPage& m_page;
    QPointer<QWidget> m_widget;
    std::map<int, QPointer<QWidget>> m_controls;
    std::map<int, std::vector<QIcon>> m_pictures;  // per list: its image list
    std::map<int, QMenu*> m_menus;                 // owned by the page's widget
    // The receiver of every connection that calls the page: its widgets outlive this object
    // when the sheet is destroyed without EndSheet (the pages first, the sheet's window after
    // them), and the connections end with it.
    QObject m_receiver;
};

}  // namespace

std::unique_ptr<WizardPageWindow> CreateQtPageWindow(CWizardPage& page, QWidget* widget) {
    return std::make_unique<CQtPageWindow>(page, widget);
}

QWidget* QtPageWindowWidget(const WizardPageWindow& window) {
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
