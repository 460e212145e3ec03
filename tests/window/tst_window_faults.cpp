// Jobs of the real window on file systems that fail them: a disk that fills up after its
// free-space check, a read-only folder, a folder deleted between two files, names that would leave
// the folder, links at the target names and free space that cannot be read. Every row ends "Done"
// with its whole file on disk, or "Cancelled"/"Failed" with no more on disk than its row allows;
// the right warning box is shown; the window ends as every job ends and starts the next one.

#include "engine/size_text.h"
#include "tests/support/file_checks.h"
#include "tests/support/recording_file_system.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/window_driver.h"
#include "window/worker_task.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <cerrno>
#include <cstdio>

namespace {

constexpr char kLetter = 'Q';

// How the template reaches Edit9.
enum class TTyping
{
    Keys,   // typed key by key (the key filter drops refused characters)
    Pasted, // pasted from the clipboard with Ctrl+V
    Set     // set as text, as a program would
};

// One fault met by a job of the window, with iCount files of sSize (in iUnit) of the letter Q.
struct TWindowFault
{
    QString sMountOptions{}; // of a tmpfs of the case's own; empty: a plain temporary folder
    bool bReadOnly = false;  // the folder exists on a read-only file system
    int iCount = 0;
    QString sSize{};
    int iUnit = 0;                             // 0 Bytes, 1 KiloBytes, 2 MegaBytes
    TCheckFault iFault = TCheckFault::None;    // of the job's free-space queries
    int iAfter = 0;                            // the free-space query the fault begins with
    TFaultAction iAction = TFaultAction::None; // with TCheckFault::Stop
    QString sTemplate = QStringLiteral("File%s.txt");
    TTyping iTyping = TTyping::Set;
    bool bLinks = false;     // File0.txt and File1.txt are links beforehand
    QStringList aStatuses{}; // oldest first
    QString sReason{};       // of the "Failed" file
};

} // namespace

Q_DECLARE_METATYPE(TWindowFault)

class TestWindowFaults : public TWindowJobTest
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase();
    void faultThroughWindow_data();
    void faultThroughWindow();

private:
    // Every row against the disk and the files the job created; see the test's header.
    void CheckRowsAgainstDisk(const TForm1 &form, const TRecordingFileSystem &fs,
                              const QString &sFolder, qint64 iSize, bool bFolderGone);
    void CheckNextJobRuns(TForm1 &form, TRecordingFileSystem &fs);
};

void TestWindowFaults::cleanupTestCase()
{
    std::printf("tst_window_faults: %d faults injected, %d files checked\n", FaultTally().iFaults,
                FaultTally().iFiles);
}

void TestWindowFaults::faultThroughWindow_data()
{
    QTest::addColumn<TWindowFault>("fault");

    // The check claims room the 8 MiB disk does not have: the third file fills it.
    QTest::newRow("disk full between the check and the write")
        << TWindowFault{.sMountOptions = QStringLiteral("size=8m"),
                        .iCount = 3,
                        .sSize = QStringLiteral("3"),
                        .iUnit = 2,
                        .iFault = TCheckFault::Plenty,
                        .aStatuses = {kDone, kDone, kFailed},
                        .sReason = ErrnoText(ENOSPC)};
    QTest::newRow("read-only folder") << TWindowFault{.sMountOptions = QStringLiteral("size=8m"),
                                                      .bReadOnly = true,
                                                      .iCount = 2,
                                                      .sSize = QStringLiteral("1"),
                                                      .iUnit = 2,
                                                      .aStatuses = {kFailed},
                                                      .sReason = ErrnoText(EROFS)};
    // The job waits in the free-space query of the second file while the folder goes.
    QTest::newRow("folder deleted between files")
        << TWindowFault{.iCount = 3,
                        .sSize = QStringLiteral("64"),
                        .iUnit = 1,
                        .iFault = TCheckFault::Stop,
                        .iAfter = 1,
                        .iAction = TFaultAction::DeleteFolder,
                        .aStatuses = {kDone, kFailed},
                        .sReason = ErrnoText(ENOENT)};
    const QString refused = QStringLiteral("This file name is not allowed");
    for (const char *sTemplate : {"sub/File%s.txt", "../File%s.txt", "%s/.."}) {
        for (const TTyping typing : {TTyping::Pasted, TTyping::Set}) {
            QTest::addRow("name %s %s", sTemplate, typing == TTyping::Pasted ? "pasted" : "set")
                << TWindowFault{.iCount = 2,
                                .sSize = QStringLiteral("10"),
                                .sTemplate = QString::fromLatin1(sTemplate),
                                .iTyping = typing,
                                .aStatuses = {kFailed},
                                .sReason = refused};
        }
    }
    // Typed, the "/" never reaches the template: the files are made as "subFile0.txt", ...
    QTest::newRow("name sub/File%s.txt typed")
        << TWindowFault{.iCount = 2,
                        .sSize = QStringLiteral("10"),
                        .sTemplate = QStringLiteral("sub/File%s.txt"),
                        .iTyping = TTyping::Keys,
                        .aStatuses = {kDone, kDone}};
    QTest::newRow("links at the target names") << TWindowFault{.iCount = 3,
                                                               .sSize = QStringLiteral("100"),
                                                               .bLinks = true,
                                                               .aStatuses = {kDone, kDone, kDone}};
    QTest::newRow("free space unreadable") << TWindowFault{.iCount = 3,
                                                           .sSize = QStringLiteral("1"),
                                                           .iUnit = 1,
                                                           .iFault = TCheckFault::Eio,
                                                           .aStatuses = {kCancelled}};
    QTest::newRow("free space unreadable from the third file")
        << TWindowFault{.iCount = 4,
                        .sSize = QStringLiteral("1"),
                        .iUnit = 1,
                        .iFault = TCheckFault::Eio,
                        .iAfter = 2,
                        .aStatuses = {kDone, kDone, kCancelled}};
}

void TestWindowFaults::faultThroughWindow()
{
    QFETCH(TWindowFault, fault);

    // Where the job writes: on a small file system of its own, or in a temporary folder.
    std::unique_ptr<TScratchMount> scratch;
    QTemporaryDir plain;
    QString sBase;
    if (!fault.sMountOptions.isEmpty()) {
        scratch = std::make_unique<TScratchMount>(fault.sMountOptions);
        if (!scratch->Ready()) {
            std::printf("skipped: %s\n", scratch->SkipReason().c_str());
            QSKIP(scratch->SkipReason().c_str());
        }
        sBase = scratch->Root();
    } else {
        QVERIFY(plain.isValid());
        sBase = plain.path();
    }
    const QString sFolder = sBase + QStringLiteral("/out");
    const QString sOutside = sBase + QStringLiteral("/outside");
    if (fault.bReadOnly || fault.bLinks)
        QVERIFY(QDir().mkpath(sFolder));
    if (fault.bLinks) {
        QVERIFY(QDir().mkpath(sOutside));
        QVERIFY(WriteFile(sOutside + QStringLiteral("/victim.txt"), "keep me"));
        QVERIFY(QFile::link(sOutside + QStringLiteral("/victim.txt"),
                            sFolder + QStringLiteral("/File0.txt")));
        QVERIFY(QFile::link(sOutside + QStringLiteral("/ghost.txt"),
                            sFolder + QStringLiteral("/File1.txt")));
    }
    if (fault.bReadOnly)
        QVERIFY2(scratch->RemountReadOnly(true), TScratchMount::LastError().c_str());

    TRecordedBoxes boxes;
    TRecordingFileSystem fs;
    fs.iFault = fault.iFault;
    fs.iAfter = fault.iAfter;
    int completeAtAction = -1;
    fs.aAtStop = [&] {
        if (fault.iAction != TFaultAction::DeleteFolder)
            return;
        // The job waits between two files: the files before are complete, then the folder goes.
        completeAtAction = int(QDir(sFolder).entryList(QDir::Files).size());
        QDir(sFolder).removeRecursively();
    };

    auto form = std::make_unique<TForm1>();
    form->show();
    form->aJobServices.aFileSystem = &fs;
    form->aJobServices.bPauseBeforeChunk = false;

    FillIn(*form, {.sFolder = sFolder,
                   .iContent = TContent::Letter,
                   .sLetter = QString(QLatin1Char(kLetter)),
                   .sCount = QString::number(fault.iCount),
                   .sSize = fault.sSize,
                   .iUnit = fault.iUnit});
    switch (fault.iTyping) {
    case TTyping::Keys:
        TypeOver(form->Edit9, fault.sTemplate);
        break;
    case TTyping::Pasted:
        QGuiApplication::clipboard()->setText(fault.sTemplate);
        if (QGuiApplication::clipboard()->text() != fault.sTemplate)
            QSKIP("this platform has no clipboard to paste from");
        form->Edit9->setFocus(Qt::MouseFocusReason);
        form->Edit9->selectAll();
        QTest::keyClick(form->Edit9, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(form->Edit9->text(), fault.sTemplate);
        break;
    case TTyping::Set:
        form->Edit9->setText(fault.sTemplate);
        break;
    }
    QCOMPARE(form->Edit8->text(), QString(QLatin1Char(kLetter)));

    ClickButton(form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);
    ++FaultTally().iFaults;

    // The rows: the files in order, each with its whole size and the status expected.
    const qint64 iSize = fault.sSize.toLongLong() * (qint64(1) << (10 * fault.iUnit));
    const std::vector<TRow> rows = RowsOldestFirst(*form);
    QStringList shownStatuses;
    for (const TRow &row : rows) {
        shownStatuses << row.sStatus;
        QCOMPARE(row.sSize, FormatFileSize(iSize));
    }
    QCOMPARE(shownStatuses, fault.aStatuses);

    // The box: the failed file with its full path and reason, or the disk-full warning.
    QStringList expectedBoxes;
    if (fault.aStatuses.last() == kFailed) {
        const QString sPath = sFolder + u'/' + rows.back().sName;
        expectedBoxes << kFailedTextStart + sPath + QStringLiteral(": ") + fault.sReason;
    } else if (fault.aStatuses.last() == kCancelled) {
        expectedBoxes << kDiskFullText;
    }
    QCOMPARE(boxes.aWarnings, expectedBoxes);
    QCOMPARE(boxes.aErrors, QStringList());

    // The window ended as every job ends.
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));
    QVERIFY(!form->aJobFlags->bGeneratingFiles);
    QVERIFY(form->aWorkerTask->IsFinished());
    QCOMPARE(fs.iOpen.load(), 0);

    const bool bFolderGone = fault.iAction == TFaultAction::DeleteFolder;
    CheckRowsAgainstDisk(*form, fs, sFolder, iSize, bFolderGone);
    if (QTest::currentTestFailed())
        return;

    if (bFolderGone) {
        QCOMPARE(completeAtAction, fault.iAfter);
        QVERIFY2(!QFileInfo::exists(sFolder), "the job made the deleted folder again");
    }
    if (fault.bLinks) {
        // Each link was replaced by its file; what they pointed at is as it was.
        QCOMPARE(FileBytes(sOutside + QStringLiteral("/victim.txt")), QByteArray("keep me"));
        QVERIFY(!QFileInfo::exists(sOutside + QStringLiteral("/ghost.txt")));
    }
    if (fault.sTemplate.contains(u'/') && fault.iTyping != TTyping::Keys) {
        // Nothing was made anywhere but the empty target folder.
        QCOMPARE(EntriesBelow(sBase), QStringList{QStringLiteral("out")});
        QCOMPARE(fs.RecordCount(), size_t(0));
    }
    if (fault.iTyping == TTyping::Keys)
        QCOMPARE(form->Edit9->text(), QString(fault.sTemplate).remove(u'/'));

    if (fault.bReadOnly)
        QVERIFY2(scratch->RemountReadOnly(false), TScratchMount::LastError().c_str());
    CheckNextJobRuns(*form, fs);
}

void TestWindowFaults::CheckRowsAgainstDisk(const TForm1 &form, const TRecordingFileSystem &fs,
                                            const QString &sFolder, qint64 iSize, bool bFolderGone)
{
    const std::vector<TRow> rows = RowsOldestFirst(form);
    const std::vector<TFileRecord> records = fs.Records();
    QVERIFY(!rows.empty());
    // A row without a created file can only be the last one, never made: refused by the check
    // of free space, or a name refused before any file was opened.
    const bool bLastNeverMade = rows.back().sStatus != kDone &&
                                (records.size() < rows.size() ||
                                 QFileInfo(records.back().sPath).fileName() != rows.back().sName);
    QCOMPARE(records.size(), rows.size() - (bLastNeverMade ? 1 : 0));

    for (size_t i = 0; i < rows.size(); ++i) {
        const TRow &row = rows[i];
        const QString sPath = sFolder + u'/' + row.sName;
        const QString where = sPath + QStringLiteral(" (") + row.sStatus + u')';
        ++FaultTally().iFiles;
        if (i + 1 < rows.size())
            QVERIFY2(row.sStatus == kDone,
                     qPrintable(where + ": only the last file may end otherwise"));

        const QFileInfo info(sPath);
        if (i < records.size()) {
            const TFileRecord &record = records[i];
            QCOMPARE(record.sPath, sPath);
            QVERIFY2(!record.bCreated || record.iCloses == 1,
                     qPrintable(where + ": not closed once"));
            QVERIFY2(record.aWritten.AllAre(kLetter),
                     qPrintable(where + ": " + record.aWritten.Text()));
            QVERIFY2(record.aWritten.iLength <= iSize, qPrintable(where));
        }
        if (row.sStatus == kDone) {
            QVERIFY2(i < records.size() && records[i].bCreated && !records[i].bWriteFailed &&
                         !records[i].bCloseFailed,
                     qPrintable(where));
            QCOMPARE(records[i].aWritten.iLength, iSize);
            if (bFolderGone) {
                QVERIFY2(!info.exists(), qPrintable(where));
                continue;
            }
            QVERIFY2(info.isFile() && !info.isSymLink(), qPrintable(where));
            const std::optional<TByteFacts> bytes = FactsOfFile(sPath);
            QVERIFY2(bytes, qPrintable(where + ": cannot be read"));
            QCOMPARE(bytes->iLength, iSize);
            QVERIFY2(bytes->AllAre(kLetter), qPrintable(where + ": " + bytes->Text()));
        } else if (row.sStatus == kCancelled || row.sStatus == kFailed) {
            if (i >= records.size() || !records[i].bCreated) {
                // Never made: nothing of the job's at the path (a refused name may name a folder).
                QVERIFY2(!info.exists() || info.isDir(), qPrintable(where + ": a file was made"));
                continue;
            }
            // What was written stays, and nothing more: at most the file's size.
            if (!info.exists()) {
                QVERIFY2(bFolderGone, qPrintable(where + ": the written part is gone"));
                continue;
            }
            QVERIFY2(info.isFile() && !info.isSymLink(), qPrintable(where));
            const std::optional<TByteFacts> bytes = FactsOfFile(sPath);
            QVERIFY2(bytes, qPrintable(where + ": cannot be read"));
            QVERIFY2(bytes->iLength <= iSize, qPrintable(where));
            QVERIFY2(*bytes == records[i].aWritten,
                     qPrintable(where + ": on disk " + bytes->Text() + "; written " +
                                records[i].aWritten.Text()));
        } else {
            QFAIL(qPrintable(where + ": a file that neither ended nor was reported"));
        }
    }
}

void TestWindowFaults::CheckNextJobRuns(TForm1 &form, TRecordingFileSystem &fs)
{
    fs.iFault = TCheckFault::None;
    fs.aAtStop = nullptr;
    fs.ClearRecords();
    TRecordedBoxes boxes;
    QTemporaryDir next;
    QVERIFY(next.isValid());
    TypeOver(form.Edit1, next.path());
    TypeOver(form.Edit2, QStringLiteral("2"));
    TypeOver(form.Edit3, QStringLiteral("5"));
    form.ComboBox1->setCurrentIndex(0);
    form.Edit9->setText(QStringLiteral("File%s.txt"));
    ClickButton(form.Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(form), kJobTimeoutMs);

    const std::vector<TRow> rows = RowsOldestFirst(form);
    QCOMPARE(int(rows.size()), 2);
    for (const TRow &row : rows) {
        QCOMPARE(row.sStatus, kDone);
        QCOMPARE(FileBytes(next.filePath(row.sName)), QByteArray(5, kLetter));
        ++FaultTally().iFiles;
    }
    QCOMPARE(boxes.aWarnings, QStringList());
    QCOMPARE(form.Button2->text(), QStringLiteral("Start!"));
}

PLENWICK_QTEST_MAIN_WITH_MOUNTS(TestWindowFaults)

#include "tst_window_faults.moc"
