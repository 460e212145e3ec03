// The real window on a real X server with a window manager (x_qt_test.sh starts both): jobs
// typed and clicked into the window, their rows read back from the list and the caption read
// from the X server; and a file that does not fit, whose real warning box opens during the job,
// centred on the monitor, and is answered with the Enter key through the X server, after which
// the job ends as every job ends.

#include "engine/size_text.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/window_driver.h"
#include "window/progress_list.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

constexpr int kToolTimeoutMs = 20000;
constexpr qint64 kMiB = 1048576;

const QString kCaption = QStringLiteral(PLENWICK_CAPTION); // "Plenwick v<version> - Orsyne"

// Runs an X tool; its standard output, trimmed, or a null string when it failed.
QString RunTool(const QString &sProgram, const QStringList &arguments)
{
    QProcess process;
    process.start(sProgram, arguments);
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Runs one of the functions of x_geometry.sh for the X window id; its numbers.
QList<int> XGeometry(const char *sFunction, WId id)
{
    const QString sScript = qEnvironmentVariable("PLENWICK_X_GEOMETRY");
    const QString sOut =
        RunTool(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral(". \"$0\" && %1 \"$1\"").arg(QLatin1String(sFunction)), sScript,
                 QString::number(id)});
    QList<int> numbers;
    const QStringList fields = sOut.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &sField : fields)
        numbers << sField.toInt();
    return numbers;
}

// The frame of the X window, as the window manager shows it.
QRect FrameOnX(WId id)
{
    const QList<int> numbers = XGeometry("frame_geometry", id);
    return numbers.size() == 4 ? QRect(numbers[0], numbers[1], numbers[2], numbers[3]) : QRect();
}

// How far the frame of the X window is off the screen's centre: room left less right, above
// less below (x_geometry.sh).
QPoint FrameGapDifference(WId id)
{
    const QList<int> numbers = XGeometry("frame_gap_difference", id);
    return numbers.size() == 2 ? QPoint(numbers[0], numbers[1]) : QPoint(9999, 9999);
}

bool WithinOne(const QPoint &difference)
{
    return qAbs(difference.x()) <= 1 && qAbs(difference.y()) <= 1;
}

QString Text(const QRect &rect)
{
    return QStringLiteral("%1 x %2 at %3,%4")
        .arg(rect.width())
        .arg(rect.height())
        .arg(rect.x())
        .arg(rect.y());
}

// Saves what the X server shows, the whole screen, for a look by eye.
void SaveScreenshot(const QString &sName)
{
    QString sFolder = qEnvironmentVariable("PLENWICK_SCREENSHOT_DIR");
    if (sFolder.isEmpty())
        sFolder = QDir::currentPath();
    // Whatever changed is laid out, drawn and sent to the X server first; the server reads the
    // screen after it.
    QCoreApplication::processEvents();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            window->repaint();
    }
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QString sPath = QDir(sFolder).filePath(sName);
        if (screen->grabWindow(0).save(sPath))
            qInfo("screenshot: %s", qPrintable(sPath));
    }
}

} // namespace

class TestXJobWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void threeFilesShowTheirRows();
    void diskFullBoxAnsweredByEnter();

private:
    std::unique_ptr<TForm1> m_form;
};

void TestXJobWindow::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("runs on an X server with a window manager: tests/window/x_qt_test.sh starts one");
    QVERIFY2(QFileInfo::exists(qEnvironmentVariable("PLENWICK_X_GEOMETRY")),
             "PLENWICK_X_GEOMETRY names no script");
}

void TestXJobWindow::init()
{
    m_form = std::make_unique<TForm1>();
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestXJobWindow::cleanup()
{
    m_form.reset();
}

void TestXJobWindow::threeFilesShowTheirRows()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString sFolder = temporary.filePath(QStringLiteral("generated files")) + u'/';

    TypeOver(m_form->Edit1, sFolder);
    TypeOver(m_form->Edit2, QStringLiteral("3"));
    ClickButton(m_form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*m_form), kJobTimeoutMs);

    // The rows, the newest at the top: the third, second and first file, each whole.
    const QString sSize = FormatFileSize(kMiB);
    const std::vector<TRow> rows = RowsOldestFirst(*m_form);
    QCOMPARE(int(rows.size()), 3);
    QCOMPARE(m_form->ListView1->Text(0, 0), QStringLiteral("File2.txt"));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rows[size_t(i)].sName, QStringLiteral("File%1.txt").arg(i));
        QCOMPARE(rows[size_t(i)].sSize, sSize);
        QCOMPARE(rows[size_t(i)].sStatus, QStringLiteral("Done"));
        QFile file(sFolder + rows[size_t(i)].sName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(kMiB, '\0'));
    }
    QCOMPARE(QDir(sFolder).entryList(QDir::Files).size(), 3);
    QCOMPARE(m_form->Button2->text(), QStringLiteral("Start!"));

    // The caption as the X server has it, the name the window manager shows.
    QCOMPARE(RunTool(QStringLiteral("xdotool"),
                     {QStringLiteral("getwindowname"), QString::number(m_form->winId())}),
             kCaption);
    SaveScreenshot(QStringLiteral("x-three-rows.png"));
}

void TestXJobWindow::diskFullBoxAnsweredByEnter()
{
    // The window in the top-left corner of the screen, far from the screen's centre, so that a
    // box centred on the window is not centred on the monitor.
    const QRect screen = m_form->screen()->geometry();
    m_form->move(0, 0);
    QTRY_VERIFY2(FrameOnX(m_form->winId()).center().x() < screen.center().x() - 100,
                 qPrintable(Text(FrameOnX(m_form->winId()))));
    QVERIFY(m_form->isActiveWindow());

    // A file larger than all the free space of its drive: a small tmpfs of the test's own when
    // it can mount one, so that even a job that went on could write no more than that; otherwise
    // the drive of the temporary folder, by far more than other programs could free meanwhile.
    TScratchMount scratch(QStringLiteral("size=4m"));
    QTemporaryDir temporary;
    QString sFolder;
    qint64 iMegaBytes = 0;
    if (scratch.Ready()) {
        sFolder = scratch.Root() + u'/';
        iMegaBytes = 8;
    } else {
        qInfo("no tmpfs of its own (%s): the file is larger than the temporary folder's drive",
              scratch.SkipReason().c_str());
        QVERIFY(temporary.isValid());
        const qint64 iFree = QStorageInfo(temporary.path()).bytesAvailable();
        QVERIFY(iFree >= 0);
        sFolder = temporary.path() + u'/';
        iMegaBytes = iFree / kMiB + 1048576; // 1 TiB more
    }
    QVERIFY(QStorageInfo(sFolder).bytesAvailable() < iMegaBytes * kMiB);
    TypeOver(m_form->Edit1, sFolder);
    TypeOver(m_form->Edit3, QString::number(iMegaBytes));

    // The box, once it has the keyboard focus: what it shows and where, then the Enter key
    // through the X server. Should Enter not close it, it is closed after a while so that the
    // test fails instead of waiting for ever.
    QString sText, sTitle, sFocus, sBoxId;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int iButtons = 0;
    Qt::WindowModality modality = Qt::NonModal;
    QString sRowWhileOpen;
    QRect boxFrame;
    QPoint boxGaps(9999, 9999);
    bool bClosedByEnter = true;
    TWhenOpen<QMessageBox> whenOpen(
        [&](QMessageBox *box) {
            sText = box->text();
            sTitle = box->windowTitle();
            icon = box->icon();
            iButtons = int(box->buttons().size());
            modality = box->windowModality();
            sRowWhileOpen =
                m_form->ListView1->RowCount() == 1 ? m_form->ListView1->Text(0, 2) : QString();
            sFocus = RunTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
            sBoxId = QString::number(box->winId());
            // The window manager may still be framing the box.
            QElapsedTimer waited;
            waited.start();
            boxGaps = FrameGapDifference(box->winId());
            while (!WithinOne(boxGaps) && waited.elapsed() < 5000) {
                QTest::qWait(50);
                boxGaps = FrameGapDifference(box->winId());
            }
            boxFrame = FrameOnX(box->winId());
            SaveScreenshot(QStringLiteral("x-disk-full-box.png"));

            QTimer::singleShot(kToolTimeoutMs, box, [box, &bClosedByEnter] {
                bClosedByEnter = false;
                box->done(QMessageBox::Ok);
            });
            RunTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        },
        [](QMessageBox *box) { return box->isActiveWindow(); });

    ClickButton(m_form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(whenOpen.bSeen, kJobTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*m_form), kJobTimeoutMs);

    QCOMPARE(sText, kDiskFullText);
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(iButtons, 1);
    QCOMPARE(modality, Qt::ApplicationModal);
    QVERIFY2(!sTitle.isEmpty(), "the box has no title");
    QCOMPARE(sRowWhileOpen, QStringLiteral("Generating ..."));
    QCOMPARE(sFocus, sBoxId); // the X server sends the Enter key to the box
    QVERIFY2(bClosedByEnter, "the Enter key did not close the box");

    // Centred, frame and all, on the monitor that shows the window; not on the window.
    QVERIFY2(WithinOne(boxGaps), qPrintable(QStringLiteral("box frame %1 on screen %2: %3, %4")
                                                .arg(Text(boxFrame), Text(screen))
                                                .arg(boxGaps.x())
                                                .arg(boxGaps.y())));

    // The job ended as every job ends: its one row cancelled, the button ready for the next.
    const std::vector<TRow> rows = RowsOldestFirst(*m_form);
    QCOMPARE(int(rows.size()), 1);
    QCOMPARE(rows[0].sName, QStringLiteral("File0.txt"));
    QCOMPARE(rows[0].sSize, FormatFileSize(iMegaBytes * kMiB));
    QCOMPARE(rows[0].sStatus, QStringLiteral("Cancelled"));
    QCOMPARE(m_form->Button2->text(), QStringLiteral("Start!"));
    QVERIFY(!QFileInfo::exists(sFolder + rows[0].sName));
    QCOMPARE(RunTool(QStringLiteral("xdotool"),
                     {QStringLiteral("getwindowname"), QString::number(m_form->winId())}),
             kCaption);
    SaveScreenshot(QStringLiteral("x-disk-full-cancelled.png"));
}

int main(int argc, char *argv[])
{
    // Before any thread exists: the tmpfs of the test stays in a mount namespace of its own.
    const std::string note = EnterPrivateMountNamespace();
    if (!note.empty())
        std::printf("note: %s\n", note.c_str());
    QApplication application(argc, argv);
    TestXJobWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "x_job_window_test.moc"
