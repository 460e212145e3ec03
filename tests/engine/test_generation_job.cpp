/*
 * Runs RunGenerationJob from start to end and checks what it did from three sides: the steps it
 * called, the writes it sent and the files left behind. TRecordingSteps supplies the form's texts
 * and choices and records each call with the flags of that moment; TFakeFileSystem records
 * creations, writes and closes, and can refuse them or report chosen free space. The fixture ties
 * both to one TJobFlags, so a test sets inputs, calls Run() and then reads the records. Settings
 * and hooks have to be in place before Run(), and call records pile up over repeated runs unless
 * they are cleared.
 */
#include "engine/generation_job.h"
#include "engine/names.h"
#include "engine/random_source.h"
#include "engine/size_text.h"
#include "tests/engine/fake_file_system.h"
#include "tests/engine/recording_steps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <ostream>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The size units step by 1024: unit 0 is bytes, 1 KiB, 2 MiB and 3 GiB, so a size text of "3" with
// unit 2 means 3 * kMiB.
constexpr qint64 kMiB = 1048576;
// Upper limit of a single write. Zero, letter and random-byte content is cut at this length, and
// longer random-letter chunks are split into pieces of it.
constexpr qint64 kChunk = 20 * kMiB;
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// Gives a marker text when the file can't be opened, so that a missing file never compares equal
// to an empty one. This matters for the cases that expect files of size 0.
QByteArray ReadWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// Builds a list that can be compared with StepNames() in one check, which covers the order and the
// number of the steps as well as their names.
QStringList Steps(std::initializer_list<const char *> names)
{
    QStringList list;
    for (const char *name : names)
        list << QString::fromLatin1(name);
    return list;
}

// Gives each test its own temporary folder and a job wired to recording helpers. The defaults left
// in place are those of TRecordingSteps; tests change only the inputs they are about.
class GenerationJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, so no test works with an
        // invalid folder.
        ASSERT_TRUE(aDir.isValid());
        // The "out" folder is not created here. The job has to make it, and tests that place
        // something in it beforehand call mkpath themselves.
        sFolder = aDir.path() + QStringLiteral("/out");
        aSteps.sFolderText = sFolder;
        // Lets the recorded calls carry the state of the flags at the moment of the call, which
        // ExpectCleanEnd depends on.
        aSteps.aFlags = &aFlags;
        aSteps.aFileSystem = &aFs;
        // The job and the steps are given the same file system. A test that swaps in another one
        // has to set both pointers.
        aServices.aFileSystem = &aFs;
        // With the pause on, each chunk would cost at least a millisecond. The tests about pausing
        // and stopping switch it on again.
        aServices.bPauseBeforeChunk = false;
    }

    void Run() { RunGenerationJob(aSteps, aFlags, aServices); }

    QString PathOf(const QString &name) const { return sFolder + QLatin1Char('/') + name; }

    // System and Hidden are included so that dangling links, pipes and dot files also show up, and
    // a stray entry can't go unnoticed. A folder that doesn't exist gives an empty list.
    QStringList FilesInFolder() const
    {
        return QDir(sFolder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    }

    // The job ended as every job ends: ShowJobEnded last, the running flag cleared.
    void ExpectCleanEnd() const
    {
        // back() on an empty vector is undefined, so the check has to stop here. ASSERT leaves
        // just this helper; the calling test goes on.
        ASSERT_FALSE(aSteps.aCalls.empty());
        EXPECT_EQ(aSteps.aCalls.back().sStep, QStringLiteral("ShowJobEnded"));
        // The running flag is still set while ShowJobEnded runs and is cleared after it returns.
        // Code that starts a new job from that step would still see the old one as running.
        EXPECT_TRUE(aSteps.aCalls.back().bGeneratingFiles);
        EXPECT_FALSE(aFlags.bGeneratingFiles.load());
        EXPECT_EQ(aSteps.CallsOf(QStringLiteral("ShowJobEnded")).size(), 1u);
    }

    // Members are destroyed in reverse order, so the folder is removed after the file system, the
    // steps and the services that work in it are gone.
    QTemporaryDir aDir;
    QString sFolder;
    TJobFlags aFlags;
    TFakeFileSystem aFs;
    TRecordingSteps aSteps;
    TJobServices aServices;
};

// ---- sizes and content -------------------------------------------------------------------

struct TSizeCase
{
    const char *sName;
    const char *sCount;
    bool bLetter; // else zero bytes
    const char *sLetter;
    int iMode;         // 0 same, 1 growing
    const char *sSize; // same size text, or growing start
    const char *sStep; // growing step
    int iUnit;
    // Expected sizes in bytes, one for each file. They may be negative: the row then shows the
    // negative size while the file on disk is empty.
    std::vector<qint64> aSizes;
    uchar iByte;
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const TSizeCase &c, std::ostream *out)
{
    *out << c.sName;
}

class SizeAndContentTest : public GenerationJobTest, public ::testing::WithParamInterface<TSizeCase>
{
};

// Follows one case through rows, files, steps and writes. For GrowingKilobytes, start 1 and step 2
// in KiB give 1, 3, 5 and 7 KiB, hence 1024, 3072, 5120 and 7168 bytes in File0.txt to File3.txt.
TEST_P(SizeAndContentTest, WritesEveryFileInFull)
{
    const TSizeCase &c = GetParam();
    aSteps.sCountText = QString::fromLatin1(c.sCount);
    TJobOptionInputs &in = aSteps.aInputs;
    in.bNullChecked = !c.bLetter;
    in.bLetterChecked = c.bLetter;
    // Decoded as UTF-8 because one case passes a two-byte letter; read as Latin-1 it would turn
    // into two characters.
    in.sLetterText = QString::fromUtf8(c.sLetter);
    if (c.iMode == 1) {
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
    for (size_t i = 0; i < c.aSizes.size(); ++i) {
        const QString name = QStringLiteral("File%1.txt").arg(i);
        names << name;
        statuses << QStringLiteral("Done");
        sizeTexts << FormatFileSize(c.aSizes[i]);
        const QByteArray data = ReadWholeFile(PathOf(name));
        // A size below zero gives an empty file, so -5 is compared as 0. The size text above is
        // still made from -5 itself.
        EXPECT_EQ(data.size(), std::max<qint64>(c.aSizes[i], 0)) << name.toStdString();
        // The comparison uses the length actually read, so a wrong length is reported by the check
        // before it and this one speaks for the content alone.
        EXPECT_EQ(data, QByteArray(data.size(), char(c.iByte))) << name.toStdString();
    }
    EXPECT_EQ(aSteps.RowNames(), names);
    EXPECT_EQ(aSteps.RowStatuses(), statuses);
    QStringList shownSizes;
    for (const TRow &row : aSteps.aRows)
        shownSizes << row.sSize;
    EXPECT_EQ(shownSizes, sizeTexts);
    // The folder is listed in name order, which equals creation order only while the numbers have
    // one digit: File10.txt would sort before File2.txt. A case with more than ten files would
    // need sorted names here.
    EXPECT_EQ(FilesInFolder(), names);

    // The two steps for a file stand side by side: the row of the next file is added after the
    // previous one has got its final status.
    QStringList expected = Steps({"ShowJobStarted", "ReadDestination", "ReadJobOptions"});
    for (size_t i = 0; i < c.aSizes.size(); ++i)
        expected << QStringLiteral("AddFileRow") << QStringLiteral("SetFileRowStatus");
    expected << QStringLiteral("ShowJobEnded");
    EXPECT_EQ(aSteps.StepNames(), expected);
    ExpectCleanEnd();

    // Zero and letter content goes out in chunks of 20 MiB, the last one shorter.
    for (const TWriteRecord &write : aFs.aWrites) {
        // Only the limit is checked here; the exact split is the subject of the next test. An
        // empty file may leave no write record at all, and the loop accepts that.
        EXPECT_LE(write.iLength, kChunk);
        EXPECT_TRUE(write.bUniform);
    }
}

// Covers equal, growing and shrinking sizes. ShrinkingToNothing starts at 2 with step -3, giving
// 2, -1 and -4, so a job goes on past zero. In LetterBeyondLatin1UsesLowByte the letter is U+0141,
// whose low byte 0x41 fills the file.
INSTANTIATE_TEST_SUITE_P(
    Runs, SizeAndContentTest,
    ::testing::Values(
        TSizeCase{
            "ThreeMegabyteLetterFiles", "3", true, "A", 0, "1", "", 2, {kMiB, kMiB, kMiB}, 0x41},
        TSizeCase{"GrowingKilobytes", "4", false, "", 1, "1", "2", 1, {1024, 3072, 5120, 7168}, 0},
        TSizeCase{"SizeZeroGivesEmptyFiles", "2", true, "q", 0, "0", "", 2, {0, 0}, 'q'},
        TSizeCase{"NegativeSizeGivesEmptyFiles", "1", false, "", 0, "-5", "", 0, {-5}, 0},
        TSizeCase{"ShrinkingToNothing", "3", true, "z", 1, "2", "-3", 0, {2, -1, -4}, 'z'},
        TSizeCase{"LetterBeyondLatin1UsesLowByte", "1", true, "\xC5\x81", 0, "3", "", 0, {3}, 0x41},
        TSizeCase{"MoreThanOneChunk", "1", true, "x", 0, "21", "", 2, {21 * kMiB}, 'x'}),
    [](const ::testing::TestParamInfo<TSizeCase> &p) { return std::string(p.param.sName); });

// 45 MiB is 20 + 20 + 5 MiB, so three writes are expected. The unit is left at the default of the
// recording steps, which the expected size shows to be MiB.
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
    qint64 iSize;
    std::vector<qint64> aRuns;
};

void PrintTo(const TRunCase &c, std::ostream *out)
{
    *out << "size " << c.iSize;
}

class RandomContentTest : public GenerationJobTest, public ::testing::WithParamInterface<TRunCase>
{
};

// Random-letter content is written in chunks of a quarter of the size, rounded down. What the
// division leaves over goes out in further chunks of at most that length, so there can be more
// than four.
TEST_P(RandomContentTest, FileIsRunsOfOneRandomLetterEach)
{
    const TRunCase &c = GetParam();
    aSteps.aInputs.bNullChecked = false;
    // With neither zero bytes nor a fixed letter chosen, the job falls back to random letters.
    // This pair of switches is what selects the content in the tests below as well.
    aSteps.aInputs.bLetterChecked = false;
    aSteps.aInputs.sSizeText = QString::number(c.iSize);
    aSteps.aInputs.iSizeUnit = 0;

    Run();

    // Each chunk is one write of one letter; neighbouring chunks may draw the same letter, so
    // the runs are read from the writes and the file must be their concatenation.
    QByteArray expected;
    std::vector<qint64> runs;
    const QByteArray alphabet(kRandomLetterAlphabet);
    for (const TWriteRecord &write : aFs.aWrites) {
        runs.push_back(write.iLength);
        EXPECT_TRUE(write.bUniform);
        EXPECT_TRUE(alphabet.contains(char(write.iFirstByte)));
        // Rebuilds the file from the records: each uniform write adds its length in copies of its
        // first byte. Comparing this with the disk shows that the writes arrived in order and
        // complete.
        expected.append(QByteArray(write.iLength, char(write.iFirstByte)));
    }
    EXPECT_EQ(runs, c.aRuns);
    EXPECT_EQ(ReadWholeFile(PathOf(QStringLiteral("File0.txt"))), expected);
    EXPECT_EQ(aSteps.RowStatuses(), QStringList{QStringLiteral("Done")});
}

// 10 / 4 is 2, giving five chunks of 2; 7 / 4 is 1, giving seven of 1; 13 / 4 is 3, giving four of
// 3 and a last one of 1. For 3 and 1 the quarter is 0, which is replaced by the 20 MiB limit, so
// the whole file is one chunk.
INSTANTIATE_TEST_SUITE_P(Layouts, RandomContentTest,
                         ::testing::Values(TRunCase{10, {2, 2, 2, 2, 2}},
                                           TRunCase{7, {1, 1, 1, 1, 1, 1, 1}}, TRunCase{3, {3}},
                                           TRunCase{1, {1}},
                                           TRunCase{4000, {1000, 1000, 1000, 1000}},
                                           TRunCase{13, {3, 3, 3, 3, 1}}));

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
    // 40 files of 4 bytes have a quarter of 1 byte each, which makes 4 writes per file and 160 in
    // all. The bound on different letters is set low because the draws are random.
    EXPECT_EQ(aFs.aWrites.size(), 160u);
    EXPECT_GT(letters.size(), 10u);
}

// The letter is drawn anew for every chunk, not once per file: within one file of four chunks
// the letters change. Forty files with one letter each would be a one-in-676 chance per file.
TEST_F(GenerationJobTest, EveryChunkOfRandomContentDrawsItsOwnLetter)
{
    // A fixed seed makes the draws from the shared source repeat from run to run. It has to be set
    // before the job starts.
    TRandomSource::Shared().Seed(20261215);
    aSteps.aInputs.bNullChecked = false;
    aSteps.sCountText = QStringLiteral("40");
    aSteps.aInputs.sSizeText = QStringLiteral("4000");
    aSteps.aInputs.iSizeUnit = 0;
    Run();
    // Groups the letters by file, because letters that differ between files would not show that
    // they differ within one. 4000 bytes make four chunks of 1000.
    std::map<QString, std::set<uchar>> lettersPerFile;
    for (const TWriteRecord &write : aFs.aWrites)
        lettersPerFile[write.sPath].insert(write.iFirstByte);
    ASSERT_EQ(lettersPerFile.size(), 40u);
    int mixed = 0;
    for (const auto &[path, letters] : lettersPerFile)
        mixed += letters.size() > 1 ? 1 : 0;
    // Neighbouring draws may give the same letter, so a few of the 40 files are allowed to consist
    // of a single one.
    EXPECT_GE(mixed, 35);
}

// The window's jobs give up the processor for 1 ms before every chunk, the first included.
TEST_F(GenerationJobTest, EveryChunkIsPrecededByTheOneMillisecondPause)
{
    // Pauses and writes go into one list, so the comparison shows how they alternate and not
    // merely how many there were.
    QStringList events;
    aServices.bPauseBeforeChunk = true;
    // Replaces the real wait, so the test records the requested length without spending the time.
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
    QStringList expected;
    // Each file of 10 bytes has five chunks of 2, so a pause and a write alternate ten times over
    // the two files.
    for (int file = 0; file < 2; ++file)
        for (const int chunk : {2, 2, 2, 2, 2})
            expected << QStringLiteral("pause 1") << QStringLiteral("write %1").arg(chunk);
    EXPECT_EQ(events, expected);

    // Without the pause the hook is never called.
    events.clear();
    aServices.bPauseBeforeChunk = false;
    Run();
    EXPECT_FALSE(events.contains(QStringLiteral("pause 1")));
    // The second job writes the same ten chunks, and just their write events are left in the list.
    EXPECT_EQ(events.size(), 10);
}

// Uses services as constructed, since the fixture switches the pause off. The clock is a steady
// one, so a change of the system time can't spoil the measurement.
TEST(JobServicesTest, TheDefaultPauseMakesTheThreadWait)
{
    const TJobServices services;
    ASSERT_TRUE(services.bPauseBeforeChunk);
    ASSERT_TRUE(services.aPause);
    const auto before = std::chrono::steady_clock::now();
    services.aPause(std::chrono::milliseconds(1));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1));
}

// A random-content chunk longer than 20 MiB leaves as consecutive pieces of the one buffer,
// and a stop still takes effect only after the whole chunk.
TEST_F(GenerationJobTest, LongRandomChunkIsWrittenInPiecesAndStopsAfterTheChunk)
{
    // Built on nullptr, this file system keeps its files in memory, and with bKeepMemory off it
    // doesn't store their content. The test needs the write records alone, although a full
    // gibibyte is written.
    TFakeFileSystem memory(nullptr);
    memory.bKeepMemory = false;
    memory.bCheckUniform = false;
    // A file is let through when the free space is larger than its size, so the largest possible
    // value admits the 4 GiB file.
    memory.iFreeSpace = kMax;
    aSteps.aFileSystem = &memory;
    aServices.aFileSystem = &memory;
    aSteps.sFolderText = QStringLiteral("/memory");
    aSteps.aInputs.bNullChecked = false;
    aSteps.aInputs.sSizeText = QStringLiteral("4");
    aSteps.aInputs.iSizeUnit = 3;
    aSteps.sCountText = QStringLiteral("2");
    // The stop is requested as soon as written bytes are first reported. The remaining pieces of
    // the chunk still have to follow, as the flag is looked at between chunks and not between
    // pieces.
    aServices.aOnBytesWritten = [this](qint64) { aFlags.bCanContinue.store(false); };

    Run();

    // 4 GiB: a quarter is 1 GiB, written as 51 pieces of 20 MiB and one of 4 MiB.
    ASSERT_EQ(memory.aWrites.size(), 52u);
    for (size_t i = 0; i < 51; ++i)
        EXPECT_EQ(memory.aWrites[i].iLength, kChunk);
    EXPECT_EQ(memory.aWrites[51].iLength, 1024 * kMiB - 51 * kChunk);
    // Equal first bytes in the pieces show that one letter was drawn for the chunk and not a new
    // one for each piece.
    for (const TWriteRecord &write : memory.aWrites)
        EXPECT_EQ(write.iFirstByte, memory.aWrites[0].iFirstByte);
    // One row although two files were asked for: a cancelled file ends the job.
    EXPECT_EQ(aSteps.RowStatuses(), QStringList{QStringLiteral("Cancelled")});
}

// From 8 GiB up the quarter is cut to its low 32 bits; a negative or zero cut means 20 MiB.
TEST_F(GenerationJobTest, QuarterCutToThirtyTwoBits)
{
    struct TCase
    {
        qint64 iUnits; // in KiB
        qint64 iFirstChunk;
    };
    const TCase cases[] = {
        {8 * 1024 * 1024 + 4, kChunk},    // quarter 2^31 + 1 KiB: negative when cut
        {16 * 1024 * 1024, kChunk},       // quarter 2^32: zero when cut
        {16 * 1024 * 1024 + 8, 2 * 1024}, // quarter 2^32 + 2 KiB: 2 KiB when cut
    };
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
        // Stopping after the first chunk leaves exactly one write to inspect and spares the test
        // from running through 8 to 16 GiB.
        services.aOnBytesWritten = [&flags](qint64) { flags.bCanContinue.store(false); };
        RunGenerationJob(steps, flags, services);
        ASSERT_EQ(memory.aWrites.size(), 1u) << c.iUnits;
        EXPECT_EQ(memory.aWrites[0].iLength, c.iFirstChunk) << c.iUnits;
        EXPECT_EQ(steps.RowStatuses(), QStringList{QStringLiteral("Cancelled")});
    }
}

// Random bytes come from a generator seeded through the settings, unlike the random letters. They
// are cut at 20 MiB as zero content is: 25 MiB + 3 gives one write of 20 MiB and one of 5 MiB + 3.
TEST_F(GenerationJobTest, RandomBytesAreDeterministicPerSeed)
{
    TJobSettings settings;
    settings.iContent = TContentKind::RandomBytes;
    settings.iRandomBytesSeed = 42;
    settings.aSizes.iFirst = 25 * kMiB + 3;
    // Hands the steps finished settings, which take the place of those made from the form inputs.
    aSteps.aSettings = settings;
    aSteps.sCountText = QStringLiteral("2");
    // Random bytes are not one repeated value, so the uniformity check is switched off for this
    // content.
    aFs.bCheckUniform = false;
    Run();
    const QByteArray first = ReadWholeFile(PathOf(QStringLiteral("File0.txt")));
    const QByteArray second = ReadWholeFile(PathOf(QStringLiteral("File1.txt")));
    ASSERT_EQ(first.size(), 25 * kMiB + 3);
    ASSERT_EQ(second.size(), 25 * kMiB + 3);
    EXPECT_NE(first, second); // one generator per job, going on from file to file
    std::vector<qint64> lengths;
    for (const TWriteRecord &write : aFs.aWrites)
        lengths.push_back(write.iLength);
    EXPECT_EQ(lengths, (std::vector<qint64>{kChunk, 5 * kMiB + 3, kChunk, 5 * kMiB + 3}));
    // Roughly uniform bytes: every value shows up.
    std::set<char> values(first.begin(), first.begin() + 65536);
    EXPECT_EQ(values.size(), 256u);

    // The same seed gives the same bytes; another seed others.
    QTemporaryDir again;
    // A second folder keeps the files of the first run apart. The next job starts its generator
    // from the seed again instead of going on where the last one ended.
    aSteps.sFolderText = again.path();
    Run();
    EXPECT_EQ(ReadWholeFile(again.path() + QStringLiteral("/File0.txt")), first);
    settings.iRandomBytesSeed = 43;
    aSteps.aSettings = settings;
    Run();
    EXPECT_NE(ReadWholeFile(again.path() + QStringLiteral("/File0.txt")), first);
}

// The lower bound is included and the upper one is not, and the two may be given in either order:
// 5 and 2 allow 2, 3 and 4. Equal bounds give that one value, and a range may reach below zero.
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
        for (const TStepCall &call : steps.CallsOf(QStringLiteral("AddFileRow")))
            seen.insert(call.iFileSize);
        EXPECT_EQ(steps.CallsOf(QStringLiteral("AddFileRow")).size(), 60u);
        // Compares for equality, so each allowed value must also turn up. With three values and 60
        // even draws, the chance of missing one is about 3 * (2/3)^60, or less than one in a
        // billion.
        EXPECT_EQ(seen, c.aAllowed) << c.sLow << " " << c.sHigh;
    }
}

// ---- names -------------------------------------------------------------------------------

TEST_F(GenerationJobTest, EqualSizeAppendedNamesReplaceEachOther)
{
    aSteps.sCountText = QStringLiteral("3");
    aSteps.aInputs.bLetterChecked = true;
    aSteps.aInputs.bNullChecked = false;
    aSteps.aInputs.sLetterText = QStringLiteral("k");
    aSteps.aInputs.sSizeText = QStringLiteral("1");
    aSteps.aInputs.iSizeUnit = 1;
    aSteps.aInputs.bSizeAppendedChecked = true;
    // A stale longer file of the same name is emptied, not overwritten in place.
    const QString name = QStringLiteral("File%1.txt").arg(FormatFileSize(1024));
    // The folder has to exist before the stale file can be put in it; otherwise the job would make
    // it.
    QDir().mkpath(sFolder);
    {
        // The enclosing block closes the file before the job runs, so its 5000 bytes are on disk
        // by then. Any left over would make the result longer than 1024.
        QFile stale(PathOf(name));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray(5000, 'S'));
    }

    Run();

    EXPECT_EQ(aSteps.RowNames(), QStringList({name, name, name}));
    EXPECT_EQ(aSteps.RowStatuses(), QStringList({"Done", "Done", "Done"}));
    EXPECT_EQ(FilesInFolder(), QStringList{name});
    EXPECT_EQ(ReadWholeFile(PathOf(name)), QByteArray(1024, 'k'));
    EXPECT_EQ(aFs.aCreated.size(), 3);
}

// Blanks around the template are dropped, and %s becomes fifteen letters, so a name is R + 15
// letters + .bin, 20 characters in all.
TEST_F(GenerationJobTest, RandomStringNamesHaveFifteenLetters)
{
    aSteps.sCountText = QStringLiteral("3");
    aSteps.aInputs.sTemplateText = QStringLiteral("  R%s.bin ");
    aSteps.aInputs.bRandomStringChecked = true;
    aSteps.aInputs.sSizeText = QStringLiteral("0");
    Run();
    const QStringList files = FilesInFolder();
    ASSERT_EQ(files.size(), 3);
    for (const QString &file : files) {
        EXPECT_EQ(file.size(), 1 + 15 + 4) << file.toStdString();
        EXPECT_TRUE(file.startsWith(QLatin1Char('R')) && file.endsWith(QLatin1String(".bin")));
    }
    // The rows stand in the order of creation and random names follow no order, so they are sorted
    // before they are compared with the folder listing.
    QStringList rows = aSteps.RowNames();
    rows.sort();
    EXPECT_EQ(rows, files);
}

// ---- ends without files --------------------------------------------------------------------

TEST_F(GenerationJobTest, NothingToDoRunsOnlyStartAndEnd)
{
    for (const char *count : {"0", "-3", "abc", "5 ", ""}) {
        TRecordingSteps steps;
        steps.sCountText = QString::fromLatin1(count);
        steps.sFolderText = sFolder;
        steps.aFlags = &aFlags;
        // Left as an earlier, stopped job would leave it. The job has to set it again before its
        // first step, which the record of ShowJobStarted confirms.
        aFlags.bCanContinue.store(false);
        RunGenerationJob(steps, aFlags, aServices);
        EXPECT_EQ(steps.StepNames(), Steps({"ShowJobStarted", "ShowJobEnded"})) << count;
        ASSERT_FALSE(steps.aCalls.empty());
        EXPECT_TRUE(steps.aCalls[0].bGeneratingFiles);
        EXPECT_TRUE(steps.aCalls[0].bCanContinue);
        EXPECT_FALSE(aFlags.bGeneratingFiles.load());
    }
    EXPECT_FALSE(QFileInfo::exists(sFolder));
}

// A folder that isn't absolute is reported before the options are read, so no folder is made and
// no file is created.
TEST_F(GenerationJobTest, RelativeFolderReportsNoDrive)
{
    aSteps.sFolderText = QStringLiteral("relative/folder");
    // A row put in beforehand shows that a job ending here doesn't clear the list.
    aSteps.aRows.push_back(
        {QStringLiteral("earlier"), QStringLiteral("1.00KB"), QStringLiteral("Done")});
    Run();
    EXPECT_EQ(aSteps.StepNames(),
              Steps({"ShowJobStarted", "ReadDestination", "ReportNoDrive", "ShowJobEnded"}));
    ASSERT_EQ(aSteps.aRows.size(), 1u); // rows of an earlier job stay
    EXPECT_TRUE(aFs.aCreated.isEmpty());
    EXPECT_TRUE(aFs.aMadePaths.isEmpty());
    ExpectCleanEnd();
}

// The free space must be larger than the size and not merely equal: 100 bytes with 100 free are
// refused, with 101 free they pass. A refused file still gets its row, and the job ends as if it
// had been stopped.
TEST_F(GenerationJobTest, FileThatDoesNotFitIsNotCreated)
{
    aSteps.sCountText = QStringLiteral("3");
    aSteps.aInputs.sSizeText = QStringLiteral("100");
    aSteps.aInputs.iSizeUnit = 0;
    for (qint64 free : {qint64(100), qint64(0), qint64(-1)}) {
        aFs.iFreeSpace = free;
        // Without clearing, the steps of the earlier pass would be part of the comparison, and
        // ExpectCleanEnd would count more than one ShowJobEnded.
        aSteps.aCalls.clear();
        Run();
        EXPECT_EQ(aSteps.StepNames(),
                  Steps({"ShowJobStarted", "ReadDestination", "ReadJobOptions", "AddFileRow",
                         "ReportDiskFull", "SetFileRowStatus", "ShowJobEnded"}))
            << free;
        EXPECT_EQ(aSteps.RowStatuses(), QStringList{QStringLiteral("Cancelled")});
        EXPECT_TRUE(FilesInFolder().isEmpty());
        EXPECT_FALSE(aFlags.bCanContinue.load());
        ExpectCleanEnd();
    }
    // A failed query never passes, not even for an empty or a negative size.
    for (const char *size : {"0", "-5"}) {
        // -1 means that the query failed. A plain comparison would let it through for size -5,
        // since -1 is larger than -5, so the failure has to be recognised on its own.
        aFs.iFreeSpace = -1;
        aSteps.aInputs.sSizeText = QString::fromLatin1(size);
        aSteps.aCalls.clear();
        Run();
        EXPECT_EQ(aSteps.RowStatuses(), QStringList{QStringLiteral("Cancelled")}) << size;
        EXPECT_EQ(aSteps.CallsOf(QStringLiteral("ReportDiskFull")).size(), 1u) << size;
        EXPECT_TRUE(FilesInFolder().isEmpty()) << size;
    }
    // Any answer that is not a failure lets an empty file through.
    aFs.iFreeSpace = 0;
    aSteps.aInputs.sSizeText = QStringLiteral("-5");
    // The calls are not cleared here, as only the rows are looked at, and a job that gets past the
    // destination starts its list afresh.
    Run();
    EXPECT_EQ(aSteps.RowStatuses(), QStringList({"Done", "Done", "Done"}));
    aSteps.aInputs.sSizeText = QStringLiteral("100");

    // One byte more than the file needs is enough.
    aFs.iFreeSpace = 101;
    Run();
    EXPECT_EQ(aSteps.RowStatuses(), QStringList({"Done", "Done", "Done"}));
    // The free space is asked for the folder with its closing slash, not for the path of the file.
    EXPECT_EQ(aFs.aFreeSpaceFolders.last(), sFolder + QLatin1Char('/'));
}

// ---- stops ---------------------------------------------------------------------------------

class StopTest : public GenerationJobTest
{
protected:
    void SetUp() override
    {
        // The base SetUp comes first, because it makes the folder and connects the helpers that
        // are adjusted below.
        GenerationJobTest::SetUp();
        aSteps.sCountText = QStringLiteral("3");
        aSteps.aInputs.bNullChecked = false;
        aSteps.aInputs.bLetterChecked = true;
        aSteps.aInputs.sSizeText = QStringLiteral("100");
        // Stops are tested with the pause on, as in the jobs started from the window.
        aServices.bPauseBeforeChunk = true;
    }

    // A stop keeps what has been written: the file stays, is closed once and ends on a chunk
    // boundary. Its row reads Cancelled, and the second of the three files is never begun.
    void ExpectStoppedPartway(qint64 chunk)
    {
        EXPECT_EQ(aSteps.RowNames(), QStringList{QStringLiteral("File0.txt")});
        EXPECT_EQ(aSteps.RowStatuses(), QStringList{QStringLiteral("Cancelled")});
        const qint64 length = QFileInfo(PathOf(QStringLiteral("File0.txt"))).size();
        EXPECT_GT(length, 0);
        EXPECT_LT(length, 100 * kMiB);
        EXPECT_EQ(length % chunk, 0);
        EXPECT_EQ(FilesInFolder(), QStringList{QStringLiteral("File0.txt")});
        EXPECT_EQ(aFs.iCloses, 1);
        ExpectCleanEnd();
    }
};

// The flag is cleared while the first chunk is being reported and is looked at before the next
// one, so exactly 20 of the 100 MiB are written.
TEST_F(StopTest, FromTheBytesWrittenCallback)
{
    aServices.aOnBytesWritten = [this](qint64) { aFlags.bCanContinue.store(false); };
    Run();
    ExpectStoppedPartway(kChunk);
    EXPECT_EQ(QFileInfo(PathOf(QStringLiteral("File0.txt"))).size(), kChunk);
}

// Both threads share the mutex and the condition variable, so the moment of the stop is fixed:
// after the second chunk and before the third. The 100 MiB file has five chunks, enough for the
// second to be reached.
TEST_F(StopTest, FromAnotherThread)
{
    // The job waits after its second chunk until the other thread has asked it to stop.
    std::mutex mutex;
    std::condition_variable changed;
    int chunks = 0;
    bool stopped = false;
    aServices.aOnBytesWritten = [&](qint64) {
        std::unique_lock<std::mutex> lock(mutex);
        if (++chunks == 2) {
            changed.notify_all();
            // The wait gives up the mutex while it sleeps, which lets the other thread in. The
            // predicate also guards against waking without a reason.
            changed.wait(lock, [&] { return stopped; });
        }
    };
    std::thread window([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // Testing the count makes the start order unimportant: if the second chunk is written
        // before this thread runs, the condition already holds and no notification is missed.
        changed.wait(lock, [&] { return chunks >= 2; });
        aFlags.bCanContinue.store(false);
        // Set after the stop flag and under the same lock, so the job can't go on before the stop
        // is visible to it.
        stopped = true;
        changed.notify_all();
    });
    Run();
    // The thread refers to local variables of this test, so it has to end before they do.
    window.join();
    ExpectStoppedPartway(kChunk);
    EXPECT_EQ(QFileInfo(PathOf(QStringLiteral("File0.txt"))).size(), 2 * kChunk);
}

// The flag is looked at after a chunk and not before the first one. A stop that arrives before any
// writing therefore still leaves one chunk in the file.
TEST_F(StopTest, FromTheAddFileRowStepStillWritesOneChunk)
{
    aSteps.aAfterStep = [this](const QString &step, TGenerationJob &) {
        if (step == QLatin1String("AddFileRow"))
            aFlags.bCanContinue.store(false);
    };
    Run();
    ExpectStoppedPartway(kChunk);
    EXPECT_EQ(QFileInfo(PathOf(QStringLiteral("File0.txt"))).size(), kChunk);
}

// The length that can't be interrupted follows the kind of content: for random letters it is a
// quarter of the file, here 400 / 4 = 100 bytes.
TEST_F(StopTest, RandomContentStopsAfterAQuarter)
{
    aSteps.aInputs.bLetterChecked = false;
    aSteps.aInputs.sSizeText = QStringLiteral("400");
    aSteps.aInputs.iSizeUnit = 0;
    aServices.aOnBytesWritten = [this](qint64) { aFlags.bCanContinue.store(false); };
    Run();
    ExpectStoppedPartway(100);
    EXPECT_EQ(QFileInfo(PathOf(QStringLiteral("File0.txt"))).size(), 100);
}

// ---- links and refused names ---------------------------------------------------------------

TEST_F(GenerationJobTest, LinkAtTheNameIsReplacedAndItsTargetKept)
{
    QDir().mkpath(sFolder);
    const QString victim = aDir.path() + QStringLiteral("/victim.txt");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const QString missing = aDir.path() + QStringLiteral("/missing.txt");
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                        QFile::encodeName(PathOf(QStringLiteral("File0.txt"))).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(missing).constData(),
                        QFile::encodeName(PathOf(QStringLiteral("File1.txt"))).constData()),
              0);
    aSteps.sCountText = QStringLiteral("2");
    aSteps.aInputs.bNullChecked = false;
    aSteps.aInputs.bLetterChecked = true;
    aSteps.aInputs.sLetterText = QStringLiteral("B");
    aSteps.aInputs.sSizeText = QStringLiteral("1");
    aSteps.aInputs.iSizeUnit = 1;

    Run();

    EXPECT_EQ(aSteps.RowStatuses(), QStringList({"Done", "Done"}));
    for (const char *name : {"File0.txt", "File1.txt"}) {
        const QString path = PathOf(QString::fromLatin1(name));
        EXPECT_FALSE(QFileInfo(path).isSymLink()) << name;
        EXPECT_EQ(ReadWholeFile(path), QByteArray(1024, 'B')) << name;
    }
    EXPECT_EQ(ReadWholeFile(victim), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// A name has to be a single plain entry of the folder. Separators, "." and ".." and the empty name
// are refused, and the first refusal ends the job, so one of the three rows appears.
TEST_F(GenerationJobTest, RefusedNamesFailWithoutCreatingAnything)
{
    struct TCase
    {
        const char *sTemplate;
        const char *sName;
    };
    const TCase cases[] = {
        {"sub/%s", "sub/0"}, {"..", ".."}, {".", "."}, {"%.0s", ""}, {"/%s", "/0"}};
    for (const TCase &c : cases) {
        TRecordingSteps steps;
        steps.sFolderText = sFolder;
        steps.sCountText = QStringLiteral("3");
        steps.aInputs.sTemplateText = QString::fromLatin1(c.sTemplate);
        steps.aFlags = &aFlags;
        TFakeFileSystem fs;
        steps.aFileSystem = &fs;
        // The file system lives for one pass of the loop, so the services are pointed at the new
        // one each time before the job runs.
        aServices.aFileSystem = &fs;
        RunGenerationJob(steps, aFlags, aServices);

        EXPECT_EQ(steps.StepNames(),
                  Steps({"ShowJobStarted", "ReadDestination", "ReadJobOptions", "AddFileRow",
                         "SetFileRowStatus", "ReportJobFailed", "ShowJobEnded"}))
            << c.sTemplate;
        EXPECT_EQ(steps.RowNames(), QStringList{QString::fromLatin1(c.sName)});
        EXPECT_EQ(steps.RowStatuses(), QStringList{QStringLiteral("Failed")});
        const auto failed = steps.CallsOf(QStringLiteral("ReportJobFailed"));
        ASSERT_EQ(failed.size(), 1u);
        const QString prefix = QStringLiteral("Process cancelled here. Could not write %1/%2: ")
                                   .arg(sFolder, QString::fromLatin1(c.sName));
        EXPECT_TRUE(failed[0].sMessage.startsWith(prefix)) << failed[0].sMessage.toStdString();
        EXPECT_GT(failed[0].sMessage.size(), prefix.size());
        EXPECT_TRUE(fs.aCreated.isEmpty());
        EXPECT_TRUE(FilesInFolder().isEmpty());
        EXPECT_EQ(QDir(sFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        EXPECT_FALSE(aFlags.bGeneratingFiles.load());
    }
}

// A folder text or a template holding text the system would not be given whole (a U+0000 cuts
// the path short; a lone surrogate changes it) is refused: the row that names the file fails,
// and nothing under the shorter name is created or overwritten.
TEST_F(GenerationJobTest, NamesAndFoldersNotCarriedWholeAreRefused)
{
    const QString nul(QChar(u'\0'));
    const QString surrogate(QChar(char16_t(0xD800)));
    struct TCase
    {
        QString sFolder;   // below the test's folder
        QString sTemplate;
        QString sRowName;
        QString sReason;
    };
    const TCase cases[] = {
        {QStringLiteral("victim") + nul + QStringLiteral("/sub"), QStringLiteral("File%s.txt"),
         QStringLiteral("File0.txt"), QStringLiteral("This folder name is not allowed")},
        {QStringLiteral("odd") + surrogate, QStringLiteral("File%s.txt"),
         QStringLiteral("File0.txt"), QStringLiteral("This folder name is not allowed")},
        {QStringLiteral("out"), QStringLiteral("keep") + nul + QStringLiteral("%s.txt"),
         QStringLiteral("keep") + nul + QStringLiteral("0.txt"),
         QStringLiteral("This file name is not allowed")},
        {QStringLiteral("out"), QStringLiteral("keep") + surrogate + QStringLiteral("%s.txt"),
         QStringLiteral("keep") + surrogate + QStringLiteral("0.txt"),
         QStringLiteral("This file name is not allowed")},
    };
    for (const TCase &c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QFile victim(dir.filePath(QStringLiteral("victim")));
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("keep me");
        victim.close();
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("out"))));
        QFile keep(dir.filePath(QStringLiteral("out/keep")));
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        // Left empty, so that anything written to it by mistake would show in its size; one
        // generated file has 1024 bytes.
        keep.close();

        TRecordingSteps steps;
        const QString folder = dir.path() + QLatin1Char('/') + c.sFolder;
        steps.sFolderText = folder;
        steps.sCountText = QStringLiteral("2");
        steps.aInputs.bNullChecked = false;
        steps.aInputs.bLetterChecked = true;
        steps.aInputs.sLetterText = QStringLiteral("Z");
        steps.aInputs.sSizeText = QStringLiteral("1");
        steps.aInputs.iSizeUnit = 1;
        steps.aInputs.sTemplateText = c.sTemplate;
        TFakeFileSystem fs;
        steps.aFileSystem = &fs;
        aServices.aFileSystem = &fs;
        RunGenerationJob(steps, aFlags, aServices);

        const std::string shown = c.sTemplate.toStdString() + " in " + c.sFolder.toStdString();
        EXPECT_EQ(steps.RowNames(), QStringList{c.sRowName}) << shown;
        EXPECT_EQ(steps.RowStatuses(), QStringList{QStringLiteral("Failed")}) << shown;
        const auto failed = steps.CallsOf(QStringLiteral("ReportJobFailed"));
        ASSERT_EQ(failed.size(), 1u) << shown;
        EXPECT_EQ(failed[0].sMessage,
                  QStringLiteral("Process cancelled here. Could not write %1/%2: %3")
                      .arg(folder, c.sRowName, c.sReason))
            << shown;
        EXPECT_TRUE(fs.aCreated.isEmpty()) << shown;
        EXPECT_EQ(ReadWholeFile(victim.fileName()), QByteArray("keep me")) << shown;
        EXPECT_EQ(QFileInfo(keep.fileName()).size(), 0) << shown;
        // The listings are compared in full, so a file or folder made under an altered name is
        // noticed even if victim and keep are untouched.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList({QStringLiteral("out"), QStringLiteral("victim")}))
            << shown;
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("out")))
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("keep")})
            << shown;
        EXPECT_FALSE(aFlags.bGeneratingFiles.load());
    }
}

// A named pipe at the target name, even one with a reader that never reads, is left alone: the
// file fails at once instead of the job waiting on the pipe.
TEST_F(GenerationJobTest, APipeAtTheNameFailsWithoutWaiting)
{
    ASSERT_TRUE(QDir().mkpath(sFolder));
    const QByteArray pipe = QFile::encodeName(PathOf(QStringLiteral("File1.txt")));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    // O_NONBLOCK lets the reading end open at once, without waiting for a writer. With a reader
    // present a writer could open the pipe too, so the job can't rely on a failing open and has to
    // look at the kind of file.
    const int reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    aSteps.sCountText = QStringLiteral("3");
    aSteps.aInputs.sSizeText = QStringLiteral("1");
    // 1 MiB is more than a pipe holds by default on Linux, so writing to it with nobody reading
    // would block.
    aSteps.aInputs.iSizeUnit = 2;

    Run();
    ::close(reader);

    // File0.txt is finished first, the pipe fails as the second file, and the third gets no row.
    EXPECT_EQ(aSteps.RowStatuses(), QStringList({"Done", "Failed"}));
    const auto failed = aSteps.CallsOf(QStringLiteral("ReportJobFailed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].sMessage,
              QStringLiteral("Process cancelled here. Could not write %1: Not a regular file")
                  .arg(PathOf(QStringLiteral("File1.txt"))));
    struct stat info;
    // lstat looks at the entry itself. It must still be a pipe, for unlike a symbolic link it is
    // not replaced.
    ASSERT_EQ(::lstat(pipe.constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ExpectCleanEnd();
}

// ---- failures after the free-space check -----------------------------------------------------

struct TFaultCase
{
    const char *sName;
    const char *sCreate; // creation fails with this reason
    qint64 iBudget;      // writes fail once this many bytes are written
    const char *sClose;  // close fails with this reason
    const char *sReason; // expected reason in the message
    qint64 iLeftOnDisk;  // length of the failed file afterwards; -1 none
};

void PrintTo(const TFaultCase &c, std::ostream *out)
{
    *out << c.sName;
}

class FaultTest : public GenerationJobTest, public ::testing::WithParamInterface<TFaultCase>
{
};

// A file counts as done only when creating, writing and closing have all succeeded. After a
// failure the part already written stays on disk, and the job doesn't try the next file.
TEST_P(FaultTest, FailedFileIsNeverDone)
{
    const TFaultCase &c = GetParam();
    aFs.sFailCreateReason = QString::fromLatin1(c.sCreate);
    aFs.iWriteBudget = c.iBudget;
    aFs.sFailCloseReason = QString::fromLatin1(c.sClose);
    aSteps.sCountText = QStringLiteral("3");
    aSteps.aInputs.sSizeText = QStringLiteral("4");
    aSteps.aInputs.iSizeUnit = 1;
    aSteps.aInputs.bNullChecked = false; // random: chunks of 1 KiB
    aSteps.aInputs.sTemplateText = QStringLiteral("F%s");

    Run();

    // A file has 4096 bytes, so a budget above that lets the first one finish and moves the
    // failure to the second.
    const int failedAt = c.iBudget > 4096 ? 1 : 0;
    QStringList statuses;
    for (int i = 0; i < failedAt; ++i)
        statuses << QStringLiteral("Done");
    statuses << QStringLiteral("Failed");
    EXPECT_EQ(aSteps.RowStatuses(), statuses);
    const auto failed = aSteps.CallsOf(QStringLiteral("ReportJobFailed"));
    ASSERT_EQ(failed.size(), 1u);
    const QString path = PathOf(QStringLiteral("F%1").arg(failedAt));
    EXPECT_EQ(failed[0].sMessage, QStringLiteral("Process cancelled here. Could not write %1: %2")
                                      .arg(path, QString::fromLatin1(c.sReason)));
    // The last three steps of a failed job are SetFileRowStatus, ReportJobFailed and ShowJobEnded,
    // so the row is marked before the message appears.
    EXPECT_EQ(aSteps.aCalls[aSteps.aCalls.size() - 3].sStep, QStringLiteral("SetFileRowStatus"));
    EXPECT_EQ(aSteps.aCalls[aSteps.aCalls.size() - 3].sStatus, QStringLiteral("Failed"));
    if (c.iLeftOnDisk < 0)
        EXPECT_FALSE(QFileInfo::exists(path));
    else
        EXPECT_EQ(QFileInfo(path).size(), c.iLeftOnDisk);
    EXPECT_EQ(aFs.aCreated.size(), failedAt + 1);
    ExpectCleanEnd();
}

// The chunks are 1 KiB long. 1500 bytes cover the first and 476 bytes of the second; 2048 end
// exactly after the second; 4096 + 10 leave 10 bytes in the second file. In CloseFails the full
// 4096 bytes are on disk and the file still counts as failed.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(
        TFaultCase{"CreateFails", "Permission denied", -1, "", "Permission denied", -1},
        TFaultCase{"WriteFailsMidChunk", "", 1500, "", "No space left on device", 1500},
        TFaultCase{"WriteFailsAtChunkStart", "", 2048, "", "No space left on device", 2048},
        TFaultCase{"SecondFileFails", "", 4096 + 10, "", "No space left on device", 10},
        TFaultCase{"CloseFails", "", -1, "Input/output error", "Input/output error", 4096}),
    [](const ::testing::TestParamInfo<TFaultCase> &p) { return std::string(p.param.sName); });

// A folder can't be made below a regular file. The job doesn't report this separately: the failure
// surfaces at the first file, whose row and message carry the reason.
TEST_F(GenerationJobTest, FolderThatCouldNotBeMadeFailsWithTheSystemReason)
{
    {
        QFile blocker(aDir.path() + QStringLiteral("/blocker"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    aSteps.sFolderText = aDir.path() + QStringLiteral("/blocker/sub");
    Run();
    EXPECT_EQ(aSteps.RowStatuses(), QStringList{QStringLiteral("Failed")});
    const auto failed = aSteps.CallsOf(QStringLiteral("ReportJobFailed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].sMessage,
              QStringLiteral("Process cancelled here. Could not write %1/blocker/sub/File0.txt: "
                             "Not a directory")
                  .arg(aDir.path()));
    ExpectCleanEnd();
}

// ---- errors escaping a step ---------------------------------------------------------------

struct TThrowCase
{
    const char *sStep;
    bool bAfter;          // throw after the step did its work
    int iKind;            // 0 runtime_error, 1 bad_alloc, 2 not an exception class
    const char *sMessage; // expected message
    QStringList aStatuses;
};

void PrintTo(const TThrowCase &c, std::ostream *out)
{
    *out << c.sStep << (c.bAfter ? " after" : " before") << " kind " << c.iKind;
}

class StepThrowsTest : public GenerationJobTest, public ::testing::WithParamInterface<TThrowCase>
{
};

// Whatever a step throws, the job reports it once and then ends in the usual way. The text comes
// from the exception where it has one; running out of memory gives the system's wording, and a
// thrown int gives "Unknown error".
TEST_P(StepThrowsTest, JobStillEndsCleanly)
{
    const TThrowCase &c = GetParam();
    aSteps.sCountText = QStringLiteral("2");
    aSteps.aInputs.sSizeText = QStringLiteral("10");
    aSteps.aInputs.iSizeUnit = 0;
    // ReportNoDrive is reached only with a folder that isn't absolute, and ReportDiskFull only
    // when space is short, here 5 bytes free for a file of 10. Without these settings the throwing
    // step would not run.
    if (QLatin1String(c.sStep) == QLatin1String("ReportNoDrive"))
        aSteps.sFolderText = QStringLiteral("relative");
    if (QLatin1String(c.sStep) == QLatin1String("ReportDiskFull"))
        aFs.iFreeSpace = 5;
    // Throws at each call of the chosen step, not just at the first, so a repeated attempt fails
    // too.
    const auto thrower = [&c](const QString &step, TGenerationJob &) {
        if (step != QLatin1String(c.sStep))
            return;
        if (c.iKind == 0)
            throw std::runtime_error("boom in a step");
        if (c.iKind == 1)
            throw std::bad_alloc();
        throw 7;
    };
    if (c.bAfter)
        aSteps.aAfterStep = thrower;
    else
        aSteps.aBeforeStep = thrower;

    Run();

    const auto failed = aSteps.CallsOf(QStringLiteral("ReportJobFailed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].sMessage, QString::fromLatin1(c.sMessage));
    EXPECT_EQ(aSteps.RowStatuses(), c.aStatuses);
    ExpectCleanEnd();
}

// A row carries this text from when it is added until its status is set. It remains if
// SetFileRowStatus itself throws, because marking the row as failed needs the same step.
const QStringList kGenerating{QStringLiteral("Generating ...")};
const QStringList kFailed{QStringLiteral("Failed")};

// The AddFileRow pair shows the difference the moment makes: thrown before the step's work there
// is no row to mark, thrown after it the row ends as Failed. An error in ReportDiskFull turns what
// would have been Cancelled into Failed.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepThrowsTest,
    ::testing::Values(TThrowCase{"ShowJobStarted", false, 0, "boom in a step", {}},
                      TThrowCase{"ReadDestination", true, 1, "Cannot allocate memory", {}},
                      TThrowCase{"ReadJobOptions", false, 2, "Unknown error", {}},
                      TThrowCase{"ReportNoDrive", false, 0, "boom in a step", {}},
                      TThrowCase{"AddFileRow", false, 0, "boom in a step", {}},
                      TThrowCase{"AddFileRow", true, 0, "boom in a step", kFailed},
                      TThrowCase{"ReportDiskFull", false, 0, "boom in a step", kFailed},
                      TThrowCase{"SetFileRowStatus", false, 0, "boom in a step", kGenerating}),
    [](const ::testing::TestParamInfo<TThrowCase> &p) {
        // GoogleTest needs distinct names made of letters and digits. AddFileRow occurs twice, so
        // the moment is part of the name: AddFileRowBefore0 and AddFileRowAfter0.
        return std::string(p.param.sStep) + (p.param.bAfter ? "After" : "Before") +
               std::to_string(p.param.iKind);
    });

// Errors in the steps that report an error must not stop the ending either. SetFileRowStatus is
// attempted although the row was never added, and the flag is cleared even when ShowJobEnded
// throws.
TEST_F(GenerationJobTest, ThrowingErrorStepsAndEndStepStillClearTheFlag)
{
    aSteps.aBeforeStep = [](const QString &step, TGenerationJob &) {
        if (step == QLatin1String("AddFileRow") || step == QLatin1String("ReportJobFailed") ||
            step == QLatin1String("ShowJobEnded"))
            throw std::runtime_error("everything fails");
    };
    Run();
    EXPECT_EQ(aSteps.StepNames(),
              Steps({"ShowJobStarted", "ReadDestination", "ReadJobOptions", "AddFileRow",
                     "SetFileRowStatus", "ReportJobFailed", "ShowJobEnded"}));
    EXPECT_FALSE(aFlags.bGeneratingFiles.load());
}

// ---- sizes that would overflow ---------------------------------------------------------------

TEST_F(GenerationJobTest, SizesSaturateInsteadOfWrapping)
{
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    struct TCase
    {
        const char *sName;
        quint16 iType;
        qint64 iStart;
        qint64 iIncrease;
        qint32 iMulti;
        std::vector<qint64> aSizes; // seen by AddFileRow
        QStringList aStatuses;
    };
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
        // Changes the job's own numbers after the options have been read and before the first
        // file, so the extreme values reach the arithmetic without passing through the form's
        // texts.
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
        EXPECT_EQ(shown, sizeTexts) << c.sName;
        EXPECT_EQ(steps.RowStatuses(), c.aStatuses) << c.sName;
        for (const auto &file : memory.aMemoryFiles)
            EXPECT_LE(file.second.size(), 1) << c.sName;
        EXPECT_FALSE(flags.bGeneratingFiles.load());
    }
}

// ---- Windows rules, with files kept in memory ------------------------------------------------

TEST_F(GenerationJobTest, WindowsRulesAskTheDriveOfTheFirstCharacter)
{
    struct TCase
    {
        const char *sFolder;
        int iDrive;
        const char *sPath; // created file, empty when the query fails
    };
    const TCase cases[] = {
        {"C:\\out", 3, "C:\\out\\File0.txt"},
        {"c:\\out\\", 35, "c:\\out\\File0.txt"},
        {"D:", 4, "D:\\File0.txt"},
        {"\\\\server\\share\\dir", 28, ""},
    };
    for (const TCase &c : cases) {
        TFakeFileSystem memory(nullptr);
        // The drives have room for far more than the 3 bytes asked for, so the file is refused
        // only where a drive is not listed.
        memory.aDriveSpace = {{3, 1 << 20}, {35, 1 << 20}, {4, 1 << 20}};
        TRecordingSteps steps;
        steps.iRules = TPathRules::Windows;
        steps.sFolderText = QString::fromLatin1(c.sFolder);
        steps.aFileSystem = &memory;
        steps.aInputs.bLetterChecked = true;
        steps.aInputs.bNullChecked = false;
        steps.aInputs.sSizeText = QStringLiteral("3");
        steps.aInputs.iSizeUnit = 0;
        TJobServices services;
        services.aFileSystem = &memory;
        // The steps and the services each hold their own path rules, and both are set so that they
        // agree on the separator.
        services.iPathRules = TPathRules::Windows;
        services.bPauseBeforeChunk = false;
        TJobFlags flags;
        RunGenerationJob(steps, flags, services);
        EXPECT_EQ(memory.aDrivesAsked, std::vector<int>{c.iDrive}) << c.sFolder;
        // Under these rules the space is asked for by drive number, so the query by folder must
        // not be used.
        EXPECT_TRUE(memory.aFreeSpaceFolders.isEmpty());
        if (*c.sPath == '\0') {
            EXPECT_TRUE(memory.aCreated.isEmpty());
            EXPECT_EQ(steps.RowStatuses(), QStringList{QStringLiteral("Cancelled")});
        } else {
            // A backslash is put between folder and name only if the folder doesn't end in one:
            // "c:\out\" gets no second one, and "D:" becomes "D:\File0.txt".
            EXPECT_EQ(memory.aCreated, QStringList{QString::fromLatin1(c.sPath)});
            EXPECT_EQ(memory.aMemoryFiles[QString::fromLatin1(c.sPath)], QByteArray("AAA"));
            EXPECT_EQ(steps.RowStatuses(), QStringList{QStringLiteral("Done")});
        }
    }
}

// Under Windows rules a backslash separates folders, so "a\0" would lie in a folder below C:\out.
// It is refused like a slash in the tests above.
TEST_F(GenerationJobTest, WindowsRulesRefuseABackslashInTheName)
{
    TFakeFileSystem memory(nullptr);
    memory.iFreeSpace = kMax;
    aSteps.iRules = TPathRules::Windows;
    aSteps.sFolderText = QStringLiteral("C:\\out");
    aSteps.aFileSystem = &memory;
    aSteps.aInputs.sTemplateText = QStringLiteral("a\\%s");
    aServices.aFileSystem = &memory;
    aServices.iPathRules = TPathRules::Windows;
    Run();
    EXPECT_TRUE(memory.aCreated.isEmpty());
    EXPECT_EQ(aSteps.RowStatuses(), QStringList{QStringLiteral("Failed")});
    ExpectCleanEnd();
}

} // namespace
