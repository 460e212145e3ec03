/*
 * Drives a live TForm1 with synthetic Qt Test events and reads its controls back as text. Small
 * helpers for typing and clicking are combined by RunSteps, which interprets a ";" separated
 * script, and by FillIn, which enters a whole job; CheckControls, ChoiceStates and the row readers
 * then observe the result. Failures are recorded through Qt Test macros, which leave just the
 * function they stand in, so callers have to ask whether the test has failed. Key and focus steps
 * rely on the window being active, so it is shown through ShowActive or ShowForm first.
 */
#include "tests/support/window_driver.h"

#include "window/dialogs.h"
#include "window/error_box.h"
#include "window/progress_list.h"
#include "window/worker_task.h"

#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QThreadPool>
#include <algorithm>
#include <vector>

bool ShowActive(QWidget *widget)
{
    widget->show();
    QApplication::setActiveWindow(widget);
    return QTest::qWaitForWindowActive(widget);
}

std::unique_ptr<TForm1> ShowForm()
{
    auto form = std::make_unique<TForm1>();
    // A window that stays inactive is only warned about and still returned, so a later focus check
    // may be the first thing to fail.
    if (!ShowActive(form.get()))
        qWarning("the window did not become active");
    return form;
}

void TypeOver(QLineEdit *edit, const QString &sText)
{
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    // Typing an empty text would send no key at all and leave the old, selected text in place, so
    // Backspace deletes it instead.
    if (sText.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, sText);
}

void TypeChar(QWidget *control, QChar ch)
{
    // Only ASCII goes through the char overload: "a" (97) is sent as its own key, while "é" (233)
    // is sent as Key_unknown carrying the character as its text.
    if (ch.unicode() < 128)
        QTest::keyClick(control, char(ch.unicode()));
    else
        QTest::sendKeyEvent(QTest::Click, control, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

void TypeText(QWidget *control, const QString &sText)
{
    // Goes by UTF-16 unit, so a character outside the basic plane arrives as two key events.
    for (QChar ch : sText)
        TypeChar(control, ch);
}

void ClickAt(QWidget *control)
{
    // A radio button reacts only on its circle and caption, so the centre of one much wider than
    // its caption would miss; 6 pixels from the left edge lands on the circle.
    const bool bRadio = qobject_cast<QRadioButton *>(control) != nullptr;
    QTest::mouseClick(control, Qt::LeftButton, {},
                      bRadio ? QPoint(6, control->height() / 2) : control->rect().center());
}

void DoubleClickAt(QWidget *control)
{
    const bool bRadio = qobject_cast<QRadioButton *>(control) != nullptr;
    const QPoint at = bRadio ? QPoint(6, control->height() / 2) : control->rect().center();
    // As the platform delivers a double click: a whole click, then a second press that comes as a
    // double click, and its release.
    QTest::mouseClick(control, Qt::LeftButton, {}, at);
    QTest::mouseDClick(control, Qt::LeftButton, {}, at);
    QTest::mouseRelease(control, Qt::LeftButton, {}, at);
}

void ClickButton(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

void ClickRadio(QRadioButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

void Paste(QLineEdit *edit, const QString &sText)
{
    // The clipboard is not restored, so sText is still on it afterwards.
    QApplication::clipboard()->setText(sText);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

namespace {

// The control of a step that needs to be of type T.
template <typename T> T *As(QWidget *control, const QString &sStep)
{
    // qFail records the failure but does not leave the calling function, so callers must test the
    // result for nullptr and return themselves.
    auto *found = qobject_cast<T *>(control);
    if (!found)
        QTest::qFail(qPrintable(QStringLiteral("not the right kind of control: ") + sStep),
                     __FILE__, __LINE__);
    return found;
}

} // namespace

void RunSteps(TForm1 &form, const QString &steps)
{
    // Steps are cut at every ";", so an argument cannot contain one. No blank may follow the ";"
    // either: it would make the verb empty and shift the other fields by one.
    for (const QString &sStep : steps.split(u';', Qt::SkipEmptyParts)) {
        const QString sVerb = sStep.section(u' ', 0, 0);
        const QString sName = sStep.section(u' ', 1, 1);
        // Takes everything from the third field on, so blanks survive: "type Edit1 a b" gives the
        // verb "type", the name "Edit1" and the argument "a b".
        const QString sArgument = sStep.section(u' ', 2);
        // Tab names no control, so it is handled before the lookup below, which would fail the
        // test.
        if (sVerb == QStringLiteral("tab")) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
            continue;
        }
        auto *control = form.findChild<QWidget *>(sName);
        QVERIFY2(control, qPrintable(sStep));
        if (sVerb == QStringLiteral("type") || sVerb == QStringLiteral("empty")) {
            auto *edit = As<QLineEdit>(control, sStep);
            if (!edit)
                return;
            ClickAt(edit);
            // Keeps handling events until the focus has arrived; selecting and typing before that
            // could reach the edit in the wrong state.
            QTRY_VERIFY(edit->hasFocus());
            edit->selectAll();
            if (sVerb == QStringLiteral("empty"))
                QTest::keyClick(edit, Qt::Key_Backspace);
            else
                TypeText(edit, sArgument);
        } else if (sVerb == QStringLiteral("keys")) {
            // Unlike "type", there is no click and no selectAll() here, so this step does not
            // itself replace the text already in the control.
            control->setFocus();
            QTest::keyClicks(control, sArgument);
        } else if (sVerb == QStringLiteral("set") || sVerb == QStringLiteral("select") ||
                   sVerb == QStringLiteral("clear")) {
            auto *edit = As<QLineEdit>(control, sStep);
            if (!edit)
                return;
            // These call the edit directly instead of sending keys; setText() emits textChanged
            // but not textEdited, so the window can react differently than to typing.
            if (sVerb == QStringLiteral("set"))
                edit->setText(sArgument);
            else if (sVerb == QStringLiteral("select"))
                edit->selectAll();
            else
                edit->clear();
        } else if (sVerb == QStringLiteral("click")) {
            ClickAt(control);
        } else if (sVerb == QStringLiteral("dclick")) {
            DoubleClickAt(control);
        } else if (sVerb == QStringLiteral("space")) {
            control->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY2(control->hasFocus(), qPrintable(sStep));
            QTest::keyClick(control, Qt::Key_Space);
        } else if (sVerb == QStringLiteral("press")) {
            // For a control 20 high the press is at (6, 10) and the release at (6, 50), below its
            // lower edge, so a button takes the press without counting a click.
            const QPoint inside(6, control->height() / 2);
            QTest::mousePress(control, Qt::LeftButton, {}, inside);
            QTest::mouseRelease(control, Qt::LeftButton, {}, inside + QPoint(0, 40));
        } else if (sVerb == QStringLiteral("key")) {
            const QHash<QString, Qt::Key> keys{{QStringLiteral("Up"), Qt::Key_Up},
                                               {QStringLiteral("Down"), Qt::Key_Down},
                                               {QStringLiteral("Left"), Qt::Key_Left},
                                               {QStringLiteral("Right"), Qt::Key_Right}};
            // value() would quietly return a default key for an unknown name, so the name is
            // checked first.
            QVERIFY2(keys.contains(sArgument), qPrintable(sStep));
            // The focus is awaited but not set: an earlier step has to have given it to this
            // control.
            QTRY_VERIFY2(control->hasFocus(), qPrintable(sStep));
            QTest::keyClick(control, keys.value(sArgument));
        } else if (sVerb == QStringLiteral("check")) {
            auto *radio = As<QRadioButton>(control, sStep);
            if (!radio)
                return;
            // Changes the state without a mouse event, so toggled is emitted but clicked is not.
            radio->setChecked(true);
        } else if (sVerb == QStringLiteral("index")) {
            auto *list = As<QComboBox>(control, sStep);
            if (!list)
                return;
            // toInt() gives 0 for an argument that is not a number, which picks the first entry.
            list->setCurrentIndex(sArgument.toInt());
        } else if (sVerb == QStringLiteral("leave")) {
            // The control must really hold the focus before Edit9 takes it, otherwise it would get
            // no focus-out event.
            control->setFocus();
            QTRY_VERIFY(control->hasFocus());
            form.Edit9->setFocus();
        } else if (sVerb == QStringLiteral("mark")) {
            auto *label = As<QLabel>(control, sStep);
            if (!label)
                return;
            label->setText(QStringLiteral("marked"));
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + sStep));
        }
        CheckOneChoicePerGroup(form, QStringLiteral("after ") + sStep);
        // A failed check returns only from CheckOneChoicePerGroup, so the recorded failure is
        // looked up here to keep the remaining steps from running.
        if (QTest::currentTestFailed())
            return;
    }
}

namespace {

// The radio buttons of the window, each group (parent) in its own list, in creation order.
std::vector<std::vector<const QRadioButton *>> ChoiceGroups(const TForm1 &form)
{
    std::vector<std::vector<const QRadioButton *>> groups;
    // Runs parallel to groups: the parent at index i owns the list at index i. Buttons found as
    // A1, B1, A2 under parents A and B give {A1, A2} and {B1}. A group is created with its first
    // button, so none is empty and callers may use front().
    std::vector<const QWidget *> parents;
    for (const QRadioButton *button : form.findChildren<QRadioButton *>()) {
        const auto found = std::find(parents.begin(), parents.end(), button->parentWidget());
        if (found == parents.end()) {
            parents.push_back(button->parentWidget());
            groups.push_back({button});
        } else {
            groups[size_t(found - parents.begin())].push_back(button);
        }
    }
    return groups;
}

} // namespace

void CheckOneChoicePerGroup(const TForm1 &form, const QString &sWhen)
{
    for (const auto &group : ChoiceGroups(form)) {
        QStringList checked;
        for (const QRadioButton *button : group) {
            if (button->isChecked())
                checked << button->objectName();
        }
        QVERIFY2(checked.size() == 1,
                 qPrintable(QStringLiteral("the choices of %1 %2: checked [%3]")
                                .arg(group.front()->parentWidget()->objectName(), sWhen,
                                     checked.join(u','))));
    }
}

QString ChoiceStates(const TForm1 &form)
{
    QStringList groups;
    for (const auto &group : ChoiceGroups(form)) {
        QStringList states;
        for (const QRadioButton *button : group)
            states << button->objectName() + u'=' + (button->isChecked() ? u'1' : u'0');
        groups << states.join(u',');
    }
    return groups.join(u'|');
}

QString ControlText(const QWidget *control)
{
    if (auto *box = qobject_cast<const QGroupBox *>(control))
        return box->title();
    if (auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(control))
        return button->text();
    if (auto *list = qobject_cast<const QComboBox *>(control))
        return list->currentText();
    if (auto *label = qobject_cast<const QLabel *>(control))
        return label->text();
    return QString();
}

void CheckControls(TForm1 &form, const QStringList &checks)
{
    for (const QString &sCheck : checks) {
        // The first "=" or "~" is the operator, so the wanted text may contain more of them:
        // "Edit1.text=a=b" expects "a=b". An index of -1 (no operator) or 0 (no control name)
        // fails the check.
        const qsizetype iOperator = sCheck.indexOf(QRegularExpression(QStringLiteral("[=~]")));
        QVERIFY2(iOperator > 0, qPrintable(sCheck));
        const QString sTarget = sCheck.left(iOperator);
        const QString sWanted = sCheck.mid(iOperator + 1);
        auto *control = form.findChild<QWidget *>(sTarget.section(u'.', 0, 0));
        QVERIFY2(control, qPrintable(sCheck));
        const QString sProperty = sTarget.section(u'.', 1);
        QString sActual;
        if (sProperty == QStringLiteral("enabled")) {
            sActual = control->isEnabled() ? QStringLiteral("1") : QStringLiteral("0");
        } else if (sProperty == QStringLiteral("checked")) {
            auto *radio = qobject_cast<QRadioButton *>(control);
            QVERIFY2(radio, qPrintable(sCheck));
            sActual = radio->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        } else {
            // Any property other than "enabled" and "checked" ends up here, and so does a check
            // without a property, such as "Edit1=5".
            sActual = ControlText(control);
        }
        // The pattern may match anywhere in the text: "~5" accepts "15" unless it is anchored with
        // ^ and $. The first mismatch ends the function, leaving later checks unrun.
        if (sCheck.at(iOperator) == u'~')
            QVERIFY2(QRegularExpression(sWanted).match(sActual).hasMatch(),
                     qPrintable(sCheck + QStringLiteral(" got ") + sActual));
        else
            QVERIFY2(sActual == sWanted, qPrintable(sCheck + QStringLiteral(" got ") + sActual));
    }
}

void PressTab(QWidget *start, bool bForward)
{
    start->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), start);
    // Qt reports Shift+Tab as the separate key Backtab, so Tab with a Shift modifier is not what a
    // real keyboard delivers.
    if (bForward)
        QTest::keyClick(start, Qt::Key_Tab);
    else
        QTest::keyClick(start, Qt::Key_Backtab, Qt::ShiftModifier);
}

void FillIn(TForm1 &form, const TJobInputs &inputs)
{
    // Folder, count and size are always typed over, so an input left empty clears its edit; an
    // empty letter, in contrast, leaves Edit8 as it was.
    TypeOver(form.Edit1, inputs.sFolder);
    switch (inputs.iContent) {
    case TContent::Unchanged:
        break;
    case TContent::Null:
        ClickRadio(form.RadioButton9);
        break;
    case TContent::Random:
        ClickRadio(form.RadioButton3);
        break;
    case TContent::Letter:
        ClickRadio(form.RadioButton4);
        break;
    }
    if (!inputs.sLetter.isEmpty())
        TypeOver(form.Edit8, inputs.sLetter);
    TypeOver(form.Edit2, inputs.sCount);
    TypeOver(form.Edit3, inputs.sSize);
    form.ComboBox1->setCurrentIndex(inputs.iUnit);
}

bool JobEnded(const TForm1 &form)
{
    // The task pointer is tested first because it may be null, which counts as not ended.
    return form.aWorkerTask && form.aWorkerTask->IsFinished() &&
           !form.aJobFlags->bGeneratingFiles.load();
}

std::vector<TRow> RowsOldestFirst(const TForm1 &form)
{
    std::vector<TRow> rows;
    // Row 0 is the newest, so three rows are read as 2, 1, 0. The index must stay signed: an empty
    // list starts at -1 and skips the loop.
    for (int i = form.ListView1->RowCount() - 1; i >= 0; --i)
        rows.push_back(
            {form.ListView1->Text(i, 0), form.ListView1->Text(i, 1), form.ListView1->Text(i, 2)});
    return rows;
}

QStringList RowTexts(const TForm1 &form)
{
    QStringList rows;
    for (int i = 0; i < form.ListView1->RowCount(); ++i) {
        rows << form.ListView1->Text(i, 0) + u'|' + form.ListView1->Text(i, 1) + u'|' +
                    form.ListView1->Text(i, 2);
    }
    return rows;
}

TRecordedBoxes::TRecordedBoxes()
{
    // Both handlers capture this object, so they must be replaced before it is gone, which the
    // destructor does. What SetErrorBox returns is kept to be put back then.
    SetWarningBoxHandler([this](QWidget *, const QString &sText) { aWarnings << sText; });
    aPreviousErrorBox = SetErrorBox([this](const QString &sText) { aErrors << sText; });
}

TRecordedBoxes::~TRecordedBoxes()
{
    SetWarningBoxHandler({});
    SetErrorBox(aPreviousErrorBox);
}

void TWindowJobTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Otherwise closing a test's last window would ask the application to quit while later tests
    // still need its event loop.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TWindowJobTest::cleanup()
{
    // Qt Test calls this after each test function, failed ones included. It blocks until the
    // global thread pool is idle, and fails the test if that takes longer than kJobTimeoutMs, two
    // minutes.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(kJobTimeoutMs));
}
