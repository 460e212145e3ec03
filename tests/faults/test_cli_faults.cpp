// The command-line program, run as a process, meeting the same faults on real file systems. The
// free-space faults come from a small library preloaded into the process; the paused job is the
// process stopping itself inside that query until the test has changed its folder.

#include "tests/faults/fault_support.h"
#include "tests/support/file_checks.h"
#include "tests/support/job_texts.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"
#include "tests/support/scratch_mount.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the command-line program as a child process and checks that its accounts of one job agree:
// the JSON lines on standard output, the text on standard error, the exit status and the files on
// disk. RunCliWithFaults fills one TCliFaultRun for each process. The tests compare its statuses
// with the expected ones, then pass it to ExpectCleanEnd and its rows to ExpectReportMatchesDisk.
// Refused names are checked directly instead, because such a run prints no JSON at all.
struct TCliFaultRun
{
    bool bFinished = false; // ended on its own, neither crashed nor hung
    bool bStopped = false;  // stopped itself in the free-space query and was let go on
    int iExitStatus = -1;
    QByteArray aOut;
    QByteArray aErr;
    // In the order the program printed them. The checks take back() as the file at which the job
    // ended.
    std::vector<TFileOutcome> aFiles;
    QJsonObject aSummary;
};

// The row status a file's JSON status word stands for, as the fault table and the engine's rows
// tell it; a word not among the JSON words stays as it is, and matches no row status.
QString RowStatus(const QString &sWord)
{
    static const QMap<QString, QString> rows = {{QStringLiteral("done"), kDone},
                                                {QStringLiteral("failed"), kFailed},
                                                {QStringLiteral("cancelled"), kCancelled}};
    return rows.value(sWord, sWord);
}

TCliFaultRun RunCliWithFaults(const QStringList &arguments, const QMap<QString, QString> &faults,
                              const std::function<void()> &atStop = {})
{
    TProcessOptions options;
    options.sProgram = CliProgramPath();
    options.aArguments = arguments;
    if (!faults.isEmpty()) {
        options.aEnvironment = faults;
        options.aEnvironment.insert(QStringLiteral("LD_PRELOAD"),
                                    QStringLiteral(PLENWICK_FAULT_SHIM_PATH));
        // A sanitizer build of the program would refuse a library loaded before its runtime.
        QString asan = qEnvironmentVariable("ASAN_OPTIONS");
        asan += QStringLiteral("%1verify_asan_link_order=0").arg(asan.isEmpty() ? "" : ":");
        options.aEnvironment.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    }
    TCliFaultRun run;
    if (atStop)
        options.aWhileRunning = [&](qint64 pid) {
            // The program stops itself inside the free-space query until it is let go on.
            run.bStopped = ContinueAfterStop(pid, atStop, 120000);
        };
    const TProcessRun process = RunProcess(options);
    run.bFinished = process.bFinished;
    run.iExitStatus = process.iExitStatus;
    run.aOut = process.aOut;
    run.aErr = process.aErr;
    for (const QJsonObject &object : JsonLines(run.aOut)) {
        if (object.contains(QStringLiteral("files_total"))) {
            run.aSummary = object;
            continue;
        }
        TFileOutcome file;
        file.sName = object.value(QStringLiteral("name")).toString();
        file.sPath = object.value(QStringLiteral("path")).toString();
        file.iSize = object.value(QStringLiteral("size")).toInteger(-1);
        file.sStatus = RowStatus(object.value(QStringLiteral("status")).toString());
        file.iBytesReported = object.value(QStringLiteral("bytes_written")).toInteger(-1);
        run.aFiles.push_back(file);
    }
    return run;
}

QStringList Statuses(const std::vector<TFileOutcome> &files)
{
    QStringList statuses;
    for (const TFileOutcome &file : files)
        statuses << file.sStatus;
    return statuses;
}

// The folder is the one argument without an option. CliRefusedNames appends --name after it, so
// the program has to accept options behind the folder.
QStringList JobArguments(int count, qint64 size, const QString &folder)
{
    return {QStringLiteral("-n"),     QString::number(count),
            QStringLiteral("--size"), QString::number(size),
            QStringLiteral("-u"),     QStringLiteral("B"),
            QStringLiteral("-c"),     QStringLiteral("letter:%1").arg(QLatin1Char(kFaultLetter)),
            QStringLiteral("--json"), folder};
}

// The run ended by the program's rules: the exit status, the summary and the one error line
// agree with the files' statuses.
void ExpectCleanEnd(const TCliFaultRun &run, int count, int exitStatus, const QString &sReason)
{
    ASSERT_TRUE(run.bFinished) << run.aErr.constData();
    EXPECT_EQ(run.iExitStatus, exitStatus) << run.aErr.constData();
    int done = 0;
    qint64 bytes = 0;
    for (const TFileOutcome &file : run.aFiles) {
        done += file.sStatus == QStringLiteral("Done") ? 1 : 0;
        bytes += file.iBytesReported;
    }
    EXPECT_EQ(run.aSummary.value(QStringLiteral("exit_status")).toInteger(-1), exitStatus);
    EXPECT_EQ(run.aSummary.value(QStringLiteral("files_done")).toInteger(-1), done);
    EXPECT_EQ(run.aSummary.value(QStringLiteral("files_total")).toInteger(-1), count);
    EXPECT_EQ(run.aSummary.value(QStringLiteral("bytes_written")).toInteger(-1), bytes);

    QStringList expectedErr;
    const QString last = run.aFiles.empty() ? QString() : run.aFiles.back().sStatus;
    if (last == QStringLiteral("Failed"))
        expectedErr << QStringLiteral("plenwick-cli: cannot write %1: %2")
                           .arg(run.aFiles.back().sPath, sReason);
    if (last == QStringLiteral("Failed") && exitStatus == 3) {
        // Out of room: the line adds the bytes the file got of its size and the bytes free.
        const TFileOutcome &file = run.aFiles.back();
        static const QRegularExpression facts(
            QStringLiteral(" \\(([0-9]+) of ([0-9]+) bytes written, [0-9]+ bytes free\\)$"));
        const QStringList err = TextLines(run.aErr);
        ASSERT_EQ(err.size(), 1) << run.aErr.constData();
        ASSERT_TRUE(err.constFirst().startsWith(expectedErr.constFirst()))
            << err.constFirst().toStdString();
        const QRegularExpressionMatch match =
            facts.match(err.constFirst().mid(expectedErr.constFirst().size()));
        ASSERT_TRUE(match.hasMatch()) << err.constFirst().toStdString();
        EXPECT_EQ(match.captured(1).toLongLong(), file.iBytesReported);
        EXPECT_EQ(match.captured(2).toLongLong(), file.iSize);
        return;
    }
    if (last == QStringLiteral("Cancelled")) {
        // The file that did not fit, with the bytes it takes, or a free space not to be had.
        const TFileOutcome &file = run.aFiles.back();
        const QStringList err = TextLines(run.aErr);
        ASSERT_EQ(err.size(), 1) << run.aErr.constData();
        const QString unreadable =
            QStringLiteral("plenwick-cli: the free space for %1 cannot be told; it is not written")
                .arg(file.sPath);
        const QString tooSmall =
            QStringLiteral("plenwick-cli: not enough free disk space for %1: it takes %2 bytes")
                .arg(file.sPath)
                .arg(file.iSize);
        EXPECT_TRUE(err.constFirst() == unreadable || err.constFirst().startsWith(tooSmall))
            << err.constFirst().toStdString();
        return;
    }
    EXPECT_EQ(TextLines(run.aErr), expectedErr);
}

// None gives a null string, which the caller never passes on, as it sets no mode for that case.
QString ShimMode(TCheckFault fault)
{
    switch (fault) {
    case TCheckFault::Eio:
        return QStringLiteral("eio");
    case TCheckFault::Plenty:
        return QStringLiteral("plenty");
    case TCheckFault::Fill:
        return QStringLiteral("fill");
    case TCheckFault::Stop:
        return QStringLiteral("stop");
    case TCheckFault::None:
        break;
    }
    return QString();
}

// EngineFaults runs the same FaultCases table through the engine, so a changed row changes what
// both suites expect.
class CliFaults : public FaultCaseTest
{
};

TEST_P(CliFaults, EveryFileIsDoneAndCompleteOrReportedAndTheProgramEnds)
{
    const TFaultCase &fault = GetParam();
    const QString &folder = sFolder;
    TScratchMount &mount = *aMount;

    QMap<QString, QString> faults;
    // Set for the None rows too, so the map is never empty and those rows also run with the
    // library loaded, only without a mode.
    faults.insert(QStringLiteral("PLENWICK_FAULT_PREFIX"), mount.Root());
    if (fault.iFault != TCheckFault::None) {
        faults.insert(QStringLiteral("PLENWICK_FAULT_MODE"), ShimMode(fault.iFault));
        faults.insert(QStringLiteral("PLENWICK_FAULT_AFTER"), QString::number(fault.iAfter));
        faults.insert(QStringLiteral("PLENWICK_FAULT_FILLER"),
                      mount.PathOf(QStringLiteral("filler")));
    }
    // The action runs later, inside RunCliWithFaults, so this variable has to live until that
    // returns. If the action never ran, -1 remains and cannot match iAfter.
    int completeAtStop = -1;
    std::function<void()> atStop;
    if (fault.iFault == TCheckFault::Stop)
        atStop = ActionAtStop(fault, folder, mount, completeAtStop);

    const TCliFaultRun run =
        RunCliWithFaults(JobArguments(fault.iCount, fault.iSize, folder), faults, atStop);
    ++FaultTally().iFaults;

    EXPECT_EQ(Statuses(run.aFiles), fault.aStatuses) << run.aErr.constData();
    ExpectCleanEnd(run, fault.iCount, fault.iExitStatus, QString::fromLatin1(fault.sReason));
    ExpectReportMatchesDisk(run.aFiles, kFaultLetter, fault.iAction == TFaultAction::DeleteFolder);
    if (fault.iFault == TCheckFault::Stop) {
        EXPECT_TRUE(run.bStopped);
        EXPECT_EQ(completeAtStop, fault.iAfter);
    }
    if (fault.iAction == TFaultAction::DeleteFolder) {
        EXPECT_FALSE(QFileInfo::exists(folder)) << "the program made the deleted folder again";
    }
    // Failed EXPECT checks do not end the test, so the list may be empty here, and back() on an
    // empty vector is undefined.
    if (!run.aFiles.empty() && run.aFiles.back().sStatus == QStringLiteral("Cancelled")) {
        EXPECT_FALSE(QFileInfo::exists(run.aFiles.back().sPath))
            << "a file that did not pass the free-space check was created";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CliFaults, ::testing::ValuesIn(FaultCases()), TRowName());

// A template that makes a name outside the folder, or no name, is refused before anything is
// touched: exit status 2, one error line, no folder made.
class CliRefusedNames : public ::testing::TestWithParam<TRefusedName>
{
};

TEST_P(CliRefusedNames, IsRejectedAndNothingIsTouched)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Only named, not created: the check for no entries below dir then also shows that the program
    // did not make it.
    const QString folder = dir.filePath(QStringLiteral("out"));
    QStringList arguments = JobArguments(2, 10, folder);
    arguments << QStringLiteral("--name") << QString::fromUtf8(GetParam().sTemplate);

    const TCliFaultRun run = RunCliWithFaults(arguments, {});
    ++FaultTally().iFaults;

    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 2);
    EXPECT_TRUE(run.aOut.isEmpty());
    const QStringList err = TextLines(run.aErr);
    ASSERT_EQ(err.size(), 1);
    EXPECT_TRUE(err[0].startsWith(QStringLiteral("plenwick-cli: invalid value for --name: ")))
        << err[0].toStdString();
    EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty());
    // This path lies outside dir, where EntriesBelow does not look. A file left there by an
    // earlier run would fail the check as well.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/PlenwickFault0")));
}

INSTANTIATE_TEST_SUITE_P(Table, CliRefusedNames, ::testing::ValuesIn(RefusedNames()), TRowName());

// Blocks kept for the administrator are free but not available: a file that fits only in them
// does not fit.
TEST(CliFreeSpace, BlocksKeptForTheAdministratorDoNotCount)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("out"));
    QMap<QString, QString> faults;
    faults.insert(QStringLiteral("PLENWICK_FAULT_PREFIX"), dir.path());
    faults.insert(QStringLiteral("PLENWICK_FAULT_MODE"), QStringLiteral("reserved"));

    // Even a file of one byte must be turned down. The job ends at the first of its two files,
    // hence the single status expected below.
    const TCliFaultRun run = RunCliWithFaults(JobArguments(2, 1, folder), faults);
    ++FaultTally().iFaults;

    EXPECT_EQ(Statuses(run.aFiles), QStringList{QStringLiteral("Cancelled")});
    ExpectCleanEnd(run, 2, 3, QString());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/File0.txt")));
}

// A disk roomy enough to be asked rarely, filled by someone else between two answers: the
// second file is stopped at its close while the disk is filled, and the next file begins on the
// last answer. Its write finds no room: exit 3, as when the disk fills between the answer and
// the write.
struct TFilledBetweenAnswers
{
    const char *sName = "";
    QStringList aArguments{};
};

void PrintTo(const TFilledBetweenAnswers &c, std::ostream *out)
{
    *out << c.sName;
}

class CliFilledBetweenAnswers : public ::testing::TestWithParam<TFilledBetweenAnswers>
{
};

TEST_P(CliFilledBetweenAnswers, TheNextWriteRunsOutOfRoom)
{
    const TFilledBetweenAnswers &c = GetParam();
    // Above the floor below which every file asks.
    TScratchMount mount(QStringLiteral("size=160m"));
    if (!mount.Ready()) {
        std::printf("skipped: %s\n", mount.SkipReason().c_str());
        GTEST_SKIP() << mount.SkipReason();
    }
    const QString folder = mount.PathOf(QStringLiteral("out"));
    constexpr int kCount = 6;
    constexpr qint64 kSize = 4 * 1048576;
    QMap<QString, QString> faults;
    faults.insert(QStringLiteral("PLENWICK_FAULT_STOP_AT_CLOSE"), QStringLiteral("File1.txt"));
    // With two writers, the other writer's files are closed only after that stop, so it is
    // still at work when the disk fills, whatever its pace.
    if (!c.aArguments.isEmpty())
        faults.insert(QStringLiteral("PLENWICK_FAULT_HOLD_CLOSES"), QStringLiteral("File"));

    const TCliFaultRun run =
        RunCliWithFaults(JobArguments(kCount, kSize, folder) << c.aArguments, faults,
                         [&mount] { FillFileSystem(mount.PathOf(QStringLiteral("filler"))); });
    ++FaultTally().iFaults;

    EXPECT_TRUE(run.bStopped);
    const QStringList statuses = Statuses(run.aFiles);
    if (c.aArguments.isEmpty()) {
        EXPECT_EQ(statuses, QStringList({kDone, kDone, kFailed})) << run.aErr.constData();
        ExpectCleanEnd(run, kCount, 3, QStringLiteral("No space left on device"));
    } else {
        // The file stopped at its close had all its bytes written first and is done; the other
        // writer, in its first file (writing it, or held at its close) when the disk filled,
        // fails that file or the next.
        ASSERT_TRUE(run.bFinished) << run.aErr.constData();
        EXPECT_EQ(run.iExitStatus, 3) << run.aErr.constData();
        EXPECT_FALSE(statuses.contains(kCancelled)) << statuses.join(u' ').toStdString();
        EXPECT_TRUE(statuses.contains(kFailed)) << statuses.join(u' ').toStdString();
        QString stoppedStatus;
        for (const TFileOutcome &file : run.aFiles) {
            if (file.sName == QStringLiteral("File1.txt"))
                stoppedStatus = file.sStatus;
        }
        EXPECT_EQ(stoppedStatus, kDone) << statuses.join(u' ').toStdString();
    }
    // Every file is as its row says, whichever writer had it.
    for (const TFileOutcome &file : run.aFiles)
        ExpectReportMatchesDisk({file}, kFaultLetter);
}

const TFilledBetweenAnswers kFilledBetweenAnswers[] = {
    {"OneWriter"},
    {"TwoWriters", {QStringLiteral("-j"), QStringLiteral("2")}},
};

INSTANTIATE_TEST_SUITE_P(Table, CliFilledBetweenAnswers, ::testing::ValuesIn(kFilledBetweenAnswers),
                         TRowName());

class CliLinks : public LinksAtTheTargetNamesTest
{
};

TEST_F(CliLinks, EveryLinkIsReplacedAndNoTargetIsTouched)
{
    // One file for each link, so that the job reaches every prepared name.
    const TCliFaultRun run = RunCliWithFaults(JobArguments(int(aLinks.size()), 1000, sFolder), {});
    FaultTally().iFaults += int(aLinks.size());

    EXPECT_EQ(Statuses(run.aFiles), QStringList(aLinks.size(), QStringLiteral("Done")));
    ExpectCleanEnd(run, int(aLinks.size()), 0, QString());
    ExpectReportMatchesDisk(run.aFiles, kFaultLetter);
    // Opening a link for writing would follow it and change its target while the file still
    // counted as "Done", so the targets are checked on their own.
    ExpectLinkTargetsUntouched();
}

} // namespace

#endif
