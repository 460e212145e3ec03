/*
 * Checks the life of a TWorkerTask on the global QThreadPool: which orders of Start() and Cancel()
 * let its body run, how often, and when IsFinished() turns true. Bodies leave their traces in
 * atomics, since they write from a pool thread while the test reads from its own. Where timing
 * matters, gates hold a body at a known point, so that a cancel surely meets a queued or a running
 * task. Bodies capture the test's locals by reference, so the pool must be done with them before a
 * test returns.
 */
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

constexpr int kTimeoutMs = 10000;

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
        // The flag was set under the mutex, so a waiter cannot miss this between testing it and
        // falling asleep.
        m_changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition covers spurious wake-ups and a gate opened before the wait; nothing closes
        // a gate again.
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
    void bodyExceptionEndsTask();
    void handleKeepsTaskAliveWhileQueued();
};

void TestWorkerTask::runsBodyOnPoolThread()
{
    std::atomic<QThread *> bodyThread{nullptr};
    auto task = TWorkerTask::Create([&] { bodyThread = QThread::currentThread(); });
    QVERIFY(!task->IsFinished());
    // Had Create() queued the body, it would have run by the end of this wait.
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(bodyThread.load() == nullptr); // nothing runs before Start()
    task->Start();
    QTRY_VERIFY_WITH_TIMEOUT(task->IsFinished(), kTimeoutMs);
    QVERIFY(bodyThread.load() != nullptr);
    QVERIFY(bodyThread.load() != QThread::currentThread());
}

void TestWorkerTask::cancelBeforeStartNeverRunsBody()
{
    std::atomic<int> runs{0};
    auto task = TWorkerTask::Create([&] { ++runs; });
    task->Cancel();
    QVERIFY(task->IsFinished());
    task->Start();
    // Gives a body queued by mistake the time to run; without the wait, a count of 0 could merely
    // be read too early.
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(runs.load(), 0);
    QVERIFY(task->IsFinished());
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
    // Queued is not enough: with 4 pool threads, all 4 blockers must be running, or a free thread
    // could take the task under test.
    QTRY_COMPARE_WITH_TIMEOUT(blockersRunning.load(), threads, kTimeoutMs);

    std::atomic<int> runs{0};
    auto task = TWorkerTask::Create([&] { ++runs; });
    task->Start();
    QVERIFY(!task->IsFinished());
    task->Cancel();
    QVERIFY(task->IsFinished()); // at once: the body will never run
    // Opened only after the check above, so that the task finished while no thread could have
    // taken it; the pool cannot drain before this.
    gate.Open();
    QVERIFY(pool->waitForDone(kTimeoutMs));
    for (const auto &blocker : blockers)
        QVERIFY(blocker->IsFinished());
    QCOMPARE(runs.load(), 0);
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
    // Without this wait the cancel could reach a task that is still queued, which is the previous
    // test's case.
    entered.Wait();
    task->Cancel();
    QVERIFY(!task->IsFinished()); // the body is still running
    release.Open();
    QTRY_VERIFY_WITH_TIMEOUT(task->IsFinished(), kTimeoutMs);
    QVERIFY(bFinishedBody.load());
}

void TestWorkerTask::cancelAfterFinishChangesNothing()
{
    std::atomic<int> runs{0};
    auto task = TWorkerTask::Create([&] { ++runs; });
    task->Start();
    QTRY_VERIFY_WITH_TIMEOUT(task->IsFinished(), kTimeoutMs);
    task->Cancel();
    task->Start();
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(task->IsFinished());
    QCOMPARE(runs.load(), 1);
}

void TestWorkerTask::secondStartRunsBodyOnce()
{
    std::atomic<int> runs{0};
    auto task = TWorkerTask::Create([&] { ++runs; });
    task->Start();
    task->Start();
    QTRY_VERIFY_WITH_TIMEOUT(task->IsFinished(), kTimeoutMs);
    // The second call may find the task queued, running or finished; this third one surely finds
    // it finished.
    task->Start();
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(runs.load(), 1);
}

void TestWorkerTask::bodyExceptionEndsTask()
{
    // The exception stays with the task: the task ends, and the pool thread that ran it lives
    // on to run the next task.
    auto task = TWorkerTask::Create([] { throw std::runtime_error("disk on fire"); });
    task->Start();
    QTRY_VERIFY_WITH_TIMEOUT(task->IsFinished(), kTimeoutMs);
    std::atomic<int> runs{0};
    auto next = TWorkerTask::Create([&] { ++runs; });
    // Reaching this point is part of the check: an exception escaping the pool's thread would end
    // the whole program.
    next->Start();
    QTRY_VERIFY_WITH_TIMEOUT(next->IsFinished(), kTimeoutMs);
    QCOMPARE(runs.load(), 1);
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
        // From here only the body's captures own the number, so the weak pointer expires once they
        // are destroyed.
        token.reset();
        task->Start();
    }
    done.Wait();
    // The gate opens inside the body, while its captures still exist; their release is certain
    // only once the pool is done.
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(seen.load(), 7);
    QVERIFY(watch.expired());
}

QTEST_MAIN(TestWorkerTask)
#include "tst_worker_task.moc"
