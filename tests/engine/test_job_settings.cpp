/*
 * Checks how the text and choices a user enters end up in the fields of a TGenerationJob. Small
 * helpers join each reading function to the function that applies its result, so the tables can
 * pair raw input with final job fields. Destination cases run as one parameterised test under
 * POSIX and Windows rules. The option tests mostly share one fixture's job and inputs, so a value
 * set for one Apply stays in force for the next until it is overwritten. The destination has to be
 * in the job before the options are applied, because applying them makes that folder; the last two
 * tests do this on the real file system.
 */
#include "engine/generation_job.h"
#include "engine/job_settings.h"
#include "tests/support/fake_file_system.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
#include <set>

namespace {

// The window's reading rules and the settings applied to the job, as one step reads them.
void ApplyCountText(TGenerationJob &job, const QString &text)
{
    ApplyFileCount(job, ReadFileCount(text));
}

// The executable's folder takes the place of a blank folder text, and the rules decide the
// separator and what counts as a drive.
void ApplyFolderText(TGenerationJob &job, const QString &folder, const QString &executable,
                     TPathRules rules)
{
    ApplyDestination(job, ReadFolder(folder, executable), rules);
}

// Returns the text the letter field should show afterwards, which is worked out from the inputs
// and not from the job. The file system is needed because applying the options makes the target
// folder.
QString ApplyInputs(TGenerationJob &job, const TJobOptionInputs &inputs, TFileSystem &fs)
{
    ApplyJobOptions(job, ReadJobOptionInputs(inputs), fs);
    return ShownLetterText(inputs);
}

// ---- file count ------------------------------------------------------------------------------

TEST(JobSettingsTest, FileCountFollowsTheNumberRule)
{
    // Hexadecimal may start with 0x, x or $, and its 32 bits are taken as a signed number, so
    // xFFFFFFFF gives -1. A decimal one past the largest qint32 gives 0, as other unreadable text
    // does. A leading space is accepted, a trailing one is not, and negative counts pass through
    // unchanged.
    const std::pair<const char *, qint32> cases[] = {
        {"3", 3}, {"0x10", 16}, {" 5", 5},         {"5 ", 0},   {"abc", 0},       {"-7", -7},
        {"", 0},  {"$FF", 255}, {"xFFFFFFFF", -1}, {"+12", 12}, {"2147483648", 0}};
    for (const auto &[text, expected] : cases) {
        TGenerationJob job;
        // A value no case expects, so that an expected 0 proves the field was written and not
        // merely left alone.
        job.iFileNumber = 99;
        ApplyCountText(job, QString::fromLatin1(text));
        EXPECT_EQ(job.iFileNumber, expected) << '"' << text << '"';
    }
}

// ---- destination -----------------------------------------------------------------------------

struct TDestinationCase
{
    // One folder text with the fields it must lead to. An empty sDrive also means that bCont is
    // expected to be false.
    TPathRules iRules;
    const char *sFolder;
    const char *sExecutable;
    const char *sDirectory;
    const char *sDrive;
};

// GoogleTest finds this by its name and the argument's type, and shows a failing case as readable
// text instead of raw bytes.
void PrintTo(const TDestinationCase &c, std::ostream *out)
{
    *out << (c.iRules == TPathRules::Windows ? "Windows " : "POSIX ") << '"' << c.sFolder << '"';
}

class DestinationTest : public ::testing::TestWithParam<TDestinationCase>
{
};

TEST_P(DestinationTest, FolderDriveAndCont)
{
    const TDestinationCase &c = GetParam();
    TGenerationJob job;
    ApplyFolderText(job, QString::fromLatin1(c.sFolder), QString::fromLatin1(c.sExecutable),
                    c.iRules);
    EXPECT_EQ(job.sDirectoryToWriteTo, QString::fromLatin1(c.sDirectory));
    EXPECT_EQ(job.sDriveLetter, QString::fromLatin1(c.sDrive));
    // The job may go on exactly when a drive was found: "relative/dir" gives no drive and so
    // false, while "/data/out" gives "/" and true.
    EXPECT_EQ(job.bCont, *c.sDrive != '\0');
}

constexpr TPathRules kPosix = TPathRules::Posix;
constexpr TPathRules kWindows = TPathRules::Windows;

// A separator is added only if the text does not end in one, so "/" is not doubled. Blank text
// falls back to the executable's folder, but other spaces are kept: " /data" no longer starts with
// a slash and has no drive. A backslash is no separator here, so one at the end still gets a slash
// after it.
INSTANTIATE_TEST_SUITE_P(
    Posix, DestinationTest,
    ::testing::Values(TDestinationCase{kPosix, "", "/opt/app/", "/opt/app/", "/"},
                      TDestinationCase{kPosix, " \t ", "/opt/app/", "/opt/app/", "/"},
                      TDestinationCase{kPosix, "/data/out", "/x/", "/data/out/", "/"},
                      TDestinationCase{kPosix, "/data/out/", "/x/", "/data/out/", "/"},
                      TDestinationCase{kPosix, "/", "/x/", "/", "/"},
                      TDestinationCase{kPosix, "relative/dir", "/x/", "relative/dir/", ""},
                      TDestinationCase{kPosix, " /data", "/x/", " /data/", ""},
                      TDestinationCase{kPosix, "/data ", "/x/", "/data /", "/"},
                      TDestinationCase{kPosix, "C:\\data", "/x/", "C:\\data/", ""},
                      TDestinationCase{kPosix, "/data\\", "/x/", "/data\\/", "/"}));

// Only a backslash counts as the closing separator, so "/data/" gets one more. The drive is the
// part up to the colon, even for a digit as in "1:", or server and share for a network path. A
// leading space hides the drive, as under POSIX rules.
INSTANTIATE_TEST_SUITE_P(
    Windows, DestinationTest,
    ::testing::Values(TDestinationCase{kWindows, "C:\\Data", "D:\\Prog\\", "C:\\Data\\", "C:"},
                      TDestinationCase{kWindows, "C:\\Data\\", "D:\\Prog\\", "C:\\Data\\", "C:"},
                      TDestinationCase{kWindows, "", "D:\\Prog\\", "D:\\Prog\\", "D:"},
                      TDestinationCase{kWindows, "  ", "D:\\Prog\\", "D:\\Prog\\", "D:"},
                      TDestinationCase{kWindows, "\\\\server\\share\\dir", "D:\\",
                                       "\\\\server\\share\\dir\\", "\\\\server\\share"},
                      TDestinationCase{kWindows, "relative", "D:\\", "relative\\", ""},
                      TDestinationCase{kWindows, " C:\\x", "D:\\", " C:\\x\\", ""},
                      TDestinationCase{kWindows, "C:/data", "D:\\", "C:/data\\", "C:"},
                      TDestinationCase{kWindows, "1:\\x", "D:\\", "1:\\x\\", "1:"},
                      TDestinationCase{kWindows, "/data/", "D:\\", "/data/\\", ""}));

// ---- options ---------------------------------------------------------------------------------

class JobOptionsTest : public ::testing::Test
{
protected:
    // The folder is set directly, without the reading rules, so the option tests do not depend on
    // them.
    void SetUp() override { aJob.sDirectoryToWriteTo = QStringLiteral("/memory/out/"); }

    QString Apply() { return ApplyInputs(aJob, aInputs, aFs); }

    TGenerationJob aJob;
    TJobOptionInputs aInputs;
    TFakeFileSystem aFs{nullptr};
};

TEST_F(JobOptionsTest, Content)
{
    struct TCase
    {
        bool bNull;
        bool bLetter;
        const char *sLetter;
        bool bRandom;       // expected bUseRandomData
        char16_t iChar;     // expected sCharToWrite
        const char *sShown; // letter text afterwards
    };
    // Null wins over the letter, and with neither checked the data is random. The letter is the
    // first character that is not blank: " z " writes z while the field keeps its spaces. A blank
    // letter text becomes A, in the job and in the field, but only when the letter is in use.
    const TCase cases[] = {
        {true, false, "B", false, 0, "B"},      {true, true, "B", false, 0, "B"},
        {false, true, "B", false, u'B', "B"},   {false, true, "", false, u'A', "A"},
        {false, true, "  ", false, u'A', "A"},  {false, true, " z ", false, u'z', " z "},
        {false, true, "xy", false, u'x', "xy"}, {false, false, "", true, 0, ""},
    };
    for (const TCase &c : cases) {
        TGenerationJob job;
        TJobOptionInputs inputs;
        inputs.bNullChecked = c.bNull;
        inputs.bLetterChecked = c.bLetter;
        inputs.sLetterText = QString::fromLatin1(c.sLetter);
        const QString shown = ApplyInputs(job, inputs, aFs);
        EXPECT_EQ(job.bUseRandomData, c.bRandom) << c.sLetter;
        EXPECT_EQ(job.sCharToWrite.unicode(), c.iChar) << c.sLetter;
        EXPECT_EQ(shown, QString::fromLatin1(c.sShown));
    }
}

TEST_F(JobOptionsTest, FixedSize)
{
    // Units 0 to 3 are successive powers of 1024, and a unit outside that range counts as single
    // bytes.
    const std::pair<int, qint32> units[] = {{0, 1},          {1, 1024}, {2, 1048576},
                                            {3, 1073741824}, {7, 1},    {-1, 1}};
    for (const auto &[unit, multi] : units) {
        aInputs.sSizeText = QStringLiteral("12");
        aInputs.iSizeUnit = unit;
        // The two other units get a different value, for example 2 when the size unit is 1, so for
        // units 0 to 3 a multiplier taken from the wrong field would show.
        aInputs.iGrowingUnit = 3 - (unit & 3);
        aInputs.iRandomUnit = 3 - (unit & 3);
        Apply();
        EXPECT_EQ(aJob.iFileSizeType, 0);
        // The size stays as typed and the multiplier is kept beside it: 12 in unit 1 is stored as
        // 12 and 1024, not as 12288.
        EXPECT_EQ(aJob.iCurrentFileSize, 12);
        EXPECT_EQ(aJob.iMulti, multi) << unit;
    }
    aInputs.sSizeText = QString();
    Apply();
    EXPECT_EQ(aJob.iCurrentFileSize, 0);
    // A negative size is passed on as it is; this step does not reject it.
    aInputs.sSizeText = QStringLiteral("-4");
    Apply();
    EXPECT_EQ(aJob.iCurrentFileSize, -4);
}

TEST_F(JobOptionsTest, GrowingSize)
{
    aInputs.bGrowingChecked = true;
    aInputs.bRandomChecked = true; // growing wins
    aInputs.sStartText = QStringLiteral("3");
    // Hexadecimal is read here as in the file count, so this step is 10.
    aInputs.sStepText = QStringLiteral("$A");
    aInputs.iGrowingUnit = 3;
    // Differs from the growing unit, so the multiplier 1073741824 can only come from the latter.
    aInputs.iSizeUnit = 0;
    Apply();
    EXPECT_EQ(aJob.iFileSizeType, 1);
    EXPECT_EQ(aJob.iSizeStart, 3);
    EXPECT_EQ(aJob.iSizeIncrease, 10);
    // The first file takes the start size; the step is not added yet.
    EXPECT_EQ(aJob.iCurrentFileSize, 3);
    EXPECT_EQ(aJob.iMulti, 1073741824);

    // Empty texts must overwrite the 3 and 10 left in the shared job by the first Apply.
    aInputs.sStartText = QString();
    aInputs.sStepText = QString();
    Apply();
    EXPECT_EQ(aJob.iSizeStart, 0);
    EXPECT_EQ(aJob.iSizeIncrease, 0);
    EXPECT_EQ(aJob.iCurrentFileSize, 0);
}

TEST_F(JobOptionsTest, RandomSize)
{
    struct TCase
    {
        const char *sLow;
        const char *sHigh;
        std::set<qint64> aAllowed;
    };
    // The bounds may come in either order. The larger one is left out, so 5 and 2 give 2, 3 or 4,
    // and -2 and 0 give -2 or -1. Equal bounds give that one value, and empty texts count as 0.
    const TCase cases[] = {{"5", "2", {2, 3, 4}},
                           {"7", "7", {7}},
                           {"", "", {0}},
                           {"2", "5", {2, 3, 4}},
                           {"-2", "0", {-2, -1}}};
    for (const TCase &c : cases) {
        aInputs.bRandomChecked = true;
        aInputs.sLowText = QString::fromLatin1(c.sLow);
        aInputs.sHighText = QString::fromLatin1(c.sHigh);
        aInputs.iRandomUnit = 1;
        std::set<qint64> seen;
        // Each Apply draws anew. With at most three possible values, 300 even draws practically
        // cannot miss one, so the set can be compared exactly, for strays as well as for gaps.
        for (int i = 0; i < 300; ++i) {
            Apply();
            seen.insert(aJob.iCurrentFileSize);
        }
        EXPECT_EQ(seen, c.aAllowed) << c.sLow << "," << c.sHigh;
        EXPECT_EQ(aJob.iFileSizeType, 2);
        // The bounds are stored as typed, not swapped into order: for 5 and 2 the start stays 5
        // and the end 2.
        EXPECT_EQ(aJob.iSizeStart, QString::fromLatin1(c.sLow).toLongLong());
        EXPECT_EQ(aJob.iSizeEnd, QString::fromLatin1(c.sHigh).toLongLong());
        EXPECT_EQ(aJob.iMulti, 1024);
    }
}

TEST_F(JobOptionsTest, TemplateAndNaming)
{
    struct TCase
    {
        const char *sTemplate;
        bool bSize;
        bool bRandom;
        const char *sBase;
        quint16 iType;
    };
    // A blank template falls back to the default, while other text keeps its outer spaces at this
    // stage. Type 1 is the size, 2 the random string and 0 neither; with both checked the size
    // wins. A template without a placeholder is accepted.
    const TCase cases[] = {
        {"File%s.txt", false, false, "File%s.txt", 0},
        {"   ", false, false, "File%s.txt", 0},
        {"", true, false, "File%s.txt", 1},
        {"\t\n", false, true, "File%s.txt", 2},
        {" X%s ", true, true, " X%s ", 1},
        {"Name", false, true, "Name", 2},
    };
    for (const TCase &c : cases) {
        aInputs.sTemplateText = QString::fromLatin1(c.sTemplate);
        aInputs.bSizeAppendedChecked = c.bSize;
        aInputs.bRandomStringChecked = c.bRandom;
        Apply();
        EXPECT_EQ(aJob.sBaseFileName, QString::fromLatin1(c.sBase)) << c.sTemplate;
        EXPECT_EQ(aJob.iFileNameType, c.iType) << c.sTemplate;
    }
}

TEST_F(JobOptionsTest, MakesTheTargetFolderOnce)
{
    Apply();
    // The path is handed over once, with its closing separator, just as the job holds it.
    EXPECT_EQ(aFs.aMadePaths, QStringList{QStringLiteral("/memory/out/")});
}

TEST(JobOptionsRealTest, NestedFolderIsCreated)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TGenerationJob job;
    // No executable folder is needed, because the folder text is not blank.
    ApplyFolderText(job, dir.path() + QStringLiteral("/a/b/c"), QString(), kPosix);
    ASSERT_TRUE(job.bCont);
    ApplyInputs(job, TJobOptionInputs{}, SystemFileSystem());
    // Neither a nor a/b existed, so the parents must have been made along with the last folder.
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/a/b/c")).isDir());
}

TEST(JobOptionsRealTest, FolderThatCannotBeMadeIsNotAnErrorHere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A regular file where a parent folder is needed makes the creation fail whatever rights the
    // user running the test has.
    QFile blocker(dir.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TGenerationJob job;
    job.sDirectoryToWriteTo = dir.path() + QStringLiteral("/file/sub/");
    ApplyInputs(job, TJobOptionInputs{}, SystemFileSystem());
    // The options are still applied after the failed creation: the blank template has become the
    // default name, and nothing was reported or thrown here.
    EXPECT_EQ(job.sBaseFileName, QStringLiteral("File%s.txt"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/file/sub")));
}

} // namespace
