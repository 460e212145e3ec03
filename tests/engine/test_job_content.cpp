// Jobs of the engine: what goes into the files - sizes, growing and random sizes, zero, letter,
// random-letter and random-byte content, the chunks they go out in and the pause before each.

#include "engine/names.h"
#include "engine/random_source.h"
#include "engine/size_text.h"
#include "tests/engine/job_test_fixture.h"
#include "tests/support/named_rows.h"

#include <QFileInfo>
#include <chrono>
#include <map>
#include <ostream>
#include <set>
#include <vector>

namespace {

// ---- sizes and content -------------------------------------------------------------------

struct TSizeCase
{
    const char *sName = "";
    // The count is text because it goes through sCountText as typed input. It must match the
    // length of aSizes, since the expected names, statuses and steps are built from aSizes and
    // compared whole.
    const char *sCount = "1";
    bool bLetter = false; // else zero bytes
    const char *sLetter = "";
    bool bGrowing = false;  // else one size for every file
    const char *sSize = ""; // the size, or the growing start
    const char *sStep = ""; // growing step
    // Index into the units: 0 is bytes, 1 KiB and 2 MiB. So "1" gives 1024 bytes with unit 1 and a
    // full kMiB with unit 2.
    int iUnit = 0;
    // One nominal size in bytes per file, signed on purpose: a size of -5 is still shown as such
    // in the row, while the file on disk has no bytes.
    std::vector<qint64> aSizes{};
    // The byte that fills the files. The default of 0 serves the cases with zero content, which
    // therefore leave it out.
    uchar iByte = 0;
};

// GoogleTest finds this overload next to the type and prints the name in failure messages;
// otherwise it would fall back to dumping the raw bytes of the struct.
void PrintTo(const TSizeCase &c, std::ostream *out)
{
    *out << c.sName;
}

// Joins the job fixture with the parameter interface, so each case gets a fresh fixture and reads
// its values through GetParam().
class SizeAndContentTest : public GenerationJobTest, public ::testing::WithParamInterface<TSizeCase>
{
};

// Feeds one case through the option inputs, runs the job and then compares four views of the
// result: the bytes on disk, the rows, the folder listing and the recorded order of steps.
TEST_P(SizeAndContentTest, WritesEveryFileInFull)
{
    const TSizeCase &c = GetParam();
    aSteps.sCountText = QString::fromLatin1(c.sCount);
    TJobOptionInputs &in = aSteps.aInputs;
    // Exactly one of the two content boxes is set, because with both of them off the job writes
    // random letters, as the tests further down rely on.
    in.bNullChecked = !c.bLetter;
    in.bLetterChecked = c.bLetter;
    // Read as UTF-8, unlike the other texts, because one case holds a two-byte character.
    // "\xC5\x81" is U+0141, whose low byte 0x41 is what the file must be filled with.
    in.sLetterText = QString::fromUtf8(c.sLetter);
    // Growing sizes use their own start, step and unit fields. A start of 1 KiB and a step of 2
    // KiB give 1024, 3072, 5120 and 7168 bytes.
    if (c.bGrowing) {
        in.bGrowingChecked = true;
        in.sStartText = QString::fromLatin1(c.sSize);
        in.sStepText = QString::fromLatin1(c.sStep);
        in.iGrowingUnit = c.iUnit;
    } else {
        in.sSizeText = QString::fromLatin1(c.sSize);
        in.iSizeUnit = c.iUnit;
    }

    Run();

    QStringList names;
    QStringList statuses;
    QStringList sizeTexts;
    // Names count from zero, so the index of a size is also the number in its file name.
    for (size_t i = 0; i < c.aSizes.size(); ++i) {
        const QString name = QStringLiteral("File%1.txt").arg(i);
        names << name;
        statuses << QStringLiteral("Done");
        // The row text is built from the signed size, not from the length on disk, so a negative
        // size is expected to be shown as negative.
        sizeTexts << FormatFileSize(c.aSizes[i]);
        const QByteArray data = FileBytes(PathOf(name));
        // Negative sizes are clamped to 0 here because they give empty files. In the shrinking
        // case 2, -1, -4 only File0.txt has content, two bytes of 'z'.
        EXPECT_EQ(data.size(), std::max<qint64>(c.aSizes[i], 0)) << name.toStdString();
        // The expected array takes the length that was really read, so this line judges the
        // content alone; a wrong length is reported by the check before it.
        EXPECT_EQ(data, QByteArray(data.size(), char(c.iByte))) << name.toStdString();
    }
    EXPECT_EQ(aSteps.RowNames(), names);
    EXPECT_EQ(aSteps.RowStatuses(), statuses);
    QStringList shownSizes;
    for (const TRow &row : aSteps.aRows)
        shownSizes << row.sSize;
    EXPECT_EQ(shownSizes, sizeTexts);
    EXPECT_EQ(FilesInFolder(), names);

    // The whole sequence is compared, so an additional, missing or swapped step fails the test.
    // Each file adds one row and then sets its status once, also when the file is empty.
    QStringList expected = Steps({"ShowJobStarted", "ReadDestination", "ReadJobOptions"});
    for (size_t i = 0; i < c.aSizes.size(); ++i)
        expected << QStringLiteral("AddFileRow") << QStringLiteral("SetFileRowStatus");
    expected << QStringLiteral("ShowJobEnded");
    EXPECT_EQ(aSteps.StepNames(), expected);
    ExpectCleanEnd();

    // Zero and letter content goes out in chunks of 20 MiB, the last one shorter.
    for (const TWriteRecord &write : aFs.aWrites) {
        // The 21 MiB case is the one that needs a second write here: 20 MiB and then 1 MiB.
        EXPECT_LE(write.iLength, kChunk);
        EXPECT_TRUE(write.bUniform);
    }
}

// Besides the plain cases these cover the edges: size zero, a negative size, a step that drives
// the size below zero, a letter outside Latin-1 and a file just over one chunk.
INSTANTIATE_TEST_SUITE_P(Runs, SizeAndContentTest,
                         ::testing::Values(TSizeCase{.sName = "ThreeMegabyteLetterFiles",
                                                     .sCount = "3",
                                                     .bLetter = true,
                                                     .sLetter = "A",
                                                     .sSize = "1",
                                                     .iUnit = 2,
                                                     .aSizes = {kMiB, kMiB, kMiB},
                                                     .iByte = 0x41},
                                           TSizeCase{.sName = "GrowingKilobytes",
                                                     .sCount = "4",
                                                     .bGrowing = true,
                                                     .sSize = "1",
                                                     .sStep = "2",
                                                     .iUnit = 1,
                                                     .aSizes = {1024, 3072, 5120, 7168}},
                                           TSizeCase{.sName = "SizeZeroGivesEmptyFiles",
                                                     .sCount = "2",
                                                     .bLetter = true,
                                                     .sLetter = "q",
                                                     .sSize = "0",
                                                     .iUnit = 2,
                                                     .aSizes = {0, 0},
                                                     .iByte = 'q'},
                                           TSizeCase{.sName = "NegativeSizeGivesEmptyFiles",
                                                     .sCount = "1",
                                                     .sSize = "-5",
                                                     .aSizes = {-5}},
                                           TSizeCase{.sName = "ShrinkingToNothing",
                                                     .sCount = "3",
                                                     .bLetter = true,
                                                     .sLetter = "z",
                                                     .bGrowing = true,
                                                     .sSize = "2",
                                                     .sStep = "-3",
                                                     .aSizes = {2, -1, -4},
                                                     .iByte = 'z'},
                                           TSizeCase{.sName = "LetterBeyondLatin1UsesLowByte",
                                                     .sCount = "1",
                                                     .bLetter = true,
                                                     .sLetter = "\xC5\x81",
                                                     .sSize = "3",
                                                     .aSizes = {3},
                                                     .iByte = 0x41},
                                           TSizeCase{.sName = "MoreThanOneChunk",
                                                     .sCount = "1",
                                                     .bLetter = true,
                                                     .sLetter = "x",
                                                     .sSize = "21",
                                                     .iUnit = 2,
                                                     .aSizes = {21 * kMiB},
                                                     .iByte = 'x'}),
                         TRowName());

// Checks the exact lengths, where the parameterized test only checks the upper limit. 45 MiB
// splits into 20, 20 and 5 MiB, and the size on disk shows that no piece was lost between them.
TEST_F(GenerationJobTest, ChunksOfALargeFileAreTwentyMebibytesThenTheRest)
{
    aSteps.aInputs.sSizeText = QStringLiteral("45");
    Run();
    std::vector<qint64> lengths;
    for (const TWriteRecord &write : aFs.aWrites)
        lengths.push_back(write.iLength);
    EXPECT_EQ(lengths, (std::vector<qint64>{kChunk, kChunk, 5 * kMiB}));
    EXPECT_EQ(QFileInfo(PathOf(QStringLiteral("File0.txt"))).size(), 45 * kMiB);
}

// ---- random content ------------------------------------------------------------------------

struct TRunCase
{
    // In bytes, as the test passes it with unit 0.
    qint64 iSize;
    // Expected length of each write in order; together they add up to iSize.
    std::vector<qint64> aRuns;
};

void PrintTo(const TRunCase &c, std::ostream *out)
{
    *out << "size " << c.iSize;
}

// Separate from the fixture above because it is driven by a different parameter type.
class RandomContentTest : public GenerationJobTest, public ::testing::WithParamInterface<TRunCase>
{
};

// The letters are not known in advance, so the test takes them from the recorded writes and checks
// the layout, the alphabet and the file's bytes against those records.
TEST_P(RandomContentTest, FileIsRunsOfOneRandomLetterEach)
{
    const TRunCase &c = GetParam();
    // Random letters are what the job writes when neither the zero nor the letter box is set.
    aSteps.aInputs.bNullChecked = false;
    aSteps.aInputs.bLetterChecked = false;
    aSteps.aInputs.sSizeText = QString::number(c.iSize);
    aSteps.aInputs.iSizeUnit = 0;

    Run();

    // Each chunk is one write of one letter; neighbouring chunks may draw the same letter, so
    // the runs are read from the writes and the file must be their concatenation.
    QByteArray expected;
    std::vector<qint64> runs;
    // Turned into a byte array for its contains(), which checks a drawn byte against the permitted
    // letters.
    const QByteArray alphabet(kRandomLetterAlphabet);
    for (const TWriteRecord &write : aFs.aWrites) {
        runs.push_back(write.iLength);
        // A write is stored here as a length and a first byte only, so rebuilding the file from
        // these is valid only if the whole write holds that one byte.
        EXPECT_TRUE(write.bUniform);
        EXPECT_TRUE(alphabet.contains(char(write.iFirstByte)));
        expected.append(QByteArray(write.iLength, char(write.iFirstByte)));
    }
    // Equal letters in neighbouring chunks do not merge here, because the lengths come from
    // separate writes. A file of 7 bytes must give seven entries even if some letters repeat.
    EXPECT_EQ(runs, c.aRuns);
    EXPECT_EQ(FileBytes(PathOf(QStringLiteral("File0.txt"))), expected);
    EXPECT_EQ(aSteps.RowStatuses(), QStringList{QStringLiteral("Done")});
}

// A chunk is a quarter of the size, rounded down, and a remainder gets its own chunk: 13 / 4 is 3,
// so 3, 3, 3, 3 and 1. For 3 bytes or 1 byte the quarter is 0 and the file goes out in one write.
INSTANTIATE_TEST_SUITE_P(Layouts, RandomContentTest,
                         ::testing::Values(TRunCase{10, {2, 2, 2, 2, 2}},
                                           TRunCase{7, {1, 1, 1, 1, 1, 1, 1}}, TRunCase{3, {3}},
                                           TRunCase{1, {1}},
                                           TRunCase{4000, {1000, 1000, 1000, 1000}},
                                           TRunCase{13, {3, 3, 3, 3, 1}}));

// Forty files of 4 bytes have a quarter of 1 byte, so each takes four writes and the job makes
// 160. The bound of more than 10 different letters is loose, so it does not hang on a particular
// draw.
TEST_F(GenerationJobTest, RandomContentDrawsManyDifferentLetters)
{
    aSteps.aInputs.bNullChecked = false;
    aSteps.sCountText = QStringLiteral("40");
    aSteps.aInputs.sSizeText = QStringLiteral("4");
    aSteps.aInputs.iSizeUnit = 0;
    Run();
    std::set<uchar> letters;
    for (const TWriteRecord &write : aFs.aWrites)
        letters.insert(write.iFirstByte);
    EXPECT_EQ(aFs.aWrites.size(), 160u);
    EXPECT_GT(letters.size(), 10u);
}

// The letter is drawn anew for every chunk, not once per file: within one file of four chunks
// the letters change. Forty files with one letter each would be a one-in-676 chance per file.
TEST_F(GenerationJobTest, EveryChunkOfRandomContentDrawsItsOwnLetter)
{
    // A fixed seed makes the draws repeatable, so the count of mixed files below cannot change
    // from one run to the next.
    TRandomSource::Shared().Seed(20261215);
    aSteps.aInputs.bNullChecked = false;
    aSteps.sCountText = QStringLiteral("40");
    // A quarter of 4000 is 1000, which gives every file exactly four chunks and so four draws.
    aSteps.aInputs.sSizeText = QStringLiteral("4000");
    aSteps.aInputs.iSizeUnit = 0;
    Run();
    // The writes of all files are in one list, so they are sorted by path before the letters of a
    // single file can be compared.
    std::map<QString, std::set<uchar>> lettersPerFile;
    for (const TWriteRecord &write : aFs.aWrites)
        lettersPerFile[write.sPath].insert(write.iFirstByte);
    // Makes sure that every file was written; otherwise the count of mixed files would be taken
    // from fewer than forty.
    ASSERT_EQ(lettersPerFile.size(), 40u);
    int mixed = 0;
    for (const auto &[path, letters] : lettersPerFile)
        mixed += letters.size() > 1 ? 1 : 0;
    // Not all 40 are demanded, since four independent draws may well give the same letter four
    // times.
    EXPECT_GE(mixed, 35);
}

// The window's jobs give up the processor for 1 ms before every chunk, the first included.
TEST_F(GenerationJobTest, EveryChunkIsPrecededByTheOneMillisecondPause)
{
    // Both hooks append to this one list, so it shows how pauses and writes interleave and not
    // just how many there were.
    QStringList events;
    aServices.bPauseBeforeChunk = true;
    // Replaces the real wait with a record of the requested length, so the test does not depend on
    // timing.
    aServices.aPause = [&events](std::chrono::milliseconds length) {
        events << QStringLiteral("pause %1").arg(length.count());
    };
    aServices.aOnBytesWritten = [&events](qint64 bytes) {
        events << QStringLiteral("write %1").arg(bytes);
    };
    aSteps.aInputs.bNullChecked = false;
    aSteps.sCountText = QStringLiteral("2");
    aSteps.aInputs.sSizeText = QStringLiteral("10");
    aSteps.aInputs.iSizeUnit = 0;
    Run();
    // A quarter of 10 bytes is 2, so each file has five chunks. Two files give ten pairs of pause
    // and write, and the first event of each file must be a pause.
    QStringList expected;
    for (int file = 0; file < 2; ++file)
        for (const int chunk : {2, 2, 2, 2, 2})
            expected << QStringLiteral("pause 1") << QStringLiteral("write %1").arg(chunk);
    EXPECT_EQ(events, expected);

    // Without the pause the hook is never called.
    events.clear();
    aServices.bPauseBeforeChunk = false;
    Run();
    EXPECT_FALSE(events.contains(QStringLiteral("pause 1")));
    // Ten events are the ten writes alone: two files with five chunks each.
    EXPECT_EQ(events.size(), 10);
}

// The other tests replace the pause or switch it off, so the built-in one is run here on its own,
// from a default-constructed object.
TEST(JobServicesTest, TheDefaultPauseMakesTheThreadWait)
{
    const TJobServices services;
    ASSERT_TRUE(services.bPauseBeforeChunk);
    // Asserted rather than expected, because the function is called below and must be there.
    ASSERT_TRUE(services.aPause);
    // The steady clock never runs backwards. Only a lower limit is checked, since a sleeping
    // thread may be woken much later than asked.
    const auto before = std::chrono::steady_clock::now();
    services.aPause(std::chrono::milliseconds(1));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1));
}

// A random-content chunk longer than 20 MiB leaves as consecutive pieces of the one buffer,
// and a stop still takes effect only after the whole chunk.
TEST_F(GenerationJobTest, LongRandomChunkIsWrittenInPiecesAndStopsAfterTheChunk)
{
    TFakeFileSystem memory(nullptr);
    // The job writes a whole GiB before it stops, so the fake keeps only the records of the writes
    // and not their bytes.
    memory.bKeepMemory = false;
    // Skips the scan of every written byte. The loop at the end compares the first bytes of the
    // pieces instead.
    memory.bCheckUniform = false;
    memory.iFreeSpace = kMax;
    // The steps and the services each hold a file system pointer, and both must point to the same
    // fake.
    aSteps.aFileSystem = &memory;
    aServices.aFileSystem = &memory;
    aSteps.sFolderText = QStringLiteral("/memory");
    aSteps.aInputs.bNullChecked = false;
    aSteps.aInputs.sSizeText = QStringLiteral("4");
    aSteps.aInputs.iSizeUnit = 3;
    aSteps.sCountText = QStringLiteral("2");
    // Clears the flag with the very first piece. The remaining 51 pieces therefore show that the
    // stop waits for the end of the chunk.
    aServices.aOnBytesWritten = [this](qint64) { aFlags.bCanContinue.store(false); };

    Run();

    // 4 GiB: a quarter is 1 GiB, written as 51 pieces of 20 MiB and one of 4 MiB.
    ASSERT_EQ(memory.aWrites.size(), 52u);
    for (size_t i = 0; i < 51; ++i)
        EXPECT_EQ(memory.aWrites[i].iLength, kChunk);
    // 51 pieces of 20 MiB make 1020 MiB, which leaves 4 MiB of the 1024.
    EXPECT_EQ(memory.aWrites[51].iLength, 1024 * kMiB - 51 * kChunk);
    // The letter is drawn once per chunk, so all pieces must begin with the same byte.
    for (const TWriteRecord &write : memory.aWrites)
        EXPECT_EQ(write.iFirstByte, memory.aWrites[0].iFirstByte);
    // One row although two files were asked for: the stop ends the job before the second file gets
    // a row.
    EXPECT_EQ(aSteps.RowStatuses(), QStringList{QStringLiteral("Cancelled")});
}

// From 8 GiB up the quarter is cut to its low 32 bits; a negative or zero cut means 20 MiB.
TEST_F(GenerationJobTest, QuarterCutToThirtyTwoBits)
{
    struct TCase
    {
        qint64 iUnits; // in KiB
        // Length of the first write, which is the whole first chunk here because none of the cases
        // exceeds kChunk.
        qint64 iFirstChunk;
    };
    const TCase cases[] = {
        {8 * 1024 * 1024 + 4, kChunk},    // quarter 2^31 + 1 KiB: negative when cut
        {16 * 1024 * 1024, kChunk},       // quarter 2^32: zero when cut
        {16 * 1024 * 1024 + 8, 2 * 1024}, // quarter 2^32 + 2 KiB: 2 KiB when cut
    };
    // Each case builds its own file system, steps, services and flags, since the stop flag and the
    // recorded writes of one job would spoil the next.
    for (const TCase &c : cases) {
        TFakeFileSystem memory(nullptr);
        memory.bKeepMemory = false;
        memory.iFreeSpace = kMax;
        TRecordingSteps steps;
        steps.sFolderText = QStringLiteral("/memory");
        steps.aFileSystem = &memory;
        steps.aInputs.bNullChecked = false;
        steps.aInputs.sSizeText = QString::number(c.iUnits);
        steps.aInputs.iSizeUnit = 1;
        TJobServices services;
        services.aFileSystem = &memory;
        services.bPauseBeforeChunk = false;
        TJobFlags flags;
        // Stops after the first write, so a job of 8 or 16 GiB ends after at most 20 MiB.
        services.aOnBytesWritten = [&flags](qint64) { flags.bCanContinue.store(false); };
        RunGenerationJob(steps, flags, services);
        // Exactly one write shows that the chunk was not longer than one piece; a longer one would
        // have been finished despite the stop.
        ASSERT_EQ(memory.aWrites.size(), 1u) << c.iUnits;
        EXPECT_EQ(memory.aWrites[0].iLength, c.iFirstChunk) << c.iUnits;
        EXPECT_EQ(steps.RowStatuses(), QStringList{QStringLiteral("Cancelled")});
    }
}

TEST_F(GenerationJobTest, RandomBytesAreDeterministicPerSeed)
{
    // Hands the settings over as a whole instead of filling in the option inputs. The size is
    // given directly in bytes.
    TJobSettings settings;
    settings.iContent = TContentKind::RandomBytes;
    settings.iRandomBytesSeed = 42;
    // More than one chunk and not a round number, so the run covers both the step from one chunk
    // to the next and an odd tail of 5 MiB + 3 bytes.
    settings.aSizes.iFirst = 25 * kMiB + 3;
    aSteps.aSettings = settings;
    aSteps.sCountText = QStringLiteral("2");
    // Random bytes are not one repeated value, so the check for uniform writes does not apply.
    aFs.bCheckUniform = false;
    Run();
    const QByteArray first = FileBytes(PathOf(QStringLiteral("File0.txt")));
    const QByteArray second = FileBytes(PathOf(QStringLiteral("File1.txt")));
    ASSERT_EQ(first.size(), 25 * kMiB + 3);
    ASSERT_EQ(second.size(), 25 * kMiB + 3);
    EXPECT_NE(first, second); // one generator per job, going on from file to file
    std::vector<qint64> lengths;
    for (const TWriteRecord &write : aFs.aWrites)
        lengths.push_back(write.iLength);
    EXPECT_EQ(lengths, (std::vector<qint64>{kChunk, 5 * kMiB + 3, kChunk, 5 * kMiB + 3}));
    // Roughly uniform bytes: every value shows up.
    std::set<char> values(first.begin(), first.begin() + 65536);
    // 65536 bytes hold each of the 256 values about 256 times on average, so a missing one points
    // to the generator and not to chance.
    EXPECT_EQ(values.size(), 256u);

    // The same seed gives the same bytes; another seed others.
    QTemporaryDir again;
    // A new folder leaves the first run's files alone and makes sure that the bytes compared below
    // come from the second run.
    aSteps.sFolderText = again.path();
    Run();
    EXPECT_EQ(FileBytes(again.path() + QStringLiteral("/File0.txt")), first);
    settings.iRandomBytesSeed = 43;
    aSteps.aSettings = settings;
    Run();
    EXPECT_NE(FileBytes(again.path() + QStringLiteral("/File0.txt")), first);
}

// The cases show that the bounds may come in either order and that the upper one is excluded: 5
// and 2 allow 2, 3 and 4. Equal bounds give that one size, and -1 and 1 allow -1 and 0.
TEST_F(GenerationJobTest, RandomSizesStayBetweenTheBounds)
{
    struct TCase
    {
        const char *sLow;
        const char *sHigh;
        std::set<qint64> aAllowed;
    };
    const TCase cases[] = {{"5", "2", {2, 3, 4}}, {"7", "7", {7}}, {"-1", "1", {-1, 0}}};
    for (const TCase &c : cases) {
        TRecordingSteps steps;
        steps.sFolderText = sFolder;
        // The sets are compared for equality, so every allowed size must turn up. With three sizes
        // and 60 even draws, the chance that one is missing is below one in a billion.
        steps.sCountText = QStringLiteral("60");
        steps.aInputs.bRandomChecked = true;
        steps.aInputs.sLowText = QString::fromLatin1(c.sLow);
        steps.aInputs.sHighText = QString::fromLatin1(c.sHigh);
        steps.aInputs.iRandomUnit = 0;
        TJobFlags flags;
        TJobServices services;
        services.bPauseBeforeChunk = false;
        RunGenerationJob(steps, flags, services);
        std::set<qint64> seen;
        // Sizes are read from the recorded calls and not from the disk, where -1 and 0 would both
        // be an empty file.
        for (const TStepCall &call : steps.CallsOf(QStringLiteral("AddFileRow")))
            seen.insert(call.iFileSize);
        // The set drops repeated sizes, so the number of rows is checked separately.
        EXPECT_EQ(steps.CallsOf(QStringLiteral("AddFileRow")).size(), 60u);
        EXPECT_EQ(seen, c.aAllowed) << c.sLow << " " << c.sHigh;
    }
}

// ---- sizes that would overflow ---------------------------------------------------------------

TEST_F(GenerationJobTest, SizesSaturateInsteadOfWrapping)
{
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    struct TCase
    {
        const char *sName;
        // 0 stands for one size for every file and 1 for growing sizes, as the expected lists
        // show.
        quint16 iType;
        qint64 iStart;
        qint64 iIncrease;
        // The unit factor. The product cases use it to push a start value that still fits beyond
        // the range.
        qint32 iMulti;
        std::vector<qint64> aSizes; // seen by AddFileRow
        QStringList aStatuses;
    };
    // Worked through: 1 + kMax does not fit and becomes kMax, while -1 + kMin becomes kMin and
    // stays there when kMin is added again. A job that reaches kMax ends as cancelled; negative
    // sizes give empty files that count as done.
    const TCase cases[] = {
        {"product", 0, kMax / 3, 0, 1024, {kMax}, {"Cancelled"}},
        {"growing", 1, 1, kMax, 1, {1, kMax}, {"Done", "Cancelled"}},
        {"negative product", 0, kMin / 2, 0, 1024, {kMin, kMin, kMin}, {"Done", "Done", "Done"}},
        {"shrinking", 1, -1, kMin, 1, {-1, kMin, kMin}, {"Done", "Done", "Done"}},
    };
    for (const TCase &c : cases) {
        TFakeFileSystem memory(nullptr);
        memory.iFreeSpace = kMax;
        TRecordingSteps steps;
        steps.sFolderText = QStringLiteral("/memory");
        steps.sCountText = QStringLiteral("3");
        steps.aFileSystem = &memory;
        // Writes the numbers straight into the job, past the text inputs, right after the options
        // have been read. That step occurs once per job, so the values are set only once.
        steps.aAfterStep = [&c](const QString &step, TGenerationJob &job) {
            if (step != QLatin1String("ReadJobOptions"))
                return;
            job.iFileSizeType = c.iType;
            job.iCurrentFileSize = c.iStart;
            job.iSizeIncrease = c.iIncrease;
            job.iMulti = c.iMulti;
        };
        TJobServices services;
        services.aFileSystem = &memory;
        services.bPauseBeforeChunk = false;
        TJobFlags flags;
        RunGenerationJob(steps, flags, services);

        std::vector<qint64> sizes;
        QStringList sizeTexts;
        for (const TStepCall &call : steps.CallsOf(QStringLiteral("AddFileRow"))) {
            sizes.push_back(call.iFileSize);
            sizeTexts << FormatFileSize(call.iFileSize);
        }
        QStringList shown;
        for (const TRow &row : steps.aRows)
            shown << row.sSize;
        EXPECT_EQ(sizes, c.aSizes) << c.sName;
        // The row must show the saturated size as well, not a text made from a wrapped number.
        EXPECT_EQ(shown, sizeTexts) << c.sName;
        EXPECT_EQ(steps.RowStatuses(), c.aStatuses) << c.sName;
        // The only content expected in any case is the single byte of the first growing file; a
        // file of size kMax must leave no bytes behind.
        for (const auto &file : memory.aMemoryFiles)
            EXPECT_LE(file.second.size(), 1) << c.sName;
        // The running flag must be down after every job, whether it finished or was cancelled.
        EXPECT_FALSE(flags.bGeneratingFiles.load());
    }
}

// ---- stops between the pieces of a random-letter chunk ------------------------------------

struct TPieceCase
{
    const char *sName = "";
    qint64 iMiB = 0;                 // the file's size
    bool bStopBetweenPieces = false; // the command line's rule, else the window's
    size_t iStopAfterWrites = 0;     // the stop comes with this write; 0 never
    // Holds only the writes up to the stop. The test divides by kMiB, so the sizes are chosen to
    // give pieces of whole MiB.
    std::vector<qint64> aLengths{};  // the writes, in MiB
};

void PrintTo(const TPieceCase &c, std::ostream *out)
{
    *out << c.sName;
}

// Consecutive bytes as runs of one value, whatever writes they came in.
std::vector<std::pair<uchar, qint64>> ByteRuns(const std::vector<TWriteRecord> &writes)
{
    // Pieces of 20, 20 and 10 MiB with one letter become a single run of 50 MiB. Neighbouring
    // chunks that drew the same letter merge too, so runs are not the same as chunks.
    std::vector<std::pair<uchar, qint64>> runs;
    for (const TWriteRecord &write : writes) {
        // A run takes its value from the first byte of a write, which is right only when the write
        // is uniform.
        EXPECT_TRUE(write.bUniform);
        if (!runs.empty() && runs.back().first == write.iFirstByte)
            runs.back().second += write.iLength;
        else
            runs.emplace_back(write.iFirstByte, write.iLength);
    }
    return runs;
}

// Needs nothing from the job fixture, as Write() sets up a complete job in memory for each call
// and can so be called twice within one test.
class PieceStopTest : public ::testing::TestWithParam<TPieceCase>
{
protected:
    // One random-letter file of iMiB, the shared source seeded alike for every run.
    static std::vector<TWriteRecord> Write(qint64 iMiB, bool bStopBetweenPieces,
                                           size_t iStopAfterWrites, QStringList *statuses)
    {
        // Seeding before each run gives the same letters again, which is what makes the bytes of
        // two runs comparable.
        TRandomSource::Shared().Seed(20261215);
        TFakeFileSystem memory(nullptr);
        // Files here go up to 4 GiB, so only the records of the writes are kept.
        memory.bKeepMemory = false;
        memory.iFreeSpace = kMax;
        TRecordingSteps steps;
        steps.sFolderText = QStringLiteral("/memory");
        steps.aFileSystem = &memory;
        steps.aInputs.bNullChecked = false;
        steps.aInputs.sSizeText = QString::number(iMiB);
        steps.aInputs.iSizeUnit = 2;
        TJobFlags flags;
        TJobServices services;
        services.aFileSystem = &memory;
        services.bPauseBeforeChunk = false;
        services.bStopBetweenPieces = bStopBetweenPieces;
        size_t writes = 0;
        services.aOnBytesWritten = [&](qint64) {
            // The counter is raised before the comparison and the first write counts as 1, so a
            // value of 0 never matches and the job runs to its end.
            if (++writes == iStopAfterWrites)
                flags.bCanContinue.store(false);
        };
        RunGenerationJob(steps, flags, services);
        // The reference run passes a null pointer because only its bytes matter.
        if (statuses != nullptr)
            *statuses = steps.RowStatuses();
        return memory.aWrites;
    }
};

// Runs the same file twice, once under the rule and stop of the case and once complete under the
// window's rule, and requires the first to be a prefix of the second.
TEST_P(PieceStopTest, StopEndsTheFileAfterThePieceAndTheBytesStayTheSame)
{
    const TPieceCase &c = GetParam();
    QStringList statuses;
    const std::vector<TWriteRecord> writes =
        Write(c.iMiB, c.bStopBetweenPieces, c.iStopAfterWrites, &statuses);
    std::vector<qint64> lengths;
    for (const TWriteRecord &write : writes)
        lengths.push_back(write.iLength / kMiB);
    EXPECT_EQ(lengths, c.aLengths);
    // There is one file per job and so one status; any stop must leave it cancelled, even one that
    // comes with the last piece of a chunk.
    EXPECT_EQ(statuses, QStringList{c.iStopAfterWrites == 0 ? QStringLiteral("Done")
                                                            : QStringLiteral("Cancelled")});

    // The bytes are the start of what the window's rule writes for the whole file.
    const std::vector<std::pair<uchar, qint64>> whole = ByteRuns(Write(c.iMiB, false, 0, nullptr));
    const std::vector<std::pair<uchar, qint64>> runs = ByteRuns(writes);
    // Guards the lines below, which use back() and size() - 1 and need at least one run.
    ASSERT_FALSE(runs.empty());
    ASSERT_LE(runs.size(), whole.size());
    // All runs but the last must match in letter and length, because only the last can have been
    // cut short by the stop.
    for (size_t i = 0; i + 1 < runs.size(); ++i)
        EXPECT_EQ(runs[i], whole[i]) << i;
    EXPECT_EQ(runs.back().first, whole[runs.size() - 1].first);
    // After a stop with the first piece the last run is 20 MiB, while the whole file has at least
    // 50 MiB of that letter, so shorter is allowed and longer is not.
    EXPECT_LE(runs.back().second, whole[runs.size() - 1].second);
    // Without a stop the prefix has to be the whole file, which shows that the rule for stopping
    // does not change the content.
    if (c.iStopAfterWrites == 0) {
        EXPECT_EQ(runs, whole);
    }
}

// 200 MiB: four chunks of 50 MiB, each as pieces of 20, 20 and 10 MiB.
INSTANTIATE_TEST_SUITE_P(Rules, PieceStopTest,
                         ::testing::Values(TPieceCase{.sName = "WindowRuleFinishesTheChunk",
                                                      .iMiB = 200,
                                                      .iStopAfterWrites = 1,
                                                      .aLengths = {20, 20, 10}},
                                           TPieceCase{.sName = "StopAfterTheFirstPiece",
                                                      .iMiB = 200,
                                                      .bStopBetweenPieces = true,
                                                      .iStopAfterWrites = 1,
                                                      .aLengths = {20}},
                                           TPieceCase{.sName = "StopAfterTheSecondPiece",
                                                      .iMiB = 200,
                                                      .bStopBetweenPieces = true,
                                                      .iStopAfterWrites = 2,
                                                      .aLengths = {20, 20}},
                                           TPieceCase{.sName = "StopWithTheLastPieceOfAChunk",
                                                      .iMiB = 200,
                                                      .bStopBetweenPieces = true,
                                                      .iStopAfterWrites = 3,
                                                      .aLengths = {20, 20, 10}},
                                           TPieceCase{.sName = "StopInTheSecondChunk",
                                                      .iMiB = 200,
                                                      .bStopBetweenPieces = true,
                                                      .iStopAfterWrites = 4,
                                                      .aLengths = {20, 20, 10, 20}},
                                           TPieceCase{.sName = "StopInAOneGibibyteChunk",
                                                      .iMiB = 4096,
                                                      .bStopBetweenPieces = true,
                                                      .iStopAfterWrites = 1,
                                                      .aLengths = {20}},
                                           TPieceCase{.sName = "NoStopWritesTheWholeFileAlike",
                                                      .iMiB = 200,
                                                      .bStopBetweenPieces = true,
                                                      .aLengths = {20, 20, 10, 20, 20, 10, 20, 20,
                                                                   10, 20, 20, 10}},
                                           TPieceCase{.sName = "SmallChunksAreOnePieceEach",
                                                      .iMiB = 40,
                                                      .bStopBetweenPieces = true,
                                                      .iStopAfterWrites = 2,
                                                      .aLengths = {10, 10}}),
                         TRowName());

} // namespace
