// Where windows are placed: centred with their frame in the screen's free area, and, on a screen
// smaller than the window, with the title bar on the screen. The program runs on an offscreen
// screen of 1280 x 500 pixels (small_screen.json), shorter than the main window.

#include "tests/support/window_driver.h"
#include "window/form1.h"
#include "window/window_placement.h"

#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <QWidget>

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void centredOrKeptInside_data();
    void centredOrKeptInside();
    void mainWindowOnAShortScreen();
};

void TestWindowPlacement::centredOrKeptInside_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QPoint>("frameTopLeft");
    const QMargins frame(4, 24, 4, 4);
    // 473 x 685 with its frame.
    const QSize client(465, 657);
    QTest::newRow("room to spare: centred")
        << QRect(0, 0, 1280, 1024) << client << frame << QPoint(403, 169);
    QTest::newRow("exactly the frame's size")
        << QRect(0, 0, 473, 685) << client << frame << QPoint(0, 0);
    QTest::newRow("shorter than the frame: at the top, centred across")
        << QRect(0, 0, 1280, 500) << client << frame << QPoint(403, 0);
    QTest::newRow("narrower than the frame: at the left, centred up and down")
        << QRect(0, 0, 400, 1024) << client << frame << QPoint(0, 169);
    QTest::newRow("smaller both ways") << QRect(0, 0, 320, 240) << client << frame << QPoint(0, 0);
    QTest::newRow("a second screen whose free area begins below a panel")
        << QRect(1280, 30, 1280, 600) << client << frame << QPoint(1280 + 403, 30);
    QTest::newRow("twice the size, on 1280 x 1024")
        << QRect(0, 0, 1280, 1024) << QSize(930, 1314) << frame << QPoint(171, 0);
}

void TestWindowPlacement::centredOrKeptInside()
{
    QFETCH(QRect, area);
    QFETCH(QSize, client);
    QFETCH(QMargins, frame);
    QFETCH(QPoint, frameTopLeft);
    QWidget window;
    window.resize(client);
    CenterFrameIn(window, area, frame);
    QCOMPARE(window.geometry().topLeft() - QPoint(frame.left(), frame.top()), frameTopLeft);
    QCOMPARE(window.size(), client);
}

void TestWindowPlacement::mainWindowOnAShortScreen()
{
    auto form = ShowForm();
    const QRect screen = form->screen()->availableGeometry();
    QCOMPARE(screen.height(), 500);
    // Shown with a frame: the title bar lies above the client area.
    QTRY_VERIFY(form->frameGeometry().top() < form->geometry().top());
    const QRect frame = form->frameGeometry();
    QCOMPARE(frame.top(), screen.top());
    QVERIFY2(
        qAbs(frame.center().x() - screen.center().x()) <= 1,
        qPrintable(
            QStringLiteral("frame at %1, screen %2 wide").arg(frame.left()).arg(screen.width())));
}

QTEST_MAIN(TestWindowPlacement)
#include "tst_window_placement.moc"
