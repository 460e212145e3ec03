// What a run prints where nobody watches, and what it keeps instead: the summary alone into a
// pipe unless -v, nothing with -q, and the job named on the manifest's first line, which the
// checking tools pass over and verify reads. All through the real program and the real tools.

#include "tests/support/file_checks.h"
#include "tests/support/process_runner.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kHeaderStart = QStringLiteral("# plenwick-cli " PLENWICK_VERSION " job ");

struct TLinesCase
{
    const char *sName;
    QStringList aArguments;
    int iLines;        // lines on stdout for 4 files
    bool bSummaryLast; // the last line is the summary
    int iFileLines;    // lines that name a file
};

class CliOutputLines : public ::testing::TestWithParam<TLinesCase>
{
};

// Into a pipe, a run prints its summary alone; -v adds a line per file, -q prints nothing,
// --json keeps its line per file (with -q too).
TEST_P(CliOutputLines, AreTheSummaryUnlessAsked)
{
    const TLinesCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run = RunCliProgram(Words({"-n", "4", "--size", "1K", "--seed", "5"}) +
                                              c.aArguments + QStringList{QStringLiteral("out")},
                                          dir.path());
    ASSERT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.constData();
    const QStringList lines = TextLines(run.aOut);
    ASSERT_EQ(lines.size(), c.iLines) << run.aOut.constData();
    const qsizetype named = lines.filter(QRegularExpression(QStringLiteral("File[0-3]"))).size();
    EXPECT_EQ(named, c.iFileLines) << run.aOut.constData();
    if (c.bSummaryLast) {
        EXPECT_TRUE(lines.constLast().contains(QStringLiteral("summary")) ||
                    lines.constLast().startsWith(QStringLiteral("Done: 4 of 4 files")))
            << run.aOut.constData();
    }
    EXPECT_EQ(FileNames(dir.filePath(QStringLiteral("out"))).size(), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliOutputLines,
    ::testing::Values(TLinesCase{"Pipe", {}, 1, true, 0},
                      TLinesCase{"Verbose", Words({"-v"}), 5, true, 4},
                      TLinesCase{"VerboseLong", Words({"--verbose"}), 5, true, 4},
                      TLinesCase{"Quiet", Words({"-q"}), 0, false, 0},
                      TLinesCase{"Json", Words({"--json"}), 5, true, 4},
                      TLinesCase{"JsonQuiet", Words({"--json", "-q"}), 5, true, 4}),
    [](const auto &row) { return std::string(row.param.sName); });

struct TJobLineCase
{
    const char *sName;
    QStringList aArguments; // the run's, with -q and --manifest M given around them
    QStringList aWords;     // words the manifest's first line must hold
    const char *sDamaged;   // the file whose byte is flipped, below the folder
    qint64 iOffset;         // the byte flipped
};

class CliJobLine : public ::testing::TestWithParam<TJobLineCase>
{
};

// The manifest of a quiet run begins with the job, seed and all; sha256sum -c --strict passes
// over it, and verify, given the manifest alone, tells where the flipped byte is.
TEST_P(CliJobLine, LetsVerifyAloneFindTheBadOffset)
{
    const TJobLineCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out"));
    const TProcessRun run = RunCliProgram(Words({"-q", "--manifest", "out/M"}) + c.aArguments +
                                              QStringList{QStringLiteral("out")},
                                          dir.path());
    ASSERT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.constData();
    EXPECT_TRUE(run.aOut.isEmpty()) << run.aOut.constData();

    const QStringList manifest = TextLines(FileBytes(out + QStringLiteral("/M")));
    ASSERT_FALSE(manifest.isEmpty());
    const QString first = manifest.constFirst();
    EXPECT_TRUE(first.startsWith(kHeaderStart)) << first.toStdString();
    const QStringList words = first.mid(kHeaderStart.size()).split(u' ');
    for (const QString &word : c.aWords) {
        EXPECT_TRUE(words.contains(word)) << word.toStdString() << " in " << first.toStdString();
    }

    const TProcessOptions check{.sProgram = QStringLiteral("sha256sum"),
                                .aArguments = Words({"-c", "--strict", "M"}),
                                .sWorkDir = out};
    const TProcessRun checked = RunProcess(check);
    EXPECT_TRUE(checked.bFinished && checked.iExitStatus == 0)
        << checked.aOut.constData() << checked.aErr.constData();

    // A file of random name is the one the manifest's first file line names.
    ASSERT_GT(manifest.size(), 1);
    const QString name = c.sDamaged != nullptr
                             ? QLatin1String(c.sDamaged)
                             : manifest.at(1).mid(manifest.at(1).indexOf(QStringLiteral("  ")) + 2);
    const QString damaged = out + u'/' + name;
    QByteArray bytes = FileBytes(damaged);
    ASSERT_GT(bytes.size(), c.iOffset);
    bytes[c.iOffset] = char(bytes[c.iOffset] ^ 0x01);
    ASSERT_TRUE(WriteFile(damaged, bytes));
    const TProcessRun verified = RunCliProgram(Words({"verify", "out/M"}), dir.path());
    EXPECT_EQ(verified.iExitStatus, 4) << verified.aErr.constData();
    const QString told =
        QStringLiteral("out/%1: changed, first difference at offset %2").arg(name).arg(c.iOffset);
    EXPECT_TRUE(verified.aOut.contains(told.toUtf8())) << verified.aOut.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliJobLine,
    ::testing::Values(
        TJobLineCase{"RandomSizes",
                     Words({"-n", "6", "--random", "1K,9K", "-c", "random-bytes", "--seed", "11"}),
                     Words({"count=6", "seed=11", "bytes-seed=11", "hash=sha256"}), "File3.txt",
                     700},
        TJobLineCase{"TotalSharedOut",
                     Words({"-n", "3", "--total", "10000", "-c", "random-bytes", "--seed", "4"}),
                     Words({"count=3", "seed=4", "last=3334"}), "File2.txt", 3000},
        TJobLineCase{"CompressibleInATree",
                     Words({"-n", "8", "--size", "8K", "--compressible", "50", "--dedupe", "50",
                            "--tree", "1,2", "-c", "random-bytes", "--seed", "9"}),
                     Words({"compressible=50", "dedupe=50", "tree=1,2,0"}), "0/File0.txt", 5000},
        TJobLineCase{"RandomNames",
                     Words({"-n", "3", "--size", "2K", "--naming", "random", "-c", "random-bytes",
                            "--seed", "2"}),
                     Words({"naming=2", "seed=2"}), nullptr, 1000}),
    [](const auto &row) { return std::string(row.param.sName); });

struct TRefusalCase
{
    const char *sName;
    QStringList aArguments;
    const char *sReason; // the error line holds it
};

class CliQuietRefuses : public ::testing::TestWithParam<TRefusalCase>
{
};

// -q shows nothing, so what would show something is refused with the reason, before any file.
TEST_P(CliQuietRefuses, WhatWouldShowSomething)
{
    const TRefusalCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run = RunCliProgram(
        Words({"-n", "2", "--size", "1K"}) + c.aArguments + QStringList{"out"}, dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 2);
    EXPECT_TRUE(run.aErr.contains(c.sReason)) << run.aErr.constData();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out"))));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliQuietRefuses,
    ::testing::Values(TRefusalCase{"Progress", Words({"-q", "--progress"}),
                                   "--quiet and --progress cannot be combined"},
                      TRefusalCase{"ProgressFirst", Words({"--progress", "--quiet"}),
                                   "--quiet and --progress cannot be combined"},
                      TRefusalCase{"Verbose", Words({"-qv"}),
                                   "--quiet and --verbose cannot be combined"}),
    [](const auto &row) { return std::string(row.param.sName); });

struct TDryRunSeedCase
{
    const char *sName;
    QStringList aArguments;
};

class CliDryRunSeed : public ::testing::TestWithParam<TDryRunSeedCase>
{
};

// A dry run tells the seed its random sizes come from, and a run given that seed makes the
// sizes it listed.
TEST_P(CliDryRunSeed, IsTheOneThatMakesTheSizesListed)
{
    const TDryRunSeedCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList job = Words({"-n", "5", "--random", "1,5000", "-u", "B"}) + c.aArguments;
    const TProcessRun dry = RunCliProgram(
        job + Words({"--dry-run", "--json"}) + QStringList{QStringLiteral("out")}, dir.path());
    ASSERT_TRUE(dry.bFinished && dry.iExitStatus == 0) << dry.aErr.constData();
    const QList<QJsonObject> lines = JsonLines(dry.aOut);
    ASSERT_EQ(lines.size(), 6);
    const QString seed = lines.constLast().value(QStringLiteral("seed")).toString();
    ASSERT_FALSE(seed.isEmpty()) << dry.aOut.constData();
    if (c.aArguments.contains(QStringLiteral("--seed"))) {
        EXPECT_EQ(seed, c.aArguments.constLast());
    }

    const TProcessRun text = RunCliProgram(job + Words({"--dry-run", "--seed"}) +
                                               QStringList{seed, QStringLiteral("out")},
                                           dir.path());
    ASSERT_TRUE(text.bFinished && text.iExitStatus == 0) << text.aErr.constData();
    EXPECT_TRUE(TextLines(text.aOut).constLast().endsWith(QStringLiteral("; seed ") + seed))
        << text.aOut.constData();

    const TProcessRun made = RunCliProgram(
        job + Words({"-q", "--seed"}) + QStringList{seed, QStringLiteral("out")}, dir.path());
    ASSERT_TRUE(made.bFinished && made.iExitStatus == 0) << made.aErr.constData();
    for (int i = 0; i < 5; ++i) {
        const QString name = lines[i].value(QStringLiteral("name")).toString();
        EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("out/") + name)).size(),
                  lines[i].value(QStringLiteral("size")).toInteger())
            << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CliDryRunSeed,
                         ::testing::Values(TDryRunSeedCase{"Given", Words({"--seed", "31"})},
                                           TDryRunSeedCase{"Fresh", {}}),
                         [](const auto &row) { return std::string(row.param.sName); });

// Options given to verify that describe another run than the manifest's first line are refused,
// each word that differs told; the run's own options are taken.
TEST(CliVerifyJobLine, RefusesOptionsOfAnotherRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList job = Words({"-n", "3", "--size", "2K", "-c", "random-bytes"});
    const TProcessRun made =
        RunCliProgram(job + Words({"--seed", "7", "-q", "--manifest", "M", "out"}), dir.path());
    ASSERT_TRUE(made.bFinished && made.iExitStatus == 0) << made.aErr.constData();

    const TProcessRun other = RunCliProgram(QStringList{QStringLiteral("verify")} + job +
                                                Words({"--seed", "8", "-n", "4", "M", "out"}),
                                            dir.path());
    EXPECT_EQ(other.iExitStatus, 2);
    EXPECT_TRUE(other.aErr.contains("count (3, given 4)")) << other.aErr.constData();
    EXPECT_TRUE(other.aErr.contains("seed (7, given 8)")) << other.aErr.constData();
    EXPECT_TRUE(other.aOut.isEmpty()) << other.aOut.constData();

    const TProcessRun same = RunCliProgram(QStringList{QStringLiteral("verify")} + job +
                                               Words({"--seed", "7", "M", "out"}),
                                           dir.path());
    EXPECT_EQ(same.iExitStatus, 0) << same.aErr.constData();
    EXPECT_TRUE(same.aErr.isEmpty()) << same.aErr.constData();
}

// The manifest merged from a job's shards begins with the whole job's line, so verify alone
// tells the offset in it too.
TEST(CliVerifyJobLine, IsKeptByTheMergeOfShards)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList job =
        Words({"-n", "5", "--random", "1K,3K", "-c", "random-bytes", "--seed", "12"});
    for (const char *shard : {"0/2", "1/2"}) {
        const TProcessRun part =
            RunCliProgram(job + Words({"-q", "--shard"}) +
                              QStringList{QLatin1String(shard), QStringLiteral("--manifest"),
                                          QStringLiteral("M.") + QLatin1String(shard).left(1),
                                          QStringLiteral("out")},
                          dir.path());
        ASSERT_TRUE(part.bFinished && part.iExitStatus == 0) << part.aErr.constData();
    }
    const TProcessRun merged =
        RunCliProgram(Words({"merge-manifests", "-o", "out/M", "M.0", "M.1"}), dir.path());
    ASSERT_TRUE(merged.bFinished && merged.iExitStatus == 0) << merged.aErr.constData();
    const QStringList manifest = TextLines(FileBytes(dir.filePath(QStringLiteral("out/M"))));
    ASSERT_EQ(manifest.size(), 6);
    EXPECT_TRUE(manifest.constFirst().startsWith(kHeaderStart + QStringLiteral("count=5 ")))
        << manifest.constFirst().toStdString();

    const QString damaged = dir.filePath(QStringLiteral("out/File3.txt"));
    QByteArray bytes = FileBytes(damaged);
    ASSERT_GT(bytes.size(), 900);
    bytes[900] = char(bytes[900] ^ 0x40);
    ASSERT_TRUE(WriteFile(damaged, bytes));
    const TProcessRun verified = RunCliProgram(Words({"verify", "out/M"}), dir.path());
    EXPECT_EQ(verified.iExitStatus, 4) << verified.aErr.constData();
    EXPECT_TRUE(verified.aOut.contains("out/File3.txt: changed, first difference at offset 900"))
        << verified.aOut.constData();
}

// xxhsum takes the job's line as sha256sum does: as a comment from 0.8.2 on, with --strict too;
// an older one counts it as one improperly formatted line and still passes without --strict.
TEST(CliVerifyJobLine, IsPassedOverByXxhsum)
{
    const TProcessRun version =
        RunProcess({.sProgram = QStringLiteral("xxhsum"), .aArguments = Words({"--version"})});
    if (!version.bFinished || version.iExitStatus != 0) {
        GTEST_SKIP() << "xxhsum is not installed";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun made = RunCliProgram(
        Words({"-n", "3", "--size", "1K", "--hash", "xxh128", "-q", "--manifest", "out/M", "out"}),
        dir.path());
    ASSERT_TRUE(made.bFinished && made.iExitStatus == 0) << made.aErr.constData();
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(FileBytes(out + QStringLiteral("/M")).startsWith(kHeaderStart.toUtf8()));
    const TProcessRun plain = RunProcess(
        {.sProgram = QStringLiteral("xxhsum"), .aArguments = Words({"-c", "M"}), .sWorkDir = out});
    EXPECT_EQ(plain.iExitStatus, 0) << plain.aOut.constData() << plain.aErr.constData();

    static const QRegularExpression number(QStringLiteral("xxhsum ([0-9]+)\\.([0-9]+)\\.([0-9]+)"));
    const QRegularExpressionMatch match =
        number.match(QString::fromUtf8(version.aOut + version.aErr));
    ASSERT_TRUE(match.hasMatch()) << version.aOut.constData() << version.aErr.constData();
    const int release = match.captured(1).toInt() * 10000 + match.captured(2).toInt() * 100 +
                        match.captured(3).toInt();
    if (release < 802) {
        GTEST_SKIP() << "xxhsum " << match.captured(0).toStdString()
                     << " takes no comment line with --strict";
    }
    const TProcessRun strict = RunProcess({.sProgram = QStringLiteral("xxhsum"),
                                           .aArguments = Words({"-c", "--strict", "M"}),
                                           .sWorkDir = out});
    EXPECT_EQ(strict.iExitStatus, 0) << strict.aOut.constData() << strict.aErr.constData();
}

} // namespace
