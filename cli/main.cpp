#include "cli/cli_mpi.h"
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "cli/cli_signals.h"
#include "cli/error_line.h"
#include "cli/exit_status.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Standard streams the program was started without are opened on /dev/null, so that no file it
// opens takes their numbers and gets what is written to them.
void OpenClosedStandardStreams()
{
#ifdef Q_OS_UNIX
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is this one: those below it are open.
        const int opened = ::open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY));
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    // A stop signal is had from the first moment on, and no file takes a standard stream's place.
    InstallStopHandlers();
    OpenClosedStandardStreams();
    // Started by an MPI launcher, the program is one of its processes until it returns.
    const TMpiLaunch launch(&argc, &argv);
    // Arguments are taken as text; one that would not come through unchanged is refused before
    // anything is touched, so that no other file or folder is ever written.
    QList<QByteArray> rawArguments;
    for (int i = 1; i < argc; ++i)
        rawArguments.append(QByteArray(argv[i]));
    const QString unreadable = UnreadableArgumentError(rawArguments);
    if (!unreadable.isEmpty()) {
        PutError((unreadable + QLatin1Char('\n')).toUtf8());
        return ExitCode(TExitStatus::Usage);
    }

    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(kCliProgramName));
    return RunCli(QCoreApplication::arguments());
}
