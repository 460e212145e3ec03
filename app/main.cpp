#include "window/form1.h"

#include <QApplication>
#include <QPointer>
#include <QThreadPool>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plenwick"));
    QApplication::setApplicationVersion(QStringLiteral(PLENWICK_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.plenwick.Plenwick"));

    // The main window has its own task-bar button, as every Qt top-level window does. Creating it
    // sets Form1 and runs FormCreate; closing it deletes it, which runs FormDestroy.
    new TForm1;
    QPointer<TForm1> window = Form1;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    const int iStatus = QApplication::exec();

    delete window.data();
    // A job still running finishes the chunk it is writing before the program ends.
    QThreadPool::globalInstance()->waitForDone();
    return iStatus;
}
