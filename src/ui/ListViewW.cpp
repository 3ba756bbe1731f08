/*
 * Shows one list of rows in four styles, using a tree view for the report and a list view for the
 * icon and list styles, stacked so that one is on view. Rows come from the built-in item model or
 * from a model set by the owner, and reach both views through a proxy that adds pictures and
 * captions. Both views share one selection model, so selection and current row carry over when the
 * style changes. Reading goes through the proxy, while adding, changing, removing and sorting work
 * on the built-in model. Column widths given before the first showing wait until then.
 */
#include "ui/ListViewW.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>
#include <numeric>

namespace {

// Drops inside the view land on a row; the owner decides what a drop means.
template <class Base>
class RowDropView : public Base
{
public:
    // Receives the row under the drop. It may be left unset; then the drop is accepted and nothing
    // more happens.
    std::function<void(int)> onDrop;

protected:
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        // Only a drag that began in this same view is taken; rows from another list or data from
        // another program are refused.
        if (e->source() == this)
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent *e) override
    {
        if (e->source() == this && this->indexAt(e->position().toPoint()).isValid())
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dropEvent(QDropEvent *e) override
    {
        // A drop on the empty space below the last row has no valid index and is refused, so
        // onDrop never gets -1.
        const QModelIndex at = this->indexAt(e->position().toPoint());
        if (e->source() != this || !at.isValid()) {
            e->ignore();
            return;
        }
        // Copy, so the dragging view does not remove the source rows itself.
        e->setDropAction(Qt::CopyAction);
        // Plain accept keeps the copy action set above; acceptProposedAction would put the
        // proposed action, possibly a move, back in its place.
        e->accept();
        if (onDrop)
            onDrop(at.row());
    }
};

// Draws each cell as the style does, then its grid lines on the right and bottom edges, so the
// style's own colours (selection included) stay as they are.
class GridDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool grid = false;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The style paints first, otherwise its background would cover the lines.
        QStyledItemDelegate::paint(painter, option, index);
        if (!grid)
            return;
        // The painter is shared with the cells drawn next, so the pen has to be put back.
        painter->save();
        painter->setPen(QColor(0xd4, 0xd4, 0xd4));
        const QRect r = option.rect;
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
};

} // namespace

// Turns each row's image index into the picture of the current style, and gives the columns
// their captions, whichever model holds the rows.
class TListViewW::TImageProxy : public QIdentityProxyModel
{
public:
    TImageProxy(TListViewW *view) : QIdentityProxyModel(view), m_view(view) {}

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Pictures are decided here alone; a decoration supplied by the source model is not shown.
        if (role == Qt::DecorationRole) {
            if (index.column() != 0 || !m_view->m_showImages)
                return {};
            // An index outside the list, such as -1, means no picture. A model that does not
            // answer ImageRole gives an empty value, which converts to 0 and shows the first
            // picture.
            const int image = QIdentityProxyModel::data(index, ImageRole).toInt();
            const QList<QIcon> &list = m_view->m_style == vsIcon ? m_view->m_large : m_view->m_small;
            return image >= 0 && image < list.size() ? QVariant(list.at(image)) : QVariant();
        }
        return QIdentityProxyModel::data(index, role);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Columns beyond the given captions fall back to the header of the source model.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_captions.size())
            return m_captions.at(section);
        return QIdentityProxyModel::headerData(section, orientation, role);
    }

    void SetCaptions(const QStringList &captions)
    {
        m_captions = captions;
        // Without columns the range would be 0 to -1, which is no valid section range.
        if (columnCount() > 0)
            emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }

    // Announces a change of the pictures in the first column only, which repaints them without a
    // model reset, so selection and scroll position stay.
    void ImagesChanged()
    {
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
    }

private:
    TListViewW *m_view;
    QStringList m_captions;
};

// Builds both views on the same proxy. The report is on view at first, and clicks on its header
// are only passed on: sorting is left to the owner.
TListViewW::TListViewW(int columns, QWidget *parent)
    : QStackedWidget(parent), m_model(new QStandardItemModel(0, columns, this)), m_proxy(new TImageProxy(this))
{
    m_proxy->setSourceModel(m_model);
    auto *report = new RowDropView<QTreeView>();
    report->onDrop = [this](int row) { emit RowDropped(row); };
    m_report = report;
    m_report->setRootIsDecorated(false);
    m_report->setUniformRowHeights(true);
    m_report->setAllColumnsShowFocus(true);
    m_report->setItemsExpandable(false);
    m_report->header()->setSectionsClickable(true);
    m_report->header()->setSortIndicatorShown(false);
    m_report->header()->setStretchLastSection(false);
    m_report->setObjectName(QStringLiteral("report"));
    m_report->setItemDelegate(new GridDelegate(m_report));

    auto *icons = new RowDropView<QListView>();
    icons->onDrop = [this](int row) { emit RowDropped(row); };
    m_icons = icons;
    m_icons->setObjectName(QStringLiteral("icons"));
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setWrapping(true);

    m_report->setModel(m_proxy);
    m_icons->setModel(m_proxy);
    // setModel gives a view a fresh selection model, so the sharing must come after both calls.
    // Calling setModel on a view later would break it, which is why SetSourceModel changes the
    // proxy's source instead.
    m_icons->setSelectionModel(m_report->selectionModel());
    // The event filter reads both view pointers, so it is installed once both are set.
    setupView(m_report);
    setupView(m_icons);
    addWidget(m_report);
    addWidget(m_icons);
    setCurrentWidget(m_report);

    connect(m_report->header(), &QHeaderView::sectionClicked, this, &TListViewW::ColumnClicked);
}

void TListViewW::setupView(QAbstractItemView *view)
{
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->setDragDropMode(QAbstractItemView::NoDragDrop);
    view->setDefaultDropAction(Qt::MoveAction);
    view->installEventFilter(this);
    // Keys arrive at the view but mouse events at its viewport, so both are watched.
    view->viewport()->installEventFilter(this);
    connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid())
            emit RowActivated(i.row());
    });
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint &p) { emit ContextMenuAt(view->viewport()->mapToGlobal(p)); });
}

// Turns keys and mouse releases of either view into the signals of this class. Enter and Delete
// end here; the other events go on to the view.
bool TListViewW::eventFilter(QObject *watched, QEvent *event)
{
    const bool isView = watched == m_report || watched == m_icons;
    const bool isViewport = watched == m_report->viewport() || watched == m_icons->viewport();
    if (isView && event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            const int row = CurrentRow();
            if (row >= 0)
                emit RowActivated(row);
            // Enter is swallowed even without a current row, so the view's own handling of the key
            // does not run as well.
            return true;
        }
        if (ke->key() == Qt::Key_Delete) {
            emit DeletePressed();
            return true;
        }
    }
    // Reported on release, because the view handles the press, and with it the move of the
    // selection, before that.
    if (isView && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right
            || key == Qt::Key_Home || key == Qt::Key_End)
            emit SelectionClicked();
    }
    // Sent for a release of any mouse button, also over empty space, so a receiver has to read the
    // selection itself.
    if (isViewport && event->type() == QEvent::MouseButtonRelease)
        emit SelectionClicked();
    return QStackedWidget::eventFilter(watched, event);
}

// Swaps the rows under the views; nullptr returns to the built-in model. The swap resets the
// proxy, which drops the selection and the current row, and the header may lose its widths, so
// these are read before and put back after.
void TListViewW::SetSourceModel(QAbstractItemModel *model)
{
    // Column widths belong to the view, not to the model.
    QList<int> widths;
    for (int c = 0; c < m_proxy->columnCount(); ++c)
        widths << m_report->columnWidth(c);
    m_proxy->setSourceModel(model ? model : m_model);
    // Only widths that differ: sizing a column measures the header's font.
    for (int c = 0; c < widths.size(); ++c)
        if (m_report->columnWidth(c) != widths.at(c))
            m_report->setColumnWidth(c, widths.at(c));
}

QAbstractItemModel *TListViewW::SourceModel() const
{
    return m_proxy->sourceModel();
}

QAbstractItemModel *TListViewW::ShownModel() const
{
    return m_proxy;
}

// The captions go to both places: the built-in model gets its header labels, and the proxy keeps
// showing them when another model supplies the rows.
void TListViewW::SetColumnCaptions(const QStringList &captions)
{
    m_model->setHorizontalHeaderLabels(captions);
    m_proxy->SetCaptions(captions);
}

void TListViewW::SetImages(const QList<QIcon> &small, const QList<QIcon> &large)
{
    m_small = small;
    m_large = large;
    refreshImages();
}

void TListViewW::SetShowImages(bool show)
{
    m_showImages = show;
    refreshImages();
}

void TListViewW::refreshImages()
{
    m_proxy->ImagesChanged();
}

void TListViewW::SetGridLines(bool on)
{
    if (m_grid == on)
        return;
    m_grid = on;
    // GridDelegate has no Q_OBJECT, so qobject_cast cannot recognise it and dynamic_cast is used.
    if (auto *cells = dynamic_cast<GridDelegate *>(m_report->itemDelegate()))
        cells->grid = on;
    // The views are not told of a changed field in the delegate, so the repaint is requested here.
    m_report->viewport()->update();
}

// Chooses the view and its layout for a style. A report-only list overrides the request, and a
// number outside vsIcon to vsReport falls back to vsIcon.
void TListViewW::SetViewStyle(int style)
{
    if (m_reportOnly)
        style = vsReport;
    if (style < vsIcon || style > vsReport)
        style = vsIcon;
    m_style = style;
    switch (style) {
    case vsIcon:
        // The mode is set before the rest because it adjusts the list view's other properties to
        // suit itself.
        m_icons->setViewMode(QListView::IconMode);
        m_icons->setFlow(QListView::LeftToRight);
        m_icons->setIconSize(QSize(32, 32));
        m_icons->setGridSize(QSize(96, 64));
        m_icons->setMovement(QListView::Static);
        setCurrentWidget(m_icons);
        break;
    case vsSmallIcon:
        m_icons->setViewMode(QListView::ListMode);
        // Small icons fill line by line, while the list style below fills column by column; apart
        // from the flow the two are set up alike.
        m_icons->setFlow(QListView::LeftToRight);
        m_icons->setIconSize(QSize(16, 16));
        m_icons->setGridSize(QSize(160, 22));
        setCurrentWidget(m_icons);
        break;
    case vsList:
        m_icons->setViewMode(QListView::ListMode);
        m_icons->setFlow(QListView::TopToBottom);
        m_icons->setIconSize(QSize(16, 16));
        m_icons->setGridSize(QSize(160, 22));
        setCurrentWidget(m_icons);
        break;
    default:
        m_report->setIconSize(QSize(16, 16));
        setCurrentWidget(m_report);
        break;
    }
    // The proxy picks large or small pictures by m_style, so the views must fetch them again.
    refreshImages();
    // Changing a list view's mode or movement also turns dragging on or off, so the stored setting
    // is applied again at the end.
    SetDragRows(m_drag);
}

// Applies to both views, including the hidden one, so a change of style keeps the behaviour.
void TListViewW::SetDragRows(bool on)
{
    m_drag = on;
    for (QAbstractItemView *v : {static_cast<QAbstractItemView *>(m_report), static_cast<QAbstractItemView *>(m_icons)}) {
        v->setDragEnabled(on);
        v->setAcceptDrops(on);
        v->viewport()->setAcceptDrops(on);
        v->setDropIndicatorShown(on);
        v->setDragDropMode(on ? QAbstractItemView::DragDrop : QAbstractItemView::NoDragDrop);
    }
}

// Switching it off only allows other styles again; the report stays until SetViewStyle is called.
void TListViewW::SetReportOnly(bool on)
{
    m_reportOnly = on;
    if (on)
        SetViewStyle(vsReport);
}

// Before the first showing a width may exist only in the pending list, so that is asked first and
// callers read back what they set.
int TListViewW::ColumnWidth(int column) const
{
    const auto pending = m_pendingWidths.constFind(column);
    return pending != m_pendingWidths.cend() ? *pending : m_report->columnWidth(column);
}

void TListViewW::SetColumnWidth(int column, int width)
{
    // A view not shown yet keeps the width until it is: sizing a column measures the header's font.
    if (!m_everShown) {
        m_pendingWidths.insert(column, width);
        return;
    }
    m_report->setColumnWidth(column, width);
}

void TListViewW::SetFillLastColumn(bool on)
{
    m_report->header()->setStretchLastSection(on);
}

// Makes a column wide enough for its caption and the rows on view, as far as the viewport has
// room. It never narrows a column and does nothing before the first showing.
void TListViewW::WidenColumnToContents(int column)
{
    QHeaderView *header = m_report->header();
    const int last = header->count() - 1;
    if (!m_everShown || column < 0 || column > last)
        return;
    // Measured on the rows on view only, so a long list costs no more than a short one.
    header->setResizeContentsPrecision(0);
    // QTreeView makes sizeHintForColumn protected; through the base class it can be called.
    const int wanted = std::max(static_cast<QAbstractItemView *>(m_report)->sizeHintForColumn(column), header->sectionSizeHint(column));
    const int current = header->sectionSize(column);
    if (wanted <= current)
        return;
    int room = m_report->viewport()->width();
    // Takes the other visible columns off the viewport's width. A stretched last column counts
    // only with its minimum, since it can give up the rest: 600 - 150 - 40 leaves 410, so a wish
    // for 500 becomes 410 and one for 300 stays.
    for (int c = 0; c <= last; ++c)
        if (c != column && !header->isSectionHidden(c))
            room -= c == last && header->stretchLastSection() ? header->minimumSectionSize() : header->sectionSize(c);
    const int width = std::min(wanted, room);
    if (width > current)
        header->resizeSection(column, width);
}

void TListViewW::showEvent(QShowEvent *event)
{
    if (!m_everShown) {
        m_everShown = true;
        // Applied before the base class handles the event, so the widths are in place for the
        // first painting.
        for (auto w = m_pendingWidths.cbegin(); w != m_pendingWidths.cend(); ++w)
            m_report->setColumnWidth(w.key(), w.value());
        m_pendingWidths.clear();
    }
    QStackedWidget::showEvent(event);
}

void TListViewW::Clear()
{
    m_model->removeRows(0, m_model->rowCount());
}

int TListViewW::RowCount() const
{
    return m_proxy->rowCount();
}

// The new index comes from the proxy's row count but the row goes into the built-in model, so the
// two agree only while that model is the source.
int TListViewW::AddRow(const QStringList &texts, int image)
{
    const int row = RowCount();
    InsertRow(row, texts, image);
    return row;
}

// Missing texts become empty cells and surplus ones are ignored, so the row always has the model's
// number of columns. The image index is stored in the first cell, so the model needs at least one
// column. The model takes over the items.
void TListViewW::InsertRow(int row, const QStringList &texts, int image)
{
    QList<QStandardItem *> items;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        auto *item = new QStandardItem(c < texts.size() ? texts.at(c) : QString());
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        items << item;
    }
    items.first()->setData(image, ImageRole);
    m_model->insertRow(row, items);
}

void TListViewW::RemoveRow(int row)
{
    m_model->removeRow(row);
}

QString TListViewW::Text(int row, int column) const
{
    return m_proxy->index(row, column).data(Qt::DisplayRole).toString();
}

void TListViewW::SetText(int row, int column, const QString &text)
{
    // A row or column that does not exist gives no item, and the call has no effect.
    if (QStandardItem *item = m_model->item(row, column))
        item->setText(text);
}

int TListViewW::RowImage(int row) const
{
    const QModelIndex i = m_proxy->index(row, 0);
    // Gives -1 for a row that does not exist, the same number that shows no picture.
    return i.isValid() ? i.data(ImageRole).toInt() : -1;
}

void TListViewW::SetRowImage(int row, int image)
{
    if (QStandardItem *item = m_model->item(row, 0))
        item->setData(image, ImageRole);
}

QItemSelectionModel *TListViewW::SelectionModel() const
{
    return m_report->selectionModel();
}

QAbstractItemView *TListViewW::ActiveView() const
{
    return currentWidget() == m_report ? static_cast<QAbstractItemView *>(m_report) : m_icons;
}

QList<int> TListViewW::SelectedRows() const
{
    QList<int> rows;
    const QModelIndexList sel = SelectionModel()->selectedRows(0);
    for (const QModelIndex &i : sel)
        rows << i.row();
    // The selection model returns rows in no promised order; callers get them ascending.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TListViewW::SelectRow(int row, bool select)
{
    const QModelIndex i = m_proxy->index(row, 0);
    if (!i.isValid())
        return;
    // Other rows keep their state. The Rows flag covers all columns, and SelectedRows counts a row
    // only when it is selected across its full width.
    SelectionModel()->select(i, (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect)
                                    | QItemSelectionModel::Rows);
}

void TListViewW::ClearSelection()
{
    SelectionModel()->clearSelection();
}

void TListViewW::SetCurrentRow(int row)
{
    // NoUpdate moves the current row without changing which rows are selected.
    SelectionModel()->setCurrentIndex(m_proxy->index(row, 0), QItemSelectionModel::NoUpdate);
}

int TListViewW::CurrentRow() const
{
    const QModelIndex i = SelectionModel()->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// Sorts the built-in model; a negative result of compare puts the first row before the second, and
// equal rows keep their order. compare receives row numbers from before the sort and may read the
// cells, because no row moves until the order is known.
void TListViewW::SortRows(const std::function<int(int, int)> &compare)
{
    const int n = RowCount();
    QList<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) < 0; });
    // Read before the rows are taken out, since removing a row also removes its selection.
    const QList<int> selected = SelectedRows();
    QList<QList<QStandardItem *>> rows;
    for (int r = 0; r < n; ++r)
        rows << m_model->takeRow(0);
    // order holds the old row for each new place. Texts c, a, b give {1, 2, 0}, so old row 0 ends
    // up in row 2, and if it was selected the loop below selects row 2.
    for (int r = 0; r < n; ++r)
        m_model->appendRow(rows.at(order.at(r)));
    for (int r = 0; r < n; ++r)
        if (selected.contains(order.at(r)))
            SelectRow(r);
}
