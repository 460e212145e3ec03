#include "cli/cli_signals.h"

#include "engine/generation_job.h"

#include <QtGlobal>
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

constexpr int kStopExitStatus = 130;

extern "C" void OnStopSignal(int)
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
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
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

} // namespace

void InstallStopHandlers(TJobFlags &flags)
{
    gStopCount.store(0);
    gFlags.store(&flags);
    SetHandler(SIGINT, OnStopSignal);
    SetHandler(SIGTERM, OnStopSignal);
}

void RemoveStopHandlers()
{
    SetHandler(SIGINT, SIG_DFL);
    SetHandler(SIGTERM, SIG_DFL);
    gFlags.store(nullptr);
}

bool StopRequested()
{
    return gStopCount.load() > 0;
}
