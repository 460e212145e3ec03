// The main window as it is first shown: every control's place, text and state, the window itself,
// the tab order, the unit lists, the numerals and the list columns.

#include "engine/file_system.h"
#include "engine/paths.h"
#include "tests/support/window_driver.h"
#include "window/dialogs.h"
#include "window/form1.h"
#include "window/form1_controls.h"
#include "window/progress_list.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <memory>

namespace {

// Marks a text column whose value is computed at run time.
const QString kProgramFolder = QStringLiteral("<program folder>");

// The pictures are registered by the first window.
bool ImagesBuiltIn()
{
    // Asks Qt's resource system about the first numeral only, and that answer stands for the whole
    // picture set, window icon and image lists included. It has to be asked after a TForm1 has
    // been constructed, which holds for both callers because init() has made the window by then.
    return QFile::exists(QStringLiteral(":/images/numeral-1.png"));
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and for a function with a
// data table it does so once per row. Every row therefore gets a new window in its start-up state,
// and a test may click, type or change texts without disturbing the next. Many tables use a
// control's object name as the row tag, which the test reads back to find the control.
class TestForm1Layout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    // Qt Test pairs a slot ending in _data with the slot of the same name and runs it first to
    // fill the table. That happens before init(), so m_form is still null there and a table may
    // hold only plain values and names.
    void startupState_data();
    void startupState();
    void window();
    void windowFont();
    void radioTags_data();
    void radioTags();
    void unitLists_data();
    void unitLists();
    void startupQuirks();
    void numerals_data();
    void numerals();
    void markersLieAboveGroups_data();
    void markersLieAboveGroups();
    void groupTitlesClearOfNumerals_data();
    void groupTitlesClearOfNumerals();
    void label9();
    void listColumns();
    void tabOrder_data();
    void tabOrder();
    void tabOrderFromEdit8();
    void membersMatchNames();

private:
    template <typename T> T *Control(const char *sName)
    {
        return m_form->findChild<T *>(QString::fromLatin1(sName));
    }

    // The window of the current row. It is null before the first init() and again after each
    // cleanup().
    std::unique_ptr<TForm1> m_form;
};

void TestForm1Layout::init()
{
    // The handler answers with an empty optional instead of a folder. It is installed before the
    // window is built, so it is in place from the window's first moment.
    SetFolderChooserHandler([](QWidget *) { return std::optional<QString>(); });
    m_form = std::make_unique<TForm1>();
    // The tests look at visibility, focus and final geometry, so the window has to be shown and
    // active before they start.
    QVERIFY(ShowActive(m_form.get()));
}

void TestForm1Layout::cleanup()
{
    // The window goes first, so the folder handler stays installed for as long as the window
    // lives. Only then is it replaced by an empty one.
    m_form.reset();
    SetFolderChooserHandler({});
}

// One row per visible control, tagged with its object name. The values must be streamed in the
// order in which the columns are added here, since Qt Test matches them by position and type.
void TestForm1Layout::startupState_data()
{
    // A class name tested with inherits(), so a control of a derived class passes too.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    // Relative to the parent widget, not to the window. For a label only the top and one side edge
    // are compared.
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QString>("text");
    // When this is empty, the text column must match exactly. Otherwise the pattern decides and
    // the text column is ignored.
    QTest::addColumn<QString>("textPattern");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("checked"); // -1: not a radio button

    // A null string serves both as "no text" and as "no pattern". A row with none in both places
    // therefore expects an empty caption.
    const QString none;
    auto row = [](const char *sName, const char *sKind, const char *sParent, QRect bounds,
                  const QString &sText, const QString &sPattern, bool bEnabled, int iChecked) {
        // The tag carries the control's name, so the test needs no separate name column.
        QTest::newRow(sName) << QString::fromLatin1(sKind) << QString::fromLatin1(sParent) << bounds
                             << sText << sPattern << bEnabled << iChecked;
    };
    // Free space differs between machines, so only the form is checked: either 0Byte or a number
    // with exactly two decimals and a unit. The separator may be a point or a comma, so an ending
    // of 12,34GB matches while 12.3GB does not.
    const QString sFreeSpace = QStringLiteral(
        "^Free disk space on .+: (0Byte|[0-9]+[.,][0-9]{2}(Byte|KB|MB|GB|TB|PB|EB))$");
    // Accepts the numbers 0 to 99 without a leading zero: File7.txt and File42.txt match,
    // File07.txt and File100.txt do not.
    const QString sExample = QStringLiteral("^File([0-9]|[1-9][0-9])\\.txt$");

    // clang-format off
    row("GroupBox1",    "QGroupBox",    "Form1",     QRect(24, 16, 433, 57),    QStringLiteral("  Select a destination directory for your files"), none, true, -1);
    // The marker is exchanged for the real folder in startupState(), because it depends on where
    // the program runs.
    row("Edit1",        "QLineEdit",    "GroupBox1", QRect(16, 26, 320, 21),    kProgramFolder,    none, true, -1);
    row("Button1",      "QPushButton",  "GroupBox1", QRect(342, 24, 75, 25),    QStringLiteral("..."), none, true, -1);
    row("GroupBox2",    "QGroupBox",    "Form1",     QRect(24, 87, 433, 55),    QStringLiteral("  Set up the number of files you want I create for you"), none, true, -1);
    // The 32 spaces leave a gap in the sentence for Edit2, which begins at x 168 of the same
    // group, within the label's span of 16 to 279.
    row("Label1",       "QLabel",       "GroupBox2", QRect(16, 26, 263, 13),    QStringLiteral("Overall I want you create me") + QString(32, u' ') + QStringLiteral("file(s)"), none, true, -1);
    row("Edit2",        "QLineEdit",    "GroupBox2", QRect(168, 23, 73, 21),    QStringLiteral("1"), none, true, -1);
    row("GroupBox3",    "QGroupBox",    "Form1",     QRect(24, 152, 433, 175),  QStringLiteral("  Tell me how to create your files"), none, true, -1);
    row("RadioButton1", "QRadioButton", "GroupBox3", QRect(16, 24, 146, 17),    QStringLiteral("1 file(s) each"), none, true, 1);
    row("Edit3",        "QLineEdit",    "GroupBox3", QRect(168, 22, 57, 21),    QStringLiteral("1"), none, true, -1);
    row("ComboBox1",    "QComboBox",    "GroupBox3", QRect(246, 22, 92, 21),    QStringLiteral("MegaBytes"), none, true, -1);
    row("RadioButton2", "QRadioButton", "GroupBox3", QRect(16, 51, 146, 17),    QStringLiteral("2 files, starting at"), none, false, 0);
    row("Edit4",        "QLineEdit",    "GroupBox3", QRect(168, 49, 57, 21),    QStringLiteral("1"), none, false, -1);
    row("Label3",       "QLabel",       "GroupBox3", QRect(231, 52, 8, 13),     QStringLiteral("+"), none, true, -1);
    row("Edit5",        "QLineEdit",    "GroupBox3", QRect(246, 49, 57, 21),    QStringLiteral("1"), none, false, -1);
    row("ComboBox2",    "QComboBox",    "GroupBox3", QRect(309, 49, 92, 21),    QStringLiteral("MegaBytes"), none, false, -1);
    row("RadioButton8", "QRadioButton", "GroupBox3", QRect(16, 78, 146, 17),    QStringLiteral("Random size between"), none, false, 0);
    row("Edit6",        "QLineEdit",    "GroupBox3", QRect(168, 76, 57, 21),    QStringLiteral("1"), none, false, -1);
    row("Label2",       "QLabel",       "GroupBox3", QRect(234, 79, 4, 13),     QStringLiteral(","), none, true, -1);
    row("Edit7",        "QLineEdit",    "GroupBox3", QRect(246, 76, 57, 21),    QStringLiteral("1"), none, false, -1);
    row("ComboBox3",    "QComboBox",    "GroupBox3", QRect(309, 76, 92, 21),    QStringLiteral("MegaBytes"), none, false, -1);
    row("Shape1",       "TShape",       "GroupBox3", QRect(26, 104, 375, 1),    none, none, true, -1);
    row("Panel1",       "TPanel",       "GroupBox3", QRect(16, 115, 385, 24),   none, none, true, -1);
    row("Label8",       "QLabel",       "Panel1",    QRect(0, 4, 43, 13),       QStringLiteral("Content:"), none, true, -1);
    // Checked at the same time as RadioButton1. Radio buttons exclude each other only among
    // children of one parent, and these belong to Panel1 while the size choices belong to
    // GroupBox3.
    row("RadioButton9", "QRadioButton", "Panel1",    QRect(55, 2, 91, 17),      QStringLiteral("NULL (empty)"), none, true, 1);
    row("RadioButton3", "QRadioButton", "Panel1",    QRect(155, 2, 89, 17),     QStringLiteral("Random data"), none, true, 0);
    row("RadioButton4", "QRadioButton", "Panel1",    QRect(261, 2, 89, 17),     QStringLiteral("ASCII value:"), none, true, 0);
    row("Edit8",        "QLineEdit",    "Panel1",    QRect(356, 0, 26, 21),     QStringLiteral("A"), none, true, -1);
    row("Label4",       "QLabel",       "GroupBox3", QRect(16, 152, 131, 13),   none, sFreeSpace, true, -1);
    // GroupBox5 stands above GroupBox4 in the window, at y 345 against 471, so the number in the
    // name does not give the step.
    row("GroupBox5",    "QGroupBox",    "Form1",     QRect(24, 345, 433, 112),  QStringLiteral(" What file name do you want for your files?"), none, true, -1);
    row("Label5",       "QLabel",       "GroupBox5", QRect(16, 24, 120, 13),    QStringLiteral("Base name for your files:"), none, true, -1);
    row("Edit9",        "QLineEdit",    "GroupBox5", QRect(168, 21, 249, 21),   QStringLiteral("File%s.txt"), none, true, -1);
    // Right-aligned, so the value that counts is the right edge: 176 + 241 = 417.
    row("Label9",       "QLabel",       "GroupBox5", QRect(176, 45, 241, 13),   QStringLiteral("Info: %s is the place holder for the options below "), none, true, -1);
    row("RadioButton5", "QRadioButton", "GroupBox5", QRect(16, 64, 105, 17),    QStringLiteral("Ordinal increase"), none, true, 1);
    row("RadioButton6", "QRadioButton", "GroupBox5", QRect(143, 64, 114, 17),   QStringLiteral("File size appended"), none, true, 0);
    row("RadioButton7", "QRadioButton", "GroupBox5", QRect(279, 64, 138, 17),   QStringLiteral("Random string appended"), none, true, 0);
    row("Label6",       "QLabel",       "GroupBox5", QRect(16, 87, 44, 13),     QStringLiteral("Example:"), none, true, -1);
    row("Label7",       "QLabel",       "GroupBox5", QRect(74, 87, 31, 13),     none, sExample, true, -1);
    row("GroupBox4",    "QGroupBox",    "Form1",     QRect(24, 471, 433, 178),  QStringLiteral("  Give me my files!"), none, true, -1);
    row("Button2",      "QPushButton",  "GroupBox4", QRect(16, 24, 75, 25),     QStringLiteral("Start!"), none, true, -1);
    row("ListView1",    "TProgressList","GroupBox4", QRect(16, 55, 401, 114),   none, none, true, -1);
    // The panel starts 14 pixels outside the window's left edge and its picture sits at 16 inside
    // it, so the numeral appears at window x 2. The four other numeral panels use the same
    // offsets.
    row("Panel2",       "TPanel",       "Form1",     QRect(-14, 4, 49, 32),     none, none, true, -1);
    row("Image1",       "TImage",       "Panel2",    QRect(16, 0, 32, 32),      none, none, true, -1);
    row("Panel3",       "TPanel",       "Form1",     QRect(-14, 75, 49, 32),    none, none, true, -1);
    row("Image2",       "TImage",       "Panel3",    QRect(16, 0, 32, 32),      none, none, true, -1);
    row("Panel4",       "TPanel",       "Form1",     QRect(-14, 144, 49, 32),   none, none, true, -1);
    row("Image3",       "TImage",       "Panel4",    QRect(16, 0, 32, 32),      none, none, true, -1);
    row("Panel5",       "TPanel",       "Form1",     QRect(-14, 333, 49, 32),   none, none, true, -1);
    row("Image4",       "TImage",       "Panel5",    QRect(16, 0, 32, 32),      none, none, true, -1);
    row("Panel6",       "TPanel",       "Form1",     QRect(-14, 459, 49, 32),   none, none, true, -1);
    row("Image5",       "TImage",       "Panel6",    QRect(16, 0, 32, 32),      none, none, true, -1);
    // clang-format on
}

// Checks one control against its row: class and parent first, then geometry, text, enabled state
// and, for radio buttons, the check mark. The order matters in that the pointers are verified
// before later lines follow them.
void TestForm1Layout::startupState()
{
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, bounds);
    QFETCH(QString, text);
    QFETCH(QString, textPattern);
    QFETCH(bool, enabled);
    QFETCH(int, checked);

    const QString sName = QString::fromLatin1(QTest::currentDataTag());
    auto *control = m_form->findChild<QWidget *>(sName);
    QVERIFY2(control, qPrintable(sName));
    // On failure the message gives the class the control really has.
    QVERIFY2(control->inherits(kind.toLatin1().constData()), control->metaObject()->className());
    QVERIFY(control->parentWidget());
    QCOMPARE(control->parentWidget()->objectName(), parent);

    if (auto *label = qobject_cast<TLabel *>(control)) {
        // A label takes the size of its text: its left edge (right edge when right-aligned) and
        // top stay where the layout puts them.
        QCOMPARE(control->size(), label->sizeHint());
        // Labels are compared by edges because their width follows the font. The right edge is
        // computed as x + width, since QRect::right() is one less than that.
        QCOMPARE(control->y(), bounds.y());
        if (label->alignment() & Qt::AlignRight)
            QCOMPARE(control->x() + control->width(), bounds.x() + bounds.width());
        else
            QCOMPARE(control->x(), bounds.x());
    } else {
        // geometry() is relative to the parent, as the table's bounds are.
        QCOMPARE(control->geometry(), bounds);
    }

    // This has to come before the comparison below, which would otherwise look for the marker
    // itself on the screen.
    if (text == kProgramFolder)
        text = ProgramFolder(SystemFileSystem());
    if (textPattern.isEmpty()) {
        QCOMPARE(ControlText(control), text);
    } else {
        // hasMatch() is satisfied by a match anywhere in the text, so the patterns carry their own
        // ^ and $ to cover the whole caption.
        const QString sShown = ControlText(control);
        QVERIFY2(QRegularExpression(textPattern).match(sShown).hasMatch(), qPrintable(sShown));
    }
    // isEnabled() is false when a parent is disabled, so a row that expects true also shows that
    // the groups and panels around the control are enabled.
    QCOMPARE(control->isEnabled(), enabled);
    // isVisible() needs every ancestor to be shown as well, which is why init() shows the window
    // first. It does not tell whether another widget covers the control.
    QVERIFY(control->isVisible());
    // Rows with -1 are not radio buttons and skip this. For the others, 1 means checked and 0
    // unchecked.
    if (checked >= 0) {
        auto *button = qobject_cast<QRadioButton *>(control);
        QVERIFY(button);
        QCOMPARE(button->isChecked(), checked == 1);
    }
}

void TestForm1Layout::window()
{
    QCOMPARE(m_form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(Form1, m_form.get());
    QCOMPARE(m_form->windowTitle(), QStringLiteral(PLENWICK_CAPTION));
    // The caption's text, "Plenwick v1.0.2 - Orsyne", is the window's own: a new version in
    // CMakeLists.txt changes what the window shows, so it is pinned here, and only here.
    QCOMPARE(QStringLiteral(PLENWICK_VERSION), QStringLiteral("1.0.2"));
    QVERIFY(m_form->isWindow());
    QCOMPARE(m_form->size(), QSize(465, 657));
    QCOMPARE(m_form->minimumSize(), QSize(465, 657));
    QCOMPARE(m_form->maximumSize(), QSize(465, 657));

    const Qt::WindowFlags flags = m_form->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

    // Centred on its screen.
    const QRect screen = m_form->screen()->availableGeometry();
    const QPoint offset = m_form->frameGeometry().center() - screen.center();
    QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
             qPrintable(QStringLiteral("%1, %2").arg(offset.x()).arg(offset.y())));

    QCOMPARE(m_form->aWorkerTask, nullptr);
    QVERIFY(m_form->aJobFlags);
    QCOMPARE(m_form->aJobFlags->bGeneratingFiles.load(), false);
    QCOMPARE(m_form->aJobFlags->bCanContinue.load(), true);

    if (ImagesBuiltIn()) {
        QVERIFY(!m_form->windowIcon().isNull());
        QCOMPARE(m_form->ImageList1->Count(), 1);
        QCOMPARE(m_form->ImageList1->GetBitmap(0).size(), QSize(16, 16));
    }
}

// Expects 11 pixels everywhere, in Tahoma where that font is installed and in some other family
// where it is not.
void TestForm1Layout::windowFont()
{
    const QFont font = m_form->font();
    QCOMPARE(font.pixelSize(), 11);
    // QFontInfo reports the font really used for a request. If Tahoma is missing it names the
    // substitute, and that tells the two cases apart.
    const QString sFamily = QFontInfo(QFont(QStringLiteral("Tahoma"))).family();
    if (sFamily.compare(QStringLiteral("Tahoma"), Qt::CaseInsensitive) == 0)
        QCOMPARE(font.family(), QStringLiteral("Tahoma"));
    else
        QVERIFY(font.family() != QStringLiteral("Tahoma"));
    // Every control but Label9 uses the window's font.
    const auto controls = m_form->findChildren<QWidget *>();
    // Label9 has its own test. Unnamed widgets are passed over because Qt controls can create such
    // inner parts for themselves.
    for (const QWidget *control : controls) {
        if (control->objectName() == QStringLiteral("Label9") || control->objectName().isEmpty())
            continue;
        QVERIFY2(control->font() == font, qPrintable(control->objectName()));
    }
}

void TestForm1Layout::radioTags_data()
{
    QTest::addColumn<int>("tag");
    // The tags are distinct only among the three size choices: 0, 1 and 2. In the content group
    // RadioButton9 and RadioButton3 both carry 0, and the naming choices all carry 0, so a tag
    // alone does not identify a button there.
    const std::pair<const char *, int> tags[] = {
        {"RadioButton1", 0}, {"RadioButton2", 1}, {"RadioButton8", 2},
        {"RadioButton9", 0}, {"RadioButton3", 0}, {"RadioButton4", 1},
        {"RadioButton5", 0}, {"RadioButton6", 0}, {"RadioButton7", 0},
    };
    for (const auto &[sName, iTag] : tags)
        QTest::newRow(sName) << iTag;
}

void TestForm1Layout::radioTags()
{
    QFETCH(int, tag);
    auto *button = m_form->findChild<QRadioButton *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(button);
    QCOMPARE(Tag(button), tag);
    // Exclusion comes from Qt's automatic grouping by parent. Moving a button to another parent
    // would therefore change which buttons it switches off.
    QVERIFY(button->autoExclusive());
}

void TestForm1Layout::unitLists_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("same size") << QStringLiteral("ComboBox1");
    QTest::newRow("growing") << QStringLiteral("ComboBox2");
    QTest::newRow("random") << QStringLiteral("ComboBox3");
}

// Runs the same checks on all three lists, which must offer the same four units in the same order
// and start on index 2, MegaBytes.
void TestForm1Layout::unitLists()
{
    QFETCH(QString, name);
    auto *list = m_form->findChild<QComboBox *>(name);
    QVERIFY(list);
    QCOMPARE(list->count(), 4);
    const QStringList expected = {QStringLiteral("Bytes"), QStringLiteral("KiloBytes"),
                                  QStringLiteral("MegaBytes"), QStringLiteral("GigaBytes")};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(list->itemText(i), expected.at(i));
    QCOMPARE(list->currentIndex(), 2);
    QCOMPARE(list->currentText(), QStringLiteral("MegaBytes"));
    QVERIFY(!list->isEditable());
    // A combo box has a line edit only while it is editable, so null confirms the check above from
    // another side.
    QCOMPARE(list->lineEdit(), nullptr);

    // Typing into an enabled list picks an entry; it never adds text of its own.
    list->setEnabled(true);
    // ComboBox2 and ComboBox3 start disabled, and a disabled widget cannot take the focus, hence
    // the enabling first.
    list->setFocus();
    // No unit begins with z, so the keys find no entry. The checks that follow ask only that the
    // list still has four entries and shows one of them.
    QTest::keyClicks(list, QStringLiteral("zzz"));
    QCOMPARE(list->count(), 4);
    QVERIFY(expected.contains(list->currentText()));
}

// Pins start-up behaviour that looks inconsistent but is expected, so that tidying it up shows as
// a failing test.
void TestForm1Layout::startupQuirks()
{
    // The growing choice keeps its layout caption until a count above 1 is entered.
    QCOMPARE(m_form->RadioButton2->text(), QStringLiteral("2 files, starting at"));
    // No content handler ran during start-up, so the letter is enabled beside "NULL (empty)".
    QVERIFY(m_form->RadioButton9->isChecked());
    QVERIFY(m_form->Edit8->isEnabled());
    // The field holds a single character, which suits its place beside the "ASCII value:" choice.
    QCOMPARE(m_form->Edit8->maxLength(), 1);
    QVERIFY(!m_form->Panel1->HasBevel());
    // With a count of 1 neither of the other size choices can be chosen.
    QTest::mouseClick(m_form->RadioButton2, Qt::LeftButton, {}, QPoint(6, 8));
    // One check after both clicks is enough. If either click had taken effect, automatic exclusion
    // would have unchecked RadioButton1, and the other click could not check it again.
    QTest::mouseClick(m_form->RadioButton8, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(m_form->RadioButton1->isChecked());
}

void TestForm1Layout::numerals_data()
{
    QTest::addColumn<int>("number");
    // The tags are Image1 to Image5, while the number column counts from 1 and the image list from
    // 0. Image3 is therefore compared with bitmap 2.
    for (int i = 1; i <= 5; ++i)
        QTest::newRow(qPrintable(QStringLiteral("Image%1").arg(i))) << i;
}

void TestForm1Layout::numerals()
{
    QFETCH(int, number);
    auto *image = m_form->findChild<TImage *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(image);
    // The numeral covers the window's pixels 2 to 33 across.
    QCOMPARE(image->mapTo(m_form.get(), QPoint(0, 0)).x(), 2);
    // Starting at 2 with a width of 32, the last column covered is 2 + 32 - 1 = 33.
    QCOMPARE(image->size(), QSize(32, 32));
    // The position and size checks come before the skip, so they hold in a build without pictures
    // too.
    if (!ImagesBuiltIn())
        QSKIP("The numeral pictures are not built in");
    QCOMPARE(m_form->ImageList2->Count(), 5);
    const QPixmap shown = image->pixmap();
    QVERIFY(!shown.isNull());
    // The size is taken after dividing by the device pixel ratio. On a screen with ratio 2 the
    // pixmap has 64 by 64 pixels and still counts as 32 by 32.
    QCOMPARE(shown.deviceIndependentSize().toSize(), QSize(32, 32));
    // The list's bitmap is scaled to the shown pixmap's real pixel size, and both go to one
    // format, because images of different size or format would not compare equal.
    QCOMPARE(shown.toImage().convertToFormat(QImage::Format_ARGB32),
             m_form->ImageList2->GetBitmap(number - 1)
                 .toImage()
                 .scaled(shown.size())
                 .convertToFormat(QImage::Format_ARGB32));
}

void TestForm1Layout::markersLieAboveGroups_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("image");
    QTest::newRow("step 1") << QStringLiteral("GroupBox1") << QStringLiteral("Image1");
    QTest::newRow("step 2") << QStringLiteral("GroupBox2") << QStringLiteral("Image2");
    QTest::newRow("step 3") << QStringLiteral("GroupBox3") << QStringLiteral("Image3");
    // Steps 4 and 5 cross over: the fourth group from the top is GroupBox5 and the fifth is
    // GroupBox4, while the images keep the order of the steps.
    QTest::newRow("step 4") << QStringLiteral("GroupBox5") << QStringLiteral("Image4");
    QTest::newRow("step 5") << QStringLiteral("GroupBox4") << QStringLiteral("Image5");
}

// Each numeral overlaps the corner of its group, so the stacking order decides which is seen. For
// step 1 the probe is (24, 16) + (2, 4) = (26, 20), inside Image1's area of x 2 to 33 and y 4 to
// 35.
void TestForm1Layout::markersLieAboveGroups()
{
    QFETCH(QString, group);
    QFETCH(QString, image);
    auto *box = m_form->findChild<QGroupBox *>(group);
    QVERIFY(box);
    // The group's top-left corner lies under its numeral.
    const QPoint corner = box->geometry().topLeft() + QPoint(2, 4);
    // childAt() returns the topmost widget at the point. If the group were stacked above the
    // numeral's panel, its name would come back instead.
    QWidget *top = m_form->childAt(corner);
    QVERIFY(top);
    QCOMPARE(top->objectName(), image);
}

void TestForm1Layout::groupTitlesClearOfNumerals_data()
{
    // Uses the same pairs of group and numeral, so a change to that table affects both tests.
    markersLieAboveGroups_data();
}

void TestForm1Layout::groupTitlesClearOfNumerals()
{
    QFETCH(QString, group);
    QFETCH(QString, image);
    auto *box = m_form->findChild<QGroupBox *>(group);
    auto *numeral = m_form->findChild<TImage *>(image);
    QVERIFY(box);
    QVERIFY(numeral);

    // The title as the group box's own style places it, for the box as it is drawn.
    QStyleOptionGroupBox option;
    // QGroupBox fills such an option in a protected method, so the test builds it by hand.
    // initFrom() supplies the rectangle, font metrics and state, and the lines below add what is
    // particular to a group box.
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = box->alignment();
    // No check box is listed, because the groups are not checkable. A checkable group would need
    // that part too, as it shifts the title.
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // The style answers in the box's own coordinates. The title is moved into window coordinates
    // so that it can be compared with the numeral, whose parent is a different widget.
    const QRect title =
        box->style()
            ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box)
            .translated(box->mapTo(m_form.get(), QPoint(0, 0)));
    const QRect shown(numeral->mapTo(m_form.get(), QPoint(0, 0)), numeral->size());

    // Gives both rectangles in window coordinates for the failure messages, since the title's
    // place depends on the style and font in use.
    const auto where = [&] {
        return QStringLiteral("title %1,%2 %3x%4, numeral %5,%6 %7x%8")
            .arg(title.x())
            .arg(title.y())
            .arg(title.width())
            .arg(title.height())
            .arg(shown.x())
            .arg(shown.y())
            .arg(shown.width())
            .arg(shown.height());
    };
    // This comes first because a null rectangle intersects nothing and would slip through the
    // overlap check.
    QVERIFY2(!title.isEmpty(), qPrintable(where()));
    // The title stands beside the numeral, at its height, inside the group: not under it.
    QVERIFY2(title.top() < shown.bottom() && title.bottom() > shown.top(), qPrintable(where()));
    QVERIFY2(!title.intersects(shown), qPrintable(where()));
    // Stronger than the check above: a numeral ends at window x 33, so the title must start at 34
    // or later.
    QVERIFY2(title.left() > shown.right(), qPrintable(where()));
    QVERIFY2(box->geometry().contains(title), qPrintable(where())); // the window holds the groups
}

// Label9 differs from the other labels in being italic, grey and right-aligned, while its size and
// family stay those of the window.
void TestForm1Layout::label9()
{
    TLabel *label = m_form->Label9;
    QVERIFY(label->font().italic());
    QCOMPARE(label->font().pixelSize(), 11);
    QCOMPARE(label->font().family(), m_form->font().family());
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x80));
    QVERIFY(label->alignment() & Qt::AlignRight);
    QCOMPARE(label->geometry().right(), 416); // its right edge at 417, level with Edit9's
    // Both controls are children of GroupBox5, so their coordinates can be compared directly: 168
    // + 249 and 176 + 241 both give 417.
    QCOMPARE(m_form->Edit9->geometry().right(), label->geometry().right());
    // A new text keeps the right edge.
    label->setText(QStringLiteral("x"));
    // The label shrinks to the width of one letter, so its left edge has to move right for this to
    // hold.
    QCOMPARE(label->geometry().right(), 416);
}

void TestForm1Layout::listColumns()
{
    TProgressList *list = m_form->ListView1;
    QCOMPARE(list->RowCount(), 0);
    QCOMPARE(list->Model()->ColumnTitles(),
             QStringList(
                 {QStringLiteral("Filename"), QStringLiteral("Size"), QStringLiteral("Status")}));
    // The columns take 200 + 75 + 100 = 375 of the list's 401 pixels.
    QCOMPARE(list->Header()->sectionSize(0), 200);
    QCOMPARE(list->Header()->sectionSize(1), 75);
    QCOMPARE(list->Header()->sectionSize(2), 100);
}

// The chain starts and ends with Edit1, so the step from the last control back to the first is
// covered too. Disabled controls are missing from it, and of each radio group only the checked
// button is a stop.
void TestForm1Layout::tabOrder_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QString>("to");
    // clang-format off
    const char *const chain[] = {"Edit1", "Button1", "Edit2", "RadioButton1", "Edit3", "ComboBox1",
                                 "RadioButton9", "Edit8", "Button2", "ListView1", "Edit9",
                                 "RadioButton5", "Edit1"};
    // clang-format on
    for (size_t i = 0; i + 1 < std::size(chain); ++i) {
        // Each neighbouring pair gives two rows. The first pair yields Tab from Edit1 to Button1
        // and Shift+Tab from Button1 to Edit1, and 13 entries make 12 pairs and 24 rows.
        QTest::addRow("Tab from %s", chain[i])
            << QString::fromLatin1(chain[i]) << true << QString::fromLatin1(chain[i + 1]);
        QTest::addRow("Shift+Tab from %s", chain[i + 1])
            << QString::fromLatin1(chain[i + 1]) << false << QString::fromLatin1(chain[i]);
    }
}

void TestForm1Layout::tabOrder()
{
    QFETCH(QString, from);
    QFETCH(bool, forward);
    QFETCH(QString, to);
    auto *start = m_form->findChild<QWidget *>(from);
    QVERIFY(start);
    PressTab(start, forward);
    // A failed check inside a helper returns only from the helper, so the test has to stop itself
    // here.
    if (QTest::currentTestFailed())
        return;
    // The focus widget is null when no widget has the focus, and the next line reads its name.
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), to);
}

// Walks several stops in one window without setting the focus in between, whereas tabOrder()
// starts each single step afresh.
void TestForm1Layout::tabOrderFromEdit8()
{
    // Step 3 is followed by step 5, then step 4.
    m_form->Edit8->setFocus(Qt::OtherFocusReason);
    // Waits for the focus to arrive before any key is sent. The cast gives both sides the same
    // pointer type, which QCOMPARE needs.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_form->Edit8));
    const QList<QWidget *> expected = {m_form->Button2, m_form->ListView1, m_form->Edit9};
    for (QWidget *next : expected) {
        // The key goes to whatever has the focus now, so each round depends on the one before
        // having landed where expected.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

// Ties the form's public members to their object names. The other tests find controls by name,
// while code that uses a member relies on the pointer leading to the same control.
void TestForm1Layout::membersMatchNames()
{
    const std::pair<QObject *, const char *> members[] = {
        {m_form->GroupBox1, "GroupBox1"},
        {m_form->Button1, "Button1"},
        {m_form->Edit1, "Edit1"},
        {m_form->GroupBox2, "GroupBox2"},
        {m_form->GroupBox3, "GroupBox3"},
        {m_form->Label1, "Label1"},
        {m_form->Edit2, "Edit2"},
        {m_form->ComboBox1, "ComboBox1"},
        {m_form->Edit3, "Edit3"},
        {m_form->RadioButton1, "RadioButton1"},
        {m_form->RadioButton2, "RadioButton2"},
        {m_form->ComboBox2, "ComboBox2"},
        {m_form->Edit4, "Edit4"},
        {m_form->Label3, "Label3"},
        {m_form->Edit5, "Edit5"},
        {m_form->Label4, "Label4"},
        {m_form->GroupBox4, "GroupBox4"},
        {m_form->ListView1, "ListView1"},
        {m_form->Button2, "Button2"},
        {m_form->GroupBox5, "GroupBox5"},
        {m_form->Shape1, "Shape1"},
        {m_form->RadioButton5, "RadioButton5"},
        {m_form->RadioButton6, "RadioButton6"},
        {m_form->Label6, "Label6"},
        {m_form->Label7, "Label7"},
        {m_form->Edit9, "Edit9"},
        {m_form->Label5, "Label5"},
        {m_form->Panel1, "Panel1"},
        {m_form->RadioButton3, "RadioButton3"},
        {m_form->RadioButton4, "RadioButton4"},
        {m_form->Edit8, "Edit8"},
        {m_form->RadioButton7, "RadioButton7"},
        {m_form->Label8, "Label8"},
        {m_form->ImageList1, "ImageList1"},
        {m_form->Label9, "Label9"},
        {m_form->ImageList2, "ImageList2"},
        {m_form->Panel2, "Panel2"},
        {m_form->Image1, "Image1"},
        {m_form->Panel3, "Panel3"},
        {m_form->Image2, "Image2"},
        {m_form->Panel4, "Panel4"},
        {m_form->Image3, "Image3"},
        {m_form->Panel5, "Panel5"},
        {m_form->Image4, "Image4"},
        {m_form->Panel6, "Panel6"},
        {m_form->Image5, "Image5"},
        {m_form->RadioButton8, "RadioButton8"},
        {m_form->ComboBox3, "ComboBox3"},
        {m_form->Edit7, "Edit7"},
        {m_form->Edit6, "Edit6"},
        {m_form->Label2, "Label2"},
        {m_form->RadioButton9, "RadioButton9"},
    };
    // The 50 controls of the start-up table plus ImageList1 and ImageList2. A new member has to be
    // added to the list and counted here.
    QCOMPARE(std::size(members), size_t(52));
    for (const auto &[member, sName] : members) {
        // Checked before the name is read, so an unset member fails with its own name as the
        // message instead of crashing.
        QVERIFY2(member, sName);
        QCOMPARE(member->objectName(), QString::fromLatin1(sName));
        // A widget may sit at any depth, as Image1 does inside Panel2. For an object that is not a
        // widget the cast gives null, so it passes only as a direct child of the window.
        QCOMPARE(member->parent() == m_form.get() ||
                     m_form->isAncestorOf(qobject_cast<QWidget *>(member)),
                 true);
    }
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestForm1Layout)
#include "tst_form1_layout.moc"
