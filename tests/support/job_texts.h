#pragma once

// The texts a job shows, as the tests expect them: row statuses and warning boxes.

#include <QString>

// One row of the progress list, as the window or a recording front end shows it.
struct TRow
{
    QString sName;
    QString sSize;
    QString sStatus;
};

inline const QString kDone = QStringLiteral("Done");
inline const QString kFailed = QStringLiteral("Failed");
inline const QString kCancelled = QStringLiteral("Cancelled");
inline const QString kGenerating = QStringLiteral("Generating ...");

inline const QString kNoDriveText =
    QStringLiteral("Process not started. Could not determine drive letter :(");
inline const QString kDiskFullText =
    QStringLiteral("Process cancelled here. Seems that there is not enough free disk space :(");
// A failed file's box: this, its path, ": " and the reason.
inline const QString kFailedTextStart = QStringLiteral("Process cancelled here. Could not write ");
