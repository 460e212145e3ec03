#include "window/worker_task.h"

#include <QRunnable>
#include <QThreadPool>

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
        if (m_state.compare_exchange_weak(state, TState::Cancelled))
            return;
    }
}

bool TWorkerTask::IsFinished() const
{
    const TState state = m_state.load();
    return state == TState::Finished || state == TState::Cancelled;
}

void TWorkerTask::RunOnPoolThread()
{
    TState expected = TState::Queued;
    if (!m_state.compare_exchange_strong(expected, TState::Running))
        return; // cancelled before it began: the body never runs
    try {
        m_body();
    } catch (...) {
        // The pool thread must live on; the task ends as if the body had returned.
    }
    m_body = nullptr; // releases what the body holds as soon as it is done
    m_state.store(TState::Finished);
}
