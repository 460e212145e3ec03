// The command line: help, version, every invalid value, and the options that shape the output.
#include "cli_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(CliCommandLine, VersionPrintsTheVersionAndTouchesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TCliRun run = RunCliProgram({QStringLiteral("--version")}, dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    EXPECT_EQ(run.aOut, QByteArray("plenwick-cli " PLENWICK_VERSION "\n"));
    EXPECT_EQ(QByteArray(PLENWICK_VERSION), QByteArray("1.0.2"));
    EXPECT_TRUE(run.aErr.isEmpty());
    EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty());
}

TEST(CliCommandLine, HelpNamesEveryOptionAndShowsExamples)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString &flag : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const TCliRun run = RunCliProgram({flag, QStringLiteral("target")}, dir.path());
        ASSERT_TRUE(run.bFinished);
        EXPECT_EQ(run.iExitStatus, 0) << flag.toStdString();
        const QString text = QString::fromUtf8(run.aOut);
        for (const char *option : {"--count",      "-n,",       "--size",
                                   "--grow",       "--random",  "--unit",
                                   "-u,",          "--content", "-c,",
                                   "--name",       "--naming",  "--seed",
                                   "--json",       "--quiet",   "-q,",
                                   "--help",       "--version", "letter:X",
                                   "random-bytes", "Examples:", "plenwick-cli --count"})
            EXPECT_TRUE(text.contains(QLatin1String(option)))
                << flag.toStdString() << " " << option;
        EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty());
    }
}

struct TBadInput
{
    QStringList aArguments;
    const char *sOption; // what the error line must name
    const char *sValue;
};

// Each of these is refused with exit status 2, one error line that names the option and the
// value, and nothing on disk.
const TBadInput kBadInputs[] = {
    {{"--count", "-1"}, "--count", "'-1'"},
    {{"--count", "abc"}, "--count", "'abc'"},
    {{"--count", "2147483648"}, "--count", "'2147483648'"},
    {{"--count", "1.5"}, "--count", "'1.5'"},
    {{"--count", ""}, "--count", "''"},
    {{"-n", "0x10"}, "--count", "'0x10'"},
    {{"--count", " 5"}, "--count", "' 5'"},
    {{"--size", "-1"}, "--size", "'-1'"},
    {{"--size", "2147483648"}, "--size", "'2147483648'"},
    {{"--size", "99999999999999999999"}, "--size", "'99999999999999999999'"},
    {{"--size", "1k"}, "--size", "'1k'"},
    {{"--size", "5 "}, "--size", "'5 '"},
    {{"--grow", "1"}, "--grow", "'1'"},
    {{"--grow", "1,2,3"}, "--grow", "'1,2,3'"},
    {{"--grow", "a,1"}, "--grow", "'a,1'"},
    {{"--grow", "-1,1"}, "--grow", "'-1,1'"},
    {{"--grow", "1,2147483648"}, "--grow", "'1,2147483648'"},
    {{"--grow", "1,"}, "--grow", "'1,'"},
    {{"--random", "1"}, "--random", "'1'"},
    {{"--random", "x,2"}, "--random", "'x,2'"},
    {{"--random", "-1,5"}, "--random", "'-1,5'"},
    {{"--random", "1,-5"}, "--random", "'1,-5'"},
    {{"--unit", "TB"}, "--unit", "'TB'"},
    {{"--unit", "megabytes"}, "--unit", "'megabytes'"},
    {{"-u", ""}, "--unit", "''"},
    {{"--content", "ones"}, "--content", "'ones'"},
    {{"--content", "letter:1"}, "--content", "'letter:1'"},
    {{"--content", "letter:AB"}, "--content", "'letter:AB'"},
    {{"--content", "letter:"}, "--content", "'letter:'"},
    {{"--content", "letter:\u00e9"}, "--content", "'letter:\u00e9'"},
    {{"-c", "letter: "}, "--content", "'letter: '"},
    {{"--name", "a/%s"}, "--name", "'a/%s'"},
    {{"--name", "%.0s"}, "--name", "'%.0s'"},
    {{"--name", ".."}, "--name", "'..'"},
    {{"--name", "../%s"}, "--name", "'../%s'"},
    {{"--name", ".%.0s", "--naming", "random"}, "--name", "'.%.0s'"},
    {{"--naming", "size", "--name", "%s/x"}, "--name", "'%s/x'"},
    {{"--naming", "alphabetical"}, "--naming", "'alphabetical'"},
    {{"--seed", "-1"}, "--seed", "'-1'"},
    {{"--seed", "abc"}, "--seed", "'abc'"},
    {{"--seed", "18446744073709551616"}, "--seed", "'18446744073709551616'"},
    {{"--bogus"}, "bogus", "Unknown option"},
    {{"--count"}, "--count", "Missing value"},
    {{"--size", "1", "--random", "1,2"}, "--size", "--random"},
    {{"--grow", "1,1", "--random", "1,2"}, "--grow", "--random"},
    {{"second-folder"}, "FOLDER", "'second-folder'"},
};

TEST(CliCommandLine, InvalidValuesAreRefusedWithOneLineAndNothingTouched)
{
    for (const TBadInput &bad : kBadInputs) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The folder comes first, so that an option left without its value stays so.
        QStringList arguments{QStringLiteral("target/deeper")};
        arguments << bad.aArguments;
        const std::string label = arguments.join(QLatin1Char(' ')).toStdString();

        const TCliRun run = RunCliProgram(arguments, dir.path());
        ASSERT_TRUE(run.bFinished) << label;
        EXPECT_EQ(run.iExitStatus, 2) << label;
        EXPECT_TRUE(run.aOut.isEmpty()) << label;
        const QStringList lines = TextLines(run.aErr);
        ASSERT_EQ(lines.size(), 1) << label << "\n" << run.aErr.constData();
        EXPECT_TRUE(lines.at(0).startsWith(QLatin1String("plenwick-cli: "))) << label;
        EXPECT_TRUE(lines.at(0).contains(QString::fromUtf8(bad.sOption))) << label;
        EXPECT_TRUE(lines.at(0).contains(QString::fromUtf8(bad.sValue))) << label;
        EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty()) << label;
    }
}

// The unit of --size, by every accepted spelling, read from the size the job asks for.
TEST(CliCommandLine, EveryUnitSpellingGivesItsMultiplier)
{
    const struct
    {
        const char *sUnit;
        qint64 iMultiplier;
    } units[] = {
        {"B", 1},           {"b", 1},
        {"bytes", 1},       {"BYTES", 1},
        {"KiB", 1024},      {"kib", 1024},
        {"KB", 1024},       {"kB", 1024},
        {"MiB", 1048576},   {"MB", 1048576},
        {"mb", 1048576},    {"GiB", 1073741824},
        {"GB", 1073741824}, {"gib", 1073741824},
    };
    for (const auto &unit : units) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Sizes in GiB are checked on a size no disk can hold: the job asks for it, finds no
        // room and writes nothing.
        const bool huge = unit.iMultiplier == 1073741824;
        const qint64 count = huge ? 2147483647 : 3;
        const TCliRun run = RunCliProgram({QStringLiteral("--size"), QString::number(count),
                                           QStringLiteral("--unit"), QLatin1String(unit.sUnit),
                                           QStringLiteral("--json"), QStringLiteral("out")},
                                          dir.path());
        ASSERT_TRUE(run.bFinished) << unit.sUnit;
        EXPECT_EQ(run.iExitStatus, huge ? 3 : 0) << unit.sUnit;
        const QList<QJsonObject> lines = JsonLines(run.aOut);
        ASSERT_EQ(lines.size(), 2) << unit.sUnit;
        EXPECT_EQ(lines.at(0).value(QStringLiteral("size")).toInteger(), count * unit.iMultiplier)
            << unit.sUnit;
        if (!huge) {
            EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("out/File0.txt"))).size(),
                      count * unit.iMultiplier)
                << unit.sUnit;
        } else {
            EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out/File0.txt"))));
        }
    }
}

TEST(CliCommandLine, JsonLinesDescribeEveryFileAndTheRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TCliRun run =
        RunCliProgram({QStringLiteral("-n"), QStringLiteral("4"), QStringLiteral("--grow"),
                       QStringLiteral("1,2"), QStringLiteral("-u"), QStringLiteral("KiB"),
                       QStringLiteral("--json"), QStringLiteral("out")},
                      dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    EXPECT_TRUE(run.aErr.isEmpty()) << run.aErr.constData();
    const QList<QJsonObject> lines = JsonLines(run.aOut);
    ASSERT_EQ(lines.size(), 5);

    const QString folder = dir.filePath(QStringLiteral("out"));
    const qint64 sizes[] = {1024, 3072, 5120, 7168};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject &line = lines.at(i);
        const QString name = QStringLiteral("File%1.txt").arg(i);
        EXPECT_EQ(line.value(QStringLiteral("name")).toString(), name);
        EXPECT_EQ(line.value(QStringLiteral("path")).toString(), folder + QLatin1Char('/') + name);
        EXPECT_TRUE(line.value(QStringLiteral("size")).isDouble());
        EXPECT_EQ(line.value(QStringLiteral("size")).toInteger(), sizes[i]);
        EXPECT_EQ(line.value(QStringLiteral("bytes_written")).toInteger(), sizes[i]);
        EXPECT_EQ(line.value(QStringLiteral("status")).toString(), QStringLiteral("Done"));
        EXPECT_EQ(QFileInfo(folder + QLatin1Char('/') + name).size(), sizes[i]);
    }
    const QJsonObject &summary = lines.at(4);
    EXPECT_EQ(summary.value(QStringLiteral("files_done")).toInteger(), 4);
    EXPECT_EQ(summary.value(QStringLiteral("files_total")).toInteger(), 4);
    EXPECT_EQ(summary.value(QStringLiteral("bytes_written")).toInteger(), 16384);
    ASSERT_TRUE(summary.value(QStringLiteral("seconds")).isDouble());
    EXPECT_GE(summary.value(QStringLiteral("seconds")).toDouble(), 0.0);
    EXPECT_EQ(summary.value(QStringLiteral("status")).toString(), QStringLiteral("Done"));
    EXPECT_EQ(summary.value(QStringLiteral("exit_status")).toInteger(), 0);
}

TEST(CliCommandLine, WithoutTerminalOneLinePerFileAndASummary)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TCliRun run = RunCliProgram(
        {QStringLiteral("-n"), QStringLiteral("2"), QStringLiteral("--size"), QStringLiteral("3"),
         QStringLiteral("-u"), QStringLiteral("KiB"), QStringLiteral("out")},
        dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    EXPECT_TRUE(run.aErr.isEmpty()) << run.aErr.constData();
    const QStringList lines = TextLines(run.aOut);
    ASSERT_EQ(lines.size(), 3) << run.aOut.constData();
    EXPECT_EQ(lines.at(0), QStringLiteral("File0.txt  3.00KB  Done"));
    EXPECT_EQ(lines.at(1), QStringLiteral("File1.txt  3.00KB  Done"));
    EXPECT_TRUE(
        lines.at(2).startsWith(QStringLiteral("Done: 2 of 2 files done, 6.00KB written in ")))
        << lines.at(2).toStdString();
}

TEST(CliCommandLine, QuietPrintsNothingButStillWrites)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString &flag : {QStringLiteral("-q"), QStringLiteral("--quiet")}) {
        const TCliRun run = RunCliProgram(
            {flag, QStringLiteral("-n"), QStringLiteral("2"), QStringLiteral("--size"),
             QStringLiteral("1"), QStringLiteral("-u"), QStringLiteral("B"), QStringLiteral("out")},
            dir.path());
        ASSERT_TRUE(run.bFinished);
        EXPECT_EQ(run.iExitStatus, 0);
        EXPECT_TRUE(run.aOut.isEmpty()) << run.aOut.constData();
        EXPECT_TRUE(run.aErr.isEmpty()) << run.aErr.constData();
        EXPECT_EQ(FileNames(dir.filePath(QStringLiteral("out"))),
                  (QStringList{QStringLiteral("File0.txt"), QStringLiteral("File1.txt")}));
    }
}

TEST(CliCommandLine, FolderIsTheCurrentOneOrResolvedFromIt)
{
    const struct
    {
        QStringList aFolderArguments;
        const char *sExpectedFolder; // relative to the working folder
    } cases[] = {
        {{}, "."},
        {{QStringLiteral("")}, "."},
        {{QStringLiteral("a/b/c")}, "a/b/c"},
        {{QStringLiteral("--"), QStringLiteral("-dash")}, "-dash"},
        {{QStringLiteral("./x/../y/")}, "y"},
    };
    for (const auto &folderCase : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QStringList arguments{QStringLiteral("--size"), QStringLiteral("4"), QStringLiteral("-u"),
                              QStringLiteral("B"), QStringLiteral("--json")};
        arguments << folderCase.aFolderArguments;
        const TCliRun run = RunCliProgram(arguments, dir.path());
        const std::string label = arguments.join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(run.bFinished) << label;
        EXPECT_EQ(run.iExitStatus, 0) << label << run.aErr.constData();
        const QString expected = QDir::cleanPath(
            dir.filePath(QLatin1String(folderCase.sExpectedFolder)) + QStringLiteral("/File0.txt"));
        EXPECT_EQ(QFileInfo(expected).size(), 4) << label;
        const QList<QJsonObject> lines = JsonLines(run.aOut);
        ASSERT_EQ(lines.size(), 2) << label;
        // The path shown is absolute and names the same file.
        const QString shown = lines.at(0).value(QStringLiteral("path")).toString();
        EXPECT_TRUE(QDir::isAbsolutePath(shown)) << shown.toStdString();
        EXPECT_EQ(shown, expected) << label;
    }
}

// In a current folder that is gone, a relative or omitted FOLDER has nothing to stand on: the
// program refuses it instead of writing under "/", while an absolute FOLDER still works.
TEST(CliCommandLine, ADeletedCurrentFolderIsNeverGuessed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString unique = QStringLiteral("plenwick-gone-%1").arg(QCoreApplication::applicationPid());
    const struct
    {
        QString sFolderArgument;
        int iExitStatus;
    } cases[] = {
        {QString(), 2},
        {unique, 2},
        {QStringLiteral("./") + unique, 2},
        {dir.filePath(QStringLiteral("absolute")), 0},
    };
    for (const auto &c : cases) {
        const QString script =
            QStringLiteral("mkdir gone && cd gone && rmdir ../gone && exec \"$0\" -n 1 --size 3 "
                           "-u B --name '%1-%s.txt' %2")
                .arg(unique, c.sFolderArgument.isEmpty()
                                 ? QString()
                                 : QStringLiteral("'%1'").arg(c.sFolderArgument));
        const TCliRun run = RunCliFromShell(script, dir.path(), 60000);
        const std::string label = c.sFolderArgument.toStdString();
        ASSERT_TRUE(run.bFinished) << label;
        EXPECT_EQ(run.iExitStatus, c.iExitStatus) << label << run.aErr.constData();
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/%1-0.txt").arg(unique))) << label;
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/") + unique)) << label;
        if (c.iExitStatus == 2) {
            EXPECT_EQ(TextLines(run.aErr),
                      QStringList{QStringLiteral(
                          "plenwick-cli: the current folder cannot be found (was it deleted?); "
                          "give FOLDER as an absolute path")})
                << label;
        } else {
            EXPECT_EQ(QFileInfo(c.sFolderArgument + QStringLiteral("/%1-0.txt").arg(unique)).size(),
                      3);
        }
    }
}

// An argument that is not valid UTF-8 would reach the program changed (bad\xffname read as
// bad\uFFFDname) and name another folder: it is refused and nothing is made.
TEST(CliCommandLine, AnArgumentNotValidInTheEncodingIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const char *const scripts[] = {
        "exec \"$0\" -n 1 --size 1 -u B \"$(printf 'bad\\377name')\"",
        "exec \"$0\" -n 1 --size 1 -u B --name \"$(printf 'F\\300%%s')\" out",
    };
    for (const char *script : scripts) {
        const TCliRun run = RunCliFromShell(QString::fromLatin1(script), dir.path(), 60000);
        ASSERT_TRUE(run.bFinished) << script;
        EXPECT_EQ(run.iExitStatus, 2) << script;
        const QStringList err = TextLines(run.aErr);
        ASSERT_EQ(err.size(), 1) << script;
        EXPECT_TRUE(err[0].startsWith(QStringLiteral("plenwick-cli: argument '")))
            << err[0].toStdString();
        EXPECT_TRUE(err[0].contains(QStringLiteral("\\xff")) || err[0].contains(QStringLiteral("\\xc0")))
            << err[0].toStdString();
        EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty()) << script;
    }
}

TEST(CliCommandLine, AbsoluteFolderIsCreatedWithItsParents)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(dir.isValid() && elsewhere.isValid());
    const QString target = elsewhere.filePath(QStringLiteral("one/two/three"));
    const TCliRun run = RunCliProgram({QStringLiteral("--size"), QStringLiteral("2"),
                                       QStringLiteral("-u"), QStringLiteral("B"), target},
                                      dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    EXPECT_EQ(QFileInfo(target + QStringLiteral("/File0.txt")).size(), 2);
    EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty());
}

TEST(CliCommandLine, CountZeroDoesNothingAndSucceeds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TCliRun run = RunCliProgram({QStringLiteral("--count"), QStringLiteral("0"),
                                       QStringLiteral("--json"), QStringLiteral("out")},
                                      dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    const QList<QJsonObject> lines = JsonLines(run.aOut);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.at(0).value(QStringLiteral("files_done")).toInteger(), 0);
    EXPECT_EQ(lines.at(0).value(QStringLiteral("status")).toString(), QStringLiteral("Done"));
    EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty());
}

#ifdef Q_OS_LINUX
// On a terminal the progress is one line drawn again in place and wiped at the end. The
// terminal comes from script(1) of util-linux.
TEST(CliCommandLine, OnATerminalOneLiveLineIsDrawnAndCleared)
{
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        GTEST_SKIP() << "script(1) is not installed, no terminal to run in";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString command = QStringLiteral("'%1' -n 3 --size 1 -u MiB out").arg(CliProgramPath());
    QProcess process;
    process.setWorkingDirectory(dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("script"),
                  {QStringLiteral("-qfec"), command, QStringLiteral("/dev/null")});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0);
    const QByteArray out = process.readAllStandardOutput();

    // The line shows files done of total, bytes, a rate and the current file, and is drawn
    // from the line's start.
    static const QRegularExpression live(
        QStringLiteral("\\r[0-3] of 3 files  [0-9.]+(Byte|KB|MB)  [0-9.]+(Byte|KB|MB|GB)/s  "
                       "File[0-2]\\.txt"));
    EXPECT_TRUE(live.match(QString::fromUtf8(out)).hasMatch()) << out.toStdString();
    // No per-file lines on a terminal; the summary follows the wiped line.
    EXPECT_FALSE(out.contains("  Done\r\n")) << out.toStdString();
    const qsizetype summary = out.indexOf("Done: 3 of 3 files done");
    ASSERT_GE(summary, 0) << out.toStdString();
    const QByteArray beforeSummary = out.left(summary);
    const qsizetype lastReturn = beforeSummary.lastIndexOf('\r');
    ASSERT_GE(lastReturn, 0);
    const qsizetype wipeStart = beforeSummary.lastIndexOf('\r', lastReturn - 1);
    ASSERT_GE(wipeStart, 0);
    const QByteArray wipe = beforeSummary.mid(wipeStart + 1, lastReturn - wipeStart - 1);
    EXPECT_FALSE(wipe.isEmpty());
    EXPECT_TRUE(AllBytesAre(wipe, ' ')) << wipe.toStdString();
    EXPECT_EQ(FileNames(dir.filePath(QStringLiteral("out"))).size(), 3);
}
#endif // Q_OS_LINUX

} // namespace
