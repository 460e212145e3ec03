// The event layer on real widgets: when radio, change, exit and key handlers run, the digits-only
// edits, the one-letter edit, the fixed lists, the error box, and the window's event bindings.

#include "tests/support/window_driver.h"
#include "window/dialogs.h"
#include "window/error_box.h"
#include "window/event_rules.h"
#include "window/form1.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <memory>
#include <stdexcept>

namespace {

// Places the controls side by side (layouts ask the offscreen platform for size hints it lacks).
void PlaceInRow(std::initializer_list<QWidget *> controls)
{
    int iLeft = 0;
    for (QWidget *control : controls) {
        control->setGeometry(iLeft, 0, 100, 24);
        iLeft += 110;
    }
}

// Three radio buttons of one group and one of another, on a shown window; every handler run is
// logged with the checked states it sees.
struct TRadioWindow
{
    QStringList log; // outlives the window
    // Members are destroyed in reverse order, so the window and its buttons go first while log
    // still exists for the handlers that write to it through this.
    QWidget aWindow;
    // Radio buttons exclude each other only among children of the same parent. The extra widget
    // makes a, b and c one group, while other, a direct child of aWindow, stays outside it.
    QWidget *aGroup = new QWidget(&aWindow);
    QRadioButton *a = new QRadioButton(QStringLiteral("a"), aGroup);
    QRadioButton *b = new QRadioButton(QStringLiteral("b"), aGroup);
    QRadioButton *c = new QRadioButton(QStringLiteral("c"), aGroup);
    QRadioButton *other = new QRadioButton(QStringLiteral("other"), &aWindow);

    TRadioWindow()
    {
        aGroup->setGeometry(0, 0, 340, 30);
        other->setGeometry(0, 40, 100, 24);
        PlaceInRow({a, b, c});
        aWindow.resize(400, 80);
        a->setChecked(true); // checked before any handler is bound
        // With other checked from the start, a later click on it changes no state, which the row
        // about separate groups relies on.
        other->setChecked(true);
        for (QRadioButton *button : {a, b, c, other}) {
            // An entry is the sender's text and the states of a, b and c as digits: b(010) means
            // b's handler ran when only b was checked. The state of other is not part of the
            // entry.
            BindRadioClick(button, "Click", [this](QObject *sender) {
                log << QStringLiteral("%1(%2%3%4)")
                           .arg(static_cast<QRadioButton *>(sender)->text())
                           .arg(int(a->isChecked()))
                           .arg(int(b->isChecked()))
                           .arg(int(c->isChecked()));
            });
        }
        aWindow.show();
    }

    QRadioButton *Button(const QString &sName)
    {
        // The text is the lookup key, so the four texts must stay distinct. An unknown name gives
        // null, which radioRules turns into a test failure instead of a crash.
        for (QRadioButton *button : {a, b, c, other}) {
            if (button->text() == sName)
                return button;
        }
        return nullptr;
    }
};

// Two edits in a shown, active window: the first with change, exit and key handlers.
struct TEditWindow
{
    QStringList log; // outlives the window
    QWidget aWindow;
    QLineEdit *edit = new QLineEdit(&aWindow);
    QLineEdit *next = new QLineEdit(&aWindow);
    // The key handler discards x, types Y for y, and passes everything else.
    TEditWindow()
    {
        PlaceInRow({edit, next});
        aWindow.resize(240, 30);
        BindChange(edit, "Change",
                   [this](QObject *) { log << QStringLiteral("change:") + edit->text(); });
        BindExit(edit, "Exit", [this](QObject *) { log << QStringLiteral("exit"); });
        // The key arrives by reference, so the handler can replace it. The code is logged before
        // the change, which is why a discarded x still shows up as key:120.
        BindKeyPress(edit, "Key", [this](QObject *, QChar &key) {
            log << QStringLiteral("key:%1").arg(int(key.unicode()));
            if (key == u'x')
                key = QChar();
            else if (key == u'y')
                key = u'Y';
        });
        aWindow.show();
        // Focus moves reach the edits only in an active window, so the exit handler could not be
        // tested without this.
        QApplication::setActiveWindow(&aWindow);
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data is no test itself: it fills the
// table for the slot of the same name, which then runs once per row. The slots without a table run
// once.
class TestEventRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void radioRules_data();
    void radioRules();
    void editRules_data();
    void editRules();
    void exitRules_data();
    void exitRules();
    void digitsOnly_data();
    void digitsOnly();
    void errorBox_data();
    void errorBox();
    void windowBindings_data();
    void windowBindings();
    void inputRules_data();
    void inputRules();
    void startUpRunsTheRightHandlers();
    void oneLetterEdit();
    void fixedLists();
    void destroyingTheWindowRunsFormDestroyOnly();
};

void TestEventRules::radioRules_data()
{
    // The log column holds the complete expected log in order, so a row fails on a surplus handler
    // run as well as on a lacking one.
    QTest::addColumn<QString>("steps"); // "click b" or "set b 1", separated by ";"
    QTest::addColumn<QStringList>("log");
    QTest::newRow("nothing at all: the layout's own check runs nothing")
        << QString() << QStringList();
    QTest::newRow("click an unchecked button") << "click b" << QStringList{"b(010)"};
    QTest::newRow("check by program") << "set c 1" << QStringList{"c(001)"};
    QTest::newRow("click the checked button") << "click a" << QStringList();
    QTest::newRow("set the state it has") << "set a 1" << QStringList();
    QTest::newRow("set an unchecked button unchecked") << "set b 0" << QStringList();
    // Clicking b unchecks a, yet only b logs; clicking a then unchecks b and only a logs. Two
    // steps give two entries, not four.
    QTest::newRow("the button unchecked by another runs nothing")
        << "click b;click a" << QStringList{"b(010)", "a(100)"};
    // The click on other finds it checked already and logs nothing. Checking b afterwards shows
    // that the handler still runs in the first group.
    QTest::newRow("each group on its own") << "click other;set b 1" << QStringList{"b(010)"};
    QTest::newRow("set twice") << "set b 1;set b 1" << QStringList{"b(010)"};
    QTest::newRow("a disabled button refuses a click") << "disable b;click b" << QStringList();
    // Disabling a button blocks user input only; setChecked still changes the state and so still
    // runs the handler.
    QTest::newRow("a disabled button is still checked by the program")
        << "disable b;set b 1" << QStringList{"b(010)"};
}

void TestEventRules::radioRules()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, log);
    TRadioWindow window;
    QVERIFY(QTest::qWaitForWindowExposed(&window.aWindow));
    for (const QString &sStep : steps.split(u';', Qt::SkipEmptyParts)) {
        // The parts are verb, button name and, for set, the new state: "set c 1" gives set, c and
        // 1. A click or disable step has no third part, so parts.at(2) may be read only in the set
        // branch.
        const QStringList parts = sStep.split(u' ');
        QRadioButton *button = window.Button(parts.at(1));
        QVERIFY(button);
        // Verbs other than click and set fall through to the last branch and disable the button,
        // so a misspelt verb in a row is not reported.
        if (parts.at(0) == QStringLiteral("click"))
            ClickRadio(button);
        else if (parts.at(0) == QStringLiteral("set"))
            button->setChecked(parts.at(2) == QStringLiteral("1"));
        else
            button->setEnabled(false);
    }
    QCOMPARE(window.log, log);
}

void TestEventRules::editRules_data()
{
    QTest::addColumn<QString>(
        "steps"); // "type <text>", "key <Qt key name>", "set <text>", "paste <text>"
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("log");
    // The numbers after key: are character codes, 97 for a and 98 for b. The key entry comes first
    // because the handler decides about the character before the edit's text changes.
    QTest::newRow("typing runs key then change for each character")
        << "type ab"
        << "ab" << QStringList{"key:97", "change:a", "key:98", "change:ab"};
    QTest::newRow("setting a text runs change only") << "set hello"
                                                     << "hello" << QStringList{"change:hello"};
    QTest::newRow("setting the same text runs nothing") << "set hi;set hi"
                                                        << "hi" << QStringList{"change:hi"};
    // The x, code 120, is logged by the key handler but no change entry follows it, since the text
    // stayed a.
    QTest::newRow("a discarded character never reaches the edit")
        << "type axb"
        << "ab" << QStringList{"key:97", "change:a", "key:120", "key:98", "change:ab"};
    // The handler turns y into Y, but the edit still receives the y that was typed. Only clearing
    // the character has an effect on the edit; replacing it has none.
    QTest::newRow("a character the handler changes but keeps goes in as typed")
        << "type y"
        << "y" << QStringList{"key:121", "change:y"};
    // Setting abc leaves the cursor at the end, Left moves it before c and Delete removes c, which
    // gives the second change entry. None of the four keys adds a key entry.
    QTest::newRow("Delete and arrows do not reach the key handler")
        << "set abc;key Left;key Delete;key Home;key End"
        << "ab" << QStringList{"change:abc", "change:ab"};
    // Backspace arrives as control character 8, so a key handler that discards whatever it does
    // not know would also block deleting.
    QTest::newRow("Backspace is a character")
        << "set ab;key Backspace"
        << "a" << QStringList{"change:ab", "key:8", "change:a"};
    // Ctrl+V arrives as control character 22. The pasted text goes in as one change, so there is a
    // single change entry for both letters.
    QTest::newRow("Ctrl+V is a character, and pastes")
        << "paste xx"
        << "xx" << QStringList{"key:22", "change:xx"};
    // The handler discards a typed x, but here it sees only the 22 and never the pasted
    // characters, so the x stays in the text.
    QTest::newRow("pasted text is not filtered by the key handler")
        << "paste axa"
        << "axa" << QStringList{"key:22", "change:axa"};
}

void TestEventRules::editRules()
{
    QFETCH(QString, steps);
    QFETCH(QString, text);
    QFETCH(QStringList, log);
    TEditWindow window;
    QVERIFY(QTest::qWaitForWindowActive(&window.aWindow));
    window.edit->setFocus();
    for (const QString &sStep : steps.split(u';', Qt::SkipEmptyParts)) {
        // Only the first blank separates verb and argument. Whatever follows it, further blanks
        // included, belongs to the argument.
        const QString sVerb = sStep.section(u' ', 0, 0);
        const QString sArgument = sStep.section(u' ', 1);
        if (sVerb == QStringLiteral("type")) {
            // The keys are sent one at a time, so key and change handlers alternate as the
            // expected logs need it.
            QTest::keyClicks(window.edit, sArgument);
        } else if (sVerb == QStringLiteral("set")) {
            window.edit->setText(sArgument);
        } else if (sVerb == QStringLiteral("paste")) {
            Paste(window.edit, sArgument);
        } else {
            // Steps name keys as text, so the few names in use are mapped to Qt keys here. A new
            // key in a row needs an entry in this table.
            const std::pair<const char *, Qt::Key> keys[] = {{"Left", Qt::Key_Left},
                                                             {"Delete", Qt::Key_Delete},
                                                             {"Home", Qt::Key_Home},
                                                             {"End", Qt::Key_End},
                                                             {"Backspace", Qt::Key_Backspace}};
            // An unknown key name fails the row with that name as the message; without the flag
            // the step would be skipped silently.
            bool bFound = false;
            for (const auto &[sKeyName, key] : keys) {
                if (sArgument == QLatin1String(sKeyName)) {
                    QTest::keyClick(window.edit, key);
                    bFound = true;
                }
            }
            QVERIFY2(bFound, qPrintable(sArgument));
        }
    }
    QCOMPARE(window.edit->text(), text);
    QCOMPARE(window.log, log);
}

void TestEventRules::exitRules_data()
{
    QTest::addColumn<QString>("how");
    // The expected number of exit entries: one when focus moves to another control of the same
    // window, none when the whole window merely loses activation.
    QTest::addColumn<int>("exits");
    QTest::newRow("Tab to the next edit") << "tab" << 1;
    QTest::newRow("click into the next edit") << "click" << 1;
    QTest::newRow("focus set by the program") << "program" << 1;
    QTest::newRow("another window becomes active") << "deactivate" << 0;
    QTest::newRow("focus stays") << "stay" << 0;
}

void TestEventRules::exitRules()
{
    QFETCH(QString, how);
    QFETCH(int, exits);
    TEditWindow window;
    QVERIFY(QTest::qWaitForWindowActive(&window.aWindow));
    window.edit->setFocus();
    // An edit can only be left after it has had the focus, so the test waits until the focus has
    // arrived before it moves it away.
    QTRY_VERIFY(window.edit->hasFocus());
    // Declared before the branches so that it is still open when the log is checked. Only the
    // deactivate case shows it.
    QWidget otherWindow;
    if (how == QStringLiteral("tab")) {
        QTest::keyClick(window.edit, Qt::Key_Tab);
    } else if (how == QStringLiteral("click")) {
        QTest::mouseClick(window.next, Qt::LeftButton);
    } else if (how == QStringLiteral("program")) {
        window.next->setFocus(Qt::OtherFocusReason);
    } else if (how == QStringLiteral("deactivate")) {
        QVERIFY(ShowActive(&otherWindow));
    }
    // Only exit entries are counted, so key or change entries made on the way do not matter.
    QCOMPARE(int(window.log.count(QStringLiteral("exit"))), exits);
    // For the three real moves the focus must also have arrived at the second edit; otherwise the
    // exit could have come from some other loss of focus.
    if (how != QStringLiteral("stay") && how != QStringLiteral("deactivate"))
        QVERIFY(window.next->hasFocus());
}

void TestEventRules::digitsOnly_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("text");
    QTest::newRow("digits are taken") << "0123456789" << QString() << "0123456789";
    QTest::newRow("a typed letter is refused") << "1a2" << QString() << "12";
    // Six characters are typed and only the 5 is left, so number signs and decimal marks are
    // refused like letters.
    QTest::newRow("blanks, signs and points are refused") << " -+.,5" << QString() << "5";
    // The escape is a letter outside ASCII, typed after the 7.
    QTest::newRow("letters with accents are refused")
        << QStringLiteral("7\u00e4") << QString() << "7";
    // The filter works on typed characters only: 1 is typed, ab3 is pasted behind it and all of it
    // stays. Code that reads such an edit must therefore still expect non-digits.
    QTest::newRow("pasted text is taken as it is") << "1"
                                                   << "ab3"
                                                   << "1ab3";
}

void TestEventRules::digitsOnly()
{
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, text);
    QWidget window;
    auto *edit = new QLineEdit(&window);
    PlaceInRow({edit});
    MakeDigitsOnly(edit);
    MakeDigitsOnly(edit); // a second call changes nothing
    QVERIFY(ShowActive(&window));
    edit->setFocus();
    TypeText(edit, typed);
    // An empty pasted column means that the row has no paste step.
    if (!pasted.isEmpty())
        Paste(edit, pasted);
    QCOMPARE(edit->text(), text);
    // A validator would also judge pasted text, so the filter has to work without one.
    QCOMPARE(edit->validator(), nullptr);
    // Backspace still works.
    QTest::keyClick(edit, Qt::Key_Backspace);
    // The cursor stands behind the last character, so Backspace removes exactly that one: 1ab3
    // becomes 1ab.
    QCOMPARE(edit->text(), text.left(text.size() - 1));
    // The program sets any text.
    edit->setText(QStringLiteral("x1"));
    QCOMPARE(edit->text(), QStringLiteral("x1"));
}

void TestEventRules::errorBox_data()
{
    QTest::addColumn<QString>("thrower"); // which handler throws
    QTest::addColumn<QString>("message");
    // The text depends on when the handler runs. A throwing key handler stops the character, so
    // the edit stays empty; a throwing change handler runs after the text has changed, so the q
    // remains.
    QTest::addColumn<QString>("edit"); // the edit's text afterwards
    QTest::newRow("a click handler") << "click"
                                     << "Could not do it"
                                     << "";
    QTest::newRow("a key handler: its character is not typed") << "key"
                                                               << "Bad key"
                                                               << "";
    QTest::newRow("a change handler") << "change"
                                      << "Bad change"
                                      << "q";
}

void TestEventRules::errorBox()
{
    QFETCH(QString, thrower);
    QFETCH(QString, message);
    QFETCH(QString, edit);
    // Collects the error messages in aErrors, where the test compares them with the thrown texts.
    TRecordedBoxes boxes;
    QWidget window;
    auto *button = new QPushButton(QStringLiteral("go"), &window);
    auto *line = new QLineEdit(&window);
    PlaceInRow({button, line});
    int iClicks = 0;
    const std::string sMessage = message.toStdString();
    // The handlers capture by reference and read thrower on each run, so clearing it later disarms
    // all three without binding them again. The click is counted before the throw, so a failing
    // run counts too.
    BindClick(button, "Click", [&](QObject *) {
        ++iClicks;
        if (thrower == QStringLiteral("click"))
            throw std::runtime_error(sMessage);
    });
    BindKeyPress(line, "Key", [&](QObject *, QChar &) {
        if (thrower == QStringLiteral("key"))
            throw std::runtime_error(sMessage);
    });
    BindChange(line, "Change", [&](QObject *) {
        if (thrower == QStringLiteral("change"))
            throw std::runtime_error(sMessage);
    });
    QVERIFY(ShowActive(&window));

    if (thrower == QStringLiteral("click"))
        QTest::mouseClick(button, Qt::LeftButton);
    else
        QTest::keyClick(line, 'q');
    // The list must hold exactly this one message, which shows that the exception ended in one box
    // with its own text and went no further.
    QCOMPARE(boxes.aErrors, QStringList{message});
    QCOMPARE(line->text(), edit);

    // The window stays usable: the next click runs its handler again.
    thrower.clear();
    // Already 1 in the click row and 0 in the other two, so the next check compares with this
    // value and not with a fixed number.
    const int iBefore = iClicks;
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(iClicks, iBefore + 1);
    // The z must land behind whatever the edit holds: z alone after the click and key rows, qz
    // after the change row.
    QTest::keyClick(line, 'z');
    QVERIFY(line->text().endsWith(u'z'));
    QCOMPARE(boxes.aErrors.size(), 1);
}

void TestEventRules::windowBindings_data()
{
    QTest::addColumn<QString>("action");
    // The names are those the trace reports, in running order. They belong to handlers, not
    // controls, and one handler can serve several controls.
    QTest::addColumn<QStringList>("handlers");
    QTest::newRow("Edit1 text") << "set Edit1 /tmp/" << QStringList{"Edit1Change"};
    QTest::newRow("Button1 click") << "click Button1" << QStringList{"Button1Click"};
    QTest::newRow("Edit2 text") << "set Edit2 5" << QStringList{"Edit2Change"};
    QTest::newRow("Edit2 focus left") << "leave Edit2" << QStringList{"Edit2Exit"};
    // RadioButton2 and RadioButton8 share the handler named RadioButton3Click. The count is set to
    // 5 first because a count of 1 disables both choices, and a disabled button refuses a click.
    QTest::newRow("RadioButton2 checked")
        << "set Edit2 5;click RadioButton2" << QStringList{"Edit2Change", "RadioButton3Click"};
    QTest::newRow("RadioButton8 checked")
        << "set Edit2 5;check RadioButton8" << QStringList{"Edit2Change", "RadioButton3Click"};
    // RadioButton3 and RadioButton4 share RadioButton4Click, so the name of the button and that of
    // its handler differ here as well.
    QTest::newRow("RadioButton3 checked")
        << "click RadioButton3" << QStringList{"RadioButton4Click"};
    QTest::newRow("RadioButton4 checked")
        << "check RadioButton4" << QStringList{"RadioButton4Click"};
    QTest::newRow("Edit8 character") << "keys Edit8 b" << QStringList{"Edit8KeyPress"};
    QTest::newRow("Edit9 text") << "set Edit9 x%s" << QStringList{"Edit9Change"};
    QTest::newRow("Edit9 character") << "keys Edit9 ?" << QStringList{"Edit9KeyPress"};
    QTest::newRow("RadioButton6 checked")
        << "click RadioButton6" << QStringList{"RadioButton5Click"};
    QTest::newRow("RadioButton7 checked")
        << "check RadioButton7" << QStringList{"RadioButton5Click"};
    QTest::newRow("Button2 click")
        << "set Edit2 0;click Button2" << QStringList{"Edit2Change", "Button2Click"};
    QTest::newRow("no handler: Edit3 to Edit7")
        << "set Edit3 7;set Edit4 7;set Edit5 7;set Edit6 7;set Edit7 7;keys Edit3 8"
        << QStringList();
    QTest::newRow("no handler: the lists")
        << "index ComboBox1 0;index ComboBox2 3;index ComboBox3 1" << QStringList();
    // Both buttons are checked when the window opens, so neither the click nor the check changes a
    // state and no handler runs.
    QTest::newRow("no handler: an already checked choice")
        << "click RadioButton9;check RadioButton5" << QStringList();
}

void TestEventRules::windowBindings()
{
    QFETCH(QString, action);
    QFETCH(QStringList, handlers);
    // The handler stands in for the chooser and answers with no folder. The Button1 click then
    // ends without a dialog and leaves Edit1 alone, so no Edit1Change follows Button1Click.
    SetFolderChooserHandler([](QWidget *) { return std::optional<QString>(); });
    TForm1 form;
    QVERIFY(ShowActive(&form));

    QStringList ran;
    // Installed only once the window is shown, so the handlers of the start-up are not in the
    // list.
    SetHandlerTrace([&](const QString &sName, QObject *) { ran << sName; });
    RunSteps(form, action);
    // The trace refers to the local list and must be gone before form is destroyed, or FormDestroy
    // would be added. Resetting before the comparison also matters because a failed QCOMPARE
    // leaves the function at once.
    SetHandlerTrace({});
    SetFolderChooserHandler({});
    QCOMPARE(ran, handlers);
}

void TestEventRules::inputRules_data()
{
    // Steps and checks as RunSteps and CheckControls take them.
    QTest::addColumn<QString>("steps");
    // Each check names a control and a property. After = comes the exact value, after ~ a regular
    // expression.
    QTest::addColumn<QStringList>("checks");
    QTest::newRow("count 5") << "set Edit2 5"
                             << QStringList{"RadioButton1.text=5 file(s) each",
                                            "RadioButton2.text=5 files starting at",
                                            "RadioButton1.checked=1",
                                            "RadioButton2.enabled=1",
                                            "RadioButton8.enabled=1",
                                            "Edit3.enabled=1",
                                            "Edit4.enabled=0",
                                            "Edit6.enabled=0"};
    // Each of the three choices has its own inputs. Choosing the second enables its three and
    // disables those of the other two.
    QTest::newRow("growing chosen")
        << "set Edit2 5;click RadioButton2"
        << QStringList{"Edit4.enabled=1", "Edit5.enabled=1",     "ComboBox2.enabled=1",
                       "Edit3.enabled=0", "ComboBox1.enabled=0", "Edit6.enabled=0",
                       "Edit7.enabled=0", "ComboBox3.enabled=0"};
    // With a count of 1 the window returns to RadioButton1 and disables the other two choices, but
    // the caption of RadioButton2 keeps the 5 from before.
    QTest::newRow("back to a count of 1")
        << "set Edit2 5;click RadioButton2;set Edit2 1"
        << QStringList{"RadioButton1.checked=1", "RadioButton2.enabled=0",
                       "RadioButton8.enabled=0", "Edit4.enabled=0",
                       "Edit3.enabled=1",        "RadioButton2.text=5 files starting at"};
    QTest::newRow("random inputs stay with count 7")
        << "set Edit2 5;click RadioButton8;set Edit2 7"
        << QStringList{"RadioButton8.checked=1", "Edit6.enabled=1", "Edit7.enabled=1",
                       "ComboBox3.enabled=1", "Edit3.enabled=0"};
    // The caption repeats the text of the edit, so an empty count leaves it starting with a blank.
    // The edit itself stays empty as long as it has the focus.
    QTest::newRow("an emptied count checks the same-size choice")
        << "set Edit2 5;click RadioButton2;set Edit2"
        << QStringList{"RadioButton1.text= file(s) each", "RadioButton1.checked=1", "Edit2.text="};
    // The second blank in the set step is the value itself. Only leaving the edit replaces it by
    // 1, and that in turn updates the caption.
    QTest::newRow("a blank count becomes 1 when left")
        << "set Edit2  ;leave Edit2"
        << QStringList{"Edit2.text=1", "RadioButton1.text=1 file(s) each"};
    QTest::newRow("letters count as 1")
        << "set Edit2 5;set Edit2 abc"
        << QStringList{"RadioButton1.text=abc file(s) each", "RadioButton1.checked=1",
                       "RadioButton2.enabled=0", "RadioButton2.text=5 files starting at"};
    // Unlike 1 or letters, 0 neither disables the second choice nor moves the check away from it,
    // so its inputs stay enabled.
    QTest::newRow("a count of 0 changes only the first caption")
        << "set Edit2 5;click RadioButton2;set Edit2 0"
        << QStringList{"RadioButton1.text=0 file(s) each", "RadioButton2.checked=1",
                       "RadioButton2.enabled=1", "Edit4.enabled=1"};
    // Edit8 is disabled but keeps its A, and the size input Edit3 is not touched by this choice.
    QTest::newRow("NULL after ASCII disables the letter")
        << "click RadioButton4;click RadioButton9"
        << QStringList{"Edit8.enabled=0", "Edit8.text=A", "Edit3.enabled=1"};
    QTest::newRow("ASCII enables the letter")
        << "click RadioButton3;click RadioButton4" << QStringList{"Edit8.enabled=1"};
    // The letter is selected before each key, so an accepted character would replace it. The A
    // that remains therefore shows a refusal and not just a full edit.
    QTest::newRow("the letter refuses digits and blanks")
        << "select Edit8;keys Edit8 1;select Edit8;keys Edit8  " << QStringList{"Edit8.text=A"};
    QTest::newRow("the letter takes letters")
        << "select Edit8;keys Edit8 Z" << QStringList{"Edit8.text=Z"};
    QTest::newRow("the template refuses ? : and backslash")
        << "clear Edit9;keys Edit9 a?:\\%.-" << QStringList{"Edit9.text=a%.-"};
    QTest::newRow("a template without placeholder is its own example")
        << "set Edit9 Report.txt;click RadioButton7" << QStringList{"Label7.text=Report.txt"};
    // The blanks around the template do not appear in the example, and the number runs from 0 to
    // 99 without a leading zero.
    QTest::newRow("ordinal example")
        << "set Edit9  Data%s.bin " << QStringList{"Label7.text~^Data([0-9]|[1-9][0-9])\\.bin$"};
    QTest::newRow("size example")
        << "click RadioButton6"
        << QStringList{"Label7.text~^File(0Byte|[0-9]+[.,][0-9]{2}(Byte|KB|MB))\\.txt$"};
    QTest::newRow("random string example")
        << "click RadioButton7" << QStringList{"Label7.text~^File[a-zA-Z]{10}\\.txt$"};
    // Marking the label first makes an update visible: the text stays "marked" only if the handler
    // did not write the line.
    QTest::newRow("a folder without drive keeps the free-space line")
        << "mark Label4;set Edit1 Data/Sub" << QStringList{"Label4.text=marked"};
    QTest::newRow("the free-space line follows the folder")
        << "mark Label4;set Edit1 /" << QStringList{"Label4.text~^Free disk space on /: "};
}

void TestEventRules::inputRules()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, checks);
    TForm1 form;
    // The window must be active, because some rows type keys or move the focus.
    QVERIFY(ShowActive(&form));
    RunSteps(form, steps);
    CheckControls(form, checks);
}

void TestEventRules::startUpRunsTheRightHandlers()
{
    QStringList ran;
    SetHandlerTrace([&](const QString &sName, QObject *) { ran << sName; });
    {
        TForm1 form;
        // Removed inside the block, while the window still lives, so that its FormDestroy is not
        // recorded with the start-up handlers.
        SetHandlerTrace({});
    }
    // No content handler, no exit handler, no list handler runs while the window starts.
    QCOMPARE(ran, QStringList({"FormCreate", "Edit1Change", "Edit2Change", "RadioButton3Click",
                               "Edit9Change", "RadioButton5Click"}));
}

void TestEventRules::oneLetterEdit()
{
    TForm1 form;
    QVERIFY(ShowActive(&form));
    QLineEdit *edit = form.Edit8;
    edit->setFocus();
    QCOMPARE(edit->maxLength(), 1);
    // End moves the cursor behind the A without selecting it. The edit is full at one character,
    // so the following b has no room.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, 'b');
    QCOMPARE(edit->text(), QStringLiteral("A"));
    // With the old letter selected, the b replaces it and the limit of one is kept.
    edit->selectAll();
    QTest::keyClick(edit, 'b');
    QCOMPARE(edit->text(), QStringLiteral("b"));
    // The limit also cuts text set by the program: of xyz only the first character is kept.
    edit->setText(QStringLiteral("xyz"));
    QCOMPARE(edit->text(), QStringLiteral("x"));
}

void TestEventRules::fixedLists()
{
    TForm1 form;
    // A list that is not editable has no line edit, so the user can only choose among its entries.
    for (QComboBox *list : {form.ComboBox1, form.ComboBox2, form.ComboBox3}) {
        QVERIFY(!list->isEditable());
        QCOMPARE(list->lineEdit(), nullptr);
    }
}

void TestEventRules::destroyingTheWindowRunsFormDestroyOnly()
{
    // Held by a pointer so that the test itself decides when the window is destroyed, between
    // installing and removing the trace.
    auto form = std::make_unique<TForm1>();
    QVERIFY(ShowActive(form.get()));
    // The count has the focus when the window goes: leaving it that way runs no exit handler.
    form->Edit2->setFocus();
    // A blank count is replaced by 1 when the edit is left, so an exit handler run during
    // destruction would have work to do and could trigger a change as well.
    form->Edit2->clear();
    QTRY_VERIFY(form->Edit2->hasFocus());
    QStringList ran;
    // Installed after the edit was cleared, so the Edit2Change of that step is not in the list.
    SetHandlerTrace([&](const QString &sName, QObject *) { ran << sName; });
    form.reset();
    SetHandlerTrace({});
    QCOMPARE(ran, QStringList{"FormDestroy"});
    // The global pointer must not keep the address of the destroyed window.
    QCOMPARE(Form1, nullptr);
}

QTEST_MAIN(TestEventRules)
#include "tst_event_rules.moc"
