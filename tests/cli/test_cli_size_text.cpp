// The size text of the command line's own output, from a table, and as the real program prints
// it in its rows, summary, dry run and messages, while --naming size keeps the names' text.
#include "cli/cli_size_text.h"
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"

#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Checks how the command line words byte counts. One table goes straight to the size text
// function; the other holds argument lists for the real program, each run in a temporary folder of
// its own, with its streams, exit status and sometimes its file names compared. Lines are matched
// by how they start, so a row stops before the part that differs from run to run, such as the time
// after "written in ".
constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = kKiB * 1024;
constexpr qint64 kGiB = kMiB * 1024;
constexpr qint64 kTiB = kGiB * 1024;
constexpr qint64 kPiB = kTiB * 1024;
// This is 2 to the 60th, so 7.5 of them still fit a qint64, while 8 of them would overflow it.
constexpr qint64 kEiB = kPiB * 1024;

struct TSizeCase
{
    qint64 iBytes;
    // Written with a point, since the test passes '.' as the decimal symbol.
    const char *sText;
};

// The rows stand on both sides of each place where the text changes. Negative counts read as 0 B.
// The unit is chosen after rounding: 1048571 bytes are 1023.9951 KiB, which two decimals would
// make 1024.00, so the text moves up to 1.00 MiB. The largest qint64 is one byte short of 8 EiB
// and rounds to 8.00.
const TSizeCase kSizes[] = {
    {std::numeric_limits<qint64>::min(), "0 B"},
    {-1, "0 B"},
    {0, "0 B"},
    {1, "1 B"},
    {1023, "1023 B"},
    {1024, "1.00 KiB"},
    {1025, "1.00 KiB"},
    {1029, "1.00 KiB"}, // 1.0049 KiB
    {1030, "1.01 KiB"}, // 1.0059 KiB: rounded up
    {1536, "1.50 KiB"},
    {1000000, "976.56 KiB"},
    {kMiB - 6, "1023.99 KiB"}, // 1023.9941 KiB
    {kMiB - 5, "1.00 MiB"},    // 1023.9951 KiB would round to 1024.00 KiB
    {kMiB - 1, "1.00 MiB"},
    {kMiB, "1.00 MiB"},
    {kMiB + kMiB / 2, "1.50 MiB"},
    {kGiB - 1, "1.00 GiB"},
    {kGiB, "1.00 GiB"},
    {10 * kGiB, "10.00 GiB"},
    {kTiB, "1.00 TiB"},
    {kPiB, "1.00 PiB"},
    {kEiB - 1, "1.00 EiB"},
    {kEiB, "1.00 EiB"},
    {4 * kEiB, "4.00 EiB"},
    {7 * kEiB + kEiB / 2, "7.50 EiB"},
    {std::numeric_limits<qint64>::max(), "8.00 EiB"},
};

// GoogleTest finds this by its name and argument type. Without it a failing row would be shown as
// raw bytes, a pointer among them.
void PrintTo(const TSizeCase &c, std::ostream *out)
{
    *out << c.iBytes << " bytes";
}

class CliSizeTexts : public ::testing::TestWithParam<TSizeCase>
{
};

TEST_P(CliSizeTexts, TellsTheCountInBinaryUnits)
{
    const TSizeCase &c = GetParam();
    // The symbol is given outright, so the rows hold whatever the default argument is.
    EXPECT_EQ(CliSizeText(c.iBytes, QLatin1Char('.')), QLatin1String(c.sText)) << c.iBytes;
}

// No name generator is given, so the tests are numbered by row, and a row put in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, CliSizeTexts, ::testing::ValuesIn(kSizes));

TEST(CliSizeText, TakesTheDecimalSymbolGivenAndTellsARate)
{
    EXPECT_EQ(CliSizeText(1536, QLatin1Char(',')), QStringLiteral("1,50 KiB"));
    // Whole bytes have no decimals, so the symbol does not show.
    EXPECT_EQ(CliSizeText(1023, QLatin1Char(',')), QStringLiteral("1023 B"));
    // Both calls use the default symbol, so this compares the wording without fixing which symbol
    // that is.
    EXPECT_EQ(CliRateText(kMiB), CliSizeText(kMiB) + QStringLiteral("/s"));
}

// A run of the real program and what its output must hold, and must not.
struct TUnitsCase
{
    const char *sName = "";
    QStringList aArguments{};
    QStringList aOutHolds{};  // lines of standard output, each starting so
    QStringList aOutLacks{};  // texts found nowhere in standard output
    // Empty means the folder is not looked at.
    QStringList aFileNames{}; // the files made, when told
    QStringList aErrHolds{};  // lines of standard error, each starting so
};

void PrintTo(const TUnitsCase &c, std::ostream *out)
{
    *out << c.aArguments.join(QLatin1Char(' ')).toStdString();
}

// 1MB is 1000000 bytes, or 976.56 KiB, and two of them are 1.91 MiB. "KB" and "MB" can be banned
// as plain substrings because "KiB" and "MiB" do not contain them. The row with --naming size
// expects both spellings at once: KB in the file name, KiB in the figure beside it.
const TUnitsCase kUnits[] = {
    {.sName = "DecimalMegabyte",
     .aArguments = Words({"-n", "2", "--size", "1MB", "-v", "out"}),
     .aOutHolds = Words({"File0.txt  976.56 KiB  Done", "File1.txt  976.56 KiB  Done",
                         "Done: 2 of 2 files done, 1.91 MiB written in "}),
     .aOutLacks = Words({"KB", "MB"})},
    {.sName = "BinaryMebibyte",
     .aArguments = Words({"-n", "1", "--size", "1MiB", "-v", "out"}),
     .aOutHolds =
         Words({"File0.txt  1.00 MiB  Done", "Done: 1 of 1 files done, 1.00 MiB written in "}),
     .aOutLacks = Words({"KB", "MB"})},
    {.sName = "BelowAKibibyte",
     .aArguments = Words({"-n", "1", "--size", "1023", "-u", "B", "-v", "out"}),
     .aOutHolds =
         Words({"File0.txt  1023 B  Done", "Done: 1 of 1 files done, 1023 B written in "})},
    {.sName = "NamesKeepTheirSizeText",
     .aArguments =
         Words({"-n", "2", "--grow", "1,1", "-u", "KiB", "--naming", "size", "-v", "out"}),
     .aOutHolds = Words({"File1.00KB.txt  1.00 KiB  Done", "File2.00KB.txt  2.00 KiB  Done"}),
     .aFileNames = Words({"File1.00KB.txt", "File2.00KB.txt"})},
    {.sName = "DryRun",
     .aArguments = Words({"-n", "3", "--size", "3", "-u", "KiB", "--dry-run", "out"}),
     .aOutHolds = Words({"Dry run: 3 files, 9216 bytes (9.00 KiB) in "})},
    {.sName = "SparseTellsNoRate",
     .aArguments = Words({"-n", "2", "--size", "10", "-u", "GiB", "--content", "zero", "--allocate",
                          "sparse", "-v", "out"}),
     .aOutHolds = Words(
         {"File0.txt  10.00 GiB  Done", "Done: 2 of 2 files done, 20.00 GiB made as holes in "}),
     .aOutLacks = Words({"/s", "written"})},
    {.sName = "SparseProgressTellsNoRate",
     .aArguments = Words({"-n", "2", "--size", "10", "-u", "GiB", "--content", "zero", "--allocate",
                          "sparse", "--progress", "out"}),
     .aErrHolds = Words({"plenwick-cli: 2 of 2 files, 20.00 GiB of 20.00 GiB (100%), ETA "})},
    {.sName = "ProgressTellsARate",
     .aArguments = Words({"-n", "2", "--size", "1", "-u", "MiB", "--progress", "out"}),
     .aErrHolds = Words({"plenwick-cli: 2 of 2 files, 2.00 MiB of 2.00 MiB (100%), "})},
};

// Each of starts begins a line of text.
void ExpectLinesStarting(const QByteArray &text, const QStringList &starts)
{
    // The order of the lines is not checked, and an empty list of starts passes.
    const QStringList lines = TextLines(text);
    for (const QString &start : starts) {
        const bool found = std::any_of(lines.cbegin(), lines.cend(), [&start](const QString &line) {
            return line.startsWith(start);
        });
        EXPECT_TRUE(found) << start.toStdString() << "\n" << text.constData();
    }
}

class CliUnits : public ::testing::TestWithParam<TUnitsCase>
{
};

TEST_P(CliUnits, OutputTellsBinaryUnits)
{
    const TUnitsCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run = RunCliProgram(c.aArguments, dir.path());
    ASSERT_TRUE(run.bFinished);
    // A failed run ends the test here with its stderr, before its output is compared.
    ASSERT_EQ(run.iExitStatus, 0) << run.aErr.constData();
    ExpectLinesStarting(run.aOut, c.aOutHolds);
    ExpectLinesStarting(run.aErr, c.aErrHolds);
    for (const QString &text : c.aOutLacks)
        EXPECT_FALSE(QString::fromUtf8(run.aOut).contains(text)) << text.toStdString() << "\n"
                                                                 << run.aOut.constData();
    if (!c.aFileNames.isEmpty()) {
        // The whole list is compared in order, so an extra file fails too.
        EXPECT_EQ(FileNames(dir.filePath(QStringLiteral("out"))), c.aFileNames);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CliUnits, ::testing::ValuesIn(kUnits), TRowName());

// A file that does not fit is told with its size and the free space in binary units.
TEST(CliUnitsMessages, NoRoomTellsBinaryUnits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 4 EiB is 2 to the 62nd bytes: it fits a qint64 but no ordinary disk.
    const TProcessRun run =
        RunCliProgram(Words({"-n", "1", "--size", "4", "-u", "EiB", "out"}), dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 3) << run.aErr.constData();
    // The fragment stops before the free space, which depends on the machine.
    EXPECT_TRUE(run.aErr.contains("bytes (4.00 EiB) and only ")) << run.aErr.constData();
    EXPECT_TRUE(run.aOut.contains("Disk full: 0 of 1 files done, 0 B written in "))
        << run.aOut.constData();
}

} // namespace
