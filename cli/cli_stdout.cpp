/*
 * Makes the content of a plan's first file in memory and sends it to standard output piece by
 * piece. WriteFileToStdout refuses a terminal before it plans anything, takes one file from the
 * plan, then fills and writes a buffer in turn until the file's length is reached. WriteAll hands
 * a failure back through errno, and each way out becomes an exit code.
 */
#include "cli/cli_stdout.h"

#include "cli/cli_options.h"
#include "cli/cli_signals.h"
#include "cli/error_line.h"
#include "cli/exit_status.h"
#include "engine/content_source.h"
#include "engine/file_plan.h"
#include "engine/random_source.h"

#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <vector>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Bytes made and written at once.
constexpr qint64 kPieceBytes = qint64(1) << 20;

bool StdoutIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(1) != 0;
#else
    return ::isatty(STDOUT_FILENO) != 0;
#endif
}

// Writes all of data to standard output; false with errno set when a write fails.
bool WriteAll(const char *data, qint64 length)
{
    while (length > 0) {
#ifdef Q_OS_WIN
        // The count goes in as unsigned and the result comes back as int, so a call is capped at 1
        // << 30 bytes; the loop writes what is left.
        const auto written = qint64(_write(1, data, unsigned(std::min<qint64>(length, 1 << 30))));
#else
        const auto written = qint64(::write(STDOUT_FILENO, data, size_t(length)));
#endif
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of zero bytes sets no errno, so EIO is put there for the caller to tell.
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

} // namespace

int WriteFileToStdout(const TCliOptions &options)
{
    if (StdoutIsTerminal()) {
        TellError(QStringLiteral("standard output is a terminal; --stdout writes a file's bytes "
                                 "to a pipe or a file: add '| COMMAND' or '> FILE'"));
        return ExitCode(TExitStatus::Usage);
    }
    const TJobSettings &settings = options.aSettings;
    TFilePlan plan(settings, TRandomSource::Shared());
    const std::optional<TPlannedFile> file = plan.Next();
    // With no file planned the length is 0: the loop is skipped and the run ends as Done with
    // nothing written.
    const qint64 length = file ? std::max<qint64>(file->iBytes, 0) : 0;
    std::optional<TContentSource> content =
        SettingsContentSource(settings, file ? file->iNumber : 0, length);
    if (!content) {
        TellError(QStringLiteral("the content cannot be made on its own without a seed"));
        return ExitCode(TExitStatus::Failed);
    }
    std::vector<char> buffer(size_t(std::min(length, kPieceBytes)));
    for (qint64 offset = 0; offset < length;) {
        if (StopRequested()) {
            TellError(QStringLiteral("stopped after %1 of %2 bytes").arg(offset).arg(length));
            return ExitCode(TExitStatus::Stopped);
        }
        // A file of 2.5 MiB goes out as 1 MiB, 1 MiB and 0.5 MiB; a stop is looked for before each
        // piece.
        const qint64 piece = std::min(length - offset, kPieceBytes);
        content->Fill(offset, buffer.data(), piece);
        if (!WriteAll(buffer.data(), piece)) {
            TellWriteError(errno);
            return ExitCode(TExitStatus::Failed);
        }
        offset += piece;
    }
    return ExitCode(TExitStatus::Done);
}
