#include "window/worker_task.h"

#include <QRunnable>
#include <QThreadPool>
#include <chrono>

std::shared_ptr<TWorkerTask> TWorkerTask::Create(std::function<void()> body)
{
    return std::shared_ptr<TWorkerTask>(new TWorkerTask(std::move(body)));
}

TWorkerTask::TWorkerTask(std::function<void()> body) : m_body(std::move(body)) {}

TWorkerTask::~TWorkerTask() = default;

void TWorkerTask::Start()
{
    TState expected = TState::Created;
    if (!m_state.compare_exchange_strong(expected, TState::Queued))
        return;
    // The runnable holds the task alive until the pool has run (or dropped) it; the pool deletes
    // the runnable itself, never the task.
    std::shared_ptr<TWorkerTask> self = shared_from_this();
    QThreadPool::globalInstance()->start([self]() { self->RunOnPoolThread(); });
}

void TWorkerTask::Cancel()
{
    TState state = m_state.load();
    while (state == TState::Created || state == TState::Queued) {
        if (m_state.compare_exchange_weak(state, TState::Cancelled)) {
            m_cancelRequested.store(true);
            MarkFinished(TState::Cancelled);
            return;
        }
    }
    if (state == TState::Running)
        m_cancelRequested.store(true);
}

bool TWorkerTask::HasBegun() const
{
    const TState state = m_state.load();
    return state == TState::Running || state == TState::Finished;
}

bool TWorkerTask::IsFinished() const
{
    const TState state = m_state.load();
    return state == TState::Finished || state == TState::Cancelled;
}

std::exception_ptr TWorkerTask::Error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

bool TWorkerTask::WaitForFinished(int ms) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto done = [this] {
        const TState state = m_state.load();
        return state == TState::Finished || state == TState::Cancelled || state == TState::Created;
    };
    if (ms < 0) {
        m_finished.wait(lock, done);
        return IsFinished();
    }
    m_finished.wait_for(lock, std::chrono::milliseconds(ms), done);
    return IsFinished();
}

void TWorkerTask::RunOnPoolThread()
{
    TState expected = TState::Queued;
    if (!m_state.compare_exchange_strong(expected, TState::Running))
        return; // cancelled before it began: the body never runs
    std::exception_ptr error;
    try {
        m_body();
    } catch (...) {
        error = std::current_exception();
    }
    m_body = nullptr; // releases what the body holds as soon as it is done
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_error = error;
    }
    MarkFinished(TState::Finished);
}

void TWorkerTask::MarkFinished(TState finalState)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.store(finalState);
    }
    m_finished.notify_all();
}
