#include "cli/json_lines.h"

#include "engine/job_messages.h"

#include <QJsonDocument>

QString JsonLineType(TJsonLine iKind)
{
    switch (iKind) {
    case TJsonLine::File:
        return QStringLiteral("file");
    case TJsonLine::Summary:
        return QStringLiteral("summary");
    case TJsonLine::DryRunFile:
        return QStringLiteral("dry_run_file");
    case TJsonLine::DryRunSummary:
        return QStringLiteral("dry_run_summary");
    case TJsonLine::Verify:
        return QStringLiteral("verify");
    case TJsonLine::VerifySummary:
        break;
    }
    return QStringLiteral("verify_summary");
}

QJsonObject NewJsonLine(TJsonLine iKind)
{
    QJsonObject line;
    line.insert(QStringLiteral("type"), JsonLineType(iKind));
    if (iKind == TJsonLine::Summary || iKind == TJsonLine::DryRunSummary ||
        iKind == TJsonLine::VerifySummary)
        line.insert(QStringLiteral("schema"), kJsonSchemaVersion);
    return line;
}

QByteArray CompactJson(const QJsonObject &line)
{
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

QString FileStatusWord(const QString &sRowStatus)
{
    if (sRowStatus == DoneStatus())
        return QStringLiteral("done");
    if (sRowStatus == CancelledStatus())
        return QStringLiteral("cancelled");
    if (sRowStatus == SkippedStatus())
        return QStringLiteral("skipped");
    if (sRowStatus == QLatin1String("Kept"))
        return QStringLiteral("kept");
    // A failed file, and any row status this list does not know (the schema has no word for
    // one, so its check finds it).
    return sRowStatus == FailedStatus() ? QStringLiteral("failed") : sRowStatus.toLower();
}

void InsertPlace(QJsonObject &line, const QString &sAbsolutePath, const QString &sBelow)
{
    const qsizetype slash = sBelow.lastIndexOf(QLatin1Char('/'));
    line.insert(QStringLiteral("path"), sAbsolutePath);
    line.insert(QStringLiteral("name"), sBelow.mid(slash + 1));
    if (slash >= 0)
        line.insert(QStringLiteral("folder"), sBelow.left(slash + 1));
}
