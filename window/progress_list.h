#pragma once

#include "engine/generation_job.h"

#include <QAbstractScrollArea>
#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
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

// A report-style list of rows with a column header. It paints only the rows in view, so adding a
// row at the top costs the same at any length, and it paints changes of the rows at most once per
// 40 ms, however fast they come. One row can be selected with the mouse or the
// keyboard. When the user has scrolled away from the top, rows added at the top do not move the
// rows in view.
class TProgressList : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TProgressList(QWidget *parent = nullptr);

    TProgressListModel *Model() const { return m_model; }
    QHeaderView *Header() const { return m_header; }

    TListRowId InsertRowAtTop(const QString &caption) { return m_model->InsertRowAtTop(caption); }
    bool AppendSubItem(TListRowId row, const QString &text)
    {
        return m_model->AppendSubItem(row, text);
    }
    bool SetSubItem(TListRowId row, int index, const QString &text)
    {
        return m_model->SetSubItem(row, index, text);
    }
    void Clear() { m_model->Clear(); }
    int RowCount() const { return m_model->RowCount(); }
    QString Text(int viewRow, int column) const { return m_model->Text(viewRow, column); }

    // The column titles and their widths in pixels (a missing width keeps the default).
    void SetColumns(const QStringList &titles, const QList<int> &widths);

    // The selected row's view row, -1 when none.
    int CurrentRow() const;
    TListRowId CurrentRowId() const { return m_currentId; }
    // Selects the row at viewRow (clamped to the rows) and scrolls it into view; -1 clears.
    void SetCurrentRow(int viewRow);

    int RowHeight() const { return m_rowHeight; }
    // The view row shown at the top of the viewport.
    int FirstVisibleRow() const;
    // Rows that fit completely in the viewport (at least 1).
    int VisibleRowCount() const;
    // The view row under a viewport position, -1 where there is none.
    int RowAt(int viewportY) const;

Q_SIGNALS:
    void currentRowChanged(int viewRow);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void OnRowsInserted(const QModelIndex &parent, int first, int last);
    void OnRowsRemoved();
    void OnDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void OnModelReset();
    void UpdateRowHeight();
    void UpdateScrollBars();
    void UpdateHeaderGeometry();
    void EnsureVisible(int viewRow);
    void UpdateRows(int firstViewRow, int lastViewRow);
    void ScheduleRepaint();
    void Repaint();

    TProgressListModel *m_model;
    QHeaderView *m_header;
    TListRowId m_currentId = kNoRow;
    int m_rowHeight = 16;
    QTimer m_repaintTimer; // paints changes of the rows at most once per 40 ms
};
