// The command-line program's ways of writing, run as a process and watched by strace: the back
// end asked for (--io) is the one whose system calls the run makes, whichever --fsync; a kernel
// that refuses io_uring refuses --io uring before anything is made; --direct writes files of
// every length whole on an ext4 of a loop device and is refused, with nothing made, by a file
// system that takes no direct I/O.

#include "engine/io_engine.h"
#include "tests/support/file_checks.h"
#include "tests/support/loop_mount.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"
#include "tests/support/scratch_mount.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// strace's path, or why the runs cannot be watched: no strace, or tracing refused (ptrace).
QString StracePath(std::string *sWhyNot)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) {
        *sWhyNot = "strace is not installed";
        return QString();
    }
    const TProcessRun probe = RunProcess(
        {.sProgram = strace, .aArguments = Words({"-f", "-qq", "-o", "/dev/null", "true"})});
    if (!probe.bFinished || probe.iExitStatus != 0) {
        *sWhyNot = "strace cannot trace here (ptrace refused?): " + probe.aErr.toStdString();
        return QString();
    }
    return strace;
}

// One run of plenwick-cli under strace, tracing the calls straceArguments name; the trace in
// sTrace.
struct TTracedRun
{
    TProcessRun aRun;
    QByteArray aTrace;

    // How many calls of name the run made (each traced line "PID name(...").
    qsizetype Calls(const char *name) const
    {
        const QByteArray call = QByteArray(" ") + name + '(';
        qsizetype count = 0;
        for (const QByteArray &line : aTrace.split('\n'))
            count += line.contains(call) ? 1 : 0;
        return count;
    }
};

TTracedRun RunTraced(const QString &strace, const QStringList &straceArguments,
                     const QStringList &arguments, const QString &workDir)
{
    const QString trace = workDir + QStringLiteral("/trace");
    const TProcessRun run = RunProcess(
        {.sProgram = strace,
         .aArguments =
             QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), trace}
             << straceArguments << QStringLiteral("--") << CliProgramPath() << arguments,
         .sWorkDir = workDir});
    TTracedRun traced{run, FileBytes(trace)};
    QFile::remove(trace);
    return traced;
}

// sha256sum -c of manifest in folder: whether every line checked out.
bool ManifestChecks(const QString &manifest, const QString &folder, QByteArray *sOut)
{
    const TProcessRun check = RunProcess(
        {.sProgram = QStringLiteral("sha256sum"),
         .aArguments = QStringList{QStringLiteral("-c"), QStringLiteral("--strict"), manifest},
         .sWorkDir = folder});
    *sOut = check.aOut + check.aErr;
    return check.bFinished && check.iExitStatus == 0;
}

bool UringMissing(TIoEngine iEngine, std::string *sWhy)
{
    QString reason;
    if (iEngine != TIoEngine::Uring || UringAvailable(&reason))
        return false;
    *sWhy = "no io_uring here: " + reason.toStdString();
    return true;
}

// One back end with one --fsync.
struct TIoCase
{
    const char *sName = "";
    TIoEngine iEngine = TIoEngine::Sync;
    const char *sFsync = "none";
    // A plain fsync call for every file; otherwise fewer than the files (the manifest's own, and
    // with uring each file's in its chain on the ring, as the Uring rows of CliDurability show by
    // failing one).
    bool bPlainSyncs = false;
};

inline void PrintTo(const TIoCase &test, std::ostream *out)
{
    *out << test.sName;
}

const TIoCase kIoCases[] = {
    {"SyncNone", TIoEngine::Sync, "none", false}, {"SyncEnd", TIoEngine::Sync, "end", true},
    {"SyncFile", TIoEngine::Sync, "file", true},  {"UringNone", TIoEngine::Uring, "none", false},
    {"UringEnd", TIoEngine::Uring, "end", true},  {"UringFile", TIoEngine::Uring, "file", false},
};

class CliIoEngine : public ::testing::TestWithParam<TIoCase>
{
};

// Two writers make small files together: through io_uring with uring (and then only), with
// plain calls with sync; the files are synced as --fsync says, and a manifest of them checks.
TEST_P(CliIoEngine, TheBackEndAskedForIsTheOneThatRunsWithEveryFsync)
{
    const TIoCase &test = GetParam();
    std::string why;
    if (UringMissing(test.iEngine, &why))
        GTEST_SKIP() << why;
    const QString strace = StracePath(&why);
    if (strace.isEmpty())
        GTEST_SKIP() << why;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kFiles = 40;
    const QString folder = dir.filePath(QStringLiteral("out"));
    const QString manifest = dir.filePath(QStringLiteral("MANIFEST"));
    const TTracedRun traced =
        RunTraced(strace, Words({"-e", "trace=io_uring_setup,io_uring_enter,fsync,fdatasync"}),
                  Words({"-n", "40", "--size", "1", "-u", "K", "-c", "random-bytes", "--seed", "3",
                         "-j", "2", "-q", "--fsync", test.sFsync, "--manifest"})
                      << manifest << QStringLiteral("--io") << IoEngineName(test.iEngine) << folder,
                  dir.path());
    ASSERT_TRUE(traced.aRun.bFinished) << traced.aRun.aErr.constData();
    ASSERT_EQ(traced.aRun.iExitStatus, 0) << traced.aRun.aErr.constData();
    QByteArray checked;
    EXPECT_TRUE(ManifestChecks(manifest, folder, &checked)) << checked.constData();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), kFiles);

    if (test.iEngine == TIoEngine::Uring) {
        EXPECT_GT(traced.Calls("io_uring_enter"), 0) << traced.aTrace.constData();
    } else {
        // Not even asked whether there is a ring.
        EXPECT_EQ(traced.Calls("io_uring_setup"), 0) << traced.aTrace.constData();
        EXPECT_EQ(traced.Calls("io_uring_enter"), 0) << traced.aTrace.constData();
    }
    const qsizetype syncs = traced.Calls("fsync") + traced.Calls("fdatasync");
    if (test.bPlainSyncs)
        EXPECT_GE(syncs, kFiles) << traced.aTrace.constData();
    else
        EXPECT_LT(syncs, kFiles) << traced.aTrace.constData();
}

INSTANTIATE_TEST_SUITE_P(Table, CliIoEngine, ::testing::ValuesIn(kIoCases), TRowName());

// A kernel that refuses io_uring (its setup failing, as strace makes it): --io uring is told
// and refused before anything is made; without --io the run writes with sync.
struct TRefusedRingCase
{
    const char *sName = "";
    QStringList aOptions{};
    int iExitStatus = 0;
    const char *sError = ""; // on stderr
    bool bMade = true;       // the target folder and its files
};

inline void PrintTo(const TRefusedRingCase &test, std::ostream *out)
{
    *out << test.sName;
}

class CliRefusedRing : public ::testing::TestWithParam<TRefusedRingCase>
{
};

TEST_P(CliRefusedRing, UringAskedForIsRefusedAndTheDefaultFallsBackToSync)
{
    const TRefusedRingCase &test = GetParam();
    std::string why;
    const QString strace = StracePath(&why);
    if (strace.isEmpty())
        GTEST_SKIP() << why;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("out"));
    const TTracedRun traced = RunTraced(
        strace,
        Words({"-e", "trace=io_uring_setup,io_uring_enter", "-e",
               "inject=io_uring_setup:error=ENOSYS"}),
        Words({"-n", "20", "--size", "1", "-u", "K", "-j", "2", "-q"}) << test.aOptions << folder,
        dir.path());
    ASSERT_TRUE(traced.aRun.bFinished) << traced.aRun.aErr.constData();
    EXPECT_EQ(traced.aRun.iExitStatus, test.iExitStatus) << traced.aRun.aErr.constData();
    EXPECT_EQ(traced.aRun.aErr.toStdString(), test.sError);
    EXPECT_EQ(QFileInfo::exists(folder), test.bMade);
    if (test.bMade) {
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 20);
    }
    EXPECT_EQ(traced.Calls("io_uring_enter"), 0) << traced.aTrace.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliRefusedRing,
    ::testing::Values(
        TRefusedRingCase{.sName = "UringAskedFor",
                         .aOptions = Words({"--io", "uring"}),
                         .iExitStatus = 2,
                         .sError = "plenwick-cli: io_uring is not available here (Function not "
                                   "implemented) (--io uring)\n",
                         .bMade = false},
        TRefusedRingCase{.sName = "Default"}),
    TRowName());

class CliDirectIo : public ::testing::TestWithParam<TIoEngine>
{
};

// Files of every length around a block, written with direct I/O on a real block device's file
// system: each exactly its length, its bytes the seed's (the manifest checks), the descriptors
// set to O_DIRECT.
TEST_P(CliDirectIo, FilesOfEveryLengthAreWrittenWhole)
{
    std::string why;
    if (UringMissing(GetParam(), &why))
        GTEST_SKIP() << why;
    const QString strace = StracePath(&why);
    if (strace.isEmpty())
        GTEST_SKIP() << why;
    const TLoopExt4Mount mount(qint64(64) << 20, qint64(64) << 20);
    if (!mount.Ready())
        GTEST_SKIP() << mount.SkipReason();
    for (const qint64 length :
         {qint64(0), qint64(1), qint64(4095), qint64(4096), qint64(4097), qint64(1 << 20) + 3}) {
        SCOPED_TRACE(length);
        const QString folder = mount.PathOf(QStringLiteral("out%1").arg(length));
        const QString manifest = mount.PathOf(QStringLiteral("MANIFEST%1").arg(length));
        const TTracedRun traced = RunTraced(
            strace, Words({"-e", "trace=fcntl"}),
            Words({"-n", "3", "-j", "2", "-c", "random-bytes", "--seed", "11", "-q", "--direct",
                   "--size"})
                << QString::number(length) << QStringLiteral("--io") << IoEngineName(GetParam())
                << QStringLiteral("--manifest") << manifest << folder,
            mount.Root());
        ASSERT_TRUE(traced.aRun.bFinished) << traced.aRun.aErr.constData();
        ASSERT_EQ(traced.aRun.iExitStatus, 0) << traced.aRun.aErr.constData();
        EXPECT_TRUE(traced.aTrace.contains("F_SETFL, O_WRONLY|O_DIRECT"))
            << traced.aTrace.constData();
        QByteArray checked;
        EXPECT_TRUE(ManifestChecks(manifest, folder, &checked)) << checked.constData();
        const QStringList names = QDir(folder).entryList(QDir::Files);
        EXPECT_EQ(names.size(), 3);
        for (const QString &name : names)
            EXPECT_EQ(QFileInfo(folder + QLatin1Char('/') + name).size(), length)
                << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, CliDirectIo, ::testing::Values(TIoEngine::Sync, TIoEngine::Uring),
                         [](const ::testing::TestParamInfo<TIoEngine> &row) {
                             return IoEngineName(row.param).toStdString();
                         });

// A file system that takes no direct I/O (ramfs; tmpfs does since Linux 6.6): --direct is
// refused naming it, and nothing is left on it.
TEST(CliDirectIoRefused, AFileSystemWithoutDirectIoIsNamedAndNothingIsMade)
{
    const TScratchMount mount(QString(), "ramfs");
    if (!mount.Ready())
        GTEST_SKIP() << mount.SkipReason();
    for (const TIoEngine engine : {TIoEngine::Sync, TIoEngine::Uring}) {
        SCOPED_TRACE(IoEngineName(engine).toStdString());
        const QString folder = mount.PathOf(QStringLiteral("x"));
        const TProcessRun run = RunCliProgram(
            Words({"-n", "2", "--direct", "--io"}) << IoEngineName(engine) << folder, mount.Root());
        ASSERT_TRUE(run.bFinished) << run.aErr.constData();
        std::string why;
        if (UringMissing(engine, &why)) {
            EXPECT_EQ(run.iExitStatus, 2) << run.aErr.constData();
            continue;
        }
        EXPECT_EQ(run.iExitStatus, 2) << run.aErr.constData();
        EXPECT_EQ(run.aErr.toStdString(),
                  "plenwick-cli: " + folder.toStdString() +
                      ": the file system (ramfs) does not take direct I/O (--direct)\n");
        EXPECT_TRUE(
            QDir(mount.Root())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .isEmpty());
    }
}

} // namespace

#endif
