// The command-line program, run as a process, on a FUSE file system that fails the flush of a
// close or fsync for chosen files: a file whose close or sync failed is a failed file, never
// "Done", whichever way it was written, and a manifest is committed only once the files it
// names are synced and still where it names them.

#include "engine/io_engine.h"
#include "tests/support/fault_fuse_mount.h"
#include "tests/support/file_checks.h"
#include "tests/support/loop_mount.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <system_error>

namespace {

// One run of eight files of 1 KiB on the fault file system.
struct TDurabilityCase
{
    const char *sName = "";
    TFuseFaults aFaults{};
    QStringList aOptions{};  // besides the job's: writers, --fsync, --manifest
    QStringList aFirstRun{}; // when given, a run with these options besides the job's comes first
    bool bManifest = false;  // --manifest MANIFEST beside the target folder
    int iExitStatus = 0;
    // The file told failed, with the reason "Input/output error": its last line says "Failed".
    const char *sFailedFile = "";
    bool bNeverDone = false;     // no line of it said "Done" first (it failed before it was done)
    const char *sTarget = "out"; // the target folder, below the mount point
    // A folder (below the mount point, ending in '/') told failed, with that reason; its files
    // are done.
    const char *sFailedFolder = "";
};

inline void PrintTo(const TDurabilityCase &test, std::ostream *out)
{
    *out << test.sName;
}

const QString kEio = QStringLiteral("Input/output error");

std::vector<TDurabilityCase> DurabilityRows()
{
    const auto faults = [](const char *flush, const char *fsync) {
        return TFuseFaults{QString::fromLatin1(flush), QString::fromLatin1(fsync)};
    };
    return {
        {.sName = "CloseFailsOneWriter",
         .aFaults = faults("File3.txt", ""),
         .aOptions = Words({"-j", "1"}),
         .iExitStatus = 1,
         .sFailedFile = "File3.txt",
         .bNeverDone = true},
        // Small files go through the batches of the back end with several writers.
        {.sName = "CloseFailsSmallFilesTogether",
         .aFaults = faults("File3.txt", ""),
         .aOptions = Words({"-j", "2"}),
         .iExitStatus = 1,
         .sFailedFile = "File3.txt",
         .bNeverDone = true},
        {.sName = "CloseFailsWithAManifest",
         .aFaults = faults("File3.txt", ""),
         .aOptions = Words({"-j", "2"}),
         .bManifest = true,
         .iExitStatus = 1,
         .sFailedFile = "File3.txt",
         .bNeverDone = true},
        {.sName = "SyncFailsAtTheEnd",
         .aFaults = faults("", "File5.txt"),
         .aOptions = Words({"-j", "2", "--fsync", "end"}),
         .iExitStatus = 1,
         .sFailedFile = "File5.txt"},
        {.sName = "SyncFailsAtTheEndOneWriter",
         .aFaults = faults("", "File5.txt"),
         .aOptions = Words({"-j", "1", "--fsync", "end"}),
         .iExitStatus = 1,
         .sFailedFile = "File5.txt"},
        {.sName = "SyncFailsAtTheEndByDefaultWithAManifest",
         .aFaults = faults("", "File5.txt"),
         .aOptions = Words({"-j", "2"}),
         .bManifest = true,
         .iExitStatus = 1,
         .sFailedFile = "File5.txt"},
        {.sName = "SyncFailsBeforeTheFileIsDone",
         .aFaults = faults("", "File5.txt"),
         .aOptions = Words({"-j", "2", "--fsync", "file"}),
         .iExitStatus = 1,
         .sFailedFile = "File5.txt",
         .bNeverDone = true},
        {.sName = "SyncFailsBeforeTheFileIsDoneOneWriter",
         .aFaults = faults("", "File5.txt"),
         .aOptions = Words({"-j", "1", "--fsync", "file"}),
         .bManifest = true,
         .iExitStatus = 1,
         .sFailedFile = "File5.txt",
         .bNeverDone = true},
        // Nothing is synced unless asked for, or a manifest is written.
        {.sName = "NoSyncWithoutAManifest",
         .aFaults = faults("", "File5.txt"),
         .aOptions = Words({"-j", "2"})},
        {.sName = "NoSyncAskedForWithAManifest",
         .aFaults = faults("", "File5.txt"),
         .aOptions = Words({"-j", "2", "--fsync", "none"}),
         .bManifest = true},
        {.sName = "FolderBelowTheTargetSyncFails",
         .aFaults = faults("", "1"),
         .aOptions = Words({"-j", "2", "--tree", "1,2"}),
         .bManifest = true,
         .iExitStatus = 1,
         .sFailedFolder = "out/1/"},
        // The target's folder was made by the run: its entry is in the folder above.
        {.sName = "FolderMadeAboveTheTargetSyncFails",
         .aFaults = faults("", "made"),
         .aOptions = Words({"--fsync", "file"}),
         .iExitStatus = 1,
         .sTarget = "made/out",
         .sFailedFolder = "made/"},
        // Files kept by --resume are named by the manifest as the files made are.
        {.sName = "SyncOfAFileKeptByResumeFails",
         .aFaults = faults("", "File5.txt"),
         .aOptions = Words({"-j", "2", "--seed", "7", "--resume"}),
         .aFirstRun = Words({"--seed", "7", "--fsync", "none"}),
         .bManifest = true,
         .iExitStatus = 1,
         .sFailedFile = "File5.txt",
         .bNeverDone = true},
        {.sName = "EverySyncSucceeds",
         .aOptions = Words({"-j", "2", "--fsync", "end"}),
         .bManifest = true},
    };
}

// Every row with the back end iEngine (--io), which writes the small files made together.
std::vector<TDurabilityCase> DurabilityCases(TIoEngine iEngine)
{
    std::vector<TDurabilityCase> rows = DurabilityRows();
    for (TDurabilityCase &row : rows)
        row.aOptions << QStringLiteral("--io") << IoEngineName(iEngine);
    return rows;
}

class CliDurability : public ::testing::TestWithParam<TDurabilityCase>
{
};

TEST_P(CliDurability, AFileWhoseCloseOrSyncFailedIsFailedAndNoManifestNamesIt)
{
    const TDurabilityCase &test = GetParam();
    QString noRing;
    if (test.aOptions.contains(QStringLiteral("uring")) && !UringAvailable(&noRing))
        GTEST_SKIP() << "no io_uring here: " << noRing.toStdString();
    const TFaultFuseMount mount(test.aFaults);
    if (!mount.Ready())
        GTEST_SKIP() << mount.SkipReason();
    const QString folder = mount.PathOf(QString::fromLatin1(test.sTarget));
    const QString manifest = mount.PathOf(QStringLiteral("MANIFEST"));
    QStringList arguments =
        Words({"-n", "8", "--size", "1", "-u", "K", "-c", "letter:Q", "--json"});
    if (!test.aFirstRun.isEmpty()) {
        const TProcessRun first =
            RunCliProgram(arguments + test.aFirstRun + QStringList{folder}, mount.Root());
        ASSERT_TRUE(first.bFinished && first.iExitStatus == 0) << first.aErr.constData();
    }
    arguments << test.aOptions;
    if (test.bManifest)
        arguments << QStringLiteral("--manifest") << manifest;
    arguments << folder;

    const TProcessRun run = RunCliProgram(arguments, mount.Root());
    ASSERT_TRUE(run.bFinished) << run.aErr.constData();
    EXPECT_EQ(run.iExitStatus, test.iExitStatus) << run.aErr.constData();

    const QString failed = QString::fromLatin1(test.sFailedFile);
    QStringList failedStatuses;
    qint64 filesDone = -1;
    for (const QJsonObject &line : JsonLines(run.aOut)) {
        const QString status = line.value(QStringLiteral("status")).toString();
        if (line.contains(QStringLiteral("files_total"))) {
            EXPECT_EQ(status,
                      test.iExitStatus == 0 ? QStringLiteral("done") : QStringLiteral("failed"));
            filesDone = line.value(QStringLiteral("files_done")).toInteger(-1);
            continue;
        }
        if (line.value(QStringLiteral("name")).toString() == failed)
            failedStatuses << status;
    }
    const QString err = QString::fromLocal8Bit(run.aErr);
    if (*test.sFailedFolder != '\0') {
        EXPECT_TRUE(err.contains(mount.PathOf(QString::fromLatin1(test.sFailedFolder)) +
                                 QStringLiteral(": cannot be synced: ") + kEio))
            << run.aErr.constData();
        EXPECT_EQ(filesDone, 8) << run.aOut.constData();
    } else if (failed.isEmpty()) {
        EXPECT_EQ(filesDone, 8) << run.aOut.constData();
        EXPECT_TRUE(err.isEmpty()) << run.aErr.constData();
    } else {
        // Told by its path, with the system's reason, and not counted done.
        EXPECT_TRUE(err.contains(folder + QLatin1Char('/') + failed)) << run.aErr.constData();
        EXPECT_TRUE(err.contains(kEio)) << run.aErr.constData();
        ASSERT_FALSE(failedStatuses.isEmpty()) << run.aOut.constData();
        EXPECT_EQ(failedStatuses.last(), QStringLiteral("failed")) << run.aOut.constData();
        EXPECT_EQ(failedStatuses.contains(QStringLiteral("done")), !test.bNeverDone)
            << run.aOut.constData();
        EXPECT_LT(filesDone, 8) << run.aOut.constData();
    }
    if (test.bManifest) {
        // Committed whole after the files, or not at all.
        EXPECT_EQ(QFileInfo::exists(manifest), test.iExitStatus == 0) << run.aErr.constData();
        if (test.iExitStatus == 0) {
            QFile file(manifest);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll().count('\n'), 8);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sync, CliDurability, ::testing::ValuesIn(DurabilityCases(TIoEngine::Sync)),
                         TRowName());
INSTANTIATE_TEST_SUITE_P(Uring, CliDurability,
                         ::testing::ValuesIn(DurabilityCases(TIoEngine::Uring)), TRowName());

// Runs the program with the fault library preloaded, stopping itself at the close of the file
// sStopAt; atStop runs while it is stopped.
TProcessRun RunStoppingAtClose(const QStringList &arguments, const QString &sStopAt,
                               const std::function<void()> &atStop, bool *bStopped)
{
    TProcessOptions options;
    options.sProgram = CliProgramPath();
    options.aArguments = arguments;
    options.aEnvironment.insert(QStringLiteral("PLENWICK_FAULT_STOP_AT_CLOSE"), sStopAt);
    options.aEnvironment.insert(QStringLiteral("LD_PRELOAD"),
                                QStringLiteral(PLENWICK_FAULT_SHIM_PATH));
    QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    asan += QStringLiteral("%1verify_asan_link_order=0").arg(asan.isEmpty() ? "" : ":");
    options.aEnvironment.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    options.aWhileRunning = [&](qint64 pid) { *bStopped = ContinueAfterStop(pid, atStop, 120000); };
    return RunProcess(options);
}

// What happens to the target folder while the last file is written, before it is closed.
struct TFolderChange
{
    const char *sName = "";
    const char *sReason = ""; // in the error line
    std::function<void(const QString &sFolder)> aChange;
};

inline void PrintTo(const TFolderChange &change, std::ostream *out)
{
    *out << change.sName;
}

std::vector<TFolderChange> FolderChanges()
{
    return {
        {.sName = "FolderRemoved",
         .sReason = "was removed while its files were made",
         .aChange = [](const QString &folder) { ASSERT_TRUE(QDir(folder).removeRecursively()); }},
        {.sName = "FolderMovedAndMadeAgain",
         .sReason = "It is no longer there",
         .aChange =
             [](const QString &folder) {
                 ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".moved")));
                 ASSERT_TRUE(QDir().mkdir(folder));
             }},
        {.sName = "FileReplaced",
         .sReason = "Another file took its name",
         .aChange =
             [](const QString &folder) {
                 // Made before the file goes, so that it cannot take the freed inode's number.
                 const QString other = folder + QStringLiteral("/other");
                 QFile file(other);
                 ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                 file.close();
                 // Over the name, as rename(2) does (QDir::rename would not replace it).
                 std::error_code error;
                 std::filesystem::rename(QFile::encodeName(other).toStdString(),
                                         QFile::encodeName(folder).toStdString() + "/File0.txt",
                                         error);
                 ASSERT_FALSE(error) << error.message();
             }},
        {.sName = "FileRemoved",
         .sReason = "It is no longer there",
         .aChange =
             [](const QString &folder) {
                 ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/File0.txt")));
             }},
    };
}

class CliFolderChanged : public ::testing::TestWithParam<TFolderChange>
{
};

TEST_P(CliFolderChanged, WhileTheLastFileIsWrittenFailsTheRunAndNoManifestIsCommitted)
{
    const TFolderChange &change = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("out"));
    const QString manifest = dir.filePath(QStringLiteral("MANIFEST"));
    bool stopped = false;
    const TProcessRun run = RunStoppingAtClose(
        // Larger than the files made together: the last one is written and closed on its own.
        Words({"-n", "3", "--size", "100", "-u", "K", "--manifest"}) << manifest << folder,
        QStringLiteral("File2.txt"), [&] { change.aChange(folder); }, &stopped);
    ASSERT_TRUE(run.bFinished) << run.aErr.constData();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(run.iExitStatus, 1) << run.aErr.constData();
    EXPECT_TRUE(QString::fromLocal8Bit(run.aErr).contains(QLatin1String(change.sReason)))
        << run.aErr.constData();
    // The command line words the failure as its own, not as the window does.
    EXPECT_FALSE(run.aErr.contains("Process cancelled")) << run.aErr.constData();
    EXPECT_FALSE(QFileInfo::exists(manifest)) << "a manifest names files not where it says";
}

INSTANTIATE_TEST_SUITE_P(Table, CliFolderChanged, ::testing::ValuesIn(FolderChanges()), TRowName());

// An ext4 whose device fills below it takes the files into the page cache and loses them when
// it writes them back: the sync at the end finds that out, the run fails naming the files, and
// no manifest is committed.
TEST(CliDurabilityOnAFillingDevice, FilesLostOnTheirWayToTheDeviceFailTheRun)
{
    const TLoopExt4Mount mount(qint64(64) << 20, qint64(6) << 20);
    if (!mount.Ready())
        GTEST_SKIP() << mount.SkipReason();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString manifest = dir.filePath(QStringLiteral("MANIFEST"));
    const QString folder = mount.PathOf(QStringLiteral("out"));
    const TProcessRun run = RunCliProgram(
        Words({"-n", "10", "--size", "1M", "-c", "random-bytes", "--json", "--manifest"})
            << manifest << folder,
        dir.path());
    ASSERT_TRUE(run.bFinished) << run.aErr.constData();
    EXPECT_EQ(run.iExitStatus, 1) << run.aErr.constData();
    const QString err = QString::fromLocal8Bit(run.aErr);
    EXPECT_TRUE(err.contains(QLatin1String(": cannot be synced: "))) << run.aErr.constData();
    // Every file told failed last is named with its reason; the rest stay done.
    QMap<QString, QString> last;
    qint64 filesDone = -1;
    for (const QJsonObject &line : JsonLines(run.aOut)) {
        if (line.contains(QStringLiteral("files_total")))
            filesDone = line.value(QStringLiteral("files_done")).toInteger(-1);
        else
            last[line.value(QStringLiteral("path")).toString()] =
                line.value(QStringLiteral("status")).toString();
    }
    ASSERT_EQ(last.size(), 10) << run.aOut.constData();
    qint64 failed = 0;
    for (auto file = last.cbegin(); file != last.cend(); ++file) {
        if (file.value() == QLatin1String("failed")) {
            ++failed;
            EXPECT_TRUE(err.contains(file.key() + QStringLiteral(": cannot be synced: ")))
                << file.key().toStdString() << "\n"
                << run.aErr.constData();
        }
    }
    EXPECT_GT(failed, 0) << run.aOut.constData();
    EXPECT_EQ(filesDone, 10 - failed) << run.aOut.constData();
    EXPECT_FALSE(QFileInfo::exists(manifest)) << "a manifest names files the device lost";
}

// The manifest's own sync or close failing on the fault file system: the run fails with the
// reason, and no manifest is left at its path or beside it, though every file was made.
struct TManifestSyncCase
{
    const char *sName = "";
    TFuseFaults aFaults{};
    const char *sManifest = ""; // below the mount point
};

inline void PrintTo(const TManifestSyncCase &test, std::ostream *out)
{
    *out << test.sName;
}

class CliManifestSync : public ::testing::TestWithParam<TManifestSyncCase>
{
};

TEST_P(CliManifestSync, FailsTheRunAndLeavesNoManifest)
{
    const TManifestSyncCase &test = GetParam();
    const TFaultFuseMount mount(test.aFaults);
    if (!mount.Ready())
        GTEST_SKIP() << mount.SkipReason();
    const QString manifest = mount.PathOf(QString::fromLatin1(test.sManifest));
    const QStringList arguments =
        Words({"-n", "8", "--size", "1", "-u", "K", "-c", "letter:Q", "--json"}) +
        QStringList{QStringLiteral("--manifest"), manifest, mount.PathOf(QStringLiteral("out"))};
    const TProcessRun run = RunCliProgram(arguments, mount.Root());
    ASSERT_TRUE(run.bFinished) << run.aErr.constData();
    EXPECT_EQ(run.iExitStatus, 1) << run.aErr.constData();
    const QString err = QString::fromLocal8Bit(run.aErr);
    EXPECT_TRUE(err.contains(QStringLiteral("cannot write the manifest %1: ").arg(manifest) + kEio))
        << run.aErr.constData();
    EXPECT_FALSE(QFileInfo::exists(manifest));
    EXPECT_EQ(FileNames(QFileInfo(manifest).absolutePath()).filter(QStringLiteral("MANIFEST")),
              QStringList{});
    EXPECT_EQ(FileNames(mount.PathOf(QStringLiteral("out"))).size(), 8) << run.aErr.constData();
}

// The manifest is written under a temporary name beginning with this (the fault file system
// makes no file without a name).
const QString kManifestTemporary = QStringLiteral(".MANIFEST.plenwick-tmp-*");

INSTANTIATE_TEST_SUITE_P(
    Table, CliManifestSync,
    ::testing::Values(TManifestSyncCase{.sName = "FileSyncFails",
                                        .aFaults = {.sFsync = kManifestTemporary},
                                        .sManifest = "MANIFEST"},
                      TManifestSyncCase{.sName = "FileCloseFails",
                                        .aFaults = {.sFlush = kManifestTemporary},
                                        .sManifest = "MANIFEST"},
                      // Its folder's sync, after it took its name: the name goes again.
                      TManifestSyncCase{.sName = "FolderSyncFails",
                                        .aFaults = {.sFsync = "m"},
                                        .sManifest = "m/MANIFEST"}),
    TRowName());

} // namespace

#endif
