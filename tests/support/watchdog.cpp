/*
 * A thread of its own sleeps on m_changed until it is armed, then until the deadline, and ends the
 * process if the deadline passes first; m_mutex guards all the state shared with it.
 */
#include "tests/support/watchdog.h"

#include <cstdio>
#include <cstdlib>

// The thread starts here and uses the other members at once, so m_thread must stay the last one
// declared.
TWatchdog::TWatchdog(std::string sName) : m_sName(std::move(sName)), m_thread([this] { Watch(); })
{
}

TWatchdog::~TWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bQuit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void TWatchdog::Arm(int iSeconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_iSeconds = iSeconds;
    m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
    m_bArmed = true;
    m_changed.notify_all();
}

void TWatchdog::Disarm()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // No wake-up is needed: at the old deadline Watch() finds m_bArmed false and goes back to
    // sleep.
    m_bArmed = false;
}

void TWatchdog::At(const std::string &where)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_where = where;
}

void TWatchdog::Watch()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bQuit) {
        if (!m_bArmed) {
            m_changed.wait(lock);
            continue;
        }
        // The clock is read again because Arm() may have moved the deadline just as the wait timed
        // out.
        if (m_changed.wait_until(lock, m_deadline) == std::cv_status::timeout && m_bArmed &&
            std::chrono::steady_clock::now() >= m_deadline) {
            std::fprintf(stderr, "FAIL: %s: hang: no end within %d s at %s\n", m_sName.c_str(),
                         m_iSeconds, m_where.c_str());
            std::fflush(stderr);
            std::fflush(stdout);
            // _Exit runs no destructors and flushes no streams, hence the flushes above.
            std::_Exit(3);
        }
    }
}
