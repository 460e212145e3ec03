// Jobs of the engine: the target folder and its free space - a folder without a drive, one that
// cannot be made, a file that does not fit, and the drive asked under Windows rules.

#include "tests/engine/job_test_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <vector>

namespace {

// ---- the folder and its free space ---------------------------------------------------------

TEST_F(GenerationJobTest, RelativeFolderReportsNoDrive)
{
    aSteps.sFolderText = QStringLiteral("relative/folder");
    aSteps.aRows.push_back(
        {QStringLiteral("earlier"), QStringLiteral("1.00KB"), QStringLiteral("Done")});
    Run();
    EXPECT_EQ(aSteps.StepNames(),
              Steps({"ShowJobStarted", "ReadDestination", "ReportNoDrive", "ShowJobEnded"}));
    ASSERT_EQ(aSteps.aRows.size(), 1u); // rows of an earlier job stay
    EXPECT_TRUE(aFs.aCreated.isEmpty());
    EXPECT_TRUE(aFs.aMadePaths.isEmpty());
    ExpectCleanEnd();
}

TEST_F(GenerationJobTest, FileThatDoesNotFitIsNotCreated)
{
    aSteps.sCountText = QStringLiteral("3");
    aSteps.aInputs.sSizeText = QStringLiteral("100");
    aSteps.aInputs.iSizeUnit = 0;
    for (qint64 free : {qint64(100), qint64(0), qint64(-1)}) {
        aFs.iFreeSpace = free;
        aSteps.aCalls.clear();
        Run();
        EXPECT_EQ(aSteps.StepNames(),
                  Steps({"ShowJobStarted", "ReadDestination", "ReadJobOptions", "AddFileRow",
                         "ReportDiskFull", "SetFileRowStatus", "ShowJobEnded"}))
            << free;
        EXPECT_EQ(aSteps.RowStatuses(), QStringList{QStringLiteral("Cancelled")});
        EXPECT_TRUE(FilesInFolder().isEmpty());
        EXPECT_FALSE(aFlags.bCanContinue.load());
        ExpectCleanEnd();
    }
    // A failed query never passes, not even for an empty or a negative size.
    for (const char *size : {"0", "-5"}) {
        aFs.iFreeSpace = -1;
        aSteps.aInputs.sSizeText = QString::fromLatin1(size);
        aSteps.aCalls.clear();
        Run();
        EXPECT_EQ(aSteps.RowStatuses(), QStringList{QStringLiteral("Cancelled")}) << size;
        EXPECT_EQ(aSteps.CallsOf(QStringLiteral("ReportDiskFull")).size(), 1u) << size;
        EXPECT_TRUE(FilesInFolder().isEmpty()) << size;
    }
    // Any answer that is not a failure lets an empty file through.
    aFs.iFreeSpace = 0;
    aSteps.aInputs.sSizeText = QStringLiteral("-5");
    Run();
    EXPECT_EQ(aSteps.RowStatuses(), QStringList({"Done", "Done", "Done"}));
    aSteps.aInputs.sSizeText = QStringLiteral("100");

    // One byte more than the file needs is enough.
    aFs.iFreeSpace = 101;
    Run();
    EXPECT_EQ(aSteps.RowStatuses(), QStringList({"Done", "Done", "Done"}));
    EXPECT_EQ(aFs.aFreeSpaceFolders.last(), sFolder + QLatin1Char('/'));
}

TEST_F(GenerationJobTest, FolderThatCouldNotBeMadeFailsWithTheSystemReason)
{
    {
        QFile blocker(aDir.path() + QStringLiteral("/blocker"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    aSteps.sFolderText = aDir.path() + QStringLiteral("/blocker/sub");
    Run();
    EXPECT_EQ(aSteps.RowStatuses(), QStringList{QStringLiteral("Failed")});
    const auto failed = aSteps.CallsOf(QStringLiteral("ReportJobFailed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].sMessage,
              QStringLiteral("Process cancelled here. Could not write %1/blocker/sub/File0.txt: "
                             "Not a directory")
                  .arg(aDir.path()));
    ExpectCleanEnd();
}

// ---- Windows rules, with files kept in memory ------------------------------------------------

TEST_F(GenerationJobTest, WindowsRulesAskTheDriveOfTheFirstCharacter)
{
    struct TCase
    {
        const char *sFolder;
        int iDrive;
        const char *sPath; // created file, empty when the query fails
    };
    const TCase cases[] = {
        {"C:\\out", 3, "C:\\out\\File0.txt"},
        {"c:\\out\\", 35, "c:\\out\\File0.txt"},
        {"D:", 4, "D:\\File0.txt"},
        {"\\\\server\\share\\dir", 28, ""},
    };
    for (const TCase &c : cases) {
        TFakeFileSystem memory(nullptr);
        memory.aDriveSpace = {{3, 1 << 20}, {35, 1 << 20}, {4, 1 << 20}};
        TRecordingSteps steps;
        steps.iRules = TPathRules::Windows;
        steps.sFolderText = QString::fromLatin1(c.sFolder);
        steps.aFileSystem = &memory;
        steps.SetLetterFiles(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("3"), 0);
        TJobServices services;
        services.aFileSystem = &memory;
        services.iPathRules = TPathRules::Windows;
        services.bPauseBeforeChunk = false;
        TJobFlags flags;
        RunGenerationJob(steps, flags, services);
        EXPECT_EQ(memory.aDrivesAsked, std::vector<int>{c.iDrive}) << c.sFolder;
        EXPECT_TRUE(memory.aFreeSpaceFolders.isEmpty());
        if (*c.sPath == '\0') {
            EXPECT_TRUE(memory.aCreated.isEmpty());
            EXPECT_EQ(steps.RowStatuses(), QStringList{QStringLiteral("Cancelled")});
        } else {
            EXPECT_EQ(memory.aCreated, QStringList{QString::fromLatin1(c.sPath)});
            EXPECT_EQ(memory.aMemoryFiles[QString::fromLatin1(c.sPath)], QByteArray("AAA"));
            EXPECT_EQ(steps.RowStatuses(), QStringList{QStringLiteral("Done")});
        }
    }
}

} // namespace
