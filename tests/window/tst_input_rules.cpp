// The input rules of the real window driven by typed keys, clicks and focus changes: the count and
// the size choices, the content choices, the two key filters, the example name for every naming
// choice, the free-space line and the folder chooser.

#include "engine/file_system.h"
#include "engine/random_source.h"
#include "engine/size_text.h"
#include "window/dialogs.h"
#include "window/form1.h"
#include "window/form1_controls.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

std::unique_ptr<TForm1> ShowForm()
{
    auto form = std::make_unique<TForm1>();
    form->show();
    QApplication::setActiveWindow(form.get());
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("the window did not become active");
    return form;
}

// One character typed as a key press; characters without a key of their own come as its text.
void TypeChar(QWidget *control, QChar ch)
{
    if (ch.unicode() < 128)
        QTest::keyClick(control, char(ch.unicode()));
    else
        QTest::sendKeyEvent(QTest::Click, control, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

void TypeText(QWidget *control, const QString &sText)
{
    for (QChar ch : sText)
        TypeChar(control, ch);
}

void ClickAt(QWidget *control)
{
    const bool bRadio = qobject_cast<QRadioButton *>(control) != nullptr;
    QTest::mouseClick(control, Qt::LeftButton, {},
                      bRadio ? QPoint(6, control->height() / 2) : control->rect().center());
}

// Runs steps separated by ";" on the window, each "verb control argument":
//   type  C text  - click into the edit, select its text and type over it key by key
//   empty C       - click into the edit, select its text and delete it with Backspace
//   click C       - a mouse click on the control
//   press C       - the mouse pressed on the control and let go outside it: focus, no click
//   key C K       - the key K (Up, Down, Left or Right) on the control, which has the focus
//   check C       - the program checks the radio button
//   tab           - the Tab key, from the control that has the focus
void RunSteps(TForm1 &form, const QString &steps)
{
    for (const QString &sStep : steps.split(u';', Qt::SkipEmptyParts)) {
        const QString sVerb = sStep.section(u' ', 0, 0);
        const QString sName = sStep.section(u' ', 1, 1);
        const QString sArgument = sStep.section(u' ', 2);
        if (sVerb == QStringLiteral("tab")) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
            continue;
        }
        auto *control = form.findChild<QWidget *>(sName);
        QVERIFY2(control, qPrintable(sStep));
        if (sVerb == QStringLiteral("type") || sVerb == QStringLiteral("empty")) {
            auto *edit = qobject_cast<QLineEdit *>(control);
            QVERIFY2(edit, qPrintable(sStep));
            ClickAt(edit);
            QTRY_VERIFY(edit->hasFocus());
            edit->selectAll();
            if (sVerb == QStringLiteral("empty"))
                QTest::keyClick(edit, Qt::Key_Backspace);
            else
                TypeText(edit, sArgument);
        } else if (sVerb == QStringLiteral("click")) {
            ClickAt(control);
        } else if (sVerb == QStringLiteral("press")) {
            const QPoint inside(6, control->height() / 2);
            QTest::mousePress(control, Qt::LeftButton, {}, inside);
            QTest::mouseRelease(control, Qt::LeftButton, {}, inside + QPoint(0, 40));
        } else if (sVerb == QStringLiteral("key")) {
            const QHash<QString, Qt::Key> keys{{QStringLiteral("Up"), Qt::Key_Up},
                                               {QStringLiteral("Down"), Qt::Key_Down},
                                               {QStringLiteral("Left"), Qt::Key_Left},
                                               {QStringLiteral("Right"), Qt::Key_Right}};
            QVERIFY2(keys.contains(sArgument), qPrintable(sStep));
            QTRY_VERIFY2(control->hasFocus(), qPrintable(sStep));
            QTest::keyClick(control, keys.value(sArgument));
        } else if (sVerb == QStringLiteral("check")) {
            auto *radio = qobject_cast<QRadioButton *>(control);
            QVERIFY2(radio, qPrintable(sStep));
            radio->setChecked(true);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + sStep));
        }
    }
}

// Checks "Control.text=...", "Control.enabled=0|1", "Control.checked=0|1" and
// "Control.text~regex".
void Check(TForm1 &form, const QStringList &checks)
{
    for (const QString &sCheck : checks) {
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
        } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
            sActual = edit->text();
        } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
            sActual = button->text();
        } else if (auto *label = qobject_cast<QLabel *>(control)) {
            sActual = label->text();
        }
        if (sCheck.at(iOperator) == u'~')
            QVERIFY2(QRegularExpression(sWanted).match(sActual).hasMatch(),
                     qPrintable(sCheck + QStringLiteral(" got ") + sActual));
        else
            QVERIFY2(sActual == sWanted, qPrintable(sCheck + QStringLiteral(" got ") + sActual));
    }
}

// The system's file services, with the free-space answers of the window's line put in by the test.
class TFreeSpaceFileSystem : public TFileSystem
{
public:
    QString sMountPoint;
    qint64 iFree = 0;
    QStringList aAsked; // the folders whose free space was asked

    std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sPath, QString *sReason) override
    {
        return SystemFileSystem().CreateOutputFile(sPath, sReason);
    }
    qint64 FreeSpaceOfFolder(const QString &sFolder) override
    {
        aAsked << sFolder;
        return iFree;
    }
    qint64 FreeSpaceOfDrive(int) override { return iFree; }
    QString MountPoint(const QString &) override { return sMountPoint; }
    bool MakePath(const QString &sFolder) override { return SystemFileSystem().MakePath(sFolder); }
    bool FolderExists(const QString &sPath) override
    {
        return SystemFileSystem().FolderExists(sPath);
    }
};

// The number of bytes a size text such as 117.74MB stands for, rounded as shown; -1 if none.
double BytesOf(const QString &sSize)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]+)(?:[.,]([0-9]{2}))?(Byte|KB|MB|GB)$"));
    const QRegularExpressionMatch match = pattern.match(sSize);
    if (!match.hasMatch())
        return -1;
    const double value = match.captured(1).toDouble() + match.captured(2).toDouble() / 100.0;
    const QStringList units{"Byte", "KB", "MB", "GB"};
    double factor = 1;
    for (qsizetype i = 0; i < units.indexOf(match.captured(3)); ++i)
        factor *= 1024;
    return value * factor;
}

} // namespace

class TestInputRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countRules_data();
    void countRules();
    void contentChoices_data();
    void contentChoices();
    void tabReachesTheCheckedChoice_data();
    void tabReachesTheCheckedChoice();
    void fillLetterKeys_data();
    void fillLetterKeys();
    void templateKeys_data();
    void templateKeys();
    void exampleNames_data();
    void exampleNames();
    void exampleRanges_data();
    void exampleRanges();
    void blanksAroundGiveTheSameExample_data();
    void blanksAroundGiveTheSameExample();
    void freeSpaceLine_data();
    void freeSpaceLine();
    void freeSpaceLineOnRealMount();
    void folderChooser_data();
    void folderChooser();

private:
    QTemporaryDir m_dir;
};

void TestInputRules::countRules_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("checks");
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
    QTest::newRow("emptied count") << "type Edit2 5;click RadioButton2;empty Edit2"
                                   << QStringList{"Edit2.text=",
                                                  "RadioButton1.text= file(s) each",
                                                  "RadioButton1.checked=1",
                                                  "RadioButton2.enabled=0",
                                                  "RadioButton8.enabled=0",
                                                  "Edit4.enabled=0",
                                                  "Edit3.enabled=1",
                                                  "RadioButton2.text=5 files starting at"};
    QTest::newRow("emptied count left by Tab")
        << "type Edit2 5;empty Edit2;tab"
        << QStringList{"Edit2.text=1", "RadioButton1.text=1 file(s) each", "RadioButton1.checked=1",
                       "RadioButton2.enabled=0"};
    QTest::newRow("emptied count left by a click into the template")
        << "empty Edit2;click Edit9"
        << QStringList{"Edit2.text=1", "RadioButton1.text=1 file(s) each"};
    QTest::newRow("blanks only left by Tab")
        << "type Edit2   ;tab" << QStringList{"Edit2.text=1", "RadioButton1.text=1 file(s) each"};
    QTest::newRow("a count left as typed")
        << "type Edit2 3;tab" << QStringList{"Edit2.text=3", "RadioButton1.text=3 file(s) each"};
    QTest::newRow("letters abc") << "type Edit2 5;click RadioButton8;type Edit2 abc"
                                 << QStringList{"RadioButton1.text=abc file(s) each",
                                                "RadioButton1.checked=1",
                                                "RadioButton8.checked=0",
                                                "RadioButton2.enabled=0",
                                                "RadioButton8.enabled=0",
                                                "Edit6.enabled=0",
                                                "Edit3.enabled=1",
                                                "RadioButton2.text=5 files starting at"};
    QTest::newRow("count 0 with the growing choice")
        << "type Edit2 5;click RadioButton2;type Edit2 0"
        << QStringList{"RadioButton1.text=0 file(s) each",
                       "RadioButton2.text=5 files starting at",
                       "RadioButton2.checked=1",
                       "RadioButton2.enabled=1",
                       "RadioButton8.enabled=1",
                       "Edit4.enabled=1",
                       "Edit3.enabled=0"};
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
    QTest::newRow("leading zeros show as typed")
        << "type Edit2 007"
        << QStringList{"RadioButton1.text=007 file(s) each",
                       "RadioButton2.text=007 files starting at", "RadioButton2.enabled=1"};
    QTest::newRow("hexadecimal count")
        << "type Edit2 0x10"
        << QStringList{"RadioButton2.text=0x10 files starting at", "RadioButton8.enabled=1"};
    QTest::newRow("the growing choice made again after a new count")
        << "type Edit2 5;click RadioButton2;empty Edit2;type Edit2 6;click RadioButton2"
        << QStringList{"RadioButton2.checked=1", "Edit4.enabled=1", "Edit3.enabled=0",
                       "RadioButton2.text=6 files starting at"};
}

void TestInputRules::countRules()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, checks);
    auto form = ShowForm();
    RunSteps(*form, steps);
    Check(*form, checks);
}

void TestInputRules::contentChoices_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("checks");
    QTest::newRow("Random data") << "click RadioButton3"
                                 << QStringList{"Edit8.enabled=0", "Edit8.text=A"};
    QTest::newRow("NULL after ASCII value")
        << "click RadioButton4;click RadioButton9"
        << QStringList{"Edit8.enabled=0", "Edit8.text=A", "Edit3.enabled=1", "Edit4.enabled=0",
                       "RadioButton1.checked=1"};
    QTest::newRow("ASCII value again") << "click RadioButton4;click RadioButton9;click RadioButton4"
                                       << QStringList{"Edit8.enabled=1", "Edit8.text=A"};
    QTest::newRow("a changed letter stays while disabled")
        << "click RadioButton4;type Edit8 q;click RadioButton3"
        << QStringList{"Edit8.enabled=0", "Edit8.text=q"};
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
    Check(*form, checks);
}

void TestInputRules::tabReachesTheCheckedChoice_data()
{
    // After the steps, Tab (or Shift+Tab) from one control next to a group of radio buttons
    // lands on the group's checked button, however it became checked.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("bForward");
    QTest::addColumn<QString>("to");
    const QString sBack = QStringLiteral("type Edit2 5;click RadioButton2");

    // Size choices: the user clicks or moves with an arrow key; the program checks the
    // same-size choice when the count reads as 1.
    QTest::newRow("size, at start-up") << ""
                                       << "Edit2" << true << "RadioButton1";
    QTest::newRow("size, user click") << sBack << "Edit2" << true << "RadioButton2";
    QTest::newRow("size, user arrow key down") << sBack + ";key RadioButton2 Down"
                                               << "Edit2" << true << "RadioButton8";
    QTest::newRow("size, user arrow key up") << sBack + ";key RadioButton2 Up"
                                             << "Edit2" << true << "RadioButton1";
    QTest::newRow("size, program after count 1 typed") << sBack + ";type Edit2 1"
                                                       << "Edit2" << true << "RadioButton1";
    QTest::newRow("size, program after count 1 typed, Shift+Tab")
        << sBack + ";type Edit2 1"
        << "Edit3" << false << "RadioButton1";
    QTest::newRow("size, program after the count emptied")
        << "type Edit2 5;click RadioButton8;empty Edit2"
        << "Edit2" << true << "RadioButton1";
    QTest::newRow("size, program after letters typed")
        << "type Edit2 5;click RadioButton8;type Edit2 abc"
        << "Edit2" << true << "RadioButton1";
    QTest::newRow("size, program check") << sBack + ";check RadioButton8"
                                         << "Edit2" << true << "RadioButton8";
    QTest::newRow("size, pressed without a click") << "type Edit2 5;press RadioButton8"
                                                   << "Edit2" << true << "RadioButton1";

    // Content choices.
    QTest::newRow("content, at start-up") << ""
                                          << "ComboBox1" << true << "RadioButton9";
    QTest::newRow("content, user click") << "click RadioButton4"
                                         << "ComboBox1" << true << "RadioButton4";
    QTest::newRow("content, user arrow key") << "click RadioButton3;key RadioButton3 Right"
                                             << "ComboBox1" << true << "RadioButton4";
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
    QVERIFY2(target->isChecked(), "the steps check the button Tab is to reach");
    start->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), start);
    if (bForward)
        QTest::keyClick(start, Qt::Key_Tab);
    else
        QTest::keyClick(start, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), to);
}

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
    QTest::newRow("a with diaeresis") << QStringLiteral("all \u00e4") << "A";
    QTest::newRow("code above 255") << QStringLiteral("all \u0416") << "A";
    QTest::newRow("punctuation") << "all ? all . all %"
                                 << "A";
    QTest::newRow("b") << "all b"
                       << "b";
    QTest::newRow("Z") << "all Z"
                       << "Z";
    QTest::newRow("Backspace") << "end bs"
                               << "";
    QTest::newRow("Backspace, then a letter") << "end bs k"
                                              << "k";
    QTest::newRow("Ctrl+V over the letter") << "all paste"
                                            << "A";
    QTest::newRow("Ctrl+V into the empty field") << "end bs paste"
                                                 << "";
    QTest::newRow("a second letter does not fit") << "end m"
                                                  << "A";
}

void TestInputRules::fillLetterKeys()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    auto form = ShowForm();
    RunSteps(*form, QStringLiteral("click RadioButton4;click Edit8"));
    QLineEdit *edit = form->Edit8;
    QTRY_VERIFY(edit->hasFocus());
    QApplication::clipboard()->setText(QStringLiteral("q"));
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
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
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
    QTest::newRow("the other six refused characters") << "a\"b*c/d<e>f|g" << QString() << "abcdefg";
    QTest::newRow("percent, dot, minus, blank") << "%s. -x" << QString() << "%s. -x";
    QTest::newRow("letters beyond ASCII")
        << QStringLiteral("\u00e4\u0416") << QString() << QStringLiteral("\u00e4\u0416");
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
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    TypeText(edit, typed);
    if (!pasted.isEmpty()) {
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(edit->text(), text);
}

void TestInputRules::exampleNames_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("example"); // a regular expression for the whole example
    for (const char *sChoice : {"RadioButton5", "RadioButton6", "RadioButton7"}) {
        const QString choice = QLatin1String(sChoice);
        QTest::addRow("%s: Report.txt", sChoice) << choice << "Report.txt"
                                                 << "Report\\.txt";
        QTest::addRow("%s: empty template", sChoice) << choice << QString() << "";
    }
    QTest::newRow("ordinal") << "RadioButton5"
                             << "Data%s.bin"
                             << "Data([0-9]|[1-9][0-9])\\.bin";
    QTest::newRow("random string") << "RadioButton7"
                                   << "Data%s.bin"
                                   << "Data[A-Za-z]{10}\\.bin";
    QTest::newRow("size") << "RadioButton6"
                          << "Data%s.bin"
                          << "Data(0Byte|[0-9]+[.,][0-9]{2}(Byte|KB|MB))\\.bin";
}

void TestInputRules::exampleNames()
{
    QFETCH(QString, choice);
    QFETCH(QString, typed);
    QFETCH(QString, example);
    auto form = ShowForm();
    RunSteps(*form, QStringLiteral("click ") + choice);
    RunSteps(*form, typed.isEmpty() ? QStringLiteral("empty Edit9")
                                    : QStringLiteral("type Edit9 ") + typed);
    QCOMPARE(form->Edit9->text(), typed);
    const QString sShown = form->Label7->text();
    QVERIFY2(
        QRegularExpression(QRegularExpression::anchoredPattern(example)).match(sShown).hasMatch(),
        qPrintable(sShown));
}

void TestInputRules::exampleRanges_data()
{
    QTest::addColumn<QString>("choice");
    QTest::newRow("ordinal: File0.txt to File99.txt") << "RadioButton5";
    QTest::newRow("size: File0Byte.txt to File1.00MB.txt") << "RadioButton6";
}

void TestInputRules::exampleRanges()
{
    QFETCH(QString, choice);
    auto form = ShowForm();
    RunSteps(*form, QStringLiteral("click ") + choice);
    const bool bOrdinal = choice == QStringLiteral("RadioButton5");
    const QRegularExpression pattern(QStringLiteral("^File(.*)\\.txt$"));
    double lowest = 1e18;
    double highest = -1;
    // Every change of the template draws anew; the template alternates between two spellings.
    for (int i = 0; i < 400; ++i) {
        form->Edit9->setText(i % 2 ? QStringLiteral("File%s.txt") : QStringLiteral(" File%s.txt"));
        const QRegularExpressionMatch match = pattern.match(form->Label7->text());
        QVERIFY2(match.hasMatch(), qPrintable(form->Label7->text()));
        double value = -1;
        if (bOrdinal) {
            bool bNumber = false;
            value = match.captured(1).toInt(&bNumber);
            QVERIFY2(bNumber && match.captured(1) == QString::number(int(value)),
                     qPrintable(form->Label7->text()));
        } else {
            value = BytesOf(match.captured(1));
        }
        QVERIFY2(value >= 0 && value <= (bOrdinal ? 99 : 1048576.0),
                 qPrintable(form->Label7->text()));
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    // 400 uniform draws reach both tenths of the range.
    const double top = bOrdinal ? 99 : 1048576.0;
    QVERIFY2(lowest < top / 10 && highest > top * 0.9,
             qPrintable(QStringLiteral("%1 .. %2").arg(lowest).arg(highest)));
}

void TestInputRules::blanksAroundGiveTheSameExample_data()
{
    QTest::addColumn<QString>("choice");
    QTest::newRow("ordinal") << "RadioButton5";
    QTest::newRow("size") << "RadioButton6";
    QTest::newRow("random string") << "RadioButton7";
}

void TestInputRules::blanksAroundGiveTheSameExample()
{
    QFETCH(QString, choice);
    auto form = ShowForm();
    RunSteps(*form, QStringLiteral("click ") + choice);
    QStringList examples;
    for (const QString &sTemplate :
         {QStringLiteral("Log%s.txt"), QStringLiteral("  Log%s.txt  ")}) {
        RunSteps(*form, QStringLiteral("type Edit9 Log%s.tx"));
        // The same draws for both spellings.
        TRandomSource::Shared().Seed(20261215);
        if (sTemplate.startsWith(u' ')) {
            form->Edit9->setText(sTemplate);
        } else {
            TypeChar(form->Edit9, u't');
        }
        QCOMPARE(form->Edit9->text(), sTemplate);
        examples << form->Label7->text();
    }
    QCOMPARE(examples.at(1), examples.at(0));
    QVERIFY(examples.at(0).startsWith(QStringLiteral("Log")));
}

void TestInputRules::freeSpaceLine_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("mount"); // what the file services give as mount point
    QTest::addColumn<qlonglong>("free");
    QTest::addColumn<QString>("line"); // "marked": the line kept its text
    QTest::newRow("folder on a mounted file system")
        << "/data/projects"
        << "/data" << 123456789LL
        << QStringLiteral("Free disk space on /data: ") + FormatFileSize(123456789);
    QTest::newRow("folder not yet made")
        << "/data/new/deeper/"
        << "/data" << 5368709120LL
        << QStringLiteral("Free disk space on /data: ") + FormatFileSize(5368709120LL);
    QTest::newRow("root") << "/"
                          << "/" << 0LL << "Free disk space on /: 0Byte";
    QTest::newRow("failed query") << "/data/projects"
                                  << "/data" << -1LL << "Free disk space on /data: 0Byte";
    QTest::newRow("relative folder") << "Data/Sub"
                                     << "/data" << 1024LL << "marked";
    QTest::newRow("blank before the folder") << " /data"
                                             << "/data" << 1024LL << "marked";
    QTest::newRow("backslashes are ordinary characters") << "\\\\server\\share"
                                                         << "/data" << 1024LL << "marked";
}

void TestInputRules::freeSpaceLine()
{
    QFETCH(QString, folder);
    QFETCH(QString, mount);
    QFETCH(qlonglong, free);
    QFETCH(QString, line);
#ifdef Q_OS_WIN
    QSKIP("the free-space line of POSIX folders");
#endif
    TFreeSpaceFileSystem fileSystem;
    fileSystem.sMountPoint = mount;
    fileSystem.iFree = free;
    auto form = ShowForm();
    form->aJobServices.aFileSystem = &fileSystem;
    form->Label4->setText(QStringLiteral("marked"));
    RunSteps(*form, QStringLiteral("type Edit1 ") + folder);
    QCOMPARE(form->Edit1->text(), folder);
    QCOMPARE(form->Label4->text(), line);
    if (line != QStringLiteral("marked"))
        QCOMPARE(fileSystem.aAsked.last(), folder);
    else
        QCOMPARE(fileSystem.aAsked, QStringList());
}

void TestInputRules::freeSpaceLineOnRealMount()
{
#ifndef Q_OS_LINUX
    QSKIP("a small file system is mounted on Linux only");
#else
    if (geteuid() != 0)
        QSKIP("mounting the small file system needs root");
    QVERIFY(m_dir.isValid());
    const QString sMount = m_dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(sMount));
    QProcess mount;
    mount.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=4m", "tmpfs", sMount});
    if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit ||
        mount.exitCode() != 0) {
        QSKIP(qPrintable(QStringLiteral("could not mount a 4 MiB tmpfs: ") +
                         QString::fromLocal8Bit(mount.readAllStandardError()).trimmed()));
    }
    struct TUnmount
    {
        QString sPath;
        ~TUnmount() { QProcess::execute(QStringLiteral("umount"), {sPath}); }
    } unmount{sMount};

    auto form = ShowForm();
    // A folder that does not exist yet is measured by its nearest existing folder.
    RunSteps(*form, QStringLiteral("type Edit1 ") + sMount + QStringLiteral("/not/yet"));
    QCOMPARE(form->Label4->text(), QStringLiteral("Free disk space on ") + sMount +
                                       QStringLiteral(": ") + FormatFileSize(4194304));
#endif
}

void TestInputRules::folderChooser_data()
{
    QTest::addColumn<QString>("answer"); // "cancel", or a path below the test folder ("@" is it)
    QTest::addColumn<QString>("edit1");  // "kept": Edit1 is unchanged
    QTest::newRow("cancelled") << "cancel"
                               << "kept";
    QTest::newRow("existing folder") << "@/chosen"
                                     << "@/chosen";
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("folder that does not exist") << "@/missing"
                                                << "kept";
    QTest::newRow("a file") << "@/file.txt"
                            << "kept";
    QTest::newRow("a link to a folder") << "@/link"
                                        << "@/link";
}

void TestInputRules::folderChooser()
{
    QFETCH(QString, answer);
    QFETCH(QString, edit1);
    QVERIFY(m_dir.isValid());
    const QString sBase = QDir(m_dir.path()).canonicalPath() + QStringLiteral("/chooser");
    QVERIFY(QDir().mkpath(sBase + QStringLiteral("/chosen")));
    QFile file(sBase + QStringLiteral("/file.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QFile::link(sBase + QStringLiteral("/chosen"), sBase + QStringLiteral("/link"));
    answer.replace(u'@', sBase);
    edit1.replace(u'@', sBase);

    TFreeSpaceFileSystem fileSystem;
    fileSystem.sMountPoint = QStringLiteral("/chooser-mount");
    fileSystem.iFree = 2048;
    int iAsked = 0;
    QWidget *aParent = nullptr;
    SetFolderChooserHandler([&](QWidget *parent) -> std::optional<QString> {
        ++iAsked;
        aParent = parent;
        if (answer == QStringLiteral("cancel"))
            return std::nullopt;
        // As the chooser gives it: no trailing delimiter except for the root.
        return ChosenFolderText(answer + u'/');
    });
    auto form = ShowForm();
    form->aJobServices.aFileSystem = &fileSystem;
    const QString sBefore = form->Edit1->text();
    form->Label4->setText(QStringLiteral("marked"));
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    SetFolderChooserHandler({});

    QCOMPARE(iAsked, 1);
    QCOMPARE(aParent, form.get());
    if (edit1 == QStringLiteral("kept")) {
        QCOMPARE(form->Edit1->text(), sBefore);
        QCOMPARE(form->Label4->text(), QStringLiteral("marked"));
    } else {
        QCOMPARE(form->Edit1->text(), edit1);
        QCOMPARE(form->Label4->text(),
                 QStringLiteral("Free disk space on /chooser-mount: ") + FormatFileSize(2048));
    }
}

QTEST_MAIN(TestInputRules)
#include "tst_input_rules.moc"
