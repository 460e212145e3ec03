#include "cli/error_line.h"

#include "cli/cli_options.h"

#include <cerrno>
#include <system_error>

QByteArray ErrorLine(const QString &sMessage, const QString &sPrefix)
{
    const QString prefix = sPrefix.isEmpty() ? QLatin1String(kCliProgramName) : sPrefix;
    return (prefix + QStringLiteral(": ") + sMessage).toLocal8Bit();
}

void PutError(const QByteArray &text)
{
    // As fputs writes it: a NUL ends what is shown.
    std::fputs(text.constData(), stderr);
    std::fflush(stderr);
}

void TellError(const QString &sMessage, const QString &sPrefix)
{
    PutError(ErrorLine(sMessage, sPrefix) + '\n');
}

void TellWriteError(int iError, const QString &sPrefix)
{
    const int error = iError != 0 ? iError : EIO;
    TellError(QStringLiteral("write error: %1")
                  .arg(QString::fromStdString(std::generic_category().message(error))),
              sPrefix);
}
