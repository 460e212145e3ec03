// The input rules of the real window driven by typed keys, clicks and focus changes: the count and
// the size choices, the content choices, a checked choice clicked again, arrow keys and Tab in the
// groups of choices, and the two key filters.

#include "tests/support/window_driver.h"
#include "window/event_rules.h"
#include "window/form1.h"
#include "window/form1_controls.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

// Shows a new form for each table row, drives it with user input and compares the controls' state
// with what the row expects. Qt Test pairs each test slot with the slot of the same name ending in
// _data and calls it once for each of that slot's rows, so a row has to bring about its own
// starting state. Most rows hold a text of steps separated by semicolons, which RunSteps plays in
// order before the state is read; the two key filter tests send their keys to the line edit
// themselves. The tables for clicking again and for arrow keys are built from kChoices, and those
// tests compare the form with a snapshot taken before the action.
class TestInputRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countRules_data();
    void countRules();
    void contentChoices_data();
    void contentChoices();
    void checkedChoiceClickedAgain_data();
    void checkedChoiceClickedAgain();
    void arrowKeysStayInTheGroup_data();
    void arrowKeysStayInTheGroup();
    void tabReachesTheCheckedChoice_data();
    void tabReachesTheCheckedChoice();
    void fillLetterKeys_data();
    void fillLetterKeys();
    void templateKeys_data();
    void templateKeys();
};

// The rows pin one rule from many sides: a count above 1 makes RadioButton2 and RadioButton8
// available, while text that is empty, no number, 1 or negative checks RadioButton1 and disables
// the other two. The inputs beside a size choice are enabled only while that choice is checked.
void TestInputRules::countRules_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("checks");
    // A count above 1 changes both captions and unlocks the other choices, but RadioButton1 stays
    // checked, so only Edit3 and ComboBox1 accept input.
    QTest::newRow("count 5 typed") << "type Edit2 5"
                                   << QStringList{"RadioButton1.text=5 file(s) each",
                                                  "RadioButton2.text=5 files starting at",
                                                  "RadioButton1.checked=1",
                                                  "RadioButton2.enabled=1",
                                                  "RadioButton8.enabled=1",
                                                  "Edit3.enabled=1",
                                                  "ComboBox1.enabled=1",
                                                  "Edit4.enabled=0",
                                                  "Edit5.enabled=0",
                                                  "ComboBox2.enabled=0",
                                                  "Edit6.enabled=0",
                                                  "Edit7.enabled=0",
                                                  "ComboBox3.enabled=0"};
    QTest::newRow("then the growing choice clicked")
        << "type Edit2 5;click RadioButton2"
        << QStringList{"RadioButton2.checked=1", "Edit4.enabled=1",       "Edit5.enabled=1",
                       "ComboBox2.enabled=1",    "Edit3.enabled=0",       "ComboBox1.enabled=0",
                       "Edit6.enabled=0",        "Edit7.enabled=0",       "ComboBox3.enabled=0",
                       "RadioButton1.checked=0", "RadioButton8.checked=0"};
    // The two captions follow different rules. RadioButton1 shows the new text 1, while
    // RadioButton2, now disabled, keeps the 5 from the last count above 1.
    QTest::newRow("then count 1 typed") << "type Edit2 5;click RadioButton2;type Edit2 1"
                                        << QStringList{"RadioButton1.checked=1",
                                                       "RadioButton2.checked=0",
                                                       "RadioButton2.enabled=0",
                                                       "RadioButton8.enabled=0",
                                                       "Edit4.enabled=0",
                                                       "Edit5.enabled=0",
                                                       "ComboBox2.enabled=0",
                                                       "Edit3.enabled=1",
                                                       "ComboBox1.enabled=1",
                                                       "RadioButton1.text=1 file(s) each",
                                                       "RadioButton2.text=5 files starting at"};
    // RadioButton8 stays checked only if the step replaces 5 by 7 in one change. A moment of empty
    // text in between would check RadioButton1, as the emptied count row shows.
    QTest::newRow("random choice, count 5 then 7")
        << "type Edit2 5;click RadioButton8;type Edit2 7"
        << QStringList{"RadioButton8.checked=1",
                       "Edit6.enabled=1",
                       "Edit7.enabled=1",
                       "ComboBox3.enabled=1",
                       "Edit3.enabled=0",
                       "ComboBox1.enabled=0",
                       "Edit4.enabled=0",
                       "RadioButton2.enabled=1",
                       "RadioButton1.text=7 file(s) each",
                       "RadioButton2.text=7 files starting at"};
    // While the field still has the focus its text stays empty, so the caption begins with the
    // blank before "file(s)". The choices already react as for a count of 1.
    QTest::newRow("emptied count") << "type Edit2 5;click RadioButton2;empty Edit2"
                                   << QStringList{"Edit2.text=",
                                                  "RadioButton1.text= file(s) each",
                                                  "RadioButton1.checked=1",
                                                  "RadioButton2.enabled=0",
                                                  "RadioButton8.enabled=0",
                                                  "Edit4.enabled=0",
                                                  "Edit3.enabled=1",
                                                  "RadioButton2.text=5 files starting at"};
    // Leaving the field is what writes the 1 into it, and the caption follows that change. Compare
    // the row before, where the focus stays and the text remains empty.
    QTest::newRow("emptied count left by Tab")
        << "type Edit2 5;empty Edit2;tab"
        << QStringList{"Edit2.text=1", "RadioButton1.text=1 file(s) each", "RadioButton1.checked=1",
                       "RadioButton2.enabled=0"};
    // The same replacement has to happen when the mouse, not Tab, takes the focus away.
    QTest::newRow("emptied count left by a click into the template")
        << "empty Edit2;click Edit9"
        << QStringList{"Edit2.text=1", "RadioButton1.text=1 file(s) each"};
    // Blanks alone are treated like an empty count on leaving.
    QTest::newRow("blanks only left by Tab")
        << "type Edit2   ;tab" << QStringList{"Edit2.text=1", "RadioButton1.text=1 file(s) each"};
    // Counterpart of the rows above: a usable count must survive losing the focus unchanged.
    QTest::newRow("a count left as typed")
        << "type Edit2 3;tab" << QStringList{"Edit2.text=3", "RadioButton1.text=3 file(s) each"};
    // Letters are no number and act as a count of 1, so the random choice is given up. The caption
    // still repeats them as typed.
    QTest::newRow("letters abc") << "type Edit2 5;click RadioButton8;type Edit2 abc"
                                 << QStringList{"RadioButton1.text=abc file(s) each",
                                                "RadioButton1.checked=1",
                                                "RadioButton8.checked=0",
                                                "RadioButton2.enabled=0",
                                                "RadioButton8.enabled=0",
                                                "Edit6.enabled=0",
                                                "Edit3.enabled=1",
                                                "RadioButton2.text=5 files starting at"};
    // Zero is a case of its own: it changes the caption of RadioButton1 and nothing else. The
    // growing choice made under count 5 stays checked and available, with 5 still in its caption.
    QTest::newRow("count 0 with the growing choice")
        << "type Edit2 5;click RadioButton2;type Edit2 0"
        << QStringList{"RadioButton1.text=0 file(s) each",
                       "RadioButton2.text=5 files starting at",
                       "RadioButton2.checked=1",
                       "RadioButton2.enabled=1",
                       "RadioButton8.enabled=1",
                       "Edit4.enabled=1",
                       "Edit3.enabled=0"};
    // The same rule from the starting state: zero does not unlock the other choices either, and
    // RadioButton2 still has its first caption, the one with a comma.
    QTest::newRow("count 0 with the same size")
        << "type Edit2 0"
        << QStringList{"RadioButton1.text=0 file(s) each",
                       "RadioButton1.checked=1",
                       "RadioButton2.enabled=0",
                       "RadioButton8.enabled=0",
                       "RadioButton2.text=2 files, starting at",
                       "Edit3.enabled=1"};
    // Typed key by key, the lone minus sign is no number and counts as 1 before the 3 arrives.
    QTest::newRow("negative count typed after 4 with the random choice")
        << "type Edit2 4;click RadioButton8;type Edit2 -3"
        << QStringList{"RadioButton1.text=-3 file(s) each",
                       "RadioButton1.checked=1",
                       "RadioButton8.checked=0",
                       "RadioButton8.enabled=0",
                       "Edit6.enabled=0",
                       "Edit3.enabled=1",
                       "RadioButton2.text=4 files starting at"};
    // The number decides what is enabled, the typed text goes into the captions: 007 reads as 7,
    // which is above 1, yet shows as 007.
    QTest::newRow("leading zeros show as typed")
        << "type Edit2 007"
        << QStringList{"RadioButton1.text=007 file(s) each",
                       "RadioButton2.text=007 files starting at", "RadioButton2.enabled=1"};
    // The 0x prefix is accepted as part of a number, so 0x10 reads as 16 and unlocks the choices
    // instead of acting like letters.
    QTest::newRow("hexadecimal count")
        << "type Edit2 0x10"
        << QStringList{"RadioButton2.text=0x10 files starting at", "RadioButton8.enabled=1"};
    // Emptying the count takes the check away from RadioButton2 and disables it. After 6 is typed
    // it must be available again, and a second click must bring its inputs back.
    QTest::newRow("the growing choice made again after a new count")
        << "type Edit2 5;click RadioButton2;empty Edit2;type Edit2 6;click RadioButton2"
        << QStringList{"RadioButton2.checked=1", "Edit4.enabled=1", "Edit3.enabled=0",
                       "RadioButton2.text=6 files starting at"};
}

// State is compared only after the last step, so a state passed through on the way shows up just
// by what it leaves behind, such as a choice that was reset and not restored.
void TestInputRules::countRules()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, checks);
    auto form = ShowForm();
    RunSteps(*form, steps);
    CheckControls(*form, checks);
}

// Edit8 accepts input only while RadioButton4 is checked. Switching the choice must change whether
// it is enabled, not its text.
void TestInputRules::contentChoices_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("checks");
    QTest::newRow("Random data") << "click RadioButton3"
                                 << QStringList{"Edit8.enabled=0", "Edit8.text=A"};
    // The size checks are here because a handler of one group must not reset the other:
    // RadioButton1 and its inputs stay as they were.
    QTest::newRow("NULL after ASCII value")
        << "click RadioButton4;click RadioButton9"
        << QStringList{"Edit8.enabled=0", "Edit8.text=A", "Edit3.enabled=1", "Edit4.enabled=0",
                       "RadioButton1.checked=1"};
    QTest::newRow("ASCII value again") << "click RadioButton4;click RadioButton9;click RadioButton4"
                                       << QStringList{"Edit8.enabled=1", "Edit8.text=A"};
    // The letter q rather than the initial A shows that disabling the field neither clears it nor
    // puts the first value back.
    QTest::newRow("a changed letter stays while disabled")
        << "click RadioButton4;type Edit8 q;click RadioButton3"
        << QStringList{"Edit8.enabled=0", "Edit8.text=q"};
    // Reverse of the case above: a size choice other than the initial one has to survive a click
    // in the content group.
    QTest::newRow("size inputs untouched")
        << "type Edit2 5;click RadioButton2;click RadioButton3"
        << QStringList{"Edit8.enabled=0", "Edit4.enabled=1", "Edit3.enabled=0",
                       "RadioButton2.checked=1"};
}

void TestInputRules::contentChoices()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, checks);
    auto form = ShowForm();
    RunSteps(*form, steps);
    CheckControls(*form, checks);
}

namespace {

// Every choice of the window with the steps that make it the checked one of its group (a count
// of 4 makes every size choice available).
struct TChoiceRow
{
    // Object name of the radio button, used both for findChild and inside step texts.
    const char *sButton;
    // Steps counted from a newly shown form; they must leave sButton checked, which
    // checkedChoiceClickedAgain verifies before it acts.
    const char *sSteps;
};
// Three groups of three: size (1, 2, 8), content (9, 3, 4) and naming (5, 6, 7). The first of each
// has no click of its own because it is already checked at start-up.
const TChoiceRow kChoices[] = {
    {"RadioButton1", "type Edit2 4"},
    {"RadioButton2", "type Edit2 4;click RadioButton2"},
    {"RadioButton8", "type Edit2 4;click RadioButton8"},
    {"RadioButton9", "type Edit2 4"},
    {"RadioButton3", "type Edit2 4;click RadioButton3"},
    {"RadioButton4", "type Edit2 4;click RadioButton4"},
    {"RadioButton5", "type Edit2 4"},
    {"RadioButton6", "type Edit2 4;click RadioButton6"},
    {"RadioButton7", "type Edit2 4;click RadioButton7"},
};

// Which controls of the window are enabled, in one text.
QString EnabledStates(const TForm1 &form)
{
    QStringList states;
    // The search goes through all levels of children, so controls inside group boxes are included.
    // Its order stays the same while the widget tree does, which lets two texts of one form be
    // compared directly.
    for (const QWidget *control : form.findChildren<QWidget *>()) {
        // A widget without a name could not be told apart in the text. isEnabled() also reports 0
        // for a control whose parent is disabled, so the text shows what the user can really
        // reach.
        if (!control->objectName().isEmpty())
            states << control->objectName() + u'=' + (control->isEnabled() ? u'1' : u'0');
    }
    // Gives a text such as Edit3=1,Edit4=0, so a failed comparison names the control that changed.
    return states.join(u',');
}

} // namespace

// Makes 30 rows: the 3 choices checked at start-up with one click each, and the 9 entries of
// kChoices with 3 actions each.
void TestInputRules::checkedChoiceClickedAgain_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("action"); // a step verb: click, dclick or space
    // At start-up too, where the program checked the choices.
    for (const char *sButton : {"RadioButton1", "RadioButton9", "RadioButton5"}) {
        // The steps are empty on purpose: typing a count first would already run handlers and hide
        // a difference between a choice checked by the program and one checked by the user.
        QTest::addRow("%s at start-up, click", sButton) << QString() << sButton << "click";
    }
    for (const TChoiceRow &row : kChoices) {
        // A double click and the space bar reach a radio button by other events than a single
        // click, so each could run a handler on its own.
        for (const char *sAction : {"click", "dclick", "space"})
            QTest::addRow("%s, %s", row.sButton, sAction) << row.sSteps << row.sButton << sAction;
    }
}

// Clicking a choice that is already checked must have no effect. The test looks for handlers that
// ran as well as for changed state, since a handler may run and leave the same state behind.
void TestInputRules::checkedChoiceClickedAgain()
{
    QFETCH(QString, steps);
    QFETCH(QString, button);
    QFETCH(QString, action);
    auto form = ShowForm();
    RunSteps(*form, steps);
    // Both snapshots belong after the steps and before the action; otherwise the changes made by
    // the steps would count as effects of the click.
    const QString sChoices = ChoiceStates(*form);
    const QString sEnabled = EnabledStates(*form);
    // If the steps had left another button checked, the action would be a real change of choice
    // and the row would test something else.
    QVERIFY(form->findChild<QRadioButton *>(button)->isChecked());

    // The handlers of the choices (the count's exit handler runs when the click takes the focus
    // from it).
    QStringList ran;
    SetHandlerTrace([&](const QString &sName, QObject *sender) {
        if (qobject_cast<QRadioButton *>(sender))
            ran << sName;
    });
    RunSteps(*form, action + u' ' + button);
    // The trace refers to the local list, so it is removed before the comparisons, where a failure
    // returns from the function and ends the list's life.
    SetHandlerTrace({});

    // An empty list means that no handler was traced with a radio button as its sender.
    QCOMPARE(ran, QStringList());
    QCOMPARE(ChoiceStates(*form), sChoices);
    QCOMPARE(EnabledStates(*form), sEnabled);
}

// Makes 40 rows: 9 choices with 4 keys each, and 4 more for RadioButton1 on an untouched form.
void TestInputRules::arrowKeysStayInTheGroup_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");
    for (const TChoiceRow &row : kChoices) {
        for (const char *sKey : {"Up", "Down", "Left", "Right"})
            QTest::addRow("%s, %s", row.sButton, sKey) << row.sSteps << row.sButton << sKey;
    }
    // The focus on the same-size choice as the window starts, and with the other size choices
    // unavailable.
    for (const char *sKey : {"Up", "Down", "Left", "Right"}) {
        // With the count still at its starting value there is no other enabled size choice to move
        // to, so this is where an arrow key could most easily carry the focus out of the group.
        QTest::addRow("RadioButton1 at start-up, %s", sKey) << QString() << "RadioButton1" << sKey;
    }
}

// The rows do not say which button a key leads to. Required is that the focus stays on a radio
// button with the same parent, that this button is checked and that the other groups do not
// change.
void TestInputRules::arrowKeysStayInTheGroup()
{
    QFETCH(QString, steps);
    QFETCH(QString, button);
    QFETCH(QString, key);
    auto form = ShowForm();
    RunSteps(*form, steps);
    auto *start = form->findChild<QRadioButton *>(button);
    QVERIFY(start);
    // The focus is set by code because a click would be one more action on the choice before the
    // key under test.
    start->setFocus(Qt::OtherFocusReason);
    // ChoiceStates separates the groups with a vertical bar, so each part of the list can be
    // compared by itself.
    const QStringList before = ChoiceStates(*form).split(u'|');
    const QString sGroup = start->parentWidget()->objectName();

    RunSteps(*form, QStringLiteral("key ") + button + u' ' + key);

    // The cast gives null when the focus is on another kind of widget or nowhere, and the check
    // after it must come before focus is used.
    auto *focus = qobject_cast<QRadioButton *>(QApplication::focusWidget());
    QVERIFY2(focus, "the focus left the choices");
    QCOMPARE(focus->parentWidget()->objectName(), sGroup);
    // Moving the focus alone is not enough: an arrow key has to take the check along with it.
    QVERIFY2(focus->isChecked(), "the choice with the focus is the checked one");
    // The other groups keep their choices.
    const QStringList after = ChoiceStates(*form).split(u'|');
    // Guards the loop, which reads both lists with the same index.
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        // The part naming the start button is skipped because the key may change the choice there.
        // For RadioButton2, the part containing "RadioButton2=" is left out and the other groups
        // must match exactly.
        if (!before.at(i).contains(button + u'='))
            QCOMPARE(after.at(i), before.at(i));
    }
}

void TestInputRules::tabReachesTheCheckedChoice_data()
{
    // After the steps, Tab (or Shift+Tab) from one control next to a group of radio buttons
    // lands on the group's checked button, however it became checked.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("from");
    // False stands for Shift+Tab, which enters the group from the control behind it.
    QTest::addColumn<bool>("bForward");
    QTest::addColumn<QString>("to");
    // Leaves RadioButton2 checked by a user's click. Rows that then move the check elsewhere would
    // fail if Tab still went to the button clicked last.
    const QString sBack = QStringLiteral("type Edit2 5;click RadioButton2");

    // Size choices: the user clicks or moves with an arrow key; the program checks the
    // same-size choice when the count reads as 1.
    QTest::newRow("size, at start-up") << ""
                                       << "Edit2" << true << "RadioButton1";
    QTest::newRow("size, user click") << sBack << "Edit2" << true << "RadioButton2";
    // From RadioButton2 the Down key leads to RadioButton8 and the Up key to RadioButton1, so the
    // two rows cover both neighbours.
    QTest::newRow("size, user arrow key down") << sBack + ";key RadioButton2 Down"
                                               << "Edit2" << true << "RadioButton8";
    QTest::newRow("size, user arrow key up") << sBack + ";key RadioButton2 Up"
                                             << "Edit2" << true << "RadioButton1";
    QTest::newRow("size, program after count 1 typed") << sBack + ";type Edit2 1"
                                                       << "Edit2" << true << "RadioButton1";
    // Edit3 can be the starting point because the count of 1 has checked RadioButton1, which
    // enables it.
    QTest::newRow("size, program after count 1 typed, Shift+Tab")
        << sBack + ";type Edit2 1"
        << "Edit3" << false << "RadioButton1";
    QTest::newRow("size, program after the count emptied")
        << "type Edit2 5;click RadioButton8;empty Edit2"
        << "Edit2" << true << "RadioButton1";
    QTest::newRow("size, program after letters typed")
        << "type Edit2 5;click RadioButton8;type Edit2 abc"
        << "Edit2" << true << "RadioButton1";
    // The check step changes the choice without mouse or keyboard, so Tab must follow the checked
    // state and not the last input event.
    QTest::newRow("size, program check") << sBack + ";check RadioButton8"
                                         << "Edit2" << true << "RadioButton8";
    // A press that never becomes a click does not check the button. RadioButton8 may have been
    // touched last, but Tab must still reach RadioButton1.
    QTest::newRow("size, pressed without a click") << "type Edit2 5;press RadioButton8"
                                                   << "Edit2" << true << "RadioButton1";

    // Content choices.
    QTest::newRow("content, at start-up") << ""
                                          << "ComboBox1" << true << "RadioButton9";
    QTest::newRow("content, user click") << "click RadioButton4"
                                         << "ComboBox1" << true << "RadioButton4";
    QTest::newRow("content, user arrow key") << "click RadioButton3;key RadioButton3 Right"
                                             << "ComboBox1" << true << "RadioButton4";
    // The user's click on RadioButton4 comes first so that the program's check has an older choice
    // to override.
    QTest::newRow("content, program check") << "click RadioButton4;check RadioButton3"
                                            << "ComboBox1" << true << "RadioButton3";
    QTest::newRow("content, program check, Shift+Tab") << "click RadioButton4;check RadioButton3"
                                                       << "Button2" << false << "RadioButton3";
    QTest::newRow("content, pressed without a click") << "press RadioButton3"
                                                      << "ComboBox1" << true << "RadioButton9";

    // Naming choices.
    QTest::newRow("naming, at start-up") << ""
                                         << "Edit9" << true << "RadioButton5";
    QTest::newRow("naming, user click") << "click RadioButton7"
                                        << "Edit9" << true << "RadioButton7";
    QTest::newRow("naming, user arrow key") << "click RadioButton7;key RadioButton7 Left"
                                            << "Edit9" << true << "RadioButton6";
    QTest::newRow("naming, program check") << "click RadioButton7;check RadioButton6"
                                           << "Edit9" << true << "RadioButton6";
    QTest::newRow("naming, program check, Shift+Tab") << "click RadioButton7;check RadioButton6"
                                                      << "Edit1" << false << "RadioButton6";
    QTest::newRow("naming, pressed without a click") << "press RadioButton6"
                                                     << "Edit9" << true << "RadioButton5";
}

void TestInputRules::tabReachesTheCheckedChoice()
{
    QFETCH(QString, steps);
    QFETCH(QString, from);
    QFETCH(bool, bForward);
    QFETCH(QString, to);
    auto form = ShowForm();
    RunSteps(*form, steps);
    auto *start = form->findChild<QWidget *>(from);
    auto *target = form->findChild<QRadioButton *>(to);
    QVERIFY(start && target);
    // Separates two kinds of failure: steps that did not check the expected button, and Tab
    // landing in the wrong place.
    QVERIFY2(target->isChecked(), "the steps check the button Tab is to reach");
    PressTab(start, bForward);
    // A failed check inside a helper returns from the helper only, so the test has to stop here
    // itself.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), to);
}

// The field holds A at the start and takes one letter from A to Z in either case. Because "all"
// selects the A first, a refused key must also leave the selection undeleted: "all 1" still ends
// as A.
void TestInputRules::fillLetterKeys_data()
{
    // Keys, separated by blanks: a character, "all" (select all), "end", "bs" (Backspace),
    // "blank" and "paste" (Ctrl+V with q on the clipboard).
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::newRow("digit 1") << "all 1"
                             << "A";
    QTest::newRow("blank") << "all blank"
                           << "A";
    // This letter and the next row's lie on both sides of code 255; being a letter is not enough
    // in either range.
    QTest::newRow("a with diaeresis") << QStringLiteral("all \u00e4") << "A";
    QTest::newRow("code above 255") << QStringLiteral("all \u0416") << "A";
    QTest::newRow("punctuation") << "all ? all . all %"
                                 << "A";
    QTest::newRow("b") << "all b"
                       << "b";
    QTest::newRow("Z") << "all Z"
                       << "Z";
    // Backspace is no letter but has to pass the filter, or the field could not be emptied.
    QTest::newRow("Backspace") << "end bs"
                               << "";
    QTest::newRow("Backspace, then a letter") << "end bs k"
                                              << "k";
    // The clipboard holds q, which would be accepted if typed, so the unchanged A shows that the
    // paste itself is refused.
    QTest::newRow("Ctrl+V over the letter") << "all paste"
                                            << "A";
    QTest::newRow("Ctrl+V into the empty field") << "end bs paste"
                                                 << "";
    // Without a selection the one letter already fills the field, so m is dropped and does not
    // replace A.
    QTest::newRow("a second letter does not fit") << "end m"
                                                  << "A";
}

void TestInputRules::fillLetterKeys()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    auto form = ShowForm();
    // Edit8 is enabled only under RadioButton4, so that choice has to be clicked before the field
    // can take the focus.
    RunSteps(*form, QStringLiteral("click RadioButton4;click Edit8"));
    QLineEdit *edit = form->Edit8;
    // The focus may arrive only after further events, and keys sent earlier could miss the field's
    // normal handling.
    QTRY_VERIFY(edit->hasFocus());
    // Words must be separated by a single blank, since the last branch reads the first character
    // of the word. This is also why the space key needs a word of its own.
    for (const QString &sKey : keys.split(u' ')) {
        if (sKey == QStringLiteral("all"))
            edit->selectAll();
        else if (sKey == QStringLiteral("end"))
            QTest::keyClick(edit, Qt::Key_End);
        else if (sKey == QStringLiteral("bs"))
            QTest::keyClick(edit, Qt::Key_Backspace);
        else if (sKey == QStringLiteral("blank"))
            QTest::keyClick(edit, Qt::Key_Space);
        else if (sKey == QStringLiteral("paste"))
            Paste(edit, QStringLiteral("q"));
        else
            TypeChar(edit, sKey.at(0));
    }
    QCOMPARE(edit->text(), text);
}

void TestInputRules::templateKeys_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted"); // pasted with Ctrl+V after the typing
    QTest::addColumn<QString>("text");
    // Typing a"b*c/d<e>f|g leaves abcdefg: each refused character is dropped alone and the keys
    // after it still arrive.
    QTest::newRow("the other six refused characters") << "a\"b*c/d<e>f|g" << QString() << "abcdefg";
    QTest::newRow("percent, dot, minus, blank") << "%s. -x" << QString() << "%s. -x";
    QTest::newRow("letters beyond ASCII")
        << QStringLiteral("\u00e4\u0416") << QString() << QStringLiteral("\u00e4\u0416");
    // Unlike Edit8, this field accepts Ctrl+V, and its filter looks at typed keys only: n followed
    // by the pasted a?b:c gives na?b:c, with both special characters kept.
    QTest::newRow("pasted text is not filtered") << "n"
                                                 << "a?b:c"
                                                 << "na?b:c";
}

void TestInputRules::templateKeys()
{
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, text);
    auto form = ShowForm();
    QLineEdit *edit = form->Edit9;
    ClickAt(edit);
    QTRY_VERIFY(edit->hasFocus());
    // The field is emptied first so that the result holds only this row's input. Doing it with
    // Backspace also shows that the filter lets that key through.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    TypeText(edit, typed);
    // Rows without pasted text skip the paste, so their result comes from typing alone.
    if (!pasted.isEmpty())
        Paste(edit, pasted);
    QCOMPARE(edit->text(), text);
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestInputRules)
#include "tst_input_rules.moc"
