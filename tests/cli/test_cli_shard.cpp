// A job made in shards: the launcher's environment read in-process from a table (--shard
// itself is read in the parse table), and the real program run once per shard, whose files and
// merged manifests are those of one run.

#include "cli/shard_env.h"
#include "engine/manifest_interleave.h"
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"
#include "tests/support/scratch_mount.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace {

using TEnvironment = QMap<QString, QString>;

// ---- the launcher's environment ---------------------------------------------------------------

struct TEnvironmentCase
{
    // gtest prints this for a row through PrintTo below, so keep it unique in the table: it is how
    // a failing row is told from the others.
    const char *sName;
    TEnvironment aEnvironment;
    // Goes to ShardFromEnvironment as its second argument. Unset stands for a plain --shard auto,
    // where the count has to come from the launcher's own size variable.
    std::optional<qint32> iCount; // N of --shard auto/N
    std::optional<TShard> aShard; // the shard found; unset: refused
    // The default lets rows that expect a shard leave this out. The parts are looked for as
    // substrings, so a refusal's wording may change around them but not inside them.
    QStringList aWhyParts = {};   // for a refusal: parts of the reason
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the row
// type. Without it a failing row would be shown as a dump of its bytes.
void PrintTo(const TEnvironmentCase &row, std::ostream *out)
{
    *out << row.sName;
}

class ShardEnvironment : public ::testing::TestWithParam<TEnvironmentCase>
{
};

TEST_P(ShardEnvironment, GivesTheLaunchersShardOrWhyNot)
{
    const TEnvironmentCase &c = GetParam();
    // Called in-process with a table in place of the real environment, so variables set on the
    // machine that runs the tests cannot change the outcome.
    const TShardFound found = ShardFromEnvironment(c.aEnvironment, c.iCount);
    if (c.aShard) {
        // An ASSERT, because the next two lines dereference the optional. The reason is streamed
        // so that an unexpected refusal explains itself.
        ASSERT_TRUE(found.aShard.has_value()) << found.sWhy.toStdString();
        EXPECT_EQ(found.aShard->iIndex, c.aShard->iIndex);
        EXPECT_EQ(found.aShard->iCount, c.aShard->iCount);
        // A shard and a reason exclude each other: a found shard must leave sWhy empty.
        EXPECT_TRUE(found.sWhy.isEmpty());
        return;
    }
    // Reading aShard in the message is sound: gtest evaluates the streamed values only when the
    // assertion fails, and here that means a shard is present.
    ASSERT_FALSE(found.aShard.has_value()) << found.aShard->iIndex << "/" << found.aShard->iCount;
    // Each part is checked by itself with EXPECT, so one run reports every part that the reason
    // lacks.
    for (const QString &part : c.aWhyParts)
        EXPECT_TRUE(found.sWhy.contains(part))
            << found.sWhy.toStdString() << " lacks " << part.toStdString();
}

TEnvironment Env(std::initializer_list<std::pair<const char *, const char *>> variables)
{
    // Two variables that are not a rank or a size go into each row's table. SLURM_JOB_ID alone
    // must not pass for a Slurm launcher: the NoLauncher row is Env({}), still holds this
    // variable, and expects the reason that there is no launcher's rank.
    TEnvironment environment{{QStringLiteral("HOME"), QStringLiteral("/root")},
                             {QStringLiteral("SLURM_JOB_ID"), QStringLiteral("77")}};
    // An insert replaces an earlier value, so a row may override the two defaults, and a name
    // given twice keeps its last value.
    for (const auto &[name, value] : variables)
        environment.insert(QLatin1String(name), QLatin1String(value));
    return environment;
}

TShard Shard(qint32 index, qint32 count)
{
    // Nothing is checked here, so a row can state whatever pair it expects. In the table the
    // result converts to the optional aShard.
    return {.iIndex = index, .iCount = count};
}

// Ranks count from 0, so 15 of 16 is the last good one and 4 of 4 is refused. 2147483648 is one
// more than a qint32 can hold and must be refused, not wrapped. JOB_COMPLETION_INDEX brings no
// size, so it needs the N of auto/N: index 3 with N 5 gives 3/5. Where a launcher does give a
// size, N must equal it. Two launchers in one environment are accepted only when both rank and
// size agree; 1/2 beside 1/3 is refused although the rank is the same.
INSTANTIATE_TEST_SUITE_P(
    Table, ShardEnvironment,
    ::testing::Values(
        TEnvironmentCase{"OpenMpi",
                         Env({{"OMPI_COMM_WORLD_RANK", "2"}, {"OMPI_COMM_WORLD_SIZE", "4"}}),
                         std::nullopt, Shard(2, 4)},
        TEnvironmentCase{"Pmi", Env({{"PMI_RANK", "0"}, {"PMI_SIZE", "1"}}), std::nullopt,
                         Shard(0, 1)},
        TEnvironmentCase{"Slurm", Env({{"SLURM_PROCID", "15"}, {"SLURM_NTASKS", "16"}}),
                         std::nullopt, Shard(15, 16)},
        TEnvironmentCase{"KubernetesWithCount", Env({{"JOB_COMPLETION_INDEX", "3"}}), 5,
                         Shard(3, 5)},
        TEnvironmentCase{"CountThatAgreesWithTheLauncher",
                         Env({{"PMI_RANK", "1"}, {"PMI_SIZE", "3"}}), 3, Shard(1, 3)},
        TEnvironmentCase{"TwoLaunchersThatAgree",
                         Env({{"PMI_RANK", "1"},
                              {"PMI_SIZE", "3"},
                              {"SLURM_PROCID", "1"},
                              {"SLURM_NTASKS", "3"}}),
                         std::nullopt, Shard(1, 3)},
        TEnvironmentCase{"NoLauncher",
                         Env({}),
                         std::nullopt,
                         std::nullopt,
                         {QStringLiteral("no launcher's rank"), QStringLiteral("SLURM_PROCID"),
                          QStringLiteral("--shard K/N")}},
        TEnvironmentCase{"RankWithoutSize",
                         Env({{"OMPI_COMM_WORLD_RANK", "1"}}),
                         std::nullopt,
                         std::nullopt,
                         {QStringLiteral("OMPI_COMM_WORLD_RANK is set but OMPI_COMM_WORLD_SIZE "
                                         "is not")}},
        TEnvironmentCase{"SizeWithoutRank",
                         Env({{"SLURM_NTASKS", "4"}}),
                         std::nullopt,
                         std::nullopt,
                         {QStringLiteral("SLURM_NTASKS is set but SLURM_PROCID is not")}},
        TEnvironmentCase{"RankNotANumber",
                         Env({{"PMI_RANK", "one"}, {"PMI_SIZE", "2"}}),
                         std::nullopt,
                         std::nullopt,
                         {QStringLiteral("PMI_RANK is 'one'")}},
        TEnvironmentCase{"NegativeRank",
                         Env({{"SLURM_PROCID", "-1"}, {"SLURM_NTASKS", "2"}}),
                         std::nullopt,
                         std::nullopt,
                         {QStringLiteral("SLURM_PROCID is '-1'")}},
        TEnvironmentCase{"EmptySize",
                         Env({{"PMI_RANK", "0"}, {"PMI_SIZE", ""}}),
                         std::nullopt,
                         std::nullopt,
                         {QStringLiteral("PMI_SIZE is ''")}},
        TEnvironmentCase{"SizeZero",
                         Env({{"OMPI_COMM_WORLD_RANK", "0"}, {"OMPI_COMM_WORLD_SIZE", "0"}}),
                         std::nullopt,
                         std::nullopt,
                         {QStringLiteral("OMPI_COMM_WORLD_SIZE is '0'")}},
        TEnvironmentCase{"SizeBeyondTheLargestCount",
                         Env({{"PMI_RANK", "0"}, {"PMI_SIZE", "2147483648"}}),
                         std::nullopt,
                         std::nullopt,
                         {QStringLiteral("PMI_SIZE is '2147483648'")}},
        TEnvironmentCase{"RankNotBelowSize",
                         Env({{"SLURM_PROCID", "4"}, {"SLURM_NTASKS", "4"}}),
                         std::nullopt,
                         std::nullopt,
                         {QStringLiteral("rank 4"), QStringLiteral("count 4")}},
        TEnvironmentCase{
            "TwoLaunchersThatDisagree",
            Env({{"OMPI_COMM_WORLD_RANK", "3"},
                 {"OMPI_COMM_WORLD_SIZE", "4"},
                 {"SLURM_PROCID", "0"},
                 {"SLURM_NTASKS", "1"}}),
            std::nullopt,
            std::nullopt,
            {QStringLiteral("shard 3/4"), QStringLiteral("gives 0/1"), QStringLiteral("Slurm")}},
        TEnvironmentCase{"SameRankOtherSize",
                         Env({{"PMI_RANK", "1"},
                              {"PMI_SIZE", "2"},
                              {"SLURM_PROCID", "1"},
                              {"SLURM_NTASKS", "3"}}),
                         std::nullopt,
                         std::nullopt,
                         {QStringLiteral("shard 1/2"), QStringLiteral("gives 1/3")}},
        TEnvironmentCase{"KubernetesWithoutCount",
                         Env({{"JOB_COMPLETION_INDEX", "0"}}),
                         std::nullopt,
                         std::nullopt,
                         {QStringLiteral("JOB_COMPLETION_INDEX gives no count"),
                          QStringLiteral("--shard auto/N")}},
        TEnvironmentCase{"KubernetesIndexNotBelowCount",
                         Env({{"JOB_COMPLETION_INDEX", "5"}}),
                         5,
                         std::nullopt,
                         {QStringLiteral("rank 5"), QStringLiteral("count 5")}},
        TEnvironmentCase{"CountThatDisagreesWithTheLauncher",
                         Env({{"OMPI_COMM_WORLD_RANK", "1"}, {"OMPI_COMM_WORLD_SIZE", "3"}}),
                         4,
                         std::nullopt,
                         {QStringLiteral("--shard auto/4"), QStringLiteral("which is 3")}}),
    TRowName());

// ---- the real program, once per shard ---------------------------------------------------------

// Every file below a folder by its relative path, with its bytes; the manifests left out.
QMap<QString, QByteArray> FilesBelow(const QString &folder)
{
    // Sorted by path, so two folders compare equal whatever order the file system lists them in.
    QMap<QString, QByteArray> files;
    // Folders are walked but not recorded, so an empty folder makes no difference to the result.
    // Without QDir::Hidden in the filter, dot files are passed over too.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The path is taken relative to the folder so that the same file below one/ and below
        // parts/ gets the same key.
        const QString relative = QDir(folder).relativeFilePath(path);
        // The test is on the start of the relative path, so it drops MANIFEST and MANIFEST.0 at
        // the top of the folder; a file of that name in a subfolder would be kept.
        if (!relative.startsWith(QStringLiteral("MANIFEST")))
            files.insert(relative, FileBytes(path));
    }
    return files;
}

struct TShardRunCase
{
    const char *sName;
    // Each row has to ask for 10 files, since the test's expected counts are fixed, and has to
    // give a seed, since separate runs must produce the same bytes.
    QStringList aArguments; // the job's options, the same for every run
    // Has to match the job's hash: a row with --hash xxh128 needs xxhsum, the others need
    // sha256sum.
    const char *sTool;      // checks each shard's manifest with -c
};

void PrintTo(const TShardRunCase &row, std::ostream *out)
{
    *out << row.sName;
}

class CliShards : public ::testing::TestWithParam<TShardRunCase>
{
};

// Three shards run by hand make, together, the very files of one run; each names its shard and
// counts its own files; their manifests pass the tool and verify, and merged in any order they
// are the one run's manifest byte for byte.
TEST_P(CliShards, TogetherAreOneRunByteForByte)
{
    const TShardRunCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList whole = c.aArguments;
    // This manifest lies inside the output folder, as the shards' manifests do in parts, which is
    // why FilesBelow has to leave manifests out of the comparison.
    whole << Words({"-q", "--manifest", "one/MANIFEST", "one"});
    const TProcessRun one = RunCliProgram(whole, dir.path());
    ASSERT_TRUE(one.bFinished && one.iExitStatus == 0) << one.aErr.constData();

    // Shard k of 3 holds the files k, k+3, k+6 and so on. Of the files 0 to 9, shard 0 gets 0, 3,
    // 6 and 9, shard 1 gets 1, 4 and 7, and shard 2 gets 2, 5 and 8.
    const qint32 expectedFiles[] = {4, 3, 3}; // of the job's 10
    for (int k = 0; k < 3; ++k) {
        // All three shards write into the same parts folder, so a later shard must put up with the
        // files of the earlier ones. Only the manifests need names of their own.
        const QString manifest = QStringLiteral("parts/MANIFEST.%1").arg(k);
        QStringList arguments = c.aArguments;
        // No -q here, unlike the whole run: the JSON lines on standard output are what the next
        // checks read.
        arguments << QStringLiteral("--shard") << QStringLiteral("%1/3").arg(k)
                  << QStringLiteral("--json") << QStringLiteral("--manifest") << manifest
                  << QStringLiteral("parts");
        const TProcessRun run = RunCliProgram(arguments, dir.path());
        ASSERT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.constData();
        const QList<QJsonObject> lines = JsonLines(run.aOut);
        // One line for each file of the shard and a last one with the totals: 5 lines for shard 0,
        // 4 for the others. An ASSERT, as last() below needs a line to be there.
        ASSERT_EQ(lines.size(), expectedFiles[k] + 1);
        for (const QJsonObject &line : lines)
            EXPECT_EQ(line.value(QStringLiteral("shard")).toString(),
                      QStringLiteral("%1/3").arg(k));
        // Both totals are the shard's own, so 4 or 3, and not the job's 10.
        EXPECT_EQ(lines.last().value(QStringLiteral("files_total")).toInt(), expectedFiles[k]);
        EXPECT_EQ(lines.last().value(QStringLiteral("files_done")).toInt(), expectedFiles[k]);

        const QStringList manifestLines = TextLines(FileBytes(dir.filePath(manifest)));
        // The header and one line for each file. The ASSERT also guards first() below.
        ASSERT_EQ(manifestLines.size(), expectedFiles[k] + 1);
        // The count in the header is the whole job's, not the shard's. The space after 10 is part
        // of the check: it keeps a count such as 100 from matching.
        EXPECT_TRUE(manifestLines.first().startsWith(
            QStringLiteral("# plenwick-cli shard %1/3 job count=10 ").arg(k)))
            << manifestLines.first().toStdString();

        // The tool opens the listed names relative to its working folder, so it is started inside
        // parts and given only the manifest's file name. The header starts with #, which these
        // tools skip as a comment.
        const TProcessRun tool =
            RunProcess({.sProgram = QString::fromLatin1(c.sTool),
                        .aArguments = {QStringLiteral("-c"), QFileInfo(manifest).fileName()},
                        .sWorkDir = dir.filePath(QStringLiteral("parts"))});
        EXPECT_TRUE(tool.bFinished && tool.iExitStatus == 0)
            << tool.aOut.constData() << tool.aErr.constData();
        // The exit status alone would not show how many files were checked; counting the OK lines
        // proves that the tool saw each file of the shard.
        EXPECT_EQ(tool.aOut.count(": OK\n"), expectedFiles[k]) << tool.aOut.constData();

        // Run from the parent folder, unlike the tool above, so the names in the manifest have to
        // be found from where the manifest lies and not from the working folder.
        const TProcessRun verify =
            RunCliProgram({QStringLiteral("verify"), manifest}, dir.path(), 60000);
        EXPECT_TRUE(verify.bFinished && verify.iExitStatus == 0) << verify.aErr.constData();
        // A single arg() fills both %1 places, so shard 0 must print "verify: 4 files, 4 good".
        EXPECT_TRUE(verify.aOut.startsWith(
            QStringLiteral("verify: %1 files, %1 good").arg(expectedFiles[k]).toUtf8()))
            << verify.aOut.constData();
    }

    const QMap<QString, QByteArray> oneFiles = FilesBelow(dir.filePath(QStringLiteral("one")));
    // Without this check two empty maps would compare equal, and the next line would pass with
    // nothing written.
    ASSERT_EQ(oneFiles.size(), 10);
    // Fails for a missing file, an extra one, another path or a differing byte, since the maps
    // hold both paths and contents.
    EXPECT_TRUE(FilesBelow(dir.filePath(QStringLiteral("parts"))) == oneFiles);

    const QByteArray oneManifest = FileBytes(dir.filePath(QStringLiteral("one/MANIFEST")));
    // Given as 2, 0, 1 so that the merge has to place the shards by the numbers in their headers
    // and not by their order on the command line.
    const TProcessRun toOut = RunCliProgram(
        Words({"merge-manifests", "parts/MANIFEST.2", "parts/MANIFEST.0", "parts/MANIFEST.1"}),
        dir.path(), 60000);
    ASSERT_TRUE(toOut.bFinished && toOut.iExitStatus == 0) << toOut.aErr.constData();
    // Byte equality also means that no shard header line gets into the merged text unless the
    // single run's manifest has that very line.
    EXPECT_EQ(toOut.aOut, oneManifest);
    EXPECT_TRUE(toOut.aErr.isEmpty()) << toOut.aErr.constData();

    // The same merge in a third order and into a file. With -o nothing may be left on standard
    // output, where the merge above put the manifest.
    const TProcessRun toFile =
        RunCliProgram(Words({"merge-manifests", "-o", "merged", "parts/MANIFEST.1",
                             "parts/MANIFEST.2", "parts/MANIFEST.0"}),
                      dir.path(), 60000);
    ASSERT_TRUE(toFile.bFinished && toFile.iExitStatus == 0) << toFile.aErr.constData();
    EXPECT_TRUE(toFile.aOut.isEmpty());
    EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("merged"))), oneManifest);
}

// The rows vary the options where a shard could easily stray from the single run: random names,
// folder trees, sizes that grow over the job, and content repeated between files. Each keeps -n 10
// and a fixed --seed, which the test relies on.
INSTANTIATE_TEST_SUITE_P(
    Table, CliShards,
    ::testing::Values(TShardRunCase{"Sha256RandomBytes",
                                    Words({"-n", "10", "--random", "1,70K", "-c", "random-bytes",
                                           "--naming", "random", "--seed", "21"}),
                                    "sha256sum"},
                      TShardRunCase{"Xxh128LettersInATree",
                                    Words({"-n", "10", "--grow", "1K,3K", "-c", "letters", "--tree",
                                           "2,2", "--seed", "22", "--hash", "xxh128"}),
                                    "xxhsum"},
                      TShardRunCase{"Sha256ShapedBytesInFolders",
                                    Words({"-n", "10", "--size", "40K", "-c", "random-bytes",
                                           "--dedupe", "50", "--compressible", "30",
                                           "--files-per-dir", "3", "--seed", "23"}),
                                    "sha256sum"}),
    TRowName());

// The text summary and --dry-run tell the shard and count only its files.
TEST(CliShardsTell, SummaryAndDryRunAreTheShards)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun dry = RunCliProgram(
        Words({"-n", "10", "--size", "5", "--seed", "3", "--shard", "1/3", "--dry-run", "out"}),
        dir.path());
    ASSERT_TRUE(dry.bFinished && dry.iExitStatus == 0) << dry.aErr.constData();
    const QStringList lines = TextLines(dry.aOut);
    // The three files of the shard and the closing line. The ASSERT guards lines[3] below.
    ASSERT_EQ(lines.size(), 4);
    // Shard 1/3 of the files 0 to 9 is 1, 4 and 7. The names keep the numbers of the whole job
    // instead of starting again at 0.
    EXPECT_EQ(lines.mid(0, 3),
              (QStringList{QStringLiteral("File1.txt  5"), QStringLiteral("File4.txt  5"),
                           QStringLiteral("File7.txt  5")}));
    // 3 files of 5 bytes make the 15; the whole job would have 50.
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Dry run: 3 files of shard 1/3, 15 bytes")))
        << lines[3].toStdString();
    // The output folder itself must not be made either. This has to be checked before the next
    // run, which writes to the same name.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out"))));

    const TProcessRun run = RunCliProgram(
        Words({"-n", "10", "--size", "5", "--seed", "3", "--shard", "2/3", "out"}), dir.path());
    ASSERT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.constData();
    const QStringList runLines = TextLines(run.aOut);
    ASSERT_FALSE(runLines.isEmpty());
    // Both numbers are the shard's, so a finished shard reads as complete and not as 3 of 10.
    EXPECT_TRUE(runLines.last().startsWith(QStringLiteral("Done: 3 of 3 files done")))
        << runLines.last().toStdString();
    EXPECT_TRUE(runLines.last().endsWith(QStringLiteral(", seed 3, shard 2/3")))
        << runLines.last().toStdString();
    // The folder holds this shard's files 2, 5 and 8 and no others, which shows that the dry run
    // before it left none behind.
    EXPECT_EQ(FileNames(dir.filePath(QStringLiteral("out"))),
              (QStringList{QStringLiteral("File2.txt"), QStringLiteral("File5.txt"),
                           QStringLiteral("File8.txt")}));
}

// --shard auto through the program: the launcher's variables choose the files; a wrong
// environment is a usage error that touches nothing.
TEST(CliShardsTell, AutoTakesTheLaunchersShard)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both calls share the folder, the arguments and the output name, so the environment is the
    // only thing that tells the refused run from the accepted one.
    const auto run = [&](const TEnvironment &environment, const char *shard) {
        return RunProcess({.sProgram = CliProgramPath(),
                           .aArguments = Words({"-n", "5", "--size", "1", "--seed", "4", "-q",
                                                "--shard", shard, "out"}),
                           .sWorkDir = dir.path(),
                           .aEnvironment = environment});
    };
    // Rank 2 of 2 is out of range, as the ranks are 0 and 1. This run has to come first: after the
    // good one, out would exist and the check that nothing was touched would fail.
    const TProcessRun bad = run({{QStringLiteral("PMI_RANK"), QStringLiteral("2")},
                                 {QStringLiteral("PMI_SIZE"), QStringLiteral("2")}},
                                "auto");
    ASSERT_TRUE(bad.bFinished);
    EXPECT_EQ(bad.iExitStatus, 2);
    // The prefix names the option, so the user can tell that the launcher's variables are at fault
    // and not a shard typed by hand.
    EXPECT_TRUE(bad.aErr.startsWith("plenwick-cli: --shard auto: ")) << bad.aErr.constData();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out"))));

    const TProcessRun good = run({{QStringLiteral("PMI_RANK"), QStringLiteral("1")},
                                  {QStringLiteral("PMI_SIZE"), QStringLiteral("2")}},
                                 "auto");
    ASSERT_TRUE(good.bFinished && good.iExitStatus == 0) << good.aErr.constData();
    // Rank 1 of 2 takes the odd numbers among the files 0 to 4, so 1 and 3.
    EXPECT_EQ(FileNames(dir.filePath(QStringLiteral("out"))),
              (QStringList{QStringLiteral("File1.txt"), QStringLiteral("File3.txt")}));
}

// ---- merge-manifests refusals -----------------------------------------------------------------

const QByteArray kSha = QByteArray(64, 'a');
// 32 hex digits are the 128 bits of an XXH128 digest, as the 64 above are the 256 of SHA-256.
// ManifestOf chooses the header's hash by this length. The digests belong to no real file: the
// refusal tests write manifests alone.
const QByteArray kXxh = QByteArray(32, 'b');

// The manifest of shard "K/N" of a job of 100 files named f0, f1, ... (seed 5, the hash of
// hex), with the lines of the files of the given numbers; no shard: no header line.
QByteArray ManifestOf(const char *shard, const QByteArray &hex, const QList<int> &numbers,
                      quint64 seed = 5)
{
    QByteArray text;
    // With no shard the header is left out and only file lines remain, which is what the NoHeader
    // row needs.
    if (shard != nullptr) {
        // The text has to be a full K/N: both the request and its count are dereferenced below.
        const std::optional<TShardRequest> request = ParseShardText(QString::fromLatin1(shard));
        TJobSettings job;
        // 100 is far more than the few lines the rows give, so even manifests that agree in
        // everything else fall short of the job; the FewerFilesThanTheJob row rests on that.
        job.iCount = 100;
        // Has to stay in step with the "  f" written below: the merge checks each line's name
        // against the one the job gives that file.
        job.sTemplate = QStringLiteral("f%s");
        job.iFileStreamSeed = seed;
        job.aShard = {.iIndex = request->iIndex, .iCount = *request->iCount};
        // Built by the program's own header function, so these manifests follow a change of the
        // header format without an edit here.
        text = ShardManifestHeader(job, hex.size() == 64 ? THashKind::Sha256 : THashKind::Xxh128) +
               '\n';
    }
    // The numbers are written as given and not checked against the shard. That lets a row list
    // files in the wrong order, or files which another shard holds.
    for (const int number : numbers)
        text += hex + "  f" + QByteArray::number(number) + '\n';
    return text;
}

// The same with the shard's own first lines.
QByteArray Manifest(const char *shard, const QByteArray &hex, int lines)
{
    // Without a shard the lines are numbered as for 0/1, which holds every file: f0, f1, f2 and so
    // on.
    const std::optional<TShardRequest> request =
        ParseShardText(QString::fromLatin1(shard != nullptr ? shard : "0/1"));
    QList<int> numbers;
    // Line i of shard K/N is file K + i*N, so two lines of 1/3 are f1 and f4.
    for (int i = 0; i < lines; ++i)
        numbers << request->iIndex + i * *request->iCount;
    // Passes on the shard as it came, so a null one still yields a manifest without a header,
    // although its lines were numbered as 0/1.
    return ManifestOf(shard, hex, numbers);
}

struct TMergeRefusal
{
    const char *sName;
    QList<QByteArray> aManifests; // written as m0, m1, ... and given in that order
    // The whole reason after the program's prefix. It is compared for equality, so each change of
    // a message needs its row changed too.
    const char *sReason;
};

void PrintTo(const TMergeRefusal &row, std::ostream *out)
{
    *out << row.sName;
}

class CliMergeRefusal : public ::testing::TestWithParam<TMergeRefusal>
{
};

// Manifests that are not the shards of one job are refused with exit 2 and the reason; nothing
// is put at the output's name.
TEST_P(CliMergeRefusal, ExitsTwoWithTheReason)
{
    const TMergeRefusal &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList arguments = Words({"merge-manifests", "-o", "merged"});
    for (qsizetype i = 0; i < c.aManifests.size(); ++i) {
        const QString name = QStringLiteral("m%1").arg(i);
        // The position in the list becomes the name, which is how the reasons can speak of m0, m1
        // and m2.
        ASSERT_TRUE(WriteFile(dir.filePath(name), c.aManifests[i]));
        arguments << name;
    }
    const TProcessRun run = RunCliProgram(arguments, dir.path(), 60000);
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 2);
    // Compares the whole of standard error, so one line is expected and a second message would
    // fail the test.
    EXPECT_EQ(TextLines(run.aErr), QStringList{QStringLiteral("plenwick-cli merge-manifests: ") +
                                               QString::fromUtf8(c.sReason)});
    EXPECT_TRUE(run.aOut.isEmpty()) << run.aOut.constData();
    // Matches any listed name that contains "merged", so a temporary file named after the output
    // counts as a leftover too.
    EXPECT_EQ(FileNames(dir.path()).filter(QStringLiteral("merged")), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliMergeRefusal,
    ::testing::Values(
        TMergeRefusal{"MissingShard",
                      {Manifest("0/3", kSha, 2), Manifest("2/3", kSha, 1)},
                      "shard 1/3 is missing: give the manifest of every shard 0 to 2"},
        TMergeRefusal{
            "DuplicateShard",
            {Manifest("0/2", kSha, 2), Manifest("1/2", kSha, 2), Manifest("1/2", kSha, 2)},
            "m1 and m2 are both shard 1/2"},
        TMergeRefusal{"MixedCount",
                      {Manifest("0/2", kSha, 2), Manifest("1/3", kSha, 2)},
                      "m0 is shard 0/2 but m1 is shard 1/3: the shards of one job share their "
                      "count"},
        TMergeRefusal{"MixedHash",
                      {Manifest("1/2", kXxh, 2), Manifest("0/2", kSha, 2)},
                      "m0 and m1 are shards of different jobs (hash=xxh128 against hash=sha256)"},
        TMergeRefusal{
            "RowsOfAnotherHash",
            {Manifest("1/2", kSha, 2), QByteArray(Manifest("0/2", kSha, 2)).replace(kSha, kXxh)},
            "m1: line 2 has a digest of XXH128 where the others have SHA-256; the "
            "shards of one job share one hash"},
        TMergeRefusal{"NoHeader",
                      {Manifest("0/2", kSha, 2), Manifest(nullptr, kSha, 2)},
                      "m1 is not the manifest of a shard: its first line is not \"# "
                      "plenwick-cli shard K/N job ...\""},
        TMergeRefusal{"HeaderWithoutItsJob",
                      {Manifest("0/2", kSha, 2), "# plenwick-cli shard 1/2\n" + kSha + "  f1\n"},
                      "m1 is not the manifest of a shard: its first line is not \"# "
                      "plenwick-cli shard K/N job ...\""},
        TMergeRefusal{"AnotherSeed",
                      {Manifest("0/2", kSha, 2), ManifestOf("1/2", kSha, {1, 3}, 6)},
                      "m0 and m1 are shards of different jobs (seed=5 against seed=6)"},
        TMergeRefusal{"AnotherShardsRow",
                      {Manifest("0/2", kSha, 2), ManifestOf("1/2", kSha, {1, 2})},
                      "m1: line 3 names \"f2\", but the job's file 3, which shard 1/2 holds "
                      "there, is \"f3\""},
        TMergeRefusal{"RowsSwapped",
                      {ManifestOf("0/2", kSha, {2, 0}), Manifest("1/2", kSha, 2)},
                      "m0: line 2 names \"f2\", but the job's file 0, which shard 0/2 holds "
                      "there, is \"f0\""},
        TMergeRefusal{"FewerFilesThanTheJob",
                      {Manifest("0/2", kSha, 2), Manifest("1/2", kSha, 2)},
                      "the shards hold 4 files of their job's 100"},
        TMergeRefusal{"LaterShardLonger",
                      {Manifest("0/2", kSha, 2), Manifest("1/2", kSha, 3)},
                      "shard 0/2 has 2 file lines but shard 1/2 has more than 2: they are not "
                      "the shards of one job"},
        TMergeRefusal{
            "EarlierShardTwoShorter",
            {Manifest("0/3", kSha, 1), Manifest("1/3", kSha, 3), Manifest("2/3", kSha, 3)},
            "shard 0/3 has 1 file lines but shard 1/3 has more than 1: they are not "
            "the shards of one job"},
        TMergeRefusal{"NotAManifestLine",
                      {Manifest("0/1", kSha, 1) + "not a line\n"},
                      "m0: line 3 is not a manifest line (\"<hex>  <name>\" with a SHA-256 or "
                      "XXH128 digest)"}),
    TRowName());

// ---- where merge-manifests writes ---------------------------------------------------------------

// The manifests of the two shards of a job of count files, as parts/MANIFEST.0 and .1 below
// folder; false when a shard's run failed.
bool MakeTwoShards(const QString &folder, int count, const QList<int> &seeds = {5, 5})
{
    // The shards run one after the other into the same parts folder. Equal seeds make them halves
    // of one job; seeds needs an entry for each of the two.
    for (int k = 0; k < 2; ++k) {
        const TProcessRun run =
            RunCliProgram({QStringLiteral("-n"), QString::number(count), QStringLiteral("--size"),
                           QStringLiteral("1"), QStringLiteral("--seed"), QString::number(seeds[k]),
                           QStringLiteral("-q"), QStringLiteral("--shard"),
                           QStringLiteral("%1/2").arg(k), QStringLiteral("--manifest"),
                           QStringLiteral("parts/MANIFEST.%1").arg(k), QStringLiteral("parts")},
                          folder);
        // Stops at the first failure and leaves what was written so far; the callers assert on the
        // result and work in a temporary folder.
        if (!run.bFinished || run.iExitStatus != 0)
            return false;
    }
    return true;
}

// Shards run with another seed each are not one job's, and are not merged.
TEST(CliMergeJob, ShardsOfAnotherSeedAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The same count and size with seeds 5 and 6, so the two headers differ through the seed
    // alone. These manifests come from real runs, unlike the composed ones of the refusal table.
    ASSERT_TRUE(MakeTwoShards(dir.path(), 4, {5, 6}));
    const TProcessRun run = RunCliProgram(
        Words({"merge-manifests", "-o", "merged", "parts/MANIFEST.0", "parts/MANIFEST.1"}),
        dir.path(), 60000);
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 2);
    // Manifests are named by the paths as given on the command line. The comparison is of the full
    // text, including the single newline at its end.
    EXPECT_EQ(run.aErr.toStdString(), "plenwick-cli merge-manifests: parts/MANIFEST.0 and "
                                      "parts/MANIFEST.1 are shards of different jobs "
                                      "(bytes-seed=5 against bytes-seed=6)\n");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("merged"))));
}

struct TMergeOutputCase
{
    const char *sName;
    // The kind of node that the test puts at the output's name before the merge.
    TSpecialNode iNode;
    const char *sReason;
};

void PrintTo(const TMergeOutputCase &row, std::ostream *out)
{
    *out << row.sName;
}

class CliMergeOutput : public ::testing::TestWithParam<TMergeOutputCase>
{
};

// An output that is not a new name or a regular file is refused with exit 2 before anything
// is read or written; what is there stays as it was.
TEST_P(CliMergeOutput, IsRefusedWhenNotARegularFile)
{
    const TMergeOutputCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(MakeTwoShards(dir.path(), 4));
    // The target of the link in the Link row. Its content is in the snapshot, so a write that went
    // through the link would show.
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("victim")), "kept\n"));
    // Making some nodes needs rights that a test run may lack, a device above all, so a refusal by
    // the system skips the row instead of failing it.
    if (!MakeSpecialNode(c.iNode, dir.filePath(QStringLiteral("out")), QStringLiteral("victim")))
        GTEST_SKIP() << "the system refused to make the node: " << ErrnoText(errno).toStdString();
    // Taken after the shards, the victim and the node are in place and before the merge, so that
    // any difference later is the merge's doing.
    const QMap<QString, QByteArray> before = FolderSnapshot(dir.path());
    const TProcessRun run = RunCliProgram(
        Words({"merge-manifests", "-o", "out", "parts/MANIFEST.0", "parts/MANIFEST.1"}), dir.path(),
        60000);
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 2);
    // The "out" in this message is the output's path as given, not part of the phrase.
    EXPECT_EQ(TextLines(run.aErr), QStringList{QStringLiteral("plenwick-cli merge-manifests: "
                                                              "cannot write out: ") +
                                               QString::fromUtf8(c.sReason)});
    EXPECT_EQ(FolderSnapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliMergeOutput,
    ::testing::Values(
        TMergeOutputCase{"Link", TSpecialNode::Link,
                         "is a symbolic link; a manifest is never written through one"},
        TMergeOutputCase{"Fifo", TSpecialNode::Fifo, "is a FIFO, not a regular file"},
        TMergeOutputCase{"Device", TSpecialNode::Device, "is a device, not a regular file"},
        TMergeOutputCase{"Socket", TSpecialNode::Socket, "is a socket, not a regular file"}),
    TRowName());

// An output that is one of the manifests to merge, by any path, is refused with exit 2 before
// anything is written; the shards stay as they were.
TEST(CliMergeOutput, IsRefusedWhenItIsOneOfTheManifests)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(MakeTwoShards(dir.path(), 4));
    // A second way to the same folder: via/MANIFEST.0 and parts/MANIFEST.0 are one file under two
    // paths.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("parts")), dir.filePath("via")));
    const QMap<QString, QByteArray> before = FolderSnapshot(dir.path());
    // The first spelling equals an argument letter for letter, the second differs by its dot
    // segments, and the third goes through the link. Comparing the path texts would catch only the
    // first.
    for (const char *output :
         {"parts/MANIFEST.1", "./parts/../parts/MANIFEST.0", "via/MANIFEST.0"}) {
        const TProcessRun run =
            RunCliProgram(QStringList{QStringLiteral("merge-manifests"), QStringLiteral("-o"),
                                      QString::fromLatin1(output)} +
                              Words({"parts/MANIFEST.0", "parts/MANIFEST.1"}),
                          dir.path(), 60000);
        ASSERT_TRUE(run.bFinished);
        EXPECT_EQ(run.iExitStatus, 2) << output;
        EXPECT_TRUE(run.aErr.contains("one of the manifests to merge")) << run.aErr.constData();
        // Checked within the loop, so a damaged shard is reported with the spelling that caused
        // it.
        EXPECT_EQ(FolderSnapshot(dir.path()), before) << output;
    }
}

// A merged manifest that does not fit is not kept: exit 3 with the system's reason, nothing at
// the output's name or beside it; a leftover of the output's temporary pattern is removed.
TEST(CliMergeNoRoom, LeavesNothingAtTheName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Made in the ordinary folder and not on the small mount, so that only the merge can run out
    // of room. Each merged line has 64 hex digits, two spaces, a name and a newline, so 300 of
    // them take over 20,000 bytes against the mount's 8192.
    ASSERT_TRUE(MakeTwoShards(dir.path(), 300));
    TScratchMount mount(QStringLiteral("size=8k"));
    // Where the mount cannot be had the test is skipped, as a full file system is what it depends
    // on.
    if (!mount.Ready())
        GTEST_SKIP() << mount.SkipReason();
    // Stands for what a killed earlier merge would leave: the output's name with a dot before it
    // and the temporary suffix after it. It has to lie beside the output, on the mount.
    ASSERT_TRUE(WriteFile(mount.PathOf(QStringLiteral(".merged.plenwick-tmp-k1ll3d00")), "x"));
    QStringList arguments = Words({"merge-manifests", "-o"});
    // Only the output is on the mount; the manifests are read from the ordinary folder, relative
    // to the working folder.
    arguments << mount.PathOf(QStringLiteral("merged")) << QStringLiteral("parts/MANIFEST.0")
              << QStringLiteral("parts/MANIFEST.1");
    const TProcessRun run = RunCliProgram(arguments, dir.path(), 60000);
    ASSERT_TRUE(run.bFinished);
    // 3 marks a failure of the system while writing, as against the 2 of the refusals above, where
    // the arguments or the manifests were wrong.
    EXPECT_EQ(run.iExitStatus, 3) << run.aErr.constData();
    EXPECT_TRUE(run.aErr.endsWith(": No space left on device\n")) << run.aErr.constData();
    // An empty mount covers the output, the merge's own temporary file and the leftover planted
    // above, all in one check.
    EXPECT_EQ(EntriesBelow(mount.Root()), QStringList());

    // Where it fits, the same merge is written whole.
    const TProcessRun fits = RunCliProgram(
        Words({"merge-manifests", "-o", "merged", "parts/MANIFEST.0", "parts/MANIFEST.1"}),
        dir.path(), 60000);
    // The same manifests merge without error in the ordinary folder, so the failure above was due
    // to the room and not to the input.
    ASSERT_TRUE(fits.bFinished && fits.iExitStatus == 0) << fits.aErr.constData();
    // 150 files from each shard, all present in the merged manifest.
    EXPECT_EQ(ManifestEntries(FileBytes(dir.filePath(QStringLiteral("merged")))).size(), 300);
}

} // namespace
