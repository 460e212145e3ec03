#include "tests/support/process_runner.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#endif

QString CliProgramPath()
{
    return QStringLiteral(PLENWICK_CLI_PATH);
}

TProcessRun RunProcess(const TProcessOptions &options)
{
    QProcess process;
    process.setProgram(options.sProgram);
    process.setArguments(options.aArguments);
    if (!options.sWorkDir.isEmpty())
        process.setWorkingDirectory(options.sWorkDir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (auto it = options.aEnvironment.cbegin(); it != options.aEnvironment.cend(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.start();

    TProcessRun run;
    if (!process.waitForStarted(30000))
        return run;
    if (options.aWhileRunning)
        options.aWhileRunning(process.processId());
    if (!process.waitForFinished(options.iTimeoutMs)) {
        process.kill();
        process.waitForFinished(30000);
        return run;
    }
    run.bFinished = process.exitStatus() == QProcess::NormalExit;
    run.iExitStatus = process.exitCode();
    run.aOut = process.readAllStandardOutput();
    run.aErr = process.readAllStandardError();
    return run;
}

QByteArray ProcessState(qint64 iPid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(iPid));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray line = stat.readAll();
    // The state follows the command name, which is in parentheses and may hold anything.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 ? QByteArray() : line.mid(close + 2, 1);
}

bool ContinueAfterStop(qint64 iPid, const std::function<void()> &atStop, int iTimeoutMs)
{
#ifdef Q_OS_UNIX
    const QDeadlineTimer deadline(iTimeoutMs);
    while (!deadline.hasExpired()) {
        const QByteArray state = ProcessState(iPid);
        if (state.isEmpty() || state == "Z")
            return false;
        if (state == "T") {
            if (atStop)
                atStop();
            ::kill(pid_t(iPid), SIGCONT);
            return true;
        }
        QThread::msleep(2);
    }
#else
    Q_UNUSED(iPid);
    Q_UNUSED(atStop);
    Q_UNUSED(iTimeoutMs);
#endif
    return false;
}

TProcessRun RunCliProgram(const QStringList &arguments, const QString &workDir,
                          int timeoutMilliseconds)
{
    TProcessOptions options;
    options.sProgram = CliProgramPath();
    options.aArguments = arguments;
    options.sWorkDir = workDir;
    options.iTimeoutMs = timeoutMilliseconds;
    return RunProcess(options);
}

TProcessRun RunCliFromShell(const QString &sScript, const QString &workDir, int timeoutMilliseconds)
{
    TProcessOptions options;
    options.sProgram = QStringLiteral("/bin/sh");
    options.aArguments = {QStringLiteral("-c"), sScript, CliProgramPath()};
    options.sWorkDir = workDir;
    options.iTimeoutMs = timeoutMilliseconds;
    return RunProcess(options);
}
