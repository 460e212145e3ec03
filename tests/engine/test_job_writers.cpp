// Several writers: the same files, rows and digests as one writer, in file order, and a job that
// ends early ends every writer and reports every file it began.

#include "engine/file_hash.h"
#include "engine/generation_job.h"
#include "engine/job_settings.h"
#include "engine/writer_pool.h"
#include "tests/engine/job_test_fixture.h"
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"

#include <QDir>
#include <QSet>
#include <algorithm>
#include <ostream>
#include <vector>

namespace {

// A row as the job reported it when its status was set.
struct TReportedRow
{
    qint32 iNumber = 0;
    QString sPath;
    qint64 iLength = 0;
    qint64 iWritten = 0;
    QString sStatus;
    QByteArray aHash;

    friend bool operator==(const TReportedRow &, const TReportedRow &) = default;
};

void PrintTo(const TReportedRow &row, std::ostream *out)
{
    *out << row.iNumber << ' ' << row.sPath.toStdString() << ' ' << row.iWritten << '/'
         << row.iLength << ' ' << row.sStatus.toStdString();
}

TJobSettings StreamSettings(qint32 count, TSizePlan sizes, TContentKind content)
{
    TJobSettings settings;
    settings.iCount = count;
    settings.aSizes = sizes;
    settings.iContent = content;
    settings.sDecimalSymbol = QLatin1Char('.');
    settings.iFileStreamSeed = 20261215;
    return settings;
}

TSizePlan RandomSizes(qint64 low, qint64 high)
{
    return {.iMode = TSizeMode::Random, .iFirst = low, .iSecond = high, .iUnitBytes = 1};
}

class WritersJob : public GenerationJobTest
{
protected:
    void SetUp() override
    {
        GenerationJobTest::SetUp();
        aServices.iHash = THashKind::Sha256;
        aSteps.aAfterStep = [this](const QString &step, TGenerationJob &job) {
            if (step == QLatin1String("SetFileRowStatus"))
                aReported.push_back(
                    {job.iCurrentFileIndex,
                     job.sDirectoryToWriteTo + job.sCurrentFolder + job.sCurrentFileName,
                     job.iFileLength, job.iFileBytesWritten, job.sTmp, job.aFileHash});
        };
    }

    // Runs settings with writers into folder (below the temporary folder).
    std::vector<TReportedRow> RunWith(const TJobSettings &settings, qint32 writers,
                                      const QString &folder)
    {
        aReported.clear();
        aSteps.aCalls.clear();
        aSteps.sFolderText = aDir.path() + QLatin1Char('/') + folder;
        aSteps.sCountText = QString::number(settings.iCount);
        aSteps.aSettings = settings;
        aServices.iWriters = writers;
        Run();
        return aReported;
    }

    std::vector<TReportedRow> aReported;
};

// ---- the same job with one writer and with several ----------------------------------------

struct TSameCase
{
    const char *sName;
    TJobSettings aSettings;
    qint32 iWriters;
    bool bTogether = false; // the file services take many small files at once
};

void PrintTo(const TSameCase &c, std::ostream *out)
{
    *out << c.sName;
}

TJobSettings WithTree(TJobSettings settings, qint32 depth, qint32 fanout)
{
    settings.aTree = {.iDepth = depth, .iFanout = fanout};
    return settings;
}

TJobSettings WithShape(TJobSettings settings, qint32 compressible, qint32 dedupe)
{
    settings.iCompressiblePercent = compressible;
    settings.iDedupePercent = dedupe;
    return settings;
}

TJobSettings WithNames(TJobSettings settings, TNamingKind naming, const char *sTemplate)
{
    settings.iNaming = naming;
    settings.sTemplate = QString::fromUtf8(sTemplate);
    return settings;
}

TJobSettings WithShard(TJobSettings settings, qint32 index, qint32 count)
{
    settings.aShard = {.iIndex = index, .iCount = count};
    return settings;
}

const TSameCase kSameCases[] = {
    {"ZeroInATree", WithTree(StreamSettings(40, RandomSizes(0, 300000), TContentKind::Zero), 2, 3),
     3},
    {"LettersNamedBySize",
     WithNames(StreamSettings(12, RandomSizes(1, 3 * kMiB), TContentKind::RandomLetters),
               TNamingKind::SizeAppended, "%s_x"),
     2},
    {"RandomBytesShaped",
     WithShape(StreamSettings(6, RandomSizes(1, 23 * kMiB), TContentKind::RandomBytes), 40, 25), 4},
    {"RandomNamesOfAShard",
     WithShard(WithNames(StreamSettings(30, RandomSizes(0, 70000), TContentKind::RandomBytes),
                         TNamingKind::RandomString, "%s.bin"),
               2, 3),
     2},
    // Files of at most 64 KiB are made together, longer ones one at a time, in one job.
    {"ZeroInATreeTogether",
     WithTree(StreamSettings(60, RandomSizes(0, 150000), TContentKind::Zero), 2, 3), 3, true},
    {"LettersTogether", StreamSettings(50, RandomSizes(0, 9000), TContentKind::RandomLetters), 2,
     true},
    {"OneLetterTogether", StreamSettings(40, RandomSizes(0, 5000), TContentKind::Letter), 2, true},
    {"RandomBytesShapedTogether",
     WithShape(StreamSettings(80, RandomSizes(0, 70000), TContentKind::RandomBytes), 40, 25), 2,
     true},
    {"RandomNamesOfAShardTogether",
     WithShard(WithNames(StreamSettings(30, RandomSizes(0, 7000), TContentKind::RandomBytes),
                         TNamingKind::RandomString, "%s.bin"),
               1, 2),
     3, true},
    // One writer makes small files together too, where the file services can.
    {"ZeroInATreeOneWriterTogether",
     WithTree(StreamSettings(60, RandomSizes(0, 150000), TContentKind::Zero), 2, 3), 1, true},
    {"LettersOneWriterTogether",
     StreamSettings(50, RandomSizes(0, 9000), TContentKind::RandomLetters), 1, true},
    {"RandomBytesShapedOneWriterTogether",
     WithShape(StreamSettings(80, RandomSizes(0, 70000), TContentKind::RandomBytes), 40, 25), 1,
     true},
};

class WritersSameTest : public WritersJob, public ::testing::WithParamInterface<TSameCase>
{
};

// Every row, in order, with its length, bytes, status and digest, and every file's bytes are
// those of the job with one writer.
TEST_P(WritersSameTest, FilesRowsAndDigestsAreThoseOfOneWriter)
{
    const TSameCase &c = GetParam();
    const std::vector<TReportedRow> one = RunWith(c.aSettings, 1, QStringLiteral("one"));
    aFs.bTogether = c.bTogether;
    const std::vector<TReportedRow> many = RunWith(c.aSettings, c.iWriters, QStringLiteral("many"));
    ExpectCleanEnd();
    EXPECT_TRUE(aSteps.CallsOf(QStringLiteral("ReportJobFailed")).empty());

    ASSERT_EQ(many.size(), one.size());
    ASSERT_FALSE(one.empty());
    for (size_t i = 0; i < one.size(); ++i) {
        TReportedRow expected = one[i];
        expected.sPath.replace(QStringLiteral("/one/"), QStringLiteral("/many/"));
        EXPECT_EQ(many[i], expected) << i;
        EXPECT_EQ(many[i].sStatus, QStringLiteral("Done")) << i;
        const QByteArray bytes = FileBytes(many[i].sPath);
        EXPECT_EQ(FileBytes(one[i].sPath), bytes) << i;
        TStreamHash hash(THashKind::Sha256);
        hash.Add(bytes.constData(), bytes.size());
        EXPECT_EQ(many[i].aHash, hash.FinishHex()) << i;
    }
    EXPECT_EQ(EntriesBelow(aDir.path() + QStringLiteral("/many")),
              EntriesBelow(aDir.path() + QStringLiteral("/one")));
}

INSTANTIATE_TEST_SUITE_P(Table, WritersSameTest, ::testing::ValuesIn(kSameCases), TRowName());

// ---- small files made together, whatever the number of writers ----------------------------

struct TTogetherCase
{
    const char *sName;
    bool bFileStreams; // the command line's files of their own streams; else the window's job
    qint32 iWriters;
    bool bTogether; // the file services make many small files at once
    bool bBatches;  // expected: the files go to MakeNewFiles
};

void PrintTo(const TTogetherCase &c, std::ostream *out)
{
    *out << c.sName;
}

class WritersTogetherTest : public WritersJob, public ::testing::WithParamInterface<TTogetherCase>
{
};

// Small files of their own streams go to the file services in batches with one writer as with
// several; the window's job (one stream for the whole job, its files in order) and services
// that cannot never batch. Either way every file is made and done.
TEST_P(WritersTogetherTest, SmallFilesGoInBatchesWhereTheyCan)
{
    const TTogetherCase &c = GetParam();
    constexpr qint32 kFiles = 40;
    // Zero bytes: the window's job could make them in any order too.
    TJobSettings settings = StreamSettings(kFiles, RandomSizes(0, 4000), TContentKind::Zero);
    if (!c.bFileStreams)
        settings.iFileStreamSeed.reset();
    aFs.bTogether = c.bTogether;
    const std::vector<TReportedRow> rows = RunWith(settings, c.iWriters, QStringLiteral("out"));
    ExpectCleanEnd();
    ASSERT_EQ(rows.size(), size_t(kFiles));
    for (const TReportedRow &row : rows)
        EXPECT_EQ(row.sStatus, QStringLiteral("Done")) << row.iNumber;
    if (c.bBatches) {
        EXPECT_GT(aFs.iMakeNewFilesCalls.load(), 0);
        // Fewer batches than files: they were taken together.
        EXPECT_LT(aFs.iMakeNewFilesCalls.load(), kFiles);
        EXPECT_EQ(aFs.iFilesMadeTogether.load(), kFiles);
    } else {
        EXPECT_EQ(aFs.iMakeNewFilesCalls.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WritersTogetherTest,
                         ::testing::Values(TTogetherCase{"OneWriter", true, 1, true, true},
                                           TTogetherCase{"TwoWriters", true, 2, true, true},
                                           TTogetherCase{"OneWriterServicesCannot", true, 1, false,
                                                         false},
                                           TTogetherCase{"WindowJob", false, 1, true, false}),
                         TRowName());

// ---- where a stop lands, and the status it gives ------------------------------------------

enum class TStopAt
{
    FirstPiece, // in the write of the file's first piece: bytes are left to write
    LastPiece,  // in the write of its last piece: the file is whole
    AfterClose, // once it is closed, before the next file
};

struct TStopCase
{
    const char *sName;
    TStatusRule iRule;
    TStopAt iAt;
    const char *sStatus; // of the file the stop landed in, with one writer and with two
};

void PrintTo(const TStopCase &c, std::ostream *out)
{
    *out << c.sName;
}

class WritersStopStatusTest : public WritersJob, public ::testing::WithParamInterface<TStopCase>
{
};

// By what is on disk, a stop gives the file it lands in the same status with one writer and
// with two: a file written whole is done, one cut short is cancelled; every other row says what
// its file holds. The window's rule says "Cancelled" once the stop came.
TEST_P(WritersStopStatusTest, IsTheSameForOneWriterAndTwo)
{
    const TStopCase &c = GetParam();
    aServices.iStatusRule = c.iRule;
    // Four runs of letters a file: four pieces.
    constexpr qint64 kLength = 400 * 1024;
    const TJobSettings settings =
        StreamSettings(4, RandomSizes(kLength, kLength), TContentKind::RandomLetters);
    const QString stopFile = QStringLiteral("/File1.txt");
    aFs.aAfterWrite = [&](const QString &path, qint64 bytes) {
        if (!path.endsWith(stopFile))
            return;
        if ((c.iAt == TStopAt::FirstPiece && bytes < kLength) ||
            (c.iAt == TStopAt::LastPiece && bytes == kLength))
            aFlags.bCanContinue.store(false);
    };
    aFs.aAfterClose = [&](const QString &path) {
        if (c.iAt == TStopAt::AfterClose && path.endsWith(stopFile))
            aFlags.bCanContinue.store(false);
    };
    const qint32 writerCounts[] = {1, 2};
    for (const qint32 writers : writerCounts) {
        if (c.iRule == TStatusRule::WhileGoingOn && writers > 1)
            continue; // the window's job has one writer
        const std::vector<TReportedRow> rows =
            RunWith(settings, writers, QStringLiteral("out%1").arg(writers));
        ExpectCleanEnd();
        const auto stopped = std::find_if(rows.begin(), rows.end(), [&](const TReportedRow &row) {
            return row.sPath.endsWith(stopFile);
        });
        ASSERT_NE(stopped, rows.end()) << writers;
        EXPECT_EQ(stopped->sStatus, QString::fromLatin1(c.sStatus)) << writers;
        if (c.iRule != TStatusRule::WhatIsOnDisk)
            continue;
        for (const TReportedRow &row : rows) {
            EXPECT_EQ(row.sStatus, row.iWritten == row.iLength ? QStringLiteral("Done")
                                                               : QStringLiteral("Cancelled"))
                << writers << ' ' << row.iNumber;
            EXPECT_EQ(FileBytes(row.sPath).size(), row.iWritten) << writers << ' ' << row.iNumber;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WritersStopStatusTest,
    ::testing::Values(
        TStopCase{"OnDiskFirstPiece", TStatusRule::WhatIsOnDisk, TStopAt::FirstPiece, "Cancelled"},
        TStopCase{"OnDiskLastPiece", TStatusRule::WhatIsOnDisk, TStopAt::LastPiece, "Done"},
        TStopCase{"OnDiskAfterClose", TStatusRule::WhatIsOnDisk, TStopAt::AfterClose, "Done"},
        TStopCase{"WindowFirstPiece", TStatusRule::WhileGoingOn, TStopAt::FirstPiece, "Cancelled"},
        TStopCase{"WindowLastPiece", TStatusRule::WhileGoingOn, TStopAt::LastPiece, "Cancelled"},
        TStopCase{"WindowAfterClose", TStatusRule::WhileGoingOn, TStopAt::AfterClose, "Cancelled"}),
    TRowName());

// ---- a job that ends early ----------------------------------------------------------------

enum class TEnding
{
    FailedFile,     // one file cannot be written
    NoRoomBefore,   // the free space does not take a file
    NoRoomWhile,    // the file system fills up while files are written
    StopFromWindow, // the front end stops the job at its first row
};

struct TEndCase
{
    const char *sName;
    TEnding iEnding;
    const char *sLastReport; // the step that tells why the job ended; empty: none
    bool bTree = false;      // the files in ten folders, which writers take out of order
    bool bTogether = false;  // small files, made many at once
    qint32 iWriters = 3;
};

void PrintTo(const TEndCase &c, std::ostream *out)
{
    *out << c.sName;
}

class WritersEndTest : public WritersJob, public ::testing::WithParamInterface<TEndCase>
{
};

// Rows come for files 0, 1, 2, ... in order, with no gap when the files are in one folder (in a
// tree, files of a later folder may have been begun while earlier ones were not; files made
// together, after the first that ended the job); every file
// made was reported and every file reported was begun; a file reported done is whole; the
// reason comes once, after the rows.
TEST_P(WritersEndTest, EveryWriterEndsAndEveryFileBegunIsReported)
{
    const TEndCase &c = GetParam();
    const qint32 kWriters = c.iWriters;
    constexpr qint32 kFiles = 200;
    // Small files are made many at once, where the file services can.
    const qint64 unit = c.bTogether ? 8 : 1;
    aFs.bTogether = c.bTogether;
    TJobSettings settings = StreamSettings(kFiles, RandomSizes(64 * 1024 / unit, 192 * 1024 / unit),
                                           TContentKind::RandomBytes);
    constexpr qint32 kFolders = 10;
    if (c.bTree)
        settings = WithTree(settings, 1, kFolders);
    switch (c.iEnding) {
    case TEnding::FailedFile:
        aFs.sFailingName = QStringLiteral("File7.txt");
        break;
    case TEnding::NoRoomBefore:
        // Sizes from 64 to 192 KiB (or an eighth): some early file is larger than this.
        aFs.iFreeSpace = 128 * 1024 / unit;
        break;
    case TEnding::NoRoomWhile:
        aFs.iWriteBudget = kMiB / unit;
        break;
    case TEnding::StopFromWindow:
        aSteps.aBeforeStep = [this](const QString &step, TGenerationJob &) {
            if (step == QLatin1String("AddFileRow"))
                aFlags.bCanContinue.store(false);
        };
        break;
    }
    const std::vector<TReportedRow> rows = RunWith(settings, kWriters, QStringLiteral("out"));
    ExpectCleanEnd();

    ASSERT_FALSE(rows.empty());
    ASSERT_LT(rows.size(), size_t(kFiles));
    QSet<QString> reported;
    // Files made together that come after their writer's failed one are not begun: later rows
    // may leave them out.
    bool gapsAllowed = c.bTree;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!gapsAllowed) {
            EXPECT_EQ(rows[i].iNumber, qint32(i));
        } else if (i > 0) {
            EXPECT_GT(rows[i].iNumber, rows[i - 1].iNumber);
        }
        gapsAllowed = gapsAllowed || (c.bTogether && rows[i].sStatus != QLatin1String("Done"));
        reported.insert(rows[i].sPath);
        if (rows[i].sStatus == QLatin1String("Done")) {
            EXPECT_EQ(rows[i].iWritten, rows[i].iLength) << i;
            EXPECT_EQ(FileBytes(rows[i].sPath).size(), rows[i].iLength) << i;
        } else {
            EXPECT_LE(rows[i].iWritten, rows[i].iLength) << i;
        }
    }
    // A file the free space did not take was never begun; several writers may find one each.
    if (aFs.iFreeSpace) {
        for (const TReportedRow &row : rows)
            if (row.iLength >= *aFs.iFreeSpace)
                reported.remove(row.sPath);
    }
    QStringList created = aFs.aCreated;
    created.sort();
    QStringList expected = reported.values();
    expected.sort();
    EXPECT_EQ(created.join(u'\n').toStdString(), expected.join(u'\n').toStdString());

    if (c.iEnding == TEnding::FailedFile) {
        const auto failed = std::find_if(rows.begin(), rows.end(),
                                         [](const TReportedRow &row) { return row.iNumber == 7; });
        ASSERT_NE(failed, rows.end());
        EXPECT_EQ(failed->sStatus, QStringLiteral("Failed"));
    }
    if (c.iEnding == TEnding::StopFromWindow) {
        // Only the files planned ahead for the writers were begun: in a tree, a folder more each.
        // One writer begins the files it makes together and no more.
        const qint32 ahead = kWriters == 1
                                 ? qint32(kTogetherFiles)
                                 : kFilesAheadPerWriter + (c.bTree ? kFiles / kFolders : 0);
        EXPECT_LE(rows.size(), size_t(ahead * kWriters));
    }

    const QString last = QString::fromLatin1(c.sLastReport);
    const QStringList names = aSteps.StepNames();
    for (const char *report : {"ReportJobFailed", "ReportDiskFull"})
        EXPECT_EQ(names.count(QString::fromLatin1(report)), last == QLatin1String(report) ? 1 : 0)
            << report;
    if (last == QLatin1String("ReportJobFailed")) {
        // After every row.
        ASSERT_GE(names.size(), 2);
        EXPECT_EQ(names.at(names.size() - 2), last);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WritersEndTest,
    ::testing::Values(
        TEndCase{"FailedFile", TEnding::FailedFile, "ReportJobFailed"},
        TEndCase{"NoRoomBefore", TEnding::NoRoomBefore, "ReportDiskFull"},
        TEndCase{"NoRoomWhile", TEnding::NoRoomWhile, "ReportJobFailed"},
        TEndCase{"StopFromWindow", TEnding::StopFromWindow, ""},
        TEndCase{"FailedFileInATree", TEnding::FailedFile, "ReportJobFailed", true},
        TEndCase{"NoRoomWhileInATree", TEnding::NoRoomWhile, "ReportJobFailed", true},
        TEndCase{"StopFromWindowInATree", TEnding::StopFromWindow, "", true},
        TEndCase{"FailedFileTogether", TEnding::FailedFile, "ReportJobFailed", false, true},
        TEndCase{"NoRoomBeforeTogether", TEnding::NoRoomBefore, "ReportDiskFull", false, true},
        TEndCase{"NoRoomWhileTogether", TEnding::NoRoomWhile, "ReportJobFailed", false, true},
        TEndCase{"StopFromWindowTogether", TEnding::StopFromWindow, "", false, true},
        TEndCase{"FailedFileInATreeTogether", TEnding::FailedFile, "ReportJobFailed", true, true},
        TEndCase{"NoRoomWhileInATreeTogether", TEnding::NoRoomWhile, "ReportJobFailed", true, true},
        TEndCase{"StopFromWindowInATreeTogether", TEnding::StopFromWindow, "", true, true},
        TEndCase{"FailedFileOneWriterTogether", TEnding::FailedFile, "ReportJobFailed", false, true,
                 1},
        TEndCase{"NoRoomBeforeOneWriterTogether", TEnding::NoRoomBefore, "ReportDiskFull", false,
                 true, 1},
        TEndCase{"NoRoomWhileOneWriterTogether", TEnding::NoRoomWhile, "ReportJobFailed", false,
                 true, 1},
        TEndCase{"StopFromWindowOneWriterTogether", TEnding::StopFromWindow, "", false, true, 1},
        TEndCase{"FailedFileInATreeOneWriterTogether", TEnding::FailedFile, "ReportJobFailed", true,
                 true, 1}),
    TRowName());

} // namespace

namespace {

// ---- the digest of random bytes, whichever core makes it ---------------------------------

struct TDigestCase
{
    const char *sName;
    THashKind iHash;
    size_t iStopAfterPieces; // the stop comes after this many pieces were written; 0 never
};

void PrintTo(const TDigestCase &c, std::ostream *out)
{
    *out << c.sName;
}

class WriterDigestTest : public WritersJob, public ::testing::WithParamInterface<TDigestCase>
{
};

// A file's digest is that of its bytes on disk: whole, or cut short by a stop between pieces.
TEST_P(WriterDigestTest, IsOfTheBytesWritten)
{
    const TDigestCase &c = GetParam();
    aServices.iHash = c.iHash;
    aServices.bStopBetweenPieces = true;
    size_t pieces = 0;
    qint64 counted = 0;
    qint64 stoppedAt = -1;
    aServices.aOnBytesWritten = [this, &pieces, &counted, &stoppedAt, &c](qint64 bytes) {
        counted += bytes;
        if (++pieces == c.iStopAfterPieces) {
            stoppedAt = counted;
            aFlags.bCanContinue.store(false);
        }
    };
    TJobSettings settings =
        StreamSettings(2, {.iMode = TSizeMode::Same, .iFirst = 5 * kMiB + 4097, .iUnitBytes = 1},
                       TContentKind::RandomBytes);
    const std::vector<TReportedRow> rows = RunWith(settings, 1, QStringLiteral("out"));
    ExpectCleanEnd();

    ASSERT_EQ(rows.size(), c.iStopAfterPieces == 0 ? 2u : 1u);
    for (const TReportedRow &row : rows) {
        const QByteArray bytes = FileBytes(row.sPath);
        EXPECT_EQ(bytes.size(), row.iWritten);
        EXPECT_EQ(row.sStatus,
                  c.iStopAfterPieces == 0 ? QStringLiteral("Done") : QStringLiteral("Cancelled"));
        EXPECT_EQ(row.aHash, HashHex(c.iHash, bytes));
    }
    if (c.iStopAfterPieces > 0) {
        EXPECT_EQ(rows.front().iWritten, stoppedAt);
    }
}

// A file whose write fails part way while the other core hashes the pieces written fails, and
// the job ends rather than wait for pieces that will not come.
TEST_F(WritersJob, FileFailingWhileHashedBehindEndsTheJob)
{
    aFs.iWriteBudget = 2 * kMiB + 100;
    const TJobSettings settings =
        StreamSettings(2, {.iMode = TSizeMode::Same, .iFirst = 5 * kMiB + 4097, .iUnitBytes = 1},
                       TContentKind::RandomBytes);
    const std::vector<TReportedRow> rows = RunWith(settings, 1, QStringLiteral("out"));
    ExpectCleanEnd();

    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().sStatus, QStringLiteral("Failed"));
    EXPECT_EQ(rows.front().iWritten, 2 * kMiB + 100);
}

INSTANTIATE_TEST_SUITE_P(Table, WriterDigestTest,
                         ::testing::Values(TDigestCase{"Sha256Whole", THashKind::Sha256, 0},
                                           TDigestCase{"Sha256Stopped", THashKind::Sha256, 2},
                                           TDigestCase{"Xxh128Whole", THashKind::Xxh128, 0},
                                           TDigestCase{"Xxh128Stopped", THashKind::Xxh128, 2}),
                         TRowName());

} // namespace
