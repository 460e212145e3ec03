// The layout of the main window: every control with its place, size, tab order, text and state,
// the three columns of the file list and the pictures of the two image lists.

#include "window/form1_layout.h"

#include "window/form1.h"
#include "window/form1_controls.h"
#include "window/progress_list.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHash>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

// The window.
constexpr const char *kFormName = "Form1";
constexpr const char *kFormCaption = "Plenwick";
// The groups end at 24 + 433 = 457 across and the lowest one at 471 + 178 = 649 down, which leaves
// 8 pixels free on both sides.
constexpr int kClientWidth = 465;
constexpr int kClientHeight = 657;
constexpr const char *kFontFamily = "Tahoma";
// In pixels like the places in the table, so that text and layout keep their proportion whatever
// point size the system prefers.
constexpr int kFontPixelSize = 11;

// The kind decides which widget CreateControl makes, whether it takes the focus and whether it is
// put beneath its siblings. A new kind needs a case in CreateControl, or the control stays null
// and is used right after the switch.
enum class TKind
{
    GroupBox,
    Edit,
    Button,
    RadioButton,
    ComboBox,
    Label,
    ListView,
    Panel,
    Image,
    Shape
};

// Single bits, joined with | in the table and tested one by one with &. An option counts only for
// the kinds whose case in CreateControl looks at it; kDisabled works for every kind.
enum TOption : unsigned
{
    kNone = 0,
    kChecked = 1u << 0,    // radio button checked by the layout
    kDisabled = 1u << 1,   // control disabled
    kOneChar = 1u << 2,    // edit holding at most one character
    kRightAlign = 1u << 3, // text right-aligned (a label keeps its right edge)
    kInfoFont = 1u << 4,   // own font: the window's face and size, grey and italic
    kGreyPen = 1u << 5,    // shape outline drawn in grey
};

// One control of the window. The table is read several times: to create the controls, to order the
// focus, to place the group titles and to fit the font.
struct TControlRow
{
    const char *sName;
    TKind kind;
    // Must name a row further up, as the parent is looked up while the rows are being created.
    const char *sParent; // nullptr: the window
    // Relative to the parent: Edit1 at 16 in GroupBox1, which stands at 24, lies 40 pixels from
    // the window's left edge.
    int iLeft, iTop, iWidth, iHeight;
    int iTab; // place in the tab order among its siblings; -1: takes no focus
    const char *sText;
    unsigned iOptions;
    // Kept as the control's "tag" property, by which shared click handlers tell their senders
    // apart.
    int iTag;
};

// Parents come before their children; later siblings lie above earlier ones (the marker panels
// above the group boxes). Texts that start-up replaces are left empty.
// clang-format off
const TControlRow kControls[] = {
    // name          kind                 parent       left   top width height tab text                                                 options                  tag
    {"GroupBox1",    TKind::GroupBox,     nullptr,       24,   16,  433,   57,   0, "  Select a destination directory for your files",    kNone,                   0},
    {"Edit1",        TKind::Edit,         "GroupBox1",   16,   26,  320,   21,   0, "",                                                   kNone,                   0},
    {"Button1",      TKind::Button,       "GroupBox1",  342,   24,   75,   25,   1, "...",                                                kNone,                   0},

    {"GroupBox2",    TKind::GroupBox,     nullptr,       24,   87,  433,   55,   1, "  Set up the number of files you want I create for you", kNone,                   0},
    {"Label1",       TKind::Label,        "GroupBox2",   16,   26,  263,   13,  -1, "Overall I want you create me                                file(s)", kNone,                   0},
    {"Edit2",        TKind::Edit,         "GroupBox2",  168,   23,   73,   21,   0, "",                                                   kNone,                   0},

    {"GroupBox3",    TKind::GroupBox,     nullptr,       24,  152,  433,  175,   2, "  Tell me how to create your files",                 kNone,                   0},
    {"RadioButton1", TKind::RadioButton,  "GroupBox3",   16,   24,  146,   17,   0, "",                                                   kNone,                   0},
    {"Edit3",        TKind::Edit,         "GroupBox3",  168,   22,   57,   21,   1, "",                                                   kNone,                   0},
    {"ComboBox1",    TKind::ComboBox,     "GroupBox3",  246,   22,   92,   21,   2, "",                                                   kNone,                   0},
    {"RadioButton2", TKind::RadioButton,  "GroupBox3",   16,   51,  146,   17,   3, "2 files, starting at",                               kDisabled,               1},
    {"Edit4",        TKind::Edit,         "GroupBox3",  168,   49,   57,   21,   4, "",                                                   kDisabled,               0},
    {"Label3",       TKind::Label,        "GroupBox3",  231,   52,    8,   13,  -1, "+",                                                  kNone,                   0},
    {"Edit5",        TKind::Edit,         "GroupBox3",  246,   49,   57,   21,   5, "",                                                   kDisabled,               0},
    {"ComboBox2",    TKind::ComboBox,     "GroupBox3",  309,   49,   92,   21,   6, "",                                                   kDisabled,               0},
    {"RadioButton8", TKind::RadioButton,  "GroupBox3",   16,   78,  146,   17,   7, "Random size between",                                kDisabled,               2},
    {"Edit6",        TKind::Edit,         "GroupBox3",  168,   76,   57,   21,   8, "",                                                   kDisabled,               0},
    {"Label2",       TKind::Label,        "GroupBox3",  234,   79,    4,   13,  -1, ",",                                                  kNone,                   0},
    {"Edit7",        TKind::Edit,         "GroupBox3",  246,   76,   57,   21,   9, "",                                                   kDisabled,               0},
    {"ComboBox3",    TKind::ComboBox,     "GroupBox3",  309,   76,   92,   21,  10, "",                                                   kDisabled,               0},
    {"Shape1",       TKind::Shape,        "GroupBox3",   26,  104,  375,    1,  -1, "",                                                   kGreyPen,                0},
    {"Panel1",       TKind::Panel,        "GroupBox3",   16,  115,  385,   24,  11, "",                                                   kNone,                   0},
    {"Label8",       TKind::Label,        "Panel1",       0,    4,   43,   13,  -1, "Content:",                                           kNone,                   0},
    {"RadioButton9", TKind::RadioButton,  "Panel1",      55,    2,   91,   17,   0, "NULL (empty)",                                       kChecked,                0},
    {"RadioButton3", TKind::RadioButton,  "Panel1",     155,    2,   89,   17,   1, "Random data",                                        kNone,                   0},
    {"RadioButton4", TKind::RadioButton,  "Panel1",     261,    2,   89,   17,   2, "ASCII value:",                                       kNone,                   1},
    {"Edit8",        TKind::Edit,         "Panel1",     356,    0,   26,   21,   3, "A",                                                  kOneChar,                0},
    {"Label4",       TKind::Label,        "GroupBox3",   16,  152,  131,   13,  -1, "",                                                   kNone,                   0},

    {"GroupBox5",    TKind::GroupBox,     nullptr,       24,  345,  433,  112,   4, " What file name do you want for your files?",        kNone,                   0},
    {"Label5",       TKind::Label,        "GroupBox5",   16,   24,  120,   13,  -1, "Base name for your files:",                          kNone,                   0},
    {"Edit9",        TKind::Edit,         "GroupBox5",  168,   21,  249,   21,   0, "",                                                   kNone,                   0},
    {"Label9",       TKind::Label,        "GroupBox5",  176,   45,  241,   13,  -1, "Info: %s is the place holder for the options below ", kRightAlign | kInfoFont, 0},
    {"RadioButton5", TKind::RadioButton,  "GroupBox5",   16,   64,  105,   17,   1, "Ordinal increase",                                   kNone,                   0},
    {"RadioButton6", TKind::RadioButton,  "GroupBox5",  143,   64,  114,   17,   2, "File size appended",                                 kNone,                   0},
    {"RadioButton7", TKind::RadioButton,  "GroupBox5",  279,   64,  138,   17,   3, "Random string appended",                             kNone,                   0},
    {"Label6",       TKind::Label,        "GroupBox5",   16,   87,   44,   13,  -1, "Example:",                                           kNone,                   0},
    {"Label7",       TKind::Label,        "GroupBox5",   74,   87,   31,   13,  -1, "",                                                   kNone,                   0},

    {"GroupBox4",    TKind::GroupBox,     nullptr,       24,  471,  433,  178,   3, "  Give me my files!",                                kNone,                   0},
    {"Button2",      TKind::Button,       "GroupBox4",   16,   24,   75,   25,   0, "Start!",                                             kNone,                   0},
    {"ListView1",    TKind::ListView,     "GroupBox4",   16,   55,  401,  114,   1, "",                                                   kNone,                   0},

    // The numbered markers of the five steps, reaching 14 pixels past the window's left edge.
    {"Panel2",       TKind::Panel,        nullptr,      -14,    4,   49,   32,   5, "",                                                   kNone,                   0},
    {"Image1",       TKind::Image,        "Panel2",      16,    0,   32,   32,  -1, "",                                                   kNone,                   0},
    {"Panel3",       TKind::Panel,        nullptr,      -14,   75,   49,   32,   6, "",                                                   kNone,                   0},
    {"Image2",       TKind::Image,        "Panel3",      16,    0,   32,   32,  -1, "",                                                   kNone,                   0},
    {"Panel4",       TKind::Panel,        nullptr,      -14,  144,   49,   32,   7, "",                                                   kNone,                   0},
    {"Image3",       TKind::Image,        "Panel4",      16,    0,   32,   32,  -1, "",                                                   kNone,                   0},
    {"Panel5",       TKind::Panel,        nullptr,      -14,  333,   49,   32,   8, "",                                                   kNone,                   0},
    {"Image4",       TKind::Image,        "Panel5",      16,    0,   32,   32,  -1, "",                                                   kNone,                   0},
    {"Panel6",       TKind::Panel,        nullptr,      -14,  459,   49,   32,   9, "",                                                   kNone,                   0},
    {"Image5",       TKind::Image,        "Panel6",      16,    0,   32,   32,  -1, "",                                                   kNone,                   0},
};
// clang-format on

// The columns of the file list: title and width in pixels.
struct TColumnRow
{
    // Read as Latin-1, unlike the control texts, which are read as UTF-8.
    const char *sTitle;
    int iWidth;
};
// The widths add up to 375 of the list's 401 pixels, which leaves 26 for its frame and a vertical
// scroll bar.
const TColumnRow kFileListColumns[] = {
    {"Filename", 200},
    {"Size", 75},
    {"Status", 100},
};

// The image lists: picture size and the pictures in their order.
struct TImageListRow
{
    const char *sName;
    int iWidth, iHeight;
    // A longer list of pictures needs a larger array here; places not given in the table become
    // nullptr by aggregate initialisation.
    const char *pictures[5]; // in order; unused places are nullptr
};
// The order fixes the index of each picture, so numeral-1 is at index 0. A picture that cannot be
// loaded is not added, and those after it move down by one.
const TImageListRow kImageLists[] = {
    {"ImageList1", 16, 16, {":/images/window-icon.png"}},
    {"ImageList2",
     32,
     32,
     {":/images/numeral-1.png", ":/images/numeral-2.png", ":/images/numeral-3.png",
      ":/images/numeral-4.png", ":/images/numeral-5.png"}},
};

constexpr QRgb kGrey = qRgb(0x80, 0x80, 0x80);

// How far the step numerals reach into the groups they mark: from the groups' left edge to just
// past the numerals (the numerals cover the window's pixels 2 to 33 across, the groups begin
// at 24).
int NumeralReachIntoGroups()
{
    // Both start at the far end of the int range, so that the first matching row replaces them and
    // an untouched value shows that no row matched.
    int iGroupsLeft = INT_MAX;
    int iNumeralsEnd = INT_MIN;
    for (const TControlRow &row : kControls) {
        if (row.kind == TKind::GroupBox && !row.sParent)
            iGroupsLeft = std::min(iGroupsLeft, row.iLeft);
        if (row.kind != TKind::Image || !row.sParent)
            continue;
        // An image's left is relative to its panel, so the panel's row is needed to get the
        // window's pixels. With the present table this is -14 + 16 + 32 = 34.
        for (const TControlRow &panel : kControls) {
            if (std::string_view(panel.sName) == row.sParent && !panel.sParent)
                iNumeralsEnd = std::max(iNumeralsEnd, panel.iLeft + row.iLeft + row.iWidth);
        }
    }
    // 34 - 24 gives 10 pixels. A table without groups or numerals, or with numerals that end
    // before the groups, gives 0, which asks for no indent.
    return iGroupsLeft == INT_MAX || iNumeralsEnd == INT_MIN
               ? 0
               : std::max(0, iNumeralsEnd - iGroupsLeft);
}

// The window's style for its group boxes, with the title (and its check box, if any) beginning
// at least iTitleIndent pixels in from the group's left edge, clear of the step numeral that
// lies over the group's top-left corner. The layout's leading blanks in the titles then keep
// the words a little further off, as they are meant to. Right-aligned and centred titles, and
// titles of right-to-left windows, stay where the style puts them.
class TGroupBoxStyle final : public QProxyStyle
{
public:
    // Over a style of the same kind as the application's.
    explicit TGroupBoxStyle(int iTitleIndent)
        : QProxyStyle(QApplication::style() ? QStyleFactory::create(QApplication::style()->name())
                                            : nullptr),
          m_iTitleIndent(iTitleIndent)
    {
    }

    // Qt asks here for the place of each part of a group box, both for drawing and for finding the
    // part under the mouse, so the title is moved for both alike.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                         SubControl subControl, const QWidget *widget) const override
    {
        QRect rect = QProxyStyle::subControlRect(control, option, subControl, widget);
        // Only the title's parts are moved; the frame and the contents keep the places the style
        // gives them.
        if (control != CC_GroupBox ||
            (subControl != SC_GroupBoxLabel && subControl != SC_GroupBoxCheckBox))
            return rect;
        const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
        // The cast gives null when the option is not one of a group box.
        if (!box || box->direction != Qt::LeftToRight)
            return rect;
        // No horizontal flag at all counts as left-aligned.
        const Qt::Alignment horizontal = box->textAlignment & Qt::AlignHorizontal_Mask;
        if (horizontal != 0 && horizontal != Qt::AlignLeft)
            return rect;
        // The title moves as a whole: check box and text together.
        int iTitleLeft =
            QProxyStyle::subControlRect(control, option, SC_GroupBoxLabel, widget).left();
        // The further left of the two parts marks the start of the title. Taking it for both
        // requests gives them the same shift and keeps the gap between them.
        if (box->subControls & SC_GroupBoxCheckBox)
            iTitleLeft = std::min(
                iTitleLeft,
                QProxyStyle::subControlRect(control, option, SC_GroupBoxCheckBox, widget).left());
        // With an indent of 10 and a group starting at 0, a title the style puts at 8 moves by 2.
        // One at 12 gives -2 and is left alone, as titles are only ever pushed to the right.
        const int iShift = option->rect.left() + m_iTitleIndent - iTitleLeft;
        if (iShift > 0)
            rect.translate(iShift, 0);
        return rect;
    }

private:
    // In pixels from the group's left edge; 10 with the present table.
    int m_iTitleIndent;
};

// Used twice and must agree in both places: CreateControl takes the focus away from all other
// kinds, and SetTabOrder chains only these.
bool TakesFocus(TKind kind)
{
    switch (kind) {
    case TKind::Edit:
    case TKind::Button:
    case TKind::RadioButton:
    case TKind::ComboBox:
    case TKind::ListView:
        return true;
    default:
        return false;
    }
}

// These kinds take no focus themselves, but the focus chain goes through their children.
bool IsContainer(TKind kind)
{
    return kind == TKind::GroupBox || kind == TKind::Panel;
}

// Labels, images and shapes are drawn on their parent, beneath every other control.
bool IsDrawnOnParent(TKind kind)
{
    return kind == TKind::Label || kind == TKind::Image || kind == TKind::Shape;
}

// Makes the widget for one row and gives it the row's name, place, state and tag. The widget
// belongs to its parent, so the caller must not delete it.
QWidget *CreateControl(const TControlRow &row, QWidget *parent, const QFont &windowFont)
{
    const QString sText = QString::fromUtf8(row.sText);
    QWidget *control = nullptr;
    switch (row.kind) {
    case TKind::GroupBox:
        control = new QGroupBox(sText, parent);
        break;
    case TKind::Edit: {
        auto *edit = new QLineEdit(parent);
        // The limit comes before the text, so that it holds for the text of the row as well.
        if (row.iOptions & kOneChar)
            edit->setMaxLength(1);
        edit->setText(sText);
        control = edit;
        break;
    }
    case TKind::Button:
        control = new QPushButton(sText, parent);
        break;
    case TKind::RadioButton: {
        auto *button = new QRadioButton(sText, parent);
        // Exclusive among the buttons of one parent. RadioButton1, 2 and 8 in GroupBox3 are
        // therefore one choice, and RadioButton9, 3 and 4 a separate one because they stand in
        // Panel1.
        button->setAutoExclusive(true);
        button->setChecked((row.iOptions & kChecked) != 0);
        control = button;
        break;
    }
    case TKind::ComboBox: {
        auto *list = new QComboBox(parent);
        list->setEditable(false);
        control = list;
        break;
    }
    case TKind::Label: {
        auto *label = new TLabel(parent);
        // Labels get their place before their text, because setting the text resizes them from the
        // bounds they have. Label9 ends at 176 + 241 = 417, and that edge stays put whatever its
        // text measures.
        label->setGeometry(row.iLeft, row.iTop, row.iWidth, row.iHeight);
        if (row.iOptions & kRightAlign)
            label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        else
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Font and alignment also come before the text, so that the label is measured with the
        // font it is drawn in and grows to the proper side.
        if (row.iOptions & kInfoFont) {
            // A copy of the window's font, so that face, pixel size and any narrowing carry over
            // and only the slant differs.
            QFont font = windowFont;
            font.setItalic(true);
            label->setFont(font);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, QColor(kGrey));
            label->setPalette(palette);
        }
        // Called through a TLabel pointer on purpose: through QLabel or QWidget the resizing
        // version would not be reached.
        label->setText(sText);
        control = label;
        break;
    }
    case TKind::ListView:
        // The list comes with its columns already set, so that it is complete wherever it is
        // created.
        control = CreateFileList(parent);
        break;
    case TKind::Panel:
        control = new TPanel(parent);
        break;
    case TKind::Image:
        control = new TImage(parent);
        break;
    case TKind::Shape: {
        auto *shape = new TShape(parent);
        if (row.iOptions & kGreyPen)
            shape->SetPenColor(QColor(kGrey));
        control = shape;
        break;
    }
    }
    // The name is what Take searches for later, so it has to match the table exactly.
    control->setObjectName(QString::fromLatin1(row.sName));
    // A label has already taken the size of its text; the row's size would undo that.
    if (row.kind != TKind::Label)
        control->setGeometry(row.iLeft, row.iTop, row.iWidth, row.iHeight);
    // The controls that take the focus keep the policy Qt gives them.
    if (!TakesFocus(row.kind))
        control->setFocusPolicy(Qt::NoFocus);
    control->setEnabled((row.iOptions & kDisabled) == 0);
    // Set on every control, so a sender without a special meaning reads as 0.
    control->setProperty("tag", row.iTag);
    return control;
}

// Orders the focus chain: the window's controls by their tab places, each container's controls
// in turn where the container stands.
void SetTabOrder(const QHash<QString, QWidget *> &controls)
{
    // The rows are grouped by the name of their parent, since tab places are counted anew within
    // each container.
    QHash<QString, std::vector<const TControlRow *>> children;
    for (const TControlRow &row : kControls) {
        if (row.iTab >= 0)
            children[QString::fromLatin1(row.sParent ? row.sParent : "")].push_back(&row);
    }
    for (auto &siblings : children) {
        // Tab places need not follow the table: GroupBox5 stands above GroupBox4 there, but with
        // place 4 against 3 it comes after it in the chain. Rows with equal places would keep
        // their order in the table.
        std::stable_sort(
            siblings.begin(), siblings.end(),
            [](const TControlRow *a, const TControlRow *b) { return a->iTab < b->iTab; });
    }

    std::vector<QWidget *> chain;
    // A lambda has no name for itself inside its body, so it is handed to itself as the first
    // argument to be able to recurse.
    auto visit = [&](auto &self, const QString &sParent) -> void {
        const auto found = children.constFind(sParent);
        // A container without children in the tab order adds nothing; this is the case for Panel2
        // to Panel6, which hold only an image.
        if (found == children.constEnd())
            return;
        // Going down at the container's own place keeps its controls together. Panel1 has place 11
        // in GroupBox3, so RadioButton9, RadioButton3, RadioButton4 and Edit8 follow ComboBox3.
        for (const TControlRow *row : *found) {
            const QString sName = QString::fromLatin1(row->sName);
            if (TakesFocus(row->kind))
                chain.push_back(controls.value(sName));
            else if (IsContainer(row->kind))
                self(self, sName);
        }
    };
    visit(visit, QString());

    // Qt links controls in pairs, each second one placed after the first, so the pairs have to run
    // from the front of the chain to the back. It begins Edit1, Button1, Edit2.
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// Puts the radio buttons of each parent into one exclusive group of their own. Qt's automatic
// groups take every radio button below a parent, those of a panel inside it too: the size choices
// and the content choices in the panel below them would then share one group, where a click on the
// checked size choice unchecks it and the arrow keys move from one group into the other.
void GroupChoicesByParent(const QHash<QString, QWidget *> &controls)
{
    QHash<QString, QButtonGroup *> groups;
    for (const TControlRow &row : kControls) {
        if (row.kind != TKind::RadioButton)
            continue;
        auto *button = static_cast<QRadioButton *>(controls.value(QString::fromLatin1(row.sName)));
        QButtonGroup *&group = groups[QString::fromLatin1(row.sParent)];
        if (!group) {
            group = new QButtonGroup(button->parentWidget());
            group->setExclusive(true);
        }
        group->addButton(button);
    }
}

// Finds a control by name and by the type of the member, at any depth below the form. A row of the
// wrong kind is therefore reported like a missing one, at start-up and not at the first use of a
// null pointer.
template <typename T> void Take(TForm1 &form, T *&member, const char *sName)
{
    member = form.findChild<T *>(QString::fromLatin1(sName));
    if (!member)
        throw std::logic_error(std::string("The layout has no control ") + sName);
}

} // namespace

// The window's font: Tahoma at the fixed pixel size where it is installed, otherwise the system's
// general font at that size, narrowed if the layout's texts need it.
QFont Form1WindowFont()
{
    QFont font(QString::fromLatin1(kFontFamily));
    font.setPixelSize(kFontPixelSize);
    // Qt quietly puts another face in place of one that is not installed. QFontInfo tells which
    // face is really used, so only a match means that Tahoma is there.
    if (QFontInfo(font).family().compare(font.family(), Qt::CaseInsensitive) == 0)
        return font;

    font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kFontPixelSize);
    // The layout's places and sizes are exact pixels made for Tahoma. A wider face is narrowed
    // just enough for the layout's static texts to keep their widths, so that no caption is cut.
    double ratio = 1.0;
    // Measured before any stretch is set, so that the ratio below is relative to the face's
    // natural width.
    const QFontMetricsF metrics(font);
    const QStyle *style = QApplication::style();
    // The part of a radio button its text cannot use: the round mark, the gap after it and 4
    // pixels to spare. The first two depend on the style.
    const int iIndicator = style ? style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                                       style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing) + 4
                                 : 0;
    for (const TControlRow &row : kControls) {
        // Empty texts have nothing to measure. The info label has a font of its own and keeps its
        // right edge, so it may grow to the left.
        if (*row.sText == '\0' || (row.iOptions & kInfoFont))
            continue;
        qreal available = 0;
        if (row.kind == TKind::Label)
            available = row.iWidth;
        else if (row.kind == TKind::RadioButton)
            available = row.iWidth - iIndicator;
        else
            continue;
        const qreal width = metrics.horizontalAdvance(QString::fromUtf8(row.sText));
        // The tightest text decides for the whole window. A text of 160 pixels in a label of 120
        // gives 0.75, and later texts can only lower that.
        if (width > available && available > 0)
            ratio = std::min(ratio, available / width);
    }
    // The stretch is a whole percentage, cut downwards so that rounding never makes the text
    // wider: 0.758 becomes 75. It does not go below ExtraCondensed, which is 62. A face that is
    // narrow enough stays unstretched.
    if (ratio < 1.0)
        font.setStretch(std::max(int(QFont::ExtraCondensed), int(ratio * 100.0)));
    return font;
}

// Makes the file list with its columns; the list belongs to the given parent. Titles and widths
// are collected side by side, so the same position in both means the same column.
TProgressList *CreateFileList(QWidget *parent)
{
    auto *list = new TProgressList(parent);
    QStringList titles;
    QList<int> widths;
    for (const TColumnRow &column : kFileListColumns) {
        titles << QString::fromLatin1(column.sTitle);
        widths << column.iWidth;
    }
    list->SetColumns(titles, widths);
    return list;
}

void BuildForm1Layout(TForm1 &form)
{
    form.setObjectName(QString::fromLatin1(kFormName));
    form.setWindowTitle(QString::fromLatin1(kFormCaption));
    form.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    form.setFixedSize(kClientWidth, kClientHeight);
    const QFont windowFont = Form1WindowFont();
    form.setFont(windowFont);

    QHash<QString, QWidget *> controls;
    for (const TControlRow &row : kControls) {
        QWidget *parent = row.sParent ? controls.value(QString::fromLatin1(row.sParent)) : &form;
        if (!parent)
            throw std::logic_error(std::string("The layout names no parent ") + row.sParent);
        controls.insert(QString::fromLatin1(row.sName), CreateControl(row, parent, windowFont));
    }
    for (const TControlRow &row : kControls) {
        if (IsDrawnOnParent(row.kind))
            controls.value(QString::fromLatin1(row.sName))->lower();
    }
    // Created after the controls, so that it goes after them too.
    auto *groupBoxStyle = new TGroupBoxStyle(NumeralReachIntoGroups());
    groupBoxStyle->setParent(&form);
    for (const TControlRow &row : kControls) {
        if (row.kind == TKind::GroupBox)
            controls.value(QString::fromLatin1(row.sName))->setStyle(groupBoxStyle);
    }
    SetTabOrder(controls);
    GroupChoicesByParent(controls);

    for (const TImageListRow &row : kImageLists) {
        auto *list = new TImageList(row.iWidth, row.iHeight, &form);
        list->setObjectName(QString::fromLatin1(row.sName));
        for (const char *sPath : row.pictures) {
            if (sPath != nullptr)
                list->AddFromFile(QString::fromLatin1(sPath));
        }
    }

    Take(form, form.GroupBox1, "GroupBox1");
    Take(form, form.Button1, "Button1");
    Take(form, form.Edit1, "Edit1");
    Take(form, form.GroupBox2, "GroupBox2");
    Take(form, form.GroupBox3, "GroupBox3");
    Take(form, form.Label1, "Label1");
    Take(form, form.Edit2, "Edit2");
    Take(form, form.ComboBox1, "ComboBox1");
    Take(form, form.Edit3, "Edit3");
    Take(form, form.RadioButton1, "RadioButton1");
    Take(form, form.RadioButton2, "RadioButton2");
    Take(form, form.ComboBox2, "ComboBox2");
    Take(form, form.Edit4, "Edit4");
    Take(form, form.Label3, "Label3");
    Take(form, form.Edit5, "Edit5");
    Take(form, form.Label4, "Label4");
    Take(form, form.GroupBox4, "GroupBox4");
    Take(form, form.ListView1, "ListView1");
    Take(form, form.Button2, "Button2");
    Take(form, form.GroupBox5, "GroupBox5");
    Take(form, form.Shape1, "Shape1");
    Take(form, form.RadioButton5, "RadioButton5");
    Take(form, form.RadioButton6, "RadioButton6");
    Take(form, form.Label6, "Label6");
    Take(form, form.Label7, "Label7");
    Take(form, form.Edit9, "Edit9");
    Take(form, form.Label5, "Label5");
    Take(form, form.Panel1, "Panel1");
    Take(form, form.RadioButton3, "RadioButton3");
    Take(form, form.RadioButton4, "RadioButton4");
    Take(form, form.Edit8, "Edit8");
    Take(form, form.RadioButton7, "RadioButton7");
    Take(form, form.Label8, "Label8");
    Take(form, form.ImageList1, "ImageList1");
    Take(form, form.Label9, "Label9");
    Take(form, form.ImageList2, "ImageList2");
    Take(form, form.Panel2, "Panel2");
    Take(form, form.Image1, "Image1");
    Take(form, form.Panel3, "Panel3");
    Take(form, form.Image2, "Image2");
    Take(form, form.Panel4, "Panel4");
    Take(form, form.Image3, "Image3");
    Take(form, form.Panel5, "Panel5");
    Take(form, form.Image4, "Image4");
    Take(form, form.Panel6, "Panel6");
    Take(form, form.Image5, "Image5");
    Take(form, form.RadioButton8, "RadioButton8");
    Take(form, form.ComboBox3, "ComboBox3");
    Take(form, form.Edit7, "Edit7");
    Take(form, form.Edit6, "Edit6");
    Take(form, form.Label2, "Label2");
    Take(form, form.RadioButton9, "RadioButton9");
}
