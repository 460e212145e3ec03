#include "window/form1.h"

#include "engine/file_system.h"
#include "engine/generation_job.h"
#include "engine/job_settings.h"
#include "engine/paths.h"
#include "window/event_rules.h"
#include "window/form1_controls.h"
#include "window/form1_layout.h"
#include "window/window_placement.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>

TForm1 *Form1 = nullptr;

// The pictures live in a static library: register them before the first window uses them.
// (Q_INIT_RESOURCE declares its function, so this stays outside any namespace.)
static void RegisterImages()
{
    static const bool bRegistered = [] {
        Q_INIT_RESOURCE(images);
        return true;
    }();
    (void)bRegistered;
}

namespace {

// Whether Tab may move the focus to control: it takes focus by Tab, can be reached, and is not an
// unchecked radio button of a group whose checked button is the one Tab visits.
bool TakesTabFocus(const QWidget *window, QWidget *control)
{
    if (control == window || control->window() != window)
        return false;
    // Qt hands the Tab part of the focus policy within a group of radio buttons to the button
    // that last had the focus, which need not be the checked one (the program checks buttons
    // without focusing them). Within a group the checked state alone decides, below.
    const auto *radio = qobject_cast<const QRadioButton *>(control);
    const QButtonGroup *group = radio ? radio->group() : nullptr;
    const Qt::FocusPolicy policy = control->focusPolicy();
    if (group ? policy == Qt::NoFocus : (policy & Qt::TabFocus) != Qt::TabFocus)
        return false;
    if (control->focusProxy())
        return false;
    if (!control->isVisibleTo(window) || !control->isEnabled())
        return false;
    if (group && !radio->isChecked() && group->checkedButton())
        return false;
    return true;
}

} // namespace

int Tag(const QObject *control)
{
    return control ? control->property("tag").toInt() : 0;
}

TForm1::TForm1(QWidget *parent) : TForm1(TJobServices{}, parent) {}

TForm1::TForm1(const TJobServices &services, QWidget *parent)
    : QWidget(parent), aJobFlags(std::make_shared<TJobFlags>()), aJobServices(services)
{
    Form1 = this;
    RegisterImages();
    BuildForm1Layout(*this);
    BindEvents();
    RunHandler("FormCreate", this, [this] { FormCreate(this); });
}

TForm1::~TForm1()
{
    RunHandler("FormDestroy", this, [this] { FormDestroy(this); });
    // The controls are released after this; their going must run no handler.
    UnbindEvents(this);
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::BindEvents()
{
    BindChange(Edit1, "Edit1Change", [this](QObject *sender) { Edit1Change(sender); });
    BindClick(Button1, "Button1Click", [this](QObject *sender) { Button1Click(sender); });
    BindChange(Edit2, "Edit2Change", [this](QObject *sender) { Edit2Change(sender); });
    BindExit(Edit2, "Edit2Exit", [this](QObject *sender) { Edit2Exit(sender); });
    for (QRadioButton *button : {RadioButton1, RadioButton2, RadioButton8}) {
        BindRadioClick(button, "RadioButton3Click",
                       [this](QObject *sender) { RadioButton3Click(sender); });
    }
    for (QRadioButton *button : {RadioButton9, RadioButton3, RadioButton4}) {
        BindRadioClick(button, "RadioButton4Click",
                       [this](QObject *sender) { RadioButton4Click(sender); });
    }
    BindKeyPress(Edit8, "Edit8KeyPress",
                 [this](QObject *sender, QChar &key) { Edit8KeyPress(sender, key); });
    BindChange(Edit9, "Edit9Change", [this](QObject *sender) { Edit9Change(sender); });
    BindKeyPress(Edit9, "Edit9KeyPress",
                 [this](QObject *sender, QChar &key) { Edit9KeyPress(sender, key); });
    for (QRadioButton *button : {RadioButton5, RadioButton6, RadioButton7}) {
        BindRadioClick(button, "RadioButton5Click",
                       [this](QObject *sender) { RadioButton5Click(sender); });
    }
    BindClick(Button2, "Button2Click", [this](QObject *sender) { Button2Click(sender); });
}

void TForm1::FormCreate(QObject *)
{
    setWindowIcon(ImageList1->GetIcon(0));
    setWindowTitle(QStringLiteral("Plenwick v" PLENWICK_VERSION " - Orsyne"));
    aJobFlags->bGeneratingFiles = false;
    aJobFlags->bCanContinue = true;

    for (int i = 1; i <= 5; ++i) {
        if (auto *image = findChild<TImage *>(QStringLiteral("Image%1").arg(i)))
            image->setPixmap(ImageList2->GetIcon(i - 1).pixmap(32, 32));
    }

    Edit1->setText(
        ProgramFolder(aJobServices.aFileSystem ? *aJobServices.aFileSystem : SystemFileSystem()));
    Edit2->setText(QStringLiteral("1"));
    RadioButton1->setChecked(true);

    for (int i = 3; i <= 7; ++i) {
        if (auto *edit = findChild<QLineEdit *>(QStringLiteral("Edit%1").arg(i))) {
            MakeDigitsOnly(edit);
            edit->setText(QStringLiteral("1"));
        }
    }

    for (int i = 1; i <= 3; ++i) {
        if (auto *list = findChild<QComboBox *>(QStringLiteral("ComboBox%1").arg(i))) {
            list->setEditable(false);
            list->clear();
            list->addItems({QStringLiteral("Bytes"), QStringLiteral("KiloBytes"),
                            QStringLiteral("MegaBytes"), QStringLiteral("GigaBytes")});
            list->setCurrentIndex(2);
        }
    }

    Edit8->setText(QStringLiteral("A"));
    Panel1->SetBevel(false);
    Edit9->setText(QString::fromUtf16(kDefaultNameTemplate));
    RadioButton9->setChecked(true);
    RadioButton5->setChecked(true);
}

void TForm1::showEvent(QShowEvent *event)
{
    if (!m_bCentred && !event->spontaneous()) {
        m_bCentred = true;
        CenterOnScreen();
    }
    QWidget::showEvent(event);
}

void TForm1::CenterOnScreen()
{
    // The whole window, title bar and borders included, is centred.
    if (QScreen *screen = ScreenShowing(this))
        CenterFrameIn(*this, screen->availableGeometry());
}

bool TForm1::focusNextPrevChild(bool bNext)
{
    QWidget *current = focusWidget();
    if (!current)
        return QWidget::focusNextPrevChild(bNext);
    QWidget *candidate = current;
    do {
        candidate = bNext ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == current)
            return true;
    } while (!TakesTabFocus(this, candidate));
    candidate->setFocus(bNext ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
