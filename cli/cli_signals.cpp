#include "cli/cli_signals.h"

#include "cli/exit_status.h"
#include "engine/generation_job.h"

#include <QtGlobal>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Only lock-free atomics may be touched from a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<TJobFlags *>::is_always_lock_free);

std::atomic<TJobFlags *> gFlags{nullptr};
std::atomic<int> gStopCount{0};

constexpr int kStopExitStatus = ExitCode(TExitStatus::Stopped);

// The signals that stop the program, and whether each is caught (not ignored from the start).
#ifdef SIGHUP
constexpr std::array kStopSignals{SIGINT, SIGTERM, SIGHUP};
#else
constexpr std::array kStopSignals{SIGINT, SIGTERM};
#endif
std::array<bool, kStopSignals.size()> gCaught{};

extern "C" void OnStopSignal(int signalNumber)
{
    if (gStopCount.fetch_add(1) > 0) {
#ifdef Q_OS_UNIX
        _exit(kStopExitStatus);
#else
        std::_Exit(kStopExitStatus);
#endif
    }
    if (TJobFlags *flags = gFlags.load())
        flags->bCanContinue.store(false);
#ifndef Q_OS_UNIX
    // Without sigaction the handler must be set again for the next signal.
    std::signal(signalNumber, OnStopSignal);
#else
    Q_UNUSED(signalNumber);
#endif
}

void SetHandler(int signalNumber, void (*handler)(int))
{
#ifdef Q_OS_UNIX
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Writes in progress are finished, not broken off.
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
#else
    std::signal(signalNumber, handler);
#endif
}

// Whether the program was started with the signal ignored.
bool StartedIgnored(int signalNumber)
{
#ifdef Q_OS_UNIX
    struct sigaction current = {};
    return sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
#else
    Q_UNUSED(signalNumber);
    return false;
#endif
}

// Sets the handler of every stop signal that is caught.
void CatchStopSignals()
{
    for (size_t i = 0; i < kStopSignals.size(); ++i)
        if (gCaught[i])
            SetHandler(kStopSignals[i], OnStopSignal);
}

} // namespace

void InstallStopHandlers()
{
    for (size_t i = 0; i < kStopSignals.size(); ++i)
        gCaught[i] = !StartedIgnored(kStopSignals[i]);
    CatchStopSignals();
}

void StopJobOnSignal(TJobFlags &flags)
{
    // Set again, in case a library the program started with took a signal over.
    CatchStopSignals();
    gFlags.store(&flags);
    if (gStopCount.load() > 0)
        flags.bCanContinue.store(false);
}

void ForgetJob()
{
    gFlags.store(nullptr);
}

bool StopRequested()
{
    return gStopCount.load() > 0;
}
