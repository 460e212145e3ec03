#include "cli/cli_verify.h"

#include "cli/cli_options.h"
#include "cli/error_line.h"
#include "cli/json_lines.h"
#include "cli/option_table.h"
#include "engine/file_hash.h"
#include "engine/manifest_interleave.h"
#include "engine/verify.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The most readers at once -j takes.
constexpr int kMaxJobs = 1024;

// Exit statuses of verify.
constexpr int kAllGood = ExitCode(TExitStatus::Done);
constexpr int kDifferent = ExitCode(TExitStatus::BadFiles);

QString Prefix()
{
    return CommandPrefix(kVerifyCommand);
}

using TVerifyParseState = TCommandState<TVerifyOptions>;

// Reads the value of -j into the options; false refuses it.
bool ApplyJobs(const QString &text, TVerifyParseState &state)
{
    // Four characters at most, all of them digits, so toInt() below cannot overflow or meet a sign
    // or a space: "0008" gives 8, while "+8" and "10000" are refused.
    if (text.isEmpty() || text.size() > 4)
        return false;
    for (const QChar ch : text)
        if (ch < u'0' || ch > u'9')
            return false;
    state.aOptions.iJobs = text.toInt();
    // The digit test lets 0 and 1025 through, and they are refused here. An iJobs that is not
    // positive means one reader per core to RunVerify, so 0 must not be accepted as a number of
    // readers.
    return state.aOptions.iJobs >= 1 && state.aOptions.iJobs <= kMaxJobs;
}

using TVerifyOption = TOptionRow<TVerifyParseState>;

// The reading of an option that turns a flag of the options on.
template <bool TVerifyOptions::*Flag>
constexpr auto SetOption = SetFlag<TVerifyParseState, &TVerifyParseState::aOptions, Flag>;

const TVerifyOption kVerifyOptions[] = {
    {'j', "jobs", "N", "files read at once, 1 to 1024 (default: one per core)", "", ApplyJobs},
    {0, "json", nullptr,
     "one JSON object per file and a summary, one per line\n(schema 1: see JSON OUTPUT in "
     "plenwick-cli(1))",
     "", SetOption<&TVerifyOptions::bJson>},
    {'q', "quiet", nullptr, "only the bad files and errors, no summary line", "",
     SetOption<&TVerifyOptions::bQuiet>},
    {'v', "verbose", nullptr, "also a line for every good file", "",
     SetOption<&TVerifyOptions::bVerbose>},
    {0, "strict", nullptr, "refuse a MANIFEST with an improperly formatted line (exit 2)", "",
     SetOption<&TVerifyOptions::bStrict>},
    kCommandHelpRow<TVerifyOptions>,
};

TVerifyParseResult ParseFailure(const QString &sLine)
{
    return CommandFailure<TVerifyOptions>(kVerifyCommand, sLine);
}

// A name shown on one line: with a backslash or a line break in it, it is escaped as sha256sum
// escapes it, and the line starts with a backslash.
QByteArray ShownName(const QString &sPath)
{
    // An empty digest leaves just the two separating spaces before the name, so the manifest's own
    // escaping can be reused for messages.
    const QByteArray line = ManifestLine(QByteArray(), sPath);
    // A plain name comes as two spaces and the name, so two characters are cut. An escaped one has
    // a backslash ahead of the spaces, so three are cut and the backslash is put back directly
    // before the name.
    return line.startsWith('\\') ? '\\' + line.mid(3) : line.mid(2);
}

// What is put before a manifest name to make its path: "out" and "out/" both give "out/", and "."
// or "./" gives an empty prefix.
QString FolderPrefix(const QString &sFolder)
{
    // The current folder adds nothing, so that the paths read as the names do, as with
    // sha256sum -c.
    if (QDir::cleanPath(sFolder) == QLatin1String("."))
        return QString();
    return sFolder.endsWith(QLatin1Char('/')) ? sFolder : sFolder + QLatin1Char('/');
}

// The path of a manifest's name below the folder whose FolderPrefix is sPrefix.
std::optional<QString> PathBelow(const QString &sPrefix, const QString &sName, QString *sWhy)
{
    // A manifest may come from anywhere. Were a name allowed to leave the folder, checking it
    // would read any file the user can read (and tell whether it holds given bytes), so such
    // names are refused before anything is opened.
    if (QDir::isAbsolutePath(sName) || sName.startsWith(QLatin1Char('/'))) {
        *sWhy = QStringLiteral("the name is absolute");
        return std::nullopt;
    }
    if (sName.contains(QChar(0))) {
        *sWhy = QStringLiteral("the name holds a NUL byte, which no file name can");
        return std::nullopt;
    }
    const QStringList parts = sName.split(QLatin1Char('/'));
    if (parts.contains(QStringLiteral(".."))) {
        *sWhy = QStringLiteral("the name holds a '..' part");
        return std::nullopt;
    }
    return sPrefix + sName;
}

// Thrown from the file results when the output can no longer be written, to stop the readers.
struct TOutputFailed
{
};

// What is counted of the files.
struct TVerifyCounts
{
    qint64 iFiles = 0;
    qint64 aVerdicts[7] = {};
    qint64 iRefused = 0;
    qint64 iNotTheJobs = 0; // bad files the job's options do not describe
};

// The verdict kinds, in the summary's order.
constexpr TFileVerdict kVerdicts[] = {TFileVerdict::Good,       TFileVerdict::Missing,
                                      TFileVerdict::Unreadable, TFileVerdict::Short,
                                      TFileVerdict::Long,       TFileVerdict::Changed};

class TVerifyOutput
{
public:
    explicit TVerifyOutput(const TVerifyOptions &options) : aOptions(options) {}

    // A name that is not checked, as it would read outside the folder.
    void Refused(const QString &sName, const QString &sWhy, qint64 iLine)
    {
        ++aCounts.iRefused;
        if (aOptions.bJson) {
            // The name is not a place below the folder: it is told as the manifest gives it.
            QJsonObject line = NewJsonLine(TJsonLine::Verify);
            line.insert(QStringLiteral("manifest_name"), sName);
            line.insert(QStringLiteral("status"), VerdictName(TFileVerdict::Refused));
            line.insert(QStringLiteral("line"), iLine);
            line.insert(QStringLiteral("reason"), sWhy);
            Put(CompactJson(line));
            return;
        }
        const QByteArray text = ErrorLine(QStringLiteral("%1:%2: refused, not read (%3): ")
                                              .arg(aOptions.sManifest)
                                              .arg(iLine)
                                              .arg(sWhy),
                                          Prefix());
        // A NUL would end the line where it stands: it is shown as ls shows such bytes.
        const QByteArray shown = ShownName(sName).replace('\0', '?');
        PutError(text + shown + '\n');
    }

    // How many bad files the job's options do not describe.
    qint64 NotTheJobs() const { return aCounts.iNotTheJobs; }

    void Checked(const QString &sName, const QString &sPath, const TFileCheck &check, qint64 iLine)
    {
        if (check.iVerdict == TFileVerdict::Refused) {
            Refused(sName, check.sReason, iLine);
            return;
        }
        if (check.bNotTheJobsFile)
            ++aCounts.iNotTheJobs;
        ++aCounts.iFiles;
        ++aCounts.aVerdicts[int(check.iVerdict)];
        const bool bGood = check.iVerdict == TFileVerdict::Good;
        if (aOptions.bJson) {
            if (bGood && aOptions.bQuiet)
                return;
            // As a run tells its files: the path from the folder made absolute.
            QJsonObject line = NewJsonLine(TJsonLine::Verify);
            InsertPlace(line, QFileInfo(sPath).absoluteFilePath(), sName);
            line.insert(QStringLiteral("status"), VerdictName(check.iVerdict));
            if (check.iSize >= 0)
                line.insert(QStringLiteral("size"), check.iSize);
            if (check.iFirstDifference >= 0)
                line.insert(QStringLiteral("first_difference"), check.iFirstDifference);
            if (!check.sReason.isEmpty())
                line.insert(QStringLiteral("reason"), check.sReason);
            Put(CompactJson(line));
            return;
        }
        if (bGood && !aOptions.bVerbose)
            return;
        QString rest = VerdictName(check.iVerdict);
        if (!check.sReason.isEmpty())
            rest += QStringLiteral(" (%1)").arg(check.sReason);
        if (check.iFirstDifference >= 0)
            rest += QStringLiteral(", first difference at offset %1").arg(check.iFirstDifference);
        Put(ShownName(sPath) + ": " + rest.toUtf8());
    }

    // The summary, then everything flushed; the exit status.
    int Finish(bool bOutputFailed)
    {
        if (!bOutputFailed && !aOptions.bQuiet) {
            if (aOptions.bJson) {
                QJsonObject summary = NewJsonLine(TJsonLine::VerifySummary);
                summary.insert(QStringLiteral("files"), aCounts.iFiles);
                for (const TFileVerdict verdict : kVerdicts)
                    summary.insert(VerdictName(verdict), aCounts.aVerdicts[int(verdict)]);
                summary.insert(QStringLiteral("refused"), aCounts.iRefused);
                summary.insert(QStringLiteral("exit_status"), Status());
                Put(CompactJson(summary));
            } else {
                QString line = QStringLiteral("%1: %2 files")
                                   .arg(QLatin1String(kVerifyCommand))
                                   .arg(aCounts.iFiles);
                for (const TFileVerdict verdict : kVerdicts)
                    line += QStringLiteral(", %1 %2")
                                .arg(aCounts.aVerdicts[int(verdict)])
                                .arg(VerdictName(verdict));
                if (aCounts.iRefused > 0)
                    line += QStringLiteral(", %1 refused").arg(aCounts.iRefused);
                Put(line.toUtf8());
            }
        }
        if (!FlushCommandOutput(Prefix()))
            return kCommandOutputFailed;
        std::fflush(stderr);
        return Status();
    }

private:
    int Status() const
    {
        // With no files and no refusals this is 0 == 0, so a manifest of nothing but comments and
        // blank lines gives kAllGood, and so does the help.
        const bool bAllGood =
            aCounts.iRefused == 0 && aCounts.aVerdicts[int(TFileVerdict::Good)] == aCounts.iFiles;
        return bAllGood ? kAllGood : kDifferent;
    }

    // Writes one line to stdout and throws TOutputFailed once the stream has an error.
    void Put(const QByteArray &line)
    {
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
        // The error flag is sticky, so one test covers both writes above. With a full buffer in
        // use, the error may belong to lines put earlier.
        if (std::ferror(stdout))
            throw TOutputFailed();
    }

    // A reference, not a copy: the options must outlive this object. In RunVerify they are part of
    // the parse result, which is declared before it.
    const TVerifyOptions &aOptions;
    TVerifyCounts aCounts;
};

// A name of the manifest that is not checked, as it would read outside the folder.
struct TRefusedName
{
    QString sName;
    QString sWhy;
    qint64 iLine;
};

// What the manifest holds: the files to check, the names refused and the folder they are below.
struct TReadManifest
{
    std::vector<TExpectedFile> aFiles;
    std::vector<qint64> aLines; // the manifest line of each file
    std::vector<TRefusedName> aRefused;
    QString sFolder;                     // the names are below it
    QString sPrefix;                     // put before a name for the path told
    std::optional<TShardHeader> aHeader; // the job the first line names, if it names one
};

// Whether the manifest is standard input or a pipe: its names are then below the current folder,
// as sha256sum -c takes them.
bool ReadFromPipe(const QString &sManifest)
{
    if (sManifest == QLatin1String("-"))
        return true;
#ifdef Q_OS_UNIX
    struct stat info;
    return ::stat(QFile::encodeName(sManifest).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
#else
    return false;
#endif
}

// Tells the improperly formatted lines as sha256sum -c does.
void TellImproperLines(const TVerifyOptions &options, qint64 iCount, qint64 iFirst)
{
    const QString what = iCount == 1
                             ? QStringLiteral("1 line is improperly formatted (line %1 of %2)")
                                   .arg(iFirst)
                                   .arg(options.sManifest)
                             : QStringLiteral("%1 lines are improperly formatted (the first is "
                                              "line %2 of %3)")
                                   .arg(iCount)
                                   .arg(iFirst)
                                   .arg(options.sManifest);
    TellError(QStringLiteral("WARNING: ") + what, Prefix());
}

// Opens the manifest (standard input for "-"); false once usage has told why it cannot be.
bool OpenManifestFile(const TVerifyOptions &options, QFile &manifest,
                      const std::function<int(const QString &)> &usage)
{
    const bool bStandardInput = options.sManifest == QLatin1String("-");
    if (!bStandardInput && QFileInfo(options.sManifest).isDir()) {
        usage(QStringLiteral("is a folder, not a manifest"));
        return false;
    }
    const bool bOpened = bStandardInput ? manifest.open(stdin, QIODevice::ReadOnly)
                                        : manifest.open(QIODevice::ReadOnly);
    if (!bOpened) {
        usage(manifest.errorString());
        return false;
    }
    return true;
}

// The improperly formatted lines of a manifest: how many, and the number of the first.
struct TImproperLines
{
    qint64 iCount = 0;
    qint64 iFirst = 0;
};

// Takes line iLine of the manifest, without its line break, into read: a file to check, a name
// refused, or an improper line counted.
void TakeManifestLine(const QByteArray &line, qint64 iLine, TReadManifest &read,
                      TImproperLines &improper)
{
    // Blank lines and comments ("# plenwick-cli shard K/N" heads a shard's manifest) are
    // skipped, as sha256sum -c skips them.
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#'))
        return;
    const std::optional<TManifestEntry> entry = ParseManifestLine(line);
    if (!entry) {
        if (improper.iCount++ == 0)
            improper.iFirst = iLine;
        return;
    }
    QString why;
    const std::optional<QString> path = PathBelow(read.sPrefix, entry->sName, &why);
    if (!path) {
        read.aRefused.push_back({entry->sName, why, iLine});
        return;
    }
    read.aFiles.push_back(
        {.sPath = *path, .sName = entry->sName, .iKind = entry->iKind, .aHex = entry->aHex});
    read.aLines.push_back(iLine);
}

// Reads the whole manifest, from a file, a pipe or standard input ("-"), a line at a time; only
// the entries are kept, the files' expected digests. nullopt once usage has told why it cannot be
// used: it cannot be read, holds no file line, or (with --strict) holds an improperly formatted
// line.
std::optional<TReadManifest> ReadManifest(const TVerifyOptions &options,
                                          const std::function<int(const QString &)> &usage)
{
    const bool bStandardInput = options.sManifest == QLatin1String("-");
    QFile manifest(bStandardInput ? QString() : options.sManifest);
    if (!OpenManifestFile(options, manifest, usage))
        return std::nullopt;

    TReadManifest read;
    read.sFolder = options.sFolder;
    if (!options.bFolderGiven && ReadFromPipe(options.sManifest))
        read.sFolder = QStringLiteral(".");
    // Each path told is the folder's prefix and the name.
    read.sPrefix = FolderPrefix(read.sFolder);
    qint64 lineNumber = 0;
    TImproperLines improper;
    // A pipe may have nothing to read yet; only an empty read is its end.
    for (;;) {
        QByteArray line = manifest.readLine();
        if (line.isEmpty()) {
            if (manifest.error() != QFileDevice::NoError) {
                usage(manifest.errorString());
                return std::nullopt;
            }
            break;
        }
        ++lineNumber;
        if (line.endsWith('\n'))
            line.chop(1);
        if (lineNumber == 1)
            read.aHeader = ReadManifestHeader(line);
        TakeManifestLine(line, lineNumber, read, improper);
    }
    if (read.aFiles.empty() && read.aRefused.empty()) {
        usage(QStringLiteral("no properly formatted manifest lines found (\"<hex>  <name>\" with "
                             "a SHA-256 or XXH128 digest); no file was checked"));
        return std::nullopt;
    }
    if (improper.iCount > 0) {
        TellImproperLines(options, improper.iCount, improper.iFirst);
        if (options.bStrict) {
            usage(QStringLiteral("refused with --strict; no file was checked"));
            return std::nullopt;
        }
    }
    return read;
}

} // namespace

namespace {

// The words of the job the manifest's header names that the job given spells otherwise, as
// "count (5, given 6), seed (7, given 8)"; empty when they agree.
QString JobWordsThatDiffer(const TShardHeader &header, const TJobSettings &given)
{
    const auto words = [](const QByteArray &text) {
        QList<std::pair<QByteArray, QByteArray>> pairs;
        for (const QByteArray &word : text.split(' ')) {
            const qsizetype equals = word.indexOf('=');
            pairs.append({word.left(equals), word.mid(equals + 1)});
        }
        return pairs;
    };
    const QList<std::pair<QByteArray, QByteArray>> ours = words(header.aJobText);
    const QList<std::pair<QByteArray, QByteArray>> theirs =
        words(ManifestJobWords(given, header.iHash));
    // The value of key among pairs, "none" where it is not one of them.
    const auto valueOf = [](const QList<std::pair<QByteArray, QByteArray>> &pairs,
                            const QByteArray &key) {
        for (const std::pair<QByteArray, QByteArray> &pair : pairs)
            if (pair.first == key)
                return pair.second;
        return QByteArray("none");
    };
    QStringList differ;
    for (const std::pair<QByteArray, QByteArray> &word : ours) {
        const QByteArray other = valueOf(theirs, word.first);
        if (other != word.second)
            differ << QStringLiteral("%1 (%2, given %3)")
                          .arg(QString::fromUtf8(word.first), QString::fromUtf8(word.second),
                               QString::fromUtf8(other));
    }
    for (const std::pair<QByteArray, QByteArray> &word : theirs)
        if (valueOf(ours, word.first) == "none" && word.second != "none")
            differ << QStringLiteral("%1 (none, given %2)")
                          .arg(QString::fromUtf8(word.first), QString::fromUtf8(word.second));
    return differ.join(QStringLiteral(", "));
}

} // namespace

TVerifyParseResult ParseVerifyArguments(const QStringList &arguments)
{
    QStringList positional;
    const QList<QCommandLineOption> jobOptions = JobShapeOptions();
    QStringList jobArguments;
    TVerifyParseResult result = ReadCommandArguments(
        std::span<const TVerifyOption>(kVerifyOptions), arguments, kVerifyCommand, VerifyHelpText,
        &positional, std::span<const QCommandLineOption>(jobOptions), &jobArguments);
    if (result.iKind != TVerifyParseKind::Run)
        return result;
    TVerifyOptions &chosen = result.aOptions;
    if (chosen.bQuiet && chosen.bVerbose)
        return ParseFailure(QStringLiteral("--quiet and --verbose cannot be combined"));
    if (!jobArguments.isEmpty()) {
        QString why;
        chosen.aJob = ReadJobShape(jobArguments, &why);
        if (!chosen.aJob)
            return ParseFailure(why);
    }

    if (positional.isEmpty())
        return ParseFailure(QStringLiteral("no MANIFEST given"));
    if (positional.size() > 2)
        return ParseFailure(QStringLiteral("too many arguments: give MANIFEST and at most one "
                                           "FOLDER"));
    chosen.sManifest = positional.at(0);
    if (chosen.sManifest.isEmpty())
        return ParseFailure(QStringLiteral("MANIFEST is empty"));
    if (positional.size() == 2) {
        chosen.sFolder = positional.at(1);
        if (chosen.sFolder.isEmpty())
            return ParseFailure(QStringLiteral("FOLDER is empty; give '.' for the current folder"));
        chosen.bFolderGiven = true;
    } else {
        chosen.sFolder = QFileInfo(chosen.sManifest).path();
    }
    result.iKind = TVerifyParseKind::Run;
    return result;
}

QString VerifyHelpText()
{
    return QStringLiteral(
               "Usage: plenwick-cli verify [OPTIONS] MANIFEST [FOLDER]\n"
               "Reads every file MANIFEST names again and tells each one that is missing,\n"
               "unreadable, short, long or changed. MANIFEST holds lines as sha256sum and\n"
               "xxhsum -H2 write them (\"<hex>  <name>\"; the digest's length tells the hash;\n"
               "blank lines and lines that start with '#' are skipped); it is read whole from\n"
               "a file, a pipe (/dev/stdin, <(...), a FIFO) or standard input ('-'). Other\n"
               "lines are counted and told as sha256sum -c tells them (\"WARNING: N lines are\n"
               "improperly formatted\"). The names are taken below FOLDER, by default the\n"
               "folder that holds MANIFEST (the current folder for a pipe or standard\n"
               "input); a name that is absolute, holds a '..' part or a NUL, or goes through\n"
               "a symbolic link that is absolute or leads out of FOLDER is refused and never\n"
               "read. Only a regular file is read: a folder, FIFO or link to nothing at a\n"
               "name is unreadable, and verify never waits on one.\n"
               "\n"
               "Options:\n") +
           OptionHelpLines(std::span<const TVerifyOption>(kVerifyOptions), kCommandHelpColumn) +
           QStringLiteral(
               "\n"
               "The run that made the files tells each file's size and bytes: a bad file is\n"
               "then told with the offset of its first byte that differs. A manifest that\n"
               "plenwick-cli wrote names its run on its first line (\"# plenwick-cli VERSION\n"
               "job ...\"); options given as well must agree with that line, else it is\n"
               "refused (exit 2) with the words that differ. For a manifest that names no\n"
               "run, give the run's options, with its --seed.\n"
               "The digest alone tells whether a file is good; where the bytes the options\n"
               "give do not have the manifest's digest either, the options are not the\n"
               "run's, that is told once, and those files are told by their digest alone.\n"
               "Give the same ones the run was given (the others are not taken):\n") +
           JobShapeHelpLines(kCommandHelpColumn) +
           QStringLiteral(
               "\n"
               "Each bad file is told on a line \"PATH: KIND\" (\"PATH: changed, first\n"
               "difference at offset N\" where the run is known), then a summary line\n"
               "\"verify: N files, G good, M missing, ...\". The manifest is read line by line\n"
               "and only its entries are kept, about 200 bytes and the name's length twice\n"
               "for each file. A folder named verify is filled with 'plenwick-cli -- verify'\n"
               "or 'plenwick-cli ./verify'.\n"
               "\n"
               "Exit status:\n"
               "  0    every file is as the manifest says\n"
               "  1    the output could not be written\n"
               "  2    invalid options, or MANIFEST cannot be read, names no file (it is\n"
               "       empty, or holds only blank lines, comments and improperly formatted\n"
               "       lines), or with --strict holds an improperly formatted line; no file\n"
               "       is read\n"
               "  4    a file is missing, unreadable, short, long or changed, or a name was\n"
               "       refused\n"
               "\n"
               "Examples:\n"
               "  plenwick-cli verify /tmp/out/MANIFEST\n"
               "      checks the files in /tmp/out as 'cd /tmp/out && sha256sum -c MANIFEST'\n"
               "  plenwick-cli verify -n 100 --size 1M -c random-bytes --seed 7 /tmp/out/MANIFEST\n"
               "      the same, and tells where each changed file of that run first differs\n"
               "      (as the manifest's first line tells it alone)\n"
               "  cat MANIFEST | plenwick-cli verify --strict -\n"
               "      the names below the current folder; a malformed line refuses it\n");
}

int RunVerify(const QStringList &arguments)
{
    const TVerifyParseResult parsed = ParseVerifyArguments(arguments);
    if (!BeginCommand(parsed.iKind == TVerifyParseKind::Error, parsed.sText))
        return kCommandUsage;
    const TVerifyOptions &options = parsed.aOptions;
    TVerifyOutput output(options);
    if (parsed.iKind == TVerifyParseKind::Help) {
        std::fputs(parsed.sText.toLocal8Bit().constData(), stdout);
        return output.Finish(true) == kCommandOutputFailed ? kCommandOutputFailed : kAllGood;
    }

    const auto usage = [&options](const QString &sWhat) {
        TellError(QStringLiteral("%1: %2").arg(options.sManifest, sWhat), Prefix());
        return kCommandUsage;
    };
    const std::optional<TReadManifest> read = ReadManifest(options, usage);
    if (!read)
        return kCommandUsage;
    const std::vector<TRefusedName> &refused = read->aRefused;
    std::vector<TExpectedFile> files = read->aFiles;
    const QString prefix = read->sPrefix;
    std::optional<TJobSettings> job = options.aJob;
    if (read->aHeader) {
        if (job) {
            const QString differ = JobWordsThatDiffer(*read->aHeader, *job);
            if (!differ.isEmpty())
                return usage(QStringLiteral("its first line names the run that made the files, "
                                            "and the options given differ from it in %1; give "
                                            "none of them, or the run's")
                                 .arg(differ));
        }
        job = read->aHeader->aJob;
    }
    if (job) {
        std::vector<QString> names;
        names.reserve(files.size());
        for (const TExpectedFile &file : files)
            names.push_back(file.sName);
        const qsizetype found = ExpectJobFiles(*job, names, files);
        if (found < qsizetype(files.size())) {
            TellError(QStringLiteral("%1 of the %2 files named are no files of the run the "
                                     "options give; they are checked by their digest alone")
                          .arg(qsizetype(files.size()) - found)
                          .arg(files.size()),
                      Prefix());
        }
    }

#ifdef Q_OS_WIN
    const bool outTerminal = _isatty(_fileno(stdout)) != 0;
#else
    const bool outTerminal = isatty(fileno(stdout)) != 0;
#endif
    static char outBuffer[1 << 16];
    if (!outTerminal)
        std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    try {
        for (const TRefusedName &name : refused)
            output.Refused(name.sName, name.sWhy, name.iLine);
        CheckFiles(
            files, options.iJobs > 0 ? options.iJobs : QThread::idealThreadCount(),
            [&](qsizetype i, const TFileCheck &check) {
                const TExpectedFile &file = files[size_t(i)];
                output.Checked(file.sName, file.sPath, check, read->aLines[size_t(i)]);
            },
            read->sFolder);
    } catch (const TOutputFailed &) {
        return output.Finish(true);
    }
    if (output.NotTheJobs() > 0)
        TellError(QStringLiteral("the options given do not describe the manifest's files: the "
                                 "bytes they give for %1 of the files that differ do not have "
                                 "the manifest's digest either, so those are told by their "
                                 "digest alone")
                      .arg(output.NotTheJobs()),
                  Prefix());
    return output.Finish(false);
}
