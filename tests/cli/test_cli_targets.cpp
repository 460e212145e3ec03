// Sizes from a target: --total shared out by --size or -n, and the file system filled to a used
// share (--fill) or to what is left (--leave-free). The parser and the plans in-process from
// tables; the runs as processes, on file systems of the tests' own.

#include "cli/cli_options.h"
#include "cli/fill_target.h"
#include "engine/file_plan.h"
#include "engine/random_source.h"
#include "tests/support/file_checks.h"
#include "tests/support/loop_mount.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"
#include "tests/support/scratch_mount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Follows a size target from the command line to the disk. The parser turns --total into a count,
// a file size and perhaps a size for the last file, but for --fill and --leave-free it only
// records the target. Those are worked out later from the file system's block figures, which the
// plan tests supply as made-up numbers. The process tests then run the program and check the
// sizes, the manifests and the space left, on mounts of their own where a file system is filled.
// This path is the current folder given to the parser.
const QString kHere = QStringLiteral("/work/here");

// ---- the parser ----

struct TTargetCase
{
    const char *sName;
    QStringList aArguments;
    // A run: the count, the same size and the last file's own size (unset: none).
    qint32 iCount = -1;
    // In bytes, whatever unit the options used.
    qint64 iFileBytes = 0;
    // Unset when the last file is as large as the others, so the total came out even.
    std::optional<qint64> iLastBytes = std::nullopt;
    // Unset means the parsed options must hold no fill target either.
    std::optional<TFillTarget> aFill = std::nullopt;
    bool bStdout = false;
    // A refusal: a part its one line must hold.
    const char *sErrorPart = nullptr;
};

TFillTarget UsedShare(qint64 millionths, const char *given, bool autoDigits = false)
{
    // iKind is left at its default, which has to be the used share for these rows to hold.
    // Counting in millionths keeps decimals exact in a whole number: 95% is 950000 and 12.5 is
    // 125000.
    return {.iMillionths = millionths, .sGiven = QLatin1String(given), .bAutoDigits = autoDigits};
}

TFillTarget LeaveFree(qint64 bytes, const char *given)
{
    // The text as typed goes along with the bytes: "2" with -u MiB is held as 2097152 bytes and
    // the word 2.
    return {.iKind = TFillTarget::TKind::LeaveFree,
            .iLeaveBytes = bytes,
            .sGiven = QLatin1String(given)};
}

// By size the count is rounded up: 10M in files of 3M is 4 files, the last of 1M. By count the
// remainder goes to the last file: 10 bytes over 3 files are 3, 3 and 4. A fill row still expects
// a count of 1, because the parser does not yet know the file system. Each refusal row gives only
// the telling part of its message, so the rest of the wording can change without touching the
// table.
const TTargetCase kTargetCases[] = {
    {.sName = "TotalBySizeLastTakesTheRest",
     .aArguments = Words({"--total", "10M", "--size", "3M", "."}),
     .iCount = 4,
     .iFileBytes = 3 << 20,
     .iLastBytes = 1 << 20},
    {.sName = "TotalBySizeEvenlyHasNoLastOfItsOwn",
     .aArguments = Words({"--total", "12M", "--size", "3M", "."}),
     .iCount = 4,
     .iFileBytes = 3 << 20},
    {.sName = "TotalByCountShares",
     .aArguments = Words({"--total", "10", "-n", "3", "."}),
     .iCount = 3,
     .iFileBytes = 3,
     .iLastBytes = 4},
    {.sName = "TotalTakesTheUnit",
     .aArguments = Words({"--total", "5", "-u", "KiB", "-n", "2", "."}),
     .iCount = 2,
     .iFileBytes = 2560},
    {.sName = "TotalZeroMakesNothing",
     .aArguments = Words({"--total", "0", "--size", "1K", "."}),
     .iCount = 0,
     .iFileBytes = 1024},
    {.sName = "TotalAloneIsRefused",
     .aArguments = Words({"--total", "1M", "."}),
     .sErrorPart = "--total needs --size (the count follows) or -n"},
    {.sName = "TotalWithSizeAndCountIsRefused",
     .aArguments = Words({"--total", "1M", "--size", "1K", "-n", "3", "."}),
     .sErrorPart = "--total, --size and -n cannot all be given"},
    {.sName = "TotalWithRandomIsRefused",
     .aArguments = Words({"--total", "1M", "--random", "1K,2K", "."}),
     .sErrorPart = "cannot be combined with --random"},
    {.sName = "TotalWithGrowIsRefused",
     .aArguments = Words({"--total", "1M", "--grow", "1K,2K", "-n", "2", "."}),
     .sErrorPart = "cannot be combined with --grow"},
    {.sName = "TotalOfEmptyFilesIsRefused",
     .aArguments = Words({"--total", "1M", "--size", "0", "."}),
     .sErrorPart = "they hold nothing"},
    {.sName = "TotalOfTooManyFilesIsRefused",
     .aArguments = Words({"--total", "1T", "--size", "1", "."}),
     .sErrorPart = "more than 2147483647"},
    {.sName = "TotalOverNoFilesIsRefused",
     .aArguments = Words({"--total", "1", "-n", "0", "."}),
     .sErrorPart = "cannot be shared by -n 0 files"},
    {.sName = "TotalThatIsNoSizeIsRefused",
     .aArguments = Words({"--total", "lots", "-n", "2", "."}),
     .sErrorPart = "invalid value for --total: 'lots'"},
    {.sName = "FillPercent",
     .aArguments = Words({"--fill", "95%", "--size", "4M", "."}),
     .iCount = 1,
     .iFileBytes = 4 << 20,
     .aFill = UsedShare(950000, "95%")},
    {.sName = "FillWithDecimalsAndNoSign",
     .aArguments = Words({"--fill", "12.5", "."}),
     .iCount = 1,
     .iFileBytes = 1 << 20,
     .aFill = UsedShare(125000, "12.5")},
    {.sName = "FillAllOfIt",
     .aArguments = Words({"--fill", "100%", "--digits", "auto", "."}),
     .iCount = 1,
     .iFileBytes = 1 << 20,
     .aFill = UsedShare(1000000, "100%", true)},
    {.sName = "LeaveFree",
     .aArguments = Words({"--leave-free", "2", "-u", "MiB", "."}),
     .iCount = 1,
     .iFileBytes = 1 << 20,
     .aFill = LeaveFree(2 << 20, "2")},
    {.sName = "FillOfNothingIsRefused",
     .aArguments = Words({"--fill", "0%", "."}),
     .sErrorPart = "invalid value for --fill: '0%'"},
    {.sName = "FillPastAllIsRefused",
     .aArguments = Words({"--fill", "100.01%", "."}),
     .sErrorPart = "invalid value for --fill: '100.01%'"},
    {.sName = "FillWithCountIsRefused",
     .aArguments = Words({"--fill", "50%", "-n", "3", "."}),
     .sErrorPart = "--fill finds the count itself"},
    {.sName = "FillWithTotalIsRefused",
     .aArguments = Words({"--fill", "50%", "--total", "3M", "--size", "1M", "."}),
     .sErrorPart = "--fill finds the total itself"},
    {.sName = "FillWithLeaveFreeIsRefused",
     .aArguments = Words({"--fill", "50%", "--leave-free", "3M", "."}),
     .sErrorPart = "--fill and --leave-free cannot be combined"},
    {.sName = "FillWithRandomSizesIsRefused",
     .aArguments = Words({"--leave-free", "1M", "--random", "1K,3K", "."}),
     .sErrorPart = "--leave-free fills in files of one --size"},
    {.sName = "FillWithEmptyFilesIsRefused",
     .aArguments = Words({"--fill", "50%", "--size", "0", "."}),
     .sErrorPart = "needs a --size above 0"},
    {.sName = "FillSparseIsRefused",
     .aArguments = Words({"--fill", "50%", "--allocate", "sparse", "."}),
     .sErrorPart = "--allocate sparse takes none"},
    {.sName = "FillResumedIsRefused",
     .aArguments = Words({"--fill", "50%", "--resume", "--seed", "1", "."}),
     .sErrorPart = "resume with the --size and --total that run told"},
    {.sName = "FillShardedIsRefused",
     .aArguments = Words({"--fill", "50%", "--shard", "0/2", "--seed", "1", "."}),
     .sErrorPart = "give every shard the --size and --total"},
    {.sName = "LeaveFreeThatIsNoSizeIsRefused",
     .aArguments = Words({"--leave-free", "some", "."}),
     .sErrorPart = "invalid value for --leave-free: 'some'"},
    {.sName = "Stdout",
     .aArguments = Words({"--stdout", "--size", "5K"}),
     .iCount = 1,
     .iFileBytes = 5120,
     .bStdout = true},
    {.sName = "DashIsStdout",
     .aArguments = Words({"-c", "random-bytes", "-"}),
     .iCount = 1,
     .iFileBytes = 1 << 20,
     .bStdout = true},
    {.sName = "StdoutOfATotal",
     .aArguments = Words({"--total", "7K", "-n", "1", "--stdout"}),
     .iCount = 1,
     .iFileBytes = 7168,
     .bStdout = true},
    {.sName = "StdoutWithAFolderIsRefused",
     .aArguments = Words({"--stdout", "out"}),
     .sErrorPart = "--stdout writes to standard output; give no FOLDER"},
    {.sName = "StdoutOfManyIsRefused",
     .aArguments = Words({"-n", "2", "-"}),
     .sErrorPart = "--stdout writes one file; -n 2 cannot go with it"},
    {.sName = "StdoutWithManifestIsRefused",
     .aArguments = Words({"--manifest", "M", "--stdout"}),
     .sErrorPart = "--manifest cannot go with it"},
    {.sName = "StdoutWithTreeIsRefused",
     .aArguments = Words({"--tree", "2,2", "--stdout"}),
     .sErrorPart = "--tree cannot go with it"},
    {.sName = "StdoutWithFilesPerDirIsRefused",
     .aArguments = Words({"--files-per-dir", "2", "--stdout"}),
     .sErrorPart = "--files-per-dir cannot go with it"},
    {.sName = "StdoutWithWritersIsRefused",
     .aArguments = Words({"-j", "2", "--stdout"}),
     .sErrorPart = "-j cannot go with it"},
    {.sName = "StdoutWithJsonIsRefused",
     .aArguments = Words({"--json", "-"}),
     .sErrorPart = "--json (its lines would go into the bytes) cannot go with it"},
    {.sName = "StdoutWithDryRunIsRefused",
     .aArguments = Words({"--dry-run", "-"}),
     .sErrorPart = "--dry-run cannot go with it"},
    {.sName = "StdoutWithFsyncIsRefused",
     .aArguments = Words({"--fsync", "end", "-"}),
     .sErrorPart = "--fsync cannot go with it"},
    {.sName = "StdoutDirectIsRefused",
     .aArguments = Words({"--direct", "-"}),
     .sErrorPart = "--direct cannot go with it"},
    {.sName = "StdoutFilledIsRefused",
     .aArguments = Words({"--fill", "9%", "-"}),
     .sErrorPart = "--fill or --leave-free cannot go with it"},
};

class CliTargetParse : public ::testing::TestWithParam<TTargetCase>
{
};

TEST_P(CliTargetParse, GivesTheCountAndSizesOrOneErrorLine)
{
    const TTargetCase &c = GetParam();
    const TCliParseResult result =
        ParseCliArguments(QStringList{QStringLiteral("plenwick-cli")} + c.aArguments, kHere);
    if (c.sErrorPart != nullptr) {
        ASSERT_EQ(result.iKind, TCliParseKind::Error);
        // A refusal is a single line without its newline, so it can be printed as it is.
        EXPECT_FALSE(result.sText.contains(QLatin1Char('\n'))) << result.sText.toStdString();
        EXPECT_TRUE(result.sText.startsWith(QStringLiteral("plenwick-cli: ")));
        EXPECT_TRUE(result.sText.contains(QLatin1String(c.sErrorPart)))
            << result.sText.toStdString();
        return;
    }
    ASSERT_EQ(result.iKind, TCliParseKind::Run) << result.sText.toStdString();
    const TCliOptions &options = result.aOptions;
    EXPECT_EQ(options.aSettings.iCount, c.iCount);
    EXPECT_EQ(options.aSettings.aSizes.iMode, TSizeMode::Same);
    // The settings keep a number and a unit, so their product is compared and a row need not know
    // how the parser split them.
    EXPECT_EQ(options.aSettings.aSizes.iFirst * options.aSettings.aSizes.iUnitBytes, c.iFileBytes);
    // For 12M in files of 3M this must be unset, not 3M.
    EXPECT_EQ(options.aSettings.iLastFileBytes, c.iLastBytes);
    EXPECT_EQ(options.aFill, c.aFill);
    EXPECT_EQ(options.bStdout, c.bStdout);
}

INSTANTIATE_TEST_SUITE_P(Table, CliTargetParse, ::testing::ValuesIn(kTargetCases), TRowName());

// A folder named "-" is still had, by a path that is not the word alone.
TEST(CliTargetParse, AFolderNamedDashIsGivenAsAPath)
{
    // The dash alone would mean standard output; with ./ in front it is resolved against the
    // current folder like any other path.
    const TCliParseResult result = ParseCliArguments(Words({"plenwick-cli", "./-"}), kHere);
    ASSERT_EQ(result.iKind, TCliParseKind::Run) << result.sText.toStdString();
    EXPECT_FALSE(result.aOptions.bStdout);
    EXPECT_EQ(result.aOptions.aSettings.sFolder, kHere + QStringLiteral("/-"));
}

// The plan of a job with a total: every file as planned, the sizes adding up to the total.
TEST(CliTargetParse, ThePlannedSizesAddUpToTheTotal)
{
    // 1000001 bytes in files of 4096 are 244 whole files and a last one of 577. Over 7 files they
    // are six of 142857 and a last one of 142859. 65536 is exactly 16 files, so there is no odd
    // last file to hide a mistake in the count.
    const std::pair<QStringList, qint64> jobs[] = {
        {Words({"--total", "1000001", "--size", "4096"}), 1000001},
        {Words({"--total", "1000001", "-n", "7"}), 1000001},
        {Words({"--total", "65536", "--size", "4096"}), 65536},
    };
    for (const auto &[options, expected] : jobs) {
        SCOPED_TRACE(options.join(QLatin1Char(' ')).toStdString());
        const TCliParseResult parsed =
            ParseCliArguments(QStringList{QStringLiteral("plenwick-cli")} + options +
                                  QStringList{QStringLiteral(".")},
                              kHere);
        ASSERT_EQ(parsed.iKind, TCliParseKind::Run) << parsed.sText.toStdString();
        // The plan is built from the parsed settings themselves, so the parser and the plan have
        // to agree on what the last file's size means.
        TFilePlan plan(parsed.aOptions.aSettings, TRandomSource(1));
        qint64 total = 0;
        qint32 files = 0;
        // Next returns an empty optional after the last file, which ends the loop.
        while (const std::optional<TPlannedFile> file = plan.Next()) {
            total += file->iBytes;
            ++files;
        }
        // The sum alone would miss an extra file of 0 bytes.
        EXPECT_EQ(files, parsed.aOptions.aSettings.iCount);
        EXPECT_EQ(total, expected);
    }
}

// ---- the plans ----

struct TShareCase
{
    const char *sName;
    qint64 iTotal;
    qint64 iBy; // a file's size, or the count
    // Picks the function: true shares the total over iBy files, false cuts it into files of iBy
    // bytes.
    bool bByCount;
    // Count, size of a file and size of the last file, in that order. Unset where no such share
    // exists.
    std::optional<TSizeShare> aShare;
};

// The last size is always filled in here, even when it equals the others, while the parser's
// settings leave it unset then. With fewer bytes than files, 2 over 3, the files are 0, 0 and 2
// bytes. Files of 0 bytes can never add up to 5, and a total of 2 to the 40th in files of 1 byte
// needs more files than a qint32 counts; both give no share. Nothing over no files is a valid
// empty share, but one byte over no files is not.
const TShareCase kShareCases[] = {
    {"SizeDividesTheTotal", 12, 4, false, TSizeShare{3, 4, 4}},
    {"SizeLeavesARest", 13, 4, false, TSizeShare{4, 4, 1}},
    {"TotalBelowTheSize", 3, 4, false, TSizeShare{1, 4, 3}},
    {"NoTotal", 0, 4, false, TSizeShare{0, 4, 0}},
    {"EmptyFiles", 5, 0, false, std::nullopt},
    {"TooManyFiles", qint64(1) << 40, 1, false, std::nullopt},
    {"CountDividesTheTotal", 12, 3, true, TSizeShare{3, 4, 4}},
    {"CountLeavesARest", 14, 3, true, TSizeShare{3, 4, 6}},
    {"CountAboveTheTotal", 2, 3, true, TSizeShare{3, 0, 2}},
    {"NoFilesForNothing", 0, 0, true, TSizeShare{}},
    {"NoFilesForSomething", 1, 0, true, std::nullopt},
};

class CliSizeShare : public ::testing::TestWithParam<TShareCase>
{
};

TEST_P(CliSizeShare, CountAndSizes)
{
    const TShareCase &c = GetParam();
    // The cast loses nothing, since the rows that go by count hold 3 at most.
    EXPECT_EQ(c.bByCount ? ShareByCount(c.iTotal, qint32(c.iBy)) : ShareByFileSize(c.iTotal, c.iBy),
              c.aShare);
}

INSTANTIATE_TEST_SUITE_P(Table, CliSizeShare, ::testing::ValuesIn(kShareCases), TRowName());

struct TFillCase
{
    const char *sName;
    TFillTarget aTarget;
    // The size of a block, then the blocks in all, free, and available to ordinary users, in the
    // order FiguresOf fills them.
    TSpaceFigures aFigures;
    qint64 iFileBytes;
    qint64 iBytes; // the bytes the plan writes
    TSizeShare aShare;
};

// A file system of 1,000 blocks of 4 KiB.
constexpr qint64 kBlock = 4096;

// The blocks held back follow one pattern in these rows: the files that would fit and one more,
// divided by 64 with the fraction dropped, plus two. For 350 blocks in files of one block that is
// 351 over 64, so 5, and 7 are kept. For 1000 blocks in files of two it is 501 over 64, so 7, and
// 9 are kept. That leaves 991 blocks, of which 495 files take 990, and the last file gets the one
// that remains.
const TFillCase kFillCases[] = {
    // 500 used, 450 available (50 kept for the administrator): half used is 475 blocks of the
    // 950, 475 - 500 < 0: met already.
    {"PastTheShare", UsedShare(500000, "50%"), {kBlock, 1000, 500, 450}, 40960, 0, {0, 40960, 0}},
    // 100 used, 900 available: 95 % is 950 blocks, 850 to write; 3 kept (86 files' entries and
    // two besides): 84 files of 10 blocks and one of 7.
    {"ToTheShare",
     UsedShare(950000, "95%"),
     {kBlock, 1000, 900, 900},
     40960,
     (84 * 10 + 7) * kBlock,
     {85, 40960, 7 * kBlock}},
    // The reserve counts as used nowhere: used is over used and available, as df tells it: half
    // of 900 is 450, 350 to write, 7 kept.
    {"TheReserveIsNoShare",
     UsedShare(500000, "50%"),
     {kBlock, 1000, 900, 800},
     kBlock,
     343 * kBlock,
     {343, kBlock, kBlock}},
    // Files a byte past a block: each is charged two blocks; of 1,000, 9 kept, 495 files and
    // the last of the one block left.
    {"FilesChargedInWholeBlocks",
     UsedShare(1000000, "100%"),
     {kBlock, 1000, 1000, 1000},
     kBlock + 1,
     495 * (kBlock + 1) + kBlock,
     {496, kBlock + 1, kBlock}},
    // 900 available, 100 to leave: 800 blocks, 14 kept (801 files' entries over 64, and two).
    {"LeaveFree",
     LeaveFree(100 * kBlock, "400K"),
     {kBlock, 1000, 900, 900},
     kBlock,
     786 * kBlock,
     {786, kBlock, kBlock}},
    {"LeaveMoreThanThereIs",
     LeaveFree(901 * kBlock, "3604K"),
     {kBlock, 1000, 900, 900},
     kBlock,
     0,
     {0, kBlock, 0}},
};

class CliFillPlan : public ::testing::TestWithParam<TFillCase>
{
};

TEST_P(CliFillPlan, CountsTheBlocksToTheTarget)
{
    const TFillCase &c = GetParam();
    const std::optional<TFillPlan> plan = PlanFill(c.aTarget, c.aFigures, c.iFileBytes);
    // A target already met is a plan of no files, not a missing plan, so even those rows must have
    // a value here.
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->iBytes, c.iBytes);
    EXPECT_EQ(plan->aShare, c.aShare);
    // The plan carries the figures it started from, unchanged.
    EXPECT_EQ(plan->aStart, c.aFigures);
    // With no files the sum below would count minus one file, as in -1 times 40960, so it is
    // checked only when something is written.
    if (c.iBytes > 0) {
        EXPECT_EQ(qint64(plan->aShare.iCount - 1) * plan->aShare.iFileBytes +
                      plan->aShare.iLastBytes,
                  c.iBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CliFillPlan, ::testing::ValuesIn(kFillCases), TRowName());

TEST(CliFillPlan, TooManyFilesAreNoPlan)
{
    // 2 to the 40th free blocks and files of 1 byte, each charged a whole block, would need far
    // more files than a qint32 can count.
    const TSpaceFigures huge{kBlock, quint64(1) << 40, quint64(1) << 40, quint64(1) << 40};
    EXPECT_FALSE(PlanFill(UsedShare(1000000, "100%"), huge, 1).has_value());
}

TEST(CliFillPlan, UsedShareAsDfTellsIt)
{
    EXPECT_EQ(UsedMillionths({kBlock, 1000, 900, 800}), 111111); // 100 of 900
    // Nothing is available, so all that can be used is used.
    EXPECT_EQ(UsedMillionths({kBlock, 1000, 0, 0}), 1000000);
    // Used and available are both 0, which would be a division by zero; the answer must be 0.
    EXPECT_EQ(UsedMillionths({kBlock, 0, 0, 0}), 0);
}

// ---- the runs ----

// The sizes of the files directly in a folder, by name.
QList<qint64> FileSizes(const QString &folder)
{
    QList<qint64> sizes;
    // The sizes come in the order FileNames gives the names, and the tests compare them as ordered
    // lists.
    for (const QString &name : FileNames(folder))
        sizes << QFileInfo(folder + QLatin1Char('/') + name).size();
    return sizes;
}

struct TTotalRun
{
    const char *sName;
    QStringList aOptions;
    QList<qint64> aSizes;
};

// 10000 in files of 3000 leaves a short last file, and over 3 files it leaves a last one that is a
// byte longer, so verify meets both kinds.
const TTotalRun kTotalRuns[] = {
    {"BySize", Words({"--total", "10000", "--size", "3000"}), {3000, 3000, 3000, 1000}},
    {"ByCount", Words({"--total", "10000", "-n", "3"}), {3333, 3333, 3334}},
};

class CliTotalRun : public ::testing::TestWithParam<TTotalRun>
{
};

// Made, the sizes add up to the total; verify with the same options finds every file good, and
// tells a byte changed in the last file at its offset, as the plan it makes sizes it.
TEST_P(CliTotalRun, SizesAddUpAndVerifyTakesThem)
{
    const TTotalRun &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Making and verifying share these options word for word. The fixed seed lets verify work out
    // the same letters again and find the offset of a change.
    const QStringList shape = c.aOptions + Words({"-c", "letters", "--seed", "12"});
    const TProcessRun made =
        RunCliProgram(shape + Words({"-q", "--manifest", "MANIFEST", "out"}), dir.path());
    ASSERT_TRUE(made.bFinished);
    ASSERT_EQ(made.iExitStatus, 0) << made.aErr.data();
    const QString out = dir.filePath(QStringLiteral("out"));
    EXPECT_EQ(FileSizes(out), c.aSizes);

    const QStringList verify =
        QStringList{QStringLiteral("verify")} + shape + Words({"MANIFEST", "out"});
    const TProcessRun good = RunCliProgram(verify, dir.path());
    ASSERT_TRUE(good.bFinished);
    EXPECT_EQ(good.iExitStatus, 0) << good.aOut.data() << good.aErr.data();

    // Four files at most, so the last name is also the last file planned, the one whose size
    // differs from the rest.
    const QString last = out + QLatin1Char('/') + FileNames(out).constLast();
    QByteArray bytes = FileBytes(last);
    // The offset changed below must lie inside the file; the last files here hold 1000 and 3334
    // bytes.
    ASSERT_GT(bytes.size(), 700);
    // Writes a letter that differs from the one there, whichever it was. The length stays the
    // same, so verify has to find the change by content.
    bytes[700] = bytes[700] == 'a' ? 'b' : 'a';
    ASSERT_TRUE(WriteFile(last, bytes));
    const TProcessRun bad = RunCliProgram(verify, dir.path());
    ASSERT_TRUE(bad.bFinished);
    // A changed file has a status of its own, apart from the 2 of a usage error.
    EXPECT_EQ(bad.iExitStatus, 4);
    EXPECT_TRUE(bad.aOut.contains(QStringLiteral("%1: changed, first difference at offset 700")
                                      .arg(QFileInfo(last).fileName())
                                      .toUtf8()))
        << bad.aOut.data();
    // A changed file is a finding and goes to standard output; stderr stays empty.
    EXPECT_TRUE(bad.aErr.isEmpty()) << bad.aErr.data();
}

INSTANTIATE_TEST_SUITE_P(Table, CliTotalRun, ::testing::ValuesIn(kTotalRuns), TRowName());

TSpaceFigures FiguresOf(const QString &folder)
{
    // Starts zeroed, so a failed call gives zeros and not leftover memory.
    struct statvfs info
    {
    };
    // An ASSERT cannot be used in a function that returns a value, so a failure is noted and the
    // figures are returned all the same.
    EXPECT_EQ(::statvfs(QFile::encodeName(folder).constData(), &info), 0);
    // The block counts of statvfs are in units of f_frsize, not f_bsize. Both free counts are
    // needed: f_bfree tells what is used, and f_bavail leaves out the blocks reserved for
    // privileged users.
    return {qint64(info.f_frsize), info.f_blocks, info.f_bfree, info.f_bavail};
}

// Filled to 95 %: df's use ends between 94 % and 95 %, the plan and the start told; a fill to
// 90 % then finds it met and makes nothing, with status 0.
TEST(CliFillRun, AnExt4FilledToNinetyFivePercent)
{
    const TLoopExt4Mount mount(qint64(64) << 20, qint64(80) << 20);
    // Where the mount cannot be made the test is skipped with the reason, not failed.
    if (!mount.Ready())
        GTEST_SKIP() << mount.SkipReason();
    const QString folder = mount.PathOf(QStringLiteral("fill"));
    const qint64 before = UsedMillionths(FiguresOf(mount.Root()));
    // The share must start below 90 %, or the second fill would be met already without the first
    // one having done anything.
    ASSERT_LT(before, 900000);
    const TProcessRun run = RunCliProgram(
        Words({"--fill", "95%", "--size", "1M", "-c", "random-bytes"}) + QStringList{folder},
        mount.Root());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0) << run.aErr.data();
    // The plan is told on stderr even though the run succeeds, so an empty stderr is not a sign of
    // success here.
    EXPECT_TRUE(run.aErr.contains("plenwick-cli: the file system of " + folder.toUtf8() + " is "))
        << run.aErr.data();
    EXPECT_TRUE(run.aErr.contains("--fill 95% makes ")) << run.aErr.data();
    ::sync();
    // Read after sync(), so that the files' data has been written out before the space is counted.
    const qint64 after = UsedMillionths(FiguresOf(mount.Root()));
    EXPECT_GT(after, 940000);
    // The target may be reached but not passed.
    EXPECT_LE(after, 950000);

    // 90 %: met already, whatever the last file left of 95 %.
    const TProcessRun again = RunCliProgram(Words({"--fill", "90%", "--size", "1M"}) +
                                                QStringList{mount.PathOf(QStringLiteral("more"))},
                                            mount.Root());
    ASSERT_TRUE(again.bFinished);
    EXPECT_EQ(again.iExitStatus, 0) << again.aErr.data();
    EXPECT_TRUE(again.aErr.contains("--fill 90% is met already; nothing to make"))
        << again.aErr.data();
    // A target already met must not even leave an empty folder behind.
    EXPECT_FALSE(QFileInfo::exists(mount.PathOf(QStringLiteral("more"))));
}

// Filled until 1 MiB is left: what is left is at least that, less than a file more; a dry run
// before tells the same plan and makes nothing.
TEST(CliFillRun, ATmpfsFilledToWhatIsLeft)
{
    TScratchMount scratch(QStringLiteral("size=8m"));
    if (!scratch.Ready())
        GTEST_SKIP() << scratch.SkipReason();
    const QString folder = scratch.PathOf(QStringLiteral("fill"));
    // Shared by the dry run and the real one, so their plans can be compared.
    const QStringList options = Words({"--leave-free", "1M", "--size", "300K"});
    const TProcessRun dry =
        RunCliProgram(options + Words({"--dry-run"}) + QStringList{folder}, scratch.Root());
    ASSERT_TRUE(dry.bFinished);
    EXPECT_EQ(dry.iExitStatus, 0) << dry.aErr.data();
    // No folder was made, so the dry run used up no space and the real run starts from the same
    // figures.
    EXPECT_FALSE(QFileInfo::exists(folder));
    const TProcessRun run = RunCliProgram(options + QStringList{folder}, scratch.Root());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0) << run.aErr.data();
    // This holds only if both runs saw the same free space and planned the same files from it.
    EXPECT_EQ(run.aErr, dry.aErr);
    const QList<qint64> sizes = FileSizes(folder);
    ASSERT_FALSE(sizes.isEmpty());
    // The dry run prints a line for each file and one summary line.
    EXPECT_EQ(TextLines(dry.aOut).size(), sizes.size() + 1) << dry.aOut.data();
    qint64 total = 0;
    for (const qint64 size : sizes)
        total += size;
    // The total told before writing must equal the sizes found on disk.
    EXPECT_TRUE(run.aErr.contains(QStringLiteral("%1 bytes in all").arg(total).toUtf8()))
        << run.aErr.data();
    const TSpaceFigures left = FiguresOf(scratch.Root());
    const qint64 available = qint64(left.iAvailable) * left.iBlockBytes;
    EXPECT_GE(available, 1 << 20);
    // The slack is one file of 300 KiB, which could not be added without passing the target, and
    // three blocks of 4096 bytes for what the plan holds back: 1368064 bytes in all.
    EXPECT_LT(available, (1 << 20) + 300 * 1024 + 3 * 4096);
}

} // namespace

namespace {

// The shards of a job with a total make its files, their manifests tell the last file's size,
// and merged they are the manifest one run writes.
TEST(CliTotalRun, ShardsOfATotalMergeIntoTheOneRunsManifest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each shard and the single run get the same options and seed, since each of them plans the
    // whole job for itself.
    const QStringList shape =
        Words({"--total", "10000", "--size", "3000", "-c", "letters", "--seed", "4", "-q"});
    for (const char *shard : {"0/2", "1/2"}) {
        // The digit before the slash names the manifest, so shard 0/2 writes M.0 and shard 1/2
        // writes M.1.
        const QString manifest = QStringLiteral("M.") + QLatin1Char(shard[0]);
        // Both shards write into the same folder, so the second must accept one that already holds
        // the files of the first.
        const TProcessRun run = RunCliProgram(
            shape + QStringList{QStringLiteral("--shard"), QLatin1String(shard),
                                QStringLiteral("--manifest"), manifest, QStringLiteral("out")},
            dir.path());
        ASSERT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.data();
    }
    // 10000 bytes in files of 3000 end with one of 1000. The manifest has to say so, as a total
    // that does not divide evenly cannot be told by one size alone.
    EXPECT_TRUE(FileBytes(dir.filePath(QStringLiteral("M.1"))).contains(" last=1000\n"));
    const TProcessRun merged =
        RunCliProgram(Words({"merge-manifests", "-o", "M", "M.0", "M.1"}), dir.path());
    ASSERT_TRUE(merged.bFinished);
    ASSERT_EQ(merged.iExitStatus, 0) << merged.aErr.data();
    // This run writes to another folder, so the comparison below also shows that the manifest does
    // not depend on the folder's name.
    const TProcessRun one = RunCliProgram(shape + Words({"--manifest", "ONE", "one"}), dir.path());
    ASSERT_TRUE(one.bFinished && one.iExitStatus == 0) << one.aErr.data();
    // Compared byte for byte, so the order of the entries and the header have to match too.
    EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("M"))),
              FileBytes(dir.filePath(QStringLiteral("ONE"))));
    // Together the shards made each of the four files, with the short one last.
    EXPECT_EQ(FileSizes(dir.filePath(QStringLiteral("out"))),
              (QList<qint64>{3000, 3000, 3000, 1000}));
}

} // namespace
