// Jobs of the real window meeting the user at awkward moments: clicks in the gap before a started
// job begins, a stop while the job's first row waits to be added, and the window closed while a
// file is being written.

#include "engine/generation_job.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/file_checks.h"
#include "tests/support/wait.h"
#include "tests/support/window_driver.h"
#include "window/form1.h"
#include "window/handoff.h"
#include "window/progress_list.h"
#include "window/worker_task.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <memory>

namespace {

constexpr qint64 kChunk = 20971520;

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

class TestJobInterleaving : public TWindowJobTest
{
    Q_OBJECT

private Q_SLOTS:
    void startGapStartsOneJob_data();
    void startGapStartsOneJob();
    void stopWhileRowIsPending();
    void closingDuringLargeFile_data();
    void closingDuringLargeFile();
};

void TestJobInterleaving::startGapStartsOneJob_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("two clicks") << "clicks";
    QTest::newRow("two clicks waiting in the queue") << "posted";
    QTest::newRow("a click, then one more after the first pump") << "handler";
}

void TestJobInterleaving::startGapStartsOneJob()
{
    QFETCH(QString, how);
    TRecordedBoxes boxes;
    TFakeFileSystem fileSystem;
    auto form = ShowForm();
    form->aJobServices.aFileSystem = &fileSystem;
    const QString sFolder = m_dir.filePath(QStringLiteral("gap-") + how);
    FillIn(*form, {.sFolder = sFolder,
                   .iContent = TContent::Letter,
                   .sCount = QStringLiteral("3"),
                   .sSize = QStringLiteral("1"),
                   .iUnit = 0});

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
    QVERIFY(!form->aWorkerTask->IsFinished());
    QVERIFY(!form->aJobFlags->bGeneratingFiles);
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));

    block.Release();
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);
    QVERIFY(pool->waitForDone(kJobTimeoutMs));
    form->setUpdatesEnabled(true);

    QCOMPARE(fileSystem.CreatedCount(), 3);
    QCOMPARE(RowTexts(*form), QStringList({"File2.txt|1.00Byte|Done", "File1.txt|1.00Byte|Done",
                                           "File0.txt|1.00Byte|Done"}));
    QCOMPARE(boxes.aWarnings, QStringList());
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));

    // Once the job has ended, a click starts the next one.
    ClickButton(form->Button2);
    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form) && fileSystem.CreatedCount() == 6, kJobTimeoutMs);
}

void TestJobInterleaving::stopWhileRowIsPending()
{
    TRecordedBoxes boxes;
    TFakeFileSystem fileSystem;
    auto form = ShowForm();
    form->aJobServices.aFileSystem = &fileSystem;
    const QString sFolder = m_dir.filePath(QStringLiteral("pending-row"));
    FillIn(*form, {.sFolder = sFolder,
                   .iContent = TContent::Letter,
                   .sCount = QStringLiteral("3"),
                   .sSize = QStringLiteral("1"),
                   .iUnit = 2});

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
    QCOMPARE(RowTexts(*form), QStringList({"File0.txt|1.00MB|Generating ..."}));
    QVERIFY(!form->aJobFlags->bCanContinue);

    QTRY_VERIFY_WITH_TIMEOUT(JobEnded(*form), kJobTimeoutMs);
    form->removeEventFilter(&counter);
    // The file of that row is still made, with its first chunk (here its whole length); no
    // further file is attempted.
    QCOMPARE(RowTexts(*form), QStringList({"File0.txt|1.00MB|Cancelled"}));
    QVERIFY(FileBytes(sFolder + QStringLiteral("/File0.txt")) == QByteArray(1048576, 'A'));
    QCOMPARE(fileSystem.CreatedCount(), 1);
    QCOMPARE(form->Button2->text(), QStringLiteral("Start!"));
    QCOMPARE(boxes.aWarnings, QStringList());
}

void TestJobInterleaving::closingDuringLargeFile_data()
{
    QTest::addColumn<bool>("deleteOnClose");
    QTest::newRow("closed with delete-on-close") << true;
    QTest::newRow("deleted") << false;
}

void TestJobInterleaving::closingDuringLargeFile()
{
    QFETCH(bool, deleteOnClose);
    if (!RoomFor(m_dir.path(), 5 * 1073741824LL))
        QSKIP("less than 5 GiB free for the 4 GiB file written while the window closes");
    TRecordedBoxes boxes;
    auto owned = ShowForm();
    QPointer<TForm1> form = owned.get();
    const QString sFolder =
        m_dir.filePath(QStringLiteral("closed-") + QString::number(int(deleteOnClose)));
    FillIn(*form, {.sFolder = sFolder,
                   .iContent = TContent::Null,
                   .sCount = QStringLiteral("3"),
                   .sSize = QStringLiteral("4"),
                   .iUnit = 3});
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

    QTRY_VERIFY_WITH_TIMEOUT(task->IsFinished(), kJobTimeoutMs);
    QVERIFY(QThreadPool::globalInstance()->waitForDone(kJobTimeoutMs));
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&late);

    QCOMPARE(late.iDelivered.load(), 0);
    QCOMPARE(handOff->WaitingCallers(), 0);
    QVERIFY(!flags->bGeneratingFiles);
    QVERIFY(!flags->bCanContinue);
    const qint64 iSize = QFileInfo(sFile).size();
    QVERIFY2(iSize > 0 && iSize < 4 * 1073741824LL, qPrintable(QString::number(iSize)));
    QCOMPARE(iSize % kChunk, 0);
    QVERIFY(!DescriptorOpenOn(sFile));
    QVERIFY(!QFileInfo::exists(sFolder + QStringLiteral("/File1.txt")));
    QCOMPARE(boxes.aWarnings, QStringList());
    QFile::remove(sFile);
}

QTEST_MAIN(TestJobInterleaving)
#include "tst_job_interleaving.moc"
