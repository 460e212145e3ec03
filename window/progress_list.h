#pragma once

#include "engine/generation_job.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <deque>

class QHeaderView;

// The rows of the progress list, newest first. Rows are kept in the order they were inserted, so
// putting a row at the top costs the same however many rows there are and moves no earlier row.
// A row's id is its insertion number; it stays the same for the row's whole life and is never
// given to another row, not even after Clear().
class TProgressListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TProgressListModel(QObject *parent = nullptr);

    // A new row at the top (view row 0) whose caption (column 0) is caption.
    TListRowId InsertRowAtTop(const QString &caption);
    // Appends a sub-item; sub-item i is shown in column i + 1. False when the row is gone.
    bool AppendSubItem(TListRowId row, const QString &text);
    // Replaces sub-item index (1 is the status column), adding empty sub-items before it when
    // the row has fewer. False when the row is gone or index is negative.
    bool SetSubItem(TListRowId row, int index, const QString &text);
    // Removes every row.
    void Clear();

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    // Column 0 is the caption, column c the sub-item c - 1; empty outside the rows.
    QString Text(int viewRow, int column) const;
    // The id of the row shown at viewRow, kNoRow outside the rows.
    TListRowId RowId(int viewRow) const;
    // Where the row is shown, -1 once it has been removed.
    int ViewRow(TListRowId row) const;

    void SetColumnTitles(const QStringList &titles);
    QStringList ColumnTitles() const { return m_titles; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct TRow
    {
        QString sCaption;
        QStringList aSubItems;
    };

    TRow *Find(TListRowId row);
    const TRow *AtViewRow(int viewRow) const;
    void RowChanged(TListRowId row, int column);

    std::deque<TRow> m_rows;  // oldest first
    TListRowId m_firstId = 0; // id of m_rows.front()
    QStringList m_titles;
};

// The rows of a TProgressListModel as the list's view sees them. Rows added at the top and
// changes of rows reach the view together, at most once per 40 ms however fast they come, so a
// view that lays out all its rows again for every added row does so at most 25 times a second.
// The rows not yet shown are the newest, at the top of the source; the source only gains rows
// at the top and loses rows only all at once. Removed rows leave the view at once.
class TProgressListRows : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TProgressListRows(TProgressListModel *source, QObject *parent = nullptr);

    // Rows of the source not yet shown (the newest ones).
    int Pending() const { return m_source->RowCount() - m_shown; }
    // Shows the pending rows and changes now.
    void Publish();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void OnSourceRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void OnSourceRowsRemoved();
    void OnSourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void Schedule();

    TProgressListModel *m_source;
    int m_shown = 0;         // rows of the source the view has been told of (the oldest ones)
    int m_removing = 0;      // shown rows being removed, between the source's two signals
    int m_changedFirst = -1; // shown rows changed since the last publication, -1 for none
    int m_changedLast = -1;
    QTimer m_publishTimer;
};

// A report-style list of rows under a column header: Qt's table view without grid or row
// header, every row one line high, one selected row at most, selected whole. It lays out and
// paints added and changed rows at most once per 40 ms (see TProgressListRows), so adding a row
// at the top costs the same at any length. When the user has scrolled away from the top, rows
// added at the top do not move the rows in view.
//
// View rows count every row of the list, newest first, also rows added since the view last
// caught up.
class TProgressList : public QTableView
{
    Q_OBJECT

public:
    explicit TProgressList(QWidget *parent = nullptr);

    // The rows, changed at once by the calls below; the view shows them through its own model().
    TProgressListModel *Model() const { return m_model; }
    QHeaderView *Header() const { return horizontalHeader(); }

    TListRowId InsertRowAtTop(const QString &caption) { return m_model->InsertRowAtTop(caption); }
    bool AppendSubItem(TListRowId row, const QString &text)
    {
        return m_model->AppendSubItem(row, text);
    }
    bool SetSubItem(TListRowId row, int index, const QString &text)
    {
        return m_model->SetSubItem(row, index, text);
    }
    void Clear();
    int RowCount() const { return m_model->RowCount(); }
    QString Text(int viewRow, int column) const { return m_model->Text(viewRow, column); }

    // The column titles and their widths in pixels (a missing width keeps the default).
    void SetColumns(const QStringList &titles, const QList<int> &widths);

    // The selected row's view row, -1 when none.
    int CurrentRow() const;
    TListRowId CurrentRowId() const { return m_model->RowId(CurrentRow()); }
    // Selects the row at viewRow (clamped to the rows) and scrolls it into view; -1 clears.
    void SetCurrentRow(int viewRow);

    // The height of every row: one line of the list's font and 2 pixels above and below it.
    int RowHeight() const;
    // The view row at the top of the viewport; while the list shows its top, that is row 0.
    int FirstVisibleRow() const;
    // Rows that fit completely in the viewport (at least 1).
    int VisibleRowCount() const;

    void doItemsLayout() override;

Q_SIGNALS:
    void currentRowChanged(int viewRow);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Up and Down move by a row, the page keys by the rows in view less one, Home and End to the
    // first and the last row (also when none is selected).
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    // Shows the rows added since the view last caught up, laid out, now.
    void CatchUp();
    // Lines the first row in view up with the top of the viewport.
    void KeepTopRowWhole();
    void UpdateRowHeight();
    void KeepRowsInView(const QModelIndex &parent, int first, int last);

    TProgressListModel *m_model;
    TProgressListRows *m_rows;
    int m_topBeforeInsert = 0; // the first row in view when the view was last given rows
};
