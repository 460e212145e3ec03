// The plan of a job's files: names and sizes ahead of the job and as the job makes them, files
// of the same name, zero-led ordinals, the decimal symbol of size names, and files left alone.

#include "engine/file_plan.h"
#include "engine/random_source.h"
#include "tests/engine/job_test_fixture.h"
#include "tests/support/locale_guard.h"
#include "tests/support/named_rows.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <ostream>
#include <tuple>
#include <vector>

namespace {

// Runs tables of job settings through the file plan, the search for same names and the job itself,
// and compares what each gives. The small builders make a plain TJobSettings and the With
// functions each change a copy of it, so a table row reads as one nested expression. Plan tests
// draw files with Next() until it gives nothing. Job tests fill the fixture's steps and services
// first, call Run(), then read the recorded steps or the folder on disk. Where the shared random
// source is used, it is seeded and the plan drawn before Run(), because both start from the state
// of that source.
struct TFileRow
{
    const char *sName;
    qint64 iBytes;
};

// The decimal symbol is set to a point here so that size names such as File1.50KB.txt do not hang
// on the machine's locale. No file stream seed is set, so random sizes and names come from the
// source handed to the plan unless WithStreams is applied.
TJobSettings Settings(qint32 count, TSizePlan sizes, TNamingKind naming = TNamingKind::Ordinal,
                      const char *sTemplate = "File%s.txt")
{
    TJobSettings settings;
    settings.iCount = count;
    settings.aSizes = sizes;
    settings.iNaming = naming;
    settings.sTemplate = QString::fromUtf8(sTemplate);
    settings.sDecimalSymbol = QLatin1Char('.');
    return settings;
}

// Sizes are given in units: 2 with a unit of 1024 makes files of 2048 bytes.
TSizePlan Same(qint64 bytes, qint32 unit = 1)
{
    return {.iMode = TSizeMode::Same, .iFirst = bytes, .iUnitBytes = unit};
}

// File i gets first + i * step bytes, so 1536 with a step of 512 gives 1536, 2048, 2560. A
// negative step is allowed and takes the sizes below zero.
TSizePlan Growing(qint64 first, qint64 step)
{
    return {.iMode = TSizeMode::Growing, .iFirst = first, .iStep = step, .iUnitBytes = 1};
}

TSizePlan Random(qint64 low, qint64 high)
{
    return {.iMode = TSizeMode::Random, .iFirst = low, .iSecond = high, .iUnitBytes = 1};
}

// ---- the plan ahead -----------------------------------------------------------------------

struct TPlanCase
{
    const char *sName;
    TJobSettings aSettings;
    // The whole plan in order, so its length is also the number of files expected.
    std::vector<TFileRow> aFiles;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be shown as a dump of the struct's raw bytes.
void PrintTo(const TPlanCase &c, std::ostream *out)
{
    *out << c.sName;
}

// The width is the least number of digits: with 3 file 0 becomes 000, while with 1 file 10 keeps
// both its digits.
TJobSettings WithWidth(TJobSettings settings, qint32 width)
{
    settings.iOrdinalWidth = width;
    return settings;
}

// The tree takes part in the path only: a planned file keeps its folder apart from its name.
TJobSettings WithTree(TJobSettings settings, TTreeShape tree)
{
    settings.aTree = tree;
    return settings;
}

TJobSettings WithSymbol(TJobSettings settings, QChar symbol)
{
    settings.sDecimalSymbol = symbol;
    return settings;
}

// Size names carry two decimals of the larger unit: 1536 / 1024 gives 1.50KB. In
// ShrinkingBelowZero the sizes run 2, 0, -2. The name of the last is held at 0Byte, but the plan
// still reports -2 bytes, so code that takes iBytes from a plan must be ready for a negative
// number.
const TPlanCase kPlanCases[] = {
    {"PlainOrdinals", Settings(3, Same(5)), {{"File0.txt", 5}, {"File1.txt", 5}, {"File2.txt", 5}}},
    {"ZeroLedOrdinals",
     WithWidth(Settings(3, Same(5)), 3),
     {{"File000.txt", 5}, {"File001.txt", 5}, {"File002.txt", 5}}},
    {"WidthBelowTheNumbersDigits",
     WithWidth(Settings(12, Same(1), TNamingKind::Ordinal, "n%s"), 1),
     {{"n0", 1},
      {"n1", 1},
      {"n2", 1},
      {"n3", 1},
      {"n4", 1},
      {"n5", 1},
      {"n6", 1},
      {"n7", 1},
      {"n8", 1},
      {"n9", 1},
      {"n10", 1},
      {"n11", 1}}},
    {"UnitsMultiply", Settings(1, Same(2, 1024)), {{"File0.txt", 2048}}},
    {"GrowingSizeNamesWithAPoint",
     Settings(3, Growing(1536, 512), TNamingKind::SizeAppended),
     {{"File1.50KB.txt", 1536}, {"File2.00KB.txt", 2048}, {"File2.50KB.txt", 2560}}},
    {"SizeNamesWithAComma",
     WithSymbol(Settings(2, Growing(1536, 512), TNamingKind::SizeAppended), QLatin1Char(',')),
     {{"File1,50KB.txt", 1536}, {"File2,00KB.txt", 2048}}},
    {"ShrinkingBelowZero",
     Settings(3, Growing(2, -2), TNamingKind::SizeAppended),
     {{"File2.00Byte.txt", 2}, {"File0Byte.txt", 0}, {"File0Byte.txt", -2}}},
    {"NoFiles", Settings(0, Same(5)), {}},
};

class FilePlanTest : public ::testing::TestWithParam<TPlanCase>
{
};

TEST_P(FilePlanTest, GivesEveryFilesNameAndSizeInOrder)
{
    const TPlanCase &c = GetParam();
    // No row draws a size or a name at random, so the seed has no part in the expected values.
    TFilePlan plan(c.aSettings, TRandomSource(1));
    std::vector<TFileRow> expected = c.aFiles;
    qint32 number = 0;
    for (const TFileRow &row : expected) {
        const std::optional<TPlannedFile> file = plan.Next();
        // Has to stop the test here, since the lines below read through the optional.
        ASSERT_TRUE(file.has_value()) << number;
        EXPECT_EQ(file->iNumber, number);
        EXPECT_EQ(file->sName, QString::fromUtf8(row.sName)) << number;
        EXPECT_EQ(file->iBytes, row.iBytes) << number;
        ++number;
    }
    // The plan must end right after the last row. For NoFiles this is the only check made: the
    // very first call gives nothing.
    EXPECT_FALSE(plan.Next().has_value());
}

INSTANTIATE_TEST_SUITE_P(Table, FilePlanTest, ::testing::ValuesIn(kPlanCases), TRowName());

// ---- the plan and the job ------------------------------------------------------------------

struct TJobPlanCase
{
    const char *sName;
    // No expected files are listed: the tests using this type work out the same result in two ways
    // and compare them.
    TJobSettings aSettings;
};

void PrintTo(const TJobPlanCase &c, std::ostream *out)
{
    *out << c.sName;
}

TJobSettings WithContent(TJobSettings settings, TContentKind content)
{
    settings.iContent = content;
    return settings;
}

// Gives the job a seed of its own for per-file streams, which makes a file's draws independent of
// the shared source and is also what lets a shard take effect.
TJobSettings WithStreams(TJobSettings settings, quint64 seed = 99)
{
    settings.iFileStreamSeed = seed;
    return settings;
}

// The index counts from 0: shard 1 of 3 takes files 1, 4, 7 and so on. The settings still carry
// the count of the whole job.
TJobSettings WithShard(TJobSettings settings, qint32 index, qint32 count)
{
    settings.aShard = {.iIndex = index, .iCount = count};
    return settings;
}

// The job draws its sizes and names from the shared source, or from each file's own streams; a
// plan from a copy of the source, taken just before, sees the same files. Random letters of the
// content come from the files' streams, so they leave the shared source alone.
class FilePlanJobTest : public GenerationJobTest, public ::testing::WithParamInterface<TJobPlanCase>
{
};

TEST_P(FilePlanJobTest, PlanAheadNamesAndSizesWhatTheJobMakes)
{
    TJobSettings settings = GetParam().aSettings;
    // The count is handed over twice, as text and in the settings, and the two have to agree.
    aSteps.sCountText = QString::number(settings.iCount);
    aSteps.aSettings = settings;

    // A fixed seed makes the draws repeatable and independent of tests that used the process-wide
    // source earlier.
    TRandomSource::Shared().Seed(20261215);
    std::vector<TPlannedFile> planned;
    // The plan has to be drawn to its end before Run(). The job moves the shared source on, so a
    // plan started afterwards would see later draws and other files.
    TFilePlan plan(settings, TRandomSource::Shared());
    while (std::optional<TPlannedFile> file = plan.Next())
        planned.push_back(*file);

    Run();

    const std::vector<TStepCall> rows = aSteps.CallsOf(QStringLiteral("AddFileRow"));
    // Equal lengths are required before the loop, which indexes both lists. For the shard of 8
    // files with index 1 of 3 both hold three entries, files 1, 4 and 7.
    ASSERT_EQ(rows.size(), planned.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].sFileName, planned[i].sName) << i;
        EXPECT_EQ(rows[i].iFileSize, planned[i].iBytes) << i;
    }
    // One Done for each planned file, so none was skipped, failed or made in addition.
    EXPECT_EQ(aSteps.RowStatuses(), QStringList(qsizetype(planned.size()), QStringLiteral("Done")));
}

// The rows cover both places draws can come from. Those without WithStreams agree only if plan and
// job draw sizes and names from the shared source in the same order, as one extra draw on either
// side would shift everything after it. GrowingZeroLed draws nothing and checks the numbers and
// the arithmetic of the sizes.
INSTANTIATE_TEST_SUITE_P(
    Table, FilePlanJobTest,
    ::testing::Values(
        TJobPlanCase{"RandomSizesAndNames",
                     Settings(6, Random(1, 5000), TNamingKind::RandomString)},
        TJobPlanCase{"RandomSizesNamedBySize",
                     Settings(6, Random(1, 5000), TNamingKind::SizeAppended, "%s_x")},
        TJobPlanCase{
            "RandomLettersOfRandomSizes",
            WithStreams(WithContent(Settings(6, Random(1, 5000), TNamingKind::RandomString),
                                    TContentKind::RandomLetters))},
        TJobPlanCase{"FileStreamsRandomSizesAndNames",
                     WithStreams(Settings(6, Random(1, 5000), TNamingKind::RandomString))},
        TJobPlanCase{"FileStreamsGrowing",
                     WithStreams(Settings(5, Growing(10, 3), TNamingKind::SizeAppended, "%s_x"))},
        TJobPlanCase{
            "FileStreamsShard",
            WithShard(WithStreams(Settings(8, Random(1, 5000), TNamingKind::RandomString)), 1, 3)},
        TJobPlanCase{"GrowingZeroLed",
                     WithWidth(Settings(4, Growing(10, 3), TNamingKind::Ordinal), 4)}),
    TRowName());

// With streams of their own, file i is the same whatever the count and whatever came before:
// the first files of a longer job are the files of a shorter one, and another seed gives others.
TEST(FilePlanStreams, AFileDependsOnlyOnTheSeedAndItsNumber)
{
    const auto files = [](qint32 count, quint64 seed) {
        std::vector<std::pair<QString, qint64>> made;
        // The source is seeded with the count, so the runs of 5 and 50 files get different ones.
        // If any size or name were drawn from it, the first five files would not match.
        TFilePlan plan(
            WithStreams(Settings(count, Random(1, 1000000), TNamingKind::RandomString), seed),
            TRandomSource(count));
        while (std::optional<TPlannedFile> file = plan.Next())
            made.emplace_back(file->sName, file->iBytes);
        return made;
    };
    const auto shorter = files(5, 7);
    const auto longer = files(50, 7);
    ASSERT_EQ(shorter.size(), 5u);
    for (size_t i = 0; i < shorter.size(); ++i)
        EXPECT_EQ(shorter[i], longer[i]) << i;
    // Both runs have five files and so the same source. Only the stream seed differs, and it alone
    // must change the files.
    EXPECT_NE(files(5, 8), shorter);
}

// A shard makes the files of the whole job whose number it takes, each the same as the whole
// job's; without file streams there are no shards and every file is made.
TEST(FilePlanStreams, AShardMakesItsShareOfTheWholeJob)
{
    const auto files = [](const TJobSettings &settings) {
        // The file's number is kept in the tuple, so a shard that renumbered its files from 0
        // would fail even with the right names and sizes.
        std::vector<std::tuple<qint32, QString, qint64>> made;
        TFilePlan plan(settings, TRandomSource(5));
        while (std::optional<TPlannedFile> file = plan.Next())
            made.emplace_back(file->iNumber, file->sName, file->iBytes);
        return made;
    };
    const TJobSettings whole =
        WithStreams(Settings(11, Random(1, 1000000), TNamingKind::RandomString));
    const auto all = files(whole);
    ASSERT_EQ(all.size(), 11u);
    // The 11 files divide unevenly: shards 0 and 1 take four each, shard 2 takes three.
    for (qint32 index = 0; index < 3; ++index) {
        decltype(files(whole)) expected;
        // Picks every third file from the shard's index on: for index 1 these are files 1, 4, 7
        // and 10 of the whole job.
        for (size_t i = size_t(index); i < all.size(); i += 3)
            expected.push_back(all[i]);
        EXPECT_EQ(files(WithShard(whole, index, 3)), expected) << index;
    }
    // The same job without a stream seed: the shard set on it is ignored and all 11 files are
    // planned.
    const TJobSettings shared = Settings(11, Random(1, 1000000), TNamingKind::RandomString);
    EXPECT_EQ(files(WithShard(shared, 1, 3)).size(), 11u);
}

// A shard's count of files is the count of files its plan makes, for shares even and uneven,
// shards beyond the files, and no shards without file streams.
TEST(FilePlanStreams, AShardCountsTheFilesItMakes)
{
    // Ten files over 3 shards split into 4, 3 and 3. Two files over 7 shards leave shards 2 to 6
    // with none, and a count of 0 leaves every shard empty.
    for (const qint32 count : {0, 1, 2, 10, 11}) {
        for (const qint32 shards : {1, 2, 3, 7}) {
            for (qint32 index = 0; index < shards; ++index) {
                // Without streams the count has to be that of the whole job for each index, since
                // every shard then plans all files.
                for (const bool streams : {true, false}) {
                    const TJobSettings base = Settings(count, Random(1, 9), TNamingKind::Ordinal);
                    const TJobSettings settings =
                        WithShard(streams ? WithStreams(base) : base, index, shards);
                    TFilePlan plan(settings, TRandomSource(3));
                    qint32 planned = 0;
                    while (plan.Next())
                        ++planned;
                    // The count worked out from the settings alone is held against a plan that was
                    // really drawn to its end.
                    EXPECT_EQ(ShardFileCount(settings), planned)
                        << count << " files, shard " << index << "/" << shards << ", streams "
                        << streams;
                }
            }
        }
    }
}

// ---- files of the same name ---------------------------------------------------------------

struct TSameCase
{
    const char *sName;
    TJobSettings aSettings;
    // Empty when all paths of the job differ. Otherwise it holds the number of the earlier file,
    // the number of the later one and the path they share.
    std::optional<TSameNames> aSame;
};

void PrintTo(const TSameCase &c, std::ostream *out)
{
    *out << c.sName;
}

// The name is the path below the job's folder, so with a tree it starts with the subfolder, as in
// 0/x.
TSameNames Clash(qint32 first, qint32 second, const char *name)
{
    return {first, second, QString::fromUtf8(name)};
}

// Cut ordinals clash at the first digit they share: with F%.1s files 1 and 10 are both F1. Sizes
// clash by their text: 1536 and 1537 bytes both read 1.50KB, and 0 and -1024 both read 0Byte.
// Folders keep equal names apart. In LaterFolderHoldsTheClash the sizes are 3, 2, 1, 0, -1, -2
// with two files to a folder, so files 3, 4 and 5 are all named File0Byte.txt, but file 3 lies in
// folder 1 and only 4 and 5 meet in folder 2. A shard reports files 0 and 1 although it makes only
// one of them.
const TSameCase kSameCases[] = {
    {"TemplateWithoutPlaceholder", Settings(3, Same(1), TNamingKind::Ordinal, "fixed.bin"),
     Clash(0, 1, "fixed.bin")},
    {"OrdinalsCutToOneDigit", Settings(12, Same(1), TNamingKind::Ordinal, "F%.1s"),
     Clash(1, 10, "F1")},
    {"ZeroLedOrdinalsCutShort", WithWidth(Settings(3, Same(1), TNamingKind::Ordinal, "F%.2s"), 3),
     Clash(0, 1, "F00")},
    {"WideOrdinalsDiffer", Settings(1000, Same(1), TNamingKind::Ordinal, "F%4s"), std::nullopt},
    {"OneFile", Settings(1, Same(1), TNamingKind::Ordinal, "fixed.bin"), std::nullopt},
    {"EqualSizes", Settings(2, Same(20971520), TNamingKind::SizeAppended),
     Clash(0, 1, "File20.00MB.txt")},
    {"SizesOfTheSameText", Settings(4, Growing(1536, 1), TNamingKind::SizeAppended),
     Clash(0, 1, "File1.50KB.txt")},
    {"SizesApartDiffer", Settings(4, Growing(1536, 512), TNamingKind::SizeAppended), std::nullopt},
    {"SizeTextRepeatedLater", Settings(5, Growing(2048, -1024), TNamingKind::SizeAppended),
     Clash(2, 3, "File0Byte.txt")},
    {"RandomNamesWithoutPlaceholder",
     WithStreams(Settings(3, Same(1), TNamingKind::RandomString, "fixed.bin")),
     Clash(0, 1, "fixed.bin")},
    {"RandomNamesOfTheSharedSource", Settings(3, Same(1), TNamingKind::RandomString, "fixed.bin"),
     Clash(0, 1, "fixed.bin")},
    {"WholeRandomNamesDiffer", WithStreams(Settings(2000, Same(1), TNamingKind::RandomString)),
     std::nullopt},
    {"OneNameInEachFolder", WithTree(Settings(4, Same(1), TNamingKind::Ordinal, "x"), {1, 4, 0}),
     std::nullopt},
    {"OneNameTwiceInAFolder", WithTree(Settings(4, Same(1), TNamingKind::Ordinal, "x"), {0, 0, 2}),
     Clash(0, 1, "0/x")},
    {"EqualSizesInOtherFolders",
     WithTree(Settings(3, Same(7), TNamingKind::SizeAppended), {1, 3, 0}), std::nullopt},
    {"LaterFolderHoldsTheClash",
     WithTree(Settings(6, Growing(3, -1), TNamingKind::SizeAppended), {0, 0, 2}),
     Clash(4, 5, "2/File0Byte.txt")},
    {"AShardSeesTheWholeJob",
     WithShard(WithStreams(Settings(4, Same(1), TNamingKind::Ordinal, "x")), 1, 2),
     Clash(0, 1, "x")},
};

class SameNamesTest : public ::testing::TestWithParam<TSameCase>
{
};

TEST_P(SameNamesTest, FindsTheFirstFileWhoseNameIsTaken)
{
    const TSameCase &c = GetParam();
    // The seed does not matter: rows with random names either have no placeholder for them or draw
    // from file streams.
    EXPECT_EQ(FindSameNames(c.aSettings, TRandomSource(3)), c.aSame);
}

INSTANTIATE_TEST_SUITE_P(Table, SameNamesTest, ::testing::ValuesIn(kSameCases), TRowName());

// Names drawn at random clash where the draws do: the pair found is the first repeated path of
// the plan the same source gives, told by the plan itself.
class SameNamesDrawnTest : public ::testing::TestWithParam<TJobPlanCase>
{
};

TEST_P(SameNamesDrawnTest, AreTheFirstPathThePlanRepeats)
{
    const TJobSettings &settings = GetParam().aSettings;
    // One source serves both the search and the plan. For rows without file streams the results
    // can agree only if the search leaves this source as it found it.
    TRandomSource source(11);
    const std::optional<TSameNames> same = FindSameNames(settings, source);
    TFilePlan plan(settings, source);
    // Maps each path to the number of the file that had it first.
    QHash<QString, qint32> first;
    std::optional<TSameNames> repeated;
    while (std::optional<TPlannedFile> file = plan.Next()) {
        // The folder is part of the key, so the same name in two folders is no clash.
        const QString path = file->sFolder + file->sName;
        if (first.contains(path)) {
            repeated = TSameNames{first.value(path), file->iNumber, path};
            // Stopping at the first repeat gives the pair with the lowest later number, which is
            // the one the search has to report.
            break;
        }
        first.insert(path, file->iNumber);
    }
    // Without this a row whose draws never clash would pass by comparing two empty results.
    ASSERT_TRUE(repeated.has_value()) << "the case draws no clash";
    EXPECT_EQ(same, repeated);
}

// Each row has few possible names for its many files. Sizes from 1 to 4 allow at most four
// different names, so 40 files are certain to repeat one. Changing a count, a template or a seed
// can move the clash, or in the rows of cut letters remove it.
INSTANTIATE_TEST_SUITE_P(
    Table, SameNamesDrawnTest,
    ::testing::Values(
        TJobPlanCase{"RandomSizesNamedBySize",
                     Settings(40, Random(1, 4), TNamingKind::SizeAppended)},
        TJobPlanCase{"RandomLettersCutToOne",
                     WithStreams(Settings(60, Same(1), TNamingKind::RandomString, "%.1s"))},
        TJobPlanCase{
            "RandomLettersCutToTwoInFolders",
            WithTree(WithStreams(Settings(3000, Same(1), TNamingKind::RandomString, "%.2s")),
                     {1, 3, 0})},
        TJobPlanCase{"SharedSourceLettersCutToOne",
                     Settings(60, Same(1), TNamingKind::RandomString, "%.1s")}),
    TRowName());

// ---- the decimal symbol of size names -------------------------------------------------------

struct TSymbolCase
{
    const char *sName;
    // A null QChar leaves the choice to the default locale.
    QChar sSymbol;
    const char *sFile;
};

void PrintTo(const TSymbolCase &c, std::ostream *out)
{
    *out << c.sName;
}

class DecimalSymbolJobTest : public GenerationJobTest,
                             public ::testing::WithParamInterface<TSymbolCase>
{
};

TEST_P(DecimalSymbolJobTest, SizeNamesTakeTheSettingsSymbol)
{
    // German writes a comma, so the two rows tell the sources apart: a point can only come from
    // the settings, a comma only from the locale. The guard has to be in place before the job
    // builds its names.
    const TDefaultLocaleGuard guard(QLocale(QLocale::German, QLocale::Germany));
    TJobSettings settings = Settings(1, Same(1536), TNamingKind::SizeAppended);
    // Replaces the point that Settings() put in. Otherwise the row with the null symbol would
    // never reach the locale.
    settings.sDecimalSymbol = GetParam().sSymbol;
    aSteps.aSettings = settings;

    Run();

    EXPECT_EQ(FilesInFolder(), QStringList{QString::fromUtf8(GetParam().sFile)});
}

INSTANTIATE_TEST_SUITE_P(Table, DecimalSymbolJobTest,
                         ::testing::Values(TSymbolCase{"Point", QLatin1Char('.'), "File1.50KB.txt"},
                                           TSymbolCase{"UsersSymbol", QChar(), "File1,50KB.txt"}),
                         TRowName());

// ---- files left alone ----------------------------------------------------------------------

// What stands at File1.txt before the job.
enum class TInTheWay
{
    File,
    // A symbolic link to a file that is not one of the job's own.
    Link,
    Folder
};

struct TClobberCase
{
    const char *sName;
    bool bNoClobber;
    TInTheWay iInTheWay;
    // One status for each file in order, so the second belongs to File1.txt.
    QStringList aStatuses;
    bool bLeftAlone; // what stood there is as it was
};

void PrintTo(const TClobberCase &c, std::ostream *out)
{
    *out << c.sName;
}

class NoClobberJobTest : public GenerationJobTest,
                         public ::testing::WithParamInterface<TClobberCase>
{
};

TEST_P(NoClobberJobTest, ExistingEntriesAreSkippedOrReplaced)
{
    const TClobberCase &c = GetParam();
    // Three files of four letters k. File0.txt and File2.txt have nothing in their way and show
    // that the job goes on around File1.txt.
    aSteps.SetLetterFiles(QStringLiteral("3"), QStringLiteral("k"), QStringLiteral("4"), 0);
    aServices.bNoClobber = c.bNoClobber;
    // The folder has to exist before the job runs, so that something can be put in the place of
    // File1.txt.
    ASSERT_TRUE(QDir().mkpath(sFolder));
    // Made in every case, not just for the link, so that the check of its bytes after the run
    // holds for all rows.
    const QString target = aDir.path() + QStringLiteral("/target");
    ASSERT_TRUE(WriteFile(target, "keep me"));
    switch (c.iInTheWay) {
    case TInTheWay::File:
        ASSERT_TRUE(WriteFile(PathOf(QStringLiteral("File1.txt")), "old bytes"));
        break;
    case TInTheWay::Link:
        ASSERT_TRUE(QFile::link(target, PathOf(QStringLiteral("File1.txt"))));
        break;
    case TInTheWay::Folder:
        ASSERT_TRUE(QDir().mkpath(PathOf(QStringLiteral("File1.txt"))));
        break;
    }

    Run();

    EXPECT_EQ(aSteps.RowStatuses(), c.aStatuses);
    EXPECT_EQ(FileBytes(PathOf(QStringLiteral("File0.txt"))), QByteArray("kkkk"));
    EXPECT_EQ(FileBytes(PathOf(QStringLiteral("File2.txt"))), QByteArray("kkkk"));
    // For a replaced link this shows that the job did not write through it: File1.txt holds the
    // new bytes while the file it pointed to keeps its own.
    EXPECT_EQ(FileBytes(target), QByteArray("keep me"));
    const QFileInfo info(PathOf(QStringLiteral("File1.txt")));
    if (c.bLeftAlone) {
        switch (c.iInTheWay) {
        case TInTheWay::File:
            EXPECT_EQ(FileBytes(info.filePath()), QByteArray("old bytes"));
            break;
        case TInTheWay::Link:
            // Reading the bytes would follow the link, so the entry itself is asked whether it is
            // still a link.
            EXPECT_TRUE(info.isSymLink());
            break;
        case TInTheWay::Folder:
            EXPECT_TRUE(info.isDir());
            break;
        }
        // Asked for exclusively, never opened to be emptied.
        EXPECT_EQ(aFs.aCreatedNew.size(), 3);
    } else {
        EXPECT_EQ(FileBytes(info.filePath()), QByteArray("kkkk"));
        // Replacing takes the ordinary way of making files. The exclusive one is used only when
        // bNoClobber is set.
        EXPECT_TRUE(aFs.aCreatedNew.isEmpty());
    }
    ExpectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoClobberJobTest,
    ::testing::Values(TClobberCase{"FileSkipped", true, TInTheWay::File,
                                   Steps({"Done", "Skipped", "Done"}), true},
                      TClobberCase{"LinkSkipped", true, TInTheWay::Link,
                                   Steps({"Done", "Skipped", "Done"}), true},
                      TClobberCase{"FolderSkipped", true, TInTheWay::Folder,
                                   Steps({"Done", "Skipped", "Done"}), true},
                      TClobberCase{"FileReplacedByDefault", false, TInTheWay::File,
                                   Steps({"Done", "Done", "Done"}), false},
                      TClobberCase{"LinkReplacedByDefault", false, TInTheWay::Link,
                                   Steps({"Done", "Done", "Done"}), false}),
    TRowName());

// A file that cannot be made for another reason than being there still fails the job.
TEST_F(GenerationJobTest, NoClobberStillFailsOnOtherErrors)
{
    aSteps.SetLetterFiles(QStringLiteral("2"), QStringLiteral("k"), QStringLiteral("4"), 0);
    aServices.bNoClobber = true;
    // Makes creation fail with a reason other than an entry already being there, which must not be
    // taken for a skip.
    aFs.sFailCreateReason = QStringLiteral("Permission denied");

    Run();

    // Two files were asked for but only one status is recorded: the job stops at the first failure
    // and does not try the second file.
    EXPECT_EQ(aSteps.RowStatuses(), QStringList{QStringLiteral("Failed")});
    // The job has to end in an orderly way after a failure too, not just after success.
    ExpectCleanEnd();
}

} // namespace
