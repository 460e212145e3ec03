#pragma once

#include <QString>
#include <functional>

// The box that shows an error which escaped a window handler. The window stays usable after it.
// Tests replace the box to record the text without a modal loop.
using TErrorBox = std::function<void(const QString &sText)>;

// Shows sText in the current error box (by default a modal critical message box).
void ShowErrorBox(const QString &sText);

// Replaces the error box; an empty function restores the default one. Returns the previous box.
TErrorBox SetErrorBox(TErrorBox aBox);
