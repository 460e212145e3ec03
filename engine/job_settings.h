#pragma once

#include "engine/paths.h"

#include <QChar>
#include <QString>
#include <QtGlobal>
#include <optional>

struct TGenerationJob;
class TFileSystem;
class TRandomSource;

// The template a blank one falls back to, and the window's start-up text.
inline constexpr char16_t kDefaultNameTemplate[] = u"File%s.txt";

// What the generated files contain.
enum class TContentKind
{
    Zero,          // every byte 0
    Letter,        // one letter repeated
    RandomLetters, // runs of random letters, one letter per chunk
    RandomBytes    // uniformly random bytes from a seeded generator
};

// How each file's size is chosen; the values are the job's size-mode numbers.
enum class TSizeMode : quint16
{
    Same = 0,
    Growing = 1,
    Random = 2
};

// How each file is named; the values are the job's naming-mode numbers.
enum class TNamingKind : quint16
{
    Ordinal = 0,
    SizeAppended = 1,
    RandomString = 2
};

// Bytes per unit of the window's unit lists.
enum class TSizeUnit : qint32
{
    Bytes = 1,
    KiloBytes = 1024,
    MegaBytes = 1048576,
    GigaBytes = 1073741824
};

// The sizes of a job's files, each a count of iUnitBytes bytes (1: plain byte counts).
struct TSizePlan
{
    TSizeMode iMode = TSizeMode::Same;
    qint64 iFirst = 0;  // same size: every file's; growing: the first; random: one bound
    qint64 iStep = 0;   // growing: added after each file
    qint64 iSecond = 0; // random: the other bound
    qint32 iUnitBytes = qint32(TSizeUnit::Bytes);

    friend bool operator==(const TSizePlan &, const TSizePlan &) = default;
};

// Where the files go below the target folder: all in it (the default), a tree of iDepth levels
// of iFanout folders, or folders of iFilesPerFolder files.
struct TTreeShape
{
    qint32 iDepth = 0;
    qint32 iFanout = 0;
    qint64 iFilesPerFolder = 0;

    friend bool operator==(const TTreeShape &, const TTreeShape &) = default;
};

// The part of a job one process makes: the files whose number leaves iIndex when divided by
// iCount. 0 of 1 is every file. It takes file streams, which make any file on its own.
struct TShard
{
    qint32 iIndex = 0;
    qint32 iCount = 1;

    friend bool operator==(const TShard &, const TShard &) = default;
};

// Everything a job needs to know, typed; a front end fills it and the job's steps apply it.
struct TJobSettings
{
    qint32 iCount = 0;
    QString sFolder; // the target folder as given (its trailing delimiter is added when applied)
    TContentKind iContent = TContentKind::Zero;
    QChar sLetter = QLatin1Char('A');
    quint64 iRandomBytesSeed = 0; // TContentKind::RandomBytes
    TSizePlan aSizes;
    // The last file's size in bytes when it is not what the sizes give it (a total shared out,
    // a fill cut to fit); unset: as they give it.
    std::optional<qint64> iLastFileBytes;
    TNamingKind iNaming = TNamingKind::Ordinal;
    QString sTemplate = QString::fromUtf16(kDefaultNameTemplate);
    qint32 iOrdinalWidth = 0; // ordinal names: digits at least, led by zeros; 0 plain digits
    QChar sDecimalSymbol;     // size names: the decimal symbol; null: the user's
    // Set: every file's size, random name and content come from streams of the file's own, drawn
    // from this seed, so that any one file can be made or checked without the others.
    std::optional<quint64> iFileStreamSeed;
    qint32 iCompressiblePercent = 0; // random bytes from file streams: zeros in each 4 KiB block
    qint32 iDedupePercent = 0;       // random bytes from file streams: blocks that repeat one
    TTreeShape aTree;                // where the files go below the folder
    TShard aShard;                   // with file streams: the files this job makes of them all

    friend bool operator==(const TJobSettings &, const TJobSettings &) = default;
};

// How many of the job's iCount files a job with these settings makes: those of its shard.
qint32 ShardFileCount(const TJobSettings &settings);

// The window's inputs as text and choices, read by the rules below into settings.
struct TJobOptionInputs
{
    // Content choice: "NULL (empty)" checked, else "ASCII value:" checked, else random data.
    bool bNullChecked = true;
    bool bLetterChecked = false;
    QString sLetterText = QStringLiteral("A");

    // Size choice: growing checked, else random checked, else the same size. Units are list
    // indexes: 0 Bytes, 1 KiloBytes, 2 MegaBytes, 3 GigaBytes.
    bool bGrowingChecked = false;
    bool bRandomChecked = false;
    QString sSizeText = QStringLiteral("1");
    int iSizeUnit = 2;
    QString sStartText = QStringLiteral("1");
    QString sStepText = QStringLiteral("1");
    int iGrowingUnit = 2;
    QString sLowText = QStringLiteral("1");
    QString sHighText = QStringLiteral("1");
    int iRandomUnit = 2;

    // Naming: size appended checked, else random string checked, else ordinal.
    QString sTemplateText = QString::fromUtf16(kDefaultNameTemplate);
    bool bSizeAppendedChecked = false;
    bool bRandomStringChecked = false;
};

// ---- the window's reading rules: text to settings ----

// The count text by the number rule, 0 when it is not a number.
qint32 ReadFileCount(const QString &sCountText);

// The folder text as typed; a blank one means sExecutableFolder.
QString ReadFolder(const QString &sFolderText, const QString &sExecutableFolder);

// Content, sizes and naming from the inputs by the number rule, the unit lists and the
// fallbacks (a blank letter is "A", a blank template "File%s.txt"). Count and folder are left.
TJobSettings ReadJobOptionInputs(const TJobOptionInputs &inputs);

// The letter text the letter input shows once the options are read: "A" in place of a blank
// one when one-letter content is chosen, else the text as it is.
QString ShownLetterText(const TJobOptionInputs &inputs);

// ---- settings to the job ----

// iFileNumber.
void ApplyFileCount(TGenerationJob &job, qint32 iCount);

// Target folder with its trailing delimiter, drive part and bCont.
void ApplyDestination(TGenerationJob &job, const QString &sFolder,
                      TPathRules rules = NativePathRules());

// Content, size and naming fields (the first random size drawn here), then creates the target
// folder with its parents.
void ApplyJobOptions(TGenerationJob &job, const TJobSettings &settings, TFileSystem &fs);

// The same fields alone, the first random size drawn from random; nothing is made.
void ApplyJobFields(TGenerationJob &job, const TJobSettings &settings, TRandomSource &random);
