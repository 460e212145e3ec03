/*
 * Implements the merge-manifests command: it interleaves the manifests of one job's shards, row by
 * row, into the manifest of the whole job. RunMergeManifests drives the steps in a fixed order:
 * parse the arguments, check the output name, open each manifest and read its header, sort them by
 * shard, then open the output and stream the rows. A step returns an exit status to end the run or
 * an empty TStepEnd to go on. Rows are pulled through NextEntry by the interleaver and compared
 * with a file plan rebuilt from the header, so a wrong row may be found after output has begun.
 */
#include "cli/cli_merge.h"

#include "cli/cli_options.h"
#include "cli/error_line.h"
#include "cli/option_table.h"
#include "cli/shard_env.h"
#include "engine/file_hash.h"
#include "engine/file_plan.h"
#include "engine/manifest_interleave.h"
#include "engine/manifest_writer.h"
#include "engine/random_source.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Exit statuses of merge-manifests.
constexpr int kMerged = ExitCode(TExitStatus::Done);
constexpr int kMergeNoRoom = ExitCode(TExitStatus::NoRoom);

QString Prefix()
{
    return CommandPrefix(kMergeCommand);
}

using TMergeParseState = TCommandState<TMergeOptions>;

// An empty name is turned down here because an empty sOutput means stdout everywhere else in the
// merge.
bool ApplyOutput(const QString &text, TMergeParseState &state)
{
    state.aOptions.sOutput = text;
    return !text.isEmpty();
}

using TMergeOption = TOptionRow<TMergeParseState>;

const TMergeOption kMergeOptions[] = {
    {'o', "output", "FILE",
     "write the manifest to FILE instead of stdout (a new\nname or a regular file); it is put "
     "in place only\nwhen it is whole",
     "a file name", ApplyOutput},
    kCommandHelpRow<TMergeOptions>,
};

TMergeParseResult ParseFailure(const QString &sLine)
{
    return CommandFailure<TMergeOptions>(kMergeCommand, sLine);
}

// Tells the error and hands back the usage status, so a step can end the whole run with a single
// return; the int turns into a filled TStepEnd where one is expected.
int Refuse(const QString &sLine)
{
    TellError(sLine, Prefix());
    return kCommandUsage;
}

QString HashName(THashKind kind)
{
    return kind == THashKind::Sha256 ? QStringLiteral("SHA-256") : QStringLiteral("XXH128");
}

// One shard's manifest, read a line at a time.
struct TShardManifest
{
    QString sPath;
    // Held by pointer because a QFile can be neither copied nor moved, while this struct is moved
    // into a vector.
    std::unique_ptr<QFile> aFile;
    TShard aShard;
    qint64 iLine = 0;    // the number of the line read last
    QByteArray aJobText; // the job its header names
};

// The first word where two jobs' texts differ, as "a against b".
QString FirstDifference(const QByteArray &first, const QByteArray &second)
{
    // Words are compared by position: "n=5 s=1" and "n=5 s=2" give "s=1 against s=2". When the
    // shorter text is wholly the start of the longer one, no word differs and the two word counts
    // are told instead.
    const QList<QByteArray> a = first.split(' ');
    const QList<QByteArray> b = second.split(' ');
    for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return QStringLiteral("%1 against %2")
                .arg(QString::fromUtf8(a[i]), QString::fromUtf8(b[i]));
    return QStringLiteral("%1 words against %2").arg(a.size()).arg(b.size());
}

// Reads the next line without its line break; false at the end, with *sWhy set on an error.
bool ReadLine(TShardManifest &manifest, QByteArray *line, QString *sWhy)
{
    QFile &file = *manifest.aFile;
    // A plain end leaves *sWhy untouched. Callers tell the end from an error only by whether *sWhy
    // is empty, so it has to be empty when they call.
    if (file.atEnd())
        return false;
    *line = file.readLine();
    // An empty line in the file still brings its '\n', so an empty result here means that nothing
    // was read; the file's error state then says whether that was a failure.
    if (line->isEmpty() && file.error() != QFileDevice::NoError) {
        *sWhy = QStringLiteral("%1: %2").arg(manifest.sPath, file.errorString());
        return false;
    }
    ++manifest.iLine;
    // The last line may lack its line break, so it is cut only when present.
    if (line->endsWith('\n'))
        line->chop(1);
    return true;
}

// The next manifest line of a shard, blank lines and comments passed over; every line must be
// one of the hash *kind (taken from the first line any shard has, when not yet known).
TLineRead NextEntry(TShardManifest &manifest, std::optional<THashKind> *kind, QByteArray *line,
                    QString *sWhy)
{
    for (;;) {
        if (!ReadLine(manifest, line, sWhy))
            return sWhy->isEmpty() ? TLineRead::End : TLineRead::Failed;
        // The trimmed copy only decides whether to pass the line over. The line itself is parsed
        // and handed on as it was read, so the merged manifest repeats it unchanged.
        const QByteArray trimmed = line->trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        const std::optional<TManifestEntry> entry = ParseManifestLine(*line);
        if (!entry) {
            *sWhy = QStringLiteral("%1: line %2 is not a manifest line (\"<hex>  <name>\" with a "
                                   "SHA-256 or XXH128 digest)")
                        .arg(manifest.sPath)
                        .arg(manifest.iLine);
            return TLineRead::Failed;
        }
        // *kind is shared by all the shards: once set, by the job's header or by the first row
        // read, it binds every later row of every manifest.
        if (!*kind)
            *kind = entry->iKind;
        if (entry->iKind != **kind) {
            *sWhy = QStringLiteral("%1: line %2 has a digest of %3 where the others have %4; "
                                   "the shards of one job share one hash")
                        .arg(manifest.sPath)
                        .arg(manifest.iLine)
                        .arg(HashName(entry->iKind), HashName(**kind));
            return TLineRead::Failed;
        }
        return TLineRead::Line;
    }
}

} // namespace

TMergeParseResult ParseMergeArguments(const QStringList &arguments)
{
    QStringList positional;
    TMergeParseResult result =
        ReadCommandArguments(std::span<const TMergeOption>(kMergeOptions), arguments, kMergeCommand,
                             MergeHelpText, &positional);
    // Help and errors go back as they are; the checks on the manifests below matter only for a
    // run.
    if (result.iKind != TMergeParseKind::Run)
        return result;
    result.aOptions.aManifests = positional;
    // At least one manifest is a precondition of the later steps: OrderByShard takes the shard
    // count from the first one without looking whether there is one.
    if (result.aOptions.aManifests.isEmpty())
        return ParseFailure(QStringLiteral("no MANIFEST given"));
    for (const QString &manifest : result.aOptions.aManifests)
        if (manifest.isEmpty())
            return ParseFailure(QStringLiteral("a MANIFEST is empty"));
    result.iKind = TMergeParseKind::Run;
    return result;
}

QString MergeHelpText()
{
    return QStringLiteral(
               "Usage: plenwick-cli merge-manifests [OPTIONS] MANIFEST...\n"
               "Merges the manifests that the shards of one job wrote (plenwick-cli --shard\n"
               "K/N --manifest ...) into the manifest one run of the whole job writes, line\n"
               "for line. Give the manifest of every shard 0 to N-1 once, in any order; each\n"
               "starts with the line \"# plenwick-cli shard K/N job ...\", which names the\n"
               "job and which the merged manifest leaves out. Every row must be the file its\n"
               "shard holds there (row i of shard K names the job's file K + i N), and the\n"
               "shards together all the job's files. The manifests are read a line at a time,\n"
               "one line of each at once. FILE is written as plenwick-cli writes a --manifest:\n"
               "a new name or a regular file, put in place only when whole and synced.\n"
               "\n"
               "Options:\n") +
           OptionHelpLines(std::span<const TMergeOption>(kMergeOptions), kCommandHelpColumn) +
           QStringLiteral(
               "\n"
               "Exit status:\n"
               "  0    the manifest is written\n"
               "  1    the output could not be written (nothing is put at FILE)\n"
               "  2    invalid options, FILE is neither a new name nor a regular file, a\n"
               "       MANIFEST cannot be read or holds a line that is not a manifest line,\n"
               "       or the manifests are not the shards 0 to N-1 of one job with one hash\n"
               "       (nothing is put at FILE; stdout may hold a part)\n"
               "  3    no room for FILE: no space, inodes or quota left (nothing is put there)\n"
               "\n"
               "Example:\n"
               "  plenwick-cli merge-manifests -o /tmp/out/MANIFEST /tmp/out/MANIFEST.*\n"
               "      the manifest of the job whose shards wrote /tmp/out/MANIFEST.0, .1, ...\n");
}

namespace {

// A step of the merge: the exit status that ends it, or nothing when it goes on.
using TStepEnd = std::optional<int>;

// Writes bytes to stdout and flushes it; false with the error told when that fails.
bool PutOut(const QByteArray &bytes)
{
    // The count fwrite returns is not used; success is judged by the flush that follows.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return FlushCommandOutput(Prefix());
}

// FILE is a name the merged manifest may take, and none of the manifests being read.
TStepEnd CheckOutput(const TMergeOptions &options)
{
    if (options.sOutput.isEmpty())
        return std::nullopt;
    const QString problem = ManifestPathProblem(options.sOutput);
    if (!problem.isEmpty())
        return Refuse(QStringLiteral("cannot write %1: %2").arg(options.sOutput, problem));
    // The output would take the place of a manifest that is still being read.
    const QString output = QFileInfo(options.sOutput).canonicalFilePath();
    for (const QString &path : options.aManifests) {
        if (!output.isEmpty() && QFileInfo(path).canonicalFilePath() == output)
            return Refuse(QStringLiteral("cannot write %1: it is %2, one of the manifests to "
                                         "merge")
                              .arg(options.sOutput, path));
    }
    return std::nullopt;
}

// Opens the manifest at path and reads the header that names its shard and job.
TStepEnd OpenShardManifest(const QString &path, TShardManifest &manifest, TShardHeader *header)
{
    manifest = TShardManifest{.sPath = path,
                              .aFile = std::make_unique<QFile>(path),
                              .aShard = {},
                              .iLine = 0,
                              .aJobText = {}};
    // Asked before opening, so that a folder gets a message of its own rather than the system's
    // error.
    if (QFileInfo(path).isDir())
        return Refuse(QStringLiteral("%1: is a folder, not a manifest").arg(path));
    if (!manifest.aFile->open(QIODevice::ReadOnly))
        return Refuse(QStringLiteral("%1: %2").arg(path, manifest.aFile->errorString()));
    QByteArray first;
    QString why;
    const bool read = ReadLine(manifest, &first, &why);
    if (!why.isEmpty())
        return Refuse(why);
    // An empty file gives no line and no error either; it counts as having no header and is
    // refused with the message below.
    const std::optional<TShardHeader> found = read ? ReadShardManifestHeader(first) : std::nullopt;
    if (!found)
        return Refuse(QStringLiteral("%1 is not the manifest of a shard: its first line is "
                                     "not \"# plenwick-cli shard K/N job ...\"")
                          .arg(path));
    *header = *found;
    manifest.aShard = found->aShard;
    manifest.aJobText = found->aJobText;
    return std::nullopt;
}

// Every manifest names its shard and job on its first line; they are shards of one count, of one
// job (whose header is *job).
TStepEnd OpenShardManifests(const TMergeOptions &options, std::vector<TShardManifest> &manifests,
                            TShardHeader *job)
{
    for (const QString &path : options.aManifests) {
        TShardManifest manifest;
        TShardHeader header;
        if (const TStepEnd ended = OpenShardManifest(path, manifest, &header))
            return ended;
        // The first manifest given sets the job, whatever its shard number is; the others are
        // measured against it and against its shard count.
        if (manifests.empty())
            *job = header;
        const TShard &shard = manifest.aShard;
        if (!manifests.empty() && manifests.front().aShard.iCount != shard.iCount)
            return Refuse(QStringLiteral("%1 is shard %2 but %3 is shard %4: the shards of one "
                                         "job share their count")
                              .arg(manifests.front().sPath, ShardText(manifests.front().aShard),
                                   path, ShardText(shard)));
        // The job's text must match exactly, since the plan and the merged header are later built
        // from the first manifest's header alone.
        if (manifest.aJobText != job->aJobText)
            return Refuse(QStringLiteral("%1 and %2 are shards of different jobs (%3)")
                              .arg(manifests.front().sPath, path,
                                   FirstDifference(job->aJobText, manifest.aJobText)));
        manifests.push_back(std::move(manifest));
    }
    return std::nullopt;
}

// The manifests in the order of their shards, each of 0 to N-1 once.
TStepEnd OrderByShard(std::vector<TShardManifest> &manifests,
                      std::vector<TShardManifest *> &byShard)
{
    const qint32 count = manifests.front().aShard.iCount;
    // One slot per shard, null until its manifest turns up. The pointers lead into the manifests
    // vector, which therefore must not grow or be moved from afterwards.
    byShard.assign(size_t(count), nullptr);
    for (TShardManifest &manifest : manifests) {
        // A reference to the slot, so the assignment below fills byShard itself. A slot already
        // filled means the same shard was given twice.
        TShardManifest *&slot = byShard[size_t(manifest.aShard.iIndex)];
        if (slot != nullptr)
            return Refuse(QStringLiteral("%1 and %2 are both shard %3")
                              .arg(slot->sPath, manifest.sPath, ShardText(manifest.aShard)));
        slot = &manifest;
    }
    // With duplicates refused above, an empty slot is all that can still be wrong. For a count of
    // 3 with shards 0 and 2 given, slot 1 is null and the message asks for shards 0 to 2.
    for (qint32 index = 0; index < count; ++index)
        if (byShard[size_t(index)] == nullptr)
            return Refuse(QStringLiteral("shard %1 is missing: give the manifest of every shard "
                                         "0 to %2")
                              .arg(ShardText({.iIndex = index, .iCount = count}))
                              .arg(count - 1));
    return std::nullopt;
}

// Where the merged lines go: written whole under a temporary name at FILE, or streamed to stdout
// in large writes.
class TMergedOutput
{
public:
    explicit TMergedOutput(const TMergeOptions &options) : aOptions(options) {}

    // Opens the output, its first line the header of the whole job.
    TStepEnd Open(const QByteArray &header)
    {
        if (aOptions.sOutput.isEmpty()) {
            // For stdout the header only goes into the buffer, so nothing is shown until the
            // buffer fills or Finish runs.
            aBuffer += header;
            aBuffer += '\n';
            return std::nullopt;
        }
        aFile.emplace(aOptions.sOutput);
        if (!aFile->Open(&sReason) || !aFile->AddHeader(header, &sReason))
            return CannotWrite();
        return std::nullopt;
    }

    TStepEnd Add(qint64 iNumber, const QByteArray &line)
    {
        if (aFile)
            return aFile->Add(iNumber, line, &sReason) ? TStepEnd() : TStepEnd(CannotWrite());
        aBuffer += line;
        aBuffer += '\n';
        // Lines are gathered until at least 65536 bytes wait, then go out in one write; what is
        // left goes out in Finish.
        if (aBuffer.size() >= (1 << 16) && !Flush())
            return kCommandOutputFailed;
        return std::nullopt;
    }

    // Nothing is left at the output's name; stdout keeps what went out before.
    void Abandon()
    {
        if (aFile)
            aFile->Abandon();
    }

    // Ends a merge whose rows all passed. Commit puts the file in place, so this must not be
    // called after Abandon or before the row count is checked.
    int Finish()
    {
        if (aFile)
            return aFile->Commit(&sReason) ? kMerged : CannotWrite();
        return Flush() ? kMerged : kCommandOutputFailed;
    }

private:
    // Needs aFile to be set, as it asks the writer what kind of fault it met: lack of room has an
    // exit status of its own, any other failure the general one.
    int CannotWrite()
    {
        TellError(QStringLiteral("cannot write %1: %2").arg(aOptions.sOutput, sReason), Prefix());
        return aFile->Fault() == TManifestFault::NoRoom ? kMergeNoRoom : kCommandOutputFailed;
    }

    bool Flush()
    {
        if (aBuffer.isEmpty())
            return true;
        const bool written = PutOut(aBuffer);
        // Emptied even when the write failed; the caller ends the run then, and the same bytes are
        // not tried again.
        aBuffer.clear();
        return written;
    }

    const TMergeOptions &aOptions;
    // Set by Open only when an output name was given; whether it is set is how the other methods
    // choose between the file and the buffer for stdout.
    std::optional<TManifestWriter> aFile;
    QString sReason;
    QByteArray aBuffer;
};

// Line j of the whole job's manifest is file j's: shard j mod N holds it as its row j / N. The
// lines of the shards, in the job's order, each the file the job's plan has there, to output.
int WriteMergedLines(const TShardHeader &job, const std::vector<TShardManifest *> &byShard,
                     TManifestInterleave &interleave, TMergedOutput &output)
{
    const qint32 count = qint32(byShard.size());
    // Works out the job's files anew from the header, so each row's name can be checked without
    // looking at the files themselves. A header without a stream seed gives 0 here.
    TFilePlan plan(job.aJob, TRandomSource(job.aJob.iFileStreamSeed.value_or(0)));
    const auto notOfTheJob = [&](qint64 number, const QString &sWhy) {
        output.Abandon();
        const TShardManifest &shard = *byShard[size_t(number % count)];
        return Refuse(QStringLiteral("%1: line %2 %3").arg(shard.sPath).arg(shard.iLine).arg(sWhy));
    };
    QByteArray line;
    TLineRead read;
    qint64 lines = 0;
    while ((read = interleave.Next(&line)) == TLineRead::Line) {
        // The plan moves on by one file for each merged line, so both stay at the same number;
        // skipping either would shift every later comparison.
        const std::optional<TPlannedFile> planned = plan.Next();
        const std::optional<TManifestEntry> entry = ParseManifestLine(line);
        const QString name = entry ? entry->sName : QString();
        if (!planned)
            return notOfTheJob(lines,
                               QStringLiteral("is beyond the job's %1 files").arg(job.aJob.iCount));
        if (name != planned->sFolder + planned->sName)
            return notOfTheJob(
                lines, QStringLiteral("names \"%1\", but the job's file %2, which shard %3 "
                                      "holds there, is \"%4\"")
                           .arg(name)
                           .arg(planned->iNumber)
                           .arg(ShardText({.iIndex = qint32(lines % count), .iCount = count}),
                                planned->sFolder + planned->sName));
        if (const TStepEnd ended = output.Add(lines, line))
            return *ended;
        ++lines;
    }
    if (read == TLineRead::Failed) {
        output.Abandon();
        return Refuse(interleave.Error());
    }
    // Catches shards that all end early, which the loop takes for a normal end: rows in excess are
    // refused inside it, missing ones only here.
    if (lines != job.aJob.iCount) {
        output.Abandon();
        return Refuse(QStringLiteral("the shards hold %1 files of their job's %2")
                          .arg(lines)
                          .arg(job.aJob.iCount));
    }
    return output.Finish();
}

} // namespace

int RunMergeManifests(const QStringList &arguments)
{
    const TMergeParseResult parsed = ParseMergeArguments(arguments);
    if (!BeginCommand(parsed.iKind == TMergeParseKind::Error, parsed.sText))
        return kCommandUsage;
    if (parsed.iKind == TMergeParseKind::Help)
        return PutOut(parsed.sText.toLocal8Bit()) ? kMerged : kCommandOutputFailed;
    const TMergeOptions &options = parsed.aOptions;
    if (const TStepEnd ended = CheckOutput(options))
        return *ended;
    // These locals are used by pointer and reference until the merge ends: byShard points into
    // manifests, and the line sources below hold both those pointers and a reference to kind.
    std::vector<TShardManifest> manifests;
    TShardHeader job;
    if (const TStepEnd ended = OpenShardManifests(options, manifests, &job))
        return *ended;
    std::vector<TShardManifest *> byShard;
    if (const TStepEnd ended = OrderByShard(manifests, byShard))
        return *ended;

    // Starts from the hash in the first manifest's header, and is one variable for all sources, so
    // a digest of another kind is refused whichever shard it comes from.
    std::optional<THashKind> kind = job.iHash;
    std::vector<TLineSource> sources;
    sources.reserve(byShard.size());
    for (TShardManifest *manifest : byShard)
        sources.emplace_back([manifest, &kind](QByteArray *line, QString *sWhy) {
            return NextEntry(*manifest, &kind, line, sWhy);
        });
    TManifestInterleave interleave(std::move(sources));
    TMergedOutput output(options);
    // The output is opened only once all headers agree and no shard is missing, so a wrong set of
    // manifests is refused before anything is written, to stdout as well.
    if (const TStepEnd ended =
            output.Open(JobManifestHeader(job.aJob, job.iHash, CliVersionNumber())))
        return *ended;
    return WriteMergedLines(job, byShard, interleave, output);
}
