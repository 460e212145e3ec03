// Jobs of the engine: the names of the files - size-appended and random names, links, pipes and
// refused names at the target, and text the system would not be given whole.

#include "engine/size_text.h"
#include "tests/engine/job_test_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- names -------------------------------------------------------------------------------

TEST_F(GenerationJobTest, EqualSizeAppendedNamesReplaceEachOther)
{
    // Three files of the letter k, size 1 in unit 1, which makes 1024 bytes each. Equal sizes are
    // the point: with the size in the name, all three files get the same name.
    aSteps.SetLetterFiles(QStringLiteral("3"), QStringLiteral("k"), QStringLiteral("1"), 1);
    aSteps.aInputs.bSizeAppendedChecked = true;
    // A stale longer file of the same name is emptied, not overwritten in place.
    const QString name = QStringLiteral("File%1.txt").arg(FormatFileSize(1024));
    // The stale file is written before the job runs, so the folder has to be made here.
    QDir().mkpath(sFolder);
    {
        QFile stale(PathOf(name));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        // At 5000 bytes the old file is longer than the new 1024, so writing over it without
        // emptying it first would leave 3976 letters S at its end and fail the byte comparison
        // below.
        stale.write(QByteArray(5000, 'S'));
    }

    Run();

    // Each file still gets its own row and its own creation, three of both, although one file is
    // left in the folder at the end.
    EXPECT_EQ(aSteps.RowNames(), QStringList({name, name, name}));
    EXPECT_EQ(aSteps.RowStatuses(), QStringList({"Done", "Done", "Done"}));
    EXPECT_EQ(FilesInFolder(), QStringList{name});
    EXPECT_EQ(FileBytes(PathOf(name)), QByteArray(1024, 'k'));
    EXPECT_EQ(aFs.aCreated.size(), 3);
}

TEST_F(GenerationJobTest, RandomStringNamesHaveFifteenLetters)
{
    aSteps.sCountText = QStringLiteral("3");
    // The spaces around the template must not reach the names: the checks below want exactly 20
    // characters, beginning with R and ending in .bin.
    aSteps.aInputs.sTemplateText = QStringLiteral("  R%s.bin ");
    aSteps.aInputs.bRandomStringChecked = true;
    // Size 0 keeps the files empty, since only their names are under test.
    aSteps.aInputs.sSizeText = QStringLiteral("0");
    Run();
    const QStringList files = FilesInFolder();
    ASSERT_EQ(files.size(), 3);
    for (const QString &file : files) {
        EXPECT_EQ(file.size(), 1 + 15 + 4) << file.toStdString();
        EXPECT_TRUE(file.startsWith(QLatin1Char('R')) && file.endsWith(QLatin1String(".bin")));
    }
    // Rows come in the order the files were made, which for random names is no sorted order, so
    // they are sorted before being compared with the folder's listing.
    QStringList rows = aSteps.RowNames();
    rows.sort();
    EXPECT_EQ(rows, files);
}

// ---- links and refused names ---------------------------------------------------------------

TEST_F(GenerationJobTest, LinkAtTheNameIsReplacedAndItsTargetKept)
{
    // The links have to stand in the folder before the job starts, so the job finds it already
    // made.
    QDir().mkpath(sFolder);
    const QString victim = aDir.path() + QStringLiteral("/victim.txt");
    ASSERT_TRUE(WriteFile(victim, "keep me"));
    const QString missing = aDir.path() + QStringLiteral("/missing.txt");
    // The first link leads to an existing file, whose text would be lost if the job opened the
    // name and followed the link.
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                        QFile::encodeName(PathOf(QStringLiteral("File0.txt"))).constData()),
              0);
    // The second link dangles. Following it would create missing.txt, which the last check rules
    // out.
    ASSERT_EQ(::symlink(QFile::encodeName(missing).constData(),
                        QFile::encodeName(PathOf(QStringLiteral("File1.txt"))).constData()),
              0);
    aSteps.SetLetterFiles(QStringLiteral("2"), QStringLiteral("B"), QStringLiteral("1"), 1);

    Run();

    EXPECT_EQ(aSteps.RowStatuses(), QStringList({"Done", "Done"}));
    for (const char *name : {"File0.txt", "File1.txt"}) {
        const QString path = PathOf(QString::fromLatin1(name));
        // Reading the bytes alone would follow a link and could not tell a replaced link from one
        // written through, so the name itself is checked first.
        EXPECT_FALSE(QFileInfo(path).isSymLink()) << name;
        EXPECT_EQ(FileBytes(path), QByteArray(1024, 'B')) << name;
    }
    EXPECT_EQ(FileBytes(victim), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(GenerationJobTest, RefusedNamesFailWithoutCreatingAnything)
{
    struct TCase
    {
        const char *sTemplate;
        const char *sName;
    };
    // Names are given as they look after the number 0 is put in. Templates without a placeholder
    // stay as they are, and a precision of zero in "%.0s" drops the number, leaving an empty name.
    const TCase cases[] = {
        {"sub/%s", "sub/0"}, {"..", ".."}, {".", "."}, {"%.0s", ""}, {"/%s", "/0"}};
    for (const TCase &c : cases) {
        // New steps and a new file system for each case keep recorded calls and created files from
        // adding up. The flags are shared, so each run must also leave them fit for the next.
        TRecordingSteps steps;
        steps.sFolderText = sFolder;
        steps.sCountText = QStringLiteral("3");
        steps.aInputs.sTemplateText = QString::fromLatin1(c.sTemplate);
        steps.aFlags = &aFlags;
        TFakeFileSystem fs;
        steps.aFileSystem = &fs;
        // The steps and the services have to point at the same file system. The services outlive
        // the loop body, so they are pointed anew in each round.
        aServices.aFileSystem = &fs;
        RunGenerationJob(steps, aFlags, aServices);

        // Three files were asked for, yet there is one AddFileRow: the first refused name ends the
        // job. The row is added before the failure, so the refused name is still shown.
        EXPECT_EQ(steps.StepNames(),
                  Steps({"ShowJobStarted", "ReadDestination", "ReadJobOptions", "AddFileRow",
                         "SetFileRowStatus", "ReportJobFailed", "ShowJobEnded"}))
            << c.sTemplate;
        EXPECT_EQ(steps.RowNames(), QStringList{QString::fromLatin1(c.sName)});
        EXPECT_EQ(steps.RowStatuses(), QStringList{QStringLiteral("Failed")});
        const auto failed = steps.CallsOf(QStringLiteral("ReportJobFailed"));
        ASSERT_EQ(failed.size(), 1u);
        // Both values go into one arg call, which fills the places in a single pass, so a percent
        // sign inside a folder or name could not be taken for a place marker.
        const QString prefix = QStringLiteral("Process cancelled here. Could not write %1/%2: ")
                                   .arg(sFolder, QString::fromLatin1(c.sName));
        EXPECT_TRUE(failed[0].sMessage.startsWith(prefix)) << failed[0].sMessage.toStdString();
        // Some reason must follow the prefix, but its wording is left open here.
        EXPECT_GT(failed[0].sMessage.size(), prefix.size());
        EXPECT_TRUE(fs.aCreated.isEmpty());
        EXPECT_TRUE(FilesInFolder().isEmpty());
        // This listing includes directories, so it would also show a folder "sub" made for the
        // name "sub/0".
        EXPECT_EQ(QDir(sFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        EXPECT_FALSE(aFlags.bGeneratingFiles.load());
    }
}

// A folder text or a template holding text the system would not be given whole (a U+0000 cuts
// the path short; a lone surrogate changes it) is refused: the row that names the file fails,
// and nothing under the shorter name is created or overwritten.
TEST_F(GenerationJobTest, NamesAndFoldersNotCarriedWholeAreRefused)
{
    const QString nul(QChar(u'\0'));
    // A high surrogate with no low one after it has no valid UTF-8 form, so it cannot reach a
    // POSIX path unchanged.
    const QString surrogate(QChar(char16_t(0xD800)));
    struct TCase
    {
        QString sFolder; // below the test's folder
        QString sTemplate;
        QString sRowName;
        QString sReason;
    };
    // The first two cases have a bad folder and a good file name, the last two the reverse, and
    // the expected reason tells which of them was refused. Cut at the U+0000, the first folder
    // would become "victim" and the third case's file "keep", both of which exist beforehand.
    const TCase cases[] = {
        {QStringLiteral("victim") + nul + QStringLiteral("/sub"), QStringLiteral("File%s.txt"),
         QStringLiteral("File0.txt"), QStringLiteral("This folder name is not allowed")},
        {QStringLiteral("odd") + surrogate, QStringLiteral("File%s.txt"),
         QStringLiteral("File0.txt"), QStringLiteral("This folder name is not allowed")},
        {QStringLiteral("out"), QStringLiteral("keep") + nul + QStringLiteral("%s.txt"),
         QStringLiteral("keep") + nul + QStringLiteral("0.txt"),
         QStringLiteral("This file name is not allowed")},
        {QStringLiteral("out"), QStringLiteral("keep") + surrogate + QStringLiteral("%s.txt"),
         QStringLiteral("keep") + surrogate + QStringLiteral("0.txt"),
         QStringLiteral("This file name is not allowed")},
    };
    for (const TCase &c : cases) {
        // A folder of its own for each case lets the listings at the end be compared exactly.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString victim = dir.filePath(QStringLiteral("victim"));
        ASSERT_TRUE(WriteFile(victim, "keep me"));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("out"))));
        const QString keep = dir.filePath(QStringLiteral("out/keep"));
        // The file starts empty, so a single byte written under the shortened name would show in
        // its size.
        ASSERT_TRUE(WriteFile(keep, QByteArray()));

        TRecordingSteps steps;
        const QString folder = dir.path() + QLatin1Char('/') + c.sFolder;
        steps.sFolderText = folder;
        steps.SetLetterFiles(QStringLiteral("2"), QStringLiteral("Z"), QStringLiteral("1"), 1);
        // Set after SetLetterFiles so that the case's template is the one in force.
        steps.aInputs.sTemplateText = c.sTemplate;
        TFakeFileSystem fs;
        steps.aFileSystem = &fs;
        aServices.aFileSystem = &fs;
        RunGenerationJob(steps, aFlags, aServices);

        const std::string shown = c.sTemplate.toStdString() + " in " + c.sFolder.toStdString();
        EXPECT_EQ(steps.RowNames(), QStringList{c.sRowName}) << shown;
        EXPECT_EQ(steps.RowStatuses(), QStringList{QStringLiteral("Failed")}) << shown;
        const auto failed = steps.CallsOf(QStringLiteral("ReportJobFailed"));
        ASSERT_EQ(failed.size(), 1u) << shown;
        // The message repeats folder and name in full, odd characters included, so the report
        // itself is not cut short either.
        EXPECT_EQ(failed[0].sMessage,
                  QStringLiteral("Process cancelled here. Could not write %1/%2: %3")
                      .arg(folder, c.sRowName, c.sReason))
            << shown;
        EXPECT_TRUE(fs.aCreated.isEmpty()) << shown;
        EXPECT_EQ(FileBytes(victim), QByteArray("keep me")) << shown;
        EXPECT_EQ(QFileInfo(keep).size(), 0) << shown;
        // Entries come sorted by name. One more entry would mean that a folder was made under a
        // changed name, as could happen with the "odd" case.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList({QStringLiteral("out"), QStringLiteral("victim")}))
            << shown;
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("out")))
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("keep")})
            << shown;
        EXPECT_FALSE(aFlags.bGeneratingFiles.load());
    }
}

// A named pipe at the target name, even one with a reader that never reads, is left alone: the
// file fails at once instead of the job waiting on the pipe.
TEST_F(GenerationJobTest, APipeAtTheNameFailsWithoutWaiting)
{
    ASSERT_TRUE(QDir().mkpath(sFolder));
    const QByteArray pipe = QFile::encodeName(PathOf(QStringLiteral("File1.txt")));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    // Opening for reading with O_NONBLOCK returns at once though nobody writes yet. With a reader
    // present, opening the pipe for writing would succeed too, so the failure has to come from the
    // kind of file and not from a missing reader.
    const int reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    aSteps.sCountText = QStringLiteral("3");
    aSteps.aInputs.sSizeText = QStringLiteral("1");
    // Unit 2 makes each file 1 MiB, more than a pipe holds by default on Linux, so a job that did
    // write to this pipe would block. The reader stays open until the run is over for the same
    // reason.
    aSteps.aInputs.iSizeUnit = 2;

    Run();
    ::close(reader);

    // File0.txt is done, File1.txt meets the pipe and fails, and the third file never gets a row.
    EXPECT_EQ(aSteps.RowStatuses(), QStringList({"Done", "Failed"}));
    const auto failed = aSteps.CallsOf(QStringLiteral("ReportJobFailed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].sMessage,
              QStringLiteral("Process cancelled here. Could not write %1: Not a regular file")
                  .arg(PathOf(QStringLiteral("File1.txt"))));
    struct stat info;
    // The name itself is examined, without following links: the pipe must still be there, not
    // replaced by a regular file as a link would be.
    ASSERT_EQ(::lstat(pipe.constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ExpectCleanEnd();
}

// ---- Windows rules, with files kept in memory ------------------------------------------------

TEST_F(GenerationJobTest, WindowsRulesRefuseABackslashInTheName)
{
    // Built with nullptr, the file system keeps its files in memory, so a Windows path can be used
    // on a system with other path rules.
    TFakeFileSystem memory(nullptr);
    // Ample free space rules out a full disk as the reason for the job's early end.
    memory.iFreeSpace = kMax;
    aSteps.iRules = TPathRules::Windows;
    aSteps.sFolderText = QStringLiteral("C:\\out");
    aSteps.aFileSystem = &memory;
    // Under Windows rules a backslash separates folders, so this name would point into a folder
    // "a". Under POSIX rules it is an ordinary character.
    aSteps.aInputs.sTemplateText = QStringLiteral("a\\%s");
    aServices.aFileSystem = &memory;
    // Steps and services each carry the path rules, and both are set so that the folder and the
    // names are judged alike.
    aServices.iPathRules = TPathRules::Windows;
    Run();
    EXPECT_TRUE(memory.aCreated.isEmpty());
    EXPECT_EQ(aSteps.RowStatuses(), QStringList{QStringLiteral("Failed")});
    ExpectCleanEnd();
}

} // namespace
