// --allocate reserve: each file's room reserved whole and none of its bytes written, the file
// reading as zeros; a file system that cannot reserve fails the file with the reason.

#include "cli/cli_options.h"
#include "tests/support/fault_fuse_mount.h"
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"
#include "tests/support/scratch_mount.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct TReserveParse
{
    const char *sName;
    QStringList aArguments;
    const char *sErrorPart; // nullptr: taken as reserve
};

const TReserveParse kReserveParses[] = {
    {"Reserve", Words({"--allocate", "reserve", "."}), nullptr},
    {"ReserveUpperCase", Words({"--allocate", "RESERVE", "."}), nullptr},
    {"ReserveWithFill", Words({"--allocate", "reserve", "--fill", "50%", "."}), nullptr},
    {"ReserveLetters", Words({"--allocate", "reserve", "-c", "letter:A", "."}),
     "--allocate reserve makes zero bytes only; give --content zero"},
    {"ReserveRandomBytes", Words({"--allocate", "reserve", "-c", "random-bytes", "."}),
     "--allocate reserve makes zero bytes only"},
    {"ReserveToStdout", Words({"--allocate", "reserve", "-"}), "--allocate cannot go with it"},
};

class CliReserveParse : public ::testing::TestWithParam<TReserveParse>
{
};

TEST_P(CliReserveParse, TakesZeroContentOnly)
{
    const TReserveParse &c = GetParam();
    const TCliParseResult result = ParseCliArguments(
        QStringList{QStringLiteral("plenwick-cli")} + c.aArguments, QStringLiteral("/work/here"));
    if (c.sErrorPart == nullptr) {
        ASSERT_EQ(result.iKind, TCliParseKind::Run) << result.sText.toStdString();
        EXPECT_EQ(result.aOptions.iAllocation, TAllocation::Reserve);
        return;
    }
    ASSERT_EQ(result.iKind, TCliParseKind::Error);
    EXPECT_TRUE(result.sText.contains(QLatin1String(c.sErrorPart))) << result.sText.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, CliReserveParse, ::testing::ValuesIn(kReserveParses), TRowName());

// On a tmpfs, which reserves: every file its size, its blocks taken, zeros throughout; the
// manifest's digests are those of the zeros and verify finds every file good.
TEST(CliReserve, ATmpfsReservesTheFilesWhole)
{
    TScratchMount scratch(QStringLiteral("size=16m"));
    if (!scratch.Ready())
        GTEST_SKIP() << scratch.SkipReason();
    const QStringList options = Words({"-n", "3", "--total", "10000000", "--allocate", "reserve"});
    const TProcessRun run =
        RunCliProgram(options + Words({"-q", "--manifest", "MANIFEST", "out"}), scratch.Root());
    ASSERT_TRUE(run.bFinished);
    ASSERT_EQ(run.iExitStatus, 0) << run.aErr.data();
    const QString out = scratch.PathOf(QStringLiteral("out"));
    const QStringList names = FileNames(out);
    ASSERT_EQ(names.size(), 3);
    qint64 total = 0;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = out + QLatin1Char('/') + name;
        struct stat info
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // Reserved, not a hole: the blocks hold the whole size.
        EXPECT_GE(qint64(info.st_blocks) * 512, qint64(info.st_size));
        const QByteArray bytes = FileBytes(path);
        EXPECT_TRUE(AllBytesAre(bytes, '\0'));
        total += bytes.size();
    }
    EXPECT_EQ(total, 10000000);
    const TProcessRun verify = RunCliProgram(Words({"verify", "MANIFEST", "out"}), scratch.Root());
    ASSERT_TRUE(verify.bFinished);
    EXPECT_EQ(verify.iExitStatus, 0) << verify.aOut.data() << verify.aErr.data();
}

// A FUSE file system without fallocate cannot reserve: the first file fails with the reason,
// exit 1, and no byte is written in its place.
TEST(CliReserve, AFileSystemThatCannotReserveFailsTheFile)
{
    const TFaultFuseMount mount(TFuseFaults{});
    if (!mount.Ready())
        GTEST_SKIP() << mount.SkipReason();
    const TProcessRun run = RunCliProgram(
        Words({"-n", "2", "--size", "1M", "--allocate", "reserve", "out"}), mount.Root());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 1) << run.aErr.data();
    EXPECT_TRUE(run.aErr.contains("This file system cannot reserve space without writing"))
        << run.aErr.data();
    const QString first = mount.Backing() + QStringLiteral("/out/File0.txt");
    EXPECT_LE(QFileInfo(first).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(mount.Backing() + QStringLiteral("/out/File1.txt")));
}

} // namespace
