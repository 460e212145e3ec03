// Jobs of the real window on file systems that fail them: a disk that fills up after its
// free-space check, a read-only folder, a folder deleted between two files, names that would leave
// the folder, links at the target names and free space that cannot be read. Every row ends "Done"
// with its whole file on disk, or "Cancelled"/"Failed" with no more on disk than its row allows;
// the right warning box is shown; the window ends as every job ends and starts the next one.

#include "engine/size_text.h"
#include "tests/faults/scratch_mount.h"
#include "tests/window/job_window_support.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace {

constexpr int kJobTimeoutMs = 120000;
constexpr qint64 kMiB = 1048576;
constexpr char kLetter = 'Q';

const QString kDone = QStringLiteral("Done");
const QString kCancelled = QStringLiteral("Cancelled");
const QString kFailed = QStringLiteral("Failed");
const QString kDiskFullText =
    QStringLiteral("Process cancelled here. Seems that there is not enough free disk space :(");

QString ErrnoText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// How the template reaches Edit9.
enum class TTyping
{
    Keys,   // typed key by key (the key filter drops refused characters)
    Pasted, // pasted from the clipboard with Ctrl+V
    Set     // set as text, as a program would
};

// What happens to the job's folder while it waits in a free-space query.
enum class TAction
{
    None,
    DeleteFolder
};

struct TTally
{
    int iFaults = 0;
    int iFiles = 0;
};

TTally &Tally()
{
    static TTally tally;
    return tally;
}

QByteArray Contents(const QString &sPath)
{
    QFile file(sPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(TRecordingFileSystem::TFreeSpace)
Q_DECLARE_METATYPE(TTyping)
Q_DECLARE_METATYPE(TAction)

class TestWindowFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void faultThroughWindow_data();
    void faultThroughWindow();

private:
    // Every row against the disk and the files the job created; see the test's header.
    void CheckRowsAgainstDisk(const TForm1 &form, const TRecordingFileSystem &fs,
                              const QString &sFolder, qint64 iSize, bool bFolderGone);
    void CheckNextJobRuns(TForm1 &form, TRecordingFileSystem &fs);

    QTemporaryDir m_dir;
};

void TestWindowFaults::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestWindowFaults::cleanup()
{
    // No job of one case may reach into the next.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(kJobTimeoutMs));
}

void TestWindowFaults::cleanupTestCase()
{
    std::printf("tst_window_faults: %d faults injected, %d files checked\n", Tally().iFaults,
                Tally().iFiles);
}

void TestWindowFaults::faultThroughWindow_data()
{
    QTest::addColumn<QString>("mount"); // tmpfs options; empty: a plain temporary folder
    QTest::addColumn<bool>("readOnly"); // the folder exists on a read-only file system
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("size"); // in the unit below
    QTest::addColumn<int>("unit");     // 0 Bytes, 1 KiloBytes, 2 MegaBytes
    QTest::addColumn<TRecordingFileSystem::TFreeSpace>("freeSpace");
    QTest::addColumn<int>("faultFrom");  // the free-space query the fault begins with
    QTest::addColumn<TAction>("action"); // at that query
    QTest::addColumn<QString>("nameTemplate");
    QTest::addColumn<TTyping>("typing");
    QTest::addColumn<bool>("links");           // File0.txt and File1.txt are links beforehand
    QTest::addColumn<QStringList>("statuses"); // oldest first
    QTest::addColumn<QString>("reason");       // of the "Failed" file

    using F = TRecordingFileSystem::TFreeSpace;
    const QString tmpl = QStringLiteral("File%s.txt");
    // The check claims room the 8 MiB disk does not have: the third file fills it.
    QTest::newRow("disk full between the check and the write")
        << "size=8m" << false << 3 << "3" << 2 << F::Plenty << 0 << TAction::None << tmpl
        << TTyping::Set << false << QStringList{kDone, kDone, kFailed} << ErrnoText(ENOSPC);
    QTest::newRow("read-only folder")
        << "size=8m" << true << 2 << "1" << 2 << F::Real << 0 << TAction::None << tmpl
        << TTyping::Set << false << QStringList{kFailed} << ErrnoText(EROFS);
    QTest::newRow("folder deleted between files")
        << QString() << false << 3 << "64" << 1 << F::Real << 1 << TAction::DeleteFolder << tmpl
        << TTyping::Set << false << QStringList{kDone, kFailed} << ErrnoText(ENOENT);
    const QString refused = QStringLiteral("This file name is not allowed");
    for (const char *sTemplate : {"sub/File%s.txt", "../File%s.txt", "%s/.."}) {
        QTest::addRow("name %s pasted", sTemplate)
            << QString() << false << 2 << "10" << 0 << F::Real << 0 << TAction::None
            << QString::fromLatin1(sTemplate) << TTyping::Pasted << false << QStringList{kFailed}
            << refused;
        QTest::addRow("name %s set", sTemplate)
            << QString() << false << 2 << "10" << 0 << F::Real << 0 << TAction::None
            << QString::fromLatin1(sTemplate) << TTyping::Set << false << QStringList{kFailed}
            << refused;
    }
    // Typed, the "/" never reaches the template: the files are made as "subFile0.txt", ...
    QTest::newRow("name sub/File%s.txt typed")
        << QString() << false << 2 << "10" << 0 << F::Real << 0 << TAction::None << "sub/File%s.txt"
        << TTyping::Keys << false << QStringList{kDone, kDone} << QString();
    QTest::newRow("links at the target names")
        << QString() << false << 3 << "100" << 0 << F::Real << 0 << TAction::None << tmpl
        << TTyping::Set << true << QStringList{kDone, kDone, kDone} << QString();
    QTest::newRow("free space unreadable")
        << QString() << false << 3 << "1" << 1 << F::Unreadable << 0 << TAction::None << tmpl
        << TTyping::Set << false << QStringList{kCancelled} << QString();
    QTest::newRow("free space unreadable from the third file")
        << QString() << false << 4 << "1" << 1 << F::Unreadable << 2 << TAction::None << tmpl
        << TTyping::Set << false << QStringList{kDone, kDone, kCancelled} << QString();
}

void TestWindowFaults::faultThroughWindow()
{
    QFETCH(QString, mount);
    QFETCH(bool, readOnly);
    QFETCH(int, count);
    QFETCH(QString, size);
    QFETCH(int, unit);
    QFETCH(TRecordingFileSystem::TFreeSpace, freeSpace);
    QFETCH(int, faultFrom);
    QFETCH(TAction, action);
    QFETCH(QString, nameTemplate);
    QFETCH(TTyping, typing);
    QFETCH(bool, links);
    QFETCH(QStringList, statuses);
    QFETCH(QString, reason);

    // Where the job writes: on a small file system of its own, or in a temporary folder.
    std::unique_ptr<TScratchMount> scratch;
    QTemporaryDir plain;
    QString sBase;
    if (!mount.isEmpty()) {
        scratch = std::make_unique<TScratchMount>(mount);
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
    if (readOnly || links)
        QVERIFY(QDir().mkpath(sFolder));
    if (links) {
        QVERIFY(QDir().mkpath(sOutside));
        QFile victim(sOutside + QStringLiteral("/victim.txt"));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("keep me");
        victim.close();
        QVERIFY(QFile::link(sOutside + QStringLiteral("/victim.txt"),
                            sFolder + QStringLiteral("/File0.txt")));
        QVERIFY(QFile::link(sOutside + QStringLiteral("/ghost.txt"),
                            sFolder + QStringLiteral("/File1.txt")));
    }
    if (readOnly)
        QVERIFY2(scratch->RemountReadOnly(true), TScratchMount::LastError().c_str());

    TRecordedBoxes boxes;
    TRecordingFileSystem fs;
    fs.iFreeSpace = freeSpace;
    fs.iFaultFrom = freeSpace == TRecordingFileSystem::TFreeSpace::Real ? 0 : faultFrom;
    int completeAtAction = -1;
    fs.aBeforeQuery = [&](int query) {
        if (action != TAction::DeleteFolder || query != faultFrom)
            return;
        // The job waits between two files: the files before are complete, then the folder goes.
        completeAtAction = int(QDir(sFolder).entryList(QDir::Files).size());
        QDir(sFolder).removeRecursively();
    };

    auto form = std::make_unique<TForm1>();
    form->show();
    form->aJobServices.aFileSystem = &fs;
    form->aJobServices.bPauseBeforeChunk = false;

    TypeOver(form->Edit1, sFolder);
    ClickRadio(form->RadioButton4);
    TypeOver(form->Edit8, QString(QLatin1Char(kLetter)));
    TypeOver(form->Edit2, QString::number(count));
    TypeOver(form->Edit3, size);
    form->ComboBox1->setCurrentIndex(unit);
    switch (typing) {
    case TTyping::Keys:
        TypeOver(form->Edit9, nameTemplate);
        break;
    case TTyping::Pasted:
        QGuiApplication::clipboard()->setText(nameTemplate);
        if (QGuiApplication::clipboard()->text() != nameTemplate)
            QSKIP("this platform has no clipboard to paste from");
        form->Edit9->setFocus(Qt::MouseFocusReason);
        form->Edit9->selectAll();
        QTest::keyClick(form->Edit9, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(form->Edit9->text(), nameTemplate);
        break;
    case TTyping::Set:
        form->Edit9->setText(nameTemplate);
        break;
    }
    QCOMPARE(form->Edit8->text(), QString(QLatin1Char(kLetter)));

    ClickButton(form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);
    ++Tally().iFaults;

    // The rows: the files in order, each with its whole size and the status expected.
    const qint64 iSize = size.toLongLong() * (qint64(1) << (10 * unit));
    const std::vector<TRow> rows = RowsOldestFirst(*form);
    QStringList shownStatuses;
    for (const TRow &row : rows) {
        shownStatuses << row.sStatus;
        QCOMPARE(row.sSize, FormatFileSize(iSize));
    }
    QCOMPARE(shownStatuses, statuses);

    // The box: the failed file with its full path and reason, or the disk-full warning.
    QStringList expectedBoxes;
    if (statuses.last() == kFailed) {
        const QString sPath = sFolder + u'/' + rows.back().sName;
        expectedBoxes << QStringLiteral("Process cancelled here. Could not write ") + sPath +
                             QStringLiteral(": ") + reason;
    } else if (statuses.last() == kCancelled) {
        expectedBoxes << kDiskFullText;
    }
    QCOMPARE(boxes.aWarnings, expectedBoxes);
    QCOMPARE(boxes.aErrors, QStringList());

    // The window ended as every job ends.
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));
    QVERIFY(!form->aJobFlags->bGeneratingFiles);
    QVERIFY(form->aWorkerTask->IsFinished());
    QVERIFY(!form->aWorkerTask->Error());
    QCOMPARE(fs.iOpen.load(), 0);

    CheckRowsAgainstDisk(*form, fs, sFolder, iSize, action == TAction::DeleteFolder);
    if (QTest::currentTestFailed())
        return;

    if (action == TAction::DeleteFolder) {
        QCOMPARE(completeAtAction, faultFrom);
        QVERIFY2(!QFileInfo::exists(sFolder), "the job made the deleted folder again");
    }
    if (links) {
        // Each link was replaced by its file; what they pointed at is as it was.
        QCOMPARE(Contents(sOutside + QStringLiteral("/victim.txt")), QByteArray("keep me"));
        QVERIFY(!QFileInfo::exists(sOutside + QStringLiteral("/ghost.txt")));
    }
    if (nameTemplate.contains(u'/') && typing != TTyping::Keys) {
        // Nothing was made anywhere but the empty target folder.
        QStringList below;
        QDirIterator it(sBase,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            below << QDir(sBase).relativeFilePath(it.next());
        QCOMPARE(below, QStringList{QStringLiteral("out")});
        QCOMPARE(fs.RecordCount(), size_t(0));
    }
    if (typing == TTyping::Keys)
        QCOMPARE(form->Edit9->text(), QString(nameTemplate).remove(u'/'));

    if (readOnly)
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
        ++Tally().iFiles;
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
    fs.iFreeSpace = TRecordingFileSystem::TFreeSpace::Real;
    fs.aBeforeQuery = nullptr;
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
        QCOMPARE(Contents(next.filePath(row.sName)), QByteArray(5, kLetter));
        ++Tally().iFiles;
    }
    QCOMPARE(boxes.aWarnings, QStringList());
    QCOMPARE(form.Button2->text(), QStringLiteral("Start!"));
}

int main(int argc, char *argv[])
{
    // Before any thread exists: the mounts of the tests stay in a mount namespace of their own.
    const std::string note = EnterPrivateMountNamespace();
    if (!note.empty())
        std::printf("note: %s\n", note.c_str());
    QApplication application(argc, argv);
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    TestWindowFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_faults.moc"
