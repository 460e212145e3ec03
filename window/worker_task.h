#pragma once

#include <atomic>
#include <functional>
#include <memory>

// A body run once as a task on the application's shared thread pool. The task is held through a
// std::shared_ptr: the handle keeps it alive, and so does the pool while the task is queued or
// running. Create it, store the handle, then Start() it.
class TWorkerTask : public std::enable_shared_from_this<TWorkerTask>
{
public:
    // A task that has not been started; the body runs on a pool thread once Start() is called.
    static std::shared_ptr<TWorkerTask> Create(std::function<void()> body);

    TWorkerTask(const TWorkerTask &) = delete;
    TWorkerTask &operator=(const TWorkerTask &) = delete;
    ~TWorkerTask();

    // Queues the task on the pool. A second call, or a call after Cancel(), does nothing.
    void Start();

    // A task whose body has not begun never runs it; a running or finished task is left as it
    // is (a running body is stopped by its own means, the job's flags).
    void Cancel();

    // The body has returned (an exception it threw ends it too, and goes no further), or the
    // task was cancelled before its body began.
    bool IsFinished() const;

private:
    enum class TState
    {
        Created,
        Queued,
        Running,
        Finished,
        Cancelled
    };

    explicit TWorkerTask(std::function<void()> body);
    void RunOnPoolThread();

    std::function<void()> m_body;
    std::atomic<TState> m_state{TState::Created};
};
