#include "window/progress_list.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>

namespace {

constexpr int kCellMargin = 4; // text inset at both sides of a cell
// Changes of the rows are painted at most this often: 25 times a second keeps a running list
// lively, and a job that waits for the window's thread after every row is held up by a paint
// no more than once every 40 ms.
constexpr int kRepaintDelayMs = 40;

} // namespace

// ---------------------------------------------------------------------------------------------
// TProgressListModel

TProgressListModel::TProgressListModel(QObject *parent) : QAbstractTableModel(parent) {}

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
    RowChanged(row, static_cast<int>(aRow->aSubItems.size()));
    return true;
}

bool TProgressListModel::SetSubItem(TListRowId row, int index, const QString &text)
{
    TRow *aRow = Find(row);
    if (!aRow || index < 0)
        return false;
    while (aRow->aSubItems.size() <= index)
        aRow->aSubItems.append(QString());
    aRow->aSubItems[index] = text;
    RowChanged(row, index + 1);
    return true;
}

void TProgressListModel::Clear()
{
    if (m_rows.empty())
        return;
    beginRemoveRows(QModelIndex(), 0, RowCount() - 1);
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
    return aRow->aSubItems.value(column - 1);
}

TListRowId TProgressListModel::RowId(int viewRow) const
{
    if (viewRow < 0 || viewRow >= RowCount())
        return kNoRow;
    return m_firstId + static_cast<TListRowId>(RowCount() - 1 - viewRow);
}

int TProgressListModel::ViewRow(TListRowId row) const
{
    if (row < m_firstId || row - m_firstId >= static_cast<TListRowId>(m_rows.size()))
        return -1;
    return RowCount() - 1 - static_cast<int>(row - m_firstId);
}

void TProgressListModel::SetColumnTitles(const QStringList &titles)
{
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

void TProgressListModel::RowChanged(TListRowId row, int column)
{
    const int viewRow = ViewRow(row);
    if (column >= columnCount())
        return; // not shown
    const QModelIndex changed = index(viewRow, column);
    Q_EMIT dataChanged(changed, changed, {Qt::DisplayRole});
}

// ---------------------------------------------------------------------------------------------
// TProgressList

TProgressList::TProgressList(QWidget *parent)
    : QAbstractScrollArea(parent), m_model(new TProgressListModel(this)),
      m_header(new QHeaderView(Qt::Horizontal, this))
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);

    m_header->setModel(m_model);
    m_header->setFocusPolicy(Qt::NoFocus);
    m_header->setSectionsClickable(false);
    m_header->setSectionsMovable(false);
    m_header->setHighlightSections(false);
    m_header->setStretchLastSection(false);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);

    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TProgressList::OnRowsInserted);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TProgressList::OnRowsRemoved);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &TProgressList::OnDataChanged);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TProgressList::OnModelReset);
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        UpdateScrollBars();
        viewport()->update();
    });
    connect(m_header, &QHeaderView::sectionCountChanged, this, [this] {
        UpdateScrollBars();
        viewport()->update();
    });

    m_repaintTimer.setSingleShot(true);
    m_repaintTimer.setInterval(kRepaintDelayMs);
    connect(&m_repaintTimer, &QTimer::timeout, this, &TProgressList::Repaint);

    UpdateRowHeight();
    UpdateHeaderGeometry();
}

void TProgressList::SetColumns(const QStringList &titles, const QList<int> &widths)
{
    m_model->SetColumnTitles(titles);
    for (int i = 0; i < titles.size() && i < widths.size(); ++i)
        m_header->resizeSection(i, widths.at(i));
    UpdateScrollBars();
    viewport()->update();
}

int TProgressList::CurrentRow() const
{
    return m_model->ViewRow(m_currentId);
}

void TProgressList::SetCurrentRow(int viewRow)
{
    const int count = RowCount();
    const int previous = CurrentRow();
    if (viewRow < 0 || count == 0) {
        m_currentId = kNoRow;
    } else {
        viewRow = std::min(viewRow, count - 1);
        m_currentId = m_model->RowId(viewRow);
        EnsureVisible(viewRow);
    }
    const int current = CurrentRow();
    if (current == previous)
        return;
    UpdateRows(previous, previous);
    UpdateRows(current, current);
    Q_EMIT currentRowChanged(current);
}

int TProgressList::FirstVisibleRow() const
{
    return verticalScrollBar()->value();
}

int TProgressList::VisibleRowCount() const
{
    return std::max(1, viewport()->height() / m_rowHeight);
}

int TProgressList::RowAt(int viewportY) const
{
    if (viewportY < 0)
        return -1;
    const int row = FirstVisibleRow() + viewportY / m_rowHeight;
    return row < RowCount() ? row : -1;
}

void TProgressList::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int first = FirstVisibleRow();
    const int count = RowCount();
    const int fromSlot = std::max(0, area.top() / m_rowHeight);
    const int toSlot = area.bottom() / m_rowHeight;
    const int current = CurrentRow();
    const QPalette::ColorGroup group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    const QFontMetrics metrics(font());
    const int sections = m_header->count();
    const int width = viewport()->width();

    for (int slot = fromSlot; slot <= toSlot; ++slot) {
        const int viewRow = first + slot;
        if (viewRow >= count)
            break;
        const QRect rowRect(0, slot * m_rowHeight, width, m_rowHeight);
        const bool bSelected = viewRow == current;
        if (bSelected) {
            painter.fillRect(rowRect, palette().brush(group, QPalette::Highlight));
            painter.setPen(palette().color(group, QPalette::HighlightedText));
        } else {
            painter.setPen(palette().color(group, QPalette::Text));
        }
        for (int visual = 0; visual < sections; ++visual) {
            const int logical = m_header->logicalIndex(visual);
            if (m_header->isSectionHidden(logical))
                continue;
            const int x = m_header->sectionViewportPosition(logical);
            const int w = m_header->sectionSize(logical);
            if (x >= width || x + w <= 0)
                continue;
            const QRect cell(x + kCellMargin, rowRect.top(), w - 2 * kCellMargin, m_rowHeight);
            if (cell.width() <= 0)
                continue;
            const QString text =
                metrics.elidedText(m_model->Text(viewRow, logical), Qt::ElideRight, cell.width());
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        }
        if (bSelected && hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = rowRect;
            option.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
            option.backgroundColor = palette().color(group, QPalette::Highlight);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }
}

void TProgressList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateHeaderGeometry();
    UpdateScrollBars();
}

void TProgressList::keyPressEvent(QKeyEvent *event)
{
    const int count = RowCount();
    const int current = CurrentRow();
    const int page = std::max(1, VisibleRowCount() - 1);
    int target = -2;
    switch (event->key()) {
    case Qt::Key_Up:
        target = current < 0 ? 0 : std::max(0, current - 1);
        break;
    case Qt::Key_Down:
        target = current < 0 ? 0 : current + 1;
        break;
    case Qt::Key_PageUp:
        target = current < 0 ? 0 : std::max(0, current - page);
        break;
    case Qt::Key_PageDown:
        target = current < 0 ? 0 : current + page;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = count - 1;
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    if (count == 0)
        return;
    SetCurrentRow(std::clamp(target, 0, count - 1));
}

void TProgressList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const int row = RowAt(event->position().toPoint().y());
    if (row >= 0)
        SetCurrentRow(row);
    event->accept();
}

void TProgressList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        event->accept();
    else
        QAbstractScrollArea::mouseReleaseEvent(event);
}

void TProgressList::scrollContentsBy(int dx, int /*dy*/)
{
    if (dx != 0)
        m_header->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

void TProgressList::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        UpdateRowHeight();
        UpdateHeaderGeometry();
        UpdateScrollBars();
        viewport()->update();
    } else if (event->type() == QEvent::ActivationChange ||
               event->type() == QEvent::PaletteChange) {
        viewport()->update();
    }
}

void TProgressList::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    const int current = CurrentRow();
    UpdateRows(current, current);
}

void TProgressList::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    const int current = CurrentRow();
    UpdateRows(current, current);
}

void TProgressList::OnRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    const int inserted = last - first + 1;
    QScrollBar *bar = verticalScrollBar();
    const int value = bar->value();
    // The scroll bar follows at once but is painted with the rows.
    ScheduleRepaint();
    UpdateScrollBars();
    if (value > 0 && first <= value) {
        // Scrolled away from the top: the rows in view stay where they are.
        const QSignalBlocker blocker(bar);
        bar->setValue(value + inserted);
    }
}

void TProgressList::OnRowsRemoved()
{
    UpdateScrollBars();
    viewport()->update();
    if (m_currentId != kNoRow && CurrentRow() < 0) {
        m_currentId = kNoRow;
        Q_EMIT currentRowChanged(-1);
    }
}

void TProgressList::OnDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    const int first = FirstVisibleRow();
    if (bottomRight.row() >= first && topLeft.row() < first + VisibleRowCount() + 1)
        ScheduleRepaint();
}

void TProgressList::ScheduleRepaint()
{
    if (m_repaintTimer.isActive())
        return;
    verticalScrollBar()->setUpdatesEnabled(false);
    m_repaintTimer.start();
}

void TProgressList::Repaint()
{
    verticalScrollBar()->setUpdatesEnabled(true); // repaints the scroll bar
    viewport()->update();
}

void TProgressList::OnModelReset()
{
    UpdateScrollBars();
    viewport()->update();
}

void TProgressList::UpdateRowHeight()
{
    const QFontMetrics metrics(font());
    m_rowHeight = std::max(metrics.height() + 4, 8);
}

void TProgressList::UpdateScrollBars()
{
    const int visible = VisibleRowCount();
    QScrollBar *vertical = verticalScrollBar();
    vertical->setPageStep(visible);
    vertical->setRange(0, std::max(0, RowCount() - visible));

    QScrollBar *horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    horizontal->setPageStep(std::max(1, width));
    horizontal->setRange(0, std::max(0, m_header->length() - width));
}

void TProgressList::UpdateHeaderGeometry()
{
    const int height = m_header->sizeHint().height();
    setViewportMargins(0, height, 0, 0);
    const QRect area = viewport()->geometry();
    m_header->setGeometry(area.left(), area.top() - height, area.width(), height);
}

void TProgressList::EnsureVisible(int viewRow)
{
    QScrollBar *bar = verticalScrollBar();
    const int first = bar->value();
    const int visible = VisibleRowCount();
    if (viewRow < first)
        bar->setValue(viewRow);
    else if (viewRow >= first + visible)
        bar->setValue(viewRow - visible + 1);
}

void TProgressList::UpdateRows(int firstViewRow, int lastViewRow)
{
    if (firstViewRow < 0 || lastViewRow < firstViewRow)
        return;
    const int first = FirstVisibleRow();
    const int from = std::max(firstViewRow, first) - first;
    const int to = std::min(lastViewRow, first + VisibleRowCount()) - first;
    if (to < from)
        return;
    viewport()->update(0, from * m_rowHeight, viewport()->width(), (to - from + 1) * m_rowHeight);
}
