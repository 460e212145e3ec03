/*
 * Turns the figures of a finished run into its closing line, as text or as a JSON object, and
 * decides whether the manifest has to be held back. SummaryText and SummaryJson read the same
 * TSummaryFacts and leave out the optional parts that are not set, so both tell one set of numbers
 * in two forms. The outcome has separate words for each form, and files left partial are added
 * near the end of both. Nothing here prints or keeps state: the results are returned to the
 * caller.
 */
#include "cli/cli_summary.h"

#include "cli/cli_size_text.h"
#include "cli/json_lines.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace {

double Seconds(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e9;
}

QString RateText(qint64 bytes, qint64 nanoseconds)
{
    // The product is made in double because bytes * 1e9 would overflow a qint64 from about 9.2 GB
    // on. 5242880 bytes in 200000000 ns give 26214400, told as "25.00 MiB/s"; a time of zero gives
    // a rate of 0 instead of a division by zero.
    const qint64 rate = nanoseconds > 0 ? qint64(double(bytes) * 1e9 / double(nanoseconds)) : 0;
    return CliRateText(rate);
}

// The bytes the files got and how long it took: "5.00 MiB written in 0.20 s (25.00 MiB/s)". Files
// made as holes got their length without a byte written, so no rate is told for them.
QString BytesAndTime(const TSummaryFacts &facts)
{
    const TCliFigures &figures = facts.aFigures;
    const QString seconds = QString::number(Seconds(figures.iNanoseconds), 'f', 2);
    if (facts.bHoles)
        return QStringLiteral("%1 made as holes in %2 s")
            .arg(CliSizeText(figures.iBytesWritten), seconds);
    return QStringLiteral("%1 written in %2 s (%3)")
        .arg(CliSizeText(figures.iBytesWritten), seconds,
             RateText(figures.iBytesWritten, figures.iNanoseconds));
}

// The first file left not whole, and every one when several writers left more.
void InsertPartials(QJsonObject &summary, const std::vector<TPartialFile> &aPartials)
{
    QJsonArray partials;
    for (const TPartialFile &kept : aPartials) {
        QJsonObject file;
        file.insert(QStringLiteral("path"), kept.sPath);
        file.insert(QStringLiteral("bytes_written"), kept.iBytes);
        file.insert(QStringLiteral("size"), kept.iSize);
        partials.append(file);
    }
    // One partial file gives only "partial_file"; with two or more, "partial_files" holds them
    // all, the first one included, so a reader of the single key still finds its object.
    if (!partials.isEmpty())
        summary.insert(QStringLiteral("partial_file"), partials.first());
    if (partials.size() > 1)
        summary.insert(QStringLiteral("partial_files"), partials);
}

} // namespace

bool WritesNoBytes(TAllocation iAllocation)
{
    return iAllocation == TAllocation::Sparse;
}

std::optional<QString> ManifestHeldBack(const QString &sManifest, qint64 iDone, qint64 iSkipped,
                                        qint64 iTotal, bool bFailed)
{
    // Skipped files count as dealt with here, so that they get the reason of their own below. Of
    // 10 files, 7 done and 2 skipped stop here, as 9 < 10; 8 done and 2 skipped pass on to the
    // next test; 10 done and no failure give nullopt.
    if (iDone + iSkipped < iTotal || bFailed)
        return QStringLiteral("the manifest %1 is not written: not every file was made")
            .arg(sManifest);
    // A manifest names every file of the job with its bytes; what was left alone is not the
    // job's, so no manifest is the truth, and one there already stays as it is.
    if (iSkipped > 0)
        return QStringLiteral("the manifest %1 is not written: %2 of the %3 files were skipped, "
                              "and it would not name them (--resume keeps the whole ones and "
                              "names every file)")
            .arg(sManifest)
            .arg(iSkipped)
            .arg(iTotal);
    return std::nullopt;
}

QString OutcomeText(TCliOutcome iOutcome)
{
    // With no default label, a compiler can warn when an outcome is added and not handled. Done
    // leaves the switch for the return at the end, which also gives every path a value.
    switch (iOutcome) {
    case TCliOutcome::Failed:
        return QStringLiteral("Failed");
    case TCliOutcome::DiskFull:
        return QStringLiteral("Disk full");
    case TCliOutcome::Cancelled:
        return QStringLiteral("Cancelled");
    case TCliOutcome::Done:
        break;
    }
    return QStringLiteral("Done");
}

QString OutcomeWord(TCliOutcome iOutcome)
{
    // These words are values in the JSON output, so changing one changes what its readers must
    // match. They are not the lower-case text words: DiskFull is "no_room" here.
    switch (iOutcome) {
    case TCliOutcome::Failed:
        return QStringLiteral("failed");
    case TCliOutcome::DiskFull:
        return QStringLiteral("no_room");
    case TCliOutcome::Cancelled:
        return QStringLiteral("cancelled");
    case TCliOutcome::Done:
        break;
    }
    return QStringLiteral("done");
}

QString PartialFileText(const std::vector<TPartialFile> &partials)
{
    QStringList files;
    for (const TPartialFile &file : partials)
        files << QStringLiteral("partial file %1: %2 of %3 bytes written")
                     .arg(file.sPath)
                     .arg(file.iBytes)
                     .arg(file.iSize);
    return files.join(QStringLiteral("; "));
}

QByteArray SummaryJson(const TSummaryFacts &facts)
{
    const TCliFigures &figures = facts.aFigures;
    QJsonObject summary = NewJsonLine(TJsonLine::Summary);
    summary.insert(QStringLiteral("files_done"), figures.iFilesDone);
    summary.insert(QStringLiteral("files_total"), figures.iFilesTotal);
    // The flag decides, not the count: with bTellSkipped set, a count of 0 is still written. The
    // same goes for iKept, where a held 0 is told and only an empty optional leaves the key out.
    if (facts.bTellSkipped)
        summary.insert(QStringLiteral("files_skipped"), figures.iFilesSkipped);
    if (facts.iKept)
        summary.insert(QStringLiteral("files_kept"), *facts.iKept);
    summary.insert(QStringLiteral("bytes_written"), figures.iBytesWritten);
    summary.insert(QStringLiteral("seconds"), Seconds(figures.iNanoseconds));
    summary.insert(QStringLiteral("status"), OutcomeWord(figures.iOutcome));
    summary.insert(QStringLiteral("exit_status"), figures.iExitStatus);
    // As text: a seed may be beyond what a JSON number holds exactly.
    summary.insert(QStringLiteral("seed"), QString::number(facts.iSeed));
    if (facts.sShard)
        summary.insert(QStringLiteral("shard"), *facts.sShard);
    if (!facts.sFailure.isEmpty())
        summary.insert(QStringLiteral("message"), facts.sFailure);
    InsertPartials(summary, facts.aPartials);
    return CompactJson(summary);
}

QByteArray SummaryText(const TSummaryFacts &facts)
{
    const TCliFigures &figures = facts.aFigures;
    QString skipped =
        facts.bTellSkipped ? QStringLiteral(", %1 skipped").arg(figures.iFilesSkipped) : QString();
    if (facts.iKept)
        skipped += QStringLiteral(", %1 kept").arg(*facts.iKept);
    // Each arg() fills the lowest-numbered marker left, so the calls follow the numbers and not
    // the places in the text: %6 stands after %3 but is filled last. It may be empty, and brings
    // its own leading comma when it is not. A result reads "Done: 3 of 4 files done, 1 skipped,
    // 5.00 MiB written in 0.20 s (25.00 MiB/s), seed 7".
    QString line = QStringLiteral("%1: %2 of %3 files done%6, %4, seed %5")
                       .arg(OutcomeText(figures.iOutcome))
                       .arg(figures.iFilesDone)
                       .arg(figures.iFilesTotal)
                       .arg(BytesAndTime(facts))
                       .arg(facts.iSeed)
                       .arg(skipped);
    if (facts.sShard)
        line += QStringLiteral(", shard ") + *facts.sShard;
    // Partial files come last, after a semicolon, as their list can be long. The text of sFailure
    // is not put in this line; only SummaryJson carries it.
    const QString partial = PartialFileText(facts.aPartials);
    if (!partial.isEmpty())
        line += QStringLiteral("; ") + partial;
    return line.toLocal8Bit();
}
