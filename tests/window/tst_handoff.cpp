#include "tests/support/wait.h"
#include "window/handoff.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Waits, without running the event loop, until some caller of handOff is blocked in Run().
bool WaitForBlockedCaller(const TWindowHandOff &handOff, int callers = 1)
{
    return WaitWithoutEvents([&] { return handOff.WaitingCallers() >= callers; }, 10000);
}

// A job thread that runs one function and says when it is done.
class TJobThread
{
public:
    explicit TJobThread(std::function<void()> body)
        : m_thread([this, aBody = std::move(body)] {
              aBody();
              m_bDone = true;
          })
    {
    }
    ~TJobThread()
    {
        // A test that failed early may leave the job waiting for a step: let it run.
        while (m_thread.joinable() && !IsDone())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        Join();
    }
    bool IsDone() const { return m_bDone.load(); }
    // Waits without running the window's event loop, so only a released caller gets done.
    bool WaitDoneWithoutEvents(int ms = 10000) const
    {
        return WaitWithoutEvents([this] { return IsDone(); }, ms);
    }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_bDone{false};
    std::thread m_thread;
};

// Records the window steps it is asked to run, with the thread each ran on.
class TRecordingSteps : public JobWindowSteps
{
public:
    struct TEntry
    {
        QString sName;
        QThread *aThread;
    };
    std::vector<TEntry> aCalls;
    QString sFailure;

    void ShowJobStarted(TGenerationJob &job) override
    {
        Record("ShowJobStarted");
        job.iFileNumber = 3;
    }
    void ReadDestination(TGenerationJob &job) override
    {
        Record("ReadDestination");
        job.sDirectoryToWriteTo = QStringLiteral("/tmp/out/");
        job.bCont = true;
    }
    void ReadJobOptions(TGenerationJob &) override { Record("ReadJobOptions"); }
    void AddFileRow(TGenerationJob &job) override
    {
        Record("AddFileRow");
        job.aListItem = 41;
    }
    void ReportDiskFull(TGenerationJob &, const QString &) override { Record("ReportDiskFull"); }
    void SetFileRowStatus(TGenerationJob &) override { Record("SetFileRowStatus"); }
    void ReportNoDrive(TGenerationJob &, const QString &) override { Record("ReportNoDrive"); }
    void ShowJobEnded(TGenerationJob &) override { Record("ShowJobEnded"); }
    void ReportJobFailed(TGenerationJob &, const QString &sMessage) override
    {
        Record("ReportJobFailed");
        sFailure = sMessage;
    }

private:
    void Record(const char *name)
    {
        aCalls.push_back({QString::fromLatin1(name), QThread::currentThread()});
    }
};

} // namespace

class TestHandOff : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsStepOnWindowThreadAndBlocksCaller();
    void rethrowsStepErrorInCaller();
    void runsInsideModalLoop_data();
    void runsInsideModalLoop();
    void onWindowThreadRunsDirectly();
    void closeReleasesWaitingCaller();
    void closeDropsLaterSteps();
    void closeWaitsForRunningStep();
    void droppedPostedCallReleasesCaller();
    void stepsAdapterForwardsEveryStep();
    void stepsAdapterAfterCloseRunsNothing();
};

void TestHandOff::runsStepOnWindowThreadAndBlocksCaller()
{
    TWindowHandOff handOff;
    QThread *stepThread = nullptr;
    bool bStepDone = false;
    std::atomic<bool> bSawStepDone{false};
    TJobThread job([&] {
        handOff.Run([&] {
            stepThread = QThread::currentThread();
            bStepDone = true;
        });
        // Written by the step on the window's thread; the return orders it before this read.
        bSawStepDone = bStepDone;
    });
    // processEvents() (inside QTRY) runs the handed-over step.
    QTRY_VERIFY_WITH_TIMEOUT(job.IsDone(), 10000);
    job.Join();
    QVERIFY(bSawStepDone.load());
    QCOMPARE(stepThread, QThread::currentThread());
    QCOMPARE(handOff.WaitingCallers(), 0);
}

void TestHandOff::rethrowsStepErrorInCaller()
{
    TWindowHandOff handOff;
    QString caught;
    TJobThread job([&] {
        try {
            handOff.Run([] { throw std::runtime_error("step failed"); });
        } catch (const std::runtime_error &e) {
            caught = QString::fromUtf8(e.what());
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(job.IsDone(), 10000);
    job.Join();
    QCOMPARE(caught, QStringLiteral("step failed"));
}

void TestHandOff::runsInsideModalLoop_data()
{
    QTest::addColumn<bool>("bDialog");
    QTest::newRow("event loop") << false;
    QTest::newRow("modal dialog") << true;
}

void TestHandOff::runsInsideModalLoop()
{
    QFETCH(bool, bDialog);
    TWindowHandOff handOff;
    QEventLoop loop;
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    QThread *stepThread = nullptr;
    // The job's step ends the modal loop the window's thread is in; the loop was started
    // before the step was handed over, so only the loop itself can have run it.
    TJobThread job([&] {
        handOff.Run([&] {
            stepThread = QThread::currentThread();
            if (bDialog)
                dialog.accept();
            else
                loop.quit();
        });
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, &loop, [&] {
        loop.quit();
        dialog.reject();
    });
    watchdog.start(10000);
    int result = QDialog::Accepted;
    if (bDialog)
        result = dialog.exec();
    else
        loop.exec();
    QVERIFY(watchdog.isActive());
    QCOMPARE(result, int(QDialog::Accepted));
    QTRY_VERIFY_WITH_TIMEOUT(job.IsDone(), 10000);
    job.Join();
    QCOMPARE(stepThread, QThread::currentThread());
}

void TestHandOff::onWindowThreadRunsDirectly()
{
    TWindowHandOff handOff;
    int runs = 0;
    handOff.Run([&] { ++runs; });
    QCOMPARE(runs, 1);
    QVERIFY_THROWS_EXCEPTION(std::logic_error,
                             handOff.Run([] { throw std::logic_error("direct"); }));
    handOff.Close();
    handOff.Run([&] { ++runs; });
    QCOMPARE(runs, 1);
}

void TestHandOff::closeReleasesWaitingCaller()
{
    TWindowHandOff handOff;
    std::atomic<int> runs{0};
    TJobThread job([&] { handOff.Run([&] { ++runs; }); });
    // The window's thread is busy elsewhere (no event is processed) while the job waits.
    QVERIFY(WaitForBlockedCaller(handOff));
    handOff.Close();
    QVERIFY(job.WaitDoneWithoutEvents()); // released without the window's thread running
    job.Join();
    QCoreApplication::processEvents(); // the posted call reaches the window's thread ...
    QCoreApplication::sendPostedEvents();
    QCOMPARE(runs.load(), 0); // ... and does not run the step
    QCOMPARE(handOff.WaitingCallers(), 0);
}

void TestHandOff::closeDropsLaterSteps()
{
    TWindowHandOff handOff;
    handOff.Close();
    QVERIFY(handOff.IsClosed());
    std::atomic<int> runs{0};
    TJobThread job([&] {
        for (int i = 0; i < 3; ++i)
            handOff.Run([&] { ++runs; });
    });
    QVERIFY(job.WaitDoneWithoutEvents()); // nothing on the window's thread is needed
    job.Join();
    QCoreApplication::processEvents();
    QCOMPARE(runs.load(), 0);
}

void TestHandOff::closeWaitsForRunningStep()
{
    // A step showing a modal box when the window closes: its caller is released only once the
    // step has returned, since the step still uses what the job handed to it.
    TWindowHandOff handOff;
    QEventLoop modal;
    std::atomic<bool> bStepReturned{false};
    std::atomic<bool> bCallerReturnedEarly{false};
    TJobThread job([&] {
        handOff.Run([&] {
            QTimer::singleShot(0, &modal, [&] {
                handOff.Close();
                QCoreApplication::processEvents();
                modal.quit();
            });
            modal.exec();
            bStepReturned = true;
        });
        bCallerReturnedEarly = !bStepReturned.load();
    });
    QTRY_VERIFY_WITH_TIMEOUT(job.IsDone(), 10000);
    job.Join();
    QVERIFY(bStepReturned.load());
    QVERIFY(!bCallerReturnedEarly.load());
    QVERIFY(handOff.IsClosed());
}

void TestHandOff::droppedPostedCallReleasesCaller()
{
    auto *context = new QObject;
    TWindowHandOff handOff(context);
    std::atomic<int> runs{0};
    TJobThread job([&] { handOff.Run([&] { ++runs; }); });
    QVERIFY(WaitForBlockedCaller(handOff));
    delete context; // its pending posted call is deleted unrun
    QVERIFY(job.WaitDoneWithoutEvents());
    job.Join();
    QCOMPARE(runs.load(), 0);
}

void TestHandOff::stepsAdapterForwardsEveryStep()
{
    auto handOff = std::make_shared<TWindowHandOff>();
    TRecordingSteps window;
    THandOffSteps steps(handOff, window);
    TGenerationJob job;
    std::atomic<qint32> seenCount{0};
    std::atomic<qint64> seenRow{0};
    TJobThread thread([&] {
        steps.ShowJobStarted(job);
        seenCount = job.iFileNumber;
        steps.ReadDestination(job);
        steps.ReadJobOptions(job);
        steps.AddFileRow(job);
        seenRow = job.aListItem;
        steps.ReportDiskFull(job, DiskFullMessage());
        steps.SetFileRowStatus(job);
        steps.ReportNoDrive(job, NoDriveMessage());
        steps.ReportJobFailed(job, QStringLiteral("Process cancelled here. Could not write x: y"));
        steps.ShowJobEnded(job);
    });
    QTRY_VERIFY_WITH_TIMEOUT(thread.IsDone(), 10000);
    thread.Join();

    const QStringList expected = {"ShowJobStarted", "ReadDestination", "ReadJobOptions",
                                  "AddFileRow",     "ReportDiskFull",  "SetFileRowStatus",
                                  "ReportNoDrive",  "ReportJobFailed", "ShowJobEnded"};
    QCOMPARE(window.aCalls.size(), std::size_t(expected.size()));
    for (std::size_t i = 0; i < window.aCalls.size(); ++i) {
        QCOMPARE(window.aCalls[i].sName, expected.at(qsizetype(i)));
        QCOMPARE(window.aCalls[i].aThread, QThread::currentThread());
    }
    QCOMPARE(seenCount.load(), 3);
    QCOMPARE(seenRow.load(), qint64(41));
    QCOMPARE(job.sDirectoryToWriteTo, QStringLiteral("/tmp/out/"));
    QCOMPARE(window.sFailure, QStringLiteral("Process cancelled here. Could not write x: y"));
}

void TestHandOff::stepsAdapterAfterCloseRunsNothing()
{
    auto handOff = std::make_shared<TWindowHandOff>();
    auto window = std::make_unique<TRecordingSteps>();
    THandOffSteps steps(handOff, *window);
    handOff->Close();
    window.reset(); // the window is gone; the job still holds the hand-off
    TGenerationJob job;
    TJobThread thread([&] {
        steps.ShowJobStarted(job);
        steps.AddFileRow(job);
        steps.ShowJobEnded(job);
    });
    QVERIFY(thread.WaitDoneWithoutEvents());
    thread.Join();
    QCoreApplication::processEvents();
    QCOMPARE(job.iFileNumber, 0);
    QCOMPARE(job.aListItem, kNoRow);
}

QTEST_MAIN(TestHandOff)
#include "tst_handoff.moc"
