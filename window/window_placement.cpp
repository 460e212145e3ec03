#include "window/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

constexpr const char *kRecentringName = "FrameRecentring";

// The top-left corner of a frame of the given size centred in area. A frame wider or taller than
// area begins at its left or top edge instead, so that the title bar and the window's first
// inputs stay within reach.
QPoint CenteredFrameTopLeft(const QSize &frame, const QRect &area)
{
    return {area.x() + std::max(0, (area.width() - frame.width()) / 2),
            area.y() + std::max(0, (area.height() - frame.height()) / 2)};
}

// Whether margins can be a window's frame: none negative, and not all 0 (no frame, or not yet
// known).
bool IsFrame(const QMargins &margins)
{
    return !margins.isNull() && margins.left() >= 0 && margins.top() >= 0 && margins.right() >= 0 &&
           margins.bottom() >= 0;
}

// Places the window's client area so that a frame of the given margins around it is centred in
// area.
void MoveFrameToCentre(QWidget &window, const QRect &area, const QMargins &frame)
{
    const QPoint topLeft = CenteredFrameTopLeft(window.size().grownBy(frame), area);
    window.setGeometry(QRect(topLeft + QPoint(frame.left(), frame.top()), window.size()));
}

// Centres the window once more whenever the frame that the window manager gives it becomes known
// or changes, as long as the window is shown and the user has not yet used it. While a window is
// being mapped and framed, the platform may report passing frames that are wrong; the last one
// reported wins.
class TFrameRecentring final : public QObject
{
public:
    TFrameRecentring(QWidget &window, const QRect &area, const QMargins &used)
        : QObject(&window), m_window(&window), m_handle(window.windowHandle()), m_area(area),
          m_used(used)
    {
        setObjectName(QString::fromLatin1(kRecentringName));
        window.installEventFilter(this);
        if (m_handle)
            m_handle->installEventFilter(this);
    }

    ~TFrameRecentring() override
    {
        if (m_handle)
            m_handle->removeEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_bDone || !m_window)
            return false;
        if (watched == m_handle) {
            switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::KeyPress:
            case QEvent::TouchBegin:
                Finish(); // the user has the window now
                break;
            default:
                break;
            }
            return false;
        }
        if (watched != m_window)
            return false;
        switch (event->type()) {
        // The window manager frames a window before it maps it and may leave its place as it
        // is: the frame is known by the first paint after that at the latest.
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Paint:
        case QEvent::WindowActivate:
            Recentre();
            break;
        case QEvent::Hide:
            Finish();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Recentre()
    {
        if (!m_handle || !m_handle->isExposed())
            return; // not mapped yet: whatever frame is reported is a guess
        const QMargins frame = WindowFrameMargins(*m_window);
        if (!IsFrame(frame) || frame == m_used)
            return;
        m_used = frame;
        MoveFrameToCentre(*m_window, m_area, frame);
    }

    void Finish()
    {
        m_bDone = true;
        deleteLater();
    }

    QPointer<QWidget> m_window;
    QPointer<QWindow> m_handle;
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

    // Before the window is mapped, a frame that the caller knows is preferred to the one that the
    // platform reports, which may be a guess of its own.
    const bool bMapped = window.windowHandle() && window.windowHandle()->isExposed();
    const QMargins reported = WindowFrameMargins(window);
    QMargins frame = frameGuess;
    if (IsFrame(reported) && (bMapped || frameGuess.isNull()))
        frame = reported;
    MoveFrameToCentre(window, area, frame);
    if (!bMapped)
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
