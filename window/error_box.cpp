/*
 * Passes error text to one replaceable function held for the whole program, and falls back to a Qt
 * message box while that function is empty.
 */
#include "window/error_box.h"

#include <QApplication>
#include <QMessageBox>

namespace {

TErrorBox &CurrentErrorBox()
{
    static TErrorBox aBox;
    return aBox;
}

void ShowDefaultErrorBox(const QString &sText)
{
    QString sTitle = QGuiApplication::applicationDisplayName();
    if (sTitle.isEmpty())
        sTitle = QStringLiteral("Plenwick");
    // With no active window the parent is null, and the box opens as a top-level window.
    QMessageBox::critical(QApplication::activeWindow(), sTitle, sText);
}

} // namespace

void ShowErrorBox(const QString &sText)
{
    const TErrorBox &aBox = CurrentErrorBox();
    if (aBox)
        aBox(sText);
    else
        ShowDefaultErrorBox(sText);
}

TErrorBox SetErrorBox(TErrorBox aBox)
{
    // The old box must be taken out before the assignment below overwrites it; passing the result
    // back in later restores it, even an empty one.
    TErrorBox aPrevious = std::move(CurrentErrorBox());
    CurrentErrorBox() = std::move(aBox);
    return aPrevious;
}
