#include "cli/json_lines.h"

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

QString FileStatusWord(TFileStatus iStatus, bool bKept)
{
    if (bKept)
        return QStringLiteral("kept");
    switch (iStatus) {
    case TFileStatus::Done:
        return QStringLiteral("done");
    case TFileStatus::Cancelled:
    case TFileStatus::NoRoom:
        return QStringLiteral("cancelled");
    case TFileStatus::Failed:
        return QStringLiteral("failed");
    case TFileStatus::Skipped:
        return QStringLiteral("skipped");
    case TFileStatus::None:
        break;
    }
    // A file not told yet has no word (the schema's check finds the empty one).
    return {};
}

void InsertPlace(QJsonObject &line, const QString &sAbsolutePath, const QString &sBelow)
{
    const qsizetype slash = sBelow.lastIndexOf(QLatin1Char('/'));
    line.insert(QStringLiteral("path"), sAbsolutePath);
    line.insert(QStringLiteral("name"), sBelow.mid(slash + 1));
    if (slash >= 0)
        line.insert(QStringLiteral("folder"), sBelow.left(slash + 1));
}
