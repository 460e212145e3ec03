/*
 * Runs a program to its end within a time limit and gathers its exit status and output, over pipes
 * through QProcess or on a pseudo-terminal through forkpty. RunCliProgram and RunCliFromShell only
 * fill in options for RunProcess, while RunInTerminal forks, reads and reaps by itself. Both
 * runners call back on the caller's thread once the program has started, and there a test can
 * follow it through /proc with ProcessState, WaitUntilCaught and ContinueAfterStop. The time limit
 * starts when that callback returns, and a run that exceeds it yields no output and a status of
 * -1.
 */
#include "tests/support/process_runner.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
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
    // Goes in before the caller's variables, so an LC_ALL among those replaces it.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (auto it = options.aEnvironment.cbegin(); it != options.aEnvironment.cend(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.start();

    TProcessRun run;
    // start() may return before the program exists; this wait tells a failed start apart and makes
    // processId() valid for the callback.
    if (!process.waitForStarted(30000))
        return run;
    if (options.aWhileRunning)
        options.aWhileRunning(process.processId());
    // The wait also drains both pipes into QProcess's buffers, so a program that writes a lot does
    // not block on a full pipe here.
    if (!process.waitForFinished(options.iTimeoutMs)) {
        process.kill();
        // Lets QProcess collect the killed child before its destructor runs; output gathered so
        // far is dropped.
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
    // Skips the parenthesis and the space after it: in "42 (a) b) S 1" the last parenthesis is at
    // 8 and the state S at 10.
    return close < 0 ? QByteArray() : line.mid(close + 2, 1);
}

bool WaitUntilCaught(qint64 iPid, int iSignal, int iTimeoutMs)
{
    const QDeadlineTimer deadline(iTimeoutMs);
    while (!deadline.hasExpired()) {
        QFile status(QStringLiteral("/proc/%1/status").arg(iPid));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        const QByteArray state = ProcessState(iPid);
        // An ended process keeps its /proc entry until it is reaped but can no longer install a
        // handler, so waiting on would only use up the time.
        if (state.isEmpty() || state == "Z")
            return false;
        // "SigCgt:" is followed by the caught signals as a mask in hexadecimal, signal n at
        // bit n - 1.
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (!line.startsWith("SigCgt:"))
                continue;
            bool read = false;
            const quint64 caught = line.mid(7).trimmed().toULongLong(&read, 16);
            // The range check keeps the shift within the mask's 64 bits. For signal 15 and a mask
            // of 4002, the shift by 14 leaves 1, so it is caught; signal 3 shifts by 2 and finds a
            // 0 bit.
            if (read && iSignal >= 1 && iSignal <= 64 && (caught >> (iSignal - 1) & 1) != 0)
                return true;
        }
        QThread::yieldCurrentThread();
    }
    return false;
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
            // The process stays stopped while this runs, so whatever atStop changes is in place
            // before the process takes its next step.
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
    // The first argument after the script becomes the shell's "$0", so the path needs no quoting
    // inside sScript.
    options.aArguments = {QStringLiteral("-c"), sScript, CliProgramPath()};
    options.sWorkDir = workDir;
    options.iTimeoutMs = timeoutMilliseconds;
    return RunProcess(options);
}

#ifdef Q_OS_UNIX

bool TTerminal::Resize(int iColumns, int iRows)
{
    struct winsize size = {};
    size.ws_col = static_cast<unsigned short>(iColumns);
    size.ws_row = static_cast<unsigned short>(iRows);
    // The size is set before the signal goes out, so a handler that asks the terminal for its size
    // gets the new one.
    return ::ioctl(iMasterFd, TIOCSWINSZ, &size) == 0 && ::kill(pid_t(iChildPid), SIGWINCH) == 0;
}

bool TTerminal::ReadAvailable(int iWaitMs)
{
    // Closing is final: later calls return at once, whatever iWaitMs is.
    if (bClosed)
        return false;
    struct pollfd wait = {iMasterFd, POLLIN, 0};
    // Nothing to read within the wait is not an end, so the caller is told the terminal is still
    // open.
    if (::poll(&wait, 1, iWaitMs) <= 0)
        return true;
    char buffer[65536];
    const ssize_t got = ::read(iMasterFd, buffer, sizeof buffer);
    if (got > 0) {
        aOutput.append(buffer, got);
        return true;
    }
    if (got < 0 && errno == EINTR)
        return true;
    // EIO: no process has the terminal open any more.
    bClosed = true;
    return false;
}

TTerminalRun RunInTerminal(const TTerminalOptions &options,
                           const std::function<void(TTerminal &)> &whileRunning)
{
    TTerminalRun run;
    const TProcessOptions &process = options.aProcess;
    // Everything the child needs is made before the fork: after it only async-signal-safe calls.
    QList<QByteArray> arguments{QFile::encodeName(process.sProgram)};
    for (const QString &argument : process.aArguments)
        arguments << argument.toUtf8();
    // These pointers lead into the buffers of arguments, which must stay alive and unchanged until
    // execve; envp depends on variables in the same way.
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    // An inherited COLUMNS could override the terminal's width in programs that read it. A caller
    // can still set one, as its variables are added afterwards.
    environment.remove(QStringLiteral("COLUMNS"));
    for (auto it = process.aEnvironment.cbegin(); it != process.aEnvironment.cend(); ++it)
        environment.insert(it.key(), it.value());
    QList<QByteArray> variables;
    for (const QString &variable : environment.toStringList())
        variables << variable.toUtf8();
    std::vector<char *> envp;
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const QByteArray workDir = QFile::encodeName(process.sWorkDir);

    struct winsize size = {};
    size.ws_col = static_cast<unsigned short>(options.iColumns);
    size.ws_row = static_cast<unsigned short>(options.iRows);
    int master = -1;
    // The child gets the terminal as stdin, stdout and stderr, already at the requested size; only
    // the parent uses master.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        return run;
    if (pid == 0) {
        // A failed chdir ends as status 126 and a failed execve as 127, both reported as finished
        // runs. _exit keeps the child from running the test program's exit handlers or flushing
        // its copied buffers.
        if (!workDir.isEmpty() && ::chdir(workDir.constData()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    TTerminal terminal(master, pid);
    if (whileRunning)
        whileRunning(terminal);
    const QDeadlineTimer deadline(process.iTimeoutMs);
    int status = 0;
    bool reaped = false;
    while (!deadline.hasExpired()) {
        // Reading on every pass keeps the program from blocking on a full terminal, and the wait
        // of up to 50 ms paces the loop.
        const bool open = terminal.ReadAvailable(50);
        if (!reaped)
            reaped = ::waitpid(pid, &status, WNOHANG) == pid;
        // Both ends are needed: a child of the program may hold the terminal after the program
        // itself is reaped, and reading then goes on until it lets go or time runs out.
        if (reaped && !open)
            break;
        // Output may still wait in the terminal after the program has ended.
        if (reaped && !terminal.ReadAvailable(0))
            break;
    }
    // Only a program not yet reaped counts as timed out. The blocking waitpid after SIGKILL leaves
    // no zombie behind.
    if (!reaped) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ::close(master);
        return run;
    }
    ::close(master);
    run.bFinished = WIFEXITED(status);
    run.iExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.aOutput = terminal.Output();
    return run;
}

#endif // Q_OS_UNIX

QStringList Words(std::initializer_list<const char *> words)
{
    QStringList list;
    for (const char *word : words)
        list << QString::fromUtf8(word);
    return list;
}
