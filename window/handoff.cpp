#include "window/handoff.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

struct TWindowHandOff::TShared
{
    std::mutex aMutex;
    std::condition_variable aChanged;
    bool bClosed = false;
    int iWaiting = 0;
};

namespace {

// How long a caller looks for the end of its step before it sleeps until woken.
constexpr std::chrono::microseconds kLookBeforeSleeping{200};

enum class TCallState
{
    Pending,
    Running,
    Done,
    Dropped
};

struct TCall
{
    TCallState iState = TCallState::Pending;
    const std::function<void()> *aStep = nullptr; // the caller's, valid while it waits
    std::exception_ptr aError;
};

// The posted call. However it ends - run, dropped after Close(), or deleted unrun with its
// receiver or the event queue - its caller is released.
class TPostedStep
{
public:
    TPostedStep(std::shared_ptr<TWindowHandOff::TShared> shared, std::shared_ptr<TCall> call)
        : m_shared(std::move(shared)), m_call(std::move(call))
    {
    }
    TPostedStep(const TPostedStep &) = delete;
    TPostedStep &operator=(const TPostedStep &) = delete;

    ~TPostedStep()
    {
        std::lock_guard<std::mutex> lock(m_shared->aMutex);
        if (m_call->iState == TCallState::Pending) {
            m_call->iState = TCallState::Dropped;
            m_shared->aChanged.notify_all();
        }
    }

    void Execute()
    {
        {
            std::lock_guard<std::mutex> lock(m_shared->aMutex);
            if (m_call->iState != TCallState::Pending)
                return;
            if (m_shared->bClosed) {
                m_call->iState = TCallState::Dropped;
                m_shared->aChanged.notify_all();
                return;
            }
            m_call->iState = TCallState::Running;
        }
        std::exception_ptr error;
        try {
            (*m_call->aStep)();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(m_shared->aMutex);
        m_call->aError = std::move(error);
        m_call->iState = TCallState::Done;
        m_shared->aChanged.notify_all();
    }

private:
    std::shared_ptr<TWindowHandOff::TShared> m_shared;
    std::shared_ptr<TCall> m_call;
};

// Qt's event queue already orders everything a caller wrote before posting ahead of the window
// thread's use of it, but through Qt's own futex-based lock, which thread checkers cannot see in
// a Qt that is not built for them. Posting under this lock, and taking it before the posted call
// is read on the other side, makes the same order visible to them. It is recursive because the
// call's moved-from copies are destroyed inside the post, under the lock.
std::recursive_mutex &PostingLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// The call as it is queued: it reads the step it holds only under the posting lock, and lets the
// step go (which may release its caller, under the hand-off's own lock) after it.
class TQueuedStep
{
public:
    explicit TQueuedStep(std::shared_ptr<TPostedStep> step) : m_step(std::move(step)) {}
    TQueuedStep(TQueuedStep &&other) noexcept : m_step(std::move(other.m_step)) {}
    TQueuedStep(const TQueuedStep &) = delete;
    TQueuedStep &operator=(const TQueuedStep &) = delete;
    TQueuedStep &operator=(TQueuedStep &&) = delete;
    ~TQueuedStep() { (void)Take(); }

    void operator()() const
    {
        if (const std::shared_ptr<TPostedStep> step = Take())
            step->Execute();
    }

private:
    std::shared_ptr<TPostedStep> Take() const
    {
        std::lock_guard<std::recursive_mutex> lock(PostingLock());
        return std::move(m_step);
    }

    mutable std::shared_ptr<TPostedStep> m_step;
};

} // namespace

TWindowHandOff::TWindowHandOff(QObject *context)
    : m_shared(std::make_shared<TShared>()),
      m_context(context ? context : QCoreApplication::instance())
{
    if (!m_context)
        throw std::logic_error("TWindowHandOff needs an application object");
    m_thread = m_context->thread();
}

TWindowHandOff::~TWindowHandOff()
{
    Close();
}

void TWindowHandOff::Run(const std::function<void()> &step)
{
    if (QThread::currentThread() == m_thread) {
        if (!IsClosed())
            step();
        return;
    }

    auto call = std::make_shared<TCall>();
    call->aStep = &step;
    // Made before the lock is taken: its destructor takes the lock.
    auto posted = std::make_shared<TPostedStep>(m_shared, call);
    bool bPosted = false;
    {
        std::lock_guard<std::mutex> lock(m_shared->aMutex);
        if (m_shared->bClosed) {
            call->iState = TCallState::Dropped;
            return;
        }
        // Posted under the lock: once Close() has returned nothing more reaches the context.
        std::lock_guard<std::recursive_mutex> posting(PostingLock());
        bPosted = QMetaObject::invokeMethod(m_context, TQueuedStep(posted), Qt::QueuedConnection);
        if (!bPosted)
            call->iState = TCallState::Dropped;
    }
    // From here the posted call alone owns it, so deleting it unrun releases this caller.
    posted.reset();
    if (!bPosted)
        return;

    std::unique_lock<std::mutex> lock(m_shared->aMutex);
    ++m_shared->iWaiting;
    const auto released = [&] {
        return call->iState == TCallState::Done || call->iState == TCallState::Dropped ||
               (m_shared->bClosed && call->iState == TCallState::Pending);
    };
    // A step mostly runs within microseconds of being posted. Looking for its end for a short
    // while before going to sleep spares the caller a sleep and a wake-up per step, which is
    // most of a step's cost for a job of many small files.
    const auto lookUntil = std::chrono::steady_clock::now() + kLookBeforeSleeping;
    while (!released() && std::chrono::steady_clock::now() < lookUntil) {
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
    m_shared->aChanged.wait(lock, released);
    --m_shared->iWaiting;
    if (call->iState == TCallState::Pending)
        call->iState = TCallState::Dropped; // closed before it began: it will not run
    if (call->iState == TCallState::Done && call->aError) {
        // Taken out of the call, so the error is released on this thread alone.
        std::exception_ptr error = std::move(call->aError);
        call->aError = nullptr;
        lock.unlock();
        std::rethrow_exception(error);
    }
}

void TWindowHandOff::Close()
{
    std::lock_guard<std::mutex> lock(m_shared->aMutex);
    m_shared->bClosed = true;
    m_shared->aChanged.notify_all();
}

bool TWindowHandOff::IsClosed() const
{
    std::lock_guard<std::mutex> lock(m_shared->aMutex);
    return m_shared->bClosed;
}

int TWindowHandOff::WaitingCallers() const
{
    std::lock_guard<std::mutex> lock(m_shared->aMutex);
    return m_shared->iWaiting;
}

THandOffSteps::THandOffSteps(std::shared_ptr<TWindowHandOff> handOff, JobWindowSteps &target)
    : m_handOff(std::move(handOff)), m_target(&target)
{
}

void THandOffSteps::ShowJobStarted(TGenerationJob &job)
{
    m_handOff->Run([&] { m_target->ShowJobStarted(job); });
}

void THandOffSteps::ReadDestination(TGenerationJob &job)
{
    m_handOff->Run([&] { m_target->ReadDestination(job); });
}

void THandOffSteps::ReadJobOptions(TGenerationJob &job)
{
    m_handOff->Run([&] { m_target->ReadJobOptions(job); });
}

void THandOffSteps::AddFileRow(TGenerationJob &job)
{
    m_handOff->Run([&] { m_target->AddFileRow(job); });
}

void THandOffSteps::ReportDiskFull(TGenerationJob &job, const QString &sMessage)
{
    m_handOff->Run([&] { m_target->ReportDiskFull(job, sMessage); });
}

void THandOffSteps::SetFileRowStatus(TGenerationJob &job)
{
    m_handOff->Run([&] { m_target->SetFileRowStatus(job); });
}

void THandOffSteps::ReportNoDrive(TGenerationJob &job, const QString &sMessage)
{
    m_handOff->Run([&] { m_target->ReportNoDrive(job, sMessage); });
}

void THandOffSteps::ShowJobEnded(TGenerationJob &job)
{
    m_handOff->Run([&] { m_target->ShowJobEnded(job); });
}

void THandOffSteps::ReportJobFailed(TGenerationJob &job, const QString &sMessage)
{
    m_handOff->Run([&] { m_target->ReportJobFailed(job, sMessage); });
}
