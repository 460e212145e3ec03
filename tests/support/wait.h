#pragma once

#include <QDeadlineTimer>
#include <QThread>

// Waits on this thread without handling any event until pred holds, at most iTimeoutMs; whether
// it came to hold.
template <typename TPred> bool WaitWithoutEvents(TPred pred, int iTimeoutMs)
{
    const QDeadlineTimer deadline(iTimeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QThread::yieldCurrentThread();
    }
    return true;
}
