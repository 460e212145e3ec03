#pragma once

// Finding a modal box that the code under test opens and runs in its own loop, and acting on it
// from inside that loop.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

// The first visible top-level widget of type T, or nullptr.
template <typename T> T *FindTopLevel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<T *>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}

// Runs check on the modal box of type T once it is open (and ready, when a further condition is
// given, such as having the keyboard focus); the check must see that it closes.
template <typename T> class TWhenOpen
{
public:
    explicit TWhenOpen(std::function<void(T *)> check, std::function<bool(T *)> ready = {})
        : m_check(std::move(check)), m_ready(std::move(ready))
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            T *box = FindTopLevel<T>();
            if (box && (!m_ready || m_ready(box))) {
                m_poll.stop();
                bSeen = true;
                m_check(box);
            }
        });
        m_poll.start();
    }
    bool bSeen = false;

private:
    std::function<void(T *)> m_check;
    std::function<bool(T *)> m_ready;
    QTimer m_poll;
};
