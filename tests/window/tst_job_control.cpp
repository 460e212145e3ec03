// Jobs started and stopped through the real window: typed inputs, clicks on the start/stop
// button, the rows of the progress list, the warning boxes (answered by the test), files on disk,
// the start gap, a stop while a row is being added and closing the window while a file is written.

#include "engine/file_system.h"
#include "engine/generation_job.h"
#include "engine/paths.h"
#include "tests/engine/fake_file_system.h"
#include "window/dialogs.h"
#include "window/form1.h"
#include "window/handoff.h"
#include "window/progress_list.h"
#include "window/worker_task.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

constexpr qint64 kChunk = 20971520;
constexpr int kJobTimeoutMs = 120000;

const QString kNoDriveText =
    QStringLiteral("Process not started. Could not determine drive letter :(");
const QString kDiskFullText =
    QStringLiteral("Process cancelled here. Seems that there is not enough free disk space :(");

// Answers every warning box at once and keeps its text.
struct TWarningBoxes
{
    QStringList texts;
    TWarningBoxes()
    {
        SetWarningBoxHandler([this](QWidget *, const QString &sText) { texts << sText; });
    }
    ~TWarningBoxes() { SetWarningBoxHandler({}); }
    TWarningBoxes(const TWarningBoxes &) = delete;
    TWarningBoxes &operator=(const TWarningBoxes &) = delete;
};

// A file whose writes fail with a given reason; it still closes the real file beneath.
class TFailingFile : public TOutputFile
{
public:
    TFailingFile(std::unique_ptr<TOutputFile> file, QString sReason)
        : m_file(std::move(file)), m_sReason(std::move(sReason))
    {
    }
    bool Write(const char *, qint64, QString *sReason) override
    {
        if (sReason)
            *sReason = m_sReason;
        return false;
    }
    bool Close(QString *sReason) override { return m_file->Close(sReason); }

private:
    std::unique_ptr<TOutputFile> m_file;
    QString m_sReason;
};

// The system's file services, counting the files created; the write of one chosen file fails.
class TCountingFileSystem : public TFileSystem
{
public:
    std::atomic<int> iCreated{0};
    int iFailingFile = -1; // which created file (from 0) fails its first write
    QString sFailReason = QStringLiteral("Input/output error");

    std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sPath, QString *sReason) override
    {
        const int iNumber = iCreated++;
        std::unique_ptr<TOutputFile> file = SystemFileSystem().CreateOutputFile(sPath, sReason);
        if (!file || iNumber != iFailingFile)
            return file;
        return std::make_unique<TFailingFile>(std::move(file), sFailReason);
    }
    qint64 FreeSpaceOfFolder(const QString &sFolder) override
    {
        return SystemFileSystem().FreeSpaceOfFolder(sFolder);
    }
    qint64 FreeSpaceOfDrive(int driveNumber) override
    {
        return SystemFileSystem().FreeSpaceOfDrive(driveNumber);
    }
    QString MountPoint(const QString &sPath) override
    {
        return SystemFileSystem().MountPoint(sPath);
    }
    bool MakePath(const QString &sFolder) override { return SystemFileSystem().MakePath(sFolder); }
    bool FolderExists(const QString &sPath) override
    {
        return SystemFileSystem().FolderExists(sPath);
    }
};

std::unique_ptr<TForm1> ShowForm()
{
    auto form = std::make_unique<TForm1>();
    form->show();
    QApplication::setActiveWindow(form.get());
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("the window did not become active");
    return form;
}

// Gives the edit the focus, selects its text and types sText over it, key by key.
void TypeOver(QLineEdit *edit, const QString &sText)
{
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    if (sText.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, sText);
}

void ClickRadio(QRadioButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

void ClickButton(QPushButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

enum class TContent
{
    Null,
    Letter
};

// Fills in the window as a user would: folder, content, count, size and its unit.
void FillIn(TForm1 &form, const QString &sFolder, TContent content, const QString &sCount,
            const QString &sSize, int iUnit)
{
    TypeOver(form.Edit1, sFolder);
    ClickRadio(content == TContent::Letter ? form.RadioButton4 : form.RadioButton9);
    TypeOver(form.Edit2, sCount);
    TypeOver(form.Edit3, sSize);
    form.ComboBox1->setCurrentIndex(iUnit);
}

bool JobEnded(const TForm1 &form)
{
    return form.aWorkerTask && form.aWorkerTask->IsFinished() &&
           !form.aJobFlags->bGeneratingFiles.load();
}

// The rows from top to bottom as "name|size|status".
QStringList Rows(const TForm1 &form)
{
    QStringList rows;
    for (int i = 0; i < form.ListView1->RowCount(); ++i) {
        rows << form.ListView1->Text(i, 0) + u'|' + form.ListView1->Text(i, 1) + u'|' +
                    form.ListView1->Text(i, 2);
    }
    return rows;
}

// A job of 1-byte files that leaves rows to be kept by later jobs.
void RunSmallJob(TForm1 &form, const QString &sFolder, int iCount)
{
    FillIn(form, sFolder, TContent::Letter, QString::number(iCount), QStringLiteral("1"), 0);
    ClickButton(form.Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(form), kJobTimeoutMs);
}

bool FileHoldsOnly(const QString &sPath, qint64 iSize, char byte)
{
    QFile file(sPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() != iSize)
        return false;
    return file.readAll() == QByteArray(iSize, byte);
}

// Whether this process still holds a descriptor open on sPath.
bool DescriptorOpenOn(const QString &sPath)
{
#ifdef Q_OS_LINUX
    const QString sWanted = QFileInfo(sPath).canonicalFilePath();
    const QFileInfoList links =
        QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files);
    for (const QFileInfo &link : links) {
        if (link.symLinkTarget() == sWanted)
            return true;
    }
#else
    Q_UNUSED(sPath);
#endif
    return false;
}

// The large-file cases need room for a 4 GiB file: the job checks the free space first.
bool RoomForLargeFile(const QString &sFolder)
{
    return QStorageInfo(sFolder).bytesAvailable() > 5 * 1073741824LL;
}

// Waits on this thread without handling any event until pred holds.
template <typename TPred> bool WaitWithoutEvents(TPred pred, int iTimeoutMs)
{
    QDeadlineTimer deadline(iTimeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QThread::yieldCurrentThread();
    }
    return true;
}

// Counts the hand-off calls delivered to one receiver; after the receiver is gone, counts any
// call still addressed to it.
class TStepCounter : public QObject
{
public:
    explicit TStepCounter(const QObject *receiver) : m_receiver(receiver) {}
    std::atomic<int> iDelivered{0};

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_receiver && event->type() == QEvent::MetaCall)
            ++iDelivered;
        return false;
    }

private:
    const QObject *m_receiver;
};

} // namespace

class TestJobControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void threeLetterFiles();
    void stopDuringLargeFile();
    void endingAtOnceKeepsTheRows_data();
    void endingAtOnceKeepsTheRows();
    void diskFullOnSmallFileSystem();
    void failedWrite_data();
    void failedWrite();
    void startGapStartsOneJob_data();
    void startGapStartsOneJob();
    void stopWhileRowIsPending();
    void closingDuringLargeFile_data();
    void closingDuringLargeFile();
    void programFolder_data();
    void programFolder();

private:
    QTemporaryDir m_dir;
};

void TestJobControl::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestJobControl::cleanup()
{
    // No job of one case may reach into the next.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(kJobTimeoutMs));
}

void TestJobControl::threeLetterFiles()
{
    TWarningBoxes boxes;
    auto form = ShowForm();
    const QString sFolder = m_dir.filePath(QStringLiteral("three"));
    FillIn(*form, sFolder, TContent::Letter, QStringLiteral("3"), QStringLiteral("1"), 2);
    ClickButton(form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);

    QCOMPARE(Rows(*form), QStringList({"File2.txt|1.00MB|Done", "File1.txt|1.00MB|Done",
                                       "File0.txt|1.00MB|Done"}));
    for (const char *sName : {"File0.txt", "File1.txt", "File2.txt"})
        QVERIFY2(FileHoldsOnly(sFolder + u'/' + QLatin1String(sName), 1048576, 'A'), sName);
    QCOMPARE(QDir(sFolder).entryList(QDir::Files).size(), 3);
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));
    QVERIFY(!form->aJobFlags->bGeneratingFiles);
    QCOMPARE(boxes.texts, QStringList());
}

void TestJobControl::stopDuringLargeFile()
{
    if (!RoomForLargeFile(m_dir.path()))
        QSKIP("less than 5 GiB free for the 4 GiB file that is stopped");
    TWarningBoxes boxes;
    auto form = ShowForm();
    const QString sFolder = m_dir.filePath(QStringLiteral("stopped"));
    // 4 GiB of zeros: far more than is written before the stop takes effect.
    FillIn(*form, sFolder, TContent::Null, QStringLiteral("3"), QStringLiteral("4"), 3);
    ClickButton(form->Button2);
    const QString sFile = sFolder + QStringLiteral("/File0.txt");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(sFile).size() > 0, kJobTimeoutMs);
    QCOMPARE(form->Button2->text(), QStringLiteral("Stop!"));
    ClickButton(form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);

    QCOMPARE(Rows(*form), QStringList({"File0.txt|4.00GB|Cancelled"}));
    const qint64 iSize = QFileInfo(sFile).size();
    QVERIFY2(iSize > 0 && iSize < 4 * 1073741824LL, qPrintable(QString::number(iSize)));
    QCOMPARE(iSize % kChunk, 0);
    QVERIFY(!QFileInfo::exists(sFolder + QStringLiteral("/File1.txt")));
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));
    QVERIFY(!form->aJobFlags->bGeneratingFiles);
    QCOMPARE(boxes.texts, QStringList());
    QFile::remove(sFile);
}

void TestJobControl::endingAtOnceKeepsTheRows_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("folder"); // empty: the folder of the first job
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("count 0") << "0" << QString() << QStringList();
    QTest::newRow("negative count") << "-4" << QString() << QStringList();
    QTest::newRow("count that is no number") << "abc" << QString() << QStringList();
    QTest::newRow("relative folder") << "2"
                                     << "plenwick-relative/sub" << QStringList{kNoDriveText};
    QTest::newRow("folder beginning with a blank")
        << "2"
        << " /tmp/plenwick-blank" << QStringList{kNoDriveText};
}

void TestJobControl::endingAtOnceKeepsTheRows()
{
    QFETCH(QString, count);
    QFETCH(QString, folder);
    QFETCH(QStringList, boxes);
    TWarningBoxes shown;
    auto form = ShowForm();
    const QString sFirst = m_dir.filePath(QStringLiteral("kept-") + QTest::currentDataTag());
    RunSmallJob(*form, sFirst, 2);
    const QStringList rows{"File1.txt|1.00Byte|Done", "File0.txt|1.00Byte|Done"};
    QCOMPARE(Rows(*form), rows);

    if (!folder.isEmpty())
        TypeOver(form->Edit1, folder);
    TypeOver(form->Edit2, count);
    ClickButton(form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);

    QCOMPARE(Rows(*form), rows);
    QCOMPARE(shown.texts, boxes);
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));
    QCOMPARE(QDir(sFirst).entryList(QDir::Files).size(), 2);
    if (!folder.isEmpty())
        QVERIFY(!QFileInfo::exists(folder.trimmed()));
}

void TestJobControl::diskFullOnSmallFileSystem()
{
#ifndef Q_OS_LINUX
    QSKIP("a small file system is mounted on Linux only");
#else
    if (geteuid() != 0)
        QSKIP("mounting the small file system needs root");
    const QString sMount = m_dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(sMount));
    QProcess mount;
    mount.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=8m", "tmpfs", sMount});
    if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit ||
        mount.exitCode() != 0) {
        const QString sReason = QStringLiteral("could not mount an 8 MiB tmpfs: ") +
                                QString::fromLocal8Bit(mount.readAllStandardError()).trimmed() +
                                mount.errorString();
        QSKIP(qPrintable(sReason));
    }
    struct TUnmount
    {
        QString sPath;
        ~TUnmount()
        {
            QThreadPool::globalInstance()->waitForDone(kJobTimeoutMs);
            QProcess::execute(QStringLiteral("umount"), {sPath});
        }
    } unmount{sMount};

    TWarningBoxes boxes;
    auto form = ShowForm();
    FillIn(*form, sMount, TContent::Letter, QStringLiteral("3"), QStringLiteral("3"), 2);
    ClickButton(form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);

    QCOMPARE(boxes.texts, QStringList{kDiskFullText});
    QCOMPARE(Rows(*form), QStringList({"File2.txt|3.00MB|Cancelled", "File1.txt|3.00MB|Done",
                                       "File0.txt|3.00MB|Done"}));
    QVERIFY(FileHoldsOnly(sMount + QStringLiteral("/File0.txt"), 3145728, 'A'));
    QVERIFY(FileHoldsOnly(sMount + QStringLiteral("/File1.txt"), 3145728, 'A'));
    QVERIFY(!QFileInfo::exists(sMount + QStringLiteral("/File2.txt")));
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));
    QVERIFY(!form->aJobFlags->bGeneratingFiles);
#endif
}

void TestJobControl::failedWrite_data()
{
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
    TWarningBoxes boxes;
    TCountingFileSystem fileSystem;
    fileSystem.iFailingFile = failing;
    fileSystem.sFailReason = reason;
    auto form = ShowForm();
    form->aJobServices.aFileSystem = &fileSystem;
    const QString sFolder = m_dir.filePath(QStringLiteral("failed-") + QTest::currentDataTag());
    FillIn(*form, sFolder, TContent::Letter, QStringLiteral("3"), QStringLiteral("1"), 1);
    ClickButton(form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);

    const QString sPath = sFolder + QStringLiteral("/File%1.txt").arg(failing);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Process cancelled here. Could not write ") +
                                      sPath + QStringLiteral(": ") + reason});
    QCOMPARE(Rows(*form), rows);
    QCOMPARE(fileSystem.iCreated.load(), failing + 1);
    QCOMPARE(QFileInfo(sPath).size(), 0); // what was written stays: nothing
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));
    QVERIFY(!form->aJobFlags->bGeneratingFiles);

    // The window starts the next job as usual.
    form->aJobServices.aFileSystem = nullptr;
    ClickButton(form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form) && form->ListView1->RowCount() == 3, kJobTimeoutMs);
    QCOMPARE(form->ListView1->Text(0, 2), QStringLiteral("Done"));
}

void TestJobControl::startGapStartsOneJob_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("two clicks") << "clicks";
    QTest::newRow("two clicks waiting in the queue") << "posted";
    QTest::newRow("a click, then one more after the first pump") << "handler";
}

void TestJobControl::startGapStartsOneJob()
{
    QFETCH(QString, how);
    TWarningBoxes boxes;
    TCountingFileSystem fileSystem;
    auto form = ShowForm();
    form->aJobServices.aFileSystem = &fileSystem;
    const QString sFolder = m_dir.filePath(QStringLiteral("gap-") + how);
    FillIn(*form, sFolder, TContent::Letter, QStringLiteral("3"), QStringLiteral("1"), 0);

    // The pool's one thread is kept busy, so a started job stays in the gap before it begins.
    // Painting may hand work to the same pool and wait for it: nothing is painted meanwhile, and
    // no event is handled until the pool is blocked.
    QCoreApplication::processEvents();
    form->setUpdatesEnabled(false);
    QThreadPool *pool = QThreadPool::globalInstance();
    // Whatever happens below, the pool is let go again when the case ends.
    struct TPoolBlock
    {
        explicit TPoolBlock(QThreadPool *pool) : aPool(pool), iThreads(pool->maxThreadCount()) {}
        TPoolBlock(const TPoolBlock &) = delete;
        TPoolBlock &operator=(const TPoolBlock &) = delete;
        QThreadPool *aPool;
        int iThreads;
        QSemaphore release;
        std::atomic<bool> bBlocking{false};
        bool bReleased = false;
        void Release()
        {
            if (!bReleased)
                release.release();
            bReleased = true;
        }
        ~TPoolBlock()
        {
            Release();
            aPool->waitForDone(kJobTimeoutMs);
            aPool->setMaxThreadCount(iThreads);
        }
    } block(pool);
    pool->setMaxThreadCount(1);
    pool->start([&block] {
        block.bBlocking = true;
        block.release.acquire();
    });
    QVERIFY(WaitWithoutEvents([&] { return block.bBlocking.load(); }, kJobTimeoutMs));

    if (how == QStringLiteral("clicks")) {
        ClickButton(form->Button2);
        ClickButton(form->Button2);
    } else if (how == QStringLiteral("posted")) {
        // Both clicks wait in the queue; the first click's pump handles the second inside it.
        const QPointF at = form->Button2->rect().center();
        const QPointF global = form->Button2->mapToGlobal(at);
        for (int i = 0; i < 2; ++i) {
            QCoreApplication::postEvent(
                form->Button2, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                               Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(
                form->Button2, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                               Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        }
        QCoreApplication::processEvents();
    } else {
        form->Button2Click(form->Button2);
        form->Button2Click(form->Button2);
    }
    QVERIFY(form->aWorkerTask);
    QCOMPARE(form->aWorkerTask->State(), TWorkerTask::TState::Queued);
    QVERIFY(!form->aJobFlags->bGeneratingFiles);
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));

    block.Release();
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);
    QVERIFY(pool->waitForDone(kJobTimeoutMs));
    form->setUpdatesEnabled(true);

    QCOMPARE(fileSystem.iCreated.load(), 3);
    QCOMPARE(Rows(*form), QStringList({"File2.txt|1.00Byte|Done", "File1.txt|1.00Byte|Done",
                                       "File0.txt|1.00Byte|Done"}));
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));

    // Once the job has ended, a click starts the next one.
    ClickButton(form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form) && fileSystem.iCreated.load() == 6, kJobTimeoutMs);
}

void TestJobControl::stopWhileRowIsPending()
{
    TWarningBoxes boxes;
    TCountingFileSystem fileSystem;
    auto form = ShowForm();
    form->aJobServices.aFileSystem = &fileSystem;
    const QString sFolder = m_dir.filePath(QStringLiteral("pending-row"));
    FillIn(*form, sFolder, TContent::Letter, QStringLiteral("3"), QStringLiteral("1"), 2);

    TStepCounter counter(form.get());
    form->installEventFilter(&counter);
    ClickButton(form->Button2);
    QVERIFY(form->aHandOff);
    TWindowHandOff &handOff = *form->aHandOff;

    // Runs the job's first three steps one at a time and handles nothing else: the job starts,
    // reads its folder and its options. Each delivery takes only calls posted before it began,
    // and the job has at most one step waiting, so no delivery runs two steps.
    QVERIFY(WaitWithoutEvents(
        [&] {
            QCoreApplication::sendPostedEvents(form.get(), QEvent::MetaCall);
            return counter.iDelivered.load() >= 3;
        },
        kJobTimeoutMs));
    QCOMPARE(counter.iDelivered.load(), 3);
    QVERIFY(QDir(sFolder).exists());
    // The job now hands over the first row, the only step that can come next, and waits for the
    // window's thread, which has not looked at its queue since. The caller of the options step
    // leaves first; should that moment pass unseen, the row's caller is the one left after two
    // seconds. The click below checks that it found the row waiting.
    WaitWithoutEvents([&] { return handOff.WaitingCallers() == 0; }, 2000);
    QVERIFY(WaitWithoutEvents([&] { return handOff.WaitingCallers() == 1; }, kJobTimeoutMs));
    QCOMPARE(form->ListView1->RowCount(), 0);
    QCOMPARE(form->Button2->text(), QStringLiteral("Stop!"));

    ClickButton(form->Button2);
    // The click's pump added the row before the stop was decided.
    QCOMPARE(counter.iDelivered.load(), 4);
    QCOMPARE(Rows(*form), QStringList({"File0.txt|1.00MB|Generating ..."}));
    QVERIFY(!form->aJobFlags->bCanContinue);

    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);
    form->removeEventFilter(&counter);
    // The file of that row is still made, with its first chunk (here its whole length); no
    // further file is attempted.
    QCOMPARE(Rows(*form), QStringList({"File0.txt|1.00MB|Cancelled"}));
    QVERIFY(FileHoldsOnly(sFolder + QStringLiteral("/File0.txt"), 1048576, 'A'));
    QCOMPARE(fileSystem.iCreated.load(), 1);
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));
    QCOMPARE(boxes.texts, QStringList());
}

void TestJobControl::closingDuringLargeFile_data()
{
    QTest::addColumn<bool>("deleteOnClose");
    QTest::newRow("closed with delete-on-close") << true;
    QTest::newRow("deleted") << false;
}

void TestJobControl::closingDuringLargeFile()
{
    QFETCH(bool, deleteOnClose);
    if (!RoomForLargeFile(m_dir.path()))
        QSKIP("less than 5 GiB free for the 4 GiB file written while the window closes");
    TWarningBoxes boxes;
    auto owned = ShowForm();
    QPointer<TForm1> form = owned.get();
    const QString sFolder =
        m_dir.filePath(QStringLiteral("closed-") + QString::number(int(deleteOnClose)));
    FillIn(*form, sFolder, TContent::Null, QStringLiteral("3"), QStringLiteral("4"), 3);
    ClickButton(form->Button2);
    const QString sFile = sFolder + QStringLiteral("/File0.txt");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(sFile).size() > 0, kJobTimeoutMs);

    const std::shared_ptr<TWorkerTask> task = form->aWorkerTask;
    const std::shared_ptr<TJobFlags> flags = form->aJobFlags;
    const std::shared_ptr<TWindowHandOff> handOff = form->aHandOff;
    QVERIFY(task && flags && handOff);
    QVERIFY(flags->bGeneratingFiles);

    // Any hand-off call still delivered to the window's address once it is gone is counted.
    const QObject *former = form.data();
    TStepCounter late(former);
    if (deleteOnClose) {
        form->setAttribute(Qt::WA_DeleteOnClose);
        (void)owned.release();
        QVERIFY(form->close());
        QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), kJobTimeoutMs);
    } else {
        owned.reset();
        QVERIFY(form.isNull());
    }
    QCOMPARE(Form1, nullptr);
    QVERIFY(handOff->IsClosed());
    qApp->installEventFilter(&late);

    QVERIFY(task->WaitForFinished(kJobTimeoutMs));
    QVERIFY(QThreadPool::globalInstance()->waitForDone(kJobTimeoutMs));
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&late);

    QCOMPARE(late.iDelivered.load(), 0);
    QCOMPARE(handOff->WaitingCallers(), 0);
    QVERIFY(!task->Error());
    QVERIFY(!flags->bGeneratingFiles);
    QVERIFY(!flags->bCanContinue);
    const qint64 iSize = QFileInfo(sFile).size();
    QVERIFY2(iSize > 0 && iSize < 4 * 1073741824LL, qPrintable(QString::number(iSize)));
    QCOMPARE(iSize % kChunk, 0);
    QVERIFY(!DescriptorOpenOn(sFile));
    QVERIFY(!QFileInfo::exists(sFolder + QStringLiteral("/File1.txt")));
    QCOMPARE(boxes.texts, QStringList());
    QFile::remove(sFile);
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
    TWarningBoxes boxes;
    const bool bHadHome = qEnvironmentVariableIsSet("HOME");
    const QByteArray savedHome = qgetenv("HOME");
    const auto restoreHome = qScopeGuard([&] {
        if (bHadHome)
            qputenv("HOME", savedHome);
        else
            qunsetenv("HOME");
    });
    const QString sHome = m_dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(sHome));
    qputenv("HOME", QFile::encodeName(sHome));

    TFakeFileSystem fs(nullptr);
    fs.bFolderWritable = bWritable;
    fs.iFreeSpace = qint64(1) << 40;
    TJobServices services;
    services.aFileSystem = &fs;
    TForm1 form(services);
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));

    const QString sExpected = bWritable ? ExecutableFolder() : sHome + u'/';
    QCOMPARE(form.Edit1->text(), sExpected);
    QVERIFY(fs.aWritableAsked.contains(ExecutableFolder()));

    FillIn(form, QString(), TContent::Letter, QStringLiteral("1"), QStringLiteral("1"), 0);
    QCOMPARE(form.Edit1->text(), QString());
    ClickButton(form.Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(form), kJobTimeoutMs);
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(fs.aCreated, QStringList{sExpected + QStringLiteral("File0.txt")});
    QCOMPARE(Rows(form), QStringList{QStringLiteral("File0.txt|1.00Byte|Done")});
}

QTEST_MAIN(TestJobControl)
#include "tst_job_control.moc"
