#include "window/progress_list.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <vector>

namespace {

const QStringList kTitles = {QStringLiteral("Filename"), QStringLiteral("Size"),
                             QStringLiteral("Status")};
const QList<int> kWidths = {150, 90, 100};

// A shown list about ten rows high.
struct TShownList
{
    TProgressList aList;
    TShownList()
    {
        aList.SetColumns(kTitles, kWidths);
        aList.resize(360, aList.Header()->sizeHint().height() + aList.RowHeight() * 10 +
                              2 * aList.frameWidth() +
                              aList.horizontalScrollBar()->sizeHint().height());
        aList.show();
        QApplication::setActiveWindow(&aList);
        bActive = QTest::qWaitForWindowActive(&aList);
    }
    bool bActive = false;
};

// Adds a row the way a job does: caption, size, then the status.
TListRowId AddRow(TProgressList &list, int number)
{
    const TListRowId id = list.InsertRowAtTop(QStringLiteral("File%1.txt").arg(number));
    list.AppendSubItem(id, QStringLiteral("%1Byte").arg(number));
    list.AppendSubItem(id, QStringLiteral("Generating ..."));
    return id;
}

// How many pixels of image differ from the colour at its own top-left corner.
int PixelsDifferingFromBackground(const QImage &image)
{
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
    return qAbs(qRed(a) - qRed(b)) <= 2 && qAbs(qGreen(a) - qGreen(b)) <= 2 &&
           qAbs(qBlue(a) - qBlue(b)) <= 2;
}

// Counts the paint events of the widget it watches.
class TPaintCounter : public QObject
{
public:
    int iPaints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++iPaints;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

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
};

void TestProgressList::newestRowIsAtTop_data()
{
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
    QCOMPARE(list.Model()->rowCount(), count);
    for (int viewRow = 0; viewRow < count; ++viewRow) {
        const int number = count - 1 - viewRow;
        QCOMPARE(list.Text(viewRow, 0), QStringLiteral("File%1.txt").arg(number));
        QCOMPARE(list.Text(viewRow, 1), QStringLiteral("%1Byte").arg(number));
        QCOMPARE(list.Text(viewRow, 2), QStringLiteral("Generating ..."));
        QCOMPARE(list.Model()->data(list.Model()->index(viewRow, 0)).toString(),
                 QStringLiteral("File%1.txt").arg(number));
    }
    QCOMPARE(list.Text(count, 0), QString());
    QCOMPARE(list.Text(0, 3), QString());
}

void TestProgressList::idsStayValidAcrossInserts()
{
    TProgressList list;
    list.SetColumns(kTitles, kWidths);
    std::vector<TListRowId> ids;
    const int count = 20000;
    for (int i = 0; i < count; ++i)
        ids.push_back(AddRow(list, i));
    // Every id is distinct and still finds its own row.
    for (int i : {0, 1, 777, count / 2, count - 2, count - 1}) {
        const TListRowId id = ids[std::size_t(i)];
        QVERIFY(list.SetSubItem(id, 1, QStringLiteral("Done")));
        const int viewRow = list.Model()->ViewRow(id);
        QCOMPARE(viewRow, count - 1 - i);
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
    const TListRowId id = list.InsertRowAtTop(QStringLiteral("a"));
    QVERIFY(list.SetSubItem(id, 1, QStringLiteral("Cancelled")));
    QCOMPARE(list.Text(0, 1), QString());
    QCOMPARE(list.Text(0, 2), QStringLiteral("Cancelled"));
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
    QCOMPARE(list.verticalScrollBar()->maximum(), 0);
    QCOMPARE(list.FirstVisibleRow(), 0);
    for (TListRowId id : old) {
        QVERIFY(!list.SetSubItem(id, 1, QStringLiteral("Done")));
        QCOMPARE(list.Model()->ViewRow(id), -1);
    }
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
        QCOMPARE(list.FirstVisibleRow(), 0);
    }
    QCOMPARE(list.Text(list.FirstVisibleRow(), 0), QStringLiteral("File99.txt"));
    QCOMPARE(list.verticalScrollBar()->maximum(), 100 - list.VisibleRowCount());
}

void TestProgressList::rowsInViewStayWhenScrolledAway()
{
    TShownList shown;
    TProgressList &list = shown.aList;
    for (int i = 0; i < 100; ++i)
        AddRow(list, i);
    list.verticalScrollBar()->setValue(20);
    const QString firstInView = list.Text(list.FirstVisibleRow(), 0);
    QCOMPARE(firstInView, QStringLiteral("File79.txt"));
    for (int i = 100; i < 105; ++i) {
        AddRow(list, i);
        QCOMPARE(list.Text(list.FirstVisibleRow(), 0), firstInView);
    }
    QCOMPARE(list.FirstVisibleRow(), 25);
    // Back at the top, new rows show up again.
    list.verticalScrollBar()->setValue(0);
    AddRow(list, 105);
    QCOMPARE(list.FirstVisibleRow(), 0);
    QCOMPARE(list.Text(0, 0), QStringLiteral("File105.txt"));
}

void TestProgressList::keyboardMovesSelection_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("expected");
    QTest::newRow("down from none") << QList<int>{Qt::Key_Down} << 0;
    QTest::newRow("down down") << QList<int>{Qt::Key_Down, Qt::Key_Down} << 1;
    QTest::newRow("down up up") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up}
                                << 0;
    QTest::newRow("end") << QList<int>{Qt::Key_End} << 49;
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
    const int page = list.VisibleRowCount() - 1;
    if (expected == -1)
        expected = page;
    else if (expected == -2)
        expected = 49 - page;
    QSignalSpy changed(&list, &TProgressList::currentRowChanged);
    for (int key : keys)
        QTest::keyClick(&list, Qt::Key(key));
    QCOMPARE(list.CurrentRow(), expected);
    QVERIFY(!changed.isEmpty());
    QCOMPARE(changed.last().at(0).toInt(), expected);
    // The selected row is in view.
    QVERIFY(list.FirstVisibleRow() <= expected);
    QVERIFY(expected < list.FirstVisibleRow() + list.VisibleRowCount());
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
    QCOMPARE(list.CurrentRow(), 2);
    QCOMPARE(list.Text(list.CurrentRow(), 0), QStringLiteral("File3.txt"));
}

void TestProgressList::clickSelectsRowUnderMouse()
{
    TShownList shown;
    QVERIFY(shown.bActive);
    TProgressList &list = shown.aList;
    for (int i = 0; i < 30; ++i)
        AddRow(list, i);
    list.verticalScrollBar()->setValue(4);
    const int h = list.RowHeight();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, 2 * h + h / 2));
    QCOMPARE(list.CurrentRow(), 6);
    QCOMPARE(list.Text(list.CurrentRow(), 0), QStringLiteral("File23.txt"));
    QVERIFY(list.hasFocus());
    // A click below the last row leaves the selection as it is.
    list.Clear();
    AddRow(list, 0);
    AddRow(list, 1);
    list.SetCurrentRow(1);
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
    const QPoint pos(20, 20);
    QWheelEvent down(pos, list.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &down);
    const int after = list.FirstVisibleRow();
    QVERIFY(after > 0);
    QCOMPARE(list.Text(after, 0), QStringLiteral("File%1.txt").arg(99 - after));
}

void TestProgressList::isInTabOrder()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new QLineEdit(&window);
    auto *list = new TProgressList(&window);
    layout->addWidget(edit);
    layout->addWidget(list);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QVERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Tab);
    QVERIFY(list->hasFocus());
    QCOMPARE(list->focusPolicy(), Qt::StrongFocus);
}

void TestProgressList::paintsTopRowAndSelection()
{
    TShownList shown;
    TProgressList &list = shown.aList;
    const int h = list.RowHeight();
    const QRect firstCell(0, 0, kWidths.at(0), h);

    const QImage empty = list.viewport()->grab().toImage();
    QCOMPARE(PixelsDifferingFromBackground(empty.copy(firstCell)), 0);

    AddRow(list, 0);
    AddRow(list, 1);
    const QImage withRows = list.viewport()->grab().toImage();
    QVERIFY(PixelsDifferingFromBackground(withRows.copy(firstCell)) > 0);
    // The status column of the top row has text too; the third slot has none.
    QVERIFY(PixelsDifferingFromBackground(
                withRows.copy(QRect(kWidths.at(0) + kWidths.at(1), 0, kWidths.at(2), h))) > 0);
    QCOMPARE(PixelsDifferingFromBackground(withRows.copy(QRect(0, 2 * h, 300, h))), 0);

    // The selected row is filled with the highlight colour.
    list.SetCurrentRow(1);
    const QImage selected = list.viewport()->grab().toImage();
    const QColor highlight = list.palette().color(
        list.isActiveWindow() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    QVERIFY(CloseColours(selected.pixel(kWidths.at(0) - 2, h + h / 2), highlight.rgb()));
    QVERIFY(!CloseColours(selected.pixel(kWidths.at(0) - 2, h / 2), highlight.rgb()));
}

void TestProgressList::clearDropsSelection()
{
    TShownList shown;
    TProgressList &list = shown.aList;
    AddRow(list, 0);
    list.SetCurrentRow(0);
    QSignalSpy changed(&list, &TProgressList::currentRowChanged);
    list.Clear();
    QCOMPARE(list.CurrentRow(), -1);
    QCOMPARE(list.CurrentRowId(), kNoRow);
    QCOMPARE(changed.count(), 1);
    AddRow(list, 1);
    QCOMPARE(list.CurrentRow(), -1);
}

void TestProgressList::changesArePainted()
{
    // Rows added while events are processed reach the screen, with the scroll bar following.
    TShownList shown;
    TProgressList &list = shown.aList;
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    TPaintCounter counter;
    list.viewport()->installEventFilter(&counter);
    for (int i = 0; i < 200; ++i) {
        AddRow(list, i);
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY_WITH_TIMEOUT(counter.iPaints > 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(list.verticalScrollBar()->updatesEnabled(), 5000);
    QVERIFY(list.verticalScrollBar()->isVisible());
    const int before = counter.iPaints;
    list.SetSubItem(list.Model()->RowId(0), 1, QStringLiteral("Done"));
    QTRY_VERIFY_WITH_TIMEOUT(counter.iPaints > before, 5000);
}

QTEST_MAIN(TestProgressList)
#include "tst_progress_list.moc"
