// A file's content: any range of a seekable kind is those bytes of the whole file, the job-wide
// streams go on from file to file in order, and the files a job writes (one at a time or made
// together) hold the bytes verify makes again.

#include "engine/content_source.h"
#include "engine/file_random.h"
#include "engine/generation_job.h"
#include "engine/job_settings.h"
#include "engine/names.h"
#include "engine/random_source.h"
#include "engine/verify.h"
#include "tests/engine/job_test_fixture.h"
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"

#include <QDir>
#include <QDirIterator>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

namespace {

QByteArray Filled(TContentSource source, qint64 offset, qint64 length)
{
    QByteArray bytes(length, '\xFF');
    source.Fill(offset, bytes.data(), length);
    return bytes;
}

// ---- seekable kinds: any range is part of the whole -------------------------------------

struct TSeekableCase
{
    const char *sName;
    std::function<TContentSource()> aMake;
    qint64 iLength;
};

void PrintTo(const TSeekableCase &c, std::ostream *out)
{
    *out << c.sName;
}

TContentSource Letters(qint64 length)
{
    return TContentSource::LetterRuns(FileStreamSeed(7, 2, TFileStream::Content), length);
}

TContentSource Blocks(int compressible, int dedupe)
{
    return TContentSource::Blocks(
        {.iSeed = 7, .iCompressiblePercent = compressible, .iDedupePercent = dedupe}, 5);
}

const TSeekableCase kSeekableCases[] = {
    {"Zero", [] { return TContentSource::Uniform(0); }, 50000},
    {"Letter", [] { return TContentSource::Uniform('q'); }, 50000},
    {"LetterRunsOfAQuarter", [] { return Letters(40003); }, 40003},
    {"LetterRunsOfAShortFile", [] { return Letters(9); }, 9},
    // Under four bytes the file is one run.
    {"LetterRunsOfThreeBytes", [] { return Letters(3); }, 3},
    {"Blocks", [] { return Blocks(0, 0); }, 9 * kContentBlockLength + 77},
    {"BlocksCompressible", [] { return Blocks(60, 0); }, 9 * kContentBlockLength + 77},
    {"BlocksDeduped", [] { return Blocks(0, 70); }, 9 * kContentBlockLength + 77},
    {"BlocksShaped", [] { return Blocks(30, 40); }, 9 * kContentBlockLength + 77},
};

class SeekableContent : public ::testing::TestWithParam<TSeekableCase>
{
};

// Every range, from a fresh source and from one that filled other ranges before (later ones, so
// that it goes back), is the same bytes as that range of the whole file.
TEST_P(SeekableContent, AnyRangeIsThatPartOfTheWholeFile)
{
    const TSeekableCase &c = GetParam();
    ASSERT_TRUE(c.aMake().Seekable());
    const QByteArray whole = Filled(c.aMake(), 0, c.iLength);
    ASSERT_EQ(whole.size(), c.iLength);
    TContentSource used = c.aMake();
    const qint64 n = c.iLength;
    const std::pair<qint64, qint64> ranges[] = {
        {n - 1, 1}, {n / 2, n - n / 2}, {0, 1}, {1, n / 3}, {n / 4, n / 4 + 1}, {n / 3, 2}, {0, n},
    };
    for (const auto &[offset, length] : ranges) {
        EXPECT_EQ(Filled(c.aMake(), offset, length), whole.mid(offset, length))
            << offset << "+" << length;
        QByteArray part(length, '\xFF');
        used.Fill(offset, part.data(), length);
        EXPECT_EQ(part, whole.mid(offset, length)) << "after others: " << offset << "+" << length;
    }
}

// The pieces the writer asks for, one after the other, are the whole file: a piece of one byte
// over and over holds that byte, and no piece crosses from one letter's run into the next.
TEST_P(SeekableContent, PiecesInTurnAreTheWholeFile)
{
    const TSeekableCase &c = GetParam();
    const QByteArray whole = Filled(c.aMake(), 0, c.iLength);
    TContentSource source = c.aMake();
    QByteArray made;
    for (qint64 offset = 0; offset < c.iLength;) {
        const TContentPiece piece =
            source.Piece(offset, std::min<qint64>(c.iLength - offset, 4000));
        ASSERT_GT(piece.iLength, 0);
        if (source.RunLength() > 0) {
            EXPECT_EQ(offset / source.RunLength(),
                      (offset + piece.iLength - 1) / source.RunLength());
        }
        if (piece.iByte >= 0)
            made += QByteArray(piece.iLength, char(piece.iByte));
        else
            made += Filled(source, offset, piece.iLength);
        offset += piece.iLength;
    }
    EXPECT_EQ(made, whole);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SeekableContent, ::testing::ValuesIn(kSeekableCases), TRowName());

// Letter runs are a quarter of the file each, every one a letter drawn in turn from the file's
// stream.
TEST(LetterRunContent, EveryRunIsTheNextLetterOfTheFilesStream)
{
    const quint64 seed = FileStreamSeed(7, 2, TFileStream::Content);
    const QByteArray whole = Filled(TContentSource::LetterRuns(seed, 10), 0, 10);
    TXoshiro256 letters(seed);
    QByteArray expected;
    for (int run = 0; run < 5; ++run)
        expected += QByteArray(2, char(RandomLetter(letters).unicode()));
    EXPECT_EQ(whole, expected);
}

// ---- job-wide streams: in order only -------------------------------------------------------

// Random bytes without file streams go on from one file into the next: two files filled in
// pieces are the stream's bytes, the first file's last draw cut short.
TEST(StreamContent, FilesInTurnTakeTheStreamOnwards)
{
    TXoshiro256 stream(42);
    TContentSource first = TContentSource::Stream(stream);
    EXPECT_FALSE(first.Seekable());
    constexpr qint64 kDraws = 1000; // the first file: 1000 draws and 5 bytes of one more
    constexpr qint64 kPart = qint64(8) * 300;
    QByteArray one(8 * kDraws + 5, '\xFF');
    first.Fill(0, one.data(), kPart);
    first.Fill(kPart, one.data() + kPart, one.size() - kPart);
    QByteArray two(64, '\xFF');
    TContentSource::Stream(stream).Fill(0, two.data(), two.size());

    TXoshiro256 again(42);
    QByteArray expected(8 * (kDraws + 1) + 64, '\xFF');
    again.Fill(expected.data(), expected.size());
    EXPECT_EQ(one, expected.left(one.size()));
    EXPECT_EQ(two, expected.mid(8 * (kDraws + 1), 64));
}

// The window's random letters are drawn from the shared source as the file is made, one a run;
// a file of no bytes still draws its one letter.
TEST(SharedLetterContent, EveryRunDrawsTheNextLetterOfTheSharedSource)
{
    TRandomSource::Shared().Seed(99);
    TContentSource source = TContentSource::SharedLetters(10);
    EXPECT_FALSE(source.Seekable());
    QByteArray whole(10, '\xFF');
    for (qint64 offset = 0; offset < 10; offset += 3)
        source.Fill(offset, whole.data() + offset, std::min<qint64>(3, 10 - offset));
    (void)TContentSource::SharedLetters(0);
    const QChar after = RandomLetter();

    TRandomSource again(99);
    QByteArray expected;
    for (int run = 0; run < 5; ++run)
        expected += QByteArray(2, char(RandomLetter(again).unicode()));
    EXPECT_EQ(whole, expected);
    (void)RandomLetter(again); // the file of no bytes
    EXPECT_EQ(after, RandomLetter(again));
}

// Verify and the check of a kept file have no content for the job-wide streams: nothing makes
// them again.
TEST(SettingsContent, OnlySeekableKindsCanBeMadeAgain)
{
    TJobSettings settings;
    for (const TContentKind kind : {TContentKind::RandomLetters, TContentKind::RandomBytes}) {
        settings.iContent = kind;
        settings.iFileStreamSeed.reset();
        EXPECT_FALSE(SettingsContentSource(settings, 0, 100));
        settings.iFileStreamSeed = 3;
        ASSERT_TRUE(SettingsContentSource(settings, 0, 100));
        EXPECT_TRUE(SettingsContentSource(settings, 0, 100)->Seekable());
    }
}

// ---- the files a job writes hold the bytes verify makes again -----------------------------

struct TJobCase
{
    const char *sName;
    TContentKind iContent;
    qint32 iCompressible = 0;
    qint32 iDedupe = 0;
    qint64 iLow = 0; // file sizes: uniform in [iLow, iHigh)
    qint64 iHigh = 0;
    qint32 iWriters = 1;
    bool bTogether = false; // the file services take many small files at once
    bool bHash = false;
};

void PrintTo(const TJobCase &c, std::ostream *out)
{
    *out << c.sName;
}

const TJobCase kJobCases[] = {
    {"ZeroOneWriter", TContentKind::Zero, 0, 0, 0, 300000},
    {"LetterOneWriter", TContentKind::Letter, 0, 0, 0, 300000},
    {"LettersOneWriter", TContentKind::RandomLetters, 0, 0, 0, 300000},
    {"RandomBytesOneWriter", TContentKind::RandomBytes, 0, 0, 0, 300000},
    // Longer than a piece: the digest is made beside the writes.
    {"RandomBytesShapedHashedAside", TContentKind::RandomBytes, 30, 40, 3 * kMiB, 9 * kMiB, 1,
     false, true},
    {"LettersTogether", TContentKind::RandomLetters, 0, 0, 0, 9000, 2, true},
    {"LetterTogether", TContentKind::Letter, 0, 0, 0, 9000, 2, true},
    {"RandomBytesShapedTogether", TContentKind::RandomBytes, 40, 25, 0, 70000, 2, true, true},
};

class JobContentAgrees : public GenerationJobTest, public ::testing::WithParamInterface<TJobCase>
{
};

TEST_P(JobContentAgrees, EveryFileHoldsTheBytesVerifyMakesAgain)
{
    const TJobCase &c = GetParam();
    TJobSettings settings;
    settings.iCount = 24;
    settings.aSizes = {
        .iMode = TSizeMode::Random, .iFirst = c.iLow, .iSecond = c.iHigh, .iUnitBytes = 1};
    settings.iContent = c.iContent;
    settings.sLetter = QLatin1Char('m');
    settings.iCompressiblePercent = c.iCompressible;
    settings.iDedupePercent = c.iDedupe;
    settings.sDecimalSymbol = QLatin1Char('.');
    settings.iFileStreamSeed = 20270102;
    aSteps.aSettings = settings;
    aSteps.sCountText = QString::number(settings.iCount);
    aServices.iWriters = c.iWriters;
    aFs.bTogether = c.bTogether;
    if (c.bHash)
        aServices.iHash = THashKind::Xxh128;
    struct TMade
    {
        qint32 iNumber;
        QString sPath;
        qint64 iLength;
    };
    std::vector<TMade> made;
    aSteps.aAfterStep = [&made](const QString &step, TGenerationJob &job) {
        if (step == QLatin1String("SetFileRowStatus") && job.sTmp == QLatin1String("Done"))
            made.push_back({job.iCurrentFileIndex,
                            job.sDirectoryToWriteTo + job.sCurrentFolder + job.sCurrentFileName,
                            job.iFileLength});
    };
    Run();
    ExpectCleanEnd();
    ASSERT_EQ(made.size(), size_t(settings.iCount));
    for (const TMade &file : made) {
        const QByteArray bytes = FileBytes(file.sPath);
        const auto content = JobFileContent(settings, file.iNumber, file.iLength);
        ASSERT_TRUE(content);
        QByteArray expected(file.iLength, '\xFF');
        content(0, expected.data(), file.iLength);
        EXPECT_EQ(bytes, expected) << file.sPath.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, JobContentAgrees, ::testing::ValuesIn(kJobCases), TRowName());

} // namespace
