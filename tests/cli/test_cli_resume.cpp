// Going on with a set a run left unfinished: --resume keeps the files that are whole, makes every
// other again and writes the manifest of the whole set; --no-clobber tells what it left alone and
// never writes a manifest that leaves files out.
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <ostream>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#endif

namespace {

// A time no run of a test makes: a file that still has it was not written again.
const QDateTime kLongAgo = QDateTime::fromSecsSinceEpoch(1000000000);

bool SetModifiedLongAgo(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) &&
           file.setFileTime(kLongAgo, QFileDevice::FileModificationTime);
}

bool ModifiedLongAgo(const QString &path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime) == kLongAgo;
}

qint64 InodeOf(const QString &path)
{
#ifdef Q_OS_LINUX
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_ino) : -1;
#else
    Q_UNUSED(path);
    return 0;
#endif
}

// The statuses of a run's JSON file lines, in order.
QStringList Statuses(const QList<QJsonObject> &lines)
{
    QStringList statuses;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        statuses << lines.at(i).value(QStringLiteral("status")).toString();
    return statuses;
}

// sha256sum -c (or xxhsum) and the program's own verify both pass the manifest of folder.
void ExpectManifestPasses(const QString &manifest, const QString &folder)
{
    const TProcessRun sums = RunProcess({.sProgram = QStringLiteral("sha256sum"),
                                         .aArguments = {QStringLiteral("-c"), manifest},
                                         .sWorkDir = folder});
    EXPECT_TRUE(sums.bFinished);
    EXPECT_EQ(sums.iExitStatus, 0) << sums.aOut.constData() << sums.aErr.constData();
    const TProcessRun verify =
        RunCliProgram({QStringLiteral("verify"), manifest, folder}, QDir::tempPath());
    EXPECT_TRUE(verify.bFinished);
    EXPECT_EQ(verify.iExitStatus, 0) << verify.aOut.constData() << verify.aErr.constData();
}

// ---- a run stopped by a signal, then resumed -----------------------------------------------

#ifdef Q_OS_LINUX

// A run stopped by SIGINT in the middle of its second file leaves it not whole; the same command
// with --resume keeps the first file as it is, makes the cut one again and the rest, and its
// manifest of all three files passes sha256sum and verify.
TEST(CliResume, MakesAStoppedSetWholeAndKeepsWhatWasWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("out"));
    const QString manifest = dir.filePath(QStringLiteral("MANIFEST"));
    const QString first = folder + QStringLiteral("/File0.txt");
    const QString second = folder + QStringLiteral("/File1.txt");
    constexpr qint64 kSecondSize = qint64(257) << 20;
    const QStringList arguments = Words({"-n", "3", "--grow", "1M,256M", "-c", "letters", "--seed",
                                         "9", "--json", "--manifest"})
                                  << manifest << folder;
    bool growing = false;
    bool signalled = false;
    const TProcessRun stopped =
        RunProcess({.sProgram = CliProgramPath(),
                    .aArguments = arguments,
                    .iTimeoutMs = 120000,
                    .aWhileRunning = [&](qint64 pid) {
                        // Stopped once the second file has its first piece.
                        for (int i = 0; i < 60000 && !growing; ++i) {
                            growing = QFileInfo(second).size() > 0;
                            if (!growing)
                                QThread::msleep(1);
                        }
                        signalled = ::kill(pid_t(pid), growing ? SIGINT : SIGKILL) == 0;
                    }});
    ASSERT_TRUE(growing && signalled);
    ASSERT_TRUE(stopped.bFinished);
    ASSERT_EQ(stopped.iExitStatus, 130) << stopped.aErr.constData();
    const qint64 cut = QFileInfo(second).size();
    ASSERT_GT(cut, 0);
    ASSERT_LT(cut, kSecondSize) << "the stop came after the second file was whole";
    EXPECT_FALSE(QFileInfo::exists(manifest));
    ASSERT_TRUE(SetModifiedLongAgo(first));
    const qint64 firstInode = InodeOf(first);

    const TProcessRun resumed =
        RunCliProgram(QStringList{QStringLiteral("--resume")} + arguments, dir.path());
    ASSERT_TRUE(resumed.bFinished);
    EXPECT_EQ(resumed.iExitStatus, 0) << resumed.aErr.constData();
    const QList<QJsonObject> lines = JsonLines(resumed.aOut);
    ASSERT_EQ(lines.size(), 4) << resumed.aOut.constData();
    EXPECT_EQ(Statuses(lines), Words({"kept", "done", "done"}));
    const QJsonObject &summary = lines.constLast();
    EXPECT_EQ(summary.value(QStringLiteral("files_done")).toInteger(), 3);
    EXPECT_EQ(summary.value(QStringLiteral("files_kept")).toInteger(), 1);
    EXPECT_EQ(summary.value(QStringLiteral("bytes_written")).toInteger(),
              kSecondSize + (qint64(513) << 20));

    EXPECT_TRUE(ModifiedLongAgo(first)) << "the whole file was written again";
    EXPECT_EQ(InodeOf(first), firstInode);
    EXPECT_EQ(QFileInfo(second).size(), kSecondSize);
    EXPECT_EQ(TextLines(FileBytes(manifest)).size(), 3);
    ExpectManifestPasses(manifest, folder);
}

// Bytes the process has read so far, from /proc; -1 when it cannot be told.
qint64 BytesRead(qint64 pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    }
    return -1;
}

// A stop while a file already there is read leaves it as it is, unchecked: neither kept nor made
// again, nor told as a partial file.
TEST(CliResume, AStopWhileAFileIsReadLeavesItAsItIs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("out"));
    const QString file = folder + QStringLiteral("/File0.txt");
    constexpr qint64 kSize = qint64(8) << 30;
    const QStringList job = Words({"-n", "1", "--size", "8G", "--seed", "2", "--json"}) << folder;
    // Made as a hole, so that it costs no room; read back, it is the zeros the job makes.
    ASSERT_EQ(RunCliProgram(job + Words({"--allocate", "sparse"}), dir.path()).iExitStatus, 0);
    ASSERT_TRUE(SetModifiedLongAgo(file));
    bool reading = false;
    bool signalled = false;
    const TProcessRun run = RunProcess({.sProgram = CliProgramPath(),
                                        .aArguments = job + Words({"--resume"}),
                                        .iTimeoutMs = 120000,
                                        .aWhileRunning = [&](qint64 pid) {
                                            for (int i = 0; i < 60000 && !reading; ++i) {
                                                reading = BytesRead(pid) > (qint64(64) << 20);
                                                if (!reading)
                                                    QThread::msleep(1);
                                            }
                                            signalled =
                                                ::kill(pid_t(pid), reading ? SIGINT : SIGKILL) == 0;
                                        }});
    ASSERT_TRUE(reading && signalled);
    ASSERT_TRUE(run.bFinished);
    const QList<QJsonObject> lines = JsonLines(run.aOut);
    ASSERT_EQ(lines.size(), 2) << run.aOut.constData();
    ASSERT_NE(Statuses(lines), QStringList{QStringLiteral("kept")})
        << "the file was read whole before the stop";
    EXPECT_EQ(run.iExitStatus, 130) << run.aErr.constData();
    EXPECT_EQ(Statuses(lines), QStringList{QStringLiteral("cancelled")});
    EXPECT_EQ(lines.at(0).value(QStringLiteral("bytes_written")).toInteger(), 0);
    EXPECT_FALSE(lines.constLast().contains(QStringLiteral("partial_file")));
    EXPECT_TRUE(ModifiedLongAgo(file));
    EXPECT_EQ(QFileInfo(file).size(), kSize);
}

#endif

// ---- what --resume finds at a file's name --------------------------------------------------

// What stands at File1.txt of a whole set before it is resumed.
enum class TFound
{
    Whole,
    ByteChangedInTheMiddle,
    OneByteShort,
    OneByteLonger,
    Nothing,
    LinkToAWholeCopy,
};

struct TResumeCase
{
    const char *sName = "";
    TFound iFound = TFound::Whole;
    QStringList aMore{}; // more options for both runs
    const char *sStatus = "kept";
};

void PrintTo(const TResumeCase &c, std::ostream *out)
{
    *out << c.sName;
}

class CliResumeFinds : public ::testing::TestWithParam<TResumeCase>
{
};

// A set of 3 MiB files of random bytes (or small files written together), its manifest taken,
// one file spoilt: --resume makes that file again and keeps every other as it is, and its
// manifest is the very one the first run wrote.
TEST_P(CliResumeFinds, KeepsOnlyWholeFiles)
{
    const TResumeCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("out"));
    const QString manifest = dir.filePath(QStringLiteral("MANIFEST"));
    const QStringList arguments =
        c.aMore + Words({"-c", "random-bytes", "--seed", "5", "--json", "--manifest"})
        << manifest << folder;
    const TProcessRun made = RunCliProgram(arguments, dir.path());
    ASSERT_EQ(made.iExitStatus, 0) << made.aErr.constData();
    const QByteArray wholeManifest = FileBytes(manifest);
    const QStringList names = FileNames(folder);
    ASSERT_GE(names.size(), 3);

    const QString spoilt = folder + QStringLiteral("/File1.txt");
    const qint64 size = QFileInfo(spoilt).size();
    const QString copy = dir.filePath(QStringLiteral("copy"));
    ASSERT_TRUE(QFile::copy(spoilt, copy));
    QFile file(spoilt);
    switch (c.iFound) {
    case TFound::Whole:
        break;
    case TFound::ByteChangedInTheMiddle: {
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(size / 2));
        const QByteArray byte = file.peek(1);
        ASSERT_EQ(file.write(QByteArray(1, char(~byte.at(0)))), 1);
        file.close();
        break;
    }
    case TFound::OneByteShort:
        ASSERT_TRUE(file.resize(size - 1));
        break;
    case TFound::OneByteLonger:
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write("x"), 1);
        file.close();
        break;
    case TFound::Nothing:
        ASSERT_TRUE(file.remove());
        break;
    case TFound::LinkToAWholeCopy:
        ASSERT_TRUE(file.remove());
        ASSERT_TRUE(QFile::link(copy, spoilt));
        break;
    }
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        if (QFileInfo::exists(path)) {
            ASSERT_TRUE(SetModifiedLongAgo(path)) << name.toStdString();
        }
    }
    const QByteArray copyBytes = FileBytes(copy);

    const TProcessRun resumed =
        RunCliProgram(QStringList{QStringLiteral("--resume")} + arguments, dir.path());
    ASSERT_TRUE(resumed.bFinished);
    EXPECT_EQ(resumed.iExitStatus, 0) << resumed.aErr.constData();
    const QList<QJsonObject> lines = JsonLines(resumed.aOut);
    ASSERT_EQ(lines.size(), names.size() + 1) << resumed.aOut.constData();
    QStringList expected(names.size(), QStringLiteral("kept"));
    expected[1] = QLatin1String(c.sStatus);
    EXPECT_EQ(Statuses(lines), expected);
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_FALSE(QFileInfo(path).isSymLink()) << name.toStdString();
        EXPECT_EQ(ModifiedLongAgo(path), path != spoilt || c.iFound == TFound::Whole)
            << name.toStdString();
    }
    EXPECT_EQ(FileBytes(spoilt), copyBytes);
    EXPECT_EQ(FileBytes(copy), copyBytes) << "the link's target was written through";
    EXPECT_EQ(FileBytes(manifest), wholeManifest);
    ExpectManifestPasses(manifest, folder);
}

const QStringList kLarge = Words({"-n", "4", "--size", "3M"});
const QStringList kSmallTogether = Words({"-n", "12", "--size", "6K", "-j", "2"});

INSTANTIATE_TEST_SUITE_P(
    Table, CliResumeFinds,
    ::testing::Values(
        TResumeCase{.sName = "EveryFileWhole", .iFound = TFound::Whole, .aMore = kLarge},
        TResumeCase{.sName = "ByteChangedInTheMiddle",
                    .iFound = TFound::ByteChangedInTheMiddle,
                    .aMore = kLarge,
                    .sStatus = "done"},
        TResumeCase{.sName = "OneByteShort",
                    .iFound = TFound::OneByteShort,
                    .aMore = kLarge,
                    .sStatus = "done"},
        TResumeCase{.sName = "OneByteLonger",
                    .iFound = TFound::OneByteLonger,
                    .aMore = kLarge,
                    .sStatus = "done"},
        TResumeCase{
            .sName = "Missing", .iFound = TFound::Nothing, .aMore = kLarge, .sStatus = "done"},
        TResumeCase{.sName = "LinkToAWholeCopy",
                    .iFound = TFound::LinkToAWholeCopy,
                    .aMore = kLarge,
                    .sStatus = "done"},
        TResumeCase{
            .sName = "SmallFilesTogetherWhole", .iFound = TFound::Whole, .aMore = kSmallTogether},
        TResumeCase{.sName = "SmallFilesTogetherByteChanged",
                    .iFound = TFound::ByteChangedInTheMiddle,
                    .aMore = kSmallTogether,
                    .sStatus = "done"}),
    TRowName());

// Files of another seed have the sizes but not the bytes: none is kept.
TEST(CliResume, FilesOfAnotherSeedAreMadeAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList job = Words({"-n", "3", "--size", "64K", "-c", "letters", "--json", "out"});
    ASSERT_EQ(RunCliProgram(job + Words({"--seed", "1"}), dir.path()).iExitStatus, 0);
    const TProcessRun resumed = RunCliProgram(job + Words({"--seed", "2", "--resume"}), dir.path());
    EXPECT_EQ(resumed.iExitStatus, 0) << resumed.aErr.constData();
    EXPECT_EQ(Statuses(JsonLines(resumed.aOut)), Words({"done", "done", "done"}));
}

// A folder at a file's name is not replaced: the file fails, and no manifest takes the place of
// the one there.
TEST(CliResume, AFolderAtAFilesNameFailsItAndKeepsTheManifest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList job =
        Words({"-n", "3", "--size", "1K", "--seed", "4", "--manifest", "M", "--resume", "out"});
    ASSERT_EQ(RunCliProgram(job, dir.path()).iExitStatus, 0);
    const QByteArray earlier = FileBytes(dir.filePath(QStringLiteral("M")));
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("out/File1.txt"))));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out/File1.txt")));
    const TProcessRun run = RunCliProgram(job, dir.path());
    EXPECT_EQ(run.iExitStatus, 1) << run.aErr.constData();
    EXPECT_TRUE(run.aErr.contains("File1.txt")) << run.aErr.constData();
    EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("M"))), earlier);
}

// --resume is made from the seed of the run it goes on with, and is not --no-clobber.
TEST(CliResume, NeedsASeedAndRefusesNoClobber)
{
    for (const QStringList &arguments :
         {Words({"--resume", "-n", "2", "--size", "1", "out"}),
          Words({"--resume", "-N", "--seed", "1", "-n", "2", "--size", "1", "out"})}) {
        const std::string label = arguments.join(QLatin1Char(' ')).toStdString();
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const TProcessRun run = RunCliProgram(arguments, dir.path());
        EXPECT_EQ(run.iExitStatus, 2) << label;
        EXPECT_EQ(TextLines(run.aErr).size(), 1) << label << run.aErr.constData();
        EXPECT_TRUE(run.aErr.contains("--resume")) << label;
        EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty()) << label;
    }
}

// ---- --no-clobber ----------------------------------------------------------------------------

// What stands at a name is told with the file skipped, on stderr and in its JSON line.
TEST(CliNoClobber, TellsWhatIsThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out/File2.txt")));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("out/File0.txt")), QByteArray(1536, 'o')));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")),
                            dir.filePath(QStringLiteral("out/File3.txt"))));
    const TProcessRun run =
        RunCliProgram(Words({"-n", "4", "--size", "2", "-N", "--json", "out"}), dir.path());
    EXPECT_EQ(run.iExitStatus, 1);
    const QString out = dir.filePath(QStringLiteral("out/"));
    EXPECT_EQ(TextLines(run.aErr),
              QStringList(
                  {QStringLiteral("plenwick-cli: skipped %1File0.txt: a regular file of "
                                  "1536 bytes is there")
                       .arg(out),
                   QStringLiteral("plenwick-cli: skipped %1File2.txt: a folder is there").arg(out),
                   QStringLiteral("plenwick-cli: skipped %1File3.txt: a symbolic link is there")
                       .arg(out)}));
    const QList<QJsonObject> lines = JsonLines(run.aOut);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(Statuses(lines), Words({"skipped", "done", "skipped", "skipped"}));
    EXPECT_EQ(lines.at(2).value(QStringLiteral("found")).toString(), QStringLiteral("a folder"));
    EXPECT_FALSE(lines.at(1).contains(QStringLiteral("found")));
}

// A manifest names every file of the job; one skipped is not the job's, so no manifest is
// written and one there already stays as it was, whether some or all were skipped.
TEST(CliNoClobber, NeverWritesAManifestThatLeavesFilesOut)
{
    for (const bool removeOne : {false, true}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QStringList job =
            Words({"-n", "3", "--size", "1K", "--seed", "8", "-N", "--manifest", "M", "out"});
        ASSERT_EQ(RunCliProgram(job, dir.path()).iExitStatus, 0) << removeOne;
        const QByteArray earlier = FileBytes(dir.filePath(QStringLiteral("M")));
        ASSERT_EQ(TextLines(earlier).size(), 3);
        if (removeOne) {
            ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("out/File0.txt"))));
        }
        const TProcessRun run = RunCliProgram(job, dir.path());
        EXPECT_EQ(run.iExitStatus, 1) << removeOne;
        EXPECT_TRUE(run.aErr.contains("is not written")) << run.aErr.constData();
        EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("M"))), earlier) << removeOne;
    }
}

} // namespace
