#include "cli/cli_job.h"
#include "cli/cli_mpi.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Started by an MPI launcher, the program is one of its processes until it returns.
    const TMpiLaunch launch(&argc, &argv);
    // Arguments are taken as text; one that would not come through unchanged is refused before
    // anything is touched, so that no other file or folder is ever written.
    QList<QByteArray> rawArguments;
    for (int i = 1; i < argc; ++i)
        rawArguments.append(QByteArray(argv[i]));
    const QString unreadable = UnreadableArgumentError(rawArguments);
    if (!unreadable.isEmpty()) {
        std::fputs((unreadable + QLatin1Char('\n')).toUtf8().constData(), stderr);
        return 2;
    }

    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(kCliProgramName));
    return RunCli(QCoreApplication::arguments());
}
