#pragma once

#include <QMargins>
#include <QRect>

class QScreen;
class QWidget;

// The frame that the platform or the window manager puts around a top-level window (title bar
// and borders), as far as it is known yet; none before the window manager has framed the window.
QMargins WindowFrameMargins(const QWidget &window);

// Moves the top-level window so that its whole frame, title bar included, is centred in area; a
// frame larger than area begins at area's top (or left) edge.
// Where the window manager frames a window only once it is shown (X11), frameGuess stands in for
// the frame until then, and the window is centred once more when its real frame is known, and
// whenever that changes, until the user first uses the window.
void CenterFrameIn(QWidget &window, const QRect &area, const QMargins &frameGuess = {});

// The screen (monitor) that shows the window, or the primary screen when there is no window.
QScreen *ScreenShowing(const QWidget *window);
