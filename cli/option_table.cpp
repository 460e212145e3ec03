#include "cli/option_table.h"

#include "cli/cli_options.h"
#include "cli/error_line.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <system_error>

QString OptionHelpEntry(char cShort, const char *sLong, const char *sValueName, const char *sHelp,
                        int iHelpColumn)
{
    QString names =
        cShort != 0 ? QStringLiteral("  -%1, ").arg(QLatin1Char(cShort)) : QStringLiteral("      ");
    names += QStringLiteral("--") + QLatin1String(sLong);
    if (sValueName != nullptr)
        names += QLatin1Char(' ') + QLatin1String(sValueName);
    // The two spaces are added after the padding, so a name too long for the column is still set
    // off from its help. With iHelpColumn 22, "  -h, --help" grows from 12 to 20 characters and
    // then to 22.
    names = names.leftJustified(iHelpColumn - 2) + QStringLiteral("  ");
    const QStringList lines = QString::fromUtf8(sHelp).split(QLatin1Char('\n'));
    QString text = names + lines.constFirst() + QLatin1Char('\n');
    const QString indent(iHelpColumn, QLatin1Char(' '));
    for (qsizetype i = 1; i < lines.size(); ++i)
        text += indent + lines.at(i) + QLatin1Char('\n');
    return text;
}

QCommandLineOption ParserOption(char cShort, const char *sLong, const char *sValueName,
                                const char *sHelp)
{
    QStringList names;
    if (cShort != 0)
        names << QString(QLatin1Char(cShort));
    names << QLatin1String(sLong);
    return QCommandLineOption(names, QString::fromUtf8(sHelp),
                              sValueName != nullptr ? QLatin1String(sValueName) : QString());
}

QString CommandPrefix(const char *sWord)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(kCliProgramName), QLatin1String(sWord));
}

QString CommandUsageError(const char *sWord, const QString &sLine)
{
    return QStringLiteral("%1: %2 (see %1 --help)").arg(CommandPrefix(sWord), sLine);
}

QString CommandSpellingError(const char *sWord, const QString &sLine)
{
    return QStringLiteral("%1: %2\n").arg(CommandPrefix(sWord), sLine) +
           TryHelpLine(CommandPrefix(sWord));
}

QString TryHelpLine(const QString &sCommand)
{
    return QStringLiteral("Try '%1 --help' for more information.").arg(sCommand);
}

QString QuotedValue(const QString &sValue)
{
    return QLatin1Char('\'') + sValue + QLatin1Char('\'');
}

QString SystemErrorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

bool BeginCommand(bool bRefused, const QString &sText)
{
    if (bRefused) {
        PutError((sText + QLatin1Char('\n')).toLocal8Bit());
        return false;
    }
#ifdef Q_OS_UNIX
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return true;
}

bool FlushCommandOutput(const QString &sPrefix)
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    TellWriteError(errno, sPrefix);
    return false;
}
