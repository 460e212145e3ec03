#pragma once

// Sizes from a target instead of a count: a total the files share (--total), or the folder's
// file system filled until a share of it is used (--fill) or only so much is left
// (--leave-free). Each comes out as a count and a size, the last file cut to what remains, in
// the job's own size plan.

#include <QString>
#include <QtGlobal>
#include <optional>

struct TJobSettings;

// A count of files and their sizes: iCount files of iFileBytes each, but the last of
// iLastBytes.
struct TSizeShare
{
    qint32 iCount = 0;
    qint64 iFileBytes = 0;
    qint64 iLastBytes = 0;

    friend bool operator==(const TSizeShare &, const TSizeShare &) = default;
};

// total bytes in files of fileBytes, the last taking what remains: as many as it takes; nothing
// when fileBytes is 0 (and total is not) or more than the largest count would be needed.
std::optional<TSizeShare> ShareByFileSize(qint64 total, qint64 fileBytes);

// total bytes shared by count files, each total / count bytes and the last what remains;
// nothing for no files and a total above 0.
std::optional<TSizeShare> ShareByCount(qint64 total, qint32 count);

// Into the settings: the count, the same size for every file, and the last file's own size
// when it differs.
void ApplySizeShare(TJobSettings &settings, const TSizeShare &share);

// How full the folder's file system is to be made.
struct TFillTarget
{
    enum class TKind
    {
        UsedShare, // --fill: used as df tells it, in millionths of the whole
        LeaveFree, // --leave-free: bytes left available
    };
    TKind iKind = TKind::UsedShare;
    qint64 iMillionths = 0;   // UsedShare: 1 to 1,000,000
    qint64 iLeaveBytes = 0;   // LeaveFree
    QString sGiven;           // the value as given, for the messages
    bool bAutoDigits = false; // --digits auto: the width follows the count the fill finds

    friend bool operator==(const TFillTarget &, const TFillTarget &) = default;
};

// A --fill value: a percentage, with up to four decimals and an optional '%', above 0 and at
// most 100; in millionths.
std::optional<qint64> ParseFillPercent(const QString &text);

// A file system's blocks as statvfs tells them: their size, all of them, those free and those
// free to the user (without the administrator's reserve).
struct TSpaceFigures
{
    qint64 iBlockBytes = 0;
    quint64 iBlocks = 0;
    quint64 iFree = 0;
    quint64 iAvailable = 0;

    friend bool operator==(const TSpaceFigures &, const TSpaceFigures &) = default;
};

// The figures of the file system that holds sFolder, or its nearest existing parent; nothing
// with the system's reason in *sWhy when it cannot tell.
std::optional<TSpaceFigures> SpaceOfFolder(const QString &sFolder, QString *sWhy);

// How a fill goes: the figures it started from, the bytes it writes and in which files.
struct TFillPlan
{
    TSpaceFigures aStart;
    qint64 iBytes = 0; // 0: the target is met already; nothing is made
    TSizeShare aShare;
};

// The used share as df tells it: used blocks over used and available ones, in millionths
// (rounded down).
qint64 UsedMillionths(const TSpaceFigures &figures);

// The fill that meets target on a file system of these figures in files of fileBytes (at least
// 1): every file charged its bytes rounded up to whole blocks, and 64 bytes kept for every
// file's folder entry and two blocks besides, so that the file system's own bookkeeping does
// not take it past the target. Nothing when more files than the largest count would be needed.
std::optional<TFillPlan> PlanFill(const TFillTarget &target, const TSpaceFigures &figures,
                                  qint64 fileBytes);

// The line that tells the plan: the file system as it started, the target, and the files, with
// the options that make the same files again (for verify and --resume).
QString FillPlanText(const TFillTarget &target, const QString &sFolder, const TFillPlan &plan);
