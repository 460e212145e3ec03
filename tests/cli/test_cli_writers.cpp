// Several writers through the real program: the files, the JSON lines and the manifest of one
// writer, and a stop that ends every writer and names every file it left not whole.

#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <ostream>
#include <utility>
#include <vector>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/types.h>
#endif

namespace {

struct TWritersCase
{
    const char *sName;
    QStringList aArguments;
};

void PrintTo(const TWritersCase &c, std::ostream *out)
{
    *out << c.sName;
}

class CliWriters : public ::testing::TestWithParam<TWritersCase>
{
};

// The JSON lines without the run's own figures (its time), with the folder's name taken out.
QStringList ComparableLines(const QByteArray &out, const QString &folder)
{
    QStringList lines;
    for (QJsonObject line : JsonLines(out)) {
        line.remove(QStringLiteral("seconds"));
        QString path = line.value(QStringLiteral("path")).toString();
        if (!path.isEmpty())
            line.insert(QStringLiteral("path"), path.remove(folder));
        lines << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
    }
    return lines;
}

TEST_P(CliWriters, MakeTheFilesLinesAndManifestOfOneWriter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto make = [&](const char *writers) {
        const QString folder = dir.filePath(QStringLiteral("j") + QLatin1String(writers));
        QStringList arguments =
            Words({"-n", "150", "--seed", "77", "--json", "-j", writers, "--manifest"});
        arguments << folder + QStringLiteral(".manifest") << GetParam().aArguments << folder;
        const TProcessRun run = RunCliProgram(arguments, dir.path());
        EXPECT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.constData();
        return std::pair{folder, run};
    };
    const auto [one, oneRun] = make("1");
    const auto [three, threeRun] = make("3");

    const QStringList entries = EntriesBelow(one);
    ASSERT_GE(entries.size(), 150);
    EXPECT_EQ(EntriesBelow(three), entries);
    for (const QString &entry : entries) {
        if (QFileInfo(one + u'/' + entry).isFile()) {
            EXPECT_TRUE(FileBytes(one + u'/' + entry) == FileBytes(three + u'/' + entry))
                << entry.toStdString();
        }
    }
    EXPECT_EQ(ComparableLines(threeRun.aOut, three), ComparableLines(oneRun.aOut, one));
    const QByteArray manifest = FileBytes(one + QStringLiteral(".manifest"));
    EXPECT_EQ(TextLines(manifest).size(), 150);
    EXPECT_TRUE(FileBytes(three + QStringLiteral(".manifest")) == manifest);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliWriters,
    ::testing::Values(
        TWritersCase{"RandomBytesInATree",
                     Words({"--random", "0,200K", "-c", "random-bytes", "--tree", "2,3"})},
        TWritersCase{"LettersByRandomName", Words({"--random", "1,40K", "-c", "letters", "--naming",
                                                   "random", "--hash", "xxh128"})},
        TWritersCase{"ZeroInFolders", Words({"--grow", "0,3K", "--files-per-dir", "7"})}),
    TRowName());

// Where a layout puts files: each leaf folder with the numbers of the files it holds.
struct TLayoutCase
{
    const char *sName;
    QStringList aArguments;
    std::vector<std::pair<QString, std::vector<int>>> aLeaves;
};

void PrintTo(const TLayoutCase &c, std::ostream *out)
{
    *out << c.sName;
}

class CliLayout : public ::testing::TestWithParam<TLayoutCase>
{
};

// Every leaf and the folders above it, and each file in its leaf, as EntriesBelow lists them.
QStringList ExpectedEntries(const TLayoutCase &c)
{
    QSet<QString> entries;
    for (const auto &[leaf, files] : c.aLeaves) {
        for (qsizetype slash = leaf.indexOf(u'/'); slash >= 0;
             slash = leaf.indexOf(u'/', slash + 1))
            entries.insert(leaf.left(slash));
        entries.insert(leaf);
        for (const int file : files)
            entries.insert(leaf + QStringLiteral("/File%1.txt").arg(file));
    }
    QStringList sorted(entries.begin(), entries.end());
    sorted.sort();
    return sorted;
}

// Consecutive files share a leaf, and one writer or two put each file in the same place.
TEST_P(CliLayout, PutsEachFileIntoTheLeafOfItsNumber)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char *writers : {"1", "2"}) {
        const QString folder = dir.filePath(QStringLiteral("j") + QLatin1String(writers));
        const TProcessRun run = RunCliProgram(Words({"--size", "1", "-q", "-j", writers})
                                                  << GetParam().aArguments << folder,
                                              dir.path());
        ASSERT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.constData();
        EXPECT_EQ(EntriesBelow(folder), ExpectedEntries(GetParam())) << writers << " writers";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliLayout,
    ::testing::Values(
        // 10 files in 4 leaves: the first two hold one more.
        TLayoutCase{"OneLevel",
                    Words({"-n", "10", "--tree", "1,4"}),
                    {{"0", {0, 1, 2}}, {"1", {3, 4, 5}}, {"2", {6, 7}}, {"3", {8, 9}}}},
        TLayoutCase{"TwoLevels",
                    Words({"-n", "6", "--tree", "2,2"}),
                    {{"0/0", {0, 1}}, {"0/1", {2, 3}}, {"1/0", {4}}, {"1/1", {5}}}},
        // Fewer files than leaves: spread over the whole tree; a leaf without files is not made.
        TLayoutCase{
            "FewerFilesThanLeaves", Words({"-n", "2", "--tree", "1,4"}), {{"0", {0}}, {"2", {1}}}},
        TLayoutCase{"FilesPerFolder",
                    Words({"-n", "7", "--files-per-dir", "3"}),
                    {{"0", {0, 1, 2}}, {"1", {3, 4, 5}}, {"2", {6}}}}),
    TRowName());

#ifdef Q_OS_LINUX

// A stop ends every writer within its piece: the lines come in file order, a file said done is
// whole, every file on disk has its line, and the summary names each file left not whole.
TEST(CliWritersStop, EndsEveryWriterAndNamesEveryFileLeftNotWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("out"));
    bool growing = false;
    bool signalled = false;
    const TProcessRun run = RunProcess(
        {.sProgram = CliProgramPath(),
         .aArguments = Words({"-n", "6", "--size", "1GiB", "-j", "3", "--json"}) << folder,
         .iTimeoutMs = 120000,
         .aWhileRunning = [&](qint64 pid) {
             for (int i = 0; i < 60000 && !growing; ++i) {
                 growing = QFileInfo(folder + QStringLiteral("/File0.txt")).size() > 0;
                 if (!growing)
                     QThread::msleep(1);
             }
             signalled = ::kill(pid_t(pid), growing ? SIGINT : SIGKILL) == 0;
         }});
    ASSERT_TRUE(growing && signalled);
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 130);

    const QList<QJsonObject> lines = JsonLines(run.aOut);
    ASSERT_GE(lines.size(), 2);
    const QJsonObject summary = lines.constLast();
    EXPECT_EQ(summary.value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
    QStringList notWhole;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QJsonObject &line = lines.at(i);
        const QString path = line.value(QStringLiteral("path")).toString();
        EXPECT_EQ(line.value(QStringLiteral("name")).toString(),
                  QStringLiteral("File%1.txt").arg(i));
        const qint64 written = line.value(QStringLiteral("bytes_written")).toInteger();
        EXPECT_EQ(QFileInfo(path).size(), written) << i;
        if (line.value(QStringLiteral("status")).toString() == QLatin1String("done"))
            EXPECT_EQ(written, qint64(1) << 30) << i;
        else if (written < (qint64(1) << 30))
            notWhole << path;
    }
    EXPECT_FALSE(notWhole.isEmpty());
    EXPECT_EQ(FileNames(folder).size(), lines.size() - 1);
    QStringList named;
    const QJsonArray partials = summary.value(QStringLiteral("partial_files")).toArray();
    for (const QJsonValue &file : partials)
        named << file.toObject().value(QStringLiteral("path")).toString();
    if (partials.isEmpty())
        named << summary.value(QStringLiteral("partial_file"))
                     .toObject()
                     .value(QStringLiteral("path"))
                     .toString();
    EXPECT_EQ(named, notWhole);
}

#endif

} // namespace
