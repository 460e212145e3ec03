#include "window/worker_task.h"

#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

// A gate a body waits at until the test opens it.
class TGate
{
public:
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bOpen = true;
        }
        m_changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_bOpen; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bOpen = false;
};

} // namespace

class TestWorkerTask : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsBodyOnPoolThread();
    void cancelBeforeStartNeverRunsBody();
    void cancelWhileQueuedNeverRunsBody();
    void cancelWhileRunningLetsBodyFinish();
    void cancelAfterFinishChangesNothing();
    void secondStartRunsBodyOnce();
    void bodyExceptionIsKept();
    void handleKeepsTaskAliveWhileQueued();
};

void TestWorkerTask::runsBodyOnPoolThread()
{
    std::atomic<QThread *> bodyThread{nullptr};
    auto task = TWorkerTask::Create([&] { bodyThread = QThread::currentThread(); });
    QVERIFY(!task->HasBegun());
    QVERIFY(!task->IsFinished());
    QCOMPARE(task->State(), TWorkerTask::TState::Created);
    task->Start();
    QVERIFY(task->WaitForFinished(10000));
    QVERIFY(task->HasBegun());
    QCOMPARE(task->State(), TWorkerTask::TState::Finished);
    QVERIFY(bodyThread.load() != nullptr);
    QVERIFY(bodyThread.load() != QThread::currentThread());
    QVERIFY(!task->Error());
}

void TestWorkerTask::cancelBeforeStartNeverRunsBody()
{
    std::atomic<int> runs{0};
    auto task = TWorkerTask::Create([&] { ++runs; });
    task->Cancel();
    QVERIFY(task->IsFinished());
    QVERIFY(!task->HasBegun());
    task->Start();
    QVERIFY(task->WaitForFinished(10000));
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(runs.load(), 0);
    QCOMPARE(task->State(), TWorkerTask::TState::Cancelled);
    QVERIFY(task->IsCancelRequested());
}

void TestWorkerTask::cancelWhileQueuedNeverRunsBody()
{
    // Fill every pool thread with a blocked body so that the task under test stays queued.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    TGate gate;
    std::atomic<int> blockersRunning{0};
    std::vector<std::shared_ptr<TWorkerTask>> blockers;
    for (int i = 0; i < threads; ++i) {
        blockers.push_back(TWorkerTask::Create([&] {
            ++blockersRunning;
            gate.Wait();
        }));
        blockers.back()->Start();
    }
    QTRY_COMPARE_WITH_TIMEOUT(blockersRunning.load(), threads, 10000);

    std::atomic<int> runs{0};
    auto task = TWorkerTask::Create([&] { ++runs; });
    task->Start();
    QCOMPARE(task->State(), TWorkerTask::TState::Queued);
    QVERIFY(!task->IsFinished());
    task->Cancel();
    QVERIFY(task->IsFinished());
    gate.Open();
    for (const auto &blocker : blockers)
        QVERIFY(blocker->WaitForFinished(10000));
    pool->waitForDone();
    QCOMPARE(runs.load(), 0);
    QVERIFY(!task->HasBegun());
}

void TestWorkerTask::cancelWhileRunningLetsBodyFinish()
{
    TGate entered;
    TGate release;
    std::atomic<bool> bFinishedBody{false};
    auto task = TWorkerTask::Create([&] {
        entered.Open();
        release.Wait();
        bFinishedBody = true;
    });
    task->Start();
    entered.Wait();
    QVERIFY(task->HasBegun());
    task->Cancel();
    QVERIFY(task->IsCancelRequested());
    QCOMPARE(task->State(), TWorkerTask::TState::Running);
    QVERIFY(!task->IsFinished());
    QVERIFY(!task->WaitForFinished(0));
    release.Open();
    QVERIFY(task->WaitForFinished(10000));
    QVERIFY(bFinishedBody.load());
    QCOMPARE(task->State(), TWorkerTask::TState::Finished);
}

void TestWorkerTask::cancelAfterFinishChangesNothing()
{
    auto task = TWorkerTask::Create([] {});
    task->Start();
    QVERIFY(task->WaitForFinished(10000));
    task->Cancel();
    QCOMPARE(task->State(), TWorkerTask::TState::Finished);
    QVERIFY(!task->IsCancelRequested());
    QVERIFY(task->HasBegun());
}

void TestWorkerTask::secondStartRunsBodyOnce()
{
    std::atomic<int> runs{0};
    auto task = TWorkerTask::Create([&] { ++runs; });
    task->Start();
    task->Start();
    QVERIFY(task->WaitForFinished(10000));
    task->Start();
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(runs.load(), 1);
}

void TestWorkerTask::bodyExceptionIsKept()
{
    auto task = TWorkerTask::Create([] { throw std::runtime_error("disk on fire"); });
    task->Start();
    QVERIFY(task->WaitForFinished(10000));
    QCOMPARE(task->State(), TWorkerTask::TState::Finished);
    const std::exception_ptr error = task->Error();
    QVERIFY(error);
    try {
        std::rethrow_exception(error);
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("disk on fire"));
    }
}

void TestWorkerTask::handleKeepsTaskAliveWhileQueued()
{
    // The only handle is dropped right after Start(): the pool keeps the task until its body
    // has run, and the body's captures are released afterwards.
    auto token = std::make_shared<int>(7);
    std::weak_ptr<int> watch = token;
    TGate done;
    std::atomic<int> seen{0};
    {
        auto task = TWorkerTask::Create([token, &seen, &done] {
            seen = *token;
            done.Open();
        });
        token.reset();
        task->Start();
    }
    done.Wait();
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(seen.load(), 7);
    QVERIFY(watch.expired());
}

QTEST_MAIN(TestWorkerTask)
#include "tst_worker_task.moc"
