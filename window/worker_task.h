#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

// A body run once as a task on the application's shared thread pool. The task is held through a
// std::shared_ptr: the handle keeps it alive, and so does the pool while the task is queued or
// running. Create it, store the handle, then Start() it.
class TWorkerTask : public std::enable_shared_from_this<TWorkerTask>
{
public:
    enum class TState
    {
        Created,
        Queued,
        Running,
        Finished,
        Cancelled
    };

    // A task that has not been started; the body runs on a pool thread once Start() is called.
    static std::shared_ptr<TWorkerTask> Create(std::function<void()> body);

    TWorkerTask(const TWorkerTask &) = delete;
    TWorkerTask &operator=(const TWorkerTask &) = delete;
    ~TWorkerTask();

    // Queues the task on the pool. A second call, or a call after Cancel(), does nothing.
    void Start();

    // A task whose body has not begun never runs it; a running task is only marked (its body
    // runs on); a finished task is left as it is.
    void Cancel();

    TState State() const { return m_state.load(); }
    // The body has begun (it may have returned since).
    bool HasBegun() const;
    // The body has returned, or the task was cancelled before its body began.
    bool IsFinished() const;
    // Cancel() was called before the body returned.
    bool IsCancelRequested() const { return m_cancelRequested.load(); }
    // What the body threw, if it ended by an exception; the pool thread never sees it.
    std::exception_ptr Error() const;

    // Waits at most ms milliseconds (forever when negative) until IsFinished(); only for tests
    // and for the end of the program. A task never started and not cancelled is not waited for.
    bool WaitForFinished(int ms = -1) const;

private:
    explicit TWorkerTask(std::function<void()> body);
    void RunOnPoolThread();
    void MarkFinished(TState finalState);

    std::function<void()> m_body;
    std::atomic<TState> m_state{TState::Created};
    std::atomic<bool> m_cancelRequested{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finished;
    std::exception_ptr m_error; // guarded by m_mutex
};
