// The manifests of a job's shards taken a line of each in turn, and the header that names a
// shard, read in-process from lines in memory.

#include "engine/manifest_interleave.h"
#include "tests/support/named_rows.h"

#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace {

// The lines of the job's files 0 to count - 1, as shard `index` of `shards` has them.
QList<QByteArray> ShardLines(qint32 count, qint32 index, qint32 shards)
{
    QList<QByteArray> lines;
    for (qint32 file = index; file < count; file += shards)
        lines << "line " + QByteArray::number(file);
    return lines;
}

// A source over lines in memory; counts how often it was read.
TLineSource SourceOf(const QList<QByteArray> &lines, int *reads = nullptr)
{
    auto next = std::make_shared<qsizetype>(0);
    return [lines, next, reads](QByteArray *line, QString *) {
        if (reads != nullptr)
            ++*reads;
        if (*next >= lines.size())
            return TLineRead::End;
        *line = lines.at((*next)++);
        return TLineRead::Line;
    };
}

// Every line the interleave gives until it stops; the last read's kind in *last.
QList<QByteArray> Drain(TManifestInterleave &interleave, TLineRead *last)
{
    QList<QByteArray> lines;
    QByteArray line;
    while ((*last = interleave.Next(&line)) == TLineRead::Line)
        lines << line;
    return lines;
}

struct TFitCase
{
    const char *sName;
    qint32 iFiles;
    qint32 iShards;
};

void PrintTo(const TFitCase &row, std::ostream *out)
{
    *out << row.sName;
}

class ManifestInterleaveFits : public ::testing::TestWithParam<TFitCase>
{
};

// The shards of a job of any length give its lines 0, 1, 2, ... in order, then the end.
TEST_P(ManifestInterleaveFits, GivesTheWholeJobsLinesInOrder)
{
    const TFitCase &c = GetParam();
    std::vector<TLineSource> sources;
    for (qint32 index = 0; index < c.iShards; ++index)
        sources.push_back(SourceOf(ShardLines(c.iFiles, index, c.iShards)));
    TManifestInterleave interleave(std::move(sources));
    TLineRead last = TLineRead::Line;
    EXPECT_EQ(Drain(interleave, &last), ShardLines(c.iFiles, 0, 1));
    EXPECT_EQ(last, TLineRead::End);
    EXPECT_TRUE(interleave.Error().isEmpty()) << interleave.Error().toStdString();
    QByteArray line;
    EXPECT_EQ(interleave.Next(&line), TLineRead::End);
}

INSTANTIATE_TEST_SUITE_P(Table, ManifestInterleaveFits,
                         ::testing::Values(TFitCase{"OneShard", 5, 1}, TFitCase{"EvenShares", 9, 3},
                                           TFitCase{"FirstShardsOneMore", 11, 3},
                                           TFitCase{"MoreShardsThanFiles", 2, 5},
                                           TFitCase{"NoFiles", 0, 4}),
                         TRowName());

struct TMisfitCase
{
    const char *sName;
    std::vector<qint32> aLengths; // lines of shard 0, 1, ...
    const char *sError;
};

void PrintTo(const TMisfitCase &row, std::ostream *out)
{
    *out << row.sName;
}

class ManifestInterleaveMisfits : public ::testing::TestWithParam<TMisfitCase>
{
};

// Shards whose lengths no job's shards have are refused with the shards named.
TEST_P(ManifestInterleaveMisfits, FailsNamingTheShards)
{
    const TMisfitCase &c = GetParam();
    std::vector<TLineSource> sources;
    for (const qint32 length : c.aLengths)
        sources.push_back(SourceOf(QList<QByteArray>(length, "x")));
    TManifestInterleave interleave(std::move(sources));
    TLineRead last = TLineRead::Line;
    Drain(interleave, &last);
    EXPECT_EQ(last, TLineRead::Failed);
    EXPECT_EQ(interleave.Error(), QString::fromUtf8(c.sError));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ManifestInterleaveMisfits,
    ::testing::Values(TMisfitCase{"LaterShardLonger",
                                  {2, 3},
                                  "shard 0/2 has 2 file lines but shard 1/2 has more than 2: "
                                  "they are not the shards of one job"},
                      TMisfitCase{"LastShardLonger",
                                  {3, 3, 4},
                                  "shard 0/3 has 3 file lines but shard 2/3 has more than 3: "
                                  "they are not the shards of one job"},
                      TMisfitCase{"EarlierShardTwoLonger",
                                  {4, 2, 2},
                                  "shard 1/3 has 2 file lines but shard 0/3 has more than 3: "
                                  "they are not the shards of one job"},
                      TMisfitCase{"MiddleShardShort",
                                  {3, 2, 3},
                                  "shard 1/3 has 2 file lines but shard 2/3 has more than 2: "
                                  "they are not the shards of one job"}),
    TRowName());

// One line of each source at a time: no source is read ahead of its turn.
TEST(ManifestInterleave, ReadsEachSourceInTurn)
{
    int reads[3] = {};
    std::vector<TLineSource> sources;
    for (int index = 0; index < 3; ++index)
        sources.push_back(SourceOf(ShardLines(30, index, 3), &reads[index]));
    TManifestInterleave interleave(std::move(sources));
    QByteArray line;
    for (int taken = 1; taken <= 7; ++taken) {
        ASSERT_EQ(interleave.Next(&line), TLineRead::Line);
        EXPECT_EQ(reads[0] + reads[1] + reads[2], taken);
    }
    EXPECT_EQ(reads[0], 3);
    EXPECT_EQ(reads[1], 2);
    EXPECT_EQ(reads[2], 2);
}

// A source that cannot be read stops the interleave with its reason.
TEST(ManifestInterleave, SourceFailureIsTold)
{
    std::vector<TLineSource> sources;
    sources.push_back(SourceOf({"a", "b"}));
    sources.push_back([](QByteArray *, QString *sWhy) {
        *sWhy = QStringLiteral("M.1: Input/output error");
        return TLineRead::Failed;
    });
    TManifestInterleave interleave(std::move(sources));
    TLineRead last = TLineRead::Line;
    EXPECT_EQ(Drain(interleave, &last), QList<QByteArray>{"a"});
    EXPECT_EQ(last, TLineRead::Failed);
    EXPECT_EQ(interleave.Error(), QStringLiteral("M.1: Input/output error"));
}

// A job as a header spells it.
#define JOB                                                                                        \
    " job count=10 content=3 letter=65 bytes-seed=21 sizes=2,1,0,71680,1024 naming=2 "             \
    "template=File%25s.txt width=0 point=46 seed=21 compressible=0 dedupe=0 tree=0,0,0 "           \
    "hash=sha256"

struct THeaderCase
{
    const char *sName;
    QByteArray aLine;
    std::optional<TShard> aShard;
};

void PrintTo(const THeaderCase &row, std::ostream *out)
{
    *out << row.sName;
}

class ShardManifestHeaderRead : public ::testing::TestWithParam<THeaderCase>
{
};

// The header names the shard and its job and is read back; anything else is not a header.
TEST_P(ShardManifestHeaderRead, ReadsTheShardOrNothing)
{
    const THeaderCase &c = GetParam();
    const std::optional<TShardHeader> header = ReadShardManifestHeader(c.aLine);
    ASSERT_EQ(header.has_value(), c.aShard.has_value());
    if (header) {
        EXPECT_EQ(header->aShard, *c.aShard);
        TJobSettings settings = header->aJob;
        settings.aShard = header->aShard;
        EXPECT_EQ(ShardManifestHeader(settings, header->iHash), c.aLine);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShardManifestHeaderRead,
    ::testing::Values(
        THeaderCase{"First", "# plenwick-cli shard 0/3" JOB, TShard{.iIndex = 0, .iCount = 3}},
        THeaderCase{"Largest", "# plenwick-cli shard 2147483646/2147483647" JOB,
                    TShard{.iIndex = 2147483646, .iCount = 2147483647}},
        THeaderCase{"IndexNotBelowCount", "# plenwick-cli shard 3/3" JOB, std::nullopt},
        THeaderCase{"CountBeyondTheLargest", "# plenwick-cli shard 0/2147483648" JOB, std::nullopt},
        THeaderCase{"NoJob", "# plenwick-cli shard 1/3", std::nullopt},
        THeaderCase{"JobNotAsSpelled",
                    QByteArray("# plenwick-cli shard 1/3" JOB).replace("count=10", "count=010"),
                    std::nullopt},
        THeaderCase{"JobWordMissing",
                    QByteArray("# plenwick-cli shard 1/3" JOB).replace(" dedupe=0", ""),
                    std::nullopt},
        THeaderCase{"UnknownHash",
                    QByteArray("# plenwick-cli shard 1/3" JOB).replace("sha256", "md5"),
                    std::nullopt},
        THeaderCase{"TrailingText", "# plenwick-cli shard 1/3" JOB " x", std::nullopt},
        THeaderCase{"OtherComment", "# made by hand", std::nullopt},
        THeaderCase{"ManifestLine",
                    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  e",
                    std::nullopt}),
    TRowName());

// Everything of a job that shapes its files and lines comes back from its header: a template
// with a space, a percent sign and a letter beyond ASCII, random sizes, a tree, the hash.
TEST(ShardManifestHeaderJob, CarriesTheJobWhole)
{
    TJobSettings settings;
    settings.iCount = 7;
    settings.sFolder = QStringLiteral("/not/told");
    settings.iContent = TContentKind::RandomBytes;
    settings.sLetter = QChar(u'Z');
    settings.iRandomBytesSeed = 18446744073709551615ULL;
    settings.aSizes = {
        .iMode = TSizeMode::Random, .iFirst = 3, .iStep = 0, .iSecond = 9000, .iUnitBytes = 1024};
    settings.iNaming = TNamingKind::SizeAppended;
    settings.sTemplate = QStringLiteral("a b%%c\u00e9%s=x");
    settings.iOrdinalWidth = 4;
    settings.sDecimalSymbol = QChar(u',');
    settings.iFileStreamSeed = 42;
    settings.iCompressiblePercent = 30;
    settings.iDedupePercent = 20;
    settings.aTree = {.iDepth = 2, .iFanout = 3, .iFilesPerFolder = 0};
    settings.aShard = {.iIndex = 2, .iCount = 5};
    const QByteArray line = ShardManifestHeader(settings, THashKind::Xxh128);
    EXPECT_FALSE(line.contains('\n'));
    const std::optional<TShardHeader> header = ReadShardManifestHeader(line);
    ASSERT_TRUE(header.has_value()) << line.constData();
    EXPECT_EQ(header->aShard, settings.aShard);
    EXPECT_EQ(header->iHash, THashKind::Xxh128);
    TJobSettings job = settings;
    job.sFolder.clear();
    job.aShard = {};
    EXPECT_EQ(header->aJob, job);
    // Another seed is another job.
    settings.iFileStreamSeed = 43;
    EXPECT_NE(ReadShardManifestHeader(ShardManifestHeader(settings, THashKind::Xxh128))->aJobText,
              header->aJobText);
}

} // namespace
