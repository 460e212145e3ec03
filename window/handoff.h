#pragma once

#include "engine/generation_job.h"

#include <QString>
#include <functional>
#include <memory>

class QObject;
class QThread;

// Runs steps of a background job on the window's thread while the job's thread waits.
//
// A step handed over from another thread is posted to the window's thread as a queued call and
// runs there when its event loop is idle, inside a modal loop, or inside processEvents(). Once
// Close() has been called, steps that have not begun and all later ones are dropped: Run()
// returns at once without running them, so no step reaches a window that is going away and no
// job waits for a window that no longer answers.
class TWindowHandOff
{
public:
    // context lives on the window's thread and receives the posted calls; nullptr means the
    // application object. Close() must be called before context is destroyed; the hand-off
    // itself may outlive both the window and context (a job holds it through a shared_ptr).
    explicit TWindowHandOff(QObject *context = nullptr);
    ~TWindowHandOff();

    TWindowHandOff(const TWindowHandOff &) = delete;
    TWindowHandOff &operator=(const TWindowHandOff &) = delete;

    // Runs step on the window's thread and returns when it has run there; what it throws is
    // thrown again here. On the window's thread the step runs directly. After Close() the step
    // is not run.
    void Run(const std::function<void()> &step);

    // Called on the window's thread when the window closes (also safe from other threads). Releases
    // every caller whose step has not begun; a step already running (for example one showing a
    // modal box) finishes first.
    void Close();
    bool IsClosed() const;

    // Callers on other threads now blocked in Run(), waiting for their step.
    int WaitingCallers() const;

    // The thread the steps run on.
    QThread *WindowThread() const { return m_thread; }

    struct TShared;

private:
    std::shared_ptr<TShared> m_shared;
    QObject *m_context = nullptr;
    QThread *m_thread = nullptr;
};

// Hands each window step of a job over to the window's thread and runs it there on target.
// The window implements the steps directly; the job calls them through this adapter.
class THandOffSteps : public JobWindowSteps
{
public:
    THandOffSteps(std::shared_ptr<TWindowHandOff> handOff, JobWindowSteps &target);

    void ShowJobStarted(TGenerationJob &job) override;
    void ReadDestination(TGenerationJob &job) override;
    void ReadJobOptions(TGenerationJob &job) override;
    void AddFileRow(TGenerationJob &job) override;
    void ReportDiskFull(TGenerationJob &job, const QString &sMessage) override;
    void SetFileRowStatus(TGenerationJob &job) override;
    void ReportNoDrive(TGenerationJob &job, const QString &sMessage) override;
    void ShowJobEnded(TGenerationJob &job) override;
    void ReportJobFailed(TGenerationJob &job, const QString &sMessage) override;

private:
    std::shared_ptr<TWindowHandOff> m_handOff;
    JobWindowSteps *m_target;
};
