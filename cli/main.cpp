#include "cli/cli_job.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(kCliProgramName));
    return RunCli(QCoreApplication::arguments());
}
