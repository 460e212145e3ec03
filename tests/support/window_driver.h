#pragma once

// Driving the real window as a user does, on the offscreen platform: showing it, typing into
// edits, clicking buttons and choices, running a list of steps and checking the controls, waiting
// for a job's end, reading the rows, and answering the boxes it shows.

#include "tests/support/job_texts.h"
#include "window/form1.h"

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QLineEdit;
class QRadioButton;

// How long a job of the window tests may take to end.
inline constexpr int kJobTimeoutMs = 120000;

// Shows the widget and makes it the active window; whether it became active.
bool ShowActive(QWidget *widget);

// A new window, shown and active (a warning is printed when it does not become active).
std::unique_ptr<TForm1> ShowForm();

// Gives the edit the focus, selects its text and types sText over it, key by key.
void TypeOver(QLineEdit *edit, const QString &sText);

// One character typed as a key press; characters without a key of their own come as its text.
void TypeChar(QWidget *control, QChar ch);
void TypeText(QWidget *control, const QString &sText);

// A mouse click: on a radio button at its circle, on anything else at its centre.
void ClickAt(QWidget *control);
void DoubleClickAt(QWidget *control);
void ClickButton(QAbstractButton *button);
void ClickRadio(QRadioButton *button);

// Puts sText on the clipboard and presses Ctrl+V in the edit.
void Paste(QLineEdit *edit, const QString &sText);

// Runs steps separated by ";" on the window, each "verb control argument":
//   type  C text  - click into the edit, select its text and type over it key by key
//   empty C       - click into the edit, select its text and delete it with Backspace
//   keys  C text  - the program gives C the focus, then the keys of text are typed into it
//   set   C text  - the program sets the edit's text
//   select C      - the program selects all of the edit's text
//   clear C       - the program clears the edit
//   click C       - a mouse click on the control
//   dclick C      - a mouse double click on the control (press, release, press, double click,
//                   release, as the platform delivers one)
//   space C       - the Space key on the control, which takes the focus first
//   press C       - the mouse pressed on the control and let go outside it: focus, no click
//   key C K       - the key K (Up, Down, Left or Right) on the control, which has the focus
//   check C       - the program checks the radio button
//   index C n     - the program picks entry n of the list
//   leave C       - C gets the focus, then the template edit Edit9 takes it
//   mark C        - the program sets the label's text to "marked"
//   tab           - the Tab key, from the control that has the focus
// After every step each group of radio buttons of the window has exactly one checked button.
void RunSteps(TForm1 &form, const QString &steps);

// Each group of radio buttons (the buttons of one parent) has exactly one checked button; sWhen
// names the moment in the failure message.
void CheckOneChoicePerGroup(const TForm1 &form, const QString &sWhen);

// The radio buttons of the window by group (parent), in their parents' order of creation:
// "RadioButton1=1,RadioButton2=0,..|RadioButton9=1,..": which is checked, in one text.
QString ChoiceStates(const TForm1 &form);

// The text a control shows: a group's title, an edit's text, a button's caption, a list's
// current entry, a label's text; empty for anything else.
QString ControlText(const QWidget *control);

// Checks "Control.text=...", "Control.enabled=0|1", "Control.checked=0|1" and
// "Control.text~regex".
void CheckControls(TForm1 &form, const QStringList &checks);

// start takes the focus, then Tab (bForward) or Shift+Tab is pressed on it; the test reads
// QApplication::focusWidget() afterwards.
void PressTab(QWidget *start, bool bForward);

// What a job is filled in with. The content radio is clicked unless it is Unchanged; the letter
// is typed only when given.
enum class TContent
{
    Unchanged,
    Null,
    Random,
    Letter
};

struct TJobInputs
{
    QString sFolder{};
    TContent iContent = TContent::Unchanged;
    QString sLetter{};
    QString sCount{};
    QString sSize{};
    int iUnit = 0; // of the same-size choice: 0 Bytes, 1 KiloBytes, 2 MegaBytes, 3 GigaBytes
};

// Fills in the window as a user would: folder, content (and its letter), count, size and unit.
void FillIn(TForm1 &form, const TJobInputs &inputs);

// The job of the window has ended: its task is done and the flag is clear.
bool JobEnded(const TForm1 &form);

// The rows, oldest (bottom) first, which is the order of the files.
std::vector<TRow> RowsOldestFirst(const TForm1 &form);

// The rows from top to bottom as "name|size|status".
QStringList RowTexts(const TForm1 &form);

// Answers every warning box and error box at once and keeps their texts; the boxes of before come
// back when it goes.
class TRecordedBoxes
{
public:
    QStringList aWarnings;
    QStringList aErrors;

    TRecordedBoxes();
    ~TRecordedBoxes();
    TRecordedBoxes(const TRecordedBoxes &) = delete;
    TRecordedBoxes &operator=(const TRecordedBoxes &) = delete;

private:
    std::function<void(const QString &)> aPreviousErrorBox;
};

// The first visible top-level widget of type T, or nullptr.
template <typename T> T *FindTopLevel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<T *>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}

// Runs check on the real modal box of type T once it is open (and ready, when a further condition
// is given, such as having the keyboard focus); the check must close it.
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

// A test object for jobs of the window: a temporary folder for their files, windows that may
// close without ending the program, and no job of one case reaching into the next.
class TWindowJobTest : public QObject
{
    Q_OBJECT

protected:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase();
    void cleanup();
};

// The program of a window test that mounts scratch file systems: as QTEST_MAIN, after the
// program has entered a mount namespace of its own (see scratch_mount.h).
#define PLENWICK_QTEST_MAIN_WITH_MOUNTS(TestObject)                                                \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        const std::string note = EnterPrivateMountNamespace();                                     \
        if (!note.empty())                                                                         \
            std::printf("note: %s\n", note.c_str());                                               \
        QApplication application(argc, argv);                                                      \
        QApplication::setAttribute(Qt::AA_Use96Dpi, true);                                         \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
