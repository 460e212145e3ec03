#pragma once

// The thin layer between Qt's signals and events and the window's handlers. It makes real Qt
// widgets behave as the handlers expect:
//   - a radio button's handler runs when the button becomes checked, by a click or by the program,
//     after the other buttons of its group have been unchecked; a button that becomes unchecked,
//     or is set to the state it already has, runs nothing;
//   - a change handler runs on every change of an edit's text, also by the program, and not when
//     the same text is set again;
//   - an exit handler runs when the keyboard focus moves from the edit to another control;
//   - a key handler sees every typed character before the edit does and may discard it; keys
//     that type no character (arrows, Delete, Tab) never reach it;
//   - a digits-only edit refuses typed characters other than 0 to 9 but takes pasted text.
// Every handler runs inside RunHandler, so an error escaping it is shown in the error box and
// the window stays usable.

#include <QChar>
#include <QString>
#include <functional>
#include <optional>

class QAbstractButton;
class QEvent;
class QKeyEvent;
class QLineEdit;
class QObject;
class QRadioButton;
class QWidget;

using THandler = std::function<void(QObject *Sender)>;
// Sets key to QChar() to discard the character; the character goes through as typed otherwise.
using TKeyHandler = std::function<void(QObject *Sender, QChar &key)>;

// Runs body for the handler sName raised by sender. An exception escaping it is shown in the error
// box. Returns false when the body ended by an exception.
bool RunHandler(const char *sName, QObject *sender, const std::function<void()> &body);

// Observes every handler run through RunHandler (name and sender), before it runs. Tests use it;
// an empty function removes the observer. Returns the previous observer.
using THandlerTrace = std::function<void(const QString &sName, QObject *sender)>;
THandlerTrace SetHandlerTrace(THandlerTrace aTrace);

// "clicked" of a push button.
void BindClick(QAbstractButton *button, const char *sName, THandler handler);

// "clicked" of a radio button: runs when the button becomes checked.
void BindRadioClick(QRadioButton *button, const char *sName, THandler handler);

// "text changed" of an edit.
void BindChange(QLineEdit *edit, const char *sName, THandler handler);

// "focus left" of a control.
void BindExit(QWidget *control, const char *sName, THandler handler);

// "character typed" of an edit.
void BindKeyPress(QLineEdit *edit, const char *sName, TKeyHandler handler);

// Makes the edit refuse typed characters other than the digits 0 to 9 (control characters such as
// Backspace and the clipboard keys pass). Text set by the program or pasted is not filtered.
void MakeDigitsOnly(QLineEdit *edit);

// Removes every handler binding of root and its descendants; nothing runs a handler afterwards.
// The window calls it before its controls go, so that their destruction runs no handler.
void UnbindEvents(QObject *root);

// The character a key press types, as the handlers see it: the event's text when it has one,
// with Ctrl plus a letter (or one of @ [ \ ] ^ _) giving its control character (Ctrl+V is 22).
// Keys that type nothing (arrows, Delete, Tab, Backtab, plain modifiers) give nothing.
std::optional<QString> TypedText(const QKeyEvent &event);
