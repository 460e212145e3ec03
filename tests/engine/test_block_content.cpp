#include "engine/block_content.h"
#include "engine/file_hash.h"
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

QByteArray Content(const TContentShape &shape, quint64 file, qint64 offset, qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    FillBlockContent(shape, file, offset, bytes.data(), length);
    return bytes;
}

struct TShapeCase
{
    const char *sName;
    TContentShape aShape;
};

class BlockContent : public ::testing::TestWithParam<TShapeCase>
{
};

// Any range is the same bytes as that range of the whole file, whatever its offset and length,
// and the same seed gives the same bytes again while another file or seed gives others.
TEST_P(BlockContent, AnyRangeIsPartOfTheWhole)
{
    const TContentShape &shape = GetParam().aShape;
    const qint64 length = 10 * kContentBlockLength + 123;
    const QByteArray whole = Content(shape, 3, 0, length);
    for (const qint64 offset : {qint64(0), qint64(1), qint64(4095), qint64(4096), qint64(5000)})
        for (const qint64 part : {qint64(1), qint64(100), qint64(4096), qint64(3 * 4096 + 7)})
            EXPECT_EQ(Content(shape, 3, offset, part), whole.mid(offset, part))
                << offset << "+" << part;
    EXPECT_EQ(Content(shape, 3, 0, length), whole);
    EXPECT_NE(Content(shape, 4, 0, length), whole);
    TContentShape other = shape;
    ++other.iSeed;
    EXPECT_NE(Content(other, 3, 0, length), whole);
}

// The bytes a seed gives stay the same from version to version: files made by one can be checked
// by the next. The digests were taken from the block-by-block generator, one stream at a time.
TEST(BlockContentVersions, ASeedGivesTheBytesItAlwaysGave)
{
    struct TCase
    {
        TContentShape aShape;
        qint64 iOffset;
        const char *sSha256;
    };
    const TCase cases[] = {
        {{.iSeed = 20261215},
         0,
         "f3ad2b9557af98ac85d5353614f8f0e5b2fa9f147b3a5d06c924afec743f1339"},
        {{.iSeed = 20261215},
         3 * kContentBlockLength + 17,
         "034a5824966fa60879cf124d4d986d2de27312c3851e0b9474531c736f216dc0"},
        {{.iSeed = 7, .iCompressiblePercent = 30, .iDedupePercent = 40},
         0,
         "a11f3b6b4cc5aec6364a84c9c60b198728b2646c9ec4f0cb41b42c825116e250"},
    };
    for (const TCase &c : cases) {
        const QByteArray bytes = Content(c.aShape, 5, c.iOffset, 40 * kContentBlockLength + 100);
        TStreamHash hash(THashKind::Sha256);
        hash.Add(bytes.constData(), bytes.size());
        EXPECT_EQ(hash.FinishHex().toStdString(), std::string(c.sSha256)) << c.iOffset;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlockContent,
    ::testing::Values(TShapeCase{"Plain", {.iSeed = 1}},
                      TShapeCase{"Compressible", {.iSeed = 2, .iCompressiblePercent = 60}},
                      TShapeCase{"Dedupe", {.iSeed = 3, .iDedupePercent = 50}},
                      TShapeCase{"Both",
                                 {.iSeed = 4, .iCompressiblePercent = 30, .iDedupePercent = 70}}),
    TRowName());

struct TPercentCase
{
    const char *sName;
    int iPercent;
};

class Compressible : public ::testing::TestWithParam<TPercentCase>
{
};

// zstd -1 and gzip -1 keep (100 - pct) % of the bytes, within 5 points.
TEST_P(Compressible, CompressesAsAsked)
{
    const int percent = GetParam().iPercent;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qint64 length = qint64(8) << 20;
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("f")),
                          Content({.iSeed = 9, .iCompressiblePercent = percent}, 0, 0, length)));
    for (const char *tool : {"zstd", "gzip"}) {
        const TProcessRun run = RunProcess(
            {.sProgram = QString::fromLatin1(tool),
             .aArguments = {QStringLiteral("-1"), QStringLiteral("-c"), QStringLiteral("f")},
             .sWorkDir = dir.path()});
        ASSERT_TRUE(run.bFinished && run.iExitStatus == 0) << tool << run.aErr.constData();
        const double kept = 100.0 * double(run.aOut.size()) / double(length);
        EXPECT_NEAR(kept, 100 - percent, 5.0) << tool;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Compressible,
                         ::testing::Values(TPercentCase{"None", 0}, TPercentCase{"Quarter", 25},
                                           TPercentCase{"Half", 50}, TPercentCase{"Most", 90},
                                           TPercentCase{"All", 100}),
                         TRowName());

class Dedupe : public ::testing::TestWithParam<TPercentCase>
{
};

// Over a job of 40 files of 64 blocks, (100 - pct) % of the 4 KiB blocks are distinct, within
// 5 points; the rest repeat blocks that came earlier in the job.
TEST_P(Dedupe, RepeatsAsAsked)
{
    const int percent = GetParam().iPercent;
    const TContentShape shape{.iSeed = 5, .iDedupePercent = percent};
    std::set<QByteArray> seen;
    int blocks = 0;
    int repeats = 0;
    for (quint64 file = 0; file < 40; ++file) {
        const QByteArray bytes = Content(shape, file, 0, 64 * kContentBlockLength);
        for (qint64 at = 0; at < bytes.size(); at += kContentBlockLength) {
            ++blocks;
            if (!seen.insert(HashHex(THashKind::Xxh128, bytes.mid(at, kContentBlockLength))).second)
                ++repeats;
        }
    }
    const double kept = 100.0 * double(blocks - repeats) / double(blocks);
    EXPECT_NEAR(kept, 100 - percent, 5.0);
}

INSTANTIATE_TEST_SUITE_P(Table, Dedupe,
                         ::testing::Values(TPercentCase{"None", 0}, TPercentCase{"Third", 30},
                                           TPercentCase{"Most", 75}, TPercentCase{"Nearly", 95},
                                           TPercentCase{"All", 100}),
                         TRowName());

} // namespace
