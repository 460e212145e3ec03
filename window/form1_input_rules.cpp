// The rules that keep the window's inputs consistent, the key filters, the example name under the
// name template, the free-space line and the folder chooser.

#include "engine/file_system.h"
#include "engine/names.h"
#include "engine/number_rule.h"
#include "engine/paths.h"
#include "engine/random_source.h"
#include "engine/size_text.h"
#include "window/dialogs.h"
#include "window/form1.h"
#include "window/form1_controls.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>

namespace {

// The count value: the count text read by the number rule, 1 when it is not a number.
qint32 CountValue()
{
    // Goes through Form1, so Form1 and its Edit2 must be set before a handler gets here.
    return ReadNumber(Form1->Edit2->text(), 1);
}

// The file services the window asks: those of its jobs when a test has put others there.
TFileSystem &FileSystemOf(const TForm1 &form)
{
    return form.aJobServices.aFileSystem ? *form.aJobServices.aFileSystem : SystemFileSystem();
}

// The free-space line as the label shows it: a mount point too long for the width the label may
// take is shortened in its middle, so that the size stays in view.
QString FittedFreeSpaceLine(const QString &sMount, const QString &sSize,
                            const QFontMetrics &metrics, int iWidth)
{
    const QString sPrefix = QStringLiteral("Free disk space on ");
    const QString sSuffix = QStringLiteral(": ") + sSize;
    const int iRoom = iWidth - metrics.horizontalAdvance(sPrefix + sSuffix);
    return sPrefix + metrics.elidedText(sMount, Qt::ElideMiddle, std::max(0, iRoom)) + sSuffix;
}

QString TextOf(QObject *sender)
{
    // A sender that is not a line edit, or is null, gives an empty text.
    const auto *edit = qobject_cast<const QLineEdit *>(sender);
    return edit ? edit->text() : QString();
}

} // namespace

// The three Enable functions only switch inputs; which of them belong together is decided by the
// callers. They need Form1 to be set.
void EnableFixedSizeInputs(bool bEnabled)
{
    Form1->Edit3->setEnabled(bEnabled);
    Form1->ComboBox1->setEnabled(bEnabled);
}

void EnableGrowingSizeInputs(bool bEnabled)
{
    Form1->Edit4->setEnabled(bEnabled);
    Form1->Edit5->setEnabled(bEnabled);
    Form1->ComboBox2->setEnabled(bEnabled);
}

void EnableRandomSizeInputs(bool bEnabled)
{
    Form1->Edit6->setEnabled(bEnabled);
    Form1->Edit7->setEnabled(bEnabled);
    Form1->ComboBox3->setEnabled(bEnabled);
}

void TForm1::RadioButton3Click(QObject *Sender)
{
    // In the layout, tag 0 is on RadioButton1, 1 on RadioButton2 and 2 on RadioButton8, so exactly
    // the inputs beside the clicked button are switched on.
    const int iTag = Tag(Sender);
    EnableFixedSizeInputs(iTag == 0);
    EnableGrowingSizeInputs(iTag == 1);
    EnableRandomSizeInputs(iTag == 2);
}

void TForm1::RadioButton4Click(QObject *Sender)
{
    // Within Panel1 only RadioButton4 has tag 1, so the letter can be edited only for that choice.
    Edit8->setEnabled(Tag(Sender) == 1);
}

void TForm1::Edit2Change(QObject *Sender)
{
    const QString sCount = TextOf(Sender);
    RadioButton1->setText(sCount + QStringLiteral(" file(s) each"));
    if (CountValue() > 1)
        RadioButton2->setText(sCount + QStringLiteral(" files starting at"));
    // A count of 1, which is also what unreadable text gives, leaves no choice of growing or
    // random sizes. Checking RadioButton1 unchecks its siblings but sends no click, so the inputs
    // are switched by the lines below.
    if (!RadioButton1->isChecked() && CountValue() == 1)
        RadioButton1->setChecked(true);
    // Zero or a negative count leaves the inputs and buttons as they were.
    if (CountValue() < 1)
        return;
    if (RadioButton1->isChecked())
        EnableFixedSizeInputs(true);
    // RadioButton2 can still be checked here only with a count above 1, so its inputs stay on.
    if (RadioButton2->isChecked())
        return;
    EnableGrowingSizeInputs(false);
    if (!RadioButton8->isChecked())
        EnableRandomSizeInputs(false);
    RadioButton2->setEnabled(CountValue() > 1);
    RadioButton8->setEnabled(CountValue() > 1);
}

void TForm1::Edit2Exit(QObject *Sender)
{
    auto *edit = qobject_cast<QLineEdit *>(Sender);
    if (edit && TrimText(edit->text()).isEmpty())
        edit->setText(QStringLiteral("1"));
}

void TForm1::Edit8KeyPress(QObject *, QChar &Key)
{
    // Code 8 is the backspace, which must pass or the letter could not be deleted.
    if (!(Key.unicode() == 8 || IsAsciiLetter(Key)))
        Key = QChar();
}

void TForm1::Edit9KeyPress(QObject *, QChar &Key)
{
    // These are the printable characters Windows does not allow in a file name.
    switch (Key.unicode()) {
    case u'"':
    case u'*':
    case u'/':
    case u':':
    case u'<':
    case u'>':
    case u'?':
    case u'\\':
    case u'|':
        Key = QChar();
        break;
    default:
        break;
    }
}

void TForm1::Edit9Change(QObject *Sender)
{
    const QString sTemplate = TextOf(Sender);
    // The example is made up anew on each change from random values; with none of the three
    // buttons checked it stays as it is.
    if (RadioButton5->isChecked()) {
        Label7->setText(OrdinalFileName(sTemplate, TRandomSource::Shared().Below(100)));
    } else if (RadioButton6->isChecked()) {
        Label7->setText(
            FillNameTemplate(sTemplate, FormatFileSize(TRandomSource::Shared().Below(1048576))));
    } else if (RadioButton7->isChecked()) {
        Label7->setText(FillNameTemplate(sTemplate, RandomLetters(10)));
    }
}

void TForm1::RadioButton5Click(QObject *)
{
    // Passes Edit9 instead of the clicked button, because the template is read from the sender.
    Edit9Change(Edit9);
}

void TForm1::Edit1Change(QObject *Sender)
{
    const QString sFolder = TextOf(Sender);
    const QString sDrive = DrivePart(sFolder);
    if (sDrive.isEmpty())
        return;
    TFileSystem &fileSystem = FileSystemOf(*this);
    QString sShownDrive;
    qint64 iFree = -1;
    if (NativePathRules() == TPathRules::Windows) {
        const QChar d = sDrive.at(0);
        sShownDrive = QString(d);
        iFree = fileSystem.FreeSpaceOfDrive(WindowsDriveNumber(d));
    } else {
        sShownDrive = fileSystem.MountPoint(sFolder);
        if (sShownDrive.isEmpty())
            sShownDrive = sDrive;
        iFree = fileSystem.FreeSpaceOfFolder(sFolder);
    }
    const QString sSize = FormatFileSize(iFree);
    // The label may reach as far right as it lies in from the left edge of its group.
    const int iWidth = Label4->parentWidget()->width() - 2 * Label4->x();
    Label4->setText(FittedFreeSpaceLine(sShownDrive, sSize, Label4->fontMetrics(), iWidth));
    Label4->setToolTip(QStringLiteral("Free disk space on ") + sShownDrive + QStringLiteral(": ") +
                       sSize);
}

void TForm1::Button1Click(QObject *)
{
    const std::optional<QString> sChosen = ChooseFolder(this);
    // No value means that no folder was chosen; Edit1 is then left alone, as it is for a folder
    // that does not exist.
    if (!sChosen)
        return;
    if (FileSystemOf(*this).FolderExists(*sChosen))
        Edit1->setText(*sChosen);
}
