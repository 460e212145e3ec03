/*
 * Gives the window's labels, pictures, panels, outlines and picture lists their behaviour. The
 * label and image setters store the content through QLabel first and then resize, so callers must
 * use them through TLabel and TImage, since QLabel's setters are not virtual. The picture list
 * brings its pictures to one size on adding, and the index it returns is the one later used to
 * fetch the bitmap or icon.
 */
#include "window/form1_controls.h"

#include <QEvent>
#include <QPainter>

TLabel::TLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setMargin(0);
    setIndent(0);
}

void TLabel::setText(const QString &sText)
{
    QLabel::setText(sText);
    AdjustBounds();
}

void TLabel::AdjustBounds()
{
    const QSize hint = sizeHint();
    const QRect bounds = geometry();
    int iLeft = bounds.left();
    // The position moves by the change in width: with left 100, width 50 and a new width of 30,
    // left becomes 120 and the right edge stays at 150.
    if (alignment() & Qt::AlignRight)
        iLeft = bounds.left() + bounds.width() - hint.width();
    setGeometry(iLeft, bounds.top(), hint.width(), hint.height());
}

void TLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        AdjustBounds();
}

TImage::TImage(QWidget *parent) : QLabel(parent)
{
    setMargin(0);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TImage::setPixmap(const QPixmap &picture)
{
    QLabel::setPixmap(picture);
    // A null picture would shrink the widget to nothing, so it keeps its size then.
    if (!picture.isNull())
        resize(picture.deviceIndependentSize().toSize());
}

TPanel::TPanel(QWidget *parent) : QFrame(parent)
{
    SetBevel(false);
}

void TPanel::SetBevel(bool bBevel)
{
    if (bBevel) {
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        setLineWidth(1);
    } else {
        setFrameStyle(QFrame::NoFrame);
        setLineWidth(0);
    }
}

bool TPanel::HasBevel() const
{
    return frameShape() != QFrame::NoFrame;
}

TShape::TShape(QWidget *parent) : QWidget(parent) {}

void TShape::SetPenColor(const QColor &color)
{
    m_penColor = color;
    update();
}

void TShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (width() <= 2 || height() <= 2) {
        // Both edges of the outline fall on the same pixels.
        painter.fillRect(rect(), m_penColor);
        return;
    }
    painter.setPen(QPen(m_penColor, 0));
    painter.setBrush(Qt::NoBrush);
    // With a one-pixel pen drawRect covers one pixel more than the given width and height, hence
    // the -1.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

TImageList::TImageList(int iWidth, int iHeight, QObject *parent)
    : QObject(parent), m_iWidth(iWidth), m_iHeight(iHeight)
{
}

int TImageList::Add(const QPixmap &picture)
{
    if (picture.isNull())
        return -1;
    QPixmap stored = picture;
    if (stored.size() != QSize(m_iWidth, m_iHeight))
        stored =
            stored.scaled(m_iWidth, m_iHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_pictures.append(stored);
    return Count() - 1;
}

int TImageList::AddFromFile(const QString &sPath)
{
    return Add(QPixmap(sPath));
}

QPixmap TImageList::GetBitmap(int index) const
{
    if (index < 0 || index >= Count())
        return QPixmap();
    return m_pictures.at(index);
}

QIcon TImageList::GetIcon(int index) const
{
    const QPixmap picture = GetBitmap(index);
    return picture.isNull() ? QIcon() : QIcon(picture);
}
