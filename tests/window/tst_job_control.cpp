// Jobs started and stopped through the real window: typed inputs, clicks on the start/stop
// button, the rows of the progress list, the warning boxes (answered by the test), files on disk,
// a full disk, a failed write and the folder a window starts with.

#include "engine/generation_job.h"
#include "engine/paths.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/file_checks.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/window_driver.h"
#include "window/form1.h"
#include "window/progress_list.h"
#include "window/worker_task.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

namespace {

// 20 MiB. The length of a stopped file has to be a whole multiple of this, for example 41943040
// after two chunks.
constexpr qint64 kChunk = 20971520;

// A job of 1-byte files that leaves rows to be kept by later jobs.
void RunSmallJob(TForm1 &form, const QString &sFolder, int iCount)
{
    // The unit is an index: 0 gives bytes here, and the other tests use 1 for KB, 2 for MB and 3
    // for GB.
    FillIn(form, {.sFolder = sFolder,
                  .iContent = TContent::Letter,
                  .sCount = QString::number(iCount),
                  .sSize = QStringLiteral("1"),
                  .iUnit = 0});
    ClickButton(form.Button2);
    // Keeps the event loop running while it waits. On a timeout it returns from this helper only,
    // so the caller has to check the rows itself.
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(form), kJobTimeoutMs);
}

} // namespace

class TestJobControl : public TWindowJobTest
{
    Q_OBJECT

private Q_SLOTS:
    void threeLetterFiles();
    void checkedChoiceClickedAgainKeepsItsJob_data();
    void checkedChoiceClickedAgainKeepsItsJob();
    void blankLetterBecomesA();
    void stopDuringLargeFile();
    void endingAtOnceKeepsTheRows_data();
    void endingAtOnceKeepsTheRows();
    void diskFullOnSmallFileSystem();
    void failedWrite_data();
    void failedWrite();
    void programFolder_data();
    void programFolder();
};

void TestJobControl::threeLetterFiles()
{
    TRecordedBoxes boxes;
    auto form = ShowForm();
    const QString sFolder = m_dir.filePath(QStringLiteral("three"));
    FillIn(*form, {.sFolder = sFolder,
                   .iContent = TContent::Letter,
                   .sCount = QStringLiteral("3"),
                   .sSize = QStringLiteral("1"),
                   .iUnit = 2});
    ClickButton(form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);

    // The newest file is the top row, so the list runs from File2 down to File0.
    QCOMPARE(RowTexts(*form), QStringList({"File2.txt|1.00MB|Done", "File1.txt|1.00MB|Done",
                                           "File0.txt|1.00MB|Done"}));
    for (const char *sName : {"File0.txt", "File1.txt", "File2.txt"})
        QVERIFY2(FileBytes(sFolder + u'/' + QLatin1String(sName)) == QByteArray(1048576, 'A'),
                 sName);
    // Exactly three entries: the job must leave no additional file behind.
    QCOMPARE(QDir(sFolder).entryList(QDir::Files).size(), 3);
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));
    QVERIFY(!form->aJobFlags->bGeneratingFiles);
    QCOMPARE(boxes.aWarnings, QStringList());
}

void TestJobControl::checkedChoiceClickedAgainKeepsItsJob_data()
{
    // The size choice is made, then its button is clicked again (as a user who is not sure it
    // took): the job makes the sizes the window shows.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<qint64>>("sizes");
    const QString sGrowing = QStringLiteral(
        "type Edit2 4;click RadioButton2;type Edit4 1;type Edit5 2;index ComboBox2 1;");
    QTest::newRow("growing, double click") << sGrowing + QStringLiteral("dclick RadioButton2")
                                           << QList<qint64>{1024, 3072, 5120, 7168};
    QTest::newRow("growing, click")
        << sGrowing + QStringLiteral("click RadioButton2") << QList<qint64>{1024, 3072, 5120, 7168};
    QTest::newRow("growing, Space")
        << sGrowing + QStringLiteral("space RadioButton2") << QList<qint64>{1024, 3072, 5120, 7168};
    QTest::newRow("random, double click")
        << QStringLiteral("type Edit2 3;click RadioButton8;type Edit6 5;type Edit7 6;"
                          "index ComboBox3 0;dclick RadioButton8")
        << QList<qint64>{5, 5, 5};
}

void TestJobControl::checkedChoiceClickedAgainKeepsItsJob()
{
    QFETCH(QString, steps);
    QFETCH(QList<qint64>, sizes);
    TRecordedBoxes boxes;
    auto form = ShowForm();
    const QString sFolder = m_dir.filePath(QStringLiteral("again-") + QTest::currentDataTag());
    TypeOver(form->Edit1, sFolder);
    RunSteps(*form, steps);
    ClickButton(form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);

    QList<qint64> made;
    for (int i = 0; i < sizes.size(); ++i)
        made << QFileInfo(sFolder + QStringLiteral("/File%1.txt").arg(i)).size();
    QCOMPARE(made, sizes);
    QCOMPARE(QDir(sFolder).entryList(QDir::Files).size(), sizes.size());
    QCOMPARE(boxes.aWarnings, QStringList());
}

void TestJobControl::blankLetterBecomesA()
{
    TRecordedBoxes boxes;
    auto form = ShowForm();
    const QString sFolder = m_dir.filePath(QStringLiteral("blank-letter"));
    FillIn(*form, {.sFolder = sFolder,
                   .iContent = TContent::Letter,
                   .sCount = QStringLiteral("1"),
                   .sSize = QStringLiteral("3"),
                   .iUnit = 0});
    TypeOver(form->Edit8, QString());
    QCOMPARE(form->Edit8->text(), QString());
    ClickButton(form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);

    QCOMPARE(FileBytes(sFolder + QStringLiteral("/File0.txt")), QByteArray("AAA"));
    QCOMPARE(form->Edit8->text(), QStringLiteral("A"));
    QCOMPARE(boxes.aWarnings, QStringList());
}

void TestJobControl::stopDuringLargeFile()
{
    // Room for the whole 4 GiB file and 1 GiB to spare, in case the stop comes late.
    if (!RoomFor(m_dir.path(), 5 * 1073741824LL))
        QSKIP("less than 5 GiB free for the 4 GiB file that is stopped");
    TRecordedBoxes boxes;
    auto form = ShowForm();
    const QString sFolder = m_dir.filePath(QStringLiteral("stopped"));
    // 4 GiB of zeros: far more than is written before the stop takes effect.
    FillIn(*form, {.sFolder = sFolder,
                   .iContent = TContent::Null,
                   .sCount = QStringLiteral("3"),
                   .sSize = QStringLiteral("4"),
                   .iUnit = 3});
    ClickButton(form->Button2);
    const QString sFile = sFolder + QStringLiteral("/File0.txt");
    // Waits for the first bytes on disk, so that the second click meets a job in the middle of a
    // file.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(sFile).size() > 0, kJobTimeoutMs);
    QCOMPARE(form->Button2->text(), QStringLiteral("Stop!"));
    ClickButton(form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);

    QCOMPARE(RowTexts(*form), QStringList({"File0.txt|4.00GB|Cancelled"}));
    const qint64 iSize = QFileInfo(sFile).size();
    QVERIFY2(iSize > 0 && iSize < 4 * 1073741824LL, qPrintable(QString::number(iSize)));
    // The stop takes effect between chunks, never inside one. The full 4 GiB would be 204.8
    // chunks, so a file written to its end would fail here too.
    QCOMPARE(iSize % kChunk, 0);
    // Stopping ends the whole job and not just the current file.
    QVERIFY(!QFileInfo::exists(sFolder + QStringLiteral("/File1.txt")));
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));
    QVERIFY(!form->aJobFlags->bGeneratingFiles);
    QCOMPARE(boxes.aWarnings, QStringList());
    // A stopped file stays on disk with what was written, so the test removes it itself.
    QFile::remove(sFile);
}

void TestJobControl::endingAtOnceKeepsTheRows_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("folder"); // empty: the folder of the first job
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("count 0") << "0" << QString() << QStringList();
    QTest::newRow("negative count") << "-4" << QString() << QStringList();
    // The size choices in the window treat such text like 1, but the job must not: it writes no
    // file and adds no row.
    QTest::newRow("count that is no number") << "abc" << QString() << QStringList();
    QTest::newRow("relative folder") << "2"
                                     << "plenwick-relative/sub" << QStringList{kNoDriveText};
    // With the blank in front the path no longer begins with a slash, so it has to be refused like
    // a relative one and not trimmed into a valid one.
    QTest::newRow("folder beginning with a blank")
        << "2"
        << " /tmp/plenwick-blank" << QStringList{kNoDriveText};
}

void TestJobControl::endingAtOnceKeepsTheRows()
{
    QFETCH(QString, count);
    QFETCH(QString, folder);
    QFETCH(QStringList, boxes);
    TRecordedBoxes shown;
    auto form = ShowForm();
    // The row's tag gives each row a fresh folder, which the count of two files at the end relies
    // on.
    const QString sFirst = m_dir.filePath(QStringLiteral("kept-") + QTest::currentDataTag());
    RunSmallJob(*form, sFirst, 2);
    const QStringList rows{"File1.txt|1.00Byte|Done", "File0.txt|1.00Byte|Done"};
    QCOMPARE(RowTexts(*form), rows);

    if (!folder.isEmpty())
        TypeOver(form->Edit1, folder);
    TypeOver(form->Edit2, count);
    ClickButton(form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);

    // A job that ends at once must not clear the list: the rows of the first job are still there.
    QCOMPARE(RowTexts(*form), rows);
    QCOMPARE(shown.aWarnings, boxes);
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));
    QCOMPARE(QDir(sFirst).entryList(QDir::Files).size(), 2);
    // Looks for the trimmed name, which is the folder that would appear if the blank were dropped.
    if (!folder.isEmpty())
        QVERIFY(!QFileInfo::exists(folder.trimmed()));
}

void TestJobControl::diskFullOnSmallFileSystem()
{
    // Declared first, so that the file system is still there while the form is being destroyed.
    TScratchMount mount(QStringLiteral("size=8m"));
    if (!mount.Ready())
        QSKIP(mount.SkipReason().c_str());
    const QString sMount = mount.Root();

    TRecordedBoxes boxes;
    auto form = ShowForm();
    // Two files of 3 MB take 6 of the 8 MB. The 2 MB left cannot hold the third, so the job has to
    // end there.
    FillIn(*form, {.sFolder = sMount,
                   .iContent = TContent::Letter,
                   .sCount = QStringLiteral("3"),
                   .sSize = QStringLiteral("3"),
                   .iUnit = 2});
    ClickButton(form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);

    QCOMPARE(boxes.aWarnings, QStringList{kDiskFullText});
    // A full disk found this way counts as Cancelled, while a write error in failedWrite gives
    // Failed. The third file has a row but is not left on disk.
    QCOMPARE(RowTexts(*form), QStringList({"File2.txt|3.00MB|Cancelled", "File1.txt|3.00MB|Done",
                                           "File0.txt|3.00MB|Done"}));
    QVERIFY(FileBytes(sMount + QStringLiteral("/File0.txt")) == QByteArray(3145728, 'A'));
    QVERIFY(FileBytes(sMount + QStringLiteral("/File1.txt")) == QByteArray(3145728, 'A'));
    QVERIFY(!QFileInfo::exists(sMount + QStringLiteral("/File2.txt")));
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));
    QVERIFY(!form->aJobFlags->bGeneratingFiles);
}

void TestJobControl::failedWrite_data()
{
    // The index of the file whose write fails. Files after it get no row, so index 1 leaves two
    // rows of three.
    QTest::addColumn<int>("failing");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("first file") << 0 << "Input/output error"
                                << QStringList{"File0.txt|1.00KB|Failed"};
    QTest::newRow("second file") << 1 << "No space left on device"
                                 << QStringList{"File1.txt|1.00KB|Failed", "File0.txt|1.00KB|Done"};
}

void TestJobControl::failedWrite()
{
    QFETCH(int, failing);
    QFETCH(QString, reason);
    QFETCH(QStringList, rows);
    TRecordedBoxes boxes;
    TFakeFileSystem fileSystem;
    fileSystem.iFailingFile = failing;
    fileSystem.sFailWriteReason = reason;
    auto form = ShowForm();
    // Has to be set before the click, so that the job writes through the fake.
    form->aJobServices.aFileSystem = &fileSystem;
    const QString sFolder = m_dir.filePath(QStringLiteral("failed-") + QTest::currentDataTag());
    FillIn(*form, {.sFolder = sFolder,
                   .iContent = TContent::Letter,
                   .sCount = QStringLiteral("3"),
                   .sSize = QStringLiteral("1"),
                   .iUnit = 1});
    ClickButton(form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);

    const QString sPath = sFolder + QStringLiteral("/File%1.txt").arg(failing);
    QCOMPARE(boxes.aWarnings,
             QStringList{kFailedTextStart + sPath + QStringLiteral(": ") + reason});
    QCOMPARE(RowTexts(*form), rows);
    // The failing file is created before its write fails, and none is created after it: index 1
    // gives 2.
    QCOMPARE(fileSystem.CreatedCount(), failing + 1);
    QCOMPARE(QFileInfo(sPath).size(), 0); // what was written stays: nothing
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));
    QVERIFY(!form->aJobFlags->bGeneratingFiles);

    // The window starts the next job as usual.
    form->aJobServices.aFileSystem = nullptr;
    ClickButton(form->Button2);
    // The row count is part of the condition because the failed job left only one or two rows;
    // three rows show that the new job ran through.
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form) && form->ListView1->RowCount() == 3, kJobTimeoutMs);
    QCOMPARE(form->ListView1->Text(0, 2), QStringLiteral("Done"));
}

void TestJobControl::programFolder_data()
{
    QTest::addColumn<bool>("bWritable");
    QTest::newRow("own folder writable") << true;
    QTest::newRow("own folder not writable") << false;
}

// The folder text at start-up and the folder a blank folder text falls back to: the program's
// own folder while the user may write to it, the home folder otherwise. The files go to a file
// system in memory.
void TestJobControl::programFolder()
{
    QFETCH(bool, bWritable);
    TRecordedBoxes boxes;
    const bool bHadHome = qEnvironmentVariableIsSet("HOME");
    const QByteArray savedHome = qgetenv("HOME");
    // Runs on every way out, including a failed check. A HOME that was not set is removed again,
    // since an empty value is not the same as none.
    const auto restoreHome = qScopeGuard([&] {
        if (bHadHome)
            qputenv("HOME", savedHome);
        else
            qunsetenv("HOME");
    });
    const QString sHome = m_dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(sHome));
    // Comes before the form is built, because the form works out its folder text while starting.
    qputenv("HOME", QFile::encodeName(sHome));

    TFakeFileSystem fs(nullptr);
    fs.bFolderWritable = bWritable;
    // 1 TiB, far more than the one byte asked for. The cast is needed because shifting a plain int
    // by 40 is undefined.
    fs.iFreeSpace = qint64(1) << 40;
    TJobServices services;
    services.aFileSystem = &fs;
    // The services go in through the constructor, since setting them after start-up, as
    // failedWrite does, would be too late for the folder text.
    TForm1 form(services);
    QVERIFY(ShowActive(&form));

    // Both folders end with a slash, as the file name is appended directly further down.
    const QString sExpected = bWritable ? ExecutableFolder() : sHome + u'/';
    QCOMPARE(form.Edit1->text(), sExpected);
    QVERIFY(fs.aWritableAsked.contains(ExecutableFolder()));

    FillIn(form, {.sFolder = QString(),
                  .iContent = TContent::Letter,
                  .sCount = QStringLiteral("1"),
                  .sSize = QStringLiteral("1"),
                  .iUnit = 0});
    // Makes sure the field is really blank, so that the path created below comes from the fallback
    // and not from the start-up text.
    QCOMPARE(form.Edit1->text(), QString());
    ClickButton(form.Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(form), kJobTimeoutMs);
    QCOMPARE(boxes.aWarnings, QStringList());
    QCOMPARE(fs.aCreated, QStringList{sExpected + QStringLiteral("File0.txt")});
    QCOMPARE(RowTexts(form), QStringList{QStringLiteral("File0.txt|1.00Byte|Done")});
}

PLENWICK_QTEST_MAIN_WITH_MOUNTS(TestJobControl)
#include "tst_job_control.moc"
