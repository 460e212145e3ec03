/*
 * Drives a TProgressList through its public calls, keys, mouse, wheel and painted pixels, and
 * checks what it holds against what it shows. A new row goes in at the top, so view row numbers
 * shift while the id returned by the insert keeps naming its row. The list records a change at
 * once and its own counts and texts follow immediately, but model(), which the view draws from,
 * catches up only when events are handled. Tests that look at drawn rows therefore wait with
 * AddedRowsShown first, while tests of the delay itself read both sides before letting events run.
 * The tests share only the helpers and constants at the top; each builds its own list.
 */
#include "window/progress_list.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <vector>

namespace {

// Column 0 is the caption given at insertion; columns 1 and 2 are the row's sub items 0 and 1.
const QStringList kTitles = {QStringLiteral("Filename"), QStringLiteral("Size"),
                             QStringLiteral("Status")};
// With these widths the columns start at x = 0, 150 and 240 and end at 340, inside the 360 pixels
// TShownList gives the list. The pixel checks in paintsTopRowAndSelection rely on these edges.
const QList<int> kWidths = {150, 90, 100};

// A shown list about ten rows high.
struct TShownList
{
    TProgressList aList;
    TShownList()
    {
        aList.SetColumns(kTitles, kWidths);
        // The height adds up what surrounds the rows: header, frame above and below, and a
        // horizontal scroll bar, so about ten rows still fit if that bar appears. Tests ask
        // VisibleRowCount() for the real number instead of assuming ten.
        aList.resize(360, aList.Header()->sizeHint().height() + aList.RowHeight() * 10 +
                              2 * aList.frameWidth() +
                              aList.horizontalScrollBar()->sizeHint().height());
        aList.show();
        QApplication::setActiveWindow(&aList);
        // The result is kept because a QVERIFY in a constructor would leave only the constructor
        // and let the test run on. A test that depends on real focus checks bActive itself.
        bActive = QTest::qWaitForWindowActive(&aList);
    }
    bool bActive = false;
};

// Adds a row the way a job does: caption, size, then the status.
TListRowId AddRow(TProgressList &list, int number)
{
    // The id, not the row number, is used for the later calls, since the number changes with the
    // next insert. The first appended text becomes sub item 0 (column 1) and the second sub item 1
    // (column 2), which is why the tests change the status with SetSubItem(id, 1, ...).
    const TListRowId id = list.InsertRowAtTop(QStringLiteral("File%1.txt").arg(number));
    list.AppendSubItem(id, QStringLiteral("%1Byte").arg(number));
    list.AppendSubItem(id, QStringLiteral("Generating ..."));
    return id;
}

// Whether the view has been told of every row added to the list.
bool AddedRowsShown(const TProgressList &list)
{
    // RowCount() includes rows the view has not received yet, whereas model()->rowCount() is what
    // the view knows. Use this inside QTRY_VERIFY, which handles events between attempts; without
    // events the two counts would stay apart.
    return list.model()->rowCount() == list.RowCount();
}

// The caption of the row drawn at the top of the viewport.
QString CaptionAtTop(const TProgressList &list)
{
    // Asks the view rather than the list, so it can lag behind Text(FirstVisibleRow(), 0) until
    // added rows are shown. With no row at that point the index is invalid and the result is an
    // empty string.
    return list.indexAt(QPoint(1, 1)).data().toString();
}

// How many pixels of image differ from the colour at its own top-left corner.
int PixelsDifferingFromBackground(const QImage &image)
{
    // The reference is the image's own corner, so an evenly filled area gives 0 whatever its
    // colour. Choose an area whose top-left pixel is background, or the count is turned round.
    const QRgb background = image.pixel(0, 0);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                ++count;
    return count;
}

// Equal but for rounding in the backing store.
bool CloseColours(QRgb a, QRgb b)
{
    // Each channel may be off by up to 2: red 100 against 102 still matches, 100 against 103 does
    // not.
    return qAbs(qRed(a) - qRed(b)) <= 2 && qAbs(qGreen(a) - qGreen(b)) <= 2 &&
           qAbs(qBlue(a) - qBlue(b)) <= 2;
}

// Counts the paint events of the widget it watches.
class TPaintCounter : public QObject
{
public:
    // Runs up and is never reset, so a caller remembers the value before an action and looks for a
    // larger one afterwards.
    int iPaints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++iPaints;
        // The event is passed on, not consumed; returning true here would keep the watched widget
        // from painting at all.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data is not a test of
// its own: it fills the table for the slot of the same name, which then runs once per table row.
class TestProgressList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newestRowIsAtTop_data();
    void newestRowIsAtTop();
    void idsStayValidAcrossInserts();
    void setSubItemOnShortRowAddsEmptySubItems();
    void clearRemovesRowsAndRetiresIds();
    void headerShowsColumnsWithWidths();
    void topStaysInViewWhenAtTop();
    void rowsInViewStayWhenScrolledAway();
    void keyboardMovesSelection_data();
    void keyboardMovesSelection();
    void selectionFollowsItsRowOnInsert();
    void clickSelectsRowUnderMouse();
    void wheelScrollsByRows();
    void isInTabOrder();
    void paintsTopRowAndSelection();
    void clearDropsSelection();
    void changesArePainted();
    void addedRowsReachTheViewTogether();
    void changedRowsReachTheViewTogether();
    void clearWhileRowsAwaitTheView();
    void cellsShowNoToolTip();
    void rowsFollowTheFont();
};

void TestProgressList::newestRowIsAtTop_data()
{
    // A single row is the case where top and bottom coincide; the larger counts show that the
    // order is reversed throughout.
    QTest::addColumn<int>("count");
    QTest::newRow("one row") << 1;
    QTest::newRow("three rows") << 3;
    QTest::newRow("a thousand rows") << 1000;
}

void TestProgressList::newestRowIsAtTop()
{
    QFETCH(int, count);
    TProgressList list;
    list.SetColumns(kTitles, kWidths);
    for (int i = 0; i < count; ++i)
        AddRow(list, i);
    QCOMPARE(list.RowCount(), count);
    // Model() already has the rows although no event has been handled, unlike model(), which the
    // view reads.
    QCOMPARE(list.Model()->rowCount(), count);
    for (int viewRow = 0; viewRow < count; ++viewRow) {
        // The last row added is at the top: with three rows, view row 0 holds File2.txt and view
        // row 2 holds File0.txt.
        const int number = count - 1 - viewRow;
        QCOMPARE(list.Text(viewRow, 0), QStringLiteral("File%1.txt").arg(number));
        QCOMPARE(list.Text(viewRow, 1), QStringLiteral("%1Byte").arg(number));
        QCOMPARE(list.Text(viewRow, 2), QStringLiteral("Generating ..."));
        QCOMPARE(list.Model()->data(list.Model()->index(viewRow, 0)).toString(),
                 QStringLiteral("File%1.txt").arg(number));
    }
    // A row or column just past the end gives an empty string instead of failing; row count is one
    // beyond the last row and column 3 one beyond the third column.
    QCOMPARE(list.Text(count, 0), QString());
    QCOMPARE(list.Text(0, 3), QString());
}

void TestProgressList::idsStayValidAcrossInserts()
{
    TProgressList list;
    list.SetColumns(kTitles, kWidths);
    std::vector<TListRowId> ids;
    // Enough inserts that an id tied to a position would be far off: the first row ends up at view
    // row 19999.
    const int count = 20000;
    for (int i = 0; i < count; ++i)
        ids.push_back(AddRow(list, i));
    // Every id is distinct and still finds its own row.
    for (int i : {0, 1, 777, count / 2, count - 2, count - 1}) {
        // The rows picked are both ends with their neighbours, the middle, and one arbitrary row
        // between.
        const TListRowId id = ids[std::size_t(i)];
        QVERIFY(list.SetSubItem(id, 1, QStringLiteral("Done")));
        const int viewRow = list.Model()->ViewRow(id);
        // Row i has had count - 1 - i rows inserted above it, so File777.txt is found at 20000 - 1
        // - 777 = 19222.
        QCOMPARE(viewRow, count - 1 - i);
        // RowId() must undo ViewRow(), so a row can be looked up in either direction.
        QCOMPARE(list.Model()->RowId(viewRow), id);
        QCOMPARE(list.Text(viewRow, 0), QStringLiteral("File%1.txt").arg(i));
        QCOMPARE(list.Text(viewRow, 2), QStringLiteral("Done"));
        QCOMPARE(list.Text(viewRow, 1), QStringLiteral("%1Byte").arg(i));
    }
    // Neighbours kept their status.
    QCOMPARE(list.Text(count - 1 - 2, 2), QStringLiteral("Generating ..."));
    QCOMPARE(list.Text(count - 1 - 778, 2), QStringLiteral("Generating ..."));
}

void TestProgressList::setSubItemOnShortRowAddsEmptySubItems()
{
    TProgressList list;
    list.SetColumns(kTitles, kWidths);
    // The row has a caption and no sub items yet, so setting sub item 1 has to create sub item 0
    // as well, with an empty text.
    const TListRowId id = list.InsertRowAtTop(QStringLiteral("a"));
    QVERIFY(list.SetSubItem(id, 1, QStringLiteral("Cancelled")));
    QCOMPARE(list.Text(0, 1), QString());
    QCOMPARE(list.Text(0, 2), QStringLiteral("Cancelled"));
    // Calls that cannot be carried out return false: a negative sub item, the id that stands for
    // no row, and an id that was not handed out, since only one row has been inserted.
    QVERIFY(!list.SetSubItem(id, -1, QStringLiteral("x")));
    QVERIFY(!list.SetSubItem(kNoRow, 1, QStringLiteral("x")));
    QVERIFY(!list.AppendSubItem(id + 1, QStringLiteral("x")));
}

void TestProgressList::clearRemovesRowsAndRetiresIds()
{
    TShownList shown;
    TProgressList &list = shown.aList;
    std::vector<TListRowId> old;
    for (int i = 0; i < 50; ++i)
        old.push_back(AddRow(list, i));
    list.verticalScrollBar()->setValue(10);
    list.Clear();
    QCOMPARE(list.RowCount(), 0);
    // Checked without handling events: removing rows must reach the view and its scroll bar at
    // once, whereas added rows may wait.
    QCOMPARE(list.verticalScrollBar()->maximum(), 0);
    QCOMPARE(list.FirstVisibleRow(), 0);
    for (TListRowId id : old) {
        // A job may still hold ids from before the clear. Using one must be refused, and looking
        // it up gives -1.
        QVERIFY(!list.SetSubItem(id, 1, QStringLiteral("Done")));
        QCOMPARE(list.Model()->ViewRow(id), -1);
    }
    // Ids are not reused after a clear. If the new row got an old id, a late status meant for a
    // removed row would be written into it.
    const TListRowId fresh = AddRow(list, 99);
    for (TListRowId id : old)
        QVERIFY(fresh != id);
    QVERIFY(list.SetSubItem(fresh, 1, QStringLiteral("Done")));
    QCOMPARE(list.Text(0, 0), QStringLiteral("File99.txt"));
    QCOMPARE(list.Text(0, 2), QStringLiteral("Done"));
    list.Clear();
    list.Clear(); // clearing an empty list is harmless
    QCOMPARE(list.RowCount(), 0);
}

void TestProgressList::headerShowsColumnsWithWidths()
{
    TShownList shown;
    QHeaderView *header = shown.aList.Header();
    QCOMPARE(header->count(), 3);
    QVERIFY(header->isVisible());
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(header->sectionSize(i), kWidths.at(i));
        QCOMPARE(shown.aList.Model()->headerData(i, Qt::Horizontal).toString(), kTitles.at(i));
    }
    // Interactive means the user can drag the column edges, so the widths checked above are
    // starting values only.
    QCOMPARE(header->sectionResizeMode(0), QHeaderView::Interactive);
    // The header sits above the rows.
    QVERIFY(header->geometry().bottom() < shown.aList.viewport()->geometry().top());
}

void TestProgressList::topStaysInViewWhenAtTop()
{
    TShownList shown;
    TProgressList &list = shown.aList;
    for (int i = 0; i < 100; ++i) {
        AddRow(list, i);
        // Holds after each insert, before the view has been told of the row: a list standing at
        // the top keeps showing the newest row.
        QCOMPARE(list.FirstVisibleRow(), 0);
    }
    QCOMPARE(list.Text(list.FirstVisibleRow(), 0), QStringLiteral("File99.txt"));
    QTRY_VERIFY(AddedRowsShown(list));
    QCOMPARE(list.FirstVisibleRow(), 0);
    QCOMPARE(CaptionAtTop(list), QStringLiteral("File99.txt"));
    // The scroll bar counts rows, not pixels: with 10 of 100 rows visible its maximum is 90.
    QCOMPARE(list.verticalScrollBar()->maximum(), 100 - list.VisibleRowCount());
}

void TestProgressList::rowsInViewStayWhenScrolledAway()
{
    TShownList shown;
    TProgressList &list = shown.aList;
    for (int i = 0; i < 100; ++i)
        AddRow(list, i);
    QTRY_VERIFY(AddedRowsShown(list));
    // The view needs its rows first, as the wait above ensures, because a scroll bar cuts a value
    // down to its current maximum. Row 20 of 100 is then File79.txt (99 - 20).
    list.verticalScrollBar()->setValue(20);
    const QString firstInView = list.Text(list.FirstVisibleRow(), 0);
    QCOMPARE(firstInView, QStringLiteral("File79.txt"));
    QCOMPARE(CaptionAtTop(list), firstInView);
    for (int i = 100; i < 105; ++i) {
        AddRow(list, i);
        QCOMPARE(list.Text(list.FirstVisibleRow(), 0), firstInView);
    }
    // Five rows went in above the one in view, so its number moved from 20 to 25.
    // FirstVisibleRow() gives the new number without waiting for the view.
    QCOMPARE(list.FirstVisibleRow(), 25);
    // Once the view shows the new rows, the same row is still drawn at the top.
    QTRY_VERIFY(AddedRowsShown(list));
    QCOMPARE(list.FirstVisibleRow(), 25);
    QCOMPARE(CaptionAtTop(list), firstInView);
    // Back at the top, new rows show up again.
    list.verticalScrollBar()->setValue(0);
    AddRow(list, 105);
    QCOMPARE(list.FirstVisibleRow(), 0);
    QCOMPARE(list.Text(0, 0), QStringLiteral("File105.txt"));
    QTRY_VERIFY(AddedRowsShown(list));
    QCOMPARE(list.FirstVisibleRow(), 0);
    QCOMPARE(CaptionAtTop(list), QStringLiteral("File105.txt"));
}

void TestProgressList::keyboardMovesSelection_data()
{
    // Keys are stored as plain int and turned back into Qt::Key when pressed. An expected value of
    // -1 or -2 is not a row: it marks a result that depends on how many rows fit, worked out in
    // the test.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("expected");
    QTest::newRow("down from none") << QList<int>{Qt::Key_Down} << 0;
    QTest::newRow("down down") << QList<int>{Qt::Key_Down, Qt::Key_Down} << 1;
    // The selection goes 0, 1, 0 and then stays at 0: Up on the first row does not wrap round or
    // drop the selection.
    QTest::newRow("down up up") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up}
                                << 0;
    QTest::newRow("end") << QList<int>{Qt::Key_End} << 49;
    // Down on the last of the 50 rows, number 49, stays there.
    QTest::newRow("end down") << QList<int>{Qt::Key_End, Qt::Key_Down} << 49;
    QTest::newRow("end home") << QList<int>{Qt::Key_End, Qt::Key_Home} << 0;
    QTest::newRow("page down") << QList<int>{Qt::Key_Down, Qt::Key_PageDown} << -1;
    QTest::newRow("end page up") << QList<int>{Qt::Key_End, Qt::Key_PageUp} << -2;
}

void TestProgressList::keyboardMovesSelection()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, expected);
    TShownList shown;
    TProgressList &list = shown.aList;
    for (int i = 0; i < 50; ++i)
        AddRow(list, i);
    list.setFocus();
    // A page is one row less than what is visible, so one row remains in sight as a landmark. With
    // ten rows visible, Page Down from row 0 reaches 9 and Page Up from row 49 reaches 40.
    const int page = list.VisibleRowCount() - 1;
    if (expected == -1)
        expected = page;
    else if (expected == -2)
        expected = 49 - page;
    // Nothing here waits for the added rows to reach the view, so the keys have to work on all 50
    // rows regardless; End must still reach row 49.
    QSignalSpy changed(&list, &TProgressList::currentRowChanged);
    for (int key : keys)
        QTest::keyClick(&list, Qt::Key(key));
    QCOMPARE(list.CurrentRow(), expected);
    QVERIFY(!changed.isEmpty());
    // Several keys may emit several signals; the last one has to carry the row finally selected.
    QCOMPARE(changed.last().at(0).toInt(), expected);
    // The selected row is in view.
    QVERIFY(list.FirstVisibleRow() <= expected);
    QVERIFY(expected < list.FirstVisibleRow() + list.VisibleRowCount());
    // The row drawn at the top of the viewport is that row, whole.
    const QModelIndex top = list.indexAt(QPoint(1, 1));
    QCOMPARE(top.data().toString(), list.Text(list.FirstVisibleRow(), 0));
    // A top of 0 means the row is not cut off, so scrolling to the selection stops at whole rows.
    QCOMPARE(list.visualRect(top).top(), 0);
}

void TestProgressList::selectionFollowsItsRowOnInsert()
{
    TShownList shown;
    TProgressList &list = shown.aList;
    for (int i = 0; i < 5; ++i)
        AddRow(list, i);
    list.SetCurrentRow(1); // File3.txt
    const TListRowId id = list.CurrentRowId();
    AddRow(list, 5);
    QCOMPARE(list.CurrentRowId(), id);
    // The row's number goes from 1 to 2 as soon as File5.txt is inserted above it, before the view
    // knows of the new row.
    QCOMPARE(list.CurrentRow(), 2);
    QCOMPARE(list.Text(list.CurrentRow(), 0), QStringLiteral("File3.txt"));
    // The view's own selection moves with it once the new row is shown.
    QTRY_VERIFY(AddedRowsShown(list));
    QCOMPARE(list.CurrentRow(), 2);
    QCOMPARE(list.currentIndex().data().toString(), QStringLiteral("File3.txt"));
    QVERIFY(list.selectionModel()->isRowSelected(2, QModelIndex()));
    // Exactly one selected row: the old position must not stay selected next to the new one.
    QCOMPARE(list.selectionModel()->selectedRows().size(), 1);
}

void TestProgressList::clickSelectsRowUnderMouse()
{
    TShownList shown;
    // The hasFocus() check below can only succeed in an active window.
    QVERIFY(shown.bActive);
    TProgressList &list = shown.aList;
    for (int i = 0; i < 30; ++i)
        AddRow(list, i);
    QTRY_VERIFY(AddedRowsShown(list));
    list.verticalScrollBar()->setValue(4);
    const int h = list.RowHeight();
    // The click lands halfway down the third visible row. With the list scrolled by 4 that is view
    // row 4 + 2 = 6, which holds File23.txt (29 - 6).
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, 2 * h + h / 2));
    QCOMPARE(list.CurrentRow(), 6);
    QCOMPARE(list.Text(list.CurrentRow(), 0), QStringLiteral("File23.txt"));
    QVERIFY(list.hasFocus());
    // A click below the last row leaves the selection as it is.
    list.Clear();
    AddRow(list, 0);
    AddRow(list, 1);
    list.SetCurrentRow(1);
    // Five and a half rows down, where only two rows exist, so no row lies under the mouse.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, 5 * h + h / 2));
    QCOMPARE(list.CurrentRow(), 1);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, h / 2));
    QCOMPARE(list.CurrentRow(), 0);
}

void TestProgressList::wheelScrollsByRows()
{
    TShownList shown;
    TProgressList &list = shown.aList;
    for (int i = 0; i < 100; ++i)
        AddRow(list, i);
    QTRY_VERIFY(AddedRowsShown(list));
    const QPoint pos(20, 20);
    // The angle is in eighths of a degree, so -120 is 15 degrees, one notch of a common wheel,
    // turned to scroll down.
    QWheelEvent down(pos, list.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &down);
    const int after = list.FirstVisibleRow();
    // How many rows a notch moves depends on the desktop's settings, so only the direction is
    // checked. The next check holds for whatever row is reached: if it is 3, the caption is
    // File96.txt.
    QVERIFY(after > 0);
    QCOMPARE(list.Text(after, 0), QStringLiteral("File%1.txt").arg(99 - after));
}

void TestProgressList::isInTabOrder()
{
    QWidget window;
    // The window owns the layout and the three widgets and deletes them when it goes out of scope.
    // Their order of creation is the order Tab visits them: edit, list, after.
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new QLineEdit(&window);
    auto *list = new TProgressList(&window);
    auto *after = new QLineEdit(&window);
    layout->addWidget(edit);
    layout->addWidget(list);
    layout->addWidget(after);
    list->SetColumns(kTitles, kWidths);
    window.show();
    QApplication::setActiveWindow(&window);
    // Keyboard focus is only given in an active window; without this wait the hasFocus() checks
    // could fail by chance.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QVERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Tab);
    QVERIFY(list->hasFocus());
    QCOMPARE(list->focusPolicy(), Qt::StrongFocus);
    // With a selected row, Tab and Shift+Tab still leave the list instead of moving from cell to
    // cell.
    for (int i = 0; i < 3; ++i)
        AddRow(*list, i);
    QTRY_VERIFY(AddedRowsShown(*list));
    // Gives the list a current cell, the state in which a table view would by default use Tab to
    // move between cells.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(kWidths.at(0) / 2, list->RowHeight() / 2));
    QCOMPARE(list->CurrentRow(), 0);
    QTest::keyClick(list, Qt::Key_Tab);
    QVERIFY(after->hasFocus());
    list->setFocus();
    // Shift+Tab reaches a widget as Key_Backtab with the Shift modifier, not as Key_Tab.
    QTest::keyClick(list, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(edit->hasFocus());
    QCOMPARE(list->CurrentRow(), 0);
}

void TestProgressList::paintsTopRowAndSelection()
{
    TShownList shown;
    TProgressList &list = shown.aList;
    const int h = list.RowHeight();
    const QRect firstCell(0, 0, kWidths.at(0), h);

    // An empty list must give 0 differing pixels. Only then do the counts above 0 further down
    // prove that text was drawn.
    const QImage empty = list.viewport()->grab().toImage();
    QCOMPARE(PixelsDifferingFromBackground(empty.copy(firstCell)), 0);

    AddRow(list, 0);
    AddRow(list, 1);
    QTRY_VERIFY(AddedRowsShown(list));
    const QImage withRows = list.viewport()->grab().toImage();
    QVERIFY(PixelsDifferingFromBackground(withRows.copy(firstCell)) > 0);
    // The caption starts at the left edge, the rows at the list's frame (no row header), and no
    // grid line runs down the edge between the first two columns.
    QVERIFY(PixelsDifferingFromBackground(withRows.copy(QRect(0, 0, 10, h))) > 0);
    QCOMPARE(list.viewport()->geometry().left(), list.frameWidth());
    // The strip covers x = 147 to 152 over both rows, three pixels on each side of the column edge
    // at 150, so a line on the edge would be counted.
    QCOMPARE(PixelsDifferingFromBackground(withRows.copy(QRect(kWidths.at(0) - 3, 0, 6, 2 * h))),
             0);
    // The status column of the top row has text too; the third slot has none.
    QVERIFY(PixelsDifferingFromBackground(
                withRows.copy(QRect(kWidths.at(0) + kWidths.at(1), 0, kWidths.at(2), h))) > 0);
    // Two rows were added, so the third slot starts at y = 2 * h and must be plain background.
    QCOMPARE(PixelsDifferingFromBackground(withRows.copy(QRect(0, 2 * h, 300, h))), 0);

    // The selected row is filled with the highlight colour, across the cells' edges: no frame is
    // drawn around the current cell, also when the list has the focus.
    list.setFocus();
    list.SetCurrentRow(1);
    const QImage selected = list.viewport()->grab().toImage();
    // The highlight may differ between active and inactive windows, so the colour is taken from
    // the group that applies at this moment.
    const QColor highlight = list.palette().color(
        list.isActiveWindow() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    // For the edge at 150 the pixels x = 147 to 151 are compared; for the edge at 0 the start is
    // held at 0, as there is no pixel to its left. The height h + h / 2 is the middle of view row
    // 1.
    for (int edge : {0, kWidths.at(0), kWidths.at(0) + kWidths.at(1)}) {
        for (int x = std::max(edge - 3, 0); x < edge + 2; ++x)
            QVERIFY2(CloseColours(selected.pixel(x, h + h / 2), highlight.rgb()),
                     qPrintable(QStringLiteral("x = %1").arg(x)));
    }
    // The unselected row above must not have the highlight colour, otherwise the loop would also
    // pass on a list filled with it entirely.
    QVERIFY(!CloseColours(selected.pixel(kWidths.at(0) - 2, h / 2), highlight.rgb()));
}

void TestProgressList::clearDropsSelection()
{
    TShownList shown;
    TProgressList &list = shown.aList;
    AddRow(list, 0);
    list.SetCurrentRow(0);
    // Created after SetCurrentRow(0), so the single signal counted below comes from Clear().
    QSignalSpy changed(&list, &TProgressList::currentRowChanged);
    list.Clear();
    QCOMPARE(list.CurrentRow(), -1);
    QCOMPARE(list.CurrentRowId(), kNoRow);
    QCOMPARE(changed.count(), 1);
    AddRow(list, 1);
    // A row added after the clear does not inherit the selection, even though it takes the same
    // position.
    QCOMPARE(list.CurrentRow(), -1);
}

void TestProgressList::changesArePainted()
{
    // Rows added while events are processed reach the screen, with the scroll bar following.
    TShownList shown;
    TProgressList &list = shown.aList;
    // A window that is not exposed yet gets no paint events, so counting starts after this.
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    TPaintCounter counter;
    // The rows are drawn on the viewport, so the filter goes there and not on the list itself.
    list.viewport()->installEventFilter(&counter);
    for (int i = 0; i < 200; ++i) {
        AddRow(list, i);
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY_WITH_TIMEOUT(counter.iPaints > 0, 5000);
    // With ten rows visible the maximum is 190. It is waited for, since the scroll bar follows the
    // rows only once the view has them.
    QTRY_COMPARE_WITH_TIMEOUT(list.verticalScrollBar()->maximum(), 200 - list.VisibleRowCount(),
                              5000);
    QVERIFY(list.verticalScrollBar()->isVisible());
    const int before = counter.iPaints;
    // View row 0 is in sight because the list stayed at the top, so changing its status has to
    // cause another paint.
    list.SetSubItem(list.Model()->RowId(0), 1, QStringLiteral("Done"));
    QTRY_VERIFY_WITH_TIMEOUT(counter.iPaints > before, 5000);
}

void TestProgressList::addedRowsReachTheViewTogether()
{
    // Rows added while the window's thread is busy reach the view as one insertion, with their
    // newest texts, so the view lays out its rows once for all of them.
    TShownList shown;
    TProgressList &list = shown.aList;
    AddRow(list, 0);
    QTRY_VERIFY(AddedRowsShown(list));
    // Watches model(), the one the view reads, and starts after File0.txt has arrived, so only the
    // 200 rows below are counted.
    QSignalSpy inserted(list.model(), &QAbstractItemModel::rowsInserted);
    for (int i = 1; i <= 200; ++i) {
        const TListRowId id = AddRow(list, i);
        list.SetSubItem(id, 1, QStringLiteral("Done"));
    }
    // The loop handled no events, so the view still knows just File0.txt although the list holds
    // 201 rows.
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(list.model()->rowCount(), 1);
    QCOMPARE(list.model()->index(0, 0).data().toString(), QStringLiteral("File0.txt"));
    QTRY_VERIFY(AddedRowsShown(list));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    // One insertion of view rows 0 to 199 puts the 200 new rows above File0.txt, which moves to
    // view row 200.
    QCOMPARE(inserted.at(0).at(2).toInt(), 199);
    // Both ends of the inserted block and the old row just below it, where an insertion off by one
    // would show.
    for (int viewRow : {0, 1, 199, 200}) {
        for (int column = 0; column < 3; ++column)
            QCOMPARE(list.model()->index(viewRow, column).data().toString(),
                     list.Text(viewRow, column));
    }
    // The status was changed while the row was still waiting, and the row arrives with the newer
    // text.
    QCOMPARE(list.model()->index(0, 2).data().toString(), QStringLiteral("Done"));
    QCOMPARE(CaptionAtTop(list), QStringLiteral("File200.txt"));
}

void TestProgressList::changedRowsReachTheViewTogether()
{
    TShownList shown;
    TProgressList &list = shown.aList;
    std::vector<TListRowId> ids;
    for (int i = 0; i < 20; ++i)
        ids.push_back(AddRow(list, i));
    QTRY_VERIFY(AddedRowsShown(list));
    QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);
    // Out of order on purpose of the span: of 20 rows, files 3, 15 and 7 are at view rows 16, 4
    // and 12, so the smallest and largest have to be found and not just the first and last change.
    for (int i : {3, 15, 7})
        list.SetSubItem(ids[std::size_t(i)], 1, QStringLiteral("Done"));
    QCOMPARE(changed.count(), 0);
    // One change covering view rows 4 (File15.txt) to 16 (File3.txt), every column.
    QTRY_COMPARE(changed.count(), 1);
    const QModelIndex topLeft = changed.at(0).at(0).value<QModelIndex>();
    const QModelIndex bottomRight = changed.at(0).at(1).value<QModelIndex>();
    QCOMPARE(topLeft.row(), 4);
    QCOMPARE(bottomRight.row(), 16);
    QCOMPARE(topLeft.column(), 0);
    QCOMPARE(bottomRight.column(), 2);
    QCOMPARE(list.model()->index(16, 2).data().toString(), QStringLiteral("Done"));
    // View row 15 is File4.txt. It lies inside the announced span but was not changed, so its text
    // must be the old one.
    QCOMPARE(list.model()->index(15, 2).data().toString(), QStringLiteral("Generating ..."));
}

void TestProgressList::clearWhileRowsAwaitTheView()
{
    // Rows removed leave the view at once, also when newer rows had not reached it yet.
    TShownList shown;
    TProgressList &list = shown.aList;
    for (int i = 0; i < 5; ++i)
        AddRow(list, i);
    QTRY_VERIFY(AddedRowsShown(list));
    list.SetCurrentRow(2);
    const TListRowId changedRow = list.CurrentRowId();
    for (int i = 5; i < 8; ++i)
        AddRow(list, i);
    // At this point both kinds of change are waiting: three new rows, and a new status for a row
    // the view already shows.
    list.SetSubItem(changedRow, 1, QStringLiteral("Done"));
    list.Clear();
    // No event has been handled since the clear, so the rows must have left the view within the
    // call.
    QCOMPARE(list.model()->rowCount(), 0);
    QCOMPARE(list.CurrentRow(), -1);
    AddRow(list, 8);
    QTRY_VERIFY(AddedRowsShown(list));
    QCOMPARE(list.model()->rowCount(), 1);
    QCOMPARE(CaptionAtTop(list), QStringLiteral("File8.txt"));
    // A change left over from before the clear must not be applied to the new row; it would show
    // here as Done.
    QCOMPARE(list.model()->index(0, 2).data().toString(), QStringLiteral("Generating ..."));
}

void TestProgressList::cellsShowNoToolTip()
{
    TShownList shown;
    TProgressList &list = shown.aList;
    AddRow(list, 0);
    QTRY_VERIFY(AddedRowsShown(list));
    const QPoint pos(20, list.RowHeight() / 2);
    QHelpEvent help(QEvent::ToolTip, pos, list.viewport()->mapToGlobal(pos));
    // Sent straight to the viewport, so the test needs neither a resting mouse nor the usual delay
    // before a tool tip.
    QApplication::sendEvent(list.viewport(), &help);
    QVERIFY(!QToolTip::isVisible());
}

void TestProgressList::rowsFollowTheFont()
{
    // Every row is one line of the list's font high, also after the font changes.
    TShownList shown;
    TProgressList &list = shown.aList;
    for (int i = 0; i < 3; ++i)
        AddRow(list, i);
    QTRY_VERIFY(AddedRowsShown(list));
    for (int pixelSize : {11, 24}) {
        QFont font = list.font();
        font.setPixelSize(pixelSize);
        list.setFont(font);
        // A row is the font's line height plus 4 pixels: a font 15 pixels high gives rows of 19.
        const int h = QFontMetrics(font).height() + 4;
        QCOMPARE(list.RowHeight(), h);
        for (int viewRow = 0; viewRow < 3; ++viewRow) {
            const QRect cell = list.visualRect(list.model()->index(viewRow, 0));
            // Rows follow each other without gaps: with h = 19 they start at 0, 19 and 38. No
            // event is handled after setFont(), so the new height must apply at once.
            QCOMPARE(cell.top(), viewRow * h);
            QCOMPARE(cell.height(), h);
        }
    }
}

// Creates the QApplication that widgets need and runs the slots. The .moc include after it is
// needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestProgressList)
#include "tst_progress_list.moc"
