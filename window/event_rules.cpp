#include "window/event_rules.h"

#include "engine/names.h"
#include "window/error_box.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QWidget>
#include <exception>
#include <new>

namespace {

// Every binding lives in a small object owned by its control; deleting it removes the binding.
const char *const kBindingName = "plenwickBinding";

QObject *NewBinding(QObject *control)
{
    auto *binding = new QObject(control);
    binding->setObjectName(QString::fromLatin1(kBindingName));
    return binding;
}

THandlerTrace &CurrentTrace()
{
    static THandlerTrace aTrace;
    return aTrace;
}

// Whether a typed character is let through.
using TCharRule = std::function<bool(QChar ch)>;

// The characters of sText that the rule lets through, in order.
QString FilterText(const QString &sText, const TCharRule &rule)
{
    QString sResult;
    sResult.reserve(sText.size());
    for (QChar ch : sText)
        if (rule(ch))
            sResult.append(ch);
    return sResult;
}

// Sees the characters typed into an edit before the edit does, by key or by an input method,
// and lets a rule discard any of them.
class TTypedCharFilter : public QObject
{
public:
    TTypedCharFilter(QLineEdit *edit, TCharRule rule, const char *sObjectName)
        : QObject(edit), m_edit(edit), m_rule(std::move(rule))
    {
        setObjectName(QString::fromLatin1(sObjectName));
        edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_edit || m_bForwarding)
            return false;
        if (event->type() == QEvent::KeyPress)
            return FilterKey(*static_cast<QKeyEvent *>(event));
        if (event->type() == QEvent::InputMethod)
            return FilterInputMethod(*static_cast<QInputMethodEvent *>(event));
        return false;
    }

private:
    bool FilterKey(const QKeyEvent &event)
    {
        const std::optional<QString> sTyped = TypedText(event);
        if (!sTyped)
            return false;
        const QString sKept = FilterText(*sTyped, m_rule);
        if (sKept == *sTyped)
            return false;
        if (!sKept.isEmpty() && m_edit) {
            // A key that types several characters, some discarded: the edit gets the rest.
            QKeyEvent rest(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, sKept);
            Forward(&rest);
        }
        return true;
    }

    bool FilterInputMethod(const QInputMethodEvent &event)
    {
        if (event.commitString().isEmpty())
            return false;
        const QString sKept = FilterText(event.commitString(), m_rule);
        if (sKept == event.commitString())
            return false;
        QInputMethodEvent replacement(event.preeditString(), event.attributes());
        replacement.setCommitString(sKept, event.replacementStart(), event.replacementLength());
        Forward(&replacement);
        return true;
    }

    void Forward(QEvent *event)
    {
        QPointer<QLineEdit> edit = m_edit;
        m_bForwarding = true;
        QCoreApplication::sendEvent(edit, event);
        if (edit)
            m_bForwarding = false;
    }

    QPointer<QLineEdit> m_edit;
    TCharRule m_rule;
    bool m_bForwarding = false;
};

// Runs the exit handler when the focus moves from the control to another control of the program.
// Switching to another application or opening a popup menu is no exit.
class TExitFilter : public QObject
{
public:
    TExitFilter(QWidget *control, const char *sName, THandler handler)
        : QObject(control), m_control(control), m_sName(sName), m_handler(std::move(handler))
    {
        setObjectName(QString::fromLatin1(kBindingName));
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_control && event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                QObject *sender = m_control;
                RunHandler(m_sName, sender, [&] { m_handler(sender); });
            }
        }
        return false;
    }

private:
    QPointer<QWidget> m_control;
    const char *m_sName;
    THandler m_handler;
};

bool IsControlCharacterBase(char16_t c)
{
    return IsAsciiLetter(QChar(c)) || c == u'@' || c == u'[' || c == u'\\' || c == u']' ||
           c == u'^' || c == u'_';
}

} // namespace

bool RunHandler(const char *sName, QObject *sender, const std::function<void()> &body)
{
    if (const THandlerTrace &aTrace = CurrentTrace())
        aTrace(QString::fromLatin1(sName), sender);
    try {
        body();
        return true;
    } catch (const std::bad_alloc &) {
        ShowErrorBox(QStringLiteral("Out of memory."));
    } catch (const std::exception &e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowErrorBox(
            QStringLiteral("An unexpected error occurred in %1.").arg(QString::fromLatin1(sName)));
    }
    return false;
}

THandlerTrace SetHandlerTrace(THandlerTrace aTrace)
{
    THandlerTrace aPrevious = std::move(CurrentTrace());
    CurrentTrace() = std::move(aTrace);
    return aPrevious;
}

void BindClick(QAbstractButton *button, const char *sName, THandler handler)
{
    QObject::connect(button, &QAbstractButton::clicked, NewBinding(button),
                     [button, sName, handler = std::move(handler)] {
                         RunHandler(sName, button, [&] { handler(button); });
                     });
}

void BindRadioClick(QRadioButton *button, const char *sName, THandler handler)
{
    // Qt unchecks the other buttons of an exclusive group (each emitting toggled(false)) before
    // the newly checked button emits toggled(true); setting the state a button already has emits
    // nothing.
    QObject::connect(button, &QAbstractButton::toggled, NewBinding(button),
                     [button, sName, handler = std::move(handler)](bool bChecked) {
                         if (bChecked)
                             RunHandler(sName, button, [&] { handler(button); });
                     });
}

void BindChange(QLineEdit *edit, const char *sName, THandler handler)
{
    // textChanged fires for typing, pasting and setText alike, and not when the text stays the
    // same.
    QObject::connect(edit, &QLineEdit::textChanged, NewBinding(edit),
                     [edit, sName, handler = std::move(handler)] {
                         RunHandler(sName, edit, [&] { handler(edit); });
                     });
}

void BindExit(QWidget *control, const char *sName, THandler handler)
{
    new TExitFilter(control, sName, std::move(handler));
}

void BindKeyPress(QLineEdit *edit, const char *sName, TKeyHandler handler)
{
    new TTypedCharFilter(
        edit,
        [edit, sName, handler = std::move(handler)](QChar ch) {
            QChar key = ch;
            // A handler that fails leaves its character untyped.
            return RunHandler(sName, edit, [&] { handler(edit, key); }) && !key.isNull();
        },
        kBindingName);
}

void MakeDigitsOnly(QLineEdit *edit)
{
    static const char *const kDigitsOnlyProperty = "plenwickDigitsOnly";
    if (edit->property(kDigitsOnlyProperty).toBool())
        return;
    edit->setProperty(kDigitsOnlyProperty, true);
    new TTypedCharFilter(
        edit, [](QChar ch) { return ch.unicode() < 32 || (ch >= u'0' && ch <= u'9'); },
        "plenwickDigitsOnly");
}

void UnbindEvents(QObject *root)
{
    const QList<QObject *> bindings =
        root->findChildren<QObject *>(QString::fromLatin1(kBindingName));
    qDeleteAll(bindings);
}

std::optional<QString> TypedText(const QKeyEvent &event)
{
    switch (event.key()) {
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return std::nullopt;
    default:
        break;
    }
    QString sText = event.text();
    if (sText.isEmpty())
        return std::nullopt;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Ctrl with a letter types its control character, as the keyboard does on every platform
    // (some deliver the plain letter with the modifier set). Ctrl+Alt is AltGr on Windows and
    // types what the layout gives.
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier) && sText.size() == 1 &&
        IsControlCharacterBase(sText.at(0).unicode()))
        sText = QString(QChar(char16_t(sText.at(0).toUpper().unicode() & 0x1F)));
    return sText;
}
