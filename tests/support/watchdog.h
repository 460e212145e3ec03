#pragma once

// Ends the program with the place it hung at when a piece of work runs past its deadline: a
// hang on the window's thread cannot be reported from that thread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class TWatchdog
{
public:
    // sName begins the line printed on a hang ("soak").
    explicit TWatchdog(std::string sName);
    ~TWatchdog();
    TWatchdog(const TWatchdog &) = delete;
    TWatchdog &operator=(const TWatchdog &) = delete;

    // The work must end within iSeconds from now; exits with status 3 otherwise.
    void Arm(int iSeconds);
    void Disarm();
    // Where the work is, for the line printed on a hang.
    void At(const std::string &where);

private:
    void Watch();

    std::string m_sName;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::steady_clock::time_point m_deadline;
    int m_iSeconds = 0;
    bool m_bArmed = false;
    bool m_bQuit = false;
    std::string m_where;
    std::thread m_thread;
};
