#include "window/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

constexpr const char *kRecentringName = "FrameRecentring";

// The top-left corner of a frame of the given size centred in area.
QPoint CenteredFrameTopLeft(const QSize &frame, const QRect &area)
{
    return {area.x() + (area.width() - frame.width()) / 2,
            area.y() + (area.height() - frame.height()) / 2};
}

// Places the window's client area so that a frame of the given margins around it is centred in
// area.
void MoveFrameToCentre(QWidget &window, const QRect &area, const QMargins &frame)
{
    const QPoint topLeft = CenteredFrameTopLeft(window.size().grownBy(frame), area);
    window.setGeometry(QRect(topLeft + QPoint(frame.left(), frame.top()), window.size()));
}

// Centres the window once more when its real frame becomes known and differs from the one it
// was centred with; then goes. A window hidden before that takes it along.
class TFrameRecentring final : public QObject
{
public:
    TFrameRecentring(QWidget &window, const QRect &area, const QMargins &used)
        : QObject(&window), m_window(&window), m_area(area), m_used(used)
    {
        setObjectName(QString::fromLatin1(kRecentringName));
        window.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || m_bDone)
            return false;
        switch (event->type()) {
        // The window manager frames a window before it maps it, and moves it only when its
        // placement asks for that: the frame is known by the first paint at the latest.
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Paint:
        case QEvent::WindowActivate: {
            const QMargins frame = WindowFrameMargins(*m_window);
            if (frame.isNull())
                break; // not framed yet
            m_bDone = true;
            if (frame != m_used)
                MoveFrameToCentre(*m_window, m_area, frame);
            deleteLater();
            break;
        }
        case QEvent::Hide:
            m_bDone = true;
            deleteLater();
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QRect m_area;
    QMargins m_used;
    bool m_bDone = false;
};

} // namespace

QMargins WindowFrameMargins(const QWidget &window)
{
    // Asked of the platform each time: the window's own copy may be older.
    if (const QWindow *handle = window.windowHandle())
        return handle->frameMargins();
    return {};
}

void CenterFrameIn(QWidget &window, const QRect &area, const QMargins &frameGuess)
{
    const auto earlier = window.findChildren<QObject *>(QString::fromLatin1(kRecentringName),
                                                        Qt::FindDirectChildrenOnly);
    for (QObject *recentring : earlier)
        delete recentring;

    const QMargins known = WindowFrameMargins(window);
    const QMargins frame = known.isNull() ? frameGuess : known;
    MoveFrameToCentre(window, area, frame);
    if (known.isNull())
        new TFrameRecentring(window, area, frame);
}

QScreen *ScreenShowing(const QWidget *window)
{
    if (window) {
        if (QScreen *screen = window->window()->screen())
            return screen;
    }
    return QGuiApplication::primaryScreen();
}
