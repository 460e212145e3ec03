// How a run ends: stopped by a signal, out of disk space, or unable to write.
#include "cli_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX

constexpr qint64 kChunk = 20971520;

TEST(CliEnds, AStopSignalFinishesTheChunkClosesTheFileAndExits130)
{
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("out"));
        QProcess process;
        process.setProgram(CliProgramPath());
        process.setArguments({QStringLiteral("-n"), QStringLiteral("3"), QStringLiteral("--size"),
                              QStringLiteral("2"), QStringLiteral("-u"), QStringLiteral("GiB"),
                              QStringLiteral("--json"), folder});
        process.start();
        ASSERT_TRUE(process.waitForStarted(30000));

        // Signal once the first file has started to grow.
        const QString first = folder + QStringLiteral("/File0.txt");
        bool growing = false;
        for (int i = 0; i < 60000 && !growing; ++i) {
            growing = QFileInfo(first).size() > 0;
            if (!growing)
                QThread::msleep(1);
        }
        ASSERT_TRUE(growing);
        ASSERT_EQ(::kill(pid_t(process.processId()), signalNumber), 0);
        ASSERT_TRUE(process.waitForFinished(120000));
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << signalNumber;
        EXPECT_EQ(process.exitCode(), 130) << signalNumber;

        const QList<QJsonObject> lines = JsonLines(process.readAllStandardOutput());
        ASSERT_GE(lines.size(), 2) << signalNumber;
        const QJsonObject &summary = lines.constLast();
        EXPECT_EQ(summary.value(QStringLiteral("status")).toString(), QStringLiteral("Cancelled"));
        EXPECT_EQ(summary.value(QStringLiteral("exit_status")).toInteger(), 130);

        // Every file before the stopped one is whole; the stopped one holds whole chunks; no
        // file after it was begun.
        const QJsonObject &stopped = lines.at(lines.size() - 2);
        EXPECT_EQ(stopped.value(QStringLiteral("status")).toString(), QStringLiteral("Cancelled"));
        for (int i = 0; i + 2 < lines.size(); ++i)
            EXPECT_EQ(lines.at(i).value(QStringLiteral("status")).toString(),
                      QStringLiteral("Done"));
        EXPECT_EQ(summary.value(QStringLiteral("files_done")).toInteger(), lines.size() - 2);
        const QString stoppedPath = stopped.value(QStringLiteral("path")).toString();
        const qint64 length = QFileInfo(stoppedPath).size();
        EXPECT_GT(length, 0);
        EXPECT_LT(length, qint64(2) << 30);
        EXPECT_EQ(length % kChunk, 0) << length;
        EXPECT_EQ(stopped.value(QStringLiteral("bytes_written")).toInteger(), length);
        EXPECT_EQ(FileNames(folder).size(), lines.size() - 1);
    }
}

// A small file system of its own, mounted for the test; needs root.
class TSmallFileSystem
{
public:
    explicit TSmallFileSystem(const QString &mountPoint) : sMountPoint(mountPoint)
    {
        if (::geteuid() != 0) {
            sSkipReason = "not running as root, cannot mount a small tmpfs";
            return;
        }
        QDir().mkpath(mountPoint);
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=8m") !=
            0) {
            sSkipReason = std::string("mounting a tmpfs failed: ") + std::strerror(errno);
            return;
        }
        bMounted = true;
    }
    ~TSmallFileSystem()
    {
        if (bMounted)
            ::umount(QFile::encodeName(sMountPoint).constData());
    }
    TSmallFileSystem(const TSmallFileSystem &) = delete;
    TSmallFileSystem &operator=(const TSmallFileSystem &) = delete;

    bool bMounted = false;
    std::string sSkipReason;

private:
    QString sMountPoint;
};

TEST(CliEnds, NotEnoughFreeSpaceStopsBeforeTheFileWithExit3)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString mountPoint = dir.filePath(QStringLiteral("small"));
    TSmallFileSystem small(mountPoint);
    if (!small.bMounted) {
        std::printf("skipped: %s\n", small.sSkipReason.c_str());
        GTEST_SKIP() << small.sSkipReason;
    }
    const TCliRun run = RunCliProgram(
        {QStringLiteral("-n"), QStringLiteral("4"), QStringLiteral("--size"), QStringLiteral("3"),
         QStringLiteral("-u"), QStringLiteral("MiB"), QStringLiteral("-c"),
         QStringLiteral("letter:D"), QStringLiteral("--json"), QStringLiteral("small/out")},
        dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 3);
    EXPECT_EQ(TextLines(run.aErr),
              QStringList{QStringLiteral("plenwick-cli: Process cancelled here. Seems that there "
                                         "is not enough free disk space :(")});
    const QList<QJsonObject> lines = JsonLines(run.aOut);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(0).value(QStringLiteral("status")).toString(), QStringLiteral("Done"));
    EXPECT_EQ(lines.at(1).value(QStringLiteral("status")).toString(), QStringLiteral("Done"));
    EXPECT_EQ(lines.at(2).value(QStringLiteral("status")).toString(), QStringLiteral("Cancelled"));
    EXPECT_EQ(lines.at(2).value(QStringLiteral("bytes_written")).toInteger(), 0);
    EXPECT_EQ(lines.at(3).value(QStringLiteral("status")).toString(), QStringLiteral("Disk full"));
    EXPECT_EQ(lines.at(3).value(QStringLiteral("files_done")).toInteger(), 2);
    EXPECT_EQ(lines.at(3).value(QStringLiteral("exit_status")).toInteger(), 3);

    const QString folder = mountPoint + QStringLiteral("/out");
    EXPECT_EQ(FileNames(folder),
              (QStringList{QStringLiteral("File0.txt"), QStringLiteral("File1.txt")}));
    for (const QString &name : FileNames(folder)) {
        const QByteArray data = FileBytes(folder + QLatin1Char('/') + name);
        EXPECT_EQ(data.size(), 3145728);
        EXPECT_TRUE(AllBytesAre(data, 'D'));
    }
}

// A named pipe where a file is to go, with or without a reader that never reads: it is left
// alone and the file counts as one that cannot be made, at once.
TEST(CliEnds, ANamedPipeInTheWayFailsInsteadOfWaiting)
{
    for (const bool withReader : {false, true}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
        const QString pipe = dir.filePath(QStringLiteral("out/File0.txt"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const int reader =
            withReader ? ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK) : -1;
        const TCliRun run =
            RunCliProgram({QStringLiteral("--size"), QStringLiteral("1"), QStringLiteral("-u"),
                           QStringLiteral("MiB"), QStringLiteral("out")},
                          dir.path(), 60000);
        char byte = 0;
        const ssize_t got = withReader ? ::read(reader, &byte, 1) : 0;
        if (reader >= 0)
            ::close(reader);
        ASSERT_TRUE(run.bFinished) << withReader;
        EXPECT_EQ(run.iExitStatus, 1);
        EXPECT_EQ(TextLines(run.aErr),
                  QStringList{QStringLiteral("plenwick-cli: Process cancelled here. Could not "
                                             "write %1: Not a regular file")
                                  .arg(pipe)});
        EXPECT_EQ(got, 0) << "bytes went into the pipe";
        EXPECT_TRUE(QFileInfo(pipe).exists());
    }
}

#endif // Q_OS_LINUX

TEST(CliEnds, AFolderThatCannotBeMadeFailsWithThePathAndTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile plain(dir.filePath(QStringLiteral("plain.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("a file, not a folder");
    plain.close();

    for (const bool json : {false, true}) {
        QStringList arguments{QStringLiteral("-n"),           QStringLiteral("2"),
                              QStringLiteral("--size"),       QStringLiteral("1"),
                              QStringLiteral("-u"),           QStringLiteral("B"),
                              QStringLiteral("plain.txt/sub")};
        if (json)
            arguments.prepend(QStringLiteral("--json"));
        const TCliRun run = RunCliProgram(arguments, dir.path());
        ASSERT_TRUE(run.bFinished);
        EXPECT_EQ(run.iExitStatus, 1);
        const QString path = dir.filePath(QStringLiteral("plain.txt/sub/File0.txt"));
        EXPECT_EQ(TextLines(run.aErr),
                  QStringList{QStringLiteral("plenwick-cli: Process cancelled here. Could not "
                                             "write %1: Not a directory")
                                  .arg(path)});
        if (json) {
            const QList<QJsonObject> lines = JsonLines(run.aOut);
            ASSERT_EQ(lines.size(), 2);
            EXPECT_EQ(lines.at(0).value(QStringLiteral("status")).toString(),
                      QStringLiteral("Failed"));
            EXPECT_EQ(lines.at(0).value(QStringLiteral("path")).toString(), path);
            EXPECT_EQ(lines.at(1).value(QStringLiteral("status")).toString(),
                      QStringLiteral("Failed"));
            EXPECT_EQ(lines.at(1).value(QStringLiteral("exit_status")).toInteger(), 1);
            EXPECT_TRUE(lines.at(1).value(QStringLiteral("message")).toString().contains(path));
        } else {
            const QStringList lines = TextLines(run.aOut);
            ASSERT_EQ(lines.size(), 2);
            EXPECT_EQ(lines.at(0), QStringLiteral("File0.txt  1.00Byte  Failed"));
            EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Failed: 0 of 2 files done")));
        }
        EXPECT_EQ(FileBytes(plain.fileName()), QByteArray("a file, not a folder"));
    }
}

} // namespace
