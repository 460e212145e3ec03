#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// The warning box: warning icon, the given text, a single OK button; application-modal and
// centred on the monitor that shows parent's window. Returns when the user has closed it.
void ShowWarningBox(QWidget *parent, const QString &text);

// The folder chooser titled "Select a directory": folders only, no new-folder button, opened at
// the top of the file system with nothing selected. Returns the chosen folder ("/" for the root,
// other folders without a trailing delimiter, in the platform's separators), or nothing when the
// user cancels.
std::optional<QString> ChooseFolder(QWidget *parent);

// Replace the two boxes above, for tests; an empty function brings the real box back. Used on
// the window's thread only.
void SetWarningBoxHandler(std::function<void(QWidget *, const QString &)> handler);
void SetFolderChooserHandler(std::function<std::optional<QString>(QWidget *)> handler);

// The chosen folder as ChooseFolder() returns it: a clean path, no trailing delimiter except for
// a root, in the platform's separators.
QString ChosenFolderText(const QString &path);
