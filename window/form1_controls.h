#pragma once

// Small control classes the main window is made of, where plain Qt widgets differ from what the
// window needs: labels and images that size themselves to their content, a panel without
// bevel, a shape drawn as an outline, and a list of same-sized pictures.

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QWidget>

// Static text that takes the size of its text whenever the text changes; a right-aligned label
// keeps its right edge where it is.
class TLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TLabel(QWidget *parent = nullptr);

    // Hides QLabel::setText so that the label resizes with every new text.
    void setText(const QString &sText);

    // Resizes to the current text, keeping the right edge for right-aligned text.
    void AdjustBounds();

protected:
    void changeEvent(QEvent *event) override;
};

// A picture that takes the size of its picture.
class TImage : public QLabel
{
    Q_OBJECT
public:
    explicit TImage(QWidget *parent = nullptr);

    // Hides QLabel::setPixmap so that the image resizes to its picture.
    void setPixmap(const QPixmap &picture);
};

// A panel: a plain container, by default without caption and bevel.
class TPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TPanel(QWidget *parent = nullptr);

    // Shows or hides the outer bevel.
    void SetBevel(bool bBevel);
    bool HasBevel() const;
};

// A rectangle outline drawn with a pen; a height of one pixel makes it a horizontal line.
class TShape : public QWidget
{
    Q_OBJECT
public:
    explicit TShape(QWidget *parent = nullptr);

    void SetPenColor(const QColor &color);
    QColor PenColor() const { return m_penColor; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_penColor{Qt::black};
};

// A list of pictures of one size, owned by the window and never shown itself.
class TImageList : public QObject
{
    Q_OBJECT
public:
    TImageList(int iWidth, int iHeight, QObject *parent = nullptr);

    int Width() const { return m_iWidth; }
    int Height() const { return m_iHeight; }
    int Count() const { return int(m_pictures.size()); }

    // Adds a picture, scaled to the list's size when it differs; a null picture is skipped.
    // Returns its index, or -1 when nothing was added.
    int Add(const QPixmap &picture);
    // Adds the picture stored at sPath (a file or a resource path).
    int AddFromFile(const QString &sPath);

    // The picture at index, or a null pixmap for an index out of range.
    QPixmap GetBitmap(int index) const;
    // The picture at index as an icon, or a null icon for an index out of range.
    QIcon GetIcon(int index) const;

private:
    int m_iWidth;
    int m_iHeight;
    QList<QPixmap> m_pictures;
};
