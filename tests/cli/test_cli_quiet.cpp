// What a run prints where nobody watches, and what it keeps instead: the summary alone into a
// pipe unless -v, nothing with -q, and the job named on the manifest's first line, which the
// checking tools pass over and verify reads. All through the real program and the real tools.

#include "tests/support/file_checks.h"
#include "tests/support/process_runner.h"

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

} // namespace
