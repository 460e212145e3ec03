/*
 * Shows a growing table of rows, newest on top, while sparing the view a layout for each new row
 * or text. TProgressListModel holds the texts and gives each row an id that stays fixed as newer
 * rows push it down. TProgressListRows stands between that model and the view: it holds back new
 * rows and changed cells until a timer or a caller publishes them in one batch. TProgressList is
 * the view; its public row numbers count the held-back rows too, so it adds Pending() or publishes
 * first. It also keeps the scroll position steady while rows arrive above.
 */
#include "window/progress_list.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {

// Added and changed rows reach the view at most this often: 25 times a second keeps a running
// list lively, and a job that waits for the window's thread after every row is held up by the
// view's layout and paint no more than once every 40 ms.
constexpr int kPublishDelayMs = 40;

// Draws the cells as Qt's item views do, but without a focus frame around the current cell: the
// selected row is marked as a whole by its colour.
class TCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TProgressListModel

TProgressListModel::TProgressListModel(QObject *parent) : QAbstractTableModel(parent) {}

// Rows are stored oldest first and numbered newest first in the view, so a row added at the top
// goes to the end of m_rows and no stored row moves. With m_firstId 5 and three rows present, the
// new row gets id 8.
TListRowId TProgressListModel::InsertRowAtTop(const QString &caption)
{
    beginInsertRows(QModelIndex(), 0, 0);
    m_rows.push_back(TRow{caption, {}});
    endInsertRows();
    return m_firstId + static_cast<TListRowId>(m_rows.size()) - 1;
}

bool TProgressListModel::AppendSubItem(TListRowId row, const QString &text)
{
    TRow *aRow = Find(row);
    if (!aRow)
        return false;
    aRow->aSubItems.append(text);
    // Column 0 is the caption, so the number of sub-items after the append is the column of the
    // new one.
    RowChanged(row, static_cast<int>(aRow->aSubItems.size()));
    return true;
}

bool TProgressListModel::SetSubItem(TListRowId row, int index, const QString &text)
{
    TRow *aRow = Find(row);
    if (!aRow || index < 0)
        return false;
    // Fills the gap up to index: index 2 on a row without sub-items adds three empty ones and then
    // sets the third. The fillers need no change signal, because a missing sub-item reads as empty
    // text as well.
    while (aRow->aSubItems.size() <= index)
        aRow->aSubItems.append(QString());
    aRow->aSubItems[index] = text;
    RowChanged(row, index + 1);
    return true;
}

void TProgressListModel::Clear()
{
    // With no rows the range below would be 0 to -1, which beginRemoveRows() does not accept.
    if (m_rows.empty())
        return;
    beginRemoveRows(QModelIndex(), 0, RowCount() - 1);
    // Moves past every id handed out so far, so an old id finds no row instead of a newer one.
    // With m_firstId 5 and three rows it becomes 8: ids 5 to 7 are refused and the next row gets
    // 8. The size has to be read before the rows are cleared.
    m_firstId += static_cast<TListRowId>(m_rows.size());
    m_rows.clear();
    endRemoveRows();
}

QString TProgressListModel::Text(int viewRow, int column) const
{
    const TRow *aRow = AtViewRow(viewRow);
    if (!aRow || column < 0)
        return QString();
    if (column == 0)
        return aRow->sCaption;
    // A column beyond the row's sub-items gives an empty string, so rows may be filled in step by
    // step.
    return aRow->aSubItems.value(column - 1);
}

TListRowId TProgressListModel::RowId(int viewRow) const
{
    if (viewRow < 0 || viewRow >= RowCount())
        return kNoRow;
    // With m_firstId 5 and three rows, view row 0 is id 7, the newest, and view row 2 is id 5.
    return m_firstId + static_cast<TListRowId>(RowCount() - 1 - viewRow);
}

int TProgressListModel::ViewRow(TListRowId row) const
{
    if (row < m_firstId || row - m_firstId >= static_cast<TListRowId>(m_rows.size()))
        return -1;
    // The reverse of RowId(): with m_firstId 5 and three rows, id 7 gives 3 - 1 - 2 = 0.
    return RowCount() - 1 - static_cast<int>(row - m_firstId);
}

void TProgressListModel::SetColumnTitles(const QStringList &titles)
{
    // The titles decide the column count, so the whole model is reset. TProgressListRows passes
    // the reset on and thereby shows its held-back rows too.
    beginResetModel();
    m_titles = titles;
    endResetModel();
}

int TProgressListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : RowCount();
}

int TProgressListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_titles.size());
}

QVariant TProgressListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    return Text(index.row(), index.column());
}

QVariant TProgressListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= m_titles.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_titles.at(section);
}

// Returns null for an id that was cleared or not yet given out. The pointer is for immediate use,
// since Clear() destroys the row behind it.
TProgressListModel::TRow *TProgressListModel::Find(TListRowId row)
{
    if (row < m_firstId || row - m_firstId >= static_cast<TListRowId>(m_rows.size()))
        return nullptr;
    return &m_rows[static_cast<std::size_t>(row - m_firstId)];
}

const TProgressListModel::TRow *TProgressListModel::AtViewRow(int viewRow) const
{
    if (viewRow < 0 || viewRow >= RowCount())
        return nullptr;
    return &m_rows[static_cast<std::size_t>(RowCount() - 1 - viewRow)];
}

// Expects the id of an existing row; both callers have looked it up before.
void TProgressListModel::RowChanged(TListRowId row, int column)
{
    const int viewRow = ViewRow(row);
    if (column >= columnCount())
        return; // not shown
    const QModelIndex changed = index(viewRow, column);
    Q_EMIT dataChanged(changed, changed, {Qt::DisplayRole});
}

// ---------------------------------------------------------------------------------------------
// TProgressListRows

TProgressListRows::TProgressListRows(TProgressListModel *source, QObject *parent)
    : QAbstractTableModel(parent), m_source(source), m_shown(source->RowCount())
{
    m_publishTimer.setSingleShot(true);
    m_publishTimer.setInterval(kPublishDelayMs);
    connect(&m_publishTimer, &QTimer::timeout, this, &TProgressListRows::Publish);

    // An insertion just starts the timer. m_shown stays as it is, so the view does not learn of
    // the row until Publish().
    connect(source, &QAbstractItemModel::rowsInserted, this, &TProgressListRows::Schedule);
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &TProgressListRows::OnSourceRowsAboutToBeRemoved);
    connect(source, &QAbstractItemModel::rowsRemoved, this,
            &TProgressListRows::OnSourceRowsRemoved);
    connect(source, &QAbstractItemModel::dataChanged, this,
            &TProgressListRows::OnSourceDataChanged);
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this,
            &TProgressListRows::beginResetModel);
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        // After a reset the view reads everything anew, so all source rows count as shown and no
        // noted change is left to report.
        m_shown = m_source->RowCount();
        m_changedFirst = m_changedLast = -1;
        endResetModel();
    });
}

// Reports changed cells before inserting rows, because the noted range uses the row numbers the
// view has now. With three rows pending, a change in shown row 2 would belong to row 5 after the
// insertion.
void TProgressListRows::Publish()
{
    m_publishTimer.stop();
    const int changedFirst = m_changedFirst;
    const int changedLast = std::min(m_changedLast, m_shown - 1);
    // Cleared before the signal goes out, so a change noted while its receivers run is kept for
    // the next round.
    m_changedFirst = m_changedLast = -1;
    if (changedFirst >= 0 && changedFirst <= changedLast && columnCount() > 0)
        Q_EMIT dataChanged(index(changedFirst, 0), index(changedLast, columnCount() - 1),
                           {Qt::DisplayRole});
    const int pending = Pending();
    if (pending > 0) {
        beginInsertRows(QModelIndex(), 0, pending - 1);
        // The count has to change between the begin and end calls, as the view reads the new rows
        // once endInsertRows() signals them.
        m_shown += pending;
        endInsertRows();
    }
}

int TProgressListRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

int TProgressListRows::columnCount(const QModelIndex &parent) const
{
    return m_source->columnCount(parent);
}

QVariant TProgressListRows::data(const QModelIndex &index, int role) const
{
    // The cells show their text and nothing else (no tool tips).
    if (!index.isValid() || index.row() >= m_shown || role != Qt::DisplayRole)
        return QVariant();
    // Held-back rows are the topmost ones of the source, so shown rows lie below them: with ten
    // source rows and seven shown, shown row 0 is source row 3.
    return m_source->data(m_source->index(index.row() + Pending(), index.column()), role);
}

QVariant TProgressListRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_source->headerData(section, orientation, role);
}

Qt::ItemFlags TProgressListRows::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// Translates the range while the source still has its rows, since Pending() depends on their
// number. With ten source rows and seven shown, removing 0 to 9 gives from 0 and to 6, seven rows.
// If none of the removed rows is shown, m_removing is 0 and the view is told nothing.
void TProgressListRows::OnSourceRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    // Source rows from Pending() on are the shown rows 0, 1, ...
    const int pending = Pending();
    const int from = std::max(first, pending) - pending;
    const int to = last - pending;
    m_removing = to >= from ? to - from + 1 : 0;
    if (m_removing > 0)
        beginRemoveRows(QModelIndex(), from, to);
}

void TProgressListRows::OnSourceRowsRemoved()
{
    // No removal was begun in this case, so none may be ended.
    if (m_removing == 0)
        return;
    m_shown -= m_removing;
    m_removing = 0;
    if (m_changedLast >= m_shown)
        m_changedFirst = m_changedLast = -1; // the changed rows may be gone: none is kept
    endRemoveRows();
}

// Notes the changed rows in the view's numbering, which stays valid as more source rows arrive
// because those remain pending. With three pending, source row 5 is noted as row 2, while source
// row 1 gives -2 and is skipped.
void TProgressListRows::OnSourceDataChanged(const QModelIndex &topLeft,
                                            const QModelIndex &bottomRight)
{
    const int pending = Pending();
    const int first = std::max(topLeft.row() - pending, 0);
    const int last = bottomRight.row() - pending;
    if (last < first)
        return; // rows not shown yet: they come with their newest texts
    // One range covers all changes: rows 1 and 4 give 1 to 4, so unchanged rows between them are
    // reported as well.
    m_changedFirst = m_changedFirst < 0 ? first : std::min(m_changedFirst, first);
    m_changedLast = std::max(m_changedLast, last);
    Schedule();
}

void TProgressListRows::Schedule()
{
    // A running timer is not restarted; otherwise a steady stream of rows would put off publishing
    // again and again.
    if (!m_publishTimer.isActive())
        m_publishTimer.start();
}

// ---------------------------------------------------------------------------------------------
// TProgressList

TProgressList::TProgressList(QWidget *parent)
    : QTableView(parent), m_model(new TProgressListModel(this)),
      m_rows(new TProgressListRows(m_model, this))
{
    // Comes before the connection to selectionModel() below, because setModel() gives the view a
    // new selection model.
    setModel(m_rows);
    setItemDelegate(new TCellDelegate(this));
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Makes the vertical scroll bar's value a row number instead of pixels. FirstVisibleRow(),
    // KeepTopRowWhole() and KeepRowsInView() rely on this.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::StrongFocus);

    QHeaderView *rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    UpdateRowHeight();

    QHeaderView *columns = horizontalHeader();
    columns->setSectionsClickable(false);
    columns->setSectionsMovable(false);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { Q_EMIT currentRowChanged(CurrentRow()); });
    // Connected after the view's own handlers, so these run once the view knows the new rows.
    connect(m_rows, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this] { m_topBeforeInsert = verticalScrollBar()->value(); });
    connect(m_rows, &QAbstractItemModel::rowsInserted, this, &TProgressList::KeepRowsInView);
}

void TProgressList::Clear()
{
    m_model->Clear();
    executeDelayedItemsLayout(); // the scroll bars follow at once
}

void TProgressList::SetColumns(const QStringList &titles, const QList<int> &widths)
{
    // The titles come first, since the header has no sections to resize before the model has
    // columns. Surplus widths are ignored, and columns without a width keep the header's own size.
    m_model->SetColumnTitles(titles);
    for (int i = 0; i < titles.size() && i < widths.size(); ++i)
        horizontalHeader()->resizeSection(i, widths.at(i));
}

// Counts held-back rows: shown row 2 with three pending is row 5. Gives -1 when there is no
// current row.
int TProgressList::CurrentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + m_rows->Pending() : -1;
}

void TProgressList::SetCurrentRow(int viewRow)
{
    // After this no row is pending, so viewRow means the same row in the view as in the model.
    // Past the end the last row is taken: 9 in a list of four selects row 3. A negative row clears
    // the selection.
    CatchUp();
    const int count = m_rows->rowCount();
    if (viewRow < 0 || count == 0)
        selectionModel()->clear();
    else
        setCurrentIndex(m_rows->index(std::min(viewRow, count - 1), 0));
}

int TProgressList::RowHeight() const
{
    // The lower limit also keeps the division in VisibleRowCount() away from zero.
    return std::max(fontMetrics().height() + 4, 8);
}

int TProgressList::FirstVisibleRow() const
{
    const int top = verticalScrollBar()->value();
    // A list at its top stays there when pending rows are published, so its first row is 0
    // whatever is pending. Elsewhere the pending rows count: scroll value 5 with three pending
    // gives 8.
    return top == 0 ? 0 : top + m_rows->Pending();
}

int TProgressList::VisibleRowCount() const
{
    return std::max(1, viewport()->height() / RowHeight());
}

void TProgressList::doItemsLayout()
{
    QTableView::doItemsLayout();
    // Both a new layout and a scroll can make Qt set the header's offset again, so the correction
    // follows each of them.
    KeepTopRowWhole();
}

void TProgressList::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    KeepTopRowWhole();
}

void TProgressList::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        UpdateRowHeight();
}

void TProgressList::keyPressEvent(QKeyEvent *event)
{
    CatchUp(); // keys move over every row, also the ones just added
    QTableView::keyPressEvent(event);
}

QModelIndex TProgressList::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const int count = m_rows->rowCount();
    const QModelIndex current = currentIndex();
    const int row = current.row(); // -1 when none
    // A page is one row less than fits, so one row stays in view as a link: with ten visible rows
    // the cursor moves nine.
    const int page = std::max(1, VisibleRowCount() - 1);
    int target = 0;
    switch (cursorAction) {
    case MovePageUp:
        target = row < 0 ? 0 : row - page;
        break;
    case MovePageDown:
        target = row < 0 ? 0 : row + page;
        break;
    case MoveHome:
        target = 0;
        break;
    case MoveEnd:
        target = count - 1;
        break;
    default:
        return QTableView::moveCursor(cursorAction, modifiers);
    }
    // Has to precede the clamp, whose upper bound would be -1 in an empty list.
    if (count == 0)
        return QModelIndex();
    return m_rows->index(std::clamp(target, 0, count - 1), std::max(current.column(), 0));
}

void TProgressList::CatchUp()
{
    if (m_rows->Pending() == 0)
        return;
    m_rows->Publish();
    // Brings row positions and the scroll range up to date before the caller moves the current
    // row.
    executeDelayedItemsLayout();
}

void TProgressList::KeepTopRowWhole()
{
    // Scrolled to the end, Qt's table view puts the last row at the bottom edge and cuts the top
    // row; the list keeps its top row whole there as everywhere else.
    QHeaderView *rows = verticalHeader();
    const int first = verticalScrollBar()->value();
    // Holds for an empty list, where there is no section to align.
    if (first >= rows->count())
        return;
    const int position = rows->sectionPosition(first);
    if (rows->offset() == position)
        return;
    // With rows 18 pixels high and the scroll bar at 5, the offset becomes 90, the exact start of
    // row 5.
    rows->setOffset(position);
    viewport()->update();
}

// Needed at construction and after each font change, so the real rows match the RowHeight() that
// VisibleRowCount() divides by.
void TProgressList::UpdateRowHeight()
{
    QHeaderView *rows = verticalHeader();
    rows->setMinimumSectionSize(RowHeight());
    rows->setDefaultSectionSize(RowHeight());
}

// A list at its top is left alone, so new rows appear in view; rows inserted below the top visible
// row do not shift it either.
void TProgressList::KeepRowsInView(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid() || m_topBeforeInsert == 0 || first > m_topBeforeInsert)
        return;
    // Scrolled away from the top: the rows in view stay where they are.
    executeDelayedItemsLayout();
    // The layout above has to come first, because the scroll bar would cut the value to its old
    // range. With row 5 on top and rows 0 to 2 inserted, the value becomes 5 + 2 - 0 + 1 = 8, the
    // same row as before.
    verticalScrollBar()->setValue(m_topBeforeInsert + last - first + 1);
}
